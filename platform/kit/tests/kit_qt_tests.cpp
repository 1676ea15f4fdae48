// The Qt backend's own smoke tests: real fonts for the kit's family names, pixels of the retained
// image, a window resized by the user, timers on the real clock, and the display check of the Qt
// application set-up.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>
#include <QWindow>

#include "platform/kit/qt/qt_internal.h"
#include "platform/kit/tests/kit_backends.h"

namespace {
// Exercises the kit through its public calls and then looks behind them at the Qt objects that
// result. The fixture holds an App on the Qt backend, and its tests create windows from it, run
// its loop for short spells and read pixels, events or widgets. To reach a widget they cast a
// window's or control's peer to the Qt peer class, so they depend on that class layout as well as
// on the kit's interface. Modal dialogs block their caller, so the script that acts on them is
// pushed beforehand. The tests on the plain fixture-free suites call conversion and display-check
// functions directly.
class KitQt : public ::testing::Test {
protected:
    KitQt() : app(kit::makeQtBackend()) {}

    // Runs the loop until pred holds, for up to two seconds of real time.
    bool runUntil(const std::function<bool()>& pred) {
        // The steady clock does not jump when the system time is set, so the limit stays two
        // seconds.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!pred()) {
            if (std::chrono::steady_clock::now() >= until) return false;
            // Short spells keep the wait close to the moment pred turns true; pred is checked
            // before the time, so a condition that already holds succeeds without running the
            // loop.
            app.runFor(5);
        }
        return true;
    }

    // The test framework constructs the fixture anew for each test, so windows, timers and the
    // dialog script do not carry over from one test to the next.
    kit::App app;
};
}  // namespace

TEST_F(KitQt, KitFamiliesMapToInstalledFontsWithSaneMetrics) {
    EXPECT_EQ(kit::qtFontFamily("courier"), "Liberation Mono");
    EXPECT_EQ(kit::qtFontFamily("Arial"), "Liberation Sans");
    EXPECT_EQ(kit::qtFontFamily("helvetica"), "Liberation Sans");
    EXPECT_EQ(kit::qtFontFamily("times"), "Liberation Serif");
    // A name that is not one of the kit's own families passes through unchanged.
    EXPECT_EQ(kit::qtFontFamily("DejaVu Sans"), "DejaVu Sans");
    kit::WindowDef def;
    def.rect = kit::Rect::sized(kit::Left{0}, kit::Top{0}, kit::Width{100}, kit::Height{100});
    kit::Window* w = app.createWindow(def, nullptr, nullptr);
    w->setFont(kit::Font{"courier", 9, 0});
    const auto m = w->fontMetrics();
    // Loose bounds, since exact metrics depend on the font and the screen resolution.
    EXPECT_GT(m.ascent, 5);
    EXPECT_LT(m.lineHeight(), 20);
    EXPECT_EQ(w->textWidth("iii"), w->textWidth("WWW"));  // a fixed-pitch face
    w->setFont(kit::Font{"helvetica", 9, 0});
    // The counterpart of the check above: in a proportional face the narrow letters must take less
    // room, which also shows that setFont took effect.
    EXPECT_LT(w->textWidth("iii"), w->textWidth("WWW"));
    // Larger sizes give taller lines.
    EXPECT_GT(w->fontMetrics(kit::Font{"courier", 14, 0}).lineHeight(),
              w->fontMetrics(kit::Font{"courier", 10, 0}).lineHeight());
}

// The loop is not run between the drawing calls and the pixel reads, so a drawing call that was
// deferred to a paint event would fail here.
TEST_F(KitQt, DrawingGoesIntoTheRetainedImageAtOnce) {
    kit::WindowDef def;
    def.rect = kit::Rect::sized(kit::Left{0}, kit::Top{0}, kit::Width{300}, kit::Height{100});
    kit::Window* w = app.createWindow(def, nullptr, nullptr);
    w->clear(kit::colors::white);
    // The top byte of the colour does not reach the image: 0x08404040 is read back as 0x404040.
    w->setBrush(kit::Brush{kit::BrushPattern::solid, 0x08404040});
    w->setPen(kit::Pen{1, kit::PenPattern::solid, kit::colors::black});
    w->drawRect(kit::Rect::make(kit::Top{62}, kit::Left{10}, kit::Bottom{77}, kit::Right{140}));
    EXPECT_EQ(kit::qtPixel(*w, 10, 62), 0x000000u);   // outline
    // The rectangle covers columns 10 to 139 and rows 62 to 76, since right 140 and bottom 77 are
    // exclusive. A pen of width 1 draws its outline on those outermost pixels.
    EXPECT_EQ(kit::qtPixel(*w, 139, 76), 0x000000u);  // the last column and row inside
    EXPECT_EQ(kit::qtPixel(*w, 140, 70), 0xFFFFFFu);  // right side is exclusive
    EXPECT_EQ(kit::qtPixel(*w, 50, 70), 0x404040u);   // fill
    w->setClip(kit::Rect::make(kit::Top{0}, kit::Left{0}, kit::Bottom{50}, kit::Right{50}));
    // clear obeys the clip. Columns 0 to 49 turn red, and column 50 keeps the white of the first
    // clear.
    w->clear(kit::colors::red);
    EXPECT_EQ(kit::qtPixel(*w, 49, 49), 0xFF0000u);
    EXPECT_EQ(kit::qtPixel(*w, 50, 49), 0xFFFFFFu);
    // An empty optional takes the clip away; otherwise the text at x = 200 would be cut off
    // entirely.
    w->setClip(std::nullopt);
    w->setFont(kit::Font{"courier", 12, 0});
    w->setForeColor(kit::colors::blue);
    w->drawText(200, 30, "W");
    // The exact shape of the letter depends on the font, so one pixel of pure blue anywhere in the
    // box around it is enough. Smoothed edges blend with the white and do not count.
    bool blue = false;
    for (int y = 15; y < 32 && !blue; ++y)
        for (int x = 200; x < 212 && !blue; ++x) blue = kit::qtPixel(*w, x, y) == 0x0000FFu;
    EXPECT_TRUE(blue);
}

