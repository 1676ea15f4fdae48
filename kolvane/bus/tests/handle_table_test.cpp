// HandleTable: live handles are unique and resolve; released, stale, forged and foreign handles
// are refused.
#include "kolv/handle_table.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {

using ItemTable = kolv::HandleTable<int, kolv::HandleKind::WatchItem>;
using InstanceTable = kolv::HandleTable<int, kolv::HandleKind::PlotInstance>;

TEST(HandleTable, LiveHandlesAreUniqueNonZeroAndResolve) {
    ItemTable table;
    std::vector<int> objects(1000);
    std::vector<kolv::Handle> handles;
    std::set<kolv::Handle> seen;
    // By reference, because the table is given addresses: a copy would hand it the same
    // short-lived variable each time.
    for (int& object : objects) {
        const kolv::Handle h = table.add(&object);
        ASSERT_NE(h, kolv::NULL_HANDLE);
        EXPECT_TRUE(seen.insert(h).second) << "handle reused while live: " << h;
        handles.push_back(h);
    }
    EXPECT_EQ(table.size(), objects.size());
    for (std::size_t i = 0; i < objects.size(); ++i) {
        EXPECT_EQ(table.lookup(handles[i]), &objects[i]);
        // The kind can be read from the handle alone, without the table.
        EXPECT_EQ(kolv::handleKindOf(handles[i]), static_cast<unsigned>(kolv::HandleKind::WatchItem));
    }
    EXPECT_EQ(table.add(nullptr), kolv::NULL_HANDLE);
    EXPECT_EQ(table.lookup(kolv::NULL_HANDLE), nullptr);
}

// release returns the stored pointer, which tells the caller whether this call ended the handle:
// the object the first time, null afterwards.
TEST(HandleTable, ReleasedAndStaleHandlesAreRefused) {
    ItemTable table;
    int first = 1;
    int second = 2;
    const kolv::Handle old = table.add(&first);
    EXPECT_EQ(table.release(old), &first);
    EXPECT_EQ(table.lookup(old), nullptr);
    EXPECT_EQ(table.release(old), nullptr);  // a second release is refused too
    EXPECT_EQ(table.size(), 0u);

    // The slot is used again, but the old handle stays dead.
    const kolv::Handle fresh = table.add(&second);
    EXPECT_NE(fresh, old);
    EXPECT_EQ(table.lookup(old), nullptr);
    EXPECT_EQ(table.release(old), nullptr);
    EXPECT_EQ(table.lookup(fresh), &second);
}

// Only one object is live at a time, so a slot is freed and taken again until its generations run
// out. From then on new handles must come from elsewhere, because a repeat would bring an old
// handle back to life.
TEST(HandleTable, HandlesNeverComeBackAfterTheGenerationIsUsedUp) {
    ItemTable table;
    int object = 0;
    std::set<kolv::Handle> released;
    // Far more add/release cycles than one slot has generations.
    for (int i = 0; i < 3 * static_cast<int>(kolv::HANDLE_GENERATION_MAX); ++i) {
        const kolv::Handle h = table.add(&object);
        ASSERT_NE(h, kolv::NULL_HANDLE);
        EXPECT_TRUE(released.insert(h).second) << "released handle issued again: " << h;
        ASSERT_EQ(table.release(h), &object);
    }
    int live = 1;
    // Puts a live entry in the table before the old handles are tried, so that one wrongly
    // matching its slot would show.
    const kolv::Handle current = table.add(&live);
    for (kolv::Handle h : released) {
        ASSERT_EQ(table.lookup(h), nullptr) << h;
    }
    EXPECT_EQ(table.lookup(current), &live);
}

TEST(HandleTable, ExhaustedTableRefusesNewHandlesUntilASlotIsFreedOrRetired) {
    // The third argument limits the table to two slots.
    kolv::HandleTable<int, kolv::HandleKind::MemoryBlock, 2> table;
    int a = 1;
    int b = 2;
    const kolv::Handle ha = table.add(&a);
    const kolv::Handle hb = table.add(&b);
    ASSERT_NE(ha, kolv::NULL_HANDLE);
    ASSERT_NE(hb, kolv::NULL_HANDLE);
    EXPECT_EQ(table.add(&a), kolv::NULL_HANDLE);  // both slots are live

    // Use up every generation of both slots; then the table starts over rather than running dry,
    // and the handles live at that moment keep working.
    std::set<kolv::Handle> issued{ha, hb};
    ASSERT_EQ(table.release(ha), &a);
    // hb stays live, so only the slot freed by ha turns over. ha used one of its generations,
    // which leaves HANDLE_GENERATION_MAX - 1 new handles: if the maximum were 3, rounds 0 and 1
    // must be new and round 2 may repeat. Twice the maximum carries the loop well past that point.
    for (std::uint32_t i = 0; i < 2 * kolv::HANDLE_GENERATION_MAX; ++i) {
        const kolv::Handle h = table.add(&a);
        ASSERT_NE(h, kolv::NULL_HANDLE) << "round " << i;
        if (i < kolv::HANDLE_GENERATION_MAX - 1) {
            EXPECT_TRUE(issued.insert(h).second) << "issued again before the slot ran out: " << h;
        }
        // Checked in each round, so also in the one where the other slot starts over.
        EXPECT_EQ(table.lookup(hb), &b);
        ASSERT_EQ(table.release(h), &a);
    }
}

