// The item's pop-ups on the headless kit with the built-in data library: the access menu's checks
// and enabling per type and kind as a table, the item menu's enabling by view, lock and extra, the
// help menus, and the description window's size and text.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "kolvane/bus/bus_startup.h"
#include "kolvane/framework/document/program_state.h"
#include "kolvane/items/displays/items_state.h"
#include "kolvane/items/items_startup.h"
#include "kolvane/items/script/tcl_script_obj.h"
#include "kolvane/items/tests/item_view_fixture.h"
#include "kolvane/items/tests/record_helpers.h"

namespace itemviewtest {
namespace {

namespace v = kolv::itemview;

// Flags of the entry with the tag; "missing" when the menu has none.
std::uint32_t flagsOf(const kit::MenuTree& menu, int tag) {
    // The fallback value has just its top bit set, which tells an absent entry apart from a
    // present one that has no flags. isOn and isChecked mask that bit away as long as neither flag
    // uses it, so a false from them does not prove that the entry exists.
    const kit::MenuEntry* entry = kit::findMenuEntry(menu, tag);
    return entry != nullptr ? entry->flags : 0x8000'0000u;
}
bool isOn(const kit::MenuTree& menu, int tag) { return (flagsOf(menu, tag) & kit::menuflag::enabled) != 0; }
bool isChecked(const kit::MenuTree& menu, int tag) { return (flagsOf(menu, tag) & kit::menuflag::checked) != 0; }

// Loads the data libraries and the pop-up menus around each test. The destructor body undoes this
// in reverse: the items go first, then the menus. It runs before the base class is torn down, so
// the kit and the environment of the fixture still exist while the items are deleted.
class ItemPopups : public ItemView {
protected:
    ItemPopups() {
        const std::string program = env_.path("prog");
        // The folder is made before the load, which is given its path.
        std::filesystem::create_directories(program);
        kolv::loadDataLibraries(program, false);
        kolv::loadItemPopupMenus();
    }
    ~ItemPopups() override {
        // The items release their types while the libraries are still loaded.
        if (kolv::gApplication != nullptr) kolv::gApplication->deleteChildren();
        kolv::freeItemPopupMenus();
    }

    // The menu the action pops up, chosen nothing; empty when none came up.
    kit::MenuTree shown(const std::function<void()>& action) {
        // The scripted answer chooses 0, meaning no entry, and its callback copies the menu while
        // it is up. The callback holds a reference to this local, so the answer must not stay
        // queued after the function returns.
        kit::MenuTree seen;
        const std::size_t before = kit_.dialogLog().size();
        kit_.dialogScript().push(kit::DialogAnswer::chooseMenu(0, [&](const kit::MenuTree& m) { seen = m; }));
        action();
        // An unchanged log means that the action raised no dialog and the answer was never used.
        // Left in the queue, it would answer the next menu and write through a dead reference. The
        // call empties the whole script, so answers queued by a caller beforehand would go too.
        if (kit_.dialogLog().size() == before) kit_.dialogScript().clear();
        EXPECT_EQ(kolv::itemsState().popupItem, nullptr) << "a menu closed without a choice leaves no target";
        return seen;
    }

