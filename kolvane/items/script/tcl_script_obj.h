// Script objects: TclScriptObj holds a Tcl script of a document or watch item with its trigger
// mask, run state, last error and script-static variables; KOLVScript is the program's script
// class with the event dispatch of documents and items.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kolvane/framework/window/window_obj.h"

namespace kolv {

inline constexpr ObjTag kTagScriptObj = kTagScript;

// Event bits of a run and of the trigger mask.
enum ScriptEvent : std::int32_t {
    kEventUserRun = 1,
    kEventRead = 2,
    kEventWrite = 4,
    kEventPropChange = 8,
    kEventOpen = 16,
    kEventClose = 32,
    kEventSave = 64,
    kEventNamed = 128,
    kEventAutoReadChange = 256,
    kEventKeyPressed = 512,
    kEventItem = 1024,
};

// Bits of TclScriptObj::state.
enum ScriptState : std::uint16_t {
    kScriptFailed = 1,    // the last run failed and was reported
    kScriptRunnable = 2,  // the script may run
};

class TclScriptObj : public WindowObj {
public:
    static constexpr std::size_t kMaxErrorText = 255;
    // A failed script stays silent this long before an event may run it again.
    static constexpr std::uint64_t kErrorPauseMs = 5000;

    explicit TclScriptObj(BaseObj* owner);
    ~TclScriptObj() override;

    virtual void updateTriggerMenu() {}
    // Runs the script for the event bits: 1 when it ran without a Tcl error, else 0.
    virtual int runEvent(std::int32_t bits);
    virtual int runNamedEvent(const std::string&) { return 0; }
    virtual void becameCurrent() {}
    virtual void setTriggerMask(std::uint32_t mask) { triggerMask = mask; }
    virtual void addTriggers(std::uint32_t bits) { setTriggerMask(triggerMask | bits); }
    virtual void removeTriggers(std::uint32_t bits) { setTriggerMask(triggerMask & ~bits); }

    // An empty text or one of white space only leaves the object without a script.
    void setScriptText(const std::string& text);
    // 0 for a missing or blank script.
    std::size_t getScriptLength();
    const std::string& getScriptText() const { return scriptText; }
    bool hasScript() const { return !scriptText.empty(); }

    // --- the editor window (script_editor.cpp) ---
    // Brings an open window to the front (1001), else opens one (101 when the kit makes none).
    std::uint16_t createWindow(const kit::Rect& rect) override;
    void onCreate(kit::Window& window) override;
    // Copies the editor's text into the script, then destroys the window.
    void closeWindow() override;
    std::int16_t onClose() override;
    void onCommand(std::int32_t tag, bool shift, bool control) override;
    void onControl(std::int32_t id, const kit::ControlEvent& data) override;
    void onTimer(std::int32_t timerId) override;
    void onSize(std::int32_t width, std::int32_t height) override;
    void paint(const kit::Rect& rect) override;
    // A change in the editor: the edited flag, the document modified, and the change timer.
    void markEdited();
    // The script text from the editor (bytes of 128 and above become blanks): 0, 101.
    std::uint16_t applyEditorText();
    // The editor shows the script text, and the line table follows.
    void loadEditorText();
    // The status line's text.
    std::string statusText() const;
    // One entry per display line: the code line's index, -1 for a blank or comment line; bit 24 a mark.
    const std::vector<std::int32_t>& lineTable() const { return lineTable_; }
    void setLineMark(std::size_t line, bool on);
    kit::Control* editor() const { return editor_; }
    std::int32_t changeTimer() const { return changeTimer_; }

    // Script-static variables (the command `static`): 0, 100 without an interpreter or name.
    std::uint16_t addStatic(const std::string& name, const std::string& initial);
    void disposeStatics();
    // The value the write trace of a static variable stores.
    void storeStatic(const std::string& name, const std::string& value);
    const std::string* staticValue(const std::string& name) const;

