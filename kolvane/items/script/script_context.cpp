// The script context stack: three parallel arrays of 64 entries and the current context mirrored.
#include "kolvane/items/script/script_context.h"

#include <array>
#include <memory>

#include "kolvane/bus/bus_state.h"
#include "kolvane/bus/progress_dialog.h"
#include "kolvane/items/script/tcl_binding.h"
#include "kolvane/items/script/tcl_script_obj.h"

namespace kolv {

BaseObj* gScriptContext = nullptr;
std::int32_t gScriptContextFlags = -1;
BaseObj* gProgressHolder = nullptr;

namespace {

std::array<BaseObj*, kScriptContextDepth> gObjects{};
std::array<TclScriptObj*, kScriptContextDepth> gScripts{};
std::array<std::int32_t, kScriptContextDepth> gBits{};
// Index of the top entry in the three arrays, so the stack is full at 63 and slots above it are
// not read.
std::int32_t gTop = -1;

// Copies the top entry into the two globals. Push, pop and restore end with it, so a script also
// hears becameCurrent when an inner entry above it goes away.
void makeCurrent() {
    if (gTop < 0) {
        gScriptContext = nullptr;
        gScriptContextFlags = -1;
        return;
    }
    gScriptContext = gObjects[gTop];
    gScriptContextFlags = gBits[gTop];
    if (gScripts[gTop]) gScripts[gTop]->becameCurrent();
}

}  // namespace

std::uint16_t pushScriptContext(BaseObj* object, std::int32_t bits, TclScriptObj* script, std::int32_t* depth) {
    // With 64 entries gTop is 63 and the push is refused before anything changes; depth is then
    // left unwritten.
    if (gTop >= kScriptContextDepth - 1) return ERR_TCL_NESTED;
    if (depth) *depth = gTop;
    ++gTop;
    gObjects[gTop] = object;
    gScripts[gTop] = script;
    gBits[gTop] = bits;
    makeCurrent();
    return 0;
}

int popScriptContext() {
    if (gTop < 0) {
        gScriptContext = nullptr;
        gScriptContextFlags = -1;
        return 0;
    }
    // This has to look at gObjects[gTop] before the entry is cleared. A null holder also releases
    // the hold, so if forgetScriptContext dropped the holder, the next pop still turns auto-close
    // back on.
    if (busState().progressAutoClose == 0 && (!gProgressHolder || gProgressHolder == gObjects[gTop])) {
        gProgressHolder = nullptr;
        busState().progressAutoClose = 1;
    }
    gObjects[gTop] = nullptr;
    gScripts[gTop] = nullptr;
    --gTop;
    makeCurrent();
    return 1;
}

void restoreScriptContext(std::int32_t depth) {
    // A successful push reports at most 62, the old top below the 64th entry, which is why 63 is
    // refused. With gTop 5 and depth 2, entries 3 to 5 are cleared and entry 2 becomes current.
    if (depth < -1 || depth > kScriptContextDepth - 2) return;
    for (std::int32_t i = depth + 1; i <= gTop; ++i) {
        gObjects[i] = nullptr;
        gScripts[i] = nullptr;
    }
    gTop = depth;
    makeCurrent();
}

// Entries are blanked in place and gTop stays, so depths handed out by earlier pushes remain
// valid. The loop reads each script's owner, so call this while the stacked scripts still exist.
void forgetScriptContext(const BaseObj* object) {
    if (!object) return;
    if (gScriptContext == object) gScriptContext = nullptr;
    if (gProgressHolder == object) gProgressHolder = nullptr;
    for (std::int32_t i = 0; i <= gTop; ++i) {
        if (gObjects[i] == object) gObjects[i] = nullptr;
        // A script owned by the object goes with it, as does a script object itself.
        if (gScripts[i] && (gScripts[i]->owner == object || static_cast<const BaseObj*>(gScripts[i]) == object))
            gScripts[i] = nullptr;
    }
}

bool isOnScriptContextStack(const BaseObj* object, std::int32_t bits) {
    // An entry pushed with bits 0 matches no mask, so tellObj entries are passed over.
    for (std::int32_t i = gTop; i >= 0; --i)
        if (gObjects[i] == object && (gBits[i] & bits) != 0) return true;
    return false;
}

std::int32_t scriptContextTop() { return gTop; }

TclScriptObj* innermostScript() {
    for (std::int32_t i = gTop; i >= 0; --i)
        if (gScripts[i]) return gScripts[i];
    return nullptr;
}

struct ScopedScriptContext::Saved {
    std::array<BaseObj*, kScriptContextDepth> objects;
    std::array<TclScriptObj*, kScriptContextDepth> scripts;
    std::array<std::int32_t, kScriptContextDepth> bits;
    std::int32_t top;
    BaseObj* context;
    std::int32_t flags;
    BaseObj* holder;
};

ScopedScriptContext::ScopedScriptContext()
    : saved_(new Saved{gObjects, gScripts, gBits, gTop, gScriptContext, gScriptContextFlags, gProgressHolder}) {
    // gBits needs no reset, because nothing is read from it while gTop is -1.
    gObjects.fill(nullptr);
    gScripts.fill(nullptr);
    gTop = -1;
    gScriptContext = nullptr;
    gScriptContextFlags = -1;
    gProgressHolder = nullptr;
}

ScopedScriptContext::~ScopedScriptContext() {
    gObjects = saved_->objects;
    gScripts = saved_->scripts;
    gBits = saved_->bits;
    gTop = saved_->top;
    gScriptContext = saved_->context;
    gScriptContextFlags = saved_->flags;
    gProgressHolder = saved_->holder;
    delete saved_;
}

}  // namespace kolv
