// A Kolvane document's window and operations against stand-in items and recording seams: the busy
// count and write-all states, the automatic read pass, the shared auto-read timer, read-all and
// write-all, init sets and their codes, applying by priority, the command table, the placement of
// new items, the title while offline, background colour texts and the document help.
#include <algorithm>
#include <string>
#include <vector>

#include "kolvane/framework/document/document_commands.h"
#include "kolvane/framework/document/document_seams.h"
#include "kolvane/framework/document/kolv_document_window.h"
#include "kolvane/framework/document/program_state.h"
#include "kolvane/framework/document/tests/document_fixture.h"
#include "kolvane/framework/services/settings.h"
#include "kolvane/framework/services/tests/hook_overlays.h"
#include "kolvane/framework/window/user_menus.h"
#include "platform/kit/simulate.h"

namespace {

using doctest::DocumentTest;

// Records each call as "<call> <item name> [arguments]".
class RecordingSeams : public kolv::DocumentSeams {
public:
    // Item calls and document calls share one log, so a test can compare their order across both.
    // Tests clear it after their set-up, so that an exact comparison sees just the calls of the
    // step under test.
    std::vector<std::string> calls;
    bool offline = false;
    // The order counts: a colour's index is the position that namedColor answers for and the entry
    // the colour dialog test selects, where 0 is black and 1 is red. Names stand in lower case
    // here, which is how getBackgroundColorText is expected to give them back.
    std::vector<std::pair<std::string, std::uint32_t>> colors = {
        {"black", kit::colors::black}, {"red", kit::colors::red}, {"indian red", 0x00CC3232}};

    static std::string nameOf(kolv::BaseObj& o) {
        std::string n;
        o.getName(n);
        return n;
    }
    void note(const std::string& s) { calls.push_back(s); }
    // The last two numbers tell the kinds of read apart. The automatic pass at 740 ms logs "cycle
    // a 740 1 0", while the read command logs "cycle a 1 1 1".
    void autoReadCycle(kolv::BaseObj& item, std::uint32_t now, std::int16_t refresh, std::int16_t single) override {
        note("cycle " + nameOf(item) + " " + std::to_string(now) + " " + std::to_string(refresh) + " " +
             std::to_string(single));
    }
    void setReadBefore(kolv::BaseObj& item, std::uint16_t v) override {
        note("readBefore " + nameOf(item) + " " + std::to_string(v));
    }
    // The 1 or 0 at the end lets a test check that marks set before a walk are taken off again
    // after it.
    void markReadAll(kolv::BaseObj& item, bool on) override { note("markRead " + nameOf(item) + (on ? " 1" : " 0")); }
    void markWriteAll(kolv::BaseObj& item, bool on) override { note("markWrite " + nameOf(item) + (on ? " 1" : " 0")); }
    void writeWithChildren(kolv::BaseObj& item) override { note("write " + nameOf(item)); }
    void flushDeferredWrites(kolv::BaseObj& item) override { note("flush " + nameOf(item)); }
    void updateInitSet(kolv::BaseObj& item, kolv::InitSetName* set) override {
        note("update " + nameOf(item) + " " + set->name);
    }
    void writeInitSet(kolv::BaseObj& item, kolv::InitSetName* set, std::int16_t priority) override {
        note("init " + nameOf(item) + " " + set->name + " " + std::to_string(priority));
    }
    void removeInitSet(kolv::BaseObj& item, kolv::InitSetName* set) override {
        note("remove " + nameOf(item) + " " + set->name);
    }
    void addInitSet(kolv::BaseObj& item, kolv::InitSetName* from, kolv::InitSetName* to) override {
        note("copy " + nameOf(item) + " " + from->name + " " + to->name);
    }
    void sendEvent(kolv::BaseObj& item, const char* name) override { note("event " + nameOf(item) + " " + name); }
    void deactivate(kolv::BaseObj& item) override { note("deactivate " + nameOf(item)); }
    void syncPlot(kolv::BaseObj& item) override { note("sync " + nameOf(item)); }
    void replaceInterface(kolv::BaseObj& item, std::uint16_t from, std::uint16_t to) override {
        note("interface " + nameOf(item) + " " + std::to_string(from) + " " + std::to_string(to));
    }
    // Compares just the item it is given and looks no further, so walking over the items is left
    // to the document's findItemByName.
    kolv::BaseObj* findByName(kolv::BaseObj& item, const char* name) override {
        return nameOf(item) == name ? &item : nullptr;
    }
    // Overrides with an empty body, here and below, leave no entry in the log. An exact comparison
    // of calls therefore says nothing about whether these were made.
    void findText(kolv::BaseObj&, const char*, bool, bool, kolv::BaseObj*) override {}
    bool showsNativeWindow(kolv::BaseObj&, std::uintptr_t) override { return false; }
    void endHover(kolv::BaseObj& item) override { note("hover " + nameOf(item)); }
    void closeItemWindows(kolv::BaseObj&) override {}
    void layoutItems(kolv::KOLVDocument&) override { note("layout"); }
    void layoutInsertedItem(kolv::KOLVDocument&, kolv::BaseObj&) override {}
    void setFreeRect(kolv::BaseObj&, const kolv::LongRect&) override {}
    kolv::LongRect freeRect(kolv::BaseObj&) override {
        kolv::LongRect none;
        kolv::lrectSetEmpty(&none);
        return none;
    }
    void applyViewMode(kolv::BaseObj&, bool, bool) override {}
    // Answers 1 without showing a dialog, so tests that reach it need no scripted answer.
    std::int16_t runPropertiesDialog(kolv::BaseObj&, kolv::BaseObj&) override { return 1; }
    void openProperties(kolv::BaseObj& object) override { note("properties " + nameOf(object)); }
    void cycleFocus(kolv::BaseObj&) override {}
    void firstRead(kolv::BaseObj& item) override { note("firstRead " + nameOf(item)); }
    // The event "MarkWrite" stands for a script that writes to hardware.
    void runNamedEvent(kolv::KOLVDocument& document, const char* name) override {
        note(std::string("docEvent ") + name);
        // The flag is raised while the command that runs the script is still under way. The user
        // menu test relies on this: once onCommand has returned, the mark must be gone from the
        // document and stand on the application instead.
        if (std::string(name) == "MarkWrite") document.flags |= kolv::kObjDocHardwareWrite;
    }
    // Forwarded, so that a menu's event appears as "docEvent" too and can raise the same hardware
    // mark.
    void runMenuEvent(kolv::KOLVDocument& document, const char* name) override { runNamedEvent(document, name); }
    void keyPressed(kolv::KOLVDocument&, std::int32_t) override {}
    void showErrorWindow() override {}
    void configureInterface(std::int32_t) override {}
    bool isOffline() override { return offline; }
    // Positions 0 to 2 answer with the three colours. A negative one or one from 3 up gives false
    // and leaves both outputs as they were, so a caller can walk upwards from 0 until it gets
    // false.
    bool namedColor(std::int32_t position, std::string* name, std::uint32_t* value) override {
        if (position < 0 || position >= static_cast<std::int32_t>(colors.size())) return false;
        *name = colors[position].first;
        *value = colors[position].second;
        return true;
    }
    // Hold and release are logged without an argument. Tests use them as brackets: "hold" comes
    // first and "release" last around a commanded read, write or init set run.
    void holdLog() override { note("hold"); }
    void releaseLog() override { note("release"); }
    bool logShowsComments() override { return true; }
    void logLine(const char* text) override { note(std::string("log ") + text); }