TEST_F(KitQt, WindowResizedByTheSystemGetsASizeEventAndAFullUpdate) {
    std::vector<kit::Event> got;
    kit::WindowDef def;
    def.rect = kit::Rect::sized(kit::Left{0}, kit::Top{0}, kit::Width{200}, kit::Height{100});
    kit::Window* w = app.createWindow(def, nullptr, [&](kit::Window&, kit::Event& e) {
        if (e.type == kit::EventType::size || e.type == kit::EventType::update) got.push_back(e);
        return 0L;
    });
    // Lets the events of the window's creation arrive, so that clearing the list leaves room for
    // those of the new size alone.
    app.runFor(20);
    got.clear();
    w->setRect(kit::Rect::sized(kit::Left{0}, kit::Top{0}, kit::Width{260}, kit::Height{140}));
    // The loop has not run since setRect, so the size event must have been delivered from inside
    // that call.
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].type, kit::EventType::size);
    EXPECT_EQ(got[0].width, 260);
    EXPECT_EQ(w->clientRect(), kit::Rect::make(kit::Top{0}, kit::Left{0}, kit::Bottom{140}, kit::Right{260}));
    // The update comes later, from the loop, and has to cover the whole client area and not just
    // the strip that was gained.
    app.runFor(30);
    EXPECT_EQ(got.back().type, kit::EventType::update);
    EXPECT_EQ(got.back().rect, w->clientRect());
}

TEST_F(KitQt, DocumentsLiveInsideTheTaskWindowInMultiDocumentMode) {
    kit::AppConfig config;
    config.multiDocument = true;
    config.menuBar = {{1, "&File", 0, kit::menuflag::enabled, {{2, "E&xit", 'Q', kit::menuflag::enabled, {}}}}};
    kit::Color drawn = 0;
    std::vector<int> commands;
    // run creates the task window and returns after quit, so the work is done in the handler of
    // the create event and the results are kept in locals for the checks below.
    app.run(config, [&](kit::Window& task, kit::Event& e) {
        // This comes before the test for create because the simulated command enters the same
        // handler.
        if (e.type == kit::EventType::command) commands.push_back(e.tag);
        if (e.type != kit::EventType::create) return 0L;
        kit::WindowDef def;
        def.rect = kit::Rect::sized(kit::Left{5}, kit::Top{5}, kit::Width{120}, kit::Height{80});
        kit::Window* doc = app.createWindow(def, nullptr, nullptr);
        EXPECT_EQ(doc->parent(), &task);
        doc->clear(kit::colors::green);
        // Read while the document window exists; after run has returned there may be no window to
        // ask.
        drawn = kit::qtPixel(*doc, 60, 40);
        kit::simulate::command(task, 2);
        // Posted, not called directly, so that the create event is finished before the program
        // ends.
        app.post([&] { app.quit(); });
        return 0L;
    });
    EXPECT_EQ(drawn, 0x00FF00u);
    EXPECT_EQ(commands, std::vector<int>{2});
}

namespace {
// The native id of a Qt window is its widget's address. The cast gives null for a widget that is
// no QMainWindow; for one that is, menuBar() makes an empty bar if there was none, so the result
// is not null then.
QMenuBar* qtMenuBar(const kit::Window& w) {
    auto* frame = qobject_cast<QMainWindow*>(reinterpret_cast<QWidget*>(w.nativeId()));
    return frame ? frame->menuBar() : nullptr;
}

// The search goes through nested menus too, and the text must match with its ampersand. The window
// must have a QMainWindow frame, because the bar is used unchecked. Qt owns the action, so a
// caller that keeps it across a rebuild needs a QPointer.
QAction* qtAction(const kit::Window& w, const QString& text) {
    for (QAction* a : qtMenuBar(w)->findChildren<QAction*>())
        if (a->text() == text) return a;
    return nullptr;
}

// Counts menus and actions at all depths below the bar. Comparing two counts shows whether
// rebuilding left objects behind.
int qtMenuObjects(const kit::Window& w) {
    QMenuBar* bar = qtMenuBar(w);
    return static_cast<int>(bar->findChildren<QMenu*>().size() + bar->findChildren<QAction*>().size());
}
}  // namespace

// A program that checks or renames one entry per document (as switching offline does for every
// open document) must not build the menu bars anew each time: the entry's action changes in place,
// a rebuilt bar leaves nothing of the old one behind, and a hidden window's bar is built when shown.
TEST_F(KitQt, MenuEntriesChangeInPlaceAndRebuiltBarsLeaveNothingBehind) {
    const kit::MenuTree menu = {
        {1, "&I2C", 0, kit::menuflag::enabled, {{10, "Offline", 0, kit::menuflag::enabled, {}}}},
        {2, "&Window", 0, kit::menuflag::enabled, {{20, "Log", 0, kit::menuflag::enabled, {}}}}};
    kit::WindowDef def;
    def.rect = kit::Rect::sized(kit::Left{0}, kit::Top{0}, kit::Width{200}, kit::Height{100});
    def.menuBar = menu;
    kit::Window* shown = app.createWindow(def, nullptr, nullptr);
    // A QPointer turns null when its object is deleted, so a rebuild that replaced the action
    // would show up below instead of leaving a stale address.
    QPointer<QAction> offline = qtAction(*shown, "Offline");
    ASSERT_TRUE(offline);
    // The last turn has i = 49, which is odd, so the entry ends unchecked and the other one is
    // named \"Log 49\".
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(shown->setMenuChecked(10, i % 2 == 0));
        ASSERT_TRUE(shown->setMenuText(20, "Log " + std::to_string(i)));
    }
    // Gives any work put off to the loop its chance to run before the action is compared.
    app.runFor(5);
    EXPECT_EQ(qtAction(*shown, "Offline"), offline.data());
    // The table gave this entry the enabled flag alone; checking it by program made it checkable.
    EXPECT_TRUE(offline->isCheckable());
    EXPECT_FALSE(offline->isChecked());
    EXPECT_NE(qtAction(*shown, "Log 49"), nullptr);

    // The baseline is taken with the original menu in place, the same menu that each turn of the
    // loop below puts back.
    const int objects = qtMenuObjects(*shown);
    kit::MenuTree grown = menu;
    for (int i = 0; i < 20; ++i) {
        // grown keeps its entries from turn to turn, so the bars get longer: 1 document in the
        // first turn, 20 in the last, with tags 100 to 119.
        grown[1].children.push_back({100 + i, "Document " + std::to_string(i), 0, kit::menuflag::enabled, {}});
        shown->setMenuBar(grown);
        shown->setMenuBar(menu);
    }
    // Qt objects released with deleteLater go when the loop runs; counting before that would
    // include them.
    app.runFor(5);
    EXPECT_EQ(qtMenuObjects(*shown), objects);

    def.flags = kit::winflag::invisible;
    kit::Window* hidden = app.createWindow(def, nullptr, nullptr);
    hidden->setMenuBar(grown);
    // The bar has been set but not built. The helper still gets a bar to search, because Qt
    // supplies an empty one.
    EXPECT_EQ(qtAction(*hidden, "Document 19"), nullptr);
    hidden->show();
    EXPECT_NE(qtAction(*hidden, "Document 19"), nullptr);
}

