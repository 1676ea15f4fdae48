// dov's device link against the recording interface library: the exact transfers of the windows,
// the info block, memory and flash reads and instance creation; the binding and its settings; the
// firmware check's boxes; the flash record walks and listings; the instance chain, the sample
// listing and the instance log.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>

#include "dov/device/tevo_i2c.h"
#include "dov/tests/dov_device_support.h"
#include "dov/tests/dov_test_support.h"
#include "kolv/interface_library.h"
#include "platform/mfc/message_box.h"
#include "platform/mfc/seams.h"
#include "platform/mfc/termination.h"
#include "platform/mfc/types.h"
#include "platform/win/dynamic_library.h"
#include "platform/win/paths.h"
#include "platform/win/settings_store.h"
#include "testing/recording_iflib/recording.h"

using namespace dov;

namespace {

using dovtest::imageBlock;
using dovtest::moduleRecord;

// Puts a space before each byte, so {0xff, 0xec} gives " ff ec" and a caller can add it straight
// after a letter, as in "W ff ec". The four chars of the buffer hold the space, two digits and the
// terminating zero.
std::string hex(const std::vector<uint8_t>& bytes) {
    std::string out;
    char two[4];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof two, " %02x", b);
        out += two;
    }
    return out;
}

// A view's side that holds one instance in use and notes what was lost.
class NotingViewSide final : public DeviceViewSide {
public:
    NotingViewSide(int moduleId, int instance) : moduleId_(moduleId), instance_(instance) {}
    // Reports one exact pair as taken. The probe test passes 0x230 and 200 here and then expects
    // the link to pick instance 201 for its probe, so both numbers have to match.
    bool InstanceInUse(int moduleId, int instance) const override {
        return moduleId == moduleId_ && instance == instance_;
    }
    void Lost(const std::string& text) override { lost.push_back(text); }
    std::vector<std::string> lost;

private:
    int moduleId_, instance_;
};

// "B n" for a batch control call, "W ff ec 00 00" for a command word, "R 00 18" for a register read.
std::string shape(const recordiflib::Transfer& t) {
    // This test has to come first: a batch control call goes to address 0, and the address check
    // below would turn it into a "?" text.
    if (t.address == 0 && kolv::isBatchControl(0, 4, t.subAddress.data())) {
        int32_t count = 0;
        // The count is taken from the call's data bytes. It is the number of transfers that follow
        // in the batch, so in the expected lists "B 3" stands before three W or R entries.
        kolv::batchControlCount(static_cast<int32_t>(t.data.size()), t.data.data(), &count);
        return "B " + std::to_string(count);
    }
    // Transfers that fit none of the known forms get a "?" in their text. They still take a place
    // in the list, so a comparison with the expected shapes fails and shows the odd bytes instead
    // of losing them.
    if (t.address != 0x40) return "?" + hex(t.subAddress);
    if (t.read) {
        // A register read has the sub-address byte 0x13, then the two register bytes, and fetches
        // two data bytes. Just the register bytes go into the text: 13 00 18 becomes "R 00 18".
        if (t.subAddress.size() != 3 || t.subAddress[0] != 0x13 || t.data.size() != 2) return "R?" + hex(t.subAddress);
        return "R" + hex({t.subAddress[1], t.subAddress[2]});
    }
    // A command word has the single sub-address byte 0x12 and four data bytes. A write to a
    // register has the same form, with the register in the first two bytes and the value in the
    // last two: "W 00 34 be ef" puts 0xBEEF into 0x34.
    if (t.subAddress != std::vector<uint8_t>{0x12} || t.data.size() != 4) return "W?" + hex(t.data);
    return "W" + hex(t.data);
}

class DeviceTest : public dovtest::DovTest {
protected:
    // Prepares things in the order a link needs them. The library setting is written before a test
    // makes its CTevoI2c, because the binding reads it then. The fixture loads the same library
    // itself and asks it for its state, and that is how the tests see what the link sent and steer
    // the simulated device.
    void SetUp() override {
        DovTest::SetUp();
        setLibrary(dovtest::recordingLibrary());
        ASSERT_EQ(handle.load(dovtest::recordingLibrary()), 0);
        auto stateFn = reinterpret_cast<recordiflib::StateFn>(handle.exactSymbol(recordiflib::kStateExport));
        ASSERT_NE(stateFn, nullptr);
        state = static_cast<recordiflib::State*>(stateFn());
        // The state belongs to the library and not to the fixture, so transfers, failure switches
        // and simulated modules of earlier use are cleared here.
        state->reset();
        // Waiting is replaced by adding up the milliseconds. The test of the 1000 polls can then
        // check for 10000 ms without taking ten seconds.
        CTevoI2c::sleep = [this](int ms) { slept += ms; };
    }
    void TearDown() override {
        // The presenter made by recordBoxes holds a pointer to this fixture, so it has to go
        // before the fixture does.
        mfc::setBoxPresenter(nullptr);
        DovTest::TearDown();
    }
    void setLibrary(const std::string& path) { setSetting(kolv::I2C_SETTINGS_KEY_LIBRARY, path); }
    void setSetting(const std::string& name, const std::string& value) {
        // Settings live under the current user's key, where the binding looks for them. A link
        // that has already bound the library does not show a later change; the binding test
        // unloads the library first and then makes a new link.
        win::RegKey key;
        ASSERT_EQ(win::RegKey::create(win::Hive::CurrentUser, kolv::I2C_SETTINGS_KEY_PATH, key), 0);
        ASSERT_EQ(key.setString(name, value), 0);
    }
    // Boxes are recorded, and answered from the list (the last repeating; none: the default).
    void recordBoxes(std::vector<int> answers = {}) {
        mfc::Seams::configureWith("dov", std::nullopt, std::nullopt);
        // The box is noted before its answer is looked up, so the first box has index 0. With
        // {IDRETRY, IDCANCEL} the first box gets Retry, the second Cancel, and a third min(2, 1) =
        // 1, again Cancel. As the index comes from boxes.size(), clearing boxes starts the answers
        // from the front.
        mfc::setBoxPresenter([this, answers](const std::string& text, const std::string& caption, unsigned style) {
            boxes.push_back(caption + ": " + text);
            if (answers.empty()) return mfc::boxDefaultButton(style);
            return answers[std::min(boxes.size() - 1, answers.size() - 1)];
        });
    }
    std::vector<std::string> shapes(size_t from = 0) const {
        std::vector<std::string> out;
        for (size_t k = from; k < state->transfers.size(); ++k) out.push_back(shape(state->transfers[k]));
        return out;
    }
    tevosim::TevoProcessor& processor() { return *state->processor; }
    // An online device link over the recording library.
    std::unique_ptr<CTevoI2c> onlineLink() {
        // The link is set online by hand, without Connect and its questions. The transfers are
        // cleared last, so a test that compares the whole list sees just what its own calls sent.
        auto link = std::make_unique<CTevoI2c>();
        link->setOnline(true);
        state->transfers.clear();
        return link;
    }

