// The real tevo.dal file, loaded with dlopen as Kolvane loads it, in a process that also links the
// plain build of the wini compiler: the handshake, register writes and reads and instance commands
// against the simulated processor, and the two builds of the compiler compiling in turn without
// their state meeting.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "testing/fake_dal_host/fake_dal_host.h"
#include "testing/tevo_sim/tevo_processor.h"
#include "wini/wini.h"

namespace {

using fakehost::FakeItem;

// What the plain build's hooks receive.
std::vector<std::string> gPlainMessages;
std::vector<std::string> gPlainRawLines;

// The dov build with its messages and raw lines recorded.
class PlainHooks final : public wini::WiniDovHooks {
public:
    void message(int, const char* message, const char*, int) const override { gPlainMessages.emplace_back(message); }
    void rawI2CLine(const char* text) const override { gPlainRawLines.emplace_back(text); }
};
const PlainHooks kPlainHooks;

// The document of the PEQ item, as a symbol file for the import of an export.
const char kPeqDocument[] = R"(<?xml version="1.0" ?>
<Kolvane documentDescription="PEQ">
    <watchItem sideField="0" fromField="0x10034" toField="0x80120212" extra1Field="0xffff" watchType="TEVO_16bit_Module" moduleName="PEQ" description="Gain">
        <name>gain</name>
    </watchItem>
</Kolvane>
)";

class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        library_ = fakehost::LoadedLibrary::open(TEVO_DAL_PATH, &error);
        ASSERT_NE(library_, nullptr) << error;
        session_ = std::make_unique<fakehost::DalSession>(host_, library_->exports());
        loaded_ = session_->load();
        std::string pattern = (std::filesystem::temp_directory_path() / "tevo-module-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        host_.attachDevice(&processor_);
        processor_.addModule({0x0212});
    }

    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    // Imports wini text through an export-file item of the loaded library.
    std::int16_t importText(const std::string& text) {
        const std::string file = (dir_ / "main.wini").string();
        std::ofstream(file) << text;
        FakeItem item;
        item.to(0, "").side(2).name(file).document(dir_.string(), "doc.kolv");
        EXPECT_EQ(session_->use(20, item), 0);
        const std::int16_t code = session_->write(20, item);
        session_->release(20, item);
        return code;
    }

    std::vector<std::string> deviceWrites() const {
        std::vector<std::string> texts;
        for (const fakehost::Transfer& t : host_.transfers())
            if (t.device == 0x40 && !t.read && t.subAddress.size() == 1) texts.push_back(t.text());
        return texts;
    }

    fakehost::FakeDalHost host_;
    tevosim::TevoProcessor processor_;
    std::unique_ptr<fakehost::LoadedLibrary> library_;
    std::unique_ptr<fakehost::DalSession> session_;
    fakehost::LoadedTypes loaded_;
    std::filesystem::path dir_;
};

TEST_F(ModuleTest, LoadsAsKolvaneLoadsIt) {
    EXPECT_EQ(loaded_.libType, 0x4F564554u);
    EXPECT_EQ(loaded_.typeCount, 22);
    EXPECT_EQ(loaded_.version, "Version 2.0.0.2101 - 2016/09/23 11:19:58");
    EXPECT_EQ(loaded_.name, "");
    ASSERT_EQ(loaded_.types.size(), 22u);
    EXPECT_STREQ(loaded_.types[13].typeName, "TEVO_Instance");
    EXPECT_STREQ(loaded_.types[20].typeName, "TEVO_Export_File");
    // Only the exports are visible: the compiler inside stays the library's own.
    EXPECT_EQ(library_->symbol("_ZN4wini15winiCompileTextEPKc"), nullptr);
    EXPECT_EQ(library_->symbol("winiparse"), nullptr);
}

