// Controls on both backends: user actions become control events, state stays the program's,
// lists, scroll bars, edits, menus of a window, and controls destroyed from handlers.
#include "platform/kit/tests/kit_backends.h"

using kit::ControlAction;
using kit::ControlType;
using kit::Event;
using kit::EventType;
using kit::Rect;
using kit::ScrollAction;

namespace {
// Acts on controls through kit::simulate as a user would, then compares the events that reach the
// window's handler with the state read back from the control. In the usual path a WindowDef lists
// the controls, createWindow builds them, w->control(id) finds them, and a Recorder or a local
// vector keeps what the handler saw. Events are counted over the whole test, so an expected size
// also shows that the program's own calls and the refused user actions in between added nothing.
// The app and its windows outlive each test's locals, which matters to handlers that write into
// them.
struct Recorder {
    std::vector<kit::ControlEvent> events;
    // The handler captures this, so the Recorder must stay alive and at the same address for as
    // long as control events can arrive.
    kit::EventHandler handler() {
        return [this](kit::Window&, Event& e) {
            // The type test also keeps the vector untouched by the destroy event, which comes when
            // the app goes and the Recorder no longer exists.
            if (e.type == EventType::control) events.push_back(e.controlEvent);
            return 0L;
        };
    }
};
}  // namespace

// A click only reports: the program has to set the new state itself, for a check box as well as
// for a radio button.
TEST_P(KitTest, ClickedCheckBoxesAndRadioButtonsReportButKeepTheirStateUntilTheProgramSetsIt) {
    Recorder rec;
    kit::WindowDef def;
    def.rect = Rect::sized(kit::Left{0}, kit::Top{0}, kit::Width{300}, kit::Height{100});
    // The flags give the starting states: button 6 is checked, push button 8 is disabled, and the
    // other two start plain.
    def.controls = {{ControlType::checkBox,
                     5,
                     Rect::sized(kit::Left{5}, kit::Top{5}, kit::Width{80}, kit::Height{16}),
                     "Bit 3",
                     0,
                     {}},
                    {ControlType::radioButton,
                     6,
                     Rect::sized(kit::Left{5}, kit::Top{30}, kit::Width{60}, kit::Height{16}),
                     "0",
                     kit::ctlflag::checked,
                     {}},
                    {ControlType::radioButton,
                     7,
                     Rect::sized(kit::Left{70}, kit::Top{30}, kit::Width{60}, kit::Height{16}),
                     "1",
                     0,
                     {}},
                    {ControlType::pushButton,
                     8,
                     Rect::sized(kit::Left{5}, kit::Top{60}, kit::Width{90}, kit::Height{16}),
                     "Go",
                     kit::ctlflag::disabled,
                     {}}};
    kit::Window* w = app->createWindow(def, nullptr, rec.handler());
    kit::Control* box = w->control(5);
    kit::Control* r0 = w->control(6);
    kit::Control* r1 = w->control(7);
    // The test stops here if a lookup failed, because the lines below dereference all three
    // pointers.
    ASSERT_TRUE(box && r0 && r1);
    EXPECT_TRUE(r0->isChecked());

    kit::simulate::click(*box);
    // The size is asserted before events[0] is read, so a missing event ends the test instead of
    // indexing an empty vector.
    ASSERT_EQ(rec.events.size(), 1u);
    EXPECT_EQ(rec.events[0].id, 5);
    EXPECT_EQ(rec.events[0].control, box);
    EXPECT_EQ(rec.events[0].action, ControlAction::activated);
    EXPECT_FALSE(box->isChecked());

    kit::simulate::click(*r1);
    EXPECT_FALSE(r1->isChecked());
    // The first argument is the button to check and the list is its group. r0 was checked by its
    // definition, so its cleared state below shows that the rest of the group is unchecked in the
    // same call.
    kit::checkRadioButton(r1, {r0, r1});
    EXPECT_TRUE(r1->isChecked());
    EXPECT_FALSE(r0->isChecked());

    kit::simulate::click(*w->control(8));  // disabled: no event
    r1->hide();
    kit::simulate::click(*r1);  // hidden: no event
    // The clicks on box and r1 make two events; the disabled and the hidden control add none.
    EXPECT_EQ(rec.events.size(), 2u);
}

