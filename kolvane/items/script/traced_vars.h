// The traced variables: global Tcl variables whose reads and writes reach the properties of the
// current script context (an item, its document, its window) or the program's state, and the
// globals start-up sets after the data libraries.
#pragma once

#include <string>

namespace kolv {

// A variable that reaches a property of the watch item that is the script context. The items add
// their property table's script names before main; a name already traced (name reaches any object)
// keeps its first reach. The name must outlive the program.
void addItemVariable(const char* name);
// Whether the name is traced (after an addItemVariable or as the program's own variable).
bool isTracedVariable(const char* name);

inline constexpr const char* kKolvVersion = "030202";

// Puts the read, write and unset traces on the traced variables. Nothing without an interpreter.
void registerTraces();
// Creates the array variables (initValue, initPriority, dpyLabel, dpyLabelValue, arrayValue),
// sets dalDir to the data libraries' folder (unset for an empty one) and kolvVersion.
void setGlobals(const std::string& libraryFolder);

}  // namespace kolv