    // The calls that start with the word.
    std::vector<std::string> only(const std::string& word) const {
        std::vector<std::string> out;
        // The search is tied to position 0 and the added space ends the word, so "read" would not
        // pick up "readBefore a 0". Calls logged without an argument, such as "hold" or "layout",
        // have no space and are never found here; compare those in the log itself.
        for (const std::string& c : calls)
            if (c.rfind(word + " ", 0) == 0) out.push_back(c);
        return out;
    }
};

class KolvDocumentTest : public DocumentTest {
protected:
    KolvDocumentTest() {
        // The call hands back the seams that were installed before; they are kept for the
        // destructor to put back.
        previous_ = kolv::setDocumentSeams(&seams);
        items_.emplace([] { return doctest::makeStandInItem(); });
    }
    // Runs before this class's members and the base class go. The base's state object deletes the
    // application later, when the recording seams no longer exist, so leaving them installed would
    // let that deletion call into a destroyed object. The undoing goes in the reverse order of the
    // constructor.
    ~KolvDocumentTest() override {
        items_.reset();
        kolv::setDocumentSeams(previous_);
    }

    // The document becomes the application's last child, so the first one made is found at index
    // 0. Tests hold a plain pointer and do not delete it themselves.
    kolv::KOLVDocument* newDoc() {
        auto* doc = new kolv::KOLVDocument;
        app_->insertChild(doc, kolv::kInsertLast, nullptr);
        return doc;
    }
    // Goes through addWatchItem instead of inserting an object directly, so the item gets its name
    // and its place from the document. The tests that compare destRect depend on that. A refusal
    // is reported and the pointer stays null.
    kolv::BaseObj* item(kolv::KOLVDocument& doc, const char* name) {
        kolv::BaseObj* added = nullptr;
        EXPECT_EQ(doc.addWatchItem(name, &added), 0);
        return added;
    }

