// The debug log and the small routines: HSV colour arithmetic, backslash replacement, windows by
// title and menus by text.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <thread>

#include "dov/base/utilities.h"
#include "dov/tests/dov_test_support.h"
#include "dov/ui/gui_utilities.h"
#include "dov/ui/settings.h"
#include "platform/mfc/frame_wnd.h"
#include "platform/mfc/menu.h"
#include "platform/mfc/message_box.h"
#include "platform/mfc/seams.h"
#include "platform/mfc/types.h"
#include "platform/mfc/win_app.h"
#include "platform/win/clock.h"
#include "platform/win/paths.h"

using namespace dov;

namespace {

// Exercises the debug log and several small helpers against exact expected output. The log tests
// publish a local settings object through the global gUi.settings, set the verbose and
// file-loading switches, and compare two outputs: the dovdbg.txt file in the temporary folder, and
// the boxes, which the tests read from captured stderr as "dov box: ..." lines. Since the pointer
// is global and the object local, each such test sets the pointer back to null before it returns.
// The environment class ends the Qt application once, after the tests have run.
class QtApplicationEnd : public ::testing::Environment {
public:
    void TearDown() override { kit::endQtApplication(); }
};
// Runs during static initialisation, so the environment is registered before the tests start.
// googletest takes ownership of the object and deletes it itself; the pointer here must not be
// deleted.
const auto* const gQtEnd = ::testing::AddGlobalTestEnvironment(new QtApplicationEnd);

using dovtest::DovTest;

TEST(DovHsv, ColourArithmetic) {
    struct Case {
        const char* what;
        uint32_t got, want;
    };
    // Adjust scales what the colour has: 0x80 is 128, times 1.5 gives 192 or 0xC0, while times 2.5
    // gives 320 and stops at 255. For 0x804040 the saturation is (128 - 64) / 128 = 0.5, and ten
    // times that is held at 1, so the two lower channels drop to 0. Green at 120 degrees turned by
    // 300 makes 420, which wraps to 60, yellow. Set takes saturation and value as they are, value
    // on a 0 to 255 scale.
    const Case cases[] = {
        {"grey brightened past white", AdjustColorHsv(0x808080, 0, 1, 2.5), 0xFFFFFF},
        {"grey brightened", AdjustColorHsv(0x808080, 0, 1, 1.5), 0xC0C0C0},
        {"red turned to green", AdjustColorHsv(0xFF0000, 120, 1, 1), 0x00FF00},
        {"red turned to blue", AdjustColorHsv(0xFF0000, 240, 1, 1), 0x0000FF},
        {"a turn past 360 wraps once", AdjustColorHsv(0x00FF00, 300, 1, 1), 0xFFFF00},
        {"saturation capped at 1", AdjustColorHsv(0x804040, 0, 10, 1), 0x800000},
        {"black stays black", AdjustColorHsv(0x000000, 90, 2, 2), 0x000000},
        {"set to white", SetColorHsv(0x123456, 0, 0, 255), 0xFFFFFF},
        {"set keeps the hue", SetColorHsv(0x00FF00, 0, 1, 128), 0x008000},
        {"set caps value and saturation", SetColorHsv(0x0000FF, 0, 3, 999), 0x0000FF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.got, c.want) << std::hex << c.got;
    }
    // Hue 360 counts as 0; saturation 0 gives grey whatever the hue.
    EXPECT_EQ(HsvToRgb(360, 1, 200), (std::array<double, 3>{200, 0, 0}));
    EXPECT_EQ(HsvToRgb(0, 1, 200), (std::array<double, 3>{200, 0, 0}));
    EXPECT_EQ(HsvToRgb(123, 0, 50), (std::array<double, 3>{50, 50, 50}));
    // 90 / 60 = 1.5, so sector 1 with a fraction of 0.5: p = 100 * (1 - 0.5) = 50 and q = 100 * (1
    // - 0.5 * 0.5) = 75.
    const auto rgb = HsvToRgb(90, 0.5, 100);  // i = 1: (q, v, p)
    EXPECT_DOUBLE_EQ(rgb[0], 75);
    EXPECT_DOUBLE_EQ(rgb[1], 100);
    EXPECT_DOUBLE_EQ(rgb[2], 50);
}

TEST(DovUtilities, ReplaceBackslashes) {
    // The replacement itself consists of backslashes, so inserted text must not be searched again.
    EXPECT_EQ(ReplaceBackslashes("C:\\a\\b", "\\\\"), "C:\\\\a\\\\b");
    EXPECT_EQ(ReplaceBackslashes("no slash", "/"), "no slash");
    EXPECT_EQ(ReplaceBackslashes("\\", ""), "");
}

TEST(DovUtilities, FindMenuByTextSearchesDepthFirstInOrder) {
    mfc::Menu bar;
    mfc::Menu& file = bar.appendPopup("&File");
    file.appendItem("Open", 1);
    mfc::Menu& deep = file.appendPopup("More");
    deep.appendItem("Tools", 2);
    bar.appendPopup("Tools");
    // Starts at a value no hit can give, so the 0 expected below must have been written by the
    // search.
    int position = -1;
    // The item inside the popup at position 0 comes before the bar's own at position 1.
    EXPECT_EQ(FindMenuByText(&bar, "Tools", position), &deep);
    EXPECT_EQ(position, 0);
    // The result is the menu that holds the entry, not the popup the entry opens: "More" is entry
    // 1 of the File popup.
    EXPECT_EQ(FindMenuByText(&bar, "More", position), &file);
    EXPECT_EQ(position, 1);
    // Exact text: case and "&" count.
    EXPECT_EQ(FindMenuByText(&bar, "File", position), nullptr);
    // A miss overwrites the 1 left by the search before. As 0 is also a valid position, only the
    // null result tells a miss.
    EXPECT_EQ(position, 0);
    EXPECT_EQ(FindMenuByText(&bar, "&File", position), &bar);
    EXPECT_EQ(FindMenuByText(&bar, "open", position), nullptr);
}

// Where the log's boxes go, by level, verbose switch and file loading.
TEST_F(DovTest, DebugLogLevelsVerboseAndFileLoading) {
    win::VirtualClock clock(5000);
    win::ScopedClock useClock(clock);
    // Comes after the virtual clock is installed, because the stamps expected below count from its
    // 5000: a line logged at 5020 is stamped [20].
    DebugLogReset();
    const std::string temp = env.path("temp");
    // The folder has to exist before the first line for the file; with a missing folder the log
    // reports that it cannot open its file.
    win::makeDirectories(temp);
    testing::internal::CaptureStderr();

    // Before the settings exist, lines reach only the boxes.
    gCmdInfo.verbose = true;
    DebugLog(3, "early %d\n", 1);
    CSettingsDialog settings(gCmdInfo);
    settings.record().path_tempFiles = temp;
    gUi.settings = &settings;
    const std::string logPath = temp + "/dovdbg.txt";

    // The verbose switch decides about the file alone. The box depends on the level: 2 and above
    // normally, only 3 while a file is loading.
    struct Case {
        bool verbose;
        bool fileLoading;
        int level;
        bool inFile;
        bool boxed;
    };
    const Case cases[] = {
        {false, false, 1, false, false}, {true, false, 0, true, false},  {true, false, 1, true, false},
        {true, false, 2, true, true},    {true, true, 2, true, false},   {true, true, 3, true, true},
        {false, false, 3, false, true},  {false, false, 2, false, true},
    };
    std::string expectedFile;
    std::string expectedBoxes = "dov box: Error: early 1\n";
    int n = 0;
    for (const Case& c : cases) {
        gCmdInfo.verbose = c.verbose;
        gAppInfo.gFileLoading = c.fileLoading;
        clock.advance(10);
        DebugLog(c.level, "line %d\n", ++n);
        static const char* const prefixes[] = {"", "Info: ", "Warning: ", "Error: "};
        const std::string line = std::string(prefixes[c.level]) + "line " + std::to_string(n) + "\n";
        // The clock advances 10 ms for each case, also for those that write nothing, so line n
        // carries the stamp 10 * n.
        if (c.inFile) expectedFile += "[" + std::to_string(10 * n) + "]" + line;
        if (c.boxed) expectedBoxes += "dov box: " + line;
    }
    gCmdInfo.verbose = true;
    // The percent sign comes in as an argument and must come out unchanged, so the finished text
    // may not be formatted a second time. The clock still stands at the eighth case, hence the
    // stamp [80].
    DebugPrintf("%s", "100% done\n");
    expectedFile += "[80]100% done\n";
    EXPECT_EQ(readFile(logPath), expectedFile);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expectedBoxes);
    gUi.settings = nullptr;
}

