// Script objects: runs with the context stack, failure reports and their pause, script-static
// variables, and KOLVScript's event dispatch.
#include "kolvane/items/script/tcl_script_obj.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "kolvane/framework/services/report_error.h"
#include "kolvane/items/script/script_context.h"
#include "kolvane/items/script/tcl_binding.h"
#include "platform/win/clock.h"

namespace kolv {

// Raised by onKeyPressed around its run and tested by raiseKeyPressed, so a key that arrives while
// a key script is still evaluating starts nothing.
bool gKeyEventRunning = false;

namespace {

// The scripts running now, outermost first (runs nest). A script object deleted while its run is
// under way is marked, so that the run ends without touching it.
struct RunningScript {
    TclScriptObj* script;
    const BaseObj* owner;
    bool deleted;
};
// Works as a stack: runEvent pushes one entry per run and cuts the vector back to its old size
// afterwards. One script object can appear more than once when its runs nest.
std::vector<RunningScript> gRunning;

constexpr std::size_t kEventValueLimit = 127;
constexpr std::size_t kErrorBoxTextLimit = 189;

// The write trace of a static variable: the innermost running script keeps the new value.
char* staticWritten(void*, Tcl_Interp*, const char* name1, const char*, int) {
    // Storing through the innermost script lets scripts use the same static name with separate
    // values. A null return tells Tcl that the write succeeded.
    TclScriptObj* script = innermostScript();
    if (!script || !name1 || !gTcl.getVar2) return nullptr;
    const char* value = gTcl.getVar2(gTclInterp, name1, nullptr, kTclGlobalOnly);
    if (value) script->storeStatic(name1, value);
    return nullptr;
}

// Only single bits have a name. A combination such as 6 (read and write), or the named and
// key-press bits, gives null, and KOLVScript::runEvent then runs nothing.
const char* eventName(std::int32_t bits) {
    switch (bits) {
        case kEventUserRun: return "userRun";
        case kEventRead: return "read";
        case kEventWrite: return "write";
        case kEventPropChange: return "propChange";
        case kEventOpen: return "open";
        case kEventClose: return "close";
        case kEventSave: return "save";
        case kEventAutoReadChange: return "autoReadChange";
        default: return nullptr;
    }
}

bool blank(const std::string& text) {
    // The unsigned char parameter matters: std::isspace is undefined for negative values, which
    // bytes of 128 and above would become where char is signed. An empty text counts as blank.
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

// Sets the global `event` for a run and puts the previous value back afterwards.
class EventVariable {
public:
    explicit EventVariable(const char* value) {
        if (gTcl.getVar2) {
            const char* old = gTcl.getVar2(gTclInterp, "event", nullptr, kTclGlobalOnly);
            // Copied before the variable is set below, because Tcl may free the old string when
            // the value changes.
            if (old) previous_ = std::string(old).substr(0, kEventValueLimit);
        }
        if (gTcl.setVar) gTcl.setVar(gTclInterp, "event", value, kTclGlobalOnly);
    }
    ~EventVariable() {
        if (!previous_.empty() && gTcl.setVar) gTcl.setVar(gTclInterp, "event", previous_.c_str(), kTclGlobalOnly);
    }
    EventVariable(const EventVariable&) = delete;
    EventVariable& operator=(const EventVariable&) = delete;

private:
    std::string previous_;
};

}  // namespace

TclScriptObj::TclScriptObj(BaseObj* scriptOwner) : owner(scriptOwner) {
    tag = kTagScriptObj;
    flags = (flags | 8) & ~0x100u;
}

TclScriptObj::~TclScriptObj() {
    // Every entry is marked, not just the last, since each nested runEvent of this object checks
    // its own entry after the evaluation returns.
    for (RunningScript& run : gRunning)
        if (run.script == this) run.deleted = true;
    // The editor goes first, its text kept: its window must not outlive the object it edits.
    closeWindow();
    forgetScriptContext(this);
    disposeStatics();
}

void TclScriptObj::setScriptText(const std::string& text) {
    if (text.empty() || blank(text)) {
        scriptText.clear();
        return;
    }
    scriptText = text;
    // Adds the bit without clearing kScriptFailed, so after a failure the state goes from 1 to 3:
    // new text may run at once, without waiting out the pause.
    state |= kScriptRunnable;
}

std::size_t TclScriptObj::getScriptLength() {
    // Pending editor text is taken over first, so the length is that of what the user sees.
    if (edited) applyEditorText();
    return blank(scriptText) ? 0 : scriptText.size();
}

std::uint16_t TclScriptObj::addStatic(const std::string& name, const std::string& initial) {
    if (!gTclInterp || !gTcl.setVar || name.empty()) return 100;
    // A name already known keeps its value. If a first run declares n as 0 and sets it to 5, the
    // trace stores 5; the next run restores 5, and declaring n as 0 again changes nothing.
    for (const Static& s : statics_)
        if (s.name == name) return 0;
    statics_.push_back({name, initial});
    gTcl.setVar(gTclInterp, name.c_str(), initial.c_str(), 0);
    if (gTcl.traceVar) gTcl.traceVar(gTclInterp, name.c_str(), kTclTraceWrites, staticWritten, nullptr);
    return 0;
}

void TclScriptObj::disposeStatics() {
    // Must come before the clear, as the names in the list are what the traces are removed by.
    untraceStatics();
    statics_.clear();
}

void TclScriptObj::storeStatic(const std::string& name, const std::string& value) {
    for (Static& s : statics_)
        if (s.name == name) s.value = value;
}

// The pointer goes into statics_, so it is valid only until a static is added or the list is
// disposed of.
const std::string* TclScriptObj::staticValue(const std::string& name) const {
    for (const Static& s : statics_)
        if (s.name == name) return &s.value;
    return nullptr;
}

void TclScriptObj::restoreStatics() {
    if (!gTclInterp || !gTcl.setVar) return;
    for (const Static& s : statics_) {
        if (s.name.empty()) continue;
        gTcl.setVar(gTclInterp, s.name.c_str(), s.value.c_str(), 0);
        if (gTcl.traceVar) gTcl.traceVar(gTclInterp, s.name.c_str(), kTclTraceWrites, staticWritten, nullptr);
    }
}

void TclScriptObj::untraceStatics() {
    if (!gTclInterp || !gTcl.untraceVar) return;
    // Tcl removes a trace only when flags, procedure and client data match those given to
    // traceVar, so these arguments must change together with the ones there.
    for (const Static& s : statics_)
        gTcl.untraceVar(gTclInterp, s.name.c_str(), kTclTraceWrites, staticWritten, nullptr);
}

int TclScriptObj::runEvent(std::int32_t bits) {
    if (edited) applyEditorText();
    if ((state & kScriptRunnable) && hasScript() && tclReady()) {
        std::int32_t depth = -1;
        // The depth received here is what restoreScriptContext needs; every exit after a
        // successful push has to hand it back.
        if (pushScriptContext(owner, bits, this, &depth) != 0) {
            state = kScriptFailed;
            return 0;
        }
        restoreStatics();
        // The text is copied: the script may replace its own text while it runs.
        const std::string text = scriptText;
        const std::size_t run = gRunning.size();
        gRunning.push_back({this, owner, false});
        const int result = gTcl.globalEval(gTclInterp, text.c_str());
        // Looked up again by index, because nested runs may have grown the vector and moved its
        // entries. Read before the resize drops the entry.
        const bool deleted = gRunning[run].deleted;
        gRunning.resize(run);
        if (deleted) {
            // The object is gone here, so only locals may be used; its destructor has already
            // disposed of the statics.
            restoreScriptContext(depth);
            return 0;
        }
        untraceStatics();
        int ran = 1;
        if (result == kTclError) {
            ran = 0;
            const std::string message = tclResult();
            const bool wasQuiet = (state & kScriptFailed) == 0;
            lastError = message.substr(0, kMaxErrorText);
            // A user's run always reports its failure. An event's failure is reported only if the
            // failed bit was clear and there is a message, which keeps frequent events from
            // opening a box each time.
            if (bits == kEventUserRun || (wasQuiet && !message.empty())) {
                beep();
                showErrorBox("Error: " + message.substr(0, kErrorBoxTextLimit) + ".");
            }
            lastErrorTime = win::nowMs();
            state = kScriptFailed;
            if (owner) owner->invalidate(0, 0);
        } else {
            lastError.clear();
            state = kScriptRunnable;
        }
        restoreScriptContext(depth);
        return ran;
    }
    // With a failure at 10000 ms, an event at 15000 is still ignored, as the difference must
    // exceed 5000. One at 15001 makes the script runnable, and the event after that runs it.
    if ((state & kScriptRunnable) == 0 && win::nowMs() - lastErrorTime > kErrorPauseMs) {
        // Silent long enough: the next event may run the script again; this one does not.
        lastError.clear();
        state = kScriptRunnable;
        if (owner) owner->invalidate(0, 0);
    }
    return 0;
}

bool scriptRunsInside(const BaseObj& object) {
    for (const RunningScript& run : gRunning) {
        // The owner of a deleted script may be gone as well, so its pointer is not followed.
        if (run.deleted) continue;
        // The walk starts at the owner itself, so an object counts as being inside itself.
        for (const BaseObj* o = run.owner; o; o = o->parent())
            if (o == &object) return true;
    }
    return false;
}

KOLVScript::KOLVScript(BaseObj* scriptOwner) : TclScriptObj(scriptOwner) {
    triggerMask |= kEventRead | kEventWrite | kEventPropChange;
}

void KOLVScript::setTriggerMask(std::uint32_t mask) {
    // The user-run bit cannot be removed: taking 14 from 15 leaves 1, while taking all 15 gives 0,
    // which turns back into 15.
    triggerMask = mask == 0 ? 15u : (mask | kEventUserRun);
    updateTriggerMenu();
}

int KOLVScript::runEvent(std::int32_t bits) {
    // Every bit passed must be in the mask. With mask 15, an open event (16) leaves 16 after the
    // masking and is refused.
    if (bits <= 0 || (static_cast<std::uint32_t>(bits) & ~triggerMask) != 0) return 0;
    if (!gTclInterp || !gTcl.setVar) return 0;
    const char* name = eventName(bits);
    if (!name) return 0;
    // Stops a script that handles this event from triggering itself again through its own owner.
    if (bits == kEventAutoReadChange && isOnScriptContextStack(owner, kEventAutoReadChange)) return 0;
    // Must stay a named local: it holds `event` for the whole run and is destroyed only after the
    // base class has returned.
    EventVariable event(name);
    return TclScriptObj::runEvent(bits);
}

int KOLVScript::runNamedEvent(const std::string& name) {
    if (name.empty() || !gTclInterp || !gTcl.setVar) return 0;
    EventVariable event(name.c_str());
    // Calls the base version directly, since this class's runEvent would refuse a bit without a
    // fixed name. The trigger mask is therefore not consulted.
    return TclScriptObj::runEvent(kEventNamed);
}

int KOLVScript::onKeyPressed(char character) {
    if (!gTclInterp || !gTcl.setVar) return 0;
    gKeyEventRunning = true;
    const char key[2] = {character, 0};
    // Set before the run so the script can read the key; unlike `event`, it is not put back
    // afterwards.
    gTcl.setVar(gTclInterp, "thePressedKey", key, kTclGlobalOnly);
    EventVariable event("keyPressed");
    const int result = TclScriptObj::runEvent(kEventKeyPressed);
    gKeyEventRunning = false;
    return result;
}

int raiseKeyPressed(KOLVScript* script, std::int32_t key) {
    // Key 0 is excluded because it would make an empty string, and values above 255 would be cut
    // to another character by the cast.
    if (script == nullptr || gKeyEventRunning || key < 1 || key > 255) return 0;
    return script->onKeyPressed(static_cast<char>(key));
}

}  // namespace kolv
