// The custom tools: templates and their argument vectors, the tools dialog, and real runs of a
// probe program that records how it was started and leaves a "tool.log".
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QPushButton>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "dov/base/command_line.h"
#include "dov/base/temp_folder.h"
#include "dov/base/tool_template.h"
#include "dov/tests/dov_test_support.h"
#include "dov/ui/settings.h"
#include "dov/ui/tool_run.h"
#include "dov/ui/tools.h"
#include "dov/ui/tools_dialog.h"
#include "platform/mfc/menu.h"
#include "platform/mfc/seams.h"
#include "platform/mfc/termination.h"
#include "platform/mfc/types.h"
#include "platform/win/clock.h"
#include "platform/win/paths.h"
#include "testing/support/hermetic_env.h"
#include "testing/support/process_runner.h"

using namespace dov;

namespace {

using dovtest::DovTest;
namespace fs = std::filesystem;

class QtApplicationEnd : public ::testing::Environment {
public:
    void TearDown() override { kit::endQtApplication(); }
};
const auto* const gQtEnd = ::testing::AddGlobalTestEnvironment(new QtApplicationEnd);

const std::string kProbe = TOOL_PROBE;

// "%{" label "}" n times, blank-separated.
std::string prompts(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += " %{P" + std::to_string(i) + "}";
    return text;
}

// ---- templates --------------------------------------------------------------------------------

TEST(DovToolTemplate, ParseCases) {
    struct Case {
        std::string text;
        ToolParse result;
        std::vector<std::string> parts;
        std::string files;  // per prompt: "f" file, "t" text
    };
    const Case cases[] = {
        // The example: the literal prog and a blank, Gain, a blank, File, an empty last literal.
        {"prog %{Gain} %FILEText (*.txt)|*.txt||{File}", ToolParse::Ok, {"prog ", "Gain", " ", "File", ""}, "tf"},
        {"prog -x \"a b\"", ToolParse::Ok, {"prog -x \"a b\""}, ""},
        {"", ToolParse::Ok, {""}, ""},
        // A "}" after a label stays text; a "{" inside a label is part of it.
        {"a %{X}} b", ToolParse::Ok, {"a ", "X", "} b"}, "t"},
        {"a %{x{y}", ToolParse::Ok, {"a ", "x{y", ""}, "t"},
        // The earlier of "%{" and "%FILE" starts the prompt; a filter runs to the first "{".
        {"%FILE %{X}", ToolParse::Ok, {"", "X", ""}, "f"},
        {"%{}%FILE{}", ToolParse::Ok, {"", "", "", "", ""}, "tf"},
        {"prog %{Gain", ToolParse::MissingBrace, {}, ""},
        {"prog %FILEText (*.txt)|*.txt||{File", ToolParse::MissingBrace, {}, ""},
        {"prog %FILEText (*.txt)|*.txt||", ToolParse::FileWithoutBrace, {}, ""},
        {"prog %{A} %FILE", ToolParse::FileWithoutBrace, {}, ""},
        {"prog" + prompts(31), ToolParse::TooManyPrompts, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ToolTemplate parsed;
        parsed.parts = {"left over"};
        ASSERT_EQ(ParseToolTemplate(c.text, parsed), c.result);
        EXPECT_EQ(parsed.parts, c.parts);
        std::string files;
        for (const ToolPrompt& prompt : parsed.prompts) files += prompt.file ? 'f' : 't';
        EXPECT_EQ(files, c.files);
    }
    ToolTemplate thirty;
    ASSERT_EQ(ParseToolTemplate("prog" + prompts(30), thirty), ToolParse::Ok);
    EXPECT_EQ(thirty.parts.size(), 61u);
    EXPECT_EQ(thirty.prompts.size(), 30u);

    ToolTemplate example;
    ASSERT_EQ(ParseToolTemplate("prog %{Gain} %FILEText (*.txt)|*.txt||{File}", example), ToolParse::Ok);
    EXPECT_EQ(example.prompts[1].filter, "Text (*.txt)|*.txt||");
    EXPECT_EQ(ToolDefaultExtension(example.prompts[1].filter), "txt");
    EXPECT_EQ(ToolDefaultExtension("Download File (*.wbin) | *.wbin || "), "wbin");
    EXPECT_EQ(ToolDefaultExtension("All (*.*)"), "*");
    EXPECT_EQ(ToolDefaultExtension("no extension|*||"), "");
    EXPECT_EQ(ToolDefaultExtension("open (*.x"), "");
}

TEST(DovToolTemplate, BuiltInToolsParse) {
    const auto tools = BuildToolList("", "");
    ASSERT_EQ(tools.size(), 6u);
    EXPECT_TRUE(IsKolvaneDocumentTool(tools[0].command));
    EXPECT_TRUE(IsKolvaneDocumentTool(tools[1].command));
    EXPECT_EQ(KolvaneDocumentPath(ReplaceToolPlaceholders(tools[1].command, {"", "/opt/dov", "", ""})),
              "/opt/dov/tools/TEVO_flash_download_USB.kolv");
    const size_t promptCounts[] = {6, 2, 7, 9};
    for (size_t i = 2; i < 6; ++i) {
        SCOPED_TRACE(tools[i].name);
        EXPECT_FALSE(IsKolvaneDocumentTool(tools[i].command));
        ToolTemplate parsed;
        ASSERT_EQ(ParseToolTemplate(tools[i].command, parsed), ToolParse::Ok);
        EXPECT_EQ(parsed.prompts.size(), promptCounts[i - 2]);
    }
    ToolTemplate wav;
    ParseToolTemplate(tools[5].command, wav);
    // The "}" after the build number stays as text.
    EXPECT_EQ(wav.parts[14], "} ");
    ToolTemplate combine;
    ParseToolTemplate(tools[4].command, combine);
    EXPECT_EQ(combine.prompts[3].filter, "Download File (*.wbin) | *.wbin || ");
}

TEST(DovToolTemplate, PlaceholdersAndKolvaneProgram) {
    const ToolPlaces places{"/t", "/a%projdir%", "/p", "/s1;/s2"};
    // One pass: a value holding a placeholder's name is not read again.
    EXPECT_EQ(ReplaceToolPlaceholders("%tmpdir%|%appdir%|%projdir%|%symboldir%|%other%|%tmpdir", places),
              "/t|/a%projdir%|/p|/s1;/s2|%other%|%tmpdir");
    EXPECT_EQ(ReplaceKolvaneProgram("Kolvane.exe -x Kolvane.exe", "/k/Kolvane"), "/k/Kolvane -x /k/Kolvane");
    EXPECT_EQ(KolvaneDocumentPath("kolv  \"/a b/c.kolv\" "), "/a b/c.kolv");
    EXPECT_EQ(KolvaneDocumentPath("kolv"), "");
}

// Literal parts split at blanks outside double quotes; a value is never split or read for quotes.
TEST(DovToolTemplate, ArgumentVectorsAndCommandLines) {
    struct Case {
        std::string text;
        std::vector<std::string> values;
        std::vector<std::string> arguments;
        std::string commandLine;
    };
    const std::string hostile = "\"; touch pwned; $(touch pwned2) `id` -rf";
    const Case cases[] = {
        {"prog %{Gain} %FILEText (*.txt)|*.txt||{File}",
         {"3", "C:\\a b.txt"},
         {"prog", "3", "C:\\a b.txt"},
         "prog \"3\" \"C:\\a b.txt\""},
        {"prog %{A} %{B}", {hostile, "x  y\t\"z\""}, {"prog", hostile, "x  y\t\"z\""}, ""},
        // A text value keeps a leading "-"; a file value gets "./" so it cannot be an option.
        {"prog %{A} %FILE(*.x){B}", {"-rf", "-o out"}, {"prog", "-rf", "./-o out"}, ""},
        // An empty value is an empty argument; a missing one too.
        {"prog %{A} %{B} end", {""}, {"prog", "", "", "end"}, "prog \"\" \"\" end"},
        // Written against literal text, a value joins that one argument only.
        {"prog --out=%{A} \"%{B}\" %{C}}", {"a b", "c d", "e"}, {"prog", "--out=a b", "c d", "e}"}, ""},
        {"\"/opt/my tools/run\"   -v\t\"\" 'x y'", {}, {"/opt/my tools/run", "-v", "", "'x", "y'"}, ""},
        {"tools\\bin\\run.sh a\\b", {}, {"tools/bin/run.sh", "a\\b"}, ""},
        {"  ", {}, {}, ""},
        {"\"\" x", {}, {}, ""},
        {"%{Program} -v", {"/bin/echo"}, {"/bin/echo", "-v"}, "\"/bin/echo\" -v"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ToolTemplate parsed;
        ASSERT_EQ(ParseToolTemplate(c.text, parsed), ToolParse::Ok);
        EXPECT_EQ(ToolArguments(parsed, c.values), c.arguments);
        if (!c.commandLine.empty()) {
            EXPECT_EQ(ToolCommandLine(parsed, c.values), c.commandLine);
        }
    }
}

TEST(DovToolTemplate, FirstLineOfAnEditBox) {
    EXPECT_EQ(FirstLineOf("one\r\ntwo", 255), "one");
    EXPECT_EQ(FirstLineOf("one\ntwo", 255), "one");
    EXPECT_EQ(FirstLineOf(std::string(300, 'x'), 255), std::string(255, 'x'));
    // A character of two bytes across the limit is left out whole.
    EXPECT_EQ(FirstLineOf(std::string(254, 'x') + "\xc3\xa4z", 255), std::string(254, 'x'));
}

// ---- the tools dialog ---------------------------------------------------------------------

TEST_F(DovTest, ToolsDialogRowsAndBrowse) {
    CToolsDialog dialog;
    ToolTemplate parsed;
    ASSERT_EQ(ParseToolTemplate("prog %{Gain} %FILEText (*.txt)|*.txt||{File}", parsed), ToolParse::Ok);
    dialog.SetTemplate(parsed);
    dialog.m_values[0] = "remembered";
    dialog.m_caption = "Example";
    ASSERT_TRUE(dialog.create());
    dialog.Arrange();
    EXPECT_EQ(dialog.caption(), "Example");
    EXPECT_EQ(dialog.text(CToolsDialog::LabelId(0)), "Gain");
    EXPECT_EQ(dialog.text(CToolsDialog::LabelId(1)), "File");
    EXPECT_EQ(dialog.text(CToolsDialog::EditId(0)), "remembered");
    EXPECT_TRUE(dialog.isControlVisible(CToolsDialog::EditId(1)));
    EXPECT_FALSE(dialog.isControlVisible(CToolsDialog::BrowseId(0)));
    EXPECT_TRUE(dialog.isControlVisible(CToolsDialog::BrowseId(1)));
    EXPECT_FALSE(dialog.isControlVisible(CToolsDialog::EditId(2)));
    // Rows 25 pixels apart inside the group box, which ends below the last.
    const mfc::Rect first = dialog.controlRect(CToolsDialog::EditId(0));
    const mfc::Rect second = dialog.controlRect(CToolsDialog::EditId(1));
    EXPECT_EQ(second.top - first.top, 25);
    const mfc::Rect group = dialog.controlRect(CToolsDialog::IDC_PARAMETERS);
    EXPECT_LT(group.top, first.top);
    EXPECT_GT(group.bottom, second.bottom);
    EXPECT_GT(dialog.controlRect(mfc::IDOK).top, group.bottom);

    mfc::Seams::setFileAnswer(std::string("/data/chosen file.txt"));
    dialog.BrowseFile(1);
    EXPECT_EQ(dialog.m_values[1], "/data/chosen file.txt");
    EXPECT_EQ(dialog.text(CToolsDialog::EditId(1)), "/data/chosen file.txt");
    dialog.destroy();
}

// A template of nine prompts (the WAV converter's) shows every row: no row's control shares its
// id with the group box around them.
TEST_F(DovTest, ToolsDialogShowsEveryRowOfALongTemplate) {
    CToolsDialog dialog;
    ToolTemplate parsed;
    std::string text = "prog";
    for (int i = 0; i < 9; ++i) text += " %FILEAny (*.*)|*.*||{P" + std::to_string(i) + "}";
    ASSERT_EQ(ParseToolTemplate(text, parsed), ToolParse::Ok);
    dialog.SetTemplate(parsed);
    ASSERT_TRUE(dialog.create());
    dialog.Arrange();
    const mfc::Rect group = dialog.controlRect(CToolsDialog::IDC_PARAMETERS);
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(dialog.text(CToolsDialog::LabelId(i)), "P" + std::to_string(i)) << i;
        EXPECT_TRUE(dialog.isControlVisible(CToolsDialog::BrowseId(i))) << i;
        const mfc::Rect browse = dialog.controlRect(CToolsDialog::BrowseId(i));
        EXPECT_LT(browse.bottom - browse.top, 25) << i;
        EXPECT_GT(group.bottom, browse.bottom) << i;
    }
    dialog.destroy();
}

// A press on a row's "..." (the real button) browses for that row and no other.
TEST_F(DovTest, ToolsDialogBrowseButtonsFillTheirOwnRow) {
    CToolsDialog dialog;
    ToolTemplate parsed;
    ASSERT_EQ(ParseToolTemplate("prog %FILEA (*.a)|*.a||{In} %{Gain} %FILEB (*.b)|*.b||{Out}", parsed), ToolParse::Ok);
    dialog.SetTemplate(parsed);
    dialog.m_caption = "Browse rows";
    ASSERT_TRUE(dialog.create());
    dialog.Arrange();
    QWidget* window = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->windowTitle() == "Browse rows") window = top;
    ASSERT_NE(window, nullptr);
    std::vector<QPushButton*> shown;
    for (QPushButton* button : window->findChildren<QPushButton*>())
        if (button->text() == "..." && button->isVisibleTo(window)) shown.push_back(button);
    ASSERT_EQ(shown.size(), 2u);
    std::sort(shown.begin(), shown.end(), [](QPushButton* a, QPushButton* b) { return a->y() < b->y(); });

    mfc::Seams::setFileAnswer(std::string("/data/in.a"));
    shown[0]->click();
    mfc::Seams::setFileAnswer(std::string("/data/out.b"));
    shown[1]->click();
    EXPECT_EQ(dialog.m_values[0], "/data/in.a");
    EXPECT_EQ(dialog.m_values[1], "");
    EXPECT_EQ(dialog.m_values[2], "/data/out.b");
    EXPECT_EQ(dialog.text(CToolsDialog::EditId(2)), "/data/out.b");
    dialog.destroy();
}

// ---- running tools --------------------------------------------------------------------------

class ToolRunTest : public DovTest {
protected:
    void SetUp() override {
        DovTest::SetUp();
        gCmdInfo.verbose = true;
        settings = std::make_unique<CSettingsDialog>(gCmdInfo);
        gUi.settings = settings.get();
        temp = settings->record().path_tempFiles;
        ASSERT_TRUE(win::isRegularFile(temp + "/" + kTempFolderMarker));
        env.set("TOOL_PROBE_DIR", temp);
        context.places = {temp, env.path("app"), env.root(), env.path("symbols")};
        runner.showLog = [this](const std::string& caption, const std::string& text) {
            shown.emplace_back(caption, text);
        };
    }
    void TearDown() override {
        for (win::Process& process : runner.StillRunningTools()) process.terminate();
        gUi.settings = nullptr;
        settings.reset();
        DovTest::TearDown();
    }