    // The item is named "gain" whatever its type, and the editor title checked in the last test
    // depends on that name. A failed bind is reported but does not stop the test, since the helper
    // has to return an item. The kind is set after the type is bound.
    kolv::WatchObj* boundItem(kolv::KOLVDocument& document, const char* type, std::int16_t kind) {
        kolv::WatchObj* item = addItem(document, "gain");
        item->setWatchType(type);  // a picture without its file still binds
        EXPECT_TRUE(item->isBound()) << type;
        item->displayKind = kind;
        return item;
    }
};

TEST_F(ItemPopups, AccessMenuFollowsTheTypeAndTheItem) {
    // The checked list is complete for the ten tags examined below: a tag missing from it must be
    // unchecked. The enabled and disabled lists are samples, so a tag found in neither is not
    // tested for its state. The user speed (1106) and all formats (1111) entries are not looked at
    // here.
    struct Row {
        const char* type;
        std::int16_t kind;
        std::int16_t readMode;
        std::uint16_t writeable;
        std::int16_t format;
        std::vector<int> checked;
        std::vector<int> enabled;
        std::vector<int> disabled;
    };
    // For the dump rows the checked read entry is 1101 plus the read mode: mode 0 gives 1101 and
    // mode 3 gives 1104. The button row also has mode 3 but expects 1101, so the kind overrides
    // the stored mode. Formats 0, 1 and 3 map to 1108, 1109 and 8110, the last one outside the run
    // of ids. Tag 1107 is checked when writeable is 1, and the button row shows that it can be
    // enabled while unchecked.
    const Row rows[] = {
        // A button reads nothing: "Not Readable" checked, the read modes off.
        {"8-Bit I2C Register", kolv::kKindButton, 3, 0, 0, {1101, 1108}, {1101, 1107}, {1102, 1103, 1104, 1105}},
        // A library that forbids reading and writing.
        {"Picture from File", kolv::kKindDump, 0, 0, 1, {1101, 1109}, {1101}, {1102, 1105, 1107}},
        {"8-Bit I2C Register", kolv::kKindDump, 3, 1, 3, {1104, 1107, 8110}, {1101, 1102, 1105, 1107}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.type) + " kind " + std::to_string(row.kind));
        kolv::KOLVDocument* document = newDocument(true);
        kolv::WatchObj* item = boundItem(*document, row.type, row.kind);
        item->readMode = row.readMode;
        item->writeable = row.writeable;
        item->record.display.numberFormat = row.format;
        layOut(*document);
        const kit::MenuTree menu = shown([&] { item->showAccessMenu(document, kit::Point{5, 5}); });
        // Stops here when no menu came up, because the checks for disabled entries would pass on
        // an empty menu.
        ASSERT_FALSE(menu.empty());
        for (const int tag : {1101, 1102, 1103, 1104, 1105, 1107, 1108, 1109, 1110, 8110})
            EXPECT_EQ(isChecked(menu, tag), std::find(row.checked.begin(), row.checked.end(), tag) != row.checked.end())
                << tag;
        for (const int tag : row.enabled) EXPECT_TRUE(isOn(menu, tag)) << tag;
        for (const int tag : row.disabled) EXPECT_FALSE(isOn(menu, tag)) << tag;
        document->detach();
        delete document;
    }

