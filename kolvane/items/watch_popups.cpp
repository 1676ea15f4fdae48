// The item's pop-ups: the access menu, the item menu and the help menus, loaded once and filled
// for the item at hand, and the description window sized to its text.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "kolvane/bus/data_type_list.h"
#include "kolvane/framework/app/kolv_app.h"
#include "kolvane/framework/document/kolv_document.h"
#include "kolvane/framework/document/program_state.h"
#include "kolvane/items/displays/items_state.h"
#include "kolvane/items/displays/std_display.h"
#include "kolvane/items/script/tcl_script_obj.h"
#include "kolvane/items/view/item_resources.h"
#include "kolvane/items/watch_obj.h"
#include "platform/kit/app.h"

namespace kolv {

namespace {

// The limit counts characters of the raw description, before backslash-n pairs become line breaks.
// A cut can fall inside a pair; the backslash left at the end then stays as ordinary text.
constexpr std::size_t kDescriptionLimit = 9999;
constexpr int kDescriptionOffset = 40;

// These trees serve as templates. The show methods copy one into a local tree and set check and
// enable flags on that copy, so the state of one item does not carry over into the menu of the
// next.
struct PopupMenus {
    kit::MenuTree access;      // 1100
    kit::MenuTree item;        // 1200
    kit::MenuTree help;        // 1230
    kit::MenuTree helpScript;  // 1232
};
// Null until the first load, and null again after freeItemPopupMenus.
std::unique_ptr<PopupMenus> gPopupMenus;

// Loads on demand, so the dereference below has trees to return. The reference ends with
// freeItemPopupMenus, so callers copy what they need instead of keeping it.
const PopupMenus& popupMenus() {
    loadItemPopupMenus();
    return *gPopupMenus;
}

// Accepts a null entry, so callers pass the result of findMenuEntry straight in and a menu without
// that command is simply left alone.
void setFlag(kit::MenuEntry* entry, std::uint32_t flag, bool on) {
    if (entry == nullptr) return;
    if (on) entry->flags |= flag;
    else
        entry->flags &= ~flag;
}

// The description's lines: the two characters backslash and n start a new line.
std::vector<std::string> descriptionLines(const char* description) {
    // Null and empty both turn into the placeholder, so the text that is split is not empty.
    std::string text = description != nullptr && *description != '\0' ? description : "No Description";
    if (text.size() > kDescriptionLimit) text.resize(kDescriptionLimit);
    // Starting with one empty line guarantees that showDescription can call front() on the result.
    std::vector<std::string> lines(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The bound test comes before the look ahead, so a backslash in last place is kept as a
        // character. The text one\ntwo, typed with a real backslash, gives the two lines "one" and
        // "two".
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            lines.emplace_back();
            ++i;
        } else {
            lines.back() += text[i];
        }
    }
    return lines;
}

}  // namespace

// The trees are gathered in a local object and published last. If one of the loaders throws,
// gPopupMenus is still null and the next call starts over.
void loadItemPopupMenus() {
    if (gPopupMenus) return;
    auto menus = std::make_unique<PopupMenus>();
    menus->access = itemAccessMenu();
    menus->item = itemMenu();
    menus->help = itemHelpMenu();
    menus->helpScript = itemHelpScriptMenu();
    gPopupMenus = std::move(menus);
}

void freeItemPopupMenus() { gPopupMenus.reset(); }