    RecordingSeams seams;
    kolv::DocumentSeams* previous_ = nullptr;
    std::optional<kolvtest::ItemMaker> items_;
};

TEST_F(KolvDocumentTest, BusyCountAndWriteAllStatesAsATable) {
    kolv::KOLVDocument* doc = newDoc();
    struct Row {
        std::uint16_t state;
        std::int16_t countBefore;
        bool admitted;
        std::int16_t countAfter;
    };
    // An admitted entry takes a count below 0 as 0 and adds one: -1 and 0 both give 1, and 2 gives
    // 3. While a pass collects, the entry is refused and the count is set to -1 whatever it was,
    // as the rows starting at 2 and at -1 show.
    const Row rows[] = {
        {kolv::kWriteAllNone, -1, true, 1},
        {kolv::kWriteAllNone, 0, true, 1},
        {kolv::kWriteAllNone, 2, true, 3},
        {kolv::kWriteAllCollecting, 2, false, -1},
        {kolv::kWriteAllCollecting, -1, false, -1},
        // A nested entry while flushing counts as when idle: it must not end the outer section.
        {kolv::kWriteAllFlushing, -1, true, 1},
        {kolv::kWriteAllFlushing, 1, true, 2},
    };
    for (const Row& r : rows) {
        // State and count are written directly, because the row before leaves its own result
        // behind and each row has to start from its own values.
        doc->writeAllState = r.state;
        doc->busyCount = r.countBefore;
        EXPECT_EQ(doc->enterBusy(), r.admitted) << r.state << " " << r.countBefore;
        EXPECT_EQ(doc->busyCount, r.countAfter) << r.state << " " << r.countBefore;
    }
    // Leaving: down by one, and -1 once below 1.
    doc->writeAllState = kolv::kWriteAllFlushing;
    // The count runs from -1 to 1, then 2, back to 1, and with the last leave to -1 instead of 0.
    // Since -1 means idle, two entries need two leaves before the document is free again.
    doc->busyCount = -1;
    ASSERT_TRUE(doc->enterBusy());
    ASSERT_TRUE(doc->enterBusy());
    doc->leaveBusy();
    EXPECT_EQ(doc->busyCount, 1) << "the outer section still holds";
    doc->leaveBusy();
    EXPECT_EQ(doc->busyCount, -1);
    // Put back so that the document is not left in the flushing state for what still happens to it
    // when the fixture ends.
    doc->writeAllState = kolv::kWriteAllNone;
}

TEST_F(KolvDocumentTest, TheAutomaticPassRunsOnlyWhenOnIdleAndNotCollecting) {
    kolv::KOLVDocument* doc = newDoc();
    item(*doc, "a");
    item(*doc, "b");
    seams.calls.clear();
    // The three steps change one condition at a time: first idle with auto-read off, then
    // auto-read on but busy, then on and idle. Each silent tick thus has a single cause.
    doc->busyCount = -1;
    doc->autoReadTick();
    EXPECT_TRUE(seams.only("cycle").empty()) << "auto-read off";
    // The field is set directly instead of through setAutoRead, because the ticks are called by
    // hand here and no timer is wanted.
    doc->autoRead = 1;
    doc->busyCount = 1;
    doc->autoReadTick();
    EXPECT_TRUE(seams.only("cycle").empty()) << "busy";
    doc->busyCount = -1;
    // The program's clock is what the pass hands to the items as the current time, which is why
    // 740 turns up in the expected calls.
    kolv::programState().milliseconds = 740;
    // A re-layout asked for while the pass collects waits for its end; the writes follow the reads.
    doc->flags |= kolv::kObjDocHardwareWrite;
    doc->autoReadTick();
    // The whole log is compared, since the order across the items is the rule: both reads come
    // before the first flush. It also shows that the automatic pass neither holds nor releases the
    // log.
    EXPECT_EQ(seams.calls, (std::vector<std::string>{"cycle a 740 1 0", "cycle b 740 1 0", "flush a", "flush b"}));
    EXPECT_EQ(doc->writeAllState, kolv::kWriteAllNone);
    // The mark moves instead of just vanishing: it is cleared on the document and raised on the
    // application, so that a write made by one document leads to a new read in all of them.
    EXPECT_EQ(doc->flags & kolv::kObjDocHardwareWrite, 0u);
    EXPECT_NE(app_->flags & kolv::kObjAppHardwareWrite, 0u) << "the application reads everything again";
}

TEST_F(KolvDocumentTest, TwoDocumentsShareTheAutoReadTimer) {
    kolv::KOLVDocument* first = newDoc();
    kolv::KOLVDocument* second = newDoc();
    item(*first, "one");
    item(*second, "two");
    // The program's timers have to be set up before running the kit's clock can lead to ticks.
    app_->setUpTimers();
    // A busy document lets its automatic pass go by, so both are made idle before the clock runs.
    first->busyCount = -1;
    second->busyCount = -1;
    first->setAutoRead(true, true);
    second->setAutoRead(true, true);
    EXPECT_TRUE(first->kitWindow()->control(kolv::kAutoReadOnButton)->isChecked());
    seams.calls.clear();
    kit_.runFor(10);
    // Ten milliseconds hold one tick. Two documents with one item each give 2 calls; a timer of
    // its own for each document, each running every pass, would give 4.
    EXPECT_EQ(seams.only("cycle").size(), 2u) << "every document's pass from the one timer";
    first->setAutoRead(false, true);
    // Read through the first document although its own auto-read is already off: the handle stays
    // at 0 or above as long as some document needs the timer, and becomes -1 when the last one
    // lets go.
    EXPECT_GE(first->appTimers[0], 0) << "the second document still uses it";
    seams.calls.clear();
    kit_.runFor(10);
    EXPECT_FALSE(seams.only("cycle").empty()) << "still running";
    // That the timer runs is not enough: the first document's item must no longer be read by it.
    // Searching for "one" works because nothing logged for the item "two" contains that text.
    for (const std::string& c : seams.only("cycle")) EXPECT_EQ(c.find("one"), std::string::npos);
    second->setAutoRead(false, true);
    EXPECT_EQ(first->appTimers[0], -1) << "the last user stops it";
    seams.calls.clear();
    kit_.runFor(50);
    EXPECT_TRUE(seams.only("cycle").empty());
}

TEST_F(KolvDocumentTest, ReadAllMarksReadsOnceAndUnmarksWriteAllLikewise) {
    kolv::KOLVDocument* doc = newDoc();
    item(*doc, "a");
    item(*doc, "b");
    seams.calls.clear();
    // Each item has its read-before value cleared and is then read at once, before the next item's
    // turn. The command sets no read marks, as the exact comparison shows; those come with the
    // argument true further down.
    doc->onCommand(kolv::kCmdReadThem, false, false);
    EXPECT_EQ(seams.calls, (std::vector<std::string>{"hold", "readBefore a 0", "cycle a 1 1 1", "readBefore b 0",
                                                     "cycle b 1 1 1", "release"}));
    seams.calls.clear();
    // With true, both items are marked before the first mark is taken off. The marks thus stand on
    // all items together instead of one after the other.
    doc->readAllWatchItems(true);
    EXPECT_EQ(seams.only("markRead"),
              (std::vector<std::string>{"markRead a 1", "markRead b 1", "markRead a 0", "markRead b 0"}));
    seams.calls.clear();
    // Both items carry the write mark before the first is written, and keep it until the last has
    // been written. Marking and writing item by item would change what the first write finds on
    // the others.
    doc->onCommand(kolv::kCmdWriteThem, false, false);
    EXPECT_EQ(seams.calls, (std::vector<std::string>{"hold", "markWrite a 1", "markWrite b 1", "write a", "write b",
                                                     "markWrite a 0", "markWrite b 0", "release"}));
    // Idle again, so the entries made by the commands above were each matched by a leave.
    EXPECT_EQ(doc->busyCount, -1);
    // Refused while a pass collects: nothing is read.
    seams.calls.clear();
    // The collecting state is set by hand to stand for a call that comes from inside a running
    // pass. Not even "hold" may be logged, so the refusal comes before the log is held.
    doc->writeAllState = kolv::kWriteAllCollecting;
    doc->readAllWatchItems(false);
    EXPECT_TRUE(seams.calls.empty());
    doc->writeAllState = kolv::kWriteAllNone;
}

TEST_F(KolvDocumentTest, InitSetOperationsAndTheirCodes) {
    kolv::KOLVDocument* doc = newDoc();
    item(*doc, "a");
    // A new document already has one init set, "Default". That is why adding the name again in the
    // first row is a duplicate.
    ASSERT_EQ(doc->initSetCount(), 1);
    EXPECT_STREQ(doc->initSets->name, "Default");
    struct Row {
        const char* what;
        std::uint16_t expected;
        std::uint16_t (*op)(kolv::KOLVDocument&);
    };
    // Static so that the lambdas below can use it without capturing it: a lambda with a capture
    // does not convert to the plain function pointer in Row. The name is 10240 characters long,
    // and the last row finds the set again by the whole of it.
    static const std::string big(10 * 1024, 'x');
    // The rows run in order on one document and build on each other. "Copy" exists from the
    // duplicate row until the rename to "Second", which is why removing "Copy" then gives 1034.
    // The codes are 100 for an empty or null name, 1034 for a set that is not there and 1035 for a
    // name already taken; renaming a set to its own name is not a clash.
    const Row rows[] = {
        {"add Default again", 1035, [](kolv::KOLVDocument& d) { return d.addInitSet("Default"); }},
        {"add empty", 100, [](kolv::KOLVDocument& d) { return d.addInitSet(""); }},
        {"add null", 100, [](kolv::KOLVDocument& d) { return d.addInitSet(nullptr); }},
        {"add Test", 0, [](kolv::KOLVDocument& d) { return d.addInitSet("Test"); }},
        {"add 10 kB", 0, [](kolv::KOLVDocument& d) { return d.addInitSet(big.c_str()); }},
        {"duplicate onto existing", 1035, [](kolv::KOLVDocument& d) { return d.duplicateInitSet("Default", "Test"); }},
        {"duplicate missing", 1034, [](kolv::KOLVDocument& d) { return d.duplicateInitSet("None", "Other"); }},
        {"duplicate empty", 100, [](kolv::KOLVDocument& d) { return d.duplicateInitSet("Default", ""); }},
        {"duplicate Default", 0, [](kolv::KOLVDocument& d) { return d.duplicateInitSet("Default", "Copy"); }},
        {"rename onto another", 1035, [](kolv::KOLVDocument& d) { return d.changeInitSet("Copy", "Test"); }},
        {"rename missing", 1034, [](kolv::KOLVDocument& d) { return d.changeInitSet("None", "X"); }},
        {"rename to itself", 0, [](kolv::KOLVDocument& d) { return d.changeInitSet("Copy", "Copy"); }},
        {"rename", 0, [](kolv::KOLVDocument& d) { return d.changeInitSet("Copy", "Second"); }},
        {"remove missing", 1034, [](kolv::KOLVDocument& d) { return d.removeInitSet("Copy"); }},
        {"remove big", 0, [](kolv::KOLVDocument& d) { return d.removeInitSet(big.c_str()); }},
    };
    for (const Row& r : rows) EXPECT_EQ(r.op(*doc), r.expected) << r.what;
    // The list goes from Default to Default, Test, then gains the long name at its end. "Copy"
    // enters after Default, becomes "Second" in place, and the long name is removed, which leaves
    // Default, Second, Test.
    std::vector<std::string> names;
    for (const kolv::InitSetName* s = doc->initSets; s; s = s->next) names.push_back(s->name);
    // The duplicate right after its source; the renamed set keeps its place.
    EXPECT_EQ(names, (std::vector<std::string>{"Default", "Second", "Test"}));
    // One duplicate succeeded, so the item copied its values once. The entry says "Copy" because
    // the rename came later. The refused operations reached no item.
    EXPECT_EQ(seams.only("copy"), (std::vector<std::string>{"copy a Default Copy"}));
    EXPECT_EQ(seams.only("remove").size(), 1u);
    EXPECT_EQ(doc->findInitSet("Second"), doc->initSetAt(1));
    EXPECT_EQ(doc->findInitSet(""), nullptr);

    // insertInitSet: after a named set, at the end for an unknown one.
    kolv::InitSetName* node = doc->findOrAddInitSet("Tail");
    // No set has the name "Tail", so the node was made by the call above. Once unlinked it is in
    // no list, and inserting it again is what brings it back under the document's care.
    doc->unlinkInitSet(node);
    doc->insertInitSet(node, "Default");
    // "Default" is at index 0, so the node lands at 1 and pushes "Second" to 2.
    EXPECT_EQ(doc->initSetAt(1), node);
}

TEST_F(KolvDocumentTest, ApplyingWritesByPriorityBetweenTheLogLinesAndTheMenusHoldAtMost64Sets) {
    kolv::KOLVDocument* doc = newDoc();
    item(*doc, "a");
    item(*doc, "b");
    seams.calls.clear();
    // The one set is written in ten rounds, priorities 0 to 9, and each round goes through all
    // items before the next begins. Two items give 20 writes: index 1 is still priority 0 for b,
    // and index 19 is priority 9 for b.
    doc->onCommand(kolv::kCmdInitTo, false, false);  // the first set of the list
    const std::vector<std::string> writes = seams.only("init");
    ASSERT_EQ(writes.size(), 20u);
    EXPECT_EQ(writes[0], "init a Default 0");
    EXPECT_EQ(writes[1], "init b Default 0");
    EXPECT_EQ(writes[19], "init b Default 9");
    EXPECT_EQ(seams.calls.front(), "hold");
    // The begin line is the third call and the end line the third from last. One more call
    // therefore stands between each of them and the hold or release at the rim; the test leaves
    // open which call it is.
    EXPECT_EQ(seams.calls[2], "log \t/* Begin initialization using set 'Default' */");
    EXPECT_EQ(seams.calls[seams.calls.size() - 3], "log \t/* End initialization using set 'Default' */");
    EXPECT_EQ(seams.calls.back(), "release");

    // Positions beyond the list do nothing.
    seams.calls.clear();
    // The ids carry the set's position: 0x7840 plus the position applies a set, 0x7880 plus the
    // position updates one. With one set in the list, 0x7841 asks for position 1 and 0x78BF for
    // position 63, and neither exists.
    doc->onCommand(0x7841, false, false);
    doc->onCommand(0x78BF, false, false);
    EXPECT_TRUE(seams.only("init").empty());
    EXPECT_TRUE(seams.only("update").empty());

    // Together with "Default" this makes 70 sets, six more than a submenu may show.
    for (int i = 0; i < 69; ++i) ASSERT_EQ(doc->addInitSet(("set" + std::to_string(i)).c_str()), 0);
    doc->rebuildInitMenus();
    const kit::MenuEntry* applyMenu = kit::findMenuEntry(doc->kitWindow()->menuBar(), kolv::kCmdInitTo);
    ASSERT_NE(applyMenu, nullptr);
    // The limit keeps the id ranges apart: 64 entries take 0x7840 to 0x787F, and a 65th would get
    // 0x7880, which already means updating the first set.
    EXPECT_EQ(applyMenu->children.size(), 64u);
    EXPECT_EQ(applyMenu->children[3].tag, 0x7843);
    // The submenu entries act on the set at their position: 0x7880 + 2 updates "set1".
    seams.calls.clear();
    doc->onCommand(0x7882, false, false);
    EXPECT_EQ(seams.only("update"), (std::vector<std::string>{"update a set1", "update b set1"}));
}

// Every entry a document window's menu bar carries, also those added while it runs (recent
// documents, the Window menu's documents, the init sets' submenus), reaches a row of the command
// table, and an entry of a single command shows its row's text.
void expectEveryEntryHasARow(const kit::MenuTree& entries, const std::string& path) {
    for (const kit::MenuEntry& entry : entries) {
        const std::string here = path + "/" + entry.text;
        // An entry with children is a submenu: its children are checked in its place and its own
        // id is not looked at.
        if (!entry.children.empty()) {
            expectEveryEntryHasARow(entry.children, here);
            continue;
        }
        // Separators and entries with id 0 carry no command, so no row is expected for them.
        if (entry.isSeparator() || entry.tag == 0) continue;
        const kolv::DocumentCommandRow* row = kolv::findDocumentCommand(entry.tag);
        // The assertion leaves just this call of the function. The levels above go on with their
        // next entries, so one run can report gaps in several submenus, each with its path.
        ASSERT_NE(row, nullptr) << here << " (" << entry.tag << ") has no row";
        // A row that spans several ids serves entries whose texts come from set names, documents
        // or recent files, so there is no fixed text to compare with.
        if (row->first == row->last) {
            EXPECT_EQ(entry.text, row->menuText) << here;
        }
    }
}

TEST_F(KolvDocumentTest, EveryMenuEntryOfADocumentWindowHasACommandRow) {
    kolv::KOLVDocument* doc = newDoc();
    // The second document exists to give the Window menu an entry beyond the first; the check for
    // kCmdRaiseDocument + 1 depends on it.
    newDoc();
    ASSERT_EQ(doc->addInitSet("second"), 0);
    // The menus are brought up to date before the bar is walked. Otherwise the walk could pass
    // without having met the entries added at run time, which the checks after it guard against as
    // well.
    doc->rebuildInitMenus();
    app_->updateWindowMenus();
    const kit::MenuTree& bar = doc->kitWindow()->menuBar();
    expectEveryEntryHasARow(bar, "");
    // The runtime entries were there to check.
    EXPECT_EQ(kit::findMenuEntry(bar, kolv::kCmdInitTo)->children.size(), 2u);
    EXPECT_NE(kit::findMenuEntry(bar, kolv::kCmdRaiseDocument + 1), nullptr);
    // Ids of no row do nothing, and the ranges' ends belong to their rows.
    EXPECT_EQ(kolv::findDocumentCommand(1015), nullptr);
    // The first id after the recent files. A range that reached one too far would claim it.
    EXPECT_EQ(kolv::findDocumentCommand(kolv::kCmdOpenRecent + kolv::kRecentMenuEntries), nullptr);
    // The range holds 64 times kMaxMenuItemWindows ids, so the last is one less than that past its
    // start and has to lead to the row that begins there.
    EXPECT_EQ(kolv::findDocumentCommand(kolv::kCmdRaiseItemWindow + 64 * kolv::kMaxMenuItemWindows - 1)->first,
              kolv::kCmdRaiseItemWindow);
}

// Without seams installed the document runs on the framework's do-nothing ones: its walks, the
// dialog of a new item (cancelled) and the placement of items by the places they were given.
TEST_F(KolvDocumentTest, WithoutSeamsADocumentWalksNothingAndPlacesItemsByTheirOwnPlace) {
    kolv::KOLVDocument* doc = newDoc();
    kolv::BaseObj* first = item(*doc, "a");
    // Set to true on the recording seams so that the false expected below can come only from the
    // do-nothing ones.
    seams.offline = true;
    kolv::setDocumentSeams(nullptr);
    seams.calls.clear();
    EXPECT_FALSE(kolv::documentSeams().isOffline());
    doc->readAllWatchItems(true);
    doc->writeAllWatchItems();
    doc->onCommand(kolv::kCmdInitTo, false, false);
    doc->onCommand(kolv::kCmdSyncPlots, false, false);
    const std::int32_t before = doc->countChildren(kolv::kTagWatch);
    doc->onCommand(kolv::kCmdAddWatch, false, false);
    EXPECT_EQ(doc->countChildren(kolv::kTagWatch), before);
    // An item does not block its own place: the second argument is the object that asks, and it is
    // left out of the search. The same rectangle is taken once another item asks for it.
    EXPECT_FALSE(doc->placeTaken(first->destRect, *first));
    kolv::BaseObj* second = item(*doc, "b");
    EXPECT_TRUE(doc->placeTaken(first->destRect, *second));
    // The streamed text is evaluated only if the check fails, and then the log has a first entry,
    // so front() is not called on an empty vector.
    EXPECT_TRUE(seams.calls.empty()) << seams.calls.front();
    kolv::setDocumentSeams(&seams);
}

TEST_F(KolvDocumentTest, CommandRowsWithoutADialog) {
    kolv::KOLVDocument* doc = newDoc();
    item(*doc, "a");
    struct Row {
        std::int32_t command;
        std::vector<std::string> calls;
    };
    // The rows share one document, so the view command appears twice to switch to the graphic view
    // and back. The whole log is compared for each row, which also catches a call that should not
    // have been made.
    const Row rows[] = {
        {kolv::kCmdDeactivateThem, {"deactivate a"}},
        {kolv::kCmdSyncPlots, {"sync a"}},
        {kolv::kCmdUpdateValues,
         {"hold", "log \t/* Update the initialization values of set 'Default' */", "update a Default",
          "log \t/* End update of init set 'Default' */", "release"}},
        {kolv::kCmdViewAsList, {"layout"}},  // to the graphic view
        {kolv::kCmdViewAsList, {"layout"}},  // and back
        {0x7400 + 4, {}},                    // no such document: nothing
        {1099, {}},                          // no such command: nothing
    };
    for (const Row& r : rows) {
        seams.calls.clear();
        doc->onCommand(r.command, false, false);
        EXPECT_EQ(seams.calls, r.calls) << r.command;
    }
    // The two switches cancel each other out in the view, yet the document still counts as changed
    // afterwards.
    EXPECT_EQ(doc->viewAsList, 1);
    EXPECT_NE(doc->modifiedFlags & kolv::kModifiedContent, 0u);
    doc->sendEventToAllItems("poke");
    EXPECT_EQ(seams.only("event"), (std::vector<std::string>{"event a poke"}));
    // 65534 is the number behind "Any Interface" in the switch dialog. It reaches the item as it
    // is: the document does not work out which items it fits but leaves that to them.
    doc->replaceInterfaces(65534, 2, false);
    EXPECT_EQ(seams.only("interface"), (std::vector<std::string>{"interface a 65534 2"}));
    EXPECT_EQ(doc->findItemByName("a"), doc->getNthChild(0, kolv::kTagWatch));
    EXPECT_EQ(doc->findItemByName(""), nullptr);
}

TEST_F(KolvDocumentTest, EditModeSwitchesAutoReadOffAndBackOn) {
    kolv::KOLVDocument* doc = newDoc();
    doc->setViewMode(false, true);
    doc->setAutoRead(true, true);
    // The same command enters edit mode and leaves it. On entering, auto-read goes off and its
    // "on" button is disabled; on leaving, the earlier setting comes back without a further call
    // to setAutoRead.
    doc->onCommand(kolv::kCmdEditMode, false, false);
    EXPECT_EQ(doc->autoRead, 0);
    EXPECT_FALSE(doc->kitWindow()->control(kolv::kAutoReadOnButton)->isEnabled());
    EXPECT_TRUE(doc->kitWindow()->control(kolv::kAutoReadOffButton)->isChecked());
    doc->onCommand(kolv::kCmdEditMode, false, false);
    EXPECT_EQ(doc->autoRead, 1);
    EXPECT_TRUE(doc->kitWindow()->control(kolv::kAutoReadOnButton)->isChecked());
    // Switched off again so that the shared auto-read timer loses this user before the test ends.
    doc->setAutoRead(false, true);
}

TEST_F(KolvDocumentTest, TheSixthItemLandsAHundredPixelsBelowTheFirstAndFullColumnsWrap) {
    kolv::KOLVDocument* doc = newDoc();
    doc->setViewMode(false, true);
    std::vector<kolv::BaseObj*> items;
    for (int i = 0; i < 6; ++i) items.push_back(item(*doc, ("i" + std::to_string(i)).c_str()));
    // Five steps lie between the first and the sixth item, so 100 pixels make 20 for a step.
    EXPECT_EQ(items[5]->destRect.top - items[0]->destRect.top, 100);
    EXPECT_EQ(items[0]->destRect.left, 10);
    // Past the bottom of the client area: a new column 20 pixels right, at the top.
    kolv::LongRect area;
    doc->getClientRect(&area);
    // Moves the next free place to 5 pixels above the bottom edge, which saves filling the column
    // with real items. The next one starts again at the top, and 20 pixels to the right takes its
    // left edge from 10 to 30.
    doc->freeTop = area.bottom - 5;
    kolv::BaseObj* wrapped = item(*doc, "wrapped");
    EXPECT_EQ(wrapped->destRect.top, doc->toolBarHeight + 10);
    EXPECT_EQ(wrapped->destRect.left, 30);
}

TEST_F(KolvDocumentTest, TheToolBarIsLaidOutAndTheTitleSaysOffline) {
    kolv::KOLVDocument* doc = newDoc();
    kit::Window* w = doc->kitWindow();
    const kit::Control* label = w->control(kolv::kToolAutoReadLabel);
    const kit::Control* on = w->control(kolv::kAutoReadOnButton);
    const kit::Control* off = w->control(kolv::kAutoReadOffButton);
    // Counted from the label's right edge, the "on" button covers 5 to 50 and the "off" button
    // starts at 60, which leaves a gap of 10 between the two.
    EXPECT_EQ(on->rect().left, label->rect().right + 5);
    EXPECT_EQ(on->rect().width(), 45);
    EXPECT_EQ(off->rect().left, label->rect().right + 5 + 55);
    EXPECT_EQ(off->rect().width(), 50);
    EXPECT_TRUE(off->isChecked());
    // The height is derived from the laid out button instead of being fixed: 3 pixels below its
    // lower edge. The client area begins one pixel further down.
    EXPECT_EQ(doc->toolBarHeight, off->rect().bottom + 3);
    EXPECT_EQ(doc->getClientTop(), doc->toolBarHeight + 1);
    doc->setName("board");
    std::string title;
    doc->getTitle(title);
    EXPECT_EQ(title, "board - Kolvane3");
    // Nothing but the seam's answer changes between the two calls, so getTitle has to ask for the
    // offline state each time instead of keeping a finished title.
    seams.offline = true;
    doc->getTitle(title);
    EXPECT_EQ(title, "board - Kolvane3 - O F F L I N E");
    // The lamp: red while an access runs, gray after; never below 0.
    kit_.setRecordDrawing(true);
    doc->drawAccessLamp(true);
    EXPECT_EQ(doc->accessLamp, 1);
    doc->drawAccessLamp(false);
    // A second end without a start: the lamp's count must stay at 0, or the next access would
    // begin from -1 and leave the lamp gray. All three calls draw, hence the three ovals.
    doc->drawAccessLamp(false);
    EXPECT_EQ(doc->accessLamp, 0);
    const auto ovals = kit::testing::callsOf(*w, kit::DrawKind::oval);
    ASSERT_EQ(ovals.size(), 3u);
    EXPECT_EQ(ovals[0]->tools.brush.color, kit::colors::red);
    EXPECT_EQ(ovals[2]->tools.brush.color, kit::colors::gray);
    EXPECT_EQ(ovals[0]->rect, kolv::kAccessLampRect);
}

TEST_F(KolvDocumentTest, DocumentsOpenedTogetherAreOffsetFromEachOther) {
    std::vector<kit::Rect> rects;
    // As File > New and each document opened make and show them.
    for (int i = 0; i < 3; ++i) rects.push_back(kolv::newDocument()->kitWindow()->rect());
    // Each further window lies 30 pixels right and down from the one before, so the third is
    // offset by 60.
    EXPECT_EQ(rects[0], kolv::kNewDocumentRect);
    EXPECT_EQ(rects[1], kolv::kNewDocumentRect.translated(30, 30));
    EXPECT_EQ(rects[2], kolv::kNewDocumentRect.translated(60, 60));
    // A place that came free is taken again; a window that is not shown takes no place.
    app_->getNthChild(0, kolv::kTagDocument)->hide();
    // The windows at 30 and 60 are still shown, but the hidden one has freed the first place. The
    // fourth document therefore goes there and not to an offset of 90.
    EXPECT_EQ(kolv::newDocument()->kitWindow()->rect(), kolv::kNewDocumentRect);
}

TEST_F(KolvDocumentTest, BackgroundColourTexts) {
    kolv::KOLVDocument* doc = newDoc();
    struct Row {
        const char* text;
        std::int16_t accepted;
        kit::Color color;
    };
    // Remembered because the first three rows must leave the colour alone, whatever a new document
    // starts with.
    const kit::Color before = doc->freeBackColor;
    // The rows run in order on one document, so a refused text is expected to show the colour of
    // the row before: "no colour" leaves red. Text of blanks is accepted yet changes nothing.
    // Names match whatever their case and with blanks in front, as "  Indian Red" shows.
    const Row rows[] = {
        {nullptr, 0, before},
        {"", 0, before},
        {"   ", 1, before},
        {"RED", 1, kit::colors::red},
        {"no colour", 0, kit::colors::red},
        {"0xCC3232", 1, 0x00CC3232},
        {"0xff0000", 1, kit::colors::red},
        {"0x123456", 1, 0x123456},
        {"  Indian Red", 1, 0x00CC3232},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(doc->setBackgroundColorText(r.text), r.accepted) << (r.text ? r.text : "null");
        EXPECT_EQ(doc->freeBackColor, r.color) << (r.text ? r.text : "null");
    }
    // The last row typed "  Indian Red", but the text comes back as the colour list spells it. A
    // value that stands in the list is given by its name; 0x123456 has none and is given in
    // hexadecimal.
    std::string text;
    doc->getBackgroundColorText(text);
    EXPECT_EQ(text, "indian red");
    doc->setBackgroundColorText("0x123456");
    doc->getBackgroundColorText(text);
    EXPECT_EQ(text, "0x123456");
}

TEST_F(KolvDocumentTest, DocumentHelpNeedsASavedDocumentAndItsFile) {
    kolv::KOLVDocument* doc = newDoc();
    // The answer must be queued before the command, because the dialog is shown and answered
    // inside that call. The fixture fails a dialog without an answer and an answer without a
    // dialog.
    kit_.dialogScript().push(kit::DialogAnswer::pressButton(0));
    doc->onCommand(kolv::kCmdDocumentHelp, false, false);
    ASSERT_FALSE(kit_.dialogLog().empty());
    EXPECT_EQ(kit_.dialogLog().back().message, "Can't locate help file for an unsaved document!");
    // The help file's name comes from the document's own: board.kolv leads to board.hlp in the
    // same folder. The document is never written here; having a file name is enough to get past
    // the first message.
    kit::FileSpec spec = kit::FileSpec::fromPath(path("board.kolv"));
    doc->setFileSpec(spec);
    kit_.dialogScript().push(kit::DialogAnswer::pressButton(0));
    doc->showHelpTopic("12");
    EXPECT_EQ(kit_.dialogLog().back().message, "The help file 'board.hlp' for this document can't be found!");
    doctest::writeFile(path("board.hlp"), "help");
    // No answer is queued this time, so a message shown here would fail the test. The topic is
    // given as text and reaches the kit as the number 12.
    doc->showHelpTopic("12");
    ASSERT_FALSE(kit_.helpShown().empty());
    EXPECT_EQ(kit_.helpShown().back().second, 12);
}

TEST_F(KolvDocumentTest, ADuePropertiesDialogOpensOnTheFirstTickPast200MsAndNotForAGoneObject) {
    kolv::KOLVDocument* doc = newDoc();
    kolv::BaseObj* a = item(*doc, "a");
    app_->setUpTimers();
    kolv::programState().duePropertiesObject = a;
    // Due from now on. At 200 ms the limit is reached but not passed, so nothing opens; the tick
    // at 210 ms is the first one past it.
    kolv::programState().duePropertiesTime = kolv::programState().milliseconds;
    kit_.runFor(200);
    EXPECT_TRUE(seams.only("properties").empty());
    kit_.runFor(10);
    EXPECT_EQ(seams.only("properties"), (std::vector<std::string>{"properties a"}));
    // An object that went meanwhile is forgotten, never touched.
    kolv::BaseObj* b = item(*doc, "b");
    kolv::programState().duePropertiesObject = b;
    // The program state still holds the address when the object is deleted. The ticks that follow
    // have to find out that it belongs to no living object, clear the pointer and open nothing, so
    // the count stays at the 1 from the first dialog.
    b->detach();
    delete b;
    kit_.runFor(300);
    EXPECT_EQ(seams.only("properties").size(), 1u);
    EXPECT_EQ(kolv::programState().duePropertiesObject, nullptr);
}

TEST_F(KolvDocumentTest, TheHoverEndsAfterHalfASecondOfRest) {
    kolv::KOLVDocument* doc = newDoc();
    item(*doc, "a");
    app_->setUpTimers();
    // With the last move at 0, a rest of 500 ms does not yet end the hover and 520 ms does.
    // Further ticks may end it again within the 20 ms, so the test asks for some call and not for
    // an exact number.
    kolv::programState().lastMouseMoveTime = 0;
    kit_.runFor(500);
    EXPECT_TRUE(seams.only("hover").empty());
    kit_.runFor(20);
    EXPECT_FALSE(seams.only("hover").empty());
}

}  // namespace