    // Without a library nothing comes up.
    kolv::KOLVDocument* document = newDocument(true);
    kolv::WatchObj* loose = addItem(*document, "loose");
    // The library pointer is kept and put back after the check, since the item still has to
    // release its type when the fixture deletes it. With the pointer null, the action must return
    // without raising a menu, so the helper takes its path that clears the unused answer.
    kolv::DataTypeList* library = loose->dataLibrary;
    loose->dataLibrary = nullptr;
    EXPECT_TRUE(shown([&] { loose->showAccessMenu(document, kit::Point{5, 5}); }).empty());
    loose->dataLibrary = library;
}

TEST_F(ItemPopups, ItemMenuEnabling) {
    struct Row {
        bool list;
        bool edit;
        bool locked;
        bool tcl;
        bool extra;
        bool withScript;
        bool position, align, front, script, help;
    };
    // In these rows Align and the two stacking commands are on exactly when the view is not a
    // list. Item Position needs edit mode or the extra flag: the third row has neither and is off,
    // the fourth has extra and is on. Help follows extra. Script needs Tcl and, in a locked
    // document, an item that already has a script, which is the one difference between the last
    // two rows.
    const Row rows[] = {
        // list, edit, locked, tcl, extra, script | position, align, front, script, help
        {false, true, false, true, false, false, true, true, true, true, false},
        {false, false, false, false, false, false, false, true, true, false, false},
        {true, false, false, true, false, false, false, false, false, true, false},
        {true, false, false, true, true, false, true, false, false, true, true},
        {false, true, true, true, false, false, true, true, true, false, false},
        {false, true, true, true, false, true, true, true, true, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "list " << row.list << " edit " << row.edit << " locked " << row.locked
                                          << " tcl " << row.tcl << " extra " << row.extra);
        // This is program-wide state that carries over from row to row, so both values are written
        // explicitly.
        kolv::programState().tclAvailable = row.tcl ? 1 : 0;
        kolv::KOLVDocument* document = newDocument(!row.list, row.edit);
        document->locked = row.locked ? 1 : 0;
        kolv::WatchObj* item = boundItem(*document, "Picture from File", kolv::kKindDump);
        kolv::WatchObj* other = addItem(*document, "other");
        // The script is attached before the menu opens, since the enabling is worked out from the
        // item as it stands at that moment.
        if (row.withScript) {
            item->script = new kolv::KOLVScript(item);
            item->script->setScriptText("set a 1");
        }
        layOut(*document);
        // The selection is emptied and then holds the same two items in each row, so a difference
        // in Align between rows comes from the view and not from the number of items selected.
        document->clearSelection(0, 1);
        document->addToSelection(item);
        document->addToSelection(other);
        const kit::MenuTree menu = shown([&] { item->showItemMenu(document, kit::Point{5, 5}, row.extra); });
        ASSERT_FALSE(menu.empty());
        EXPECT_EQ(isOn(menu, v::kCmdItemPosition), row.position);
        EXPECT_EQ(isOn(menu, 1120), row.align) << "Align";
        EXPECT_EQ(isOn(menu, v::kCmdBringToFront), row.front);
        EXPECT_EQ(isOn(menu, v::kCmdSendToBack), row.front);
        EXPECT_EQ(isOn(menu, v::kCmdScript), row.script);
        EXPECT_EQ(isOn(menu, v::kCmdHelp), row.help);
        EXPECT_TRUE(isOn(menu, v::kCmdProperties));
        // The second item was added to the document and not to this one, so it does not count as a
        // child.
        EXPECT_FALSE(isOn(menu, v::kCmdSubItemWindow)) << "no children";
        // The display kinds the type allows (a picture: Dump only), the item's checked.
        EXPECT_TRUE(isOn(menu, 1251));
        EXPECT_TRUE(isChecked(menu, 1251));
        EXPECT_FALSE(isOn(menu, 1252));
        document->detach();
        delete document;
    }
}

TEST_F(ItemPopups, HelpMenusAndTheSubItemWindowEntry) {
    kolv::KOLVDocument* document = newDocument(true);
    kolv::WatchObj* item = boundItem(*document, "8-Bit I2C Register", kolv::kKindDump);
    // Added to the item itself rather than to the document, which is what turns the sub-item entry
    // on.
    addItem(*item, "child");
    layOut(*document);
    kit::MenuTree menu = shown([&] { item->showItemMenu(document, kit::Point{5, 5}, false); });
    EXPECT_TRUE(isOn(menu, v::kCmdSubItemWindow));
    EXPECT_FALSE(isChecked(menu, v::kCmdSubItemWindow));

    // Outside context help: the help menu, "Help..." on only with a topic; a locked document
    // offers the script of an item that has one.
    menu = shown([&] { item->showDescription(document, kit::Point{5, 5}); });
    ASSERT_EQ(menu.size(), 1u);
    EXPECT_FALSE(isOn(menu, v::kCmdHelp));
    // Topic, script and lock are all set before the menu is opened again. The topic enables Help,
    // while the script together with the lock adds a separator and the Script entry, so the count
    // goes from one to three.
    kolv::setText(item->helpTopicID, "TOPIC");
    item->script = new kolv::KOLVScript(item);
    document->locked = 1;
    menu = shown([&] { item->showDescription(document, kit::Point{5, 5}); });
    ASSERT_EQ(menu.size(), 3u) << "Help..., a separator, Script...";
    EXPECT_TRUE(isOn(menu, v::kCmdHelp));
    EXPECT_NE(kit::findMenuEntry(menu, v::kCmdScript), nullptr);
}

// A menu as lines "depth tag text flags" (E enabled, C checked, K checkable, S separator).
std::string layoutOf(const kit::MenuTree& menu, int depth = 0) {
    // Walks the tree depth first, so a submenu's lines come straight after their parent, indented
    // by two more spaces. A separator has tag 0 and no text, which leaves two spaces in "0  S". A
    // disabled entry without other flags ends in a space, as "1207 Help... " does in the expected
    // text.
    std::string out;
    for (const kit::MenuEntry& entry : menu) {
        out +=
            std::string(static_cast<std::size_t>(depth) * 2, ' ') + std::to_string(entry.tag) + " " + entry.text + " ";
        if (entry.isEnabled()) out += 'E';
        if (entry.isChecked()) out += 'C';
        if ((entry.flags & kit::menuflag::checkable) != 0) out += 'K';
        if (entry.isSeparator()) out += 'S';
        if (entry.key != 0) out += " key " + std::to_string(entry.key);
        out += "\n" + layoutOf(entry.children, depth + 1);
    }
    return out;
}

// Every entry of the four pop-ups as the user sees them for one item: text, id, order,
// separators and state.
TEST_F(ItemPopups, ThePopupsEntriesInOrder) {
    kolv::programState().tclAvailable = 1;
    kolv::KOLVDocument* document = newDocument(true, true);
    kolv::WatchObj* item = boundItem(*document, "8-Bit I2C Register", kolv::kKindDump);
    kolv::WatchObj* other = addItem(*document, "other");
    addItem(*item, "child");
    // These three values account for the three C marks in the access menu below: mode 3 for Quick
    // read, writeable for Writable and format 3 for Float.
    item->readMode = 3;
    item->writeable = 1;
    item->record.display.numberFormat = 3;
    layOut(*document);
    document->clearSelection(0, 1);
    document->addToSelection(item);
    document->addToSelection(other);

    EXPECT_EQ(layoutOf(shown([&] {
                  item->showAccessMenu(document, kit::Point{5, 5});
              })),
              "1101 Not Readable EK\n"
              "1102 On Request EK\n"
              "1103 Slow read EK\n"
              "1104 Quick read ECK\n"
              "1105 Fast read EK\n"
              "1106 User speed EK\n"
              "0  S\n"
              "1107 Writable ECK\n"
              "0  S\n"
              "1108 Hexadecimal EK\n"
              "1109 Decimal EK\n"
              "1110 Fixpoint EK\n"
              "8110 Float ECK\n"
              "1111 All Formats EK\n");
    // The comparison covers the order on screen, which differs from the order of ids: 1206 and
    // 1208 stand before 1202, and Align Left (1125) before Align Bottom (1124). Help has no E
    // because the extra flag is false.
    EXPECT_EQ(layoutOf(shown([&] {
                  item->showItemMenu(document, kit::Point{5, 5}, false);
              })),
              "1250 Display E\n"
              "  1251 Data Dump ECK\n"
              "  1252 Plot EK\n"
              "  1253 Bit Display EK\n"
              "  1254 Scrollbar EK\n"
              "  1255 Button EK\n"
              "  1256 Pop-up Menu EK\n"
              "  1257 Radio Buttons EK\n"
              "  1258 Check Boxes EK\n"
              "  1259 Group Box EK\n"
              "  1260 Bit Checkbox EK\n"
              "1206 Script... E\n"
              "1208 Properties... E\n"
              "1202 Sub-item window EK\n"
              "1203 Item Position... E\n"
              "1120 Align E\n"
              "  1123 Align Top E\n"
              "  1125 Align Left E\n"
              "  1124 Align Bottom E\n"
              "  1126 Align Right E\n"
              "  1127 Same Width E\n"
              "  1128 Same Height E\n"
              "1204 Bring to Front E\n"
              "1205 Send to Back E\n"
              "0  S\n"
              "1207 Help... \n");

    // With context help at 0 showDescription raises the help menu; with 1, as in the next test, it
    // opens a window instead.
    document->contextHelp = 0;
    EXPECT_EQ(layoutOf(shown([&] { item->showDescription(document, kit::Point{5, 5}); })), "1207 Help... \n");
    kolv::setText(item->helpTopicID, "TOPIC");
    item->script = new kolv::KOLVScript(item);
    document->locked = 1;
    EXPECT_EQ(layoutOf(shown([&] {
                  item->showDescription(document, kit::Point{5, 5});
              })),
              "1207 Help... E\n0  S\n1206 Script... E\n");
}

TEST_F(ItemPopups, DescriptionWindowSizeAndText) {
    struct Row {
        std::string description;
        std::string text;
        int width, height;
    };
    // Headless metrics of helvetica 10: lines of 12 pixels, characters 6 wide.
    const std::string wide(30, 'w');
    // The size is the longest line times 6 plus 20, by the number of lines times 12 plus 20, with
    // lower bounds. One line needs 32 and two need 44, so both give 50, while three give 56. The
    // second row's longest line needs 5 * 6 + 20 = 50 but expects 150. The placeholder for an
    // empty description keeps its own 104, so that bound does not apply to it. The stored text
    // holds a backslash and an n, which the window shows as a real line break.
    const Row rows[] = {
        {"", "No Description", 14 * 6 + 20, 50},
        {"one\\ntwo\\nthree", "one\ntwo\nthree", 150, 3 * 12 + 20},
        {"x\\n" + wide, "x\n" + wide, 30 * 6 + 20, 50},
    };
    const std::string longDescription(12000, 'd');
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        kolv::KOLVDocument* document = newDocument(true);
        document->contextHelp = 1;
        kolv::WatchObj* item = addItem(*document, "gain");
        if (!row.description.empty()) kolv::setText(item->description, row.description.c_str());
        layOut(*document);
        // The count is taken just before the call, so that the last window in the list is known to
        // be the new one.
        const std::size_t before = kit_.windows().size();
        item->showDescription(document, kit::Point{10, 20});
        ASSERT_EQ(kit_.windows().size(), before + 1);
        kit::Window* window = kit_.windows().back();
        ASSERT_NE(window->control(v::kDescriptionText), nullptr);
        EXPECT_EQ(window->control(v::kDescriptionText)->text(), row.text);
        EXPECT_EQ(window->title(), "gain");
        EXPECT_EQ(window->clientRect().width(), row.width);
        EXPECT_EQ(window->clientRect().height(), row.height);
        // A point lists its vertical part first: {10, 20} is 10 down and 20 across. The window
        // therefore opens 40 beyond the point in both directions, measured from the host window's
        // corner.
        const kit::Rect host = document->kitWindow()->rect();
        EXPECT_EQ(window->rect().left, host.left + 20 + 40);
        EXPECT_EQ(window->rect().top, host.top + 10 + 40);
        // Closed by hand before its document is deleted, so the next row starts without it.
        window->destroy();
        document->detach();
        delete document;
    }

