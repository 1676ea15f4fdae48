// The MFC-shaped layer: filter strings, menus from rows, the recent-file list in the settings
// store, the test seams and modal dialogs driven by a script or a test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "platform/kit/qt/qt_application.h"
#include "platform/mfc/dc.h"
#include "platform/mfc/dialog.h"
#include "platform/mfc/file_dialog.h"
#include "platform/mfc/frame_wnd.h"
#include "platform/mfc/menu.h"
#include "platform/mfc/message_box.h"
#include "platform/mfc/recent_files.h"
#include "platform/mfc/scroll_view.h"
#include "platform/mfc/seams.h"
#include "platform/mfc/termination.h"
#include "platform/mfc/types.h"
#include "platform/mfc/win_app.h"
#include "platform/mfc/wnd.h"
#include "platform/win/settings_store.h"
#include "testing/support/hermetic_env.h"

namespace {

using mfc::ScriptLine;

// Ends the Qt application before main returns, as a program's QtApplicationScope does.
class QtApplicationEnd : public ::testing::Environment {
public:
    void TearDown() override { kit::endQtApplication(); }
};
const auto* const gQtEnd = ::testing::AddGlobalTestEnvironment(new QtApplicationEnd);

TEST(MfcFileDialog, FilterStringsBecomeQtNameFilters) {
    EXPECT_EQ(mfc::qtNameFilters("DOV files (*.wini)|*.wini|i2c files (*.i2c)|*.i2c|Comatibility mode (*.dov)|*.dov||"),
              (std::vector<std::string>{"DOV files (*.wini)", "i2c files (*.i2c)", "Comatibility mode (*.dov)"}));
    // Blanks around the parts, several patterns, a description without its patterns.
    EXPECT_EQ(mfc::qtNameFilters("Download File (*.wbin) | *.wbin || "),
              (std::vector<std::string>{"Download File (*.wbin)"}));
    EXPECT_EQ(mfc::qtNameFilters("Images|*.png;*.bmp||"), (std::vector<std::string>{"Images (*.png *.bmp)"}));
    EXPECT_TRUE(mfc::qtNameFilters("").empty());
    EXPECT_TRUE(mfc::qtNameFilters("no pattern part").empty());
}

TEST(MfcMenu, RowsBuildNestedMenusAndStateFollowsCommands) {
    static const mfc::MenuRow rows[] = {
        {0, "&File", 0}, {1, "&Open", 10}, {1, "", 0},      {1, "Recent", 0},
        {2, "File", 20}, {1, "E&xit", 30}, {0, "&Help", 0}, {1, "About", 40},
    };
    mfc::Menu menu;
    mfc::loadMenu(menu, rows, std::size(rows));
    ASSERT_EQ(menu.count(), 2u);
    const mfc::Menu& file = *menu.item(0).popup;
    ASSERT_EQ(file.count(), 4u);
    EXPECT_TRUE(file.item(1).separator);
    EXPECT_EQ(file.item(2).popup->item(0).id, 20u);
    EXPECT_EQ(file.item(3).text, "E&xit");
    EXPECT_TRUE(menu.enableCommand(20, false));
    EXPECT_FALSE(menu.findCommand(20)->enabled);
    EXPECT_TRUE(menu.checkCommand(40, true));
    EXPECT_TRUE(menu.findCommand(40)->checked);
    EXPECT_FALSE(menu.enableCommand(99, false));
}

TEST(MfcRecentFiles, NewestFirstStoredAndShown) {
    kolvtest::HermeticEnvironment env;
    mfc::RecentFileList list(57616, "Recent File List", "File%d", 4, 30);
    for (const char* path : {"/a/one.wini", "/a/two.wini", "/a/three.wini", "/a/ONE.wini"}) list.add(path);
    EXPECT_EQ(list[0], "/a/ONE.wini");  // the same file without case moved up
    EXPECT_EQ(list[1], "/a/three.wini");
    EXPECT_EQ(list[2], "/a/two.wini");
    EXPECT_EQ(list[3], "");
    for (const char* path : {"/b/4", "/b/5", "/b/6"}) list.add(path);
    EXPECT_EQ(list[3], "/a/ONE.wini");  // three and two dropped off
    list.remove(0);
    EXPECT_EQ(list[0], "/b/5");
    EXPECT_EQ(list[3], "");

    ASSERT_EQ(list.writeList("Software\\Tarvelin\\DOV\\tevo\\dov"), 0);
    EXPECT_EQ(win::readStringValue(win::Hive::CurrentUser, "Software\\Tarvelin\\DOV\\tevo\\dov\\Recent File List",
                                   "File2", 1024),
              "/b/4");
    mfc::RecentFileList again(57616, "Recent File List", "File%d", 4, 30);
    again.readList("Software\\Tarvelin\\DOV\\tevo\\dov");
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(again[i], list[i]);

    mfc::Menu menu;
    menu.appendItem("Recent File", 57616);
    menu.appendSeparator();
    again.updateMenu(menu, "Recent File");
    ASSERT_EQ(menu.count(), 4u);
    EXPECT_EQ(menu.item(0).text, "&1 5");
    EXPECT_EQ(menu.item(2).id, 57618u);
    EXPECT_TRUE(menu.item(3).separator);

    mfc::RecentFileList empty(57616, "Recent File List", "File%d", 4, 30);
    empty.updateMenu(menu, "Recent File");
    ASSERT_EQ(menu.count(), 2u);
    EXPECT_FALSE(menu.item(0).enabled);
    EXPECT_EQ(menu.item(0).text, "Recent File");
}

TEST(MfcSeams, ScriptLines) {
    struct Case {
        const char* line;
        ScriptLine::Kind kind;
        uint32_t id;
        const char* text;
        uint32_t waitMs;
    };
    const Case cases[] = {
        {"", ScriptLine::Kind::Empty, 0, "", 0},
        {"   \r", ScriptLine::Kind::Empty, 0, "", 0},
        {"# 57601 a", ScriptLine::Kind::Comment, 0, "", 0},
        {"57665", ScriptLine::Kind::Command, 57665, "", 0},
        {"57601 /tmp/a b.wini\r", ScriptLine::Kind::Command, 57601, "/tmp/a b.wini", 0},
        {"dialog 1010=/x/y z ", ScriptLine::Kind::Dialog, 1010, "/x/y z ", 0},
        {"dialog 1000=1", ScriptLine::Kind::Dialog, 1000, "1", 0},
        {"dialog 1010=", ScriptLine::Kind::Dialog, 1010, "", 0},
        {"wait 250", ScriptLine::Kind::Wait, 0, "", 250},
        {"wait", ScriptLine::Kind::Invalid, 0, "", 0},
        {"wait -1", ScriptLine::Kind::Invalid, 0, "", 0},
        {"dialog =x", ScriptLine::Kind::Invalid, 0, "", 0},
        {"dialog x=1", ScriptLine::Kind::Invalid, 0, "", 0},
        {"open file", ScriptLine::Kind::Invalid, 0, "", 0},
        {"12345678901 x", ScriptLine::Kind::Invalid, 0, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const ScriptLine parsed = mfc::parseScriptLine(c.line);
        EXPECT_EQ(parsed.kind, c.kind);
        EXPECT_EQ(parsed.id, c.id);
        EXPECT_EQ(parsed.text, c.text);
        EXPECT_EQ(parsed.waitMs, c.waitMs);
    }
}

TEST(MfcSeams, BoxAnswersInTurnLastRepeatsUnknownPicksDefault) {
    mfc::Seams::configureWith("t", "No, cancel,Yes", std::nullopt);
    EXPECT_EQ(mfc::messageBox("q1", "c", mfc::MB_YESNO), mfc::IDNO);
    EXPECT_EQ(mfc::messageBox("q2", "c", mfc::MB_YESNOCANCEL), mfc::IDCANCEL);
    EXPECT_EQ(mfc::messageBox("q3", "c", mfc::MB_YESNO), mfc::IDYES);
    EXPECT_EQ(mfc::messageBox("q4", "c", mfc::MB_YESNO | mfc::MB_DEFBUTTON2), mfc::IDYES);  // the last repeats
    EXPECT_EQ(mfc::messageBox("q5", "c", mfc::MB_OK), mfc::IDOK);  // Yes is not there: the default
    EXPECT_EQ(mfc::messageBox("q6", "c", mfc::MB_OKCANCEL | mfc::MB_DEFBUTTON2), mfc::IDCANCEL);
    // Only the script set: every box takes its default.
    mfc::Seams::configureWith("t", std::nullopt, "/nonexistent");
    EXPECT_EQ(mfc::messageBox("q7", "c", mfc::MB_YESNO | mfc::MB_DEFBUTTON2), mfc::IDNO);
    mfc::Seams::configureWith("t", std::nullopt, std::nullopt);
}

// A dialog that accepts only a non-empty name and resets it with a button.
const mfc::DialogTemplate kNameDialog = {
    200,
    "Name",
    200,
    80,
    {
        {1, mfc::ControlKind::DefaultButton, "OK", 10, 50, 50, 14},
        {2, mfc::ControlKind::Button, "Cancel", 70, 50, 50, 14},
        {1001, mfc::ControlKind::Edit, "", 10, 10, 150, 12},
        {1002, mfc::ControlKind::CheckBox, "Loud", 10, 30, 80, 12},
        {1003, mfc::ControlKind::Button, "Reset", 130, 50, 50, 14},
    },
};

class NameDialog : public mfc::Dialog {
public:
    NameDialog() : Dialog(kNameDialog) {}
    std::string name = "first";
    bool loud = false;

protected:
    bool onInitDialog() override {
        setText(1001, name);
        return true;
    }
    void onCommand(uint32_t control) override {
        if (control == 1003) setText(1001, "reset");
    }
    void onOK() override {
        if (text(1001).empty()) return;  // stays open
        name = text(1001);
        loud = checked(1002);
        endDialog(mfc::IDOK);
    }
};

class MfcDialog : public ::testing::Test {
protected:
    void SetUp() override { kit::qtApplication(); }
    void TearDown() override {
        mfc::Dialog::setDriver(nullptr);
        mfc::Seams::configureWith("t", std::nullopt, std::nullopt);
        mfc::setBoxPresenter(nullptr);
        mfc::requestTermination(false);
    }
};

TEST_F(MfcDialog, DriverSeesControlsAndButtons) {
    NameDialog dialog;
    mfc::Dialog::setDriver([](mfc::Dialog& d) {
        EXPECT_EQ(d.text(1001), "first");
        EXPECT_EQ(d.caption(), "Name");
        d.click(1003);
        EXPECT_EQ(d.text(1001), "reset");
        d.setChecked(1002, true);
        d.click(mfc::IDCANCEL);
    });
    EXPECT_EQ(dialog.doModal(), mfc::IDCANCEL);
    EXPECT_EQ(dialog.name, "first");
    EXPECT_FALSE(dialog.loud);
}

TEST_F(MfcDialog, ScriptFillsAreOkedAndRefusedOnesClosed) {
    mfc::Seams::configureWith("t", std::nullopt, "/nonexistent");
    NameDialog dialog;
    mfc::Seams::addDialogFill(1001, "second name");
    mfc::Seams::addDialogFill(1002, "1");
    EXPECT_EQ(dialog.doModal(), mfc::IDOK);
    EXPECT_EQ(dialog.name, "second name");
    EXPECT_TRUE(dialog.loud);
    // The fills were used up; a fill its OK refuses closes the dialog as cancelled.
    mfc::Seams::addDialogFill(1001, "");
    EXPECT_EQ(dialog.doModal(), mfc::IDCANCEL);
    EXPECT_EQ(dialog.name, "second name");
    // Unprepared: its default button.
    EXPECT_EQ(dialog.doModal(), mfc::IDOK);
}

// The same name dialog as a tool window: its OK refuses an empty name.
class NameWindow : public mfc::Wnd {
public:
    NameWindow()
        : Wnd({300,
               "Name Window",
               200,
               100,
               {{1001, mfc::WndControlKind::Edit, "", 10, 10, 150, 24},
                {mfc::IDOK, mfc::WndControlKind::DefaultButton, "OK", 10, 50, 80, 28},
                {mfc::IDCANCEL, mfc::WndControlKind::Button, "Cancel", 100, 50, 80, 28}}}) {}
    std::string name;
    bool accepted = false;

protected:
    bool onInitDialog() override {
        setText(1001, name);
        return true;
    }
    void onOK() override {
        if (text(1001).empty()) return;
        accepted = true;
        endDialog(mfc::IDOK);
    }
};

// Without a user and without the script's entries both kinds of dialog answer with their default
// button (OK here), a default the dialog refuses ends as Cancel, and standard error says which.
TEST_F(MfcDialog, UnpreparedDialogsAnswerWithTheirDefaultButtonAndSaySo) {
    mfc::Seams::configureWith("t", std::nullopt, "/nonexistent");
    struct Case {
        std::string name;
        int result;
        std::string note;
    };
    const Case cases[] = {
        {"kept", mfc::IDOK, ": not prepared, answered OK\n"},
        {"", mfc::IDCANCEL, ": not prepared, its default button was refused, answered Cancel\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NameDialog dialog;
        dialog.name = c.name;
        testing::internal::CaptureStderr();
        EXPECT_EQ(dialog.doModal(), c.result);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "t dialog: Name" + c.note);
        EXPECT_EQ(dialog.name, c.name);

        NameWindow window;
        window.name = c.name;
        testing::internal::CaptureStderr();
        EXPECT_EQ(window.doModal(), c.result);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "t dialog: Name Window" + c.note);
        EXPECT_EQ(window.accepted, c.result == mfc::IDOK);
    }
    // Entries of the script that OK refuses: Cancel, said so.
    NameWindow window;
    mfc::Seams::addDialogFill(1001, "");
    testing::internal::CaptureStderr();
    EXPECT_EQ(window.doModal(), mfc::IDCANCEL);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "t dialog: Name Window: the script's entries were refused, answered Cancel\n");
}

