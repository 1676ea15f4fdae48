// The whole path as Kolvane takes it: the real tevo.dal file run by a data-library host whose
// transfers go through kolvusb.so to i2c_socket_sim --device tevo, a process of its own. An image
// made by wokt32lnk is downloaded, programmed into the flash with verification and read back, at
// a build that verifies by read-back and one that has the processor check the CRC.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "image_maker.h"
#include "kolv/interface_library.h"
#include "platform/win/dynamic_library.h"
#include "platform/win/process.h"
#include "testing/fake_dal_host/fake_dal_host.h"
#include "testing/i2c_socket_sim/device_model.h"
#include "testing/support/hermetic_env.h"
#include "testing/support/process_runner.h"

namespace tevo_test {
namespace {

constexpr std::int16_t kTypeDownload = 14;
constexpr std::int16_t kTypeFlashAccess = 17;

std::string binDir() {
    const char* dir = std::getenv("KOLV_BIN_DIR");
    return dir ? dir : WOKT32LNK_TEST_BIN_DIR;
}

// The host's bus: every transfer the host lets through goes to kolvusb.so, the sub-address and
// the data as one write (the bytes on the wire are the same).
class KolvusbBus final : public i2csim::I2cDeviceModel {
public:
    KolvusbBus(kolv::I2cReadFn read, kolv::I2cWriteFn write) : read_(read), write_(write) {}
    bool write(std::uint8_t address, std::span<const std::uint8_t> bytes) override {
        std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
        return write_(address, 1, copy.data(), static_cast<std::int32_t>(copy.size() - 1), copy.data() + 1) == 0;
    }
    bool read(std::uint8_t address, std::span<const std::uint8_t> subAddress, std::span<std::uint8_t> out) override {
        std::vector<std::uint8_t> sub(subAddress.begin(), subAddress.end());
        return read_(address, static_cast<std::int32_t>(sub.size()), sub.data(), static_cast<std::int32_t>(out.size()),
                     out.data()) == 0;
    }

private:
    kolv::I2cReadFn read_;
    kolv::I2cWriteFn write_;
};

class KolvusbRun : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        const std::vector<std::string> argv = {binDir() + "/i2c_socket_sim",
                                               "--socket",
                                               socket_,
                                               "--device",
                                               "tevo",
                                               "--firmware-build",
                                               std::to_string(GetParam()),
                                               "--log",
                                               env_.path("transfers.log"),
                                               "--exit-with-parent",
                                               "1"};
        ASSERT_EQ(win::Process::start(argv, simulator_), 0);
        bool up = false;
        for (int k = 0; k < 1000 && !(up = kolvtest::connectable(socket_)); ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(up);
        env_.set("KOLVUSB_SOCKET", socket_);
        ASSERT_EQ(usb_.load(binDir() + "/kolvusb.so"), 0);
        auto read = usb_.function<kolv::I2cReadFn>(kolv::I2C_EXPORT_READ);
        auto write = usb_.function<kolv::I2cWriteFn>(kolv::I2C_EXPORT_WRITE);
        ASSERT_TRUE(read && write);
        bus_ = std::make_unique<KolvusbBus>(read, write);
        host_.attachDevice(bus_.get());
        std::string error;
        library_ = fakehost::LoadedLibrary::open(binDir() + "/tevo.dal", &error);
        ASSERT_TRUE(library_) << error;
        session_ = std::make_unique<fakehost::DalSession>(host_, library_->exports());
        session_->load();
    }
    void TearDown() override {
        session_.reset();
        library_.reset();
        if (simulator_.isRunning()) {
            simulator_.terminate();
            simulator_.wait(win::kInfinite);
        }
    }

    std::int16_t run(std::int16_t type, const std::string& file, std::uint32_t from, std::uint32_t extra1,
                     std::int16_t side, std::string* text) {
        fakehost::FakeItem item;
        item.name(file).to(0x80, "0x80").from(from).extra1(extra1).side(side);
        if (const std::int16_t used = session_->use(type, item)) return used;
        const std::int16_t code = session_->write(type, item);
        *text = item.text();
        session_->release(type, item);
        return code;
    }

    kolvtest::HermeticEnvironment env_;
    std::string socket_ = env_.path("run/adapter.sock");
    win::Process simulator_;
    win::DynamicLibrary usb_;
    std::unique_ptr<KolvusbBus> bus_;
    fakehost::FakeDalHost host_;
    std::unique_ptr<fakehost::LoadedLibrary> library_;
    std::unique_ptr<fakehost::DalSession> session_;
};

TEST_P(KolvusbRun, DownloadProgramVerifyAndReadBack) {
    std::vector<std::uint64_t> words;
    for (std::uint64_t k = 0; k < 100; ++k) words.push_back(0x0f1e2d3c4b5a6978ULL * (k + 3));
    const std::string base = linkImage(env_.root(), "img", words);
    const std::string wbin = readText(base + ".wbin");
    const std::vector<std::uint8_t> bytes(wbin.begin(), wbin.end());
    std::string text;

    // The download: the processor takes the prefix and the file's bytes and answers no error.
    ASSERT_EQ(run(kTypeDownload, base + ".wbin", 0, 0, 0, &text), 0) << text;
    bool prefixSeen = false;
    for (const std::string& line : [&] {
             std::vector<std::string> lines;
             std::ifstream in(env_.path("transfers.log"));
             for (std::string l; std::getline(in, l);) lines.push_back(l);
             return lines;
         }())
        if (line.rfind("W 40 12fff70000000000005445564f", 0) == 0) prefixSeen = true;
    EXPECT_TRUE(prefixSeen);

    // Programmed with verification, then read back: the file's lines are the image's bytes.
    ASSERT_EQ(run(kTypeFlashAccess, base + ".wbin", 0, 1, 0, &text), 0) << text;
    const std::string back = env_.path("back.txt");
    ASSERT_EQ(run(kTypeFlashAccess, back, static_cast<std::uint32_t>(bytes.size()), 0, 2, &text), 0) << text;
    EXPECT_EQ(readText(back), flashLines(bytes));
}

INSTANTIATE_TEST_SUITE_P(Builds, KolvusbRun, ::testing::Values(1000, 2400));

}  // namespace
}  // namespace tevo_test
