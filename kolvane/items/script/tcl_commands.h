// The commands the binding registers with the interpreter itself.
#pragma once

namespace kolv {

// Registers the built-in commands: ask, answer, tellObj, endTellObj, existsObj, countObjects and
// static. Nothing without an interpreter.
void registerBuiltinCommands();
// Registers the 26 program commands, each with its row in the command table as client data. The
// operations on items and documents go through scriptItemOps and scriptDocumentOps.
void registerProgramCommands();

}  // namespace kolv