TEST_F(KitQt, StoppingOneOfTwoTimersLeavesTheOtherFiring) {
    // Keyed by timer id; an id that has not fired yet reads as 0, which is what the first wait
    // relies on.
    std::map<int, int> fired;
    kit::WindowDef def;
    def.rect = kit::Rect::sized(kit::Left{0}, kit::Top{0}, kit::Width{10}, kit::Height{10});
    kit::Window* w = app.createWindow(def, nullptr, [&](kit::Window&, kit::Event& e) {
        if (e.type == kit::EventType::timer) ++fired[e.timerId];
        return 0L;
    });
    const int first = w->createTimer(5);
    const int second = w->createTimer(7);
    // Both must have fired first, otherwise a timer that was dead from the start would pass as a
    // stopped one.
    ASSERT_TRUE(runUntil([&] { return fired[first] > 0 && fired[second] > 0; }));
    w->killTimer(first);
    app.processPendingEvents();  // a timeout already queued may still arrive
    // The counts are taken after the pending events, so a late timeout of the stopped timer is
    // part of the baseline.
    const int stoppedAt = fired[first];
    const int secondAt = fired[second];
    // Three further timeouts of the slower timer span 21 units, time enough for the one with
    // interval 5 to show itself if it were alive.
    ASSERT_TRUE(runUntil([&] { return fired[second] >= secondAt + 3; }));
    EXPECT_EQ(fired[first], stoppedAt);
}

namespace {
// An environment of its own for the display check.
struct FakeEnv {
    // The pointers handed out by lookup lead into these strings, so they must not be changed while
    // a result is in use.
    std::map<std::string, std::string> vars;
    kit::EnvLookup lookup() const {
        // Captures this, not a copy: the FakeEnv must outlive the function it returns. A missing
        // name gives null, as getenv does, which keeps unset apart from empty.
        return [this](const char* name) -> const char* {
            auto it = vars.find(name);
            return it == vars.end() ? nullptr : it->second.c_str();
        };
    }
};

// A listening Unix socket at a path ("@" first: abstract), for a display that answers.
class ListeningSocket {
public:
    explicit ListeningSocket(const std::string& path) : fd_(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The address was zeroed, so a path shorter than the field is followed by a zero byte
        // without one being copied.
        std::memcpy(addr.sun_path, path.data(), path.size());
        // A leading zero byte marks a name in the abstract namespace, which has no file behind it.
        if (path[0] == '@') addr.sun_path[0] = '\0';
        // The length stops right after the name. In an abstract address trailing zero bytes would
        // belong to the name, and a client looking for the plain name would not find the socket.
        const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
        // The order matters: each step runs if the one before it succeeded, and a failure leaves
        // ok_ false for the caller to check. Nothing accepts connections; the kernel completes
        // them into the backlog, so a connecting client gets through.
        ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) == 0 && listen(fd_, 4) == 0;
    }
    // Closing frees an abstract name at once, but the file of a socket bound to a path stays and
    // has to be unlinked separately.
    ~ListeningSocket() {
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return ok_; }

private:
    int fd_;
    bool ok_ = false;
};
}  // namespace

