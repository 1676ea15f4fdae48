// A watch item's tree walks through the fixture library: the read intervals of the automatic read
// on the program's millisecond counter, the back-off of failed items, read-all of inactive items,
// the fast-read count, the init-set walks with their priorities and the values they refuse, named
// events under their guard, interface switching and search by name.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kolvane/bus/bus_state.h"
#include "kolvane/bus/interface.h"
#include "kolvane/framework/app/kolv_app.h"
#include "kolvane/framework/document/document_seams.h"
#include "kolvane/framework/document/kolv_document.h"
#include "kolvane/framework/document/program_state.h"
#include "kolvane/items/displays/items_state.h"
#include "kolvane/items/model/display_value.h"
#include "kolvane/items/tests/watch_fixture.h"

namespace {

using itemstest::LibraryTest;

// Each test gets a document of its own and builds its items in code through add; the library's
// log, kept by the base fixture, then shows what reached the library. Interfaces, seams and
// program state are shared by the whole program, so what a test changes there must be set up or
// put back around it.
class ItemWalks : public LibraryTest {
protected:
    void SetUp() override {
        load();
        kolv::busState().interfaces[kolv::kLptKind] = std::make_unique<kolv::I2CDummy>();
        kolv::busState().dummyInterface = std::make_unique<kolv::I2CDummy>();
        // Taken before the install, because the install may replace the current seams and TearDown
        // has to hand the earlier ones back.
        previous_ = &kolv::documentSeams();
        kolv::installDocumentSeams();
        document = std::make_unique<kolv::KOLVDocument>();
        // The fast-read test overwrites this program-wide setting, so the value found here is kept
        // for TearDown.
        fastReads_ = kolv::programState().fastReads;
    }
    void TearDown() override {
        // The document goes while the seams it was made with are still installed; only then do the
        // earlier ones return.
        document.reset();
        kolv::setDocumentSeams(previous_);
        kolv::programState().fastReads = fastReads_;
        // The tests move the program's counter by hand, as far as 109999 in the interval table;
        // the next test starts again from 0.
        kolv::programState().milliseconds = 0;
    }
    // An item of the document (or under a parent), laid out, of the read mode.
    kolv::WatchObj* add(const char* name, std::int16_t readMode, kolv::BaseObj* parent = nullptr) {
        // Nothing in the tests deletes the item: after insertChild it belongs to the tree of the
        // parent or the document, and the returned pointer is good only as long as that tree.
        auto* i = new kolv::WatchObj;
        i->setName(name);
        EXPECT_EQ((parent ? parent : document.get())->insertChild(i, kolv::kInsertLast, nullptr), 0);
        EXPECT_EQ(i->setWatchType("Watch Integer"), 0);
        // Both the chosen and the used kind point to the slot that SetUp filled with a dummy
        // interface.
        i->usedInterfaceKind = i->interfaceKind = kolv::kLptKind;
        i->readMode = readMode;
        i->active = 1;
        i->flags |= kolv::kObjHasFrame;
        return i;
    }
    // Counts the logged read calls for one name. The loop stops at log->count, so setting that to
    // 0 before a step makes the next count cover that step alone; items to be told apart need
    // different names.
    int readsOf(const char* name) const {
        int n = 0;
        for (int i = 0; i < log->count; ++i) n += log->calls[i].op == 'r' && std::string(log->calls[i].name) == name;
        return n;
    }
    // Keeps the order of the log, so a comparison with a list checks the order of the writes as
    // well as their values.
    std::vector<std::int64_t> writtenValues() const {
        std::vector<std::int64_t> out;
        for (int i = 0; i < log->count; ++i)
            if (log->calls[i].op == 'w') out.push_back(log->calls[i].value);
        return out;
    }
    // An init entry of the item for the set.
    static void entry(kolv::WatchObj& item, kolv::InitSetName* set, std::uint16_t priority, const char* text,
                      std::uint16_t flags = kolv::INIT_SEND_ON_INIT) {
        // Zeroed memory gives the entry a null next, which is what ends the list once it is hung
        // on.
        auto* e = static_cast<kolv::InitEntry*>(std::calloc(1, sizeof(kolv::InitEntry)));
        e->flags = flags;
        e->priority = priority;
        e->valueText = kolv::copyText(text);
        e->initSet = set;
        // Walks the links rather than the entries, so an empty list needs no case of its own: the
        // entry is stored in whichever link is null. Entries thus keep the order in which they
        // were added.
        kolv::InitEntry** tail = &item.initEntries;
        while (*tail) tail = &(*tail)->next;
        *tail = e;
    }

