// The equaliser designer window and its band dialog.
#include "dov/ui/eq_designer_wnd.h"
#include "dov/ui/command_table.h"

#include <cstdlib>
#include <map>

#include "dov/base/debug_log.h"
#include "platform/mfc/dialog.h"
#include "platform/mfc/file_dialog.h"
#include "platform/mfc/menu.h"
#include "platform/mfc/message_box.h"
#include "platform/mfc/types.h"

namespace dov {

using mfc::WndControlKind;

namespace {

// The id for labels that no code addresses. It occurs three times in the band dialog, so the check
// for unique ids has to let it repeat.
constexpr uint32_t kStatic = 0xFFFF;

// The hidden labels still matter: Labels() takes their rectangles as the places for the drawn
// texts. The group box matters as well, since its bottom edge, 76 in this template, is what Layout
// is given as the end of the control strip.
constexpr mfc::WndControl kDesignerControls[] = {
    {IDC_PEQ_CONTROL_AREA, WndControlKind::GroupBox, "", 0, 0, 820, 76, false},
    {IDC_PEQ_CHANNEL_LABEL, WndControlKind::Label, "Edit Channel", 12, 14, 84, 20, false},
    {IDC_PEQ_CHANNEL, WndControlKind::ComboBox, "", 100, 10, 56, 26},
    {IDC_PEQ_GAIN_LABEL, WndControlKind::Label, "Gain", 176, 14, 90, 20, false},
    {IDC_PEQ_GAIN, WndControlKind::ScrollBar, "", 270, 13, 220, 20},
    {IDC_PEQ_SEPARATE_LABEL, WndControlKind::Label, "Separate Coefficients", 12, 46, 140, 20, false},
    {IDC_PEQ_SEPARATE, WndControlKind::CheckBox, "", 156, 44, 22, 24, true, false},
    {IDC_PEQ_BANDS_LABEL, WndControlKind::Label, "Number of Bands", 196, 46, 110, 20, false},
    {IDC_PEQ_BANDS, WndControlKind::Edit, "", 310, 42, 44, 26, true, false},
    {IDC_PEQ_YMAX_LABEL, WndControlKind::Label, "Y-Max (dB)", 530, 14, 80, 20, false},
    {IDC_PEQ_YMAX, WndControlKind::Edit, "", 612, 10, 52, 26},
    {IDC_PEQ_YMAX_SPIN, WndControlKind::UpDown, "", 666, 10, 18, 26},
    {IDC_PEQ_YMIN_LABEL, WndControlKind::Label, "Y-Min (dB)", 530, 46, 80, 20, false},
    {IDC_PEQ_YMIN, WndControlKind::Edit, "", 612, 42, 52, 26},
    {IDC_PEQ_YMIN_SPIN, WndControlKind::UpDown, "", 666, 42, 18, 26},
};
// A control id used twice stops the build here, before text(), setText() or onNotify could reach
// the wrong control.
static_assert(ControlIdsUnique<FindControlClash(kDesignerControls, "PEQ tool")>::value);

// Template 136 ("PEQ tool"), in pixels; the labels are hidden and drawn by the window.
mfc::WndTemplate designerTemplate() { return {IDD_PEQ_DESIGNER, "PEQ tool", 820, 600, ControlList(kDesignerControls)}; }

// The "Type" label borrows the designer's IDC_PEQ_SEPARATE_LABEL instead of kStatic because
// onInitDialog has to grey it by id. The two controls sit in different windows, so they do not
// clash.
constexpr mfc::WndControl kBandControls[] = {
    {kStatic, WndControlKind::Label, "Frequency (Hz)", 12, 14, 104, 20},
    {IDC_PEQ_BAND_FREQUENCY, WndControlKind::Edit, "", 124, 10, 128, 26},
    {kStatic, WndControlKind::Label, "Quality", 12, 46, 104, 20},
    {IDC_PEQ_BAND_QUALITY, WndControlKind::Edit, "", 124, 42, 128, 26},
    {kStatic, WndControlKind::Label, "Gain (dB)", 12, 78, 104, 20},
    {IDC_PEQ_BAND_GAIN, WndControlKind::Edit, "", 124, 74, 128, 26},
    {IDC_PEQ_SEPARATE_LABEL, WndControlKind::Label, "Type", 12, 110, 104, 20},
    {IDC_PEQ_BAND_TYPE, WndControlKind::ComboBox, "", 124, 106, 128, 26},
    {mfc::IDOK, WndControlKind::DefaultButton, "OK", 40, 150, 84, 28},
    {mfc::IDCANCEL, WndControlKind::Button, "Cancel", 140, 150, 84, 28},
};
static_assert(ControlIdsUnique<FindControlClash(kBandControls, "PEQ Band")>::value);

// Template 138.
mfc::WndTemplate bandTemplate() { return {IDD_PEQ_BAND, "PEQ Band", 264, 188, ControlList(kBandControls)}; }

// Pairs of description and pattern parted by bars, with a double bar at the end, as MFC file
// dialogs expect.
constexpr const char* kReferenceFilter = "PEQ reference files (*.wpeq)|*.wpeq||";

// The designer's drawing onto the window's device context.
class PainterOnDC final : public peq::EqPainter {
public:
    // Made for a single onPaint call; it keeps a reference to the context and must not outlive it.
    explicit PainterOnDC(mfc::PaintDC& dc) : dc_(dc) {}
    // The designer's colours are 0xRRGGBB; the context takes them with red in the low byte.
    static mfc::COLORREF colour(peq::EqColor c) { return mfc::RGB(c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF); }
    void FillRect(int l, int t, int r, int b, peq::EqColor c) override { dc_.fillRect({l, t, r, b}, colour(c)); }
    void FrameRect(int l, int t, int r, int b, peq::EqColor c) override { dc_.frameRect({l, t, r, b}, colour(c)); }
    void Line(int x1, int y1, int x2, int y2, peq::EqColor c, int width) override {
        dc_.line(x1, y1, x2, y2, colour(c), width);
    }
    void Polyline(const std::vector<std::array<int, 2>>& points, peq::EqColor c, int width) override {
        dc_.polyline(points, colour(c), width);
    }
    void Ellipse(int l, int t, int r, int b, peq::EqColor fill, peq::EqColor outline) override {
        dc_.ellipse({l, t, r, b}, colour(fill), colour(outline));
    }
    void Text(int x, int y, const std::string& text, peq::EqColor c, bool centre) override {
        // Centring is horizontal only: a text 30 wide centred on x = 100 starts at 85, while y is
        // passed on unchanged.
        dc_.textOut(centre ? x - dc_.textWidth(text) / 2 : x, y, text, colour(c));
    }

private:
    mfc::PaintDC& dc_;
};

}  // namespace

// ---- the designer's commands ------------------------------------------------------------------

// The designer's menu commands: one row each, read by its menu and its onCommand.
struct EqDesignerCommandRows {
    using Row = CommandRow<CEqDesignerWnd>;

