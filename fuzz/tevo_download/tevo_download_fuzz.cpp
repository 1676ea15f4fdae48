// Any file as the image of tevo.dal's download and flash items: its kind is detected, it is
// downloaded and then programmed into the simulated processor's flash with verification, at a
// build that verifies by reading back (odd lengths) or by the processor's CRC (even lengths).
// The flash files go to a temporary folder made once; waits run on a virtual clock.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "dal/tevo/downloads.h"
#include "dal/tevo/engines.h"
#include "fuzz/support/memory_file.h"
#include "platform/win/clock.h"
#include "testing/fake_dal_host/fake_dal_host.h"
#include "testing/tevo_sim/tevo_processor.h"

namespace {

// The folder of the flash files, removed when the process ends.
class ScratchCache {
public:
    ScratchCache() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tevo-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        dir_ = pattern;
        ::setenv("XDG_CACHE_HOME", dir_.c_str(), 1);
    }
    ~ScratchCache() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

private:
    std::string dir_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ScratchCache cache;
    static win::VirtualClock clock;
    static win::ScopedClock useClock(clock);

    fuzzsupport::MemoryFile file(data, size);
    fakehost::FakeDalHost host;
    tevosim::TevoProcessor processor;
    host.attachDevice(&processor);
    fakehost::FakeItem item;
    item.name(file.name()).to(0x80).extra1(1);
    tevo::gDalFirmwareBuild = size % 2 ? 1000 : 2400;
    processor.setFirmwareBuild(tevo::gDalFirmwareBuild);

    host.beginAccess(item.record());
    const auto read = fakehost::FakeDalHost::readCallback();
    const auto write = fakehost::FakeDalHost::writeCallback();
    const int kind = tevo::detectDownloadKind(item.record());
    const std::int16_t downloaded = tevo::downloadImage(read, write, item.record());
    const std::int16_t programmed = tevo::flashAccess(read, write, item.record());
    host.endAccess();
    // A file that is no image is refused by both.
    if (kind == tevo::KIND_NONE && (downloaded == 0 || programmed == 0)) std::abort();
    return 0;
}
