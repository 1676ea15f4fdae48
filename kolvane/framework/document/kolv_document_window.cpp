// A Kolvane document's window: resource 101 with its tool bar, the dialogs' tables, the access
// lamp, the list and graphic views and the edit mode, keys, title, new items, the clipboard, the
// background colour, the document help, the document menus, painting and sizing. Its commands are
// the table's (document_commands.cpp); the scroll bars and the places of items,
// kolv_document_layout.cpp.
#include "kolvane/framework/document/kolv_document_window.h"
#include "platform/ground/no_case.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "kolv/command_ids.h"
#include "kolv/display_kinds.h"
#include "kolv/error_codes.h"
#include "kolv/interface_kinds.h"
#include "kolvane/framework/document/auto_read_timers.h"
#include "kolvane/framework/document/document_commands.h"
#include "kolvane/framework/document/document_file.h"
#include "kolvane/framework/document/document_seams.h"
#include "kolvane/framework/document/kolv_document.h"
#include "kolvane/framework/document/program_state.h"
#include "kolvane/framework/objtree/list_layout.h"
#include "kolvane/framework/objtree/long_rect.h"
#include "kolvane/framework/objtree/tree_root.h"
#include "kolvane/framework/services/error_codes.h"
#include "kolvane/framework/services/report_error.h"
#include "kolvane/framework/services/subsystem_hooks.h"
#include "kolvane/framework/window/user_menus.h"
#include "kolvane/framework/window/window_events.h"
#include "kolvane/framework/xml/xml_obj.h"
#include "platform/kit/app.h"
#include "platform/kit/control_rows.h"

