// Value texts: a table of texts stored into records (format, number format, text, clamp, expected
// result and bytes), the texts of values, field numbers and the boolean words.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kolvane/items/model/value_text.h"
#include "kolvane/items/tests/record_helpers.h"

using namespace itemstest;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Checks the conversions between texts and item values in both directions, without a window. The
// storing table gives each case a fresh record holding the bytes in before, converts the text into
// it and compares the whole buffer with after, so a refused text must also leave the bytes alone.
// Strings and missing buffers have tests of their own, as they follow other rules for empty text
// and allocation. The remaining tests turn values into their four text forms and read field
// numbers and boolean words. Bytes are listed lowest first: 0xDEADBEEF is EF BE AD DE.
struct StoreCase {
    const char* label;
    std::uint32_t format;
    // Decides how a fraction is stored in the kDefault cases: 4 gives a fixpoint number, 3 the
    // bits of a float.
    std::int16_t numberFormat;
    const char* text;
    // Decides what becomes of a number too big for a byte: 300 is stored as 0xFF when set,
    // otherwise as its low byte 0x2C. The negative enumeration and the 64-bit cases are limited
    // even when it is false.
    bool clamp;
    // 1 when the text was stored, 0 when it was refused.
    int result;
    Bytes before;
    Bytes after;
    // Counts from fromField, not from field 0: in the array 10 to 12, element 2 is the last one
    // and 3 is refused. A single value has only element 0.
    std::int32_t element = 0;
    // Both ends belong to the range, so 10 and 12 make three elements, and the default 0 and 0
    // makes one.
    std::uint32_t fromField = 0, toField = 0;
};

