// Binding an interface library: loading, its entries, the result convention, error texts and the
// recently used libraries.
#include "kolvane/bus/i2c_dll.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kolvane/bus/adapter_table.h"
#include "kolvane/bus/bus_state.h"
#include "kolvane/bus/data_type_list.h"
#include "kolvane/bus/log_sink.h"
#include "kolvane/framework/services/error_codes.h"
#include "kolvane/framework/services/report_error.h"
#include "kolvane/framework/services/settings.h"
#include "platform/ground/no_case.h"
#include "platform/win/paths.h"

namespace kolv {

namespace {

// A friendly name counts up to this many characters.
constexpr std::size_t kFriendlyNameMax = 255;

// The pattern takes at most two %s, first text and then detail. The buffer is always large enough,
// because the two markers are counted although they vanish from the output. Text is passed only as
// an argument, so a percent sign in a path is printed as it stands.
std::string format(const char* pattern, const std::string& text, const std::string& detail) {
    std::vector<char> buffer(std::strlen(pattern) + text.size() + detail.size() + 1);
    std::snprintf(buffer.data(), buffer.size(), pattern, text.c_str(), detail.c_str());
    return buffer.data();
}

}  // namespace

// Without a setting, or when the file is gone, the object stays unbound without a message, and
// transfers answer ERR_NO_INTERFACE_LIBRARY. A file that exists but does not load is reported by
// loadDll.
I2CDLL::I2CDLL() {
    const std::string setting = readSettingText(I2C_SETTINGS_SECTION, I2C_SETTINGS_KEY_LIBRARY, SETTING_NONE);
    if (setting.empty() || setting == SETTING_NONE) {
        return;
    }
    const std::string path = win::nativePath(setting);
    if (win::isRegularFile(path)) {
        loadDll(path);
    }
}

I2CDLL::~I2CDLL() { unloadDll(); }

template <typename Function>
Function I2CDLL::entry(const char* name, const char* decorated) const {
    // The plain name wins; the decorated one is tried only when given. The pointer is valid only
    // while module_ stays loaded.
    void* address = module_.exactSymbol(name);
    if (address == nullptr && decorated != nullptr) {
        address = module_.exactSymbol(decorated);
    }
    return reinterpret_cast<Function>(address);
}

// The old library goes first, so after a failure none is bound, not even the former one. The
// argument is a reference and must not be path_ itself, which unloadDll clears before the path is
// used.
ErrorCode I2CDLL::loadDll(const std::string& path) {
    unloadDll();
    if (module_.load(path) != 0) {
        // The reason is fetched before the message box and the unloading, which could replace the
        // system's last error.
        const std::string reason = errorCodeText(ERR_SYSTEM, 255);
        showErrorBox(format("Can't load the Interface DLL '%s'. Reason: %s.", path, reason));
        unloadDll();
        return ERR_SYSTEM;
    }
    read_ = entry<I2cReadFn>(I2C_EXPORT_READ, I2C_EXPORT_READ_DECORATED);
    write_ = entry<I2cWriteFn>(I2C_EXPORT_WRITE, I2C_EXPORT_WRITE_DECORATED);
    // Only reading and writing are required. The other entries may stay null, and each use tests
    // for that.
    if (read_ == nullptr || write_ == nullptr) {
        // 2 means the read entry is missing, whether or not the write entry is there; 3 means only
        // the write entry is missing.
        const int code = read_ == nullptr ? 2 : 3;
        showErrorBox(format("Can't load the DLL '%s'. It doesn't seem to be a Interface DLL. Error code: %s", path,
                            std::to_string(code)));
        unloadDll();
        return ERR_CANT_LOAD_INTERFACE_LIBRARY;
    }
    init_ = entry<I2cInitFn>(I2C_EXPORT_INIT, nullptr);
    config_ = entry<I2cConfigFn>(I2C_EXPORT_CONFIG, I2C_EXPORT_CONFIG_DECORATED);
    friendlyName_ = entry<I2cGetFriendlyNameFn>(I2C_EXPORT_GET_FRIENDLY_NAME, I2C_EXPORT_GET_FRIENDLY_NAME_DECORATED);
    getLastError_ = entry<I2cGetLastErrorFn>(I2C_EXPORT_GET_LAST_ERROR, I2C_EXPORT_GET_LAST_ERROR_DECORATED);
    setMsgProc_ = entry<I2cSetMsgProcFn>(I2C_EXPORT_SET_MSG_PROC, I2C_EXPORT_SET_MSG_PROC_DECORATED);
    handleDeviceChange_ =
        entry<I2CHandleDeviceChangeFn>(I2C_EXPORT_HANDLE_DEVICE_CHANGE, I2C_EXPORT_HANDLE_DEVICE_CHANGE_DECORATED);
    registerDeviceInterface_ = entry<I2CRegisterDeviceInterfaceFn>(I2C_EXPORT_REGISTER_DEVICE_INTERFACE,
                                                                   I2C_EXPORT_REGISTER_DEVICE_INTERFACE_DECORATED);

    int major = I2C_DEFAULT_VERSION_MAJOR;
    int minor = I2C_DEFAULT_VERSION_MINOR;
    // A library without a configuration entry cannot be asked and keeps the default version.
    if (config_ != nullptr) {
        major = config_(I2C_CONFIG_VERSION_MAJOR, 0);
        minor = config_(I2C_CONFIG_VERSION_MINOR, 0);
    }
    std::string name;
    if (friendlyName_ != nullptr) {
        if (const char* friendly = friendlyName_()) {
            // Takes at most 255 characters, so the search for the end stops there even without a
            // terminator. A null or empty name leads to the file name below.
            name.assign(friendly, strnlen(friendly, kFriendlyNameMax));
        }
    }
    if (setMsgProc_ != nullptr) {
        setMsgProc_(&logMessageProc);
    }
    // A library without a name of its own (kolvusb has none) is shown by its file name: a path
    // would not fit the dialog's list.
    if (name.empty()) {
        // Both separators count: "lib/usb.dll" becomes "usb.dll", and a path without any is used
        // whole.
        const std::size_t slash = path.find_last_of("/\\");
        name = slash == std::string::npos ? path : path.substr(slash + 1);
    }
    // With version numbers 2 and 1 the title reads "usb.dll (Version 2.1)".
    title_ = name + " (Version " + std::to_string(major) + "." + std::to_string(minor) + ")";
    path_ = path;
    // Has to follow the two assignments, since it takes the title and the path from the members.
    rememberDll();
    return ERR_NONE;
}

// Every entry pointer is cleared with the module, because it would otherwise point into code that
// is no longer loaded. The null pointers are also what the other methods test to see that nothing
// is bound.
void I2CDLL::unloadDll() {
    title_.clear();
    path_.clear();
    module_.unload();
    read_ = nullptr;
    write_ = nullptr;
    init_ = nullptr;
    config_ = nullptr;
    friendlyName_ = nullptr;
    getLastError_ = nullptr;
    setMsgProc_ = nullptr;
    handleDeviceChange_ = nullptr;
    registerDeviceInterface_ = nullptr;
}

// A bad path is refused before the current library is touched. The setting is written only after a
// successful load, so a failed one leaves the old setting for the next start, although the old
// library is already unloaded. The path is read again after loadDll has reordered recent_, so it
// must not refer to an entry of that list.
ErrorCode I2CDLL::setDllPath(const std::string& path) {
    if (path.empty() || !win::isRegularFile(path)) {
        return ERR_INVALID_PARAMETER;
    }
    const ErrorCode result = loadDll(path);
    if (result == ERR_NONE) {
        writeSetting(I2C_SETTINGS_SECTION, I2C_SETTINGS_KEY_LIBRARY, path.c_str());
    }
    return result;
}

void I2CDLL::rememberDll() {
    // Kept by path: the title shows the file name only, which libraries of different folders share.
    const auto same = std::find_if(recent_.begin(), recent_.end(),
                                   [this](const RecentLibrary& library) { return library.path == path_; });
    // An entry with the same path is removed and inserted again in front with its current title:
    // loading C from A, B, C gives C, A, B. A new library pushes out the oldest once the list is
    // full.
    if (same != recent_.end()) {
        recent_.erase(same);
    }
    recent_.insert(recent_.begin(), RecentLibrary{title_, path_});
    if (recent_.size() > kRecentLibraryCount) {
        recent_.resize(kRecentLibraryCount);
    }
}

// Applies the library's result convention; a failure remembers the library's error number
// (when it has no I2cGetLastError to ask) and becomes 1234.
ErrorCode I2CDLL::result(std::int32_t answer) {
    // The convention depends on whether the library can be asked for its last error, so this goes
    // into the test. A success leaves lastError_ unchanged; it describes the last failure, not the
    // last call.
    const bool withLastError = getLastError_ != nullptr;
    if (i2cLibrarySucceeded(answer, withLastError)) {
        return ERR_NONE;
    }
    if (!withLastError) {
        lastError_ = i2cResultCode(answer);
    }
    return ERR_INTERFACE_LIBRARY;
}

// The same error stands for no library and for a library without this optional entry.
ErrorCode I2CDLL::init() {
    if (init_ == nullptr) {
        return ERR_NO_INTERFACE_LIBRARY;
    }
    return result(init_());
}

// Serves both directions through one function type, so the write entry must keep the same
// signature as the read entry.
ErrorCode I2CDLL::transfer(I2cReadFn function, std::uint8_t deviceAddress, std::int16_t subAddressLength,
                           std::uint8_t* subAddress, std::int16_t dataLength, std::uint8_t* data) {
    if (function == nullptr) {
        return ERR_NO_INTERFACE_LIBRARY;
    }
    return result(function(deviceAddress, subAddressLength, subAddress, dataLength, data));
}

ErrorCode I2CDLL::read(std::uint8_t deviceAddress, std::int16_t subAddressLength, std::uint8_t* subAddress,
                       std::int16_t dataLength, std::uint8_t* data) {
    return transfer(read_, deviceAddress, subAddressLength, subAddress, dataLength, data);
}

ErrorCode I2CDLL::write(std::uint8_t deviceAddress, std::int16_t subAddressLength, std::uint8_t* subAddress,
                        std::int16_t dataLength, std::uint8_t* data) {
    return transfer(write_, deviceAddress, subAddressLength, subAddress, dataLength, data);
}

void I2CDLL::getErrorText(char* buffer, std::int16_t size) {
    // Size 0 passes this test and is left to copyErrorText.
    if (buffer == nullptr || size < 0) {
        return;
    }
    if (getLastError_ == nullptr) {
        copyErrorText(i2cLibraryErrorText(lastError_), buffer, size);
        return;
    }
    // The library's text lands in a buffer of our own, so that a library that ignores the size or
    // the terminator cannot spoil the caller's.
    std::vector<char> text(static_cast<std::size_t>(size) + 1, '\0');
    // For a size of 80 the buffer has 81 bytes and the library is told 81; the last byte is then
    // set to zero whatever it wrote.
    getLastError_(text.data(), size + 1);
    text.back() = '\0';
    copyErrorText(text.data(), buffer, size);
}

// Both entries are needed: the one to register the window and the one to take the events that
// follow. With only one, the library counts as not handling device changes.
bool I2CDLL::handlesDeviceChange() const {
    return handleDeviceChange_ != nullptr && registerDeviceInterface_ != nullptr;
}

void I2CDLL::registerDeviceInterface(void* window) {
    if (handlesDeviceChange()) {
        registerDeviceInterface_(window);
    }
}

// Answers 0 when the library does not take part, without calling into it.
std::int16_t I2CDLL::onDeviceChange(void* window, std::uint16_t event, void* eventData) {
    return handlesDeviceChange() ? handleDeviceChange_(window, event, eventData) : 0;
}

std::unique_ptr<Interface> makeInterfaceLibraryAdapter(void* mainWindow) {
    auto library = std::make_unique<I2CDLL>();
    // The constructor may already have loaded the library from the settings, so the window can be
    // registered at once; without a library this does nothing. setDllPath does not register the
    // window for a library bound later.
    library->registerDeviceInterface(mainWindow);
    return library;
}

}  // namespace kolv