    std::unique_ptr<kolv::KOLVDocument> document;
    kolv::DocumentSeams* previous_ = nullptr;
    std::int16_t fastReads_ = 8;
};

// Drives autoReadCycle with chosen times instead of waiting, so both sides of each limit can be
// tested to the millisecond.
TEST_F(ItemWalks, ReadIntervalsOfTheReadModesAndTheBackOffOfFailedItems) {
    kolv::WatchObj* item = add("item", 2);
    item->userSpeed = 1000;
    struct Row {
        std::int16_t mode;
        std::uint32_t since;  // milliseconds since the last access
        int reads;
    };
    // An interval must be exceeded, not just reached; on request only when forced.
    const Row rows[] = {
        {2, 3000, 0}, {2, 3001, 1}, {3, 200, 0},   {3, 201, 1},   {4, 10, 1},
        {5, 1000, 0}, {5, 1001, 1}, {1, 99999, 0}, {0, 99999, 0}, {9, 99999, 0},
    };
    for (const Row& r : rows) {
        item->readMode = r.mode;
        // Set anew for each row, so a read in one row cannot shift the next. With since = 3001 the
        // pass runs at 13001, one past the 3000 ms of mode 2, and reads; with 3000 it does not.
        item->lastAccessTime = 10000;
        kolv::programState().milliseconds = 10000 + r.since;
        log->count = 0;
        item->autoReadCycle(kolv::programState().milliseconds, 1, 0);
        EXPECT_EQ(readsOf("item"), std::min(r.reads, 1)) << r.mode << " after " << r.since;
    }
    kolv::WatchObj* quick = item;
    quick->readMode = 3;
    log->count = 0;

    // A failed quick item waits 5000 ms; with continueOnError it keeps its 200 ms.
    fail('r', 1234, "gone");
    // Moves the program's counter and the time handed to the pass together, so both give the same
    // now.
    auto cycleAt = [&](std::uint32_t now) {
        kolv::programState().milliseconds = now;
        quick->autoReadCycle(now, 1, 0);
    };
    // 1000 ms before the first pass, well over the 200 ms of mode 3, so that pass reads, fails and
    // marks the value invalid.
    quick->lastAccessTime = 19000;
    cycleAt(20000);
    ASSERT_NE(quick->record.item.valueFormat & kolv::VF_INVALID, 0u);
    ASSERT_EQ(readsOf("item"), 1);
    // 201 ms after the failed read would do for a healthy quick item; 25000 is exactly 5000 ms
    // after it and still not enough. Only 25001 exceeds the limit.
    cycleAt(20201);
    cycleAt(25000);
    EXPECT_EQ(readsOf("item"), 1);
    cycleAt(25001);
    EXPECT_EQ(readsOf("item"), 2);
    quick->continueOnError = 1;
    // 201 ms after the read at 25001: enough again, although the item still fails.
    cycleAt(25202);
    EXPECT_EQ(readsOf("item"), 3);
    fail('r', 0);
}

// Three items that the automatic read leaves alone for different reasons, an inactive one, one of
// mode 0 and one on request, meet read-all, which treats each of them differently.
TEST_F(ItemWalks, InactiveItemsAreReadOnlyByReadAllWithFlag0x200) {
    kolv::WatchObj* idle = add("idle", 3);
    kolv::WatchObj* never = add("never", 0);
    kolv::WatchObj* request = add("request", 1);
    idle->active = 0;
    idle->lastAccessTime = 100;
    request->lastAccessTime = 100;
    log->count = 0;
    // 99900 ms have passed, far more than the 200 ms of mode 3, so only active = 0 can hold the
    // read back.
    idle->autoReadCycle(100000, 1, 0);
    EXPECT_EQ(readsOf("idle"), 0);
    document->busyCount = -1;
    document->readAllWatchItems(false);
    EXPECT_EQ(readsOf("idle"), 1);
    EXPECT_EQ(readsOf("request"), 1) << "on request: read once by read-all";
    EXPECT_EQ(readsOf("never"), 0);
    // The log holds the flags as the library saw them during the call. The item's own record is
    // looked at only afterwards, when the inactive flag must be gone again.
    for (int i = 0; i < log->count; ++i) {
        if (std::string(log->calls[i].name) == "idle") {
            EXPECT_NE(log->calls[i].accessFlags & kolv::ACC_INACTIVE, 0u);
        }
        if (std::string(log->calls[i].name) == "request") {
            EXPECT_EQ(log->calls[i].accessFlags & kolv::ACC_INACTIVE, 0u);
        }
    }
    EXPECT_EQ(idle->record.item.accessFlags & kolv::ACC_INACTIVE, 0u) << "for that read only";
    (void)never;
}

TEST_F(ItemWalks, FastItemsReadUpToTheFastReadCountAndABadCountReadsOnce) {
    kolv::WatchObj* fast = add("fast", 4);
    document->autoRead = 1;
    struct Row {
        std::int16_t setting;
        int reads;
    };
    // One pass repeats the read as often as the setting says, 3 giving three reads; 0 and -5 still
    // give one, so a bad setting never stops a fast item altogether.
    for (const Row& r : {Row{8, 8}, Row{3, 3}, Row{0, 1}, Row{-5, 1}}) {
        kolv::programState().fastReads = r.setting;
        log->count = 0;
        fast->autoReadCycle(5000, 1, 0);
        EXPECT_EQ(readsOf("fast"), r.reads) << r.setting;
    }
    // With the automatic read off only the first read of the pass runs; read-all reads once.
    kolv::programState().fastReads = 8;
    document->autoRead = 0;
    log->count = 0;
    fast->autoReadCycle(6000, 1, 0);
    EXPECT_EQ(readsOf("fast"), 1);
    log->count = 0;
    // The last argument, 0 in the other calls, marks the pass as read-all; the fast-read count of
    // 8 then plays no part.
    fast->autoReadCycle(1, 1, 1);
    EXPECT_EQ(readsOf("fast"), 1);
}

// The items are added out of priority order, so the expected list can only come from sorting by
// priority and not from the order in the tree.
TEST_F(ItemWalks, ApplyingWritesByPriorityAndSkipsTextsThatDoNotConvert) {
    kolv::InitSetName* set = document->findOrAddInitSet("Startup");
    kolv::WatchObj* five = add("five", 1);
    kolv::WatchObj* zero = add("zero", 1);
    kolv::WatchObj* nine = add("nine", 1);
    // Same priority as its parent: the parent's 9 is written first, then the child's 7.
    kolv::WatchObj* child = add("child", 1, nine);
    kolv::WatchObj* bad = add("bad", 1);
    entry(*five, set, 5, "0x5");
    entry(*zero, set, 0, "0x0");
    entry(*nine, set, 9, "0x9");
    entry(*child, set, 9, "0x7");
    entry(*bad, set, 3, "not a number");
    // A value that would stand out as 0x44 in the log if an entry that does not convert fell back
    // to sending what the item holds.
    kolv::DisplayValue::setInt64(&bad->record, 0, 0x44);
    document->busyCount = -1;
    log->count = 0;
    ASSERT_EQ(document->applyInits(set), 0);
    EXPECT_EQ(writtenValues(), (std::vector<std::int64_t>{0, 5, 9, 7}));
    EXPECT_EQ(kolv::DisplayValue::getInt64(&bad->record, 0), 0x44) << "the old value is not sent";

    // writeInitSet for one priority leaves the others.
    log->count = 0;
    // The entries have priorities 0 and 5, so a call for 3 finds nothing to write in either item.
    zero->writeInitSet(set, 3);
    five->writeInitSet(set, 3);
    EXPECT_TRUE(writtenValues().empty());
}

TEST_F(ItemWalks, UpdatingTakesTheValueButKeepsDontUpdateAndInvalidValues) {
    kolv::InitSetName* set = document->findOrAddInitSet("Startup");
    kolv::WatchObj* kept = add("kept", 1);
    kolv::WatchObj* taken = add("taken", 1);
    kolv::WatchObj* failed = add("failed", 1);
    entry(*kept, set, 0, "0x1", kolv::INIT_DONT_UPDATE);
    entry(*taken, set, 0, "0x1");
    entry(*failed, set, 0, "0x1");
    // All three items hold 0x22 while their entries say 0x1, so a text that was replaced can be
    // told from one that was kept.
    kolv::DisplayValue::setInt64(&kept->record, 0, 0x22);
    kolv::DisplayValue::setInt64(&taken->record, 0, 0x22);
    kolv::DisplayValue::setInt64(&failed->record, 0, 0x22);
    failed->record.item.valueFormat |= kolv::VF_INVALID;
    document->busyCount = -1;
    ASSERT_EQ(document->updateInits(set), 0);
    EXPECT_STREQ(kept->initEntries->valueText, "0x1");
    EXPECT_STREQ(failed->initEntries->valueText, "0x1") << "a value that could not be read means nothing";
    std::string now;
    // Compared with the item's own text rather than a literal, so the test does not depend on the
    // number format; the last check makes sure that this text really differs from the old one.
    taken->getValueText(now);
    EXPECT_EQ(std::string(taken->initEntries->valueText), now);
    EXPECT_NE(now, "0x1");
}

TEST_F(ItemWalks, DuplicatingAndRemovingSetsCopyAndDropTheEntries) {
    kolv::InitSetName* source = document->findOrAddInitSet("Default");
    kolv::WatchObj* with = add("with", 1);
    kolv::WatchObj* without = add("without", 1);
    entry(*with, source, 4, "0x3", kolv::INIT_SEND_ON_INIT | kolv::INIT_DONT_UPDATE);
    ASSERT_EQ(document->duplicateInitSet("Default", "Test"), 0);
    kolv::InitSetName* test = document->findInitSet("Test");
    ASSERT_EQ(document->initSetAt(1), test) << "right after its source";
    ASSERT_NE(with->initEntries->next, nullptr);
    const kolv::InitEntry* copy = with->initEntries->next;
    EXPECT_EQ(copy->initSet, test);
    EXPECT_EQ(copy->priority, 4);
    EXPECT_EQ(copy->flags, kolv::INIT_SEND_ON_INIT | kolv::INIT_DONT_UPDATE);
    EXPECT_STREQ(copy->valueText, "0x3");
    // The copy needs a text of its own, since removing the source set below drops the source entry
    // together with its text.
    EXPECT_NE(copy->valueText, with->initEntries->valueText);
    EXPECT_EQ(without->initEntries, nullptr) << "no entry in the source, none in the copy";
    ASSERT_EQ(document->removeInitSet("Default"), 0);
    ASSERT_NE(with->initEntries, nullptr);
    // The source's entry was the head of the list, so its removal must move the head on to the
    // copy.
    EXPECT_EQ(with->initEntries->initSet, test);
    EXPECT_EQ(with->initEntries->next, nullptr);
}

TEST_F(ItemWalks, InterfacesSearchAndDeactivation) {
    kolv::WatchObj* a = add("MasterGain", 1);
    kolv::WatchObj* b = add("trim", 1, a);
    // The parent keeps kLptKind, so the two items start from different kinds. 65534 switches both
    // of them to 2, whatever they had; the later call for kind 0 then finds no item left to
    // change.
    b->interfaceKind = 0;
    document->replaceInterfaces(65534, 2, false);
    EXPECT_EQ(a->interfaceKind, 2);
    EXPECT_EQ(b->usedInterfaceKind, 2);
    document->replaceInterfaces(0, 3, false);
    EXPECT_EQ(b->interfaceKind, 2) << "only items of the kind given";
    EXPECT_EQ(document->findItemByName("trim"), b);
    EXPECT_EQ(document->findItemByName("Trim"), nullptr) << "case counts";

    // Static, so the results outlive one run of the test; that is why the list is cleared before
    // it is used.
    static struct : kolv::ItemUpwardCalls {
        std::vector<std::string> found;
        void findAddResult(kolv::BaseObj*, const char*, const char* name, kolv::WatchObj*,
                           std::int16_t where) override {
            found.push_back(std::string(name) + ":" + std::to_string(where));
        }
    } results;
    std::vector<std::string>& found = results.found;
    found.clear();
    // The call returns the receiver installed before, which is put back once both searches are
    // done.
    kolv::ItemUpwardCalls* before = kolv::setItemUpwardCalls(&results);
    kolv::BaseObj findWindow;
    // The first flag makes case count: without it "gain" is found inside "MasterGain", with it
    // nothing matches. The result carries the place of the match as a number, here 1.
    document->findTextInItems("gain", false, false, &findWindow);
    EXPECT_EQ(found, (std::vector<std::string>{"MasterGain:1"}));
    found.clear();
    document->findTextInItems("gain", true, false, &findWindow);
    EXPECT_TRUE(found.empty());
    kolv::setItemUpwardCalls(before);

    // Reaches the nested item too, not just the document's direct children.
    document->deactivateAllWatchItems();
    EXPECT_EQ(a->active, 0);
    EXPECT_EQ(b->active, 0);
}

}  // namespace
