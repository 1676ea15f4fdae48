// The ECP driver interface: loading the driver library, the first-use check, the command streams
// and the mapping of the driver's results.
#include "kolvane/bus/i2c_ecp.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "kolvane/bus/adapter_table.h"
#include "kolvane/bus/driver_library.h"

namespace kolv {
namespace {

// Bytes of one write group of the command stream.
constexpr std::size_t kGroupMax = 255;

// Appends bytes as write groups: a 0x04 and the group's count before every 255 bytes.
void appendWriteGroups(std::vector<std::uint8_t>& stream, const std::vector<std::uint8_t>& bytes) {
    // For 300 bytes this makes two groups, of 255 and 45. Empty input adds nothing, not even a
    // group head.
    for (std::size_t at = 0; at < bytes.size(); at += kGroupMax) {
        const std::size_t count = std::min(bytes.size() - at, kGroupMax);
        stream.push_back(kEcpWrite);
        // The count has one byte in the stream, and kGroupMax keeps it from being cut off by the
        // cast.
        stream.push_back(static_cast<std::uint8_t>(count));
        stream.insert(stream.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      bytes.begin() + static_cast<std::ptrdiff_t>(at + count));
    }
}

}  // namespace

// The address byte is the 7-bit address shifted left with the low bit clear for writing. Address
// 0x50 with the bytes 0x10 0x22 gives kEcpStart, kEcpWrite, 3, 0xA0, 0x10, 0x22, kEcpStop. The
// address counts towards the first group, so 255 bytes need a second group for the last one.
std::vector<std::uint8_t> ecpWriteStream(std::uint8_t address, const std::uint8_t* bytes, std::size_t count) {
    std::vector<std::uint8_t> payload;
    payload.reserve(count + 1);
    payload.push_back(static_cast<std::uint8_t>(address * 2));
    if (count > 0) {
        payload.insert(payload.end(), bytes, bytes + count);
    }
    std::vector<std::uint8_t> stream{kEcpStart};
    appendWriteGroups(stream, payload);
    stream.push_back(kEcpStop);
    return stream;
}

// The sub-address is written first, then a repeated start turns the bus round without a stop in
// between. Without sub-address bytes the write part still carries the address byte.
std::vector<std::uint8_t> ecpReadStream(std::uint8_t address, const std::uint8_t* sub, std::size_t subLength,
                                        std::size_t dataLength) {
    std::vector<std::uint8_t> payload{static_cast<std::uint8_t>(address * 2)};
    if (subLength > 0) {
        payload.insert(payload.end(), sub, sub + subLength);
    }
    std::vector<std::uint8_t> stream{kEcpStart};
    appendWriteGroups(stream, payload);
    stream.push_back(kEcpRepeatedStart);
    // The low bit set asks the device to send: address 0x50 becomes 0xA1.
    appendWriteGroups(stream, {static_cast<std::uint8_t>(address * 2 + 1)});
    std::size_t left = dataLength;
    // Reads are split like writes, so 300 bytes become counts of 255 and 45. The loop body runs at
    // least once, so a length of 0 still puts one read command with count 0 in the stream.
    do {
        const std::size_t count = std::min(left, kGroupMax);
        stream.push_back(kEcpRead);
        stream.push_back(static_cast<std::uint8_t>(count));
        left -= count;
    } while (left > 0);
    stream.push_back(kEcpStop);
    return stream;
}

// Callers test for a negative result first, because a result of 0 or more would also fall to the
// default and come out as ERR_IO_FAILED.
ErrorCode ecpDriverError(std::int32_t result) {
    switch (result) {
        case -9:
        case -3: return ERR_INTERFACE_NOT_OPENED;
        case -5: return ERR_INTERFACE_NO_ACK;
        case -4: return ERR_INTERFACE_TIMEOUT;
        case -2: return ERR_INVALID_INTERFACE_MODE;
        default: return ERR_IO_FAILED;
    }
}

std::uint16_t ecpPortFromName(const char* name, std::size_t size) {
    // The name may fill its field without a terminating zero, so the length is bounded by the
    // field size.
    const std::size_t length = strnlen(name, size);
    constexpr std::string_view kPrefix = "LPT ";
    // At least one character must follow the prefix: "LPT 2" goes on, while "LPT " and "LPT1" give
    // port 1.
    if (length <= kPrefix.size() || std::string_view(name, kPrefix.size()) != kPrefix) {
        return 1;
    }
    std::size_t at = kPrefix.size();
    while (at < length && name[at] == ' ') {
        ++at;
    }
    bool negative = false;
    if (at < length && (name[at] == '-' || name[at] == '+')) {
        negative = name[at] == '-';
        ++at;
    }
    unsigned value = 0;
    std::size_t digits = 0;
    for (; at < length && name[at] >= '0' && name[at] <= '9'; ++at, ++digits) {
        value = value * 10 + static_cast<unsigned>(name[at] - '0');
        // Testing after each digit keeps value from overflowing however long the number is. "LPT
        // 70000" stops at the fifth digit and gives 1.
        if (value > 0xFFFF) {
            return 1;
        }
    }
    // A name without digits or with a minus sign gives 1. Characters after the digits are ignored,
    // so "LPT 2x" gives 2.
    if (digits == 0 || negative) {
        return 1;
    }
    return static_cast<std::uint16_t>(value);
}

// The result is dropped: an object without a driver is valid, and read and write try the load
// again.
I2CECP::I2CECP() { loadDriver(); }

I2CECP::~I2CECP() { unloadDriver(); }

// The entries point into the library, so they are cleared before it is freed. Clearing i2c_ makes
// isLoaded() false, and clearing checked_ makes the next driver pass the first-use check anew.
void I2CECP::unloadDriver() {
    getVersion_ = nullptr;
    getVersionString_ = nullptr;
    isPresent_ = nullptr;
    i2c_ = nullptr;
    getDelay_ = nullptr;
    setDelay_ = nullptr;
    lock_ = nullptr;
    unlock_ = nullptr;
    getDriverConfig_ = nullptr;
    setDriverConfig_ = nullptr;
    config_ = nullptr;
    getEcp_ = nullptr;
    resetI2C_ = nullptr;
    module_.unload();
    checked_ = 0;
}

std::uint16_t I2CECP::fastFlag() const {
    // config_ must be resolved and driverMode_ already read from the driver. Outside ECP mode
    // config_ is not called.
    return driverMode_ == kEcpModeEcp && (config_() & kEcpConfigFastReads) != 0 ? 1 : 0;
}

ErrorCode I2CECP::loadDriver() {
    unloadDriver();
    if (loadDriverLibrary(module_, kEcpDriverFile) != ERR_NONE) {
        return ERR_SYSTEM;
    }
    // Casts the symbol to the slot's own function type and reports whether it was found, so the
    // chain below stops at the first missing entry.
    auto resolve = [this](auto& slot, const char* name) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(module_.exactSymbol(name));
        return slot != nullptr;
    };
    // A driver that answers a negative version counts as one without that entry.
    const bool complete =
        resolve(getVersion_, "I2CECP_GetVersion") && getVersion_() >= 0 &&
        resolve(getVersionString_, "I2CECP_GetVersionString") && resolve(isPresent_, "I2CECP_IsPresent") &&
        resolve(i2c_, "I2CECP_I2C") && resolve(getDelay_, "I2CECP_GetDelay") && resolve(setDelay_, "I2CECP_SetDelay") &&
        resolve(lock_, "I2CECP_Lock") && resolve(unlock_, "I2CECP_Unlock") &&
        resolve(getDriverConfig_, "I2CECP_GetDriverConfig") && resolve(setDriverConfig_, "I2CECP_SetDriverConfig") &&
        resolve(config_, "I2CECP_Config") && resolve(getEcp_, "I2CECP_GetECP") && resolve(resetI2C_, "I2CECP_ResetI2C");
    // Unloading also clears the entries already resolved. Otherwise isLoaded() could be true while
    // a later entry is still null.
    if (!complete) {
        unloadDriver();
        return ERR_MISSING_EXPORT;
    }
    EcpDriverConfig config{};
    config.size = kEcpConfigSize;
    // From here on a failure leaves the library bound: isLoaded() stays true although an error is
    // returned.
    if (getDriverConfig_(&config) != 0) {
        version_ = 0;
        return ERR_ECP_INTERFACE;
    }
    port_ = ecpPortFromName(config.portName, sizeof config.portName);
    driverMode_ = config.mode;
    // fastFlag reads driverMode_, so the mode has to be stored first.
    fast_ = fastFlag();
    if (const ErrorCode check = checkPresent(); check != ERR_NONE) {
        return check;
    }
    version_ = static_cast<std::uint32_t>(getVersion_());
    return ERR_NONE;
}

