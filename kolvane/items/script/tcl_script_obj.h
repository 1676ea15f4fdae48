// Script objects: TclScriptObj holds a Tcl script of a document or watch item with its trigger
// mask, run state, last error and script-static variables; KOLVScript is the program's script
// class with the event dispatch of documents and items.
#pragma once

#include <cstdint>
#include <string>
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
    void markEdited() { edited = 1; }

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

protected:
    // Where the editor (when it exists) takes its pending changes from.
    virtual void applyEditorText() { edited = 0; }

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
};

// Set while a key-press script runs, so that key handlers do not start another.
extern bool gKeyEventRunning;

}  // namespace kolv
