// The caseless compare every name lookup uses: ASCII letters only, bytes unsigned, any locale.
#include "platform/ground/no_case.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string_view>

namespace {

TEST(NoCase, CaselessCompareFoldsOnlyAsciiLettersAndOrdersBytesUnsigned) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    const Case cases[] = {
        {"Tevo.DAL", "tevo.dal", 0},
        {"", "", 0},
        {"abc", "ABD", -1},
        {"ab", "abc", -1},
        {"b", "A", 1},
        {"\xe9", "z", 1},
        {"\xc9", "\xe9", -1},
        {"[", "a", -1},
        {"Document", "document ", -1},
        {"I", "i", 0},
        {"_x", "X", -1},
    };
    // A program with a locale of its own (Qt sets the user's) must not change the answers.
    std::setlocale(LC_ALL, "");
    for (const Case& c : cases) {
        EXPECT_EQ(ground::compareNoCase(c.a, c.b), c.order) << c.a << " " << c.b;
        EXPECT_EQ(ground::compareNoCase(c.b, c.a), -c.order) << c.b << " " << c.a;
        EXPECT_EQ(ground::equalsNoCase(c.a, c.b), c.order == 0) << c.a << " " << c.b;
        EXPECT_EQ(ground::lessNoCase(c.a, c.b), c.order < 0) << c.a << " " << c.b;
        // The stable order agrees off the ties and orders a tie ("I", "i") by its bytes.
        const bool stable = c.order != 0 ? c.order < 0 : std::string_view(c.a) < std::string_view(c.b);
        EXPECT_EQ(ground::lessNoCaseStable(c.a, c.b), stable) << c.a << " " << c.b;
    }
    std::setlocale(LC_ALL, "C");
}

TEST(NoCase, FindsStartsAndEndsWithoutRegardToCase) {
    struct Case {
        const char* haystack;
        const char* needle;
        std::size_t at;
        bool starts;
        bool ends;
    };
    const Case cases[] = {
        {"Volume Left", "left", 7, false, true},
        {"a.DAL", ".dal", 1, false, true},
        {"abc", "", 0, true, true},
        {"", "x", std::string_view::npos, false, false},
        {"ab", "abc", std::string_view::npos, false, false},
        {"\xc9t\xe9", "\xe9", 2, false, true},
        {"\xc9t", "\xe9", std::string_view::npos, false, false},
        {"Gain gain", "GAIN", 0, true, true},
        {"FText1:", "ftext", 0, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ground::findNoCase(c.haystack, c.needle), c.at) << c.haystack << " / " << c.needle;
        EXPECT_EQ(ground::startsWithNoCase(c.haystack, c.needle), c.starts) << c.haystack << " / " << c.needle;
        EXPECT_EQ(ground::endsWithNoCase(c.haystack, c.needle), c.ends) << c.haystack << " / " << c.needle;
    }
    EXPECT_EQ(ground::toLowerAscii("MiXeD \xc9"), "mixed \xc9");
}

}  // namespace