namespace kolv {

namespace {

// Arrow keys in the edit mode move the selected items by the graphic view's scroll step, so both
// stay in step when that constant changes. With Shift, onChar uses 1 pixel instead.
constexpr std::int32_t kScrollStep = kGraphicScrollStep;

using kit::modalDialog;
using kit::sized;

// Without a running application there is no default background to ask for, so light gray stands
// in.
kit::Color screenBackground() {
    const kit::App* app = kit::App::current();
    return app ? app->defaultBackground() : kit::colors::lightGray;
}

// Null is accepted and gives false, so callers can pass list entries and parent pointers without a
// test of their own.
bool isWatch(const BaseObj* object) { return object && object->tag == kTagWatch; }

}  // namespace

namespace {
// clang-format off
constexpr kit::ControlRow kToolBarControls[] = {
    {kit::ControlType::vScrollBar, kToolVerticalBar, sized(0, 40, kScrollBarSize, 100), ""},
    {kit::ControlType::hScrollBar, kToolHorizontalBar, sized(0, 0, 100, kScrollBarSize), "",
     kit::ctlflag::invisible},
    {kit::ControlType::pushButton, kToolAdd, sized(20, 5, 50, 22), "Add"},
    {kit::ControlType::pushButton, kToolRemove, sized(74, 5, 60, 22), "Remove"},
    {kit::ControlType::pushButton, kToolRead, sized(138, 5, 50, 22), "Read"},
    {kit::ControlType::staticText, kToolAutoReadLabel, sized(196, 8, 70, 18), "Auto read:"},
    {kit::ControlType::radioButton, kAutoReadOffButton, sized(0, 6, 50, 20), "off"},
    {kit::ControlType::radioButton, kAutoReadOnButton, sized(0, 6, 45, 20), "on"},
};
// clang-format on
static_assert(IdCheck<firstIdClash(kToolBarControls)>::value);
}  // namespace

// Gives only what every document window shares; createWindow adds the title and the invisible flag
// for each document. The two radio buttons have left edge 0 in the table because onCreate places
// them after their label.
kit::WindowDef documentWindowDef(const kit::Rect& rect) {
    kit::WindowDef def;
    def.kind = kit::WindowKind::document;
    def.rect = rect;
    def.flags = kit::winflag::closeBox | kit::winflag::resizable;
    def.menuBar = documentMenuBar();
    def.controls = kit::controlsOf(kToolBarControls);
    return def;
}

// ---- Dialog tables ----

namespace {
// clang-format off
constexpr kit::ControlRow kInitSetsControls[] = {
    {kit::ControlType::groupBox, 8, sized(8, 4, 314, 200), "Sets"},
    {kit::ControlType::listBox, kInitSetsList, sized(16, 22, 190, 140), ""},
    {kit::ControlType::staticText, 2, sized(16, 170, 30, 20), "Set:"},
    {kit::ControlType::edit, kInitSetsEdit, sized(50, 168, 156, 22), ""},
    {kit::ControlType::pushButton, kInitSetsAdd, sized(216, 22, 96, 24), "Add"},
    {kit::ControlType::pushButton, kInitSetsDuplicate, sized(216, 52, 96, 24), "Duplicate"},
    {kit::ControlType::pushButton, kInitSetsChange, sized(216, 82, 96, 24), "Change"},
    {kit::ControlType::pushButton, kInitSetsRemove, sized(216, 112, 96, 24), "Remove"},
    {kit::ControlType::pushButton, kInitSetsDone, sized(232, 214, 90, 26), "Done",
     kit::ctlflag::defaultButton},
};
// clang-format on
static_assert(IdCheck<firstIdClash(kInitSetsControls)>::value);
}  // namespace

kit::WindowDef initSetsDialogDef() { return modalDialog(sized(120, 120, 330, 250), "Init Sets", kInitSetsControls); }

namespace {
// 115 and 116: a prompt over a list; the prompt's text is the dialog's.
template <int ListId>
constexpr kit::ControlRow kListDialogControls[] = {
    {kit::ControlType::staticText, 5, sized(10, 8, 280, 18), ""},
    {kit::ControlType::listBox, ListId, sized(10, 30, 280, 200), ""},
    {kit::ControlType::pushButton, kDialogOk, sized(120, 242, 80, 26), "Ok", kit::ctlflag::defaultButton},
    {kit::ControlType::pushButton, kDialogCancel, sized(210, 242, 80, 26), "Cancel"},
};
// The list's identifier is a template argument, so each dialog made from the shared rows needs its
// own check that the identifier clashes with no other control.
static_assert(IdCheck<firstIdClash(kListDialogControls<kColorList>)>::value);
static_assert(IdCheck<firstIdClash(kListDialogControls<kDefaultInterfaceList>)>::value);

// The prompt is written into the first control of the definition, so the static text must stay the
// first row of kListDialogControls.
template <int ListId>
kit::WindowDef listDialog(const char* title, const char* prompt) {
    kit::WindowDef def = modalDialog(sized(140, 140, 300, 280), title, kListDialogControls<ListId>);
    def.controls.front().title = prompt;
    return def;
}
}  // namespace

kit::WindowDef backgroundColorDialogDef() {
    return listDialog<kColorList>("Set Background color for FreeMode:", "Set Background color for FreeMode:");
}

kit::WindowDef defaultInterfaceDialogDef() {
    return listDialog<kDefaultInterfaceList>("Select Default I2C Interfaces...", "Select Default I2C Interfaces...");
}

namespace {
// clang-format off
constexpr kit::ControlRow kGuiStyleControls[] = {
    {kit::ControlType::radioButton, kGuiStyleDesktop, sized(12, 12, 296, 22), "Show windows on the desktop"},
    {kit::ControlType::radioButton, kGuiStyleContainer, sized(12, 40, 296, 22),
     "Show windows in a container window"},
    {kit::ControlType::pushButton, kDialogOk, sized(140, 92, 80, 26), "Ok", kit::ctlflag::defaultButton},
    {kit::ControlType::pushButton, kDialogCancel, sized(228, 92, 80, 26), "Cancel"},
};
// clang-format on
static_assert(IdCheck<firstIdClash(kGuiStyleControls)>::value);
}  // namespace

kit::WindowDef guiStyleDialogDef() {
    return modalDialog(sized(140, 140, 320, 130), "GUI Style Preferences...", kGuiStyleControls);
}

namespace {
// clang-format off
constexpr kit::ControlRow kSwitchInterfacesControls[] = {
    {kit::ControlType::staticText, 6, sized(10, 8, 170, 18), "Replace:"},
    {kit::ControlType::listBox, kSwitchFromList, sized(10, 28, 170, 160), ""},
    {kit::ControlType::staticText, 7, sized(200, 8, 170, 18), "by:"},
    {kit::ControlType::listBox, kSwitchToList, sized(200, 28, 170, 160), ""},
    {kit::ControlType::checkBox, kSwitchSelectedOnly, sized(10, 196, 300, 22), "in the selected items only"},
    {kit::ControlType::pushButton, kDialogOk, sized(200, 232, 80, 26), "Ok", kit::ctlflag::defaultButton},
    {kit::ControlType::pushButton, kDialogCancel, sized(290, 232, 80, 26), "Cancel"},
};
// clang-format on
static_assert(IdCheck<firstIdClash(kSwitchInterfacesControls)>::value);
}  // namespace

kit::WindowDef switchInterfacesDialogDef() {
    return modalDialog(sized(140, 140, 380, 270), "Switch Interfaces...", kSwitchInterfacesControls);
}

namespace {
// clang-format off
constexpr kit::ControlRow kSelectWatchItemControls[] = {
    {kit::ControlType::listButton, kSelectDocumentCombo, sized(10, 10, 300, 24), ""},
    {kit::ControlType::listBox, kSelectItemList, sized(10, 42, 300, 210), ""},
    {kit::ControlType::pushButton, kDialogOk, sized(140, 262, 80, 26), "Ok", kit::ctlflag::defaultButton},
    {kit::ControlType::pushButton, kDialogCancel, sized(230, 262, 80, 26), "Cancel"},
};
// clang-format on
static_assert(IdCheck<firstIdClash(kSelectWatchItemControls)>::value);
}  // namespace

kit::WindowDef selectWatchItemDialogDef() {
    return modalDialog(sized(140, 140, 320, 300), "Select WatchObj Dialog", kSelectWatchItemControls);
}

// ---- The window ----

namespace {
// The place of a new document's window: the default, moved down and right in steps (as the
// cascade does) past every shown document window that already starts there, so that documents
// opened together do not hide each other; back to the default where the screen ends.
kit::Rect freePlaceFor(const kit::Rect& rect, const kit::Rect& screen) {
    // A taken corner moves the place by 30 pixels in both directions, 16 times at most. With shown
    // windows at top 50, left 50 and at 80, 80, a default at 50, 50 ends at 110, 110.
    constexpr int kStep = 30;
    constexpr int kMaxSteps = 16;
    std::vector<kit::Point> taken;
    if (const TreeRoot* root = treeRoot())
        if (const ObjectList* children = root->getChildList())
            for (std::int32_t i = 1; i <= children->count(); ++i) {
                // Object lists count from 1 to count() inclusive, here and in every loop over
                // children or selections below. A child that is no WindowObj, or has another tag,
                // gives no window and takes no place.
                const auto* doc = dynamic_cast<const WindowObj*>(children->at(i));
                const kit::Window* w = doc && doc->tag == kTagDocument ? doc->kitWindow() : nullptr;
                if (w && w->isVisible()) taken.push_back(kit::Point{w->rect().top, w->rect().left});
            }
    kit::Rect place = rect;
    for (int step = 0; step < kMaxSteps; ++step) {
        const kit::Point corner{place.top, place.left};
        // Only an exactly equal corner counts as taken: a window that the user has moved by one
        // pixel no longer pushes the next one along.
        if (std::none_of(taken.begin(), taken.end(), [&](const kit::Point& p) { return p == corner; })) break;
        place = place.translated(kStep, kStep);
        // Past the right or bottom edge of the screen the search gives up and returns the default,
        // even though a window starts there. An empty screen rectangle switches this test off.
        if (!screen.isEmpty() && (place.bottom > screen.bottom || place.right > screen.right)) return rect;
    }
    return place;
}
}  // namespace

// Creates the window once per document. A second call returns ERR_WINDOW_EXISTS and leaves the
// present window alone; a missing application and a failed creation both return ERR_OUT_OF_MEMORY.
std::uint16_t KOLVDocument::createWindow(const kit::Rect& rect) {
    if (kitWindow()) return ERR_WINDOW_EXISTS;
    kit::App* app = kit::App::current();
    if (!app) return ERR_OUT_OF_MEMORY;
    // Only the default rectangle is moved to a free place. A caller that gives its own rectangle
    // gets exactly that one, apart from the fitting to the screen further down.
    kit::WindowDef def = documentWindowDef(rect == kNewDocumentRect ? freePlaceFor(rect, app->screenRect()) : rect);
    def.title = firstName();
    if (!(flags & kObjVisible)) def.flags |= kit::winflag::invisible;
    kit::Window* created = app->createWindow(def, nullptr, &WindowObj::dispatchEvent, this);
    if (!created) return ERR_OUT_OF_MEMORY;
    // A create event sent to dispatchEvent during createWindow may already have attached the
    // window. If it has not, onCreate is called here; its first line turns a second call into
    // nothing.
    if (!kitWindow()) onCreate(*created);
    updateMenus();
    kit::Rect fitted = rect;
    fitRectToScreen(&fitted);
    // A rectangle that had to be fitted to the screen wins over the saved one; savedWindowRect is
    // used only if the requested rectangle fitted as it was and a saved one exists.
    if (fitted != rect) setWindowRect(fitted);
    else if (!savedWindowRect.isEmpty())
        setWindowRect(savedWindowRect);
    return 0;
}

// Prepares the new window: menu marks, tool bar fonts and places, then the menus and scroll bars
// that depend on them. WindowObj::onCreate runs before the rest, and the guard keeps all this from
// happening twice.
void KOLVDocument::onCreate(kit::Window& window) {
    if (kitWindow()) return;
    WindowObj::onCreate(window);
    window.setMenuChecked(kCmdLogWindow, busHooks().logWindowShown());
    const bool offline = documentSeams().isOffline();
    window.setMenuChecked(kCmdOffline, offline);
    const kit::Font helvetica{"helvetica", 10, kit::fontstyle::plain};
    for (int id : {kToolAdd, kToolRemove, kToolAutoReadLabel, kAutoReadOffButton, kAutoReadOnButton, kToolRead})
        if (kit::Control* c = window.control(id)) c->setFont(helvetica);
    // The radio pair right of its label: "on" 5 pixels after it, "off" 55 pixels further.
    kit::Control* label = window.control(kToolAutoReadLabel);
    kit::Control* on = window.control(kAutoReadOnButton);
    kit::Control* off = window.control(kAutoReadOffButton);
    if (label && on && off) {
        // With the label as in the table (left 196, width 70) its right edge is 266, so start is
        // 271. "on" covers 271 to 316, "off" covers 326 to 376, and minimalWidth becomes 381.
        const int start = label->rect().right + 5;
        on->setRect(sized(start, on->rect().top, 45, on->rect().height()));
        off->setRect(sized(start + 55, off->rect().top, 50, off->rect().height()));
        off->setChecked(true);
        on->setChecked(false);
        // The height follows from the "off" button: top 6 and height 20 give a bottom of 26, so
        // the bar is 29 high. Client rectangle, background, mouse and size handling all work from
        // this value, so it must be set before placeScrollBars.
        toolBarHeight = static_cast<std::int16_t>(off->rect().bottom + 3);
        minimalWidth = static_cast<std::int16_t>(off->rect().right + 5);
    }
    rebuildInitMenus();
    window.setMenuEnabled(kCmdDocumentScript, scriptHooks().providesDocumentScripts());
    placeScrollBars();
}

// Brings the menus and buttons in line with the document's own state once it has joined its
// parent. A document without a window skips that part but still runs its open script.
void KOLVDocument::attached() {
    Document::attached();
    if (kit::Window* window = kitWindow()) {
        window->setMenuChecked(kCmdViewAsList, viewAsList != 0);
        window->setMenuEnabled(kCmdEditMode, viewAsList == 0);
        window->setMenuChecked(kCmdEditMode, viewAsList == 0 && editMode != 0);
        window->setMenuEnabled(kCmdBackgroundColor, viewAsList == 0);
        window->setMenuEnabled(kCmdLayoutAsList, isEditMode());
        // A locked document loses the commands that add, remove, save or edit sets. The methods
        // that change items test locked as well, because they can be reached without these menus
        // and buttons.
        if (locked) {
            for (int id : {kToolAdd, kToolRemove})
                if (kit::Control* c = window->control(id)) c->setEnabled(false);
            for (int id : {kCmdAddWatch, kCmdRemoveWatch, kCmdSave, kCmdSaveAs, kCmdInitSetEditor, kCmdUpdateValues})
                window->setMenuEnabled(id, false);
        }
    }
    // Runs last, so the script finds the view, edit mode and lock already shown in the window and
    // its own changes are not overwritten by the lines above.
    runScriptEvent(kScriptOnOpen);
}

void KOLVDocument::detached() {
    WindowObj::detached();
    // onControl leaves a plain object pointer in the program state for a later properties request.
    // It has to be dropped when the object goes, or the request would reach an object that no
    // longer exists.
    forgetDueProperties(this);
}

void KOLVDocument::childRemoved(BaseObj* child) {
    forgetDueProperties(child);
    // The hot object is also held as a plain pointer, so it is released before the base class
    // finishes the removal.
    if (hotObject() == child) setHotObject(nullptr);
    Document::childRemoved(child);
    // Inside an update section no layout is made here, so taking out many items does not arrange
    // the view once for each of them.
    if (kitWindow() && !(flags & kObjInUpdate)) updateLayout(1, 0);
}

// Item windows and timers are ended while the document's window still exists, since killTimer
// needs it. Only then does the base class close the window.
void KOLVDocument::closeWindow() {
    if (!kitWindow()) return;
    const ObjectList* list = getChildList();
    for (std::int32_t i = 1; list && i <= list->count(); ++i)
        if (isWatch(list->at(i))) documentSeams().closeItemWindows(*list->at(i));
    // An identifier of 0 or more is a running timer and -1 means none. Resetting each to -1 keeps
    // a later close from killing a timer that is already gone.
    for (std::int32_t& id : appTimers) {
        if (id >= 0) kitWindow()->killTimer(id);
        id = -1;
    }
    Document::closeWindow();
}

// The content starts one pixel below the line drawn at toolBarHeight: with a bar of 29 it begins
// at 30.
std::int32_t KOLVDocument::getClientTop() { return toolBarHeight + 1; }

// Takes off the bar and 2 pixels more, but no scroll bar: a frame from 0 to 400 with a bar of 29
// gives 369. getClientRect is the one that also leaves out the scroll bars.
std::int32_t KOLVDocument::getClientHeight() { return frame.bottom - frame.top - toolBarHeight - 2; }

void KOLVDocument::getClientRect(LongRect* out) {
    if (!out) return;
    // The list view reserves the width of the vertical bar even while that bar is hidden, and
    // never the height of a horizontal one. The graphic view reserves room for each bar only while
    // it is shown.
    lrectSet(out, frame.left, frame.top + toolBarHeight + 1,
             frame.right - (vScrollShown || viewAsList ? kScrollBarSize : 0),
             frame.bottom - (hScrollShown && !viewAsList ? kScrollBarSize : 0));
}

void KOLVDocument::getTitle(std::string& out) {
    WindowObj::getTitle(out);
    if (documentSeams().isOffline()) out += " - O F F L I N E";
}

// Commands go to the first selected object, or to the document itself if nothing is selected, so
// the result is never null.
BaseObj* KOLVDocument::getCommandTarget() {
    ObjectList* selection = getSelectionList();
    if (selection && selection->count() > 0) return selection->at(1);
    return this;
}

void KOLVDocument::redraw() {
    // Only marks the whole window as needing paint; nothing is drawn before the next paint event,
    // so several calls in a row are cheap.
    if (kitWindow()) invalidate(0, kDrawEverything);
}

void KOLVDocument::onFocus(bool isActive) {
    WindowObj::onFocus(isActive);
    // The clipboard may have changed while another window or program was active, so Paste is
    // judged again on each activation.
    if (isActive) updateMenus();
}

// Ends an open text edit first, because the field would otherwise stay at its old place while the
// items move.
void KOLVDocument::onSize(std::int32_t width, std::int32_t height) {
    endTextEdit(false);
    kit::Window* window = kitWindow();
    if (!window) return;
    const std::int32_t minHeight = 2 * toolBarHeight;
    // The window may be no narrower than the tool bar's controls and no lower than two tool bar
    // heights. With a minimal width of 381 and a bar of 29, a size of 300 by 200 is set to 381 by
    // 200. Before onCreate has measured the bar both limits are 0 and nothing is refused.
    if ((minimalWidth > 0 && width < minimalWidth) || (toolBarHeight > 0 && height < minHeight)) {
        const kit::Rect r = window->rect();
        window->setRect(kit::Rect::sized(kit::Left{r.left}, kit::Top{r.top},
                                         kit::Width{std::max<std::int32_t>(width, minimalWidth)},
                                         kit::Height{std::max<std::int32_t>(height, minHeight)}));
        // A size that was refused is not taken over: no layout, no stored size and no modified
        // mark follow from it.
        return;
    }
    takeClientSize();
    // The qualified call goes straight to Document's version and passes by any override in this
    // class.
    Document::setModified(kModifiedWindowSize);
    placeScrollBars();
    // Also in the graphic view: items that come into the area get their frames.
    updateLayout(1, 0);
    redraw();
}

// ---- Painting ----

void KOLVDocument::drawAccessLamp(kit::Drawable* drawable, std::int16_t mode) {
    // The lamp counts accesses: mode 1 begins one, mode 0 ends one, and any other mode, such as
    // the 2 used when painting, leaves the count alone. After two begins and one end it is still
    // red. The count stops at 0, so an extra end cannot hide a later access.
    if (mode == 1) ++accessLamp;
    else if (mode == 0 && accessLamp > 0)
        --accessLamp;
    // Without a drawable the lamp is drawn straight into the window, so an access shows at once
    // and not at the next paint.
    kit::Drawable* target = drawable ? drawable : kitWindow();
    if (!target) return;
    target->setPen(kit::Pen{1, kit::PenPattern::solid, kit::colors::black});
    target->setBrush(kit::Brush{kit::BrushPattern::solid, accessLamp > 0 ? kit::colors::red : kit::colors::gray});
    target->drawOval(kAccessLampRect);
}

void KOLVDocument::eraseBackground(kit::Drawable* drawable, std::int16_t mode) {
    // Only bit 0 of mode asks for the background to be erased; for other modes nothing is painted
    // here.
    if (!drawable || !(mode & 1)) return;
    const kit::Rect client = drawable->clientRect();
    const kit::Color bar = screenBackground();
    // Pen and brush get the same colour for each filled area, as the pen draws the rectangle's
    // outline and would leave a visible edge.
    drawable->setPen(kit::Pen{1, kit::PenPattern::solid, bar});
    drawable->setBrush(kit::Brush{kit::BrushPattern::solid, bar});
    drawable->drawRect(
        kit::Rect::make(kit::Top{0}, kit::Left{0}, kit::Bottom{toolBarHeight}, kit::Right{client.right}));
    // Drawn after the bar's fill, which would cover it, and with mode 2, so that painting does not
    // change the count.
    drawAccessLamp(drawable, 2);
    drawable->setPen(kit::Pen{1, kit::PenPattern::solid, kit::colors::gray});
    drawable->drawLine(kit::Point{0, 0}, kit::Point{0, client.right});
    drawable->drawLine(kit::Point{toolBarHeight, 0}, kit::Point{toolBarHeight, client.right});
    const kit::Color below = viewAsList ? kit::colors::white : freeBackColor;
    drawable->setPen(kit::Pen{1, kit::PenPattern::solid, below});
    drawable->setBrush(kit::Brush{kit::BrushPattern::solid, below});
    drawable->drawRect(kit::Rect::make(kit::Top{toolBarHeight + 1}, kit::Left{0}, kit::Bottom{client.bottom},
                                       kit::Right{client.right}));
    // With both scroll bars shown, the square where they meet at the bottom right is covered by
    // neither. It gets the tool bar's colour, or the document's colour would show through there.
    if (!viewAsList && hScrollShown && vScrollShown) {
        drawable->setPen(kit::Pen{1, kit::PenPattern::solid, bar});
        drawable->setBrush(kit::Brush{kit::BrushPattern::solid, bar});
        drawable->drawRect(kit::Rect::make(kit::Top{client.bottom - kScrollBarSize},
                                           kit::Left{client.right - kScrollBarSize}, kit::Bottom{client.bottom},
                                           kit::Right{client.right}));
    }
    // Drawing that follows on the same drawable expects the standard pen and not the last fill
    // colour.
    drawable->setPen(kit::Pen::standard());
}

void KOLVDocument::draw(kit::Drawable* drawable, const kit::Rect* clip, std::int16_t isActive, std::int16_t mode) {
    if (!drawable) return;
    // The colour must be set before the base class draws, as it may paint the background with it.
    // The list view is always white and leaves it alone.
    if (!viewAsList) setBackgroundColor(freeBackColor);
    WindowObj::draw(drawable, clip, isActive, mode);
    drawAccessLamp(drawable, 2);
}

// ---- Views and edit mode ----

void KOLVDocument::setViewMode(bool list, bool relayout) {
    // Both branches set viewAsList and the kObjListLayout flag first, because applyEditMode reads
    // viewAsList and the layout follows the view. The two must always change together, or items
    // would be laid out for one view and handled for the other.
    kit::Window* window = kitWindow();
    DocumentSeams& seams = documentSeams();
    if (list) {
        viewAsList = 1;
        endTextEdit(false);
        flags |= kObjListLayout;
        if (window) {
            window->setMenuChecked(kCmdViewAsList, true);
            window->setMenuChecked(kCmdEditMode, false);
            window->setMenuEnabled(kCmdEditMode, false);
            window->setMenuEnabled(kCmdBackgroundColor, false);
        }
        seams.layoutItems(*this);
        // This also sets editMode to 0, so a document that goes to the list and back is not in
        // edit mode any more.
        applyEditMode(false);
    } else {
        viewAsList = 0;
        flags &= ~static_cast<std::uint32_t>(kObjListLayout);
        setBackgroundColor(freeBackColor);
        if (hotObject()) setHotObject(nullptr);
        if (window) {
            window->setMenuChecked(kCmdViewAsList, false);
            window->setMenuEnabled(kCmdEditMode, true);
            window->setMenuEnabled(kCmdBackgroundColor, true);
        }
        // editMode is passed on unchanged, so a document that already carries the edit mode when
        // the graphic view is set enters it here with all its effects on buttons and auto reading.
        applyEditMode(editMode != 0);
        seams.layoutItems(*this);
        clearSelection(0, 0);
    }
    placeScrollBars();
    // A caller that arranges the items itself passes false and saves one layout; the scroll bars
    // are placed and the window is redrawn in either case.
    if (relayout && window) updateLayout(1, 0);
    redraw();
}

// Edit mode has an effect only in the graphic view. Entering it stops auto reading and remembers
// the former state; leaving it, or going to the list view, brings that state back. Every item is
// told of the result, whether or not there is a window.
void KOLVDocument::applyEditMode(bool on) {
    kit::Window* window = kitWindow();
    editMode = on ? 1 : 0;
    const bool graphicEdit = viewAsList == 0 && on;
    if (window) {
        window->setMenuChecked(kCmdEditMode, graphicEdit);
        window->setMenuEnabled(kCmdLayoutAsList, graphicEdit);
    }
    auto enableEditing = [&](bool enable) {
        if (!window) return;
        // Read follows enable alone, as it changes no items. Add and Remove also need an unlocked
        // document, and so do their two menu entries.
        for (int id : {kToolAdd, kToolRemove, kToolRead})
            if (kit::Control* c = window->control(id)) c->setEnabled(enable && !(locked && id != kToolRead));
        window->setMenuEnabled(kCmdAddWatch, enable && !locked);
        window->setMenuEnabled(kCmdRemoveWatch, enable && !locked);
    };
    kit::Control* offButton = window ? window->control(kAutoReadOffButton) : nullptr;
    kit::Control* onButton = window ? window->control(kAutoReadOnButton) : nullptr;
    if (graphicEdit) {
        // 0xFFFF means that nothing is remembered. The test matters when the mode is applied
        // twice: with autoRead 1 the first call stores 1 and stops reading, and a second one would
        // otherwise store the 0 left by the first, so reading would never resume.
        if (autoReadBeforeEdit == 0xFFFF) autoReadBeforeEdit = autoRead;
        if (offButton) offButton->setChecked(true);
        if (onButton) onButton->setChecked(false);
        if (offButton) offButton->setEnabled(false);
        if (onButton) onButton->setEnabled(false);
        setAutoRead(false, false);
        enableEditing(true);
    } else {
        // Outside the edit mode these commands work in the list view only; the plain graphic view
        // is for display and keeps them off.
        enableEditing(viewAsList != 0);
        if (autoReadBeforeEdit != 0xFFFF) {
            const bool was = autoReadBeforeEdit != 0;
            // The mark is cleared before auto reading starts again, so a call that comes back here
            // finds nothing left to restore.
            autoReadBeforeEdit = 0xFFFF;
            if (offButton) offButton->setEnabled(true);
            if (onButton) onButton->setEnabled(true);
            setAutoRead(was, true);
        }
    }
    const ObjectList* items = getChildList();
    for (std::int32_t i = 1; items && i <= items->count(); ++i)
        if (isWatch(items->at(i))) documentSeams().applyViewMode(*items->at(i), viewAsList != 0, editMode != 0);
}

// Creates an item without a dialog and hands it to the document. Until insertChild succeeds the
// item belongs to this method, which deletes it on failure; afterwards the document owns it and
// *added is only a reference to it.
std::uint16_t KOLVDocument::addWatchItem(const char* name, BaseObj** added) {
    if (added) *added = nullptr;
    TreeRoot* root = treeRoot();
    BaseObj* item = root ? root->createObject(kTagWatch) : nullptr;
    // unknownObjectType() is a shared object that stands for "no such type". It must be neither
    // used as an item nor deleted.
    if (!item || item == unknownObjectType()) return ERR_OUT_OF_MEMORY;
    // A busy document refuses the item but still returns 0. Callers that need the item must look
    // at *added, which stays null in this case.
    if (!enterBusy()) {
        delete item;
        return 0;
    }
    if (name && *name) item->setName(name);
    placeNewItem(*item);
    // The list view adds at the end, the graphic view at the front. The mode also decides the
    // parent: insertChild puts a new item inside the selected one only for kInsertLast, so from
    // here that happens only in the list view.
    const std::uint16_t rc = insertChild(item, viewAsList ? kInsertLast : kInsertFirst, nullptr);
    if (rc) {
        delete item;
        leaveBusy();
        return rc;
    }
    documentSeams().firstRead(*item);
    setModified(kModifiedContent);
    leaveBusy();
    if (!viewAsList) placeScrollBars();
    // As after "Add Watch...": the window shows the new item now, not at its next repaint.
    redraw();
    if (added) *added = item;
    return 0;
}

// The item exists before the dialog so that the dialog can fill it in, but it joins the document
// only after the user has accepted. Until then each way out deletes it.
void KOLVDocument::addWatchItemWithDialog() {
    if (locked) return;
    TreeRoot* root = treeRoot();
    DocumentSeams& seams = documentSeams();
    BaseObj* item = root ? root->createObject(kTagWatch) : nullptr;
    if (!item || item == unknownObjectType()) {
        if (item != unknownObjectType()) delete item;
        reportError(ERR_CANT_CREATE_WATCH_ITEM, ERR_OUT_OF_MEMORY);
        return;
    }
    BaseObj* over = getCommandTarget();
    // The order counts: the busy state is entered only after the dialog has been accepted, so the
    // document is not held busy while the dialog is open. If either step fails there is nothing to
    // leave again.
    if (!seams.runPropertiesDialog(*item, over ? *over : *this) || !enterBusy()) {
        delete item;
        return;
    }
    placeNewItem(*item);
    if (insertChild(item, viewAsList ? kInsertLast : kInsertFirst, nullptr) != 0) {
        delete item;
        leaveBusy();
        return;
    }
    seams.firstRead(*item);
    // In the graphic view the new item becomes the only selected one, so it can be moved at once.
    // In the list the old selection stays.
    if (!viewAsList) {
        clearSelection(0, 0);
        addToSelection(item);
    }
    setModified(kModifiedContent);
    leaveBusy();
    redraw();
}

void KOLVDocument::removeSelectedItems() {
    if (locked) return;
    ObjectList* selection = getSelectionList();
    if (!selection || selection->count() == 0 || !enterBusy()) return;
    // The items are copied out first, because clearing the selection empties the list that is
    // being read. Objects of other kinds are left out and only lose their selection.
    std::vector<BaseObj*> gone;
    for (std::int32_t i = 1; i <= selection->count(); ++i)
        if (isWatch(selection->at(i))) gone.push_back(selection->at(i));
    clearSelection(0, 1);
    beginUpdate();
    for (BaseObj* item : gone) {
        // A selected item inside another selected one goes with it.
        bool inside = false;
        // If item A and its sub-item B are both selected, B finds A among its parents and is
        // skipped. Detaching A takes B along, so B must not be scheduled for destruction on its
        // own.
        for (BaseObj* p = item->parent(); p && !inside; p = p->parent())
            inside = std::find(gone.begin(), gone.end(), p) != gone.end();
        if (inside) continue;
        // Detached at once but destroyed later, since code further up the call chain may still
        // hold the object. The test keeps an object from being scheduled twice.
        item->detach();
        if (!isScheduledForDestroy(item)) scheduleDestroy(item);
    }
    endUpdate();
    setModified(kModifiedContent);
    leaveBusy();
    redraw();
}

std::uint16_t KOLVDocument::insertChild(BaseObj* child, std::int16_t mode, BaseObj* reference) {
    // A new item goes into the selected top-level item as its last sub-item (not while a file's
    // items are made).
    std::uint16_t rc = 0;
    BaseObj* first = nullptr;
    if (isWatch(child) && mode == kInsertLast && !(child->flags & kItemBeingCreated)) {
        ObjectList* selection = getSelectionList();
        first = selection && selection->count() > 0 ? selection->at(1) : nullptr;
        // The selected object must be another watch item directly below the document. A selected
        // sub-item fails this test, so the new item then goes to the top level and not a level
        // deeper.
        if (!(first && first != child && first->parent() == this && isWatch(first))) first = nullptr;
    }
    if (first) {
        // In this branch reference is not used: the child always becomes the last sub-item of the
        // selected one.
        rc = first->insertChild(child, kInsertLast, nullptr);
    } else {
        // A new item is laid out for the document's view before it joins, as an item does with
        // its own children, so that it is drawn and moved as a free item or as a list row.
        if (isWatch(child)) documentSeams().layoutInsertedItem(*this, *child);
        rc = WindowObj::insertChild(child, mode, reference);
    }
    // The rows below a new one move down: the list is arranged again (at the end of an update
    // section when one is open).
    if (rc == 0 && viewAsList && kitWindow() && isWatch(child)) {
        if (flags & kObjInUpdate) flags |= kObjLayoutPending;
        else
            updateLayout(1, 0);
    }
    return rc;
}

// ---- Clipboard ----

void KOLVDocument::copySelectionToClipboard() {
    // The format tells whether sub-items are included: one selected item with children is enough
    // for "KOLV", otherwise it is "kolv". The two names differ only in case, so they must not be
    // compared without regard to it.
    if (locked || !enterBusy()) return;
    ObjectList* selection = getSelectionList();
    bool nested = false;
    for (std::int32_t i = 1; selection && i <= selection->count(); ++i)
        if (selection->at(i)->hasChildren()) nested = true;
    if (const std::uint16_t rc = copySelection(nested ? "KOLV" : "kolv")) reportError(ERR_CLIPBOARD_PUT, rc);
    leaveBusy();
}

// Copying comes first because the removal clears the selection. Each of the two steps enters and
// leaves the busy state itself, so none is held around them.
void KOLVDocument::cutSelection() {
    if (locked) return;
    copySelectionToClipboard();
    removeSelectedItems();
}

void KOLVDocument::pasteFromClipboardFormats() {
    kit::App* app = kit::App::current();
    if (locked || !app || !enterBusy()) return;
    // "KOLV" is preferred if both formats are present, as it is the one that carries sub-items.
    const char* format = app->clipboard("KOLV") ? "KOLV" : "kolv";
    beginUpdate();
    const std::uint16_t rc = pasteFromClipboard(format);
    // The update section is closed before the result is looked at, so a failed paste cannot leave
    // it open.
    endUpdate();
    if (rc == 0) setModified(kModifiedContent);
    // Refused, the user asked or told why: nothing changed and nothing more to say.
    else if (rc != ERR_USER_CANCELED)
        reportError(ERR_CLIPBOARD_PUT, rc);
    leaveBusy();
    redraw();
}

namespace {

constexpr int kDeepestItemLevel = 2;  // top-level items are level 1, their sub-items level 2
constexpr std::size_t kNamesListed = 10;

bool isItemElement(const XmlObj* node) { return node && node->isElement() && node->name() == "watchItem"; }

// A missing, unreadable or empty name gives "Untitled", so the messages never show empty quotes.
std::string itemElementName(const XmlObj& element) {
    std::string name;
    const XmlObj* nameElement = element.findElement("name");
    if (!nameElement || !nameElement->getText(&name) || name.empty()) name = "Untitled";
    return name;
}

// Adds the names of element (an item at level) and of the item elements below it whose sub-items
// would lie deeper than items nest.
void collectLosingSubItems(const XmlObj& element, int level, std::vector<std::string>& losing) {
    // An item at level 1 with sub-item B, which has a sub-item C: B is at level 2 and is searched
    // in turn, C would be at 3, so B is listed as losing its sub-items.
    for (const XmlObj* child = element.firstChild(); child; child = child->next()) {
        if (!isItemElement(child)) continue;
        if (level + 1 > kDeepestItemLevel) {
            losing.push_back(itemElementName(element));
            // One item element too deep settles it for this parent, since its siblings lie at the
            // same level; returning here lists each parent once.
            return;
        }
        collectLosingSubItems(*child, level + 1, losing);
    }
}

// Three names give "'a', 'b' and 'c'". Of twelve, the first ten are joined by commas and " and 2
// more" follows, because the "and" inside the loop is used only for the very last name.
std::string quotedNames(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size() && i < kNamesListed; ++i) {
        if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
        text += "'" + names[i] + "'";
    }
    if (names.size() > kNamesListed) text += " and " + std::to_string(names.size() - kNamesListed) + " more";
    return text;
}

}  // namespace