    std::vector<std::string> probeArgs() const {
        const std::string bytes = readFile(temp + "/probe.args");
        std::vector<std::string> args;
        size_t start = 0;
        for (size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
            args.push_back(bytes.substr(start, end - start));
        return args;
    }
    size_t probeRuns() const {
        const std::string runs = readFile(temp + "/probe.runs");
        return static_cast<size_t>(std::count(runs.begin(), runs.end(), '\n'));
    }
    std::string debugLog() const { return readFile(temp + "/" + kDebugLogName); }

    std::unique_ptr<CSettingsDialog> settings;
    std::string temp;
    ToolContext context;
    CToolRunner runner;
    std::vector<std::pair<std::string, std::string>> shown;
};

const std::string kExample = "\"" + kProbe + "\" %{Gain} %FILEText (*.txt)|*.txt||{File}";

TEST_F(ToolRunTest, ExampleToolRunsWithItsValuesAsArgumentsAndShowsItsLog) {
    mfc::Seams::addDialogFill(CToolsDialog::EditId(0), "3");
    mfc::Seams::addDialogFill(CToolsDialog::EditId(1), "C:\\a b.txt");
    EXPECT_EQ(runner.Run({"Example", kExample, 1044}, context), ToolRunResult::Finished);
    EXPECT_EQ(probeArgs(), (std::vector<std::string>{"3", "C:\\a b.txt"}));
    EXPECT_EQ(runner.Dialog().caption(), "Example");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, "Example Log");
    EXPECT_EQ(shown[0].second, "argc 2\n[1] 3\n[2] C:\\a b.txt\n");
    EXPECT_NE(debugLog().find("Info: Executing: \"" + kProbe + "\" \"3\" \"C:\\a b.txt\"\n"), std::string::npos);
    // No descriptor of dov's reaches the tool.
    EXPECT_EQ(readFile(temp + "/probe.fds"), "");

