// I2CLpt and I2CLpt2: the parallel-port interface (kind 1) through the outside driver library
// "LptDrv.so", checkLptDriver that chooses between them at start-up, and the dialog "LPT Settings".
// I2CLpt opens a driver channel for each transfer; I2CLpt2 (drivers from version 0x20000 on) keeps
// one open until unlock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "kolvane/bus/driver_abi.h"
#include "kolvane/bus/interface.h"
#include "kolvane/framework/services/error_codes.h"
#include "platform/win/dynamic_library.h"

namespace kit {
class Window;
struct Event;
}  // namespace kit

namespace kolv {

// Ids of the dialog "LPT Settings" and its controls.
inline constexpr int kLptDialogId = 107;
inline constexpr int kLptDialogOk = 1;
inline constexpr int kLptDialogCancel = 2;
inline constexpr int kLptDialogVersion = 3;
inline constexpr int kLptDialogPort = 4;
inline constexpr int kLptDialogDelay = 6;
inline constexpr int kLptDialogTimeout = 8;
inline constexpr int kLptDialogRetries = 10;

// Loads "LptDrv.so" and asks LptDrvGetDllVersion: 0 with the version; 108 (no library) or 214 (no
// entry) with version 0; 1023 with the version when it is below 512, a negative one included. The
// library is freed again.
ErrorCode checkLptDriver(std::uint32_t& version);

// The port settings of section I2CBusDriver32; -1 leaves a value to the driver.
struct LptSettings {
    std::int32_t port = 1;      // I2CLPTPORT
    std::int32_t delay = -1;    // I2CLPTDELAY
    std::int32_t timeout = -1;  // I2CLPTTIMEOUT, milliseconds
    std::int32_t retries = -1;  // I2CLPTRETRIES

    static LptSettings read();
    void write() const;
};

class LptInterface : public Interface {
public:
    ~LptInterface() override;

    // Loads the driver and resolves its entries: 0, 108 or 214 (the library is freed again).
    ErrorCode loadDriver();
    bool isLoaded() const { return read_ != nullptr; }
    std::int32_t driverVersion() const { return version_; }
    const LptSettings& settings() const { return settings_; }
    // Takes new settings; an open channel is closed so that the next transfer uses them.
    void setSettings(const LptSettings& settings);

    // Loads the driver when missing and opens a channel once: 0, or 1232.
    ErrorCode init() override;
    // Runs the dialog "LPT Settings"; answers 1.
    ErrorCode configure() override;
    // 1232 for every failure of the driver (its text through getErrorText), 100 for bad arguments.
    ErrorCode read(std::uint8_t deviceAddress, std::int16_t subAddressLength, std::uint8_t* subAddress,
                   std::int16_t dataLength, std::uint8_t* data) override;
    ErrorCode write(std::uint8_t deviceAddress, std::int16_t subAddressLength, std::uint8_t* subAddress,
                    std::int16_t dataLength, std::uint8_t* data) override;
    // "LPT DRV DLL not connected" without the driver; else the driver's text of its last error,
    // after which the driver's error is cleared.
    void getErrorText(char* buffer, std::int16_t size) override;

    bool channelOpen() const { return channel_ >= 0; }

protected:
    LptInterface();
    // Whether the channel stays open after a transfer (until unlock).
    virtual bool keepsChannel() const = 0;
    void closeChannel();

private:
    ErrorCode openChannel();
    void unloadDriver();
    template <typename Transfer>
    ErrorCode transfer(std::int16_t subAddressLength, const std::uint8_t* subAddress, std::int16_t dataLength,
                       const std::uint8_t* data, Transfer run);

    long handleDialogEvent(kit::Window& dialog, kit::Event& event);
    void fillDialog(kit::Window& dialog);
    bool applyDialog(kit::Window& dialog);

    win::DynamicLibrary module_;
    LptDrvGetDllVersionFn getVersion_ = nullptr;
    LptDrvOpenFn open_ = nullptr;
    LptDrvCloseFn close_ = nullptr;
    LptDrvReadFn read_ = nullptr;
    LptDrvWriteFn write_ = nullptr;
    LptDrvGetErrorFn getError_ = nullptr;
    LptDrvGetErrorTextFn getErrorText_ = nullptr;
    LptDrvClearErrorFn clearError_ = nullptr;
    std::int32_t version_ = 0;
    std::int32_t channel_ = -1;  // the open driver channel, -1 none
    LptSettings settings_;
};

// For drivers before version 0x20000: a channel per transfer.
class I2CLpt final : public LptInterface {
public:
    I2CLpt() = default;

protected:
    bool keepsChannel() const override { return false; }
};

// For drivers from version 0x20000 on: the channel stays open from the first transfer after a
// lock until the unlock.
class I2CLpt2 final : public LptInterface {
public:
    I2CLpt2() = default;
    void unlock() override { closeChannel(); }

protected:
    bool keepsChannel() const override { return true; }
};

// The parallel-port object start-up makes: I2CLpt for a driver that checks out below version
// 0x20000, I2CLpt2 in every other case.
std::unique_ptr<Interface> makeLptInterface();

}  // namespace kolv
