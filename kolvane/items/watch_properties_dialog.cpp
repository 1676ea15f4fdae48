// The watch item's properties dialog: every setting of an item edited at once on copies, applied in
// one update of the item on OK. The accepted library, type, kind, interface, format and field
// values become the defaults of the next new item.
#include "kolvane/items/watch_properties_dialog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kolv/command_ids.h"
#include "kolvane/bus/data_type_list.h"
#include "kolvane/framework/document/kolv_document.h"
#include "kolvane/framework/objtree/tree_root.h"
#include "kolvane/framework/window/window_events.h"
#include "kolvane/items/displays/items_state.h"
#include "kolvane/items/displays/std_display.h"
#include "kolvane/items/model/item_vocabulary.h"
#include "kolvane/items/model/value_text.h"
#include "kolvane/items/plot/plot_host.h"
#include "kolvane/items/script/tcl_script_obj.h"
#include "kolvane/items/view/item_resources.h"
#include "kolvane/items/watch_obj.h"
#include "kolvane/items/watch_property_table.h"
#include "platform/kit/app.h"
#include "platform/kit/control_rows.h"

namespace kolv {
namespace props {

using kit::ControlType;

// ---- tables

namespace {
using kit::sized;
// The label editor's fields show the labels in a fixed-pitch font.
constexpr kit::FontRow kLabelFont{"courier", 10, kit::fontstyle::plain};

// clang-format off
constexpr kit::ControlRow kWatchItemFace[] = {
    {ControlType::staticText, kNameLabel, sized(8, 11, 90, 20), "Name:"},
    {ControlType::edit, kName, sized(100, 8, 410, 26), ""},
    {ControlType::pushButton, kNameFile, sized(516, 8, 76, 26), "File..."},
    // Left: the library's fields and side buttons, then the options.
    {ControlType::staticText, kFieldsTitle, sized(8, 44, 250, 20), "Fields"},
    {ControlType::staticText, kFromLabel, sized(8, 69, 90, 20), ""},
    {ControlType::edit, kFrom, sized(100, 66, 160, 26), ""},
    {ControlType::staticText, kToLabel, sized(8, 97, 90, 20), ""},
    {ControlType::edit, kTo, sized(100, 94, 160, 26), ""},
    {ControlType::staticText, kExtra1Label, sized(8, 125, 90, 20), ""},
    {ControlType::edit, kExtra1, sized(100, 122, 160, 26), ""},
    {ControlType::staticText, kExtra2Label, sized(8, 153, 90, 20), ""},
    {ControlType::edit, kExtra2, sized(100, 150, 160, 26), ""},
    {ControlType::staticText, kSideTitle, sized(8, 182, 250, 20), "Side"},
    {ControlType::radioButton, kSide0, sized(8, 204, 84, 22), ""},
    {ControlType::radioButton, kSide1, sized(94, 204, 84, 22), ""},
    {ControlType::radioButton, kSide2, sized(180, 204, 84, 22), ""},
    // Right: library and type, interface and read mode.
    {ControlType::listButton, kLibraryList, sized(272, 42, 320, 26), ""},
    {ControlType::listBox, kTypeList, sized(272, 72, 320, 124), ""},
    {ControlType::staticText, kTypeText, sized(272, 42, 320, 40), ""},
    {ControlType::pushButton, kChooseType, sized(272, 86, 140, 26), "Change Type..."},
    {ControlType::listButton, kInterfaceList, sized(272, 202, 320, 26), ""},
    {ControlType::listButton, kReadModeList, sized(272, 234, 160, 26), ""},
    {ControlType::staticText, kUserSpeedLabel, sized(440, 237, 70, 20), "Interval:"},
    {ControlType::edit, kUserSpeed, sized(512, 234, 80, 26), ""},
    // Below, across the page: the options in three columns and the script name.
    {ControlType::staticText, kOptionsTitle, sized(8, 240, 250, 20), "Options"},
    {ControlType::checkBox, kWriteable, sized(8, 266, 190, 22), "Writeable"},
    {ControlType::checkBox, kContinueOnError, sized(8, 290, 190, 22), "Continue on error"},
    {ControlType::checkBox, kActive, sized(8, 314, 190, 22), "Active"},
    {ControlType::checkBox, kControlsAlwaysOn, sized(8, 338, 190, 22), "Never disable controls"},
    {ControlType::checkBox, kShowActiveBox, sized(204, 266, 200, 22), "Show active box"},
    {ControlType::checkBox, kShowName, sized(204, 290, 200, 22), "Show name"},
    {ControlType::checkBox, kOwnWindow, sized(204, 314, 200, 22), "Sub-items in own window"},
    {ControlType::checkBox, kShowChildren, sized(204, 338, 200, 22), "Show sub-items"},
    {ControlType::checkBox, kHideInGraphic, sized(410, 266, 182, 22), "Hide in graphic mode"},
    {ControlType::checkBox, kHideInList, sized(410, 290, 182, 22), "Hide in list mode"},
    {ControlType::staticText, 37, sized(410, 316, 182, 20), "Script name:"},
    {ControlType::edit, kScriptName, sized(410, 336, 182, 26), ""},
};

// The plot group and the bit group share the area from y 258 down. enableDisplaySettings makes
// exactly one of them visible, so a control added to either group also needs its id in the
// matching loop there, or it stays on screen on top of the other group.
constexpr kit::ControlRow kDisplayFace[] = {
    // Left: kind and format, then the sizes, colours and range.
    {ControlType::staticText, 46, sized(8, 11, 90, 20), "Display:"},
    {ControlType::listButton, kKindList, sized(100, 8, 160, 26), ""},
    {ControlType::staticText, 44, sized(8, 41, 90, 20), "Format:"},
    {ControlType::listButton, kFormatList, sized(100, 38, 160, 26), ""},
    {ControlType::staticText, kSizeTitle, sized(8, 72, 250, 20), "Size"},
    {ControlType::staticText, kColumnsLabel, sized(8, 97, 90, 20), "Columns:"},
    {ControlType::edit, kColumns, sized(100, 94, 70, 26), ""},
    {ControlType::staticText, kLengthLabel, sized(8, 125, 90, 20), "Length:"},
    {ControlType::edit, kLength, sized(100, 122, 70, 26), ""},
    {ControlType::staticText, kHeightLabel, sized(8, 153, 90, 20), "Height:"},
    {ControlType::edit, kHeight, sized(100, 150, 70, 26), ""},
    {ControlType::staticText, kColorTitle, sized(8, 184, 250, 20), "Colours"},
    {ControlType::staticText, kColorLabel, sized(8, 209, 90, 20), "Colour:"},
    {ControlType::listEdit, kColor, sized(100, 206, 160, 26), ""},
    {ControlType::staticText, kSecondColorLabel, sized(8, 237, 90, 20), "Second:"},
    {ControlType::listEdit, kSecondColor, sized(100, 234, 160, 26), ""},
    {ControlType::staticText, kRangeTitle, sized(8, 268, 250, 20), "Range"},
    {ControlType::staticText, kMinimumLabel, sized(8, 293, 90, 20), "Minimum:"},
    {ControlType::edit, kMinimum, sized(100, 290, 160, 26), ""},
    {ControlType::staticText, kMaximumLabel, sized(8, 321, 90, 20), "Maximum:"},
    {ControlType::edit, kMaximum, sized(100, 318, 160, 26), ""},
    // Right: the labels and their editor.
    {ControlType::listBox, kLabelList, sized(272, 8, 320, 110), ""},
    {ControlType::pushButton, kLabelUp, sized(272, 124, 76, 26), "Up"},
    {ControlType::pushButton, kLabelDown, sized(354, 124, 76, 26), "Down"},
    {ControlType::staticText, kLabelTextLabel, sized(272, 161, 62, 20), "Label:"},
    {ControlType::edit, kLabelText, sized(336, 158, 256, 26), "", 0, kLabelFont},
    {ControlType::staticText, kLabelValueLabel, sized(272, 191, 62, 20), "Value:"},
    {ControlType::edit, kLabelValue, sized(336, 188, 256, 26), "", 0, kLabelFont},
    {ControlType::pushButton, kLabelAdd, sized(272, 220, 100, 26), "Add"},
    {ControlType::pushButton, kLabelChange, sized(382, 220, 100, 26), "Change"},
    {ControlType::pushButton, kLabelRemove, sized(492, 220, 100, 26), "Remove"},
    // Right, below the labels: the plot's settings, or (for other kinds) the bit and live scroll
    // in the same place.
    {ControlType::staticText, kPlotPointsLabel, sized(272, 263, 90, 20), "Plot points:"},
    {ControlType::edit, kPlotPoints, sized(366, 260, 80, 26), ""},
    {ControlType::checkBox, kShowPlotValue, sized(272, 292, 200, 22), "Show plot value"},
    {ControlType::staticText, kPlotText, sized(272, 321, 90, 20), "Plot plug-in:"},
    {ControlType::listButton, kPluginList, sized(366, 318, 226, 26), ""},
    {ControlType::staticText, kBitTitle, sized(272, 258, 250, 20), "Bit"},
    {ControlType::staticText, kBitLabel, sized(272, 285, 90, 20), "Bit number:"},
    {ControlType::edit, kBit, sized(366, 282, 80, 26), ""},
    {ControlType::checkBox, kLiveScroll, sized(272, 314, 200, 22), "Live scroll"},
};

// The rows from the value's label down belong to the init set shown and are enabled only while its
// check box is on. enableInitControls lists their ids by hand, so a new row of this kind has to be
// added there too.
constexpr kit::ControlRow kInitValueFace[] = {
    {ControlType::staticText, 86, sized(8, 8, 240, 20), "Init sets:"},
    {ControlType::listBox, kInitSetList, sized(8, 30, 250, 240), ""},
    {ControlType::pushButton, kEditInitSets, sized(8, 278, 140, 26), "Init Sets..."},
    {ControlType::checkBox, kHasInitValue, sized(272, 30, 320, 22), "Value for this init set"},
    {ControlType::staticText, kInitValueLabel, sized(272, 61, 62, 20), "Value:"},
    {ControlType::edit, kInitValue, sized(336, 58, 256, 26), ""},
    {ControlType::checkBox, kDontUpdate, sized(272, 92, 320, 22), "Don't update"},
    {ControlType::checkBox, kSendOnInit, sized(272, 116, 320, 22), "Send on init"},
    {ControlType::staticText, kPriorityLabel, sized(272, 147, 62, 20), "Priority:"},
    {ControlType::listButton, kPriorityList, sized(336, 144, 256, 26), ""},
};
// clang-format on

// The window's own controls, placed by the pages' extent (layoutFor).
constexpr kit::ControlRow kDialogControls[] = {
    {ControlType::notebook, kNotebook, {}, "Notebook"},
    {ControlType::pushButton, kOk, {}, "OK", kit::ctlflag::defaultButton},
    {ControlType::pushButton, kCancel, {}, "Cancel"},
};

// The pages' controls live in the dialog's window beside its own: one id each across all of them.
static_assert(IdCheck<firstIdClash(kDialogControls, kWatchItemFace, kDisplayFace, kInitValueFace)>::value);
}  // namespace

// Each call builds a fresh set of definitions from the table. The same functions feed facesExtent,
// which sizes the dialog, and onCreate, which fills the pages, so the measured size and the real
// pages can't drift apart.
std::vector<kit::ControlDef> watchItemFace() { return kit::controlsOf(kWatchItemFace); }
std::vector<kit::ControlDef> displayFace() { return kit::controlsOf(kDisplayFace); }
std::vector<kit::ControlDef> initValueFace() { return kit::controlsOf(kInitValueFace); }

// The faces are laid out in two columns, left for fields and right for lists, with rows 28 pixels
// apart: room for edits and lists in the desktop's default font. The notebook grows to its pages
// (the pages' area is the notebook less its tabs), and the dialog with it.
namespace {
// With the three faces as they stand the farthest edges are 592 and 362. layoutFor then puts the
// notebook's right edge at 3 + 592 + 8 = 603 and its bottom at 38 + 362 + 44 = 444, both beyond
// the minimums below, which matter only for smaller pages.
constexpr int kNotebookLeft = 3;
constexpr int kNotebookTop = 38;
constexpr int kNotebookMinRight = 511;
constexpr int kNotebookMinBottom = 413;
// What the notebook's tabs and frame take of its height and width.
constexpr int kTabAllowance = 44;
constexpr int kFrameAllowance = 8;
constexpr int kButtonWidth = 80;
constexpr int kButtonHeight = 26;

// The farthest right and bottom edge of a set of controls.
kit::Rect extentOf(const std::vector<kit::ControlDef>& face) {
    // Starting from 0 makes an empty face give an empty extent. The result is measured from the
    // page's origin and not from the first control, so the margin left of and above the controls
    // is counted in.
    int right = 0, bottom = 0;
    for (const kit::ControlDef& c : face) {
        right = std::max<int>(right, c.rect.right);
        bottom = std::max<int>(bottom, c.rect.bottom);
    }
    return kit::Rect::make(kit::Top{0}, kit::Left{0}, kit::Bottom{bottom}, kit::Right{right});
}

// The notebook that holds pages of the given extent, and the dialog around it with OK and Cancel.
struct DialogLayout {
    kit::Rect notebook, ok, cancel;
    int width = 0, height = 0;
};
DialogLayout layoutFor(const kit::Rect& pages) {
    // All positions follow from the notebook's right and bottom edge. For 603 and 444 the buttons
    // start at 452, Cancel at 603 - 80 = 523 and OK at 603 - 160 - 10 = 433, and the dialog
    // becomes 608 wide and 488 high.
    DialogLayout l;
    const int right = std::max(kNotebookMinRight, kNotebookLeft + pages.right + kFrameAllowance);
    const int bottom = std::max(kNotebookMinBottom, kNotebookTop + pages.bottom + kTabAllowance);
    l.notebook =
        kit::Rect::make(kit::Top{kNotebookTop}, kit::Left{kNotebookLeft}, kit::Bottom{bottom}, kit::Right{right});
    const int buttonsTop = bottom + 8;
    l.cancel = kit::Rect::sized(kit::Left{right - kButtonWidth}, kit::Top{buttonsTop}, kit::Width{kButtonWidth},
                                kit::Height{kButtonHeight});
    l.ok = kit::Rect::sized(kit::Left{right - 2 * kButtonWidth - 10}, kit::Top{buttonsTop}, kit::Width{kButtonWidth},
                            kit::Height{kButtonHeight});
    l.width = right + 5;
    l.height = buttonsTop + kButtonHeight + 10;
    return l;
}

// Covers the three fixed pages only. A plug-in's page is not known before the dialog runs, so
// fitNotebookToPages repeats the calculation from the live controls once such a page has been
// added.
kit::Rect facesExtent() {
    kit::Rect all;
    for (const auto& face : {watchItemFace(), displayFace(), initValueFace()}) all = all.united(extentOf(face));
    return all;
}
}  // namespace

kit::WindowDef dialogDef() {
    const DialogLayout l = layoutFor(facesExtent());
    kit::WindowDef def;
    def.kind = kit::WindowKind::modal;
    // The position is provisional: openProperties passes the rectangle through dialogRectOver to
    // place it relative to the owner window. Width and height are the part that comes from the
    // layout.
    def.rect = kit::Rect::sized(kit::Left{80}, kit::Top{60}, kit::Width{l.width}, kit::Height{l.height});
    def.title = "Watch Item Properties";
    def.flags = kit::winflag::closeBox;
    def.controls = kit::controlsOf(kDialogControls);
    // The indexes rely on the row order of kDialogControls: notebook, OK, Cancel. Rows may be
    // appended there, but reordering them would give the controls each other's rectangles.
    def.controls[0].rect = l.notebook;
    def.controls[1].rect = l.ok;
    def.controls[2].rect = l.cancel;
    return def;
}

// Grows the notebook, and the dialog with it, to the controls of every page (a plug-in places its
// own).
static void fitNotebookToPages(kit::Window& w) {
    kit::Control* notebook = w.control(kNotebook);
    if (notebook == nullptr) return;
    kit::Rect pages;
    // Measures the controls now on each page, as extentOf does for the tables, again from the
    // page's origin.
    for (int page = 0; page < notebook->pageCount(); ++page)
        for (const kit::Control* c : notebook->pageControls(page))
            pages = pages.united(
                kit::Rect::make(kit::Top{0}, kit::Left{0}, kit::Bottom{c->rect().bottom}, kit::Right{c->rect().right}));
    const DialogLayout l = layoutFor(pages);
    const kit::Rect now = notebook->rect();
    // The notebook never shrinks. When a page that needed more room has been removed, the larger
    // size stays and this return is taken for the next page that fits into it.
    if (l.notebook.right <= now.right && l.notebook.bottom <= now.bottom) return;
    // The present size is turned back into a page extent and combined with the new one, so that
    // growth in one direction doesn't lose earlier growth in the other. If a former page pushed
    // the bottom to 502 and a new one needs only 362 in height but 700 in width, 502 - 38 - 44 =
    // 420 is kept as the height and the right edge becomes 711.
    const DialogLayout grown = layoutFor(kit::Rect::make(
        kit::Top{0}, kit::Left{0}, kit::Bottom{std::max<int>(pages.bottom, now.bottom - kNotebookTop - kTabAllowance)},
        kit::Right{std::max<int>(pages.right, now.right - kNotebookLeft - kFrameAllowance)}));
    const kit::Rect r = w.rect();
    w.setRect(kit::Rect::sized(kit::Left{r.left}, kit::Top{r.top}, kit::Width{grown.width}, kit::Height{grown.height}));
    notebook->setRect(grown.notebook);
    if (kit::Control* ok = w.control(kOk)) ok->setRect(grown.ok);
    if (kit::Control* cancel = w.control(kCancel)) cancel->setRect(grown.cancel);
}

namespace {

// ---- state of the open dialog

struct Label {
    std::string text;
    std::string value;  // empty: none
};

// The item's value for one init set as the page edits it.
struct InitWork {
    // An entry with has off tells applyInitValues to delete the item's value for that set. A set
    // with no entry in the map at all leaves the item's value alone, so the two cases must not be
    // mixed up.
    bool has = false;
    std::uint16_t flags = 0;
    std::uint16_t priority = 0;
    std::string text;
};

// Lives on the stack of openProperties for as long as the modal dialog runs, with gState pointing
// at it. The controls hold the simple settings; kept here is what they can't hold, such as the
// labels, the values of init sets not shown, the plug-in copy and the texts first shown.
struct DialogState {
    WatchObj* item = nullptr;  // null once the item went while the dialog ran
    KOLVDocument* document = nullptr;
    bool documentInTree = false;  // the document was open when the dialog came up
    int windowId = 0;
    // Stays 0 unless onOk applied the settings; openProperties returns it when the item survived.
    std::int16_t result = 0;
    std::vector<Label> labels;
    std::map<InitSetName*, InitWork> inits;
    InitSetName* initSet = nullptr;        // the set the page shows
    PlotPluginInstance* plugin = nullptr;  // the instance being edited, owned until OK takes it
    // 0 is "None", and entry n stands for the template at position n - 1. It records the choice
    // already acted on, so choosePlugin can tell a new choice from a repeated one.
    int pluginEntry = 0;                   // entry of list 84
    // -1 while no plug-in page is open. Otherwise it is the index addPage returned, needed to
    // remove the page again.
    int pluginPage = -1;
    bool hadLibrary = false;  // the item had a data library when the dialog opened
    bool listsShown = false;  // lists 41 and 6 instead of 42 and 43
    bool nameLabelled = false;
    bool sidesShown = false;
    // Labels given for the side buttons; applyInfoLabels limits the chosen side by it.
    int sideCount = 0;
    bool showChildren = false;  // 34's own state while 33 holds it
    std::string colorShown[2];  // the colours' texts as shown: left as they are, they change nothing
    std::string fieldShown[4];  // the four fields' texts as shown (by ItemField): the same
};

// Null while no dialog runs. It is also the lock that keeps a second properties dialog from
// opening, because the helpers below all work on this one state.
DialogState* gState = nullptr;
// Outlives the dialog's state, so a caller can still ask after openProperties has returned 0
// whether that meant Cancel or the loss of the item.
bool gLastLostItem = false;
// The page to open on next time. It and the folder below outlive the single dialog until
// forgetDialogMemory resets them.
int gFrontPage = 0;
std::string gLastFolder;

// Null for an id the window doesn't have. The small wrappers below absorb that: setters do
// nothing, and readers give false, -1 or an empty string.
kit::Control* ctl(kit::Window& w, int id) { return w.control(id); }

void setEnabled(kit::Window& w, int id, bool on) {
    if (kit::Control* c = ctl(w, id)) c->setEnabled(on);
}
void setVisible(kit::Window& w, int id, bool on) {
    if (kit::Control* c = ctl(w, id)) c->setVisible(on);
}
void setText(kit::Window& w, int id, const std::string& text) {
    if (kit::Control* c = ctl(w, id)) c->setText(text);
}
void setChecked(kit::Window& w, int id, bool on) {
    if (kit::Control* c = ctl(w, id)) c->setChecked(on);
}
// Whether the control is the check box of a flag row: clicking it toggles it.
bool flagRowControl(int id) {
    // The table decides which boxes toggle, so a new flag row works in dialogEvent without a case
    // of its own. Rows with control 0 have nothing in the dialog and are skipped, so that an event
    // with id 0 can't match them.
    for (const WatchProperty& p : watchProperties())
        if (p.kind == WatchPropertyKind::flag && p.control != 0 && p.control == id) return true;
    return false;
}

bool isChecked(kit::Window& w, int id) {
    const kit::Control* c = ctl(w, id);
    return c != nullptr && c->isChecked();
}
int selectedOf(kit::Window& w, int id) {
    const kit::Control* c = ctl(w, id);
    return c != nullptr ? c->selected() : -1;
}
// At most limit characters of a control's text, as the fields are read.
std::string textOf(kit::Window& w, int id, std::size_t limit) {
    const kit::Control* c = ctl(w, id);
    if (c == nullptr) return {};
    return c->text().substr(0, limit);
}
// A list-with-text's choice: its text (a chosen entry becomes the text), else its selected entry.
std::string choiceOf(kit::Window& w, int id, std::size_t limit) {
    const kit::Control* c = ctl(w, id);
    if (c == nullptr) return {};
    // The typed text wins over the selection. The entry is read only when the text is empty and
    // something is selected; with neither, the empty text is returned, which readColor treats as
    // no change unless a colour has that name.
    const std::string& t = !c->text().empty() || c->selected() < 0 ? c->text() : c->entry(c->selected());
    return t.substr(0, limit);
}

// The format must take exactly one long, since nothing checks it against the argument. Results
// beyond 63 characters are cut off.
std::string formatted(const char* format, long value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Keeps the order of the global list and skips libraries that are not loaded, so positions in the
// result are positions among the loaded ones.
std::vector<DataTypeList*> loadedLibraries() {
    std::vector<DataTypeList*> out;
    for (DataTypeList* l = gDataTypeLists.get(); l != nullptr; l = l->next())
        if (l->loaded()) out.push_back(l);
    return out;
}
// Compares addresses only and never looks into the library passed in. That lets callers ask
// whether an item's library pointer still belongs to a loaded library before they use it; -1 means
// it doesn't.
int libraryPosition(const DataTypeList* library) {
    const std::vector<DataTypeList*> libraries = loadedLibraries();
    for (std::size_t i = 0; i < libraries.size(); ++i)
        if (libraries[i] == library) return static_cast<int>(i);
    return -1;
}
std::uint16_t libraryIndexOfEntry(int entry) {
    // Entry 0 of the library list stands for all libraries, and so does -1 when nothing is
    // selected. Entry 1 gives index 0, entry 3 gives index 2.
    return entry <= 0 ? kAllLibraries : static_cast<std::uint16_t>(entry - 1);
}

// The library and type the dialog shows: the lists' choice while they are shown, else the item's.
DataTypeList* chosenType(kit::Window& w, std::int16_t* type) {
    // Null means that no usable type is chosen. On the path without a selected type entry the type
    // is not written at all, so callers preset it, to -1 here in refresh and in chosenTypeOf.
    WatchObj& item = *gState->item;
    if (!gState->listsShown) {
        *type = item.typeIndex;
        // The stored library pointer is checked against the loaded ones before it is handed out,
        // since callers go on to call into it.
        return gState->hadLibrary && libraryPosition(item.dataLibrary) >= 0 ? item.dataLibrary : nullptr;
    }
    const int entry = selectedOf(w, kTypeList);
    if (entry < 0) return nullptr;
    // The index is used in both directions: it goes in as the position in the type list and is
    // read back after the call as the type's index within the library that was found.
    std::uint16_t index = static_cast<std::uint16_t>(entry);
    DataTypeList* library = DataTypeList::findByListIndex(libraryIndexOfEntry(selectedOf(w, kLibraryList)), &index);
    *type = static_cast<std::int16_t>(index);
    return library;
}

// The kind list position of the list 45 as a kind; the item's kind when nothing is chosen.
std::int16_t chosenKind(kit::Window& w, const std::uint32_t codes[4]) {
    // The variable holds a list position first and a display kind after kindFromListPosition has
    // converted it in place. Without a selection, or when the conversion fails, the item's own
    // kind stands, so a list not yet filled doesn't change the kind.
    std::int16_t position = static_cast<std::int16_t>(selectedOf(w, kKindList));
    if (position >= 0 && StdDisplay::kindFromListPosition(codes, &position) == ERR_NONE) return position;
    return gState->item->displayKind;
}

// ---- enabling

void enableDisplaySettings(kit::Window& w, std::uint32_t mask) {
    // The mask holds one bit for each setting the display kind supports. Captions follow their
    // fields, and a group's title is on as soon as one member of the group is; a mask of 0 turns
    // the whole page's settings off.
    const bool plot = (mask & DPY_ATTR_PLOT) != 0;
    setEnabled(w, kColumns, (mask & DPY_ATTR_COLUMNS) != 0);
    setEnabled(w, kColumnsLabel, (mask & DPY_ATTR_COLUMNS) != 0);
    setEnabled(w, kLength, (mask & DPY_ATTR_LENGTH) != 0);
    setEnabled(w, kLengthLabel, (mask & DPY_ATTR_LENGTH) != 0);
    setEnabled(w, kHeight, (mask & DPY_ATTR_HEIGHT) != 0);
    setEnabled(w, kHeightLabel, (mask & DPY_ATTR_HEIGHT) != 0);
    setEnabled(w, kSizeTitle, (mask & (DPY_ATTR_COLUMNS | DPY_ATTR_LENGTH | DPY_ATTR_HEIGHT)) != 0);
    setEnabled(w, kColor, (mask & DPY_ATTR_COLOR) != 0);
    setEnabled(w, kColorLabel, (mask & DPY_ATTR_COLOR) != 0);
    setEnabled(w, kSecondColor, (mask & DPY_ATTR_SECOND_COLOR) != 0);
    setEnabled(w, kSecondColorLabel, (mask & DPY_ATTR_SECOND_COLOR) != 0);
    setEnabled(w, kColorTitle, (mask & (DPY_ATTR_COLOR | DPY_ATTR_SECOND_COLOR)) != 0);
    const bool labels = (mask & DPY_ATTR_LABELS) != 0;
    for (int id : {kLabelList, kLabelText, kLabelValue, kLabelTextLabel, kLabelValueLabel}) setEnabled(w, id, labels);
    // The buttons are only switched off here. Whether they may be on depends on the selection and
    // the number of labels as well, so updateLabelButtons has to run after this method, as refresh
    // does.
    if (!labels) {
        for (int id : {kLabelUp, kLabelDown, kLabelAdd, kLabelChange, kLabelRemove}) setEnabled(w, id, false);
    }
    setEnabled(w, kMinimum, (mask & DPY_ATTR_MIN) != 0);
    setEnabled(w, kMinimumLabel, (mask & DPY_ATTR_MIN) != 0);
    setEnabled(w, kMaximum, (mask & DPY_ATTR_MAX) != 0);
    setEnabled(w, kMaximumLabel, (mask & DPY_ATTR_MAX) != 0);
    // The plot bit counts for the range title too, so the title can be on while both range ends
    // are off.
    setEnabled(w, kRangeTitle, (mask & (DPY_ATTR_MIN | DPY_ATTR_MAX | DPY_ATTR_PLOT)) != 0);
    // These controls are hidden as well as disabled, because the bit group lies in the same place.
    // The loop at the end shows that group exactly when this one is hidden.
    for (int id : {kPlotPoints, kPlotPointsLabel, kShowPlotValue, kPlotText, kPluginList}) {
        setEnabled(w, id, plot);
        setVisible(w, id, plot);
    }
    setEnabled(w, kBit, (mask & DPY_ATTR_BIT) != 0);
    setEnabled(w, kBitLabel, (mask & DPY_ATTR_BIT) != 0);
    setEnabled(w, kLiveScroll, (mask & DPY_ATTR_LIVE_SCROLL) != 0);
    setEnabled(w, kBitTitle, (mask & (DPY_ATTR_BIT | DPY_ATTR_LIVE_SCROLL)) != 0);
    for (int id : {kBit, kBitLabel, kLiveScroll, kBitTitle}) setVisible(w, id, !plot);
}

void updateLabelButtons(kit::Window& w) {
    const kit::Control* list = ctl(w, kLabelList);
    // The list's own enabled state tells whether the display kind has labels at all, so the mask
    // needn't be passed along. With three labels, selecting the first gives Down but not Up, the
    // middle one both, and the last one Up but not Down.
    const bool on = list != nullptr && list->isEnabled();
    const int selected = list != nullptr ? list->selected() : -1;
    const int count = static_cast<int>(gState->labels.size());
    setEnabled(w, kLabelAdd, on);
    setEnabled(w, kLabelChange, on && selected >= 0);
    setEnabled(w, kLabelRemove, on && selected >= 0);
    setEnabled(w, kLabelUp, on && selected > 0);
    setEnabled(w, kLabelDown, on && selected >= 0 && selected < count - 1);
}

// Labels of a type as the library gives them: every field control follows its label.
void applyInfoLabels(kit::Window& w, const InfoLabels& labels) {
    struct Field {
        int label;
        int field;
        const char* text;
    };
    const Field fields[] = {
        {kFromLabel, kFrom, labels.fromLabel},
        {kToLabel, kTo, labels.toLabel},
        {kExtra1Label, kExtra1, labels.extra1Label},
        {kExtra2Label, kExtra2, labels.extra2Label},
    };
    // A null text means that the type doesn't use the field: its caption is emptied and both
    // controls are disabled. The edit keeps its text, which comes back into use if another type
    // labels the field.
    for (const Field& f : fields) {
        setText(w, f.label, f.text != nullptr ? f.text : "");
        setEnabled(w, f.label, f.text != nullptr);
        setEnabled(w, f.field, f.text != nullptr);
    }
    // Remembered for OK, where applyName and bindChosenType turn it into kWatchNameIsText on the
    // item.
    gState->nameLabelled = labels.nameLabel != nullptr;
    setText(w, kNameLabel, labels.nameLabel != nullptr ? labels.nameLabel : "Name:");
    const struct {
        int id;
        const char* text;
    } titles[] = {
        {kSideTitle, labels.sideTitle}, {kFieldsTitle, labels.fieldsTitle}, {kOptionsTitle, labels.optionsTitle}};
    for (const auto& t : titles) {
        setText(w, t.id, t.text != nullptr ? t.text : "");
        setEnabled(w, t.id, t.text != nullptr);
    }
    // The side buttons only for a library that labels the third side.
    const int sideIds[3] = {kSide0, kSide1, kSide2};
    gState->sidesShown = labels.sideLabels[2] != nullptr;
    gState->sideCount = 0;
    for (int i = 0; i < 3; ++i) {
        const char* text = labels.sideLabels[i];
        setVisible(w, sideIds[i], gState->sidesShown);
        setText(w, sideIds[i], text != nullptr ? text : "");
        setEnabled(w, sideIds[i], text != nullptr);
        if (text != nullptr) ++gState->sideCount;
    }
    if (gState->sidesShown) {
        // Keeps the side chosen so far across a change of type. With no button checked the first
        // is taken, and a side beyond the labelled ones falls back to the last by count, so
        // exactly one is checked afterwards. When the buttons are hidden their checks are left
        // alone, and applyFields still reads the first.
        int side = 0;
        for (int i = 0; i < 3; ++i)
            if (isChecked(w, sideIds[i])) side = i;
        if (side >= gState->sideCount) side = gState->sideCount - 1;
        for (int i = 0; i < 3; ++i) setChecked(w, sideIds[i], i == side);
    }
    // A type that can't be read goes to the first read mode, and the interval is switched off with
    // it. In the other case the interval is not touched here: its state was set by
    // fillWatchItemPage or by the read mode list's event.
    if (labels.allowRead == 0) {
        if (kit::Control* c = ctl(w, kReadModeList)) c->setSelected(0);
        setEnabled(w, kUserSpeed, false);
        setEnabled(w, kUserSpeedLabel, false);
    }
    setEnabled(w, kReadModeList, labels.allowRead != 0);
    // The check is cleared, not just greyed, so that OK writes a cleared flag. Going on to a type
    // that allows writing enables the box again but doesn't restore the check.
    if (labels.allowWrite == 0) setChecked(w, kWriteable, false);
    setEnabled(w, kWriteable, labels.allowWrite != 0);
}

// Asks the library about the chosen type and enables what it labels; without a library only the
// name stays.
void refresh(kit::Window& w) {
    // Central update after any change of library, type or display kind. It goes from the type to
    // the library's labels and display codes, from those to the kind, and from the kind to the
    // mask of settings; each step needs the result of the one before.
    std::int16_t type = -1;
    DataTypeList* library = chosenType(w, &type);
    if (library == nullptr) {
        // With all labels null every field, side and title is disabled. Reading and writing are
        // allowed explicitly, because 0 would reset the read mode and clear the Writeable box
        // although no library asked for it.
        InfoLabels none{};
        none.allowRead = 1;
        none.allowWrite = 1;
        applyInfoLabels(w, none);
        setEnabled(w, kKindList, false);
        enableDisplaySettings(w, 0);
        updateLabelButtons(w);
        return;
    }
    InfoLabels labels{};
    labels.allowRead = 1;
    labels.allowWrite = 1;
    // Preset so that a code the library leaves untouched counts as no display. The same call also
    // fills gLastInfoFormat, which readRangeEnd uses on OK to decide how a range end is read.
    std::uint32_t codes[4] = {DISPLAY_CODE_NONE, DISPLAY_CODE_NONE, DISPLAY_CODE_NONE, DISPLAY_CODE_NONE};
    // A library whose Info fails leaves the controls as they were.
    if (library->info(type, &labels, codes, &gLastInfoFormat) != ERR_NONE) return;
    applyInfoLabels(w, labels);
    // Read before fillKindList refills the list, since the selection is what chosenKind goes by.
    // The kind is then passed on by address so the refilled list can show it.
    std::int16_t kind = chosenKind(w, codes);
    kit::Control* kinds = ctl(w, kKindList);
    StdDisplay::fillKindList(kinds, codes, &kind);
    setEnabled(w, kKindList, true);
    KindAttributes attributes{};
    attributes.labels.allowRead = 1;
    attributes.labels.allowWrite = 1;
    // Without a display manager or a valid kind the defaults are not asked for, and the mask
    // passed on is 0, which disables the display settings but leaves the kind list usable.
    if (itemsState().displayManager != nullptr && kind >= 0)
        itemsState().displayManager->getKindDefaults(kind, &attributes);
    enableDisplaySettings(w, kind >= 0 ? attributes.displayMask : 0);
    updateLabelButtons(w);
}

void showTypeLists(kit::Window& w, bool shown) {
    // The flag and the visibility must change together: the lists and the type text overlap on the
    // page, and chosenType and applyProperties read the flag to decide whether the lists or the
    // item give the type.
    gState->listsShown = shown;
    setVisible(w, kLibraryList, shown);
    setVisible(w, kTypeList, shown);
    setVisible(w, kTypeText, !shown);
    setVisible(w, kChooseType, !shown);
}

// The library list's current entry decides which types are listed, so that list has to be filled
// and selected first.
void fillTypeList(kit::Window& w, const DataTypeList* library, std::int16_t type) {
    kit::Control* list = ctl(w, kTypeList);
    if (list == nullptr) return;
    std::uint16_t index = static_cast<std::uint16_t>(type);
    DataTypeList::fillTypeList(*list, libraryIndexOfEntry(selectedOf(w, kLibraryList)), library, &index);
}

// ---- labels

std::string labelEntry(const Label& label, std::size_t position) {
    // Labels with empty text come from an item whose label has none or from Change with an empty
    // edit. For position 2 the list shows "Label 2", while the stored text stays empty.
    if (!label.text.empty()) return label.text;
    return formatted("Label %ld", static_cast<long>(position));
}

// Rebuilds the list from the labels so that entry i is always label i, which the label commands
// depend on. A selection outside the labels, such as -1, selects nothing and leaves both edits as
// they are; after Remove the text can therefore be added again.
void fillLabelList(kit::Window& w, int select) {
    kit::Control* list = ctl(w, kLabelList);
    if (list == nullptr) return;
    list->clearEntries();
    for (std::size_t i = 0; i < gState->labels.size(); ++i) list->addEntry(labelEntry(gState->labels[i], i));
    list->setSelected(select < static_cast<int>(gState->labels.size()) ? select : -1);
    if (select >= 0 && select < static_cast<int>(gState->labels.size())) {
        setText(w, kLabelText, gState->labels[select].text);
        setText(w, kLabelValue, gState->labels[select].value);
    }
    updateLabelButtons(w);
}

void labelCommand(kit::Window& w, int id) {
    std::vector<Label>& labels = gState->labels;
    // Both the selection and the count are taken before the switch. Every index is checked against
    // them, since the command may arrive with nothing selected.
    const int selected = selectedOf(w, kLabelList);
    const int count = static_cast<int>(labels.size());
    switch (id) {
        case kLabelUp:
            if (selected > 0 && selected < count) {
                std::swap(labels[selected], labels[selected - 1]);
                fillLabelList(w, selected - 1);
            }
            break;
        case kLabelDown:
            if (selected >= 0 && selected < count - 1) {
                std::swap(labels[selected], labels[selected + 1]);
                fillLabelList(w, selected + 1);
            }
            break;
        case kLabelAdd: {
            const std::string text = textOf(w, kLabelText, 255);
            // An empty label is refused for Add only. Change accepts one, so a label can be left
            // with just its value.
            if (text.empty()) break;
            labels.push_back({text, textOf(w, kLabelValue, 255)});
            fillLabelList(w, static_cast<int>(labels.size()) - 1);
            break;
        }
        case kLabelChange:
            if (selected >= 0 && selected < count) {
                labels[selected] = {textOf(w, kLabelText, 255), textOf(w, kLabelValue, 255)};
                fillLabelList(w, selected);
            }
            break;
        case kLabelRemove:
            if (selected >= 0 && selected < count) {
                labels.erase(labels.begin() + selected);
                fillLabelList(w, -1);
            }
            break;
        default: break;
    }
}

// ---- init values

void enableInitControls(kit::Window& w) {
    // A value needs a set to belong to, so without one the check box itself is disabled together
    // with the controls it governs.
    const bool has = isChecked(w, kHasInitValue) && gState->initSet != nullptr;
    setEnabled(w, kHasInitValue, gState->initSet != nullptr);
    for (int id : {kInitValue, kInitValueLabel, kDontUpdate, kSendOnInit, kPriorityList, kPriorityLabel})
        setEnabled(w, id, has);
}

void fillInitPage(kit::Window& w) {
    const InitSetName* set = gState->initSet;
    // A lookup with find adds nothing to the map. A set without an entry is shown through a
    // default InitWork: box off, empty text, no flags, first priority.
    const auto found = set != nullptr ? gState->inits.find(gState->initSet) : gState->inits.end();
    const InitWork work = found != gState->inits.end() ? found->second : InitWork{};
    setChecked(w, kHasInitValue, work.has);
    setText(w, kInitValue, work.has ? work.text : "");
    setChecked(w, kSendOnInit, (work.flags & INIT_SEND_ON_INIT) != 0);
    setChecked(w, kDontUpdate, (work.flags & INIT_DONT_UPDATE) != 0);
    // A priority outside the list is shown as the first one, and storeInitPage then stores that
    // one for a set that has a value.
    if (kit::Control* c = ctl(w, kPriorityList)) c->setSelected(work.priority < kPriorityCount ? work.priority : 0);
    enableInitControls(w);
}

// The page's values into the working entry of the set it shows.
void storeInitPage(kit::Window& w) {
    // Has to run before initSet changes or the page is refilled, since the edits of the set shown
    // exist only in the controls until then. Callers do so on a change of set, before the init
    // sets dialog and on OK.
    if (gState->initSet == nullptr) return;
    InitWork& work = gState->inits[gState->initSet];
    work.has = isChecked(w, kHasInitValue);
    // With the box off only that fact is stored. Flags, priority and text keep their earlier
    // values in the entry, but applyInitValues deletes the item's value and doesn't look at them.
    if (!work.has) return;
    work.flags = static_cast<std::uint16_t>((isChecked(w, kSendOnInit) ? INIT_SEND_ON_INIT : 0) |
                                            (isChecked(w, kDontUpdate) ? INIT_DONT_UPDATE : 0));
    work.text = textOf(w, kInitValue, 255);
    const int priority = selectedOf(w, kPriorityList);
    work.priority = static_cast<std::uint16_t>(priority >= 0 && priority < kPriorityCount ? priority : 0);
}

InitSetName* setAt(int position) {
    // Null for a negative position or a missing document as well as past the last set, which is
    // what ends the counting loops in fillInitSetList.
    return gState->document != nullptr && position >= 0 ? gState->document->initSetAt(position) : nullptr;
}

// The document's sets in the list; the set shown stays selected when it is still there.
void fillInitSetList(kit::Window& w) {
    kit::Control* list = ctl(w, kInitSetList);
    if (list == nullptr) return;
    list->clearEntries();
    if (gState->document != nullptr) gState->document->fillInitSetList(*list);
    // Sets removed meanwhile lose their working entries.
    for (auto it = gState->inits.begin(); it != gState->inits.end();) {
        bool present = false;
        // The keys are compared as addresses and not followed, because a removed set may no longer
        // exist. Keeping its entry would make applyInitValues put a pointer to that set into the
        // item.
        for (int i = 0; setAt(i) != nullptr; ++i) present = present || setAt(i) == it->first;
        it = present ? std::next(it) : gState->inits.erase(it);
    }
    int select = -1;
    for (int i = 0; setAt(i) != nullptr; ++i)
        if (setAt(i) == gState->initSet) select = i;
    // When the set shown is gone the first one takes its place. With no sets at all select stays
    // -1, setAt gives null, and fillInitPage shows a disabled page.
    if (select < 0 && list->entryCount() > 0) select = 0;
    list->setSelected(select);
    gState->initSet = setAt(select);
    fillInitPage(w);
}

// ---- plot plug-in page

void closePluginPage(kit::Window& w, bool accept) {
    PlotPluginInstance* edited = gState->plugin;
    if (edited == nullptr) return;
    // The plug-in has to take over its page's values while the controls still exist, so accepting
    // comes before closeDialog and before the page is removed. The instance itself stays alive;
    // dropEditedPlugin frees it.
    if (accept) PlotPluginInstance::acceptDialog();
    edited->closeDialog();
    if (kit::Control* notebook = ctl(w, kNotebook); notebook != nullptr && gState->pluginPage >= 0)
        notebook->removePage(gState->pluginPage);
    gState->pluginPage = -1;
}

void dropEditedPlugin() {
    // Closes the instance before deleting it and clears the pointer, so that finish doesn't free
    // it a second time. Its page must be gone already, because closePluginPage works through this
    // pointer.
    if (gState->plugin == nullptr) return;
    gState->plugin->close();
    delete gState->plugin;
    gState->plugin = nullptr;
}

// A page for the instance being edited, filled by its plug-in.
void openPluginPage(kit::Window& w) {
    kit::Control* notebook = ctl(w, kNotebook);
    PlotPluginInstance* edited = gState->plugin;
    if (notebook == nullptr || edited == nullptr) return;
    // The page is created first since the instance needs its index, and openDialog comes last,
    // when the instance knows the notebook and the page it belongs to. Nothing happens without an
    // instance, so the result of copyInstance needn't be checked before the call.
    gState->pluginPage = notebook->addPage(edited->pluginName());
    edited->setPageNotebook(notebook, gState->pluginPage);
    fitNotebookToPages(w);
    edited->openDialog(&w);
}

PlotPluginInstance* templateAt(int position) {
    // Counts from 0 and gives null past the end. Callers subtract the "None" entry first.
    PlotPluginInstance* t = gPlotPluginEntries;
    for (int i = 0; t != nullptr && i < position; ++i) t = t->next;
    return t;
}

// A copy of an instance for the item, as the dialog edits it.
PlotPluginInstance* copyInstance(PlotPluginInstance* source) {
    // createFromTemplate has no parameter for its source: the global names it for the length of
    // the call and is put back afterwards. The source can be a template or the item's own
    // instance; the item keeps its own untouched while the copy is edited.
    PlotPluginInstance* saved = gEditedPlotInstance;
    gEditedPlotInstance = source;
    PlotPluginInstance* made = PlotPluginInstance::createFromTemplate(&gState->item->record);
    gEditedPlotInstance = saved;
    return made;
}

void choosePlugin(kit::Window& w, int entry) {
    // Choosing the present entry again keeps the instance and what was edited in it. Any other
    // entry closes the page, frees the copy and starts from the new template, so the order page,
    // instance, new entry matters.
    if (entry == gState->pluginEntry) return;
    closePluginPage(w, true);
    dropEditedPlugin();
    gState->pluginEntry = entry;
    if (entry <= 0) return;
    PlotPluginInstance* source = templateAt(entry - 1);
    if (source == nullptr) return;
    gState->plugin = copyInstance(source);
    openPluginPage(w);
}

void fillPluginList(kit::Window& w) {
    kit::Control* list = ctl(w, kPluginList);
    if (list == nullptr) return;
    list->clearEntries();
    list->addEntry("None");
    int select = 0;
    const PlotPluginInstance* own = gState->item->record.display.plotPlugin;
    int position = 1;
    for (PlotPluginInstance* t = gPlotPluginEntries; t != nullptr; t = t->next, ++position) {
        list->addEntry(t->pluginName());
        // The item's instance and the templates are different objects, so they are matched by
        // plug-in name. Without a match the list stays on "None".
        if (own != nullptr && t->pluginName() == own->pluginName()) select = position;
    }
    list->setSelected(select);
    // Set along with the selection so that choosePlugin doesn't take the first event for this same
    // entry as a change.
    gState->pluginEntry = select;
    // The copy is made from the item's own instance rather than from the template of the same
    // name, so the page starts with the item's present settings.
    if (own != nullptr && select > 0) {
        gState->plugin = copyInstance(const_cast<PlotPluginInstance*>(own));
        openPluginPage(w);
    }
}

// ---- filling

void fillColorList(kit::Window& w, int id, std::uint32_t color, bool isDefault, bool withDefault) {
    kit::Control* list = ctl(w, id);
    if (list == nullptr) return;
    list->clearEntries();
    if (withDefault) list->addEntry("Default");
    int select = -1;
    // The default wins even when the colour's value equals a named one. Otherwise the first name
    // with the same low 24 bits is taken; the high byte plays no part.
    if (withDefault && isDefault) select = 0;
    for (int i = 0; i < kColorCount; ++i) {
        const NamedColor* c = namedColor(i);
        list->addEntry(c->name);
        if (select < 0 && (c->value & 0xFFFFFF) == (color & 0xFFFFFF)) select = list->entryCount() - 1;
    }
    // A colour without a name gets an entry of its own in hexadecimal: 0xff80 is listed as
    // "0x00ff80". readColor can read that form back.
    if (select < 0) {
        list->addEntry(formatted("0x%6.6lx", static_cast<long>(color & 0xFFFFFF)));
        select = list->entryCount() - 1;
    }
    list->setSelected(select);
    list->setText(list->entry(select));
    // What OK compares with. As long as the choice still reads the same, applyDisplayPage leaves
    // the colour's stored word alone, including the high byte that the match above ignores.
    gState->colorShown[id == kColor ? 0 : 1] = list->entry(select);
}

void fillWatchItemPage(kit::Window& w) {
    WatchObj& item = *gState->item;
    const ItemRecord& r = item.record.item;
    setText(w, kScriptName, item.scriptName != nullptr ? item.scriptName : "");
    if (kit::Control* c = ctl(w, kReadModeList)) {
        for (int m = 0; m < kReadModeCount; ++m) c->addEntry(readModeDialogText(m));
        c->setSelected(item.readMode >= 0 && item.readMode < kReadModeCount ? item.readMode : 0);
    }
    setText(w, kUserSpeed, formatted("%ld", static_cast<long>(item.userSpeed)));
    // The interval can be edited in read mode 5 only. The event of the read mode list tests the
    // same number, so both places have to change together.
    setEnabled(w, kUserSpeed, item.readMode == 5);
    setEnabled(w, kUserSpeedLabel, item.readMode == 5);

    const bool loaded = gDataTypeLists != nullptr;
    const bool usable = gState->hadLibrary && libraryPosition(item.dataLibrary) >= 0;
    if (loaded) {
        if (kit::Control* c = ctl(w, kLibraryList)) {
            DataTypeList::fillLibraryList(*c);
            // List entries are one higher than library positions because entry 0 means all
            // libraries: the second loaded library, position 1, is entry 2. Entry 0 is also used
            // when the last accepted choice was all libraries.
            const int position = usable ? libraryPosition(item.dataLibrary) : -1;
            c->setSelected(itemsState().defaults.libraryListIndex == 0 || position < 0 ? 0 : position + 1);
        }
        // Comes after the library list has its selection, which fillTypeList reads.
        fillTypeList(w, usable ? item.dataLibrary : nullptr, item.typeIndex);
    }
    std::string typeText;
    // A type name that belongs to no library is shown as it was given, so the user can see what
    // the item refers to before choosing another type.
    if (item.dataLibrary == nullptr && item.unknownWatchType != nullptr) {
        typeText = std::string("Unkown: \"") + item.unknownWatchType + "\"";
    } else {
        item.getWatchTypeText(typeText);
    }
    setText(w, kTypeText, typeText);
    // The lists appear only for an item with a loaded library and a type. Otherwise the type's
    // text and the button to change it are shown, and chosenType reports the item's type until
    // that button is pressed.
    showTypeLists(w, loaded && usable && item.typeIndex != -1);

    const int sideIds[3] = {kSide0, kSide1, kSide2};
    for (int i = 0; i < 3; ++i) setChecked(w, sideIds[i], r.sideField == i);
    // The fields as given, not as the library respelt them when it bound: OK without a change
    // leaves them as they were.
    const std::pair<int, int> fieldEdits[] = {
        {kFrom, kFieldFrom}, {kTo, kFieldTo}, {kExtra1, kFieldExtra1}, {kExtra2, kFieldExtra2}};
    for (const auto& [id, field] : fieldEdits) {
        const char* given = item.givenFieldText(field);
        // A field without text is shown as its number in hexadecimal, 16 as "0x10". The text is
        // kept by field number, not by its place on the page, since applyFields looks it up in the
        // same way.
        gState->fieldShown[field] =
            given != nullptr ? given : formatted("0x%lx", static_cast<long>(item.givenFieldNumber(field)));
        setText(w, id, gState->fieldShown[field]);
    }
    if (kit::Control* c = ctl(w, kInterfaceList)) {
        c->addEntry("Default Interface");
        int select = 0;
        for (int i = 0; i < kInterfaceNameCount; ++i) {
            c->addEntry(interfaceListText(i));
            std::uint16_t kind = 0;
            // The names are converted to kinds for the comparison, because the list's order is not
            // the numbering of the kinds. Entry i + 1 belongs to name i, as entry 0 is the default
            // interface.
            if (item.interfaceKind != kDefaultInterface && interfaceKindFromName(interfaceListText(i), &kind) &&
                kind == item.interfaceKind)
                select = i + 1;
        }
        c->setSelected(select);
    }
    const bool ownWindow = (item.flags & kWatchOwnWindow) != 0;
    gState->showChildren = (item.flags & kObjShowsChildren) != 0;
    setChecked(w, kOwnWindow, ownWindow);
    // While sub-items have their own window the second box is shown checked and locked, whatever
    // its real state. That state waits in showChildren and returns when the first box is cleared.
    setChecked(w, kShowChildren, ownWindow || gState->showChildren);
    const bool children = item.hasChildren();
    setEnabled(w, kOwnWindow, children);
    setEnabled(w, kShowChildren, children && !ownWindow);
}

void fillDisplayPage(kit::Window& w) {
    WatchObj& item = *gState->item;
    const DisplayPart& d = item.record.display;
    if (kit::Control* c = ctl(w, kFormatList)) {
        for (int f = 0; f < kNumberFormatListCount; ++f) c->addEntry(numberFormatDialogText(f));
        c->setSelected(d.numberFormat >= 0 && d.numberFormat < kNumberFormatListCount ? d.numberFormat : 0);
    }
    // The kind list is filled by refresh from the type's display codes.
    char number[64];
    // The text the user once wrote is preferred, so "0x20" doesn't turn into "32.000000". Without
    // one the number is formatted into the shared buffer by the comma expression, which yields the
    // buffer as its result; each range end is used before the next overwrites it.
    setText(
        w, kMinimum,
        d.minimumText != nullptr ? d.minimumText : (std::snprintf(number, sizeof number, "%lf", d.minimum), number));
    setText(
        w, kMaximum,
        d.maximumText != nullptr ? d.maximumText : (std::snprintf(number, sizeof number, "%lf", d.maximum), number));
    fillColorList(w, kColor, d.color, d.colorIsDefault != 0, true);
    fillColorList(w, kSecondColor, d.secondColor, false, false);
    fillLabelList(w, -1);
    fillPluginList(w);
}

// The table's flags and numbers into their controls.
void fillTableControls(kit::Window& w) {
    const WatchObj& item = *gState->item;
    const bool editMode = gState->document != nullptr && gState->document->isEditMode();
    for (const WatchProperty& p : watchProperties()) {
        if (p.scope == DialogScope::none) continue;
        const long value = p.get(item);
        if (p.kind == WatchPropertyKind::number) {
            setText(w, p.control, formatted("%ld", value));
        } else if (p.scope == DialogScope::editMode) {
            // Outside edit mode these boxes are shown checked and disabled regardless of the item.
            // onOk passes the mode on and applyProperties skips this scope then, so the forced
            // check never reaches the item.
            setChecked(w, p.control, editMode ? value != 0 : true);
            setEnabled(w, p.control, editMode);
        } else {
            setChecked(w, p.control, value != 0);
        }
    }
}

void fillInitValuePage(kit::Window& w) {
    WatchObj& item = *gState->item;
    // The item's values go into the map before the list is filled, because fillInitSetList shows a
    // set straight away and drops the entries of sets the document doesn't have.
    for (const InitEntry* e = item.initEntries; e != nullptr; e = e->next) {
        InitWork& work = gState->inits[e->initSet];
        work.has = true;
        work.flags = e->flags;
        work.priority = e->priority;
        work.text = e->valueText != nullptr ? e->valueText : "";
    }
    if (kit::Control* c = ctl(w, kPriorityList)) {
        for (int p = 0; p < kPriorityCount; ++p) c->addEntry(priorityDialogText(p));
    }
    fillInitSetList(w);
}

void onCreate(kit::Window& w) {
    WatchObj& item = *gState->item;
    // The labels are copied before the pages are filled, since fillDisplayPage lists them from the
    // state. Missing texts become empty strings here.
    for (std::int32_t i = 0; i < item.record.display.labelCount && item.record.display.labels != nullptr; ++i) {
        const ItemLabel& l = item.record.display.labels[i];
        gState->labels.push_back({l.label != nullptr ? l.label : "", l.value != nullptr ? l.value : ""});
    }
    kit::Control* notebook = ctl(w, kNotebook);
    if (notebook != nullptr) {
        // The pages come first: their controls can be addressed by id only once the pages are in
        // the notebook. Index 0 to 2 are these three, and a plug-in's page follows as 3.
        notebook->addPage("Watch Item", watchItemFace());
        notebook->addPage("Display", displayFace());
        notebook->addPage("Init Value", initValueFace());
    }
    setText(w, kName, item.isNamed() ? item.firstName() : "");
    if (kit::Control* name = ctl(w, kName)) {
        // The same 255 characters that applyName and chooseNameFile use, so nothing typed is cut
        // off on OK.
        name->setTextLimit(255);
        name->setFocus();
    }
    fillWatchItemPage(w);
    fillDisplayPage(w);
    fillTableControls(w);
    fillInitValuePage(w);
    // Runs after every control has its value from the item, because a type that can't be read or
    // written resets some of them. If it ran earlier, fillTableControls would put the Writeable
    // check back.
    refresh(w);
    // The remembered page may be missing this time, so it is checked against the pages present.
    if (notebook != nullptr && gFrontPage >= 0 && gFrontPage < notebook->pageCount())
        notebook->setCurrentPage(gFrontPage);
    w.show();
    w.raise();
}

// ---- events

void chooseNameFile(kit::Window& w) {
    kit::App* app = kit::App::current();
    if (app == nullptr) return;
    const std::string current = textOf(w, kName, 255);
    kit::FileSpec start;
    // Documents may still name files with backslashes: either separator ends the folder.
    const std::size_t slash = current.find_last_of("/\\");
    // "/data/log.txt" starts the file dialog in "/data". A slash at the very start would leave an
    // empty folder, so that name, like one without a folder, starts in the folder used last.
    if (slash != std::string::npos && slash > 0) {
        start.dir = current.substr(0, slash);
    } else if (!gLastFolder.empty()) {
        start.dir = gLastFolder;
    }
    const auto chosen = app->openFileDialog("Set 'Name:' to name of file:", start);
    if (!chosen) return;
    gLastFolder = chosen->dir;
    std::string name = chosen->dir;
    if (!name.empty() && name.back() != '/') name += '/';
    // The joined path is cut to the 255 characters the name may have.
    setText(w, kName, (name + chosen->name).substr(0, 255));
}

void onOk(kit::Window& w);

// Whether the item and its document are still there: a script, a DDE text or the end of the
// program may remove them while the dialog runs.
bool itemStillThere() {
    if (gState->item == nullptr) return false;
    // An object going takes what is below it along, so each parent is asked and not just the item.
    // The pointer may still be followed here because itemGoing clears it when the item goes.
    for (const BaseObj* o = gState->item; o != nullptr; o = o->parent())
        if (isScheduledForDestroy(o)) return false;
    // A document that was not in the tree at the start can't be missed from it later, so the
    // search is left out for it.
    if (!gState->documentInTree) return true;
    const TreeRoot* root = treeRoot();
    const ObjectList* documents = root != nullptr ? root->getChildList() : nullptr;
    // The object list counts from 1. The document is only compared by address, since it may be
    // gone.
    for (std::int32_t i = 1; documents != nullptr && i <= documents->count(); ++i)
        if (documents->at(i) == gState->document) return true;
    return false;
}

long dialogEvent(kit::Window& w, kit::Event& e) {
    if (gState == nullptr) return 0;
    // Noted at the first event so that itemGoing, which has no window at hand, can find this one
    // and end it.
    if (e.type == kit::EventType::create) gState->windowId = w.id();
    // Without its item the dialog has nothing to show or apply: it ends as cancelled.
    if (e.type != kit::EventType::create && e.type != kit::EventType::destroy && !itemStillThere()) {
        // Further events can still arrive after the end was asked for, so the modal loop is ended
        // only if that hasn't happened yet.
        if (!w.modalEnded()) w.endModal(kCancel);
        return 0;
    }
    switch (e.type) {
        case kit::EventType::create: onCreate(w); break;
        case kit::EventType::close: w.endModal(kCancel); break;
        case kit::EventType::destroy:
            if (kit::Control* notebook = ctl(w, kNotebook)) gFrontPage = notebook->currentPage();
            // The plug-in leaves the page while the window and its controls still exist. The
            // instance is freed later, by finish, unless OK has given it to the item.
            if (gState->plugin != nullptr) gState->plugin->closeDialog();
            // Pages from 3 on belong to a plug-in, and the next item may have none, so the dialog
            // then opens on the first page again.
            if (gFrontPage >= 3) gFrontPage = 0;
            break;
        case kit::EventType::control: {
            const kit::ControlEvent& ce = e.controlEvent;
            // The controls of a plug-in's page carry the instance as their application data. They
            // are passed on before the switch, so an id the plug-in shares with one of the
            // dialog's own controls can't trigger the wrong case.
            if (gState->plugin != nullptr && ce.control != nullptr && ce.control->appData() == gState->plugin) {
                gState->plugin->dialogEvent(ce.id);
                break;
            }
            switch (ce.id) {
                case kOk: onOk(w); break;
                case kCancel: w.endModal(kCancel); break;
                case kNameFile: chooseNameFile(w); break;
                case kTypeList:
                case kKindList:
                    if (ce.action == kit::ControlAction::selectionChanged) refresh(w);
                    break;
                case kLibraryList:
                    if (ce.action == kit::ControlAction::selectionChanged) {
                        // The old type belongs to the former selection of libraries, so the list
                        // is refilled without naming a library or type before refresh evaluates
                        // it.
                        fillTypeList(w, nullptr, -1);
                        refresh(w);
                    }
                    break;
                case kChooseType: {
                    showTypeLists(w, gDataTypeLists != nullptr);
                    // The library list is still empty when it couldn't be filled as the dialog
                    // opened. Otherwise its entries and selection are kept.
                    if (kit::Control* c = ctl(w, kLibraryList); c != nullptr && c->entryCount() == 0) {
                        DataTypeList::fillLibraryList(*c);
                        c->setSelected(0);
                    }
                    fillTypeList(w, nullptr, -1);
                    refresh(w);
                    break;
                }
                case kSide0:
                case kSide1:
                case kSide2:
                    // The three buttons are set by hand to act as one group.
                    for (int id : {kSide0, kSide1, kSide2}) setChecked(w, id, id == ce.id);
                    break;
                case kReadModeList: {
                    const bool user = selectedOf(w, kReadModeList) == 5;
                    setEnabled(w, kUserSpeed, user);
                    setEnabled(w, kUserSpeedLabel, user);
                    break;
                }
                // The init set's two boxes; a flag row's box toggles by its row (default below).
                case kDontUpdate:
                case kSendOnInit: setChecked(w, ce.id, !isChecked(w, ce.id)); break;
                case kOwnWindow: {
                    const bool on = !isChecked(w, kOwnWindow);
                    setChecked(w, kOwnWindow, on);
                    if (gState->item->hasChildren()) {
                        // Turning the own window on forces the second box on and locks it without
                        // touching showChildren. Turning it off brings back the state from before.
                        setChecked(w, kShowChildren, on || gState->showChildren);
                        setEnabled(w, kShowChildren, !on);
                    }
                    break;
                }
                case kShowChildren:
                    gState->showChildren = !isChecked(w, kShowChildren);
                    setChecked(w, kShowChildren, gState->showChildren);
                    break;
                case kLabelList:
                    if (ce.action == kit::ControlAction::selectionChanged) {
                        const int s = selectedOf(w, kLabelList);
                        if (s >= 0 && s < static_cast<int>(gState->labels.size())) {
                            setText(w, kLabelText, gState->labels[s].text);
                            setText(w, kLabelValue, gState->labels[s].value);
                        }
                        updateLabelButtons(w);
                    }
                    break;
                case kLabelUp:
                case kLabelDown:
                case kLabelAdd:
                case kLabelChange:
                case kLabelRemove: labelCommand(w, ce.id); break;
                case kColor:
                case kSecondColor:
                    if (ce.action == kit::ControlAction::selectionChanged && ce.control != nullptr &&
                        ce.position >= 0 && ce.position < ce.control->entryCount())
                        ce.control->setText(ce.control->entry(ce.position));
                    break;
                case kPluginList:
                    if (ce.action == kit::ControlAction::selectionChanged) choosePlugin(w, selectedOf(w, kPluginList));
                    break;
                case kInitSetList:
                    if (ce.action == kit::ControlAction::selectionChanged) {
                        // The page still shows the old set here, so its values are saved under
                        // that set before initSet moves on.
                        storeInitPage(w);
                        gState->initSet = setAt(selectedOf(w, kInitSetList));
                        fillInitPage(w);
                    }
                    break;
                case kEditInitSets:
                    // The set shown is saved first, because fillInitSetList below refills the page
                    // from the map. The nested dialog may add, remove or reorder sets, which is
                    // why the list is rebuilt and not just reselected.
                    storeInitPage(w);
                    if (gState->document != nullptr) gState->document->runInitSetsDialog();
                    fillInitSetList(w);
                    break;
                case kHasInitValue: {
                    const bool on = !isChecked(w, kHasInitValue);
                    setChecked(w, kHasInitValue, on);
                    // A new value starts from what the item holds at present. Text already in the
                    // edit is kept, so switching the box off and on again doesn't lose it.
                    if (on && textOf(w, kInitValue, 255).empty()) {
                        std::string current;
                        gState->item->getValueText(current);
                        setText(w, kInitValue, current);
                    }
                    enableInitControls(w);
                    break;
                }
                default:
                    if (flagRowControl(ce.id)) setChecked(w, ce.id, !isChecked(w, ce.id));
                    break;
            }
            break;
        }
        default: break;
    }
    return 0;
}

void onOk(kit::Window& w) {
    WatchObj& item = *gState->item;
    // Brackets the whole change as one update. Both ways out below call endUpdate, and a new
    // return in between would have to do the same.
    item.beginUpdate();
    item.pendingWork |= kPendingDisplay;
    const bool editMode = gState->document != nullptr && gState->document->isEditMode();
    // A failure beeps and returns without ending the modal loop, so the dialog stays open with the
    // user's entries and OK or Cancel can follow.
    if (item.applyProperties(w, editMode, true) != ERR_NONE) {
        if (kit::App* app = kit::App::current()) app->beep();
        item.endUpdate();
        return;
    }
    w.endModal(kOk);
    // The script runs when the new settings are already in the item but before the update ends, so
    // it can read them, and changes of its own fall into the same update.
    if (item.script != nullptr) item.script->runEvent(kEventPropChange);
    gState->result = 1;
    item.endUpdate();
}

// Frees what the dialog still holds once it is gone.
void finish() {
    // An instance is left here after Cancel, after the loss of the item, or when OK didn't take it
    // over. applyPlotPlugin clears the pointer when it hands the instance to the item, which keeps
    // it from being deleted here.
    if (gState->plugin != nullptr) {
        gState->plugin->close();
        delete gState->plugin;
        gState->plugin = nullptr;
    }
}

std::int16_t runNewItem(BaseObj& item, BaseObj& over) {
    auto* watch = dynamic_cast<WatchObj*>(&item);
    // An item that is no watch item has no dialog here and counts as accepted.
    if (watch == nullptr) return 1;
    KOLVDocument* document = nullptr;
    // The nearest document at or above the given object is passed on explicitly, so the search
    // doesn't depend on where the new item itself stands in the tree.
    for (BaseObj* o = &over; o != nullptr && document == nullptr; o = o->parent())
        document = dynamic_cast<KOLVDocument*>(o);
    kit::Window* parent = over.getWindow(0);
    return watch->openProperties(parent, document);
}

}  // namespace

void installNewItemDialog() { itemsState().runNewItemProperties = runNewItem; }

void itemGoing(const WatchObj* item) {
    // Called for a watch item that is going; the call has no effect unless that item is the one
    // being edited.
    if (gState == nullptr || gState->item == nullptr || gState->item != item) return;
    // Cleared first, so that events caused by ending the dialog already find no item and
    // openProperties knows not to touch it.
    gState->item = nullptr;
    // The plug-in instance being edited must not reach the item's call block any more.
    if (gState->plugin != nullptr) gState->plugin->forgetOwner();
    kit::App* app = kit::App::current();
    kit::Window* w = app != nullptr ? app->findWindow(gState->windowId) : nullptr;
    if (w != nullptr && !w->modalEnded()) w->endModal(kCancel);
}

// Tells the two meanings of a 0 from openProperties apart: cancelled, or the item went while the
// dialog ran. Valid until the next dialog opens.
bool lastDialogLostItem() { return gLastLostItem; }

void forgetDialogMemory() {
    gFrontPage = 0;
    gLastFolder.clear();
}

}  // namespace props

// =============================================================================================

void WatchObj::openProperties() {
    // Marks the item as being edited. The other overload takes the mark away after a dialog that
    // the item survived.
    flags |= kWatchBeingEdited;
    openProperties(getWindow(0), nullptr);
}

std::int16_t WatchObj::openProperties(kit::Window* parent, KOLVDocument* document) {
    kit::App* app = kit::App::current();
    // One dialog at a time: the state is reached through a single global. A second request gets 0,
    // the same as a cancelled dialog.
    if (props::gState != nullptr || app == nullptr) return 0;
    props::DialogState state;
    state.item = this;
    state.document = document != nullptr ? document : owningDocument();
    const TreeRoot* root = treeRoot();
    // Only a direct child of the tree's root counts as open, which is the same list that
    // itemStillThere searches later.
    state.documentInTree = state.document != nullptr && root != nullptr && state.document->parent() == root;
    state.hadLibrary = dataLibrary != nullptr;
    props::gState = &state;
    props::gLastLostItem = false;
    {
        // The dialog is an event of the item's: what is removed meanwhile is deleted after it.
        const WindowEventScope scope;
        kit::WindowDef def = props::dialogDef();
        // Over the window it was opened from: the item's, or its document's for a new item.
        kit::Window* owner = parent != nullptr ? parent : getWindow(0);
        if (owner == nullptr && state.document != nullptr) owner = state.document->kitWindow();
        def.rect = kolv::itemview::dialogRectOver(owner, def.rect);
        app->runModal(def, props::dialogEvent, this);
    }
    // Has to come before gState is cleared, since it reaches the plug-in instance through it. The
    // window is closed by now, so nothing uses the instance any more.
    props::finish();
    props::gState = nullptr;
    props::gLastLostItem = state.item == nullptr;
    // With the item gone no member may be touched, so this test reads the local state and returns
    // before the flags are written.
    if (state.item == nullptr) return 0;
    flags &= ~std::uint32_t{kWatchBeingEdited};
    return state.result;
}

namespace {

// "%hi" of at most 31 characters; false when the text holds no number.
bool readShort(const std::string& text, std::int16_t* out) {
    // The "%hi" conversion takes decimal, hexadecimal and octal: "0x10" gives 16 and "010" gives
    // 8. It stops at the first character that doesn't fit, so "12ab" gives 12.
    short value = 0;
    if (std::sscanf(text.substr(0, 31).c_str(), "%hi", &value) != 1) return false;
    *out = value;
    return true;
}

// A range end: empty gives 0 and no text; a number is kept as written.
void readRangeEnd(const std::string& text, double* value, char** keptText) {
    if (text.empty()) {
        *value = 0;
        setText(*keptText, nullptr);
        return;
    }
    // The text is kept even when no number can be read from it; the value then stays what it was.
    setText(*keptText, text.c_str());
    // An x marks a hexadecimal number, which is read as an integer if the type's format, left in
    // gLastInfoFormat by refresh, is an integer one: "0x20" gives 32. Everything else is read as a
    // floating-point number.
    if (text.find_first_of("xX") != std::string::npos && valueKind(gLastInfoFormat) == VALUE_KIND_INTEGER) {
        long number = 0;
        if (std::sscanf(text.c_str(), "%li", &number) == 1) *value = static_cast<double>(number);
    } else {
        double number = 0;
        if (std::sscanf(text.c_str(), "%lf", &number) == 1) *value = number;
    }
}

// A colour name or a number; other text leaves the colour.
bool readColor(const std::string& text, std::uint32_t* color) {
    // Names are tried before numbers.
    if (const NamedColor* named = colorByName(text.c_str())) {
        *color = named->value;
        return true;
    }
    long number = 0;
    char rest = 0;
    // The extra character catches anything after the number. "0x00ff80" converts one item and is
    // accepted, while "12 red" converts two and is refused; trailing blanks do no harm because the
    // space in the format skips them.
    if (std::sscanf(text.c_str(), "%li %c", &number, &rest) == 1) {
        *color = static_cast<std::uint32_t>(number);
        return true;
    }
    return false;
}

// The table's flags and numbers of one scope from their controls: a number within the row's
// range, else the value stays (or becomes the default).
void applyTableControls(WatchObj& item, kit::Window& w, DialogScope scope) {
    for (const WatchProperty& p : watchProperties()) {
        if (p.scope != scope) continue;
        if (p.kind == WatchPropertyKind::flag) {
            p.set(item, props::isChecked(w, p.control) ? 1 : 0);
            continue;
        }
        std::int16_t value = 0;
        // The range comes from the table row and both ends are allowed. For text without a number
        // or a number outside the range, the row decides: the old value stays, or the default
        // replaces it if refusedGivesDefault is set.
        if (readShort(props::textOf(w, p.control, 31), &value) && value >= p.dialogMinimum &&
            value <= p.dialogMaximum) {
            p.set(item, value);
        } else if (p.refusedGivesDefault) {
            p.set(item, p.defaultValue);
        }
    }
}

// The library, type and kind the dialog chose, and the library list's entry.
struct ChosenType {
    // Collected before anything in the item changes, because applyProperties first has to release
    // the old type and needs to know whether the new one is from the same library.
    DataTypeList* library;
    std::int16_t type;
    std::int16_t kind;
    std::uint16_t libraryEntry;
};

ChosenType chosenTypeOf(const WatchObj& item, kit::Window& w, props::DialogState* state, bool withLibrary) {
    // Starts from what the item has, so every choice that is missing or can't be resolved simply
    // leaves the present library, type or kind in place.
    ChosenType chosen{item.dataLibrary, item.typeIndex, item.displayKind, itemsState().defaults.libraryListIndex};
    if (!withLibrary || state == nullptr) return chosen;
    if (state->listsShown) {
        std::int16_t type = -1;
        if (DataTypeList* library = props::chosenType(w, &type)) {
            chosen.library = library;
            chosen.type = type;
        }
        // The list's raw entry is kept, 0 for all libraries, and not the library found. The next
        // dialog uses it to decide whether to open on all libraries again.
        const int entry = props::selectedOf(w, props::kLibraryList);
        chosen.libraryEntry = static_cast<std::uint16_t>(entry > 0 ? entry : 0);
    }
    if (chosen.library != nullptr) {
        // Only the display codes are wanted here, so labels and format are passed as null and
        // gLastInfoFormat keeps the value from refresh. If the library fails, the item's kind
        // stays.
        std::uint32_t codes[4] = {DISPLAY_CODE_NONE, DISPLAY_CODE_NONE, DISPLAY_CODE_NONE, DISPLAY_CODE_NONE};
        if (chosen.library->info(chosen.type, nullptr, codes, nullptr) == ERR_NONE)
            chosen.kind = props::chosenKind(w, codes);
    }
    return chosen;
}

void applyName(WatchObj& item, kit::Window& w, const props::DialogState* state) {
    const std::string name = props::textOf(w, props::kName, 255);
    item.setName(name.c_str());
    // The record only borrows the item's own string, so the pointer has to be renewed after
    // setName.
    item.record.item.name = item.isNamed() ? const_cast<char*>(item.firstName()) : nullptr;
    if (state != nullptr && state->nameLabelled) {
        item.flags |= kWatchNameIsText;
    } else {
        item.flags &= ~std::uint32_t{kWatchNameIsText};
    }
}

// The display page's range, colours and labels.
ErrorCode applyDisplayPage(WatchObj& item, kit::Window& w, props::DialogState* state) {
    DisplayPart& d = item.record.display;
    readRangeEnd(props::textOf(w, props::kMinimum, 31), &d.minimum, &d.minimumText);
    readRangeEnd(props::textOf(w, props::kMaximum, 31), &d.maximum, &d.maximumText);
    // A colour left as shown keeps its exact word (a named colour's tag may differ).
    const std::string first = props::choiceOf(w, props::kColor, 63);
    if (state == nullptr || first != state->colorShown[0]) {
        // The default is a flag beside the colour; the colour's own value is left alone. Text that
        // is neither this word, a colour name nor a number changes nothing.
        if (first == "Default" || first == "default") {
            d.colorIsDefault = 1;
        } else if (readColor(first, &d.color)) {
            d.colorIsDefault = 0;
        }
    }
    const std::string second = props::choiceOf(w, props::kSecondColor, 63);
    // The second colour has no default, so its list has no such entry and no flag is written.
    if (state == nullptr || second != state->colorShown[1]) readColor(second, &d.secondColor);
    if (state == nullptr) return ERR_NONE;
    std::vector<ItemLabel> copy;
    // The rows only borrow the texts from the dialog's labels, which end with its state. An empty
    // value is passed as null, the form onCreate reads back as empty.
    for (props::Label& l : state->labels) copy.push_back({l.text.data(), l.value.empty() ? nullptr : l.value.data()});
    return item.setLabels(copy.data(), static_cast<std::int32_t>(copy.size())) != ERR_NONE ? ERR_OUT_OF_MEMORY
                                                                                           : ERR_NONE;
}

// The four fields and the side; they become the next new item's.
ErrorCode applyFields(WatchObj& item, kit::Window& w, const props::DialogState* state) {
    WatchDefaults& defaults = itemsState().defaults;
    const struct {
        int id;
        int field;
        std::uint32_t* fallback;
    } fields[] = {
        {props::kExtra1, kFieldExtra1, &defaults.extra1Field},
        {props::kExtra2, kFieldExtra2, &defaults.extra2Field},
        {props::kFrom, kFieldFrom, &defaults.fromField},
        {props::kTo, kFieldTo, &defaults.toField},
    };
    for (const auto& f : fields) {
        const std::string text = props::textOf(w, f.id, 127);
        // A field the user didn't touch is not set again, so the item keeps the form in which it
        // was given. A number shown as "0x10" thus stays a number and doesn't become text.
        if (state == nullptr || text != state->fieldShown[f.field]) {
            if (const ErrorCode rc = item.setFieldText(f.field, text.c_str())) return rc;
        }
        *f.fallback = item.givenFieldNumber(f.field);
        const char* given = item.givenFieldText(f.field);
        defaults.fieldTexts[f.field] = given != nullptr ? given : "";
    }
    ItemRecord& r = item.record.item;
    // The third side counts only while the side buttons are shown, since a hidden button may still
    // carry a check. Otherwise it is 0 if the first button is checked and 1 in all other cases.
    if (state != nullptr && state->sidesShown && props::isChecked(w, props::kSide2)) {
        r.sideField = 2;
    } else {
        r.sideField = props::isChecked(w, props::kSide0) ? 0 : 1;
    }
    itemsState().defaults.sideField = r.sideField;
    return ERR_NONE;
}

// Interface, number format, read mode and interval.
void applyAccess(WatchObj& item, kit::Window& w) {
    const int entry = props::selectedOf(w, props::kInterfaceList);
    std::uint16_t kind = kDefaultInterface;
    // Entry 0 is the default interface and keeps the preset kind; entry n is the name at n - 1.
    if (entry > 0) interfaceKindFromName(interfaceListText(entry - 1), &kind);
    item.interfaceKind = kind;
    item.usedInterfaceKind = kind;
    itemsState().defaults.interfaceKind = kind;
    DisplayPart& d = item.record.display;
    const int format = props::selectedOf(w, props::kFormatList);
    // Without a selection the item's format and the next item's default both stay.
    if (format >= 0 && format < kNumberFormatListCount) {
        d.numberFormat = static_cast<std::int16_t>(format);
        itemsState().defaults.numberFormat = d.numberFormat;
    }
    const int mode = props::selectedOf(w, props::kReadModeList);
    if (mode >= 0 && mode < kReadModeCount) item.applyReadMode(static_cast<std::int16_t>(mode));
    long speed = 0;
    // Only a positive decimal number that fits 32 bits is taken. "0x10" reads as 0 here and is
    // refused, and the interval stays as it was.
    if (std::sscanf(props::textOf(w, props::kUserSpeed, 31).c_str(), "%ld", &speed) == 1 && speed > 0 &&
        speed <= 0x7FFFFFFF)
        item.userSpeed = static_cast<std::int32_t>(speed);
}

// Init values, every set the page was shown for.
ErrorCode applyInitValues(WatchObj& item, kit::Window& w, props::DialogState& state) {
    // The set on the page has its latest edits in the controls only, so they are moved into the
    // map before the map is applied.
    props::storeInitPage(w);
    for (const auto& [set, work] : state.inits) {
        // The link points at the pointer that leads to the set's entry, or at the null pointer
        // ending the list. Through it the same code can unlink the first entry as well as a later
        // one, and append a new one, with no special case.
        InitEntry** link = &item.initEntries;
        while (*link != nullptr && (*link)->initSet != set) link = &(*link)->next;
        if (!work.has) {
            if (*link != nullptr) {
                // The entry is taken out of the list before its text and then the entry itself are
                // freed.
                InitEntry* gone = *link;
                *link = gone->next;
                std::free(gone->valueText);
                std::free(gone);
            }
            continue;
        }
        if (*link == nullptr) {
            // Zeroed memory makes the new entry end the list and gives it no text, so the call
            // that sets the text below finds no old one.
            auto* made = static_cast<InitEntry*>(std::calloc(1, sizeof(InitEntry)));
            if (made == nullptr) return ERR_OUT_OF_MEMORY;
            made->initSet = set;
            *link = made;
        }
        InitEntry& e = **link;
        e.flags = work.flags;
        e.priority = work.priority;
        setText(e.valueText, work.text.empty() ? nullptr : work.text.c_str());
    }
    return ERR_NONE;
}

// The edited plot plug-in instance replaces the item's.
void applyPlotPlugin(WatchObj& item, props::DialogState& state) {
    // The order matters: the plug-in first takes its page's values into the copy, then leaves the
    // page, then the item's old instance is closed, and only then does the copy move in. With
    // "None" chosen the last step is left out and the item ends up without a plug-in.
    if (state.plugin != nullptr && state.pluginPage >= 0) PlotPluginInstance::acceptDialog();
    if (state.plugin != nullptr) state.plugin->closeDialog();
    closeItemPlotPlugin(&item.record);
    if (state.pluginEntry > 0 && state.plugin != nullptr) {
        item.record.display.plotPlugin = state.plugin;
        // Ownership passes to the item here. Without clearing the pointer, finish would delete an
        // instance the item is using.
        state.plugin = nullptr;
        state.pluginPage = -1;
    }
}

void applyChildren(WatchObj& item, kit::Window& w, const props::DialogState* state) {
    if (!item.hasChildren()) return;
    if (props::isChecked(w, props::kOwnWindow)) {
        item.flags |= kWatchOwnWindow;
    } else {
        item.flags &= ~std::uint32_t{kWatchOwnWindow};
    }
    // The box can't be trusted for this while the own window is on, because it is then shown
    // checked regardless. The state's copy is used, and the box only when no dialog state exists.
    const bool expand = state != nullptr ? state->showChildren : props::isChecked(w, props::kShowChildren);
    item.setProperty("showChilds", expand ? "true" : "false");
}

// Binds the chosen type; library, type and kind become the next new item's.
void bindChosenType(WatchObj& item, const ChosenType& chosen, const props::DialogState* state) {
    // The old display is released under the old kind, so this has to happen before displayKind is
    // overwritten below. An unchanged kind keeps its display.
    if (chosen.kind != item.displayKind) {
        if (itemsState().displayManager != nullptr)
            itemsState().displayManager->releaseDisplay(item.displayKind, &item.record, 0);
        item.releaseOwnDisplay();
    }
    item.dataLibrary = chosen.library;
    item.displayKind = chosen.kind;
    itemsState().defaults.library = chosen.library;
    itemsState().defaults.typeIndex = chosen.type;
    itemsState().defaults.displayKind = chosen.kind;
    itemsState().defaults.libraryListIndex = chosen.libraryEntry;
    item.bindType(chosen.type);
    item.updateNameFlag(chosen.type);
    // updateNameFlag has just settled the flag by the type, so the label the dialog saw for the
    // name is applied once more after it.
    if (state != nullptr && state->nameLabelled) item.flags |= kWatchNameIsText;
    if (item.record.display.plotPlugin != nullptr) {
        item.record.display.plotPlugin->block();
        item.record.display.plotPlugin->closeDialog();
    }
}

}  // namespace

ErrorCode WatchObj::applyProperties(kit::Window& w, bool editMode, bool bindNewType) {
    props::DialogState* state = props::gState;
    // The library settings are applied if the item had a library when the dialog opened or the
    // user has picked a type in the lists. Otherwise only the name, script name, access settings,
    // init values and the like are taken, and nothing is bound.
    const bool withLibrary =
        state != nullptr ? (state->hadLibrary || (state->listsShown && props::selectedOf(w, props::kTypeList) >= 0))
                         : dataLibrary != nullptr;
    const bool libraries = gDataTypeLists != nullptr;

    // The library and type chosen, taken first so that a refused release changes nothing.
    const ChosenType chosen = chosenTypeOf(*this, w, state, withLibrary);
    // A library that refuses to let the old type go leaves the item as it was.
    if (withLibrary && libraries && bindNewType && bound_ && dataLibrary != nullptr) {
        ItemRecord& r = record.item;
        // A library may write to the record before it refuses, so the format and the text are
        // saved and put back on failure. The copy covers the full fixed size of the text.
        const std::uint32_t savedFormat = r.valueFormat;
        char savedText[ITEM_TEXT_SIZE];
        std::memcpy(savedText, r.text, sizeof savedText);
        // Tells the library that the item will come back to it. The bit holds for this one call
        // and is cleared whatever the result, so it can't influence a later release.
        if (chosen.library == dataLibrary) r.accessFlags |= ACC_REBIND_SAME_LIBRARY;
        const ErrorCode released = dataLibrary->release(typeIndex, &r);
        r.accessFlags &= ~ACC_REBIND_SAME_LIBRARY;
        if (released != ERR_NONE) {
            r.valueFormat = savedFormat;
            std::memcpy(r.text, savedText, sizeof savedText);
            return released;
        }
        // Noted at once, so that a failure further down and a second OK don't release the same
        // type twice.
        bound_ = false;
    }

    applyName(*this, w, state);
    if (withLibrary) {
        applyTableControls(*this, w, DialogScope::withLibrary);
        if (const ErrorCode rc = applyDisplayPage(*this, w, state); rc != ERR_NONE) return rc;
    }
    const std::string script = props::textOf(w, props::kScriptName, 127);
    // An empty script name is stored as none, which fillWatchItemPage shows as an empty edit.
    setText(scriptName, script.empty() ? nullptr : script.c_str());
    if (withLibrary) {
        if (const ErrorCode rc = applyFields(*this, w, state); rc != ERR_NONE) return rc;
    }
    applyAccess(*this, w);
    applyTableControls(*this, w, DialogScope::always);
    // Left out outside edit mode, where fillTableControls shows these boxes checked whatever the
    // item holds.
    if (editMode) applyTableControls(*this, w, DialogScope::editMode);
    if (state != nullptr) {
        if (const ErrorCode rc = applyInitValues(*this, w, *state); rc != ERR_NONE) return rc;
        applyPlotPlugin(*this, *state);
    }
    applyChildren(*this, w, state);
    // Binding comes last, when the name, fields, display settings and plug-in of the new state are
    // already in the item. Without a chosen library the item stays unbound.
    if (withLibrary && libraries && bindNewType && chosen.library != nullptr) bindChosenType(*this, chosen, state);
    setDocumentModified(1);
    return ERR_NONE;
}

}  // namespace kolv