TEST(TextToValue, StoresAsTheFormatSays) {
    // No byte here is 0 or 1, so a refused case that stored its "1" after all would show in the
    // comparison.
    const Bytes four = {0x11, 0x22, 0x33, 0x44};
    // The text 0.25 as fixpoint is 0.25 * 2^31 = 0x20000000, and as a float it is 0x3E800000; both
    // end up in the same four bytes.
    const StoreCase cases[] = {
        {"signed 16 from 0xFFFF", kSigned16, 4, "0xFFFF", false, 1, {0, 0}, {0xFF, 0xFF}},
        {"fixpoint 0.25", kDefault, 4, "0.25", true, 1, {0, 0, 0, 0}, {0, 0, 0, 0x20}},
        {"float view 0.25", kDefault, 3, "0.25", true, 1, {0, 0, 0, 0}, {0, 0, 0x80, 0x3E}},
        {"octal 010", kDefault, 4, "010", true, 1, {0, 0, 0, 0}, {8, 0, 0, 0}},
        {"hex", kUnsigned32, 4, "0xDEADBEEF", false, 1, {0, 0, 0, 0}, {0xEF, 0xBE, 0xAD, 0xDE}},
        {"Yes", kUnsigned8, 4, "Yes", true, 1, {0}, {1}},
        {"OFF", kUnsigned8, 4, "OFF", true, 1, {7}, {0}},
        {"other word fails", kUnsigned8, 4, "maybe", true, 0, {7}, {7}},
        {"empty text fails", kUnsigned8, 4, "", true, 0, {7}, {7}},
        {"null text fails", kUnsigned8, 4, nullptr, true, 0, {7}, {7}},
        {"enumeration clamped", kEnum5, 4, "7", true, 1, {0, 0, 0, 0}, {4, 0, 0, 0}},
        {"enumeration negative", kEnum5, 4, "-2", false, 1, {3, 0, 0, 0}, {0, 0, 0, 0}},
        {"enumeration of no values", kEnum0, 4, "3", true, 1, {9, 0, 0, 0}, {0, 0, 0, 0}},
        {"byte clamped", kUnsigned8, 4, "300", true, 1, {0}, {0xFF}},
        {"byte not clamped keeps low byte", kUnsigned8, 4, "300", false, 1, {0}, {0x2C}},
        {"64-bit saturates",
         kSigned64,
         4,
         "1.0e30",
         false,
         1,
         Bytes(8, 0),
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
        {"64-bit negative saturates", kSigned64, 4, "-1.0e30", false, 1, Bytes(8, 0), {0, 0, 0, 0, 0, 0, 0, 0x80}},
        {"double", kDouble, 4, "2.5", true, 1, Bytes(8, 0), {0, 0, 0, 0, 0, 0, 4, 0x40}},
        {"double from integer text", kDouble, 4, "-2", true, 1, Bytes(8, 0), {0, 0, 0, 0, 0, 0, 0, 0xC0}},
        {"action refuses", kAction, 4, "1", true, 0, {5}, {5}},
        {"width 0 refused", 0x01000004, 4, "1", true, 0, four, four},
        {"width over 64 refused", 0x01004104, 4, "1", true, 0, four, four},
        {"9 bytes per element refused", 0x01002009, 4, "1", true, 0, four, four},
        {"0 bytes per element refused", 0x01002000, 4, "1", true, 0, four, four},
        {"float view of 2 bytes refused", kSigned16, 3, "1.5", true, 0, {1, 2}, {1, 2}},
        {"picture refused", 0x06001001, 4, "1", true, 0, four, four},
        {"element past a single value", kUnsigned8, 4, "5", true, 0, {1, 2}, {1, 2}, 1},
        {"negative element", kUnsigned8, 4, "5", true, 0, {1}, {1}, -1},
        {"array element", kByteArray, 4, "0x7F", true, 1, {1, 2, 3}, {1, 2, 0x7F}, 2, 10, 12},
        {"past the array", kByteArray, 4, "0x7F", true, 0, {1, 2, 3}, {1, 2, 3}, 3, 10, 12},
    };
    for (const StoreCase& c : cases) {
        SCOPED_TRACE(c.label);
        TestRecord t(c.format, c.before, c.numberFormat);
        t.r.display.displayElement = c.element;
        t.r.item.fromField = c.fromField;
        t.r.item.toField = c.toField;
        EXPECT_EQ(kolv::textToValue(c.text, &t.r, c.clamp), c.result);
        EXPECT_EQ(t.buffer, c.after);
    }
}

TEST(TextToValue, NullBufferAndRecordAreRefused) {
    // The empty byte list leaves the record without a value buffer. A number is then refused,
    // while a string gets a buffer made for it.
    TestRecord t(kUnsigned8, {});
    EXPECT_EQ(kolv::textToValue("1", &t.r, true), 0);
    EXPECT_EQ(kolv::textToValue("1", nullptr, true), 0);
}

TEST(TextToValue, StringsAreCutToTheStringBufferSize) {
    // Filled with x so that the end of the string can only come from a terminator the call writes.
    TestRecord t(kString, std::vector<std::uint8_t>(kolv::kStringValueSize, 'x'));
    EXPECT_EQ(kolv::textToValue("hello", &t.r, true), 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(t.buffer.data()), "hello");

    // Has to stay longer than the string buffer, or nothing would be cut. One byte of the buffer
    // is kept for the terminator.
    const std::string longText(1000, 'a');
    EXPECT_EQ(kolv::textToValue(longText.c_str(), &t.r, true), 1);
    EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(t.buffer.data())), kolv::kStringValueSize - 1);

    // Empty text is a valid string, although it is refused for a number.
    EXPECT_EQ(kolv::textToValue("", &t.r, true), 1);
    EXPECT_EQ(t.buffer[0], 0);

    // Without a buffer the host makes one of the full size.
    TestRecord none(kString, {});
    EXPECT_EQ(kolv::textToValue(longText.c_str(), &none.r, true), 1);
    // Stops the test here on null, since the next line reads the string.
    ASSERT_NE(none.r.item.value, nullptr);
    EXPECT_EQ(std::strlen(static_cast<const char*>(none.r.item.value)), kolv::kStringValueSize - 1);
    // The buffer made by the call is left to the caller, who releases it with free.
    std::free(none.r.item.value);
}