    // The values come back at the next run of any tool in the same positions; OK takes the first
    // line of each edit box.
    mfc::Seams::addDialogFill(CToolsDialog::EditId(0), "4\nsecond line");
    EXPECT_EQ(runner.Run({"Other", "\"" + kProbe + "\" %{A} x %{B}", 1045}, context), ToolRunResult::Finished);
    EXPECT_EQ(probeArgs(), (std::vector<std::string>{"4", "x", "C:\\a b.txt"}));
    EXPECT_EQ(runner.Dialog().m_values[0], "4");

    // Unprepared, the dialog is OK-ed with the values entered last; cancelled, it runs nothing.
    EXPECT_EQ(runner.Run({"Other", "\"" + kProbe + "\" %{A}", 1045}, context), ToolRunResult::Finished);
    EXPECT_EQ(probeArgs(), (std::vector<std::string>{"4"}));
    mfc::requestTermination(true);
    EXPECT_EQ(runner.Run({"Other", "\"" + kProbe + "\" %{A}", 1045}, context), ToolRunResult::Cancelled);
    mfc::requestTermination(false);
    EXPECT_EQ(probeRuns(), 3u);
}

TEST_F(ToolRunTest, HostilePromptValuesArriveAsSingleArgumentsAndRunNothingElse) {
    const std::string hostile = "\"quoted\" ; touch pwned; $(touch pwned2) `touch pwned3` | x & y";
    mfc::Seams::addDialogFill(CToolsDialog::EditId(0), hostile);
    mfc::Seams::addDialogFill(CToolsDialog::EditId(1), "-rf  *");
    mfc::Seams::addDialogFill(CToolsDialog::EditId(2), "--version");
    const std::string tool = "\"" + kProbe + "\" %{Text} %FILEAll (*.*)|*.*||{File} %{Option}";
    EXPECT_EQ(runner.Run({"Hostile", tool, 1044}, context), ToolRunResult::Finished);
    EXPECT_EQ(probeArgs(), (std::vector<std::string>{hostile, "./-rf  *", "--version"}));
    EXPECT_EQ(probeRuns(), 1u);
    for (const std::string& dir : {temp, fs::current_path().string(), env.root()})
        for (const char* name : {"pwned", "pwned2", "pwned3"}) EXPECT_FALSE(fs::exists(dir + "/" + name)) << dir;
}

// A malformed template logs "Error in commadn line" (an error, so a box too) and starts nothing.
TEST_F(ToolRunTest, MalformedTemplatesRunNothing) {
    const std::string program = "\"" + kProbe + "\"";
    const std::string templates[] = {
        program + prompts(31),
        program + " %FILEText (*.txt)",
        program + " %{Gain",
        program + " %FILE(*.txt){File",
        "   ",
        "\"\" %tmpdir%",
    };
    for (const std::string& text : templates) {
        SCOPED_TRACE(text);
        testing::internal::CaptureStderr();
        EXPECT_EQ(runner.Run({"Bad", text, 1044}, context), ToolRunResult::CommandError);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "dov box: Error: Error in commadn line\n");
    }
    EXPECT_FALSE(fs::exists(temp + "/probe.runs"));
    EXPECT_TRUE(shown.empty());
}

