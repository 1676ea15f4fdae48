// What the application object calls to bring the bus layer up and down: the data libraries, the
// bus interfaces this layer makes, and the teardown.
#pragma once

#include <string>

#include "kolvane/bus/data_type_list.h"

namespace kolv {

// Only while the chain is empty: makes the built-in library (head of the chain and
// gDefaultLibList), then loads every data library of the folder (the current folder when empty)
// and, unless the folder came from "-L", of its "dal" subfolder. Each file library's line goes to
// about. Returns false (and does nothing) when the chain was not empty.
bool loadDataLibraries(const std::string& folder, bool fromCommandLine, const AboutLineFn& about = {});

// Makes the object of every interface kind, in the kinds' table order, each when missing (the
// serial ones touch no port yet; the interface library's registers mainWindow for device changes when
// the bound library exports both device-change entries), then the dummy interface. The failure
// texts of the kinds with their own code (1232 to 1235) then come from their objects.
void createBusInterfaces(void* mainWindow);

// Closes the progress window and unloads every data library.
void unloadDataLibraries();
// Deletes the interfaces in the kinds' table order, then the dummy interface.
void deleteBusInterfaces();

}  // namespace kolv
