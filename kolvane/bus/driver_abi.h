// The entry points of the outside driver libraries behind the parallel-port and USB interfaces:
// "I2CECP.so" (ECP and Sidegrip adapters), "LptDrv.so" (the LPT driver) and "BktbDrv.so" (the
// user-space driver of the built-in USB adapter). All entries are extern "C" and looked up by
// their plain names; the fakes in testing/ implement the same list.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kolv {

// ---- I2CECP.so ----

inline constexpr const char* kEcpDriverFile = "I2CECP.so";

// The driver's configuration record as far as Kolvane uses it (348 bytes).
struct EcpDriverConfig {
    std::uint32_t size;            // 348, set before every call
    std::uint32_t fieldSelection;  // 9 when port and mode are set
    std::uint32_t mode;            // 1 "I2C/ECP", 2 "I2C/Sidegrip"
    std::uint8_t reserved[12];     // the driver's own
    char portName[324];            // "LPT%d" when set; read back as "LPT %d"
};
static_assert(sizeof(EcpDriverConfig) == 348);
static_assert(offsetof(EcpDriverConfig, portName) == 24);
inline constexpr std::uint32_t kEcpConfigSize = 348;
inline constexpr std::uint32_t kEcpSetPortAndMode = 9;
inline constexpr std::uint32_t kEcpModeEcp = 1;
inline constexpr std::uint32_t kEcpModeSidegrip = 2;
// I2CECP_Config: fast block reads are available in ECP mode.
inline constexpr std::int32_t kEcpConfigFastReads = 0x4;

// The command stream handed to I2CECP_I2C.
inline constexpr std::uint8_t kEcpStart = 0x00;
inline constexpr std::uint8_t kEcpRepeatedStart = 0x01;
inline constexpr std::uint8_t kEcpStop = 0x02;
inline constexpr std::uint8_t kEcpRead = 0x03;   // n: read n bytes
inline constexpr std::uint8_t kEcpWrite = 0x04;  // n, then n bytes

extern "C" {
using EcpGetVersionFn = std::int32_t (*)();  // bits 8-11 major, 0-7 minor; negative: no driver
using EcpGetVersionStringFn = const char* (*)();
using EcpIsPresentFn = std::int32_t (*)();
using EcpI2CFn = std::int32_t (*)(const std::uint8_t* stream, std::int32_t streamLength, std::uint8_t* readBuffer,
                                  std::int32_t readLength);
using EcpGetDelayFn = std::int32_t (*)();
using EcpSetDelayFn = std::int32_t (*)(std::int32_t delay);
using EcpLockFn = std::int32_t (*)();
using EcpUnlockFn = std::int32_t (*)();
using EcpGetDriverConfigFn = std::int32_t (*)(EcpDriverConfig* config);  // 0: filled
// 0 applied, 1 applied after a reboot, other: refused.
using EcpSetDriverConfigFn = std::int32_t (*)(EcpDriverConfig* config);
using EcpConfigFn = std::int32_t (*)();
// Fast block read: the count read, or a negative error.
using EcpGetECPFn = std::int32_t (*)(std::uint8_t* buffer, std::int32_t length, std::int32_t, std::int32_t);
using EcpResetI2CFn = std::int32_t (*)();
}

// ---- LptDrv.so ----

inline constexpr const char* kLptDriverFile = "LptDrv.so";
// Drivers from this version on keep a channel open across transfers (I2CLpt2).
inline constexpr std::uint32_t kLptChannelVersion = 0x20000;
// Older versions than this are refused by checkLptDriver.
inline constexpr std::uint32_t kLptOldestVersion = 512;

extern "C" {
using LptDrvGetDllVersionFn = std::int32_t (*)();
// A channel (0 or above) on the port with the delay, time-out (ms) and retries; -1 on failure.
using LptDrvOpenFn = std::int32_t (*)(std::int32_t port, std::int32_t delay, std::int32_t timeout,
                                      std::int32_t retries);
using LptDrvCloseFn = std::int32_t (*)(std::int32_t channel);
// 0 done, -1 failed (the reason through LptDrvGetError). The device address is 7-bit.
using LptDrvReadFn = std::int32_t (*)(std::int32_t channel, std::int32_t address, const std::uint8_t* sub,
                                      std::int32_t subLength, std::uint8_t* data, std::int32_t dataLength);
using LptDrvWriteFn = std::int32_t (*)(std::int32_t channel, std::int32_t address, const std::uint8_t* sub,
                                       std::int32_t subLength, const std::uint8_t* data, std::int32_t dataLength);
// The last error: 0 none, else one of 1100 to 1122 (the texts of Kolvane's table).
using LptDrvGetErrorFn = std::int32_t (*)();
// The driver's text of an error, terminated, at most size - 1 characters; the length written.
using LptDrvGetErrorTextFn = std::int32_t (*)(std::int32_t error, char* buffer, std::int32_t size);
using LptDrvClearErrorFn = void (*)();
}

// ---- BktbDrv.so ----

inline constexpr const char* kUsbDriverFile = "BktbDrv.so";
inline constexpr const char* kUsbVendorId = "074d";
inline constexpr const char* kUsbProductId = "beef";
inline constexpr const char* kUsbSysfsDevices = "/sys/bus/usb/devices";

// The requests, with the control codes the adapter's driver has always used.
inline constexpr std::uint32_t kUsbReadMemory = 0x22200C;       // address (2) -> n bytes
inline constexpr std::uint32_t kUsbWriteMemory = 0x222010;      // address (2), data
inline constexpr std::uint32_t kUsbReadDspWord = 0x222018;      // address (2) -> u32 LE
inline constexpr std::uint32_t kUsbWriteDspWord = 0x22201C;     // address (2), u32 LE
inline constexpr std::uint32_t kUsbFetchReadData = 0x222020;    // -> dataLength bytes
inline constexpr std::uint32_t kUsbRequestTransfer = 0x222024;  // request block
inline constexpr std::uint32_t kUsbTransferStatus = 0x22202C;   // -> 1 byte

// The driver's error for a request the adapter answered with a data error (CRC).
inline constexpr std::int32_t kUsbDataError = 23;

extern "C" {
// Opens the adapter at the device path (its /dev/bus/usb node): a handle, or null (the reason
// through BktbDrvGetLastError).
using BktbDrvOpenFn = void* (*)(const char* devicePath);
using BktbDrvCloseFn = void (*)(void* device);
// One request: non-zero when it succeeded; *returned gets the output bytes given.
using BktbDrvIoControlFn = std::int32_t (*)(void* device, std::uint32_t code, const void* input,
                                            std::uint32_t inputLength, void* output, std::uint32_t outputLength,
                                            std::uint32_t* returned);
// The calling thread's last driver error (0 none, 23 data error).
using BktbDrvGetLastErrorFn = std::int32_t (*)();
// The driver's text of an error, terminated, at most size - 1 characters.
using BktbDrvGetErrorTextFn = std::int32_t (*)(std::int32_t error, char* buffer, std::int32_t size);
}

}  // namespace kolv
