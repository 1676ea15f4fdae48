// dov's module catalogue and graph: the module-file scanner, loading a project folder of module
// documents, the menus and lookups; instances, their channels, parents and the find cache; the
// wini lines to Kolvane's log and the setting-file sections; each instance's document; connections
// and the RSMX path flags. The device and Kolvane are recording stand-ins; the view's initial
// set-up runs against the fake Kolvane service and, as a program, offline.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "dov/base/utilities.h"
#include "dov/device/tevo_i2c.h"
#include "dov/model/graph.h"
#include "dov/model/module_catalogue.h"
#include "dov/tests/dov_test_support.h"
#include "dov/ui/dov_app.h"
#include "dov/ui/dov_view.h"
#include "dov/ui/gui_utilities.h"
#include "dov/ui/module_menus.h"
#include "dov/ui/resources.h"
#include "dov/ui/settings.h"
#include "platform/mfc/menu.h"
#include "platform/win/paths.h"
#include "testing/fake_kolvane_dde/fake_kolvane_service.h"
#include "testing/support/process_runner.h"
#include "wini/wini.h"

using namespace dov;

namespace fs = std::filesystem;

namespace {

// The device as the graph calls it: what it was told, in order.
class RecordingDevice final : public CDeviceI2c {
public:
    int Connect() override { return 0; }
    // Each recorded call becomes one line of text, such as "create 0x106 3 0x0", so a test can
    // compare the whole sequence and its order in one expectation. The fourth argument is left out
    // of the record. A nonzero result stands for a refusal by the device.
    int CreateInstance(int moduleId, int instance, uint32_t parameter, int) override {
        calls.push_back("create " + hex(moduleId) + " " + std::to_string(instance) + " " + hex(parameter));
        return refuseCreate ? 1 : 0;
    }
    int RemoveInstance(int moduleId, int instance) override {
        calls.push_back("remove " + hex(moduleId) + " " + std::to_string(instance));
        return 0;
    }
    int RemoveAllInstances() override { return 0; }
    // Inputs sit at byte offset 24, four bytes apart, so address 44 gives (44 - 24) / 4 = 5. An
    // address below 24 wraps round as an unsigned number and becomes far larger than inputCount,
    // so it needs no test of its own. No match sets index to -1 and returns nonzero.
    int SourceIndexFromAddress(uint32_t address, int inputCount, int& index) override {
        const uint32_t candidate = (address - 24) / 4;
        index = inputCount > 0 && candidate < static_cast<uint32_t>(inputCount) ? static_cast<int>(candidate) : -1;
        return index < 0;
    }
    // Bypass is bit 1 of register 0. A write to another address, or one whose mask leaves that bit
    // out, returns 1 and does not touch flag, so callers must look at the result before using it.
    int BypassFromWrite(uint32_t address, uint32_t mask, uint32_t value, int& flag) override {
        if (address != 0 || !(mask & 2)) return 1;
        flag = (value & 2) ? 1 : 0;
        return 0;
    }
    void SelectSource(int moduleId, int instance, int input, uint32_t source, const std::string*) override {
        calls.push_back("source " + hex(moduleId) + " " + std::to_string(instance) + " " + std::to_string(input) + " " +
                        hex(source));
    }
    // Rewrites each fromField that starts with 0x01, putting value there in at least two hex
    // digits: value 2 turns 0x010010 into 0x020010. The 15 characters replaced are exactly the
    // length of the searched text.
    void SetCreateParameter(std::string& text, int, uint32_t value) override {
        char to[32];
        std::snprintf(to, sizeof to, "fromField=\"0x%2.2x", value);
        // The search goes on one character past the last match. With value 1 the new text equals
        // the searched text, so searching again from the same place would never end.
        for (size_t at = text.find("fromField=\"0x01"); at != std::string::npos;
             at = text.find("fromField=\"0x01", at + 1))
            text.replace(at, 15, to);
    }
    int StartProbe(uint32_t) override { return 0; }
    int StopProbe() override { return 0; }
    double ReadProbeLevel() override { return 0; }
    int IsRsmxModule(int moduleId) override { return moduleId >= 0x25 && moduleId <= 0x27; }
    int DecodeRsmxWrite(int moduleId, uint32_t address, uint32_t mask, uint32_t value, uint32_t& mode) override {
        if (!IsRsmxModule(moduleId) || address != 0x1C || mask != 0xFF) return 0;
        mode = value + 1;
        return 1;
    }
    // Maps index 0, 1 and 2 to the ids 0x25, 0x26 and 0x27 that IsRsmxModule accepts, and gives 0
    // for an index outside that range.
    int RsmxModuleId(int index) override { return index >= 0 && index <= 2 ? 0x25 + index : 0; }
    void WriteRsmxMode(int, int, const uint32_t*, uint32_t) override {}
    void SetBypass(int moduleId, int instance, int value, const std::string&, const std::string&) override {
        calls.push_back("bypass " + hex(moduleId) + " " + std::to_string(instance) + " " + std::to_string(value));
    }
    void ReadInstances(const char*) override {}
    void ReadFlashModules() override {}
    bool DumpFlash(const char*, const char*) override { return false; }

    static std::string hex(uint32_t v) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%x", v);
        return text;
    }
    std::vector<std::string> calls;
    // While true, CreateInstance still records the call but reports a refusal.
    bool refuseCreate = false;
};

// Kolvane as the graph calls it.
class RecordingKolvane final : public GraphKolvaneSide {
public:
    // Both vectors grow together, so lines[n] and comments[n] come from the same call until a test
    // clears just one of them. Tests that clear lines alone should use only lines, or back(),
    // afterwards.
    void LogMessage(const std::string& line, const std::string& comment, bool) override {
        lines.push_back(line);
        comments.push_back(comment);
    }
    // Open, read, close and save requests share the one vector, so their order among each other
    // can be checked.
    void OpenDocument(const std::string& path, bool hidden) override {
        other.push_back(std::string(hidden ? "open hidden " : "open ") + path);
    }
    void ReadDocument(const std::string& name) override { other.push_back("read " + name); }
    void CloseDocument(const std::string& name) override { other.push_back("close " + name); }
    // A null file is written as "-" and a null second option text as nothing, so the record tells
    // a save without a file from one with a path. Nothing is written to disk, and the last
    // argument is left as it was.
    bool SaveSettings(const std::string* file, const std::string& o1, const std::string* o2, std::string*) override {
        other.push_back("save " + (file ? *file : std::string("-")) + " | " + o1 + " | " + (o2 ? *o2 : ""));
        return true;
    }
    int WaitIdle() override { return 0; }
    void AddSymbolFileItem(const std::string& path) override { symbolItems.push_back(path); }
    std::vector<std::string> lines, comments, other, symbolItems;
};

const std::string kModules = DOV_MODULES_DIR;

