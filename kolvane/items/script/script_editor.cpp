// The script editor window of a script object (111 for items, 112 for documents) with its status
// line, line margin, change timer and Script menu, and the modal text dialog of `ask text` (124).
#include <algorithm>
#include <cctype>
#include <new>

#include "kolv/command_ids.h"
#include "kolv/error_codes.h"
#include "kolvane/framework/objtree/object_tags.h"
#include "kolvane/items/script/tcl_script_obj.h"
#include "platform/kit/app.h"
#include "platform/kit/control_rows.h"

namespace kolv {

namespace {

constexpr std::uint32_t kOn = kit::menuflag::enabled;
constexpr std::uint32_t kOff = 0;
constexpr std::uint32_t kCheck = kit::menuflag::enabled | kit::menuflag::checkable;
constexpr std::uint32_t kSeparator = kit::menuflag::separator;
constexpr int kStatusBoxSize = 8;
constexpr int kRunButtonWidth = 50;

// The trigger commands of the Script menu and their bits.
struct TriggerCommand {
    // One bit of a script's triggerMask.
    std::int32_t command;
    std::uint32_t bit;
};
// Toggling, checking and enabling the trigger items all go through this table. A new trigger needs
// a row here and one in the menu rows of scriptMenuBar; without the row here its command would be
// taken for a text edit.
constexpr TriggerCommand kTriggerCommands[] = {
    {kCmdTriggerOnRead, kEventRead},
    {kCmdTriggerOnWrite, kEventWrite},
    {kCmdTriggerOnPropChange, kEventPropChange},
    {kCmdTriggerOnOpen, kEventOpen},
    {kCmdTriggerOnClose, kEventClose},
    {kCmdTriggerOnSave, kEventSave},
    {kCmdTriggerOnAutoReadChange, kEventAutoReadChange},
};

// Returns 0 for a command that is no trigger, which KOLVScript::onCommand uses to hand the command
// to its base class.
std::uint32_t triggerBit(std::int32_t command) {
    for (const TriggerCommand& t : kTriggerCommands)
        if (t.command == command) return t.bit;
    return 0;
}

const kit::MenuRow kEditRows[] = {
    {0, 1060, "&Edit", 0, kOn},
    {1, kit::stdmenu::undo, "&Undo\tCtrl+Z", 'Z', kOn},
    {1, 0, nullptr, 0, kSeparator},
    {1, kit::stdmenu::cut, "Cu&t\tCtrl+X", 'X', kOn},
    {1, kit::stdmenu::copy, "&Copy\tCtrl+C", 'C', kOn},
    {1, kit::stdmenu::paste, "&Paste\tCtrl+V", 'V', kOn},
    {1, kit::stdmenu::clear, "&Delete", 0, kOn},
};

// The bar is one flat list of rows: the Edit menu's rows, then those of the Script menu that fits
// the owner. The two Script menus differ only in their title id and their triggers.
kit::MenuTree scriptMenuBar(bool document) {
    kit::MenuTree bar = kit::buildMenu(kEditRows);
    static const kit::MenuRow kItemRows[] = {
        {0, 1071, "&Script", 0, kOn},
        {1, kCmdScriptStep, "Step", 0, kOff},
        {1, kCmdScriptStepInto, "Step Into", 0, kOff},
        {1, kCmdScriptRun, "Run", 'R', kOn},
        {1, kCmdDisposeStatics, "Dispose Statics", 0, kOn},
        {1, 0, nullptr, 0, kSeparator},
        {1, kCmdTriggerOnRead, "Trigger on Read", 0, kCheck},
        {1, kCmdTriggerOnWrite, "Trigger on Write", 0, kCheck},
        {1, kCmdTriggerOnPropChange, "Trigger on Property Change", 0, kCheck},
    };
    static const kit::MenuRow kDocumentRows[] = {
        {0, 1079, "&Script", 0, kOn},
        {1, kCmdScriptStep, "Step", 0, kOff},
        {1, kCmdScriptStepInto, "Step Into", 0, kOff},
        {1, kCmdScriptRun, "Run", 'R', kOn},
        {1, kCmdDisposeStatics, "Dispose Statics", 0, kOn},
        {1, 0, nullptr, 0, kSeparator},
        {1, kCmdTriggerOnOpen, "Trigger on Open", 0, kCheck},
        {1, kCmdTriggerOnClose, "Trigger on Close", 0, kCheck},
        {1, kCmdTriggerOnSave, "Trigger on Save", 0, kCheck},
        {1, kCmdTriggerOnAutoReadChange, "Trigger on AutoRead change", 0, kCheck},
    };
    const kit::MenuTree script = document ? kit::buildMenu(kDocumentRows) : kit::buildMenu(kItemRows);
    bar.insert(bar.end(), script.begin(), script.end());
    return bar;
}

// The editor's text is made with the window (onCreate); its id is checked with the button's.
constexpr kit::ControlRow kScriptWindowControls[] = {
    {kit::ControlType::pushButton, kEditorRunButton, kit::sized(0, 0, kRunButtonWidth, 18), "Run"},
};
// onCreate makes the text view at run time, so its id is listed here for the clash check below to
// see it.
constexpr IdRow kScriptWindowMadeLater[] = {{kEditorText, kEditorText, "kEditorText"}};
static_assert(IdCheck<firstIdClash(kScriptWindowControls, kScriptWindowMadeLater)>::value);

// Window definition 111 (item script) or 112 (document script).
kit::WindowDef scriptWindowDef(const kit::MenuTree& menuBar, const kit::Rect& rect) {
    kit::WindowDef def;
    def.kind = kit::WindowKind::document;
    // An empty rectangle stands for the default place, 480 by 320 at (80, 80).
    def.rect = rect.isEmpty() ? kit::Rect::sized(kit::Left{80}, kit::Top{80}, kit::Width{480}, kit::Height{320}) : rect;
    def.title = "Script";
    def.flags = kit::winflag::closeBox | kit::winflag::resizable;
    def.menuBar = menuBar;
    def.controls = kit::controlsOf(kScriptWindowControls);
    return def;
}

// A line counts as code when its first non-blank character is not '#': "  set a 1" does, while "
// # note" and a blank line do not. The lambda takes unsigned char because isspace is undefined for
// negative values.
bool isCodeLine(std::string_view line) {
    const auto first = std::find_if(line.begin(), line.end(), [](unsigned char c) { return std::isspace(c) == 0; });
    return first != line.end() && *first != '#';
}

// The lines of an editor text (line feeds; a carriage return before one is dropped).
std::vector<std::string_view> editorLines(std::string_view text) {
    // The views point into the caller's text, which must stay alive and unchanged while they are
    // used.
    std::vector<std::string_view> lines;
    std::string_view line;
    while (nextScriptLine(text, line)) lines.push_back(line);
    return lines;
}

}  // namespace

// Cuts the next line off the front of cursor and returns false once nothing is left. A line end at
// the very end of the text adds no empty line: "a\r\nb\n" gives "a" and "b", while "a\n\nb" gives
// "a", "" and "b".
bool nextScriptLine(std::string_view& cursor, std::string_view& line) {
    if (cursor.empty()) return false;
    const std::size_t end = cursor.find_first_of("\r\n");
    if (end == std::string_view::npos) {
        line = cursor;
        cursor = {};
        return true;
    }
    line = cursor.substr(0, end);
    std::size_t next = end + 1;
    // A carriage return alone ends a line too; followed by a line feed, the pair counts as one
    // end.
    if (cursor[end] == '\r' && next < cursor.size() && cursor[next] == '\n') ++next;
    cursor.remove_prefix(next);
    return true;
}

bool TclScriptObj::isDocumentScript() const { return owner != nullptr && owner->tag == kTagDocument; }

kit::MenuTree TclScriptObj::editorMenuBar() const { return scriptMenuBar(isDocumentScript()); }

// Opens the editor, or brings an open one to the front. In the second case the result is still
// ERR_WINDOW_EXISTS, so a caller must not read that code as "nothing happened".
std::uint16_t TclScriptObj::createWindow(const kit::Rect& rect) {
    if (kit::Window* window = kitWindow()) {
        deiconify();
        window->raise();
        // The keys go to the text, where the user came to type.
        if (editor_ != nullptr) editor_->setFocus();
        return ERR_WINDOW_EXISTS;
    }
    kit::App* app = kit::App::current();
    if (app == nullptr) return ERR_OUT_OF_MEMORY;
    kit::Window* created =
        app->createWindow(scriptWindowDef(editorMenuBar(), rect), nullptr, &WindowObj::dispatchEvent, this);
    if (created == nullptr) return ERR_OUT_OF_MEMORY;
    // Runs the set-up here when the create event has not already done it; onCreate returns at once
    // if the object has its window.
    if (kitWindow() == nullptr) onCreate(*created);
    if (editor_ != nullptr) editor_->setFocus();
    return 0;
}

// Works in a fixed order: the line and status heights come before layoutEditor, which uses them,
// and the text view is made before loadEditorText, which does nothing without it.
void TclScriptObj::onCreate(kit::Window& window) {
    if (kitWindow() != nullptr) return;
    WindowObj::onCreate(window);
    const kit::Font courier{"courier", 10, kit::fontstyle::plain};
    // Kept at 1 or more because layoutEditor divides by it.
    lineHeight_ = std::max(1, window.fontMetrics(courier).lineHeight());
    statusHeight_ = std::max(20, lineHeight_ + 6);
    kit::ControlDef def{kit::ControlType::textView, kEditorText, {}, "", 0, courier};
    if (readOnly) def.flags |= kit::ctlflag::readOnly;
    editor_ = window.createControl(def);
    const char* name = firstName();
    // A script without a name of its own is titled after its owner.
    if ((name == nullptr || *name == '\0') && owner != nullptr) name = owner->firstName();
    window.setTitle(std::string("Script for ") + (name != nullptr ? name : ""));
    layoutEditor();
    loadEditorText();
}

// The timer goes first so that it cannot fire during the close. Pending edits are then applied
// while editor_ is still set, since applyEditorText without an editor just clears the edited flag
// and the typed text would be lost.
void TclScriptObj::closeWindow() {
    kit::Window* window = kitWindow();
    if (window == nullptr) return;
    if (changeTimer_ >= 0) window->killTimer(changeTimer_);
    changeTimer_ = -1;
    if (edited) applyEditorText();
    editor_ = nullptr;
    WindowObj::closeWindow();
}

std::int16_t TclScriptObj::onClose() {
    closeWindow();
    return 0;
}

// Acts on the first change after an apply; later ones return at once because edited is already
// set. The delay therefore runs from the first keystroke and is not restarted by the following
// ones. When the timer fires, rebuildLineTable applies the text and clears edited, and the next
// keystroke starts a new round.
void TclScriptObj::markEdited() {
    if (readOnly || edited) return;
    edited = 1;
    if (kit::Window* window = kitWindow()) {
        if (kit::Control* run = window->control(kEditorRunButton)) run->setEnabled(true);
        window->invalidate(kit::Rect::make(kit::Top{0}, kit::Left{0}, kit::Bottom{statusHeight_},
                                           kit::Right{window->clientRect().right}));
        if (changeTimer_ < 0) changeTimer_ = window->createTimer(kChangeDelayMs);
    }
    if (owner != nullptr) {
        owner->setDocumentModified(1);
        owner->invalidate(0, 0);
    }
}

// Copies the editor's text into the script with each line ended by one line feed, so "a\r\nb" is
// stored as "a\nb\n". Bytes of 128 and above become a space each, so a two-byte UTF-8 letter
// leaves two spaces. It is called on close and from rebuildLineTable.
std::uint16_t TclScriptObj::applyEditorText() {
    if (editor_ == nullptr) {
        edited = 0;
        return 0;
    }
    std::string text;
    try {
        const std::string& source = editor_->text();
        text.reserve(source.size() + 1);
        for (std::string_view line : editorLines(source)) {
            for (const char c : line) text += static_cast<unsigned char>(c) >= 128 ? ' ' : c;
            text += '\n';
        }
    } catch (const std::bad_alloc&) {
        // Nothing has been stored yet and edited stays set, so the typed text still counts as
        // pending.
        return ERR_OUT_OF_MEMORY;
    }
    setScriptText(text);
    // The text has not been tried yet; being non-empty is enough to let it run. kScriptFailed is
    // not touched here, and statusText tells the two cases apart.
    if (hasScript()) state |= kScriptRunnable;
    edited = 0;
    if (kit::Window* window = kitWindow()) window->invalidate();
    if (owner != nullptr) owner->invalidate(0, 0);
    editorApplied();
    return 0;
}

// Line feeds go between the lines and not after the last, so the stored "a\nb\n" is shown as
// "a\nb"; applyEditorText puts the final one back.
void TclScriptObj::loadEditorText() {
    if (editor_ == nullptr) return;
    std::string shown;
    std::string_view rest = scriptText;
    std::string_view line;
    bool first = true;
    while (nextScriptLine(rest, line)) {
        if (!first) shown += '\n';
        shown.append(line);
        first = false;
    }
    editor_->setText(shown);
    // This stores the shown text back into the script, so it must come after the loop, whose views
    // point into scriptText.
    rebuildLineTable();
}

// Gives each editor line an entry: its index for a code line, -1 for a blank or comment line. "set
// a 1", "# note", "puts $a" give 0, -1, 2. It applies the text first, so the table and the stored
// script come from the same text.
void TclScriptObj::rebuildLineTable() {
    if (editor_ == nullptr) return;
    applyEditorText();
    std::vector<std::int32_t> table;
    std::int32_t index = 0;
    for (std::string_view line : editorLines(editor_->text())) {
        table.push_back(isCodeLine(line) ? index : -1);
        ++index;
    }
    // The low 24 bits hold the line index and are compared without the mark. kLineMark must
    // therefore lie above them, and below the sign bit, since a negative entry means "no code".
    // The size test comes first because std::equal reads as many entries from lineTable_ as table
    // has.
    const bool same = table.size() == lineTable_.size() &&
                      std::equal(table.begin(), table.end(), lineTable_.begin(),
                                 [](std::int32_t a, std::int32_t b) { return (a & 0xFFFFFF) == (b & 0xFFFFFF); });
    // Changing words inside a code line keeps the marks. An entry of -1 has all its bits set, so
    // combining it with its mark bit leaves it -1.
    if (same) {
        // The lines did not move: their marks stay.
        for (std::size_t i = 0; i < table.size(); ++i) lineTable_[i] = table[i] | (lineTable_[i] & kLineMark);
        return;
    }
    // Once a line was added, removed or turned into a comment, the new table replaces the old one
    // and the marks are dropped.
    lineTable_ = std::move(table);
    if (kit::Window* window = kitWindow())
        window->invalidate(kit::Rect::make(kit::Top{statusHeight_}, kit::Left{0},
                                           kit::Bottom{window->clientRect().bottom}, kit::Right{kMarginWidth}));
}

void TclScriptObj::setLineMark(std::size_t line, bool on) {
    // Lines without code cannot be marked: clearing the mark bit in -1 would turn it into a value
    // that is no longer -1.
    if (line >= lineTable_.size() || lineTable_[line] < 0) return;
    if (on) lineTable_[line] |= kLineMark;
    else
        lineTable_[line] &= ~kLineMark;
    if (kit::Window* window = kitWindow()) window->invalidate();
}

// The order of the tests decides: pending edits hide the state of the stored script, and lastError
// is shown only for a script that is not runnable.
std::string TclScriptObj::statusText() const {
    if (edited) return "Script is edited.";
    if (state & kScriptRunnable) return (state & kScriptFailed) ? "Ready to try script." : "Script is ok.";
    if (!lastError.empty()) return "Script Error: " + lastError;
    return "Script has an error.";
}

void TclScriptObj::onTimer(std::int32_t timerId) {
    if (timerId != changeTimer_) {
        WindowObj::onTimer(timerId);
        return;
    }
    // The timer serves once. changeTimer_ is reset so that the next markEdited can start a new
    // one.
    if (kit::Window* window = kitWindow()) window->killTimer(changeTimer_);
    changeTimer_ = -1;
    rebuildLineTable();
}

void TclScriptObj::onCommand(std::int32_t tag, bool, bool) {
    switch (tag) {
        case kCmdScriptRun: runEvent(kEventUserRun); break;
        case kCmdDisposeStatics: disposeStatics(); break;
        // Any other command that arrives here counts as a change to the text.
        default: markEdited(); break;
    }
    // The window is looked up after the run, since the script may have closed it.
    if (kit::Window* window = kitWindow()) window->invalidate();
}

void TclScriptObj::onControl(std::int32_t id, const kit::ControlEvent& data) {
    if (id == kEditorText && data.action == kit::ControlAction::textChanged) {
        markEdited();
        return;
    }
    // The position is kept at 0 or above because the margin's drawing loop converts firstLine_ to
    // an unsigned index, where a negative value would become huge and no box would be drawn.
    if (id == kEditorText && data.action == kit::ControlAction::scrolled) {
        // The margin's boxes follow the text.
        firstLine_ = std::max(0, data.position);
        if (kit::Window* window = kitWindow())
            window->invalidate(kit::Rect::make(kit::Top{statusHeight_}, kit::Left{0},
                                               kit::Bottom{window->clientRect().bottom}, kit::Right{kMarginWidth}));
        return;
    }
    if (id == kEditorRunButton) {
        runEvent(kEventUserRun);
        if (kit::Window* window = kitWindow()) window->invalidate();
        return;
    }
    WindowObj::onControl(id, data);
}

void TclScriptObj::onSize(std::int32_t width, std::int32_t height) {
    WindowObj::onSize(width, height);
    kit::Window* window = kitWindow();
    if (window == nullptr) return;
    if (width < minWidth_ || height < minHeight_) {
        // The window keeps its minimum size.
        const kit::Rect r = window->rect();
        // Each side is raised on its own: with minimums of 200 by 100, a size of 150 by 300
        // becomes 200 by 300. The top left corner stays where it is.
        window->setRect(kit::Rect::sized(kit::Left{r.left}, kit::Top{r.top}, kit::Width{std::max(width, minWidth_)},
                                         kit::Height{std::max(height, minHeight_)}));
        return;
    }
    layoutEditor();
}

// Places the text below the status line and right of the margin. The Run button keeps to the right
// edge: in a client area 480 wide it spans 428 to 478.
void TclScriptObj::layoutEditor() {
    kit::Window* window = kitWindow();
    if (window == nullptr) return;
    const kit::Rect client = window->clientRect();
    if (editor_ != nullptr)
        editor_->setRect(kit::Rect::make(kit::Top{statusHeight_}, kit::Left{kMarginWidth}, kit::Bottom{client.bottom},
                                         kit::Right{client.right}));
    if (kit::Control* run = window->control(kEditorRunButton))
        run->setRect(kit::Rect::make(kit::Top{1}, kit::Left{client.right - kRunButtonWidth - 2},
                                     kit::Bottom{statusHeight_ - 1}, kit::Right{client.right - 2}));
    // Counts whole lines: a client height of 320 with a status line of 20 and lines of 12 gives
    // 300 / 12 = 25. A window too low for one line still counts as 1.
    visibleLines_ = std::max(1, (client.height() - statusHeight_) / lineHeight_);
}

void TclScriptObj::paint(const kit::Rect&) {
    if (kit::Window* window = kitWindow()) drawStatusAndMargin(*window);
}

// Clears the whole client area first, so the status line and the margin are drawn again in full on
// each call.
void TclScriptObj::drawStatusAndMargin(kit::Drawable& d) {
    const kit::Rect client = d.clientRect();
    d.clear(backgroundColor);
    // The marker box: filled while the script cannot run as it stands.
    const bool bad = edited || (state & kScriptRunnable) == 0;
    d.setPen(kit::Pen{});
    d.setBrush(kit::Brush{kit::BrushPattern::solid, bad ? kit::colors::red : kit::colors::green});
    // Centres the box in the status line: with a height of 20 it starts at 6.
    const int boxTop = (statusHeight_ - kStatusBoxSize) / 2;
    d.drawRect(
        kit::Rect::sized(kit::Left{4}, kit::Top{boxTop}, kit::Width{kStatusBoxSize}, kit::Height{kStatusBoxSize}));
    d.setFont(kit::Font{"helvetica", 9, kit::fontstyle::plain});
    d.setForeColor(kit::colors::black);
    d.setOpaqueText(false);
    d.drawText(8 + kStatusBoxSize, statusHeight_ - 6, statusText());
    d.drawLine(kit::Point{static_cast<std::int16_t>(statusHeight_ - 1), 0},
               kit::Point{static_cast<std::int16_t>(statusHeight_ - 1), client.right});
    // The margin: a box beside every code line, filled when marked.
    for (std::size_t i = static_cast<std::size_t>(firstLine_); i < lineTable_.size(); ++i) {
        if (lineTable_[i] < 0) continue;
        const int top = statusHeight_ + (static_cast<int>(i) - firstLine_) * lineHeight_ + (lineHeight_ - 6) / 2;
        // Boxes go downwards, so the first one below the client area ends the loop.
        if (top > client.bottom) break;
        const bool marked = (lineTable_[i] & kLineMark) != 0;
        d.setPen(kit::Pen{1, kit::PenPattern::solid, kit::colors::gray});
        d.setBrush(kit::Brush{marked ? kit::BrushPattern::solid : kit::BrushPattern::hollow, kit::colors::gray});
        d.drawRect(kit::Rect::sized(kit::Left{4}, kit::Top{top}, kit::Width{6}, kit::Height{6}));
    }
}

// ---------------------------------------------------------------------------------------------
// KOLVScript

void KOLVScript::onCreate(kit::Window& window) {
    // Uses the window passed in, because kitWindow() may still be null at this point;
    // updateTriggerMenu works through kitWindow() and so follows the base class's set-up.
    for (const TriggerCommand& t : kTriggerCommands) window.setMenuChecked(t.command, (triggerMask & t.bit) != 0);
    TclScriptObj::onCreate(window);
    updateTriggerMenu();
}

// Toggles a trigger without marking the text edited; commands that are no trigger go to the base
// class. A read-only script keeps its mask and its check marks.
void KOLVScript::onCommand(std::int32_t tag, bool shift, bool control) {
    const std::uint32_t bit = triggerBit(tag);
    if (bit == 0) {
        TclScriptObj::onCommand(tag, shift, control);
        return;
    }
    if (readOnly) return;
    // Flips this one bit and leaves the other triggers alone; the check mark is then taken from
    // the new mask, so menu and mask agree.
    triggerMask ^= bit;
    if (kit::Window* window = kitWindow()) window->setMenuChecked(tag, (triggerMask & bit) != 0);
    // The same call that ends applyEditorText, so a changed mask is passed on like a changed text.
    editorApplied();
    if (owner != nullptr) owner->setDocumentModified(1);
}

// Brings the menu in line with readOnly and triggerMask. Commands of the other kind of menu are
// included, since the table covers items and documents together.
void KOLVScript::updateTriggerMenu() {
    kit::Window* window = kitWindow();
    if (window == nullptr) return;
    for (const TriggerCommand& t : kTriggerCommands) {
        window->setMenuEnabled(t.command, readOnly == 0);
        window->setMenuChecked(t.command, (triggerMask & t.bit) != 0);
    }
}

// ---------------------------------------------------------------------------------------------
// The text dialog of `ask text`

namespace {

constexpr int kTextAccept = 1;
constexpr int kTextCancel = 2;
constexpr int kTextEdit = 3;
constexpr int kTextPrompt = 4;

// Carries the texts into the modal dialog and the answer out. It lives on runTextDialog's stack
// for as long as the dialog runs, and textDialogEvent reaches it as the window's appData.
struct TextDialogState {
    std::string prompt;
    std::string initial;
    // Stays empty unless OK is pressed, so a cancelled dialog differs from an accepted empty text.
    std::optional<std::string> answer;
};

bool gTextDialogOpen = false;
// The result of the last finished dialog, which is empty again after a cancelled one.
std::optional<std::string> gLastTextAnswer;

// clang-format off
constexpr kit::ControlRow kTextDialogControls[] = {
    {kit::ControlType::staticText, kTextPrompt, kit::sized(10, 8, 380, 34), ""},
    {kit::ControlType::textView, kTextEdit, kit::sized(10, 46, 380, 166), "", 0, {"times", 9, kit::fontstyle::plain}},
    {kit::ControlType::pushButton, kTextAccept, kit::sized(220, 222, 80, 26), "OK", kit::ctlflag::defaultButton},
    {kit::ControlType::pushButton, kTextCancel, kit::sized(310, 222, 80, 26), "Cancel"},
};
// clang-format on
static_assert(IdCheck<firstIdClash(kTextDialogControls)>::value);

kit::WindowDef textDialogDef() {
    return kit::modalDialog(kit::sized(120, 120, 400, 260), "Kolvane", kTextDialogControls);
}

// Fills the controls on create and ends the modal run on OK, Cancel or close. Only OK writes the
// answer.
long textDialogEvent(kit::Window& window, kit::Event& event) {
    auto* state = static_cast<TextDialogState*>(window.appData());
    if (state == nullptr) return 0;
    switch (event.type) {
        case kit::EventType::create:
            if (kit::Control* prompt = window.control(kTextPrompt)) prompt->setText(state->prompt);
            if (kit::Control* edit = window.control(kTextEdit)) {
                std::string text;
                std::string_view rest = state->initial;
                std::string_view line;
                bool first = true;
                // Brings the initial text to plain line feeds and drops one line end at its end.
                while (nextScriptLine(rest, line)) {
                    if (!first) text += '\n';
                    text.append(line);
                    first = false;
                }
                edit->setText(text);
            }
            return 0;
        case kit::EventType::control:
            switch (event.controlEvent.id) {
                case kTextAccept: {
                    const kit::Control* edit = window.control(kTextEdit);
                    // A copy held in a local, because the line views in the loop below point into
                    // it.
                    const std::string typed = edit != nullptr ? edit->text() : std::string();
                    std::string text;
                    for (std::string_view line : editorLines(typed)) {
                        text.append(line);
                        text += '\n';
                    }
                    // Takes off the line feed added after the last line, so "a\r\nb" is answered
                    // as "a\nb". The test is needed because pop_back on an empty string is
                    // undefined. Bytes of 128 and above are kept here, unlike in applyEditorText.
                    if (!text.empty()) text.pop_back();
                    state->answer = text;
                    window.endModal(1);
                    return 0;
                }
                case kTextCancel: window.endModal(0); return 0;
                default: return 0;
            }
        case kit::EventType::close: window.endModal(0); return 0;
        default: return 0;
    }
}

}  // namespace

// Blocks in the modal loop until the dialog ends. The result is empty after Cancel or close, and
// also without an application.
std::optional<std::string> runTextDialog(const std::string& prompt, const std::string& initial) {
    // Events still run during the modal loop, so a script can ask again while a dialog is open.
    // Such a call opens no second dialog and gets the answer of the last finished one.
    if (gTextDialogOpen) return gLastTextAnswer;
    kit::App* app = kit::App::current();
    if (app == nullptr) return std::nullopt;
    TextDialogState state{prompt, initial, std::nullopt};
    gTextDialogOpen = true;
    app->runModal(textDialogDef(), textDialogEvent, &state);
    gTextDialogOpen = false;
    gLastTextAnswer = state.answer;
    return state.answer;
}

}  // namespace kolv
