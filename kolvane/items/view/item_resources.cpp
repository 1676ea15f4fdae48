// The watch items' menus and windows as kit tables.
#include "kolvane/items/view/item_resources.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "platform/kit/app.h"
#include "platform/kit/control_rows.h"

namespace kolv::itemview {

namespace {

constexpr std::uint32_t kOn = kit::menuflag::enabled;
constexpr std::uint32_t kCheck = kit::menuflag::enabled | kit::menuflag::checkable;
constexpr std::uint32_t kSeparator = kit::menuflag::separator;

}  // namespace

kit::MenuTree itemWindowMenuBar() { return kit::buildMenu(kItemWindowMenuRows); }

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

namespace {
// clang-format off
constexpr kit::ControlRow kPositionControls[] = {
    {kit::ControlType::staticText, 1, kit::sized(10, 12, 50, 18), "Left:"},
    {kit::ControlType::edit, kPositionLeft, kit::sized(60, 10, 60, 22), ""},
    {kit::ControlType::staticText, 2, kit::sized(130, 12, 50, 18), "Width:"},
    {kit::ControlType::edit, kPositionWidth, kit::sized(185, 10, 60, 22), ""},
    {kit::ControlType::staticText, 3, kit::sized(10, 42, 50, 18), "Top:"},
    {kit::ControlType::edit, kPositionTop, kit::sized(60, 40, 60, 22), ""},
    {kit::ControlType::staticText, 4, kit::sized(130, 42, 50, 18), "Height:"},
    {kit::ControlType::edit, kPositionHeight, kit::sized(185, 40, 60, 22), ""},
    {kit::ControlType::pushButton, kPositionOk, kit::sized(60, 90, 80, 26), "OK", kit::ctlflag::defaultButton},
    {kit::ControlType::pushButton, kPositionCancel, kit::sized(150, 90, 80, 26), "Cancel"},
};
// clang-format on
static_assert(IdCheck<firstIdClash(kPositionControls)>::value);
}  // namespace

kit::WindowDef itemPositionDialogDef() {
    return kit::modalDialog(kit::sized(100, 100, 260, 130), "Item position", kPositionControls);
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
