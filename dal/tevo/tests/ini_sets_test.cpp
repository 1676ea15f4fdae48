// The ini-set registry and the ini-set export: values kept over release and re-bind, the saved
// copies, the export's options, ini-set selection and priorities, its two file forms, the files it
// fails on, and an export imported back into the same writes on the simulated processor.
#include "tevo_test.h"

#include <stdlib.h>

#include <cstring>
#include <sstream>

#include "dal/tevo/ini_export.h"
#include "dal/tevo/registry.h"
#include "testing/tevo_sim/tevo_processor.h"

namespace tevo_test {
namespace {

using fakehost::FakeItem;

// Result of one write: the code the call returned and the text the item held at that moment,
// copied out so that both outlive the local item.
struct Outcome {
    std::int16_t code;
    std::string text;
};

// Writes the symbol file but does not load the library, so that a test can pick the host version
// itself, as one below does with load("4.1.3"). A test has to call load() before it binds its
// first item.
class IniSetsTest : public TevoTest {
protected:
    void SetUp() override {
        TevoTest::SetUp();
        writeFile("doc.kolv", kSymbolFile);
    }

    // A PEQ item of instance 1 of the document in the scratch folder (or another document).
    void peqItem(FakeItem& item, const char* name, std::uint32_t address, std::uint32_t mask,
                 const std::string& document = "doc.kolv") {
        // The instance sits above the 16 address bits, so address 0x34 of instance 1 becomes
        // 0x10034. The low half of 0x80120212 is the module, 0x0212, the same one the simulated
        // processor is given further down.
        setFields(item, 0x10000 | address, 0x80120212, mask);
        item.name(name).moduleName("PEQ").description(name).document(dir_.string(), document);
    }

    // Binds before it sets the value, because a bind can bring back the value of an earlier
    // release and would replace one set sooner. The item stays bound, so the caller has to release
    // it. A failed ASSERT leaves this helper but not the test that called it.
    void bindAndWrite(FakeItem& item, std::int16_t type, std::uint32_t value) {
        ASSERT_EQ(session_.use(type, item), 0);
        item.setValue32(value);
        ASSERT_EQ(session_.write(type, item), 0);
    }

    // Runs one export as a type 20 item with side 0: the ini-set names go into the from field, the
    // option words into extra2, and the item's name is the file to write. An empty string leaves
    // its field unset, which is how the tests reach the defaults. The document belongs to the
    // export item itself and decides what the scope "this" covers.
    Outcome exportWith(const std::string& names, const std::string& options, const std::string& file,
                       const std::string& document = "doc.kolv") {
        FakeItem item;
        item.side(0).name(file).document(dir_.string(), document);
        if (!names.empty()) item.from(0, names.c_str());
        if (!options.empty()) item.extra2(0, options.c_str());
        EXPECT_EQ(session_.use(20, item), 0);
        const std::int16_t code = session_.write(20, item);
        Outcome outcome{code, item.text()};
        session_.release(20, item);
        return outcome;
    }