TEST_F(ToolRunTest, AMissingProgramIsReportedAndAnOldLogIsNeverShown) {
    std::ofstream(temp + "/tool.log") << "from an earlier run\n";
    testing::internal::CaptureStderr();
    EXPECT_EQ(runner.Run({"Missing", "\"" + env.path("no such tool") + "\" x", 1044}, context),
              ToolRunResult::NotInstalled);
    const std::string boxes = testing::internal::GetCapturedStderr();
    EXPECT_NE(boxes.find("dov box: Error: Missing: the program <" + env.path("no such tool") +
                         "> cannot be run: No such file or directory"),
              std::string::npos)
        << boxes;
    EXPECT_TRUE(shown.empty());
    // One that is there but cannot start: the old log goes first, and none is shown.
    std::ofstream(env.path("junk")) << "not a program\n";
    fs::permissions(env.path("junk"), fs::perms::owner_all);
    testing::internal::CaptureStderr();
    EXPECT_EQ(runner.Run({"Junk", "\"" + env.path("junk") + "\"", 1044}, context), ToolRunResult::StartFailed);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Error: Cannot start the tool <" + env.path("junk") + ">: "),
              std::string::npos);
    EXPECT_FALSE(fs::exists(temp + "/tool.log"));
    EXPECT_TRUE(shown.empty());

    // A tool that writes no log shows none, though one was there before it ran.
    std::ofstream(temp + "/tool.log") << "from an earlier run\n";
    env.set("TOOL_PROBE_SILENT", "1");
    EXPECT_EQ(runner.Run({"Silent", "\"" + kProbe + "\"", 1044}, context), ToolRunResult::Finished);
    EXPECT_EQ(probeRuns(), 1u);
    EXPECT_TRUE(shown.empty());
}