namespace {

// Closes its document (as the Tcl command closeDocument does) and removes the next item while the
// first item reads.
class ClosingSeams : public RecordingSeams {
public:
    // Null until a test sets it; up to then the class just records.
    kolv::KOLVDocument* document = nullptr;
    // Deleted by the first read after the document is set, so a test must not touch it from then
    // on.
    kolv::BaseObj* victim = nullptr;
    void autoReadCycle(kolv::BaseObj& item, std::uint32_t now, std::int16_t refresh, std::int16_t single) override {
        RecordingSeams::autoReadCycle(item, now, refresh, single);
        // Lets the closing happen once. The pass goes on to read further items, and without this
        // check the next read would detach and delete the victim a second time.
        if (document && !kolv::isScheduledForDestroy(document)) {
            // Marks the document for deletion but leaves it alive. The pass that is calling this
            // function still walks the document's items and needs it until the event ends.
            kolv::scheduleDestroy(document);
            victim->detach();
            delete victim;
        }
    }
};

TEST_F(KolvDocumentTest, ADocumentClosedByItsOwnScriptDuringAPassLeavesNoStalePointer) {
    ClosingSeams closing;
    // Takes the place of the fixture's seams, which the constructor had installed. It has to be
    // undone before the test returns, because this object is a local one and gone before the
    // fixture is taken down.
    kolv::setDocumentSeams(&closing);
    kolv::KOLVDocument* doc = newDoc();
    item(*doc, "a");
    closing.victim = item(*doc, "b");
    item(*doc, "c");
    // Set last, so that nothing done while making the items can set off the closing.
    closing.document = doc;
    app_->setUpTimers();
    doc->busyCount = -1;
    doc->setAutoRead(true, false);
    closing.calls.clear();
    // Thirty milliseconds are time for three ticks, yet the calls below come from the first alone,
    // at 10 ms: by the next tick the document is gone. Item c is still read, so removing b did not
    // break off the walk.
    kit_.runFor(30);
    // The pass went on with what was left, and the document went at the end of the event.
    EXPECT_EQ(closing.only("cycle"), (std::vector<std::string>{"cycle a 10 1 0", "cycle c 10 1 0"}));
    EXPECT_EQ(app_->countChildren(kolv::kTagDocument), 0);
    kolv::setDocumentSeams(&seams);
}

TEST_F(KolvDocumentTest, TheInitSetsDialogFollowsItsButtonRules) {
    kolv::KOLVDocument* doc = newDoc();
    item(*doc, "a");
    ASSERT_EQ(doc->addInitSet("Last"), 0);
    struct Seen {
        bool addEnabled = false, duplicateEnabled = false, removeEnabled = false;
        std::string edit;
        std::vector<std::string> entries;
        // Starts at -2 because -1 is a real answer, "nothing selected". A capture that never ran
        // cannot then pass for one.
        int selected = -2;
    };
    // Static so that the dialog script can fill them without capturing them. Each is a copy of the
    // controls' state at one moment, since the dialog is closed by the time the checks run.
    static Seen atStart, afterTyping, afterAdd, afterRemove;
    auto capture = [](kit::Window& w, Seen& s) {
        s.addEnabled = w.control(kolv::kInitSetsAdd)->isEnabled();
        s.duplicateEnabled = w.control(kolv::kInitSetsDuplicate)->isEnabled();
        s.removeEnabled = w.control(kolv::kInitSetsRemove)->isEnabled();
        s.edit = w.control(kolv::kInitSetsEdit)->text();
        s.entries = w.control(kolv::kInitSetsList)->entries();
        s.selected = w.control(kolv::kInitSetsList)->selected();
    };
    // Queued now and run inside the onCommand call below, while the dialog is open. It has to end
    // with a click on Done, or the dialog would not close and the command would not return.
    kit_.dialogScript().push(kit::DialogAnswer::actOnModal([capture](kit::Window& w) {
        capture(w, atStart);
        // The typed text takes the place of "Default" in the field: the set added next is called
        // "Test". A name not yet in the list is what enables Add and Duplicate.
        kit::simulate::type(*w.control(kolv::kInitSetsEdit), "Test");
        capture(w, afterTyping);
        kit::simulate::click(*w.control(kolv::kInitSetsAdd));
        capture(w, afterAdd);
        kit::simulate::click(*w.control(kolv::kInitSetsRemove));
        capture(w, afterRemove);
        kit::simulate::click(*w.control(kolv::kInitSetsDone));
    }));
    seams.calls.clear();
    doc->onCommand(kolv::kCmdInitSetEditor, false, false);
    // The first set selected, its name in the edit field: a name that exists adds nothing.
    EXPECT_EQ(atStart.entries, (std::vector<std::string>{"Default", "Last"}));
    EXPECT_EQ(atStart.selected, 0);
    EXPECT_EQ(atStart.edit, "Default");
    EXPECT_FALSE(atStart.addEnabled);
    EXPECT_FALSE(atStart.duplicateEnabled);
    EXPECT_TRUE(atStart.removeEnabled);
    EXPECT_TRUE(afterTyping.addEnabled);
    EXPECT_TRUE(afterTyping.duplicateEnabled);
    // Added right after the selected set, and selected.
    EXPECT_EQ(afterAdd.entries, (std::vector<std::string>{"Default", "Test", "Last"}));
    EXPECT_EQ(afterAdd.selected, 1);
    EXPECT_FALSE(afterAdd.addEnabled) << "the name exists now";
    // Removed: nothing selected, only "Add" can be enabled.
    EXPECT_EQ(afterRemove.entries, (std::vector<std::string>{"Default", "Last"}));
    EXPECT_EQ(afterRemove.selected, -1);
    EXPECT_FALSE(afterRemove.removeEnabled);
    EXPECT_TRUE(afterRemove.addEnabled);
    // Just the item's part in the removal is looked at. The set was dropped from the document's
    // list and from the item's own values as well.
    EXPECT_EQ(seams.only("remove"), (std::vector<std::string>{"remove a Test"}));
    // The Inits submenus were rebuilt from the list.
    const kit::MenuEntry* applyMenu = kit::findMenuEntry(doc->kitWindow()->menuBar(), kolv::kCmdInitTo);
    ASSERT_NE(applyMenu, nullptr);
    // The test calls no rebuildInitMenus here, so the menu's two entries show that the dialog
    // command has done it.
    ASSERT_EQ(applyMenu->children.size(), 2u);
    EXPECT_EQ(applyMenu->children[1].text, "Last");
}

}  // namespace