    BaseObj* owner = nullptr;
    std::string lastError;
    std::uint64_t lastErrorTime = 0;  // milliseconds of the program's clock
    std::string scriptText;
    std::uint16_t edited = 0;
    std::uint16_t state = kScriptRunnable;
    std::uint32_t triggerMask = kEventUserRun;
    std::uint16_t readOnly = 0;

    static constexpr std::int32_t kLineMark = 1 << 24;
    static constexpr int kChangeDelayMs = 1000;
    static constexpr int kMarginWidth = 14;

protected:
    // The script's text or triggers changed through the editor (the document keeps its own copy).
    virtual void editorApplied() {}
    // The menu bar of the editor (1070 items, 1078 documents).
    virtual kit::MenuTree editorMenuBar() const;
    bool isDocumentScript() const;

private:
    void rebuildLineTable();
    void layoutEditor();
    void drawStatusAndMargin(kit::Drawable& d);

    kit::Control* editor_ = nullptr;
    std::int32_t changeTimer_ = -1;
    std::vector<std::int32_t> lineTable_;
    std::int32_t visibleLines_ = 0;
    std::int32_t firstLine_ = 0;  // the first line the text edit shows
    std::int32_t statusHeight_ = 20;
    std::int32_t minWidth_ = 200;
    std::int32_t minHeight_ = 120;
    std::int32_t lineHeight_ = 13;

private:
    struct Static {
        std::string name;
        std::string value;
    };
    void restoreStatics();
    void untraceStatics();
    std::vector<Static> statics_;
};

class KOLVScript : public TclScriptObj {
public:
    explicit KOLVScript(BaseObj* owner);

    int runEvent(std::int32_t bits) override;
    int runNamedEvent(const std::string& name) override;
    // Mask OR 1, and 15 for 0.
    void setTriggerMask(std::uint32_t mask) override;
    int onKeyPressed(char character);

    void onCreate(kit::Window& window) override;
    void onCommand(std::int32_t tag, bool shift, bool control) override;
    // Enables the trigger items of the editor's menu bar, or disables them while read-only.
    void updateTriggerMenu() override;
};

// Menu commands of the editor.
enum ScriptEditorCommand : std::int32_t {
    kCmdScriptStep = 1072,
    kCmdScriptStepInto = 1073,
    kCmdScriptRun = 1074,
    kCmdTriggerOnRead = 1075,
    kCmdTriggerOnWrite = 1076,
    kCmdTriggerOnPropChange = 1077,
    kCmdTriggerOnOpen = 1080,
    kCmdTriggerOnClose = 1081,
    kCmdTriggerOnSave = 1082,
    kCmdTriggerOnAutoReadChange = 1083,
    kCmdDisposeStatics = 1084,
};
// Controls of the editor window: the scroll bars, the run button, the text edit.
inline constexpr int kEditorVerticalBar = 1;
inline constexpr int kEditorHorizontalBar = 2;
inline constexpr int kEditorRunButton = 3;
inline constexpr int kEditorText = 4;

// The line at the cursor (ending at a line feed or carriage return, a CR LF pair taken as one end),
// of any length, and the cursor moved past its end; false at the end of the text.
bool nextScriptLine(std::string_view& cursor, std::string_view& line);

// The modal text dialog of `ask text`: the edited text (lines joined with line feeds), or none when
// cancelled. While it is open a second call answers the previous answer at once.
std::optional<std::string> runTextDialog(const std::string& prompt, const std::string& initial);

// Set while a key-press script runs, so that key handlers do not start another.
extern bool gKeyEventRunning;
// A key pressed in a document's or item's window: the owner's script runs for it (onKeyPressed),
// unless a key's script is running already. Only keys that are characters (1 to 255) have a text
// for `thePressedKey`; arrows, page and function keys run nothing. 0 when nothing ran.
int raiseKeyPressed(KOLVScript* script, std::int32_t key);

// Whether a script of the object, or of an object inside it, is running now: such an object is
// kept until its scripts have ended (a document's script may close its own document).
bool scriptRunsInside(const BaseObj& object);

}  // namespace kolv
