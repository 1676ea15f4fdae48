// The kit's loop on both backends: task events and quitting, window destruction from handlers,
// update events from the invalid region, timers, posted tasks, watched descriptors, dialogs and
// the clipboard.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include <gtest/gtest-spi.h>

#include "platform/kit/tests/kit_backends.h"

using kit::Event;
using kit::EventType;
using kit::Rect;
using kit::Window;

namespace {
int countOf(const std::vector<EventType>& v, EventType t) {
    return static_cast<int>(std::count(v.begin(), v.end(), t));
}
}  // namespace

// The log fixes the order in which a run ends: the quitting task finishes, then the other windows
// get their destroy event, then the task window, and only then does run() return.
TEST_P(KitTest, RunSendsCreateAndEndsAfterQuitDestroyingEveryWindowBeforeTheTask) {
    std::vector<std::string> log;
    kit::AppConfig config;
    config.title = "Task";
    app->run(config, [&](Window& task, Event& e) {
        if (e.type == EventType::create) {
            log.push_back("task create");
            kit::WindowDef def;
            def.rect = Rect::sized(kit::Left{0}, kit::Top{0}, kit::Width{100}, kit::Height{50});
            Window* doc = app->createWindow(def, nullptr, [&](Window&, Event& de) {
                if (de.type == EventType::destroy) log.push_back("doc destroy");
                return 0L;
            });
            // Created with no parent, the window still ends up under the task window.
            EXPECT_EQ(doc->parent(), &task);
            // Posted from the create event, so quit() is called from the running loop and not
            // during start-up, which the next test covers.
            app->post([&] {
                log.push_back("quit");
                app->quit();
                log.push_back("after quit");  // the handler runs to its end
            });
        } else if (e.type == EventType::destroy) {
            log.push_back("task destroy");
        }
        return 0L;
    });
    EXPECT_EQ(log, (std::vector<std::string>{"task create", "quit", "after quit", "doc destroy", "task destroy"}));
    EXPECT_FALSE(app->isRunning());
    EXPECT_TRUE(app->windows().empty());
}

// A quit asked for in the create event must not be forgotten when the loop would start; if it
// were, run() would not return. The task window still gets its one destroy event.
TEST_P(KitTest, QuitInTheCreateEventEndsBeforeTheLoopStarts) {
    int destroys = 0;
    app->run({}, [&](Window&, Event& e) {
        if (e.type == EventType::create) app->quit();
        if (e.type == EventType::destroy) ++destroys;
        return 0L;
    });
    EXPECT_EQ(destroys, 1);
}

// Two kinds of request reach the task. requestClose sends a close event and leaves the rest to the
// handler. requestSessionEnd sends a quit event with query set and returns whether the handler
// called allowQuit.
TEST_P(KitTest, CloseAndSessionEndReachTheTaskWhichDecides) {
    int closes = 0;
    bool allow = false;
    int finalQuits = 0;
    app->run({}, [&](Window&, Event& e) {
        if (e.type == EventType::create) {
            app->post([&] {
                app->requestClose();
                EXPECT_FALSE(app->requestSessionEnd());  // refused: no allowQuit
                // Nothing but this flag differs between the two requests, so the changed answer
                // comes from the handler's decision.
                allow = true;
                EXPECT_TRUE(app->requestSessionEnd());
                app->quit();
            });
        }
        if (e.type == EventType::close) ++closes;
        if (e.type == EventType::quit && e.query && allow) app->allowQuit();
        // The quit event without query belongs to the real end of the run. It is counted apart
        // from the two queries, so the expected number is 1.
        if (e.type == EventType::quit && !e.query) ++finalQuits;
        return 0L;
    });
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(finalQuits, 1);
}

// A handler may destroy its own window and go on using the reference it was given. The window is
// marked dead at once, its memory is kept until the handler has returned, and later calls on it
// have no effect.
TEST_P(KitTest, WindowDestroyedInsideItsOwnHandlerStaysUsableUntilTheHandlerReturns) {
    int destroyEvents = 0;
    bool aliveAfter = true;
    std::string titleAfter;
    kit::WindowDef def;
    def.rect = Rect::sized(kit::Left{0}, kit::Top{0}, kit::Width{50}, kit::Height{50});
    def.title = "self";
    Window* w = app->createWindow(def, nullptr, [&](Window& self, Event& e) {
        if (e.type == EventType::destroy) ++destroyEvents;
        if (e.type == EventType::close) {
            self.destroy();
            self.destroy();  // twice is harmless
            aliveAfter = self.isAlive();
            titleAfter = self.title();
            self.invalidate();  // ignored
            self.setTitle("ignored");
        }
        return 0L;
    });
    ASSERT_NE(w, nullptr);
    // The id is taken while w is valid; it is the means to ask for the window after its
    // destruction.
    const int id = w->id();
    kit::simulate::close(*w);
    EXPECT_EQ(destroyEvents, 1);
    EXPECT_FALSE(aliveAfter);
    EXPECT_EQ(titleAfter, "self");
    // The window can no longer be found although the memory may still be held: lookup ends with
    // destroy(), not with the freeing.
    EXPECT_EQ(app->findWindow(id), nullptr);
    app->processPendingEvents();  // frees it; ASan checks nothing touches it later
    EXPECT_TRUE(app->windows().empty());
}

// The hook runs before the window's handler, and returning true keeps the event from it. Command 1
// appears twice in the log, from hook and handler; command 2 only as "hook 2"; the key, which is
// not taken, twice again.
TEST_P(KitTest, ThePreDispatchHookSeesEveryEventFirstAndMayTakeIt) {
    std::vector<std::string> seen;
    kit::WindowDef def;
    def.rect = Rect::sized(kit::Left{0}, kit::Top{0}, kit::Width{50}, kit::Height{50});
    Window* w = app->createWindow(def, nullptr, [&](Window&, Event& e) {
        if (e.type == EventType::command) seen.push_back("handler " + std::to_string(e.tag));
        if (e.type == EventType::character) seen.push_back("handler key");
        return 0L;
    });
    ASSERT_NE(w, nullptr);
    app->setPreDispatchHook([&](Window& target, Event& e) {
        // Update, focus and other events pass through the hook too. They are let by unrecorded so
        // that the log holds just what the test sent.
        if (&target != w || (e.type != EventType::command && e.type != EventType::character)) return false;
        seen.push_back(e.type == EventType::command ? "hook " + std::to_string(e.tag) : std::string("hook key"));
        return e.type == EventType::command && e.tag == 2;  // takes command 2
    });
    kit::simulate::command(*w, 1);
    kit::simulate::command(*w, 2);
    kit::simulate::key(*w, 'a');
    // An empty hook removes it, so command 3 reaches the handler alone. This also ends the
    // references to the test's locals.
    app->setPreDispatchHook({});
    kit::simulate::command(*w, 3);
    EXPECT_EQ(seen,
              (std::vector<std::string>{"hook 1", "handler 1", "hook 2", "hook key", "handler key", "handler 3"}));
}