bool confirmPasteNesting(const BaseObj& target, const XmlObj& root) {
    int level = 1;  // of the items pasted into target
    // Counts the watch items from target upwards: a document leaves the level at 1, a top-level
    // item makes it 2 and a sub-item 3.
    for (const BaseObj* o = &target; o && o->tag == kTagWatch; o = o->parent()) ++level;
    std::vector<std::string> lost, losing;
    for (const XmlObj* node = root.firstChild(); node; node = node->next()) {
        if (!isItemElement(node)) continue;
        // The level is the same for all pasted elements, so either all of them are lost or each is
        // searched for sub-items; the two lists are never both filled.
        if (level > kDeepestItemLevel) lost.push_back(itemElementName(*node));
        else
            collectLosingSubItems(*node, level, losing);
    }
    if (lost.empty() && losing.empty()) return true;
    kit::App* app = kit::App::current();
    std::string into;
    target.getName(into);
    const std::string why = " (items nest only one level below the document's items).";
    if (!lost.empty()) {
        if (app)
            app->warning("Items can't be pasted into '" + into + "': " + quotedNames(lost) + " would be lost" + why);
        // Nothing could be kept, so the user is told and gets no choice; the paste is refused even
        // without an application to show the message.
        return false;
    }
    const std::string message =
        "The sub-items of " + quotedNames(losing) + " will be lost if you paste into '" + into + "'" + why;
    // Only the answer 1 goes on with the paste. Without an application nobody can agree to the
    // loss, so the result is false.
    return app && app->ask(message, {"Don't paste", "Paste"}) == 1;
}