void WatchObj::showAccessMenu(BaseObj*, kit::Point point) {
    InfoLabels labels{};
    // Without the type's labels it is unknown whether reading or writing is allowed, so no menu
    // appears at all.
    if (typeLabels(&labels) != ERR_NONE) return;
    kit::MenuTree menu = popupMenus().access;
    namespace v = itemview;
    const bool neverRead = displayKindHas(displayKind, kKindNeverRead);
    // A display kind marked as not read shows mode 0 as checked, whatever readMode holds; readMode
    // itself is not touched.
    const std::int16_t effective = neverRead ? 0 : readMode;
    // The five commands must have consecutive ids in the order of the read modes, because the
    // position is compared with the mode itself: mode 2 checks the command kCmdReadModeFirst + 2.
    for (int position = 0; position <= 4; ++position) {
        kit::MenuEntry* entry = kit::findMenuEntry(menu, v::kCmdReadModeFirst + position);
        setFlag(entry, kit::menuflag::checkable, true);
        setFlag(entry, kit::menuflag::checked, effective == position);
        // Mode 0 stays available in every case; the other four need a type that allows reading and
        // a display kind that is read.
        setFlag(entry, kit::menuflag::enabled, position == 0 || (labels.allowRead != 0 && !neverRead));
    }
    kit::MenuEntry* writable = kit::findMenuEntry(menu, v::kCmdWriteable);
    setFlag(writable, kit::menuflag::checkable, true);
    setFlag(writable, kit::menuflag::checked, writeable != 0);
    setFlag(writable, kit::menuflag::enabled, labels.allowWrite != 0);
    // The array order is the numbering of numberFormat: a value of 1 checks the decimal command.
    // Reordering the list would check the wrong entry.
    const int formats[] = {v::kCmdHexadecimal, v::kCmdDecimal, v::kCmdFixpoint, v::kCmdFloat};
    for (int i = 0; i < 4; ++i) {
        kit::MenuEntry* entry = kit::findMenuEntry(menu, formats[i]);
        setFlag(entry, kit::menuflag::checkable, true);
        setFlag(entry, kit::menuflag::checked, record.display.numberFormat == i);
    }
    popupMenu(menu, point);
}

void WatchObj::showItemMenu(BaseObj*, kit::Point point, bool extra) {
    if (!libraryUsable() || itemsState().displayManager == nullptr) return;
    std::uint32_t codes[4] = {DISPLAY_CODE_NONE, DISPLAY_CODE_NONE, DISPLAY_CODE_NONE, DISPLAY_CODE_NONE};
    if (dataLibrary->info(typeIndex, nullptr, codes, nullptr) != ERR_NONE) return;
    kit::MenuTree menu = popupMenus().item;
    namespace v = itemview;
    // The display kinds are marked in the first top-level entry, so that entry has to stay first
    // in the menu. The test guards front(), which is undefined on an empty tree.
    if (!menu.empty()) StdDisplay::markKindMenu(&menu.front(), codes, displayKind);

    const KOLVDocument* document = owningDocument();
    const bool tcl = programState().tclAvailable != 0;
    bool scriptOn = false;
    // In a locked document the command needs a script that already exists; in an unlocked one Tcl
    // alone is enough, since a script can still be written. Without a document it is off.
    if (document != nullptr) scriptOn = document->locked != 0 ? tcl && script != nullptr && script->hasScript() : tcl;
    setFlag(kit::findMenuEntry(menu, v::kCmdScript), kit::menuflag::enabled, scriptOn);
    setFlag(kit::findMenuEntry(menu, v::kCmdProperties), kit::menuflag::enabled, true);

    kit::MenuEntry* subWindow = kit::findMenuEntry(menu, v::kCmdSubItemWindow);
    setFlag(subWindow, kit::menuflag::enabled, hasChildren());
    setFlag(subWindow, kit::menuflag::checked, kitWindow() != nullptr);

    // An item without a document is treated as being in a list, which turns off alignment and
    // stacking below.
    const bool list = document == nullptr || document->viewAsList != 0;
    const bool edit = document != nullptr && document->editMode != 0;
    // In a list the caller's extra argument decides; in the free layout the document's edit mode
    // does.
    setFlag(kit::findMenuEntry(menu, v::kCmdItemPosition), kit::menuflag::enabled, list ? extra : edit);
    const ObjectList* selection = parent() != nullptr ? parent()->getSelectionList() : nullptr;
    const bool align = !list && selection != nullptr && selection->count() >= 2;
    // The alignment submenu is recognized by its content, a child with the align-top command, and
    // not by its place. Disabling the parent entry covers all its children at once.
    for (kit::MenuEntry& entry : menu)
        if (!entry.children.empty() && kit::findMenuEntry(entry.children, v::kCmdAlignTop) != nullptr)
            setFlag(&entry, kit::menuflag::enabled, align);
    setFlag(kit::findMenuEntry(menu, v::kCmdBringToFront), kit::menuflag::enabled, !list);
    setFlag(kit::findMenuEntry(menu, v::kCmdSendToBack), kit::menuflag::enabled, !list);
    setFlag(kit::findMenuEntry(menu, v::kCmdHelp), kit::menuflag::enabled,
            extra || (helpTopicID != nullptr && *helpTopicID != '\0'));
    popupMenu(menu, point);
}