    // The first function of a row carries the command out, the optional second gives its menu
    // state as enabled and ticked. onCommand finds the row by id, runs it, then refreshes the menu
    // and repaints, so a row need not do either.
    static constexpr Row kRows[] = {
        {ID_PEQ_RESET_ALL, ID_PEQ_RESET_ALL, "ID_PEQ_RESET_ALL", "Reset all Bands",
         [](CEqDesignerWnd& w, uint32_t) {
             w.designer_->ResetAllBands();
             // onCommand does not touch the controls, so a command that changes the values they
             // show has to refresh them itself.
             w.ShowControls();
             return true;
         }},
        {ID_PEQ_READ, ID_PEQ_READ, "ID_PEQ_READ", "Read from Device",
         [](CEqDesignerWnd& w, uint32_t) {
             w.ReadFromDevice();
             return true;
         }},
        {ID_PEQ_WRITE, ID_PEQ_WRITE, "ID_PEQ_WRITE", "Write to Device",
         [](CEqDesignerWnd& w, uint32_t) {
             w.designer_->WriteToDevice();
             return true;
         }},
        {ID_PEQ_OPEN_REFERENCE, ID_PEQ_OPEN_REFERENCE, "ID_PEQ_OPEN_REFERENCE", "Open Reference File ...",
         [](CEqDesignerWnd& w, uint32_t) {
             mfc::FileDialog dialog(true, "wpeq", "*.wpeq", mfc::OFN_HIDEREADONLY, kReferenceFilter);
             // Cancelling leaves the reference that is already loaded in place.
             if (dialog.doModal() == mfc::IDOK) w.designer_->LoadReference(dialog.pathName());
             return true;
         }},
        {ID_PEQ_SAVE_REFERENCE, ID_PEQ_SAVE_REFERENCE, "ID_PEQ_SAVE_REFERENCE", "Save as Reference File ...",
         [](CEqDesignerWnd& w, uint32_t) {
             mfc::FileDialog dialog(false, "wpeq", "*.wpeq", mfc::OFN_HIDEREADONLY | mfc::OFN_OVERWRITEPROMPT,
                                    kReferenceFilter);
             if (dialog.doModal() == mfc::IDOK) w.designer_->SaveReference(dialog.pathName());
             return true;
         }},
        {ID_PEQ_INVERT_REFERENCE, ID_PEQ_INVERT_REFERENCE, "ID_PEQ_INVERT_REFERENCE", "Invert Reference File",
         [](CEqDesignerWnd& w, uint32_t) {
             w.designer_->SetInvertReference(!w.designer_->InvertReference());
             return true;
         },
         [](const CEqDesignerWnd& w) {
             // UpdateMenu asks for this after each command that ran, so the tick follows the
             // toggle without the command setting it.
             return MenuState{true, w.designer_->InvertReference()};
         }},
        {ID_PEQ_SHOW_KOLV, ID_PEQ_SHOW_KOLV, "ID_PEQ_SHOW_KOLV", "Show KOLV Window",
         [](CEqDesignerWnd& w, uint32_t) {
             // The second argument of OpenDocument means hidden, hence the negation. The flag
             // records what was last asked of Kolvane, and Close() relies on it to know whether
             // there is a window to hide.
             const bool show = !w.designer_->KolvWindowShown();
             w.designer_->SetKolvWindowShown(show);
             // Kolvane shows or hides the document's window itself; it runs in a process of its own.
             w.designer_->Link().OpenDocument(w.designer_->DocumentPath(), !show);
             return true;
         },
         [](const CEqDesignerWnd& w) {
             return MenuState{true, w.designer_->KolvWindowShown()};
         }},
        // Greyed until a reference file is loaded.
        {ID_PEQ_SHOW_REFERENCE, ID_PEQ_SHOW_REFERENCE, "ID_PEQ_SHOW_REFERENCE", "Show Reference File",
         [](CEqDesignerWnd& w, uint32_t) {
             w.designer_->SetShowReference(!w.designer_->ShowReference());
             return true;
         },
         [](const CEqDesignerWnd& w) {
             // The entry stays unticked without a reference even when the show option is on, so a
             // greyed entry never carries a tick.
             const bool has = w.designer_->HasReference();
             return MenuState{has, has && w.designer_->ShowReference()};
         }},
    };
};

namespace {

// Buttons and menu entries reach one onCommand, so the rows are checked with the controls too.
constexpr auto kDesignerSpans = Join(Spans(EqDesignerCommandRows::kRows), ControlSpans(kDesignerControls, "PEQ tool"));
// The rows and the window's controls are checked as one set, because a button sharing an id with a
// menu command would run that command's row.
static_assert(CommandIdsUnique<FindCommandClash(kDesignerSpans)>::value);

// Menu 140; the command entries take their texts from the rows.
constexpr MenuEntry kDesignerMenuLayout[] = {
    Popup(0, "File"),
    Command(1, ID_PEQ_OPEN_REFERENCE),
    Command(1, ID_PEQ_SAVE_REFERENCE),
    Popup(0, "View"),
    Command(1, ID_PEQ_SHOW_KOLV),
    Separator(1),
    Command(1, ID_PEQ_INVERT_REFERENCE),
    Command(1, ID_PEQ_SHOW_REFERENCE),
    Popup(0, "Device"),
    Command(1, ID_PEQ_READ),
    Command(1, ID_PEQ_WRITE),
    Separator(1),
    Command(1, ID_PEQ_RESET_ALL),
};
// A menu entry whose id has no row would have neither text nor action, so it fails the build.
static_assert(EveryEntryHasARow<FindMenuEntryWithoutRow(kDesignerMenuLayout, kDesignerSpans, "PEQ menu")>::value);

constexpr auto kDesignerMenu = BuildMenu(kDesignerMenuLayout, kDesignerSpans);

}  // namespace

// ---- band dialog ------------------------------------------------------------------------------

CEqBandDialog::CEqBandDialog(const CEqBand& band) : mfc::Wnd(bandTemplate()), band_(band) {}

// Fills the dialog from the band it was constructed with. The type list has to be complete before
// its selection is set, and its numbering depends on the channel.
bool CEqBandDialog::onInitDialog() {
    // Bands count from 0 in the code and from 1 on screen: band 0 is captioned "PEQ Band 1".
    setCaption("PEQ Band " + std::to_string(band_.band + 1));
    setText(IDC_PEQ_BAND_FREQUENCY, peq::FormatFixed(band_.frequency, 0, 6));
    setText(IDC_PEQ_BAND_QUALITY, peq::FormatFixed(band_.quality, 0, 6));
    setText(IDC_PEQ_BAND_GAIN, peq::FormatFixed(band_.gain, 0, 6));
    // The second channel, index 1, gets an extra first entry, which shifts the others: "Bell" is
    // index 0 on the first channel and 1 on the second. typeIndex follows the same numbering on
    // the way in and out, so the order of these entries must not change alone.
    if (band_.channel == 1) addString(IDC_PEQ_BAND_TYPE, "Same as Ch1");
    for (const char* name : {"Bell", "Low Shelf", "High Shelf"}) addString(IDC_PEQ_BAND_TYPE, name);
    setCurSel(IDC_PEQ_BAND_TYPE, band_.typeIndex);
    // Only bands 1 and 2 have a characteristic item.
    enable(IDC_PEQ_BAND_TYPE, band_.band <= 1);
    enable(IDC_PEQ_SEPARATE_LABEL, band_.band <= 1);
    return true;
}

// The three texts are parsed together. If they are refused, the dialog stays open with what was
// typed and the result fields are left alone; the caller reads those only after IDOK.
void CEqBandDialog::onOK() {
    const auto values =
        peq::ParseBandTexts(text(IDC_PEQ_BAND_FREQUENCY), text(IDC_PEQ_BAND_QUALITY), text(IDC_PEQ_BAND_GAIN));
    if (!values) {
        mfc::messageBox("Frequency, Quality and Gain must be numbers.", caption(),
                        mfc::MB_OK | mfc::MB_ICONEXCLAMATION);
        return;
    }
    frequency = values->frequency;
    quality = values->quality;
    gain = values->gain;
    const int selected = curSel(IDC_PEQ_BAND_TYPE);
    // A negative selection means that none is made, and the band keeps the type it came with. For
    // the bands with the list greyed, the index set at the start simply passes through.
    typeIndex = selected >= 0 ? selected : band_.typeIndex;
    endDialog(mfc::IDOK);
}

// ---- designer window --------------------------------------------------------------------------

CEqDesignerWnd::CEqDesignerWnd(EqLink& link, CEqDesignerWnd** backRef, int instance, const std::string& documentName,
                               const std::string& documentPath, int32_t parameter)
    : mfc::Wnd(designerTemplate()),
      designer_(std::make_unique<CEqDesigner>(link, instance, documentName, documentPath, parameter)),
      backRef_(backRef) {}

// Covers a window deleted without Close(). The comparison matters when Create() failed: the slot
// was never filled with this window, so there is nothing to clear. After Close() backRef_ is null
// and this does nothing.
CEqDesignerWnd::~CEqDesignerWnd() {
    if (backRef_ && *backRef_ == this) *backRef_ = nullptr;
}

// The order counts: the channel entries and the layout come before the first read, since that read
// ends in ShowControls, which selects a channel. The menu follows last, when its states can be
// taken from a designer that has been read. On false the caller must drop the window.
bool CEqDesignerWnd::Create() {
    // The sink is static, so all designers share it; the lambda captures nothing and cannot
    // outlive a window it refers to. The line is passed as an argument, so a percent sign in it
    // prints as it stands.
    CEqDesigner::SetLogSink([](int level, const std::string& line) { DebugLog(level, "%s\n", line.c_str()); });
    if (!create()) return false;
    setMenu(kDesignerMenu.data(), kDesignerMenu.size());
    addString(IDC_PEQ_CHANNEL, "1");
    addString(IDC_PEQ_CHANNEL, "2");
    const mfc::Rect client = clientRect();
    designer_->Layout(client.width(), client.height(), controlRect(IDC_PEQ_CONTROL_AREA).bottom);
    const std::string caption = "PEQ Designer Instance " + std::to_string(designer_->Instance());
    ReadFromDevice("Opening " + caption);
    setCaption(caption);
    UpdateMenu();
    return true;
}

// Used when the window already exists: the values are read afresh before it is shown again, while
// the instance and document stay those it was built with.
void CEqDesignerWnd::Reopen() {
    ReadFromDevice("Opening PEQ Designer Instance " + std::to_string(designer_->Instance()));
    show();
}

// Reading changes both what the controls show and what is drawn, so the two are refreshed together
// here. The text names the action for the designer.
void CEqDesignerWnd::ReadFromDevice(const std::string& action) {
    designer_->ReadFromDevice(action);
    ShowControls();
    invalidate();
}

// Copies the designer's state into the controls. Call it after a change that did not come from the
// controls themselves, or they go on showing old values.
void CEqDesignerWnd::ShowControls() {
    setScrollRange(IDC_PEQ_GAIN, -128, 30, 1, 8);
    // Four gain codes make one scroll step: code 120 sits at the upper end, 30, and code -512 at
    // the lower end, -128.
    setScrollPos(IDC_PEQ_GAIN, designer_->TotalGainCode() / 4);
    setText(IDC_PEQ_BANDS, std::to_string(designer_->BandCount()));
    setText(IDC_PEQ_YMAX, peq::FormatFixed(designer_->YMax(), 3, 0));
    setText(IDC_PEQ_YMIN, peq::FormatFixed(designer_->YMin(), 3, 0));
    setChecked(IDC_PEQ_SEPARATE, designer_->Separate());
    // With a single channel there is nothing to choose, so the list is greyed. CurrentChannel()
    // counts from 0 and serves directly as the index of the entries "1" and "2".
    enable(IDC_PEQ_CHANNEL, designer_->Channels() == 2);
    setCurSel(IDC_PEQ_CHANNEL, designer_->CurrentChannel());
}

// Evaluates the state function of the rows against this window, so it has to run after a change to
// the designer's toggles.
void CEqDesignerWnd::UpdateMenu() {
    SetMenuStates(menu(), EqDesignerCommandRows::kRows, *this);
    drawMenuBar();
}

// Pairs the texts with the places of the hidden label controls; a label at 12, 14 puts its text at
// 12, 16. What is seen comes from here, so changing a text in kDesignerControls alone has no
// visible effect.
std::vector<peq::EqLabelPlace> CEqDesignerWnd::Labels() const {
    std::vector<peq::EqLabelPlace> labels;
    auto place = [&](uint32_t id, std::string text) {
        const mfc::Rect r = controlRect(id);
        labels.push_back({std::move(text), r.left, r.top + 2});
    };
    place(IDC_PEQ_CHANNEL_LABEL, "Edit Channel");
    // This is the one text that varies: the designer supplies it, and the template's plain "Gain"
    // is not shown.
    place(IDC_PEQ_GAIN_LABEL, designer_->GainLabel());
    place(IDC_PEQ_SEPARATE_LABEL, "Separate Coefficients");
    place(IDC_PEQ_BANDS_LABEL, "Number of Bands");
    place(IDC_PEQ_YMAX_LABEL, "Y-Max (dB)");
    place(IDC_PEQ_YMIN_LABEL, "Y-Min (dB)");
    return labels;
}

// Everything drawn comes from the designer's current state, which is why the handlers here only
// change that state and then invalidate.
void CEqDesignerWnd::onPaint(mfc::PaintDC& dc) {
    PainterOnDC painter(dc);
    designer_->Draw(painter, Labels());
}

void CEqDesignerWnd::onSize(int width, int height) {
    // The control strip keeps its place, so its bottom edge is passed again with the new size.
    designer_->Layout(width, height, controlRect(IDC_PEQ_CONTROL_AREA).bottom);
    invalidate();
}

// Hands the mouse to the designer and repaints after every event, including a double click that
// hit no band or a dialog that was cancelled.
void CEqDesignerWnd::onMouse(mfc::MouseEvent event, int x, int y, bool leftDown) {
    switch (event) {
        case mfc::MouseEvent::Move:
            setCursor(designer_->MouseMove(x, y, leftDown) == CEqDesigner::Cursor::Hand ? mfc::CursorShape::Hand
                                                                                        : mfc::CursorShape::Arrow);
            break;
        case mfc::MouseEvent::LeftDown: designer_->ButtonDown(x, y); break;
        case mfc::MouseEvent::LeftUp:
            designer_->ButtonUp(x, y);
            // The release ends a drag, so the hand goes back to an arrow until the next move
            // decides again.
            setCursor(mfc::CursorShape::Arrow);
            break;
        case mfc::MouseEvent::LeftDoubleClick: {
            // A negative result means no band was hit. Otherwise the dialog edits that band of the
            // current channel, and its values reach the designer only on OK.
            const int band = designer_->DoubleClick(x, y);
            if (band < 0) break;
            CEqBandDialog dialog(designer_->Band(designer_->CurrentChannel(), band));
            if (dialog.doModal() == mfc::IDOK)
                designer_->ApplyBandEdit(band, dialog.frequency, dialog.quality, dialog.gain, dialog.typeIndex);
            break;
        }
    }
    invalidate();
}

void CEqDesignerWnd::onMouseWheel(int delta, int, int) {
    // The pointer's position is ignored: the designer gets the wheel's delta alone.
    designer_->Wheel(delta);
    invalidate();
}

// Passes changes made in the controls to the designer. Ids without a case return early and cause
// no repaint.
void CEqDesignerWnd::onNotify(uint32_t id, int value) {
    switch (id) {
        case IDC_PEQ_YMAX:
            // A refused range shows the one kept.
            if (!designer_->SetYMaxText(text(IDC_PEQ_YMAX)))
                setText(IDC_PEQ_YMAX, peq::FormatFixed(designer_->YMax(), 3, 0));
            break;
        case IDC_PEQ_YMIN:
            if (!designer_->SetYMinText(text(IDC_PEQ_YMIN)))
                setText(IDC_PEQ_YMIN, peq::FormatFixed(designer_->YMin(), 3, 0));
            break;
        case IDC_PEQ_YMAX_SPIN:
            designer_->StepYMax(value);
            // The field is rewritten from the designer, not computed from the step, so it shows
            // the limit actually held even when a step is not taken in full.
            setText(IDC_PEQ_YMAX, peq::FormatFixed(designer_->YMax(), 3, 0));
            break;
        case IDC_PEQ_YMIN_SPIN:
            designer_->StepYMin(value);
            setText(IDC_PEQ_YMIN, peq::FormatFixed(designer_->YMin(), 3, 0));
            break;
        case IDC_PEQ_CHANNEL: designer_->SetChannel(value); break;
        // The value is a scroll position on the scale set in ShowControls, -128 to 30, not a gain
        // code.
        case IDC_PEQ_GAIN: designer_->SetGainPosition(value); break;
        default: return;
    }
    invalidate();
}

void CEqDesignerWnd::onCommand(uint32_t id) {
    const EqDesignerCommandRows::Row* row = FindRow(EqDesignerCommandRows::kRows, id);
    // Controls that are no menu command can arrive here too; without a row they are ignored.
    if (!row) return;
    row->run(*this, id);
    UpdateMenu();
    invalidate();
}

// Ends the window for good. The slot is emptied at once, so the next OpenEqDesigner builds a new
// window instead of reopening this one.
void CEqDesignerWnd::Close() {
    // Kolvane's window belongs to another process and would stay on screen after the menu entry
    // that hides it is gone.
    if (designer_->KolvWindowShown()) {
        designer_->Link().OpenDocument(designer_->DocumentPath(), true);
        designer_->SetKolvWindowShown(false);
    }
    destroy();
    if (backRef_ && *backRef_ == this) *backRef_ = nullptr;
    // The destructor runs later and must not look at the slot again, since its owner may no longer
    // exist by then.
    backRef_ = nullptr;
    deleteLater();
}

// Keeps one window per slot. A filled slot is reopened, and the other arguments are then ignored.
// The window stores the slot's address, so the slot must stay where it is until the window has
// been closed or deleted.
CEqDesignerWnd* OpenEqDesigner(EqLink& link, CEqDesignerWnd*& backRef, int instance, const std::string& documentName,
                               const std::string& documentPath, int32_t parameter) {
    if (backRef) {
        backRef->Reopen();
        return backRef;
    }
    auto window = std::make_unique<CEqDesignerWnd>(link, &backRef, instance, documentName, documentPath, parameter);
    // On failure the unique_ptr deletes the window and the slot stays null, so a later call can
    // try again.
    if (!window->Create()) {
        mfc::messageBox("Error creating Dialog");
        return nullptr;
    }
    // From here no smart pointer owns the window: it goes through its own Close(), or through
    // CloseEqDesigners when it was opened by the command.
    backRef = window.release();
    backRef->show();
    return backRef;
}

// ---- the command that opens a designer --------------------------------------------------------

namespace {

// Borrowed, and null until SetEqDesignerLink is called. Open designers use the link up to their
// Close(), so it has to outlast them.
EqLink* gEqDesignerLink = nullptr;
// Stands in for the instances' back-references: instance number to its window.
std::map<int, CEqDesignerWnd*> gCommandWindows;

constexpr mfc::DialogControl kOpenControls[] = {
    {0xFFFF, mfc::ControlKind::Label, "Instance", 8, 10, 70, 10},
    {IDC_PEQ_OPEN_INSTANCE, mfc::ControlKind::Edit, "1", 80, 8, 40, 12},
    {0xFFFF, mfc::ControlKind::Label, "Parameter", 8, 28, 70, 10},
    {IDC_PEQ_OPEN_PARAMETER, mfc::ControlKind::Edit, "0x108", 80, 26, 40, 12},
    {0xFFFF, mfc::ControlKind::Label, "Kolvane document", 8, 46, 70, 10},
    {IDC_PEQ_OPEN_DOCUMENT, mfc::ControlKind::Edit, "", 80, 44, 142, 12},
    {mfc::IDOK, mfc::ControlKind::DefaultButton, "OK", 60, 72, 50, 14},
    {mfc::IDCANCEL, mfc::ControlKind::Button, "Cancel", 120, 72, 50, 14},
};
static_assert(ControlIdsUnique<FindControlClash(kOpenControls, "Open PEQ Designer")>::value);

const mfc::DialogTemplate kOpenTemplate = {
    IDD_PEQ_OPEN, "Open PEQ Designer", 230, 96, ControlList(kOpenControls),
};

// Asks for what a designer needs when no instance on the canvas supplies it. The three public
// fields are meant to be read only after IDOK.
class COpenDesignerDialog final : public mfc::Dialog {
public:
    COpenDesignerDialog() : mfc::Dialog(kOpenTemplate) {}
    int instance = 0;
    int32_t parameter = 0;
    std::string document;

protected:
    void onOK() override {
        const std::string instanceText = text(IDC_PEQ_OPEN_INSTANCE);
        const std::string parameterText = text(IDC_PEQ_OPEN_PARAMETER);
        char* end = nullptr;
        const long number = std::strtol(instanceText.c_str(), &end, 10);
        char* parameterEnd = nullptr;
        // Base 0 takes the prefix into account: the default "0x108" reads as 264, and "264" gives
        // the same value.
        const long value = std::strtol(parameterText.c_str(), &parameterEnd, 0);
        document = text(IDC_PEQ_OPEN_DOCUMENT);
        // An end pointer still at the start means that no number was found. Both limits are
        // inclusive, so instance 255 passes and 256 keeps the dialog open.
        if (end == instanceText.c_str() || number < 0 || number > 255 || parameterEnd == parameterText.c_str() ||
            value < 0 || value > 0xFFFF || document.empty()) {
            mfc::messageBox("Instance (0-255), parameter (0-0xFFFF) and document are needed.", "Open PEQ Designer",
                            mfc::MB_OK | mfc::MB_ICONEXCLAMATION);
            return;
        }
        instance = static_cast<int>(number);
        parameter = static_cast<int32_t>(value);
        endDialog(mfc::IDOK);
    }
};

}  // namespace

void SetEqDesignerLink(EqLink* link) { gEqDesignerLink = link; }

EqLink* EqDesignerLink() { return gEqDesignerLink; }

// The link is checked only after the dialog, so that the log line can name the instance that was
// asked for.
void EqDesignerCommand() {
    COpenDesignerDialog dialog;
    if (dialog.doModal() != mfc::IDOK) return;
    if (!gEqDesignerLink) {
        DebugLog(3, "PEQ Designer Instance %d: there is no Kolvane link to read the equaliser through\n",
                 dialog.instance);
        return;
    }
    const std::string& path = dialog.document;
    const size_t slash = path.find_last_of('/');
    // The document's name is the part after the last slash: "eq/left.kolv" gives "left.kolv", and
    // a path without a slash is used whole.
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // As the canvas does: the instance's document is opened hidden first.
    gEqDesignerLink->OpenDocument(path, true);
    // The first use of an instance inserts a null entry. A std::map does not move its elements
    // when others are added, so the address the window keeps as its back-reference stays valid.
    OpenEqDesigner(*gEqDesignerLink, gCommandWindows[dialog.instance], dialog.instance, name, path, dialog.parameter);
}

// The window's destructor writes null into its map entry during the loop. That changes a value,
// not the map's structure, so the iteration stays valid; the entries themselves go only
// afterwards. Deleting a null entry does nothing.
void CloseEqDesigners() {
    for (auto& [instance, window] : gCommandWindows) delete window;  // each clears its entry
    gCommandWindows.clear();
}

}  // namespace dov