// Scroll actions are requests to the program: each one is reported, and the bar's position changes
// only through setScrollPos.
TEST_P(KitTest, ScrollBarReportsActionsAndMovesOnlyWhenTheProgramSaysSo) {
    Recorder rec;
    kit::WindowDef def;
    def.rect = Rect::sized(kit::Left{0}, kit::Top{0}, kit::Width{300}, kit::Height{100});
    def.controls = {{ControlType::hScrollBar,
                     10,
                     Rect::sized(kit::Left{5}, kit::Top{5}, kit::Width{200}, kit::Height{16}),
                     "0",
                     0,
                     {}}};
    kit::Window* w = app->createWindow(def, nullptr, rec.handler());
    kit::Control* bar = w->control(10);
    // The range comes first because setScrollPos limits against it: with 0 to 24 set, asking for
    // 30 gives 24.
    bar->setScrollRange(0, 24);
    bar->setProportion(1);
    bar->setScrollPos(30);
    EXPECT_EQ(bar->scrollPos(), 24);  // kept inside the range
    bar->setScrollPos(10);

    // For lineDown the 0 passed here does not reach the handler; the event carries the bar's
    // present position, 10. The two thumb actions do carry the value passed, 17 and 20.
    kit::simulate::scroll(*bar, ScrollAction::lineDown, 0);
    kit::simulate::scroll(*bar, ScrollAction::pageUp, 0);
    kit::simulate::scroll(*bar, ScrollAction::thumbTrack, 17);
    kit::simulate::scroll(*bar, ScrollAction::thumb, 20);
    ASSERT_EQ(rec.events.size(), 4u);
    EXPECT_EQ(rec.events[0].scroll, ScrollAction::lineDown);
    EXPECT_EQ(rec.events[0].position, 10);
    EXPECT_EQ(rec.events[1].scroll, ScrollAction::pageUp);
    EXPECT_EQ(rec.events[2].scroll, ScrollAction::thumbTrack);
    EXPECT_EQ(rec.events[2].position, 17);
    EXPECT_EQ(rec.events[3].scroll, ScrollAction::thumb);
    EXPECT_EQ(rec.events[3].position, 20);
    // Four actions later the bar still stands at 10, even after the thumb was released at 20.
    EXPECT_EQ(bar->scrollPos(), 10);
    bar->setScrollPos(11);
    EXPECT_EQ(bar->scrollPos(), 11);
}

// Unlike check boxes, lists take over the user's choice at once: selected() already gives the new
// index when the event has been delivered, with no call from the program.
TEST_P(KitTest, ListsKeepEntriesAndTheUsersChoice) {
    Recorder rec;
    kit::WindowDef def;
    def.rect = Rect::sized(kit::Left{0}, kit::Top{0}, kit::Width{300}, kit::Height{200});
    def.controls = {{ControlType::listButton,
                     3,
                     Rect::sized(kit::Left{5}, kit::Top{5}, kit::Width{100}, kit::Height{81}),
                     "",
                     0,
                     {}},
                    {ControlType::listBox,
                     4,
                     Rect::sized(kit::Left{5}, kit::Top{100}, kit::Width{100}, kit::Height{80}),
                     "",
                     0,
                     {}}};
    kit::Window* w = app->createWindow(def, nullptr, rec.handler());
    kit::Control* pop = w->control(3);
    // Entries added while updates are suspended still have to be stored, hence the count of three
    // below.
    pop->suspendUpdates(true);
    for (const char* e : {"off", "on", "auto"}) pop->addEntry(e);
    pop->suspendUpdates(false);
    // A selection made by the program raises no event, so the user's choice further down is the
    // first one recorded.
    pop->setSelected(0);
    EXPECT_EQ(pop->entryCount(), 3);
    kit::simulate::select(*pop, 2);
    ASSERT_EQ(rec.events.size(), 1u);
    EXPECT_EQ(rec.events[0].action, ControlAction::selectionChanged);
    EXPECT_EQ(rec.events[0].position, 2);
    EXPECT_EQ(pop->selected(), 2);
    // The selection follows its entry and not its index: "auto" was chosen at 2, and with "off"
    // gone it stands at 1.
    pop->removeEntry(0);
    EXPECT_EQ(pop->selected(), 1);
    // Two entries are left, so 9 is out of range. That clears the selection to -1, and reading
    // entry 9 gives an empty string.
    pop->setSelected(9);
    EXPECT_EQ(pop->selected(), -1);
    EXPECT_EQ(pop->entry(9), "");

    kit::Control* list = w->control(4);
    list->addEntry("built-in   Default Lib     ok");
    list->addEntry("DAL        tevo.dal        ok");
    kit::simulate::select(*list, 1);
    // The second event is this list's own; removeEntry and setSelected(9) on the list button
    // reported nothing.
    ASSERT_EQ(rec.events.size(), 2u);
    EXPECT_EQ(list->selected(), 1);
}