namespace {

TEST_F(KolvDocumentTest, TheSettingsAndDocumentDialogsAsTheirTablesAnswer) {
    kolv::KOLVDocument* doc = newDoc();
    item(*doc, "a");
    // Builds an answer that selects an entry and presses OK. Both numbers are captured by value,
    // because the answer runs later, when this helper has long returned.
    auto chooseAndOk = [](int listId, int entry) {
        return kit::DialogAnswer::actOnModal([listId, entry](kit::Window& w) {
            kit::simulate::select(*w.control(listId), entry);
            kit::simulate::click(*w.control(kolv::kDialogOk));
        });
    };
    // 116: the kind chosen becomes the default and its name the setting.
    std::uint16_t kind = 1;
    kit_.dialogScript().push(chooseAndOk(kolv::kDefaultInterfaceList, 2));
    EXPECT_TRUE(kolv::runDefaultInterfaceDialog(kind));
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(kolv::readSettingText("I2CBusDriver32", "I2CDEFAULTINTERFACE", "none"), "I2C COM");
    kit_.dialogScript().push(
        kit::DialogAnswer::actOnModal([](kit::Window& w) { kit::simulate::click(*w.control(kolv::kDialogCancel)); }));
    // Cancel reports false and must leave the caller's variable alone, so it still holds the 2
    // chosen before.
    EXPECT_FALSE(kolv::runDefaultInterfaceDialog(kind));
    EXPECT_EQ(kind, 2);

    // 119: the container window, stored for the next start, and the user told so.
    kit_.dialogScript().push(kit::DialogAnswer::actOnModal([](kit::Window& w) {
        kit::simulate::click(*w.control(kolv::kGuiStyleContainer));
        kit::simulate::click(*w.control(kolv::kDialogOk));
    }));
    // The second answer is for the message that follows the dialog. Answers are used in the order
    // they were queued, so it must come after the dialog's own.
    kit_.dialogScript().push(kit::DialogAnswer::pressButton(0));
    kolv::runGuiStyleDialog();
    EXPECT_EQ(kolv::readSettingText("APPLICATION", "USEMULTIDOCGUI", "none"), "yes");
    EXPECT_EQ(kit_.dialogLog().back().message,
              "The changes to the GUI style will be valid when you launch Kolvane the next time...");

    // 115: the list of colour names, the current one preselected.
    doc->setViewMode(false, true);
    static int preselected = -2;
    kit_.dialogScript().push(kit::DialogAnswer::actOnModal([](kit::Window& w) {
        kit::Control* list = w.control(kolv::kColorList);
        preselected = list->selected();
        kit::simulate::select(*list, 1);
        kit::simulate::click(*w.control(kolv::kDialogOk));
    }));
    // Black is at position 0 of the colour list, so the dialog is expected to open with entry 0
    // selected. Choosing entry 1 then makes the change to red visible.
    doc->setBackgroundColorText("black");
    doc->onCommand(kolv::kCmdBackgroundColor, false, false);
    EXPECT_EQ(preselected, 0);
    EXPECT_EQ(doc->freeBackColor, kit::colors::red);

    // 109: "Any Interface" to "I2C COM" in every item.
    seams.calls.clear();
    kit_.dialogScript().push(kit::DialogAnswer::actOnModal([](kit::Window& w) {
        kit::simulate::select(*w.control(kolv::kSwitchFromList), 0);
        // Entry 3 here stands for interface 2, whereas the same name was entry 2 in the default
        // interface list above. Positions in this list are thus not the interface numbers.
        kit::simulate::select(*w.control(kolv::kSwitchToList), 3);
        kit::simulate::click(*w.control(kolv::kDialogOk));
    }));
    doc->onCommand(kolv::kCmdSwitchInterfaces, false, false);
    EXPECT_EQ(seams.only("interface"), (std::vector<std::string>{"interface a 65534 2"}));

    // 122: the open documents and their items; the reference of the chosen one comes back.
    kit_.dialogScript().push(kit::DialogAnswer::actOnModal([](kit::Window& w) {
        kit::simulate::select(*w.control(kolv::kSelectItemList), 0);
        kit::simulate::click(*w.control(kolv::kDialogOk));
    }));
    std::string reference;
    // Called without a document, because the choice goes over all open ones. Here there is one
    // with one item, so entry 0 has to be that item.
    EXPECT_EQ(kolv::KOLVDocument::selectWatchItem(reference), doc->getNthChild(0, kolv::kTagWatch));
    EXPECT_FALSE(reference.empty());
}

}  // namespace

