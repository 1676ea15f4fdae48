// Loading into dov's graph and showing it: the compiler's instruction sink, files of the older
// saved format, layout, routing and placement, the canvas drawn off screen, and the small dialogs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dov/base/app_info.h"
#include "dov/base/debug_log.h"
#include "dov/device/tevo_i2c.h"
#include "dov/model/graph.h"
#include "dov/model/graph_load.h"
#include "dov/model/module_catalogue.h"
#include "dov/model/module_entry.h"
#include "dov/model/old_file.h"
#include "dov/tests/dov_test_support.h"
#include "dov/ui/canvas_draw.h"
#include "dov/ui/settings.h"
#include "dov/ui/small_dialogs.h"
#include "dov/ui/ui_links.h"
#include "platform/win/paths.h"
#include "testing/support/process_runner.h"
#include "wini/wini.h"

using namespace dov;

namespace fs = std::filesystem;

namespace {

// The path is fixed at build time, so the tests need this folder in place when they run. Fixtures
// take it through folder(), which a derived fixture can override.
const std::string kModules = DOV_MODULES_DIR;
// Modules whose documents name their own ids, for compiled files.
const std::string kLoadModules = DOV_MODULES_DIR "/../dov_load_modules";

// Reads the whole file unchanged, as binary mode keeps its line ends. A file that cannot be opened
// gives an empty string rather than an error, so a missing file shows up only in the expectations
// on its text.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Lower case without leading zeros: 0x10 gives "0x10" and 0 gives "0x0". The expected write
// strings of the instruction table depend on exactly this form. The longest result, eight digits,
// fits the 16 characters with its end mark.
std::string hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", v);
    return text;
}

// The device as the graph calls it, recording the register writes that reach it.
class LoadDevice final : public CDeviceI2c {
public:
    int Connect() override { return 0; }
    int CreateInstance(int, int, uint32_t, int) override { return 0; }
    int RemoveInstance(int, int) override { return 0; }
    // Recorded in the same list as the writes, so a test can tell that a remove-all reached the
    // device and that nothing else did.
    int RemoveAllInstances() override {
        calls.push_back("remove all");
        return 0;
    }
    int SourceIndexFromAddress(uint32_t address, int inputCount, int& index) override {
        // Input sources lie in consecutive 32-bit registers from address 24: 24 gives candidate 0
        // and 28 gives 1. An address below 24 wraps round, as 16 becomes 0x3FFFFFFE after the
        // division, and so fails the upper bound. The count is tested for being positive first,
        // because a negative one would turn into a huge unsigned limit.
        const uint32_t candidate = (address - 24) / 4;
        index = inputCount > 0 && candidate < static_cast<uint32_t>(inputCount) ? static_cast<int>(candidate) : -1;
        return index < 0;
    }
    // Records the address, mask and value as they arrive, after the sink has aligned and shifted
    // them. The last argument is left as the caller set it.
    int BypassFromWrite(uint32_t address, uint32_t mask, uint32_t value, int&) override {
        calls.push_back("write " + hex(address) + " " + hex(mask) + " " + hex(value));
        return 1;
    }
    void SelectSource(int, int, int, uint32_t, const std::string*) override {}
    void SetCreateParameter(std::string&, int, uint32_t) override {}
    int StartProbe(uint32_t) override { return 0; }
    int StopProbe() override { return 0; }
    double ReadProbeLevel() override { return 0; }
    // The same three ids, 0x25 to 0x27, that RsmxModuleId gives for the indices 0 to 2; the two
    // have to change together.
    int IsRsmxModule(int moduleId) override { return moduleId >= 0x25 && moduleId <= 0x27; }
    int DecodeRsmxWrite(int, uint32_t, uint32_t, uint32_t, uint32_t&) override { return 0; }
    int RsmxModuleId(int index) override { return 0x25 + index; }
    void WriteRsmxMode(int, int, const uint32_t*, uint32_t) override {}
    void SetBypass(int, int, int, const std::string&, const std::string&) override {}
    void ReadInstances(const char*) override {}
    void ReadFlashModules() override {}
    bool DumpFlash(const char*, const char*) override { return false; }
    // In order of arrival. A test clears it before the step it looks at, since creating instances
    // may have left entries.
    std::vector<std::string> calls;
};

// Little-endian archive bytes.
struct Archive {
    std::string bytes;
    Archive& u32(uint32_t v) {
        // Lowest byte first: 0x103 becomes 03 01 00 00. The shift binds tighter than the mask, so
        // each pass takes one whole byte.
        for (int i = 0; i < 4; ++i) bytes += static_cast<char>(v >> (8 * i) & 0xFF);
        return *this;
    }
    // Only the low 16 bits are written, whatever the argument holds.
    Archive& u16(uint32_t v) {
        bytes += static_cast<char>(v & 0xFF);
        bytes += static_cast<char>(v >> 8 & 0xFF);
        return *this;
    }
    // A length below 255 takes one byte; from 255 on, a byte 0xFF comes first and the length
    // follows in 16 bits, so 300 is written FF 2C 01. Texts must stay shorter than 0xFFFE bytes,
    // because that value and 0xFFFF in the 16-bit field announce other string forms to the reader.
    Archive& str(const std::string& s) {
        if (s.size() < 255) bytes += static_cast<char>(s.size());
        else
            bytes += '\xFF', u16(static_cast<uint32_t>(s.size()));
        bytes += s;
        return *this;
    }
    // The defaults are the pair that the reader accepts; the error test passes a different type or
    // version.
    Archive& header(const std::string& type = "TEVO DOV", uint32_t version = 19) { return str(type).u32(version); }
    // One box record: name, parameter, position and two more words, then the counted inputs, the
    // counted extras, and a closing string and word. Negative coordinates go out as their two's
    // complement bits. The parameter is fixed at 7, which the log test looks for as "param=7".
    Archive& box(const std::string& name, int32_t x, int32_t y, const std::vector<std::array<uint32_t, 3>>& inputs,
                 uint32_t extras = 0) {
        str(name).u32(7).u32(static_cast<uint32_t>(x)).u32(static_cast<uint32_t>(y)).u32(0).u32(0);
        u32(static_cast<uint32_t>(inputs.size()));
        // Each input is seven words, 28 bytes, with the source's module, instance and channel in
        // the last three. The test of cut files counts on this size.
        for (const auto& in : inputs) u32(0).u32(0).u32(0).u32(0).u32(in[0]).u32(in[1]).u32(in[2]);
        u32(extras);
        for (uint32_t i = 0; i < extras * 4; ++i) u32(0);
        return str("").u32(0);
    }
};