// A file that cannot be opened reads as an empty string. A check that some text is absent would
// then pass by itself, so such checks need a companion that expects text to be present.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// printf into a string.
template <class... A>
std::string fmt(const char* format, A... args) {
    // Output beyond 1023 characters is cut by snprintf. The arguments go through C varargs, which
    // is why callers pass c_str() and not a std::string.
    char text[1024];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

// A module document with the description.
std::string document(const std::string& description, const std::string& body = "") {
    // The description goes in without escaping, so a test case can use character references, or
    // even close the attribute itself with a quote and a ">".
    return "<?xml version=\"1.0\" ?>\n<Kolvane viewAsList=\"true\" documentDescription=\"" + description + "\">\n" +
           body + "</Kolvane>\n";
}

// Fixture that points the global gGraph at its own recording device, recording Kolvane, catalogue
// and instance list. Code under test reaches its surroundings through that global, so a test that
// replaces a link must do so before it calls the code.
class GraphTest : public dovtest::DovTest {
protected:
    void SetUp() override {
        // The base set-up comes first because env is used right after it.
        DovTest::SetUp();
        temp = env.path("temp");
        fs::create_directories(temp);
        // Starting from fresh links keeps a flag such as loading, or a pointer into a fixture that
        // is gone, from reaching the next test.
        gGraph = GraphLinks{};
        gGraph.device = &device;
        gGraph.kolvane = &kolvane;
        gGraph.tempFolder = temp;
        gGraph.catalogue = &catalogue;
        gGraph.instances = &top;
    }
    void TearDown() override {
        // The links are dropped before the members below are destroyed, so the global does not
        // point at dead objects while they go.
        gGraph = GraphLinks{};
        DovTest::TearDown();
    }
    // The fixture folder, every module placeable (offline, nothing running).
    void loadModules() {
        catalogue.Load(kModules);
        catalogue.MarkAvailable({}, {}, true);
    }
    // For ids the catalogue is known to hold. The expectation prints the id but does not end the
    // test, and the entry is then dereferenced, so use FindEntry directly where null is a possible
    // answer.
    CModuleInfo& entry(int32_t id) {
        CModuleInfo* e = catalogue.FindEntry(id, 0, 0);
        EXPECT_NE(e, nullptr) << id;
        return *e;
    }
    // An instance added while loading (nothing sent), with the input sources given.
    CInstance* add(int32_t module, int32_t instance, std::vector<uint32_t> sources = {}, uint32_t parameter = 0,
                   CInstanceList* list = nullptr) {
        InstanceRequest r;
        r.moduleId = module;
        r.instance = instance;
        r.createParameter = parameter;
        // The count must be taken before the sources are moved into the request two lines further
        // down; afterwards the vector no longer holds them.
        r.inputCount = static_cast<int32_t>(sources.size());
        r.outputCount = 8;
        r.inputSources = std::move(sources);
        // The loading flag keeps the add silent: no line to Kolvane and no call to the device. It
        // is cleared straight after, so later changes in the same test are recorded. The list owns
        // the instance; the returned pointer lasts until the instance is detached or removed.
        gGraph.loading = true;
        CInstance* inst = (list ? list : &top)->AddInstance(r, nullptr, false);
        gGraph.loading = false;
        return inst;
    }
    // Runs a writer on a real FILE and returns what it wrote. The one path is opened with "w",
    // which empties it, so each call returns its own text only. The file is closed before reading
    // because stdio may still hold the text in its buffer.
    std::string emit(const std::function<void(std::FILE*)>& write) {
        const std::string path = env.path("out.wini");
        std::FILE* file = std::fopen(path.c_str(), "w");
        write(file);
        std::fclose(file);
        return readAll(path);
    }

    std::string temp;
    RecordingDevice device;
    RecordingKolvane kolvane;
    CModuleInfoList catalogue;
    // Declared last, so it is destroyed first, while the catalogue entries its instances refer to
    // through m_moduleInfo still exist.
    CInstanceList top;
};

// ---- the scanner ---------------------------------------------------------------------------------

TEST(ModuleFileScan, NumbersTextsAndListsOfTheDescription) {
    // A row states the whole expected entry, so keys absent from its description are checked for
    // their defaults: zeros, priority 5 and no names. 0x106, 262 and h106 are the same id in three
    // notations, "2L" is read as 2, and a value that is no number, as in MODULE_TYPE=x, leaves the
    // default.
    struct Case {
        const char* description;
        int32_t id, type, inputs, outputs, priority;
        std::vector<std::string> inputNames;
        const char* name;
    } cases[] = {
        {"MODULE_ID=0x106", 0x106, 0, 0, 0, 5, {}, ""},
        {"module_id = 262 MODULE_TYPE=3", 0x106, 3, 0, 0, 5, {}, ""},
        {"MODULE_ID=h106 PRIORITY=2L", 0x106, 0, 0, 0, 2, {}, ""},
        {"MODULE_ID=-5 MODULE_TYPE=x KN_INPUTS=4", -5, 0, 4, 0, 5, {}, ""},
        {"INPUTNAMES={ Left , Right } KN_OUTPUTS=0x103", 0, 0, 0, 0x103, 5, {"Left", "Right"}, ""},
        {"INPUTNAMES={ } MODULE_NAME={  Gain}", 0, 0, 0, 0, 5, {}, "Gain"},
        {"INPUTNAMES={a,,b}", 0, 0, 0, 0, 5, {"a", "", "b"}, ""},
        // References decoded inside texts and names; a decoded ">" does not end the description.
        {"MODULE_NAME={A&amp;B&gt;C&#32;D&#x41;} INPUTNAMES={x&lt;y} PRIORITY=1", 0, 0, 0, 0, 1, {"x<y"}, "A&B>C DA"},
        // An unterminated text runs to the end of the attribute; what follows the ">" is not read.
        {"MODULE_NAME={open PRIORITY=1\">PRIORITY=2", 0, 0, 0, 0, 5, {}, ""},
    };
    for (const Case& c : cases) {
        // A new entry for each row, so a value left by the row before cannot pass for a default.
        CModuleInfo e;
        const ModuleScanResult r = moduleFileScan(document(c.description), e);
        EXPECT_TRUE(r.rootFound && r.descriptionFound) << c.description;
        EXPECT_EQ(e.m_moduleId, c.id) << c.description;
        EXPECT_EQ(e.m_moduleType, c.type) << c.description;
        EXPECT_EQ(e.m_knInputs, c.inputs) << c.description;
        EXPECT_EQ(e.m_knOutputs, c.outputs) << c.description;
        EXPECT_EQ(e.m_priority, c.priority) << c.description;
        EXPECT_EQ(e.m_inputNames, c.inputNames) << c.description;
        EXPECT_EQ(e.m_moduleName, c.name) << c.description;
    }
}

TEST(ModuleFileScan, RootsDefaultsAndBadValues) {
    CModuleInfo plain;
    // The root is accepted, but the description belongs to a watchItem below it and is not taken.
    // The entry therefore keeps its defaults, which are 1 and not 0 for the instance count and the
    // parent instance.
    ModuleScanResult r =
        moduleFileScan("<?xml?><Kolvane viewAsList=\"true\"><watchItem documentDescription=\"MODULE_ID=3\">", plain);
    EXPECT_TRUE(r.rootFound);
    EXPECT_FALSE(r.descriptionFound);
    EXPECT_EQ(plain.m_moduleId, 0);
    EXPECT_EQ(plain.m_knInstances, 1);
    EXPECT_EQ(plain.m_parentInstanceId, 1);

    // Near misses of the root name: a digit inside, a letter too many, a name cut short. The
    // description after each is well formed, so an id other than 0 would mean that it was read
    // under a wrong root.
    for (const char* root : {"<Ko1vane", "<KolvaneX", "<Kol"}) {
        CModuleInfo e;
        r = moduleFileScan(std::string(root) + " documentDescription=\"MODULE_ID=5 MODULE_TYPE=1\">", e);
        EXPECT_FALSE(r.rootFound) << root;
        EXPECT_EQ(e.m_moduleId, 0) << root;
    }
    CModuleInfo other;
    // The name ending in 1 is a valid root too, and neither letter case nor blanks around the
    // equals sign matter.
    EXPECT_TRUE(moduleFileScan("<KOLVAN1 DOCUMENTDESCRIPTION = \"MODULE_ID=5\">", other).descriptionFound);
    EXPECT_EQ(other.m_moduleId, 5);

    // Counts and instances are 8-bit fields: capped with a warning; out-of-range numbers ignored.
    CModuleInfo big;
    // Five values are out of range, which accounts for the five warnings. Inputs 300 and instances
    // 1000 are capped at 255; outputs 0x1FFF keeps bit 0x100 beside a capped 255; the priority
    // does not fit 32 bits and stays 5; the id exceeds 0xFFFF, which also sets the type back from
    // 3 to 0.
    r = moduleFileScan(document("MODULE_TYPE=3 KN_INPUTS=300 KN_OUTPUTS=0x1FFF KN_INSTANCES=1000 PRIORITY=0x1FFFFFFFF "
                                "MODULE_ID=0x12345"),
                       big);
    EXPECT_EQ(big.m_knInputs, 255);
    EXPECT_EQ(big.m_knOutputs, 0x100 | 255);
    EXPECT_EQ(big.m_knInstances, 255);
    EXPECT_EQ(big.m_priority, 5);
    EXPECT_EQ(big.m_moduleType, 0);  // a module id beyond 16 bits is never offered
    EXPECT_EQ(r.warnings.size(), 5u);
    EXPECT_TRUE(r.fatalError.empty());
}

// A failure of the scanner ends that document's scan, never the program.
TEST(ModuleFileScan, FailuresEndTheDocumentOnly) {
    // Code generated by flex does not expect its fatal-error handler to return, and the usual
    // handler ends the process. Throwing leaves the scan without doing either.
    EXPECT_ANY_THROW(scannerFatalError("input in flex scanner failed"));
    const char small[] = "<Kolvane documentDescription=\"MODULE_ID=5\">";
    CModuleInfo e;
    // Only the length is looked at: a document beyond the limit is not read at all.
    const ModuleScanResult r = moduleFileScan(std::string_view(small, kMaxModuleFileSize + 1), e);
    EXPECT_EQ(r.fatalError, "module document too large");
    EXPECT_EQ(e.m_moduleId, 0);
    // A scan after the refused one must work as usual, which shows that the refusal leaves no
    // state behind.
    CModuleInfo next;
    EXPECT_TRUE(moduleFileScan(small, next).descriptionFound);
    EXPECT_EQ(next.m_moduleId, 5);
}

TEST(ModuleFileScan, TreeNestedPastTheStateStackStaysBounded) {
    // Builds PARAMETER={n0=1{n1=1{ and so on for 40 levels with a leaf inside. The closing loop
    // runs 41 times: once for each level and once for the brace of PARAMETER itself.
    std::string tree = "PARAMETER={";
    for (int k = 0; k < 40; ++k) tree += "n" + std::to_string(k) + "=1{";
    tree += "leaf=2";
    for (int k = 0; k < 41; ++k) tree += "}";
    CModuleInfo e;
    // The scanner reports a full state stack on standard output, so that output is captured to be
    // checked.
    testing::internal::CaptureStdout();
    const ModuleScanResult r = moduleFileScan(document(tree + " MODULE_ID=7 MODULE_NAME={After}"), e);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("LEX maximum number of lex states reached!\n"), std::string::npos);
    EXPECT_TRUE(r.fatalError.empty());
    // The levels beyond the stack are skipped, and the description goes on after the tree.
    int depth = 0;
    // Follows the first child from the root down to a node without children. Each level has a
    // single child, so the count is the nesting that was kept. The bounds are loose on purpose of
    // range: more than 5 levels, but fewer than the stack has places.
    for (const CParameterNode* n = e.m_parameterTree.get(); !n->m_kids.empty(); n = n->m_kids.front().get()) ++depth;
    EXPECT_GT(depth, 5);
    EXPECT_LT(depth, kScanStateStackSize);
    // Skipped levels must still have their braces counted. Otherwise the tree would seem to end
    // early or late, and the id and name behind it would not be read as belonging to the
    // description.
    EXPECT_EQ(e.m_moduleId, 7);
    EXPECT_EQ(e.m_moduleName, "After");

    // A close without an open: "LeX state stack <0!" and the scan goes on from outside.
    CModuleInfo odd;
    testing::internal::CaptureStdout();
    moduleFileScan(document("PARAMETER={a=1}}} MODULE_ID=9"), odd);
    testing::internal::GetCapturedStdout();
    // The two surplus closing braces add nothing to the tree and take nothing away: the one child
    // is a=1.
    EXPECT_EQ(odd.m_parameterTree->m_kids.size(), 1u);
}

