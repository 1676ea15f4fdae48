// Property lists: the entry step with brace groups, and key lookup.
#include "kolvane/framework/lexkit/property_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Splits lists with nextListToken and looks up values with findListValue, checking the results
// against literal lists. This helper collects entries until a call takes no characters, so an
// empty entry stops it just as the end of the list does; list is its own copy of the view, and the
// caller's stays put.
std::vector<std::string> tokens(std::string_view list, char separator) {
    std::vector<std::string> out;
    std::string token;
    while (kolv::nextListToken(list, separator, token) > 0) out.push_back(token);
    return out;
}

TEST(PropertyList, EntriesSplitOutsideBracesAndEndAtALineFeed) {
    EXPECT_EQ(tokens("  a:1 , labels:{on,off},b", ','), (std::vector<std::string>{"a:1", "labels:{on,off}", "b"}));
    EXPECT_EQ(tokens("x:{a,{b,c}},y", ','), (std::vector<std::string>{"x:{a,{b,c}}", "y"}));
    // The line feed is not stepped over, so c and d are never reached.
    EXPECT_EQ(tokens("a,b\nc,d", ','), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(tokens("a,,b", ','), (std::vector<std::string>{"a"}));
    EXPECT_EQ(tokens("  one   two  ", ' '), (std::vector<std::string>{"one", "two"}));
    // The depth never returns to 0, so the comma does not split.
    EXPECT_EQ(tokens("x:{unclosed,rest", ','), (std::vector<std::string>{"x:{unclosed,rest"}));
}

TEST(PropertyList, ValuesByKeyWithoutCase) {
    // Covers a blank before a group, text behind one, an entry with an empty key and one without a
    // colon.
    const std::string list = "labels: {on,off}, length:60,Color:{1,2}x , :novalue, nokey, lightColor:  7";
    struct Case {
        const char* key;
        std::optional<std::string> value;
    } cases[] = {
        {"labels", "on,off"},    {"LENGTH", "60"},   {"color", "1,2x"},         {"lightcolor", "7"},
        {"nokey", std::nullopt}, {"", std::nullopt}, {"missing", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(kolv::findListValue(list, c.key), c.value) << c.key;
    // An empty entry ends the search; a brace without its partner stays.
    EXPECT_EQ(kolv::findListValue("a:1,,b:2", "b"), std::nullopt);
    EXPECT_EQ(kolv::findListValue("a:{open", "a"), "{open");
    // Long entries and keys are taken whole.
    const std::string longValue(5000, 'v');
    // Keys are compared whole, so 300 letters k do not match "key".
    EXPECT_EQ(kolv::findListValue(std::string(300, 'k') + ":x,key:" + longValue, "key"), longValue);
}

}  // namespace