TEST(HandleTable, ForgedHandlesAreRefused) {
    ItemTable table;
    int object = 0;
    const kolv::Handle h = table.add(&object);
    // Clears the bits below HANDLE_KIND_SHIFT and keeps the kind, so the forged last-slot handle
    // has the right kind and must be refused for its slot.
    const std::uint32_t kindBits = h & ~((1u << kolv::HANDLE_KIND_SHIFT) - 1);
    const kolv::Handle forged[] = {
        0xFFFFFFFFu,
        0x00000001u,                                                           // kind 0
        h ^ (1u << kolv::HANDLE_INDEX_BITS),                                   // another generation of the live slot
        h + 1,                                                                 // a slot that was never handed out
        kindBits | kolv::HANDLE_INDEX_MASK,                                    // the last slot of the table
        static_cast<kolv::Handle>(reinterpret_cast<std::uintptr_t>(&object)),  // a pointer cut to 32 bits
    };
    for (kolv::Handle f : forged) {
        // The cut pointer depends on where the object lies and could by chance equal the real
        // handle.
        if (f == h) {
            continue;
        }
        EXPECT_EQ(table.lookup(f), nullptr) << std::hex << f;
        EXPECT_EQ(table.release(f), nullptr) << std::hex << f;
    }
    EXPECT_EQ(table.lookup(h), &object);
    // Still one entry: no forged release removed the live object.
    EXPECT_EQ(table.size(), 1u);
}

// Both handles are the first of their table, so the kind is all that tells them apart. Without
// that check, instances.release(itemHandle) would remove the instance, and the last lookup would
// fail.
TEST(HandleTable, HandlesOfAnotherKindAreRefused) {
    ItemTable items;
    InstanceTable instances;
    int item = 1;
    int instance = 2;
    const kolv::Handle itemHandle = items.add(&item);
    const kolv::Handle instanceHandle = instances.add(&instance);  // same slot and generation
    EXPECT_NE(itemHandle, instanceHandle);
    EXPECT_EQ(instances.lookup(itemHandle), nullptr);
    EXPECT_EQ(instances.release(itemHandle), nullptr);
    EXPECT_EQ(items.lookup(instanceHandle), nullptr);
    EXPECT_EQ(items.lookup(itemHandle), &item);
    EXPECT_EQ(instances.lookup(instanceHandle), &instance);
}

TEST(HandleTable, ThreadsAddLookUpAndReleaseConcurrently) {
    ItemTable table;
    constexpr int THREADS = 4;
    constexpr int ROUNDS = 2000;
    std::vector<std::thread> threads;
    // One counter per thread, each written by its own thread only, so they need no lock; they are
    // read after the joins.
    std::vector<int> failures(THREADS, 0);
    for (int t = 0; t < THREADS; ++t) {
        // t is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&table, &failures, t] {
            std::vector<int> objects(8);
            for (int round = 0; round < ROUNDS; ++round) {
                std::vector<kolv::Handle> handles;
                for (int& object : objects) {
                    handles.push_back(table.add(&object));
                }
                for (std::size_t i = 0; i < objects.size(); ++i) {
                    failures[t] += table.lookup(handles[i]) != &objects[i];
                    failures[t] += table.release(handles[i]) != &objects[i];
                    // Another thread may already have taken the freed slot, and the old handle
                    // must still give null, not that thread's object.
                    failures[t] += table.lookup(handles[i]) != nullptr;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < THREADS; ++t) {
        EXPECT_EQ(failures[t], 0) << "thread " << t;
    }
    // 4 threads × 2000 rounds × 8 objects make 64000 adds, each matched by a release, so a lost
    // update would leave the count off zero.
    EXPECT_EQ(table.size(), 0u);
}

}  // namespace
