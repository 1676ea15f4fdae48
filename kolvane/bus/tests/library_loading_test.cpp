// Loading data libraries: the program folder and its "dal" subfolder, the "-L" folder, the load
// steps and status texts of libraries that fail, and the lookups and lists over the chain.
#include <unistd.h>

#include <fstream>

#include "kolvane/bus/tests/bus_test_support.h"
#include "kolvane/framework/services/error_codes.h"
#include "platform/kit/app.h"

namespace {

using bustest::dalFixture;
using kolv::DataTypeList;

// One call of the about-line callback, kept as strings because the string_view arguments need not
// outlive the call. The defaulted comparison lets whole vectors be compared.
struct AboutLine {
    std::string kind, file, status;
    bool operator==(const AboutLine&) const = default;
};
// Lets GoogleTest print the fields when a comparison fails, instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const AboutLine& line) {
    return out << "{" << line.kind << "|" << line.file << "|" << line.status << "}";
}

// Builds folders of library files, loads them and compares the resulting chain and the reported
// about lines with what is expected. The chain is reached through the global gDataTypeLists, and
// its order matters because lookups and list positions follow it.
class LibraryLoading : public bustest::BusTest {
protected:
    // The returned function holds this fixture's pointer, so it must not be called after the test.
    // It appends and never clears, so lines from several loads add up.
    kolv::AboutLineFn collect() {
        return [this](std::string_view kind, std::string_view file, std::string_view status) {
            about.push_back({std::string(kind), std::string(file), std::string(status)});
        };
    }
    // Walks the chain from its head, so the result gives the load order and includes libraries
    // that failed to load.
    std::vector<std::string> chainFiles() const {
        std::vector<std::string> files;
        for (DataTypeList* record = kolv::gDataTypeLists.get(); record != nullptr; record = record->next()) {
            files.push_back(record->fileName());
        }
        return files;
    }
    // The temporary stream closes at the end of the statement, so the text is in the file before a
    // load looks at it.
    static void writeText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

    std::vector<AboutLine> about;
};

TEST_F(LibraryLoading, WithoutLTheProgramFolderThenItsDalSubfolder) {
    const std::string program = folder("prog");
    const std::string sub = folder("prog/dal");
    copyInto(dalFixture("fixture.dal"), program, "first.dal");
    // The upper-case extension shows that the match on ".dal" ignores case; readme.txt below must
    // be passed over.
    copyInto(dalFixture("underscore.dal"), sub, "SECOND.DAL");
    writeText(program + "/readme.txt", "not a library");

    EXPECT_TRUE(kolv::loadDataLibraries(program, false, collect()));
    // The built-in library comes first, then the program folder, then its subfolder. The about
    // lines collected during loading cover only the two files.
    EXPECT_EQ(chainFiles(), (std::vector<std::string>{"Default Lib", "first.dal", "SECOND.DAL"}));
    EXPECT_EQ(kolv::gDefaultLibList, kolv::gDataTypeLists.get());
    EXPECT_EQ(about, (std::vector<AboutLine>{
                         {"FIXT", "first.dal", "Fixture 2.0 for 4.3.2, loaded"},
                         // only underscored exports, and no version export: the host's text stays
                         {"FIXT", "SECOND.DAL", "4.3.2, loaded"},
                     }));

    // A second start-up leaves the chain alone.
    EXPECT_FALSE(kolv::loadDataLibraries(program, false));
    EXPECT_EQ(chainFiles().size(), 3u);
}

TEST_F(LibraryLoading, WithLOnlyTheGivenFolder) {
    const std::string program = folder("prog");
    const std::string libraries = folder("libs");
    // Exists only to hold a valid library that must not be loaded: with a given folder, neither
    // its "dal" subfolder nor the program folder is searched.
    folder("libs/dal");
    copyInto(dalFixture("fixture.dal"), program, "program.dal");
    copyInto(dalFixture("fixture.dal"), libraries, "chosen.dal");
    copyInto(dalFixture("fixture.dal"), libraries + "/dal", "skipped.dal");

    EXPECT_TRUE(kolv::loadDataLibraries(libraries, true));
    EXPECT_EQ(chainFiles(), (std::vector<std::string>{"Default Lib", "chosen.dal"}));
}