bool KOLVDocument::acceptPaste(BaseObj& target, const XmlObj& root) { return confirmPasteNesting(target, root); }

// Selected items of an unlocked document decide first, then an open text edit, then the clipboard
// alone. A locked document with a text edit can therefore still cut and paste text, while its
// items stay untouched.
void KOLVDocument::updateMenus() {
    kit::Window* window = kitWindow();
    kit::App* app = kit::App::current();
    if (!window || !app) return;
    ObjectList* selection = getSelectionList();
    const bool selected = selection && selection->count() > 0;
    const bool formats = app->clipboard("KOLV").has_value() || app->clipboard("kolv").has_value();
    bool cut = false, paste = false;
    if (selected && !locked) {
        cut = true;
        paste = formats;
    } else if (isEditingText()) {
        kit::Control* edit = getTextEdit();
        // Text can be cut only if at least one character is marked; a bare cursor has equal start
        // and end.
        cut = edit && edit->selectionEnd() > edit->selectionStart();
        paste = app->clipboard(kit::kClipboardText).has_value();
    } else {
        paste = formats && !locked;
    }
    for (int id : {kCmdCut, kCmdCopy, kCmdDelete}) window->setMenuEnabled(id, cut);
    window->setMenuEnabled(kCmdPaste, paste);
}

