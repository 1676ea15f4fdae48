// Choosing and opening the adapter's device from the settings and the environment.
#include "kolvusb/adapter_config.h"

#include <cstdlib>

#include "kolvusb/i2c_dev_driver.h"
#include "kolvusb/socket_driver.h"

namespace kolvusb {

namespace {

// A bus number: 1 to 6 decimal digits and nothing else.
std::optional<std::string> busNumber(const std::string& text) {
    // Six digits keep the value at 999999 or below, well within strtoul's range. The digit check
    // also rejects the signs and leading blanks strtoul would accept.
    if (text.empty() || text.size() > 6) return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // Converting to a number and back drops leading zeros: "007" becomes "7", and so names
    // /dev/i2c-7.
    return std::to_string(std::strtoul(text.c_str(), nullptr, 10));
}

}  // namespace

// The first source that yields a device wins. An empty environment value counts as unset and falls
// through to the settings; a bus such as "3a" leaves the kind at None.
AdapterConfig resolveAdapterConfig(const SettingReader& read, const char* socketEnvironment) {
    AdapterConfig config;
    if (socketEnvironment != nullptr && *socketEnvironment != '\0') {
        config.kind = AdapterConfig::Kind::Socket;
        config.path = socketEnvironment;
        return config;
    }
    if (auto socket = read(kSettingSocket); socket && !socket->empty()) {
        config.kind = AdapterConfig::Kind::Socket;
        config.path = *socket;
        return config;
    }
    if (auto bus = read(kSettingBus)) {
        if (auto number = busNumber(*bus)) {
            config.kind = AdapterConfig::Kind::Bus;
            config.path = "/dev/i2c-" + *number;
        }
    }
    return config;
}

std::unique_ptr<Driver> openConfiguredDriver() {
    // Settings and environment are read anew on every call, so an adapter that reopens its device
    // follows a changed configuration.
    AdapterConfig config = resolveAdapterConfig(readInterfaceSetting, std::getenv(kSocketEnvironment));
    switch (config.kind) {
        case AdapterConfig::Kind::Socket: return SocketDriver::connect(config.path);
        case AdapterConfig::Kind::Bus: return I2cDevDriver::open(config.path);
        case AdapterConfig::Kind::None: break;
    }
    return nullptr;
}

}  // namespace kolvusb
