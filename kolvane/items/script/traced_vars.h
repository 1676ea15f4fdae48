// The traced variables: global Tcl variables whose reads and writes reach the properties of the
// current script context (an item, its document, its window) or the program's state, and the
// globals start-up sets after the data libraries.
#pragma once

#include <string>

namespace kolv {

inline constexpr const char* kKolvVersion = "030202";

// Puts the read, write and unset traces on the 53 variables. Nothing without an interpreter.
void registerTraces();
// Creates the array variables (initValue, initPriority, dpyLabel, dpyLabelValue, arrayValue),
// sets dalDir to the data libraries' folder (unset for an empty one) and kolvVersion.
void setGlobals(const std::string& libraryFolder);

}  // namespace kolv