TEST(KitQtApplication, DisplayProblemIsFoundFromTheEnvironmentAlone) {
    // A display number nobody uses, served by an abstract socket of our own.
    const std::string number = std::to_string(40000 + getpid() % 20000);
    // The number comes from the process id and lies between 40000 and 59999, so test runs side by
    // side seldom meet on one name.
    ListeningSocket xServer("@/tmp/.X11-unix/X" + number);
    ASSERT_TRUE(xServer.ok());
    // mkdtemp writes the final name over the six X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char dir[] = "/tmp/kitwlXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // Held in an optional so that it can be closed before the directory is cleaned up, ahead of
    // the end of the scope.
    std::optional<ListeningSocket> wayland(std::string(dir) + "/wayland-7");
    ASSERT_TRUE(wayland->ok());
    // The next number after the served one, wrapping within the same range, so it differs from it
    // and has no listener from this test.
    const std::string dead = std::to_string(40000 + (getpid() + 1) % 20000);

    struct Case {
        std::map<std::string, std::string> env;
        std::string why;  // empty: no problem
    };
    // The table separates three kinds of outcome: a platform request that needs no display, one
    // whose display is missing, and a display that is named but silent. A request for X is not
    // satisfied by a Wayland display that answers. An absolute path in WAYLAND_DISPLAY works
    // without XDG_RUNTIME_DIR, while a bare name is looked up in that directory.
    const std::vector<Case> cases = {
        {{}, "neither DISPLAY nor WAYLAND_DISPLAY is set"},
        {{{"QT_QPA_PLATFORM", "offscreen"}}, ""},
        {{{"QT_QPA_PLATFORM", "minimal:enable_fonts"}}, ""},
        {{{"QT_QPA_PLATFORM", "xcb;vnc"}}, ""},  // Qt falls back to the second
        {{{"QT_QPA_PLATFORM", "xcb"}}, "QT_QPA_PLATFORM asks for X, but DISPLAY is not set"},
        {{{"QT_QPA_PLATFORM", "xcb"}, {"WAYLAND_DISPLAY", "wayland-7"}, {"XDG_RUNTIME_DIR", dir}},
         "QT_QPA_PLATFORM asks for X, but DISPLAY is not set"},
        {{{"DISPLAY", ":" + number}}, ""},
        {{{"DISPLAY", "unix:" + number + ".0"}}, ""},
        {{{"DISPLAY", ":" + dead}}, "the X display \":" + dead + "\" named by DISPLAY does not answer"},
        {{{"DISPLAY", "buildhost:10.0"}}, ""},  // another host is taken as it is
        {{{"DISPLAY", "nonsense"}}, "the X display \"nonsense\" named by DISPLAY does not answer"},
        {{{"WAYLAND_DISPLAY", "wayland-7"}, {"XDG_RUNTIME_DIR", dir}}, ""},
        {{{"WAYLAND_DISPLAY", std::string(dir) + "/wayland-7"}}, ""},
        {{{"WAYLAND_DISPLAY", "wayland-9"}, {"XDG_RUNTIME_DIR", dir}},
         "the Wayland display \"wayland-9\" named by WAYLAND_DISPLAY does not answer"},
        {{{"QT_QPA_PLATFORM", "wayland"}, {"XDG_RUNTIME_DIR", dir}},
         "QT_QPA_PLATFORM asks for Wayland, but no Wayland display answers"},
        {{{"QT_QPA_PLATFORM", "noplatform"}}, ""},  // Qt's own message is better
    };
    for (const Case& c : cases) {
        // Needs a name of its own: lookup returns a function that refers back to env.
        FakeEnv env{c.env};
        const auto problem = kit::qtDisplayProblem("Kolvane", true, env.lookup());
        std::string shown;
        // The variables in readable form, so that a failure tells which row of the table it came
        // from.
        for (const auto& [k, v] : c.env) shown += k + "=" + v + " ";
        if (c.why.empty()) {
            EXPECT_EQ(problem, std::nullopt) << shown;
            continue;
        }
        // Stops here when there is no message, because the next check reads the optional's value.
        ASSERT_TRUE(problem) << shown;
        EXPECT_EQ(*problem, "Kolvane: cannot open windows: no display (" + c.why +
                                "). Run it in a desktop session (or with DISPLAY naming a running X server), or "
                                "without a display: KOLV_KIT_BACKEND=headless (no windows at all) or "
                                "QT_QPA_PLATFORM=offscreen (windows drawn off-screen).")
            << shown;
    }
    // A program without the headless backend is only offered off-screen drawing.
    const auto plain = kit::qtDisplayProblem("dov", false, FakeEnv{}.lookup());
    // An empty environment is still a problem for this program; what differs is the advice, which
    // must leave out the variable that selects the headless backend.
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->find("KOLV_KIT_BACKEND"), std::string::npos);
    EXPECT_NE(plain->find("dov: cannot open windows"), std::string::npos);
    // Cleaning up goes from the inside out: close the socket, remove its file, then the directory,
    // which rmdir takes away if it is empty.
    wayland.reset();
    unlink((std::string(dir) + "/wayland-7").c_str());
    rmdir(dir);
}

TEST_F(KitQt, TextViewSelectionShowsTheSelectedEndAndReportsTheUsersSelection) {
    kit::WindowDef def;
    def.rect = kit::Rect::sized(kit::Left{0}, kit::Top{0}, kit::Width{200}, kit::Height{100});
    def.controls = {{kit::ControlType::textView, 7,
                     kit::Rect::sized(kit::Left{0}, kit::Top{0}, kit::Width{200}, kit::Height{100}), "", 0,
                     std::nullopt}};
    kit::Window* w = app.createWindow(def, nullptr, [](kit::Window&, kit::Event&) { return 0L; });
    kit::Control* view = w->control(7);
    ASSERT_NE(view, nullptr);
    std::string text;
    // One hundred lines cannot fit into a view 100 high, so there is something to scroll.
    for (int i = 0; i < 100; ++i) text += "line " + std::to_string(i) + "\n";
    view->setText(text);
    // Start equal to end means a bare caret, here behind the last line break.
    view->setSelection(static_cast<int>(text.size()), static_cast<int>(text.size()));
    app.runFor(20);
    // From the control to its peer, from the peer to the widget, and then a checked cast that
    // gives null if the view is built on another class.
    auto* edit = qobject_cast<QPlainTextEdit*>(static_cast<kit::qtimpl::QtControlPeer*>(view->peer())->widget());
    ASSERT_NE(edit, nullptr);
    QScrollBar* bar = edit->verticalScrollBar();
    // Guards the next check: with nothing to scroll, a position past the middle would mean little.
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_GT(bar->value(), bar->maximum() / 2) << "scrolled down";
    EXPECT_TRUE(edit->viewport()->rect().contains(edit->cursorRect())) << "the end is in view";

    // The user's selection reaches the control.
    QTextCursor cursor = edit->textCursor();
    cursor.setPosition(5);
    cursor.setPosition(9, QTextCursor::KeepAnchor);
    // textCursor() returned a copy, so the selection takes effect once it is set on the widget.
    edit->setTextCursor(cursor);
    EXPECT_EQ(view->selectionStart(), 5);
    EXPECT_EQ(view->selectionEnd(), 9);
}

