// The registry kept as files: names without case, exact value bytes, write times and the newest-key
// rule, corrupt files, atomic replacement and writers in two processes.
#include "platform/win/settings_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/win/atomic_file.h"
#include "platform/win/process.h"
#include "testing/support/hermetic_env.h"

namespace {

// The key shared by most tests here. Its mixed case and the blank in one of its names matter,
// because keyFile() expects the folders in small letters with the blank kept.
constexpr const char* kKey = "SOFTWARE\\TARVELIN\\Tevo Tools\\Kolvane\\I2CBusDriver32";

// Reads in binary so that files can be compared byte for byte; a file that can't be opened gives
// empty text.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each part of the key's name is a folder in small letters, and the values lie in key.reg inside
// the last one. This must match the layout of the store, because tests damage and compare the file
// at this path directly.
std::string keyFile(const kolvtest::HermeticEnvironment& env) {
    return env.path("hkcu/software/tarvelin/tevo tools/kolvane/i2cbusdriver32/key.reg");
}

class SettingsStoreTest : public ::testing::Test {
protected:
    // Stores raw bytes under a hive and gives the key the write time asked for (0: leave it).
    void store(win::Hive hive, const std::string& name, win::ValueType type, const std::string& bytes,
               uint64_t time = 0) {
        win::RegKey key;
        ASSERT_EQ(win::RegKey::create(hive, kKey, key), 0);
        ASSERT_EQ(key.setValue(name, type, bytes.data(), bytes.size()), 0);
        // Stamped after the value is set: writing a value raises the key's time, so a stamp made
        // earlier would be lost.
        if (time) {
            ASSERT_EQ(key.setLastWriteTime(time), 0);
        }
    }

