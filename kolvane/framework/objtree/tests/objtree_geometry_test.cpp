// LongRect edges and ObjectList growth, positions, index tracking and extra words.
#include <gtest/gtest.h>

#include <vector>

#include "kolvane/framework/objtree/base_obj.h"
#include "kolvane/framework/objtree/long_rect.h"
#include "kolvane/framework/objtree/object_list.h"

namespace kolv {
namespace {

// Checks the edge rules of LongRect and the bookkeeping of ObjectList, mostly through small tables
// of cases. Two rectangles that only touch do not intersect, while a point on an edge is inside,
// and the tests hold both rules in place. The list tests follow 1-based positions, the index that
// a tracking list writes into its objects, and the extra word stored beside each entry. This
// helper builds a rectangle in left, top, right, bottom order with the empty flag cleared.
LongRect rect(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
    LongRect r;
    lrectSet(&r, left, top, right, bottom);
    return r;
}

// Four different values are used so that swapped arguments would show.
TEST(LongRectTest, SetTakesLeftTopRightBottomAndClearsEmpty) {
    LongRect r;
    EXPECT_EQ(r.empty, 1);
    lrectSet(&r, 1, 2, 3, 4);
    EXPECT_EQ(r.left, 1);
    EXPECT_EQ(r.top, 2);
    EXPECT_EQ(r.right, 3);
    EXPECT_EQ(r.bottom, 4);
    EXPECT_EQ(r.empty, 0);
    lrectSetEmpty(&r);
    EXPECT_EQ(r.empty, 1);
    EXPECT_EQ(r.top | r.left | r.bottom | r.right, 0);
}

// An overlap needs the larger start to be strictly below the smaller end. A rectangle from 5 to 5
// therefore misses even though it lies within 0 to 10.
TEST(LongRectTest, IntersectUsesOpenIntervals) {
    struct Case {
        LongRect a, b;
        bool hit;
        LongRect expected;
    };
    const std::vector<Case> cases = {
        {rect(0, 0, 10, 10), rect(5, 5, 15, 15), true, rect(5, 5, 10, 10)},
        {rect(0, 0, 10, 10), rect(10, 0, 20, 10), false, {}},            // touching on the right edge
        {rect(0, 0, 10, 10), rect(0, 10, 10, 20), false, {}},            // touching on the bottom edge
        {rect(0, 0, 10, 10), rect(2, 2, 3, 3), true, rect(2, 2, 3, 3)},  // contained
        {rect(0, 0, 10, 10), rect(20, 20, 30, 30), false, {}},
        {rect(0, 0, 10, 10), rect(5, 5, 5, 8), false, {}},  // zero width
    };
    for (const Case& c : cases) {
        // Starts out as a non-empty rectangle, so a miss passes only if the call itself sets the
        // empty flag.
        LongRect out = rect(99, 99, 100, 100);
        EXPECT_EQ(lrectIntersect(&out, &c.a, &c.b), c.hit);
        // Swapped operands must give the same answer, and a null result pointer asks for the
        // answer alone.
        EXPECT_EQ(lrectIntersect(nullptr, &c.b, &c.a), c.hit);
        if (c.hit) {
            EXPECT_EQ(out.left, c.expected.left);
            EXPECT_EQ(out.top, c.expected.top);
            EXPECT_EQ(out.right, c.expected.right);
            EXPECT_EQ(out.bottom, c.expected.bottom);
            EXPECT_EQ(out.empty, 0);
        } else {
            EXPECT_EQ(out.empty, 1);
        }
    }
}

// Only the coordinates count here, so a caller that cares about the empty flag has to test it
// first.
TEST(LongRectTest, IntersectIgnoresEmptyFlags) {
    LongRect a = rect(0, 0, 10, 10);
    LongRect b = rect(5, 5, 15, 15);
    b.empty = 1;
    EXPECT_TRUE(lrectIntersect(nullptr, &a, &b));
}

TEST(LongRectTest, OverlapSpan) {
    std::int32_t lo = -1, hi = -1;
    EXPECT_TRUE(lrectOverlapSpan(0, 10, 5, 20, &lo, &hi));
    EXPECT_EQ(lo, 5);
    EXPECT_EQ(hi, 10);
    EXPECT_FALSE(lrectOverlapSpan(0, 10, 10, 20, &lo, &hi));
    EXPECT_FALSE(lrectOverlapSpan(0, 10, 11, 20, nullptr, nullptr));
}

// Both edges belong to the rectangle, so a point on the border of two touching rows is in both;
// the row band test in selection.cpp excludes the bottom edge for that reason.
TEST(LongRectTest, PointsOnEdgesAreInside) {
    const LongRect r = rect(10, 20, 30, 40);
    struct Case {
        std::int16_t v, h;
        bool inside;
    };
    const std::vector<Case> cases = {
        {20, 10, true},  {40, 30, true},  {20, 30, true}, {40, 10, true},  {30, 20, true},
        {19, 10, false}, {41, 30, false}, {20, 9, false}, {20, 31, false},
    };
    for (const Case& c : cases) EXPECT_EQ(lrectHasPoint(&r, kit::Point{c.v, c.h}), c.inside) << c.v << "," << c.h;
    LongRect empty;
    // The empty flag does count for points, unlike for intersections.
    EXPECT_FALSE(lrectHasPoint(&empty, kit::Point{0, 0}));
}

// Coordinates are cut to the 16-bit range of -32768 to 32767 instead of wrapping: 70000 becomes
// 32767, and 32767 itself is unchanged.
TEST(LongRectTest, ToRctClampsAndKeepsEmpty) {
    kit::Rect out{1, 2, 3, 4};
    LongRect big = rect(-100000, -40000, 70000, 32767);
    lrectToRct(&big, &out);
    EXPECT_EQ(out.left, -32768);
    EXPECT_EQ(out.top, -32768);
    EXPECT_EQ(out.right, 32767);
    EXPECT_EQ(out.bottom, 32767);

    LongRect empty;
    lrectToRct(&empty, &out);
    // The combined bits are 0 only if all four fields are, so the values left by the conversion
    // before must have been overwritten.
    EXPECT_EQ(out.top | out.left | out.bottom | out.right, 0);

    LongRect plain = rect(1, 2, 3, 4);
    lrectToRct(&plain, &out);
    EXPECT_EQ(out.left, 1);
    EXPECT_EQ(out.top, 2);
    EXPECT_EQ(out.right, 3);
    EXPECT_EQ(out.bottom, 4);
}

// ---------------------------------------------------------------------------------------------

struct ObjectListFixture : ::testing::Test {
    // The fixture owns the objects, so they outlive the lists local to a test body, which only
    // point to them.
    std::vector<std::unique_ptr<BaseObj>> objects;
    BaseObj* make() {
        objects.push_back(std::make_unique<BaseObj>());
        return objects.back().get();
    }
};

// The list grows as soon as it is full, not at the next append: the 16th entry takes it to 32 and
// the 32nd to 48.
TEST_F(ObjectListFixture, GrowsBy16AndRenumbersOnRemoval) {
    ObjectList list;
    list.enableIndexTracking();
    EXPECT_EQ(list.capacity(), 16);
    std::vector<BaseObj*> added;
    for (int i = 1; i <= 16; ++i) {
        added.push_back(make());
        EXPECT_EQ(list.append(added.back()), i);
    }
    EXPECT_EQ(list.capacity(), 32);  // grew when the 16th entry filled it
    for (int i = 17; i <= 33; ++i) list.append(added.emplace_back(make()));
    EXPECT_EQ(list.count(), 33);
    EXPECT_EQ(list.capacity(), 48);

    EXPECT_EQ(list.removeAt(1), 1);
    EXPECT_EQ(added[0]->index(), -1);
    // The vector counts from 0 and the list from 1, and the first object is gone, so the shifts
    // cancel and position pos holds added[pos].
    for (std::int32_t pos = 1; pos <= list.count(); ++pos) {
        EXPECT_EQ(list.at(pos), added[pos]);
        EXPECT_EQ(added[pos]->index(), pos);
    }
    EXPECT_EQ(list.at(0), nullptr);
    EXPECT_EQ(list.at(list.count() + 1), nullptr);
    EXPECT_EQ(list.removeAt(0), 0);
    EXPECT_EQ(list.removeAt(list.count() + 1), 0);
}

// Positions 1 to count + 1 are accepted. With three entries 5 is out of range, and a rejected
// insert returns -1 and leaves both the list and the object's index alone.
TEST_F(ObjectListFixture, InsertAtPositionsAndRejects) {
    ObjectList list;
    list.enableIndexTracking();
    BaseObj* a = make();
    BaseObj* b = make();
    BaseObj* c = make();
    BaseObj* d = make();
    EXPECT_EQ(list.insertAt(a, 1), 1);
    EXPECT_EQ(list.insertAt(c, 2), 2);  // count + 1 appends
    EXPECT_EQ(list.insertAt(b, 2), 2);  // moves c up
    EXPECT_EQ(list.insertAt(d, 5), -1);
    EXPECT_EQ(list.insertAt(d, 0), -1);
    EXPECT_EQ(list.insertAt(nullptr, 1), -1);
    EXPECT_EQ(list.append(nullptr), -1);
    EXPECT_EQ(list.count(), 3);
    EXPECT_EQ(a->index(), 1);
    EXPECT_EQ(b->index(), 2);
    EXPECT_EQ(c->index(), 3);
    EXPECT_EQ(d->index(), -1);
    EXPECT_EQ(list.find(c), 3);
    EXPECT_EQ(list.find(d), 0);
}

// An object can be in its parent's child list and in a selection list at once. Only the child list
// may write the index, since select() uses it as a position among the siblings. Turning tracking
// on numbers the entries already present.
TEST_F(ObjectListFixture, TrackingNumbersPresentEntriesAndOffListLeavesIndexes) {
    ObjectList untracked;
    BaseObj* a = make();
    BaseObj* b = make();
    untracked.append(a);
    untracked.append(b);
    EXPECT_EQ(b->index(), -1);  // a selection list does not touch indexes
    untracked.enableIndexTracking();
    EXPECT_EQ(a->index(), 1);
    EXPECT_EQ(b->index(), 2);
    untracked.clear();
    EXPECT_EQ(a->index(), -1);
    EXPECT_EQ(b->index(), -1);
    EXPECT_EQ(untracked.count(), 0);
    EXPECT_EQ(untracked.capacity(), 16);
}

// Lives outside the test because the callback captures nothing; the test clears it first so that
// earlier contents cannot count.
std::vector<ObjectList::ExtraWord> gFreedExtras;

TEST_F(ObjectListFixture, FreeCallbackReleasesNonZeroExtras) {
    gFreedExtras.clear();
    {
        ObjectList list;
        list.setFreeExtra([](ObjectList::ExtraWord w) { gFreedExtras.push_back(w); });
        for (int i = 0; i < 4; ++i) list.append(make());
        EXPECT_EQ(list.extraAt(1), 0u);
        list.setExtra(1, 11);
        list.setExtra(3, 33);
        list.setExtra(4, 44);
        // Only four entries exist, so the word is refused, and 55 never reaches the callback.
        EXPECT_FALSE(list.setExtra(5, 55));
        list.removeAt(2);  // extra 0: nothing to free
        EXPECT_TRUE(gFreedExtras.empty());
        list.removeAt(1);
        EXPECT_EQ(gFreedExtras, std::vector<ObjectList::ExtraWord>{11});
        EXPECT_EQ(list.extraAt(1), 33u);  // moved down with its object
        // Clearing releases the remaining words in list order, 33 before 44.
        list.clear();
        EXPECT_EQ(gFreedExtras, (std::vector<ObjectList::ExtraWord>{11, 33, 44}));
        list.append(make());
        list.setExtra(1, 77);
    }  // the destructor releases what is left
    EXPECT_EQ(gFreedExtras.back(), 77u);
}

}  // namespace
}  // namespace kolv
