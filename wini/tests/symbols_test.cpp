// Symbol tables and symbol files: naming, lookups, first definitions, modules, instance symbols,
// folders read once, and the definer that the data-library build calls.
#include "recorder.h"

namespace wini_test {
namespace {

// Checks how symbols get into the compiler's tables and how names find them again. Some tests load
// the fixture symbol files or small ones built here as text, compile a source against them, and
// look at the recorded instructions and messages; others call the table functions and the definer
// directly. The fixture resets the compiler before each test, so every test first has to load or
// define the symbols it looks up.
std::string item(const char* attributes, const char* name) {
    return std::string("<watchItem ") + attributes + "><name>" + name + "</name></watchItem>\n";
}

std::string document(const std::string& items) {
    return "<?xml version=\"1.0\" ?>\n<Kolvane viewAsList=\"true\">\n<name>doc</name>\n" + items + "</Kolvane>\n";
}

class SymbolsTest : public WiniTest {};

TEST_F(SymbolsTest, SymbolFilesDefineItemsUnderTheirNames) {
    // An empty text still loads both fixture symbol files through the header.
    compile("");
    struct {
        const char* name;
        std::int32_t instance;  // the instance the lookup gives
        const char* symbol;     // the entry found
    } lookups[] = {
        {"EQ.2.gain", 0, "EQ.2.gain"},
        {"eq.2.GAIN", 0, "EQ.2.gain"},
        {"EQ.7.gain", 7, "EQ.xx.gain"},
        {"MIX.1.vol", 0, "MIX.1.vol"},  // the name is cut at its first blank
        {"MIX.1.make", 0, "MIX.1.make"},
        {"MIX.3.CreateInstance", 3, "MIX.xx.CreateInstance"},
        {"RemoveAllInstances", 0, "RemoveAllInstances"},
    };
    // An entry with the exact name wins and gives instance 0. Otherwise a numeric instance falls
    // back to the xx entry and is handed back: EQ.7.gain finds EQ.xx.gain with instance 7.
    for (const auto& l : lookups) {
        SCOPED_TRACE(l.name);
        // No lookup expects -1, so one that leaves the instance unset fails.
        std::int32_t instance = -1;
        wini::WiniSymbol* s = wini::findWatchItem(l.name, &instance);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->name, l.symbol);
        EXPECT_EQ(instance, l.instance);
    }
    std::int32_t instance = 0;
    EXPECT_EQ(wini::findWatchItem("EQ.2.nothing", &instance), nullptr);
    // The fallback to the xx entry needs a number, and x2 is not one.
    EXPECT_EQ(wini::findWatchItem("EQ.x2.gain", &instance), nullptr);

    // A label is an entry of its own, named after its item, and its number is the label's value.
    wini::WiniSymbol* mode = wini::lookupSymbol(1, "EQ.2.mode.#LABEL_BYPASS");
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->number, 2);
    wini::WiniSymbol* module = wini::lookupSymbol(1, "EQ");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->kind, wini::WINI_KIND_MODULE);
    EXPECT_EQ(module->number, 0x1234);
    EXPECT_STREQ(wini::winiModuleNameById(0x200), "MIX");
    EXPECT_EQ(wini::winiModuleNameById(0x1A0), nullptr);
    EXPECT_EQ(errors() + warnings(), 0);
}

TEST_F(SymbolsTest, ItemsWithoutModuleNameAreNamedByTheirModuleId) {
    // The upper half of fromField is the instance and the lower half the address, so 0x10004 is
    // instance 1, address 4. The end of toField 0x80120300 gives module id 0x300, hence the name
    // m0x300.1.gain. The second item has module id 0 and instance 0 and goes by its bare name.
    write("plain.kolv", document(item("fromField=\"0x10004\" toField=\"0x80120300\" extra1Field=\"0xffff\" "
                                      "watchType=\"TEVO_16bit_Module\"",
                                      "gain") +
                                 item("fromField=\"0x4\" toField=\"0x80120000\" extra1Field=\"0xffff\" "
                                      "watchType=\"TEVO_16bit_Module\"",
                                      "bare")));
    // The header's #kolvdir names the fixture folder, so this file is given by its full path.
    compile("#kolvfile \"" + (dir_ / "plain.kolv").string() + "\"\n<WR m0x300.1.gain 1>\n<WR bare 2>\n");
    EXPECT_EQ(errors(), 0);
    ASSERT_EQ(gRecord.instructions.size(), 2u);
    EXPECT_EQ(gRecord.instructions[0].moduleId, 0x300);
    EXPECT_EQ(gRecord.instructions[1].address, 4);
}