TEST(ValueToTexts, GivesEveryForm) {
    struct Case {
        std::uint32_t format;
        std::int64_t value;
        // The single form reads the low 32 bits as a float: 0x40000000 is 2.0, while the fixpoint
        // form of the same value is 2^30 / 2^31 = 0.5. The hex form of 0x123456789 also keeps only
        // the low 32 bits, but its decimal form keeps them all.
        const char *decimal, *hex, *fixpoint, *single;
    } const cases[] = {
        {kDefault, 0x40000000, "1073741824", "0x40000000", "0.50000", "2.000000"},
        {0x01000C02, 0xABC, "      2748", "0xabc", "2748.00000", "0.000000"},
        {kEnum5, 3, "         3", "0x0003", "         3", "0.000000"},
        {0x01000004, 0x123456789LL, "4886718345", "0x23456789", "4886718345.00000", "0.000000"},
        {kSigned64, -1, "        -1", "0xffffffff", "-1.00000", "nan"},
    };
    for (const Case& c : cases) {
        std::string d, h, f, s;
        kolv::valueToTexts(c.format, c.value, &d, &h, &f, &s);
        SCOPED_TRACE(h);
        // Leading blanks are stripped on both sides, so the padding is checked only by the minimum
        // of 10 characters below.
        EXPECT_EQ(d.substr(d.find_first_not_of(' ')),
                  std::string(c.decimal).substr(std::string(c.decimal).find_first_not_of(' ')));
        EXPECT_GE(d.size(), 10u);
        EXPECT_EQ(h, c.hex);
        EXPECT_EQ(f, c.fixpoint);
        // C libraries spell a NaN differently, for example with a sign, so any spelling counts as
        // nan.
        EXPECT_EQ(s.find("nan") != std::string::npos ? std::string("nan") : s, c.single);
    }
    // Null buffers are skipped.
    std::string h;
    kolv::valueToTexts(kDefault, 1, nullptr, &h, nullptr, nullptr);
    EXPECT_EQ(h, "0x00000001");
}

TEST(FieldAndBooleanTexts, FollowTheirRules) {
    std::uint32_t n = 0;
    // A leading 0 makes the number octal.
    EXPECT_EQ(kolv::parseFieldNumber("010", kDefault, kDefault, &n), 1);
    EXPECT_EQ(n, 8u);
    EXPECT_EQ(kolv::parseFieldNumber("0xFFFFFFFF", kDefault, kDefault, &n), 1);
    EXPECT_EQ(n, 0xFFFFFFFFu);
    // With an integer Info format a fraction scales by the item's own fraction bits.
    EXPECT_EQ(kolv::parseFieldNumber("0.5", kDefault, kSigned16, &n), 1);
    EXPECT_EQ(n, 0x4000u);
    // Not an integer format: the number before the full stop.
    EXPECT_EQ(kolv::parseFieldNumber("3.5", kDouble, kSigned16, &n), 1);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(kolv::parseFieldNumber("on", kDefault, kDefault, &n), 1);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(kolv::parseFieldNumber("symbol", kDefault, kDefault, &n), 0);

    std::int32_t b = 5;
    EXPECT_EQ(kolv::parseBooleanText("TRUE", &b), 1);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(kolv::parseBooleanText("No", &b), 1);
    EXPECT_EQ(b, 0);
    // A number is passed on as it is, not reduced to 1.
    EXPECT_EQ(kolv::parseBooleanText("12", &b), 1);
    EXPECT_EQ(b, 12);
    // A word that is not known still writes to the target: -1 replaces the earlier 12.
    EXPECT_EQ(kolv::parseBooleanText("maybe", &b), 0);
    EXPECT_EQ(b, -1);
    // Without a target the result is 1 even for a word that fails with one.
    EXPECT_EQ(kolv::parseBooleanText("maybe", nullptr), 1);
}

}  // namespace