// ---- the catalogue -------------------------------------------------------------------------------

TEST_F(GraphTest, LoadsTheProjectFolderAndRegistersItsSymbolFolders) {
    loadModules();
    // Nine documents and one in the subfolder; the locked one and the plain one give defaults.
    EXPECT_EQ(catalogue.entries().size(), 10u);
    EXPECT_EQ(catalogue.entries().front()->m_moduleId, 0);
    // The walk goes into subfolders, and an entry keeps the folder its own document was found in,
    // not the folder the load began with.
    EXPECT_EQ(catalogue.FindByName("SPDIF")->m_kolvFolder, kModules + "/more");
    EXPECT_EQ(catalogue.FindEntry(0x105, 0, 0), nullptr);  // locked: defaults, never found
    const CModuleInfo& gain = entry(0x106);
    EXPECT_EQ(gain.m_moduleDescription, "Stereo gain & balance");
    EXPECT_EQ(gain.m_kolvBaseName, "gain");
    EXPECT_EQ(gain.m_kolvExtension, "kolv");
    EXPECT_EQ(gain.m_inputNames, (std::vector<std::string>{"Left", "Right"}));
    // A subfolder is registered before the folder that holds it, and each gives two items: the
    // folder with a trailing slash, then its *.kolv pattern. The joined text checked next keeps
    // the same order but has the patterns alone.
    EXPECT_EQ(kolvane.symbolItems, (std::vector<std::string>{kModules + "/more/", kModules + "/more/*.kolv",
                                                             kModules + "/", kModules + "/*.kolv"}));
    EXPECT_EQ(catalogue.symbolFolders(), kModules + "/more/*.kolv;" + kModules + "/*.kolv");
    // The compiler knows the modules' symbols now.
    EXPECT_NE(wini::lookupSymbol(0, "##symbol_" + kModules + "/mixer.kolv"), nullptr);
    std::vector<std::string> names;
    for (const CModuleInfo* e : catalogue.byName()) names.push_back(e->m_moduleName);
    // The two empty names are the entries that kept their defaults; they sort ahead of the others,
    // so code that walks byName must expect nameless entries.
    EXPECT_EQ(names,
              (std::vector<std::string>{"", "", "ADC", "DAC", "Gain", "Mixer", "PEQ", "RSMX0", "SPDIF", "SysCtl"}));
    EXPECT_EQ(catalogue.FindModule(0x102)->description, "Eight channel mixer");
    EXPECT_FALSE(catalogue.FindModule(0x105));
}

TEST_F(GraphTest, FolderWalkSkipsTheTemporaryFolderLinksAndUnreadableFiles) {
    const std::string root = env.path("project");
    fs::create_directories(root + "/sub");
    // The extension is in capitals to show that its letter case does not matter.
    std::ofstream(root + "/a.KOLV") << document("MODULE_ID=1 MODULE_TYPE=3 MODULE_NAME={A}");
    std::ofstream(root + "/sub/b.kolv") << document("MODULE_ID=2 MODULE_TYPE=3 MODULE_NAME={B}");
    // A help file lying in the same folder is linked to the module's entry and also listed for the
    // whole catalogue.
    std::ofstream(root + "/help.chm") << "help";
    // The instances' own documents are written to the temporary folder. If the walk entered it,
    // those copies would come back as modules, so b.kolv must not show up.
    gGraph.tempFolder = root + "/sub";
    // The link leads back to the root, so following it would read a.KOLV again and again.
    fs::create_directory_symlink(root, root + "/loop");
    fs::create_directories(root + "/.hidden");
    std::ofstream(root + "/.hidden/c.kolv") << document("MODULE_ID=3 MODULE_TYPE=3");
    // Folders are separated by semicolons. The trailing slash does not double up in the resulting
    // paths, and a folder that does not exist is passed over without stopping the load.
    catalogue.Load(root + "/;" + env.path("nothing"));
    ASSERT_EQ(catalogue.entries().size(), 1u);
    EXPECT_EQ(catalogue.entries()[0]->m_moduleName, "A");
    EXPECT_EQ(catalogue.entries()[0]->m_helpFile, root + "/help.chm");
    EXPECT_EQ(catalogue.helpFiles(), std::vector<std::string>{root + "/help.chm"});

    // The superuser can read a file whatever its mode bits say, so this part means something only
    // for other users.
    if (::geteuid() != 0) {
        std::ofstream(root + "/locked.kolv") << document("MODULE_ID=4 MODULE_TYPE=3");
        ::chmod((root + "/locked.kolv").c_str(), 0);
        EXPECT_EQ(catalogue.ReadModuleFile(root + "/locked.kolv"), nullptr);
    }
    EXPECT_EQ(catalogue.ReadModuleFile(root + "/missing.kolv"), nullptr);
}