    // This second hold on the library keeps it loaded, and with it the memory that state points
    // to, when a test calls CTevoI2c::UnloadI2cDll.
    win::DynamicLibrary handle;
    recordiflib::State* state = nullptr;
    std::vector<std::string> boxes;
    int slept = 0;
};

// ---- byte sequences --------------------------------------------------------------------------

TEST_F(DeviceTest, WindowsAndReadsSendTheirExactTransfers) {
    auto link = onlineLink();
    processor().addInstance(0x0123, 2, 0, 0);
    struct Case {
        const char* what;
        std::function<void(CTevoI2c&)> run;
        // The full list of shapes, batch counts included. A create on core 2 has six batches:
        // module id and core go to registers 0x50 and 0x52 of 0x0021.1, the create command
        // follows, both registers are set back to 0 one after the other, and the status is read
        // from 0x0011.1 at 0x18. The plain create has just the command and the status read.
        std::vector<std::string> expected;
    };
    // The word fe 01 23 02 selects module 0x0123, instance 2. The mask then decides the register
    // address: 0xFFFF clears the lowest bit (0x35 becomes 0x34), 0xFF adds 0x4000, 0xFF00 does
    // that for the byte after (0x34 becomes 0x4035), and 0xFFFFFFFF clears two bits and adds
    // 0x2000 (0x1B becomes 0x2018), with the second half following at 0. Other masks go through
    // 0x6000 plus the address, and the mask itself takes the register's place in the next
    // transfer.
    const std::vector<Case> cases = {
        {"16-bit read",
         [](CTevoI2c& d) { d.ReadModuleWord(0x123, 2, 0x35, 0xFFFF); },
         {"B 2", "W fe 01 23 02", "R 00 34"}},
        {"low byte read",
         [](CTevoI2c& d) { d.ReadModuleWord(0x123, 2, 0x2035, 0xFF); },
         {"B 2", "W fe 01 23 02", "R 40 35"}},
        {"high byte read",
         [](CTevoI2c& d) { d.ReadModuleWord(0x123, 2, 0x34, 0xFF00); },
         {"B 2", "W fe 01 23 02", "R 40 35"}},
        {"32-bit read",
         [](CTevoI2c& d) { d.ReadModuleWord(0x123, 2, 0x1B, 0xFFFFFFFF); },
         {"B 3", "W fe 01 23 02", "R 20 18", "R 00 00"}},
        {"masked read",
         [](CTevoI2c& d) { d.ReadModuleWord(0x123, 2, 0x42, 0x0F00); },
         {"B 3", "W fe 01 23 02", "W 60 42 00 00", "R 0f 00"}},
        {"16-bit write",
         [](CTevoI2c& d) { d.WriteModuleWord(0x123, 2, 0x35, 0xFFFF, 0xBEEF); },
         {"B 2", "W fe 01 23 02", "W 00 34 be ef"}},
        {"low byte write",
         [](CTevoI2c& d) { d.WriteModuleWord(0x123, 2, 0x26, 0xFF, 2); },
         {"B 2", "W fe 01 23 02", "W 40 26 00 02"}},
        {"high byte write",
         [](CTevoI2c& d) { d.WriteModuleWord(0x123, 2, 0x1C, 0xFF00, 7); },
         {"B 2", "W fe 01 23 02", "W 40 1d 00 07"}},
        {"32-bit write",
         [](CTevoI2c& d) { d.WriteModuleWord(0x123, 2, 0x18, 0xFFFFFFFF, 0x02010106); },
         {"B 3", "W fe 01 23 02", "W 20 18 02 01", "W 00 00 01 06"}},
        {"masked write",
         [](CTevoI2c& d) { d.WriteModuleWord(0x123, 2, 0, 2, 1); },
         {"B 3", "W fe 01 23 02", "W 60 00 00 00", "W 00 02 00 01"}},
        {"memory word",
         [](CTevoI2c& d) { d.ReadMemoryWord(0x000C020C); },
         {"B 3", "W ff ff 02 0c", "R 00 0c", "R 00 00"}},
        {"flash bytes from an odd address",
         [](CTevoI2c& d) {
             // Flash is read in 16-bit words from even addresses. Three bytes from 0x120101 need
             // the words at 0x120100 and 0x120102: the second byte of the first word, then both of
             // the second. The command carries the low half of the address, and the read carries
             // the high half, 0x0012.
             uint8_t b[3];
             d.ReadFlashBytes(0x120101, 3, b);
         },
         {"B 4", "W ff f1 01 00", "R 00 12", "W ff f1 01 02", "R 00 12"}},
        {"create 0x0123.2",
         [](CTevoI2c& d) { d.CreateInstance(0x0123, 2, 0x000C7FDC, 0); },
         {"B 3", "W ff ec 00 00", "W 00 01 23 02", "W 00 0c 7f dc", "B 2", "W fe 00 11 01", "R 00 18"}},
        {"create on a core",
         [](CTevoI2c& d) { d.CreateInstance(0x0125, 1, 5, 2); },
         {"B 2", "W fe 00 21 01", "W 00 50 01 25", "B 2", "W fe 00 21 01", "W 00 52 00 02", "B 3", "W ff ec 00 00",
          "W 00 01 25 01", "W 00 00 00 05", "B 2", "W fe 00 21 01", "W 00 50 00 00", "B 2", "W fe 00 21 01",
          "W 00 52 00 00", "B 2", "W fe 00 11 01", "R 00 18"}},
        {"remove",
         [](CTevoI2c& d) { d.RemoveInstance(0x0123, 2); },
         {"B 2", "W ff eb 00 00", "W 00 01 23 02", "B 2", "W fe 00 11 01", "R 00 18"}},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so the comparison covers the whole exchange: a transfer too many,
        // one missing or two swapped makes the case fail.
        state->transfers.clear();
        c.run(*link);
        EXPECT_EQ(shapes(), c.expected) << c.what;
    }
    processor().setAnyModuleCreatable(true);
    state->transfers.clear();
    EXPECT_EQ(link->CreateInstance(0x0123, 3, 0x000C7FDC, 0), 0);
    const auto sent = shapes();
    // Guards the iterators below, which take the entries 1 to 3. Entry 0 is the batch count, and
    // the status read after the command is left out of the comparison.
    ASSERT_GE(sent.size(), 4u);
    EXPECT_EQ((std::vector<std::string>(sent.begin() + 1, sent.begin() + 4)),
              (std::vector<std::string>{"W ff ec 00 00", "W 00 01 23 03", "W 00 0c 7f dc"}));
    EXPECT_TRUE(processor().hasInstance(0x0123, 3));
    // The create parameter can be read back from the new instance as the 32-bit word at 0x10,
    // which shows that both halves arrived in the right order.
    EXPECT_EQ(link->ReadModuleWord(0x0123, 3, 0x10, 0xFFFFFFFF), 0x000C7FDCu);
}

