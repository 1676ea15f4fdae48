// The Tcl library loaded at run time and its interpreter.
#include "kolvane/items/script/tcl_binding.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

#include "kolv/error_codes.h"
#include "kolvane/framework/services/report_error.h"
#include "platform/win/dynamic_library.h"

namespace kolv {

Tcl_Interp* gTclInterp = nullptr;
TclApi gTcl;

namespace {

win::DynamicLibrary gTclModule;

constexpr const char* kTclLibrary = "libtcl8.6.so";

// Tcl cannot start again in a process once it was finalised; a library that stays mapped is
// finalised at the process's end instead, so that scripting can be unbound and bound again (a
// second application in one process, as tests make).
bool gTclPinned = false;
void (*gTclFinalize)() = nullptr;

void finalizeTclAtExit() {
    if (gTclFinalize) gTclFinalize();
}

template <typename Function>
void resolve(Function& out, const char* name) {
    out = gTclModule.function<Function>(name);
}

}  // namespace

std::uint16_t initTcl() {
    if (gTclModule.isLoaded()) return 0;
    const char* other = std::getenv("KOLV_TCL_LIBRARY");
    const std::string path = other && *other ? other : kTclLibrary;
    if (gTclModule.load(path) != 0) {
        reportError(ERR_TCL_NOT_LOADED, 108);
        return 108;
    }
    // Tcl's allocator keeps memory in the library's own data after Tcl_Finalize (a channel's
    // buffer block once any channel was written): the library stays mapped when it is freed, so
    // that this memory stays Tcl's rather than stranded.
    if (void* pinned = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) {
        dlclose(pinned);
        if (!gTclPinned) {
            gTclFinalize = gTclModule.function<void (*)()>("Tcl_Finalize");
            if (gTclFinalize) std::atexit(finalizeTclAtExit);
        }
        gTclPinned = true;
    }
    // Tcl finds its encodings and initialises its subsystems from here; no script runs.
    if (auto findExecutable = gTclModule.function<void (*)(const char*)>("Tcl_FindExecutable")) findExecutable(nullptr);
    resolve(gTcl.createInterp, "Tcl_CreateInterp");
    if (!gTcl.createInterp) return ERR_TCL_NO_ENTRY;
    gTclInterp = gTcl.createInterp();
    if (!gTclInterp) return ERR_TCL_NO_INTERP;
    resolve(gTcl.createCommand, "Tcl_CreateCommand");
    resolve(gTcl.traceVar, "Tcl_TraceVar");
    resolve(gTcl.untraceVar, "Tcl_UntraceVar");
    resolve(gTcl.globalEval, "Tcl_GlobalEval");
    resolve(gTcl.setVar, "Tcl_SetVar");
    resolve(gTcl.setVar2, "Tcl_SetVar2");
    resolve(gTcl.getVar2, "Tcl_GetVar2");
    resolve(gTcl.unsetVar, "Tcl_UnsetVar");
    resolve(gTcl.getStringResult, "Tcl_GetStringResult");
    resolve(gTcl.setResult, "Tcl_SetResult");
    resolve(gTcl.asyncCreate, "Tcl_AsyncCreate");
    resolve(gTcl.asyncMark, "Tcl_AsyncMark");
    resolve(gTcl.asyncDelete, "Tcl_AsyncDelete");
    resolve(gTcl.limitSetCommands, "Tcl_LimitSetCommands");
    resolve(gTcl.limitTypeSet, "Tcl_LimitTypeSet");
    resolve(gTcl.limitTypeReset, "Tcl_LimitTypeReset");
    resolve(gTcl.getTime, "Tcl_GetTime");
    resolve(gTcl.limitSetTime, "Tcl_LimitSetTime");
    if (!gTcl.globalEval || !gTcl.setVar || !gTcl.setVar2 || !gTcl.getVar2) return ERR_TCL_NO_ENTRY;
    return 0;
}

void exitTcl() {
    if (!gTclModule.isLoaded()) return;
    if (Tcl_Interp* interp = gTclInterp) {
        // Cleared first: the delete procedures of the commands and the traces see the interpreter
        // going and stay quiet.
        gTclInterp = nullptr;
        if (auto deleteInterp = gTclModule.function<void (*)(Tcl_Interp*)>("Tcl_DeleteInterp")) deleteInterp(interp);
    }
    gTcl = TclApi{};
    // Tcl keeps caches and thread data for the process's life unless it is finalised before the
    // library goes: at the process's end when the library stays, else now.
    if (!gTclPinned) {
        if (auto finalize = gTclModule.function<void (*)()>("Tcl_Finalize")) finalize();
    }
    gTclModule.unload();
}

bool tclReady() { return gTclInterp && gTcl.globalEval; }

std::string tclResult() {
    if (!gTclInterp || !gTcl.getStringResult) return {};
    const char* text = gTcl.getStringResult(gTclInterp);
    return text ? text : "";
}

void tclSetResult(const std::string& text) {
    if (!gTclInterp || !gTcl.setResult) return;
    // TCL_VOLATILE: Tcl copies the text.
    gTcl.setResult(gTclInterp, const_cast<char*>(text.c_str()), reinterpret_cast<void (*)(char*)>(1));
}

bool tclCreateCommand(const char* name, TclApi::CmdProc proc) {
    if (!gTclInterp || !gTcl.createCommand) return false;
    return gTcl.createCommand(gTclInterp, name, proc, nullptr, nullptr) != nullptr;
}

}  // namespace kolv
