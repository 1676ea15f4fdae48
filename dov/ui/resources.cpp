// dov's resources.
#include "dov/ui/resources.h"
#include "dov/ui/command_table.h"

namespace dov {

// Supplies the main window's toolbar, accelerators and status pane widths, and the About box, as
// plain data. The lists are returned as fresh vectors, so changing one leaves the tables
// untouched.
std::vector<mfc::ToolbarButton> mainToolbar() { return {std::begin(kMainToolbar), std::end(kMainToolbar)}; }

std::vector<mfc::Accelerator> mainAccelerators() {
    return {std::begin(kMainAccelerators), std::end(kMainAccelerators)};
}

std::vector<int> statusPaneWidths() { return {220, 110, 110, 110}; }

constexpr mfc::DialogControl kAboutControls[] = {
    {IDC_ABOUT_TEXT, mfc::ControlKind::Label, "", 12, 8, 210, 48},
    {mfc::IDOK, mfc::ControlKind::DefaultButton, "OK", 178, 60, 50, 14},
};
// Stops the build if the check finds a control id used twice.
static_assert(ControlIdsUnique<FindControlClash(kAboutControls, "About DOV")>::value);

const mfc::DialogTemplate kAboutTemplate = {
    IDD_ABOUTBOX, "About DOV", 235, 80, ControlList(kAboutControls),
};

}  // namespace dov