TEST_F(KitQt, ADropDownListIsOneLineHighUntilItOpens) {
    // Its rectangle includes the opened list, as the program sizes it; a short one stays as given.
    kit::WindowDef def;
    def.rect = kit::Rect::sized(kit::Left{0}, kit::Top{0}, kit::Width{300}, kit::Height{200});
    kit::Window* w = app.createWindow(def, nullptr, nullptr);
    kit::Control* list =
        w->createControl({kit::ControlType::listButton,
                          1,
                          kit::Rect::sized(kit::Left{10}, kit::Top{20}, kit::Width{120}, kit::Height{135}),
                          "",
                          0,
                          {}});
    ASSERT_NE(list, nullptr);
    list->addEntry("Off");
    // Asks for the geometry the widget really has, as opposed to the rectangle given by the
    // program.
    const kit::Rect shown = kit::qtControlGeometry(*list);
    EXPECT_EQ(shown.top, 20);
    EXPECT_EQ(shown.left, 10);
    EXPECT_EQ(shown.width(), 120);
    // The given height was 135. The bounds leave room for different fonts and styles but exclude a
    // widget that fills the rectangle.
    EXPECT_GT(shown.height(), 10);
    EXPECT_LT(shown.height(), 50);
    // 12 is below the height of one line, so nothing is cut down and the widget keeps the
    // rectangle's own height.
    list->setRect(kit::Rect::sized(kit::Left{10}, kit::Top{60}, kit::Width{120}, kit::Height{12}));
    EXPECT_EQ(kit::qtControlGeometry(*list).height(), 12);
    kit::Control* box =
        w->createControl({kit::ControlType::listBox,
                          2,
                          kit::Rect::sized(kit::Left{150}, kit::Top{20}, kit::Width{100}, kit::Height{135}),
                          "",
                          0,
                          {}});
    EXPECT_EQ(kit::qtControlGeometry(*box).height(), 135);  // a list box shows its entries in its rectangle
}

// Input from the window system, as a person's: Qt itself keeps it from the windows a modal dialog
// blocks, because the dialog is modal before it is shown.
TEST_F(KitQt, TheWindowSystemsInputIsBlockedByAModalDialogWhileItRuns) {
    int presses = 0;
    std::vector<int> keys;
    kit::WindowDef def;
    def.rect = kit::Rect::sized(kit::Left{10}, kit::Top{10}, kit::Width{200}, kit::Height{100});
    kit::Window* doc = app.createWindow(def, nullptr, [&](kit::Window&, kit::Event& e) {
        if (e.type == kit::EventType::mouseDown) ++presses;
        if (e.type == kit::EventType::character) keys.push_back(e.key);
        return 0L;
    });
    ASSERT_NE(doc, nullptr);
    auto* docPeer = static_cast<kit::qtimpl::QtWindowPeer*>(doc->peer());
    QWindow* docWindow = docPeer->top()->windowHandle();
    ASSERT_NE(docWindow, nullptr);
    // Input is sent through the window, so it has to be on the screen first.
    ASSERT_TRUE(runUntil([&] { return docWindow->isExposed(); }));
    // The menu bar and frame may shift the canvas inside the top-level widget, so the point is
    // converted before it is used on the window.
    const QPoint inside = docPeer->canvasWidget()->mapTo(docPeer->top(), QPoint(40, 40));
    // Clicks and keys given to a QWindow pass through Qt's window-system entry, where modal
    // blocking is applied. The forms that take a widget would deliver straight to it and prove
    // nothing here.
    QTest::mouseClick(docWindow, Qt::LeftButton, {}, inside);
    QTest::keyClick(docWindow, Qt::Key_A);
    // Without this baseline a window that takes no input at all would pass the blocking checks
    // below.
    ASSERT_EQ(presses, 1) << "the window takes a click before the dialog";
    ASSERT_EQ(keys, std::vector<int>{'a'});

    kit::WindowDef dlgDef;
    dlgDef.title = "Properties";
    dlgDef.rect = kit::Rect::sized(kit::Left{60}, kit::Top{60}, kit::Width{150}, kit::Height{80});
    bool modal = false;
    // Pushed before runModal, which does not return until the dialog ends; the function runs while
    // the dialog is open.
    app.dialogScript().push(kit::DialogAnswer::actOnModal([&](kit::Window& dlg) {
        auto* peer = static_cast<kit::qtimpl::QtWindowPeer*>(dlg.peer());
        modal = QGuiApplication::modalWindow() == peer->top()->windowHandle();
        QTest::mouseClick(docWindow, Qt::LeftButton, {}, inside);
        QTest::keyClick(docWindow, Qt::Key_B);
        // Ends the dialog with the value that runModal returns below. Without it the call would
        // not come back from this script.
        dlg.endModal(1);
    }));
    EXPECT_EQ(app.runModal(dlgDef, [](kit::Window&, kit::Event&) { return 0L; }), 1);
    EXPECT_TRUE(modal) << "Qt knows the dialog as the modal window";
    // Still the one press from before the dialog, and the key list below has no 'b' in it.
    EXPECT_EQ(presses, 1) << "the click went nowhere";
    EXPECT_EQ(keys, std::vector<int>{'a'});
    // Lets the closing of the dialog settle before the window is tried again.
    app.runFor(20);
    QTest::mouseClick(docWindow, Qt::LeftButton, {}, inside);
    EXPECT_EQ(presses, 2) << "and the window takes clicks again";
}

