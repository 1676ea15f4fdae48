// The interface-library contract: the exports of a library that drives an I2C adapter (I2cRead,
// I2cWrite and the optional entries), their result convention, the I2cConfig options, and the
// batch control call that groups the next transfers into one batch.
#pragma once

#include <cstdint>

#include "kolv/error_codes.h"
#include "kolv/export.h"

namespace kolv {

// ---------------------------------------------------------------------------------------------
// Exports (cdecl, extern "C"). Each is looked up by its plain name, then by its decorated name.

// One transfer: device address in its 7-bit form (only the low 8 bits count), lengths of which
// only the low 16 bits count, caller-owned buffers (a read fills data). Callers use the low 16
// bits of the result; see i2cLibrarySucceeded for what they mean.
using I2cReadFn = std::int32_t (*)(std::int32_t deviceAddress, std::int32_t subAddressLength, void* subAddress,
                                   std::int32_t dataLength, void* data);
using I2cWriteFn = I2cReadFn;          // same arguments; device address 0 is a control call
using I2cInitFn = std::int16_t (*)();  // prepares the adapter
using I2cConfigFn = std::int16_t (*)(std::int32_t option, std::int32_t value);  // I2C_CONFIG_*
using I2cGetFriendlyNameFn = const char* (*)();                                 // the adapter's display name
using I2cGetLastErrorFn = void (*)(char* buffer, std::int32_t size);            // text of the last error
using I2cLockFn = std::int16_t (*)(std::int32_t lock);  // named by the suite; the binding never looks it up
// The procedure handed to I2cSetMsgProc: each text becomes a comment line of the I2C log.
using I2cMsgProc = void (*)(const char* text);
using I2cSetMsgProcFn = void (*)(I2cMsgProc proc);
// A device-change notification forwarded from Kolvane's main window (an opaque native handle).
using I2CHandleDeviceChangeFn = std::int16_t (*)(void* window, std::uint16_t event, void* eventData);
// Called once at start-up with Kolvane's main window; the result is ignored.
using I2CRegisterDeviceInterfaceFn = std::int16_t (*)(void* window);

inline constexpr char I2C_EXPORT_READ[] = "I2cRead";
inline constexpr char I2C_EXPORT_WRITE[] = "I2cWrite";
inline constexpr char I2C_EXPORT_INIT[] = "I2cInit";
inline constexpr char I2C_EXPORT_CONFIG[] = "I2cConfig";
inline constexpr char I2C_EXPORT_GET_FRIENDLY_NAME[] = "I2cGetFriendlyName";
inline constexpr char I2C_EXPORT_GET_LAST_ERROR[] = "I2cGetLastError";
inline constexpr char I2C_EXPORT_LOCK[] = "I2cLock";
inline constexpr char I2C_EXPORT_SET_MSG_PROC[] = "I2cSetMsgProc";
inline constexpr char I2C_EXPORT_HANDLE_DEVICE_CHANGE[] = "I2CHandleDeviceChange";
inline constexpr char I2C_EXPORT_REGISTER_DEVICE_INTERFACE[] = "I2CRegisterDeviceInterface";

// Decorated names, tried when the plain name is missing (I2cInit and I2cLock have none).
inline constexpr char I2C_EXPORT_READ_DECORATED[] = "_I2cRead@20";
inline constexpr char I2C_EXPORT_WRITE_DECORATED[] = "_I2cWrite@20";
inline constexpr char I2C_EXPORT_CONFIG_DECORATED[] = "_I2cConfig@8";
inline constexpr char I2C_EXPORT_GET_FRIENDLY_NAME_DECORATED[] = "_I2cGetFriendlyName@0";
inline constexpr char I2C_EXPORT_GET_LAST_ERROR_DECORATED[] = "_I2cGetLastError@6";
inline constexpr char I2C_EXPORT_SET_MSG_PROC_DECORATED[] = "_I2cSetMsgProc@4";
inline constexpr char I2C_EXPORT_HANDLE_DEVICE_CHANGE_DECORATED[] = "_I2CHandleDeviceChange@12";
inline constexpr char I2C_EXPORT_REGISTER_DEVICE_INTERFACE_DECORATED[] = "_I2CRegisterDeviceInterface@4";

// ---------------------------------------------------------------------------------------------
// Result convention of I2cRead, I2cWrite and I2cInit

// Without I2cGetLastError: 0 is success, anything else the library's error number.
inline constexpr std::uint16_t I2C_RESULT_OK = 0;
// With I2cGetLastError exported the convention flips: 0 is the failure, non-zero success.
inline constexpr std::uint16_t I2C_RESULT_FAILED_WITH_LAST_ERROR = 0;

// Only the low 16 bits of a result count.
constexpr std::uint16_t i2cResultCode(std::int32_t result) { return static_cast<std::uint16_t>(result); }

constexpr bool i2cLibrarySucceeded(std::int32_t result, bool exportsGetLastError) {
    const std::uint16_t code = i2cResultCode(result);
    return exportsGetLastError ? code != I2C_RESULT_FAILED_WITH_LAST_ERROR : code == I2C_RESULT_OK;
}

// Error numbers of a library without I2cGetLastError, as the host names them. Every failure
// reaches Kolvane as ERR_INTERFACE_LIBRARY (1234) with this text.
inline constexpr std::uint16_t I2C_LIB_ERR_INIT = 1;
inline constexpr std::uint16_t I2C_LIB_ERR_NO_ACK = 2;
inline constexpr std::uint16_t I2C_LIB_ERR_TIMEOUT = 3;
inline constexpr std::uint16_t I2C_LIB_ERR_BUS_NOT_FREE = 4;

constexpr const char* i2cLibraryErrorText(std::uint16_t number) {
    switch (number) {
        case I2C_LIB_ERR_INIT: return "could not initilaize";
        case I2C_LIB_ERR_NO_ACK: return "no acknolge on I2C bus";
        case I2C_LIB_ERR_TIMEOUT: return "time out on I2C bus";
        case I2C_LIB_ERR_BUS_NOT_FREE: return "I2C bus not free";
        default: return "unkown error";
    }
}

// ---------------------------------------------------------------------------------------------
// I2cConfig options

inline constexpr std::int32_t I2C_CONFIG_SPEED = 1;          // value I2C_CONFIG_QUERY asks, 0..2 sets
inline constexpr std::int32_t I2C_CONFIG_VERSION_MAJOR = 2;  // value 0; answers the number
inline constexpr std::int32_t I2C_CONFIG_VERSION_MINOR = 3;  // value 0; answers the number
inline constexpr std::int32_t I2C_CONFIG_ACKNOWLEDGE = 4;    // value 1 on, 0 off; answers 0 when accepted
inline constexpr std::int32_t I2C_CONFIG_QUERY = -1;
inline constexpr std::int16_t I2C_CONFIG_ACCEPTED = 0;

inline constexpr std::int32_t I2C_SPEED_NO_SAFETY = 0;
inline constexpr std::int32_t I2C_SPEED_I2C_SPEC = 1;
inline constexpr std::int32_t I2C_SPEED_CPU_PAUSE = 2;
inline constexpr std::int32_t I2C_SPEED_DEFAULT = I2C_SPEED_I2C_SPEC;  // also what an answer outside 0..2 shows
inline constexpr const char* I2C_SPEED_TEXTS[] = {
    "Maximum Speed no safety",
    "Maximum Speed according I2C Spec",
    "Pause proportional to CPU Speed",
};

// A library without I2cConfig counts as version 1.0.
inline constexpr int I2C_DEFAULT_VERSION_MAJOR = 1;
inline constexpr int I2C_DEFAULT_VERSION_MINOR = 0;

// Kolvane and dov both find the library through this setting; "none" means no library.
inline constexpr char I2C_SETTINGS_SECTION[] = "I2CBusDriver32";
// The registry key of Kolvane's settings (each section a key below it), and the key of the section
// above, where the library reads its own settings too.
inline constexpr char KOLV_SETTINGS_KEY_PATH[] = "SOFTWARE\\TARVELIN\\Tevo Tools\\Kolvane";
inline constexpr char I2C_SETTINGS_KEY_PATH[] = "SOFTWARE\\TARVELIN\\Tevo Tools\\Kolvane\\I2CBusDriver32";
inline constexpr char I2C_SETTINGS_KEY_LIBRARY[] = "I2C";
inline constexpr char SETTING_NONE[] = "none";

// ---------------------------------------------------------------------------------------------
// Control calls and the batch control call

// Any transfer to device address 0 (its low byte) is a control call of the library.
inline constexpr std::uint8_t CONTROL_DEVICE_ADDRESS = 0;
// The batch control call: a write to device 0 whose 4-byte sub-address holds 0xFFFF and whose
// 4 data bytes hold a count n (little-endian, signed): the library sends the next n transfers as
// one batch. A count of 0 or less sends the next transfer at once.
inline constexpr std::uint32_t BATCH_CONTROL_VALUE = 0xFFFF;
inline constexpr std::int16_t BATCH_CONTROL_SUB_ADDRESS_LENGTH = 4;
inline constexpr std::int16_t BATCH_CONTROL_DATA_LENGTH = 4;

// The two buffers of one batch control call, ready to pass as sub-address and data.
struct BatchControlCall {
    std::uint8_t subAddress[BATCH_CONTROL_SUB_ADDRESS_LENGTH];  // 0xFFFF, little-endian
    std::uint8_t data[BATCH_CONTROL_DATA_LENGTH];               // the batch count, little-endian
};

namespace detail {
inline void storeLe32(std::uint8_t* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}
inline std::uint32_t loadLe32(const std::uint8_t* in) {
    return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
           static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
}
// Lengths count by their low 16 bits, read as the signed short the transfer callbacks pass.
inline bool holdsFourBytes(std::int32_t length, const void* bytes) {
    return bytes != nullptr && static_cast<std::int16_t>(length) >= 4;
}
}  // namespace detail

constexpr bool isControlCall(std::int32_t deviceAddress) { return (deviceAddress & 0xFF) == CONTROL_DEVICE_ADDRESS; }

inline BatchControlCall makeBatchControl(std::int32_t count) {
    BatchControlCall call{};
    detail::storeLe32(call.subAddress, BATCH_CONTROL_VALUE);
    detail::storeLe32(call.data, static_cast<std::uint32_t>(count));
    return call;
}

// True for a control call whose sub-address holds 0xFFFF. A sub-address shorter than 4 bytes is
// no batch control call, so nothing is read past the caller's buffer.
inline bool isBatchControl(std::int32_t deviceAddress, std::int32_t subAddressLength, const void* subAddress) {
    return isControlCall(deviceAddress) && detail::holdsFourBytes(subAddressLength, subAddress) &&
           detail::loadLe32(static_cast<const std::uint8_t*>(subAddress)) == BATCH_CONTROL_VALUE;
}

// The count of a batch control call; false (and *count untouched) when the data hold fewer than
// 4 bytes.
inline bool batchControlCount(std::int32_t dataLength, const void* data, std::int32_t* count) {
    if (count == nullptr || !detail::holdsFourBytes(dataLength, data)) {
        return false;
    }
    *count = static_cast<std::int32_t>(detail::loadLe32(static_cast<const std::uint8_t*>(data)));
    return true;
}

}  // namespace kolv

