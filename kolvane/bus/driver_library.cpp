// Loading the outside driver libraries by name.
#include "kolvane/bus/driver_library.h"

#include <utility>

#include "kolvane/framework/services/error_codes.h"
#include "platform/win/paths.h"

namespace kolv {
namespace {

// Chooses where a driver library is loaded from; while this text is empty the program's own folder
// is used, so no set-up call is needed.
std::string gDriverFolder;

}  // namespace

std::string driverFolder() { return gDriverFolder.empty() ? win::programDir() : gDriverFolder; }

void setDriverFolder(std::string folder) { gDriverFolder = std::move(folder); }

ErrorCode loadDriverLibrary(win::DynamicLibrary& library, const std::string& fileName) {
    const std::string local = win::joinPath(driverFolder(), fileName);
    if (win::pathExists(local)) {
        return library.load(local) == 0 ? ERR_NONE : ERR_SYSTEM;
    }
    // The bare name, with no folder in front, leaves the search to the system's loader.
    return library.load(fileName) == 0 ? ERR_NONE : ERR_SYSTEM;
}

}  // namespace kolv
