// Item commands on the headless kit: the pop-up commands as a table routed through the pop-up
// target, the Edit commands of an item's window (cut without selection, a delete inside the
// window's own event, foreign clipboard text), the position dialog, the help topic prompt and
// user menu commands out of range.
#include <functional>
#include <string>
#include <vector>

#include "kolvane/framework/services/report_error.h"
#include "kolvane/framework/window/user_menus.h"
#include "kolvane/framework/window/window_events.h"
#include "kolvane/items/displays/items_state.h"
#include "kolvane/items/script/tcl_script_obj.h"
#include "kolvane/items/tests/item_view_fixture.h"
#include "kolvane/items/tests/record_helpers.h"

namespace itemviewtest {
namespace {

namespace v = kolv::itemview;

class RecordingSink : public kolv::MessageSink {
public:
    void beep() override { ++beeps; }
    void postError(const std::string& text) override { errors.push_back(text); }
    int beeps = 0;
    std::vector<std::string> errors;
};

std::string order(const kolv::BaseObj& parent) {
    std::string out;
    for (std::int32_t i = 1; parent.getChildList() && i <= parent.getChildList()->count(); ++i)
        out += parent.getChildList()->at(i)->firstName();
    return out;
}

TEST_F(ItemView, PopupCommands) {
    struct Case {
        int command;
        std::function<void(kolv::WatchObj&)> check;
    };
    const Case cases[] = {
        // Read mode and writeable follow the item's type: an item bound to none keeps them (the
        // setters themselves are tested with bound items).
        {1101,
         [](kolv::WatchObj& item) {
             EXPECT_EQ(item.readMode, 1);
             EXPECT_STREQ(item.record.item.text, "") << "the failure text goes first";
             EXPECT_EQ(item.record.item.valueFormat & kolv::VF_INVALID, 0u);
         }},
        {1105, [](kolv::WatchObj& item) { EXPECT_EQ(item.readMode, 1); }},
        {1107, [](kolv::WatchObj& item) { EXPECT_EQ(item.writeable, 1); }},
        {1108, [](kolv::WatchObj& item) { EXPECT_EQ(item.record.display.numberFormat, 0); }},
        {1110, [](kolv::WatchObj& item) { EXPECT_EQ(item.record.display.numberFormat, 2); }},
        {8110, [](kolv::WatchObj& item) { EXPECT_EQ(item.record.display.numberFormat, 3); }},
        {1111, [](kolv::WatchObj& item) { EXPECT_EQ(item.record.display.numberFormat, 4); }},
        {1205,
         [](kolv::WatchObj& item) {
             EXPECT_EQ(order(*item.parent()), "BCA") << "last among its siblings";
             EXPECT_EQ(item.destRect.left, 10) << "without moving in the free layout";
         }},
        {1204, [](kolv::WatchObj& item) { EXPECT_EQ(order(*item.parent()), "ABC"); }},
        {1202,
         [](kolv::WatchObj& item) {
             ASSERT_NE(item.kitWindow(), nullptr);
             EXPECT_NE(item.flags & kolv::kWatchOwnWindow, 0u);
             EXPECT_EQ(item.flags & kolv::kObjShowsChildren, 0u) << "collapsed in place";
         }},
        {1253, [](kolv::WatchObj& item) { EXPECT_EQ(item.displayKind, 2) << "without a type any kind is taken"; }},
        {v::kCmdDisplayLast,
         [](kolv::WatchObj& item) { EXPECT_EQ(item.displayKind, kolv::kDisplayKindCount - 1) << "the last kind too"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        kolv::KOLVDocument* document = newDocument(true);
        kolv::WatchObj* item = addItem(*document, "A", itemstest::kUnsigned8);
        addItem(*item, "child", itemstest::kUnsigned8);
        addItem(*document, "B", itemstest::kUnsigned8);
        addItem(*document, "C", itemstest::kUnsigned8);
        item->destRect = rect(10, 10, 210, 29);
        if (c.command == 1204) item->parent()->insertChild(item, kolv::kInsertLast, nullptr);
        std::snprintf(item->record.item.text, kolv::ITEM_TEXT_SIZE, "%s", "Read failed");
        item->record.item.valueFormat |= kolv::VF_INVALID;
        layOut(*document);
        const kit::MenuTree menu = c.command < 1200 || c.command == 8110 ? kolv::itemAccessMenu() : kolv::itemMenu();
        ASSERT_NE(kit::findMenuEntry(menu, c.command), nullptr);
        kit_.dialogScript().push(kit::DialogAnswer::chooseMenu(c.command));
        item->popupMenu(menu, kit::Point{15, 15});
        EXPECT_EQ(kolv::itemsState().popupItem, item);
        kit_.processPendingEvents();  // the command arrives through the document's window
        EXPECT_EQ(kolv::itemsState().popupItem, nullptr);
        EXPECT_EQ(kolv::gPopupCommandTarget, nullptr);
        c.check(*item);
        document->detach();
        delete document;
    }
}

TEST_F(ItemView, ACommandOfAPopupGoesToItsTargetWhateverItemGetsIt) {
    kolv::KOLVDocument* document = newDocument(false);
    kolv::WatchObj* target = addItem(*document, "target");
    kolv::WatchObj* other = addItem(*document, "other");
    const std::int16_t format = other->record.display.numberFormat;
    kolv::itemsState().popupItem = target;
    other->onCommand(1110, false, false);  // Fixpoint
    EXPECT_EQ(target->record.display.numberFormat, 2);
    EXPECT_EQ(other->record.display.numberFormat, format);
    EXPECT_EQ(kolv::itemsState().popupItem, nullptr);

    // A target deleted while its menu is open is forgotten: the command goes to no one.
    kit_.dialogScript().push(kit::DialogAnswer::chooseMenu(1111));
    target->popupMenu(kolv::itemAccessMenu(), kit::Point{5, 5});
    target->detach();
    delete target;
    EXPECT_EQ(kolv::itemsState().popupItem, nullptr);
    EXPECT_EQ(kolv::gPopupCommandTarget, nullptr);
    kit_.processPendingEvents();
    EXPECT_EQ(other->record.display.numberFormat, format);

    // The document hands a pop-up's command on to its target, up to the Display submenu's last.
    kolv::itemsState().popupItem = other;
    kolv::gPopupCommandTarget = other;
    document->onCommand(v::kCmdDisplayLast, false, false);
    EXPECT_EQ(other->displayKind, kolv::kDisplayKindCount - 1);
    EXPECT_EQ(kolv::gPopupCommandTarget, nullptr);
}

TEST_F(ItemView, EditCommandsOfAnItemWindow) {
    RecordingSink sink;
    kolv::MessageSink* previous = kolv::setMessageSink(&sink);
    kolv::KOLVDocument* document = newDocument(false);
    kolv::WatchObj* owner = addItem(*document, "owner");
    kolv::WatchObj* first = addItem(*owner, "first");
    kolv::WatchObj* second = addItem(*owner, "second");
    layOut(*document);
    owner->flags |= kolv::kWatchOwnWindow;
    ASSERT_EQ(owner->createWindow(kit::Rect{}), 0);
    kit::Window& window = *owner->kitWindow();
    const kit::MenuEntry* cut = kit::findMenuEntry(window.menuBar(), v::kCmdCut);
    ASSERT_NE(cut, nullptr);
    EXPECT_FALSE(cut->isEnabled()) << "nothing selected";

    // Cut with no selection does nothing.
    kit_.setClipboard({{"kolv", "<kolv/>"}});
    kit::simulate::command(window, v::kCmdCut);
    EXPECT_EQ(kit_.clipboard("kolv"), "<kolv/>");
    EXPECT_EQ(order(*owner), "firstsecond");

    // Copy puts the selection on the clipboard in the items' format.
    first->select(false, false);
    owner->updateMenus();
    EXPECT_TRUE(kit::findMenuEntry(window.menuBar(), v::kCmdCopy)->isEnabled());
    kit::simulate::command(window, v::kCmdCopy);
    const std::optional<std::string> copied = kit_.clipboard("kolv");
    ASSERT_TRUE(copied.has_value());
    EXPECT_NE(copied->find("first"), std::string::npos);
    EXPECT_EQ(copied->find("second"), std::string::npos);

    // Delete inside the window's own event: detached at once, deleted when the event ends.
    second->select(false, true);
    kit::simulate::command(window, v::kCmdDelete);
    EXPECT_EQ(order(*owner), "");
    EXPECT_EQ(kolv::gPendingDestroyList, nullptr);
    EXPECT_NE(document->modifiedFlags, 0u);

    // Without a selection delete beeps.
    const int beeps = kit_.beepCount();
    kit::simulate::command(window, v::kCmdDelete);
    EXPECT_EQ(kit_.beepCount(), beeps + 1);

    // Foreign or broken text in the items' format: 1028 with its code.
    kit_.setClipboard({{"kolv", "\x01\x02 not a document"}});
    kit::simulate::command(window, v::kCmdPaste);
    kit_.setClipboard({{"kolv", "<kolv><watchItem name=\"x\""}});
    kit::simulate::command(window, v::kCmdPaste);
    ASSERT_FALSE(sink.errors.empty());
    for (const std::string& text : sink.errors) EXPECT_NE(text.find("clipboard"), std::string::npos) << text;

    // A user menu command past the window's menus is ignored.
    static struct : kolv::ItemUpwardCalls {
        int ran = 0;
        bool runItemMenuScript(kolv::WatchObj&, const char*) override {
            ++ran;
            return true;
        }
    } menus;
    kolv::ItemUpwardCalls* before = kolv::setItemUpwardCalls(&menus);
    kit::simulate::command(window, kolv::kUserMenuItemBase + 15 * kolv::kUserMenuItemsPerMenu + 63);
    kit::simulate::command(window, kolv::kUserMenuItemBase + 3);
    EXPECT_EQ(menus.ran, 0);
    kolv::setItemUpwardCalls(before);
    kolv::setMessageSink(previous);
}

TEST_F(ItemView, PositionDialogRefusesAZeroWidthAndKeepsItsDialogOpen) {
    kolv::KOLVDocument* document = newDocument(true);
    kolv::WatchObj* item = addItem(*document, "a long item name");
    item->destRect = rect(10, 10, 210, 29);
    item->freeRect = item->destRect;
    layOut(*document);
    const int beeps = kit_.beepCount();
    std::string title;
    bool stayedOpen = false;
    kit_.dialogScript().push(kit::DialogAnswer::actOnModal([&](kit::Window& dialog) {
        title = dialog.title();
        EXPECT_EQ(dialog.control(v::kPositionLeft)->text(), "10");
        EXPECT_EQ(dialog.control(v::kPositionWidth)->text(), "200");
        dialog.control(v::kPositionWidth)->setText("0");
        kit::simulate::click(*dialog.control(v::kPositionOk));
        stayedOpen = !dialog.modalEnded();
        dialog.control(v::kPositionWidth)->setText("50");
        dialog.control(v::kPositionLeft)->setText("30");
        kit::simulate::click(*dialog.control(v::kPositionOk));
    }));
    item->openPositionDialog();
    EXPECT_EQ(title, "Item position of 'a long item name'");
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(kit_.beepCount(), beeps + 1);
    EXPECT_EQ(item->freeRect.left, 30);
    EXPECT_EQ(item->freeRect.right, 80);
    EXPECT_EQ(item->destRect.right, 80) << "the graphic view shows it there";
}

TEST_F(ItemView, HelpTopicPromptSetsOrKeepsTheTopic) {
    kolv::KOLVDocument* document = newDocument(false);
    kolv::WatchObj* item = addItem(*document, "gain");
    kolv::setText(item->helpTopicID, "old");
    kit_.dialogScript().push(kit::DialogAnswer::cancel());
    kolv::itemsState().popupItem = item;
    item->onCommand(v::kCmdHelp, true, false);
    EXPECT_STREQ(item->helpTopicID, "old") << "cancelled: unchanged";
    ASSERT_FALSE(kit_.dialogLog().empty());
    EXPECT_EQ(kit_.dialogLog().back().message, "Specify a help topic ID for this watchItem!");
    kit_.dialogScript().push(kit::DialogAnswer::enterText("TOPIC_7"));
    kolv::itemsState().popupItem = item;
    item->onCommand(v::kCmdHelp, false, true);
    EXPECT_STREQ(item->helpTopicID, "TOPIC_7");

    // Without keys the document shows the topic.
    static struct : kolv::ItemUpwardCalls {
        std::string shown;
        void showItemHelpTopic(kolv::WatchObj&, const char* topic) override { shown = topic; }
    } help;
    kolv::ItemUpwardCalls* before = kolv::setItemUpwardCalls(&help);
    kolv::itemsState().popupItem = item;
    item->onCommand(v::kCmdHelp, false, false);
    EXPECT_EQ(help.shown, "TOPIC_7");
    kolv::setItemUpwardCalls(before);
}

TEST_F(ItemView, TheDescriptionWindowShowsTheTextAndGoesAtAPress) {
    kolv::KOLVDocument* document = newDocument(true);
    document->contextHelp = 1;
    kolv::WatchObj* item = addItem(*document, "gain");
    kolv::setText(item->description, "Input gain of the left channel");
    layOut(*document);
    // A right press in run mode of the graphic view, with context help on, opens it.
    const kit::Point inside{static_cast<std::int16_t>(item->frame.top + 5),
                            static_cast<std::int16_t>(item->frame.left + 5)};
    const std::size_t before = kit_.windows().size();
    kit::simulate::mouse(*document->kitWindow(), kit::EventType::mouseDown, inside, false, false, 1);
    ASSERT_EQ(kit_.windows().size(), before + 1);
    kit::Window* shown = nullptr;
    for (kit::Window* w : kit_.windows())
        if (w->control(v::kDescriptionText) != nullptr) shown = w;
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->control(v::kDescriptionText)->text(), "Input gain of the left channel");
    EXPECT_EQ(shown->appData(), nullptr) << "the window keeps no pointer to the item";
    const int id = shown->id();
    item->detach();
    delete item;  // the window outlives its item
    kit::simulate::mouse(*shown, kit::EventType::mouseDown, kit::Point{5, 5});
    kit_.processPendingEvents();
    EXPECT_EQ(kit_.findWindow(id), nullptr);
}

// An item's user menus: kept while it has no window, merged into its window's bar when that is
// made, replaced in place, removed with the ones after renumbered, and run with the item's text.
TEST_F(ItemView, UserMenusOfAnItemWindow) {
    kolv::KOLVDocument* document = newDocument(false);
    kolv::WatchObj* owner = addItem(*document, "owner");
    addItem(*owner, "child");
    layOut(*document);
    owner->script = new kolv::KOLVScript(owner);
    EXPECT_EQ(owner->setMenu("Tools", "Read,-,Mode:{Fast,Slow}"), 0);
    EXPECT_EQ(owner->setMenu("Second", "a"), 0);
    EXPECT_EQ(owner->setMenu("", "ignored"), 0);
    std::string error;
    owner->setMenu("Wide", std::string(200, 'x') + ":{" + std::string(300, ','), &error);
    owner->flags |= kolv::kWatchOwnWindow;
    ASSERT_EQ(owner->createWindow(kit::Rect{}), 0);
    kit::Window& window = *owner->kitWindow();
    auto titles = [&window] {
        std::string out;
        for (const kit::MenuEntry& menu : window.menuBar()) out += menu.text + "|";
        return out;
    };
    EXPECT_EQ(titles(), "Tools|Second|Wide|&Edit|&Help|");

    static struct : kolv::ItemUpwardCalls {
        std::vector<std::string> ran;
        bool runItemMenuScript(kolv::WatchObj&, const char* text) override {
            ran.push_back(text);
            return true;
        }
    } menus;
    std::vector<std::string>& ran = menus.ran;
    ran.clear();
    kolv::ItemUpwardCalls* before = kolv::setItemUpwardCalls(&menus);
    kit::simulate::command(window, kolv::userMenuItemId(0, 4));
    kit::simulate::command(window, kolv::userMenuItemId(1, 0));
    kit::simulate::command(window, kolv::userMenuItemId(9, 0));
    EXPECT_EQ(ran, (std::vector<std::string>{"Slow", "a"}));

    // Again with the same title: the items change, the place stays; the window's own menus are
    // never a script's to replace.
    owner->setMenu("Tools", "Only");
    owner->setMenu("&Edit", "mine");
    EXPECT_EQ(titles(), "Tools|Second|Wide|&Edit|&Edit|&Help|");
    owner->deleteMenu("&Edit");
    EXPECT_EQ(window.menuBar()[0].children.size(), 1u);
    EXPECT_EQ(window.menuBar()[0].children[0].text, "Only");

    owner->deleteMenu("Second");
    EXPECT_EQ(titles(), "Tools|Wide|&Edit|&Help|");
    EXPECT_EQ(window.menuBar()[1].children[0].tag, kolv::userMenuItemId(1, 0));
    owner->deleteMenu("Nothing");
    ran.clear();
    kit::simulate::command(window, kolv::userMenuItemId(1, 0));
    EXPECT_EQ(ran, (std::vector<std::string>{std::string(127, 'x')}));
    kolv::setItemUpwardCalls(before);

    // A menu that cannot be told apart is refused, and what stood stays.
    std::string many;
    for (int i = 0; i < 70; ++i) many += "i,";
    error.clear();
    owner->setMenu("Tools", many, &error);
    EXPECT_NE(error.find("64"), std::string::npos) << error;
    EXPECT_EQ(window.menuBar()[0].children[0].text, "Only");
}

// An item window's menu script that writes to hardware has its mark collected right after the
// command, with the automatic read off; its "About..." shows the About box as a document's does.
TEST_F(ItemView, AnItemWindowCollectsWriteMarksAndShowsAbout) {
    kolv::KOLVDocument* document = newDocument(false);
    kolv::WatchObj* owner = addItem(*document, "owner");
    layOut(*document);
    owner->script = new kolv::KOLVScript(owner);
    owner->flags |= kolv::kWatchOwnWindow;
    ASSERT_EQ(owner->createWindow(kit::Rect{}), 0);
    kit::Window& window = *owner->kitWindow();
    ASSERT_EQ(owner->setMenu("Tools", "Write"), 0);
    ASSERT_EQ(document->autoRead, 0);

    // As an item write that the library asks to be noted does.
    static struct : kolv::ItemUpwardCalls {
        bool runItemMenuScript(kolv::WatchObj& item, const char*) override {
            item.parent()->flags |= kolv::kObjDocHardwareWrite;
            return true;
        }
    } writes;
    kolv::ItemUpwardCalls* before = kolv::setItemUpwardCalls(&writes);
    kit::simulate::command(window, kolv::userMenuItemId(0, 0));
    kolv::setItemUpwardCalls(before);
    EXPECT_EQ(document->flags & kolv::kObjDocHardwareWrite, 0u);
    EXPECT_NE(app_->flags & kolv::kObjAppHardwareWrite, 0u) << "the next tick reads every document again";

    ASSERT_EQ(app_->splashWindow(), nullptr);
    kit::simulate::command(window, kolv::kCmdAbout);
    ASSERT_NE(app_->splashWindow(), nullptr);
    app_->splashWindow()->destroy();
    kit_.processPendingEvents();
}

}  // namespace
}  // namespace itemviewtest
