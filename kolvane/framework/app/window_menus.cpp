// Window and recent-documents menus.
#include "kolvane/framework/app/window_menus.h"

#include "kolvane/framework/document/document_commands.h"
#include "kolvane/framework/objtree/base_obj.h"
#include "kolvane/framework/objtree/object_tags.h"
#include "kolvane/framework/objtree/object_window.h"
#include "platform/kit/window.h"

namespace kolv {

namespace {

void addItemWindows(BaseObj& object, std::vector<WindowMenuEntry>& out) {
    const ObjectList* list = object.getChildList();
    for (std::int32_t i = 1; list && i <= list->count(); ++i) {
        BaseObj* child = list->at(i);
        if (!child || child->tag != kTagWatch) continue;
        if (auto* window = dynamic_cast<ObjectWindow*>(child); window && window->kitWindow()) {
            WindowMenuEntry entry;
            entry.object = child;
            child->getName(entry.text);
            out.push_back(std::move(entry));
        }
        addItemWindows(*child, out);
    }
}

kit::MenuEntry commandEntry(int tag, const std::string& text) {
    kit::MenuEntry entry;
    entry.tag = tag;
    entry.text = text;
    return entry;
}

kit::MenuEntry* findByText(kit::MenuTree& tree, const std::string& text) {
    for (kit::MenuEntry& entry : tree) {
        if (entry.text == text) return &entry;
        if (kit::MenuEntry* found = findByText(entry.children, text)) return found;
    }
    return nullptr;
}

}  // namespace

WindowMenuEntry documentWindowMenuEntry(BaseObj& document) {
    WindowMenuEntry entry;
    entry.object = &document;
    entry.text = document.firstName();
    addItemWindows(document, entry.subEntries);
    return entry;
}

kit::MenuTree windowMenuEntries(const WindowMenuTable& table) {
    kit::MenuTree out;
    const int documents = std::min<int>(static_cast<int>(table.size()), kMaxMenuDocuments);
    for (int d = 0; d < documents; ++d) {
        const WindowMenuEntry& doc = table[static_cast<std::size_t>(d)];
        kit::MenuEntry entry = commandEntry(kCmdRaiseDocument + d, doc.text);
        if (!doc.subEntries.empty()) {
            // A submenu entry is no command of its own: the document comes first in its submenu.
            entry.tag = 0;
            entry.children.push_back(commandEntry(kCmdRaiseDocument + d, doc.text));
            entry.children.push_back(kit::menuSeparator());
            const int windows = std::min<int>(static_cast<int>(doc.subEntries.size()), kMaxMenuItemWindows);
            for (int w = 0; w < windows; ++w)
                entry.children.push_back(
                    commandEntry(kCmdRaiseItemWindow + 64 * w + d, doc.subEntries[static_cast<std::size_t>(w)].text));
        }
        out.push_back(std::move(entry));
    }
    return out;
}

kit::MenuTree recentMenuEntries(const RecentFiles& list) {
    kit::MenuTree out;
    for (int i = 0; i < kRecentFileCount; ++i) {
        if (list.paths[static_cast<std::size_t>(i)].empty()) continue;
        out.push_back(commandEntry(kCmdOpenRecent + i, list.names[static_cast<std::size_t>(i)]));
    }
    if (out.empty()) return out;
    out.push_back(kit::menuSeparator());
    out.push_back(commandEntry(kCmdClearRecent, findDocumentCommand(kCmdClearRecent)->menuText));
    return out;
}

void rebuildWindowMenu(kit::Window& window, const WindowMenuTable& table) {
    kit::MenuTree bar = window.menuBar();
    if (bar.size() < 2) return;
    kit::MenuEntry& menu = bar[bar.size() - 2];
    if (menu.children.size() > kWindowMenuFixedEntries) menu.children.resize(kWindowMenuFixedEntries);
    for (kit::MenuEntry& entry : windowMenuEntries(table)) menu.children.push_back(std::move(entry));
    window.setMenuBar(bar);
}

void rebuildRecentMenu(kit::Window& window, const RecentFiles& list) {
    kit::MenuTree entries = recentMenuEntries(list);
    if (entries.empty()) return;
    kit::MenuTree bar = window.menuBar();
    kit::MenuEntry* submenu = findByText(bar, kRecentMenuTitle);
    if (!submenu) return;
    submenu->children = std::move(entries);
    window.setMenuBar(bar);
}

}  // namespace kolv