TEST_F(DovTest, DebugLogCutsLongLinesAndBoxesAnUnopenableFileOncePerStreak) {
    gCmdInfo.verbose = true;
    CSettingsDialog settings(gCmdInfo);
    gUi.settings = &settings;
    const std::string good = settings.record().path_tempFiles;
    settings.record().path_tempFiles = env.path("missing/folder");

    testing::internal::CaptureStderr();
    DebugLog(1, "a\n");
    DebugLog(1, "b\n");
    const std::string boxes = testing::internal::GetCapturedStderr();
    // Two lines failed but one box is expected: the second failure belongs to the same streak.
    EXPECT_EQ(boxes, "dov box: dov: Cannot open dbg file\n<" + env.path("missing/folder") + "/dovdbg.txt>\n");

    settings.record().path_tempFiles = good;
    DebugLog(0, "%s", std::string(20000, 'x').c_str());
    const std::string text = readFile(good + "/dovdbg.txt");
    ASSERT_FALSE(text.empty());
    // The comparison runs to the end of the file, so the cut line is followed by nothing, not even
    // a newline.
    EXPECT_EQ(text.substr(text.find(']') + 1), std::string(kDebugLineMax, 'x'));

    // A later failure starts a new streak and boxes again.
    DebugLogReset();
    settings.record().path_tempFiles = env.path("missing/folder");
    testing::internal::CaptureStderr();
    DebugLog(1, "c\n");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Cannot open dbg file"), std::string::npos);
    gUi.settings = nullptr;
}