TEST_F(ModuleTest, InstanceItemAndImportCreateOnTheSimulatedProcessor) {
    FakeItem create;
    create.from(0x10, "0x10").to(0x80021201, "0x80021201").side(0);
    ASSERT_EQ(session_->use(13, create), 0);
    EXPECT_EQ(session_->write(13, create), 0);
    EXPECT_EQ(processor_.instances(), (std::vector<tevosim::InstanceInfo>{{0x0212, 1, 0x10}}));
    EXPECT_EQ(deviceWrites(),
              (std::vector<std::string>{"W 40 [12] ff ec 00 00", "W 40 [12] 00 02 12 01", "W 40 [12] 00 00 00 10"}));
    session_->release(13, create);

    // Through the compiler: the creation waits for the ready status.
    EXPECT_EQ(importText("<WR m0x212.2.CreateInstance 0x20>\n"), 0);
    EXPECT_TRUE(processor_.hasInstance(0x0212, 2));
    EXPECT_EQ(processor_.statusReads(), 1u);
    EXPECT_EQ(importText("<WR m0x212.2.CreateInstance 0x20>\n"), 2010);

    FakeItem removeAll;
    removeAll.to(0x80FFFF00, "0x80FFFF00").side(1);
    ASSERT_EQ(session_->use(13, removeAll), 0);
    EXPECT_EQ(session_->write(13, removeAll), 0);
    EXPECT_TRUE(processor_.instances().empty());
    session_->release(13, removeAll);
}

TEST_F(ModuleTest, ItemWritesReachTheProcessorAndReadsBringTheValueBack) {
    host_.setBatching(true);
    processor_.setReg(0x0212, 1, 0x40, 0);
    FakeItem coefficient;
    coefficient.from(0x10040, "0x10040").to(0x80120212, "0x80120212").extra1(0xFFFFFFFF, "0xffffffff");
    ASSERT_EQ(session_->use(10, coefficient), 0);
    coefficient.setValue32(0x12345678);
    EXPECT_EQ(session_->write(10, coefficient), 0);
    EXPECT_EQ(processor_.reg(0x0212, 1, 0x40), 0x5678);
    EXPECT_EQ(processor_.reg(0x0212, 1, 0x42), 0x1234);
    processor_.setReg(0x0212, 1, 0x40, 0x9ABC);
    EXPECT_EQ(session_->read(10, coefficient), 0);
    EXPECT_EQ(coefficient.value32(), 0x12349ABCu);
    EXPECT_EQ(host_.brokenBatches(), 0);
    session_->release(10, coefficient);
}

TEST_F(ModuleTest, InitFilesAndIniSetsRoundTripThroughTheProcessor) {
    const std::string dir = dir_.string();
    auto runFile = [&](std::int16_t type, std::int16_t side, const std::string& file, const char* sets = nullptr) {
        FakeItem item;
        item.side(side).name(file).document(dir, "peq.kolv");
        if (sets) item.from(0, sets);
        EXPECT_EQ(session_->use(type, item), 0);
        const std::int16_t code = session_->write(type, item);
        session_->release(type, item);
        return code;
    };
    auto peqGain = [&](FakeItem& item) {
        item.from(0x10034, "0x10034").to(0x80120212, "0x80120212").extra1(0xFFFF, "0xffff").extra2(0, "0x0");
        item.name("gain").moduleName("PEQ").description("Gain").document(dir, "peq.kolv").initValue("default", 0, "0");
    };

    // A hand-written init file creates an instance and sets a register.
    const std::string init = (dir_ / "setup.ini").string();
    std::ofstream(init) << "! set-up\n<0x80 0x12 0xff 0xec 0x00 0x00>\n<0x80 0x12 0x00 0x02 0x12 0x01>\n"
                           "<0x80 0x12 0x00 0x00 0x00 0x10>\n<0x80 0x12 0xfe 0x02 0x12 0x01>\n"
                           "<0x80 0x12 0x00 0x34 0x00 0x07>\n";
    ASSERT_EQ(runFile(19, 0, init), 0);
    EXPECT_EQ(processor_.instances(), (std::vector<tevosim::InstanceInfo>{{0x0212, 1, 0x10}}));
    EXPECT_EQ(processor_.reg(0x0212, 1, 0x34), 7);

    // The register table saved and loaded back makes the same writes.
    FakeItem gain;
    peqGain(gain);
    ASSERT_EQ(session_->use(9, gain), 0);
    gain.setValue32(0x1234);
    ASSERT_EQ(session_->write(9, gain), 0);
    const std::string saved = (dir_ / "saved.ini").string();
    ASSERT_EQ(runFile(19, 1, saved), 0);
    processor_.setReg(0x0212, 1, 0x34, 0);
    host_.clearRecords();
    ASSERT_EQ(runFile(19, 0, saved), 0);
    EXPECT_EQ(deviceWrites(), (std::vector<std::string>{"W 40 [12] fe 02 12 01", "W 40 [12] 00 34 12 34"}));
    EXPECT_EQ(processor_.reg(0x0212, 1, 0x34), 0x1234);

    // The item's value outlives its release and comes back with the next binding.
    ASSERT_EQ(session_->release(9, gain), 0);
    FakeItem again;
    peqGain(again);
    ASSERT_EQ(session_->use(9, again), 0);
    EXPECT_EQ(again.value32(), 0x1234u);

    // The document's "default" set exported as wini lines imports back into the same writes.
    std::ofstream((dir_ / "peq.kolv").string()) << kPeqDocument;
    ::setenv("TEVO_SYMBOLDIR", dir.c_str(), 1);
    const std::string exported = (dir_ / "default.wini").string();
    ASSERT_EQ(runFile(20, 0, exported, "default"), 0);
    processor_.setReg(0x0212, 1, 0x34, 0);
    host_.clearRecords();
    EXPECT_EQ(runFile(20, 2, exported), 0);
    ::unsetenv("TEVO_SYMBOLDIR");
    EXPECT_EQ(deviceWrites(), (std::vector<std::string>{"W 40 [12] fe 02 12 01", "W 40 [12] 00 34 12 34"}));
    EXPECT_EQ(processor_.reg(0x0212, 1, 0x34), 0x1234);
    session_->release(9, again);
}

