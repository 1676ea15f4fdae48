// bitreg.dal as Kolvane uses it: its data-library host loads the file beside tevo.dal and lists
// its types, and drives items through kolvusb.so against the adapter simulator, a process of its
// own fronting a register device.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "kolvane/bus/i2c_dll.h"
#include "kolvane/bus/tests/bus_test_support.h"
#include "platform/win/process.h"
#include "testing/banked_register_device/banked_register_device.h"
#include "testing/i2c_socket_sim/socket_simulator.h"
#include "testing/support/process_runner.h"

namespace {

using bustest::TestItem;
using kolv::DataTypeList;

std::string binDir() { return bustest::env("KOLV_BIN_DIR"); }

class BitregInKolvane : public bustest::BusTest {
protected:
    // Binds as a watch item does: its name copied into the record's text first.
    static kolv::ErrorCode bind(TestItem& item, DataTypeList* library, std::int16_t type) {
        std::snprintf(item.record.text, sizeof item.record.text, "%s", item.name.c_str());
        return item.bind(library, type);
    }

    void TearDown() override {
        dll.reset();
        if (simulator.isRunning()) {
            simulator.terminate();
            simulator.wait(win::kInfinite);
        }
        BusTest::TearDown();
    }

    // Loads the built-in library, bitreg.dal and tevo.dal from a program folder, as at start-up.
    DataTypeList* loadLibraries() {
        const std::string program = folder("prog");
        copyInto(binDir() + "/bitreg.dal", program, "bitreg.dal");
        copyInto(binDir() + "/tevo.dal", program, "tevo.dal");
        kolv::loadDataLibraries(program, false);
        for (DataTypeList* l = kolv::gDataTypeLists.get(); l; l = l->next()) {
            if (l->fileName() == "bitreg.dal") return l;
        }
        return nullptr;
    }