TEST_F(DeviceTest, InfoBlockAndConnect) {
    auto link = onlineLink();
    uint16_t words[20];
    link->ReadInfoBlock(words);
    // One window selection and twenty reads make the 21 transfers of a single batch. The registers
    // go up in steps of two, from 0x00 to 0x26.
    std::vector<std::string> expected{"B 21", "W fe 00 01 01"};
    for (int k = 0; k < 20; ++k) {
        char text[16];
        std::snprintf(text, sizeof text, "R 00 %02x", 2 * k);
        expected.push_back(text);
    }
    EXPECT_EQ(shapes(), expected);
    // Word 12 comes from register 0x18, as each word takes two addresses.
    EXPECT_EQ(words[12] & 0xFF, 'A');

    gCmdInfo.verbose = true;
    recordBoxes();
    EXPECT_EQ(link->Connect(), 1);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(link->deviceText(), " Device: VESKA440SI\n");
    EXPECT_EQ(link->softwareText(), " Software: 1.2.0.5\n");
}

// Without the program's boxes (a tool, a test of the link alone) no box is shown and every one
// answers Cancel: a link without a device goes offline at once instead of asking again.
TEST_F(DeviceTest, ConnectWithoutBoxesAnswersCancel) {
    auto link = onlineLink();
    // With this name the device does not count as a TEVO, so Connect takes the path that would ask
    // the user.
    processor().setDeviceInfo("X440SIM2", 0);
    // Retry is the answer that would show a mistake: a box that did reach the presenter would be
    // noted, and the link would pause and read again, so boxes and slept would no longer be empty
    // and 0.
    recordBoxes({mfc::IDRETRY});
    const DeviceBoxes* installed = CTevoI2c::SetBoxes(nullptr);
    ASSERT_NE(installed, nullptr);
    EXPECT_EQ(link->Connect(), 0);
    // SetBoxes hands back what was installed before, here nullptr. The boxes are put back before
    // the remaining checks because the setting is static and outlives this link.
    EXPECT_EQ(CTevoI2c::SetBoxes(installed), nullptr);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(slept, 0);
    EXPECT_FALSE(link->online());
    EXPECT_EQ(link->deviceText(), "OFFLINE");
}

TEST_F(DeviceTest, ConnectAsksWithoutADeviceAndWithRomFirmware) {
    auto link = onlineLink();
    processor().setDeviceInfo("X440SIM2", 0);
    recordBoxes({mfc::IDRETRY, mfc::IDCANCEL});
    // The first box is answered Retry, which costs one pause and a second read. The device is
    // still no TEVO, so the second box comes, and its Cancel ends the call with 0.
    EXPECT_EQ(link->Connect(), 0);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], "Warning: No TEVO connected!\nRetry or press 'Cancel' to continue in offline mode");
    EXPECT_FALSE(link->online());
    EXPECT_EQ(link->deviceText(), "OFFLINE");
    EXPECT_EQ(link->softwareText(), "");
    // The device had a moment before it was read again.
    EXPECT_EQ(slept, CTevoI2c::kRetryPauseMs);

    // Retry every time: each try pauses first, and a signal that ends dov ends the asking (the
    // box then shown to nobody answers Cancel).
    boxes.clear();
    recordBoxes({mfc::IDRETRY});
    slept = 0;
    // Each Retry leads to one pause. The third pause asks for termination, so the box after it
    // never reaches the presenter: three boxes are noted and three pauses counted.
    CTevoI2c::sleep = [this](int ms) {
        slept += ms;
        if (slept >= 3 * CTevoI2c::kRetryPauseMs) mfc::requestTermination(true);
    };
    EXPECT_EQ(link->Connect(), 0);
    // The request holds for the whole process. Were it left set, the boxes of the next part would
    // be answered Cancel without being shown.
    mfc::requestTermination(false);
    CTevoI2c::sleep = [this](int ms) { slept += ms; };
    EXPECT_EQ(boxes.size(), 3u);
    EXPECT_EQ(slept, 3 * CTevoI2c::kRetryPauseMs);
    EXPECT_EQ(link->deviceText(), "OFFLINE");

    // OK at the ROM box waits for the download, then reads again: by then the firmware runs.
    processor().setFirmwareBuild(0x00E0);
    boxes.clear();
    // The simulated device changes just when the Download box appears, so the read after it finds
    // a new build and a TEVO name. Until then the name is still X440SIM2 from above, yet the ROM
    // box is the one expected: the firmware build is looked at before the name.
    mfc::setBoxPresenter([this](const std::string& text, const std::string& caption, unsigned) {
        boxes.push_back(caption + ": " + text);
        if (caption == "Download") {
            processor().setFirmwareBuild(2400);
            processor().setDeviceInfo("A440SIM2", 0x01020005);
        }
        return mfc::IDOK;
    });
    EXPECT_EQ(link->Connect(), 1);
    EXPECT_EQ(boxes,
              (std::vector<std::string>{
                  "Warning: TEVO running with ROM firmware!\nPress'OK' to load firmware to TEVO or press 'Cancel' "
                  "to continue in offline mode",
                  "Download: When download has finished, reset TEVO and press OK"}));

    // Cancel there leaves dov offline.
    processor().setFirmwareBuild(0x00E0);
    // The build is back at its ROM value while the name is now that of a TEVO, so the one Cancel
    // is what takes the link offline.
    recordBoxes({mfc::IDCANCEL});
    EXPECT_EQ(link->Connect(), 0);
    EXPECT_EQ(link->deviceText(), "OFFLINE");
}

