// dov's settings and the configuration dialog, the temporary folder's guard, the command line and
// project file, the preset list and the tool list.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "dov/base/temp_folder.h"
#include "dov/tests/dov_test_support.h"
#include "dov/ui/preset_list.h"
#include "dov/ui/settings.h"
#include "dov/ui/tools.h"
#include "platform/mfc/menu.h"
#include "platform/win/paths.h"
#include "platform/win/settings_store.h"

using namespace dov;

namespace {

using dovtest::DovTest;
namespace fs = std::filesystem;

// Checks how settings travel between the registry-like store, the command line and project file,
// and the configuration dialog. The helpers below read and write raw values under the current
// user. Most settings tests prepare the store or gCmdInfo, build a CSettingsDialog, which takes
// its record from both, and look at the store after the dialog has left its scope, when the values
// have been written back. Modal dialogs are operated by a driver that has to be set before doModal
// and removed after it. The remaining tests cover name checks, parsing, the preset list and the
// tool menu.
std::optional<std::string> stored(const std::string& key, const std::string& name) {
    return win::readStringValue(win::Hive::CurrentUser, key, name, 4096);
}

// A key that cannot be opened counts as 0, the same as a key without values.
size_t valueCount(const std::string& keyPath) {
    win::RegKey key;
    if (win::RegKey::open(win::Hive::CurrentUser, keyPath, key) != 0) return 0;
    std::vector<win::RegValue> values;
    key.values(values);
    return values.size();
}

// Writes the bytes exactly as given, so a caller storing text must include the terminating zero in
// the string's length. A failed ASSERT leaves only this helper; the calling test goes on.
void store(const std::string& keyPath, const std::string& name, win::ValueType type, const std::string& bytes) {
    win::RegKey key;
    ASSERT_EQ(win::RegKey::create(win::Hive::CurrentUser, keyPath, key), 0);
    ASSERT_EQ(key.setValue(name, type, bytes.data(), bytes.size()), 0);
}

// The stream is a temporary and closes at the end of the statement, so the file is complete on
// return. The folder must already exist, and an existing file is overwritten.
void touch(const std::string& path, const std::string& text = "x") { std::ofstream(path) << text; }

TEST_F(DovTest, FirstRunWritesNineteenValues) {
    gCmdInfo.device = "tevo2";
    gCmdInfo.projectName = "demo";
    std::string temp;
    {
        CSettingsDialog settings(gCmdInfo);
        const SettingsRecord& r = settings.record();
        // Device and project name both become part of the folders: the device is joined to
        // "dov_for_" here but forms a folder of its own below "dov" for the temporary files.
        EXPECT_EQ(r.path_kolv, win::appDataDir() + "/Tarvelin/dov_for_tevo2/demo/kolv");
        EXPECT_EQ(r.path_presets, r.path_kolv + "/presets");
        temp = r.path_tempFiles;
        EXPECT_EQ(temp, win::appDataDir() + "/Tarvelin/dov/tevo2/demo");
        // The marker file is what later allows dov to empty this folder.
        EXPECT_TRUE(win::isRegularFile(temp + "/" + kTempFolderMarker));
        EXPECT_EQ(r.color[color_Background_Online], mfc::RGB(0x63, 0x64, 0x66));
        EXPECT_EQ(r.colorText[color_Connection], "0x41b6e6");
        EXPECT_EQ(r.general_warn_file_exists, 1);
        EXPECT_EQ(settings.tools().size(), 6u);
    }
    const std::string deviceKey = "SOFTWARE\\Tarvelin\\DOV\\tevo2";
    const std::string projectKey = deviceKey + "\\demo";
    // The nineteen values split into 15 under the device and 4 under the project; dovVersion is
    // written to both keys.
    EXPECT_EQ(valueCount(deviceKey), 15u);
    EXPECT_EQ(valueCount(projectKey), 4u);
    EXPECT_EQ(stored(deviceKey, "dovVersion"), "2.0.0.2109");
    EXPECT_EQ(stored(projectKey, "dovVersion"), "2.0.0.2109");
    EXPECT_EQ(stored(deviceKey, "color_Background_Offline"), "0x000000");
    EXPECT_EQ(stored(deviceKey, "color_ModuleInputInterface"), "0xd14124");
    EXPECT_EQ(stored(deviceKey, "general_warn_file_exists"), "1");
    EXPECT_EQ(stored(deviceKey, "addIncludesToWinifiles"), "0");
    // An empty text is still written as a value: a missing one would come back as nullopt and fail
    // the comparison.
    EXPECT_EQ(stored(deviceKey, "custom_tools"), "");
    EXPECT_EQ(stored(projectKey, "path_tempFiles"), temp);
}

TEST_F(DovTest, WithoutProjectTheDeviceKeyHoldsBothGroups) {
    { CSettingsDialog settings(gCmdInfo); }
    // Both groups land in one key and share the name dovVersion, so 15 + 4 values leave 18 names.
    EXPECT_EQ(valueCount("SOFTWARE\\TARVELIN\\DOV\\tevo"), 18u);  // dovVersion written twice
    EXPECT_EQ(stored("SOFTWARE\\TARVELIN\\DOV\\tevo", "path_kolv"), win::appDataDir() + "/Tarvelin/dov_for_tevo/kolv");
}

TEST_F(DovTest, StoredValuesAreReadAndBadOnesKeepTheirDefaults) {
    const std::string key = "SOFTWARE\\TARVELIN\\DOV\\tevo";
    const auto sz = win::ValueType::Sz;
    // The length 4 takes in the terminating zero after the three digits. Without a 0x prefix the
    // text is read as decimal, and 255 is 0x0000FF.
    store(key, "color_Background_Online", sz, std::string("255", 4));        // decimal: blue
    store(key, "color_Background_Offline", sz, std::string("nonsense", 9));  // 0, black
    // An expandable string is accepted like a plain one.
    store(key, "color_Connection", win::ValueType::ExpandSz, std::string("0x102030", 9));
    // A number type is not taken for a colour, whatever its bytes; the default 0x4e8e64 stays.
    store(key, "color_ModuleControl", win::ValueType::Dword, std::string("\x01\x02\x03\x00", 4));
    store(key, "color_ModuleInputInterface", sz, std::string("0x123456"));        // no terminator
    store(key, "color_ModulePostprocessing", sz, std::string(1100, '1') + '\0');  // too long
    store(key, "autorouter_straight", sz, std::string("1", 2));
    // The text "no" is no valid switch value, so the default 1 remains, whereas the "1" stored
    // above is taken.
    store(key, "general_warn_file_exists", sz, std::string("no", 3));
    store(key, "path_presets", sz, std::string("/stored/presets", 16));

    CSettingsDialog settings(gCmdInfo);
    const SettingsRecord& r = settings.record();
    EXPECT_EQ(r.color[color_Background_Online], mfc::RGB(0, 0, 255));
    // The text is kept as it was stored, not rewritten from the colour, until the dialog is
    // confirmed.
    EXPECT_EQ(r.colorText[color_Background_Online], "255");
    EXPECT_EQ(r.color[color_Background_Offline], 0u);
    EXPECT_EQ(r.color[color_Connection], mfc::RGB(0x10, 0x20, 0x30));
    EXPECT_EQ(r.colorText[color_ModuleControl], "0x4e8e64");
    EXPECT_EQ(r.colorText[color_ModuleInputInterface], "0xd14124");
    EXPECT_EQ(r.colorText[color_ModulePostprocessing], "0x0096a9");
    EXPECT_EQ(r.autorouter_straight, 1);
    EXPECT_EQ(r.general_warn_file_exists, 1);
    EXPECT_EQ(r.path_presets, "/stored/presets");

    // After OK the decimal text reads as hexadecimal.
    settings.record().path_kolv = env.root();
    // The driver is called while doModal runs and plays the user. OK is accepted here because
    // path_kolv was just set to a folder that exists.
    mfc::Dialog::setDriver([](mfc::Dialog& d) {
        EXPECT_EQ(d.text(1011), "255");
        EXPECT_TRUE(d.checked(1000));
        d.click(mfc::IDOK);
    });
    EXPECT_EQ(settings.doModal(), mfc::IDOK);
    // The driver is set for the whole class, not for one dialog, so it has to be removed before
    // another test opens a dialog.
    mfc::Dialog::setDriver(nullptr);
    EXPECT_EQ(settings.record().colorText[color_Background_Online], "0x0000ff");
    EXPECT_EQ(settings.record().color[color_Background_Online], mfc::RGB(0, 0, 255));
}

TEST_F(DovTest, RelativeOverridesJoinTheWorkingDirectory) {
    gCmdInfo.projectDirectory = "proj";
    gCmdInfo.tempDirectory = "scratch";
    // The stored folder is there to lose: the one given for this run must win over it.
    store("SOFTWARE\\TARVELIN\\DOV\\tevo", "path_kolv", win::ValueType::Sz, std::string("/stored", 8));
    CSettingsDialog settings(gCmdInfo);
    EXPECT_EQ(settings.record().path_kolv, env.root() + "/proj");
    // With no preset folder given, the presets follow the overridden project folder instead of the
    // stored one.
    EXPECT_EQ(settings.record().path_presets, env.root() + "/proj/presets");
    // The given folder is only the base. The part Tarvelin/dov/tevo is added below it, so that dov
    // works in a subfolder of its own.
    EXPECT_EQ(settings.record().path_tempFiles, env.root() + "/scratch/Tarvelin/dov/tevo");
    EXPECT_TRUE(win::isDirectory(settings.record().path_tempFiles));

    // An absolute folder is used as it stands, with no working directory put in front.
    gCmdInfo.presetDirectory = "/abs/presets";
    CSettingsDialog again(gCmdInfo);
    EXPECT_EQ(again.record().path_presets, "/abs/presets");
}

// Folders given for a run (-projectDir, -presetDir, a project file's TempDirectory) beat the
// stored ones and are written back at the end; the next start without them uses them, and empties
// the temporary folder it made then without a warning.
TEST_F(DovTest, FoldersGivenForARunBeatTheStoreAndAreWrittenBack) {
    const std::string key = "SOFTWARE\\TARVELIN\\DOV\\tevo";
    const std::string one = env.path("one");
    win::makeDirectories(one + "/kolv");
    for (bool storedBefore : {false, true}) {
        SCOPED_TRACE(storedBefore ? "stored folders" : "plain defaults");
        // Clears what the previous pass wrote back, otherwise the second pass would not start from
        // the folders it stores itself. If the key does not exist yet, opening it fails and there
        // is nothing to delete.
        for (const char* name : {"path_kolv", "path_tempFiles", "path_presets"}) {
            win::RegKey k;
            if (win::RegKey::open(win::Hive::CurrentUser, key, k) == 0) k.deleteValue(name);
        }
        if (storedBefore) {
            // Adding '\0' makes the terminator part of the stored length; text stored without it
            // is rejected and the default used.
            store(key, "path_kolv", win::ValueType::Sz, std::string("/stored/kolv") + '\0');
            store(key, "path_tempFiles", win::ValueType::Sz, env.path("stored-temp") + '\0');
            store(key, "path_presets", win::ValueType::Sz, std::string("/stored/presets") + '\0');
        }
        gCmdInfo.projectDirectory = one + "/kolv";
        gCmdInfo.presetDirectory = one + "/presets";
        gCmdInfo.tempDirectory = one;
        {
            CSettingsDialog settings(gCmdInfo);
            EXPECT_EQ(settings.record().path_kolv, one + "/kolv");
            EXPECT_EQ(settings.record().path_presets, one + "/presets");
            EXPECT_EQ(settings.record().path_tempFiles, one + "/Tarvelin/dov/tevo");
        }
        EXPECT_EQ(stored(key, "path_kolv"), one + "/kolv");
        // The complete folder is stored, not the base given for the run. The next start therefore
        // uses it as it is and does not add Tarvelin/dov/tevo a second time.
        EXPECT_EQ(stored(key, "path_tempFiles"), one + "/Tarvelin/dov/tevo");
        EXPECT_EQ(stored(key, "path_presets"), one + "/presets");
        // The overrides are global and would reach the next pass and the final start, which is
        // meant to rely on the store alone.
        gCmdInfo.projectDirectory.clear();
        gCmdInfo.presetDirectory.clear();
        gCmdInfo.tempDirectory.clear();
    }
    // A leftover from an earlier run. The folder carries the marker from that run, so the next
    // start removes this file silently.
    touch(one + "/Tarvelin/dov/tevo/left.kolv");
    testing::internal::CaptureStderr();
    {
        CSettingsDialog next(gCmdInfo);
        EXPECT_EQ(next.record().path_kolv, one + "/kolv");
        EXPECT_EQ(next.record().path_tempFiles, one + "/Tarvelin/dov/tevo");
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(fs::exists(one + "/Tarvelin/dov/tevo/left.kolv"));
}

// Cancel puts back what the dialog opened with, also after an OK that was refused and had taken
// the controls in; the store keeps the folder it had.
TEST_F(DovTest, CancelAfterARefusedOkKeepsTheSettingsTheDialogOpenedWith) {
    const std::string key = "SOFTWARE\\TARVELIN\\DOV\\tevo";
    std::string temp;
    {
        CSettingsDialog settings(gCmdInfo);
        temp = settings.record().path_tempFiles;
        // A copy, not a reference, as the dialog changes the record while it is open.
        const SettingsRecord before = settings.record();
        testing::internal::CaptureStderr();
        mfc::Dialog::setDriver([&](mfc::Dialog& d) {
            d.setText(1020, env.path("missing"));
            d.setText(1011, "0x010203");
            // OK is refused because the folder does not exist, and the dialog stays open. By then
            // the new colour has already been taken in, so Cancel has more to undo than the
            // controls.
            d.click(mfc::IDOK);
            EXPECT_TRUE(d.isOpen());
            d.click(mfc::IDCANCEL);
        });
        EXPECT_EQ(settings.doModal(), mfc::IDCANCEL);
        mfc::Dialog::setDriver(nullptr);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("Temp Directory <" + env.path("missing") +
                                                              "> does not exist. Please enter a valid directory"),
                  std::string::npos);
        EXPECT_EQ(settings.record().path_tempFiles, temp);
        EXPECT_EQ(settings.record().colorText, before.colorText);
        EXPECT_EQ(settings.record().color, before.color);
    }
    // Read after the dialog has gone, so this also proves that the refused folder was not written
    // back.
    EXPECT_EQ(stored(key, "path_tempFiles"), temp);
    EXPECT_EQ(stored(key, "color_Background_Online"), "0x636466");
}

// A stored temporary folder that has gone is made again; one that cannot be made is reported once,
// by name.
TEST_F(DovTest, AStoredTemporaryFolderIsMadeAgainOrReportedOnce) {
    const std::string key = "SOFTWARE\\TARVELIN\\DOV\\tevo";
    const std::string gone = env.path("gone/deeper");
    // Neither the folder nor its parent exists, so the whole path has to be made.
    store(key, "path_tempFiles", win::ValueType::Sz, gone + '\0');
    testing::internal::CaptureStderr();
    { CSettingsDialog settings(gCmdInfo); }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // A folder made again gets its marker too, so that it can be emptied at the next start.
    EXPECT_TRUE(win::isRegularFile(gone + "/" + kTempFolderMarker));

    // A regular file standing where a parent folder is needed makes the creation fail, whatever
    // rights the test runs with.
    touch(env.path("afile"));
    const std::string blocked = env.path("afile/temp");
    store(key, "path_tempFiles", win::ValueType::Sz, blocked + '\0');
    testing::internal::CaptureStderr();
    { CSettingsDialog settings(gCmdInfo); }
    // The comparison covers the whole output, so a second report of the same folder would fail it.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "dov box: Error: Cannot create temporary directory <" + blocked + ">\n");
}

TEST_F(DovTest, DialogDefaultThenCancelChangesNothing) {
    store("SOFTWARE\\TARVELIN\\DOV\\tevo", "color_Background_Online", win::ValueType::Sz, std::string("0x112233", 9));
    CSettingsDialog settings(gCmdInfo);
    const SettingsRecord before = settings.record();
    mfc::Dialog::setDriver([](mfc::Dialog& d) {
        EXPECT_EQ(d.caption(), "DOV Configuration");
        EXPECT_EQ(d.text(1011), "0x112233");
        d.setText(1010, "/elsewhere");
        // There are two separate default buttons: 1024 resets the colours and leaves the folders
        // alone, 1022 resets the folders.
        d.click(1024);
        EXPECT_EQ(d.text(1011), "0x636466");
        EXPECT_EQ(d.text(1025), "0x41b6e6");
        EXPECT_EQ(d.text(1010), "/elsewhere");  // the folders keep what was typed
        d.click(1022);
        EXPECT_NE(d.text(1010), "/elsewhere");
        d.click(mfc::IDCANCEL);
    });
    // The defaults only reached the controls or are undone by Cancel; the record must again hold
    // the stored 0x112233.
    EXPECT_EQ(settings.doModal(), mfc::IDCANCEL);
    mfc::Dialog::setDriver(nullptr);
    EXPECT_EQ(settings.record().colorText, before.colorText);
    EXPECT_EQ(settings.record().color, before.color);
    EXPECT_EQ(settings.record().path_kolv, before.path_kolv);
}

TEST_F(DovTest, DialogOkRefusesMissingFoldersAndWarnsOfANewProjectFolder) {
    CSettingsDialog settings(gCmdInfo);
    const std::string temp = settings.record().path_tempFiles;
    testing::internal::CaptureStderr();
    mfc::Dialog::setDriver([&](mfc::Dialog& d) {
        d.setText(1010, env.path("nowhere"));
        // Only the low 24 bits count: 0xABCDEF12 becomes 0xcdef12. The control shows the corrected
        // text even though this OK is refused because of the folder.
        d.setText(1017, "0xABCDEF12");
        d.click(mfc::IDOK);
        EXPECT_TRUE(d.isOpen());
        EXPECT_EQ(d.text(1017), "0xcdef12");
        // The same dialog is corrected and confirmed again: a refusal must leave it usable.
        d.setText(1010, env.root());
        d.click(mfc::IDOK);
        EXPECT_FALSE(d.isOpen());
    });
    EXPECT_EQ(settings.doModal(), mfc::IDOK);
    mfc::Dialog::setDriver(nullptr);
    const std::string boxes = testing::internal::GetCapturedStderr();
    // The restart notice belongs to the OK that succeeded, since the project folder now differs
    // from the one the dialog opened with.
    EXPECT_NE(boxes.find("dov box: KOLV Path: KOLV File path has been changed. Please restart the application!"),
              std::string::npos);
    EXPECT_NE(boxes.find("dov box: dov: Kolv Directory <" + env.path("nowhere") +
                         "> does not exist. Please enter a valid directory"),
              std::string::npos);
    EXPECT_EQ(boxes.find("Temp Directory"), std::string::npos);
    EXPECT_EQ(settings.record().path_kolv, env.root());
    EXPECT_EQ(settings.record().path_tempFiles, temp);
}

TEST_F(DovTest, TemporaryFolderIsEmptiedOnlyWhenDovMadeIt) {
    const std::string outside = env.path("precious");
    win::makeDirectories(outside);
    touch(outside + "/keep.txt");

    // Marked: files, subfolders and links inside go; the link's target stays.
    std::string temp;
    {
        CSettingsDialog first(gCmdInfo);
        temp = first.record().path_tempFiles;
    }
    win::makeDirectories(temp + "/sub/deeper");
    touch(temp + "/a.kolv");
    touch(temp + "/sub/deeper/b.log");
    // The links lead to a folder and a file outside. Emptying must remove the links themselves;
    // following them would delete keep.txt.
    ASSERT_EQ(symlink(outside.c_str(), (temp + "/link").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/keep.txt").c_str(), (temp + "/filelink").c_str()), 0);
    { CSettingsDialog second(gCmdInfo); }
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(temp)) left.push_back(entry.path().filename().string());
    // Only the marker may be left. It has to be there after emptying, or the following start would
    // treat the folder as foreign.
    EXPECT_EQ(left, std::vector<std::string>{kTempFolderMarker});
    EXPECT_TRUE(win::isRegularFile(outside + "/keep.txt"));

    // Unmarked: a folder dov did not make is left as it is.
    const std::string user = env.path("user");
    // Creates the very folder that the given base leads to for the device tevo, with a file but
    // without the marker.
    win::makeDirectories(user + "/Tarvelin/dov/tevo");
    touch(user + "/Tarvelin/dov/tevo/mine.txt");
    gCmdInfo.tempDirectory = user;
    testing::internal::CaptureStderr();
    {
        CSettingsDialog third(gCmdInfo);
        // The foreign folder is still used for the temporary files; only the emptying is left out.
        EXPECT_EQ(third.record().path_tempFiles, user + "/Tarvelin/dov/tevo");
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "dov box: Warning: Temporary directory <" + user +
                  "/Tarvelin/dov/tevo> was not made by dov: its files are left as they are\n");
    EXPECT_TRUE(win::isRegularFile(user + "/Tarvelin/dov/tevo/mine.txt"));

    // A link standing for the folder itself is not followed, even to a marked folder.
    EXPECT_EQ(emptyTempFolder(temp), TempFolderResult::Emptied);
    touch(temp + "/c.txt");
    const std::string linked = env.path("linked");
    ASSERT_EQ(symlink(temp.c_str(), linked.c_str()), 0);
    // The link is refused although its target carries the marker. A path that does not exist gives
    // the same result.
    EXPECT_EQ(emptyTempFolder(linked), TempFolderResult::NotFolder);
    EXPECT_TRUE(win::isRegularFile(temp + "/c.txt"));
    EXPECT_EQ(emptyTempFolder(env.path("none")), TempFolderResult::NotFolder);
}

// A refused device falls back to "tevo", a refused project to no project. An empty device is an
// error, but an empty project is allowed. Slashes, backslashes and two dots in a row are refused,
// while single dots pass, as in "demo.v1": the names become parts of folders and of a registry
// key.
TEST_F(DovTest, UnusableDeviceAndProjectNamesAreRefused) {
    struct Case {
        const char* device;
        const char* project;
        const char* wantDevice;
        const char* wantProject;
        int errors;
    };
    const Case cases[] = {
        {"tevo2", "demo", "tevo2", "demo", 0},
        {"", "demo", "tevo", "demo", 1},
        {"a/b", "", "tevo", "", 1},
        {"..", "x\\y", "tevo", "", 2},
        {"tevo..2", "p..", "tevo", "", 2},
        {"tevo.2", "demo.v1", "tevo.2", "demo.v1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.device) + " / " + c.project);
        CNewCommandLineInfo info;
        info.device = c.device;
        info.projectName = c.project;
        testing::internal::CaptureStderr();
        info.CheckNames();
        const std::string boxes = testing::internal::GetCapturedStderr();
        int errors = 0;
        // Counts the reports by the word "refused", starting each search one character after the
        // last hit.
        for (auto at = boxes.find("refused"); at != std::string::npos; at = boxes.find("refused", at + 1)) ++errors;
        EXPECT_EQ(info.device, c.wantDevice);
        EXPECT_EQ(info.projectName, c.wantProject);
        EXPECT_EQ(errors, c.errors);
    }
}

TEST(DovCommandLine, ParseParam) {
    struct Case {
        std::vector<std::string> args;
        const char* device;
        const char* project;
        const char* file;
        bool verbose;
        const char* projectDir;
        const char* presetDir;
    };
    // Switches ignore case, and an unknown one is skipped. A switch that needs a value takes the
    // next word even if it begins with a dash, less that dash: -projectDir followed by -verbose
    // gives the folder "verbose" and leaves verbose off. A value switch at the end changes
    // nothing. The first argument is the program and is not read.
    const Case cases[] = {
        {{"dov", "-device", "tevo2", "-projectName", "demo", "p.txt"}, "tevo2", "demo", "p.txt", false, "", ""},
        {{"dov", "-DEVICE", "t3", "-Verbose"}, "t3", "", "", true, "", ""},
        {{"dov", "x.prj", "-device"}, "tevo", "", "x.prj", false, "", ""},
        {{"dov", "-projectDir", "-verbose", "/abs/file"}, "tevo", "", "/abs/file", false, "verbose", ""},
        {{"dov", "-presetDir", "/p", "-unknown", "-internal"}, "tevo", "", "", false, "", "/p"},
        {{"dov", "-", "a", "b"}, "tevo", "", "b", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        CNewCommandLineInfo info;
        info.ParseCommandLine(c.args);
        EXPECT_EQ(info.device, c.device);
        EXPECT_EQ(info.projectName, c.project);
        EXPECT_EQ(info.projectFileName, c.file);
        EXPECT_EQ(info.verbose, c.verbose);
        EXPECT_EQ(info.projectDirectory, c.projectDir);
        EXPECT_EQ(info.presetDirectory, c.presetDir);
    }
    CNewCommandLineInfo internal;
    internal.ParseCommandLine({"dov", "-internal"});
    EXPECT_TRUE(internal.internal);
    // A switch without a value must leave none pending, or the next word would be swallowed as its
    // value.
    EXPECT_EQ(internal.pendingSwitch, CNewCommandLineInfo::kNone);
}

TEST(DovCommandLine, ProjectFileLines) {
    struct Case {
        const char* what;
        std::vector<const char*> lines;
        const char* project;
        const char* device;
        const char* toolNames;
        const char* toolCommands;
        const char* temp;
    };
    // A value runs to the next quote that has no backslash before it, and escapes and &quot; are
    // kept as written. A line without a closing quote sets nothing and does not disturb the next
    // one. Repeated tool names are joined with a comma, while a repeated project name is ignored.
    // Since case counts, ToolName is not mistaken for the key name.
    const Case cases[] = {
        {"keys anywhere in a line", {"<project name=\"demo\" Platform=\"tevo3\"/>"}, "demo", "tevo3", "", "", ""},
        {"first name wins", {"name=\"one\"", "name=\"two\""}, "one", "tevo", "", "", ""},
        {"tools join",
         {"ToolName=\"A,B\"", "ToolName=\"C\"", "ToolCmd=\"x &quot;y&quot;\""},
         "",
         "tevo",
         "A,B,C",
         "x &quot;y&quot;",
         ""},
        {"escaped quote kept", {"TempDirectory=\"a\\\"b\" rest"}, "", "tevo", "", "", "a\\\"b"},
        {"no closing quote", {"name=\"open", "TempDirectory=\"t\""}, "", "tevo", "", "", "t"},
        {"case matters", {"Name=\"x\"", "platform=\"y\""}, "", "tevo", "", "", ""},
        {"no quote at all", {"name demo"}, "", "tevo", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CNewCommandLineInfo info;
        // The lines go into the same object one after the other, so the rows with several lines
        // show what an earlier line leaves behind.
        for (const char* line : c.lines) info.ReadProjectLine(line);
        EXPECT_EQ(info.projectName, c.project);
        EXPECT_EQ(info.device, c.device);
        EXPECT_EQ(info.toolNames, c.toolNames);
        EXPECT_EQ(info.toolCommands, c.toolCommands);
        EXPECT_EQ(info.tempDirectory, c.temp);
    }
    // The command line wins over the file.
    CNewCommandLineInfo info;
    // The command line has to be parsed first: the project file fills only what is still unset.
    info.ParseCommandLine({"dov", "-device", "cmd", "-projectName", "cmdproj"});
    info.ReadProjectLine("name=\"file\" Platform=\"filedev\"");
    EXPECT_EQ(info.device, "cmd");
    EXPECT_EQ(info.projectName, "cmdproj");
}

TEST_F(DovTest, ProjectFileReadInPiecesOrReportedMissing) {
    const std::string path = env.path("project.txt");
    // A line over 9998 characters arrives in pieces: the key in the second piece is found alone.
    std::ofstream(path) << std::string(9998, ' ') << "name=\"late\"\nProjectDirectory=\"pd\"\r\n";
    gCmdInfo.projectFileName = path;
    gCmdInfo.ReadProjectFile();
    EXPECT_EQ(gCmdInfo.projectName, "late");
    // The value ends at its quote, so the carriage return at the end of the line does not get into
    // it.
    EXPECT_EQ(gCmdInfo.projectDirectory, "pd");

    CNewCommandLineInfo missing;
    missing.projectFileName = env.path("none.txt");
    testing::internal::CaptureStderr();
    missing.ReadProjectFile();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "dov box: Error: cannot open ProjectFile <" + env.path("none.txt") + ">\n");
}

TEST_F(DovTest, PresetsSortedAndCappedAtSixteen) {
    const std::string dir = env.path("presets");
    win::makeDirectories(dir);
    // Created out of order so that the sorting shows. Only the .wini files are listed, and the
    // title is the name without its extension.
    for (const char* name : {"b.wini", "a.wini", "c.wini", "skip.txt"}) touch(dir + "/" + name);
    CPresetFileList three;
    three.Fill(dir);
    EXPECT_EQ(three[0], "a");
    EXPECT_EQ(three[1], "b");
    EXPECT_EQ(three[2], "c");
    // A slot beyond the last preset reads as an empty text.
    EXPECT_EQ(three[3], "");

    const std::string many = env.path("many");
    win::makeDirectories(many);
    // Makes p120 down to p101. Numbers of equal width keep byte order and numeric order the same,
    // and the sixteen kept are the first in order, p101 to p116, not the first sixteen created.
    for (int i = 20; i >= 1; --i) touch(many + "/p" + std::to_string(100 + i) + ".wini");
    CPresetFileList list;
    list.Fill(many);
    for (size_t i = 0; i < 16; ++i) EXPECT_EQ(list[i], "p" + std::to_string(101 + i));

    // Byte order, equal entries stay ahead, over-long titles refused.
    CPresetFileList order;
    for (const char* t : {"b", "B", "a", "b"}) order.add(t);
    // In byte order capitals come before small letters, so "B" precedes "a".
    EXPECT_EQ(order[0], "B");
    EXPECT_EQ(order[1], "a");
    EXPECT_EQ(order[2], "b");
    EXPECT_EQ(order[3], "b");
    // The limit lies at 259 characters; one more is refused and the list is told apart from a
    // success by the false result.
    EXPECT_FALSE(order.addTitle(std::string(260, 'a')));
    EXPECT_TRUE(order.addTitle(std::string(259, 'a')));

    mfc::Menu menu;
    menu.appendItem("Preset", ID_FILE_PRESET_FIRST);
    three.updateMenu(menu, "Preset");
    // The single placeholder is replaced, not kept: three presets give three entries. Each text is
    // numbered from 1, while the command ids count from ID_FILE_PRESET_FIRST.
    ASSERT_EQ(menu.count(), 3u);
    EXPECT_EQ(menu.item(1).text, "&2 b");
    EXPECT_EQ(menu.item(2).id, ID_FILE_PRESET_FIRST + 2);
}

TEST(DovTools, ListAndMenu) {
    // Empty fields between commas are dropped before names and commands are paired: Gain goes with
    // run "a", "Meter" with meter, and Third has no command left and is omitted. With the six
    // built-in tools that makes eight. Here &quot stands for a quote without a semicolon.
    auto tools = BuildToolList("Gain,&quotMeter&quot,,Third", "run &quota&quot,,meter");
    ASSERT_EQ(tools.size(), 8u);
    EXPECT_EQ(tools[0].name, "Resource Monitor...");
    EXPECT_EQ(tools[1].command, "kolv \"%appdir%/tools/TEVO_flash_download_USB.kolv\"");
    EXPECT_EQ(tools[6].name, "Gain");
    EXPECT_EQ(tools[6].command, "run \"a\"");
    // Before the menu is built the id is not yet a command id: the first project tool holds 1, the
    // second 0.
    EXPECT_EQ(tools[6].id, 1);
    EXPECT_EQ(tools[7].name, "\"Meter\"");
    EXPECT_EQ(tools[7].command, "meter");
    EXPECT_EQ(tools[7].id, 0);
    EXPECT_EQ(BuildToolList("A,B", "one").size(), 7u);  // the second name has no command

    mfc::Menu bar;
    bar.appendPopup("File");
    mfc::Menu& toolsMenu = bar.appendPopup("Tools");
    toolsMenu.appendItem("generate Flash Log", 32810);
    // Looks for the Tools popup in the bar, appends to what it already holds, and writes the
    // command ids back into the list.
    BuildToolMenu(bar, tools);
    // The entry already there, six built-in tools, a separator and two project tools.
    ASSERT_EQ(toolsMenu.count(), 1u + 6u + 1u + 2u);
    EXPECT_EQ(toolsMenu.item(1).id, 1044u);
    EXPECT_TRUE(toolsMenu.item(7).separator);
    EXPECT_EQ(toolsMenu.item(8).text, "Gain");
    // Ids run on from 1044 over the tools alone: the separator uses none, so the eighth tool gets
    // 1044 + 7 = 1051.
    EXPECT_EQ(tools[7].id, 1051);

    mfc::Menu none;
    auto again = BuildToolList("", "");
    // A bar without a Tools popup leaves the list untouched, and the ids stay 0.
    BuildToolMenu(none, again);
    EXPECT_EQ(again[0].id, 0);
}

}  // namespace