// The child still has a parent when its destroy event arrives, so its handler may use it.
TEST_P(KitTest, DestroyingAParentDestroysItsChildWindowsFirst) {
    std::vector<std::string> log;
    kit::WindowDef def;
    def.rect = Rect::sized(kit::Left{0}, kit::Top{0}, kit::Width{100}, kit::Height{100});
    Window* parent = app->createWindow(def, nullptr, [&](Window&, Event& e) {
        if (e.type == EventType::destroy) log.push_back("parent");
        return 0L;
    });
    // The definition is used again for the child: its rectangle now lies inside the parent's
    // client area, and it is made without a frame.
    def.kind = kit::WindowKind::child;
    def.rect = Rect::sized(kit::Left{5}, kit::Top{5}, kit::Width{20}, kit::Height{20});
    app->createWindow(def, parent, [&](Window&, Event& e) {
        if (e.type == EventType::destroy) log.push_back("child");
        return 0L;
    });
    parent->destroy();
    EXPECT_EQ(log, (std::vector<std::string>{"child", "parent"}));
}

// Several invalidations before the loop runs are gathered into one region and delivered as one
// update. Its rectangle spans them all, while isUpdateNeeded can still be asked about single areas
// during the event.
TEST_P(KitTest, InvalidatedAreasBecomeOneUpdateEventWithTheirUnion) {
    std::vector<Rect> updates;
    // Each starts at the opposite of what is expected, so an update event that does not come fails
    // the test too.
    bool neededInside = false, neededOutside = true;
    kit::WindowDef def;
    def.rect = Rect::sized(kit::Left{20}, kit::Top{20}, kit::Width{200}, kit::Height{100});
    Window* w = app->createWindow(def, nullptr, [&](Window& self, Event& e) {
        if (e.type == EventType::update) {
            updates.push_back(e.rect);
            neededInside =
                self.isUpdateNeeded(Rect::make(kit::Top{12}, kit::Left{12}, kit::Bottom{14}, kit::Right{14}));
            neededOutside =
                self.isUpdateNeeded(Rect::make(kit::Top{60}, kit::Left{150}, kit::Bottom{70}, kit::Right{160}));
        }
        return 0L;
    });
    // A new window first needs painting as a whole. That event is waited for and cleared, so the
    // later one can be counted alone.
    ASSERT_TRUE(settle([&] { return !updates.empty(); }));  // the first full update
    EXPECT_EQ(updates.front(), w->clientRect());
    updates.clear();
    w->invalidate(Rect::make(kit::Top{10}, kit::Left{10}, kit::Bottom{20}, kit::Right{20}));
    w->invalidate(Rect::make(kit::Top{30}, kit::Left{40}, kit::Bottom{35}, kit::Right{50}));
    w->invalidate(
        Rect::make(kit::Top{-5}, kit::Left{-5}, kit::Bottom{2}, kit::Right{2}));  // clipped to the client area
    EXPECT_TRUE(w->isUpdateNeeded(Rect::make(kit::Top{12}, kit::Left{12}, kit::Bottom{14}, kit::Right{14})));
    ASSERT_TRUE(settle([&] { return !updates.empty(); }));
    // Another pass of the loop, to show that no second update follows the first.
    app->processPendingEvents();
    ASSERT_EQ(updates.size(), 1u);
    // The union of 10,10-20,20, of 30,40-35,50 and of the third area, which the client edge cuts
    // to 0,0-2,2: the smallest top and left are 0, the largest bottom 35 and the largest right 50.
    EXPECT_EQ(updates[0], Rect::make(kit::Top{0}, kit::Left{0}, kit::Bottom{35}, kit::Right{50}));
    EXPECT_TRUE(neededInside);
    EXPECT_FALSE(neededOutside);
    EXPECT_TRUE(w->invalidRect().isEmpty());
}

// An area invalidated while the window is hidden is kept, not lost: no update comes for 20 ms, and
// showing the window brings exactly one.
TEST_P(KitTest, HiddenWindowsGetNoUpdateUntilShown) {
    std::vector<EventType> seen;
    Window* w = makeWindow(&seen);
    w->hide();
    // Works off what making and hiding the window left in the queue before the counting starts.
    app->processPendingEvents();
    seen.clear();
    w->invalidate();
    app->runFor(20);
    EXPECT_EQ(countOf(seen, EventType::update), 0);
    w->show();
    EXPECT_TRUE(settle([&] { return countOf(seen, EventType::update) == 1; }));
}

// A timer killed and created anew inside its own event must neither fire again under the old id
// nor come early.
TEST_P(KitTest, TimerReArmedFromItsOwnEventKeepsItsPeriodAfterTheHandler) {
    std::vector<std::int64_t> fired;
    int timer = -1;
    kit::WindowDef def;
    def.rect = Rect::sized(kit::Left{0}, kit::Top{0}, kit::Width{10}, kit::Height{10});
    Window* w = app->createWindow(def, nullptr, [&](Window& self, Event& e) {
        // The variable holds the id of the latest timer, so an event from a killed one would not
        // be counted.
        if (e.type == EventType::timer && e.timerId == timer) {
            fired.push_back(app->now());
            // As an automatic read pass does: destroy, work, create again.
            self.killTimer(timer);
            timer = self.createTimer(10);
        }
        return 0L;
    });
    timer = w->createTimer(10);
    ASSERT_GE(timer, 0);
    const std::int64_t start = app->now();
    // The headless clock is virtual and moves exactly as told: 45 ms hold the firings at 10, 20,
    // 30 and 40 after the start, and the one due at 50 lies outside.
    if (headless()) {
        app->runFor(45);
        EXPECT_EQ(fired, (std::vector<std::int64_t>{start + 10, start + 20, start + 30, start + 40}));
    } else {
        EXPECT_TRUE(settle([&] { return fired.size() >= 3; }));
        // On the real clock only a lower bound can be relied on, since a busy machine delays
        // timers. 9 instead of 10 leaves room for times rounded to whole milliseconds.
        for (std::size_t i = 1; i < fired.size(); ++i) EXPECT_GE(fired[i] - fired[i - 1], 9);
    }
    // A destroyed window's timers stop.
    w->destroy();
    // Without the destroy the timer armed last would fire within the next 40 ms and raise the
    // count.
    const auto count = fired.size();
    app->runFor(40);
    EXPECT_EQ(fired.size(), count);
}