TEST_F(DeviceTest, CreateReportsTheStatusBitsAndFailedWrites) {
    auto link = onlineLink();
    recordBoxes();
    // One status can carry two complaints. The create reports both, in two boxes, the one about
    // the instance first, and returns 1.
    processor().setForcedStatus(0x0301);
    EXPECT_EQ(link->CreateInstance(0x0123, 2, 0, 0), 1);
    EXPECT_EQ(boxes,
              (std::vector<std::string>{"Error: Module 0x0123, instance 2 not available. Instance was not created\n",
                                        "Error: Module 0x0123 not available. Instance was not created\n"}));

    // A status without the ready bit is polled 1000 times, 10 ms apart, then reported.
    boxes.clear();
    processor().setForcedStatus(std::nullopt);
    processor().setNeverReady(true);
    EXPECT_EQ(link->CreateInstance(0x0123, 4, 0, 0), 1);
    // slept has been counting since the start of the test, so the exact 10000 also shows that the
    // create with the forced status did not wait at all.
    EXPECT_EQ(slept, 10000);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("Timeout while create module 0x0123, instance 4."), std::string::npos);

    // A command that did not reach the device is no success, whatever an old ready bit says.
    boxes.clear();
    processor().setNeverReady(false);
    processor().setAnyModuleCreatable(true);
    // Writes fail here while reads still work. The single box shows that the create stops at the
    // failed command and does not go on to judge the status.
    state->failWrites = true;
    EXPECT_EQ(link->CreateInstance(0x0123, 5, 0, 0), 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("Could not send the create command of module 0x0123, instance 5."), std::string::npos);

    // Failing transfers read as zeros; a status that cannot be read is not polled for (a device
    // that went away would hold the GUI for ten seconds per command); offline nothing is sent.
    state->failWrites = false;
    state->fail = true;
    slept = 0;
    EXPECT_EQ(link->ReadModuleWord(0x0001, 1, 0x44, 0xFFFFFFFF), 0u);
    EXPECT_EQ(link->ReadMemoryWord(0x000C020C), 0u);
    // Filled with other values first, so the four zeros below show that the failed read did write
    // the buffer.
    uint8_t flash[4] = {1, 2, 3, 4};
    link->ReadFlashBytes(0, 4, flash);
    EXPECT_EQ(std::vector<uint8_t>(flash, flash + 4), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(link->CreateInstance(0x0123, 6, 0, 0), 1);
    EXPECT_EQ(slept, 0);
    link->setOnline(false);
    state->transfers.clear();
    // Offline both commands return 0, the same as for success, and a caller cannot tell from the
    // result that nothing was sent.
    EXPECT_EQ(link->CreateInstance(0x0123, 7, 0, 0), 0);
    EXPECT_EQ(link->RemoveInstance(0x0123, 7), 0);
    EXPECT_TRUE(state->transfers.empty());
}