// Once the program is ending nothing waits for a user: boxes answer as Escape would, dialogs and
// file dialogs Cancel unseen, and a dialog already open ends as cancelled.
TEST_F(MfcDialog, WhileTheProgramEndsNothingWaitsForAUser) {
    NameDialog shown;
    shown.name = "open";
    // Open without a seam, as for a user, when the signal comes.
    QTimer::singleShot(0, [] { mfc::requestTermination(true); });
    EXPECT_EQ(shown.doModal(), mfc::IDCANCEL);
    EXPECT_TRUE(mfc::terminationRequested());

    int presented = 0;
    mfc::setBoxPresenter([&](const std::string&, const std::string&, unsigned) { return ++presented, mfc::IDOK; });
    EXPECT_EQ(mfc::messageBox("q", "c", mfc::MB_RETRYCANCEL | mfc::MB_DEFBUTTON1), mfc::IDCANCEL);
    EXPECT_EQ(mfc::messageBox("q", "c", mfc::MB_YESNO), mfc::IDYES);
    EXPECT_EQ(mfc::messageBox("q", "c", mfc::MB_OK), mfc::IDOK);
    EXPECT_EQ(presented, 0);
    NameWindow window;
    window.name = "kept";
    EXPECT_EQ(window.doModal(), mfc::IDCANCEL);
    EXPECT_FALSE(window.accepted);
    mfc::FileDialog file(true, "wini", "*.wini", 0, "DOV files (*.wini)|*.wini||");
    EXPECT_EQ(file.doModal(), mfc::IDCANCEL);
}