// Connects the global graph links to members of the fixture, so each test works on its own list,
// catalogue and device. The load helpers repeat the steps that surround a load in the program, and
// make() creates single instances without a file.
class LoadTest : public dovtest::DovTest {
protected:
    void SetUp() override {
        DovTest::SetUp();
        temp = env.path("temp");
        fs::create_directories(temp);
        // Starts from default links, so flags such as removeAllSeen or routeStraight that another
        // test changed do not carry over.
        gGraph = GraphLinks{};
        gGraph.device = &device;
        gGraph.tempFolder = temp;
        gGraph.catalogue = &catalogue;
        gGraph.instances = &top;
        catalogue.Load(folder());
        catalogue.MarkAvailable({}, {}, true);
    }
    // Virtual so that a derived fixture can choose its modules. It is called from SetUp and not
    // from a constructor, where the override would not yet take effect.
    virtual std::string folder() const { return kModules; }
    // The global pointers refer to members of this fixture, so they are cleared here, before those
    // members are destroyed.
    void TearDown() override {
        gUi.settings = nullptr;
        gGraph = GraphLinks{};
        DovTest::TearDown();
    }
    // The log of a verbose run goes to the temporary folder of these settings.
    void verboseLog() {
        // Has to run before the steps whose lines a test wants to see. The settings record sends
        // the log to the same folder from which log() reads it.
        settings = std::make_unique<CSettingsDialog>(gCmdInfo);
        settings->record().path_tempFiles = temp;
        gUi.settings = settings.get();
        gCmdInfo.verbose = true;
    }
    // Read before the reset: a line logged after it opens the new file over the old one.
    std::string log() {
        std::string text = readFile(temp + "/dovdbg.txt");
        DebugLogReset();
        return text;
    }
    // Creates an instance directly from its catalogue entry, with the loading flag set only around
    // the call. The module must be in the loaded catalogue, since the entry is used without a
    // check; the returned pointer is what the callers assert on.
    CInstance* make(int32_t module, int32_t instance) {
        gGraph.loading = true;
        CInstance* inst =
            catalogue.FindEntry(module, instance, 0)->CreateInstanceWithValue(instance, nullptr, 0, 0, 0, false, false);
        gGraph.loading = false;
        return inst;
    }
    // What the view does around the compiler, up to the placement.
    void loadWini(const std::string& text) {
        // The unnamed stream closes at the end of its statement, so the text is fully in the file
        // before the compiler opens it.
        const std::string path = env.path("load.wini");
        std::ofstream(path) << text;
        gAppInfo.gFileLoading = true;
        // Cleared for each load, because a test may load several files and the decision on
        // placement below must rest on the latest one alone.
        gGraph.removeAllSeen = gGraph.positionsSeen = false;
        // The sink is installed only for the compile and taken out again at once, so no
        // instruction reaches the graph outside it.
        wini::winiSetOwnerHandlers(OnWiniInstruction, nullptr);
        wini::winiCompileFile(path.c_str());
        wini::winiSetOwnerHandlers(nullptr, nullptr);
        gAppInfo.gFileLoading = false;
        gGraph.loading = true;
        // Runs after the compile, when the instances that the file creates are there for the
        // inputs to find as sources.
        top.ForEach([](CInstance& inst) {
            for (auto& input : inst.m_inputs) input->SetSource();
        });
        gGraph.loading = false;
        // Both conditions count. A file that adds to an existing graph must not move the boxes
        // already there, and a single position in the file keeps the automatic placement off, even
        // for instances that the file gives no position.
        if (gGraph.removeAllSeen && !gGraph.positionsSeen) top.AutoPlace();
    }
    // Binary mode matters here: translation of line ends would change archive bytes that happen to
    // equal a line feed and shift every field after them. The connections are updated once the
    // whole file has been read.
    void loadDov(const std::string& bytes) {
        const std::string path = env.path("old.dov");
        std::ofstream(path, std::ios::binary) << bytes;
        gAppInfo.gFileLoading = true;
        ReadDovCompatibilityFile(path);
        gAppInfo.gFileLoading = false;
        top.UpdateConnections(false);
    }

    std::string temp;
    // Members are destroyed in reverse order, so the instance list goes before the catalogue and
    // the device that it was used with. Keep the list declared after them.
    LoadDevice device;
    CModuleInfoList catalogue;
    CInstanceList top;
    // Empty until verboseLog() makes it. The global settings link borrows this pointer, which is
    // why TearDown clears that link.
    std::unique_ptr<CSettingsDialog> settings;
};

class WiniLoadTest : public LoadTest {
protected:
    std::string folder() const override { return kLoadModules; }
};

// ---- the instruction sink ---------------------------------------------------------------------

TEST_F(LoadTest, InstructionTable) {
    // Switched on first, so that the instructions sent below are all in the log read at the end of
    // the test.
    verboseLog();
    CInstance* gain = make(0x106, 1);
    CInstance* dac = make(0x104, 1);
    ASSERT_TRUE(gain && dac);
    struct Case {
        uint32_t code;
        int32_t address, mask, data;
        const char* write;
    };
    // The address is rounded down to a multiple of four. With code 4, address 0x12 names the upper
    // half of the word: mask 0xF0 moves up 16 bits to 0xF00000, and data 5 moves to the mask's
    // lowest set bit and then up 16, giving 0x500000. At 0x13 there is no move by 16. With code 2
    // the data passes as it is, beside a zero mask.
    const Case writes[] = {
        {4, 0x0012, 0x00F0, 0x5, "write 0x10 0xf00000 0x500000"},
        {2, 0x0010, 0, 0x1234, "write 0x10 0x0 0x1234"},
        {4, 0x0013, 0x1, 0x1, "write 0x10 0x1 0x1"},
    };
    for (const Case& c : writes) {
        // Cleared for each case, so the size check proves that one instruction makes exactly one
        // write.
        device.calls.clear();
        OnWiniInstruction(0x106, 1, c.address, c.code, c.mask, c.data);
        ASSERT_EQ(device.calls.size(), 1u) << c.write;
        EXPECT_EQ(device.calls[0], c.write);
    }

    // Positions and parents; a parent below the instance itself is refused.
    OnWiniInstruction(0x106, 1, 0, 30, 240, 120);
    // For code 30 the mask and data arguments carry x and y.
    EXPECT_EQ(gain->m_position, (GraphPoint{240, 120}));
    EXPECT_TRUE(gGraph.positionsSeen);
    // For code 31 the last two arguments name the parent by module and instance. The opposite link
    // that follows would close a ring of two, so the gain has to stay without a parent.
    OnWiniInstruction(0x104, 1, 0, 31, 0x106, 1);
    EXPECT_EQ(dac->Parent(), gain);
    OnWiniInstruction(0x106, 1, 0, 31, 0x104, 1);
    EXPECT_EQ(gain->Parent(), nullptr);
    OnWiniInstruction(0x999, 1, 0, 30, 1, 1);  // no such instance: nothing

    // 0xFFFF with instance 1 is an ordinary (missing) instance; only instance 0 removes all.
    OnWiniInstruction(0xFFFF, 1, 0, 17, 0, 0);
    EXPECT_FALSE(gGraph.removeAllSeen);
    EXPECT_NE(top.Find(0x106, 1, true), nullptr);
    device.calls.clear();
    OnWiniInstruction(0xFFFF, 0, 0, 17, 0, 0);
    EXPECT_TRUE(gGraph.removeAllSeen);
    EXPECT_EQ(device.calls, std::vector<std::string>{"remove all"});
    // Both instances are out of the list from here on, so the pointers gain and dac must not be
    // used below.
    EXPECT_EQ(top.Find(0x106, 1, true), nullptr);

    // Code 16 creates an instance, and the data argument is its create parameter, logged below as
    // 0x00000020.
    OnWiniInstruction(0x106, 2, 0, 16, 0, 0x20);
    EXPECT_NE(top.Find(0x106, 2, true), nullptr);
    OnWiniInstruction(0x777, 1, 0, 16, 0, 0);  // no catalogue entry: nothing
    OnWiniInstruction(0x106, 1, 0, 99, 0, 0);
    // Read once for all the checks, because log() resets the log after reading it.
    const std::string text = log();
    EXPECT_NE(text.find("WINIPARSER: ModuleID 0x0106/1, Adr: 0x0012, Mask: 0x00f0, Data: 0x0005"), std::string::npos)
        << text;
    EXPECT_NE(text.find("WINIPARSER:Create Instance ModuleID 0x0106/2, Parameter: 0x00000020"), std::string::npos);
    EXPECT_NE(text.find("WINIPARSER:Remove Instance: ModuleID 0xffff/0"), std::string::npos);
    EXPECT_NE(text.find("WINIPARSER:Unrecognized instruction"), std::string::npos);
}