TEST_F(DeviceTest, AddressDecodingAndRsmx) {
    CTevoI2c link;
    int index = 99;
    // The sources start at 0x18 and take four bytes each: (0x20 - 0x18) / 4 = 2. With 8 inputs the
    // last one is at 0x34, so 0x38 is refused just like 0x10. A result of 0 means the address was
    // a source; 1 means it was not, and the index becomes -1.
    EXPECT_EQ(link.SourceIndexFromAddress(0x20, 8, index), 0);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(link.SourceIndexFromAddress(0x10, 8, index), 1);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(link.SourceIndexFromAddress(0x18 + 4 * 8, 8, index), 1);
    int flag = -1;
    // Register 0 together with 2 as the second argument is taken as a bypass write. Changing
    // either of them gives 1.
    EXPECT_EQ(link.BypassFromWrite(0, 2, 2, flag), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(link.BypassFromWrite(0, 1, 2, flag), 1);
    EXPECT_EQ(link.BypassFromWrite(4, 2, 2, flag), 1);
    EXPECT_EQ(link.RsmxModuleId(0), 0x25);
    EXPECT_EQ(link.RsmxModuleId(2), 0x27);
    EXPECT_EQ(link.RsmxModuleId(3), 0);
    EXPECT_EQ(link.IsRsmxModule(0x26), 1);
    EXPECT_EQ(link.IsRsmxModule(0x28), 0);
    uint32_t mode = 0;
    // Unlike the two decoders above, this one returns 1 when it recognises the write. The register
    // holds the mode less one, so the value 2 gives mode 3, and it sits in the low byte: with the
    // mask 0xFF00 the same register is not a mode write.
    EXPECT_EQ(link.DecodeRsmxWrite(0x27, 0x1C, 0xFF, 2, mode), 1);
    EXPECT_EQ(mode, 3u);
    EXPECT_EQ(link.DecodeRsmxWrite(0x27, 0x1C, 0xFF00, 2, mode), 0);
    std::string document = "<a fromField=\"0x01\"/><b fromField=\"0x01\"/>";
    // Both fromField values are replaced, not just the first, and the number is written in lower
    // case hex.
    link.SetCreateParameter(document, 0, 0x1F);
    EXPECT_EQ(document, "<a fromField=\"0x1f\"/><b fromField=\"0x1f\"/>");

    link.setOnline(true);
    processor().addInstance(0x26, 2, 0, 0);
    state->transfers.clear();
    const uint32_t fortyEight = 1;
    // Index 1 leads to module 0x26. Mode 1 is stored as 0 in the low byte and 0x30 goes into the
    // high byte, which together make 0x3000.
    link.WriteRsmxMode(1, 2, &fortyEight, 0x30);
    EXPECT_EQ(processor().reg(0x26, 2, 0x1C), 0x3000);
}

TEST_F(DeviceTest, SourcesBypassAndProbe) {
    auto link = onlineLink();
    processor().addInstance(0x0104, 1, 8, 0);
    // The source packs channel, instance and module id as 0x01, 0x01 and 0x0103. Without a
    // document name the link writes it to the device itself.
    link->SelectSource(0x0104, 1, 2, 0x01010103, nullptr);
    // Input 2 at 0x1C: the module id, then instance and channel, as a <Connect> line sets them.
    EXPECT_EQ(processor().reg(0x0104, 1, 0x1C), 0x0103);
    EXPECT_EQ(processor().reg(0x0104, 1, 0x1E), 0x0101);
    EXPECT_EQ(link->ReadModuleWord(0x0104, 1, 0x1C, 0xFFFFFFFF), 0x01010103u);
    link->SetBypass(0x0104, 1, 1, "EQ_I1", "EQ");
    EXPECT_EQ(processor().reg(0x0104, 1, 0), 2);
    EXPECT_EQ(link->ReadModuleWord(0x0104, 1, 0, 2), 1u);

    // The probe is a module instance of its own, so the simulated device has to accept a create of
    // 0x230.
    processor().setAnyModuleCreatable(true);
    NotingViewSide view(0x230, 200);
    link->setViewSide(&view);
    ASSERT_EQ(link->StartProbe(0x01010103), 0);
    // The view holds 0x230.200, so the probe has to take another instance or it would disturb the
    // one in use.
    EXPECT_EQ(link->probeInstance(), 201);
    EXPECT_TRUE(link->probeActive());
    // The probe is fed like a normal input: the packed source is at 0x18 of its own instance.
    EXPECT_EQ(link->ReadModuleWord(0x230, 201, 0x18, 0xFFFFFFFF), 0x01010103u);
    EXPECT_EQ(processor().reg(0x230, 201, 0x26), 2);
    EXPECT_EQ(processor().reg(0x230, 201, 0x28), 100);
    // The raw level 0x0180 is 384 and has to come out as 3.0, which is 384 / 128.
    processor().setReg(0x230, 201, 0x38, 0x0180);
    EXPECT_DOUBLE_EQ(link->ReadProbeLevel(), 3.0);
    EXPECT_EQ(processor().reg(0x230, 201, 0x28), 6);
    // Reading the level changes register 0x28 from 100 to 6 and ends the active state, but the
    // instance stays on the device until StopProbe removes it.
    EXPECT_FALSE(link->probeActive());
    EXPECT_EQ(link->StopProbe(), 0);
    EXPECT_FALSE(processor().hasInstance(0x230, 201));
}

// A link with the Kolvane link's operations that notes each call.
struct NotingLink {
    // KolvaneSideOf is a template over the link type, so this plain struct needs no base class,
    // just operations with the names and arguments the template calls. The notes keep the order of
    // the calls across all four of them.
    std::vector<std::string> calls;
    bool documentOpen = false;
    bool DocumentExists(const std::string& name) {
        calls.push_back("exists " + name);
        return documentOpen;
    }
    void OpenDocument(const std::string& path, bool hidden) {
        calls.push_back("open " + path + (hidden ? " hidden" : ""));
    }
    void LogMessage(const std::string& line, const std::string& comment, bool wini) {
        calls.push_back("log " + line + comment + (wini ? " wini" : ""));
    }
    bool WriteWatchItem(int32_t value, const std::string& item, const std::string* document,
                        const std::string* parentItem, bool extended, std::string* failure) {
        // A missing parent item or document is noted as "-". " checked" says that the caller
        // passed a place for the failure text, so the tests can tell whether dov asked for the
        // reason.
        calls.push_back("write " + std::to_string(value) + " " + item + " of " + (parentItem ? *parentItem : "-") +
                        " of " + (document ? *document : "-") + (extended ? " extended" : "") +
                        (failure ? " checked" : ""));
        // A refusal needs both a reason and a place to put it. Without either of them the write
        // counts as done.
        if (refusal.empty() || !failure) return true;
        *failure = refusal;
        return false;
    }
    std::string refusal;  // Kolvane's reason for a write that did not reach the device
};

TEST_F(DeviceTest, KolvaneSideOfTheSourcesBypassAndRomFirmware) {
    auto link = onlineLink();
    NotingLink kolvane;
    KolvaneSideOf<NotingLink> side(kolvane);
    link->setKolvaneSide(&side);
    const std::string document = "Mixer_I1.kolv";
    // With a document name the packed source goes to Kolvane as three items: 0x0105 is the id 261,
    // then instance 1 and channel 2.
    link->SelectSource(0x0106, 1, 2, 0x02010105, &document);
    EXPECT_EQ(kolvane.calls, (std::vector<std::string>{
                                 "write 261 sselect_2_id of SourceSelect of Mixer_I1.kolv extended checked",
                                 "write 1 sselect_2_instance of SourceSelect of Mixer_I1.kolv extended checked",
                                 "write 2 sselect_2_channel of SourceSelect of Mixer_I1.kolv extended checked"}));

    kolvane.calls.clear();
    kolvane.documentOpen = true;
    state->transfers.clear();
    // The document is open, so Kolvane makes the write. dov must not send it a second time, which
    // is why no transfers are expected.
    link->SetBypass(0x0106, 1, 2, document, "MIX");
    EXPECT_EQ(kolvane.calls,
              (std::vector<std::string>{"exists Mixer_I1.kolv",
                                        "write 2 uid_config_bypass of General of Mixer_I1.kolv checked"}));
    EXPECT_TRUE(state->transfers.empty());

    // A write Kolvane could not make while the device answers dov: Kolvane's own trouble, still
    // online. When the device does not answer dov either: said once, and offline from then on.
    NotingViewSide view(0, 0);
    link->setViewSide(&view);
    const std::vector<std::string>& lost = view.lost;
    kolvane.refusal = "Can't execute writeValue. no answer";
    // Kolvane refuses, but the recording library still answers, so nothing is reported lost.
    link->SetBypass(0x0106, 1, 0, document, "MIX");
    EXPECT_TRUE(lost.empty());
    EXPECT_TRUE(link->online());
    state->fail = true;
    // This call finds that the device fails too and takes the link offline. The two calls after it
    // meet an offline link and add no second message.
    link->SetBypass(0x0106, 1, 0, document, "MIX");
    link->SetBypass(0x0106, 1, 2, document, "MIX");
    link->SelectSource(0x0106, 1, 2, 0x02010105, &document);
    EXPECT_EQ(lost, std::vector<std::string>{"Bypass of MIX.1: the device does not answer (Can't execute writeValue. "
                                             "no answer), dov works offline now"});
    EXPECT_FALSE(link->online());
    EXPECT_EQ(link->deviceText(), "OFFLINE");
    // The link went offline above and the library was failing. Both are put right here, since the
    // next part expects transfers that reach the device.
    link->setOnline(true);
    link->setViewSide(nullptr);
    kolvane.refusal.clear();
    state->fail = false;
    state->transfers.clear();

    kolvane.calls.clear();
    kolvane.documentOpen = false;
    // With the document closed dov writes the register itself and gives Kolvane a log line in
    // place of the write.
    link->SetBypass(0x0106, 1, 2, document, "MIX");
    ASSERT_EQ(kolvane.calls.size(), 2u);
    // The text from "<WR" to the item name is 27 characters long and is filled with spaces to 49,
    // so the values of different items line up in the log.
    EXPECT_EQ(kolvane.calls[1], "log <WR MIX.1.uid_config_bypass" + std::string(49 - 27, ' ') +
                                    "0x0002> //Configuration Audio Bypass , Bypass=h1, Normal=h0 wini");
    EXPECT_EQ(shapes(), (std::vector<std::string>{"B 3", "W fe 01 06 01", "W 60 00 00 00", "W 00 02 00 02"}));

    kolvane.calls.clear();
    gAppInfo.startFolder = "/work/dov";
    processor().setFirmwareBuild(0x00E0);
    // The build stays at its ROM value, so the ROM box comes twice: OK, then OK at the Download
    // box, and after the next read Cancel. The first OK opens the download document, and it is
    // expected once.
    recordBoxes({mfc::IDOK, mfc::IDOK, mfc::IDCANCEL});
    EXPECT_EQ(link->Connect(), 0);
    EXPECT_EQ(kolvane.calls, std::vector<std::string>{"open /work/dov/tools/TEVO_flash_download_USB.kolv"});
}

// ---- binding and settings --------------------------------------------------------------------

TEST_F(DeviceTest, BindingReadsItsSettings) {
    // The prefix of the text selects the base: 0x100 is hexadecimal and gives 256, 010 is octal
    // and gives 8.
    setSetting("MaxWaitStates", "0x100");
    setSetting("Delay", "010");
    CTevoI2c link;
    EXPECT_TRUE(link.libraryLoaded());
    EXPECT_EQ(state->configs, (std::vector<std::pair<int32_t, int32_t>>{{1004, 256}, {1005, 8}}));

    // Without a value the profile file answers, and an empty one gives the default.
    CTevoI2c::UnloadI2cDll();
    state->configs.clear();
    setSetting("MaxWaitStates", "");
    win::RegKey key;
    ASSERT_EQ(win::RegKey::create(win::Hive::CurrentUser, kolv::I2C_SETTINGS_KEY_PATH, key), 0);
    key.deleteValue("Delay");
    // The stream is a temporary, so the file is complete and closed at the end of this statement,
    // before the next link reads it.
    std::ofstream(env.path("windows/i2cdll.ini")) << "[I2CBusDriver32]\nDelay=7\n";
    CTevoI2c again;
    EXPECT_EQ(state->configs, (std::vector<std::pair<int32_t, int32_t>>{{1004, 32000}, {1005, 7}}));
    char buffer[4];
    // The profile file has a value, so the default "1" is not used. The buffer has room for it and
    // the terminating zero.
    CTevoI2c::ReadI2cSetting("Delay", "1", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "7");
}

TEST_F(DeviceTest, HalfAnEntryPairIsRefused) {
    // This library has no I2cWrite. The binding is refused as a whole, so the read entry it does
    // have is not used either.
    setLibrary(dovtest::recordingLibrary("recording_iflib_read_only.so"));
    recordBoxes();
    CTevoI2c link;
    EXPECT_FALSE(link.libraryLoaded());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Error: Could not load DLL " + dovtest::recordingLibrary("recording_iflib_read_only.so") +
                            " for I2C-Bus\n");
    // Set online by hand so that the calls below are not stopped for being offline: their -1 comes
    // from the missing library.
    link.setOnline(true);
    EXPECT_EQ(link.WriteRegister(0xFFEC, 0), -1);
    uint8_t b[2];
    EXPECT_EQ(link.ReadRegister(0x18, b), -1);
    // Without a library connect ends at once: online, no texts.
    EXPECT_EQ(link.Connect(), 0);
    EXPECT_TRUE(link.online());
    EXPECT_EQ(link.deviceText(), "");
}