// Outside dov's own marked folder nothing is removed: an old log stays and is not shown again.
TEST_F(ToolRunTest, AnOldLogInAFolderDovDidNotMakeStaysAndIsNotShown) {
    const std::string foreign = env.path("foreign");
    fs::create_directories(foreign);
    std::ofstream(foreign + "/tool.log") << "old\n";
    context.places.tmpdir = foreign;
    env.set("TOOL_PROBE_DIR", foreign);
    env.set("TOOL_PROBE_SILENT", "1");
    EXPECT_EQ(runner.Run({"Silent", "\"" + kProbe + "\"", 1044}, context), ToolRunResult::Finished);
    EXPECT_EQ(readFile(foreign + "/tool.log"), "old\n");
    EXPECT_TRUE(shown.empty());
    env.unset("TOOL_PROBE_SILENT");
    EXPECT_EQ(runner.Run({"Loud", "\"" + kProbe + "\" new", 1044}, context), ToolRunResult::Finished);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].second, "argc 1\n[1] new\n");
}

TEST_F(ToolRunTest, TheShownLogIsCutAtOneHundredThousandBytes) {
    EXPECT_EQ(runner.Run({"Big", "/usr/bin/truncate -s 150000 \"%tmpdir%/tool.log\"", 1044}, context),
              ToolRunResult::Finished);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].second.size(), kToolLogMax);
}

