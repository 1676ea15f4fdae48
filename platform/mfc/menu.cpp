// Menus as data: appending, looking up by command id and loading from rows.
#include "platform/mfc/menu.h"

namespace mfc {

// Keeps a menu as a tree: a Menu owns its items, and an item that opens a submenu owns that Menu.
// Searches and state changes walk the tree depth first and match command items alone, so id 0 does
// not find a separator or a submenu. loadMenu builds the tree from flat rows through the same
// append calls.
void Menu::appendItem(std::string text, uint32_t id) {
    MenuItem item;
    item.text = std::move(text);
    item.id = id;
    items_.push_back(std::move(item));
}

void Menu::appendSeparator() {
    MenuItem item;
    item.separator = true;
    items_.push_back(std::move(item));
}

Menu& Menu::appendPopup(std::string text) {
    MenuItem item;
    item.text = std::move(text);
    item.popup = std::make_unique<Menu>();
    items_.push_back(std::move(item));
    // The submenu lives on the heap, so this reference stays good when items_ grows; it ends when
    // the item is removed or the menu cleared.
    return *items_.back().popup;
}

void Menu::removeItem(size_t position) {
    if (position < items_.size()) items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(position));
}

MenuItem* Menu::findCommand(uint32_t id) {
    for (auto& item : items_) {
        // The pointer leads into items_, so appending to or removing from that menu can invalidate
        // it.
        if (!item.separator && !item.popup && item.id == id) return &item;
        if (item.popup) {
            if (auto* found = item.popup->findCommand(id)) return found;
        }
    }
    return nullptr;
}

bool Menu::enableCommand(uint32_t id, bool enabled) {
    bool any = false;
    for (auto& item : items_) {
        // The recursive call stands before "|| any", so that an earlier match does not skip this
        // submenu.
        if (item.popup) any = item.popup->enableCommand(id, enabled) || any;
        else if (!item.separator && item.id == id) {
            item.enabled = enabled;
            any = true;
        }
    }
    return any;
}

bool Menu::checkCommand(uint32_t id, bool checked) {
    bool any = false;
    for (auto& item : items_) {
        if (item.popup) any = item.popup->checkCommand(id, checked) || any;
        else if (!item.separator && item.id == id) {
            item.checked = checked;
            any = true;
        }
    }
    return any;
}

namespace {

// Loads rows at depth from index on into menu; returns the index of the first row not taken.
size_t loadRows(Menu& menu, const MenuRow* rows, size_t count, size_t index, int depth) {
    // With depths 0, 1, 1, 0 and a first row that opens a submenu, the nested call takes rows 1
    // and 2 and returns 3, where this loop goes on.
    while (index < count && rows[index].depth == depth) {
        const MenuRow& row = rows[index++];
        const std::string text = row.text ? row.text : "";
        if (text.empty() && row.id == 0) {
            menu.appendSeparator();
        } else if (row.id == 0) {
            Menu& popup = menu.appendPopup(text);
            index = loadRows(popup, rows, count, index, depth + 1);
        } else {
            menu.appendItem(text, row.id);
        }
    }
    return index;
}

}  // namespace

void loadMenu(Menu& menu, const MenuRow* rows, size_t count) {
    menu.clear();
    loadRows(menu, rows, count, 0, 0);
}

}  // namespace mfc