// Needs a bound driver, since the entries are called without a null test. Only a pass is
// remembered; after a failure the next call asks the driver again.
ErrorCode I2CECP::checkPresent() {
    if (checked_ != 0) {
        return ERR_NONE;
    }
    ErrorCode result = ERR_NONE;
    if (isPresent_() == 0) {
        result = ERR_ECP_NOT_PRESENT;
    } else if (getVersion_() < 0 || getVersionString_() == nullptr) {
        result = ERR_ECP_NO_VERSION;
    }
    // The bus is reset whether or not the check passed, but not when an earlier pass is reused.
    resetI2C_();
    checked_ = result == ERR_NONE ? 1 : 0;
    return result;
}

void I2CECP::lock() {
    if (lock_ != nullptr) {
        lock_();
    }
}

void I2CECP::unlock() {
    if (unlock_ != nullptr) {
        unlock_();
    }
}

// The item's mode bits: a missing acknowledge, or any failure, may count as success.
ErrorCode I2CECP::finish(ErrorCode result) const {
    // Driver results of read and write pass through here, while parameter, load and presence
    // errors are returned directly and cannot be masked. kModeIgnoreNoAck alone still lets a
    // timeout through.
    if (result == ERR_INTERFACE_NO_ACK && (mode() & kModeIgnoreNoAck) != 0) {
        return ERR_NONE;
    }
    if (result != ERR_NONE && (mode() & kModeIgnoreErrors) != 0) {
        return ERR_NONE;
    }
    return result;
}