// A tool still running after the wait is left to run, then reaped once it ends: no zombie remains.
TEST_F(ToolRunTest, AToolThatNeverEndsIsLeftRunningAndReapedLater) {
    env.set("TOOL_PROBE_HANG", "1");
    runner.waitMs = 200;
    EXPECT_EQ(runner.Run({"Hangs", "\"" + kProbe + "\" a", 1044}, context), ToolRunResult::StillRunning);
    ASSERT_EQ(runner.StillRunningTools().size(), 1u);
    win::Process& process = runner.StillRunningTools().front();
    const pid_t pid = process.pid();
    EXPECT_TRUE(process.isRunning());
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    EXPECT_TRUE(win::pollUntil(
        [&] {
            runner.ReapEnded();
            return runner.StillRunningTools().empty();
        },
        10000));
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid)));

    // One the runner still holds when it goes is reaped in the background.
    pid_t second = 0;
    {
        CToolRunner shortLived;
        shortLived.waitMs = 100;
        shortLived.showLog = nullptr;
        EXPECT_EQ(shortLived.Run({"Hangs", "\"" + kProbe + "\"", 1044}, context), ToolRunResult::StillRunning);
        second = shortLived.StillRunningTools().front().pid();
    }
    ASSERT_EQ(kill(second, SIGKILL), 0);
    EXPECT_TRUE(win::pollUntil([&] { return !fs::exists("/proc/" + std::to_string(second)); }, 10000));

    // On the virtual clock the full two minutes pass at once.
    win::VirtualClock clock;
    win::ScopedClock useClock(clock);
    CToolRunner fullWait;
    fullWait.showLog = nullptr;
    EXPECT_EQ(fullWait.Run({"Hangs", "\"" + kProbe + "\"", 1044}, context), ToolRunResult::StillRunning);
    EXPECT_GE(clock.nowMs(), kToolWaitMs);
    for (win::Process& left : fullWait.StillRunningTools()) left.terminate();
}

