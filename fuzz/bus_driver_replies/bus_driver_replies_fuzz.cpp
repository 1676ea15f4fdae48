// Replies of the outside drivers as the bus interfaces take them: the input is cut into the ECP
// driver's configuration record, the USB adapter's name pointer and name record, a VOKT word, the
// transfer status bytes, the driver's failures and a cap on the bytes it gives, and the USB
// interface then reads its name, memory, a VOKT word and an I2C transfer from the fake driver.
// Nothing may crash, and every answer must be one of the interface's codes.
#include <dlfcn.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "kolvane/bus/driver_abi.h"
#include "kolvane/bus/i2c_bktb.h"
#include "kolvane/bus/i2c_ecp.h"
#include "platform/win/clock.h"
#include "testing/fake_usb_driver/fake_usb_driver.h"

namespace {

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::size_t take(std::uint8_t* out, std::size_t count) {
        const std::size_t n = std::min(count, size_ - at_);
        if (n > 0) {
            std::memcpy(out, data_ + at_, n);
        }
        at_ += n;
        return n;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// A private folder with a sysfs entry of the adapter and empty settings, made once and removed
// when the process ends.
struct World {
    World() {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/kolv-fuzz-usb-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        root = pattern;
        const std::filesystem::path device = root + "/devices/1-2";
        std::filesystem::create_directories(device);
        std::ofstream(device / "idVendor") << "074d\n";
        std::ofstream(device / "idProduct") << "beef\n";
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "KOLV_HKCU_DIR", "KOLV_HKLM_DIR", "KOLV_WINDOWS_DIR"}) {
            setenv(name, (root + "/settings").c_str(), 1);
        }
        library = dlopen(KOLV_FAKE_USB_DRIVER, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            std::abort();
        }
        state = reinterpret_cast<FakeUsbStateFn>(dlsym(library, "FakeUsb_State"))();
    }
    ~World() {
        dlclose(library);
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    std::string root;
    void* library = nullptr;
    fake::UsbState* state = nullptr;
};

bool known(kolv::ErrorCode code) {
    return code == 0 || code == kolv::ERR_INVALID_PARAMETER || code == 145 || code == 146 || code == 148 ||
           code == kolv::ERR_USB_INTERFACE;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static World world;
    win::VirtualClock clock;
    win::ScopedClock useClock(clock);
    Input in(data, size);

    kolv::EcpDriverConfig config{};
    in.take(reinterpret_cast<std::uint8_t*>(config.portName), 16);
    kolv::ecpPortFromName(config.portName, sizeof config.portName);

    fake::UsbState& s = *world.state;
    s = fake::UsbState{};
    s.memory[kolv::kUsbNamePointer] = in.byte();
    s.memory[kolv::kUsbNamePointer + 1] = in.byte();
    const std::uint16_t record =
        static_cast<std::uint16_t>(s.memory[kolv::kUsbNamePointer] << 8 | s.memory[kolv::kUsbNamePointer + 1]);
    std::uint8_t name[260] = {};
    const std::size_t named = in.take(name, in.byte());
    for (std::size_t i = 0; i < named; ++i) {
        s.memory[(record + i) & 0xFFFF] = name[i];
    }
    std::string parsed;
    kolv::usbAdapterName(name, named, parsed);
    std::uint32_t word = 0;
    for (int i = 0; i < 4; ++i) {
        word |= static_cast<std::uint32_t>(in.byte()) << (8 * i);
    }
    s.dspWords[0x0180] = word;
    for (std::uint8_t n = in.byte() % 16; n > 0; --n) {
        s.statuses.push_back(in.byte());
    }
    for (std::uint8_t n = in.byte() % 12; n > 0; --n) {
        const std::uint8_t f = in.byte();
        s.failures.push_back(f < 128 ? 0 : f < 200 ? kolv::kUsbDataError : f);
    }
    const std::uint8_t cap = in.byte();
    s.shortAnswer = cap < 16 ? cap : 0xFFFFFFFF;
    s.lastError = in.byte() % 2 ? kolv::kUsbDataError : 0;
    const std::int16_t length = static_cast<std::int16_t>(in.byte() | in.byte() << 8);

    kolv::I2CBKTB usb({world.root + "/devices", KOLV_FAKE_USB_DRIVER});
    const std::string shown = usb.readAdapterName();
    if (shown.size() > 127) {
        std::abort();
    }
    std::uint8_t sub[2] = {0x80, 0x01};
    std::uint8_t buffer[300] = {};
    const std::int16_t fits = static_cast<std::int16_t>(length < 0 ? length : length % 300);
    for (const kolv::ErrorCode code : {usb.read(1, 2, sub, 3, buffer), usb.read(1, 2, sub, 4, buffer),
                                       usb.read(0, 2, sub, fits, buffer), usb.read(0x50, 1, sub, fits, buffer),
                                       usb.write(0x50, 2, sub, fits, buffer), usb.write(1, 2, buffer, 3, buffer)}) {
        if (!known(code)) {
            std::abort();
        }
    }
    char text[600];
    usb.getErrorText(text, 511);
    if (std::strlen(text) > 511) {
        std::abort();
    }
    usb.getPower();
    return 0;
}