// ---- Background colour ----

std::int16_t KOLVDocument::setBackgroundColorText(const char* text) {
    // Returns 0 for null, empty text and unknown names, and 1 for everything accepted, including
    // text that changes nothing. Names are compared without regard to case, up to the end of the
    // text, so trailing blanks make a name unknown.
    if (!text || !*text) return 0;
    while (*text && std::isspace(static_cast<unsigned char>(*text))) ++text;
    if (!*text) return 1;  // blanks only: accepted, nothing changes
    DocumentSeams& seams = documentSeams();
    kit::Color chosen = freeBackColor;
    if (std::isdigit(static_cast<unsigned char>(*text))) {
        char* end = nullptr;
        errno = 0;
        // Base 0 lets the prefix decide: "0x10" is 16, "010" is 8 and "10" is 10. What follows the
        // number is ignored; a number too large for long sets errno and changes nothing.
        const long number = std::strtol(text, &end, 0);
        if (end == text || errno != 0) return 1;  // no number: accepted, nothing changes
        chosen = static_cast<kit::Color>(number);
        std::string name;
        std::uint32_t value = 0;
        // A number with the same RGB part as a named colour is replaced by the named value, so
        // getBackgroundColorText can later find the name by its full value.
        for (std::int32_t i = 0; seams.namedColor(i, &name, &value); ++i)
            if (kit::rgbOf(value) == kit::rgbOf(static_cast<kit::Color>(number))) {
                chosen = value;
                break;
            }
    } else {
        bool found = false;
        std::string name;
        std::uint32_t value = 0;
        // The next colour is fetched before found is tested, so value may already belong to the
        // row after the match. That is why the match is kept in chosen.
        for (std::int32_t i = 0; seams.namedColor(i, &name, &value) && !found; ++i) {
            if (ground::equalsNoCase(name, text)) {
                chosen = value;
                found = true;
            }
        }
        if (!found) return 0;
    }
    // The colour is stored in the list view too, but shown only when setViewMode goes back to the
    // graphic view.
    freeBackColor = chosen;
    if (!viewAsList) {
        setBackgroundColor(freeBackColor);
        redraw();
    }
    return 1;
}

