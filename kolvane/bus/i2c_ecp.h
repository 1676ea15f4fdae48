// I2CECP: the parallel-port interface (kind 8) through the outside driver library "I2CECP.so",
// which runs the bus in the port's ECP mode or through the Sidegrip adapter; the command stream
// it is handed, the mapping of its errors, and the dialog "I2C ECP Settings".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kolvane/bus/driver_abi.h"
#include "kolvane/bus/interface.h"
#include "kolvane/framework/services/error_codes.h"
#include "platform/win/dynamic_library.h"

namespace kit {
class Window;
struct Event;
}  // namespace kit

namespace kolv {

// Ids of the dialog "I2C ECP Settings" and its controls.
inline constexpr int kEcpDialogId = 123;
inline constexpr int kEcpDialogOk = 1;
inline constexpr int kEcpDialogCancel = 2;
inline constexpr int kEcpDialogPort = 4;
inline constexpr int kEcpDialogMode = 6;
inline constexpr int kEcpDialogVersion = 7;

// Mode bits of a transfer (the item's access flags) this interface acts on, beside kModeIgnoreErrors.
inline constexpr std::uint32_t kModeIgnoreNoAck = 0x20000;
inline constexpr std::uint32_t kModeFastRead = 0x100000;

// The command stream of a write (address 7-bit; sub-address bytes then data bytes) and of a read.
std::vector<std::uint8_t> ecpWriteStream(std::uint8_t address, const std::uint8_t* bytes, std::size_t count);
std::vector<std::uint8_t> ecpReadStream(std::uint8_t address, const std::uint8_t* sub, std::size_t subLength,
                                        std::size_t dataLength);
// The code of a negative driver result: 150, 146, 145, 148 or 102.
ErrorCode ecpDriverError(std::int32_t result);
// The port number of a configuration record's port name ("LPT %d"); 1 when it does not read.
std::uint16_t ecpPortFromName(const char* name, std::size_t size);

class I2CECP final : public Interface {
public:
    // Loads the driver when it is there.
    I2CECP();
    ~I2CECP() override;

    // Loads "I2CECP.so" and resolves its entries: 108 no library, 214 an entry missing or a
    // negative version (the library is freed again), 1235 no configuration, or the first-use
    // check's error. Reads port, mode and fast flag from the driver's configuration.
    ErrorCode loadDriver();
    // The first-use check, until it passes: 1132 adapter absent, 1131 no version; resets the bus.
    ErrorCode checkPresent();
    void unloadDriver();

    ErrorCode init() override { return ERR_NONE; }
    // Runs the dialog "I2C ECP Settings"; answers 1.
    ErrorCode configure() override;
    void lock() override;
    void unlock() override;
    ErrorCode read(std::uint8_t deviceAddress, std::int16_t subAddressLength, std::uint8_t* subAddress,
                   std::int16_t dataLength, std::uint8_t* data) override;
    ErrorCode write(std::uint8_t deviceAddress, std::int16_t subAddressLength, std::uint8_t* subAddress,
                    std::int16_t dataLength, std::uint8_t* data) override;
    // "LPT ECP not connected" without a driver; otherwise the buffer stays as it is.
    void getErrorText(char* buffer, std::int16_t size) override;

    bool isLoaded() const { return i2c_ != nullptr; }
    // Fast block reads are on: items then pass access flag 0x200000.
    bool fastMode() const { return fast_ != 0; }
    std::uint16_t port() const { return port_; }
    std::uint32_t driverMode() const { return driverMode_; }
    std::uint32_t version() const { return version_; }
    bool checked() const { return checked_ != 0; }

private:
    ErrorCode finish(ErrorCode result) const;
    std::uint16_t fastFlag() const;

    long handleDialogEvent(kit::Window& dialog, kit::Event& event);
    void fillDialog(kit::Window& dialog);
    void applyDialog(kit::Window& dialog);

    win::DynamicLibrary module_;
    EcpGetVersionFn getVersion_ = nullptr;
    EcpGetVersionStringFn getVersionString_ = nullptr;
    EcpIsPresentFn isPresent_ = nullptr;
    EcpI2CFn i2c_ = nullptr;
    EcpGetDelayFn getDelay_ = nullptr;
    EcpSetDelayFn setDelay_ = nullptr;
    EcpLockFn lock_ = nullptr;
    EcpUnlockFn unlock_ = nullptr;
    EcpGetDriverConfigFn getDriverConfig_ = nullptr;
    EcpSetDriverConfigFn setDriverConfig_ = nullptr;
    EcpConfigFn config_ = nullptr;
    EcpGetECPFn getEcp_ = nullptr;
    EcpResetI2CFn resetI2C_ = nullptr;
    std::uint16_t port_ = 1;                       // from the driver's configuration
    std::uint16_t fast_ = 0;                       // fast block reads on
    std::uint32_t driverMode_ = kEcpModeSidegrip;  // until the configuration is read
    std::uint16_t checked_ = 0;                    // the first-use check passed
    std::uint32_t version_ = 0;
};

}  // namespace kolv