namespace {

TEST_F(KolvDocumentTest, LayoutAsListStacksTheItemsBelowTheToolBarAfterAskingFirst) {
    kolv::KOLVDocument* doc = newDoc();
    doc->setViewMode(false, true);
    kolv::BaseObj* a = item(*doc, "a");
    kolv::BaseObj* b = item(*doc, "b");
    kit_.dialogScript().push(kit::DialogAnswer::pressButton(1));  // "Cancel"
    // A copy of the rectangle, taken before the command, so that the cancelled layout can be
    // compared with it.
    const kolv::LongRect before = a->destRect;
    doc->onCommand(kolv::kCmdLayoutAsList, false, false);
    EXPECT_EQ(a->destRect.top, before.top);
    kit_.dialogScript().push(kit::DialogAnswer::pressButton(0));  // "Ok"
    doc->onCommand(kolv::kCmdLayoutAsList, false, false);
    EXPECT_EQ(kit_.dialogLog().back().message, "Do you really want to layout all items as a list?");
    // Items are first in the graphic view: b, then a.
    EXPECT_EQ(b->destRect.top, doc->toolBarHeight + 10);
    // The items are stacked with one pixel between them. Although a was made first, it ends up
    // below b, as the layout follows the child order.
    EXPECT_EQ(a->destRect.top, b->destRect.bottom + 1);
    EXPECT_EQ(a->destRect.left, 10);
}

}  // namespace

