// A second process for the library's tests:
//
//   kolvusb_client LIBRARY FOLDER write BYTE          one write of BYTE to register 0 of 0x50
//   kolvusb_client LIBRARY FOLDER batches TAG COUNT   COUNT batches of 4 writes (TAG, batch, i)
//   kolvusb_client hold LOCK READY                    takes the named lock, creates the file
//                                                     READY and sleeps until killed
//
// The library is loaded from a copy in FOLDER. Exits 0 when every call returned 0.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "kolvusb/tests/loaded_kolvusb.h"
#include "platform/win/clock.h"
#include "platform/win/named_mutex.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "hold") {
        win::NamedMutex lock;
        if (lock.open(args[1]) != 0 || lock.lock(win::kInfinite) != 0) return 1;
        std::ofstream(args[2]) << "held\n";
        for (;;) ::pause();
    }
    if (args.size() < 4) return 2;
    kolvusb::test::LoadedKolvusb usb;
    if (usb.load(args[0], args[1]) != 0) return 3;
    const auto number = [](const std::string& s) {
        return static_cast<std::uint8_t>(std::strtoul(s.c_str(), nullptr, 0));
    };
    if (args[2] == "write") return usb.write(0x50, {0x00}, {number(args[3])}) == 0 ? 0 : 1;
    if (args[2] == "batches" && args.size() == 5) {
        const std::uint8_t tag = number(args[3]);
        const int count = std::atoi(args[4].c_str());
        for (int b = 0; b < count; ++b) {
            if (usb.batch(4) != 0) return 1;
            for (std::uint8_t i = 0; i < 4; ++i) {
                if (usb.write(0x50, {tag}, {static_cast<std::uint8_t>(b), i}) != 0) return 1;
            }
        }
        return 0;
    }
    return 2;
}
