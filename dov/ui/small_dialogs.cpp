// The small dialogs, as windows of the dov layer with the templates' control ids.
#include "dov/ui/small_dialogs.h"
#include "dov/ui/command_table.h"

#include <algorithm>
#include <cstdio>

#include "dov/base/app_info.h"
#include "dov/model/graph.h"
#include "dov/model/module_catalogue.h"
#include "dov/model/module_entry.h"
#include "platform/mfc/file_dialog.h"
#include "platform/mfc/types.h"

namespace dov {

using mfc::WndControlKind;

// Runs four small windows built on mfc::Wnd from constexpr control tables: creating a module
// instance, choosing save options, showing progress and showing load messages. In the first two,
// members set beforehand fill the controls when the window initialises, and the controls are read
// back into members before endDialog, so the result is taken from the members. The progress window
// is shown by its constructor and painted by hand, with no modal loop. The message window fits its
// layout to its texts once and then keeps its margins when resized.
uint32_t ReadDialogNumber(const std::string& text) {
    unsigned value = 0;
    char rest = 0;
    // "0x%x" reads a text that begins with the prefix; "%d" everything else that begins with digits.
    if (std::sscanf(text.c_str(), " 0x%x", &value) == 1 || std::sscanf(text.c_str(), " 0X%x", &value) == 1)
        return value;
    // One converted field is enough, so trailing text is tolerated: "12 dB" gives 12, and hex
    // digits without the prefix, such as "1F", stop after the 1. A negative number wraps: "-1"
    // becomes 0xFFFFFFFF.
    int decimal = 0;
    if (std::sscanf(text.c_str(), "%d%c", &decimal, &rest) >= 1) return static_cast<uint32_t>(decimal);
    return 0;
}

// ---- Create Instance ------------------------------------------------------------------------

constexpr mfc::WndControl kCreateControls[] = {
    {0, WndControlKind::Label, "Module Name", 10, 12, 100, 20},
    {CCreateDialog::IDC_MODULE_NAME, WndControlKind::ComboBox, "", 120, 10, 170, 24},
    {0, WndControlKind::Label, "Module ID", 10, 46, 100, 20},
    {CCreateDialog::IDC_MODULE_ID, WndControlKind::Edit, "", 120, 44, 170, 24},
    {0, WndControlKind::Label, "Instance ID", 10, 80, 100, 20},
    {CCreateDialog::IDC_INSTANCE_ID, WndControlKind::Edit, "1", 120, 78, 170, 24},
    {0, WndControlKind::Label, "Create Parameter", 10, 114, 110, 20},
    {CCreateDialog::IDC_CREATE_PARAMETER, WndControlKind::Edit, "0x00000000", 120, 112, 170, 24},
    {mfc::IDOK, WndControlKind::DefaultButton, "OK", 110, 152, 80, 28},
    {mfc::IDCANCEL, WndControlKind::Button, "Cancel", 200, 152, 80, 28},
};
// The labels share id 0, as no code addresses them; the ids that code does use have to differ, or
// the build stops here.
static_assert(ControlIdsUnique<FindControlClash(kCreateControls, "Create Instance")>::value);

CCreateDialog::CCreateDialog() : mfc::Wnd({IDD, "Create Instance", 300, 190, ControlList(kCreateControls)}) {}

bool CCreateDialog::onInitDialog() {
    FillModules();
    return true;
}

// Keeps modules_ in step with the rows of the combo box: entries whose type is 0 or less are left
// out of both, so with types 1, 0, 2 row 1 is the third entry. The combo box therefore has to keep
// the order of insertion. Without a catalogue the list is empty.
void CCreateDialog::FillModules() {
    modules_.clear();
    if (CModuleInfoList* catalogue = gGraph.catalogue)
        for (const auto& entry : catalogue->entries())
            if (entry->m_moduleType > 0) {
                // A borrowed pointer: the entry belongs to the catalogue and has to stay there
                // while the dialog is in use.
                modules_.push_back(entry.get());
                addString(IDC_MODULE_NAME, entry->m_moduleName);
            }
    setCurSel(IDC_MODULE_NAME, -1);
    setText(IDC_MODULE_ID, m_moduleIdText);
    setText(IDC_INSTANCE_ID, m_instanceIdText);
    setText(IDC_CREATE_PARAMETER, m_createParameterText);
}

// Overwrites an instance id the user typed, whenever a module is chosen or its id recognised.
// Without an instance list in the graph the field is left alone.
void CCreateDialog::showInstanceFor(const CModuleInfo& entry) {
    if (!gGraph.instances) return;
    // All numbers taken: the instance id stays.
    const int32_t number =
        gGraph.instances->FindFreeInstanceNumber(entry.m_moduleId, entry.m_firstInstance, entry.m_knInstances);
    if (number != 0) setText(IDC_INSTANCE_ID, std::to_string(number));
}

// A row of -1, no selection, or one past the list is ignored, so modules_ is not indexed out of
// range. The id is shown with at least four hex digits: 26 becomes "0x001a".
void CCreateDialog::ChooseModule(int index) {
    if (index < 0 || static_cast<size_t>(index) >= modules_.size()) return;
    const CModuleInfo& entry = *modules_[static_cast<size_t>(index)];
    char text[16];
    std::snprintf(text, sizeof text, "0x%4.4x", static_cast<unsigned>(entry.m_moduleId));
    setText(IDC_MODULE_ID, text);
    showInstanceFor(entry);
}

// The reverse of ChooseModule: it looks up the typed id, so "0x1a" and "26" find the same module,
// and the first match wins. An unknown id clears the selection but leaves the instance id as it
// is.
void CCreateDialog::ModuleIdEdited() {
    const auto id = static_cast<int32_t>(ReadDialogNumber(text(IDC_MODULE_ID)));
    for (size_t i = 0; i < modules_.size(); ++i)
        if (modules_[i]->m_moduleId == id) {
            setCurSel(IDC_MODULE_NAME, static_cast<int>(i));
            showInstanceFor(*modules_[i]);
            return;
        }
    setCurSel(IDC_MODULE_NAME, -1);
}

// Works with or without a window: with one, the texts are taken from the controls first; without,
// the numbers come from the texts the members already hold. A text that is no number becomes 0.
void CCreateDialog::Exchange() {
    if (created()) {
        m_moduleIdText = text(IDC_MODULE_ID);
        m_instanceIdText = text(IDC_INSTANCE_ID);
        m_createParameterText = text(IDC_CREATE_PARAMETER);
    }
    m_moduleId = ReadDialogNumber(m_moduleIdText);
    m_instanceId = ReadDialogNumber(m_instanceIdText);
    m_createParameter = ReadDialogNumber(m_createParameterText);
}

void CCreateDialog::onNotify(uint32_t id, int value) {
    if (id == IDC_MODULE_NAME) ChooseModule(value);
    else if (id == IDC_MODULE_ID)
        ModuleIdEdited();
}

void CCreateDialog::onOK() {
    // Has to come before endDialog, while the controls are there to be read. No value is refused
    // here, so the caller has to expect ids of 0.
    Exchange();
    endDialog(mfc::IDOK);
}

// ---- save options ---------------------------------------------------------------------------

namespace {
// The position in this table is both the bit number in the options word and the index in options_,
// so a word of 5 (bits 0 and 2) ticks connections and modified only. Reordering it would change
// what an existing word means.
constexpr uint32_t kOptionIds[6] = {CFileDialogSettings::IDC_CONNECTIONS,   CFileDialogSettings::IDC_SETTINGS,
                                    CFileDialogSettings::IDC_MODIFIED_ONLY, CFileDialogSettings::IDC_APPEND,
                                    CFileDialogSettings::IDC_SELECTED_ONLY, CFileDialogSettings::IDC_CLEAR_MODIFY};
}

constexpr mfc::WndControl kSaveOptionControls[] = {
    {CFileDialogSettings::IDC_GROUP, WndControlKind::GroupBox, "DOV Export Settings", 8, 6, 284, 158},
    {CFileDialogSettings::IDC_CONNECTIONS, WndControlKind::CheckBox, "Export Connections", 20, 28, 260, 20},
    {CFileDialogSettings::IDC_SETTINGS, WndControlKind::CheckBox, "Export Settings", 20, 50, 260, 20},
    {CFileDialogSettings::IDC_MODIFIED_ONLY, WndControlKind::CheckBox, "Export Modified Only", 20, 72, 260, 20},
    {CFileDialogSettings::IDC_APPEND, WndControlKind::CheckBox, "Append to File", 20, 94, 260, 20},
    {CFileDialogSettings::IDC_SELECTED_ONLY, WndControlKind::CheckBox, "Export selected instances only", 20, 116, 260,
     20, false},
    {CFileDialogSettings::IDC_CLEAR_MODIFY, WndControlKind::CheckBox, "Clear Modify Flag", 20, 138, 260, 20},
    {mfc::IDOK, WndControlKind::DefaultButton, "OK", 110, 174, 80, 28},
    {mfc::IDCANCEL, WndControlKind::Button, "Cancel", 200, 174, 80, 28},
};
static_assert(ControlIdsUnique<FindControlClash(kSaveOptionControls, "Save Settings")>::value);

CFileDialogSettings::CFileDialogSettings(unsigned extraFlags)
    : mfc::Wnd({IDD, "Save Settings", 300, 210, ControlList(kSaveOptionControls)}),
      flags_(mfc::OFN_HIDEREADONLY | mfc::OFN_ENABLESIZING | extraFlags) {}

// A word of -1 keeps the present options; taken as bits it would tick every box. Bit 4 of the word
// does not count, as the argument decides it.
void CFileDialogSettings::SetOptions(int32_t word, bool selectedOnly) {
    selectedOnly_ = selectedOnly;
    if (word != -1)
        for (size_t bit = 0; bit < options_.size(); ++bit) options_[bit] = (word >> bit & 1) != 0;
    // Noted before bit 2 is forced on below, so that Options can give the earlier choice back.
    rememberedModifiedOnly_ = options_[2];
    options_[4] = selectedOnly;
    if (selectedOnly) options_[2] = true;
    showOptions();
}

int32_t CFileDialogSettings::Options() const {
    int32_t word = 0;
    for (size_t bit = 0; bit < options_.size(); ++bit)
        if (options_[bit]) word |= 1 << bit;
    // Takes the forced modified-only bit out again. After SetOptions(3, true) bits 0, 1, 2 and 4
    // are on, which makes 23; clearing bit 2 and putting back the remembered "off" gives 19.
    if (selectedOnly_) word = (word & ~4) | (rememberedModifiedOnly_ ? 4 : 0);
    return word;
}

// Does nothing before the window exists; onInitDialog calls it again, so SetOptions may be called
// first.
void CFileDialogSettings::showOptions() {
    if (!created()) return;
    for (size_t bit = 0; bit < options_.size(); ++bit) setChecked(kOptionIds[bit], options_[bit]);
    enable(IDC_MODIFIED_ONLY, !selectedOnly_);
}

void CFileDialogSettings::ReadChecks() {
    if (!created()) return;
    // Bit 4 is not read from its box, since SetOptions alone decides it.
    for (size_t bit = 0; bit < options_.size(); ++bit)
        if (bit != 4) options_[bit] = checked(kOptionIds[bit]);
    // Keeps modified-only on for a selection, whatever its disabled box reports.
    if (selectedOnly_) options_[2] = true;
}

bool CFileDialogSettings::onInitDialog() {
    showOptions();
    return true;
}

void CFileDialogSettings::onNotify(uint32_t id, int) {
    if (std::find(std::begin(kOptionIds), std::end(kOptionIds), id) != std::end(kOptionIds)) ReadChecks();
}

void CFileDialogSettings::onOK() {
    ReadChecks();
    endDialog(mfc::IDOK);
}

// Cancelling either dialog cancels the whole. path_ changes only after both are confirmed, while
// the options already carry the new ticks when the file dialog is cancelled.
int CFileDialogSettings::doModalWithFile() {
    if (doModal() != mfc::IDOK) return mfc::IDCANCEL;
    mfc::FileDialog file(false, "wini", "*.wini", flags_, "DOV files (*.wini)|*.wini||");
    if (file.doModal() != mfc::IDOK) return mfc::IDCANCEL;
    path_ = file.pathName();
    return mfc::IDOK;
}

// ---- Busy... --------------------------------------------------------------------------------

constexpr mfc::WndControl kProgressControls[] = {
    {CProgressDialog::IDC_TEXT, WndControlKind::Label, "Prepare", 12, 10, 236, 20},
    {CProgressDialog::IDC_BAR, WndControlKind::ProgressBar, "", 12, 40, 236, 20},
    {mfc::IDOK, WndControlKind::DefaultButton, "OK", 0, 0, 1, 1, false},
    {mfc::IDCANCEL, WndControlKind::Button, "Cancel", 0, 0, 1, 1, false},
};
static_assert(ControlIdsUnique<FindControlClash(kProgressControls, "Busy")>::value);

// The window is up when the constructor returns, so the caller goes on working and reports through
// Step. A range of 0 or less hides the bar and leaves just the text.
CProgressDialog::CProgressDialog(int range) : mfc::Wnd({IDD, "Busy...", 260, 80, ControlList(kProgressControls)}) {
    create();
    if (range > 0) setScrollRange(IDC_BAR, 0, range, 1, 1);
    else
        showControl(IDC_BAR, false);
    show();
    // The command that shows it keeps the event loop from running until it ends.
    paintNow();
}

// The position is on the scale from 0 to the constructor's range; with a hidden bar only the text
// shows.
void CProgressDialog::Step(const std::string& text, int position) {
    setText(IDC_TEXT, text);
    setScrollPos(IDC_BAR, position);
    // Paints only: input and queued commands wait for the command's end.
    paintNow();
}

// ---- the message window ---------------------------------------------------------------------

namespace {
// The message window's client area as laid out below.
constexpr int kEditBoxWidth = 520, kEditBoxHeight = 360;
}  // namespace

constexpr mfc::WndControl kEditBoxControls[] = {
    {CEditBoxDialog::IDC_DESCRIPTION, WndControlKind::Label, "", 10, 8, 500, 16},
    {CEditBoxDialog::IDC_TEXT, WndControlKind::MultiLineText, "", 10, 30, 500, 280},
    {mfc::IDOK, WndControlKind::DefaultButton, "OK", 340, 322, 80, 28},
    {mfc::IDCANCEL, WndControlKind::Button, "Cancel", 430, 322, 80, 28},
};
static_assert(ControlIdsUnique<FindControlClash(kEditBoxControls, "File Load Messages")>::value);

CEditBoxDialog::CEditBoxDialog()
    : mfc::Wnd({IDD, "File Load Messages", kEditBoxWidth, kEditBoxHeight, ControlList(kEditBoxControls)}) {}

// Runs once, so description, text, caption and the fixed-pitch choice have to be set before it;
// later changes to them are not picked up. Until it has run, onSize does nothing.
void CEditBoxDialog::Arrange() {
    if (arranged_ || !created()) return;
    arranged_ = true;
    const auto [width, lineHeight] = textExtent(IDC_DESCRIPTION, m_description);
    const int lines = 1 + static_cast<int>(std::count(m_description.begin(), m_description.end(), '\n'));
    const mfc::Rect old = controlRect(IDC_DESCRIPTION);
    const int height = lines * lineHeight;
    moveControl(IDC_DESCRIPTION, {old.left, old.top, old.left + width, old.top + height});
    setText(IDC_DESCRIPTION, m_description);
    // The label's height is lines times the height of one: a single newline makes two lines, and
    // at 20 each that is 40. The label was 16 high, so growth is 24 and the top of the text box
    // goes from 30 to 54.
    const int growth = height - old.height();
    const mfc::Rect text = controlRect(IDC_TEXT);
    // Only the top moves: the text box gives up the height, and the buttons below can stay where
    // they are.
    moveControl(IDC_TEXT, {text.left, text.top + growth, text.right, text.bottom});
    if (m_fixedPitch) setControlFont(IDC_TEXT, "Courier New", 15, true);
    setText(IDC_TEXT, m_text);
    setCaption(m_caption);
    // Distances to the corner of the layout, not of the window: before it is first shown the window
    // has no size of its own yet.
    const mfc::Rect client{0, 0, kEditBoxWidth, kEditBoxHeight};
    const mfc::Rect placed = controlRect(IDC_TEXT);
    // A text box ending at 510 and 310 in the layout of 520 by 360 gives margins of 10 and 50.
    textRight_ = client.right - placed.right;
    textBottom_ = client.bottom - placed.bottom;
    const mfc::Rect ok = controlRect(mfc::IDOK), cancel = controlRect(mfc::IDCANCEL);
    // Measured to the upper left corner of the buttons: OK at 340, 322 gives 180 and 38, Cancel at
    // 430, 322 gives 90 and 38.
    okOffset_ = {client.right - ok.left, client.bottom - ok.top};
    cancelOffset_ = {client.right - cancel.left, client.bottom - cancel.top};
}

bool CEditBoxDialog::onInitDialog() {
    Arrange();
    return true;
}

// The text box stretches while the buttons only move: at 600 by 400 the box ends at 590 and 350,
// and OK starts at 420 and 362. Before Arrange there are no margins to work with.
void CEditBoxDialog::onSize(int width, int height) {
    if (!arranged_) return;
    const mfc::Rect text = controlRect(IDC_TEXT);
    // The minimum of 20 each way keeps the rectangle from turning inside out when the window is
    // smaller than the margins.
    moveControl(IDC_TEXT, {text.left, text.top, std::max(text.left + 20, width - textRight_),
                           std::max(text.top + 20, height - textBottom_)});
    const mfc::Rect ok = controlRect(mfc::IDOK), cancel = controlRect(mfc::IDCANCEL);
    moveControl(mfc::IDOK, {width - okOffset_[0], height - okOffset_[1], width - okOffset_[0] + ok.width(),
                            height - okOffset_[1] + ok.height()});
    moveControl(mfc::IDCANCEL,
                {width - cancelOffset_[0], height - cancelOffset_[1], width - cancelOffset_[0] + cancel.width(),
                 height - cancelOffset_[1] + cancel.height()});
}

}  // namespace dov
