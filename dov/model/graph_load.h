// Loading into the graph: the wini compiler's instructions while a ".wini" or ".i2c" file
// compiles, and files of the older saved format (".dov").
#pragma once

#include <cstdint>
#include <string>

namespace dov {

// The owner sink of winiCompileFile while the view loads a file.
void OnWiniInstruction(int32_t moduleId, int32_t instance, int32_t address, uint32_t code, int32_t mask, int32_t data);
// Reads an old ".dov" file into the graph (the view sets gFileLoading around it).
void ReadDovCompatibilityFile(const std::string& path);

}  // namespace dov