// An interface library defines KOLV_INTERFACE_LIBRARY_EXPORTS before including this header, so
// that its definitions are checked against these declarations and exported.
#if defined(KOLV_INTERFACE_LIBRARY_EXPORTS)
KOLV_EXPORT std::int32_t I2cRead(std::int32_t deviceAddress, std::int32_t subAddressLength, void* subAddress,
                                 std::int32_t dataLength, void* data);
KOLV_EXPORT std::int32_t I2cWrite(std::int32_t deviceAddress, std::int32_t subAddressLength, void* subAddress,
                                  std::int32_t dataLength, void* data);
KOLV_EXPORT std::int16_t I2cInit();
KOLV_EXPORT std::int16_t I2cConfig(std::int32_t option, std::int32_t value);
KOLV_EXPORT const char* I2cGetFriendlyName();
KOLV_EXPORT void I2cGetLastError(char* buffer, std::int32_t size);
KOLV_EXPORT std::int16_t I2cLock(std::int32_t lock);
KOLV_EXPORT void I2cSetMsgProc(kolv::I2cMsgProc proc);
KOLV_EXPORT std::int16_t I2CHandleDeviceChange(void* window, std::uint16_t event, void* eventData);
KOLV_EXPORT std::int16_t I2CRegisterDeviceInterface(void* window);
#endif