// RETURN, ESC and TAB typed into a line edit go to the window, which may end the edit right there.
TEST_F(KitQt, KeysTypedIntoAnEditReachTheWindowWhichMayDestroyTheEditInThem) {
    std::vector<int> keys;
    kit::WindowDef def;
    def.rect = kit::Rect::sized(kit::Left{10}, kit::Top{10}, kit::Width{200}, kit::Height{100});
    def.controls = {{kit::ControlType::edit,
                     1788,
                     kit::Rect::sized(kit::Left{5}, kit::Top{5}, kit::Width{120}, kit::Height{19}),
                     "",
                     0,
                     {}}};
    kit::Window* w = app.createWindow(def, nullptr, [&](kit::Window& self, kit::Event& e) {
        if (e.type != kit::EventType::character) return 0L;
        keys.push_back(e.key);
        // Destroys the edit while the key event that came from it is still being handled, the case
        // this test is made for.
        if (e.key == kit::key::enter) self.control(1788)->destroy();
        return 0L;
    });
    kit::Control* edit = w->control(1788);
    auto* peer = static_cast<kit::qtimpl::QtWindowPeer*>(w->peer());
    QWindow* window = peer->top()->windowHandle();
    peer->top()->activateWindow();
    // Keyboard focus belongs to the active window, so the focus checks need this to have happened.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    edit->setFocus();
    // Watches the widget without owning it and turns null when Qt deletes it.
    QPointer<QWidget> line = static_cast<kit::qtimpl::QtControlPeer*>(edit->peer())->widget();
    ASSERT_EQ(QApplication::focusWidget(), line.data());
    // Qt would by default move the focus to another widget on TAB.
    QTest::keyClick(window, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), line.data()) << "TAB stays with the window's handler";
    QTest::keyClick(window, Qt::Key_Escape);
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_EQ(keys, (std::vector<int>{kit::key::tab, kit::key::escape, kit::key::enter}));
    // Right after RETURN the widget may already be deleted or may just be hidden; the user must
    // not see it in either case.
    EXPECT_TRUE(line.isNull() || !line->isVisible());
    // The deletion may wait for the loop, because the widget's own event handler was still on the
    // call stack when destroy was called.
    EXPECT_TRUE(runUntil([&] { return line.isNull(); })) << "the widget goes once its event is over";
}

TEST_F(KitQt, AnErrorBoxOpensOverTheDialogThatCausedItAndEscapePressesCancel) {
    std::vector<kit::QtDialogSeen> seen;
    // The observer writes into a local list, so it has to be removed before this function ends.
    kit::setQtDialogObserver([&](const kit::QtDialogSeen& s) { seen.push_back(s); });
    kit::WindowDef def;
    def.title = "LPT Settings";
    def.rect =
        kit::Rect::sized(kit::Left{20}, kit::Top{20}, kit::Width{300}, kit::Height{220});  // off the screen's middle
    def.controls = {{kit::ControlType::pushButton,
                     1,
                     kit::Rect::sized(kit::Left{120}, kit::Top{180}, kit::Width{80}, kit::Height{24}),
                     "OK",
                     0,
                     {}}};
    // The order is: runModal opens the dialog, this script clicks OK, the handler below receives
    // the control event and opens the error box, and after that box is gone the script ends the
    // dialog.
    app.dialogScript().push(kit::DialogAnswer::actOnModal([](kit::Window& dialog) {
        kit::simulate::click(*dialog.control(1));
        dialog.endModal(1);
    }));
    app.runModal(def, [](kit::Window& dialog, kit::Event& e) {
        if (e.type == kit::EventType::control) dialog.app().error("Delay must be a number.");
        return 0L;
    });
    // A question with a Cancel button: Escape presses it.
    app.ask("Save the file 'a.kolv' before closing?", {"Save", "Don't Save", "Cancel"});
    kit::setQtDialogObserver(nullptr);
    // The error box and the question, in that order; the scripted dialog itself is not reported.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].escape, "Cancel");
    EXPECT_EQ(seen[0].kind, kit::DialogKind::error);
    EXPECT_EQ(seen[0].parentTitle, "LPT Settings");
    const kit::Rect& box = seen[0].frame;
    // Point takes the vertical coordinate first. The casts are needed because the halved sums are
    // int, and braces do not allow narrowing.
    const kit::Point middle{static_cast<std::int16_t>((box.top + box.bottom) / 2),
                            static_cast<std::int16_t>((box.left + box.right) / 2)};
    // Checks the middle of the box and not its whole frame, so a box larger than its dialog would
    // still pass.
    EXPECT_TRUE(seen[0].parentFrame.contains(middle))
        << "the box is centred over its dialog: " << box.left << "," << box.top << " " << box.width() << "x"
        << box.height() << " over " << seen[0].parentFrame.left << "," << seen[0].parentFrame.top << " "
        << seen[0].parentFrame.width() << "x" << seen[0].parentFrame.height();
}

// Program texts are 8-bit: Windows-1252 bytes (the built-in library's labels, documents) or UTF-8
// (Tcl, file names). Each row: the program's bytes, the text Qt shows, the bytes Qt's text comes
// back as, which show the same text again.
TEST(KitQtTexts, ProgramTextsReadAsUtf8OrWindows1252AndComeBackAsTheyRead) {
    // bytes and back may differ while shown stays the same: the euro sign enters as E2 82 AC and
    // returns as the single byte 80. Text stays UTF-8 if the code page lacks a character, or if
    // its code page bytes would themselves read as UTF-8.
    struct Row {
        std::string bytes;
        std::u16string shown;
        std::string back;
    };
    const Row rows[] = {
        {"Name:", u"Name:", "Name:"},
        {"I\xB2"
         "C:",
         u"I\u00B2C:",
         "I\xB2"
         "C:"},                                                                               // Latin-1
        {"\x80 \x9F \x8A", u"\u20AC \u0178 \u0160", "\x80 \x9F \x8A"},                        // the code page's own
        {"\x81\x8D\x8F\x90\x9D", u"\u0081\u008D\u008F\u0090\u009D", "\x81\x8D\x8F\x90\x9D"},  // its free bytes
        {"Gr\xC3\xB6\xC3\x9F"
         "e",
         u"Gr\u00F6\u00DFe",
         "Gr\xF6\xDF"
         "e"},  // UTF-8, back as the code page
        {"\xE2\x82\xAC", u"\u20AC", "\x80"},
        {"\xE4\xB8\xAD", u"\u4E2D", "\xE4\xB8\xAD"},  // no byte in the code page
        {"\xF0\x9F\x94\x8A", u"\U0001F50A", "\xF0\x9F\x94\x8A"},
        {"\xC3\x83\xC2\xA9", u"\u00C3\u00A9", "\xC3\x83\xC2\xA9"},  // would read as UTF-8 in the code page
        {"\xC0\xAF", u"\u00C0\u00AF", "\xC0\xAF"},                  // overlong: no UTF-8
        {"\xED\xA0\x80", u"\u00ED\u00A0\u20AC", "\xED\xA0\x80"},    // a surrogate: no UTF-8
        {"\xC3\xBC\xB2", u"\u00C3\u00BC\u00B2", "\xC3\xBC\xB2"},    // UTF-8 cut by a Latin-1 byte
    };
    for (const Row& row : rows) {
        // The choice of encoding is made for the whole text. In C3 BC B2 the first two bytes are
        // valid UTF-8, but the stray B2 makes all three read as code page bytes.
        const QString shown = kit::qtimpl::qs(row.bytes);
        EXPECT_EQ(shown, QString::fromStdU16String(row.shown)) << row.bytes;
        EXPECT_EQ(kit::qtimpl::ss(shown), row.back) << row.bytes;
        // The form that is handed back must lead to the same text, or a label would change each
        // time it went through the program.
        EXPECT_EQ(kit::qtimpl::qs(row.back), shown) << row.bytes;
    }
}

