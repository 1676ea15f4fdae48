// Kolvane's settings: the newer registry key wins, the profile file is the fallback, "none" is
// what callers get for a value that is set nowhere, and only HKEY_CURRENT_USER is ever written.
#include "kolvane/framework/services/settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/win/settings_store.h"
#include "testing/support/hermetic_env.h"

namespace {

constexpr const char* kSection = "I2CBusDriver32";
// The tests write to this key directly to set up states that writeSetting does not produce, such
// as machine values, chosen write times and odd value types.
const std::string kKey = std::string(kolv::kSettingsKeyPath) + "\\" + kSection;

// The tests count on a fresh environment each time: several of them expect a missing key or
// profile file before anything is stored.
class SettingsTest : public ::testing::Test {
protected:
    // Stores raw bytes as a value of the section's key and stamps the key's write time (0: now).
    void store(win::Hive hive, const char* name, win::ValueType type, const std::string& bytes, uint64_t time = 0) {
        // A failed ASSERT leaves just this helper, not the calling test, which then goes on to its
        // own checks.
        win::RegKey key;
        ASSERT_EQ(win::RegKey::create(hive, kKey, key), 0);
        ASSERT_EQ(key.setValue(name, type, bytes.data(), bytes.size()), 0);
        // The stamp comes after setValue, because storing a value sets the key's time to the
        // present.
        if (time) {
            ASSERT_EQ(key.setLastWriteTime(time), 0);
        }
    }
    void storeText(win::Hive hive, const char* name, const std::string& text, uint64_t time = 0) {
        // The terminator is part of the stored bytes, so "user.so" takes 8. Without it the value
        // would not count, as the first case of ValuesThatDoNotCountFallThroughToTheProfile shows.
        store(hive, name, win::ValueType::Sz, text + '\0', time);
    }
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next read. Binary mode keeps the line ends as given.
    void profile(const std::string& text) { std::ofstream(env_.path("windows/kolv.ini"), std::ios::binary) << text; }
    // The default is a word that no test stores, which keeps "not set" apart from "set to an empty
    // text".
    std::string read(const char* key, const char* def = "none", const char* section = kSection) {
        return kolv::readSettingText(section, key, def);
    }