TEST_F(MfcDialog, FileDialogTakesTheScriptsPath) {
    mfc::Seams::configureWith("t", std::nullopt, "/nonexistent");
    mfc::Seams::setFileAnswer("/x/a.wini");
    mfc::FileDialog open(true, "wini", "*.wini", 0, "DOV files (*.wini)|*.wini||");
    EXPECT_EQ(open.doModal(), mfc::IDOK);
    EXPECT_EQ(open.pathName(), "/x/a.wini");
    mfc::FileDialog again(true, "wini", "*.wini", 0, "DOV files (*.wini)|*.wini||");
    EXPECT_EQ(again.doModal(), mfc::IDCANCEL);  // unprepared, while the seam is set
}

// A view that notes what reaches it, in the form it arrives.
class NotingView final : public mfc::ScrollView {
public:
    void onDraw(mfc::DC&) override { ++draws; }
    void onMouse(mfc::ViewMouse event, unsigned flags, int x, int y) override {
        notes.push_back("mouse " + std::to_string(static_cast<int>(event)) + " " + std::to_string(flags) + " " +
                        std::to_string(x) + "," + std::to_string(y));
    }
    bool onMouseWheel(int delta, unsigned flags, int, int) override {
        notes.push_back("wheel " + std::to_string(delta) + " " + std::to_string(flags));
        return (flags & mfc::MK_CONTROL) != 0;
    }
    bool onKeyDown(unsigned key, unsigned flags) override {
        notes.push_back("key " + std::to_string(key) + " " + std::to_string(flags));
        return key != mfc::VK_DOWN;
    }
    void onTimer(uint32_t id) override { notes.push_back("timer " + std::to_string(id)); }
    std::vector<std::string> notes;
    int draws = 0;
};

