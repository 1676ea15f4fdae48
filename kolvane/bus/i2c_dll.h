// I2CDLL: the bus interface over an interface library (a shared object exporting I2cRead and
// I2cWrite) named by the setting I2C of section I2CBusDriver32, with the library's optional
// entries, its result convention, its error texts, the recently used libraries and the dialog
// "Interface DLL Properties".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kolv/interface_library.h"
#include "kolvane/bus/interface.h"
#include "platform/win/dynamic_library.h"

namespace kit {
class Window;
struct Event;
}  // namespace kit

namespace kolv {

// Ids of the dialog "Interface DLL Properties" and its controls.
inline constexpr int kDllDialogId = 108;
inline constexpr int kDllDialogDone = 1;
inline constexpr int kDllDialogLibraries = 3;
inline constexpr int kDllDialogSpeed = 5;
inline constexpr int kDllDialogAckOn = 7;
inline constexpr int kDllDialogAckOff = 8;
inline constexpr int kDllDialogReset = 9;
// Fixed entries of the library list; the recently used libraries follow them.
inline constexpr int kDllListNone = 0;
inline constexpr int kDllListSelect = 1;
inline constexpr int kDllListFirstRecent = 2;

inline constexpr std::size_t kRecentLibraryCount = 10;

class I2CDLL final : public Interface {
public:
    struct RecentLibrary {
        std::string title;
        std::string path;
    };

    // Binds the library the setting names, when it names an existing file; else none.
    I2CDLL();
    ~I2CDLL() override;

    // Loads and binds a library: 0; 108 when it cannot be loaded; 1052 when I2cRead or I2cWrite is
    // missing. A failure shows an error box and leaves no library bound. Success puts the library
    // at the top of the recently used list.
    ErrorCode loadDll(const std::string& path);
    void unloadDll();
    // Binds another library and, on success, stores its path in the setting I2C; 100 for an empty
    // path or one that names no file.
    ErrorCode setDllPath(const std::string& path);

    // I2cInit; 1053 without a library or without that entry.
    ErrorCode init() override;
    // Runs the dialog "Interface DLL Properties"; answers 1.
    ErrorCode configure() override;
    // I2cRead and I2cWrite with the arguments as given: 0, 1234 when the library failed (its
    // text through getErrorText), 1053 without a library.
    ErrorCode read(std::uint8_t deviceAddress, std::int16_t subAddressLength, std::uint8_t* subAddress,
                   std::int16_t dataLength, std::uint8_t* data) override;
    ErrorCode write(std::uint8_t deviceAddress, std::int16_t subAddressLength, std::uint8_t* subAddress,
                    std::int16_t dataLength, std::uint8_t* data) override;
    // I2cGetLastError's text when the library exports it, else the text of its error number.
    void getErrorText(char* buffer, std::int16_t size) override;

    // Device changes reach the library only when it exports both device-change entries.
    bool handlesDeviceChange() const;
    // Calls I2CRegisterDeviceInterface with the main window (at start-up); nothing unless
    // handlesDeviceChange().
    void registerDeviceInterface(void* window);
    // I2CHandleDeviceChange's answer, or 0 unless handlesDeviceChange().
    std::int16_t onDeviceChange(void* window, std::uint16_t event, void* eventData);

    bool isLoaded() const { return read_ != nullptr; }
    bool hasConfig() const { return config_ != nullptr; }
    // "name (Version m.n)", the name being the adapter's friendly name or else the path.
    const std::string& title() const { return title_; }
    const std::string& path() const { return path_; }
    std::uint16_t lastErrorNumber() const { return lastError_; }
    std::uint16_t speedIndex() const { return speed_; }
    std::uint16_t acknowledge() const { return acknowledge_; }
    // Most recent first.
    const std::vector<RecentLibrary>& recentLibraries() const { return recent_; }

private:
    ErrorCode transfer(I2cReadFn entry, std::uint8_t deviceAddress, std::int16_t subAddressLength,
                       std::uint8_t* subAddress, std::int16_t dataLength, std::uint8_t* data);
    ErrorCode result(std::int32_t answer);
    void rememberDll();
    template <typename Function>
    Function entry(const char* name, const char* decorated) const;

    // The dialog.
    long handleDialogEvent(kit::Window& dialog, kit::Event& event);
    void fillDialog(kit::Window& dialog);
    void fillLibraryList(kit::Window& dialog);
    void chooseLibrary(kit::Window& dialog, int index);
    void setAcknowledge(kit::Window& dialog, std::uint16_t on);

    win::DynamicLibrary module_;
    I2cReadFn read_ = nullptr;
    I2cWriteFn write_ = nullptr;
    I2cInitFn init_ = nullptr;
    I2cConfigFn config_ = nullptr;
    I2cGetFriendlyNameFn friendlyName_ = nullptr;
    I2cGetLastErrorFn getLastError_ = nullptr;
    I2cSetMsgProcFn setMsgProc_ = nullptr;
    I2CHandleDeviceChangeFn handleDeviceChange_ = nullptr;
    I2CRegisterDeviceInterfaceFn registerDeviceInterface_ = nullptr;
    std::string title_;
    std::string path_;
    std::uint16_t lastError_ = 0;
    std::uint16_t speed_ = I2C_SPEED_DEFAULT;
    std::uint16_t acknowledge_ = 1;
    std::vector<RecentLibrary> recent_;
};

}  // namespace kolv