    // A new fixture object is made for each test, so no keys carry over from one test to the next.
    kolvtest::HermeticEnvironment env_;
};

TEST_F(SettingsStoreTest, WrittenValueReadsBackUnderAnyCaseOfKeyAndValueNames) {
    win::RegKey key;
    ASSERT_EQ(win::RegKey::create(win::Hive::CurrentUser, kKey, key), 0);
    ASSERT_EQ(key.setString("I2C", "/opt/lib/kolvusb.so"), 0);
    uint64_t first = 0;
    ASSERT_EQ(key.lastWriteTime(first), 0);
    // The same value under another case, so this replaces it and adds no second one. The tab, line
    // feed and percent sign all have a meaning in the key file and must survive being stored
    // there.
    ASSERT_EQ(key.setString("i2c", "two\tlines\nand 100% \xC3\xA9"), 0);
    uint64_t second = 0;
    ASSERT_EQ(key.lastWriteTime(second), 0);
    // Strictly later, even when both writes fall within one tick of the clock. The choice between
    // the two hives depends on this order.
    EXPECT_GT(second, first);

    win::RegKey again;
    ASSERT_EQ(
        win::RegKey::open(win::Hive::CurrentUser, "software\\tarvelin\\TEVO TOOLS\\kolvane\\i2cbusdriver32", again), 0);
    win::RegValue value;
    ASSERT_EQ(again.queryValue("I2c", value), 0);
    EXPECT_EQ(value.name, "I2C");  // the name keeps the case it was first stored with
    EXPECT_EQ(value.type, win::ValueType::Sz);
    // setString() stores the terminator as part of the data, so the raw bytes are one longer than
    // the text.
    const std::string expected = "two\tlines\nand 100% \xC3\xA9";
    EXPECT_EQ(std::string(value.data.begin(), value.data.end()), expected + '\0');

    // Every level of the path became a key of its own.
    EXPECT_EQ(win::RegKey::open(win::Hive::CurrentUser, "Software\\Tarvelin", again), 0);
    EXPECT_EQ(win::RegKey::open(win::Hive::CurrentUser, kKey + std::string("\\Missing"), again), ENOENT);
    // The hives are separate: a key made under the user's hive doesn't appear under the machine's.
    EXPECT_EQ(win::RegKey::open(win::Hive::LocalMachine, kKey, again), ENOENT);
}

TEST_F(SettingsStoreTest, QueryInTheRegistryShapeReportsSizesAndShortBuffers) {
    // Eight characters and the terminator make the 9 bytes expected below. The length is passed
    // because a string made from the literal alone would drop the terminator.
    store(win::Hive::CurrentUser, "Dir", win::ValueType::ExpandSz, std::string("%HOME%\\x\0", 9));
    win::RegKey key;
    ASSERT_EQ(win::RegKey::open(win::Hive::CurrentUser, kKey, key), 0);
    win::ValueType type{};
    uint32_t size = 0;
    // A null buffer asks for the type and size only, which lets a caller allocate before reading.
    ASSERT_EQ(key.queryValue("dir", &type, nullptr, &size), 0);
    EXPECT_EQ(type, win::ValueType::ExpandSz);
    EXPECT_EQ(size, 9u);
    char small[4];
    // The size goes both ways: in as the room available, out as the bytes the value needs. It must
    // be set again before every call; here 4 goes in, and 9 comes back along with ERANGE.
    size = sizeof small;
    EXPECT_EQ(key.queryValue("dir", nullptr, small, &size), ERANGE);
    EXPECT_EQ(size, 9u);
    char buffer[16];
    size = sizeof buffer;
    ASSERT_EQ(key.queryValue("DIR", nullptr, buffer, &size), 0);
    EXPECT_STREQ(buffer, "%HOME%\\x");
    EXPECT_EQ(key.queryValue("other", nullptr, buffer, &size), ENOENT);

    ASSERT_EQ(key.deleteValue("Dir"), 0);
    EXPECT_EQ(key.queryValue("dir", nullptr, buffer, &size), ENOENT);
    // Deleting a value that is already gone is reported, not passed over as success.
    EXPECT_EQ(key.deleteValue("Dir"), ENOENT);
}

TEST_F(SettingsStoreTest, StringValuesCountOnlyWhenTypedTerminatedAndWithinTheLimit) {
    struct Case {
        const char* label;
        win::ValueType type;
        std::string bytes;
        std::optional<std::string> expected;
    };
    // The limit of 1000 includes the terminator. These 999 characters plus one just fit; one more
    // character makes 1001 bytes, and the value is then refused, not cut.
    const std::string longest(999, 'x');
    // A value of zero length is an empty string, but text without a terminator is no string at
    // all. With several terminators the text ends at the first one: "ab", zero, "cd" reads as
    // "ab".
    const Case cases[] = {
        {"terminated", win::ValueType::Sz, std::string("COM1\0", 5), "COM1"},
        {"expandable, never expanded", win::ValueType::ExpandSz, std::string("$HOME\0", 6), "$HOME"},
        {"zero length", win::ValueType::Sz, "", ""},
        {"stored without a terminator", win::ValueType::Sz, "COM1", std::nullopt},
        {"text ends at the first terminator", win::ValueType::Sz, std::string("ab\0cd\0", 6), "ab"},
        {"not a string type", win::ValueType::Dword, std::string("\1\0\0\0", 4), std::nullopt},
        {"binary", win::ValueType::Binary, std::string("x\0", 2), std::nullopt},
        {"999 characters and terminator", win::ValueType::Sz, longest + '\0', longest},
        {"1000 characters and terminator", win::ValueType::Sz, longest + "x" + '\0', std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each pass writes the same value name, so a row also checks that the type and bytes of
        // the row before are fully replaced.
        store(win::Hive::CurrentUser, "V", c.type, c.bytes);
        EXPECT_EQ(win::readStringValue(win::Hive::CurrentUser, kKey, "v", 1000), c.expected);
    }
}

TEST_F(SettingsStoreTest, NewestKeyWinsAndEqualTimesKeepTheUserValue) {
    struct Case {
        const char* label;
        uint64_t userTime;     // 0: no value under HKEY_CURRENT_USER
        uint64_t machineTime;  // 0: no value under HKEY_LOCAL_MACHINE
        std::optional<std::string> expected;
    };
    // The machine's value wins only when its key is strictly later: 5001 against 5000 is enough,
    // while 5000 against 5000 stays with the user. A hive without the value takes no part in the
    // comparison.
    const Case cases[] = {
        {"user only", 5000, 0, "user"},
        {"machine only", 0, 5000, "machine"},
        {"equal times", 5000, 5000, "user"},
        {"machine written later", 5000, 5001, "machine"},
        {"user written later", 5001, 5000, "user"},
        {"neither", 0, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Both hives are emptied for every row, since a value left from the row before would count
        // where the table says there is none.
        std::filesystem::remove_all(env_.path("hkcu"));
        std::filesystem::remove_all(env_.path("hklm"));
        if (c.userTime) {
            store(win::Hive::CurrentUser, "I2C", win::ValueType::Sz, std::string("user\0", 5), c.userTime);
        }
        if (c.machineTime) {
            store(win::Hive::LocalMachine, "I2C", win::ValueType::Sz, std::string("machine\0", 8), c.machineTime);
        }
        EXPECT_EQ(win::readNewestString(kKey, "i2c", 1000), c.expected);
    }
}

// Several values in one write: the others of the key stay, the key's time rises past a machine
// key written after it (so the user's values win again), and a value that cannot be stored keeps
// the whole write out.
TEST_F(SettingsStoreTest, SeveralStringsAreWrittenTogetherOrNotAtAll) {
    // The user's key ends at 5000 and the machine's at 5001, so the machine's File0 is the one
    // read before the write. That makes the later change of winner visible.
    store(win::Hive::CurrentUser, "Keep", win::ValueType::Sz, std::string("kept\0", 5), 5000);
    store(win::Hive::CurrentUser, "File0", win::ValueType::Sz, std::string("old\0", 4), 5000);
    store(win::Hive::LocalMachine, "File0", win::ValueType::Sz, std::string("machine\0", 8), 5001);
    ASSERT_EQ(win::readNewestString(kKey, "File0", 1000), "machine");

    win::RegKey key;
    ASSERT_EQ(win::RegKey::create(win::Hive::CurrentUser, kKey, key), 0);
    // "file0" replaces the stored File0 despite its case. File2 is stored as an empty string,
    // which reads back as a value and not as a missing one.
    ASSERT_EQ(key.setStrings({{"file0", "/d/new.kolv"}, {"File1", "/d/old.kolv"}, {"File2", ""}}), 0);
    EXPECT_EQ(win::readNewestString(kKey, "File0", 1000), "/d/new.kolv");
    EXPECT_EQ(win::readNewestString(kKey, "File1", 1000), "/d/old.kolv");
    EXPECT_EQ(win::readNewestString(kKey, "File2", 1000), "");
    EXPECT_EQ(win::readNewestString(kKey, "Keep", 1000), "kept");
    win::RegValue value;
    ASSERT_EQ(key.queryValue("FILE1", value), 0);
    EXPECT_EQ(value.type, win::ValueType::Sz);
    EXPECT_EQ(value.data.back(), 0);

    const std::string before = slurp(keyFile(env_));
    // The first pair is valid and the second has a name one character over the limit. Comparing
    // the file afterwards shows that the valid pair wasn't written either.
    EXPECT_EQ(key.setStrings({{"File0", "changed"}, {std::string(win::kMaxValueNameLength + 1, 'n'), "x"}}), EINVAL);
    EXPECT_EQ(slurp(keyFile(env_)), before);
}

TEST_F(SettingsStoreTest, WriteTimeKeepsRisingAfterAKeyWasStampedInTheFuture) {
    const uint64_t future = win::currentWriteTime() + 10'000'000'000ull;
    store(win::Hive::CurrentUser, "A", win::ValueType::Sz, std::string("1\0", 2), future);
    // No time is given, so the key keeps the one the write chose. The clock is still behind the
    // stamp, so taking the current time alone would move the key back and could let an older value
    // win.
    store(win::Hive::CurrentUser, "A", win::ValueType::Sz, std::string("2\0", 2));
    uint64_t time = 0;
    ASSERT_TRUE(win::readStringValue(win::Hive::CurrentUser, kKey, "A", 1000, &time));
    EXPECT_GT(time, future);
}

TEST_F(SettingsStoreTest, CorruptKeyFilesReadAsMissingAndAreSetAsideByTheNextWrite) {
    store(win::Hive::CurrentUser, "I2C", win::ValueType::Sz, std::string("ok\0", 3));
    const std::string file = keyFile(env_);
    const std::string good = slurp(file);
    // Shows the form of a stored line: the word value, the type number, the name and the data,
    // separated by tabs, with the terminator written as %00. The edits below search for parts of
    // this text, so it must be there before they are built.
    ASSERT_NE(good.find("value\t1\tI2C\tok%00\n"), std::string::npos);

    // Each row spoils the good file in one way. Taking 4 bytes off the end removes exactly "end"
    // and its line feed, so a file cut between lines is noticed too. The duplicate is named i2c
    // beside I2C, because names that differ only in case are the same name.
    const std::pair<const char*, std::string> corruptions[] = {
        {"truncated before its end line", good.substr(0, good.size() - 4)},
        {"cut in the middle of a line", good.substr(0, good.size() / 2)},
        {"bad escape", std::string(good).replace(good.find("%00"), 3, "%0G")},
        {"raw control byte", std::string(good).replace(good.find("ok"), 2, "o\x01")},
        {"unknown line", std::string(good).insert(good.find("end\n"), "junk\n")},
        {"duplicate value names", std::string(good).insert(good.find("end\n"), "value\t1\ti2c\tx%00\n")},
        {"time is not a number", std::string(good).replace(good.find("time\t") + 5, 1, "x")},
        {"empty", ""},
        {"binary garbage", std::string("\x7f"
                                       "ELF\0\0\xff\xfe",
                                       8)},
    };
    // The inner block closes the stream, and so writes the text out, before the key is opened. One
    // bad line makes the whole key read as missing; the lines that are still good are not used.
    for (const auto& [label, text] : corruptions) {
        SCOPED_TRACE(label);
        { std::ofstream(file, std::ios::binary | std::ios::trunc) << text; }
        win::RegKey key;
        EXPECT_EQ(win::RegKey::open(win::Hive::CurrentUser, kKey, key), ENOENT);
        EXPECT_EQ(win::readStringValue(win::Hive::CurrentUser, kKey, "I2C", 1000), std::nullopt);
    }

    // A file over the size limit is never read in.
    std::filesystem::resize_file(file, win::kMaxKeyFileSize + 1);
    EXPECT_EQ(win::readStringValue(win::Hive::CurrentUser, kKey, "I2C", 1000), std::nullopt);

    // A write to a key with a damaged file succeeds and starts a new file, while the damaged one
    // is kept beside it under ".corrupt".
    store(win::Hive::CurrentUser, "New", win::ValueType::Sz, std::string("v\0", 2));
    EXPECT_EQ(win::readStringValue(win::Hive::CurrentUser, kKey, "New", 1000), "v");
    EXPECT_TRUE(std::filesystem::exists(file + ".corrupt"));
}

TEST_F(SettingsStoreTest, KeyNamesNeverLeaveTheHiveFolder) {
    win::RegKey key;
    // The dots are taken as ordinary key names and not as steps through folders. If they were
    // followed, the two ".." after SOFTWARE would lead out of the hive's folder.
    ASSERT_EQ(win::RegKey::create(win::Hive::CurrentUser, "SOFTWARE\\..\\..\\escape\\.", key), 0);
    ASSERT_EQ(key.setString("v", "1"), 0);
    EXPECT_FALSE(std::filesystem::exists(env_.path("escape")));
    // Reading back through the same dotted name shows that the key was really stored and not just
    // dropped.
    EXPECT_EQ(win::readStringValue(win::Hive::CurrentUser, "software\\..\\..\\ESCAPE\\.", "V", 1000), "1");
    // A single name of 256 characters is refused with EINVAL when the key is created, before any
    // value is written.
    EXPECT_EQ(win::RegKey::create(win::Hive::CurrentUser, std::string(256, 'k'), key), EINVAL);
}

TEST_F(SettingsStoreTest, FailedWriteLeavesTheOldFileByteForByte) {
    store(win::Hive::CurrentUser, "Small", win::ValueType::Sz, std::string("kept\0", 5));
    const std::string file = keyFile(env_);
    const std::string before = slurp(file);

    // The file-size limit makes the write of the temporary file fail part-way, for root as well.
    struct sigaction ignore {
    }, previous{};
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with EFBIG, which is the error under test.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Enough for the present file and 64 bytes more, but far less than the 4096 bytes added below,
    // so the write fails after it has begun.
    small.rlim_cur = before.size() + 64;
    setrlimit(RLIMIT_FSIZE, &small);
    win::RegKey key;
    ASSERT_EQ(win::RegKey::open(win::Hive::CurrentUser, kKey, key), 0);
    const std::string big(4096, 'b');
    const int error = key.setValue("Big", win::ValueType::Binary, big.data(), big.size());
    // The limit and the signal handling are put back before the results are checked, since both
    // apply to the whole process, including any output file of the test run.
    setrlimit(RLIMIT_FSIZE, &old);
    sigaction(SIGXFSZ, &previous, nullptr);

    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(slurp(file), before);
    // Looks through the key's folder for a name containing ".key.reg.", which would be the
    // half-written temporary file.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(file).parent_path())) {
        EXPECT_EQ(entry.path().filename().string().find(".key.reg."), std::string::npos) << "temporary file left";
    }
    EXPECT_EQ(win::readStringValue(win::Hive::CurrentUser, kKey, "Small", 1000), "kept");
}

TEST_F(SettingsStoreTest, AtomicWriteIntoAMissingFolderFailsCleanly) {
    // The atomic write doesn't create missing folders; that is up to the caller.
    EXPECT_EQ(win::writeFileAtomic(env_.path("no/such/folder/file"), "x"), ENOENT);
}

TEST_F(SettingsStoreTest, WritersInTwoProcessesKeepEachOthersValues) {
    constexpr int kCount = 40;
    win::Process child;
    // The child writes to the same key while the loop below runs, so the writes of the two
    // processes can fall between each other.
    ASSERT_EQ(win::Process::start({WIN_TEST_CHILD, "reg-set", kKey, "child", std::to_string(kCount)}, child), 0);
    win::RegKey key;
    ASSERT_EQ(win::RegKey::create(win::Hive::CurrentUser, kKey, key), 0);
    // Each call adds one value to a file that holds all of the key's values. If reading the old
    // contents and replacing the file weren't one step for other processes, a writer could put
    // back a state without the other's latest value.
    for (int i = 0; i < kCount; ++i) {
        ASSERT_EQ(key.setString("parent" + std::to_string(i), std::to_string(i)), 0);
    }
    ASSERT_EQ(child.wait(win::kInfinite), win::WaitResult::Exited);
    ASSERT_EQ(child.exitCode(), 0);
    std::vector<win::RegValue> values;
    ASSERT_EQ(key.values(values), 0);
    // Forty values from each side, under different names, make 80. A smaller number would mean
    // that one process had overwritten a value of the other.
    EXPECT_EQ(values.size(), 2u * kCount);
}

}  // namespace
