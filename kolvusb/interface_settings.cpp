// The interface section of the shared settings, as the library reads it: Kolvane's key under
// either hive (the one written last), else the profile file "i2cdll.ini".
#include "kolv/interface_library.h"
#include "kolvusb/adapter_config.h"
#include "platform/win/profile.h"
#include "platform/win/settings_store.h"

namespace kolvusb {

namespace {
constexpr char kProfileFile[] = "i2cdll.ini";
constexpr std::size_t kMaxSettingBytes = 1000;
}  // namespace

std::optional<std::string> readInterfaceSetting(std::string_view name) {
    std::optional<std::string> value = win::readNewestString(kolv::I2C_SETTINGS_KEY_PATH, name, kMaxSettingBytes);
    if (!value) {
        value = win::readProfileValue(win::profilePath(kProfileFile), kolv::I2C_SETTINGS_SECTION, name);
    }
    if (!value || value->empty() || *value == kolv::SETTING_NONE) return std::nullopt;
    return value;
}

}  // namespace kolvusb