// Covers both ways text gets into an edit, set by the program and typed by the user, and the keys
// that go to the window's handler as character events.
TEST_P(KitTest, EditsTakeTypedTextWithinTheirLimitAndReportReturnToTheWindow) {
    std::vector<int> keys;
    Recorder rec;
    kit::WindowDef def;
    def.rect = Rect::sized(kit::Left{0}, kit::Top{0}, kit::Width{300}, kit::Height{100});
    def.controls = {
        {ControlType::edit, 1, Rect::sized(kit::Left{5}, kit::Top{5}, kit::Width{150}, kit::Height{19}), "", 0, {}}};
    // Keys are collected here because a Recorder keeps control events only. Both locals are
    // captured by reference, so they have to exist while the test sends its input.
    kit::Window* w = app->createWindow(def, nullptr, [&](kit::Window& self, Event& e) {
        if (e.type == EventType::character) keys.push_back(e.key);
        return rec.handler()(self, e);
    });
    kit::Control* edit = w->control(1);
    edit->setTextLimit(5);
    // The limit applies to the program's text too: nine characters are cut to the first five,
    // "0x123".
    edit->setText("0x1234567");
    EXPECT_EQ(edit->text(), "0x123");
    // With all five characters selected, the typed text replaces them. Without the selection the
    // edit would already be full at its limit.
    edit->selectAll();
    EXPECT_EQ(edit->selectionEnd(), 5);
    kit::simulate::type(*edit, "42");
    EXPECT_EQ(edit->text(), "42");
    ASSERT_FALSE(rec.events.empty());
    // Only the last event is checked, so the test does not fix how many textChanged events the two
    // typed characters cause.
    EXPECT_EQ(rec.events.back().action, ControlAction::textChanged);
    kit::simulate::key(*w, kit::key::enter);
    kit::simulate::key(*w, kit::key::up, true);
    kit::simulate::key(*w, 1, false, true);  // control-A
    // The 4 and the 2 typed into the edit are absent: characters sent to a control this way do not
    // also arrive as character events of the window.
    EXPECT_EQ(keys, (std::vector<int>{kit::key::enter, kit::key::up, 1}));
}

// A handler may destroy the control whose event it is handling. The control leaves the window's
// lookup at once, but its memory stays until pending events are processed.
TEST_P(KitTest, ControlDestroyedFromItsOwnEventIsIgnoredAfterwards) {
    kit::WindowDef def;
    def.rect = Rect::sized(kit::Left{0}, kit::Top{0}, kit::Width{300}, kit::Height{100});
    def.controls = {{ControlType::pushButton,
                     1789,
                     Rect::sized(kit::Left{5}, kit::Top{5}, kit::Width{15}, kit::Height{19}),
                     "...",
                     0,
                     {}}};
    int events = 0;
    kit::Window* w = app->createWindow(def, nullptr, [&](kit::Window&, Event& e) {
        if (e.type == EventType::control) {
            ++events;
            e.controlEvent.control->destroy();
            // The pointer can still be used here because destroy() has not freed the object yet;
            // the call on the destroyed control has no effect.
            e.controlEvent.control->setTitle("gone");  // ignored
        }
        return 0L;
    });
    kit::Control* button = w->control(1789);
    kit::simulate::click(*button);
    EXPECT_EQ(events, 1);
    // The handler has run by now, but pending events have not, so this shows that the lookup does
    // not wait for the memory to be freed. The button pointer must not be used after the
    // processing below.
    EXPECT_EQ(w->control(1789), nullptr);
    EXPECT_TRUE(w->controls().empty());
    app->processPendingEvents();  // frees it
    // The window must still accept new controls after the old one has been freed.
    EXPECT_EQ(w->createControl({ControlType::staticText,
                                2,
                                Rect::sized(kit::Left{0}, kit::Top{0}, kit::Width{10}, kit::Height{10}),
                                "x",
                                0,
                                {}})
                  ->title(),
              "x");
}