// Through the controls: a label shows the library's text, what the user types comes back in the
// program's code page, and a file dialog lists file names as the file system's bytes.
TEST_F(KitQt, ControlTextsAndFileNamesCrossAsTheProgramMeansThem) {
    kit::WindowDef def;
    def.title = "Watch Item Properties";
    def.rect = kit::Rect::sized(kit::Left{10}, kit::Top{10}, kit::Width{240}, kit::Height{80});
    def.controls = {{kit::ControlType::staticText,
                     14,
                     kit::Rect::sized(kit::Left{5}, kit::Top{5}, kit::Width{60}, kit::Height{19}),
                     "I\xB2"
                     "C:",
                     0,
                     {}},
                    {kit::ControlType::edit,
                     2,
                     kit::Rect::sized(kit::Left{70}, kit::Top{5}, kit::Width{120}, kit::Height{19}),
                     "",
                     0,
                     {}}};
    kit::Window* w = app.createWindow(def, nullptr, [](kit::Window&, kit::Event&) { return 0L; });
    w->setVisible(true);
    auto widget = [](kit::Control* c) { return static_cast<kit::qtimpl::QtControlPeer*>(c->peer())->widget(); };
    auto* label = qobject_cast<QLabel*>(widget(w->control(14)));
    ASSERT_NE(label, nullptr);
    // B2 is no valid UTF-8 by itself, so the label's bytes are read in the code page, as a
    // superscript two.
    EXPECT_EQ(label->text(), QString::fromUtf8("I\u00B2C:"));
    auto* line = qobject_cast<QLineEdit*>(widget(w->control(2)));
    ASSERT_NE(line, nullptr);
    // Keys as a keyboard with these characters gives them (Qt's test keys are ASCII only).
    for (const QChar c : QString::fromUtf8("Gr\u00F6\u00DFe \u20AC")) {
        // The key code is unknown on purpose; the line edit inserts the text that the event
        // carries.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(line, &press);
    }
    // The typed characters fit the code page, so they come back as one byte apiece: F6, DF and 80.
    EXPECT_EQ(w->control(2)->text(),
              "Gr\xF6\xDF"
              "e \x80");

    namespace fs = std::filesystem;
    // The process id keeps parallel runs apart, and the folder has a non-ASCII name so that the
    // path is tested as well as the file.
    const fs::path folder = fs::temp_directory_path() / ("kit-texts-" + std::to_string(getpid())) / "M\xC3\xA4rz";
    fs::create_directories(folder);
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // dialog lists the folder.
    std::ofstream(folder / "L\xC3\xA4rm.kolv") << "x";
    std::vector<kit::QtDialogSeen> seen;
    kit::setQtDialogObserver([&](const kit::QtDialogSeen& s) { seen.push_back(s); });
    app.openFileDialog("Open a document:", kit::FileSpec{folder.string(), "kolv", ""});
    kit::setQtDialogObserver(nullptr);
    // Removes the folder named after the process with all below it, ahead of the assertions, so
    // that a failed one leaves no files behind.
    fs::remove_all(folder.parent_path());
    ASSERT_EQ(seen.size(), 1u);
    // File names keep their UTF-8 bytes, C3 A4 for the umlaut. Turned into the code page's E4 they
    // would no longer name the file.
    EXPECT_EQ(seen[0].folder, folder.string());
    EXPECT_EQ(seen[0].listed, std::vector<std::string>{"L\xC3\xA4rm.kolv"});
}

