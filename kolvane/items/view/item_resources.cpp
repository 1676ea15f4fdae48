// The watch items' item window, its menu bar and dialogs as kit tables.
#include "kolvane/items/view/item_resources.h"

#include <algorithm>

#include "platform/kit/app.h"
#include "platform/kit/control_rows.h"

namespace kolv::itemview {

// Hands the kit's window code ready-made definitions: a menu tree built from the row table in the
// header, plus window definitions whose controls are rows too. The builders keep no state, so each
// call makes a new value. Placement is a separate step: a definition carries its designed
// rectangle, and dialogRectOver turns that into a position over an owner window.
kit::MenuTree itemWindowMenuBar() { return kit::buildMenu(kItemWindowMenuRows); }

kit::WindowDef itemWindowDef() {
    kit::WindowDef def;
    def.kind = kit::WindowKind::document;
    def.rect = kit::Rect::sized(kit::Left{60}, kit::Top{80}, kit::Width{420}, kit::Height{300});
    def.title = "Sub-items";
    def.flags = kit::winflag::closeBox | kit::winflag::resizable | kit::winflag::invisible;
    def.menuBar = itemWindowMenuBar();
    return def;
}

// Climbs from child windows to the first non-child, whose rectangle supplies the offset. A chain
// that ends in null leaves the defined rectangle as it is, without the screen check.
kit::Rect dialogRectOver(const kit::Window* owner, const kit::Rect& defined) {
    // The top-level window: a child window's rectangle counts in its parent's coordinates.
    while (owner != nullptr && owner->kind() == kit::WindowKind::child) owner = owner->parent();
    if (owner == nullptr) return defined;
    kit::Rect placed = defined.translated(owner->rect().left, owner->rect().top);
    const kit::Rect screen = owner->app().screenRect();
    if (!screen.isEmpty()) {
        // The inner min moves the dialog left when it passes the right edge, and the outer max
        // stops it at the left edge. With a screen from 0 to 1000 and a dialog from 900 to 1160,
        // dh is max(-900, -160) = -160. A dialog wider than the screen keeps its left edge
        // visible.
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
    // The text view has the same 360 by 160 size as the window, so change both together.
    def.controls = {{kit::ControlType::textView,
                     kDescriptionText,
                     kit::Rect::sized(kit::Left{0}, kit::Top{0}, kit::Width{360}, kit::Height{160}),
                     "",
                     kit::ctlflag::readOnly,
                     {}}};
    return def;
}

}  // namespace kolv::itemview