// Item displays share control ids and come and go by the thousand in one window: the window finds
// a control by id among the live ones, forgets a destroyed one at once, and keeps its timers.
TEST_P(KitTest, ControlsAreFoundByIdAmongTheLiveOnesAndTheirDestructionLeavesTheWindowsTimers) {
    std::vector<EventType> seen;
    kit::Window* w = makeWindow(&seen);
    const auto make = [w](int id, const char* title) {
        return w->createControl({ControlType::staticText,
                                 id,
                                 Rect::sized(kit::Left{0}, kit::Top{0}, kit::Width{10}, kit::Height{10}),
                                 title,
                                 0,
                                 {}});
    };
    // Two controls share id 0 on purpose. The lookup gives the one created first among those still
    // alive, so second is found only after first is destroyed.
    kit::Control* first = make(0, "first");
    kit::Control* second = make(0, "second");
    kit::Control* other = make(7, "other");
    const int timer = w->createTimer(10);
    // Zero passes as a timer id, so only a negative result counts as failure.
    ASSERT_GE(timer, 0);
    EXPECT_EQ(w->control(0), first);
    first->destroy();
    EXPECT_EQ(w->control(0), second);
    // The remaining controls keep their order of creation, with no gap where first stood.
    EXPECT_EQ(w->controls(), (std::vector<kit::Control*>{second, other}));
    second->destroy();
    EXPECT_EQ(w->control(0), nullptr);
    EXPECT_EQ(w->control(7), other);
    // Id 0 has been emptied by now; a new control with that id must be found again, and not one of
    // the destroyed ones.
    kit::Control* third = make(0, "third");
    EXPECT_EQ(w->control(0), third);
    // Timer events from before the destructions are dropped, so the wait below succeeds only if
    // the timer still fires afterwards.
    seen.clear();
    EXPECT_TRUE(settle([&] { return std::count(seen.begin(), seen.end(), EventType::timer) > 0; }));
    // The window outlives seen, and its handler pushes timer events into that vector, so the timer
    // is stopped while the vector still exists.
    w->killTimer(timer);
}

// What the program sets on a control can be read back unchanged: the list of colours, the font and
// the rectangle.
TEST_P(KitTest, ControlColoursAndFontsAreKeptForTheProgram) {
    kit::Window* w = makeWindow();
    kit::Control* c = w->createControl({ControlType::checkBox,
                                        1,
                                        Rect::sized(kit::Left{0}, kit::Top{0}, kit::Width{40}, kit::Height{26}),
                                        "b",
                                        0,
                                        {}});
    const std::vector<kit::ControlColor> colors{{kit::ColorComponent::background, 0xF0F0F0},
                                                {kit::ColorComponent::foreground, kit::colors::red}};
    c->setColors(colors);
    c->setFont(kit::Font{"helvetica", 9, kit::fontstyle::bold});
    EXPECT_EQ(c->colors(), colors);
    // An empty list removes the colours set before; the font, set separately, must survive this.
    c->setColors({});
    EXPECT_TRUE(c->colors().empty());
    EXPECT_EQ(c->font()->style, kit::fontstyle::bold);
    // Rect::make takes edges, not sizes: top 1, left 2, bottom 17 and right 42 make a control 40
    // wide and 16 high.
    c->setRect(Rect::make(kit::Top{1}, kit::Left{2}, kit::Bottom{17}, kit::Right{42}));
    EXPECT_EQ(c->rect(), Rect::make(kit::Top{1}, kit::Left{2}, kit::Bottom{17}, kit::Right{42}));
}

// Menu entries are addressed by tag, wherever they stand in the menu bar, and a chosen entry
// reaches the handler as a command event with that tag.
TEST_P(KitTest, MenuBarEntriesCanBeChangedByTagAndCommandsReachTheWindow) {
    std::vector<int> tags;
    kit::WindowDef def;
    def.rect = Rect::sized(kit::Left{0}, kit::Top{0}, kit::Width{300}, kit::Height{100});
    // The first number of a row is its depth: 0 starts a menu on the bar and 1 puts the entry
    // under it. Save has no flags, so it starts disabled.
    def.menuBar = kit::buildMenu({kit::MenuRow{0, 1010, "&File", 0, kit::menuflag::enabled},
                                  kit::MenuRow{1, 1012, "&Save", 'S', 0},
                                  kit::MenuRow{1, 0, nullptr, 0, kit::menuflag::separator},
                                  kit::MenuRow{1, 1013, "&Quit", 'Q', kit::menuflag::enabled}});
    kit::Window* w = app->createWindow(def, nullptr, [&](kit::Window&, Event& e) {
        if (e.type == EventType::command) tags.push_back(e.tag);
        return 0L;
    });
    EXPECT_FALSE(kit::findMenuEntry(w->menuBar(), 1012)->isEnabled());
    EXPECT_TRUE(w->setMenuEnabled(1012, true));
    EXPECT_TRUE(w->setMenuChecked(1013, true));
    // No entry has this tag; the call reports that with false.
    EXPECT_FALSE(w->setMenuEnabled(4711, true));
    EXPECT_TRUE(kit::findMenuEntry(w->menuBar(), 1012)->isEnabled());
    EXPECT_TRUE(kit::findMenuEntry(w->menuBar(), 1013)->isChecked());
    // The new list replaces everything under the File menu, so Save can no longer be found by its
    // tag afterwards.
    EXPECT_TRUE(w->setSubmenu(1010, {{0x7000, "a.kolv", 0, kit::menuflag::enabled, {}}}));
    EXPECT_EQ(kit::findMenuEntry(w->menuBar(), 1012), nullptr);
    kit::simulate::command(*w, 0x7000);
    EXPECT_EQ(tags, std::vector<int>{0x7000});
}