// A control made hidden has no widget until it is first shown (a document makes controls for
// every item and shows those in view); then its widget shows everything the program set meanwhile,
// property for property as the widget of a control made shown with the same changes.
TEST_F(KitQt, AHiddenControlGetsItsWidgetWhenShownWithAllThatWasSetMeanwhile) {
    kit::WindowDef def;
    def.rect = kit::Rect::sized(kit::Left{0}, kit::Top{0}, kit::Width{600}, kit::Height{400});
    kit::Window* w = app.createWindow(def, nullptr, nullptr);
    QWidget* canvas = dynamic_cast<kit::qtimpl::QtWindowPeer*>(w->peer())->canvasWidget();
    const auto widgetOf = [](const kit::Control& c) {
        return static_cast<kit::qtimpl::QtControlPeer*>(c.peer())->widget();
    };
    int row = 0;
    for (const kit::ControlType type :
         {kit::ControlType::pushButton, kit::ControlType::checkBox, kit::ControlType::radioButton,
          kit::ControlType::staticText, kit::ControlType::groupBox, kit::ControlType::hScrollBar,
          kit::ControlType::vScrollBar, kit::ControlType::listButton, kit::ControlType::listBox}) {
        // Adds the type to any failure message inside the loop, since the checks are the same for
        // nine types.
        SCOPED_TRACE(static_cast<int>(type));
        // Rows lie 40 apart and controls are 30 high, so they do not overlap; the ninth row starts
        // at 330 and still fits the window.
        const int top = 10 + 40 * row++;
        const auto at = [top](int left) {
            return kit::Rect::sized(kit::Left{left}, kit::Top{top}, kit::Width{120}, kit::Height{30});
        };
        kit::Control* shown = w->createControl({type, 1, at(0), "Off", 0, kit::Font{"helvetica", 9, 0}});
        // The twin differs in its tag, its place 300 further right and the invisible flag.
        kit::Control* hidden =
            w->createControl({type, 2, at(300), "Off", kit::ctlflag::invisible, kit::Font{"helvetica", 9, 0}});
        ASSERT_NE(widgetOf(*shown), nullptr);
        EXPECT_EQ(widgetOf(*hidden), nullptr);
        // Both controls get the same calls, including those that have no meaning for their type,
        // such as a scroll range on a button; these must be harmless with and without a widget.
        for (kit::Control* c : {shown, hidden}) {
            c->setTitle("Auto");
            c->setEnabled(false);
            c->setChecked(true);
            c->setScrollRange(0, 50);
            c->setScrollPos(20);
            c->setProportion(5);
            for (const char* entry : {"Off", "On", "Auto"}) c->addEntry(entry);
            c->setSelected(2);
            c->setFont(kit::Font{"courier", 11, kit::fontstyle::bold});
            c->setColors(
                {{kit::ColorComponent::background, 0x0AC0C0C0}, {kit::ColorComponent::foreground, 0x030000FF}});
            // Placed last, as the items place their controls once made and filled.
            c->setRect(c == shown ? at(10) : at(310));
        }
        // None of the changes may create the widget early; they have to be remembered by the
        // control.
        EXPECT_EQ(widgetOf(*hidden), nullptr);
        hidden->show();
        QWidget* early = widgetOf(*shown);
        QWidget* late = widgetOf(*hidden);
        ASSERT_NE(late, nullptr);
        EXPECT_EQ(late->parentWidget(), canvas);
        // The twins ended at left 10 and 310, so moving the late one back by 300 must give the
        // same geometry.
        EXPECT_EQ(late->geometry().translated(-300, 0), early->geometry());
        const QMetaObject* meta = early->metaObject();
        // The same meta object means the same widget class, which is what allows one property
        // index to serve for both below.
        ASSERT_EQ(meta, late->metaObject());
        // Compares whatever Qt exposes as a property, so a setting that was forgotten in the late
        // widget shows up without being listed here. Properties that depend on the horizontal
        // place are left out, as the twins stand apart.
        for (int i = 0; i < meta->propertyCount(); ++i) {
            const QMetaProperty p = meta->property(i);
            const std::string name = p.name();
            // Icons and pixmaps compare unequal even when both are null.
            if (name == "pos" || name == "geometry" || name == "frameGeometry" || name == "normalGeometry" ||
                name == "x" || !p.metaType().isEqualityComparable())
                continue;
            EXPECT_EQ(p.read(early), p.read(late)) << name;
        }
    }
    // One destroyed before it was shown never gets a widget.
    const auto children = canvas->children().size();
    kit::Control* gone = w->createControl({kit::ControlType::checkBox, 3, {}, "x", kit::ctlflag::invisible, {}});
    gone->destroy();
    // The control may still be called after destroy; showing it must do nothing, which the
    // unchanged number of children proves.
    gone->show();
    EXPECT_EQ(canvas->children().size(), children);
}

// A widget made when its control is first shown stands in the stack where it would have stood had
// it been made with its control: a group box made first stays under the buttons inside it.
TEST_F(KitQt, AWidgetMadeLateKeepsItsControlsPlaceInTheStack) {
    kit::WindowDef def;
    def.rect = kit::Rect::sized(kit::Left{0}, kit::Top{0}, kit::Width{300}, kit::Height{200});
    kit::Window* w = app.createWindow(def, nullptr, nullptr);
    const kit::Rect frame = kit::Rect::sized(kit::Left{10}, kit::Top{10}, kit::Width{200}, kit::Height{100});
    const kit::Rect inside = kit::Rect::sized(kit::Left{30}, kit::Top{40}, kit::Width{100}, kit::Height{20});
    kit::Control* group = w->createControl({kit::ControlType::groupBox, 1, frame, "Mode", kit::ctlflag::invisible, {}});
    kit::Control* first = w->createControl({kit::ControlType::radioButton, 2, inside, "On", 0, {}});
    kit::Control* last = w->createControl(
        {kit::ControlType::radioButton, 3, inside.translated(30, 0), "Off", kit::ctlflag::invisible, {}});
    // The later control is shown first and the group box last. If widgets were stacked in the
    // order they are made, the group box would cover both buttons.
    last->show();
    group->show();
    QWidget* canvas = dynamic_cast<kit::qtimpl::QtWindowPeer*>(w->peer())->canvasWidget();
    // childAt gives the topmost visible child at a point, here five pixels inside the corner of
    // the rectangle.
    const auto at = [canvas](const kit::Rect& r) { return canvas->childAt(r.left + 5, r.top + 5); };
    // The point (35, 45) lies in the group box as well as in the first button, so finding the
    // button shows that the box is beneath it.
    EXPECT_EQ(at(inside), static_cast<kit::qtimpl::QtControlPeer*>(first->peer())->widget());
    EXPECT_EQ(at(inside.translated(30, 0)), static_cast<kit::qtimpl::QtControlPeer*>(last->peer())->widget());
    // The point (15, 15) is outside the buttons, so the group box itself must be found; this shows
    // that it does have a widget by now.
    EXPECT_EQ(at(frame), static_cast<kit::qtimpl::QtControlPeer*>(group->peer())->widget());
}