TEST_F(SymbolsTest, TheFirstDefinitionWins) {
    write("one.kolv", document(item("fromField=\"0x10010\" toField=\"0x80120300\" extra1Field=\"0xff00\" "
                                    "watchType=\"TEVO_16bit_Msk_Module\" moduleName=\"AMP\"",
                                    "bias")));
    // The first item repeats AMP.1.bias with another mask. The second is new, but its toField puts
    // AMP under id 0x301 instead of 0x300. Each causes one message.
    write("two.kolv", document(item("fromField=\"0x10010\" toField=\"0x80120300\" extra1Field=\"0x00ff\" "
                                    "watchType=\"TEVO_16bit_Msk_Module\" moduleName=\"AMP\"",
                                    "bias") +
                               item("fromField=\"0x10012\" toField=\"0x80120301\" extra1Field=\"0xffff\" "
                                    "watchType=\"TEVO_16bit_Module\" moduleName=\"AMP\"",
                                    "other")));
    compile("#kolvdir \"" + dir_.string() +
            "\"\n#kolvfile \"one.kolv\"\n#kolvfile \"two.kolv\"\n"
            "<WR AMP.1.bias 1>\n<WR AMP.1.other 2>\n");
    const std::vector<std::string> expected = {
        "WatchItem <AMP.1.bias> already defined in " + (dir_ / "one.kolv").string() + "(4) with different parameters",
        "Module <AMP> already defined in " + (dir_ / "one.kolv").string() + "(4) with different ID",
    };
    EXPECT_EQ(messageTexts(), expected);
    ASSERT_EQ(gRecord.instructions.size(), 2u);
    // The mask comes from one.kolv; the later 0x00ff is not taken over.
    EXPECT_EQ(gRecord.instructions[0].mask, 0xFF00);
    EXPECT_EQ(gRecord.instructions[1].moduleId, 0x301);  // the item stays defined with its own id
}

TEST_F(SymbolsTest, AFolderIsReadOnce) {
    EXPECT_EQ(wini::winiAddSymbolDir(fixtures().c_str()), 0);
    const std::size_t defined = gRecord.defined.size();
    // Without this check the comparison below would also hold if nothing had been read.
    EXPECT_GT(defined, 0u);
    compile("<WR EQ.2.gain 1>\n");  // names the same files through #kolvdir and #kolvfile
    // The hook also records repeated definitions, so an equal count shows that the files were not
    // read a second time, not merely that no new names came up.
    EXPECT_EQ(gRecord.defined.size(), defined);
    EXPECT_EQ(errors() + warnings(), 0);
    EXPECT_EQ(gRecord.instructions.size(), 1u);
}

TEST_F(SymbolsTest, AMissingSymbolFileIsAnError) {
    compile("#kolvfile \"absent.kolv\"\n#symbol \"*.nothing\"\n");
    // The messages give the names as written in the source, without a folder. A pattern that
    // matches no file is reported like a missing file.
    const std::vector<std::string> expected = {"cannot open symbol file <absent.kolv>",
                                               "cannot open symbol file <*.nothing>"};
    EXPECT_EQ(messageTexts(), expected);
    // Called directly, the loader returns the errno value.
    EXPECT_EQ(wini::winiLoadSymbolFile((dir_ / "none.kolv").string()), ENOENT);
}

TEST_F(SymbolsTest, DefinesGiveInstancesToNames) {
    // A defined name in the instance position stands for its value, decimal or hexadecimal. NONE
    // has no definition, so its line gives an error with the full name and no instruction, which
    // leaves two instructions for three lines.
    compile("#define INST 5\n#define HEX 0x6\n<WR EQ.INST.gain 1>\n<WR EQ.HEX.gain 1>\n<WR EQ.NONE.gain 1>\n");
    ASSERT_EQ(gRecord.instructions.size(), 2u);
    EXPECT_EQ(gRecord.instructions[0].instance, 5);
    EXPECT_EQ(gRecord.instructions[1].instance, 6);
    EXPECT_EQ(messageTexts(), std::vector<std::string>{"WatchItem <EQ.NONE.gain> not found"});
}