TEST_F(ToolRunTest, KolvaneProgramAndDocumentTools) {
    context.kolvaneProgram = kProbe;
    EXPECT_EQ(runner.Run({"Kolvane", "Kolvane.exe -L \"%projdir%/a b.kolv\"", 1044}, context), ToolRunResult::Finished);
    EXPECT_EQ(probeArgs(), (std::vector<std::string>{"-L", env.root() + "/a b.kolv"}));

    std::vector<std::string> opened;
    context.openDocument = [&](const std::string& path) { opened.push_back(path); };
    const auto tools = BuildToolList("", "");
    // Not installed: said, nothing opened; installed: opened.
    testing::internal::CaptureStderr();
    EXPECT_EQ(runner.Run(tools[1], context), ToolRunResult::NotInstalled);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "dov box: Error: TEVO Flash Download...: the document <" +
                                                          env.path("app") +
                                                          "/tools/TEVO_flash_download_USB.kolv> is not installed\n");
    EXPECT_TRUE(opened.empty());
    fs::create_directories(env.path("app/tools"));
    std::ofstream(env.path("app/tools/TEVO_flash_download_USB.kolv")) << "<Kolvane/>\n";
    EXPECT_EQ(runner.Run(tools[1], context), ToolRunResult::DocumentOpened);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], env.path("app") + "/tools/TEVO_flash_download_USB.kolv");
    EXPECT_NE(debugLog().find("Info: Opening Kolv: " + opened[0] + "\n"), std::string::npos);
    testing::internal::CaptureStderr();
    EXPECT_EQ(runner.Run({"Empty", "kolv", 1044}, context), ToolRunResult::CommandError);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "dov box: Error: Error in commadn line\n");
    EXPECT_EQ(opened.size(), 1u);
}

// Every built-in tool of a release tree without its tools says why it does not run, before any
// prompt is asked for: the two documents are not installed, the four programs are Windows batch
// files.
TEST_F(ToolRunTest, BuiltInToolsWithoutTheirFilesSayWhy) {
    context.openDocument = [](const std::string&) { FAIL() << "nothing to open"; };
    const auto tools = BuildToolList("", "");
    ASSERT_EQ(tools.size(), 6u);
    const char* const files[] = {"resourcemonitor.kolv", "TEVO_flash_download_USB.kolv",
                                 "wini2wbin.bat",        "wini2i2c.bat",
                                 "combine_wbin.bat",     "wav2wbin.bat"};
    for (size_t k = 0; k < tools.size(); ++k) {
        SCOPED_TRACE(tools[k].name);
        testing::internal::CaptureStderr();
        EXPECT_EQ(runner.Run(tools[k], context), ToolRunResult::NotInstalled);
        const std::string said = testing::internal::GetCapturedStderr();
        const std::string path = env.path("app") + "/tools/" + files[k];
        const std::string why = k < 2 ? "the document <" + path + "> is not installed"
                                      : "<" + path + "> is a Windows batch file; this build has no Linux form of it";
        EXPECT_EQ(said, "dov box: Error: " + tools[k].name + ": " + why + "\n");
    }
    EXPECT_EQ(probeRuns(), 0u);
}

// A ".bat" program runs as the executable file of the same path without ".bat"; a file there that
// cannot be run is no Linux form.
TEST_F(ToolRunTest, ABatchProgramRunsAsItsLinuxFormBesideIt) {
    const auto tools = BuildToolList("", "");
    fs::create_directories(env.path("app/tools"));
    std::ofstream(env.path("app/tools/wini2i2c")) << "not a program\n";
    testing::internal::CaptureStderr();
    EXPECT_EQ(runner.Run(tools[3], context), ToolRunResult::NotInstalled);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("wini2i2c.bat> is a Windows batch file"), std::string::npos);
    fs::remove(env.path("app/tools/wini2i2c"));
    fs::copy_file(kProbe, env.path("app/tools/wini2i2c"));
    // The dialog is answered by the seam with the values it holds: none yet.
    EXPECT_EQ(runner.Run(tools[3], context), ToolRunResult::Finished);
    EXPECT_EQ(probeArgs(), (std::vector<std::string>{temp, env.path("symbols"), "", ""}));
    EXPECT_NE(debugLog().find("/tools/wini2i2c.bat> runs as <" + env.path("app/tools/wini2i2c") + ">"),
              std::string::npos);
}