ErrorCode I2CECP::write(std::uint8_t deviceAddress, std::int16_t subAddressLength, std::uint8_t* subAddress,
                        std::int16_t dataLength, std::uint8_t* data) {
    // The sum is computed as int, so two large 16-bit lengths cannot wrap round into the accepted
    // range. The limit is on the total: 2 + 253 passes, 2 + 254 does not.
    const int total = subAddressLength + dataLength;
    if (subAddressLength < 0 || dataLength < 0 || total < 1 || total > 255 ||
        (subAddressLength > 0 && subAddress == nullptr) || (dataLength > 0 && data == nullptr)) {
        return ERR_INVALID_PARAMETER;
    }
    if (!isLoaded()) {
        // The test is on isLoaded(), not on the code: a load that returns an error but leaves the
        // driver bound lets the write go on, and the driver's answer then decides.
        if (const ErrorCode loaded = loadDriver(); !isLoaded()) {
            return loaded;
        }
    }
    resetI2C_();
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(total));
    bytes.insert(bytes.end(), subAddress, subAddress + subAddressLength);
    bytes.insert(bytes.end(), data, data + dataLength);
    const std::vector<std::uint8_t> stream = ecpWriteStream(deviceAddress, bytes.data(), bytes.size());
    const std::int32_t answer = i2c_(stream.data(), static_cast<std::int32_t>(stream.size()), nullptr, 0);
    return finish(answer < 0 ? ecpDriverError(answer) : ERR_NONE);
}

ErrorCode I2CECP::read(std::uint8_t deviceAddress, std::int16_t subAddressLength, std::uint8_t* subAddress,
                       std::int16_t dataLength, std::uint8_t* data) {
    if (!isLoaded()) {
        if (const ErrorCode loaded = loadDriver(); !isLoaded()) {
            return loaded;
        }
    }
    // Without the buffers nothing can be read: an answer of 0 would pass stale bytes on as read.
    if (dataLength < 0 || (dataLength > 0 && data == nullptr)) {
        return ERR_INVALID_PARAMETER;
    }
    // This path hands over neither the device address nor the sub-address, and it comes before the
    // 255-byte limit, so a block of 1024 bytes can be read. It needs both the driver's fast flag
    // and the transfer's mode bit.
    if (fast_ != 0 && (mode() & kModeFastRead) != 0) {
        const std::int32_t got = getEcp_(data, dataLength, 0, 0);
        if (got < 0) {
            return finish(ecpDriverError(got));
        }
        // A short block leaves part of the buffer unfilled.
        return finish(got < dataLength ? ERR_INTERFACE_TIMEOUT : ERR_NONE);
    }
    // Here each length has its own limit of 255, unlike write, which limits their sum.
    if (subAddressLength < 0 || subAddressLength >= 256 || dataLength >= 256 ||
        (subAddressLength > 0 && subAddress == nullptr)) {
        return ERR_INVALID_PARAMETER;
    }
    // Repeats the check if it failed during loading, so an adapter connected since then is noticed
    // without a reload.
    if (const ErrorCode check = checkPresent(); check != ERR_NONE) {
        return check;
    }
    const std::vector<std::uint8_t> stream = ecpReadStream(
        deviceAddress, subAddress, static_cast<std::size_t>(subAddressLength), static_cast<std::size_t>(dataLength));
    const std::int32_t answer = i2c_(stream.data(), static_cast<std::int32_t>(stream.size()), data, dataLength);
    return finish(answer < 0 ? ecpDriverError(answer) : ERR_NONE);
}

void I2CECP::getErrorText(char* buffer, std::int16_t size) {
    if (!isLoaded()) {
        copyErrorText("LPT ECP not connected", buffer, size);
    }
}

// The adapter is returned even when its driver could not be loaded, so a non-null pointer does not
// mean that the interface is usable.
std::unique_ptr<Interface> makeEcpAdapter(void*) { return std::make_unique<I2CECP>(); }

}  // namespace kolv