TEST(MfcScrollView, EventsArriveInClientCoordinatesWithFlagsKeysAndTimers) {
    kit::qtApplication();
    NotingView view;
    view.setScrollSizes(2000, 1000, 500, 250, 40, 20);
    // Points are client points: the canvas point less the scroll position.
    view.scrollTo(100, 60);
    EXPECT_EQ(view.scrollX(), 100);
    view.sendMouse(mfc::ViewMouse::LeftDown, mfc::MK_CONTROL, 5, 7);
    view.sendMouse(mfc::ViewMouse::Move, 0, 9, 7);
    view.sendMouse(mfc::ViewMouse::LeftUp, 0, 9, 7);
    view.sendMouse(mfc::ViewMouse::RightDown, mfc::MK_SHIFT, 1, 2);
    view.sendWheel(120, mfc::MK_CONTROL, 3, 3);
    view.sendKey(mfc::VK_OEM_MINUS);
    // Unhandled, the down arrow is left to the scroll bars.
    view.sendKey(mfc::VK_DOWN);
    EXPECT_EQ(view.scrollY(), 80);
    EXPECT_EQ(view.notes, (std::vector<std::string>{"mouse 1 9 5,7", "mouse 0 1 9,7", "mouse 2 0 9,7", "mouse 4 6 1,2",
                                                    "wheel 120 8", "key 189 0", "key 40 0"}));
    // A posted mouse move comes from the event loop, at the last place.
    view.notes.clear();
    view.postMouseMove();
    EXPECT_TRUE(view.notes.empty());
    mfc::pumpEvents();
    // The right button is still held, with Shift.
    EXPECT_EQ(view.notes, std::vector<std::string>{"mouse 0 6 1,2"});

    view.notes.clear();
    view.setTimer(3, 50);
    EXPECT_TRUE(view.timerActive(3));
    view.fireTimer(3);
    view.killTimer(3);
    view.fireTimer(3);
    EXPECT_FALSE(view.timerActive(3));
    EXPECT_EQ(view.notes, std::vector<std::string>{"timer 3"});
}