TEST_F(GraphTest, MenusLookupsAndTwoDocumentsOfOneId) {
    loadModules();
    // A second document of the PEQ's id, with other create parameters, read after the first.
    std::ofstream(temp + "/peq2.kolv") << document(
        "MODULE_ID=0x0200 MODULE_TYPE=3 MODULE_NAME={PEQ2} PARAMETER={ A = 0x3 { a0 = 0, a1 = 1 }, "
        "B = 0x30 { b0 = 0, b1 = 1 } }");
    // The document is added to the catalogue already loaded, and the following Load keeps the
    // earlier entries, since PEQ and PEQ2 are both found below. MarkAvailable has to run again
    // because the new entry came in after the first marking.
    catalogue.ReadModuleFile(temp + "/peq2.kolv");
    catalogue.Load("");
    catalogue.MarkAvailable({}, {}, true);
    mfc::Menu bar;
    mfc::loadMenu(bar, kMainMenu, kMainMenuRows);
    // The menu bar must be loaded from its rows first, because the module popups are added to
    // menus that are already there.
    BuildMenus(catalogue, bar);
    int at = 0;
    // FindMenuByText returns the menu that contains the item and stores the item's position in at.
    // The popup itself is therefore one step further, at holder->item(at).
    mfc::Menu* holder = FindMenuByText(&bar, "Instance", at);
    ASSERT_NE(holder, nullptr);
    const mfc::Menu& instanceMenu = *holder->item(static_cast<size_t>(at)).popup;
    std::vector<std::string> popups;
    for (const auto& item : instanceMenu.items())
        if (item.popup) popups.push_back(item.text);
    EXPECT_EQ(popups, (std::vector<std::string>{"Clear Modify Flag", "Add Input Interface", "Add Output Interface",
                                                "Add Postprocessing", "Add Postprocessing Control", "Add Control"}));

    // ADC: type 1 with three instances: ADC_1 to ADC_3 with ids start to start + 2.
    mfc::Menu* adcMenu = FindMenuByText(&bar, "ADC_1", at);
    ASSERT_NE(adcMenu, nullptr);
    const CModuleInfo& adc = entry(0x103);
    // The ids of a module start at a multiple of four, and the item for instance n has the id
    // start + n - 1, so ADC_3 is start + 2.
    EXPECT_EQ(adc.m_messagIdStart % 4, 0u);
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(adcMenu->item(static_cast<size_t>(at + n)).text, "ADC_" + std::to_string(n + 1));
        EXPECT_EQ(adcMenu->item(static_cast<size_t>(at + n)).id, adc.m_messagIdStart + static_cast<uint32_t>(n));
    }
    // The second argument receives the chosen parameter entry; null is allowed when the caller has
    // no use for it.
    EXPECT_EQ(catalogue.FindByCommand(adc.m_messagIdStart, nullptr), &adc);

    // PEQ's one field: 48k and 96k, values 0x10 and 0x20, texts " Rate=48k" and " Rate=96k".
    const CModuleInfo& peq = *catalogue.FindByName("PEQ");
    ASSERT_EQ(peq.m_parameterList.size(), 2u);
    // The leading blank is part of the stored text: the same string, blank included, later becomes
    // the instance's create-parameter text.
    EXPECT_EQ(peq.m_parameterList[0]->m_name, " Rate=48k");
    EXPECT_EQ(peq.m_parameterList[0]->m_value, 0x10u);
    EXPECT_EQ(peq.m_parameterList[1]->m_name, " Rate=96k");
    EXPECT_EQ(peq.m_parameterList[1]->m_value, 0x20u);
    const CParameterNode* chosen = nullptr;
    EXPECT_EQ(catalogue.FindByCommand(peq.m_parameterList[1]->m_commandId, &chosen), &peq);
    EXPECT_EQ(chosen, peq.m_parameterList[1].get());

    // Two fields: popups a0 and a1 each with b0 and b1; b1 under a1 is 0x11, "A: a1 B=b1".
    const CModuleInfo& peq2 = *catalogue.FindByName("PEQ2");
    // Two fields of two values give 2 x 2 entries, with the last field changing fastest: a0 b0 is
    // 0x00, a0 b1 is 0x10, a1 b0 is 0x01 and a1 b1 is 0x11. Each value is shifted to the lowest
    // bit of its field's mask, so b1 = 1 under mask 0x30 adds 0x10.
    ASSERT_EQ(peq2.m_parameterList.size(), 4u);
    EXPECT_EQ(peq2.m_parameterList[3]->m_name, "A: a1 B=b1");
    EXPECT_EQ(peq2.m_parameterList[3]->m_value, 0x11u);
    mfc::Menu* a1 = FindMenuByText(&bar, "a1", at);
    ASSERT_NE(a1, nullptr);
    ASSERT_TRUE(a1->item(static_cast<size_t>(at)).popup);
    EXPECT_EQ(a1->item(static_cast<size_t>(at)).popup->item(1).text, "b1");

    // Reading order within an id; the one whose create parameters hold the value is preferred.
    EXPECT_EQ(catalogue.FindEntry(0x200, 0, 0x20), &peq);
    // 0x11 is found only among the second document's four values, so reading order does not decide
    // here.
    EXPECT_EQ(catalogue.FindEntry(0x200, 0, 0x11), &peq2);
    EXPECT_EQ(catalogue.FindEntry(0x200, 0, 0x77), &peq2);  // none fits: the last candidate
    EXPECT_EQ(catalogue.FindEntry(0x103, 4, 0), &adc);      // beyond its instances: still the candidate
    EXPECT_EQ(catalogue.FindEntry(0x999, 0, 0), nullptr);
    EXPECT_EQ(catalogue.FindByCommand(kFirstModuleCommand - 1, nullptr), nullptr);

    // Online only what the flash holds can be created; the running ones are marked.
    CModuleInfoList online;
    // A second catalogue, so that the marks made offline above cannot hide what the online marking
    // does.
    online.Load(kModules);
    InstanceRequest running;
    running.moduleId = 0x11;
    // With the last argument false the two lists decide: the mixer is in the flash list and can be
    // created, 0x104 is in neither list, and 0x11 is marked as running.
    online.MarkAvailable({FlashModuleEntry{0x102, 2, 2, 0}}, {running}, false);
    EXPECT_TRUE(online.FindEntry(0x102, 0, 0)->m_availableFlash);
    EXPECT_EQ(online.FindEntry(0x102, 0, 0)->m_dspIndex, 2);
    EXPECT_FALSE(online.FindEntry(0x104, 0, 0)->m_availableFlash);
    EXPECT_TRUE(online.FindEntry(0x11, 0, 0)->m_availableInstance);
}

// ---- instances -----------------------------------------------------------------------------------

TEST_F(GraphTest, FindFreeNumbersAndOutputCounts) {
    loadModules();
    CModuleInfo& gain = entry(0x106);
    // The limit is set to 4 so that the three instances added next leave exactly one number free.
    gain.m_knInstances = 4;
    for (int n : {1, 2, 4}) ASSERT_NE(add(0x106, n, {0, 0}), nullptr);
    EXPECT_EQ(top.FindFreeInstanceNumber(0x106, 1, 4), 3);
    // Instance number 0 asks for the lowest free one. With 1, 2 and 4 in use that is 3, which the
    // create line and the document name then carry.
    CInstance* third = gain.CreateInstance(0, nullptr, nullptr, 0, 0, true, false);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->m_instanceId, 3);
    EXPECT_TRUE(third->m_selected);
    EXPECT_EQ(kolvane.lines.back(), fmt("<WR  %-50s 0x00000000>", "Gain.3.CreateInstance"));
    EXPECT_EQ(kolvane.comments.back(), "// Create Instance 3 of Stereo gain & balance\n");
    // The new document's settings are reset; offline Kolvane opens it hidden.
    EXPECT_EQ(kolvane.other, (std::vector<std::string>{"save - | all_internal -SourceSelect | scope_selected {" + temp +
                                                           "/gain_I3.kolv} no_header file_no reset",
                                                       "open hidden " + temp + "/gain_I3.kolv"}));
    // All four numbers are now taken, so creation gives null, and the search for a number answers
    // 0, which is why 0 cannot be a real instance number.
    EXPECT_EQ(gain.CreateInstance(0, nullptr, nullptr, 0, 0, true, false), nullptr);
    EXPECT_EQ(top.FindFreeInstanceNumber(0x106, 1, 4), 0);

    // Find: instance 0 takes the first in list order; a hit is cached.
    EXPECT_EQ(top.Find(0x106, 0, true)->m_instanceId, 1);
    EXPECT_EQ(top.Find(0x106, 4, false)->m_instanceId, 4);
    EXPECT_EQ(top.Find(0x106, 9, true), nullptr);

    // Outputs: 0x103 with four names gives three whatever the request; 0x003 gives what is asked.
    CModuleInfo& mixer = entry(0x102);
    mixer.m_outputNames = {"a", "b", "c", "d"};
    // Bit 0x100 makes the count in the low byte binding: 3 outputs, although four names are set
    // and the request asks for 1.
    mixer.m_knOutputs = 0x103;
    InstanceRequest r;
    r.moduleId = 0x102;
    r.instance = 1;
    r.inputCount = 12;  // beyond the names: the rest have empty names
    r.outputCount = 1;
    mixer.m_inputNames = {"only"};
    auto fixed = CInstance::Build(r, {});
    ASSERT_TRUE(fixed);
    EXPECT_EQ(fixed->m_knDataOut, 3);
    // The 12 inputs asked for are reduced to 8. The box height follows the reduced count: 36 + 12
    // * 8 = 132.
    EXPECT_EQ(fixed->m_knDataIn, 8);
    EXPECT_EQ(fixed->m_inputs[0]->m_name, "only");
    EXPECT_EQ(fixed->m_inputs[7]->m_name, "");
    EXPECT_EQ(fixed->m_boxHeight, 36 + 12 * 8);
    // Without bit 0x100 the low byte no longer fixes the number, so a request for 2 gives 2 and
    // not 3.
    mixer.m_knOutputs = 0x003;
    r.outputCount = 2;
    EXPECT_EQ(CInstance::Build(r, {})->m_knDataOut, 2);
    r.moduleId = 0x105;  // locked: no entry
    EXPECT_FALSE(CInstance::Build(r, {}));
    std::string caption;
    EXPECT_EQ(third->InfoText(&caption), "Module ID:   0x0106\nInstance ID: 3\nModule Type: POSTPROCESSING\n");
    EXPECT_EQ(caption, "Gain.3");
}

