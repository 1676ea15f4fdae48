// The commands the binding registers with the interpreter itself.
#pragma once

#include <span>

#include "kolvane/items/script/tcl_binding.h"

namespace kolv {

// Built-in commands come with the interpreter; program commands reach documents, objects, the I2C
// log and the progress window, and a proc that replaces one of them is reported.
enum class TclCommandSet { Builtin, Program };

// One row of the command table: the command's name, its handler, its usage (the command with the
// words it takes) and its set.
struct TclCommand {
    const char* name;
    TclApi::CmdProc handler;
    const char* usage;
    TclCommandSet set;
};

// The command table, in the order of registration.
std::span<const TclCommand> tclCommands();

// Registers the built-in commands (ask, answer, tellObj, ...). Nothing without an interpreter.
void registerBuiltinCommands();
// Registers the program commands, each with its row of the command table as client data. The
// operations on items and documents go through scriptItemAccess and scriptDocumentAccess.
void registerProgramCommands();

}  // namespace kolv