// A tool window that counts the requests to close it.
class ClosingWindow : public mfc::Wnd {
public:
    ClosingWindow() : Wnd({301, "Closing Window", 200, 100, {}}) {}
    int closes = 0;

protected:
    void onClose() override { ++closes; }
};

// Inside a long command the windows are painted, and nothing else runs there: a mouse move posted
// through the layer and a request to close a window wait for the event loop.
TEST(MfcPaint, PaintWindowsPaintsAndRunsNothingElse) {
    kit::qtApplication();
    mfc::FrameWnd frame;
    frame.create("painted", {}, {}, {220});
    auto owned = std::make_unique<NotingView>();
    NotingView& view = *owned;
    view.setScrollSizes(2000, 1000, 500, 250, 40, 20);
    frame.setView(std::move(owned));
    frame.show();
    mfc::pumpEvents();

    ClosingWindow tool;
    ASSERT_TRUE(tool.create());
    tool.show();
    QWidget* toolWindow = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowTitle() == "Closing Window") toolWindow = w;
    ASSERT_NE(toolWindow, nullptr);

    const int draws = view.draws;
    view.invalidate();
    view.postMouseMove();
    QCoreApplication::postEvent(toolWindow, new QCloseEvent);
    mfc::paintWindows();
    EXPECT_GT(view.draws, draws);
    EXPECT_TRUE(view.notes.empty());
    EXPECT_EQ(tool.closes, 0);
    mfc::pumpEvents();
    EXPECT_EQ(view.notes, std::vector<std::string>{"mouse 0 0 0,0"});
    EXPECT_EQ(tool.closes, 1);
}

// A status pane shows the first line of its text, whole: it grows past its width for a long text
// and keeps its width for a short one.
TEST(MfcFrame, StatusPanesShowTheirTextWhole) {
    kit::qtApplication();
    mfc::FrameWnd frame;
    frame.create("t", {}, {}, {220, 110, 110, 110});
    frame.setPaneText(2, " Device: VESKA440SI\n");
    EXPECT_EQ(frame.paneText(2), " Device: VESKA440SI");
    EXPECT_GE(frame.paneWidth(2), frame.paneTextWidth(2));
    frame.setPaneText(3, " Software: 1.2.0.5\n");
    EXPECT_GE(frame.paneWidth(3), frame.paneTextWidth(3));
    frame.setPaneText(4, "Zoom: 100%");
    EXPECT_EQ(frame.paneWidth(4), 110);
    frame.setPaneText(2, std::string(80, 'x'));
    EXPECT_GT(frame.paneWidth(2), 110);
    EXPECT_GE(frame.paneWidth(2), frame.paneTextWidth(2));
}

TEST(MfcScrollView, PopupMenusAnswerFromThePresenterOrNothingUnderASeam) {
    kit::qtApplication();
    NotingView view;
    mfc::Menu menu;
    menu.appendItem("Help", 32804);
    menu.appendItem("Bypass", 32834);
    std::string seen;
    mfc::setPopupPresenter([&](const mfc::Menu& m) {
        seen = m.item(1).text;
        return 32834u;
    });
    EXPECT_EQ(view.trackPopupMenu(menu, 10, 10), 32834u);
    EXPECT_EQ(seen, "Bypass");
    mfc::setPopupPresenter(nullptr);
    mfc::Seams::configureWith("t", "OK", std::nullopt);
    EXPECT_EQ(view.trackPopupMenu(menu, 10, 10), 0u);
    mfc::Seams::configureWith("t", std::nullopt, std::nullopt);
}

}  // namespace
