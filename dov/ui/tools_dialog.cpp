// The tools dialog: its rows are made once for the most prompts a template may ask for and shown
// as the template needs them.
#include "dov/ui/tools_dialog.h"
#include "dov/ui/command_table.h"

#include <algorithm>

#include "platform/mfc/file_dialog.h"
#include "platform/mfc/types.h"

namespace dov {

using mfc::WndControlKind;

namespace {

constexpr int kWidth = 480;
constexpr int kGroupTop = 8;
constexpr int kFirstRowTop = 30;
constexpr int kRowStep = 25;
constexpr int kButtonHeight = 28;

// The rows for the most prompts a template may have, made once; Arrange shows those a template uses.
constexpr auto kToolsControls = [] {
    std::array<mfc::WndControl, 3 + 3 * kMaxToolPrompts> controls{};
    size_t n = 0;
    controls[n++] = {
        CToolsDialog::IDC_PARAMETERS, WndControlKind::GroupBox, "Parameters", 10, kGroupTop, kWidth - 20, 60};
    for (size_t i = 0; i < kMaxToolPrompts; ++i) {
        const int y = kFirstRowTop + kRowStep * static_cast<int>(i);
        controls[n++] = {CToolsDialog::LabelId(i), WndControlKind::Label, "", 20, y + 2, 190, 20, false};
        controls[n++] = {CToolsDialog::EditId(i), WndControlKind::Edit, "", 215, y, 200, 22, false};
        controls[n++] = {CToolsDialog::BrowseId(i), WndControlKind::Button, "...", 420, y, 40, 22, false};
    }
    controls[n++] = {mfc::IDOK, WndControlKind::DefaultButton, "OK", 290, 80, 80, kButtonHeight};
    controls[n++] = {mfc::IDCANCEL, WndControlKind::Button, "Cancel", 380, 80, 80, kButtonHeight};
    return controls;
}();
static_assert(ControlIdsUnique<FindControlClash(kToolsControls, "Tools Dialog")>::value);

mfc::WndTemplate toolsTemplate() {
    return {CToolsDialog::IDD, "Tools Dialog", kWidth, 120, ControlList(kToolsControls)};
}

}  // namespace

std::string FirstLineOf(const std::string& text, size_t max) {
    std::string line = text.substr(0, text.find_first_of("\r\n"));
    if (line.size() <= max) return line;
    size_t cut = max;
    // Back off continuation bytes so that no character is cut in two.
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    line.resize(cut);
    return line;
}

CToolsDialog::CToolsDialog() : mfc::Wnd(toolsTemplate()) {}

void CToolsDialog::Arrange() {
    if (!created()) return;
    const size_t count = std::min(template_.prompts.size(), kMaxToolPrompts);
    for (size_t i = 0; i < kMaxToolPrompts; ++i) {
        const bool used = i < count;
        showControl(LabelId(i), used);
        showControl(EditId(i), used);
        showControl(BrowseId(i), used && template_.prompts[i].file);
        if (!used) continue;
        const size_t part = 2 * i + 1;
        setText(LabelId(i), part < template_.parts.size() ? template_.parts[part] : std::string());
        setText(EditId(i), m_values[i]);
    }
    const int rowsBottom = kFirstRowTop + kRowStep * static_cast<int>(count);
    const int groupBottom = rowsBottom + 6;
    moveControl(IDC_PARAMETERS, {10, kGroupTop, kWidth - 10, groupBottom});
    const int buttonsTop = groupBottom + 12;
    moveControl(mfc::IDOK, {290, buttonsTop, 370, buttonsTop + kButtonHeight});
    moveControl(mfc::IDCANCEL, {380, buttonsTop, 460, buttonsTop + kButtonHeight});
    resizeClient(kWidth, buttonsTop + kButtonHeight + 12);
    setCaption(m_caption.empty() ? "Tools Dialog" : m_caption);
}

bool CToolsDialog::onInitDialog() {
    Arrange();
    return true;
}

void CToolsDialog::BrowseFile(size_t i) {
    if (i >= template_.prompts.size() || i >= kMaxToolPrompts) return;
    const std::string& filter = template_.prompts[i].filter;
    const std::string current = created() ? FirstLineOf(text(EditId(i)), kMaxValue) : m_values[i];
    // The open dialog of this layer only takes existing files; an output file is new, so the
    // dialog that takes any name is used, without asking before an existing one is chosen.
    mfc::FileDialog dialog(false, ToolDefaultExtension(filter), current, mfc::OFN_HIDEREADONLY, filter);
    if (dialog.doModal() != mfc::IDOK) return;
    m_values[i] = FirstLineOf(dialog.pathName(), kMaxValue);
    if (created()) setText(EditId(i), m_values[i]);
}

void CToolsDialog::onCommand(uint32_t id) {
    if (id < IDC_FIRST_ROW || id >= LabelId(kMaxToolPrompts)) return;
    const size_t row = (id - IDC_FIRST_ROW) / kRowIds;
    if (id == BrowseId(row)) BrowseFile(row);
}

void CToolsDialog::onOK() {
    const size_t count = std::min(template_.prompts.size(), kMaxToolPrompts);
    for (size_t i = 0; i < count; ++i) m_values[i] = FirstLineOf(text(EditId(i)), kMaxValue);
    endDialog(mfc::IDOK);
}

}  // namespace dov