TEST_F(GraphTest, ParentsChildrenRemovalAndTheFindCache) {
    loadModules();
    CInstance* mixer = add(0x102, 1, std::vector<uint32_t>(8, 0));
    CInstance* gain = add(0x106, 1, {0, 0});
    CInstance* gain2 = add(0x106, 2, {0, 0});
    // Builds a chain of three: gain inside mixer, and gain2 inside gain. SetParent moves the
    // instance out of the top list into the parent's child list.
    gain->SetParent(0x102, 1);
    gain2->SetParent(0x106, 1);
    ASSERT_EQ(gain->Parent(), mixer);
    ASSERT_EQ(gain2->Parent(), gain);
    EXPECT_EQ(mixer->m_childList->m_name, "Child Instance List of Instance <Mix.1.1>");
    EXPECT_GE(gain->m_position.y, mixer->m_position.y);
    // Positions lie on a grid of 12.
    EXPECT_EQ(gain->m_position.x % 12, 0);

    // A parent that is the instance itself or lies below it is refused.
    mixer->SetParent(0x106, 2);
    mixer->SetParent(0x102, 1);
    EXPECT_EQ(mixer->Parent(), nullptr);
    // Only the mixer is in the top list. Had either refused call gone through, the mixer would
    // hang below itself and the whole chain could no longer be reached from the top.
    EXPECT_EQ(top.m_instances.size(), 1u);
    EXPECT_EQ(top.Find(0x106, 2, true), gain2);

    // Find looks in child lists first; a removal below clears every cache of the tree.
    EXPECT_EQ(top.Find(0x106, 0, true), gain2);
    EXPECT_EQ(top.m_cacheResult, gain2);
    // These two flags make the removal a real one. A module that is not available from flash would
    // be hidden and would stay in the list.
    gain->m_created = true;
    gain->m_moduleInfo->m_availableFlash = true;
    mixer->m_childList->RemoveInstance(0x106, 1);
    // The cached result was gain2, which goes together with its parent. A cache left in place
    // would hand out a pointer to a deleted instance, so the clearing has to reach the top list
    // although the removal was made in the mixer's child list.
    EXPECT_EQ(top.m_cacheResult, nullptr);
    EXPECT_EQ(top.Find(0x106, 0, true), nullptr);
    EXPECT_FALSE(mixer->m_expanded);

    // Deleting a parent removes its children first; a built-in module only hides.
    CInstance* child = add(0x106, 3, {0, 0});
    child->SetParent(0x102, 1);
    CInstance* control = add(0x11, 1);
    // Without flash availability the module counts as built in, so removal hides it and sends
    // neither a line nor a device call.
    entry(0x11).m_availableFlash = false;
    control->m_present = true;
    kolvane.lines.clear();
    device.calls.clear();
    // RemoveInstances works on the selection, so the old selection is cleared before the mixer and
    // the control are picked. The child is not selected; it goes because its parent does.
    top.ClearSelection();
    mixer->m_selected = true;
    control->m_selected = true;
    top.RemoveInstances(false, false);
    EXPECT_EQ(kolvane.lines, (std::vector<std::string>{fmt("<WR  %-50s>", "Gain.3.RemoveInstance"),
                                                       fmt("<WR  %-50s>", "Mixer.1.RemoveInstance")}));
    EXPECT_EQ(device.calls, (std::vector<std::string>{"remove 0x106 3", "remove 0x102 1"}));
    ASSERT_EQ(top.m_instances.size(), 1u);
    EXPECT_EQ(top.m_instances[0].get(), control);
    EXPECT_FALSE(control->m_present);
    // Existing before the save: they wait in the removed list for their remove lines.
    ASSERT_EQ(top.m_removed.size(), 1u);
    // Only the mixer waits in this list. Gain.3 was removed from the mixer's child list and not
    // from the top one.
    EXPECT_EQ(top.m_removed[0]->m_moduleId, 0x102);
}

TEST_F(GraphTest, DeviceReadBuildsTheSampleInstancesWithTheirParents) {
    loadModules();
    entry(0x106).m_parentModuleId = 0x102;  // the gains belong inside the mixer
    InstanceRequest mixer;
    mixer.moduleId = 0x102;
    mixer.instance = 1;
    mixer.inputCount = 8;
    mixer.outputCount = 8;
    // A source spec packs channel, instance and module id: channel 1 of instance 1 of 0x103 is
    // 0x1010103, and channel 2 is 0x2010103. Zero means not connected.
    mixer.inputSources = {MakeSourceSpec(0x103, 1, 1), MakeSourceSpec(0x103, 1, 2), 0, 0, 0, 0, 0, 0};
    InstanceRequest adc;
    adc.moduleId = 0x103;
    adc.instance = 1;
    adc.outputCount = 4;
    InstanceRequest gain;
    gain.moduleId = 0x106;
    gain.instance = 2;
    gain.inputCount = 2;
    InstanceRequest unknown;
    unknown.moduleId = 0x777;
    unknown.instance = 1;
    // The caller sets loading before the call, and ApplyDeviceInstances clears it when done. The
    // device already has these instances, so nothing may be sent back to it.
    gGraph.loading = true;
    // The order is awkward on purpose of the check: the gain comes before its parent, and the
    // mixer before the ADC that feeds it. Parents and sources can therefore only be linked once
    // the instances all exist.
    top.ApplyDeviceInstances({gain, mixer, adc, unknown});
    EXPECT_FALSE(gGraph.loading);
    EXPECT_TRUE(kolvane.lines.empty());
    EXPECT_TRUE(device.calls.empty());
    CInstance* m = top.Find(0x102, 1, false);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(top.Find(0x106, 2, true)->Parent(), m);
    ASSERT_NE(m->m_inputs[1]->m_sourceChannel, nullptr);
    EXPECT_EQ(m->m_inputs[1]->m_sourceChannel->m_name, "R1");
    EXPECT_EQ(top.Find(0x103, 1, false)->m_outputs[0]->m_connectedInputs.size(), 1u);
    // The catalogue has no entry for 0x777, so that request is dropped and the others are still
    // built.
    EXPECT_EQ(top.Find(0x777, 1, true), nullptr);
}

// ---- lines and sections --------------------------------------------------------------------------

TEST_F(GraphTest, ImmediateConnectAndDisconnectLinesHaveOneWidthAndSymbolsAreNotCut) {
    loadModules();
    CInstance* adc = add(0x103, 1);
    CInstance* dac = add(0x104, 1, std::vector<uint32_t>(8, 0));
    dac->m_inputs[0]->SetSource(MakeSourceSpec(0x103, 1, 2));
    dac->m_inputs[0]->SetSource(0u);
    ASSERT_EQ(kolvane.lines.size(), 2u);
    // "<Disconnect " is three characters longer than "<Connect ", so its second column is 27 wide
    // and not 30: 9 + 30 + 1 + 30 and 12 + 30 + 1 + 27 both make 70. Channels in the text count
    // from 1, so m_inputs[0] is DAC.1.1.
    EXPECT_EQ(kolvane.lines[0], fmt("<Connect %-30s %-30s 1>  ", "DAC.1.1", "ADC.1.2"));
    EXPECT_EQ(kolvane.lines[1], fmt("<Disconnect %-30s %-27s 1>  ", "DAC.1.1", ""));
    EXPECT_EQ(kolvane.lines[0].size(), kolvane.lines[1].size());
    EXPECT_EQ(kolvane.comments[0],
              "// connect Analog output Instance 1 channel 1 to Analog input Instance 1 channel 2\n");
    EXPECT_EQ(kolvane.comments[1], "// disconnect Analog output Instance 1 channel 1\n");
    // The device gets the packed spec, here 0x2010103 for channel 2 of instance 1 of module 0x103,
    // and 0 for the disconnection.
    EXPECT_EQ(device.calls, (std::vector<std::string>{"source 0x104 1 1 0x2010103", "source 0x104 1 1 0x0"}));
    (void)adc;

    // A long module name reaches Kolvane's compiler whole.
    const std::string longName(60, 'L');
    // Sixty characters are more than any column in these lines. The width may pad a name but must
    // not cut it, or the compiler would look for a symbol that does not exist.
    entry(0x104).m_moduleName = longName;
    dac->m_inputs[1]->SetSource(MakeSourceSpec(0x103, 1, 1));
    EXPECT_NE(kolvane.lines.back().find(longName + ".1.2 "), std::string::npos);
    // With false the line is the RemoveInstance one. The name already exceeds its column, so the
    // closing bracket follows with no padding.
    dac->SendCreateLine(false);
    EXPECT_EQ(kolvane.lines.back(), "<WR  " + longName + ".1.RemoveInstance>");
}

TEST_F(GraphTest, ConnectionSectionWritesRuns) {
    loadModules();
    add(0x103, 1);
    auto spec = [](int ch) { return MakeSourceSpec(0x103, 1, ch); };
    auto connect = [](int d, int s, int n, const std::string& comment) {
        // The connect and disconnect lines are aligned here as well, with other widths: 9 + 22 + 1
        // + 21 and 12 + 41 both make 53.
        return fmt("<Connect %-22s %-21s %d> // connect Eight channel mixer Instance 1 channel ",
                   ("Mixer.1." + std::to_string(d)).c_str(), ("ADC.1." + std::to_string(s)).c_str(), n) +
               comment + "\n";
    };
    auto disconnect = [](int d, int n, const std::string& comment) {
        return fmt("<Disconnect %-41s %d> // ", ("Mixer.1." + std::to_string(d)).c_str(), n) + comment + "\n";
    };
    // One line covers a run as long as destination and source channels both rise by one. Sources
    // 1, 2, 4, 4 give a run of two and then two single lines, because a repeated source does not
    // continue a run. Neighbouring unconnected inputs are joined in the same way, so 1, 0, 0, 2
    // has one disconnect of two channels between its connects.
    struct Case {
        std::vector<uint32_t> sources;
        std::string expected;
    } cases[] = {
        {{spec(1), spec(2), spec(3), spec(4)}, connect(1, 1, 4, "1..4 to Analog input Instance 1 channel 1..4")},
        {{spec(1), spec(2), spec(4), spec(4)},
         connect(1, 1, 2, "1..2 to Analog input Instance 1 channel 1..2") +
             connect(3, 4, 1, "3 to Analog input Instance 1 channel 4") +
             connect(4, 4, 1, "4 to Analog input Instance 1 channel 4")},
        {{spec(1), 0, 0, spec(2)},
         connect(1, 1, 1, "1 to Analog input Instance 1 channel 1") +
             disconnect(2, 2, "disconnect channel 2..3 of Eight channel mixer Instance 1") +
             connect(4, 2, 1, "4 to Analog input Instance 1 channel 2")},
        {{spec(3), 0},
         connect(1, 3, 1, "1 to Analog input Instance 1 channel 3") +
             disconnect(2, 1, "disconnectconnect channel 2 of Eight channel mixer Instance 1 ")},
    };
    for (const Case& c : cases) {
        CInstance* mixer = add(0x102, 1, c.sources);
        ASSERT_NE(mixer, nullptr);
        // The instance was added while loading, with its specs only stored. SetSource without an
        // argument links each input to the source its stored spec names.
        for (auto& input : mixer->m_inputs) input->SetSource();
        const std::string text = emit([&](std::FILE* f) { mixer->EmitConnections(f, false, false, false); });
        EXPECT_EQ(text, c.expected);
        // Detach hands over ownership, and dropping the result destroys the mixer, so the next row
        // can add instance 1 of the same module again.
        top.Detach(mixer);
    }
}

