// Which device stands for the adapter. There is no default: with nothing configured the adapter
// counts as not connected, so the library never reaches a system bus unasked.
//
//   environment KOLVUSB_SOCKET          path of a simulator's Unix-domain socket (first choice)
//   setting KolvusbSocket               the same, from the settings
//   setting KolvusbBus                  number N of the Linux I2C bus /dev/i2c-N
//
// Settings are values of section I2CBusDriver32, read as the interface settings are read
// everywhere: Kolvane's key under HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE, whichever was written
// last, else the profile file "i2cdll.ini". A socket wins over a bus.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kolvusb/driver.h"

namespace kolvusb {

inline constexpr char kSocketEnvironment[] = "KOLVUSB_SOCKET";
inline constexpr char kSettingSocket[] = "KolvusbSocket";
inline constexpr char kSettingBus[] = "KolvusbBus";

struct AdapterConfig {
    enum class Kind { None, Bus, Socket };
    Kind kind = Kind::None;
    std::string path;  // the bus's device file or the socket's path
};

// Reads one value of the interface section; nothing when it is not set.
using SettingReader = std::function<std::optional<std::string>(std::string_view name)>;

// Returns the configured device. socketEnvironment is the value of KOLVUSB_SOCKET (null when
// unset). A bus setting that is not a plain decimal number names no bus.
AdapterConfig resolveAdapterConfig(const SettingReader& read, const char* socketEnvironment);

// The interface section of the settings store (the reader behind the exports).
std::optional<std::string> readInterfaceSetting(std::string_view name);

// Opens the device the settings and environment name now; null when none is named or it does
// not open.
std::unique_ptr<Driver> openConfiguredDriver();

}  // namespace kolvusb