    // A file that does not open reads as an empty string, so a comparison with "" holds for a
    // missing file as well as for an empty one.
    std::string readFile(const std::string& file) const {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // A symbolic line of a 16-bit item without its comment.
    static std::string symbolLine(const char* symbol, const char* value) {
        char line[128];
        // The symbol is padded to 43 characters and callers pass a 16-bit value with a leading
        // blank, as in " 0x1234". That makes 4 + 43 + 1 + 7 + 1 = 56 characters up to and
        // including the closing bracket.
        std::snprintf(line, sizeof line, "<WR %-43s %s>", symbol, value);
        return line;
    }

    // The lines of a file that start with the prefix, cut to the given length.
    std::vector<std::string> linesStarting(const std::string& file, const std::string& prefix,
                                           std::size_t length = std::string::npos) const {
        // An empty prefix matches at the start of any line, so it returns the whole file, and the
        // default length leaves the lines uncut.
        std::vector<std::string> lines;
        std::istringstream in(readFile(file));
        for (std::string line; std::getline(in, line);)
            if (line.rfind(prefix, 0) == 0) lines.push_back(line.substr(0, length));
        return lines;
    }
};

// The second item is a separate object that is given no value of its own, so the 0x1234 it shows
// right after its bind can only be what the release of the first one left in the registry.
TEST_F(IniSetsTest, ARebindTakesOverTheReleasedItemsValue) {
    load();
    FakeItem first;
    peqItem(first, "gain", 0x34, 0xFFFF);
    bindAndWrite(first, 9, 0x1234);
    ASSERT_EQ(session_.release(9, first), 0);

    FakeItem again;
    peqItem(again, "gain", 0x34, 0xFFFF);
    ASSERT_EQ(session_.use(9, again), 0);
    EXPECT_EQ(again.value32(), 0x1234u);
    EXPECT_EQ(again.record()->reserved2, 1u);  // written, as the released item was

    // The same symbol bound from another document does not take the copy; its release replaces it.
    FakeItem other;
    peqItem(other, "gain", 0x34, 0xFFFF, "other.kolv");
    ASSERT_EQ(session_.release(9, again), 0);
    ASSERT_EQ(session_.use(9, other), 0);
    EXPECT_EQ(other.value32(), 0u);
    other.setValue32(0x0042);
    // No write comes between setting 0x0042 and this release, yet the third item starts with
    // 0x0042: the copy takes the value the record holds at release, not the last one written to
    // the device.
    ASSERT_EQ(session_.release(9, other), 0);
    FakeItem third;
    peqItem(third, "gain", 0x34, 0xFFFF);
    ASSERT_EQ(session_.use(9, third), 0);
    EXPECT_EQ(third.value32(), 0x0042u);
    session_.release(9, third);
}

// The same bind, write, release and bind as in the test above, but here the second bind starts at
// 0 instead of 0x1234. The empty document path and the empty document list show that nothing was
// registered in the first place.
TEST_F(IniSetsTest, BelowHost414ThereIsNoRegistry) {
    load("4.1.3");
    FakeItem first;
    peqItem(first, "gain", 0x34, 0xFFFF);
    bindAndWrite(first, 9, 0x1234);
    EXPECT_EQ(tevo::itemDocumentPath(first.record()), "");
    ASSERT_EQ(session_.release(9, first), 0);
    FakeItem again;
    peqItem(again, "gain", 0x34, 0xFFFF);
    ASSERT_EQ(session_.use(9, again), 0);
    EXPECT_EQ(again.value32(), 0u);
    EXPECT_TRUE(tevo::registryDocuments().empty());
    session_.release(9, again);
}

TEST_F(IniSetsTest, ACopyIsSelfContainedAndKeepsAtMost128ValueBytes) {
    load();
    std::unique_ptr<tevo::ItemCopy> copy;
    {
        // The item lives in this inner block, so it is released and destroyed before the checks
        // begin. Names, labels and ini sets that still pointed into it would dangle by then.
        FakeItem item;
        item.to(0x80, "0x80").name("errors").moduleName("PEQ").description("shown").range(-1, 1).label("on", "1");
        item.initValue("default", 4, "1").document(dir_.string(), "doc.kolv");
        ASSERT_EQ(session_.use(18, item), 0);
        // Fills 254 bytes without a terminator among them. The copy has to stop at 128, so it must
        // go by its own limit and not look for the end of a string.
        std::memset(item.record()->value, 'x', 254);
        copy = tevo::makeItemCopy(*item.record(), 18);
        session_.release(18, item);
    }
    ASSERT_NE(copy, nullptr);
    const kolv::ItemRecord& r = copy->record;
    EXPECT_EQ(copy->valueBytes, 128u);
    // The copied record must point at the buffer inside the copy, since the item's buffer is gone.
    EXPECT_EQ(r.value, copy->value.data());
    EXPECT_STREQ(r.name, "errors");
    // The from field was never set, and the copy still offers an empty string for it rather than
    // null.
    EXPECT_STREQ(r.fromFieldText, "");
    EXPECT_STREQ(r.toFieldText, "0x80");
    EXPECT_STREQ(*r.moduleNameRef, "PEQ");
    EXPECT_STREQ(*r.descriptionRef, "shown");
    EXPECT_EQ(*r.minimumRef, -1);
    ASSERT_EQ(*r.labelCountRef, 1);
    EXPECT_STREQ((*r.labelsRef)[0].value, "1");
    ASSERT_NE(*r.initSetsRef, nullptr);
    EXPECT_STREQ((*r.initSetsRef)->initSet->name, "default");
    EXPECT_EQ((*r.initSetsRef)->priority, 4);
    // The item gave this set the value text "1". The copy drops it and keeps the set's name and
    // priority, so code that works on copies must expect null here.
    EXPECT_EQ((*r.initSetsRef)->valueText, nullptr);
    EXPECT_STREQ((*r.documentFileRef)->name, "doc.kolv");
    EXPECT_EQ(r.hostCallback, nullptr);
}

TEST_F(IniSetsTest, ExportOptionsAreFoundAnywhereAndLaterWordsWin) {
    using tevo::ExportFile;
    using tevo::ExportScope;
    // In these rows the position of a word does not decide: file_append wins over a later
    // file_new, and scope_selected{...} over a later scope_all. The words need no blanks between
    // them, as "file_no,reset" shows, and scope_allopen must not be taken for the scope_all it
    // begins with.
    const struct Case {
        const char* text;
        bool ok;
        ExportScope scope;
        ExportFile file;
        bool modified, reset, remove, header;
        // The path between the braces, without them. The opening brace has to follow
        // scope_selected directly: with a blank in between, the text is refused.
        const char* selected;
    } cases[] = {
        {"", true, ExportScope::This, ExportFile::New, false, false, false, true, ""},
        {"scope_allopen file_append modified reset", true, ExportScope::AllOpen, ExportFile::Append, true, true, false,
         true, ""},
        {"scope_all", true, ExportScope::All, ExportFile::New, false, false, false, true, ""},
        {"scope_selected{/a/doc.kolv} scope_all", true, ExportScope::Selected, ExportFile::New, false, false, false,
         true, "/a/doc.kolv"},
        {"file_no,reset", true, ExportScope::This, ExportFile::None, false, true, false, true, ""},
        {"file_append file_new", true, ExportScope::This, ExportFile::Append, false, false, false, true, ""},
        {"no_header remove", true, ExportScope::This, ExportFile::New, false, false, true, false, ""},
        {"scope_selected /a/doc.kolv", false, ExportScope::This, ExportFile::New, false, false, false, true, ""},
        {"scope_selected {/a/doc.kolv", false, ExportScope::This, ExportFile::New, false, false, false, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        tevo::ExportOptions o;
        EXPECT_EQ(tevo::parseExportOptions(c.text, &o), c.ok);
        // The remaining columns of a refused text are placeholders, as nothing is expected of the
        // options after a failed parse.
        if (!c.ok) continue;
        EXPECT_EQ(o.scope, c.scope);
        EXPECT_EQ(o.file, c.file);
        EXPECT_EQ(o.modified, c.modified);
        EXPECT_EQ(o.reset, c.reset);
        EXPECT_EQ(o.remove, c.remove);
        EXPECT_EQ(o.header, c.header);
        EXPECT_EQ(o.selected, c.selected);
    }
}

// Keeps three written items bound from SetUp to TearDown, so that an export finds them under
// doc.kolv with their written flags set. A test that releases them itself has to bind them again
// before it ends, because TearDown releases all three.
class ExportTest : public IniSetsTest {
protected:
    void SetUp() override {
        IniSetsTest::SetUp();
        load();
        peqItem(gain_, "gain", 0x34, 0xFFFF);
        // The arguments are the set, the priority and a value text. An item may be in one set at
        // several priorities, as gain is in "default", and is then exported once for each of them.
        // For "factory" the order is coeff at 0, then gain at 1.
        gain_.initValue("default", 3, "1").initValue("default", 0, "2").initValue("factory", 1, "3");
        peqItem(mode_, "mode", 0x36, 0xF0);
        mode_.initValue("default", 9, "4");
        peqItem(coeff_, "coeff", 0x40, 0xFFFFFFFF);
        coeff_.initValue("factory", 0, "5").initValue("default", 0, "6");
        // The order of these binds is the registration order, which decides between items of equal
        // priority.
        bindAndWrite(gain_, 9, 0x1234);
        bindAndWrite(mode_, 11, 0x5);
        bindAndWrite(coeff_, 10, 0x12345678);
    }

    void TearDown() override {
        // The first entry spells out std::pair, which fixes the element type for the braced
        // entries after it. The type number is deduced as int, hence the cast.
        for (auto [type, item] : {std::pair{9, &gain_}, {11, &mode_}, {10, &coeff_}})
            session_.release(static_cast<std::int16_t>(type), *item);
        IniSetsTest::TearDown();
    }

    FakeItem gain_, mode_, coeff_;
};

TEST_F(ExportTest, PassesFollowThePrioritiesAndTheBoxNamesTheExport) {
    const std::string file = path("out.wini");
    ASSERT_EQ(exportWith("default", "", file).code, 0);
    const std::string doc = dir_.string() + "/doc.kolv";
    // The labels are 11 characters wide, so a box line has 3 + 11 + 2 + 103 + 2 = 121 characters,
    // the same as the slash and 120 stars that open the box.
    auto boxLine = [](const char* label, const std::string& text) {
        char line[200];
        std::snprintf(line, sizeof line, "*  %s: %-103s *\n", label, text.c_str());
        return std::string(line);
    };
    const std::string stars(120, '*');
    const std::string header = "#kolvdir \"%TEVO_SYMBOLDIR%\"\n/" + stars + "\n" + boxLine("Export from", doc) +
                               boxLine("Export to  ", file) + boxLine("IniSet     ", "default") + stars + "/\n" +
                               "#kolvfile \"doc.kolv\"\n";
    const std::string text = readFile(file);
    EXPECT_EQ(text.substr(0, header.size()), header);
    // Priority 0: gain and coeff in registration order; 3: gain again; 9: mode.
    EXPECT_EQ(linesStarting(file, "<WR ", 18), (std::vector<std::string>{"<WR PEQ.1.gain    ", "<WR PEQ.1.coeff   ",
                                                                         "<WR PEQ.1.gain    ", "<WR PEQ.1.mode    "}));
    // The exported value is the one the item holds, 0x1234, and not the value text "2" that
    // belongs to its priority 0.
    EXPECT_EQ(linesStarting(file, "<WR PEQ.1.gain").front(),
              symbolLine("PEQ.1.gain", " 0x1234") + " //gain , Range: h0..hffff");

    // An item with a set excluded by "-" is left out at that priority.
    ASSERT_EQ(exportWith("default,-factory", "", file).code, 0);
    // The exclusion works per priority. At 0, coeff is in both sets and drops out. gain is in
    // "factory" at 1, where "default" does not have it, so its lines at 0 and 3 stay.
    EXPECT_EQ(linesStarting(file, "<WR ", 18),
              (std::vector<std::string>{"<WR PEQ.1.gain    ", "<WR PEQ.1.gain    ", "<WR PEQ.1.mode    "}));
    ASSERT_EQ(exportWith("-default factory", "no_header", file).code, 0);
    EXPECT_EQ(readFile(file).substr(0, 18), "<WR PEQ.1.gain    ");
    // The reverse case: coeff has "default" at 0 as well and drops out, while gain has "factory"
    // alone at 1, which leaves one line.
    EXPECT_EQ(linesStarting(file, "<WR ").size(), 1u);

    // The header is left out whole; without names the set "all" is exported, which none has.
    ASSERT_EQ(exportWith("", "no_header", file).code, 0);
    EXPECT_EQ(readFile(file), "");
    ASSERT_EQ(exportWith("", "", file).code, 0);
    EXPECT_EQ(linesStarting(file, "*  IniSet     : all").size(), 1u);
    EXPECT_TRUE(linesStarting(file, "<WR").empty());
}

// A symbol file read before the item is bound (a "#kolvfile" of an import, a symbol folder)
// defines the symbol without ini sets: the bound item's own still select it for an export.
TEST_F(IniSetsTest, AnItemBoundAfterItsSymbolFileIsExportedByItsIniSets) {
    load();
    FakeItem symbols;
    symbols.name(path("doc.kolv").c_str());
    // This has to come before the bind of gain, so that the symbol is already known, without ini
    // sets, when the item arrives with its own.
    ASSERT_EQ(session_.use(21, symbols), 0);
    FakeItem gain;
    peqItem(gain, "gain", 0x34, 0xFFFF);
    gain.initValue("default", 3, "1");
    bindAndWrite(gain, 9, 0x1234);
    const std::string file = path("out.wini");
    ASSERT_EQ(exportWith("default", "no_header", file).code, 0);
    EXPECT_EQ(linesStarting(file, "<WR ", 18), std::vector<std::string>{"<WR PEQ.1.gain    "});
    session_.release(9, gain);
    session_.release(21, symbols);
}

TEST_F(ExportTest, TheI2cFormHoldsGeneratedCommandLines) {
    const std::string file = path("out.i2c");
    ASSERT_EQ(exportWith("factory", "no_header", file).code, 0);
    // Each item starts by selecting its module: 0x02 0x12 0x01 is module 0x0212, instance 1. The
    // 32-bit coeff, 0x12345678, then takes two lines, the upper half 0x12 0x34 with the address
    // 0x40 and the lower half 0x56 0x78 after it. gain fits in one.
    EXPECT_EQ(
        linesStarting(file, "", 38),
        (std::vector<std::string>{"<0x80 0x12 0xfe 0x02 0x12 0x01>    // ", "<0x80 0x12 0x20 0x40 0x12 0x34>    // ",
                                  "<0x80 0x12 0x00 0x00 0x56 0x78>    // ", "<0x80 0x12 0xfe 0x02 0x12 0x01>    // ",
                                  "<0x80 0x12 0x00 0x34 0x12 0x34>    // "}));
    EXPECT_EQ(linesStarting(file, "").front(),
              "<0x80 0x12 0xfe 0x02 0x12 0x01>    // PEQ.1.coeff                             : select module");
    // The extension is taken without regard to case.
    const std::string upper = path("OUT.I2C");
    ASSERT_EQ(exportWith("factory", "no_header", upper).code, 0);
    EXPECT_EQ(linesStarting(upper, ""), linesStarting(file, ""));
    // No import has lent the library the host's callbacks yet: nothing reached the device.
    host_.clearRecords();
    ASSERT_EQ(exportWith("factory", "no_header", file).code, 0);
    EXPECT_TRUE(host_.transfers().empty());
}

TEST_F(ExportTest, ModifiedResetAndNoFileWorkOnTheWrittenFlags) {
    FakeItem level;
    peqItem(level, "level", 0x38, 0xFFFF, "other.kolv");
    level.initValue("default", 0, "0");
    bindAndWrite(level, 9, 7);
    // Clears the written flag by hand, so that "modified" has an item to leave out.
    mode_.record()->reserved2 = 0;
    const std::string file = writeFile("out.wini", "kept\n");
    ASSERT_EQ(exportWith("default", "scope_allopen file_append modified reset no_header", file).code, 0);
    const std::string text = readFile(file);
    EXPECT_EQ(text.substr(0, 5), "kept\n");
    // The reset of the first pass leaves gain unmodified for its second priority.
    EXPECT_EQ(linesStarting(file, "<WR ", 18),
              (std::vector<std::string>{"<WR PEQ.1.gain    ", "<WR PEQ.1.coeff   ", "<WR PEQ.1.level   "}));
    for (FakeItem* item : {&gain_, &mode_, &coeff_, &level}) EXPECT_EQ(item->record()->reserved2, 0u);

    // No file, only the flags.
    gain_.record()->reserved2 = 1;
    const std::string none = path("none.wini");
    // The flag of gain was set again just above, so its return to 0 shows that "reset" works
    // without a file being written.
    ASSERT_EQ(exportWith("default", "file_no reset", none).code, 0);
    EXPECT_FALSE(std::filesystem::exists(none));
    EXPECT_EQ(gain_.record()->reserved2, 0u);
    session_.release(9, level);
}

TEST_F(ExportTest, ReleasedItemsAreExportedFromTheirCopiesAndForgotten) {
    const std::string doc = dir_.string() + "/doc.kolv";
    for (auto [type, item] : {std::pair{9, &gain_}, {11, &mode_}, {10, &coeff_}})
        session_.release(static_cast<std::int16_t>(type), *item);
    const std::string file = path("out.wini");
    // The export item's own document has no bound items any more: "this" exports none of them.
    ASSERT_EQ(exportWith("default", "no_header", file).code, 0);
    EXPECT_EQ(readFile(file), "");
    // The export item now belongs to another document, so the released items can only be found
    // through the path in the braces.
    ASSERT_EQ(exportWith("default", "no_header scope_selected{" + doc + "}", file, "elsewhere.kolv").code, 0);
    char coeff[128];
    // A 32-bit value has ten characters and no leading blank, so the symbol gets 40 instead of 43:
    // 4 + 40 + 1 + 10 + 1 = 56, the width of a 16-bit line. One cut length therefore removes the
    // comment from both kinds.
    std::snprintf(coeff, sizeof coeff, "<WR %-40s 0x%8.8x>", "PEQ.1.coeff", 0x12345678);
    EXPECT_EQ(linesStarting(file, "<WR ", std::string(coeff).size()),
              (std::vector<std::string>{symbolLine("PEQ.1.gain", " 0x1234"), coeff, symbolLine("PEQ.1.gain", " 0x1234"),
                                        symbolLine("PEQ.1.mode", " 0x0005")}));

    // "remove" forgets the document; an export of all documents still boxes it, with no items.
    ASSERT_EQ(exportWith("default", "remove scope_all", file).code, 0);
    // The registry knows a document by its path with "__" in front. The document itself stays
    // registered and just loses its items.
    EXPECT_TRUE(tevo::findDocument("__" + doc)->nodes.empty());
    ASSERT_EQ(exportWith("default", "scope_all", file).code, 0);
    EXPECT_EQ(linesStarting(file, "*  Export from: " + doc).size(), 1u);
    EXPECT_TRUE(linesStarting(file, "<WR").empty());
    // The items bind again with nothing to take over.
    for (auto [type, item] : {std::pair{9, &gain_}, {11, &mode_}, {10, &coeff_}}) {
        // Binding again also gives TearDown something to release.
        ASSERT_EQ(session_.use(static_cast<std::int16_t>(type), *item), 0);
        EXPECT_EQ(item->value32(), 0u);
    }
}

TEST_F(ExportTest, BadListsAndFilesThatFail) {
    std::string names;
    // Builds 49 names with blanks and commas in turn as separators. The list ends in a blank, so
    // the "y" added below is a 50th name and not part of the last one.
    for (int k = 0; k < 49; ++k) names += k % 2 ? "x," : "x ";
    EXPECT_EQ(exportWith(names, "", path("out.wini")).code, 0);
    Outcome outcome = exportWith(names + "y", "", path("out.wini"));
    EXPECT_EQ(outcome.code, 100);
    EXPECT_EQ(outcome.text, "TEVO.dal: more than 49 ini-set names");
    outcome = exportWith("default", "scope_selected{no end", path("out.wini"));
    EXPECT_EQ(outcome.code, 100);
    EXPECT_EQ(outcome.text, "TEVO.dal: scope_selected needs a {document path}");
    EXPECT_EQ(exportWith("default", "", "").code, 100);

    // A file that does not open is tried again for a second on the process clock.
    const std::uint64_t start = clock_.nowMs();
    const std::string missing = path("no/such/folder.wini");
    outcome = exportWith("default", "", missing);
    EXPECT_EQ(outcome.code, 2010);
    // The fixture's clock moves by exactly the retry time, so the length of the wait can be
    // checked to the millisecond.
    EXPECT_EQ(clock_.nowMs() - start, 1000u);
    // The message text before the path has 26 characters. A message that would pass 62 in all
    // leaves the path out, here for paths of more than 36 characters.
    EXPECT_EQ(outcome.text,
              missing.size() + 26 > 62 ? "TEVO.dal: Can't open file." : "TEVO.dal: Can't open file " + missing);

    // The host gives a field that holds words the number all ones, which has the ignore-errors
    // bit: option words are no such request, the failure stands.
    FakeItem words;
    words.side(0).name(missing).document(dir_.string(), "doc.kolv");
    words.from(0, "default").extra2(0xFFFFFFFF, "file_new");
    ASSERT_EQ(session_.use(20, words), 0);
    EXPECT_EQ(session_.write(20, words), 2010);
    session_.release(20, words);

    // This device opens normally and fails when data is written to it, which reaches the write
    // error instead of the open error.
    outcome = exportWith("default", "file_append", "/dev/full");
    EXPECT_EQ(outcome.code, 2010);
    EXPECT_EQ(outcome.text, "TEVO.dal: Can't write file /dev/full");
}

class ExportOnProcessorTest : public ExportTest {
protected:
    void SetUp() override {
        // The processor has to be attached before ExportTest::SetUp, because that already writes
        // the three items and their values must reach the registers.
        host_.attachDevice(&processor_);
        processor_.addModule({0x0212});
        processor_.setReg(0x0212, 1, 0, 0);
        ExportTest::SetUp();
        ::setenv("TEVO_SYMBOLDIR", dir_.c_str(), 1);
    }
    // Unsets the folder variable again, since the environment belongs to the process and would
    // carry over into later tests.
    void TearDown() override {
        ::unsetenv("TEVO_SYMBOLDIR");
        ExportTest::TearDown();
    }
    tevosim::TevoProcessor processor_;
};

TEST_F(ExportOnProcessorTest, AnExportImportsBackIntoTheSameWrites) {
    const std::uint16_t gain = *processor_.reg(0x0212, 1, 0x34);
    const std::uint16_t mode = *processor_.reg(0x0212, 1, 0x36);
    const std::uint16_t coeffLow = *processor_.reg(0x0212, 1, 0x40);
    const std::uint16_t coeffHigh = *processor_.reg(0x0212, 1, 0x42);
    // Makes sure that the writes of SetUp arrived. Without it the test could compare zeros with
    // zeros and still pass.
    EXPECT_EQ(gain, 0x1234);
    const std::string file = path("out.wini");
    ASSERT_EQ(exportWith("default", "", file).code, 0);

    // Clears the registers, so that the values found later can only come from the import. The
    // 32-bit coeff takes up two of them, 0x40 and 0x42.
    for (std::uint16_t address : {0x34, 0x36, 0x40, 0x42}) processor_.setReg(0x0212, 1, address, 0);
    host_.clearRecords();
    // An import uses the same item type as an export, 20, and differs by its side: 2 here, 0 in
    // exportWith.
    FakeItem import;
    import.side(2).name(file).document(dir_.string(), "doc.kolv");
    ASSERT_EQ(session_.use(20, import), 0);
    const std::int16_t code = session_.write(20, import);
    EXPECT_EQ(code, 0) << import.text();
    // The log is searched as well as the code, so an error that the import merely logs also fails
    // the test.
    for (const std::string& text : host_.hostTexts(kolv::HCB_LOG_COMMENT))
        EXPECT_EQ(text.find("Error"), std::string::npos) << text;
    EXPECT_EQ(processor_.reg(0x0212, 1, 0x34), gain);
    EXPECT_EQ(processor_.reg(0x0212, 1, 0x36), mode);
    EXPECT_EQ(processor_.reg(0x0212, 1, 0x40), coeffLow);
    EXPECT_EQ(processor_.reg(0x0212, 1, 0x42), coeffHigh);
    session_.release(20, import);

    // The command-line form writes the values as it exports them, once the host's callbacks are
    // latched by the import.
    for (std::uint16_t address : {0x34, 0x36, 0x40, 0x42}) processor_.setReg(0x0212, 1, address, 0);
    // This must follow the import. The same kind of export made no transfers in the test of the
    // i2c form, where no import had run before it.
    ASSERT_EQ(exportWith("default", "", path("out.i2c")).code, 0);
    EXPECT_EQ(processor_.reg(0x0212, 1, 0x34), gain);
    EXPECT_EQ(processor_.reg(0x0212, 1, 0x40), coeffLow);
}

}  // namespace
}  // namespace tevo_test