TEST_F(GraphTest, FullAndModifiedOnlySaves) {
    loadModules();
    CInstance* old = add(0x106, 1, {0, 0});
    CInstance* built = add(0x11, 1);
    entry(0x11).m_availableFlash = false;
    CInstance* hidden = add(0x106, 3, {0, 0});
    // An instance that is not shown keeps its create line in the full save but gets no line in the
    // graphical section.
    hidden->m_present = false;
    // The position is brought to the grid of 12: 100 becomes 96 and 50 becomes 48, as the
    // graphical section shows.
    old->PlaceAt({100, 50});
    CInstance* fresh = entry(0x200).CreateInstance(0, nullptr, entry(0x200).FindParameter(0x20), 0, 0, false, false);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->m_createParameterText, "");  // menus were not built: no parameter entries
    // The create parameter is filled in by hand because FindParameter found no entry to take it
    // from.
    fresh->m_createParameterText = " Rate=96k";
    fresh->m_createParameter = 0x20;
    fresh->SetParent(0x106, 1);

    // The three writers share one file, and their order is the order of the sections. A document
    // is named once however many instances use it, a child comes right after its parent, and the
    // built-in SysCtl has a graphical line but no create line.
    const std::string full = emit([&](std::FILE* f) {
        top.EmitKolvFiles(f, false, false, true);
        top.EmitInstances(f, false, false, false, true);
        top.EmitGraphicInfo(f, false, false, false, true);
    });
    const std::string banner = "/**************************************************************\n";
    const std::string bannerEnd = "**************************************************************/\n";
    auto graphic = [](const std::string& text) { return fmt("%-80s // DOV graphical information\n", text.c_str()); };
    EXPECT_EQ(full,
              "#kolvfile \"gain.kolv\" \n"
              "#kolvfile \"peq.kolv\" \n"
              "#kolvfile \"control.kolv\" \n"
              "\n" +
                  banner + "* Remove All Instances\n" + bannerEnd +
                  fmt("<WR  %-49s > // Remove all Instances\n", "RemoveAllInstances") + "\n" + banner +
                  "* Create Instances \n" + bannerEnd +
                  fmt("<WR  %-39s 0x00000000> // Create Stereo gain & balance Instance 1 \n", "Gain.1.CreateInstance") +
                  fmt("<WR  %-39s 0x00000020> // Create Parametric equaliser Instance 1 , Create Parameter:  "
                      "Rate=96k\n",
                      "PEQ.1.CreateInstance") +
                  fmt("<WR  %-39s 0x00000000> // Create Stereo gain & balance Instance 3 \n", "Gain.3.CreateInstance") +
                  "\n" + banner + "* DOV graphical information \n" + bannerEnd +
                  graphic("#dov Gain.1  dovPosition 96,48") + graphic("#dov PEQ.1  dovParent Gain.1 dovPosition 0,24") +
                  graphic("#dov SysCtl.1  dovPosition 0,36") + "\n");
    (void)built;

    // Clearing: the next modified-only save writes only what changed since.
    emit([&](std::FILE* f) { top.EmitInstances(f, false, false, true, true); });
    hidden->m_created = false;
    gGraph.loading = false;
    fresh->m_selected = true;
    top.RemoveInstances(false, false);  // created since the save cleared: goes to the removed list
    // Numbers 1 and 3 are in use, the latter by the hidden instance, so the new gain becomes 2.
    CInstance* newest = entry(0x106).CreateInstance(0, nullptr, nullptr, 0, 0, false, false);
    ASSERT_NE(newest, nullptr);
    const std::string modified = emit([&](std::FILE* f) { top.EmitInstances(f, true, false, true, true); });
    // The modified-only text has no RemoveAllInstances line, which would wipe what is kept. It
    // first removes PEQ.1, which the earlier save had written, and then creates the one new
    // instance.
    EXPECT_EQ(modified,
              fmt("<WR  %-50s> // Remove Parametric equaliser Instance 1 \n", "PEQ.1.RemoveInstance") + banner +
                  "* Create Instances (modified only)\n" + bannerEnd +
                  fmt("<WR  %-39s 0x00000000> // Create Stereo gain & balance Instance 2 \n", "Gain.2.CreateInstance") +
                  "\n");
    // PEQ.1 was a child of the first gain, so its remove line came from that child list. Writing
    // with the clearing flag empties the list, or the next save would remove it a second time.
    EXPECT_TRUE(old->m_childList->m_removed.empty());
}

TEST_F(GraphTest, InstanceDocumentDropsMarkedItemsAndNamesTheInstance) {
    loadModules();
    struct Case {
        // The marked item is dropped for 0x10 and 0x20 but kept for 0x30, which contains both
        // bits. The choice therefore compares the value of a field and does not test single bits;
        // the low digit alone, as in 0x0F, has no effect.
        uint32_t parameter;
        bool kept;
    } cases[] = {{0x00, true}, {0x10, false}, {0x20, false}, {0x30, true}, {0xF0, true}, {0x0F, true}};
    int instance = 1;
    for (const Case& c : cases) {
        InstanceRequest r;
        r.moduleId = 0x102;
        r.instance = instance++;
        r.createParameter = c.parameter;
        auto inst = CInstance::Build(r, {});
        ASSERT_TRUE(inst);
        EXPECT_EQ(inst->m_kolvFileName, "mixer_I" + std::to_string(r.instance) + ".kolv");
        const std::string text = readAll(inst->m_kolvFilePath);
        EXPECT_EQ(text.find("<name>extra</name>") != std::string::npos, c.kept) << c.parameter;
        // The item behind the marked one must survive in each case. It also proves that the
        // document was read, which the check for an absent item could not show.
        EXPECT_NE(text.find("<name>last</name>"), std::string::npos);
        char field[32];
        // The instance number fills the first two hex digits of the field, so instance 3 gives
        // 0x030010.
        std::snprintf(field, sizeof field, "fromField=\"0x%2.2x0010\"", r.instance);
        EXPECT_NE(text.find(field), std::string::npos) << text;
        // For instance 1 this is the same text as the field, so both searches must agree. For the
        // others no field with the original 01 may be left.
        EXPECT_EQ(text.find("fromField=\"0x010010\""), r.instance == 1 ? text.find(field) : std::string::npos);
    }
    // Either file missing: the instance has no document.
    entry(0x106).m_kolvFileAll = env.path("gone.kolv");
    InstanceRequest r;
    r.moduleId = 0x106;
    r.instance = 1;
    auto inst = CInstance::Build(r, {});
    ASSERT_TRUE(inst);
    // The instance itself is still built when its source document cannot be read; only the writing
    // of its document reports false.
    EXPECT_FALSE(inst->WriteDocument(0));
}