void KOLVDocument::getBackgroundColorText(std::string& out) const {
    std::string name;
    std::uint32_t value = 0;
    DocumentSeams& seams = documentSeams();
    // Exact values are tried first over the whole table, then the RGB part alone, so that two
    // names with the same RGB part are told apart where possible.
    for (std::int32_t i = 0; seams.namedColor(i, &name, &value); ++i)
        if (value == freeBackColor) {
            out = name;
            return;
        }
    for (std::int32_t i = 0; seams.namedColor(i, &name, &value); ++i)
        if (kit::rgbOf(value) == kit::rgbOf(freeBackColor)) {
            out = name;
            return;
        }
    char text[16];
    // An unnamed colour becomes a hexadecimal number without leading zeros. It starts with a
    // digit, so setBackgroundColorText reads it back as a number.
    std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(kit::rgbOf(freeBackColor)));
    out = text;
}

// ---- Help ----

void KOLVDocument::showHelpTopic(const char* topic) {
    kit::App* app = kit::App::current();
    if (!app) return;
    if (untitled || fileSpec.name.empty()) {
        app->warning("Can't locate help file for an unsaved document!");
        return;
    }
    // The help file is opened at the first request and kept in helpFile for later ones. A failed
    // attempt leaves it empty, so the next request looks again.
    if (!helpFile) {
        std::string name = fileSpec.name;
        const auto dot = name.find_last_of('.');
        // Only the last extension is replaced: "plant.a.doc" gives "plant.a.hlp", and a name
        // without a dot just gets ".hlp".
        name = (dot == std::string::npos ? name : name.substr(0, dot)) + ".hlp";
        std::string dir = fileSpec.dir;
        if (!dir.empty() && dir.back() != '/') dir += '/';
        helpFile = app->openHelpFile(dir + name);
        if (!helpFile) {
            app->warning("The help file '" + name + "' for this document can't be found!");
            return;
        }
    }
    // A null, empty or non-numeric topic gives 0. Base 0 also accepts "0x" numbers.
    long number = 0;
    if (topic && *topic) number = std::strtol(topic, nullptr, 0);
    app->showHelpTopic(helpFile, number);
}

