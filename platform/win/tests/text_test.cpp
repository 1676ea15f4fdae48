// The caseless compare every name lookup uses: ASCII letters only, bytes unsigned, any locale.
#include "platform/win/text.h"

#include <gtest/gtest.h>

#include <clocale>

namespace {

TEST(Text, CaselessCompareFoldsOnlyAsciiLettersAndOrdersBytesUnsigned) {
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
        EXPECT_EQ(win::compareNoCase(c.a, c.b), c.order) << c.a << " " << c.b;
        EXPECT_EQ(win::compareNoCase(c.b, c.a), -c.order) << c.b << " " << c.a;
        EXPECT_EQ(win::equalsNoCase(c.a, c.b), c.order == 0) << c.a << " " << c.b;
    }
    std::setlocale(LC_ALL, "C");
}

}  // namespace
