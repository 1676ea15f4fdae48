// The binding to the Tcl library: loaded at run time, one interpreter for the whole process, and
// the entry points resolved by name. Without Tcl the program runs fully; scripts just never run.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "kolvane/framework/services/error_codes.h"

struct Tcl_Interp;

namespace kolv {

// The entry points Kolvane calls; each may be null and every caller tests it first.
struct TclApi {
    using ClientData = void*;
    using CmdProc = int (*)(ClientData, Tcl_Interp*, int argc, const char* argv[]);
    using CmdDeleteProc = void (*)(ClientData);
    using VarTraceProc = char* (*)(ClientData, Tcl_Interp*, const char* name1, const char* name2, int flags);

    Tcl_Interp* (*createInterp)() = nullptr;
    void* (*createCommand)(Tcl_Interp*, const char* name, CmdProc proc, ClientData data,
                           CmdDeleteProc deleteProc) = nullptr;
    int (*traceVar)(Tcl_Interp*, const char* name, int flags, VarTraceProc proc, ClientData data) = nullptr;
    void (*untraceVar)(Tcl_Interp*, const char* name, int flags, VarTraceProc proc, ClientData data) = nullptr;
    int (*globalEval)(Tcl_Interp*, const char* script) = nullptr;
    const char* (*setVar)(Tcl_Interp*, const char* name, const char* value, int flags) = nullptr;
    const char* (*setVar2)(Tcl_Interp*, const char* name1, const char* name2, const char* value, int flags) = nullptr;
    const char* (*getVar2)(Tcl_Interp*, const char* name1, const char* name2, int flags) = nullptr;
    int (*unsetVar)(Tcl_Interp*, const char* name, int flags) = nullptr;
    const char* (*getStringResult)(Tcl_Interp*) = nullptr;
    void (*setResult)(Tcl_Interp*, char* text, void (*freeProc)(char*)) = nullptr;
    // For interrupting a running script from outside (a signal).
    using AsyncProc = int (*)(ClientData, Tcl_Interp*, int code);
    void* (*asyncCreate)(AsyncProc proc, ClientData data) = nullptr;
    void (*asyncMark)(void* handler) = nullptr;
    void (*asyncDelete)(void* handler) = nullptr;
    void (*limitSetCommands)(Tcl_Interp*, int commandLimit) = nullptr;
    void (*limitTypeSet)(Tcl_Interp*, int type) = nullptr;
    void (*limitTypeReset)(Tcl_Interp*, int type) = nullptr;
    // Tcl's time: seconds and microseconds of the wall clock.
    struct Time {
        long sec;
        long usec;
    };
    void (*getTime)(Time* now) = nullptr;
    void (*limitSetTime)(Tcl_Interp*, Time* limit) = nullptr;
};

// Tcl's own numbers that the binding uses.
inline constexpr int kTclOk = 0;
inline constexpr int kTclError = 1;
inline constexpr int kTclGlobalOnly = 1;
inline constexpr int kTclTraceWrites = 0x20;
inline constexpr int kTclTraceUnsets = 0x40;
inline constexpr int kTclTraceDestroyed = 0x80;
inline constexpr int kTclInterpDestroyed = 0x100;
inline constexpr int kTclLimitCommands = 0x01;
inline constexpr int kTclLimitTime = 0x02;

extern Tcl_Interp* gTclInterp;
extern TclApi gTcl;

// Takes the interpreter aside for a scope, which then runs as when Tcl could not be loaded, and
// puts it back.
class ScopedNoTclInterp {
public:
    ScopedNoTclInterp() : saved_(std::exchange(gTclInterp, nullptr)) {}
    ~ScopedNoTclInterp() { gTclInterp = saved_; }
    ScopedNoTclInterp(const ScopedNoTclInterp&) = delete;
    ScopedNoTclInterp& operator=(const ScopedNoTclInterp&) = delete;

private:
    Tcl_Interp* saved_;
};

// Loads the library (KOLV_TCL_LIBRARY names another file), creates the interpreter and resolves the
// entry points: 0; 108 after an error box when the library cannot be loaded; 1201 for a missing
// entry point; 1200 when no interpreter could be made. Called once at start-up.
std::uint16_t initTcl();
// Deletes the interpreter and frees the library; nothing when it was never loaded. Tcl itself is
// finalised at the process's end (it cannot start again in a process once finalised), so that a
// later initTcl binds it again.
void exitTcl();
// Whether scripts can run: an interpreter and its evaluation entry point exist.
bool tclReady();
// The interpreter's result text (empty without one).
std::string tclResult();
// Sets the interpreter's result to a copy of the text.
void tclSetResult(const std::string& text);
// Registers a command (no client data, no delete procedure); false without Tcl.
bool tclCreateCommand(const char* name, TclApi::CmdProc proc);

}  // namespace kolv