// ---- Document menus ----

namespace {

// The document's menus as scripts name them: the mnemonic's "&" left out, never the Window menu.
int findDocumentMenu(const kit::MenuTree& bar, const char* title) {
    // The search begins at the fourth menu, so scripts cannot name the first three. Titles are
    // compared with regard to case, and one given with an "&" matches nothing.
    for (std::size_t i = 3; i < bar.size(); ++i) {
        std::string plain = bar[i].text;
        std::erase(plain, '&');
        if (plain == title && plain != "Window") return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

std::uint16_t KOLVDocument::setMenu(const char* title, const char* description, std::string* reason) {
    kit::Window* window = kitWindow();
    if (!window || !title || !*title) return ERR_INVALID_PARAMETER;
    // Edits a copy of the menu bar. For the standard menus it goes back to the window only after
    // the items were built, so a wrong description leaves the present menu as it was.
    kit::MenuTree bar = window->menuBar();
    const std::string items = description ? description : "";
    const int position = findDocumentMenu(bar, title);
    std::string error;
    bool built = false;
    if (position == kInitsMenuPosition) {
        // The Inits and Help menus keep their own entries, with their identifiers, in front.
        built = replaceStandardMenuItems(bar, "Init Set Editor...,-,Init to,Update values for,-," + items, position, 4,
                                         &error);
        if (built) window->setMenuBar(bar);
        // The new menu was built from plain text, so the entries for the document's own sets are
        // made again; this needs the new bar already in the window.
        if (built) rebuildInitMenus();
    } else if (position >= 0 && static_cast<std::size_t>(position) + 1 == bar.size()) {
        // Help is recognised by being the last menu and not by its title, so it has to stay last
        // when other menus are added.
        built = replaceStandardMenuItems(bar, "About...,-,Kolvane Help...,Document Help...,-," + items, position, 4,
                                         &error);
        if (built) window->setMenuBar(bar);
    } else if (position >= 0) {
        built = replaceMenuItems(*window, bar, items, position, &error);
    } else {
        built = addUserMenu(*window, bar, title, items, &error);
    }
    // The reason is written on failure only; after a success the caller's string keeps what it
    // held.
    if (!built && reason) *reason = error;
    return built ? 0 : ERR_INVALID_PARAMETER;
}

std::uint16_t KOLVDocument::deleteMenu(const char* title) {
    kit::Window* window = kitWindow();
    if (!window || !title || !*title) return ERR_INVALID_PARAMETER;
    const kit::MenuTree& bar = window->menuBar();
    const int position = findDocumentMenu(bar, title);
    // Only user menus go; the standard ones keep their place and identifiers.
    if (position < 0 || bar[static_cast<std::size_t>(position)].tag != kUserMenuTag) return ERR_INVALID_PARAMETER;
    window->setMenuBar(removeUserMenu(bar, position));
    return 0;
}

// Finds the chosen entry from the menu position and item number packed in the command. A document
// without a script has nobody to tell and does nothing.
void KOLVDocument::runUserMenuCommand(std::int32_t command) {
    kit::Window* window = kitWindow();
    DocumentSeams& seams = documentSeams();
    if (!window || !script) return;
    const kit::MenuTree& bar = window->menuBar();
    // The cast turns a negative position into a very large one, so the single comparison below
    // refuses both kinds of wrong position.
    const auto position = static_cast<std::size_t>(userMenuPosition(command));
    if (position >= bar.size()) return;
    std::string path = bar[position].text;
    std::erase(path, '&');
    const kit::MenuEntry* item = findUserMenuItem(bar[position], userMenuNumber(command), &path);
    // A separator or a submenu's title is no choice of the user's.
    if (!item || item->isSeparator() || !item->children.empty()) return;
    // The script runs twice: with the item's text, then with the menu path to it.
    const std::string text = item->text;
    seams.runMenuEvent(*this, text.c_str());
    seams.runMenuEvent(*this, path.c_str());
    if (TreeRoot* root = treeRoot()) root->collectWriteMarks();
}

// ---- Keys ----

void KOLVDocument::onKey(std::int32_t character) {
    // Tab is used up here in every case. It moves the focus only while a watch item's text is
    // being edited.
    if (character == kit::key::tab) {
        BaseObj* edited = textEditOwner();
        if (isEditingText() && edited && isWatch(edited)) documentSeams().cycleFocus(*edited);
        return;
    }
    WindowObj::onKey(character);
}

std::uint16_t KOLVDocument::onChar(std::int32_t character, bool shift, bool control) {
    documentSeams().keyPressed(*this, character);
    // With Control held, letters arrive as control characters: 1 is Ctrl+A and 6 is Ctrl+F.
    if (control && character == 1) {
        selectAll();
        redraw();
        return 1;
    }
    if (control && character == 6) {
        runDocumentCommand(*this, {kCmdFindWindow, shift, control});
        return 1;
    }
    ObjectList* selection = getSelectionList();
    // Relies on the four arrow codes lying together from up to right. In the chain below, whatever
    // is not up, down or left counts as right.
    if (isEditMode() && selection && selection->count() > 0 && character >= kit::key::up &&
        character <= kit::key::right) {
        const std::int32_t step = shift ? 1 : kScrollStep;
        std::int32_t dx = 0, dy = 0;
        if (character == kit::key::up) dy = -step;
        else if (character == kit::key::down)
            dy = step;
        else if (character == kit::key::left)
            dx = -step;
        else
            dx = step;
        for (std::int32_t i = 1; i <= selection->count(); ++i) {
            BaseObj* item = selection->at(i);
            // The whole rectangle is shifted, so the size stays: with Shift and the right arrow,
            // left 40 and right 90 become 41 and 91. destRect and the frame must get the same
            // value, or the item would be drawn in one place and laid out in another.
            LongRect r = item->destRect;
            lrectSet(&r, r.left + dx, r.top + dy, r.right + dx, r.bottom + dy);
            item->destRect = r;
            item->setFrame(&r);
            item->moved();
        }
        setModified(kModifiedItemLayout);
        // The view follows once all items have moved, with the distance of a single step, and the
        // free items are laid out after that.
        followSelection(dx, dy);
        layoutFreeItems();
        redraw();
        return 1;
    }
    return WindowObj::onChar(character, shift, control);
}

std::uint16_t KOLVDocument::mouseDown(BaseObj* window, kit::Point point, bool shift, bool control,
                                      std::int16_t button) {
    // The line at toolBarHeight still belongs to the bar; the objects' area begins one pixel
    // lower, as in getClientTop. Clicks on the bar thus never change the selection.
    if (point.v <= toolBarHeight) return 0;
    return WindowObj::mouseDown(window, point, shift, control, button);
}

std::uint16_t KOLVDocument::mouseMove(BaseObj* window, kit::Point point, bool shift, bool control,
                                      std::int16_t button) {
    programState().lastMouseMoveTime = programState().milliseconds;
    return WindowObj::mouseMove(window, point, shift, control, button);
}

void KOLVDocument::clearAllSelections() {
    const ObjectList* list = getChildList();
    // The children clear theirs first and go through their own children in turn, so a selection
    // inside an item is reached as well.
    for (std::int32_t i = 1; list && i <= list->count(); ++i) list->at(i)->clearAllSelections();
    WindowObj::clearAllSelections();
}

// ---- Controls and commands ----

void KOLVDocument::onControl(std::int32_t id, const kit::ControlEvent& data) {
    // Lives until the handler ends, so whatever the control sets off runs with the document's
    // folder; an untitled document has no folder to give.
    const CurrentDirectoryScope folder(untitled ? std::string() : fileSpec.dir);
    // A control carries its owner as an untyped pointer. It must have been stored as a BaseObj*,
    // since the cast back is not checked.
    auto* owner = data.control ? static_cast<BaseObj*>(data.control->appData()) : nullptr;
    if (owner && owner != this) {
        // An item's display: in the graphic edit mode a click asks for its properties.
        if (isEditMode()) {
            if (data.scroll == kit::ScrollAction::none || static_cast<int>(data.scroll) < 5) {
                // The request is only noted with its time, and the dialog is not opened from
                // inside the control's own event. A new click replaces an earlier request.
                programState().duePropertiesObject = owner;
                programState().duePropertiesTime = programState().milliseconds;
            }
            // In the edit mode the event ends here, so a click on a display cannot change the
            // item's value.
            return;
        }
        // An owner that is no WindowObj has no control handler, and its event is dropped.
        if (auto* target = dynamic_cast<WindowObj*>(owner)) target->onControl(id, data);
        return;
    }
    switch (id) {
        case kToolVerticalBar:
        case kToolHorizontalBar:
            // Scrolling is dropped while the document is busy, since it would move items that
            // another operation is working on.
            if (!enterBusy()) return;
            WindowObj::onControl(id, data);
            if (viewAsList && id == kToolVerticalBar)
                scrollLines(static_cast<std::int16_t>(data.scroll), data.position);
            else if (!viewAsList)
                scrollGraphicView(id == kToolHorizontalBar, static_cast<std::int16_t>(data.scroll), data.position);
            leaveBusy();
            break;
        case kToolAdd: addWatchItemWithDialog(); break;
        case kToolRemove: removeSelectedItems(); break;
        case kAutoReadOffButton: setAutoRead(false, true); break;
        case kAutoReadOnButton: setAutoRead(true, true); break;
        case kToolRead:
            readAllWatchItems(false);
            redraw();
            break;
        default: WindowObj::onControl(id, data); break;
    }
}

void KOLVDocument::onCommand(std::int32_t command, bool shift, bool control) {
    // Every command is a row of the command table (document_commands.cpp); an id of no row does
    // nothing.
    runDocumentCommand(*this, {command, shift, control});
}

}  // namespace kolv