// A compiled file of creates, connects and positions builds the graph; without positions after
// removing all, it is placed in columns.
TEST_F(WiniLoadTest, WiniFileBuildsTheGraphAndPlacesIt) {
    make(0x106, 3);  // goes with the remove-all
    // The last number of a connect line is a count of channels: "Gain.1.1 ADC.1.1 2" joins inputs
    // 1 and 2 of the gain to outputs 1 and 2 of the ADC. The leading remove-all makes every load
    // of this text start from an empty graph and asks for placement when no positions follow.
    const std::string creates =
        "<WR  RemoveAllInstances >\n"
        "<WR  ADC.1.CreateInstance 0x00000000>\n"
        "<WR  Gain.1.CreateInstance 0x00000000>\n"
        "<WR  DAC.1.CreateInstance 0x00000000>\n"
        "<Connect Gain.1.1 ADC.1.1 2>\n"
        "<Connect DAC.1.1 Gain.1.1 2>\n";
    loadWini(creates);
    EXPECT_EQ(wini::gWiniMessageCounts[wini::WINI_ERROR], 0) << wini::gWiniMessageText;
    EXPECT_EQ(top.Find(0x106, 3, true), nullptr);
    CInstance* adc = top.Find(0x103, 1, true);
    CInstance* gain = top.Find(0x106, 1, true);
    CInstance* dac = top.Find(0x104, 1, true);
    ASSERT_TRUE(adc && gain && dac);
    // A source spec packs module, instance and a channel counted from 1, while the channel vectors
    // count from 0. Channel 2 is therefore index 1 in the next check.
    EXPECT_EQ(gain->m_inputs[0]->m_sourceSpec, MakeSourceSpec(0x103, 1, 1));
    EXPECT_EQ(gain->m_inputs[1]->m_sourceChannel, adc->m_outputs[1].get());
    EXPECT_EQ(dac->m_inputs[1]->m_sourceInstance, gain);
    // Each column starts 132 further right, a box width of 84 and a gap of 48: 96, 228, 360. The
    // column follows the depth in the chain from ADC through gain to DAC.
    EXPECT_EQ(adc->m_position, (GraphPoint{96, 72}));
    EXPECT_EQ(gain->m_position, (GraphPoint{228, 72}));
    EXPECT_EQ(dac->m_position, (GraphPoint{360, 72}));

    // With positions the file's places stay.
    loadWini(creates + "#dov ADC.1 dovPosition 600,300\n#dov Gain.1 dovPosition 24,36\n");
    // Looked up again instead of using the pointers from above, since the load removed those
    // instances and made new ones.
    EXPECT_EQ(top.Find(0x103, 1, true)->m_position, (GraphPoint{600, 300}));
    EXPECT_EQ(top.Find(0x106, 1, true)->m_position, (GraphPoint{24, 36}));

    // Parents from the file; one that would make an instance its own ancestor is refused.
    loadWini(creates + "#dov DAC.1 dovParent Gain.1\n#dov Gain.1 dovParent DAC.1\n");
    ASSERT_NE(top.Find(0x104, 1, true), nullptr);
    // The lines take effect in file order: the DAC gets its parent first, and the second line is
    // the one that would close the ring.
    EXPECT_EQ(top.Find(0x104, 1, true)->Parent(), top.Find(0x106, 1, true));
    EXPECT_EQ(top.Find(0x106, 1, true)->Parent(), nullptr);
}

TEST_F(WiniLoadTest, WiniFileWithErrorsKeepsWhatItBuilt) {
    loadWini("<WR  ADC.2.CreateInstance 0x00000000>\n<WR  NoSuch.1.CreateInstance 0x0>\n");
    // The sum is tested because only some report is required here, not whether the unknown name
    // counts as an error or as a warning.
    EXPECT_GT(wini::gWiniMessageCounts[wini::WINI_ERROR] + wini::gWiniMessageCounts[wini::WINI_WARNING], 0);
    // The create before the faulty line stays in the graph; a failed compile does not undo it.
    EXPECT_NE(top.Find(0x103, 2, true), nullptr);
}

// ---- the older saved format -------------------------------------------------------------------