// ---- flash records ---------------------------------------------------------------------------

TEST_F(DeviceTest, FlashWalks) {
    auto link = onlineLink();
    // A record is a 12-byte header, 16 body bytes and the tags. "EQ" with its zero fills one word,
    // which makes 5 tag words: 12 + 16 + 20 = 48 bytes. "Delay" needs two words and gives 52, so
    // the second record starts at 48 and the flash data ends at 100.
    const auto first = moduleRecord(0x0104, 1, 0x00020003, 7, "EQ");
    const auto second = moduleRecord(0x0105, 2, 0x00010000, 0, "Delay");
    std::vector<uint8_t> flash = first;
    flash.insert(flash.end(), second.begin(), second.end());
    processor().flash().setBytes(0, flash);
    link->ReadFlashModules();
    EXPECT_EQ(link->flashModules(),
              (std::vector<FlashModuleEntry>{{0x0104, 1, 2, 0}, {0x0105, 2, 2, static_cast<uint32_t>(first.size())}}));
    // After the records the walk steps from one 512 KB boundary to the next, up to 16 MB.
    std::set<uint32_t> headers;
    // A flash read is a pair: the command with the low half of the address, then a read with the
    // high half. W ff f1 00 00 and R 00 08 make 0x80000. The loop stops one early because it looks
    // at the entry after.
    for (size_t k = 0; k + 1 < state->transfers.size(); ++k) {
        const auto& t = state->transfers[k];
        if (!t.read && t.data.size() == 4 && t.data[0] == 0xFF && t.data[1] == 0xF1) {
            const auto& r = state->transfers[k + 1];
            headers.insert(
                static_cast<uint32_t>(r.subAddress[1] << 24 | r.subAddress[2] << 16 | t.data[2] << 8 | t.data[3]));
        }
    }
    EXPECT_TRUE(headers.count(0x80000) && headers.count(0xF80000));
    EXPECT_FALSE(headers.count(0x1000000));

    // One record at a time, from the flash or from a file.
    kolv::image::RecordInfo info;
    // The address goes in and comes out: the call reads the record at 48 and leaves 100, where the
    // next one would start.
    uint64_t address = first.size();
    EXPECT_TRUE(link->ReadImageRecord(nullptr, info, address));
    EXPECT_EQ(info.moduleId(), 0x0105);
    EXPECT_STREQ(info.name, "Delay");
    EXPECT_EQ(address, flash.size());
    const std::string wbin = env.path("two.wbin");
    std::ofstream(wbin, std::ios::binary)
        .write(reinterpret_cast<const char*>(flash.data()), static_cast<std::streamsize>(flash.size()));
    std::FILE* file = std::fopen(wbin.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    // With a file, the file's own position counts. 100 goes in as the address, yet the first
    // record is read and 48 comes out. The third read finds the end of the file and returns false.
    EXPECT_TRUE(link->ReadImageRecord(file, info, address));
    EXPECT_EQ(info.moduleId(), 0x0104);
    EXPECT_EQ(address, first.size());
    EXPECT_TRUE(link->ReadImageRecord(file, info, address));
    EXPECT_FALSE(link->ReadImageRecord(file, info, address));
    std::fclose(file);

    // An image block is stepped over; a length that wraps in 32 bits ends the walk.
    auto block = imageBlock(20);
    auto wrapping = moduleRecord(0x0106, 0, 0, 0, "W");
    wrapping[8] = wrapping[9] = wrapping[10] = 0xFF;
    wrapping[11] = 0xF8;  // 12 + this = 4 in 32 bits: back to the record itself
    block.insert(block.end(), wrapping.begin(), wrapping.end());
    processor().flash().setBytes(0x80000, block);
    link->ReadFlashModules();
    // The two records from before are there once, so a new walk starts with an empty list. The
    // record with the wrapping length is still listed before the walk ends.
    ASSERT_EQ(link->flashModules().size(), 3u);
    // The image block takes its 12-byte header and 20 bytes of content, so the record after it is
    // 32 bytes further on.
    EXPECT_EQ(link->flashModules()[2].address, 0x80000u + 32);
}

TEST_F(DeviceTest, FlashListingLines) {
    auto link = onlineLink();
    // The two top bits of the build appear as the letters LM after the number, and the rest as the
    // 5 in 2.3.5LM.
    auto flash = moduleRecord(0x0104, 0, 0x00020003, 0xC0000005, "EQ");
    const auto special = moduleRecord(0x3FFF, 0, 0x01020304, 0xFFFFFFFF, "Boot");
    flash.insert(flash.end(), special.begin(), special.end());
    const std::string longName(200, 'n');
    // 200 characters fill whole words, so neither padding nor an ending puts a zero after the
    // name. The reader has to stop by itself, and the listing shows 127 characters.
    const auto unterminated = moduleRecord(0x0107, 0, 0x00010002, 3, longName, 16, false);
    processor().flash().setBytes(0, flash);
    // 0x180000 is three times 512 KB, a boundary at which the walk looks again after the gap.
    processor().flash().setBytes(0x180000, unterminated);
    const std::string out = env.path("flash.log");
    // DumpFlash returns false when it worked and true when it could not open a file.
    EXPECT_FALSE(link->DumpFlash(nullptr, out.c_str()));
    char size1[16], size2[16];
    // The first record starts at 0, so its size is also the address of the second, and the text is
    // used for both below. Version and build do not change the size, so they can be 0 here.
    std::snprintf(size1, sizeof size1, "0x%8.8zx", moduleRecord(0x0104, 0, 0, 0, "EQ").size());
    std::snprintf(size2, sizeof size2, "0x%8.8zx", special.size());
    char size3[16];
    std::snprintf(size3, sizeof size3, "0x%8.8zx", unterminated.size());
    EXPECT_EQ(readFile(out),
              "TEVO Flash Content\n"
              "Address=0x00000000 Size=" +
                  std::string(size1) +
                  " Module ID=0x0104 Version=2.3.5LM EQ\n"
                  "Address=" +
                  std::string(size1) + " Size=" + std::string(size2) +
                  " Module ID=0x3fff Version=1.2.3.04   Boot\n"
                  "Address=0x00180000 Size=" +
                  std::string(size3) + " Module ID=0x0107 Version=1.2.3   " + std::string(127, 'n') + "\n");

    // A wbin file lists its records at their offsets and stops at the first that is none.
    const std::string wbin = env.path("two.wbin");
    {
        std::ofstream file(wbin, std::ios::binary);
        file.write(reinterpret_cast<const char*>(flash.data()), static_cast<std::streamsize>(flash.size()));
        file << "garbage of no record";
    }
    recordBoxes();
    // The record that cannot be read gives a box with its position, but the result is still false:
    // the listing up to there has been written.
    EXPECT_FALSE(link->DumpFlash(wbin.c_str(), out.c_str()));
    const std::string listed = readFile(out);
    EXPECT_EQ(listed.substr(0, listed.find('\n') + 1), "Filename: " + wbin + "\n");
    EXPECT_NE(listed.find("Address=" + std::string(size1) + " Size="), std::string::npos);
    char error[80];
    std::snprintf(error, sizeof error, "Error: ERROR in WBIN FILE at position 0x%zx\n", flash.size());
    EXPECT_EQ(boxes, std::vector<std::string>{error});

    boxes.clear();
    // A missing input and an output that cannot be opened both return true, with one box each.
    EXPECT_TRUE(link->DumpFlash(env.path("missing.wbin").c_str(), out.c_str()));
    EXPECT_TRUE(link->DumpFlash(nullptr, env.path("no/folder/flash.log").c_str()));
    EXPECT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[1].find("Flashdump, cannot open file <" + env.path("no/folder/flash.log") + ">"),
              std::string::npos);
}

