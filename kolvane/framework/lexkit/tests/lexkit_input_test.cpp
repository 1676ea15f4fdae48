// Tests of the kit's input side: the text buffer, token values, the two read buffers with
// push-back, includes, the conditional stack and the name texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "kolvane/framework/lexkit/lexer.h"
#include "kolvane/framework/lexkit/text_buffer.h"

namespace kolv {
namespace {

// A lexer that only gives bytes: the input tests drive getChar and unget directly.
class ByteLexer : public Lexer {
public:
    // Gives one byte as an integer token of kind 1; a nonzero read code is returned with no token.
    std::uint16_t nextToken(std::unique_ptr<TokenValue>* token) override {
        std::uint8_t c = 0;
        const std::uint16_t result = readByte(&c);
        if (result != 0) {
            return result;
        }
        *token = std::make_unique<TokenValue>();
        (*token)->setInteger(c, 1);
        return 0;
    }
    using Lexer::matchLiteral;
    using Lexer::matchLiteralNoCase;
};

class LexkitInput : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together give each test its own directory, also when tests run
        // in parallel processes.
        dir_ =
            std::filesystem::temp_directory_path() / ("lexkit_" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string file(const std::string& name, const std::string& bytes) {
        const std::string path = (dir_ / name).string();
        // Binary mode keeps the bytes as given, so file sizes match the buffer arithmetic in the
        // tests.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // The byte at position i of the pattern files.
    static char patternByte(std::size_t i) { return static_cast<char>('A' + (i * 7 + i / 2048) % 26); }
    // The letters repeat every 26 bytes, and i / 2048 shifts them by one in each further block of
    // 2048. Byte 0 is 'A' and byte 2048 is 'L', so a reader that gave the first buffer again would
    // be noticed.
    static std::string pattern(std::size_t size) {
        std::string bytes(size, ' ');
        for (std::size_t i = 0; i < size; ++i) {
            bytes[i] = patternByte(i);
        }
        return bytes;
    }
    std::filesystem::path dir_;
};

// Reads up to the first nonzero code and stores it in endCode, which must not be null. That code
// need not be the end of the data: the end of an include would stop it as well.
std::string readAll(Lexer& lexer, std::uint16_t* endCode) {
    std::string bytes;
    std::uint8_t c = 0;
    std::uint16_t result = 0;
    while ((result = lexer.getChar(&c)) == 0) {
        bytes += static_cast<char>(c);
    }
    *endCode = result;
    return bytes;
}

TEST(LexkitTextBuffer, GrowthAndLimit) {
    TextBuffer buffer;
    EXPECT_EQ(buffer.capacity(), 2048u);
    std::string out;
    // An empty buffer gives no string, and the result says so.
    EXPECT_FALSE(buffer.toString(&out));
    // 2047 characters fit without growth; the next one makes 2048 and the capacity goes to 2048 +
    // 1024 = 3072.
    for (int i = 0; i < 2047; ++i) {
        ASSERT_EQ(buffer.append('x'), 0);
    }
    EXPECT_EQ(buffer.capacity(), 2048u);
    ASSERT_EQ(buffer.append('y'), 0);  // now full: grows by half
    EXPECT_EQ(buffer.capacity(), 3072u);
    ASSERT_EQ(buffer.append(std::string(5000, 'z')), 0);
    EXPECT_GT(buffer.capacity(), buffer.length());
    ASSERT_TRUE(buffer.toString(&out));
    EXPECT_EQ(out, std::string(2047, 'x') + "y" + std::string(5000, 'z'));

    TextBuffer bounded(4096);
    EXPECT_EQ(bounded.append(std::string(4000, 'a')), 0);
    // 4000 + 200 is 4200, above the bound of 4096, so the whole text is refused with 101 and no
    // part of it is added.
    EXPECT_EQ(bounded.append(std::string(200, 'b')), 101);
    EXPECT_EQ(bounded.length(), 4000u);  // a refused append leaves the text as it was
    std::uint16_t result = 0;
    // Adds single characters until one is refused. The checks leave open at which length that
    // happens, as long as it is within the bound.
    while ((result = bounded.append('c')) == 0) {}
    EXPECT_NE(result, 0);
    EXPECT_LE(bounded.length(), 4096u);
}

TEST(LexkitTokenValue, ValueTexts) {
    TokenValue token;
    // An empty string leaves the token without a value, and -1 is the integer given when there is
    // no number to read.
    token.setString("", 3);
    EXPECT_EQ(token.valueType(), TokenValue::kNone);
    EXPECT_EQ(token.valueAsInteger(), -1);
    token.setString("123abc", 3);
    EXPECT_EQ(token.valueType(), TokenValue::kString);
    // Leading digits are enough: "123abc" gives 123, while "abc" gives -1.
    EXPECT_EQ(token.valueAsInteger(), 123);
    token.setString("abc", 3);
    EXPECT_EQ(token.valueAsInteger(), -1);
    token.setDouble(2.75, 4);
    // Doubles are written with six decimals, and reading one as an integer drops the fraction, so
    // 2.75 gives 2.
    EXPECT_EQ(token.valueText(), "2.750000");
    EXPECT_EQ(token.valueAsInteger(), 2);
    token.setInteger(-7, 5);
    EXPECT_EQ(token.valueText(), "-7");
    EXPECT_EQ(token.valueFlag(), 1);
    std::string text = "value";
    // The value is added in parentheses behind the text already there.
    token.appendValue(text);
    EXPECT_EQ(text, "value(-7)");
    token.setString(std::string(100, 's'), 3);
    text.clear();
    token.appendValue(text);
    // Of the 100 characters only the first 64 are added.
    EXPECT_EQ(text, "(" + std::string(64, 's') + ")");
}

// The file fills one buffer of 2048 bytes exactly, so the end shows up only when the next refill
// finds nothing.
TEST_F(LexkitInput, FileOfExactlyOneBuffer) {
    ByteLexer lexer;
    ASSERT_EQ(lexer.openFile(file("one.txt", pattern(2048))), 0);
    std::uint16_t end = 0;
    EXPECT_EQ(readAll(lexer, &end), pattern(2048));
    EXPECT_EQ(end, 103);              // the second refill reads nothing
    EXPECT_EQ(lexer.unget(2048), 0);  // the first buffer's bytes can still be pushed back
    EXPECT_EQ(readAll(lexer, &end), pattern(2048));
}

TEST_F(LexkitInput, PushBackAcrossOneBufferBoundary) {
    ByteLexer lexer;
    ASSERT_EQ(lexer.openFile(file("two.txt", pattern(2049))), 0);
    std::uint16_t end = 0;
    ASSERT_EQ(readAll(lexer, &end), pattern(2049));
    EXPECT_EQ(end, 103);
    // One byte into the second buffer: two bytes back reach into the first.
    ASSERT_EQ(lexer.unget(2), 0);
    // From position 2049 two bytes back is 2047, so this reads one byte from each side of the
    // boundary.
    EXPECT_EQ(readAll(lexer, &end), pattern(2049).substr(2047));
    // More than one buffer behind: nothing moves, and that is no error.
    EXPECT_EQ(lexer.unget(2050), 0);
    EXPECT_EQ(readAll(lexer, &end), "");
    // Back across the boundary once, then no further.
    ASSERT_EQ(lexer.unget(3), 0);
    EXPECT_EQ(lexer.unget(2046), 0);
    std::uint8_t c = 0;
    ASSERT_EQ(lexer.getChar(&c), 0);
    EXPECT_EQ(static_cast<char>(c), patternByte(0));
    EXPECT_EQ(lexer.unget(2), 0);  // would leave the first buffer: stays
    ASSERT_EQ(lexer.getChar(&c), 0);
    EXPECT_EQ(static_cast<char>(c), patternByte(1));
}

TEST_F(LexkitInput, LongFileAndMatchLiteral) {
    const std::string bytes = pattern(5000);
    ByteLexer lexer;
    ASSERT_EQ(lexer.openFile(file("long.txt", bytes)), 0);
    std::uint8_t c = 0;
    for (int i = 0; i < 4100; ++i) {
        ASSERT_EQ(lexer.getChar(&c), 0);
    }
    // Goes back from 4100 to 4090, so the 20 bytes matched next run to 4109 and cross the boundary
    // at 4096.
    ASSERT_EQ(lexer.unget(10), 0);
    EXPECT_TRUE(lexer.matchLiteral(bytes.substr(4090, 20)));        // re-read across the boundary
    EXPECT_FALSE(lexer.matchLiteral(bytes.substr(4110, 5) + "!"));  // a mismatch puts everything back
    std::string lower = bytes.substr(4110, 4);
    // The pattern holds capital letters alone, so this shift gives their small forms.
    for (char& ch : lower) {
        ch = static_cast<char>(ch - 'A' + 'a');
    }
    EXPECT_TRUE(lexer.matchLiteralNoCase(lower));
    ASSERT_EQ(lexer.getChar(&c), 0);
    // The failed match put the position back to 4110, and the four letters matched without case
    // bring it to 4114.
    EXPECT_EQ(static_cast<char>(c), bytes[4114]);
}

TEST_F(LexkitInput, NulByteEndsTheData) {
    ByteLexer lexer;
    // The length 5 is given explicitly; without it the string would end at the NUL and the file
    // would lack the bytes that must not be read.
    ASSERT_EQ(lexer.openFile(file("nul.txt", std::string("ab\0cd", 5))), 0);
    std::uint16_t end = 0;
    EXPECT_EQ(readAll(lexer, &end), "ab");
    EXPECT_EQ(end, 103);
    ASSERT_EQ(lexer.openBuffer(std::string_view("xy\0z", 4)), 0);
    EXPECT_EQ(readAll(lexer, &end), "xy");
}

TEST_F(LexkitInput, IncludeEndsOnceThenTheOuterSourceContinues) {
    ByteLexer lexer;
    EXPECT_EQ(lexer.fileName(), "no file open");
    const std::string include = file("inc.txt", "xy");
    ASSERT_EQ(lexer.openBuffer("AB"), 0);
    std::uint8_t c = 0;
    ASSERT_EQ(lexer.getChar(&c), 0);
    // An empty name is accepted and opens nothing, which is why one <91> appears in the text read
    // below.
    EXPECT_EQ(lexer.pushInclude(""), 0);
    EXPECT_EQ(lexer.pushInclude((dir_ / "missing.txt").string()), 2);  // nothing changes
    ASSERT_EQ(lexer.pushInclude(include), 0);
    EXPECT_EQ(lexer.fileName(), "inc.txt");
    std::string read;
    std::uint16_t result = 0;
    // Five reads cover it all: x, y, the code 91 once for the end of the include, then B from the
    // outer buffer and 103 for its end.
    for (int i = 0; i < 5; ++i) {
        result = lexer.getChar(&c);
        read += result == 0 ? std::string(1, static_cast<char>(c)) : "<" + std::to_string(result) + ">";
    }
    EXPECT_EQ(read, "xy<91>B<103>");

    // Includes of includes are bounded.
    ASSERT_EQ(lexer.openBuffer("z"), 0);
    std::uint16_t nested = 0;
    // The bound of 1000 ends the loop even if no include is refused; the exact nesting limit is
    // not checked.
    for (int i = 0; i < 1000 && nested == 0; ++i) {
        nested = lexer.pushInclude(include);
    }
    EXPECT_EQ(nested, 5238);
}

// ByteLexer sets no name table, so 99 gets the fallback text, while the negative element kinds
// have fixed names.
TEST(LexkitLexer, NameTexts) {
    ByteLexer lexer;
    EXPECT_EQ(lexer.tokenText(nullptr), "no token");
    TokenValue unknown;
    EXPECT_EQ(lexer.tokenText(&unknown), "UNKNOWN TOKEN");
    EXPECT_EQ(lexer.tokenName(-4), "sentinelToken");
    EXPECT_EQ(lexer.tokenName(-2), "productionToken");
    EXPECT_EQ(lexer.tokenName(-1), "emptyToken");
    EXPECT_EQ(lexer.tokenName(0), "UNKNOWN TOKEN");
    EXPECT_EQ(lexer.tokenName(99), "no tokenInfo for tokenID 99");
}

TEST(LexkitLexer, ConditionalStack) {
    ByteLexer lexer;
    // With no conditional open, closing and switching to the alternative have their own error
    // codes, and an unknown command gives 100.
    EXPECT_EQ(lexer.conditional(kCondClose), 5239);
    EXPECT_EQ(lexer.conditional(kCondAlternative), 5240);
    EXPECT_EQ(lexer.conditional(9), 100);
    ASSERT_EQ(lexer.conditional(kCondOpen), 0);  // enables, state 2: condition still to come
    EXPECT_TRUE(lexer.conditionalsEnabled());
    EXPECT_EQ(lexer.conditionalState(), 2);
    ASSERT_EQ(lexer.conditional(kCondSetTrue), 0);
    EXPECT_EQ(lexer.conditionalState(), 3);
    // Opening pushes the current state and closing restores it. The states run 3, 2 after the
    // alternative, 0 for the section nested in it, then back to 2 and 3.
    ASSERT_EQ(lexer.conditional(kCondOpen), 0);  // nested in a true section: stays enabled
    EXPECT_EQ(lexer.conditionalState(), 3);
    ASSERT_EQ(lexer.conditional(kCondAlternative), 0);
    EXPECT_EQ(lexer.conditionalState(), 2);
    ASSERT_EQ(lexer.conditional(kCondOpen), 0);  // nested in a false branch: off
    EXPECT_EQ(lexer.conditionalState(), 0);
    ASSERT_EQ(lexer.conditional(kCondClose), 0);
    EXPECT_EQ(lexer.conditionalState(), 2);
    ASSERT_EQ(lexer.conditional(kCondClose), 0);
    EXPECT_EQ(lexer.conditionalState(), 3);
    // The first open enables conditionals without taking a stack entry, so three opens and two
    // closes give depth -1 with conditionals still on.
    EXPECT_EQ(lexer.conditionalDepth(), -1);

    std::uint16_t result = 0;
    int pushes = 0;
    while ((result = lexer.conditional(kCondOpenTrue)) == 0) {
        ++pushes;
    }
    // From depth -1 the stack takes 256 entries, and the next open is refused with 5236. The
    // refusal changes nothing, so 256 closes lead back to -1.
    EXPECT_EQ(result, 5236);
    EXPECT_EQ(pushes, 256);
    for (int i = 0; i < pushes; ++i) {
        ASSERT_EQ(lexer.conditional(kCondClose), 0);
    }
    ASSERT_EQ(lexer.conditional(kCondClose), 0);  // at depth -1: disables
    EXPECT_FALSE(lexer.conditionalsEnabled());
    EXPECT_EQ(lexer.conditional(kCondClose), 5239);
}

}  // namespace
}  // namespace kolv