// With nothing else to do the loop sleeps; a post from another thread has to wake it. If it did
// not, run() would not return and the test would hang instead of failing.
TEST_P(KitTest, PostFromAnotherThreadWakesTheLoop) {
    bool ran = false;
    std::thread poster;
    app->run({}, [&](Window&, Event& e) {
        if (e.type == EventType::create) {
            // Started from the create event, so the post comes while run() is in progress. The
            // posted function itself runs on the loop's thread, which is why ran needs no lock.
            poster = std::thread([this, &ran] {
                app->post([this, &ran] {
                    ran = true;
                    app->quit();
                });
            });
        }
        return 0L;
    });
    // A thread must be joined before its object is destroyed, and by now it has nothing left to do
    // but return.
    poster.join();
    EXPECT_TRUE(ran);
}

// Bytes are written one at a time, with the loop run in between, so each step has its own
// readiness. The callback removes its own watch after "ab", which must be possible while it is
// running.
TEST_P(KitTest, WatchedDescriptorReachesTheLoopUntilUnwatched) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string got;
    int watch = 0;
    // The callback reads watch by reference. It runs from the loop and not from watchFd, so the
    // variable holds the id by then.
    watch = app->watchFd(fds[0], POLLIN, [&](int fd, short) {
        char buf[16];
        const auto n = read(fd, buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<std::size_t>(n));
        if (got == "ab") app->unwatchFd(watch);  // from inside its own callback
    });
    ASSERT_EQ(write(fds[1], "a", 1), 1);
    EXPECT_TRUE(settle([&] { return got == "a"; }));
    ASSERT_EQ(write(fds[1], "b", 1), 1);
    EXPECT_TRUE(settle([&] { return got == "ab"; }));
    // Makes the descriptor readable once more after the watch is gone. The "c" stays in the pipe,
    // and got must not change.
    ASSERT_EQ(write(fds[1], "c", 1), 1);
    app->runFor(20);
    EXPECT_EQ(got, "ab");
    close(fds[0]);
    close(fds[1]);
}

// Where nobody sees a box, it is answered with its default button (what RETURN would press) or
// the answer it names for that case, and standard error says what was asked and answered.
TEST_P(KitTest, UnseenBoxesAnswerTheirDefaultButtonAndSaySo) {
    dialogs.reset();  // nothing is scripted here on purpose
    // Each row gives the default button, the answer named for the unseen case (-1 for none), the
    // expected answer and the line on standard error. Numbers beyond the three buttons mean the
    // last: a default of 7 and a named answer of 9 both give 2, "Cancel". In the fourth row the
    // named answer 1 wins over the default 0.
    const struct {
        int defaultButton;
        int unseenAnswer;
        int answer;
        const char* line;
    } cases[] = {
        {0, -1, 0, "application box: application: Save?: answered Save\n"},
        {1, -1, 1, "application box: application: Save?: answered Don't Save\n"},
        {7, -1, 2, "application box: application: Save?: answered Cancel\n"},
        {0, 1, 1, "application box: application: Save?: answered Don't Save\n"},
        {0, 9, 2, "application box: application: Save?: answered Cancel\n"},
    };
    for (const auto& c : cases) {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(app->ask("Save?", {"Save", "Don't Save", "Cancel"}, c.defaultButton, c.unseenAnswer), c.answer);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
        // The log holds the default button after it was brought into range, so 7 is logged as 2.
        EXPECT_EQ(app->dialogLog().back().defaultButton, std::min(c.defaultButton, 2));
    }
    ::testing::internal::CaptureStderr();
    // The line end in the message becomes a blank, so that each box takes one line of standard
    // error.
    app->note("Two\nlines");
    // A prompt nobody sees counts as cancelled, not as accepted with its initial text "x". The
    // double colon in the output is the one of the question followed by the one of the report.
    EXPECT_EQ(app->prompt("Name:", "x"), std::nullopt);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "application box: application: Two lines: answered OK\n"
              "application box: application: Name:: answered Cancel\n");
}

// Answers are used up in the order they were pushed, one for each dialog, whatever its kind; every
// push below has its dialog in the same place further down.
TEST_P(KitTest, ScriptedDialogsAnswerAndAreLogged) {
    auto& script = app->dialogScript();
    script.push(kit::DialogAnswer::pressButton(2));
    script.push(kit::DialogAnswer::enterText("0123456789"));
    script.push(kit::DialogAnswer::cancel());
    script.push(kit::DialogAnswer::chooseFile(kit::FileSpec::fromPath("/tmp/x/doc.kolv")));
    script.push(kit::DialogAnswer::pressButton(7));  // beyond the buttons: the last one
    // An answer with nothing set is enough for the error box at the end, which has nothing to
    // choose.
    script.push(kit::DialogAnswer{});

    EXPECT_EQ(app->ask("Save?", {"Save", "Don't Save", "Cancel"}), 2);
    // The limit of 4 applies to scripted text as it would to typed text: "0123456789" is cut to
    // "0123".
    EXPECT_EQ(app->prompt("Name:", "x", 4), std::optional<std::string>("0123"));
    EXPECT_EQ(app->openFileDialog("Open a document:", {}), std::nullopt);
    // The chosen path replaces the suggestion altogether: directory, type and name all come from
    // "/tmp/x/doc.kolv", the type from its extension.
    const auto f = app->saveFileDialog("Save document as:", kit::FileSpec{"/tmp", "kolv", "a.kolv"});
    ASSERT_TRUE(f);
    EXPECT_EQ(f->dir, "/tmp/x");
    EXPECT_EQ(f->type, "kolv");
    EXPECT_EQ(f->name, "doc.kolv");
    // Button 7 of two gives the last one, index 1.
    EXPECT_EQ(app->ask("Which?", {"A", "B"}), 1);
    app->error("Can't open document file!");

    const auto& log = app->dialogLog();
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[0].kind, kit::DialogKind::ask);
    EXPECT_EQ(log[0].buttons, (std::vector<std::string>{"Save", "Don't Save", "Cancel"}));
    // The log records what the dialog was asked with, so it has the suggested "a.kolv" and not the
    // chosen "doc.kolv".
    EXPECT_EQ(log[3].file.name, "a.kolv");
    EXPECT_EQ(log[5].kind, kit::DialogKind::error);
    EXPECT_EQ(log[5].message, "Can't open document file!");
    // Without a type only the general filter remains; with the type "kolv" its own filter stands
    // before it.
    EXPECT_EQ(log[2].filters, (std::vector<std::string>{"All files (*)"}));
    EXPECT_EQ(log[3].filters, (std::vector<std::string>{"KOLV files (*.kolv)", "All files (*)"}));
    EXPECT_TRUE(script.empty());
}

