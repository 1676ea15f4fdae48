// The bus interface's shared parts, the dummy interface, the interface globals and the choice of
// an interface by kind.
#include "kolvane/bus/interface.h"

#include <algorithm>
#include <cstring>

#include "kolvane/bus/i2c_dll.h"

namespace kolv {

std::unique_ptr<Interface> gLptInterface;
std::unique_ptr<Interface> gComInterface;
std::unique_ptr<Interface> gTeskInterface;
std::unique_ptr<Interface> gUsbInterface;
std::unique_ptr<Interface> gEcpInterface;
std::unique_ptr<Interface> gDummyInterface;

std::uint16_t gOfflineI2C = 0;

void Interface::copyErrorText(const char* text, char* buffer, std::int16_t size) {
    if (buffer == nullptr || size < 0) {
        return;
    }
    const std::size_t count = std::min<std::size_t>(std::strlen(text), static_cast<std::size_t>(size));
    std::memcpy(buffer, text, count);
    buffer[count] = '\0';
    buffer[size] = '\0';
}

ErrorCode I2CDummy::read(std::uint8_t, std::int16_t, std::uint8_t*, std::int16_t dataLength, std::uint8_t* data) {
    if (dataLength > 0 && data == nullptr) {
        return ERR_INVALID_PARAMETER;
    }
    for (std::int16_t i = 0; i < dataLength; ++i) {
        data[i] = static_cast<std::uint8_t>(random_() >> 8);
    }
    return ERR_NONE;
}

ErrorCode I2CDummy::write(std::uint8_t, std::int16_t, std::uint8_t*, std::int16_t, std::uint8_t*) { return ERR_NONE; }

void I2CDummy::getErrorText(char* buffer, std::int16_t size) {
    copyErrorText("dummies don't make errors", buffer, size);
}

Interface* interfaceForKind(InterfaceKind kind, InterfaceKind defaultKind) {
    if (kind == kDefaultKind) {
        kind = defaultKind;
    }
    switch (kind) {
        case kInterfaceLibraryKind: return gDllInterface.get();
        case kLptKind: return gLptInterface.get();
        case kComKind: return gComInterface.get();
        case kUsbKind: return gUsbInterface.get();
        case kTeskKind: return gTeskInterface.get();
        case kEcpKind: return gEcpInterface.get();
        default: return nullptr;
    }
}

}  // namespace kolv