// ---- instances -------------------------------------------------------------------------------

TEST_F(DeviceTest, OfflineTheSampleListingStandsForTheDevice) {
    CTevoI2c link;
    link.ReadInstances(env.path("instance.log").c_str());
    // A new link starts offline. The path is passed, but no log file is made for the sample
    // listing.
    EXPECT_FALSE(win::pathExists(env.path("instance.log")));
    const auto& list = link.instances();
    ASSERT_EQ(list.size(), 23u);
    const int order[23][6] = {
        {0x0106, 1, 0, 0x000C7FDC, 2, 0},  {0x0106, 2, 0, 0x000C7FDC, 2, 0}, {0x0106, 3, 0, 0x000C7FDC, 2, 0},
        {0x0105, 1, 0, 0x000C7FDC, 0, 2},  {0x0105, 2, 0, 0x000C7FDC, 0, 2}, {0x0104, 1, 0, 0x000C7FDC, 8, 0},
        {0x0104, 2, 0, 0x000C7FDC, 8, 0},  {0x0103, 1, 0, 0x000C7FDC, 0, 8}, {0x0103, 2, 0, 0x000C7FDC, 0, 8},
        {0x0103, 3, 0, 0x000C7FDC, 0, 8},  {0x0102, 1, 0, 0x000C7FE8, 8, 8}, {0x0101, 1, 0, 0x000C7FE8, 8, 0},
        {0x0100, 1, 0, 0x000C01D8, 0, 12}, {0x0023, 1, 2, 0, 0, 0},          {0x0022, 1, 1, 0, 0, 0},
        {0x0021, 1, 0, 0, 0, 0},           {0x0013, 1, 2, 0, 0, 0},          {0x0012, 1, 1, 0, 0, 0},
        {0x0011, 2, 0, 0, 0, 0},           {0x0011, 1, 0, 0, 0, 0},          {0x0003, 1, 2, 0x000C3FDC, 0, 2},
        {0x0002, 1, 1, 0x000C7FDC, 0, 2},  {0x0001, 1, 0, 0x000C7FC8, 0, 2},
    };
    // The order of the list is checked too. Fields not set here keep their defaults, so the
    // comparison also finds a bypass, a mode or a source that the sample should not have.
    for (size_t k = 0; k < 23; ++k) {
        InstanceRequest expected;
        expected.moduleId = order[k][0];
        expected.instance = order[k][1];
        expected.dspIndex = order[k][2];
        expected.createParameter = static_cast<uint32_t>(order[k][3]);
        expected.inputCount = order[k][4];
        expected.outputCount = order[k][5];
        EXPECT_EQ(list[k], expected) << k;
    }
}