// A file dialog gets its filters as Qt reads them: patterns separated by blanks inside the
// parentheses, never one pattern that holds a ";".
TEST(KitDialogs, FileTypesBecomeNameFilters) {
    // Types may be written bare, with a dot or with "*.", and separated by ";" or ",". Blanks and
    // empty pieces are dropped, and pieces that differ only in case are merged. Without a label
    // the capitals of the types make one. A "*" or "*.*" among them matches everything, so the
    // special filter is left out.
    const struct {
        const char* type;
        const char* label;
        std::vector<std::string> filters;
    } cases[] = {
        {"kolv;*.mdb", "Kolvane documents", {"Kolvane documents (*.kolv *.mdb)", "All files (*)"}},
        {"*.kolv;*.mdb", "", {"KOLV, MDB files (*.kolv *.mdb)", "All files (*)"}},
        {"i2c", "I2C command files", {"I2C command files (*.i2c)", "All files (*)"}},
        {".so", "", {"SO files (*.so)", "All files (*)"}},
        {" wini , i2c ;; ", "", {"WINI, I2C files (*.wini *.i2c)", "All files (*)"}},
        {"kolv;KOLV;*.Kolv", "", {"KOLV files (*.kolv)", "All files (*)"}},  // one pattern matches every case
        {"tar.gz", "", {"TAR.GZ files (*.tar.gz)", "All files (*)"}},
        {"", "Kolvane documents", {"All files (*)"}},
        {"*", "", {"All files (*)"}},
        {"kolv;*.*", "", {"All files (*)"}},
        {"a(b);ok", "", {"OK files (*.ok)", "All files (*)"}},  // a ")" would end the list
        {"x)(;*", "", {"All files (*)"}},
    };
    // The type string is added to the message, since the rows have no other name.
    for (const auto& c : cases) EXPECT_EQ(kit::fileDialogFilters(c.type, c.label), c.filters) << c.type;
}

// A plain Escape in a modal dialog arrives as a close event and not as a key, so that programs
// need to handle only one way of dismissing it.
TEST_P(KitTest, EscapeAnswersAModalDialogAsItsCloseBox) {
    kit::WindowDef def;
    def.title = "Settings";
    def.rect = Rect::sized(kit::Left{50}, kit::Top{50}, kit::Width{200}, kit::Height{100});
    std::vector<int> keys;
    auto handler = [&](Window& dlg, Event& e) {
        if (e.type == EventType::close) dlg.endModal(2);
        if (e.type == EventType::character) keys.push_back(e.key);
        return 0L;
    };
    app->dialogScript().push(kit::DialogAnswer::actOnModal([](Window& dlg) {
        // Of these three presses two reach the handler as keys: 'x', and Escape with Shift. The
        // last becomes the close event, on which the handler ends the dialog with 2.
        kit::simulate::key(dlg, 'x');
        kit::simulate::key(dlg, kit::key::escape, true);  // with a modifier it stays a key
        kit::simulate::key(dlg, kit::key::escape);
    }));
    EXPECT_EQ(app->runModal(def, handler), 2);
    EXPECT_EQ(keys, (std::vector<int>{'x', kit::key::escape}));

    // A window that is no dialog gets its Escape as a key.
    def.kind = kit::WindowKind::document;
    // The same handler in a window of another kind. Had Escape become a close event here too,
    // endModal would have been called, which the last check excludes.
    Window* w = app->createWindow(def, nullptr, handler);
    ASSERT_NE(w, nullptr);
    kit::simulate::key(*w, kit::key::escape);
    settle([&] { return keys.size() == 3; });
    EXPECT_EQ(keys.back(), kit::key::escape);
    EXPECT_FALSE(w->modalEnded());
}