    // The adapter simulator with a register device at 0x4C (1-byte sub-addresses), and kolvusb.so
    // bound as Kolvane's interface library talking to it.
    void startAdapter() {
        const std::string socket = hermetic.path("run/adapter.sock");
        ASSERT_EQ(win::Process::start({binDir() + "/i2c_socket_sim", "--socket", socket, "--address", "0x4c", "--log",
                                       hermetic.path("transfers.log"), "--exit-with-parent", "1"},
                                      simulator),
                  0);
        bool up = false;
        // Waits for the simulator to listen; a readiness poll, not a measurement.
        for (int i = 0; i < 1000 && !(up = kolvtest::connectable(socket)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(up);
        bindKolvusb(socket);
    }

    std::vector<std::string> simulatorLog() {
        std::ifstream in(hermetic.path("transfers.log"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    static void setValue(TestItem& item, std::int32_t value) { std::memcpy(item.record.value, &value, sizeof value); }
    static std::int32_t valueOf(const TestItem& item) {
        std::int32_t value;
        std::memcpy(&value, item.record.value, sizeof value);
        return value;
    }

    std::string writeText(const std::string& name, const std::string& text) {
        const std::string path = hermetic.path(name);
        std::ofstream(path) << text;
        return path;
    }

    // kolvusb.so bound as the interface library, talking to the socket at the path.
    void bindKolvusb(const std::string& socket) {
        hermetic.set("KOLVUSB_SOCKET", socket);
        copyInto(binDir() + "/kolvusb.so", folder("iflib"), "kolvusb.so");
        dll = std::make_unique<kolv::I2CDLL>();
        ASSERT_EQ(dll->loadDll(hermetic.path("iflib/kolvusb.so")), 0);
    }

    win::Process simulator;
    std::unique_ptr<kolv::I2CDLL> dll;
};

TEST_F(BitregInKolvane, LoadedBesideTevoItListsItsTypes) {
    DataTypeList* bitreg = loadLibraries();
    ASSERT_NE(bitreg, nullptr);
    ASSERT_TRUE(bitreg->loaded()) << bitreg->status();
    EXPECT_EQ(bitreg->typeCount(), 20);
    EXPECT_STREQ(bitreg->versionText(), "Version 5.6.13: Thu Jan 29 16:47:53 2009");
    std::vector<std::string> files;
    for (DataTypeList* l = kolv::gDataTypeLists.get(); l; l = l->next()) files.push_back(l->fileName());
    EXPECT_EQ(files, (std::vector<std::string>{"Default Lib", "bitreg.dal", "tevo.dal"}));

    // The type list of the library shows 18 types: the two with blanks are hidden, yet bind.
    std::uint16_t typeIndex = 0;
    const kolv::TypeListing listing = DataTypeList::listTypes(1, bitreg, &typeIndex);
    EXPECT_EQ(listing.names.size(), 18u);
    EXPECT_EQ(listing.names.front(), "BREG_8Bit_Register");
    EXPECT_EQ(listing.names.back(), "BREG_Info_File");
    std::uint16_t index = 0;
    EXPECT_EQ(DataTypeList::findTypeByName("BREG Init File", &index), bitreg);
    EXPECT_EQ(index, 15);
    EXPECT_EQ(DataTypeList::findTypeByName("TEVO_16bit_Module", &index)->fileName(), "tevo.dal");
}

TEST_F(BitregInKolvane, RegistersSlicesAndFilesThroughKolvusbAndTheSimulator) {
    DataTypeList* bitreg = loadLibraries();
    ASSERT_NE(bitreg, nullptr);
    startAdapter();
    if (HasFatalFailure()) return;

    // A register written and read back.
    TestItem reg("Volume");
    reg.record.fromField = 0x4C10;
    reg.record.accessFlags = kolv::ACC_READABLE | kolv::ACC_WRITEABLE;
    ASSERT_EQ(bind(reg, bitreg, 0), 0) << reg.record.text;
    setValue(reg, 0x5A);
    ASSERT_EQ(bitreg->write(0, dll.get(), &reg.record), 0) << reg.record.text;
    setValue(reg, 0);
    ASSERT_EQ(bitreg->read(0, dll.get(), &reg.record), 0) << reg.record.text;
    EXPECT_EQ(valueOf(reg) & 0xFF, 0x5A);

    // A named bit slice from an info file.
    const std::string infoFile = writeText(
        "amp.txt",
        "// Format: ::bitslice ::devname ::devaddr ::subaddr ::memaddr ::mask ::watchtype ::dir ::reset ::function "
        "::block ::alias\n"
        "Gain amp 7'h4c 8'h20 0'h0 8'h0f BREG_8Bit_Register RW 0 Ctrl Ctrl unknown\n"
        "Mute amp 7'h4c 8'h20 0'h0 8'h80 BREG_8Bit_Register RW 0 Ctrl Ctrl unknown\n");
    TestItem info(infoFile.c_str());
    ASSERT_EQ(bind(info, bitreg, 19), 0);
    ASSERT_EQ(bitreg->write(19, dll.get(), &info.record), 0) << info.record.text;
    TestItem mute("amp.Ctrl.Mute");
    mute.record.accessFlags = kolv::ACC_READABLE | kolv::ACC_WRITEABLE;
    ASSERT_EQ(bind(mute, bitreg, 11), 0) << mute.record.text;
    TestItem gain("amp.Ctrl.Gain");
    gain.record.accessFlags = kolv::ACC_READABLE | kolv::ACC_WRITEABLE;
    ASSERT_EQ(bind(gain, bitreg, 11), 0) << gain.record.text;
    setValue(mute, 1);
    ASSERT_EQ(bitreg->write(11, dll.get(), &mute.record), 0) << mute.record.text;
    setValue(gain, 9);
    ASSERT_EQ(bitreg->write(11, dll.get(), &gain.record), 0) << gain.record.text;
    setValue(gain, 0);
    ASSERT_EQ(bitreg->read(11, dll.get(), &gain.record), 0) << gain.record.text;
    EXPECT_EQ(valueOf(gain), 9);

    // An init file loaded, then the registers saved with the expected lines.
    const std::string init = writeText("set.ini", "BREG1S_8Bit_Register 0x4C 0x30 0x77\n");
    TestItem load(init.c_str());
    ASSERT_EQ(bind(load, bitreg, 16), 0);
    ASSERT_EQ(bitreg->write(16, dll.get(), &load.record), 0) << load.record.text;
    const std::string saved = hermetic.path("saved.ini");
    TestItem save(saved.c_str());
    save.record.sideField = 1;
    ASSERT_EQ(bind(save, bitreg, 16), 0);
    ASSERT_EQ(bitreg->write(16, dll.get(), &save.record), 0) << save.record.text;
    std::ifstream in(saved);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("BREG", 0) == 0) lines.push_back(line);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "BREG1S_8Bit_Register 0x4c 0x10 0x5a\t!Volume\t[7:0]=Volume=90,\t ",
                         "BREG1S_8Bit_Register 0x4c 0x20 0x89\t!        \t[7]=Mute=1,\t[3:0]=Gain=9,\t ",
                         "BREG1S_8Bit_Register 0x4c 0x30 0x77\t!        \t ",
                     }));

    // A file that includes itself is refused, and nothing more goes to the device.
    const std::size_t before = simulatorLog().size();
    const std::string self = writeText("self.ini", "#include self.ini\nBREG1S_8Bit_Register 0x4C 0x40 0x01\n");
    TestItem loop(self.c_str());
    ASSERT_EQ(bind(loop, bitreg, 16), 0);
    EXPECT_EQ(bitreg->write(16, dll.get(), &loop.record), kolv::ERR_DAL);
    EXPECT_EQ(std::string(loop.record.text), ("bitreg: Can't include file " + self).substr(0, 63));
    EXPECT_EQ(simulatorLog().size(), before);

    // What the device saw: the register, the slice's read-modify-writes and the init line.
    const std::vector<std::string> log = simulatorLog();
    EXPECT_EQ(log.front(), "W 4c 105a - ack");
    EXPECT_NE(std::find(log.begin(), log.end(), "W 4c 2089 - ack"), log.end());
    EXPECT_EQ(log.back(), "W 4c 3077 - ack");
}

TEST_F(BitregInKolvane, BankAndStoreProtocolOverTheWireToABankedDevice) {
    DataTypeList* bitreg = loadLibraries();
    ASSERT_NE(bitreg, nullptr);
    i2csim::BankedRegisterDevice device({0x4C, 2, true});
    i2csim::SocketSimulator server(device, hermetic.path("run/banked.sock"));
    ASSERT_EQ(server.listen(), 0);
    server.start();
    bindKolvusb(hermetic.path("run/banked.sock"));
    if (HasFatalFailure()) return;

    TestItem reg("Coeff");
    reg.record.fromField = 0x4C4012;
    reg.record.accessFlags = kolv::ACC_READABLE | kolv::ACC_WRITEABLE;
    char options[80] = "_BANK_ _STORECMD_";
    reg.record.extra2FieldText = options;
    ASSERT_EQ(bind(reg, bitreg, 1), 0) << reg.record.text;
    setValue(reg, 0x1234);
    EXPECT_EQ(bitreg->write(1, dll.get(), &reg.record), 0) << reg.record.text;
    setValue(reg, 0);
    EXPECT_EQ(bitreg->read(1, dll.get(), &reg.record), 0) << reg.record.text;
    EXPECT_EQ(valueOf(reg) & 0xFFFF, 0x1234);
    EXPECT_EQ(device.log(), (std::vector<std::string>{"bank 40", "write 12 | 12 34", "store", "bank 40", "read 12 2"}));

    // A device that stops answering: the write fails at the bank select and sends nothing more.
    device.setPresent(false);
    device.clearLog();
    setValue(reg, 0x5555);
    EXPECT_EQ(bitreg->write(1, dll.get(), &reg.record), kolv::ERR_INTERFACE_LIBRARY);
    EXPECT_EQ(device.log(), (std::vector<std::string>{"refused write 00 00 40"}));
    server.stop();
}

}  // namespace
