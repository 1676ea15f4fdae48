// The watch items' menus and windows as kit tables.
#include "kolvane/items/view/item_resources.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "platform/kit/app.h"

namespace kolv::itemview {

namespace {

constexpr std::uint32_t kOn = kit::menuflag::enabled;
constexpr std::uint32_t kCheck = kit::menuflag::enabled | kit::menuflag::checkable;
constexpr std::uint32_t kSeparator = kit::menuflag::separator;

}  // namespace

kit::MenuTree itemWindowMenuBar() {
    static const kit::MenuRow rows[] = {
        {0, 1301, "&Edit", 0, kOn},
        {1, kCmdUndo, "&Undo\tCtrl+Z", 'Z', kOn},
        {1, 0, nullptr, 0, kSeparator},
        {1, kCmdCut, "Cu&t\tCtrl+X", 'X', kOn},
        {1, kCmdCopy, "&Copy\tCtrl+C", 'C', kOn},
        {1, kCmdPaste, "&Paste\tCtrl+V", 'V', kOn},
        {1, kCmdDelete, "&Delete", 0, kOn},
        {0, 1302, "&Help", 0, kOn},
        {1, kCmdAbout, "About...", 0, kOn},
    };
    return kit::buildMenu(rows);
}

kit::MenuTree readModeMenu() {
    static const kit::MenuRow rows[] = {
        {0, 1101, "Not Readable", 0, kCheck},   {0, 1102, "On Request", 0, kCheck},
        {0, 1103, "Slow read", 0, kCheck},      {0, 1104, "Quick read", 0, kCheck},
        {0, 1105, "Fast read", 0, kCheck},      {0, 1106, "User speed", 0, kCheck},
        {0, 0, nullptr, 0, kSeparator},         {0, kCmdWriteable, "Writable", 0, kCheck},
        {0, 0, nullptr, 0, kSeparator},         {0, kCmdHexadecimal, "Hexadecimal", 0, kCheck},
        {0, kCmdDecimal, "Decimal", 0, kCheck}, {0, kCmdFixpoint, "Fixpoint", 0, kCheck},
        {0, kCmdFloat, "Float", 0, kCheck},     {0, kCmdAllFormats, "All Formats", 0, kCheck},
    };
    return kit::buildMenu(rows);
}

kit::MenuTree itemPopupMenu() {
    // The Display submenu: a row per display kind.
    std::vector<kit::MenuRow> rows{{0, kDisplayMenu, "Display", 0, kOn}};
    for (int kind = 0; kind < kDisplayKindCount; ++kind)
        rows.push_back({1, kCmdDisplayFirst + kind, kDisplayKindNames[kind].menuText, 0, kCheck});
    static const kit::MenuRow after[] = {
        {0, kCmdScript, "Script...", 0, kOn},
        {0, kCmdProperties, "Properties...", 0, kOn},
        {0, kCmdSubItemWindow, "Sub-item window", 0, kCheck},
        {0, kCmdItemPosition, "Item Position...", 0, kOn},
        {0, 1120, "Align", 0, kOn},
        {1, kCmdAlignTop, "Align Top", 0, kOn},
        {1, kCmdAlignLeft, "Align Left", 0, kOn},
        {1, kCmdAlignBottom, "Align Bottom", 0, kOn},
        {1, kCmdAlignRight, "Align Right", 0, kOn},
        {1, kCmdSameWidth, "Same Width", 0, kOn},
        {1, kCmdSameHeight, "Same Height", 0, kOn},
        {0, kCmdBringToFront, "Bring to Front", 0, kOn},
        {0, kCmdSendToBack, "Send to Back", 0, kOn},
        {0, 0, nullptr, 0, kSeparator},
        {0, kCmdHelp, "Help...", 0, kOn},
    };
    rows.insert(rows.end(), std::begin(after), std::end(after));
    return kit::buildMenu(rows.data(), rows.size());
}

kit::MenuTree helpMenu() {
    static const kit::MenuRow rows[] = {{0, kCmdHelp, "Help...", 0, kOn}};
    return kit::buildMenu(rows);
}

kit::MenuTree helpScriptMenu() {
    static const kit::MenuRow rows[] = {
        {0, kCmdHelp, "Help...", 0, kOn}, {0, 0, nullptr, 0, kSeparator}, {0, kCmdScript, "Script...", 0, kOn}};
    return kit::buildMenu(rows);
}

kit::WindowDef itemWindowDef() {
    kit::WindowDef def;
    def.kind = kit::WindowKind::document;
    def.rect = kit::Rect::sized(kit::Left{60}, kit::Top{80}, kit::Width{420}, kit::Height{300});
    def.title = "Sub-items";
    def.flags = kit::winflag::closeBox | kit::winflag::resizable | kit::winflag::invisible;
    def.menuBar = itemWindowMenuBar();
    return def;
}

kit::Rect dialogRectOver(const kit::Window* owner, const kit::Rect& defined) {
    // The top-level window: a child window's rectangle counts in its parent's coordinates.
    while (owner != nullptr && owner->kind() == kit::WindowKind::child) owner = owner->parent();
    if (owner == nullptr) return defined;
    kit::Rect placed = defined.translated(owner->rect().left, owner->rect().top);
    const kit::Rect screen = owner->app().screenRect();
    if (!screen.isEmpty()) {
        const int dh = std::max(screen.left - placed.left, std::min(0, screen.right - placed.right));
        const int dv = std::max(screen.top - placed.top, std::min(0, screen.bottom - placed.bottom));
        placed = placed.translated(dh, dv);
    }
    return placed;
}

kit::WindowDef itemPositionDialogDef() {
    using kit::ControlType;
    kit::WindowDef def;
    def.kind = kit::WindowKind::modal;
    def.rect = kit::Rect::sized(kit::Left{100}, kit::Top{100}, kit::Width{260}, kit::Height{130});
    def.title = "Item position";
    def.flags = kit::winflag::closeBox;
    auto at = [](int left, int top, int width, int height) {
        return kit::Rect::sized(kit::Left{left}, kit::Top{top}, kit::Width{width}, kit::Height{height});
    };
    def.controls = {
        {ControlType::staticText, 1, at(10, 12, 50, 18), "Left:", 0, {}},
        {ControlType::edit, kPositionLeft, at(60, 10, 60, 22), "", 0, {}},
        {ControlType::staticText, 2, at(130, 12, 50, 18), "Width:", 0, {}},
        {ControlType::edit, kPositionWidth, at(185, 10, 60, 22), "", 0, {}},
        {ControlType::staticText, 3, at(10, 42, 50, 18), "Top:", 0, {}},
        {ControlType::edit, kPositionTop, at(60, 40, 60, 22), "", 0, {}},
        {ControlType::staticText, 4, at(130, 42, 50, 18), "Height:", 0, {}},
        {ControlType::edit, kPositionHeight, at(185, 40, 60, 22), "", 0, {}},
        {ControlType::pushButton, kPositionOk, at(60, 90, 80, 26), "OK", kit::ctlflag::defaultButton, {}},
        {ControlType::pushButton, kPositionCancel, at(150, 90, 80, 26), "Cancel", 0, {}},
    };
    return def;
}

kit::WindowDef descriptionWindowDef() {
    kit::WindowDef def;
    def.kind = kit::WindowKind::dialog;
    def.rect = kit::Rect::sized(kit::Left{120}, kit::Top{120}, kit::Width{360}, kit::Height{160});
    def.title = "Description";
    def.flags = kit::winflag::closeBox;
    def.controls = {{kit::ControlType::textView,
                     kDescriptionText,
                     kit::Rect::sized(kit::Left{0}, kit::Top{0}, kit::Width{360}, kit::Height{160}),
                     "",
                     kit::ctlflag::readOnly,
                     {}}};
    return def;
}

}  // namespace kolv::itemview