    // An over-long description is cut at 9999 characters.
    kolv::KOLVDocument* document = newDocument(true);
    document->contextHelp = 1;
    kolv::WatchObj* item = addItem(*document, "gain");
    kolv::setText(item->description, longDescription.c_str());
    item->showDescription(document, kit::Point{10, 20});
    EXPECT_EQ(kit_.windows().back()->control(v::kDescriptionText)->text().size(), 9999u);
}

TEST_F(ItemPopups, ARightPressInRunModeFollowsContextHelp) {
    kolv::KOLVDocument* document = newDocument(true);
    kolv::WatchObj* item = addItem(*document, "gain");
    kolv::setText(item->description, "Input gain");
    layOut(*document);
    // Taken from the frame after the layout, 5 pixels in from its top left corner. The casts are
    // needed because braces reject narrowing from int.
    const kit::Point inside{static_cast<std::int16_t>(item->frame.top + 5),
                            static_cast<std::int16_t>(item->frame.left + 5)};
    // The item has a description, yet the press must raise the one-entry help menu, since context
    // help has not been turned on for this document.
    const kit::MenuTree menu = shown(
        [&] { kit::simulate::mouse(*document->kitWindow(), kit::EventType::mouseDown, inside, false, false, 1); });
    EXPECT_EQ(menu.size(), 1u) << "without context help: the help menu";
}