// Without the application's host (a layer's own tests, a tool) the log writes no file and shows no
// box, even for an error; put back, the host's switches count again.
TEST_F(DovTest, DebugLogWithoutItsHostWritesAndShowsNothing) {
    gCmdInfo.verbose = true;
    CSettingsDialog settings(gCmdInfo);
    gUi.settings = &settings;
    const std::string logPath = settings.record().path_tempFiles + "/dovdbg.txt";
    // Any file from earlier is removed first, so that its absence after the error line proves that
    // nothing was written.
    std::filesystem::remove(logPath);

    // The call hands back the host that was installed. It is kept because the host is shared by
    // the whole process and has to be put back below.
    const DebugLogHost* host = SetDebugLogHost(nullptr);
    ASSERT_NE(host, nullptr) << "the fixture installs the application's host";
    testing::internal::CaptureStderr();
    DebugLog(3, "unseen\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(std::filesystem::exists(logPath));
    EXPECT_EQ(SetDebugLogHost(host), nullptr) << "the defaults give back no host";

    testing::internal::CaptureStderr();
    DebugLog(3, "seen\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "dov box: Error: seen\n");
    EXPECT_NE(readFile(logPath).find("Error: seen"), std::string::npos);
    gUi.settings = nullptr;
}

// A box asked for by another thread runs on the GUI thread, and a line logged while it is open
// (as a paint would) does not wait for the box's own line.
TEST_F(DovTest, BoxesOfOtherThreadsRunOnTheGuiThreadWithoutHoldingTheLog) {
    mfc::Seams::configureWith("dov", std::nullopt, std::nullopt);
    gCmdInfo.verbose = true;
    CSettingsDialog settings(gCmdInfo);
    gUi.settings = &settings;
    const auto gui = std::this_thread::get_id();
    std::vector<std::string> shown;
    mfc::setBoxPresenter([&](const std::string& text, const std::string& caption, unsigned style) {
        EXPECT_EQ(std::this_thread::get_id(), gui);
        // The mask 0xF0 selects the icon bits of a message box style; an error must carry the stop
        // icon.
        EXPECT_EQ(style & 0xF0, static_cast<unsigned>(mfc::MB_ICONSTOP));
        shown.push_back(caption + " | " + text);
        // Logs from inside the box while the worker's own call is still under way. If the log held
        // its lock during the box, this line would wait for a lock that is released only after the
        // box closes. Level 1 opens no box, so the presenter is not entered again.
        DebugLog(1, "painted while the box is open\n");
        return mfc::IDOK;
    });
    std::atomic<bool> done = false;
    testing::internal::CaptureStderr();
    // The worker's box needs the GUI thread, so this thread pumps events until the worker's call
    // has returned. Joining straight away would leave the two threads waiting for each other.
    std::thread worker([&] {
        DebugLog(3, "from the worker\n");
        done = true;
    });
    while (!done) mfc::pumpEvents();
    worker.join();
    testing::internal::GetCapturedStderr();
    // The presenter refers to locals of this test by reference and must be removed before they go
    // out of scope.
    mfc::setBoxPresenter(nullptr);
    // The caption names the level, the text is the message alone.
    EXPECT_EQ(shown, std::vector<std::string>{"Error | from the worker\n"});
    const std::string log = readFile(settings.record().path_tempFiles + "/dovdbg.txt");
    // The error line stands first because it is written to the file before its box opens.
    EXPECT_LT(log.find("Error: from the worker"), log.find("Info: painted while the box is open"));
    gUi.settings = nullptr;
}

TEST_F(DovTest, StreamPrintfWithoutFileWritesNothing) {
    // A null stream is accepted and counts as 0 characters written; with a real file the result is
    // the length, 4 for "a=7" and its newline.
    EXPECT_EQ(StreamPrintf(nullptr, "%d", 12345), 0);
    const std::string path = env.path("out.txt");
    FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(StreamPrintf(file, "%s=%d\n", "a", 7), 4);
    std::fclose(file);
    EXPECT_EQ(readFile(path), "a=7\n");
}

TEST_F(DovTest, BringWindowToFrontWaitsThenWarns) {
    win::VirtualClock clock;
    win::ScopedClock useClock(clock);
    testing::internal::CaptureStderr();
    BringWindowToFront("no such window");
    // The search is repeated with 21 waits of 50 ms, 1050 ms in all, before the warning appears.
    // On the virtual clock this takes no real time.
    EXPECT_EQ(clock.nowMs(), 21u * 50u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "dov box: Warning: The specified window: no such window could not be found\n");

    mfc::FrameWnd frame;
    frame.create("dov window", {}, {}, {});
    frame.show();
    BringWindowToFront("dov window");
    EXPECT_EQ(clock.nowMs(), 21u * 50u);  // found at once
}

}  // namespace