// The document's contextHelp setting chooses between two results: while it is off, a help menu
// pops up; while it is on, a window with the description opens.
void WatchObj::showDescription(BaseObj* window, kit::Point point) {
    const KOLVDocument* document = owningDocument();
    if (document == nullptr || document->contextHelp == 0) {
        const bool withScript = document != nullptr && document->locked != 0 && script != nullptr;
        kit::MenuTree menu = withScript ? popupMenus().helpScript : popupMenus().help;
        setFlag(kit::findMenuEntry(menu, itemview::kCmdHelp), kit::menuflag::enabled,
                helpTopicID != nullptr && *helpTopicID != '\0');
        popupMenu(menu, point);
        return;
    }
    kit::App* app = kit::App::current();
    if (app == nullptr) return;
    kit::Window* host = window != nullptr ? window->getWindow(0) : getWindow(0);
    const std::vector<std::string> lines = descriptionLines(description);
    std::string text = lines.front();
    for (std::size_t i = 1; i < lines.size(); ++i) text += "\n" + lines[i];

    kit::WindowDef def = itemview::descriptionWindowDef();
    const kit::Font font;
    def.controls.front().font = font;
    // Text can only be measured on a drawable. Without a host window a one-pixel pixmap takes that
    // part, and it must live as long as measure points to it.
    const std::unique_ptr<kit::Pixmap> probe = host == nullptr ? app->createPixmap(1, 1) : nullptr;
    const kit::Drawable* measure = host != nullptr ? static_cast<const kit::Drawable*>(host) : probe.get();
    int widest = 0;
    // These values hold when nothing can be measured. Three lines then give a height of 3 * 12 +
    // 20 = 56, and a single line gets the minimum of 50.
    int lineHeight = 12;
    if (measure != nullptr) {
        for (const std::string& line : lines) widest = std::max(widest, measure->textWidth(font, line));
        lineHeight = measure->fontMetrics(font).lineHeight();
    }
    int width = widest + 20;
    // Narrow text gets a comfortable width: 60 measured plus 20 makes 80, which becomes 150, while
    // 90 plus 20 stays 110.
    if (width < 100) width = 150;
    const int height = std::max(50, static_cast<int>(lines.size()) * lineHeight + 20);
    const kit::Rect origin = host != nullptr ? host->rect() : kit::Rect{};
    // The point is relative to the host window, the new rectangle is not: with the host at left
    // 200 and point.h at 30, the window opens at 200 + 30 + 40 = 270.
    def.rect =
        kit::Rect::sized(kit::Left{origin.left + point.h + kDescriptionOffset},
                         kit::Top{origin.top + point.v + kDescriptionOffset}, kit::Width{width}, kit::Height{height});
    def.controls.front().rect = kit::Rect::sized(kit::Left{0}, kit::Top{0}, kit::Width{width}, kit::Height{height});
    std::string name;
    getName(name);
    def.title = name;
    // The window keeps a copy of the text, never the item: it may outlive it.
    kit::Window* shown = app->createWindow(def, nullptr, &WatchObj::descriptionWindowEvent, nullptr);
    if (shown != nullptr)
        if (kit::Control* control = shown->control(itemview::kDescriptionText)) control->setText(text);
}

}  // namespace kolv