// Script menus of a document: a new menu before Window and Help, the Inits and Help menus keeping
// their own entries first, and a chosen item running the script with its text and then its path.
TEST_F(KolvDocumentTest, UserMenusRunTheDocumentScriptWithTextAndPath) {
    kolv::KOLVDocument* doc = newDoc();
    doc->getOrCreateScript().text = "set x 1";
    ASSERT_NE(doc->kitWindow(), nullptr);
    kit::Window& window = *doc->kitWindow();
    // The later sizes and positions are counted from this number, so the test holds whatever the
    // standard menu bar contains.
    const std::size_t standard = window.menuBar().size();
    EXPECT_EQ(doc->setMenu("Tools", "Read,-,Mode:{Fast,Slow}"), 0);
    const kit::MenuTree& bar = window.menuBar();
    ASSERT_EQ(bar.size(), standard + 1);
    // The bar now has one menu more, with Window and Help as its last two. The new menu in front
    // of them is therefore at the old size minus 2.
    const int tools = static_cast<int>(standard) - 2;
    EXPECT_EQ(bar[static_cast<std::size_t>(tools)].text, "Tools");

    seams.calls.clear();
    // Entries are numbered through the whole menu, submenus included: Read is 0, the separator 1,
    // Mode 2, Fast 3 and Slow 4.
    doc->onCommand(kolv::userMenuItemId(tools, 4), false, false);
    EXPECT_EQ(seams.only("docEvent"), (std::vector<std::string>{"docEvent Slow", "docEvent Tools_Mode_Slow"}));

    // The Inits menu: its four entries keep their commands, the script's follow.
    EXPECT_EQ(doc->setMenu("Inits", "Mine"), 0);
    const kit::MenuTree& inits = window.menuBar()[kolv::kInitsMenuPosition].children;
    // Four entries of its own at 0 to 3, one more at 4, and the script's "Mine" at 5.
    ASSERT_EQ(inits.size(), 6u);
    EXPECT_EQ(inits[0].tag, kolv::kCmdInitSetEditor);
    EXPECT_EQ(inits[2].tag, kolv::kCmdInitTo);
    EXPECT_EQ(inits[5].text, "Mine");
    seams.calls.clear();
    doc->onCommand(inits[5].tag, false, false);
    EXPECT_EQ(seams.only("docEvent"), (std::vector<std::string>{"docEvent Mine", "docEvent Inits_Mine"}));

    // Deleting a menu leaves the standard ones; "Window" is never the script's.
    EXPECT_NE(doc->deleteMenu("Inits"), 0);
    EXPECT_EQ(doc->setMenu("Window", "x"), 0);
    EXPECT_EQ(window.menuBar().size(), standard + 2) << "a user menu of that name, not the Window menu";
    EXPECT_EQ(doc->deleteMenu("Tools"), 0);
    EXPECT_EQ(window.menuBar().size(), standard + 1);
    // With "Tools" gone, the user's "Window" menu has moved up by one into its position. An item's
    // id contains the menu's position, so ids given out before the move would now point to the
    // wrong menu and have to be made anew.
    const kit::MenuEntry& user = window.menuBar()[static_cast<std::size_t>(tools)];
    EXPECT_EQ(user.text, "Window");
    EXPECT_EQ(user.children[0].tag, kolv::userMenuItemId(tools, 0)) << "renumbered for its new place";

    // A script run from a menu that writes to hardware has its mark collected at once, not by an
    // automatic read pass (off here): the next tick reads every document again.
    app_->flags &= ~static_cast<std::uint32_t>(kolv::kObjAppHardwareWrite);
    ASSERT_EQ(doc->autoRead, 0);
    EXPECT_EQ(doc->setMenu("Tools", "MarkWrite"), 0);
    // Looked up by name, because "Tools" was added again after the user's "Window" menu and no
    // longer has its old position.
    const int marking = kolv::findTopMenu(window.menuBar(), "Tools", 0);
    ASSERT_GE(marking, 0);
    doc->onCommand(kolv::userMenuItemId(marking, 0), false, false);
    EXPECT_EQ(doc->flags & kolv::kObjDocHardwareWrite, 0u);
    EXPECT_NE(app_->flags & kolv::kObjAppHardwareWrite, 0u);

    // A menu that cannot be built is refused with its reason, and the bar stays.
    std::string many;
    // Seventy entries, more than the 64 a menu may have. The reason handed back is expected to
    // name that limit.
    for (int i = 0; i < 70; ++i) many += "i,";
    std::string reason;
    EXPECT_NE(doc->setMenu("Tools", many.c_str(), &reason), 0);
    EXPECT_NE(reason.find("64"), std::string::npos) << reason;
    EXPECT_EQ(window.menuBar().size(), standard + 2);
    // "Tools" still has its one entry from before: the new content is turned down before the old
    // is given up. The bar's size fits too, with the user's "Window" and "Tools" on top of the
    // standard menus.
    EXPECT_EQ(window.menuBar()[static_cast<std::size_t>(marking)].children.size(), 1u);
}