TEST_F(ModuleTest, TwoBuildsOfTheCompilerKeepTheirOwnState) {
    wini::winiReset();
    wini::winiSetHooks(kPlainHooks);
    gPlainMessages.clear();
    gPlainRawLines.clear();

    // The plain build defines a name and reports an error.
    EXPECT_EQ(wini::winiCompileText("#define PLAIN_ONLY 1\n"), 0);
    EXPECT_EQ(wini::winiCompileText("<WR NOPE.1.x 1>"), 0xFFFF);
    EXPECT_EQ(wini::gWiniMessageCounts[wini::WINI_ERROR], 1);

    // tevo.dal's build does not see the name; its error goes to the host only.
    host_.clearRecords();
    EXPECT_EQ(importText("#if defined(PLAIN_ONLY)\n<0x80 0x12 0x00 0x01 0x00 0x01>\n#else\n"
                         "<0x80 0x12 0x00 0x02 0x00 0x02>\n#endif\n#define TEVO_ONLY 1\n<WR ALSO.1.y 1>\n"),
              2010);
    EXPECT_EQ(deviceWrites(), std::vector<std::string>{"W 40 [12] 00 02 00 02"});
    bool hostHasIt = false;
    for (const std::string& text : host_.hostTexts(kolv::HCB_LOG_COMMENT))
        hostHasIt = hostHasIt || text.find("WatchItem <ALSO.1.y> not found") != std::string::npos;
    EXPECT_TRUE(hostHasIt);
    EXPECT_EQ(gPlainMessages, std::vector<std::string>{"WatchItem <NOPE.1.x> not found"});
    EXPECT_EQ(wini::gWiniMessageCounts[wini::WINI_ERROR], 1);

    // The plain build does not see tevo.dal's name either, and its hooks stay its own.
    EXPECT_EQ(wini::winiCompileText("#if defined(TEVO_ONLY)\n<0x01 0x02>\n#else\n<0x03 0x04>\n#endif\n"), 0);
    EXPECT_EQ(gPlainRawLines, std::vector<std::string>{"<0x03 0x04 >"});
    EXPECT_EQ(host_.transfers().size(), 1u);

    // And tevo.dal still sees its own name in the next import.
    host_.clearRecords();
    EXPECT_EQ(importText("#if defined(TEVO_ONLY)\n<0x80 0x12 0x00 0x03 0x00 0x03>\n#endif\n"), 0);
    EXPECT_EQ(deviceWrites(), std::vector<std::string>{"W 40 [12] 00 03 00 03"});
    wini::winiSetHooks(wini::kWiniDovHooks);
    wini::winiReset();
}

}  // namespace