// RETURN in a modal dialog presses its default button as a click does, whichever control has the
// focus; a focused push button takes it itself, and so does a multi-line text (as a line end). A
// default button the user could not press is not pressed by the key: the handler gets the key.
TEST_P(KitTest, ReturnInAModalDialogPressesItsDefaultButton) {
    using kit::ControlType;
    // A row of standard size at the given height, for controls whose place does not matter to the
    // test.
    auto at = [](int top) { return Rect::sized(kit::Left{10}, kit::Top{top}, kit::Width{150}, kit::Height{22}); };
    kit::WindowDef def;
    def.title = "Settings";
    def.rect = Rect::sized(kit::Left{50}, kit::Top{50}, kit::Width{420}, kit::Height{420});
    // One control of each kind that may hold the focus when RETURN is pressed. Number 8 is the
    // default button, and 7 is a push button that has to keep the key for itself.
    def.controls = {
        {ControlType::edit, 1, at(5), "", 0, {}},
        {ControlType::listBox,
         2,
         Rect::sized(kit::Left{10}, kit::Top{32}, kit::Width{150}, kit::Height{60}),
         "",
         0,
         {}},
        {ControlType::checkBox, 3, at(100), "Writeable", 0, {}},
        {ControlType::listButton, 4, at(130), "", 0, {}},
        {ControlType::textView,
         5,
         Rect::sized(kit::Left{10}, kit::Top{160}, kit::Width{150}, kit::Height{60}),
         "",
         0,
         {}},
        {ControlType::notebook,
         6,
         Rect::sized(kit::Left{180}, kit::Top{5}, kit::Width{220}, kit::Height{150}),
         "",
         0,
         {}},
        {ControlType::pushButton, 7, at(240), "File...", 0, {}},
        {ControlType::listEdit, 11, at(270), "", 0, {}},
        {ControlType::pushButton,
         8,
         Rect::sized(kit::Left{180}, kit::Top{380}, kit::Width{80}, kit::Height{26}),
         "OK",
         kit::ctlflag::defaultButton,
         {}},
        {ControlType::pushButton,
         9,
         Rect::sized(kit::Left{270}, kit::Top{380}, kit::Width{80}, kit::Height{26}),
         "Cancel",
         0,
         {}},
    };
    std::vector<int> pressed;
    std::vector<int> keys;
    auto handler = [&](Window&, Event& e) {
        // Only activations are collected, because the list controls also send control events for
        // selections, which are no button presses.
        if (e.type == EventType::control && e.controlEvent.action == kit::ControlAction::activated)
            pressed.push_back(e.controlEvent.id);
        if (e.type == EventType::control && e.controlEvent.action == kit::ControlAction::selectionChanged) {
            // A text typed into the drop-down list need not be among its entries. A selection
            // event for it must not carry a position past the end.
            EXPECT_LT(e.controlEvent.position, e.controlEvent.control->entryCount()) << "a choice the list holds";
        }
        if (e.type == EventType::character) keys.push_back(e.key);
        return 0L;
    };
    struct Row {
        const char* what;
        int focus;
        std::function<void(Window&)> before;
        int pressed;  // 0: none, the handler gets the key instead (headless; a text view keeps it under Qt)
    };
    // Each row names the control that gets the focus, a step to prepare the dialog and the button
    // that must be pressed. Controls 1 to 4, 10 and 11 leave RETURN to the default button 8; a
    // focused push button gives its own number; 0 stands for no button at all.
    const std::vector<Row> rows = {
        {"one-line edit", 1, {}, 8},
        {"list", 2, {}, 8},
        {"check box", 3, {}, 8},
        {"drop-down list", 4, {}, 8},
        {"drop-down list with a typed text", 11, [](Window& w) { kit::simulate::type(*w.control(11), "teal"); }, 8},
        {"edit on a notebook page", 10, {}, 8},
        {"multi-line text", 5, {}, 0},
        {"another push button", 7, {}, 7},
        {"the default button greyed", 1, [](Window& w) { w.control(8)->setEnabled(false); }, 0},
        {"the default button hidden", 1, [](Window& w) { w.control(8)->hide(); }, 0},
    };
    app->dialogScript().push(kit::DialogAnswer::actOnModal([&](Window& dlg) {
        // Both lists get one entry, selected, so that RETURN with the focus in them meets a real
        // choice.
        for (int list : {2, 11}) {
            dlg.control(list)->addEntry("red");
            dlg.control(list)->setSelected(0);
        }
        // Control 10 is made only now, on a page of the notebook, yet it is found through the
        // dialog like the others and the default button has to work from there too.
        dlg.control(6)->addPage("Page", {{ControlType::edit, 10, at(10), "", 0, {}}});
        for (const Row& row : rows) {
            // The last rows grey or hide the default button, so each row starts by putting it back
            // into a usable state.
            dlg.control(8)->setEnabled(true);
            dlg.control(8)->show();
            if (row.before) row.before(dlg);
            pressed.clear();
            keys.clear();
            dlg.control(row.focus)->setFocus();
            pressKey(dlg, kit::key::enter);
            EXPECT_EQ(pressed, row.pressed ? std::vector<int>{row.pressed} : std::vector<int>{}) << row.what;
            // Under Qt the multi-line text is a real widget that takes RETURN as a line end, so
            // the handler sees nothing and the text is checked instead. The headless backend hands
            // the key to the handler.
            if (headless() || row.focus != 5) {
                EXPECT_EQ(keys, row.pressed ? std::vector<int>{} : std::vector<int>{kit::key::enter}) << row.what;
            } else {
                EXPECT_EQ(dlg.control(5)->text(), "\n") << "a line end in the text";
            }
        }
        // RETURN must leave the typed text alone: it is neither replaced by the selected "red" nor
        // added to the list, which still has its one entry.
        EXPECT_EQ(dlg.control(11)->text(), "teal");
        EXPECT_EQ(dlg.control(11)->entryCount(), 1);
        // With a modifier it stays a key.
        pressed.clear();
        keys.clear();
        dlg.control(1)->setFocus();
        // Shift is held. Only the bare key presses a button.
        kit::simulate::key(dlg, kit::key::enter, true);
        EXPECT_TRUE(pressed.empty());
        EXPECT_EQ(keys, std::vector<int>{kit::key::enter});
    }));
    app->runModal(def, handler);

    // A dialog without a default button, and a window that is no dialog, get RETURN as a key.
    def.controls = {{ControlType::edit, 1, at(5), "", 0, {}}, {ControlType::pushButton, 9, at(40), "Cancel", 0, {}}};
    // The modal dialog runs with no default button, and the document gets one below; in both cases
    // the key must reach the handler.
    for (kit::WindowKind kind : {kit::WindowKind::modal, kit::WindowKind::document}) {
        pressed.clear();
        keys.clear();
        def.kind = kind;
        if (kind == kit::WindowKind::modal) {
            app->dialogScript().push(kit::DialogAnswer::actOnModal([&](Window& dlg) {
                dlg.control(1)->setFocus();
                pressKey(dlg, kit::key::enter);
            }));
            app->runModal(def, handler);
        } else {
            // The document is given a default button on purpose, to show that the kind of window
            // decides and not the lack of a button.
            def.controls.push_back({ControlType::pushButton, 8, at(70), "OK", kit::ctlflag::defaultButton, {}});
            Window* w = app->createWindow(def, nullptr, handler);
            ASSERT_NE(w, nullptr);
            w->control(1)->setFocus();
            pressKey(*w, kit::key::enter);
            settle([&] { return !keys.empty(); });
        }
        EXPECT_TRUE(pressed.empty());
        EXPECT_EQ(keys, std::vector<int>{kit::key::enter});
    }
}

