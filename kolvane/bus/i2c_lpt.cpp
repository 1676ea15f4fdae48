// The LPT driver interfaces: checking and loading the driver library, its channels, transfers and
// error texts, and the port settings.
#include "kolvane/bus/i2c_lpt.h"

#include <charconv>
#include <cstring>
#include <type_traits>
#include <vector>

#include "kolvane/bus/adapter_table.h"
#include "kolvane/bus/driver_library.h"
#include "kolvane/framework/services/error_texts.h"
#include "kolvane/framework/services/settings.h"

namespace kolv {
namespace {

// Reaches the parallel port through function pointers resolved from the driver library and turns
// the driver's answers into the program's error codes. The constructor reads the settings and
// tries to load the driver; read and write both run through transfer, which loads the library and
// opens a channel when needed. The channel is closed after a failed transfer, or after each one if
// keepsChannel says no. read_ doubles as the sign that the driver is loaded, so the entries are
// either all resolved or all null.
constexpr const char* kSection = "I2CBusDriver32";

// A setting as a non-negative number; -1 (the driver's own value) when missing or no number.
std::int32_t numberSetting(const char* key, const char* fallback) {
    const std::string text = readSettingText(kSection, key, fallback);
    std::int32_t value = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so without the end check "12ms" would
    // pass as 12. A number too large for 32 bits fails through the error code.
    if (error != std::errc() || end != text.data() + text.size() || value < 0) {
        return -1;
    }
    return value;
}

void writeNumberSetting(const char* key, std::int32_t value) {
    // "none" is no number, so numberSetting reads it back as -1.
    writeSetting(kSection, key, value < 0 ? "none" : std::to_string(value).c_str());
}

}  // namespace

ErrorCode checkLptDriver(std::uint32_t& version) {
    version = 0;
    win::DynamicLibrary library;
    if (loadDriverLibrary(library, kLptDriverFile) != ERR_NONE) {
        return ERR_SYSTEM;
    }
    const auto getVersion = library.function<LptDrvGetDllVersionFn>("LptDrvGetDllVersion");
    if (getVersion == nullptr) {
        return ERR_MISSING_EXPORT;
    }
    // Compared as the driver gives it: a negative version is below every usable one, not a huge one.
    const std::int32_t given = getVersion();
    version = static_cast<std::uint32_t>(given);
    return given < static_cast<std::int32_t>(kLptOldestVersion) ? ERR_LPT_DRIVER_TOO_OLD : ERR_NONE;
}

std::unique_ptr<Interface> makeLptInterface() {
    std::uint32_t version = 0;
    // The unsigned comparison holds because checkLptDriver has already turned negative versions
    // down; here they would look huge.
    if (checkLptDriver(version) == ERR_NONE && version < kLptChannelVersion) {
        return std::make_unique<I2CLpt>();
    }
    return std::make_unique<I2CLpt2>();
}

LptSettings LptSettings::read() {
    LptSettings settings;
    const std::int32_t port = numberSetting("I2CLPTPORT", "1");
    // Unlike the other values the port has no driver default: 0, a negative number or a text that
    // is no number becomes port 1.
    settings.port = port > 0 ? port : 1;
    settings.delay = numberSetting("I2CLPTDELAY", "none");
    settings.timeout = numberSetting("I2CLPTTIMEOUT", "none");
    settings.retries = numberSetting("I2CLPTRETRIES", "none");
    return settings;
}

void LptSettings::write() const {
    writeNumberSetting("I2CLPTPORT", port);
    writeNumberSetting("I2CLPTDELAY", delay);
    writeNumberSetting("I2CLPTTIMEOUT", timeout);
    writeNumberSetting("I2CLPTRETRIES", retries);
}

// A failed load is not reported here; init and transfer try again.
LptInterface::LptInterface() : settings_(LptSettings::read()) { loadDriver(); }

// Nothing called from here is virtual, so it still works once the derived part is gone.
LptInterface::~LptInterface() { unloadDriver(); }

void LptInterface::unloadDriver() {
    // Must come first: closing the channel needs close_ and the library still in memory.
    closeChannel();
    getVersion_ = nullptr;
    open_ = nullptr;
    close_ = nullptr;
    read_ = nullptr;
    write_ = nullptr;
    getError_ = nullptr;
    getErrorText_ = nullptr;
    clearError_ = nullptr;
    version_ = 0;
    module_.unload();
}

ErrorCode LptInterface::loadDriver() {
    // Starting from the empty state makes a second call a clean reload, which also closes an open
    // channel.
    unloadDriver();
    if (loadDriverLibrary(module_, kLptDriverFile) != ERR_NONE) {
        return ERR_SYSTEM;
    }
    auto resolve = [this](auto& slot, const char* name) {
        // decltype(slot) is a reference to the pointer; without it removed, the cast would not
        // yield the entry's own function type.
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(module_.exactSymbol(name));
        return slot != nullptr;
    };
    // The chain stops at the first missing name and leaves the earlier slots filled. unloadDriver
    // below clears them, or isLoaded could say true for a driver without all its entries.
    const bool complete = resolve(getVersion_, "LptDrvGetDllVersion") && resolve(open_, "LptDrvOpen") &&
                          resolve(close_, "LptDrvClose") && resolve(read_, "LptDrvRead") &&
                          resolve(write_, "LptDrvWrite") && resolve(getError_, "LptDrvGetError") &&
                          resolve(getErrorText_, "LptDrvGetErrorText") && resolve(clearError_, "LptDrvClearError");
    if (!complete) {
        unloadDriver();
        return ERR_MISSING_EXPORT;
    }
    version_ = getVersion_();
    return ERR_NONE;
}

void LptInterface::setSettings(const LptSettings& settings) {
    settings_ = settings;
    closeChannel();
}

ErrorCode LptInterface::openChannel() {
    // Channel 0 is a valid one; only negative numbers mean none.
    if (channel_ >= 0) {
        return ERR_NONE;
    }
    const std::int32_t channel = open_(settings_.port, settings_.delay, settings_.timeout, settings_.retries);
    if (channel < 0) {
        return ERR_LPT_INTERFACE;
    }
    channel_ = channel;
    return ERR_NONE;
}

void LptInterface::closeChannel() {
    if (channel_ >= 0 && close_ != nullptr) {
        close_(channel_);
    }
    channel_ = -1;
}

ErrorCode LptInterface::init() {
    if (!isLoaded() && loadDriver() != ERR_NONE) {
        return ERR_LPT_INTERFACE;
    }
    // For I2CLpt this is a trial: the channel is opened to learn whether the port can be had, then
    // closed at once, and the result of the opening is still returned.
    const ErrorCode opened = openChannel();
    if (!keepsChannel()) {
        closeChannel();
    }
    return opened;
}

template <typename Transfer>
ErrorCode LptInterface::transfer(std::int16_t subAddressLength, const std::uint8_t* subAddress, std::int16_t dataLength,
                                 const std::uint8_t* data, Transfer run) {
    // A null pointer is accepted only with length 0. The pointers are merely tested here; the real
    // arguments travel inside run, which is why read can pass its output buffer as const.
    if (subAddressLength < 0 || dataLength < 0 || (subAddressLength > 0 && subAddress == nullptr) ||
        (dataLength > 0 && data == nullptr)) {
        return ERR_INVALID_PARAMETER;
    }
    if (!isLoaded() && loadDriver() != ERR_NONE) {
        return ERR_LPT_INTERFACE;
    }
    if (const ErrorCode opened = openChannel(); opened != ERR_NONE) {
        return opened;
    }
    const bool done = run(channel_) == 0;
    // A failed channel is not trusted for the next transfer.
    if (!done || !keepsChannel()) {
        closeChannel();
    }
    return done ? ERR_NONE : ERR_LPT_INTERFACE;
}

ErrorCode LptInterface::read(std::uint8_t deviceAddress, std::int16_t subAddressLength, std::uint8_t* subAddress,
                             std::int16_t dataLength, std::uint8_t* data) {
    return transfer(subAddressLength, subAddress, dataLength, data, [&](std::int32_t channel) {
        return read_(channel, deviceAddress, subAddress, subAddressLength, data, dataLength);
    });
}

ErrorCode LptInterface::write(std::uint8_t deviceAddress, std::int16_t subAddressLength, std::uint8_t* subAddress,
                              std::int16_t dataLength, std::uint8_t* data) {
    return transfer(subAddressLength, subAddress, dataLength, data, [&](std::int32_t channel) {
        return write_(channel, deviceAddress, subAddress, subAddressLength, data, dataLength);
    });
}

void LptInterface::getErrorText(char* buffer, std::int16_t size) {
    if (buffer == nullptr || size < 0) {
        return;
    }
    if (!isLoaded()) {
        copyErrorText("LPT DRV DLL not connected", buffer, size);
        return;
    }
    // getError_ takes no channel, so the error can still be asked for after transfer has closed
    // the failed one.
    const std::int32_t error = getError_();
    if (error == 0) {
        copyErrorText("LPT DRV error (but LptDrvGetError says no error)", buffer, size);
        return;
    }
    // The driver writes into a buffer of our own, so that one that ignores the size cannot spoil
    // the caller's; a driver without a text of its own gets the table's.
    std::vector<char> text(static_cast<std::size_t>(size) + 1, '\0');
    getErrorText_(error, text.data(), size + 1);
    // With size 80 the buffer has 81 bytes and the last is forced to zero, so the text ends even
    // if the driver left no terminator. With size 0 one byte remains, so text[0] below is valid.
    text.back() = '\0';
    if (text[0] == '\0') {
        // Only errors 1100 to 1122 are looked up in the table; another number, or one the table
        // has no text for, is shown as a number.
        const char* known = error >= 1100 && error <= 1122 ? errorTableText(error) : nullptr;
        const std::string fallback = known ? known : "LPT DRV error " + std::to_string(error);
        copyErrorText(fallback.c_str(), buffer, size);
    } else {
        copyErrorText(text.data(), buffer, size);
    }
    // Comes last, after the text has been fetched; the early returns above leave the driver's
    // error state alone.
    clearError_();
}

std::unique_ptr<Interface> makeLptAdapter(void*) { return makeLptInterface(); }

}  // namespace kolv
