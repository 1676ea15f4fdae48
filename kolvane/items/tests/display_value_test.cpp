// Display values: element reads and writes, ranges and sign extension as a table, and the step
// range narrowed by the display states.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "kolvane/items/model/display_value.h"
#include "kolvane/items/tests/record_helpers.h"

using namespace itemstest;
using Bytes = std::vector<std::uint8_t>;
namespace dv = kolv::DisplayValue;

namespace {

// Every row runs both getters on the same bytes, so a format must suit the integer and the
// floating-point view at once. Bytes are little-endian: for "signed 12", 00 08 is 0x0800, whose
// bit 11 is the sign, giving -2048. Rows with no readable element expect 0 from both getters.
TEST(DisplayValue, ReadsElements) {
    struct Case {
        const char* label;
        std::uint32_t format;
        // With 3, only the floating-point getter reinterprets the bits: 00 00 C0 3F reads as 1.5
        // there, while the integer getter still returns the raw 0x3FC00000.
        std::int16_t numberFormat;
        Bytes bytes;
        std::int32_t index;
        // For the "double" row this is 0, although the buffer holds 2.5: the integer getter does
        // not convert a double.
        std::int64_t asInt;
        double asDouble;
    } const cases[] = {
        {"unsigned 32", kUnsigned32, 4, {0xFF, 0xFF, 0xFF, 0xFF}, 0, 4294967295LL, 4294967295.0},
        {"signed 12", kSigned12, 4, {0x00, 0x08}, 0, -2048, -2048},
        {"signed 32", kDefault, 4, {0xFF, 0xFF, 0xFF, 0xFF}, 0, -1, -1},
        {"float view", kDefault, 3, {0, 0, 0xC0, 0x3F}, 0, 0x3FC00000, 1.5},
        {"enumeration ignores the index", kEnum5, 4, {3, 0, 0, 0}, 7, 3, 3},
        {"double", kDouble, 4, {0, 0, 0, 0, 0, 0, 4, 0x40}, 0, 0, 2.5},
        {"15 bytes per element read as 8", 0x0100400F, 4, Bytes(15, 0x01), 0, 0x0101010101010101LL,
         static_cast<double>(0x0101010101010101ULL)},
        {"element outside a single value", kUnsigned8, 4, {9, 9}, 1, 0, 0},
        {"negative element", kUnsigned8, 4, {9}, -1, 0, 0},
        {"no buffer", kUnsigned8, 4, {}, 0, 0, 0},
        {"string kind", kString, 4, {'1', 0}, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TestRecord t(c.format, c.bytes, c.numberFormat);
        EXPECT_EQ(dv::getInt64(&t.r, c.index), c.asInt);
        EXPECT_DOUBLE_EQ(dv::getDouble(&t.r, c.index), c.asDouble);
    }
}

TEST(DisplayValue, WritesElements) {
    struct Case {
        const char* label;
        std::uint32_t format;
        std::int16_t numberFormat;
        bool viaDouble;
        // Held as a double so that one column serves both setters; the integer rows cast it back
        // without loss. 1e300 would not survive that cast, so it goes through setDouble.
        double value;
        std::int32_t index;
        // Where a write should end in 0 or be refused, most rows start from other bytes:
        // "enumeration below" goes from 2 to 0, which tells clamping from no write.
        Bytes before, after;
    } const cases[] = {
        {"enumeration above", kEnum5, 4, false, 9, 0, {0, 0, 0, 0}, {4, 0, 0, 0}},
        {"enumeration below", kEnum5, 4, false, -3, 0, {2, 0, 0, 0}, {0, 0, 0, 0}},
        {"enumeration of no values", kEnum0, 4, false, 5, 0, {2, 0, 0, 0}, {0, 0, 0, 0}},
        {"double 2.9 on a byte", kUnsigned8, 4, true, 2.9, 0, {0}, {2}},
        {"double -1.5 on a byte", kUnsigned8, 4, true, -1.5, 0, {0}, {0xFF}},
        {"float view 1.5", kUnsigned32, 3, true, 1.5, 0, {0, 0, 0, 0}, {0, 0, 0xC0, 0x3F}},
        {"huge double saturates",
         kSigned64,
         4,
         true,
         1e300,
         0,
         Bytes(8, 0),
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
        {"integer element 1 of an array", kByteArray, 4, false, 0x1FF, 1, {0, 0}, {0, 0xFF}},
        {"outside the elements", kUnsigned8, 4, false, 5, 1, {0, 0}, {0, 0}},
        {"9 bytes per element", 0x01004009, 4, false, 5, 0, Bytes(9, 0), Bytes(9, 0)},
        {"float view of one byte", kUnsigned8, 3, true, 1.5, 0, {7}, {7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TestRecord t(c.format, c.before, c.numberFormat);
        t.r.item.fromField = 0;
        t.r.item.toField = 1;
        if (c.viaDouble) {
            // Takes no index, so these rows all use element 0. Fractions are cut toward zero: 2.9
            // stores 2, and -1.5 stores -1, the byte 0xFF.
            dv::setDouble(&t.r, c.value);
        } else {
            // An integer too large for its element keeps its low bits: 0x1FF in a byte leaves
            // 0xFF.
            dv::setInt64(&t.r, c.index, static_cast<std::int64_t>(c.value));
        }
        // Comparing the whole buffer also catches a write that spills into a neighbouring element.
        EXPECT_EQ(t.buffer, c.after);
    }
}

TEST(DisplayValue, RangesAndSignExtension) {
    struct Case {
        std::uint32_t format;
        std::int16_t numberFormat;
        // The -1 in the float view's minimum is lost to rounding, as doubles near 1.7e307 lie much
        // further apart than 1.
        double minimum, maximum;
    } const cases[] = {
        {kSigned16, 4, -32768, 32767},
        {kUnsigned8, 4, 0, 255},
        {kEnum5, 4, 0, 4},
        {kEnum0, 4, 0, 0},
        {kDouble, 4, -1.7e307, 1.7e307},
        {kDefault, 3, -1.7e307 - 1, 1.7e307},
        {0x01000001, 4, 0, 255},
        {kString, 4, 0, 1.0},
        {kString | 0x80, 4, -1.0, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        TestRecord t(c.format, {0, 0, 0, 0}, c.numberFormat);
        EXPECT_DOUBLE_EQ(dv::typeMinimum(&t.r), c.minimum);
        EXPECT_DOUBLE_EQ(dv::typeMaximum(&t.r), c.maximum);
    }
    TestRecord s12(kSigned12, {0, 0});
    // Bit 11 is set, so 0x800 becomes 0x800 - 0x1000 = -2048; 0x7FF has it clear and stays.
    EXPECT_EQ(dv::signExtend(&s12.r, 0x800), -2048);
    EXPECT_EQ(dv::signExtend(&s12.r, 0x7FF), 0x7FF);
    // Without a record there is no width to extend from, so the value comes back unchanged.
    EXPECT_EQ(dv::signExtend(nullptr, 0x800), 0x800);
    TestRecord w0(0x01000004, {0, 0, 0, 0});
    // Bit 31 is set, yet the value must stay positive; extending from 32 bits would give
    // -2147483648.
    EXPECT_EQ(dv::signExtend(&w0.r, 0x80000000LL), 0x80000000LL);
    TestRecord w64(kSigned64, Bytes(8, 0));
    EXPECT_EQ(dv::signExtend(&w64.r, 12345), 12345);
    TestRecord w200(0x0100C808, Bytes(8, 0));
    EXPECT_EQ(dv::signExtend(&w200.r, -7), -7);
}

TEST(DisplayValue, StepRangeFollowsTheState) {
    TestRecord t(kSigned16, {0, 0});
    // Starting both at 1, which is neither expected bound, exposes a call that leaves them
    // unwritten.
    double lo = 1, hi = 1;
    dv::getStepRange(&t.r, &lo, &hi);
    EXPECT_EQ(lo, -32768);
    EXPECT_EQ(hi, 32767);

    // Three choices step through the indices 0 to 2, not 1 to 3.
    kolv::ChoiceStateHead choice{kolv::kStateRadio, 3};
    t.r.display.displayState = &choice;
    dv::getStepRange(&t.r, &lo, &hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 2);

    kolv::ScrollStateHead bar{kolv::kStateScrollbar, -10, 100};
    t.r.display.displayState = &bar;
    dv::getStepRange(&t.r, &lo, &hi);
    EXPECT_EQ(lo, -10);
    EXPECT_EQ(hi, 100);
    // A bar without a range of its own leaves the type's.
    bar.scrollMaximum = bar.scrollMinimum;
    dv::getStepRange(&t.r, &lo, &hi);
    EXPECT_EQ(lo, -32768);
    // The bar is declared after the record and destroyed before it, so the pointer is cleared
    // while its target still exists.
    t.r.display.displayState = nullptr;
}

}  // namespace