TEST_F(DeviceTest, InstancesReadFromTheChain) {
    auto link = onlineLink();
    processor().addInstance(0x0106, 1, 2, 0, 0x000C7FDC);
    processor().addInstance(0x0026, 2, 0, 0);
    processor().setReg(0x0106, 1, 0x18, 0x0105);  // input 1 fed by 0x0105.1 channel 2
    processor().setReg(0x0106, 1, 0x1A, 0x0201);
    processor().setReg(0x0106, 1, 0, 2);          // bypassed
    processor().setReg(0x0026, 2, 0x1C, 0x0302);  // RSMX mode 2 (low byte + 1 = 3)
    link->ReadInstances(nullptr);
    const auto& list = link->instances();
    // The simulated device already has 0x0011.1 and 0x0001.1, and the chain gives the added
    // instances before them.
    ASSERT_EQ(list.size(), 4u);  // 0x0106.1, 0x0026.2, 0x0011.1, 0x0001.1
    EXPECT_EQ(list[0].moduleId, 0x0106);
    EXPECT_EQ(list[0].createParameter, 0x000C7FDCu);
    EXPECT_NE(list[0].bypass, 0);
    EXPECT_EQ(list[0].inputSources, (std::vector<uint32_t>{0x02010105, 0}));
    EXPECT_EQ(list[1].moduleId, 0x0026);
    // For RSMX modules the index follows from the module id: 0x26 - 0x25 = 1.
    EXPECT_EQ(list[1].dspIndex, 1);
    EXPECT_EQ(list[1].rsmxMode, 3u);
    EXPECT_EQ(list[2].moduleId, 0x0011);
    EXPECT_EQ(list[3].moduleId, 0x0001);
    EXPECT_EQ(list[3].rsmxMode, 0u);

    // A module block without instances adds nothing and the walk goes on.
    const uint32_t base = 0x00300000;
    auto word = [this](uint32_t at, uint32_t v) { processor().setMemoryWord(at, v); };
    // A module block holds the next block at 0, its first instance record at 4 and the module id
    // at 8. An instance record holds the next record at 0 and, at 8, the instance in the low byte
    // with the input count above it. A link of 0 ends either chain. The first block here has no
    // records, the second has one at base + 32.
    word(base, base + 16), word(base + 4, 0), word(base + 8, 0x0105);
    word(base + 16, 0), word(base + 20, base + 32), word(base + 24, 0x0104), word(base + 28, 0);
    word(base + 32, 0), word(base + 40, 3 << 8 | 7);  // instance 7, 3 inputs, 0 outputs
    // The walk starts at the address in registers 0x44 (low half) and 0x46 (high half) of
    // 0x0001.1, so pointing them at this memory replaces the device's own chain.
    processor().setReg(0x0001, 1, 0x44, base & 0xFFFF);
    processor().setReg(0x0001, 1, 0x46, base >> 16);
    link->ReadInstances(nullptr);
    ASSERT_EQ(link->instances().size(), 1u);
    EXPECT_EQ(link->instances()[0].moduleId, 0x0104);
    EXPECT_EQ(link->instances()[0].instance, 7);
    EXPECT_EQ(link->instances()[0].inputCount, 3);
    EXPECT_EQ(link->instances()[0].inputSources.size(), 3u);
}

TEST_F(DeviceTest, CorruptChainsEndWithAnError) {
    auto link = onlineLink();
    recordBoxes();
    const uint32_t base = 0x00300000;
    auto word = [this](uint32_t at, uint32_t v) { processor().setMemoryWord(at, v); };
    processor().setReg(0x0001, 1, 0x44, base & 0xFFFF);
    processor().setReg(0x0001, 1, 0x46, base >> 16);
    struct Case {
        const char* what;
        std::map<uint32_t, uint32_t> memory;
        const char* error;
        size_t instances;
    };
    // The record loop goes 0x300010, 0x300020 and back to 0x300010. Both records are kept and the
    // third step is the error, so 2 instances remain. The block at 0xfffffff4 has just 12 bytes
    // before the address wraps to 0.
    const std::vector<Case> cases = {
        {"blocks in a loop", {{base, base + 16}, {base + 16, base}}, "module block 0x00300000 read twice", 0},
        {"records in a loop",
         {{base, 0}, {base + 4, base + 16}, {base + 16, base + 32}, {base + 32, base + 16}},
         "instance record 0x00300010 read twice",
         2},
        {"a block at the memory's end", {{base, 0xFFFFFFF4}}, "module block 0xfffffff4 leaves the memory", 0},
    };
    for (const Case& c : cases) {
        // Clears the links of the case before; a leftover one would lead the walk somewhere this
        // case does not describe.
        for (uint32_t k = 0; k < 64; k += 4) word(base + k, 0);
        for (const auto& [at, v] : c.memory) word(at, v);
        boxes.clear();
        link->ReadInstances(nullptr);
        ASSERT_EQ(boxes.size(), 1u) << c.what;
        EXPECT_NE(boxes[0].find(c.error), std::string::npos) << boxes[0];
        EXPECT_EQ(link->instances().size(), c.instances) << c.what;
    }
    // Failing transfers read a chain start of 0: an empty list.
    boxes.clear();
    state->fail = true;
    link->ReadInstances(nullptr);
    EXPECT_TRUE(link->instances().empty());
    EXPECT_TRUE(boxes.empty());
}

class Catalogue : public ModuleLookup {
public:
    std::optional<CatalogueModuleText> FindModule(uint16_t moduleId) const override {
        // One module is known. The others get no entry, and the instance log has to treat them as
        // internal.
        if (moduleId != 0x0106) return std::nullopt;
        return CatalogueModuleText{"Mixer", "Two-input mixer", 3};
    }
};

TEST_F(DeviceTest, InstanceLogWithAndWithoutInternal) {
    auto link = onlineLink();
    Catalogue catalogue;
    link->setModuleLookup(&catalogue);
    processor().addInstance(0x0106, 1, 2, 0);
    const std::string path = env.path("instance.log");
    const std::string mixer =
        " module Name                   : Mixer\n"
        " module Description            : Two-input mixer\n"
        " module Type                   : POSTPROCESSING\n"
        " module ID                     : 0x0106\n"
        " instance ID                   : 0x0001\n"
        " processor                     : WOKT1\n"
        "\n";
    link->ReadInstances(path.c_str());
    // An exact comparison: 0x0011 and 0x0001, which the catalogue does not know, are left out as
    // long as internal is off. The type 3 of the catalogue becomes POSTPROCESSING.
    EXPECT_EQ(readFile(path), mixer);
    // Reading for a log writes the file and leaves the instance list empty. Callers that want the
    // list pass nullptr.
    EXPECT_TRUE(link->instances().empty());

    gCmdInfo.internal = true;
    link->ReadInstances(path.c_str());
    const std::string log = readFile(path);
    EXPECT_EQ(log.substr(0, mixer.size()), mixer);
    EXPECT_NE(log.find(" module Name                   : Unknown - Internal\n"
                       " module ID                     : 0x0011\n"
                       " instance ID                   : 0x0001\n"
                       " processor                     : WOKT1\n"
                       " Audio Inputs                  : 0\n"
                       " Audio Outputs                 : 0\n\n"),
              std::string::npos)
        << log;
}

TEST(DeviceRecords, DumpAndReaderAgree) {
    InstanceRequest r;
    r.moduleId = 0x0104;
    r.instance = 2;
    r.dspIndex = 1;
    r.createParameter = 0x000C7FDC;
    r.inputCount = 2;
    r.outputCount = 0;
    r.inputSources = {0x02010105, 0};
    std::string text;
    // The lines already end in a newline, so they are joined as they are.
    for (const std::string& line : InstanceDumpLines({r})) text += line;
    EXPECT_NE(text.find(" m_parameter                   : 000c7fdc\n"
                        " m_knDataIn                    : 2\n"
                        " m_knDataOut                   : 0\n"
                        "   ssel 0: mid=0105 inst=01 channel=02\n"
                        "   ssel 1: mid=0000 inst=00 channel=00\n"),
              std::string::npos)
        << text;
    const auto back = ParseInstanceDump(text);
    ASSERT_EQ(back.size(), 1u);
    r.inputSources.clear();  // sources are not read back
    // Goes through text and back: ids, counts, create parameter and core index have to survive
    // both directions, so the writer and the reader of the dump must be changed together.
    EXPECT_EQ(back[0], r);
}

}  // namespace
