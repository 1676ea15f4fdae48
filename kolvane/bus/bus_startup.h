// What the application object calls to bring the bus layer up and down: the data libraries (with
// the "-L" argument), the bus interfaces this layer makes, the bus settings, and the teardown.
#pragma once

#include <string>
#include <vector>

#include "kolvane/bus/data_type_list.h"

namespace kolv {

struct LibraryFolderArgument {
    std::string path;            // the path after the last "-L"; empty when none was given
    bool given = false;          // "-L" followed by another argument was found
};

// Finds "-L" (with case) followed by another argument among the arguments from index 1, and
// blanks both so that later steps skip them; the last such pair wins. "-L" as the last argument is
// an ordinary argument.
LibraryFolderArgument takeLibraryFolderArgument(std::vector<std::string>& arguments);

// Only while the chain is empty: makes the built-in library (head of the chain and
// gDefaultLibList), then loads every data library of the folder part of libraryPath (the program's
// path, or the "-L" path when fromCommandLine) and, without "-L", of its "dal" subfolder. Every
// library's line goes to about, the built-in one's first. Returns the folder the libraries were
// loaded from (empty when the chain was not empty).
std::string loadDataLibraries(const std::string& libraryPath, bool fromCommandLine, const AboutLineFn& about = {});

// Makes the dummy interface and the interface-library interface when missing; when the bound
// library exports both device-change entries, registers mainWindow with it. The interface
// library's error text then stands behind code 1234.
void createBusInterfaces(void* mainWindow);

// Reads the default interface kind (I2CDEFAULTINTERFACE of I2CBusDriver32); a value that names
// no kind (compared with case) leaves the kind as it is.
void readBusSettings();

// Closes the progress window and unloads every data library.
void unloadDataLibraries();
// Deletes the interfaces in the order parallel port, USB, ECP, serial adapter, serial board,
// dummy, interface library.
void deleteBusInterfaces();

}  // namespace kolv
