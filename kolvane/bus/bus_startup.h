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

// Makes the parallel-port interface (I2CLpt or I2CLpt2 by the LPT driver's version), the serial
// adapter, the serial board, the dummy interface, the interface-library interface, the USB adapter
// interface and the ECP interface, in this order, each when missing (the serial ones touch no port
// yet); when the bound interface library exports both device-change entries, registers mainWindow
// with it. The error texts of 1232 to 1235 then come from the parallel-port, USB,
// interface-library and ECP objects.
void createBusInterfaces(void* mainWindow);

// Closes the progress window and unloads every data library.
void unloadDataLibraries();
// Deletes the interfaces in the order parallel port, USB, ECP, serial adapter, serial board,
// dummy, interface library.
void deleteBusInterfaces();

}  // namespace kolv
