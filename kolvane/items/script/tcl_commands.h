// The commands the binding registers with the interpreter itself.
#pragma once

namespace kolv {

// Registers the built-in commands: ask, answer, tellObj, endTellObj, existsObj, countObjects and
// static. Nothing without an interpreter.
void registerBuiltinCommands();
// Registers the program commands that exist so far (documents, objects, the I2C log, the progress
// window), each with its row in the command table as client data.
void registerProgramCommands();

}  // namespace kolv
