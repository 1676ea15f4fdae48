// The library's two exports and its load and unload: one process-wide Library whose adapter is
// the device the settings name.
#define KOLV_INTERFACE_LIBRARY_EXPORTS
#include "kolv/interface_library.h"
#include "kolvusb/adapter_config.h"
#include "kolvusb/library.h"

namespace {

// Built when the library is loaded (opening the adapter, if there is one), torn down when it is
// unloaded (closing it).
struct LoadedLibrary {
    kolvusb::Library library{kolvusb::openConfiguredDriver, kolvusb::kTransferLockName};
    LoadedLibrary() { library.attach(); }
};

LoadedLibrary gLoaded;

}  // namespace

KOLV_EXPORT std::int32_t I2cRead(std::int32_t deviceAddress, std::int32_t subAddressLength, void* subAddress,
                                 std::int32_t dataLength, void* data) {
    return gLoaded.library.dispatchTransfer(kolvusb::TransferKind::Read, deviceAddress, subAddressLength, subAddress,
                                            dataLength, data);
}

KOLV_EXPORT std::int32_t I2cWrite(std::int32_t deviceAddress, std::int32_t subAddressLength, void* subAddress,
                                  std::int32_t dataLength, void* data) {
    return gLoaded.library.dispatchTransfer(kolvusb::TransferKind::Write, deviceAddress, subAddressLength, subAddress,
                                            dataLength, data);
}