TEST_F(LibraryLoading, BrokenLibrariesStayListedWithTheirReasonAndAreSkippedByLookups) {
    const std::string dir = folder("broken");
    // A name that is nothing but the extension still counts as a library file.
    writeText(dir + "/.dal", "no library");
    writeText(dir + "/junk.dal", "no library either");
    copyInto(dalFixture("no_release.dal"), dir, "no_release.dal");
    copyInto(dalFixture("no_types.dal"), dir, "no_types.dal");
    copyInto(dalFixture("types_fail.dal"), dir, "types_fail.dal");
    copyInto(dalFixture("types_102.dal"), dir, "types_102.dal");

    // Called directly rather than through loadDataLibraries, so no built-in library heads the
    // chain and its first record is ".dal".
    DataTypeList::loadDirectory(dir, collect());
    struct Expected {
        const char* file;
        bool loaded;
        kolv::ErrorCode error;
        // The step at which loading ended. Step 11 alone does not mean success: types_102.dal ends
        // there loaded, types_fail.dal ends there with an error.
        int step;
        const char* status;  // exact, or the start of it for a load failure
    } expected[] = {
        {".dal", false, kolv::ERR_SYSTEM, 1, "Not loaded: "},
        {"junk.dal", false, kolv::ERR_SYSTEM, 1, "Not loaded: "},
        {"no_release.dal", false, kolv::ERR_MISSING_EXPORT, 9, "Not loaded: Error: 9"},
        {"no_types.dal", false, kolv::ERR_INVALID_PARAMETER, 10, "Not loaded: Error: 10"},
        {"types_102.dal", true, 0, 11, ""},
        {"types_fail.dal", false, kolv::ERR_DAL, 11, "Not loaded: Error: 11"},
    };
    // The order is by name, not by creation: types_fail.dal was copied before types_102.dal but
    // comes after it.
    ASSERT_EQ(chainFiles(), (std::vector<std::string>{".dal", "junk.dal", "no_release.dal", "no_types.dal",
                                                      "types_102.dal", "types_fail.dal"}));
    DataTypeList* record = kolv::gDataTypeLists.get();
    for (const Expected& e : expected) {
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->loaded(), e.loaded) << e.file;
        EXPECT_EQ(record->loadError(), e.error) << e.file;
        EXPECT_EQ(record->loadStep(), e.step) << e.file;
        if (e.step == 1) {
            // The loader's own reason, in the sentence form.
            EXPECT_EQ(record->status().rfind(e.status, 0), 0u) << record->status();
            // The loader's wording varies by system, so only the frame is checked. "Not loaded: ."
            // has 13 characters, so a longer status holds at least one character of reason.
            EXPECT_GT(record->status().size(), std::string("Not loaded: .").size()) << record->status();
            EXPECT_EQ(record->status().back(), '.');
            // The file never opened, so its code could not be asked and the wildcard stays, which
            // about lines show as "****".
            EXPECT_EQ(record->libType(), kolv::FOURCC_ANY);
        } else {
            EXPECT_EQ(record->status(), e.status) << e.file;
        }
        // A failed library stays in the chain as a record, but it offers no types and refuses
        // calls without running library code.
        if (!e.loaded) {
            EXPECT_EQ(record->typeCount(), 0) << e.file;
            kolv::ItemRecord item{};
            EXPECT_EQ(record->use(0, &item), kolv::ERR_INVALID_DRIVER) << e.file;
        }
        record = record->next();
    }
    EXPECT_EQ(about.size(), 6u);
    // The library's code is asked only once its exports are all there.
    EXPECT_EQ(about[2], (AboutLine{"****", "no_release.dal", "4.3.2, Not loaded: Error: 9"}));
    // This library has its exports and so gives its code, although loading it fails one step
    // later, at 10.
    EXPECT_EQ(about[3].kind, "FIXT");

    // Preset to a value the lookup cannot give, so the 0 below must have been written by it.
    std::uint16_t index = 99;
    // The search passes the four failed records ahead of types_102.dal instead of stopping at the
    // first.
    EXPECT_EQ(DataTypeList::findTypeByName("Fixture Register", &index)->fileName(), "types_102.dal");
    EXPECT_EQ(index, 0);
}