// A program that ends without a user: nobody is asked any more, every dialog gives the answer of
// a dismissed one at once; and the work of the end waits until no handler is on the stack.
TEST_P(KitTest, UnattendedDialogsAnswerAsDismissedAndIdleWorkWaitsForTheOutermostLevel) {
    // The order of the two entries proves the point: the idle work is posted first but must be
    // logged second.
    std::vector<std::string> order;
    Window* w = makeWindow();
    w->setHandler([&](Window&, Event& e) {
        if (e.type == EventType::close) {
            app->postWhenIdle([&] { order.push_back("idle work"); });
            // Would run an ordinary posted task here. Idle work has to wait, since the close
            // handler is still on the stack below this loop.
            app->processPendingEvents();  // a nested loop: the work still waits
            order.push_back("handler done");
        }
        return 0L;
    });
    Event close;
    close.type = EventType::close;
    // Calls the handler directly, so the test itself decides when the outermost handler begins and
    // ends.
    app->sendEvent(*w, close);
    EXPECT_TRUE(settle([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<std::string>{"handler done", "idle work"}));

    // From here on no dialog waits and none needs a script: a question gives its last button,
    // Cancel, and prompts and file dialogs give nothing.
    app->setUnattended(true);
    EXPECT_EQ(app->ask("Save changes?", {"Save", "Don't Save", "Cancel"}), 2);
    EXPECT_EQ(app->prompt("Name:", "x"), std::nullopt);
    EXPECT_EQ(app->saveFileDialog("Save document as:", {}), std::nullopt);
    app->note("Done.");
    kit::WindowDef def;
    def.title = "Properties";
    def.rect = Rect::sized(kit::Left{50}, kit::Top{50}, kit::Width{200}, kit::Height{100});
    // The handler never ends the dialog. That runModal returns at all, and with -1, is due to the
    // unattended state.
    EXPECT_EQ(app->runModal(def, [](Window&, Event&) { return 0L; }), -1);
    // Dialogs answered this way do not count as unscripted, so the fixture's check does not fail
    // the test for them, but all five are still in the log: question, prompt, file dialog, note
    // and modal dialog.
    EXPECT_EQ(app->unscriptedDialogs(), 0);
    EXPECT_EQ(app->dialogLog().size(), 5u);
}

// The controls come from the definition's table. The script acts as the user inside the dialog's
// own loop, and the number given to endModal is what runModal returns.
TEST_P(KitTest, ModalDialogFromATableRunsUntilItsHandlerEndsIt) {
    kit::WindowDef def;
    def.title = "Properties";
    def.rect = Rect::sized(kit::Left{50}, kit::Top{50}, kit::Width{200}, kit::Height{100});
    def.controls = {{kit::ControlType::edit,
                     10,
                     Rect::sized(kit::Left{5}, kit::Top{5}, kit::Width{100}, kit::Height{20}),
                     "old",
                     0,
                     {}},
                    {kit::ControlType::pushButton,
                     1,
                     Rect::sized(kit::Left{5}, kit::Top{40}, kit::Width{60}, kit::Height{20}),
                     "OK",
                     kit::ctlflag::defaultButton,
                     {}}};
    std::string accepted;
    app->dialogScript().push(kit::DialogAnswer::actOnModal([](Window& dlg) {
        // The typing is done before the click, because the handler reads the edit at the moment of
        // the click. The text replaces "old" and is not added to it.
        kit::simulate::type(*dlg.control(10), "new text");
        kit::simulate::click(*dlg.control(1));
    }));
    const int code = app->runModal(def, [&](Window& dlg, Event& e) {
        if (e.type == EventType::control && e.controlEvent.id == 1) {
            // Read while the dialog is alive; after runModal its controls are gone.
            accepted = dlg.control(10)->text();
            dlg.endModal(1);
        }
        return 0L;
    });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(accepted, "new text");
    // Closed without an answer: -1.
    app->dialogScript().push(kit::DialogAnswer::actOnModal([](Window& dlg) { dlg.destroy(); }));
    EXPECT_EQ(app->runModal(def, [](Window&, Event&) { return 0L; }), -1);
    // Destroyed windows are freed by the loop, so it gets a pass before the list is checked.
    app->processPendingEvents();
    EXPECT_TRUE(app->windows().empty());
}

// While a modal dialog runs, input to other windows is discarded and not queued: the document must
// show nothing during the dialog, and afterwards just the input sent to it then.
TEST_P(KitTest, WhileAModalDialogRunsTheUsersInputReachesOnlyItAndDialogsMadeAfterIt) {
    std::vector<EventType> input;
    kit::WindowDef docDef;
    docDef.rect = Rect::sized(kit::Left{10}, kit::Top{10}, kit::Width{200}, kit::Height{100});
    docDef.controls = {{kit::ControlType::pushButton,
                        4,
                        Rect::sized(kit::Left{5}, kit::Top{5}, kit::Width{60}, kit::Height{20}),
                        "Remove",
                        0,
                        {}},
                       {kit::ControlType::edit,
                        5,
                        Rect::sized(kit::Left{5}, kit::Top{40}, kit::Width{60}, kit::Height{20}),
                        "",
                        0,
                        {}}};
    // Leaves out the events that making, showing and activating windows cause by themselves. Those
    // differ between backends and are not the user's input.
    auto record = [&](Window&, Event& e) {
        if (e.type != EventType::create && e.type != EventType::destroy && e.type != EventType::focus &&
            e.type != EventType::update && e.type != EventType::size)
            input.push_back(e.type);
        return 0L;
    };
    Window* doc = app->createWindow(docDef, nullptr, record);
    ASSERT_NE(doc, nullptr);
    // One of each kind of input, in a fixed order, so that the expected list can be compared as a
    // whole. A window without controls 4 or 5 would skip their steps.
    auto everything = [&](Window& w) {
        kit::simulate::mouse(w, EventType::mouseDown, kit::Point{50, 50});
        kit::simulate::mouse(w, EventType::mouseUp, kit::Point{50, 50});
        kit::simulate::key(w, 'a');
        kit::simulate::command(w, 1042);
        if (kit::Control* c = w.control(4)) kit::simulate::click(*c);
        if (kit::Control* c = w.control(5)) kit::simulate::type(*c, "typed");
        kit::simulate::close(w);
    };
    // The two control events come from the click on the button and from the typing into the edit,
    // in that order.
    const std::vector<EventType> all = {EventType::mouseDown, EventType::mouseUp, EventType::character,
                                        EventType::command,   EventType::control, EventType::control,
                                        EventType::close};

    kit::WindowDef dlgDef;
    dlgDef.title = "Properties";
    dlgDef.rect = Rect::sized(kit::Left{50}, kit::Top{50}, kit::Width{200}, kit::Height{100});
    // The same controls as the document, so the same input must give the same list of events.
    dlgDef.controls = docDef.controls;
    std::vector<EventType> dialogInput;
    std::vector<EventType> progressInput;
    app->dialogScript().push(kit::DialogAnswer::actOnModal([&](Window& dlg) {
        EXPECT_EQ(app->modalWindow(), &dlg);
        EXPECT_FALSE(app->acceptsInput(*doc));
        // The document's turn comes while it is blocked. Even the close must not arrive, and the
        // edit must stay empty, not merely keep quiet about a change.
        everything(*doc);
        EXPECT_TRUE(input.empty()) << "the other window got the user's input";
        EXPECT_EQ(doc->control(5)->text(), "") << "typing into it changed nothing";
        EXPECT_TRUE(doc->isAlive());
        // The dialog itself, and a dialog opened while it runs, take everything.
        kit::WindowDef progressDef;
        // A plain dialog opened during the modal one, such as a progress window, takes input too.
        // Under Qt the peer makes it modal for this, or Qt itself would block it.
        progressDef.kind = kit::WindowKind::dialog;
        progressDef.rect = Rect::sized(kit::Left{80}, kit::Top{80}, kit::Width{100}, kit::Height{60});
        progressDef.controls = docDef.controls;
        Window* progress = app->createWindow(progressDef, nullptr, [&](Window&, Event& e) {
            if (e.type == EventType::control) progressInput.push_back(e.type);
            return 0L;
        });
        ASSERT_NE(progress, nullptr);
        // One click is enough to show that its controls answer; its handler records control events
        // alone.
        kit::simulate::click(*progress->control(4));
        progress->destroy();
        everything(dlg);
        // The close sent before was only recorded by the handler, so the dialog is still running
        // and is ended here.
        dlg.endModal(1);
    }));
    EXPECT_EQ(app->runModal(dlgDef,
                            [&](Window&, Event& e) {
                                if (e.type != EventType::create && e.type != EventType::destroy &&
                                    e.type != EventType::focus && e.type != EventType::update &&
                                    e.type != EventType::size)
                                    dialogInput.push_back(e.type);
                                return 0L;
                            }),
              1);
    EXPECT_EQ(dialogInput, all);
    EXPECT_EQ(progressInput, std::vector<EventType>{EventType::control});
    EXPECT_EQ(app->modalWindow(), nullptr);

    // Once it is over, the other window takes input again.
    everything(*doc);
    // Exactly one set of events: had the input sent during the dialog been stored, it would turn
    // up here as a second one.
    EXPECT_EQ(input, all);
    EXPECT_EQ(doc->control(5)->text(), "typed");
}

// The choice comes to the window as a command event, in the same form as one from its menu bar.
TEST_P(KitTest, PopupMenuChoiceArrivesAsACommand) {
    std::vector<int> commands;
    Window* w = makeWindow();
    w->setHandler([&](Window&, Event& e) {
        if (e.type == EventType::command) commands.push_back(e.tag);
        return 0L;
    });
    const kit::MenuTree menu{{1201, "Read", 0, kit::menuflag::enabled, {}},
                             {1202, "Write", 0, kit::menuflag::enabled, {}}};
    app->dialogScript().push(kit::DialogAnswer::chooseMenu(1202));
    w->popupMenu(menu, kit::Point{10, 10});
    // 0 stands for a menu closed without a choice, so no command may follow.
    app->dialogScript().push(kit::DialogAnswer::chooseMenu(0));  // dismissed
    w->popupMenu(menu, kit::Point{10, 10});
    EXPECT_TRUE(settle([&] { return !commands.empty(); }));
    // Another pass after the command has arrived, so a stray second one would be seen.
    app->processPendingEvents();
    EXPECT_EQ(commands, std::vector<int>{1202});
}

// One call sets all formats together, and the next call replaces them all, including formats it
// does not mention.
TEST_P(KitTest, ClipboardKeepsPlainTextAndNamedFormatsTogether) {
    ASSERT_TRUE(app->setClipboard({{kit::kClipboardText, "<KOLV/>"}, {"KOLV", "<KOLV>\n</KOLV>"}}));
    EXPECT_EQ(app->clipboard(kit::kClipboardText), std::optional<std::string>("<KOLV/>"));
    EXPECT_EQ(app->clipboard("KOLV"), std::optional<std::string>("<KOLV>\n</KOLV>"));
    EXPECT_EQ(app->clipboard("kolv"), std::nullopt);  // names are exact
    // Differs from the earlier name only by case. If names were folded, the "KOLV" asked for next
    // would still be found.
    ASSERT_TRUE(app->setClipboard({{"kolv", "x"}}));
    EXPECT_EQ(app->clipboard("KOLV"), std::nullopt);  // replaced as a whole
    EXPECT_EQ(app->clipboard("kolv"), std::optional<std::string>("x"));
}

// The handler's true means the error is dealt with. It returns false for the fatal one alone, and
// an unhandled fatal error asks the loop to quit, while the plain error before it changes nothing.
TEST_P(KitTest, KitErrorsGoToTheHandlerWhichMayVetoThem) {
    std::vector<std::string> seen;
    app->setErrorHandler([&](kit::Severity s, const std::string& m) {
        seen.push_back(m);
        return s != kit::Severity::fatal;
    });
    app->reportError(kit::Severity::error, "one");
    EXPECT_FALSE(app->quitRequested());
    app->reportError(kit::Severity::fatal, "two");  // not taken: ends the loop
    EXPECT_TRUE(app->quitRequested());
    EXPECT_EQ(seen, (std::vector<std::string>{"one", "two"}));
    // Counted by the app itself, so the test needs no sound.
    app->beep();
    app->beep();
    EXPECT_EQ(app->beepCount(), 2);
}

// A window that cannot be made must come back as null, leave nothing in the list of windows and be
// reported with its title, so that the message says which one failed.
TEST(KitHeadless, WindowTheBackendCannotMakeIsReportedAndNull) {
    kit::App app(kit::makeHeadlessBackend());
    std::string message;
    app.setErrorHandler([&](kit::Severity, const std::string& m) {
        message = m;
        return true;
    });
    // Set after the app is made, since headlessBackend() is the backend that app was given.
    kit::headlessBackend()->setFailWindows(true);
    kit::WindowDef def;
    def.title = "doc";
    EXPECT_EQ(app.createWindow(def, nullptr, nullptr), nullptr);
    EXPECT_NE(message.find("doc"), std::string::npos);
    EXPECT_TRUE(app.windows().empty());
}

// Only the headless backend is used, which records the topics it was asked to show. An empty file
// will do, because nothing here depends on what it holds.
TEST(KitHeadless, HelpFilesOpenOnlyWhenTheyExist) {
    kit::App app(kit::makeHeadlessBackend());
    EXPECT_EQ(app.openHelpFile("/nonexistent/Kolvane3.hlp"), 0);
    char path[] = "/tmp/kithelpXXXXXX";
    // Creates the file under a name of its own, so that tests running side by side do not meet.
    // Only its existence matters, hence the close at once.
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    const int h = app.openHelpFile(path);
    EXPECT_GT(h, 0);
    app.showHelpTopic(h, 12);
    app.closeHelpFile(h);
    // The handle is no longer valid, so the call must add nothing: the log keeps its single entry,
    // topic 12.
    app.showHelpTopic(h, 13);  // closed: nothing
    ASSERT_EQ(app.helpShown().size(), 1u);
    EXPECT_EQ(app.helpShown()[0].second, 12);
    unlink(path);
}

// Qt is the choice unless the variable says "headless"; an unknown value gives it too and is no
// error.
TEST(KitEnvironment, BackendChoiceFollowsTheVariable) {
    unsetenv("KOLV_KIT_BACKEND");
    EXPECT_EQ(kit::backendFromEnvironment(), "qt");
    setenv("KOLV_KIT_BACKEND", "headless", 1);
    EXPECT_EQ(kit::backendFromEnvironment(), "headless");
    setenv("KOLV_KIT_BACKEND", "other", 1);
    EXPECT_EQ(kit::backendFromEnvironment(), "qt");
    // Leaves the variable unset, so later tests in this process do not take over the value.
    unsetenv("KOLV_KIT_BACKEND");
}

// Exact order needs the virtual clock; the Qt backend's own tests check that stopping one of two
// timers leaves the other firing.
TEST(KitHeadless, TwoTimersOfOneWindowFireInTimeOrder) {
    kit::App app(kit::makeHeadlessBackend());
    std::vector<int> order;
    kit::WindowDef def;
    def.rect = Rect::sized(kit::Left{0}, kit::Top{0}, kit::Width{10}, kit::Height{10});
    Window* w = app.createWindow(def, nullptr, [&](Window&, Event& e) {
        if (e.type == EventType::timer) order.push_back(e.timerId);
        return 0L;
    });
    // The slower timer is made first on purpose: when both fall due together, the older one has to
    // win although its period is longer.
    const int slow = w->createTimer(25);
    const int fast = w->createTimer(10);
    app.runFor(50);
    // Over 50 ms the fast timer is due at 10, 20, 30, 40 and 50 and the slow one at 25 and 50. At
    // 50 both are due, and the slow one, made first, comes before the fast one.
    EXPECT_EQ(order, (std::vector<int>{fast, fast, slow, fast, fast, slow, fast}));  // equal times: older first
    w->killTimer(fast);
    order.clear();
    // The clock goes from 50 to 75. Just the slow timer falls due, at 75; stopping the other has
    // not shifted it.
    app.runFor(25);
    EXPECT_EQ(order, (std::vector<int>{slow}));
}

// Two levels are kept apart: each window's own shape, and one for the whole app that lies over
// them and is normally unset. The Qt functions check that the real cursors follow.
TEST_P(KitTest, WindowsAndTheAppSetThePointerShape) {
    Window* w = makeWindow();
    Window* other = makeWindow();
    EXPECT_EQ(w->pointer(), kit::PointerShape::arrow);
    w->setPointer(kit::PointerShape::cross);
    other->setPointer(kit::PointerShape::size);
    EXPECT_EQ(w->pointer(), kit::PointerShape::cross);
    EXPECT_EQ(app->pointer(), std::nullopt);
    if (!headless()) {
        EXPECT_EQ(kit::qtPointer(*w), kit::PointerShape::cross);
        EXPECT_EQ(kit::qtPointer(*other), kit::PointerShape::size);
        EXPECT_EQ(kit::qtAppPointer(), std::nullopt);
    }
    {
        // Sets the app's shape for as long as the object lives, so leaving the block restores it.
        kit::BusyPointer busy(*app);
        EXPECT_EQ(app->pointer(), kit::PointerShape::busy);
        {
            kit::BusyPointer nested(*app);  // a busy section inside another
            EXPECT_EQ(app->pointer(), kit::PointerShape::busy);
        }
        // The end of the inner section must not switch off the outer one.
        EXPECT_EQ(app->pointer(), kit::PointerShape::busy);
        if (!headless()) {
            EXPECT_EQ(kit::qtAppPointer(), kit::PointerShape::busy);
        }
    }
    EXPECT_EQ(app->pointer(), std::nullopt);
    EXPECT_EQ(w->pointer(), kit::PointerShape::cross);  // each window's own comes back
    if (!headless()) {
        EXPECT_EQ(kit::qtAppPointer(), std::nullopt);
        EXPECT_EQ(kit::qtPointer(*w), kit::PointerShape::cross);
    } else {
        using Change = kit::HeadlessBackend::PointerChange;
        // The record shows changes, not calls: the nested busy section adds nothing, so there is
        // one entry for its start and one for its end. Id 0 is the app itself, and the empty shape
        // means it was taken away.
        EXPECT_EQ(std::vector<Change>(kit::headlessBackend()->pointerChanges().begin(),
                                      kit::headlessBackend()->pointerChanges().end()),
                  (std::vector<Change>{{w->id(), kit::PointerShape::cross},
                                       {other->id(), kit::PointerShape::size},
                                       {0, kit::PointerShape::busy},
                                       {0, std::nullopt}}));
    }
}

// The log is bounded: when it is full, each new request pushes out the oldest.
TEST(KitHeadless, DialogLogKeepsOnlyTheLatestRequests) {
    kit::App app(kit::makeHeadlessBackend());
    // These questions and the note make 51 entries more than the limit, so questions 0 to 50 have
    // gone and "question 51" is the oldest left.
    const int total = static_cast<int>(kit::App::kDialogLogLimit) + 50;
    for (int i = 0; i < total; ++i) {
        app.dialogScript().push(kit::DialogAnswer::pressButton(0));
        app.ask("question " + std::to_string(i), {"Yes", "No"});
    }
    app.note("unanswered");
    ASSERT_EQ(app.dialogLog().size(), kit::App::kDialogLogLimit);
    EXPECT_EQ(app.dialogLog().front().message, "question 51");
    EXPECT_TRUE(app.dialogLog()[0].scripted);
    EXPECT_EQ(app.dialogLog().back().message, "unanswered");
    EXPECT_FALSE(app.dialogLog().back().scripted);
    // Counts the note alone, since every question had its scripted answer.
    EXPECT_EQ(app.unscriptedDialogs(), 1);
}

// The fixture check itself: it fails the test for an answer left unused and for a dialog nobody
// scripted, and stays quiet when every answer was used.
TEST(KitTesting, DialogCheckFailsOnUnusedAnswersAndUnscriptedDialogs) {
    // Two answers are pushed and one is asked for, so one is left over. The check is declared
    // after the app and therefore destroyed first: its destructor reports while the app still
    // exists.
    EXPECT_NONFATAL_FAILURE(
        {
            kit::App app(kit::makeHeadlessBackend());
            kit::testing::DialogCheck check(app);
            app.dialogScript().push(kit::DialogAnswer::pressButton(1));
            app.dialogScript().push(kit::DialogAnswer::pressButton(0));
            app.ask("Save?", {"Save", "Cancel"});
        },
        "1 scripted dialog answer(s) left unused");
    // The reverse case: a box and no answer for it. The report quotes the message of the box, so
    // the failing test shows which dialog came up.
    EXPECT_NONFATAL_FAILURE(
        {
            kit::App app(kit::makeHeadlessBackend());
            kit::testing::DialogCheck check(app);
            app.error("Can't open document file!");
        },
        "1 dialog(s) came up without a scripted answer:\n  \"Can't open document file!\"");
    // The quiet case is run outside the macros, where any failure the check added would fail this
    // test.
    kit::App app(kit::makeHeadlessBackend());
    app.note("before the check");  // not the check's business
    // Takes the app's count of unscripted dialogs as its starting point, 1 by now, so the earlier
    // note is not held against the test.
    kit::testing::DialogCheck check(app);
    app.dialogScript().push(kit::DialogAnswer::pressButton(0));
    app.warning("Not writeable!");
    // Checks now, and once more when the object is destroyed; both must stay quiet.
    check.verify();
}