// Every letter, at the start and at the end of names that end inside, at and past an eight-byte
// word, is found in either case; the bytes next to the letters in the code table are not letters.
TEST_F(SymbolsTest, NamesAreFoundWithoutRegardToTheCaseOfTheirLetters) {
    for (const std::size_t length : {1, 7, 8, 9, 16, 17}) {
        // For length 1 both positions are 0, so the second pass inserts names that are already in
        // the table.
        for (const std::size_t at : {std::size_t{0}, length - 1}) {
            for (char letter = 'a'; letter <= 'z'; ++letter) {
                std::string name(length, '_');
                name[at] = letter;
                wini::WiniSymbol* symbol = wini::insertSymbol(1, name);
                symbol->defined = true;
                // Stored in lower case and looked up in upper case: 'c' is 99 - 97 + 65 = 67,
                // which is 'C'.
                name[at] = static_cast<char>(letter - 'a' + 'A');
                EXPECT_EQ(wini::lookupSymbol(1, name), symbol) << name;
            }
        }
    }
    // Each name differs from its partner below only in bit 0x20, just as 'A' differs from 'a': '@'
    // is 0x40 and '`' is 0x60. Folding case by that bit alone, without testing for a letter, would
    // make them equal.
    for (const char* name : {"x@y", "x[y", "x^y", "x\xc1y"}) wini::insertSymbol(1, name)->defined = true;
    for (const char* other : {"x`y", "x{y", "x~y", "x\xe1y"}) EXPECT_EQ(wini::lookupSymbol(1, other), nullptr) << other;
}

TEST_F(SymbolsTest, TheOwnersDefinerReportsAndRebindsExistingSymbols) {
    wini::WiniItem first;
    first.name = "gain";
    first.moduleName = "AMP";
    first.fromField = 0x10010;
    // The value is above the largest 32-bit signed number; the cast keeps its bits.
    first.toField = static_cast<std::int32_t>(0x80120300);
    first.extra1Field = 0xFFFF;
    first.labels = {{"LOUD", 9}};
    first.initValues = {{"Night", 3}};
    int report = -1;
    wini::WiniSymbol* s = wini::winiDefineSymbol(1, wini::WINI_TYPE_16BIT_MODULE, first, true, &report);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(report, 0);
    EXPECT_EQ(s->name, "AMP.1.gain");
    // Labels and initial values become symbols too. The name of an initial value also carries the
    // value, here 3, and both ignore case.
    EXPECT_NE(wini::lookupSymbol(1, "AMP.1.gain.#LABEL_LOUD"), nullptr);
    EXPECT_NE(wini::lookupSymbol(1, "amp.1.gain.#iniset_night_3"), nullptr);

    wini::WiniItem second = first;
    second.extra1Field = 0x00FF;
    int owner = 0;
    second.owner = &owner;
    // The same entry comes back with its mask and owner replaced, so a pointer obtained earlier
    // stays usable. In symbol files, by contrast, the first definition stays and a differing one
    // gives a message; here the difference only shows in the report.
    EXPECT_EQ(wini::winiDefineSymbol(1, wini::WINI_TYPE_16BIT_MODULE, second, true, &report), s);
    EXPECT_EQ(report, 3);
    EXPECT_EQ(s->mask, 0x00FF);
    EXPECT_EQ(s->item->owner, &owner);
    EXPECT_EQ(warnings(), 0);
    // One item defines two entries, the one with its own instance and the xx one for other
    // instances, and the hook runs for both.
    const std::vector<std::string> defined = {"AMP.1.gain", "AMP.xx.gain", "AMP.1.gain again", "AMP.xx.gain again"};
    EXPECT_EQ(gRecord.defined, defined);

    // The CreateInstance symbols of AMP are looked up only after this call, which makes them for
    // the modules defined so far.
    wini::winiCreateInstanceSymbols();
    std::int32_t instance = 0;
    EXPECT_NE(wini::findWatchItem("AMP.2.CreateInstance", &instance), nullptr);
    // The instance passed in replaces the item's own, which is 1. An item without a name gives an
    // empty string.
    EXPECT_EQ(wini::winiItemSymbolName(first, wini::WINI_TYPE_16BIT_MODULE, 4), "AMP.4.gain");
    EXPECT_EQ(wini::winiItemSymbolName(wini::WiniItem{}, wini::WINI_TYPE_16BIT_MODULE, 0), "");
    const wini::WiniItemFields fields = wini::winiItemFields(first, wini::WINI_TYPE_16BIT_MODULE);
    EXPECT_EQ(fields.moduleId, 0x300);
    EXPECT_EQ(fields.instance, 1);
    EXPECT_EQ(fields.address, 0x10);
    // For this type the instance comes from toField as well: 0x80020003 gives module id 0x200 and
    // instance 3, with fromField not set here.
    wini::WiniItem create;
    create.toField = static_cast<std::int32_t>(0x80020003);
    EXPECT_EQ(wini::winiItemFields(create, wini::WINI_TYPE_INSTANCE).moduleId, 0x200);
    EXPECT_EQ(wini::winiItemFields(create, wini::WINI_TYPE_INSTANCE).instance, 3);
}

}  // namespace
}  // namespace wini_test