TEST_F(ItemPopups, ScriptFromTheItemMenuOpensTheEditorWhichGoesWithTheItem) {
    kolv::programState().tclAvailable = 1;
    // Items reach the script window through this hook, so the test installs one that forwards to
    // the real function. Being static, the object stays valid for as long as it is registered,
    // even if an ASSERT leaves the test early. The previous hook is put back at the end.
    static struct : kolv::ItemUpwardCalls {
        void openItemScriptWindow(kolv::WatchObj& item) override { kolv::openItemScriptWindow(item); }
    } scripts;
    kolv::ItemUpwardCalls* before = kolv::setItemUpwardCalls(&scripts);
    kolv::KOLVDocument* document = newDocument(false);
    kolv::WatchObj* item = boundItem(*document, "8-Bit I2C Register", kolv::kKindDump);
    layOut(*document);
    // Cleared here so that the check after the typing sees changes made from this point on.
    document->modifiedFlags = 0;
    // Queued directly rather than through the helper, because this menu has to be answered with a
    // real choice.
    kit_.dialogScript().push(kit::DialogAnswer::chooseMenu(
        v::kCmdScript, [](const kit::MenuTree& menu) { EXPECT_TRUE(isOn(menu, v::kCmdScript)); }));
    item->showItemMenu(document, kit::Point{5, 5}, false);
    // Lets pending events run before the script and its window are looked for.
    kit_.processPendingEvents();
    ASSERT_NE(item->script, nullptr);
    kit::Window* editor = item->script->kitWindow();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->title(), "Script for gain");
    kit::simulate::type(*item->script->editor(), "set level 1");
    EXPECT_NE(document->modifiedFlags, 0u);

    // The item removed (as a script or a timer may) while its editor is open: the editor goes first.
    const int id = editor->id();
    item->detach();
    delete item;
    // Keeps the event loop running after the deletion, so that work still queued for the editor or
    // its item gets its chance to run before the window is looked up.
    kit_.runFor(1000);
    EXPECT_EQ(kit_.findWindow(id), nullptr);
    kolv::setItemUpwardCalls(before);
}

}  // namespace
}  // namespace itemviewtest