    kolvtest::HermeticEnvironment env_;
};

TEST_F(SettingsTest, NewerKeyWinsAndEqualTimesKeepTheUserValue) {
    struct Case {
        const char* label;
        uint64_t userTime;     // 0: not stored under HKEY_CURRENT_USER
        uint64_t machineTime;  // 0: not stored under HKEY_LOCAL_MACHINE
        const char* expected;
    };
    // What counts is which time is larger, by however little: 1001 beats 1000, while a tie goes to
    // the user value.
    const Case cases[] = {
        {"user only", 1000, 0, "user.so"},
        {"machine only", 0, 1000, "machine.so"},
        {"equal times", 1000, 1000, "user.so"},
        {"machine written later", 1000, 1001, "machine.so"},
        {"user written later", 2000, 1000, "user.so"},
        {"neither: the profile", 0, 0, "profile.so"},
    };
    // The profile is there in every case, so the first five also show that a registry value hides
    // it.
    profile("[I2CBusDriver32]\r\nI2C = profile.so\r\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Both hives are emptied, or a value and its time from the case before would still take
        // part in the comparison.
        std::filesystem::remove_all(env_.path("hkcu"));
        std::filesystem::remove_all(env_.path("hklm"));
        if (c.userTime) {
            storeText(win::Hive::CurrentUser, "I2C", "user.so", c.userTime);
        }
        if (c.machineTime) {
            storeText(win::Hive::LocalMachine, "I2C", "machine.so", c.machineTime);
        }
        EXPECT_EQ(read("I2C"), c.expected);
    }
}

TEST_F(SettingsTest, ProfileIsTheFallbackAndAnEmptyProfileValueGivesTheDefault) {
    // Section and key names are written in another case than the reads use, and the lines end in a
    // bare newline, where the test above has CR LF and spaces around the equals sign.
    profile("[i2cbusdriver32]\nI2CCOMPORT=3\nI2CLPTDELAY=\n[LOGWINDOW]\nLOGLINES=500\n");
    EXPECT_EQ(read("i2ccomport", "1"), "3");
    EXPECT_EQ(read("I2CLPTDELAY"), "none");
    // An empty profile value counts as not set, so the result is whatever default the caller
    // passes, here an empty one.
    EXPECT_EQ(read("I2CLPTDELAY", ""), "");
    EXPECT_EQ(read("FASTREADS"), "none");
    EXPECT_EQ(read("LOGLINES", "none", "LogWindow"), "500");
    EXPECT_EQ(read("LOGLINES", "none", "RecentFiles"), "none");

    // A registry value, even an empty one, comes before the profile.
    storeText(win::Hive::CurrentUser, "I2CCOMPORT", "");
    EXPECT_EQ(read("I2CCOMPORT", "1"), "");
}

TEST_F(SettingsTest, ValuesThatDoNotCountFallThroughToTheProfile) {
    profile("[I2CBusDriver32]\nI2C=from profile\n");
    // The limit is 1000 bytes with the terminator: 999 characters just fit. One more makes 1001
    // bytes, and the value is then passed over, not cut.
    const std::string longest(999, 'p');
    struct Case {
        const char* label;
        win::ValueType type;
        std::string bytes;
        std::string expected;
    };
    // The lengths are given explicitly where the bytes contain zeros, since a plain literal would
    // end at the first one. The expandable text is 14 characters plus its terminator, hence 15.
    const Case cases[] = {
        {"stored without a terminator", win::ValueType::Sz, "kolvusb.so", "from profile"},
        {"a number", win::ValueType::Dword, std::string("\1\0\0\0", 4), "from profile"},
        {"expandable, read as it is", win::ValueType::ExpandSz, std::string("%WINDIR%\\x.dll\0", 15),
         "%WINDIR%\\x.dll"},
        {"999 characters", win::ValueType::Sz, longest + '\0', longest},
        {"1000 characters", win::ValueType::Sz, longest + "p" + '\0', "from profile"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case replaces the value of the one before under the same name, so nothing has to be
        // removed in between.
        store(win::Hive::CurrentUser, "I2C", c.type, c.bytes);
        EXPECT_EQ(read("I2C"), c.expected);
    }
}

TEST_F(SettingsTest, WrittenValueReadsBackUnderAnyCaseEvenOverAnOlderMachineValue) {
    // The machine value is dated one unit back so that the write below is the newer one. With a
    // later date it would win, and the value just written could not be read back.
    storeText(win::Hive::LocalMachine, "I2CDEFAULTINTERFACE", "I2C LPT", win::currentWriteTime() - 1);
    ASSERT_EQ(kolv::writeSetting("I2CBUSDRIVER32", "i2cdefaultinterface", "Interface DLL"), 0);
    EXPECT_EQ(read("I2CDefaultInterface"), "Interface DLL");
    // The machine value is never touched, and nothing goes into the profile.
    EXPECT_EQ(win::readStringValue(win::Hive::LocalMachine, kKey, "I2CDEFAULTINTERFACE", 1000), "I2C LPT");
    EXPECT_FALSE(std::filesystem::exists(env_.path("windows/kolv.ini")));

    // An empty text is stored as a real value and reads back as empty, unlike an empty entry in
    // the profile.
    ASSERT_EQ(kolv::writeSetting("APPLICATION", "USEMULTIDOCGUI", ""), 0);
    EXPECT_EQ(read("USEMULTIDOCGUI", "none", "application"), "");
}

TEST_F(SettingsTest, NullValueIsRefusedAndWritesNothing) {
    EXPECT_EQ(kolv::writeSetting("RecentFiles", "File0", nullptr), 13);
    win::RegKey key;
    // Not even the parent key exists afterwards, so the refusal comes before any key is created.
    EXPECT_EQ(win::RegKey::open(win::Hive::CurrentUser, kolv::kSettingsKeyPath, key), ENOENT);
    EXPECT_EQ(kolv::writeSetting(nullptr, "File0", "x"), EINVAL);
}

TEST_F(SettingsTest, BufferIsCutAndAlwaysTerminated) {
    storeText(win::Hive::CurrentUser, "I2C", "kolvusb.so");
    char buffer[8] = "xxxxxxx";
    // The size includes the terminator: 4 leaves room for three characters, and a default is cut
    // in the same way as a stored value.
    kolv::readSetting(kSection, "I2C", "none", buffer, 4);
    EXPECT_STREQ(buffer, "kol");
    kolv::readSetting(kSection, "Missing", "default", buffer, 4);
    EXPECT_STREQ(buffer, "def");
    kolv::readSetting(kSection, "I2C", "none", buffer, 1);
    EXPECT_STREQ(buffer, "");
    std::strcpy(buffer, "keep");
    // With size 0 there is no room even for the terminator, so the buffer keeps its old content.
    kolv::readSetting(kSection, "I2C", "none", buffer, 0);
    EXPECT_STREQ(buffer, "keep");
    kolv::readSetting(kSection, "I2C", "none", nullptr, 8);  // nothing to write into
}

TEST_F(SettingsTest, CorruptOrUnreadableHiveFilesGiveTheDefault) {
    storeText(win::Hive::CurrentUser, "LOGLINES", "500");
    // The hive keeps each key in a folder with a lower-case name, which is why this path differs
    // in case from kKey.
    const std::string file = env_.path("hkcu/software/tarvelin/tevo tools/kolvane/i2cbusdriver32/key.reg");
    ASSERT_TRUE(std::filesystem::exists(file));
    // The file is overwritten, not removed, so the reader meets content it cannot use and must
    // still fall back to the default.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "KOLVREG 1\npath\t\x01\n";
    EXPECT_EQ(read("LOGLINES"), "none");
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);  // a folder where the file should be
    EXPECT_EQ(read("LOGLINES"), "none");
}

}  // namespace