TEST_F(LibraryLoading, FolderWithoutLibrariesAddsNothingAndKeepsTheCurrentFolder) {
    const std::string dir = folder("empty");
    writeText(dir + "/dal", "a file named like the subfolder");
    char before[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    DataTypeList::loadDirectory(dir);
    DataTypeList::loadDirectory(hermetic.path("missing"));
    // Neither the folder without libraries nor the missing one leaves a record behind, so the
    // chain head stays null.
    EXPECT_EQ(kolv::gDataTypeLists, nullptr);
    char after[4096];
    ASSERT_NE(getcwd(after, sizeof after), nullptr);
    EXPECT_STREQ(before, after);
}

// Adds the fixture library behind the built-in one, giving library numbers 0 and 1 in the lists.
// Its types are Register 0, Callback 1, Hidden 2 and Control 3. The hidden one makes real indexes
// and list positions differ.
class ChainLookups : public LibraryLoading {
protected:
    void SetUp() override {
        LibraryLoading::SetUp();
        fixture = loadFixtureLibrary();
        ASSERT_NE(fixture, nullptr);
    }
    DataTypeList* fixture = nullptr;
};

TEST_F(ChainLookups, TypesAreFoundByNameWithoutCaseAndByCodeHiddenOnesToo) {
    std::uint16_t index = 0;
    EXPECT_EQ(DataTypeList::findTypeByName("fixture REGISTER", &index), fixture);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(DataTypeList::findTypeByName("Fixture Hidden", &index), fixture);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(DataTypeList::findTypeByName("Comment", &index), kolv::gDefaultLibList);
    EXPECT_EQ(index, 0);
    // A name that is not found sets the index to 0, which is also a valid type, so only the null
    // pointer tells the failure. The lookup by code writes kNoTypeIndex instead.
    index = 5;
    EXPECT_EQ(DataTypeList::findTypeByName("No Such Type", &index), nullptr);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(DataTypeList::findTypeByCode(kolv::fourcc("FCTL"), &index), fixture);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(DataTypeList::findTypeByCode(kolv::fourcc("NONE"), &index), nullptr);
    EXPECT_EQ(index, kolv::kNoTypeIndex);
    EXPECT_EQ(fixture->getTypeName(1), "Fixture Callback");
    // Index 4 is one past the last type and gives an empty name.
    EXPECT_EQ(fixture->getTypeName(4), "");
}

TEST_F(ChainLookups, TypeListsShowVisibleTypesAndMapChoicesBackToRealIndexes) {
    EXPECT_EQ(DataTypeList::libraryListEntries(), (std::vector<std::string>{"All DALs", "Default Lib", "Fixture Lib"}));
    const std::vector<std::string> all{"Comment",          "8-Bit I2C Register", "Picture from File", "Launch a File",
                                       "Fixture Register", "Fixture Callback",   "Fixture Control"};
    // The index goes in as the library's real type index and comes back as a list position. The
    // built-in library fills positions 0 to 3, Register and Callback take 4 and 5, the hidden type
    // is skipped, and so Control, real index 3, lands on 6.
    std::uint16_t index = 3;  // "Fixture Control"
    kolv::TypeListing listing = DataTypeList::listTypes(kolv::kAllLibraries, fixture, &index);
    EXPECT_EQ(listing.names, all);
    EXPECT_EQ(listing.selected, 6);
    EXPECT_EQ(index, 6);
    index = 2;  // hidden
    listing = DataTypeList::listTypes(kolv::kAllLibraries, fixture, &index);
    EXPECT_EQ(listing.selected, 0);
    EXPECT_EQ(index, kolv::kNoTypeIndex);

    // Set again because the call before overwrote it. Listed alone, the fixture's visible types
    // start at 0, so Control is at position 2.
    index = 3;
    listing = DataTypeList::listTypes(1, fixture, &index);
    EXPECT_EQ(listing.names, (std::vector<std::string>{"Fixture Register", "Fixture Callback", "Fixture Control"}));
    EXPECT_EQ(listing.selected, 2);
    EXPECT_EQ(index, 2);
    index = 2;  // hidden: the list starts over
    EXPECT_EQ(DataTypeList::listTypes(1, fixture, &index).selected, 0);
    // With a single library a hidden type falls back to position 0, whereas the list of all
    // libraries gives kNoTypeIndex.
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(DataTypeList::listTypes(kolv::kNoLibraries, fixture, &index).names.empty());

    // The way back from a list position to a real index. Position 6 in the full list, less the
    // four built-in types, is 2, the fixture's third visible type, which is real index 3 once the
    // hidden one is counted.
    struct Choice {
        std::uint16_t library, listIndex;
        const DataTypeList* expected;
        std::uint16_t real;
    } choices[] = {
        {kolv::kAllLibraries, 6, fixture, 3},
        {kolv::kAllLibraries, 1, kolv::gDefaultLibList, 1},
        {1, 2, fixture, 3},
        {1, 9, fixture, 0},  // out of range
        {0, 3, kolv::gDefaultLibList, 3},
    };
    for (const Choice& c : choices) {
        // A copy, because the call replaces the list position with the real index.
        std::uint16_t chosen = c.listIndex;
        EXPECT_EQ(DataTypeList::findByListIndex(c.library, &chosen), c.expected) << c.library << "/" << c.listIndex;
        EXPECT_EQ(chosen, c.real) << c.library << "/" << c.listIndex;
    }
    // The full list has seven entries, positions 0 to 6, so 7 is the first beyond it and gives
    // null. A single library falls back to its type 0 instead, as the case with 9 shows.
    std::uint16_t beyond = 7;
    EXPECT_EQ(DataTypeList::findByListIndex(kolv::kAllLibraries, &beyond), nullptr);
    // Only libraries 0 and 1 exist, so the result is null whatever the index holds by now.
    EXPECT_EQ(DataTypeList::findByListIndex(2, &beyond), nullptr);

    // The same into a list control.
    kit::WindowDef def;
    def.controls = {{kit::ControlType::listBox,
                     3,
                     kit::Rect::sized(kit::Left{0}, kit::Top{0}, kit::Width{100}, kit::Height{100}),
                     "",
                     0,
                     {}}};
    kit::Window* window = app->createWindow(def, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    index = 1;
    // Real index 1 is Callback, which follows four built-in types and Register, hence the selected
    // entry 5.
    DataTypeList::fillTypeList(*window->control(3), kolv::kAllLibraries, fixture, &index);
    EXPECT_EQ(window->control(3)->entries(), all);
    EXPECT_EQ(window->control(3)->selected(), 5);
}

TEST_F(ChainLookups, InfoGivesDisplayCodesWhateverTheLibraryAnswers) {
    std::uint32_t codes[4] = {};
    // The fixture answers 2010 when asked for neither labels nor format.
    EXPECT_EQ(fixture->info(2, nullptr, nullptr, nullptr), kolv::ERR_DAL);
    // The same hidden type as in the call above; asking for display codes is what turns the
    // library's refusal into success.
    EXPECT_EQ(fixture->info(2, nullptr, codes, nullptr), 0);
    EXPECT_EQ(codes[0], kolv::DISPLAY_CODE_NONE);  // "HIDE" is given as "None"
    EXPECT_EQ(fixture->info(0, nullptr, codes, nullptr), 0);
    EXPECT_EQ(codes[0], kolv::DISPLAY_CODE_ALL);
    // Out of range: no codes, the library's answer.
    EXPECT_EQ(fixture->info(9, nullptr, codes, nullptr), kolv::ERR_INVALID_PARAMETER);

    kolv::InfoLabels labels{};
    labels.allowRead = labels.allowWrite = 1;
    std::uint32_t format = 0;
    EXPECT_EQ(fixture->info(0, &labels, codes, &format), 0);
    EXPECT_STREQ(labels.fromLabel, "Device:");
    EXPECT_EQ(format, 0x01070801u);
}

TEST_F(ChainLookups, AboutLinesNameEveryLibraryWithItsStatus) {
    // Walks the finished chain, so the built-in library is listed too. The kinds carry four
    // trailing spaces here, unlike those reported during loading.
    kolv::DataTypeList::addAboutLines(collect());
    EXPECT_EQ(about, (std::vector<AboutLine>{
                         {"built-in    ", "Default Lib", "Version 1.1.1, loaded"},
                         {"FIXT    ", "fixture.dal", "Fixture 2.0 for 4.3.2, loaded"},
                     }));
}

}  // namespace