TEST_F(GraphTest, SettingsExportCopyAndPaste) {
    loadModules();
    CInstance* gain = add(0x106, 1, {0, 0});
    CInstance* mixer = add(0x102, 1, std::vector<uint32_t>(8, 0));
    add(0x106, 2, {0, 0})->SetParent(0x102, 1);
    const std::string path = env.path("settings.wini");
    ASSERT_TRUE(top.ExportSettings(&path, true, false, false, true));
    EXPECT_EQ(readAll(path),
              "/**************************************************************\n"
              "* Settings (modified only)\n"
              "**************************************************************/\n");
    const std::string options = " | all_internal -SourceSelect | scope_selected {" + temp;
    // One request for each instance: the mixer, then its child, then the gain, although the gain
    // was added first. file_append matters, since each request adds to the same file after the
    // banner.
    EXPECT_EQ(kolvane.other,
              (std::vector<std::string>{"save " + path + options + "/mixer_I1.kolv} no_header file_append modified",
                                        "save " + path + options + "/gain_I2.kolv} no_header file_append modified",
                                        "save " + path + options + "/gain_I1.kolv} no_header file_append modified"}));
    // A file that never opens: nothing is exported.
    kolvane.other.clear();
    // A folder cannot be opened for writing as a file. The export must notice that before it asks
    // Kolvane for the first save.
    const std::string folder = env.path("a-folder");
    fs::create_directories(folder);
    EXPECT_FALSE(top.ExportSettings(&folder, false, false, false, true));
    EXPECT_TRUE(kolvane.other.empty());

    // Copy takes the selected, present instances; paste creates them anew with new numbers.
    gain->m_selected = true;
    mixer->m_selected = true;
    top.CopySelection();
    ASSERT_EQ(top.m_copyBuffer.size(), 2u);
    top.Detach(mixer).reset();
    // Destroying an instance also takes it out of the copy buffer. Otherwise Paste would work from
    // a pointer to a deleted instance.
    EXPECT_EQ(top.m_copyBuffer.size(), 1u);
    top.Paste({240, 120});
    CInstance* pasted = top.Find(0x106, 2, true);  // the mixer's child went with it
    ASSERT_NE(pasted, nullptr);
    // The selection moves from the originals to the pasted instances, so a following move or
    // delete acts on the copies.
    EXPECT_TRUE(pasted->m_selected);
    EXPECT_FALSE(gain->m_selected);
    EXPECT_EQ(top.Find(0x102, 0, true), nullptr);
}

// ---- connections and RSMX ------------------------------------------------------------------------

TEST_F(GraphTest, SourcesLinkOnceAndDragsConnectEitherWay) {
    loadModules();
    CInstance* adc = add(0x103, 1);
    CInstance* dac = add(0x104, 1, std::vector<uint32_t>(8, 0));
    dac->m_inputs[0]->SetSource(MakeSourceSpec(0x103, 1, 1));
    device.calls.clear();
    kolvane.lines.clear();
    // Setting the source an input already has sends nothing to the device and writes no line.
    dac->m_inputs[0]->SetSource(MakeSourceSpec(0x103, 1, 1));
    EXPECT_TRUE(device.calls.empty());
    EXPECT_TRUE(kolvane.lines.empty());

    // Dropping an output on an input and an input on an output give the same connection.
    adc->m_outputs[1]->ConnectTo(dac->m_inputs[2].get());
    dac->m_inputs[3]->ConnectTo(adc->m_outputs[1].get());
    EXPECT_EQ(dac->m_inputs[2]->m_sourceSpec, dac->m_inputs[3]->m_sourceSpec);
    EXPECT_EQ(adc->m_outputs[1]->m_connectedInputs.size(), 2u);
    // State 2 is that of the selected wire. The newest connection takes it over from the one made
    // before, and so the deletion below removes this wire alone.
    EXPECT_EQ(dac->m_inputs[3]->m_wireState, 2);
    // Two outputs cannot be connected. The first output keeps only the DAC input it has fed from
    // the start.
    adc->m_outputs[0]->ConnectTo(adc->m_outputs[1].get());
    EXPECT_EQ(adc->m_outputs[0]->m_connectedInputs.size(), 1u);

    // A source that does not exist is kept unlinked and shows its own instance.
    CInstance* gain = add(0x106, 1, {0, 0});
    gain->m_present = false;
    gain->m_inputs[0]->SetSource(MakeSourceSpec(0x103, 3, 1));
    EXPECT_EQ(gain->m_inputs[0]->m_sourceSpec, MakeSourceSpec(0x103, 3, 1));
    EXPECT_EQ(gain->m_inputs[0]->m_sourceInstance, nullptr);
    EXPECT_TRUE(gain->m_present);

    // Deleting a selected wire sends the empty spec and the disconnect line.
    device.calls.clear();
    // Passing true deletes the selected wires. Input index 3 is channel 4 in the device call, and
    // the other input on the same output stays connected.
    top.UpdateConnections(true);
    EXPECT_EQ(device.calls, std::vector<std::string>{"source 0x104 1 4 0x0"});
    EXPECT_EQ(adc->m_outputs[1]->m_connectedInputs.size(), 1u);

    // An output's disconnect frees every input it feeds; removing the source unlinks the rest.
    adc->m_outputs[1]->DisconnectAll();
    EXPECT_EQ(dac->m_inputs[2]->m_sourceSpec, 0u);
    top.Detach(adc).reset();
    // The pointers to the destroyed source are cleared, while the spec stays, so the input still
    // knows what it was meant to be connected to.
    EXPECT_EQ(dac->m_inputs[0]->m_sourceInstance, nullptr);
    EXPECT_EQ(dac->m_inputs[0]->m_sourceSpec, MakeSourceSpec(0x103, 1, 1));

    // Register writes of a loaded file: source select, bypass.
    top.ApplyRegisterWrite(0x104, 1, 24 + 4 * 5, 0xFFFFFFFF, MakeSourceSpec(0x106, 1, 2));
    // Address 24 + 4 * 5 = 44 is the select register of input index 5, and the value written there
    // is the source spec itself.
    EXPECT_EQ(dac->m_inputs[5]->m_sourceSpec, MakeSourceSpec(0x106, 1, 2));
    top.ApplyRegisterWrite(0x104, 1, 0, 2, 2);
    EXPECT_TRUE(dac->m_bypass);
    device.calls.clear();
    dac->ToggleBypass();
    // The register write had switched bypass on, so toggling sends 0.
    EXPECT_EQ(device.calls, std::vector<std::string>{"bypass 0x104 1 0"});
}

// An instance not made by hand (read from the device, or a built-in module shown again) has its
// document opened, once, when a source of its is first written, and when it is shown again.
TEST_F(GraphTest, DocumentsOpenAtTheFirstSourceWriteAndWhenABuiltInIsShownAgain) {
    loadModules();
    CModuleInfo& gain = entry(0x106);
    gain.m_availableFlash = false;  // built into the firmware
    add(0x103, 1);
    // Adding while loading does not open the document, although one of the inputs already has a
    // source.
    CInstance* g = add(0x106, 1, {MakeSourceSpec(0x103, 1, 1), 0});
    ASSERT_TRUE(g->m_present);
    EXPECT_TRUE(kolvane.other.empty());
    const std::string open = "open hidden " + temp + "/gain_I1.kolv";
    g->m_inputs[1]->SetSource(MakeSourceSpec(0x103, 1, 2));
    g->m_inputs[0]->SetSource(0u);
    // Two sources were written, giving two device calls, but only the first write opens the
    // document.
    EXPECT_EQ(kolvane.other, std::vector<std::string>{open});
    EXPECT_EQ(device.calls.size(), 2u);

    // Removed, it is hidden and its document closed; made again, it is shown with it open.
    top.RemoveInstance(0x106, 1);
    ASSERT_FALSE(g->m_present);
    // Index 0 still holds the open request from above, so the close is the second entry.
    EXPECT_EQ(kolvane.other.at(1), "close gain_I1.kolv");
    kolvane.other.clear();
    // Creating it again returns the same object, since a built-in instance was only hidden.
    // Pointers held to it stay valid throughout.
    EXPECT_EQ(gain.CreateInstanceWithValue(1, nullptr, 0, 0, 0, true, false), g);
    EXPECT_TRUE(g->m_present);
    EXPECT_EQ(kolvane.other, std::vector<std::string>{open});
}

TEST_F(GraphTest, RsmxPathFlagsFollowTheInputsRsmxInstance) {
    loadModules();
    CInstance* adc = add(0x103, 1);
    CInstance* mixer = add(0x102, 1, {MakeSourceSpec(0x103, 1, 1), 0, 0, 0, 0, 0, 0, 0});
    // Links the stored specs, so that the mixer's first input really points at the ADC; the path
    // flags below follow that link.
    for (auto& input : mixer->m_inputs) input->SetSource();
    kolvane.lines.clear();
    adc->CreateRsmxInstance();
    ASSERT_NE(adc->RsmxChild(), nullptr);
    // The low part names the owner: 0x103 << 8 | 1 is 0x10301. Of 0x23 << 30 only the two lowest
    // bits remain in 32 bits, giving 0xC0000000, so the whole value is 0xC0010301.
    EXPECT_EQ(adc->RsmxChild()->m_createParameter, (0x103u << 8 | 1) | (0x23u << 30));
    EXPECT_EQ(adc->RsmxChild()->m_kolvFileName, "rsmx_I1.kolv");
    mixer->m_moduleInfo->m_rsmxConfig = 1;
    mixer->CreateRsmxInstance();
    ASSERT_NE(mixer->RsmxChild(), nullptr);
    // RSMX instances are numbered across their owners: the ADC's is 1, so the mixer's is 2.
    EXPECT_EQ(mixer->RsmxChild()->m_instanceId, 2);
    // The flags are not kept up to date by the create and remove calls in this test; they are read
    // after this call has worked them out again.
    top.UpdateRsmxState();
    EXPECT_TRUE(adc->m_stateFlags & kOnRsmxPath);
    EXPECT_TRUE(mixer->m_stateFlags & kOnRsmxPath);
    EXPECT_TRUE(mixer->m_stateFlags & kRsmxInstanceExists);

    // An instance without sampling rates gets none.
    CInstance* gain = add(0x106, 1, {0, 0});
    gain->CreateRsmxInstance();
    EXPECT_EQ(gain->RsmxChild(), nullptr);

    adc->RemoveRsmxInstance();
    EXPECT_EQ(adc->RsmxChild(), nullptr);
    EXPECT_EQ(top.Find(0x25, 1, true), nullptr);
    top.UpdateRsmxState();
    EXPECT_FALSE(adc->m_stateFlags & kOnRsmxPath);
    // The mixer still has an RSMX instance of its own, but its path flag goes because the ADC
    // feeding it has lost its one.
    EXPECT_FALSE(mixer->m_stateFlags & kOnRsmxPath);
}

