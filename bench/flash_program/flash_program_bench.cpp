// Programming a 256 KiB wbin image into the simulated processor's flash through kolvusb.so and
// i2c_socket_sim --device tevo (a process of its own), side by side with the bare transfer of the
// same page writes (the same bytes in the same sizes, each page followed by its status read)
// through the same library and simulator, and
// the verify passes: the processor's CRC (build 2400) and the read-back (build 2000). Counters are
// bytes per second; "of_bare" is the programming's rate as a share of the bare rate.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "dal/tevo/downloads.h"
#include "kolv/data_library.h"
#include "kolv/interface_library.h"
#include "platform/win/dynamic_library.h"
#include "platform/win/process.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kImageBytes = 256 * 1024;

kolv::I2cReadFn gUsbRead = nullptr;
kolv::I2cWriteFn gUsbWrite = nullptr;

std::int16_t hostRead(std::uint8_t device, std::int16_t subLength, std::uint8_t* sub, std::int16_t length,
                      std::uint8_t* data) {
    return static_cast<std::int16_t>(gUsbRead(device, subLength, sub, length, data));
}
std::int16_t hostWrite(std::uint8_t device, std::int16_t subLength, std::uint8_t* sub, std::int16_t length,
                       std::uint8_t* data) {
    return static_cast<std::int16_t>(gUsbWrite(device, subLength, sub, length, data));
}

double seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The simulator, kolvusb.so, the image and the private folders, for the whole run.
class Rig {
public:
    Rig() {
        root_ = fs::temp_directory_path() / ("flash-bench-" + std::to_string(::getpid()));
        fs::create_directories(root_ / "cache");
        ::setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
        const std::string socket = (root_ / "adapter.sock").string();
        const std::string bin = FLASH_BENCH_BIN_DIR;
        if (win::Process::start({bin + "/i2c_socket_sim", "--socket", socket, "--device", "tevo", "--firmware-build",
                                 "2400", "--exit-with-parent", "1"},
                                simulator_) != 0)
            throw std::runtime_error("cannot start i2c_socket_sim");
        waitForSocket(socket);
        ::setenv("KOLVUSB_SOCKET", socket.c_str(), 1);
        if (usb_.load(bin + "/kolvusb.so") != 0) throw std::runtime_error("cannot load kolvusb.so");
        gUsbRead = usb_.function<kolv::I2cReadFn>(kolv::I2C_EXPORT_READ);
        gUsbWrite = usb_.function<kolv::I2cWriteFn>(kolv::I2C_EXPORT_WRITE);
        if (!gUsbRead || !gUsbWrite) throw std::runtime_error("kolvusb.so lacks its exports");

        image_.resize(kImageBytes);
        for (std::size_t k = 0; k < image_.size(); ++k) image_[k] = static_cast<std::uint8_t>(k * 13 + k / 509);
        std::memcpy(image_.data(), "TEVO", 4);
        imagePath_ = (root_ / "image.wbin").string();
        std::ofstream(imagePath_, std::ios::binary)
            .write(reinterpret_cast<const char*>(image_.data()), static_cast<std::streamsize>(image_.size()));
        // The page writes as the programming makes them: a 12-byte page header before the first
        // 32-byte piece of every page.
        for (std::size_t page = 0; page < image_.size(); page += 256) {
            for (std::size_t piece = 0; piece < 256; piece += 32) {
                std::vector<std::uint8_t> write;
                if (piece == 0)
                    write = {0xFF,
                             0xFC,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             static_cast<std::uint8_t>(page >> 16),
                             static_cast<std::uint8_t>(page >> 8),
                             static_cast<std::uint8_t>(page)};
                // Grown first and then filled: GCC 12 misreads an insert into a short vector as
                // reading past it (-Warray-bounds, -Wstringop-overread).
                const std::size_t header = write.size();
                write.resize(header + 32);
                std::copy_n(image_.begin() + static_cast<long>(page + piece), 32,
                            write.begin() + static_cast<long>(header));
                writes_.push_back(write);
            }
        }
    }
    ~Rig() {
        usb_.unload();
        if (simulator_.isRunning()) {
            simulator_.terminate();
            simulator_.wait(win::kInfinite);
        }
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // The item of a flash programming run in the mode (0 program, 2 verify only).
    kolv::ItemRecord item(std::uint32_t mode) {
        kolv::ItemRecord record{};
        record.name = imagePath_.data();
        record.toField = 0x80;
        record.extra1Field = mode;
        return record;
    }
    const std::vector<std::vector<std::uint8_t>>& writes() const { return writes_; }

private:
    static void waitForSocket(const std::string& path) {
        for (int k = 0; k < 1000; ++k) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
            const bool up = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
            ::close(fd);
            if (up) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        throw std::runtime_error("i2c_socket_sim does not listen");
    }

    fs::path root_;
    win::Process simulator_;
    win::DynamicLibrary usb_;
    std::vector<std::uint8_t> image_;
    std::string imagePath_;
    std::vector<std::vector<std::uint8_t>> writes_;
};

Rig& rig() {
    static Rig instance;
    return instance;
}

// Each iteration: the bare writes, the programming (erase included) and the CRC verify pass.
void BM_ProgramBesideBareTransfer(benchmark::State& state) {
    Rig& r = rig();
    tevo::gDalFirmwareBuild = 2400;
    double bare = 0, program = 0, verify = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        std::uint8_t port = 0x12;
        for (std::size_t k = 0; k < r.writes().size(); ++k) {
            std::vector<std::uint8_t> copy = r.writes()[k];
            if (hostWrite(0x40, 1, &port, static_cast<std::int16_t>(copy.size()), copy.data()) != 0)
                state.SkipWithError("bare write failed");
            // The page status read the protocol asks for after every page.
            if (k % 8 == 7) {
                std::uint8_t sub[3] = {0x13, 0xFF, 0xFC}, status[2];
                hostRead(0x40, 3, sub, 2, status);
            }
        }
        bare += seconds(start);

        kolv::ItemRecord programming = r.item(0);
        start = std::chrono::steady_clock::now();
        if (tevo::programFlashWbin(&hostRead, &hostWrite, &programming) != 0) state.SkipWithError(programming.text);
        program += seconds(start);

        kolv::ItemRecord verifying = r.item(2);
        start = std::chrono::steady_clock::now();
        if (tevo::programFlashWbin(&hostRead, &hostWrite, &verifying) != 0) state.SkipWithError(verifying.text);
        verify += seconds(start);
    }
    const double n = static_cast<double>(state.iterations()) * kImageBytes;
    state.counters["bare_Bps"] = n / bare;
    state.counters["program_Bps"] = n / program;
    state.counters["verify_crc_Bps"] = n / verify;
    state.counters["of_bare"] = bare / program;
}
BENCHMARK(BM_ProgramBesideBareTransfer)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The read-back verify pass of older builds: every flash byte comes back over the bus.
void BM_VerifyByReadBack(benchmark::State& state) {
    Rig& r = rig();
    tevo::gDalFirmwareBuild = 2400;
    kolv::ItemRecord programming = r.item(0);
    if (tevo::programFlashWbin(&hostRead, &hostWrite, &programming) != 0) state.SkipWithError(programming.text);
    tevo::gDalFirmwareBuild = 2000;
    double verify = 0;
    for (auto _ : state) {
        kolv::ItemRecord verifying = r.item(2);
        const auto start = std::chrono::steady_clock::now();
        if (tevo::programFlashWbin(&hostRead, &hostWrite, &verifying) != 0) state.SkipWithError(verifying.text);
        verify += seconds(start);
    }
    state.counters["verify_readback_Bps"] = static_cast<double>(state.iterations()) * kImageBytes / verify;
    tevo::gDalFirmwareBuild = 2400;
}
BENCHMARK(BM_VerifyByReadBack)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