// A project file naming two tools with one command gives one project tool, reached by its menu id;
// a template without prompts runs without the dialog (which the seam would cancel).
TEST_F(ToolRunTest, ProjectToolFromTheMenu) {
    const std::string project = env.path("project.prj");
    std::ofstream(project) << "name=\"demo\"\nToolName=\"Probe,Second\"\nToolCmd=\"&quot" << kProbe
                           << "&quot &quot%tmpdir%&quot\"\n";
    CNewCommandLineInfo info;
    info.projectFileName = project;
    info.ReadProjectFile();
    auto tools = BuildToolList(info.toolNames, info.toolCommands);
    ASSERT_EQ(tools.size(), 7u);
    mfc::Menu bar;
    mfc::Menu& toolsMenu = bar.appendPopup("Tools");
    EXPECT_EQ(runner.RunCommand(tools, 1, context), ToolRunResult::NoSuchTool);  // before the menu
    BuildToolMenu(bar, tools);
    ASSERT_EQ(toolsMenu.count(), 8u);
    EXPECT_EQ(toolsMenu.item(7).text, "Probe");
    EXPECT_EQ(toolsMenu.item(7).id, 1050u);
    EXPECT_EQ(runner.RunCommand(tools, 1050, context), ToolRunResult::Finished);
    EXPECT_EQ(probeArgs(), (std::vector<std::string>{temp}));
    EXPECT_EQ(runner.RunCommand(tools, 1051, context), ToolRunResult::NoSuchTool);
    EXPECT_EQ(probeRuns(), 1u);
}

// Without a presenter the log goes to the message window (143) with the tool's name and " Log".
TEST_F(ToolRunTest, TheLogIsShownInTheMessageWindow) {
    CToolRunner plain;
    testing::internal::CaptureStderr();
    EXPECT_EQ(plain.Run({"Probe", "\"" + kProbe + "\"", 1044}, context), ToolRunResult::Finished);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "dov dialog: Probe Log: not prepared, answered OK\n");
}

// dov as a program: a project tool run from the Tools menu by the command script, its prompt
// values reaching the probe as single arguments and its log shown in the message window.
TEST(DovToolsProgram, ProjectToolRunFromTheMenu) {
    kolvtest::HermeticEnvironment env;
    env.set("QT_QPA_PLATFORM", "offscreen");
    env.set("DOV_BOX_ANSWERS", "OK");
    fs::create_directories(env.path("nokolvane"));
    env.set("KOLVDIRDOV", env.path("nokolvane"));
    const std::string temp = win::appDataDir() + "/Tarvelin/dov/tevo2/demo";
    env.set("TOOL_PROBE_DIR", temp);
    std::ofstream(env.path("demo.prj")) << "ToolName=\"Probe\"\nToolCmd=\"&quot" << kProbe
                                        << "&quot %{Gain} -f %FILEText (*.txt)|*.txt||{File}\"\n";
    const std::string hostile = "3; touch pwned $(touch pwned2)";
    std::ofstream(env.path("script.txt")) << "dialog 1025=" << hostile << "\ndialog 1029=-a b.txt\n1050\n57665\n";
    env.set("DOV_COMMAND_SCRIPT", env.path("script.txt"));
    const auto run = kolvtest::runProgram(
        {kolvtest::binPath("dov"), "-verbose", "-device", "tevo2", "-projectName", "demo", env.path("demo.prj")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("dov dialog: Probe Log"), std::string::npos) << run.err;
    std::ifstream in(temp + "/probe.args", std::ios::binary);
    const std::string args(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(args, hostile + std::string(1, '\0') + "-f" + std::string(1, '\0') + "./-a b.txt" + std::string(1, '\0'));
    for (const char* name : {"pwned", "pwned2"}) EXPECT_FALSE(fs::exists(fs::current_path() / name));
}

}  // namespace
