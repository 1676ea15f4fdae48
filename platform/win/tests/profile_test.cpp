// Profile file reading with the Windows semantics.
#include "platform/win/profile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/support/hermetic_env.h"

namespace {

// Gives each test its own environment and writes profile files into that environment's Windows
// folder, where bare names are looked up.
class ProfileTest : public ::testing::Test {
protected:
    void write(const std::string& name, const std::string& text) {
        std::ofstream(env_.path("windows/" + name), std::ios::binary) << text;
    }
    // The value through the buffer interface, and the count it returned.
    std::pair<std::string, uint32_t> get(const char* section, const char* key, const char* def, uint32_t size = 256,
                                         const char* file = "kolv.ini") {
        // Filled beforehand so that a call that writes nothing is noticed. The size passed on must
        // not exceed these 256 bytes.
        char buffer[256] = "untouched";
        const uint32_t count = win::getPrivateProfileString(section, key, def, buffer, size, file);
        return {buffer, count};
    }

    kolvtest::HermeticEnvironment env_;
};

TEST_F(ProfileTest, ReadsKeysOfSectionsWithTheUsualRules) {
    // The file sets traps for the reader: a byte order mark before the first section, the same key
    // in an earlier section, a comment containing "=", blanks around names and values, and both
    // kinds of line end.
    write("kolv.ini",
          "\xEF\xBB\xBF[Other]\r\nI2C=wrong\r\n"
          "; a comment = not a key\r\n"
          "  [ I2CBusDriver32 ]  \r\n"
          "  i2c  =  lib/kolvusb.so  \r\n"
          "I2CCOMPORT=\"3\"\n"
          "Quoted=' kept inside '\n"
          "Empty=\n"
          "Bare\n"
          "Mixed=\"a'\n"
          "Dup=first\n"
          "Dup=second\n"
          "[APPLICATION]\n"
          "USEMULTIDOCGUI=yes");  // last line without an end of line
    struct Case {
        const char* section;
        const char* key;
        const char* def;
        const char* expected;
    };
    // Quotes come off only as a matching pair, and blanks inside them stay; "a' is kept whole. The
    // first of two equal keys wins. A key with nothing after it gives an empty string, not the
    // default. The default loses its trailing blanks, and a null default counts as empty.
    const Case cases[] = {
        {"i2cbusdriver32", "I2C", "none", "lib/kolvusb.so"},
        {"I2CBusDriver32", "i2ccomport", "1", "3"},
        {"I2CBusDriver32", "Quoted", "", " kept inside "},
        {"I2CBusDriver32", "Empty", "none", ""},
        {"I2CBusDriver32", "Bare", "none", ""},
        {"I2CBusDriver32", "Mixed", "", "\"a'"},
        {"I2CBusDriver32", "Dup", "", "first"},
        {"I2CBusDriver32", "USEMULTIDOCGUI", "none", "none"},
        {"APPLICATION", "USEMULTIDOCGUI", "none", "yes"},
        {"I2CBusDriver32", "; a comment", "none", "none"},
        {"Missing", "I2C", "none  ", "none"},
        {"I2CBusDriver32", "Missing", nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        const auto [text, count] = get(c.section, c.key, c.def);
        EXPECT_EQ(text, c.expected);
        // The count leaves out the terminator, so a caller can't tell an empty value from an empty
        // default by it.
        EXPECT_EQ(count, std::string(c.expected).size());
    }
}

TEST_F(ProfileTest, CutsToTheBufferAndCountsWhatItCopied) {
    write("kolv.ini", "[S]\nK=abcdefgh\n");
    // The size includes the terminator: 5 leaves room for "abcd" and a count of 4, and 1 leaves
    // room for the terminator alone. The default is cut in the same way, 8 giving the seven
    // characters of "default".
    EXPECT_EQ(get("S", "K", "", 5), std::make_pair(std::string("abcd"), 4u));
    EXPECT_EQ(get("S", "K", "", 1), std::make_pair(std::string(""), 0u));
    EXPECT_EQ(get("S", "Missing", "defaultdefault", 8), std::make_pair(std::string("default"), 7u));
    // With size 0 there is no room even for a terminator, so the buffer must stay as it was. A
    // null buffer also gives 0, whatever size is claimed for it.
    char untouched[4] = "abc";
    EXPECT_EQ(win::getPrivateProfileString("S", "K", "", untouched, 0, "kolv.ini"), 0u);
    EXPECT_STREQ(untouched, "abc");
    EXPECT_EQ(win::getPrivateProfileString("S", "K", "", nullptr, 10, "kolv.ini"), 0u);
}

TEST_F(ProfileTest, BareNamesAreFoundInTheWindowsFolderWithoutCase) {
    // Stored in capitals and asked for in small letters; profilePath() returns the spelling found
    // on disk.
    write("I2CDLL.INI", "[I2CBusDriver32]\nI2C=x.so\n");
    EXPECT_EQ(get("I2CBusDriver32", "I2C", "none", 256, "i2cdll.ini").first, "x.so");
    EXPECT_EQ(win::profilePath("i2cdll.ini"), env_.path("windows/I2CDLL.INI"));
    // A path with "\" separators is read as a path, not looked for in the Windows folder.
    std::filesystem::create_directories(env_.path("elsewhere"));
    std::ofstream(env_.path("elsewhere/p.ini")) << "[S]\nK=v\n";
    const std::string windowsStyle = env_.path("elsewhere") + "\\p.ini";
    EXPECT_EQ(get("S", "K", "", 256, windowsStyle.c_str()).first, "v");
}

TEST_F(ProfileTest, MissingOrOversizedFilesGiveTheDefault) {
    EXPECT_EQ(get("S", "K", "none").first, "none");
    // The key stands at the very start, but the padding takes the file 8 bytes over the limit. The
    // file is then ignored as a whole, not read up to the limit.
    write("kolv.ini", "[S]\nK=v\n" + std::string(win::kMaxProfileFileSize, ';'));
    EXPECT_EQ(get("S", "K", "none").first, "none");
    // A folder under the requested name counts as a missing file.
    std::filesystem::create_directories(env_.path("windows/dir.ini"));
    EXPECT_EQ(get("S", "K", "none", 256, "dir.ini").first, "none");
}

}  // namespace
