// The commands the binding registers with the interpreter itself.
#pragma once

namespace kolv {

// Registers the built-in commands (`static` so far); nothing without an interpreter.
void registerBuiltinCommands();

}  // namespace kolv
