// The script context: the object the program commands and traced variables act on, with a stack of
// saved contexts for nested runs and tellObj blocks, and the progress-window hold of a tellObj block.
#pragma once

#include <cstdint>

namespace kolv {

class BaseObj;
class TclScriptObj;

inline constexpr int kScriptContextDepth = 64;

extern BaseObj* gScriptContext;
extern std::int32_t gScriptContextFlags;  // -1 when the stack is empty, 0 for a tellObj entry
// The object whose tellObj block holds the progress window open, or null.
extern BaseObj* gProgressHolder;

// Pushes (object, bits, script): 0, or 1203 when 64 entries are on the stack. depth gets the old
// top index for restoreScriptContext.
std::uint16_t pushScriptContext(BaseObj* object, std::int32_t bits, TclScriptObj* script, std::int32_t* depth);
// Pops the top entry (releasing the progress-window hold it took): 1, or 0 when the stack was empty.
int popScriptContext();
// Sets the top index to depth (-1 to 62) and makes that entry current; other values change nothing.
void restoreScriptContext(std::int32_t depth);
// An object being deleted stops being current, and every saved entry naming it is cleared.
void forgetScriptContext(const BaseObj* object);
// Whether an entry from the top down names the object with one of the bits.
bool isOnScriptContextStack(const BaseObj* object, std::int32_t bits);
// The index of the top entry, -1 when empty.
std::int32_t scriptContextTop();
// The script of the innermost entry that has one, or null.
TclScriptObj* innermostScript();

// Takes the whole script context aside for a test and puts it back.
class ScopedScriptContext {
public:
    ScopedScriptContext();
    ~ScopedScriptContext();
    ScopedScriptContext(const ScopedScriptContext&) = delete;
    ScopedScriptContext& operator=(const ScopedScriptContext&) = delete;

private:
    struct Saved;
    Saved* saved_;
};

}  // namespace kolv