// ---- the view ------------------------------------------------------------------------------------

// The view's initial set-up with the fake Kolvane: the catalogue of the project folder, its menus,
// the offline sample instances it has documents for, each with its document.
TEST_F(GraphTest, ViewInitialSetupReadsTheCatalogueAndTheSampleInstances) {
    // Removes the fixture's links, so that whatever the global points at later was put there by
    // the view.
    gGraph = GraphLinks{};
    gGraph.catalogue = nullptr;
    gGraph.instances = nullptr;
    std::filesystem::create_directories(env.path("nokolvane"));
    env.set("KOLVDIRDOV", env.path("nokolvane"));
    gAppInfo.programFolder = env.root();
    fakekolv::FakeKolvaneService fake;
    // The fake service must be running before the frame and its view are made, because the set-up
    // talks to it.
    ASSERT_EQ(fake.start(), 0);
    gCmdInfo.device = "tevo2";
    gCmdInfo.projectName = "demo";
    gCmdInfo.projectDirectory = kModules;
    {
        CMainFrame frame;
        frame.create("dov", mainToolbar(), mainAccelerators(), statusPaneWidths());
        frame.setView(std::make_unique<CdovView>(frame));
        frame.show();
        CdovView& view = *frame.dovView();
        ASSERT_NE(view.deviceLink(), nullptr);
        // Offline, the set-up takes its instances from the sample listing and needs no hardware.
        view.deviceLink()->setOnline(false);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // InitialSetup does its work in steps and returns true when finished, so it is called
        // repeatedly. The deadline turns a set-up that never finishes into a failure and not a
        // hang.
        while (!view.InitialSetup()) {
            ASSERT_LT(std::chrono::steady_clock::now(), end);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_NE(view.moduleCatalogue(), nullptr);
        EXPECT_EQ(gGraph.catalogue, view.moduleCatalogue());
        int at = 0;
        EXPECT_NE(FindMenuByText(&frame.menu(), "Add Postprocessing", at), nullptr);
        EXPECT_NE(FindMenuByText(&frame.menu(), "Mixer", at), nullptr);
        // The sample listing's modules with documents: ADC 1-3, DAC 1-2, Mixer, SPDIF, Gain 1-3, SysCtl 1-2.
        size_t built = 0;
        view.instanceList()->ForEach([&](CInstance&) { ++built; });
        // 3 ADC, 2 DAC, 1 mixer, 1 SPDIF, 3 gain and 2 SysCtl make 12. ForEach counts hidden
        // instances and children too.
        EXPECT_EQ(built, 12u);
        const std::string temp = gUi.settings->record().path_tempFiles;
        EXPECT_TRUE(fs::exists(temp + "/adc_I3.kolv"));
        EXPECT_NE(readAll(temp + "/gain_I2.kolv").find("fromField=\"0x020010\""), std::string::npos);
        // The module menus create: a create-parameter item, and an interface's numbered item
        // that shows the built-in instance.
        const CModuleInfo* peq = view.moduleCatalogue()->FindByName("PEQ");
        ASSERT_EQ(peq->m_parameterList.size(), 2u);
        EXPECT_TRUE(view.onCommand(peq->m_parameterList[1]->m_commandId));
        const CInstance* made = view.instanceList()->Find(0x200, 1, true);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->m_createParameter, 0x20u);
        EXPECT_EQ(made->m_createParameterText, " Rate=96k");
        EXPECT_TRUE(made->m_selected && made->m_present);
        const CModuleInfo* adc = view.moduleCatalogue()->FindByName("ADC");
        EXPECT_FALSE(view.instanceList()->Find(0x103, 2, true)->m_present);
        // start + 1 is the item ADC_2. That instance exists already but is hidden, so the command
        // shows it and creates none.
        EXPECT_TRUE(view.onCommand(adc->m_messagIdStart + 1));
        EXPECT_TRUE(view.instanceList()->Find(0x103, 2, true)->m_present);
        bool registered = false;
        for (const std::string& text : fake.commands())
            registered = registered || text.find("set name \"" + kModules + "/*.kolv\"") != std::string::npos;
        EXPECT_TRUE(registered);
        // The view goes before its frame, which it holds a reference to.
        frame.destroyView();
    }
    // Destroying the view must take its catalogue and instance list out of the global links, or
    // they would point at freed objects.
    EXPECT_EQ(gGraph.instances, nullptr);
    EXPECT_EQ(gGraph.catalogue, nullptr);
    fake.stop();
}

// Runs dov as a program, offline and verbose with the project folder, on a command script; its
// exit code and its "dovdbg.txt".
struct VerboseRun {
    int exitCode;
    std::string err, log;
};
VerboseRun runVerboseOffline(kolvtest::HermeticEnvironment& env, const std::string& script) {
    // Lets Qt run without a display, as on a build machine.
    env.set("QT_QPA_PLATFORM", "offscreen");
    env.set("DOV_BOX_ANSWERS", "OK");
    std::filesystem::create_directories(env.path("nokolvane"));
    env.set("KOLVDIRDOV", env.path("nokolvane"));
    std::ofstream(env.path("script.txt")) << script;
    env.set("DOV_COMMAND_SCRIPT", env.path("script.txt"));
    const auto run = kolvtest::runProgram(
        {kolvtest::binPath("dov"), "-verbose", "-device", "tevo2", "-projectName", "demo", "-projectDir", kModules});
    // The folder is made up of the device and project names passed on the command line, so the two
    // must be changed together. The log is read after the program has ended, when it is complete.
    return {run.exitCode, run.err, readAll(win::appDataDir() + "/Tarvelin/dov/tevo2/demo/dovdbg.txt")};
}

// dov as a program, offline, verbose, with the project folder: the dumps in "dovdbg.txt" and each
// sample instance's document in the temporary folder.
TEST(DovGraphProgram, OfflineVerboseStartDumpsCatalogueAndGraph) {
    kolvtest::HermeticEnvironment env;
    const VerboseRun run = runVerboseOffline(env, "57665\n");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::string temp = win::appDataDir() + "/Tarvelin/dov/tevo2/demo";
    const std::string& log = run.log;
    EXPECT_NE(log.find("# EMIT CModuleInfoList"), std::string::npos) << log;
    EXPECT_NE(log.find("# Module Name List"), std::string::npos);
    EXPECT_NE(log.find("]0x0102\tMixer\tMix\tEight channel mixer\tmixer.kolv"), std::string::npos) << log;
    EXPECT_NE(log.find("# EMIT CInstanceList <global_Instance_List>"), std::string::npos);
    EXPECT_NE(log.find("Kolv file found in <" + kModules + ">: 10"), std::string::npos) << log;
    for (const char* name : {"adc_I1.kolv", "adc_I2.kolv", "adc_I3.kolv", "dac_I1.kolv", "dac_I2.kolv", "mixer_I1.kolv",
                             "gain_I1.kolv", "gain_I3.kolv", "control_I2.kolv", "spdif_I1.kolv"}) {
        const std::string text = readAll(temp + "/" + name);
        EXPECT_FALSE(text.empty()) << name;
        // Takes the single character after "_I" as the instance number, so the list above must
        // keep to one-digit instances: "adc_I3.kolv" gives 3 and the field 0x030010.
        const std::string instance = std::string(name).substr(std::string(name).find("_I") + 2, 1);
        EXPECT_NE(text.find("fromField=\"0x0" + instance + "0010\""), std::string::npos) << name;
    }
    // The locked document gave an entry with defaults only, so no instance, and with it no
    // document, can come from it.
    EXPECT_FALSE(fs::exists(temp + "/locked_I1.kolv"));
}

// Commands sent by id, as a script or another program may: one no row has, and one only the
// instance's context menu sends, do nothing and leave no trace; the instances stay.
TEST(DovGraphProgram, CommandsWithoutAFrameRowDoNothing) {
    kolvtest::HermeticEnvironment env;
    const VerboseRun run = runVerboseOffline(env, "12345\n32821\n57665\n");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::string& log = run.log;
    // This also shows that the log was written. With an empty log the checks for absent text below
    // would pass without proving anything.
    EXPECT_NE(log.find("# EMIT CInstanceList <global_Instance_List>"), std::string::npos) << log;
    for (const char* trace : {"12345", "32821", "not built"}) EXPECT_EQ(log.find(trace), std::string::npos) << trace;
}

}  // namespace
