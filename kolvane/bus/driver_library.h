// Finding an outside driver library by its plain file name: first in the driver folder (the
// program's own folder), then through the system's search (LD_LIBRARY_PATH, the loader's cache).
#pragma once

#include <string>

#include "kolv/error_codes.h"
#include "platform/win/dynamic_library.h"

namespace kolv {

// Loads the library: 0, or 108 when neither place has a loadable file (the loader's text is the
// thread's last error message). A file of that name in the driver folder is the one taken, even
// when it cannot be loaded.
ErrorCode loadDriverLibrary(win::DynamicLibrary& library, const std::string& fileName);

// The folder looked in first: the program's folder unless moved (tests move it to a folder of
// fakes; an empty text puts the program's folder back).
std::string driverFolder();
void setDriverFolder(std::string folder);

}  // namespace kolv
