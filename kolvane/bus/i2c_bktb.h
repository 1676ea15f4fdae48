// I2CBKTB: the built-in USB adapter interface (kind 3). The adapter is found in sysfs by its
// vendor and product ids and reached through the user-space driver library "BktbDrv.so" with the
// adapter driver's seven requests: adapter memory (device address 0), VOKT core words (device
// address 1) and I2C transfers with status polls. Also the dialog "I2C USB Preferences...".
#pragma once

#include <cstdint>
#include <string>

#include "kolvane/bus/driver_abi.h"
#include "kolvane/bus/interface.h"
#include "platform/win/dynamic_library.h"

namespace kit {
class Window;
struct Event;
}  // namespace kit

namespace kolv {

// Ids of the dialog "I2C USB Preferences..." and its controls.
inline constexpr int kUsbDialogId = 121;
inline constexpr int kUsbDialogOk = 1;
inline constexpr int kUsbDialogCancel = 2;
inline constexpr int kUsbDialog100 = 3;
inline constexpr int kUsbDialog400 = 4;
inline constexpr int kUsbDialogName = 5;
inline constexpr int kUsbDialogFirstPin = 7;  // boxes 7 to 15: connector pins 1 to 9
inline constexpr int kUsbDialogPowerOn = 18;
inline constexpr int kUsbDialogPowerOff = 19;
inline constexpr int kUsbPinTimerMs = 500;

// Adapter memory.
inline constexpr std::uint16_t kUsbPowerRegister = 0xA184;   // bit 0: bus supply on
inline constexpr std::uint16_t kUsbSpeedRegister = 0xB010;   // bit 1: 400 kbit/s
inline constexpr std::uint16_t kUsbSpeedMirror = 0xA704;     // gets the same byte
inline constexpr std::uint16_t kUsbConfigRegister = 0xB0A0;  // bits 2, 3 cleared at set-up
inline constexpr std::uint16_t kUsbNamePointer = 0xA76F;     // address of the name record, high byte first
inline constexpr std::uint16_t kUsbPinsHigh = 0xB0A2;        // pins 1, 3, 4, 6 in bits 4 to 7
inline constexpr std::uint16_t kUsbPinsLow = 0xB0A1;         // pins 5, 7, 8, 9 in bits 0 to 3

inline constexpr std::uint16_t kUsbSpeed100 = 1;
inline constexpr std::uint16_t kUsbSpeed400 = 2;

// Where the adapter is looked for and which driver library reaches it.
struct UsbSeam {
    std::string sysfsDevices = kUsbSysfsDevices;
    std::string driverFile = kUsbDriverFile;
};

// The request block of an I2C transfer; empty when the sub-address is longer than 255 bytes.
std::string usbRequestBlock(std::uint8_t address, bool read, const std::uint8_t* sub, std::size_t subLength,
                            const std::uint8_t* data, std::size_t dataLength);
// The name in an adapter's name record (length byte L, one byte, L - 2 characters, at most 127);
// false for a record shorter than 2 bytes.
bool usbAdapterName(const std::uint8_t* record, std::size_t size, std::string& name);

class I2CBKTB final : public Interface {
public:
    // Applies the settings I2CUSBSPEED and I2CUSBPOWER (which opens an adapter when one is there).
    explicit I2CBKTB(UsbSeam seam = {});
    ~I2CBKTB() override;

    ErrorCode init() override { return ERR_NONE; }
    // Runs the dialog "I2C USB Preferences..."; answers 1.
    ErrorCode configure() override;
    ErrorCode read(std::uint8_t deviceAddress, std::int16_t subAddressLength, std::uint8_t* subAddress,
                   std::int16_t dataLength, std::uint8_t* data) override;
    ErrorCode write(std::uint8_t deviceAddress, std::int16_t subAddressLength, std::uint8_t* subAddress,
                    std::int16_t dataLength, std::uint8_t* data) override;
    // The text of the last transfer's failure (kept until the next transfer); else "BKTB not
    // connected" without an adapter, "no BKTB error" with one.
    void getErrorText(char* buffer, std::int16_t size) override;

    // "on", "true" or "1" (without case) switch the bus supply on, anything else off: stores the
    // flag and sets bit 0 of 0xA184. 0 or 1233.
    ErrorCode setPower(const std::string& text);
    // "on" or "off" from the adapter, or from the stored flag when it cannot be read.
    std::string getPower();
    // The adapter went away: closes it and applies the stored power flag again (which reopens an
    // adapter that is there).
    void onDeviceRemoved();
    // The adapter's name from its name record; opens the adapter for the time when none is open.
    // Empty when it cannot be read.
    std::string readAdapterName();

    // 0, or 1233 (text through getErrorText).
    ErrorCode readMemory(std::uint16_t address, std::uint8_t* data, std::size_t length);
    ErrorCode writeMemory(std::uint16_t address, const std::uint8_t* data, std::size_t length);
    ErrorCode readDspMemory(std::uint16_t address, std::uint32_t& value);
    ErrorCode writeDspMemory(std::uint16_t address, std::uint32_t value);
    // Sets bit 1 of 0xB010 (and 0xA704) by the speed code; 1233 without an adapter.
    ErrorCode applySpeed();

    bool isOpen() const { return device_ != nullptr; }
    std::uint16_t speed() const { return speed_; }
    void setSpeed(std::uint16_t speed) { speed_ = speed; }
    bool power() const { return power_ != 0; }
    bool reconfigurePending() const { return reconfigure_ != 0; }
    const std::string& errorText() const { return errorText_; }

private:
    bool findAdapter();
    bool openAdapter();
    void closeAdapter();
    bool loadDriver(const std::string& devicePath);
    // One request as the driver answers it; false when it failed or gave fewer bytes than asked.
    bool request(std::uint32_t code, const void* input, std::size_t inputLength, void* output,
                 std::size_t outputLength);
    template <typename Request>
    ErrorCode withReopen(Request run, const char* failure);
    // A transfer request, repeated while the driver answers a data error: 0 or 1233.
    ErrorCode transferRequest(std::uint32_t code, const void* input, std::size_t inputLength, void* output,
                              std::size_t outputLength, const char* cannot, const char* failed);
    ErrorCode runTransfer(const std::string& block, std::int16_t dataLength);
    void setLastErrorText(const std::string& prefix);
    ErrorCode finish(ErrorCode result);

    long handleDialogEvent(kit::Window& dialog, kit::Event& event);
    void fillDialog(kit::Window& dialog);
    void showPins(kit::Window& dialog);
    void showPower(kit::Window& dialog);

    UsbSeam seam_;
    win::DynamicLibrary module_;
    BktbDrvOpenFn open_ = nullptr;
    BktbDrvCloseFn close_ = nullptr;
    BktbDrvIoControlFn ioControl_ = nullptr;
    BktbDrvGetLastErrorFn lastError_ = nullptr;
    BktbDrvGetErrorTextFn errorTextOf_ = nullptr;
    void* device_ = nullptr;              // the open adapter, null when none
    std::uint16_t speed_ = kUsbSpeed100;  // 1: 100 kbit/s, 2: 400 kbit/s
    std::uint16_t power_ = 0;             // bus supply on
    std::uint16_t reconfigure_ = 1;       // the next open sets the adapter up
    int dialogTimer_ = -1;
    std::string errorText_;  // at most 511 characters
};

}  // namespace kolv