TEST(DovOldFile, ArchiveStringsOfEveryPrefix) {
    // The bytes carry their own length in four forms: one byte; FF and 16 bits; FF FFFF and 32
    // bits; or the marker FF FE FF, after which the length follows in the same way but counts
    // 16-bit units. Results are UTF-8.
    struct Case {
        std::string bytes;
        bool ok;
        std::string text;
    };
    std::string longText(300, 'x');
    std::string wide = "\xFF\xFE\xFF\x03";  // three 16-bit characters: "a", e-acute, G clef (a pair)
    // The length is given explicitly because the zero upper halves of the units would otherwise
    // end the literal early.
    wide += std::string("a\0\xE9\0\x34\xD8\x1E\xDD", 8);
    // The literals are split after the length byte, as "\x03abc" would be read as one long hex
    // escape. The pair D834 DD1E counts as two units and becomes one character of four bytes, F0
    // 9D 84 9E. The failing cases promise more than is left: five bytes with two present, and
    // lengths near 4 GB, for which a sum or a doubling in 32 bits would wrap and seem to fit.
    const Case cases[] = {
        {std::string("\x03"
                     "abc",
                     4),
         true, "abc"},
        {std::string("\xFF\x2C\x01", 3) + longText, true, longText},
        {std::string("\xFF\xFF\xFF\x2C\x01\0\0", 7) + longText, true, longText},
        {wide.substr(0, 3) + std::string("\x02", 1) + std::string("a\0\xE9\0", 4), true, "a\xC3\xA9"},
        {std::string("\xFF\xFE\xFF\x02", 4) + std::string("\x34\xD8\x1E\xDD", 4), true, "\xF0\x9D\x84\x9E"},
        {std::string("\x05"
                     "ab",
                     3),
         false, ""},
        {std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 7) + "abc", false, ""},  // 4 GB promised
        {std::string("\xFF\xFE\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 9), false, ""},
    };
    for (const Case& c : cases) {
        size_t at = 0;
        std::string text;
        EXPECT_EQ(ReadArchiveString(c.bytes, at, text), c.ok) << c.text;
        // The output text is compared only on success; a failed read makes no promise about it
        // here.
        if (c.ok) {
            EXPECT_EQ(text, c.text);
        }
    }
}

TEST(DovOldFile, NamesSplitAndMatchTheTable) {
    struct Case {
        const char* name;
        uint32_t module;
        uint32_t offset;
        int32_t instance;
    };
    // A name found in the table takes module, channel offset and instance from its row: "I2S IN2
    // 3" is the third channel, offset 2, of instance 2 of 0x103. Other names give module 0 and use
    // the trailing number as the instance, with 1 when there is none. A number too large for 32
    // bits is held at the maximum instead of wrapping.
    const Case cases[] = {
        {"I2S IN2 3", 0x103, 2, 2},
        {"ADC 2R", 0x100, 0, 1},
        {"MAIN OUT RSMX", 0x101, 0, 1},
        {"SPDIF TX3R", 0x106, 1, 3},
        {"I2S OUT2 8", 0x104, 7, 2},
        {"Mixer 2", 0, 0, 2},
        {"Mixer", 0, 0, 1},
        {"Gain 99999999999999", 0, 0, INT32_MAX},
    };
    for (const Case& c : cases) {
        const DovBoxName split = SplitDovBoxName(c.name);
        EXPECT_EQ(split.moduleId, c.module) << c.name;
        EXPECT_EQ(split.channelOffset, c.offset) << c.name;
        EXPECT_EQ(split.instance, c.instance) << c.name;
    }
    // The table ends with a row whose module id is 0, and the count stops there. Adding or
    // dropping a row has to change the expected number too.
    size_t rows = 0;
    while (kDovOldNames[rows].moduleId != 0) ++rows;
    EXPECT_EQ(rows, 75u);
}

TEST_F(LoadTest, DovFilePlacesAndConnectsInterfaceBoxes) {
    verboseLog();
    Archive a;
    // The list of instances holds module, instance and parameter for each. The pair 0xFFFF, 0xEEEE
    // in the middle does not end the list, since the DAC and the gain after it must still be
    // created; 0xFFFF, 0 does.
    a.header().u32(0x103).u32(2).u32(0).u32(0xFFFF).u32(0xEEEE).u32(0x104).u32(1).u32(0).u32(0x106).u32(1).u32(0);
    a.u32(0xFFFF).u32(0);
    // ADC (0x103) instance 2, box of its third channel; the DAC's box feeds from it.
    a.box("I2S IN2 3", 120, 240, {});
    // The last two records do not fit a source spec: module 0x10000 needs more than 16 bits and
    // instance 0x100 more than 8. Packed without a check, they would spill into neighbouring
    // fields and name another source.
    a.box("I2S OUT1 2", 480, 120, {{0x103, 2, 3}, {0x103, 2, 4}, {0x10000, 2, 1}, {0x103, 0x100, 1}});
    // This name is not in the table and matches no instance. It is logged, and reading goes on to
    // the end mark behind it.
    a.box("Unknown 4", 10, 10, {{0x103, 2, 1}});
    a.str("end").u32(0);
    loadDov(a.bytes);
    CInstance* adc = top.Find(0x103, 2, true);
    CInstance* dac = top.Find(0x104, 1, true);
    ASSERT_TRUE(adc && dac && top.Find(0x106, 1, true));
    // The saved position belongs to one channel's box, so the instance goes up to where its first
    // channel would be: 240 - 2 * 12 = 216, and for the DAC 120 - 12 = 108.
    EXPECT_EQ(adc->m_position, (GraphPoint{120, 216}));  // moved up by 12 per channel offset
    EXPECT_EQ(dac->m_position, (GraphPoint{480, 108}));
    // Channel offset 1: the records fill inputs 1 and 2 (0-based); spilling fields are skipped.
    EXPECT_EQ(dac->m_inputs[0]->m_sourceSpec, 0u);
    EXPECT_EQ(dac->m_inputs[1]->m_sourceSpec, MakeSourceSpec(0x103, 2, 3));
    EXPECT_EQ(dac->m_inputs[2]->m_sourceSpec, MakeSourceSpec(0x103, 2, 4));
    EXPECT_EQ(dac->m_inputs[3]->m_sourceSpec, 0u);
    EXPECT_EQ(dac->m_inputs[4]->m_sourceSpec, 0u);
    // Confirms that the spec was also resolved to the channel object, at index 2 for channel 3.
    EXPECT_EQ(dac->m_inputs[1]->m_sourceChannel, adc->m_outputs[2].get());
    const std::string text = log();
    for (const char* line : {"DOV compatibility file: ", "type TEVO DOV", "version 19",
                             "DOV Parser:Create Instance ModuleID 0x0103/2, Parameter: 0x00000000",
                             " module I2S IN2 3 , module= 0103.2, param=7 inputs=0", "  channel 0: 0103.2.3",
                             "cannot find module Unknown 4", "does not fit a source spec"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

TEST_F(LoadTest, DovFileErrorsAndCutFiles) {
    // The messages go to the error stream in a test run, so both refusals are captured there and
    // told apart by their text.
    testing::internal::CaptureStderr();
    loadDov(Archive().header("OTHER", 19).u32(0x103).u32(1).u32(0).bytes);
    loadDov(Archive().header("TEVO", 18).u32(0x103).u32(1).u32(0).bytes);
    // Each file has a create record behind its header, so an empty list shows that the header is
    // judged before anything is built.
    EXPECT_TRUE(top.empty());
    const std::string boxes = testing::internal::GetCapturedStderr();
    EXPECT_NE(boxes.find("The DOV file is invalid"), std::string::npos) << boxes;
    EXPECT_NE(boxes.find("The .dov file version is invalid"), std::string::npos);

    // Cut inside an input record: what came before stays, the inputs read are connected.
    Archive a;
    a.header().u32(0x103).u32(1).u32(0).u32(0x104).u32(1).u32(0).u32(0xFFFF).u32(0);
    a.box("I2S OUT1 1", 240, 240, {{0x103, 1, 1}, {0x103, 1, 2}});
    // From the end, this drops the closing word (4), the empty string (1), the count of extras (4)
    // and 20 of the 28 bytes of the second input. Eight bytes of that input remain, so the cut
    // falls inside it.
    const std::string cut = a.bytes.substr(0, a.bytes.size() - 4 - 1 - 4 - 20);
    // A count of inputs far beyond the file is not believed.
    Archive huge;
    // Written by hand up to the count of inputs, as box() can only write a count that matches its
    // records. 0xFFFFFFF0 records of 28 bytes would also overflow a 32-bit size.
    huge.header().u32(0xFFFF).u32(0).str("I2S IN1 1").u32(0).u32(0).u32(0).u32(0).u32(0).u32(0xFFFFFFF0);
    testing::internal::CaptureStderr();
    loadDov(cut);
    loadDov(huge.bytes);
    const std::string eof = testing::internal::GetCapturedStderr();
    EXPECT_NE(eof.find("unexpected end of file"), std::string::npos) << eof;
    CInstance* dac = top.Find(0x104, 1, true);
    ASSERT_NE(dac, nullptr);
    // The name ends in channel 1, so its offset is 0 and the position stays as saved.
    EXPECT_EQ(dac->m_position, (GraphPoint{240, 240}));
    EXPECT_EQ(dac->m_inputs[0]->m_sourceSpec, MakeSourceSpec(0x103, 1, 1));
    EXPECT_EQ(dac->m_inputs[1]->m_sourceSpec, 0u);
    // The captured text could come from either of the two loads, so the status of this file is
    // checked separately.
    EXPECT_EQ(ParseDovOldFile(huge.bytes).status, DovOldFile::kEndOfFile);
}

// ---- layout, routing and placement -----------------------------------------------------------

TEST_F(LoadTest, GeometryOfBoxesAndPorts) {
    // The side with more channels sets the height: 3 inputs and 5 outputs give 84 by 96.
    InstanceRequest request;
    // The height is 36 and 12 more per channel of the larger side: 36 + 5 * 12 = 96.
    request.moduleId = 0x102;
    request.instance = 1;
    request.inputCount = 3;
    request.outputCount = 5;
    gGraph.loading = true;
    CInstance* mixer = top.AddInstance(request, nullptr, false);
    gGraph.loading = false;
    ASSERT_NE(mixer, nullptr);
    mixer->PlaceAt({0, 0});
    mixer->Layout(1.0);
    EXPECT_EQ(mixer->m_box.screen, (GraphRect{0, 0, 84, 96}));

    CInstance* gain = make(0x106, 1);
    gain->PlaceAt({120, 60});
    gain->Layout(1.0);
    EXPECT_EQ(gain->m_box.screen, (GraphRect{120, 60, 204, 120}));  // 2 in / 2 out: 84 by 60
    // The area that reacts to the mouse is larger than the box by 12 at the left and right, and by
    // 4 at the top and bottom.
    EXPECT_EQ(gain->m_box.hit, (GraphRect{108, 56, 216, 124}));
    EXPECT_EQ(gain->m_label.screen, (GraphRect{125, 65, 199, 85}));
    // Ports are squares of 8 centred one unit inside the box edge, the first 36 below the top and
    // the rest 12 apart. Input 2 is centred at 120 + 1 = 121 and 60 + 36 + 12 = 108.
    EXPECT_EQ(gain->m_inputs[1]->m_port.screen, (GraphRect{117, 104, 125, 112}));
    EXPECT_EQ(gain->m_outputs[0]->m_port.screen, (GraphRect{199, 92, 207, 100}));
    gain->m_expanded = true;
    gain->m_extraWidth = 24;
    gain->m_extraHeight = 12;
    // The extra size is added before the zoom: (84 + 24) * 2 = 216 wide and (60 + 12) * 2 = 144
    // high, from a corner at 240, 120.
    gain->Layout(2.0);
    EXPECT_EQ(gain->m_box.screen, (GraphRect{240, 120, 456, 264}));
    EXPECT_EQ(gain->m_outputs[0]->m_port.screen, (GraphRect{446, 184, 462, 200}));
}

TEST_F(LoadTest, RoutesStraightAroundAndAsSet) {
    CInstance* adc = make(0x103, 1);
    CInstance* gain = make(0x106, 1);
    adc->PlaceAt({0, 0});
    gain->PlaceAt({108, 0});  // output port centre at x 83, input at 109: 26 apart
    gGraph.loading = true;
    gain->m_inputs[0]->SetSource(MakeSourceSpec(0x103, 1, 1));
    gGraph.loading = false;
    top.LayoutAndRoute(1.0);
    // Two points are just the ends: with the source to the left and nothing between, the wire
    // needs no bend.
    EXPECT_EQ(gain->m_inputs[0]->m_wire.points.size(), 2u);

    // The source right of the input: out to the left, around, into the source's right edge; a box
    // at the canvas's left edge has its wire's bends run along that edge, not off the canvas.
    const auto& points = gain->m_inputs[0]->m_wire.points;
    for (int32_t x : {120, 0}) {
        SCOPED_TRACE(x);
        // The reference points stays bound to the same wire through every layout below, so each
        // pass reads the new route.
        gain->PlaceAt({x, 0});
        adc->PlaceAt({x + 300, 200});
        top.LayoutAndRoute(1.0);
        ASSERT_GE(points.size(), 4u);
        EXPECT_LE(points.size(), CWire::kMaxPoints);
        EXPECT_EQ(points[0], gain->m_inputs[0]->PortCentre());
        // The wire leaves 12 to the left of the port: 121 gives 109 for the box at 120. For the
        // box at 0 the port is at 1, and the bend is held at 0 instead of -11.
        EXPECT_EQ(points[1], (GraphPoint{std::max(0, points[0].x - 12), points[0].y}));
        EXPECT_EQ(points.back(), adc->m_outputs[0]->PortCentre());
        // The last bend lies 12 right of the source box, so the wire comes to the output from
        // outside: for the source at 420 the edge is 504 and the bend 516.
        EXPECT_EQ(points[points.size() - 2].x, adc->m_box.screen.right + 12);
        for (size_t i = 1; i < points.size(); ++i) {  // orthogonal, on the canvas
            EXPECT_TRUE(points[i].x == points[i - 1].x || points[i].y == points[i - 1].y) << i;
            EXPECT_TRUE(points[i].x >= 0 && points[i].y >= 0) << i;
        }
    }

    gGraph.routeStraight = true;
    top.LayoutAndRoute(1.0);
    // With straight routing the same wire that needed bends above is a single line between the two
    // ports.
    EXPECT_EQ(points, (std::vector<GraphPoint>{gain->m_inputs[0]->PortCentre(), adc->m_outputs[0]->PortCentre()}));
}

TEST_F(LoadTest, WiresOfOneInstanceAreSeparated) {
    CInstance* gain = make(0x106, 1);
    gain->m_present = true;
    for (auto& input : gain->m_inputs) input->m_routeSuspended = true;  // the points below stay
    auto& upper = gain->m_inputs[0]->m_wire.points;
    auto& lower = gain->m_inputs[1]->m_wire.points;
    // Close bends whose legs cross each other's vertical swap places.
    upper = {{0, 40}, {-30, 40}, {-30, 0}, {-100, 0}};
    lower = {{0, 50}, {-20, 50}, {-20, 10}, {-100, 10}};
    gain->RouteWires();
    // At first the upper wire's leg at y 40 ran out to -30 and crossed the lower wire's vertical
    // at -20, which spans 10 to 50. With the x values exchanged, the leg stops at -20 and nothing
    // crosses. Both ends of a vertical have to move together, or it would slant.
    EXPECT_EQ(upper[1].x, -20);
    EXPECT_EQ(upper[2].x, -20);
    EXPECT_EQ(lower[1].x, -30);
    EXPECT_EQ(lower[2].x, -30);
    // Overlapping vertical segments at one x: the later wire moves 4 right, and since the two
    // then cross, they swap places.
    upper = {{0, 40}, {-30, 40}, {-30, 0}, {-100, 0}};
    lower = {{0, 50}, {-30, 50}, {-30, 10}, {-100, 10}};
    gain->RouteWires();
    EXPECT_EQ(upper[1].x, -26);
    EXPECT_EQ(upper[2].x, -26);
    EXPECT_EQ(lower[1].x, -30);
    EXPECT_EQ(lower[2].x, -30);
    // Overlapping horizontal segments at one y: the later wire moves 4 down.
    upper = {{0, 40}, {-10, 40}, {-50, 40}, {-50, 0}};
    lower = {{0, 52}, {-20, 40}, {-70, 40}, {-70, 10}};
    gain->RouteWires();
    // The segments share y 40 between x -20 and -50. The first wire stays and the second goes to
    // 44 with both of its ends.
    EXPECT_EQ(upper[1].y, 40);
    EXPECT_EQ(lower[1].y, 44);
    EXPECT_EQ(lower[2].y, 44);
}

TEST_F(LoadTest, CrowdedRoutesStayWithinTheirPoints) {
    // A wall of boxes between a source and its sink: every route stays within 20 points.
    CInstance* dac = make(0x104, 1);
    dac->PlaceAt({0, 600});
    // The sources stand in one column at the far right and the sink at the far left, so the boxes
    // placed next lie in the way of the wires.
    for (int i = 0; i < 3; ++i) make(0x103, i + 1)->PlaceAt({1200, 12 + 300 * i});
    for (int i = 0; i < 3; ++i) make(0x106, i + 1)->PlaceAt({300 + 240 * i, 500 + 24 * i});
    make(0x102, 1)->PlaceAt({600, 560});
    gGraph.loading = true;
    // The eight inputs take turns over three sources and four channels, so neighbouring wires lead
    // to different boxes.
    for (int i = 0; i < 8; ++i) dac->m_inputs[i]->SetSource(MakeSourceSpec(0x103, 1 + i % 3, 1 + i % 4));
    gGraph.loading = false;
    // The same graph is routed at each zoom, because the distances and box sizes that the search
    // works with change on the screen.
    for (double zoom : {0.5, 1.0, 2.0}) {
        top.LayoutAndRoute(zoom);
        for (auto& input : dac->m_inputs) {
            EXPECT_GE(input->m_wire.points.size(), 2u);
            EXPECT_LE(input->m_wire.points.size(), CWire::kMaxPoints);
        }
    }
}

// Many instances: modules of three kinds with 4 inputs and 4 outputs, up to 255 instances each.
class ManyInstancesTest : public LoadTest {
protected:
    // Writes the module documents into the test's own folder when SetUp asks for it, so the
    // catalogue then loads exactly these twelve.
    std::string folder() const override {
        const std::string dir = env.path("many_modules");
        fs::create_directories(dir);
        for (int id = 0; id < 12; ++id) {
            // The type repeats with the id modulo 3: 0 has outputs only, 1 has both sides, 2 has
            // inputs only. The generator relies on this when it moves to another id of the same
            // kind.
            const int type = id % 3 == 0 ? 1 : id % 3 == 1 ? 3 : 2;
            std::ofstream(dir + "/m" + std::to_string(id) + ".kolv")
                << "<?xml version=\"1.0\" ?>\n<Kolvane documentDescription=\"MODULE_ID=" << hex(0x300 + id)
                << " MODULE_TYPE=" << type << (type != 1 ? " KN_INPUTS=4" : "") << (type != 2 ? " KN_OUTPUTS=4" : "")
                << " KN_INSTANCES=255 MODULE_NAME={M" << id << "} MODULE_SHORTNAME={M" << id
                << "} INPUTNAMES={a,b,c,d} OUTPUTNAMES={a,b,c,d}\">\n</Kolvane>\n";
        }
        return dir;
    }
    // n instances in about sqrt(n) layers, each fed by instances of any earlier layer.
    std::vector<CInstance*> generate(int n, std::mt19937& random) {
        // For 300 instances this gives 17 layers of 18, the last one shorter. Wires then run
        // through many columns.
        const int layers = static_cast<int>(std::lround(std::sqrt(n)));
        const int perLayer = (n + layers - 1) / layers;
        std::vector<CInstance*> all;
        int numbers[12] = {};
        gGraph.loading = true;
        for (int i = 0; i < n; ++i) {
            const int l = std::min(layers - 1, i / perLayer);
            // The first layer takes modules without inputs, the last takes modules without
            // outputs, and the others take those with both. An id that has reached 255 instances
            // moves on by 3, which keeps the kind. Each kind has four ids, so no kind may need
            // more than 1020 instances.
            int id = l == 0 ? 0 : l == layers - 1 ? 2 : 1;
            while (numbers[id] >= 255) id += 3;
            CInstance* inst = make(0x300 + id, ++numbers[id]);
            inst->m_present = true;
            if (l > 0)
                for (auto& input : inst->m_inputs) {
                    // Drawn only from the instances of earlier layers, so there are no loops, and
                    // a chosen source always has outputs because the last layer is never drawn
                    // from.
                    CInstance* source = all[random() % static_cast<size_t>(std::min(i, l * perLayer))];
                    input->SetSource(
                        MakeSourceSpec(source->m_moduleId, source->m_instanceId, 1 + static_cast<int>(random() % 4)));
                }
            all.push_back(inst);
        }
        gGraph.loading = false;
        return all;
    }
};

TEST_F(ManyInstancesTest, IndexedRoutesMatchTheSearchOfEveryBox) {
    // The sequence of this generator for a given seed is set by the standard, and the values are
    // reduced with a plain remainder, so the graph is the same on every platform.
    std::mt19937 random(11);
    const std::vector<CInstance*> all = generate(300, random);
    using Routes = std::vector<std::vector<GraphPoint>>;
    // Copies the points of every wire in a fixed order, so the first result survives the second
    // routing and can be compared wire by wire.
    auto routes = [&] {
        Routes result;
        for (CInstance* inst : all)
            for (auto& input : inst->m_inputs) result.push_back(input->m_wire.points);
        return result;
    };
    // Without the index every search looks at every box of the list.
    auto routeWithoutIndex = [&](double zoom) {
        for (CInstance* inst : all) inst->Layout(zoom);
        // The index must be gone after LayoutAndRoute; a leftover one would make this second pass
        // use the same search as the first, and the comparison would prove nothing. The assertion
        // leaves only this lambda.
        ASSERT_FALSE(top.m_routeIndexValid);
        for (CInstance* inst : all) inst->RouteWires();
    };
    // Columns of the automatic placement, then boxes strewn over each other and expanded ones.
    for (int arrangement = 0; arrangement < 2; ++arrangement) {
        if (arrangement == 0) {
            top.AutoPlace();
        } else {
            // Overlapping boxes of different sizes are the hard case for an index: several can
            // cover one place, and the search must still pick the same one as a walk over the
            // whole list.
            for (CInstance* inst : all) {
                inst->PlaceAt({static_cast<int32_t>(random() % 1500), static_cast<int32_t>(random() % 1200)});
                inst->m_expanded = random() % 4 == 0;
                inst->m_extraWidth = static_cast<int32_t>(random() % 60);
                inst->m_extraHeight = static_cast<int32_t>(random() % 40);
            }
        }
        for (double zoom : {0.5, 1.0, 1.7}) {
            SCOPED_TRACE(testing::Message() << "arrangement " << arrangement << " zoom " << zoom);
            top.LayoutAndRoute(zoom);
            const Routes indexed = routes();
            routeWithoutIndex(zoom);
            const Routes reference = routes();
            ASSERT_EQ(indexed.size(), reference.size());
            size_t bent = 0;
            for (size_t w = 0; w < indexed.size(); ++w) {
                EXPECT_EQ(indexed[w], reference[w]) << "wire " << w;
                // Counts the wires with more than four points, which is more than one simple
                // detour. If few had them, equal routes would say little about the search for
                // boxes in the way.
                bent += reference[w].size() > 4 ? 1 : 0;
            }
            // The graph is crowded enough that many wires go around boxes.
            EXPECT_GT(bent, indexed.size() / 10);
        }
    }
}

TEST_F(LoadTest, AutoPlaceColumns) {
    CInstance* adc = make(0x103, 1);
    CInstance* mixer = make(0x102, 1);
    CInstance* dac = make(0x104, 1);
    CInstance* lonely = make(0x106, 1);
    lonely->m_present = true;
    gGraph.loading = true;
    // The three form a chain, so the columns 0, 1 and 2 follow from the depth alone. The instance
    // without connections has no depth and goes by its module's type.
    mixer->m_inputs[0]->SetSource(MakeSourceSpec(0x103, 1, 1));
    dac->m_inputs[0]->SetSource(MakeSourceSpec(0x102, 1, 1));
    mixer->m_inputs[1]->SetSource(MakeSourceSpec(0x102, 1, 2));  // a loop on itself does not count
    gGraph.loading = false;
    top.AutoPlace();
    EXPECT_EQ(adc->m_position, (GraphPoint{96, 72}));
    EXPECT_EQ(mixer->m_position, (GraphPoint{228, 72}));
    EXPECT_EQ(dac->m_position, (GraphPoint{360, 72}));
    // The unconnected postprocessing instance: column 1, below the mixer (36 + 8 * 12 + 24 further).
    EXPECT_EQ(lonely->m_position, (GraphPoint{228, 72 + 132 + 24}));
}

// ---- drawing ----------------------------------------------------------------------------------

TEST_F(LoadTest, CanvasDrawsBoxesPortsWiresAndBypass) {
    CInstance* adc = make(0x103, 1);
    CInstance* gain = make(0x106, 1);
    adc->m_present = gain->m_present = true;
    adc->PlaceAt({48, 48});
    gain->PlaceAt({300, 48});
    gGraph.loading = true;
    gain->m_inputs[0]->SetSource(MakeSourceSpec(0x103, 1, 1));
    gGraph.loading = false;
    // The pens, brushes and colours compared below are read from this global set, so it has to
    // exist before they are used.
    MakeDrawingObjects(1.0);
    auto dc = mfc::MemoryDC::create({0, 0, 600, 300});
    CanvasPaint paint;
    paint.background = 0x202020;
    PaintCanvas(*dc, paint, &top);
    // Background away from the graph; the box's gradient top is the input-interface colour.
    EXPECT_EQ(dc->pixel(580, 280), 0x202020u);
    const mfc::COLORREF base = gDrawing.baseColors[kTypeInputInterface];
    // Four pixels in from the box's corner at 48, 48 the gradient has already begun to change,
    // hence a tolerance instead of an exact match.
    const mfc::COLORREF corner = dc->pixel(52, 52);
    EXPECT_LT(std::abs(static_cast<int>(corner & 0xFF) - static_cast<int>(base & 0xFF)), 24);
    // The label is flat in the base colour.
    EXPECT_EQ(dc->pixel(60, 62), base);
    // The wire: a line of the connection colour left of the gain's input (it leaves to the left).
    const GraphPoint in = gain->m_inputs[0]->PortCentre();
    // Eight to the left is clear of the port's square, which reaches only 4 from its centre.
    EXPECT_EQ(dc->pixel(in.x - 8, in.y), gDrawing.wirePens[0].color);
    // Ports: the connected input in the brush of index 0, the unconnected one in brush 2.
    EXPECT_EQ(dc->pixel(in.x, in.y), gDrawing.portBrushes[0]);
    const GraphPoint open = gain->m_inputs[1]->PortCentre();
    EXPECT_EQ(dc->pixel(open.x, open.y), gDrawing.portBrushes[2]);

    // Bypassed: one line per channel pair through the box, clear of the ports' names.
    gain->m_bypass = true;
    PaintCanvas(*dc, paint, &top);
    // The middle of the box lies between the names of both sides, so only the bypass line can give
    // the wire colour there.
    const int midX = (gain->m_box.screen.left + gain->m_box.screen.right) / 2;
    for (size_t i = 0; i < 2; ++i) {
        const CChannel& in = *gain->m_inputs[i];
        const CChannel& out = *gain->m_outputs[i];
        const int y = in.PortCentre().y;
        EXPECT_EQ(dc->pixel(midX, y), gDrawing.wirePens[0].color) << in.m_name;
        // A name starts 2 beyond its port and is as wide as the text measured in the same font
        // that draws it. The output's name is measured back from its port in the same way.
        const int inFrom = in.m_port.screen.right + 2, inTo = inFrom + dc->textWidth(in.m_name, gDrawing.portLarge);
        const int outTo = out.m_port.screen.left - 2, outFrom = outTo - dc->textWidth(out.m_name, gDrawing.portLarge);
        // The two names must leave a gap between them; otherwise the sample in the middle would
        // fall on a name.
        ASSERT_LT(inTo, outFrom);
        // Checks each pixel along the line's own row, where a bypass line drawn under the name
        // would show up.
        for (int x = inFrom; x < inTo; ++x) EXPECT_NE(dc->pixel(x, y), gDrawing.wirePens[0].color) << in.m_name << x;
        for (int x = outFrom; x < outTo; ++x) EXPECT_NE(dc->pixel(x, y), gDrawing.wirePens[0].color) << out.m_name << x;
    }
    if (const char* out = std::getenv("DOV_CANVAS_PNG")) dc->save(out);

    // At zoom 2 everything doubles: the fonts are made again and the box lies twice as far out.
    auto zoomed = mfc::MemoryDC::create({0, 0, 1200, 600});
    paint.zoom = 2.0;
    PaintCanvas(*zoomed, paint, &top);
    EXPECT_EQ(gDrawing.labelLarge.height, 24);
    EXPECT_EQ(gDrawing.wirePens[0].width, 4);
    EXPECT_EQ(gain->m_box.screen.left, 600);
    EXPECT_EQ(zoomed->pixel(gain->m_label.screen.left + 4, gain->m_label.screen.top + 4),
              gDrawing.baseColors[kTypePostprocessing]);
}

TEST(DovCanvas, MeterBarsAndColours) {
    struct Case {
        double level;
        int lit;
        mfc::COLORREF value;
    };
    // Below zero a bar stands for two units, so -24 gives 30 - 12 = 18; above zero it stands for
    // one, so 13 gives 43. The result is held between 0 and 50. The values 1e300 and -1e9 need
    // that limit before the conversion to an integer, which is undefined for a double out of
    // range.
    const Case cases[] = {{-24, 18, 0x00FF00}, {0, 30, 0x00FF00},     {13, 43, 0x0000FF}, {5, 35, 0x00FFFF},
                          {-1e9, 0, 0x00FF00}, {1e300, 50, 0x0000FF}, {40, 50, 0x0000FF}, {-100, 0, 0x00FF00}};
    for (const Case& c : cases) {
        EXPECT_EQ(MeterLitBars(c.level), c.lit) << c.level;
        auto dc = mfc::MemoryDC::create({0, 0, 200, 60});
        DrawLevelMeter(*dc, 0, 10, c.level);
        for (int i = 0; i < 50; ++i) {
            // The colour depends on the bar's place and not on the level: up to bar 30 green, up
            // to 43 yellow, then red, and grey when unlit. At level 13, bars 0 to 42 are lit, so
            // no red shows yet. Colours have red in the lowest byte.
            const mfc::COLORREF expected = i >= c.lit ? 0x505050 : i <= 30 ? 0x00FF00 : i <= 43 ? 0x00FFFF : 0x0000FF;
            ASSERT_EQ(dc->pixel(28 + 2 * i, 10 + 8), expected) << c.level << " bar " << i;
        }
        EXPECT_EQ(dc->pixel(16, 12), 0x787822u);
    }
}

// ---- dialogs ----------------------------------------------------------------------------------

TEST(DovDialogs, NumbersReadHexThenDecimal) {
    // Digits without a prefix are decimal: "300" is 300 and not 0x300. Hex needs its 0x, so "abc"
    // counts as no number and gives 0, as does an empty text.
    EXPECT_EQ(ReadDialogNumber("300"), 300u);
    EXPECT_EQ(ReadDialogNumber("0x12C"), 0x12Cu);
    EXPECT_EQ(ReadDialogNumber("abc"), 0u);
    EXPECT_EQ(ReadDialogNumber(""), 0u);
}

TEST_F(LoadTest, CreateDialogFollowsModuleAndId) {
    // Takes every instance that the ADC module allows, for the case below where no free id can be
    // offered.
    make(0x103, 1);
    make(0x103, 2);
    make(0x103, 3);
    CCreateDialog dialog;
    ASSERT_TRUE(dialog.create());
    // A modal run without a user: the unprepared dialog is OK-ed as it was set up.
    dialog.setText(CCreateDialog::IDC_MODULE_ID, "");
    EXPECT_EQ(dialog.doModal(), mfc::IDOK);
    EXPECT_EQ(dialog.m_moduleId, 0u);
    ASSERT_TRUE(dialog.create());
    dialog.FillModules();
    EXPECT_EQ(dialog.text(CCreateDialog::IDC_INSTANCE_ID), "1");
    dialog.setText(CCreateDialog::IDC_MODULE_ID, "0x106");
    dialog.ModuleIdEdited();
    EXPECT_EQ(dialog.text(CCreateDialog::IDC_MODULE_NAME), "Gain");
    EXPECT_EQ(dialog.text(CCreateDialog::IDC_INSTANCE_ID), "1");
    // A value that the dialog would not offer by itself, so its survival shows that the field was
    // left alone.
    dialog.setText(CCreateDialog::IDC_INSTANCE_ID, "7");
    dialog.setText(CCreateDialog::IDC_MODULE_ID, "259");  // ADC, every instance taken: the id stays
    dialog.ModuleIdEdited();
    EXPECT_EQ(dialog.text(CCreateDialog::IDC_MODULE_NAME), "ADC");
    EXPECT_EQ(dialog.text(CCreateDialog::IDC_INSTANCE_ID), "7");
    dialog.setText(CCreateDialog::IDC_CREATE_PARAMETER, "abc");
    // Moves the fields into the members. Module "259" arrives as 0x103, and the unreadable
    // parameter becomes 0 without stopping the exchange.
    dialog.Exchange();
    EXPECT_EQ(dialog.m_moduleId, 0x103u);
    EXPECT_EQ(dialog.m_instanceId, 7u);
    EXPECT_EQ(dialog.m_createParameter, 0u);
}

TEST(DovDialogs, SaveOptionsKeepModifiedOnlyInSelectedMode) {
    kit::qtApplication();
    CFileDialogSettings dialog;
    ASSERT_TRUE(dialog.create());
    // Modified-only is bit 0x10. In selected mode it is forced on and its box disabled, so 0x03
    // comes back as 0x13.
    dialog.SetOptions(0x03, true);  // modified-only was off
    EXPECT_TRUE(dialog.checked(CFileDialogSettings::IDC_MODIFIED_ONLY));
    EXPECT_FALSE(dialog.isEnabled(CFileDialogSettings::IDC_MODIFIED_ONLY));
    EXPECT_EQ(dialog.Options(), 0x13);
    // Changing the control alone does not change the options; ReadChecks takes it over and adds
    // 0x08, giving 0x1B.
    dialog.setChecked(CFileDialogSettings::IDC_APPEND, true);
    dialog.ReadChecks();
    EXPECT_EQ(dialog.Options(), 0x1B);
    // Without selected mode the options are taken as given, and the bit forced before does not
    // remain.
    dialog.SetOptions(0x24, false);
    EXPECT_EQ(dialog.Options(), 0x24);
    // A negative value stands for no options and leaves the previous ones in place.
    dialog.SetOptions(-1, false);
    EXPECT_EQ(dialog.Options(), 0x24);
}

TEST(DovDialogs, MessageWindowFitsTheDescription) {
    kit::qtApplication();
    CEditBoxDialog one, three;
    for (auto* dialog : {&one, &three}) {
        // The two dialogs differ only in the number of description lines, one against three, so
        // any difference in layout comes from that.
        dialog->m_description = dialog == &one ? "Loading file has 1 errors and 0 warnings!" : "a\nb\nc";
        dialog->m_text = "line\r\n";
        ASSERT_TRUE(dialog->create());
        dialog->Arrange();
    }
    const mfc::Rect d1 = one.controlRect(CEditBoxDialog::IDC_DESCRIPTION);
    const mfc::Rect d3 = three.controlRect(CEditBoxDialog::IDC_DESCRIPTION);
    EXPECT_EQ(d3.height(), 3 * d1.height());
    const int growth = d3.height() - d1.height();
    // The growth is taken from the text field: its top moves down by the added height while its
    // bottom stays, so the two do not overlap.
    EXPECT_EQ(three.controlRect(CEditBoxDialog::IDC_TEXT).top, one.controlRect(CEditBoxDialog::IDC_TEXT).top + growth);
    EXPECT_EQ(three.controlRect(CEditBoxDialog::IDC_TEXT).bottom, one.controlRect(CEditBoxDialog::IDC_TEXT).bottom);
    EXPECT_EQ(three.caption(), "File Load Messages");
}

// ---- dov as a program -------------------------------------------------------------------------

// File > Load Settings with a ".wini" and an old ".dov" file, verbose: the parser lines in the log.
TEST(DovLoadProgram, LoadSettingsFromTheMenu) {
    // The program runs as a process of its own, so everything it needs is passed through
    // environment variables and files; the graph globals of the fixtures above play no part.
    kolvtest::HermeticEnvironment env;
    env.set("QT_QPA_PLATFORM", "offscreen");
    // Nobody is there to press a button, so message boxes get their answer from here.
    env.set("DOV_BOX_ANSWERS", "OK");
    fs::create_directories(env.path("nokolvane"));
    env.set("KOLVDIRDOV", env.path("nokolvane"));
    std::ofstream(env.path("graph.wini")) << "<WR  RemoveAllInstances >\n"
                                             "<WR  ADC.1.CreateInstance 0x00000000>\n"
                                             "<WR  Gain.1.CreateInstance 0x00000000>\n"
                                             "<WR  DAC.1.CreateInstance 0x00000000>\n"
                                             "<Connect Gain.1.1 ADC.1.1 2>\n"
                                             "<Connect DAC.1.1 Gain.1.1 2>\n";
    Archive a;
    a.header().u32(0xFFFF).u32(0).box("I2S IN1 2", 240, 240, {}).str("end").u32(0);
    std::ofstream(env.path("old.dov"), std::ios::binary) << a.bytes;
    std::ofstream(env.path("broken.wini")) << "<WR  Nothing.1.CreateInstance 0x0>\n";
    // The entries are worked through in order, one load per file, and the last one has no path.
    // The file with the unknown module comes after the two good ones, so their log lines do not
    // depend on how it fails.
    std::ofstream(env.path("script.txt")) << "57601 " << env.path("graph.wini") << "\n57601 " << env.path("old.dov")
                                          << "\n57601 " << env.path("broken.wini") << "\n57665\n";
    env.set("DOV_COMMAND_SCRIPT", env.path("script.txt"));
    const auto run = kolvtest::runProgram({kolvtest::binPath("dov"), "-verbose", "-device", "tevo2", "-projectName",
                                           "demo", "-projectDir", kLoadModules});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The path is built from the device and project names given on the command line, so a change
    // there has to be repeated here.
    const std::string log = readAll(win::appDataDir() + "/Tarvelin/dov/tevo2/demo/dovdbg.txt");
    // Address 0x0018 is 24, the source register of the gain's first input, so that line shows that
    // the connect line turned into a register write.
    for (const char* line :
         {"Load File: graph (0)", "WINIPARSER:Remove Instance: ModuleID 0xffff/0",
          "WINIPARSER:Create Instance ModuleID 0x0104/1", "WINIPARSER: ModuleID 0x0106/1, Adr: 0x0018",
          "DOV compatibility file: ", " module I2S IN1 2 , module= 0103.1"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    // The compiler's messages are shown after the load.
    EXPECT_NE(run.err.find("dov dialog: File Load Messages"), std::string::npos) << run.err;
}

// A chain of 121 instances without positions, loaded and saved by dov: the automatic placement
// keeps every box on the canvas and no two overlap (a long chain wraps into further rows).
TEST(DovLoadProgram, AutomaticPlacementWrapsALongChainOnTheCanvas) {
    kolvtest::HermeticEnvironment env;
    env.set("QT_QPA_PLATFORM", "offscreen");
    env.set("DOV_BOX_ANSWERS", "OK");
    fs::create_directories(env.path("nokolvane"));
    env.set("KOLVDIRDOV", env.path("nokolvane"));
    const std::string modules = env.path("modules");
    fs::create_directories(modules);
    fs::copy_file(kLoadModules + "/adc.kolv", modules + "/adc.kolv");
    fs::copy_file(kLoadModules + "/dac.kolv", modules + "/dac.kolv");
    // The gain module with room for 200 instances.
    std::string gain = readAll(kLoadModules + "/gain.kolv");
    // The 14 is the length of the text searched for. If the module document no longer has that
    // text, the search gives npos and replace throws, so the test fails here and not later with a
    // puzzling graph.
    gain.replace(gain.find("KN_INSTANCES=3"), 14, "KN_INSTANCES=200");
    std::ofstream(modules + "/gain.kolv") << gain;
    // With the ADC and the DAC this makes 121 boxes. In one row they would reach 96 + 120 * 132 +
    // 84 = 16020, far beyond the 5000 allowed below, so the placement has to wrap.
    constexpr int kStages = 119;
    std::ofstream chain(env.path("chain.wini"));
    chain << "<WR  RemoveAllInstances >\n<WR  ADC.1.CreateInstance 0x0>\n<WR  DAC.1.CreateInstance 0x0>\n";
    for (int n = 1; n <= kStages; ++n) chain << "<WR  Gain." << n << ".CreateInstance 0x0>\n";
    chain << "<Connect Gain.1.1 ADC.1.1 2>\n";
    for (int n = 2; n <= kStages; ++n) chain << "<Connect Gain." << n << ".1 Gain." << n - 1 << ".1 2>\n";
    chain << "<Connect DAC.1.1 Gain." << kStages << ".1 2>\n";
    // Unlike the unnamed streams, this one is still alive when the program starts, so it is closed
    // here to get its last text into the file.
    chain.close();
    const std::string saved = env.path("placed.wini");
    std::ofstream(env.path("script.txt"))
        << "57601 " << env.path("chain.wini") << "\ndialog 1000=1\ndialog 1001=0\n57604 " << saved << "\n57665\n";
    env.set("DOV_COMMAND_SCRIPT", env.path("script.txt"));
    const auto run = kolvtest::runProgram(
        {kolvtest::binPath("dov"), "-device", "tevo2", "-projectName", "chain", "-projectDir", modules});
    EXPECT_EQ(run.exitCode, 0) << run.err;

    // The boxes as saved: 84 wide, 36 high and 12 more per channel of the larger side.
    struct Box {
        std::string name;
        int x, y, height;
    };
    std::vector<Box> boxes;
    std::istringstream in(readAll(saved));
    for (std::string line; std::getline(in, line);) {
        char name[64];
        int x = 0, y = 0;
        // Only lines with a name and both coordinates count; the rest of the saved file is passed
        // over. The width of 63 leaves room for the end mark in name.
        if (std::sscanf(line.c_str(), "#dov %63s dovPosition %d,%d", name, &x, &y) != 3) continue;
        const bool dac = std::string(name).rfind("DAC.", 0) == 0;
        // The larger side has 8 channels for the DAC, 4 for the ADC and 2 for a gain, giving
        // heights of 132, 84 and 60.
        boxes.push_back({name, x, y, 36 + 12 * (dac ? 8 : std::string(name).rfind("ADC.", 0) == 0 ? 4 : 2)});
    }
    // Stops here if any box is missing, as the checks below would pass on an empty list and
    // front() needs at least one element.
    ASSERT_EQ(boxes.size(), static_cast<size_t>(kStages + 2)) << readAll(saved) << run.err;
    for (const Box& b : boxes) {
        EXPECT_TRUE(b.x >= 0 && b.x + 84 <= 5000 && b.y >= 0 && b.y + b.height <= 3000)
            << b.name << " at " << b.x << "," << b.y;
    }
    std::string overlaps;
    // Each pair is compared once, 7260 pairs for 121 boxes, and all overlaps are gathered so that
    // a failure lists them together.
    for (size_t i = 0; i < boxes.size(); ++i)
        for (size_t j = i + 1; j < boxes.size(); ++j) {
            const Box &a = boxes[i], &b = boxes[j];
            // Two boxes are apart when one ends at or before the start of the other on either
            // axis. Edges that merely touch are no overlap.
            if (a.x + 84 <= b.x || b.x + 84 <= a.x || a.y + a.height <= b.y || b.y + b.height <= a.y) continue;
            overlaps += a.name + " at " + std::to_string(a.x) + "," + std::to_string(a.y) + " overlaps " + b.name +
                        " at " + std::to_string(b.x) + "," + std::to_string(b.y) + "\n";
        }
    EXPECT_EQ(overlaps, "");
    // The chain reads left to right in rows: the first boxes keep their columns.
    EXPECT_EQ(boxes.front().x, 96) << boxes.front().name;
}

}  // namespace