// Checks that position, modifiers and button arrive with the event they were sent with.
TEST_P(KitTest, MouseEventsCarryPointModifiersAndButton) {
    std::vector<Event> got;
    kit::Window* w = makeWindow();
    // This replaces the handler that makeWindow installed.
    w->setHandler([&](kit::Window&, Event& e) {
        // The range test relies on the order of the EventType values: mouseUp has to lie between
        // mouseDown and mouseDouble.
        if (e.type >= EventType::mouseDown && e.type <= EventType::mouseDouble) got.push_back(e);
        return 0L;
    });
    kit::simulate::mouse(*w, EventType::mouseDown, {12, 34}, true, false, 0);
    kit::simulate::mouse(*w, EventType::mouseUp, {12, 34}, false, true, 1);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].type, EventType::mouseDown);
    EXPECT_EQ(got[0].where, (kit::Point{12, 34}));
    EXPECT_TRUE(got[0].shift);
    EXPECT_EQ(got[1].type, EventType::mouseUp);
    EXPECT_TRUE(got[1].control);
    EXPECT_EQ(got[1].button, 1);
}

// A notebook as the properties dialog uses it: pages made from faces, a page added and removed
// while the dialog is open, the front page set by the program and switched by the user.
TEST_P(KitTest, NotebookShowsTheControlsOfItsCurrentPageAndReportsTheUsersSwitch) {
    Recorder rec;
    kit::WindowDef def;
    def.rect = Rect::sized(kit::Left{0}, kit::Top{0}, kit::Width{520}, kit::Height{420});
    def.controls = {{ControlType::notebook,
                     7,
                     Rect::make(kit::Top{38}, kit::Left{3}, kit::Bottom{413}, kit::Right{511}),
                     "Notebook",
                     0,
                     {}}};
    kit::Window* w = app->createWindow(def, nullptr, rec.handler());
    kit::Control* book = w->control(7);
    ASSERT_NE(book, nullptr);
    // A notebook without pages has no current page, which is given as -1.
    EXPECT_EQ(book->currentPage(), -1);
    // addPage returns the index of the new page, counted from 0, and builds the listed controls on
    // it.
    EXPECT_EQ(book->addPage("Watch Item", {{ControlType::edit,
                                            2,
                                            Rect::sized(kit::Left{10}, kit::Top{10}, kit::Width{200}, kit::Height{20}),
                                            "",
                                            0,
                                            {}},
                                           {ControlType::checkBox,
                                            28,
                                            Rect::sized(kit::Left{10}, kit::Top{40}, kit::Width{120}, kit::Height{18}),
                                            "Writeable",
                                            0,
                                            {}}}),
              0);
    EXPECT_EQ(book->addPage("Display", {{ControlType::listButton,
                                         45,
                                         Rect::sized(kit::Left{10}, kit::Top{10}, kit::Width{150}, kit::Height{80}),
                                         "",
                                         0,
                                         {}}}),
              1);
    EXPECT_EQ(book->addPage("Init Value", {{ControlType::checkBox,
                                            90,
                                            Rect::sized(kit::Left{10}, kit::Top{10}, kit::Width{120}, kit::Height{18}),
                                            "Value",
                                            0,
                                            {}}}),
              2);
    EXPECT_EQ(book->pageCount(), 3);
    EXPECT_EQ(book->currentPage(), 0);  // the first page comes to the front
    EXPECT_EQ(book->pageTitle(1), "Display");
    // Controls on pages are found through the window by id, like those placed directly on it, even
    // while their page is not in front.
    kit::Control* writeable = w->control(28);
    kit::Control* kinds = w->control(45);
    kit::Control* value = w->control(90);
    ASSERT_TRUE(writeable && kinds && value);
    EXPECT_EQ(kinds->notebook(), book);
    EXPECT_EQ(kinds->page(), 1);
    EXPECT_EQ(book->pageControls(0), (std::vector<kit::Control*>{w->control(2), writeable}));
    EXPECT_TRUE(writeable->isShown());
    // isShown() also takes the page into account, while isVisible() gives only the control's own
    // flag. That is why the two differ for a control on a page behind.
    EXPECT_FALSE(kinds->isShown());
    EXPECT_TRUE(kinds->isVisible());  // its own flag stays set
    if (!headless()) {
        EXPECT_TRUE(kit::qtControlVisible(*writeable));
        EXPECT_FALSE(kit::qtControlVisible(*kinds));
    }

    kit::simulate::click(*value);  // on a page not shown: the user cannot reach it
    EXPECT_TRUE(rec.events.empty());
    kit::simulate::select(*book, 2);  // the user clicks the third tab
    ASSERT_EQ(rec.events.size(), 1u);
    EXPECT_EQ(rec.events[0].id, 7);
    EXPECT_EQ(rec.events[0].action, ControlAction::pageChanged);
    EXPECT_EQ(rec.events[0].position, 2);
    EXPECT_EQ(book->currentPage(), 2);
    EXPECT_TRUE(value->isShown());
    EXPECT_FALSE(writeable->isShown());
    // The same click that was ignored before now counts, because page 2 is in front: one
    // pageChanged event and one activation make two.
    kit::simulate::click(*value);
    EXPECT_EQ(rec.events.size(), 2u);

    book->setCurrentPage(1);  // the program's choice is not reported
    book->setCurrentPage(9);  // no such page: nothing
    EXPECT_EQ(book->currentPage(), 1);
    EXPECT_EQ(rec.events.size(), 2u);
    if (!headless()) {
        EXPECT_TRUE(kit::qtControlVisible(*kinds));
        EXPECT_FALSE(kit::qtControlVisible(*value));
    }

    // A plug-in's page comes and goes while the dialog is open; the pages behind it move down.
    const int plugin = book->addPage("Plot plug-in");
    kit::Control* option =
        book->addPageControl(plugin, {ControlType::checkBox,
                                      300,
                                      Rect::sized(kit::Left{5}, kit::Top{5}, kit::Width{90}, kit::Height{18}),
                                      "Log",
                                      0,
                                      {}});
    ASSERT_NE(option, nullptr);
    // Page 9 does not exist, so no control is made and the result is null.
    EXPECT_EQ(book->addPageControl(9, {ControlType::checkBox, 301, Rect{}, "", 0, {}}), nullptr);
    book->setPageTitle(plugin, "Spectrum");
    EXPECT_EQ(book->pageTitle(plugin), "Spectrum");
    // Before this call the pages are Watch Item, Display, Init Value and Spectrum. Without
    // Display, value moves from page 2 to 1 and option from 3 to 2, while the current index stays
    // 1 and now means Init Value.
    book->removePage(1);  // the shown page goes: the next one comes to the front
    EXPECT_EQ(w->control(45), nullptr);
    EXPECT_EQ(book->pageCount(), 3);
    EXPECT_EQ(value->page(), 1);
    EXPECT_EQ(option->page(), 2);
    EXPECT_EQ(book->currentPage(), 1);
    EXPECT_TRUE(value->isShown());
    if (!headless()) {
        EXPECT_TRUE(kit::qtControlVisible(*value));
    }

    book->destroy();  // its pages' controls go with it
    app->processPendingEvents();
    EXPECT_TRUE(w->controls().empty());
}

// On another type of control the page calls fail quietly, each with its own result: -1 for a new
// page, 0 for the count and null for a page control.
TEST_P(KitTest, OnlyANotebookTakesPages) {
    kit::Window* w = makeWindow();
    kit::Control* list = w->createControl(
        {ControlType::listBox, 1, Rect::sized(kit::Left{0}, kit::Top{0}, kit::Width{50}, kit::Height{50}), "", 0, {}});
    EXPECT_EQ(list->addPage("x"), -1);
    EXPECT_EQ(list->pageCount(), 0);
    EXPECT_EQ(list->addPageControl(0, {ControlType::edit, 2, Rect{}, "", 0, {}}), nullptr);
}
