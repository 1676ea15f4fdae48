// The firmware download as its user runs it: the download document dov installs (bin/tools/), with
// the sample firmware image the build links beside it, opened in Kolvane (headless, driven by timed
// input: a click on the item's button), tevo.dal, kolvusb.so and i2c_socket_sim
// --device tevo as a process of its own. The simulator's transfer log shows what reached the
// processor.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/win/process.h"
#include "testing/support/hermetic_env.h"
#include "testing/support/process_runner.h"
#include "testing/support/test_files.h"

namespace {

namespace fs = std::filesystem;

std::string binDir() { return fs::path(kolvtest::binPath("Kolvane")).parent_path().string(); }

std::vector<std::uint8_t> hexBytes(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t k = 0; k + 1 < hex.size(); k += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(k, 2), nullptr, 16)));
    return bytes;
}

// What the processor saw of a download: the bytes written to its download port from the prefix on
// (without it), and whether the status was read afterwards.
struct Stream {
    std::vector<std::uint8_t> image;
    bool opened = false;
    bool statusRead = false;
};

Stream downloadStream(const std::vector<std::string>& log) {
    Stream s;
    for (const std::string& line : log) {
        if (line.rfind("W 40 12", 0) == 0) {
            const std::vector<std::uint8_t> data = hexBytes(line.substr(7, line.find(' ', 7) - 7));
            if (!s.opened && data.size() >= 8 && data[0] == 0xFF && data[1] == 0xF7) {
                s.opened = true;
                s.image.assign(data.begin() + 8, data.end());
            } else if (s.opened && !s.statusRead) {
                s.image.insert(s.image.end(), data.begin(), data.end());
            }
        } else if (s.opened && line.rfind("R 40 130000 ", 0) == 0) {
            s.statusRead = true;
        }
    }
    return s;
}

class DownloadRoad : public ::testing::Test {
protected:
    DownloadRoad() {
        fs::create_directories(docs);
        for (const char* file : {"TEVO_flash_download_USB.kolv", "firmware.wbin", "firmware.wlnk"})
            fs::copy_file(binDir() + "/tools/" + file, docs + "/" + file);
        // The items' "Default" interface is kolvusb.so, on the simulator's socket.
        std::ofstream(hermetic.path("windows") + "/kolv.ini", std::ios::binary)
            << "[I2CBusDriver32]\r\nI2C=" << binDir() << "/kolvusb.so\r\nI2CDEFAULTINTERFACE=Interface DLL\r\n";
        hermetic.set("KOLVUSB_SOCKET", socket);
    }
    ~DownloadRoad() override {
        if (simulator.isRunning()) {
            simulator.terminate();
            simulator.wait(win::kInfinite);
        }
    }

    void startSimulator(int firmwareBuild) {
        const std::vector<std::string> argv = {
            binDir() + "/i2c_socket_sim",  "--socket", socket,    "--device",           "tevo", "--firmware-build",
            std::to_string(firmwareBuild), "--log",    transfers, "--exit-with-parent", "1"};
        ASSERT_EQ(win::Process::start(argv, simulator), 0);
        ASSERT_TRUE(kolvtest::waitConnectable(socket));
    }

    // The image the document names, by a name relative to the document's folder.
    void nameImage(const std::string& name) {
        std::string text = kolvtest::readFile(binDir() + "/tools/TEVO_flash_download_USB.kolv");
        const std::string item = "<name>firmware.wbin</name>";
        ASSERT_NE(text.find(item), std::string::npos) << text;
        text.replace(text.find(item), item.size(), "<name>" + name + "</name>");
        std::ofstream(docs + "/TEVO_flash_download_USB.kolv", std::ios::binary) << text;
    }

    // The user presses the item's button (Kolvane started in another folder than the document's);
    // extra actions follow, then Kolvane is closed.
    void runKolvane(const std::string& extra = {}) {
        const std::string input = hermetic.path("input.txt");
        std::ofstream(input) << "1000 click 0        # the download item's button: the download runs\n"
                             << extra << "1500 close\n";
        win::SpawnOptions options;
        options.workingDir = hermetic.root();
        options.extraEnv = {"KOLV_KIT_BACKEND=headless", "KOLV_KIT_INPUT=" + input};
        win::Process kolvane;
        ASSERT_EQ(win::Process::start({binDir() + "/Kolvane", "docs/TEVO_flash_download_USB.kolv"}, kolvane, options),
                  0);
        ASSERT_EQ(kolvane.wait(120000), win::WaitResult::Exited);
        EXPECT_EQ(kolvane.exitCode(), 0);
    }

    std::vector<std::uint8_t> imageFile() const {
        const std::string bytes = kolvtest::readFile(docs + "/firmware.wbin");
        return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    }

    kolvtest::HermeticEnvironment hermetic;
    std::string docs = hermetic.path("docs");
    std::string socket = hermetic.path("adapter.sock");
    std::string transfers = hermetic.path("transfers.log");
    win::Process simulator;
};

// The whole image reaches the processor from either form, and from a processor in its ROM
// firmware (build 224), which the download document is for.
TEST_F(DownloadRoad, TheWholeImageReachesTheProcessor) {
    struct Case {
        const char* image;
        int build;
    };
    for (const Case& c : {Case{"firmware.wbin", 2400}, Case{"firmware.wlnk", 2400}, Case{"firmware.wbin", 224}}) {
        SCOPED_TRACE(std::string(c.image) + " at build " + std::to_string(c.build));
        fs::remove(transfers);
        startSimulator(c.build);
        nameImage(c.image);
        runKolvane();
        simulator.terminate();
        simulator.wait(win::kInfinite);
        const Stream stream = downloadStream(kolvtest::fileLines(transfers));
        ASSERT_TRUE(stream.opened) << kolvtest::readFile(transfers);
        EXPECT_EQ(stream.image, imageFile());
        EXPECT_TRUE(stream.statusRead);
    }
}

// "Stop" in the progress window ends the download: the image does not go out whole, and the
// status is still read.
TEST_F(DownloadRoad, StopInTheProgressWindowEndsTheDownload) {
    startSimulator(2400);
    runKolvane("1000 await 23301   # Stop, as soon as the progress window shows it\n");
    const Stream stream = downloadStream(kolvtest::fileLines(transfers));
    ASSERT_TRUE(stream.opened) << kolvtest::readFile(transfers);
    EXPECT_LT(stream.image.size(), imageFile().size());
    EXPECT_TRUE(stream.statusRead);
}

}  // namespace
