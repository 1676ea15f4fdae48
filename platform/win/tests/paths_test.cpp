// Path joining, patterns without case, folder listings, special folders and the runtime folder check.
#include "platform/win/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "testing/support/hermetic_env.h"

namespace {

TEST(PathsTest, JoinsAndSplitsNames) {
    struct Case {
        std::string dir, name, joined;
    };
    // Exactly one separator ends up between the parts. An absolute name replaces the folder, an
    // empty name adds no trailing slash, and an empty folder leaves the name relative instead of
    // turning it into "/b".
    const Case joins[] = {
        {"/a", "b", "/a/b"},    {"/a/", "b", "/a/b"}, {"", "b", "b"},
        {"/a", "/abs", "/abs"}, {"/a", "", "/a"},     {"/", "b", "/b"},
    };
    for (const Case& c : joins) {
        EXPECT_EQ(win::joinPath(c.dir, c.name), c.joined) << c.dir << " + " << c.name;
    }
    EXPECT_EQ(win::nativePath("dal\\sub\\tevo.dal"), "dal/sub/tevo.dal");
    EXPECT_EQ(win::dirName("/a/b/c.kolv"), "/a/b");
    // A file directly under the root keeps "/" as its folder, whereas a bare name has no folder at
    // all and gives an empty string.
    EXPECT_EQ(win::dirName("/c.kolv"), "/");
    EXPECT_EQ(win::dirName("c.kolv"), "");
    EXPECT_EQ(win::baseName("/a/b/c.kolv"), "c.kolv");
}

TEST(PathsTest, PatternsMatchWithoutCase) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    // A pattern has to cover the whole name: "a*b*c" fails on "aXbYcZ" because the Z is left over
    // after the c. "*.dal" needs the dot, so "dal" alone fails, yet "*.*" follows the Windows rule
    // and also takes names without a dot.
    const Case cases[] = {
        {"*.dal", "tevo.dal", true},
        {"*.dal", "BITREG.DAL", true},
        {"*.dal", "tevo.dal.bak", false},
        {"*.dal", "dal", false},
        {"*.kolv", "a.b.KOLV", true},
        {"?.ini", "k.ini", true},
        {"?.ini", "kk.ini", false},
        {"*.*", "noextension", true},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYcZ", false},
        {"*", "", true},
        {"", "x", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(win::matchPattern(c.pattern, c.name), c.matches) << c.pattern << " ~ " << c.name;
    }
}

TEST(PathsTest, ListsMatchingFilesAndFoldersSortedWithoutCase) {
    kolvtest::HermeticEnvironment env;
    const std::string dir = env.path("prog");
    std::filesystem::create_directories(dir + "/dal");
    std::filesystem::create_directories(dir + "/Sub.dal");
    std::filesystem::create_directories(dir + "/.hidden");
    // ".secret.dal" fits the pattern but is hidden, and the folder "Sub.dal" fits it too, so the
    // listing has to filter on more than the name. "Bitreg.DAL" tests the order: sorting by bytes
    // would put its capital B before "a.dal".
    for (const char* name : {"tevo.dal", "Bitreg.DAL", ".secret.dal", "readme.txt", "a.dal"}) {
        std::ofstream(dir + "/" + name) << "x";
    }
    std::vector<std::string> names;
    ASSERT_EQ(win::listFiles(dir, "*.dal", names), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"a.dal", "Bitreg.DAL", "tevo.dal"}));
    // The vector still holds the three files here; a listing replaces its contents and doesn't
    // append. The failing call below empties it as well.
    ASSERT_EQ(win::listDirectories(dir, names), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"dal", "Sub.dal"}));
    EXPECT_EQ(win::listFiles(dir + "/none", "*", names), ENOENT);
    EXPECT_TRUE(names.empty());

    // Names that exist are changed to their spelling on disk and ".." stays in place. A path that
    // can't be matched comes back as it was given, so the caller's own open reports the error.
    EXPECT_EQ(win::resolveNoCase(dir + "/DAL/../TEVO.Dal"), dir + "/dal/../tevo.dal");
    EXPECT_EQ(win::resolveNoCase(dir + "/missing/x"), dir + "/missing/x");
}

TEST(PathsTest, SpecialFoldersFollowTheEnvironment) {
    kolvtest::HermeticEnvironment env;
    EXPECT_EQ(win::windowsDir(), env.path("windows"));
    // Without the variable, the Windows folder falls back to the kolvane folder under the
    // configuration home.
    env.unset("KOLV_WINDOWS_DIR");
    EXPECT_EQ(win::windowsDir(), env.path("home/.config/kolvane"));
    // The XDG rules accept absolute paths only, so a relative value counts as unset and the
    // default under the home folder applies.
    env.set("XDG_CONFIG_HOME", "relative/is/ignored");
    EXPECT_EQ(win::configHome(), env.path("home/.config"));
    EXPECT_EQ(win::appDataDir(), env.path("home/.local/share"));
    EXPECT_EQ(win::tempDir(), env.path("home/.cache/kolvane/tmp"));
    // The folder must already exist once tempDir() has returned its name, with access for the
    // owner alone.
    struct stat info {};
    ASSERT_EQ(stat(win::tempDir().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(win::baseName(win::programPath()), "win_tests");
}

TEST(PathsTest, RuntimeFolderIsPrivateOrRefused) {
    kolvtest::HermeticEnvironment env;
    std::string dir;
    ASSERT_EQ(win::userRuntimeDir(dir), 0);
    EXPECT_EQ(dir, env.path("run/kolvane"));
    struct stat info {};
    ASSERT_EQ(stat(dir.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Access for others is refused, not quietly repaired: the call returns EACCES for a folder
    // that it accepted with mode 0700 a moment ago.
    chmod(dir.c_str(), 0755);
    EXPECT_EQ(win::userRuntimeDir(dir), EACCES);
    std::filesystem::remove_all(env.path("run/kolvane"));
    // The decoy gets mode 0700 so that its permissions can't be the reason for the refusal. What
    // remains is that the runtime folder is a symbolic link.
    std::filesystem::create_directories(env.path("decoy"));
    chmod(env.path("decoy").c_str(), 0700);
    std::filesystem::create_directory_symlink(env.path("decoy"), env.path("run/kolvane"));
    EXPECT_EQ(win::userRuntimeDir(dir), EACCES);
}

}  // namespace
