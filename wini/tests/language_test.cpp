// The wini language: comments, conditional sections, includes, macros, expressions, syntax errors
// and their recovery, #dov lines and connect statements.
#include "recorder.h"

#include "wini/internal.h"

#include <cstdlib>

namespace wini_test {
namespace {

// Raw I2C lines "<0x40 n>" mark which parts of a source were read.
std::vector<std::string> marks(std::initializer_list<int> numbers) {
    std::vector<std::string> out;
    for (int n : numbers) {
        char text[32];
        std::snprintf(text, sizeof text, "<0x40 0x%2.2x >", n);
        out.push_back(text);
    }
    return out;
}

struct SourceCase {
    const char* source;
    std::vector<std::string> rawLines;
    std::vector<std::string> messages;
};

class LanguageTest : public WiniTest {
protected:
    void runCases(std::initializer_list<SourceCase> cases) {
        for (const SourceCase& c : cases) {
            SCOPED_TRACE(c.source);
            gRecord = Record{};
            compile(c.source);
            EXPECT_EQ(gRecord.rawLines, c.rawLines);
            EXPECT_EQ(messageTexts(), c.messages);
        }
    }

    // The value a WR command writes into the 32-bit register.
    std::int32_t written(const std::string& expression) {
        gRecord = Record{};
        compile("<WR EQ.2.coeff " + expression + ">\n");
        EXPECT_EQ(gRecord.instructions.size(), 1u) << expression;
        return gRecord.instructions.empty() ? 0 : gRecord.instructions.back().data;
    }
};

TEST_F(LanguageTest, Comments) {
    runCases({
        {"<0x40 0x01>// right behind the end\n"
         "! a whole line\n"
         "  != a comment too at the start of a line\n"
         "<0x40 /* inside */ 0x02>\n"
         "/* over\n   two lines <0x40 0x09> */\n"
         "<0x40 0x03> ! behind the end\n"
         "<0x40 0x04>!\n",
         marks({1, 2, 3, 4}),
         {}},
    });
    gRecord = Record{};
    compile("/* one\ntwo\n*/ <WR missing>\n");
    ASSERT_EQ(gRecord.messages.size(), 1u);
    EXPECT_EQ(gRecord.messages[0].line, 3 + 3);  // after the three header lines
}

TEST_F(LanguageTest, ConditionalSections) {
    runCases({
        {"#if 0\n<0x40 1>\n#else\n<0x40 2>\n#endif\n<0x40 3>\n", marks({2, 3}), {}},
        // The inner section stays off whatever its expression; its #endif closes only itself.
        {"#if 0\n#if 1\n<0x40 1>\n#endif\n<0x40 2>\n#else\n<0x40 3>\n#endif\n", marks({3}), {}},
        {"#if 0\n#ifdef EQ\n<0x40 1>\n#else\n<0x40 2>\n#endif\n#endif\n<0x40 4>\n", marks({4}), {}},
        {"#if 0 || 1\n<0x40 1>\n#endif\n#if 2\n<0x40 2>\n#endif\n#if 2 && 1\n<0x40 3>\n#endif\n", marks({1, 2}), {}},
        {"#define FOO\n#ifdef FOO\n<0x40 1>\n#endif\n#ifndef FOO\n<0x40 2>\n#else\n<0x40 3>\n#endif\n",
         marks({1, 3}),
         {}},
        // Module and item names of symbol files count as defined.
        {"#ifdef EQ\n<0x40 1>\n#endif\n#ifdef MIX.1.vol\n<0x40 2>\n#endif\n#ifndef NOPE\n<0x40 3>\n#endif\n",
         marks({1, 2, 3}),
         {}},
        // "!" before anything but "=" starts a comment, also inside an expression
        {"#define A 1\n#if defined(A) && !defined(B)\n<0x40 1>\n#endif\n",
         {},
         {" unexpected EOLC", "unmatched #endif"}},
        {"#define A 1\n#if defined(A) && defined (EQ)\n<0x40 1>\n#endif\n", marks({1}), {}},
        {"#endif\n#else\n<0x40 1>\n", marks({1}), {"unmatched #endif", "unmatched #endif"}},
    });
}

TEST_F(LanguageTest, DeepNestsOfSections) {
    // A hundred thousand open sections cost no more per line than one.
    constexpr int kDepth = 100000;
    std::string text;
    for (int k = 0; k < kDepth; ++k) text += k == kDepth / 2 ? "#if 0\n" : "#ifdef EQ\n";
    text += "<0x40 0x01>\n";
    for (int k = 0; k < kDepth; ++k) text += k == kDepth / 2 - 1 ? "#else\n<0x40 0x02>\n#endif\n" : "#endif\n";
    compile(text + "<0x40 0x03>\n");
    EXPECT_EQ(gRecord.rawLines, marks({2, 3}));
    EXPECT_EQ(errors(), 0);
}

TEST(ConditionalStackTest, KeepsCountOfTheSectionsThatAreOff) {
    wini::detail::ConditionalStack stack;
    EXPECT_TRUE(stack.empty());
    EXPECT_FALSE(stack.anyOff());
    stack.close();  // nothing open: nothing happens
    stack.setInnermost(true);
    EXPECT_FALSE(stack.anyOff());

    stack.open(false);
    stack.open(true);
    stack.open(false);
    EXPECT_EQ(stack.depth(), 3u);
    EXPECT_TRUE(stack.anyOff());
    EXPECT_FALSE(stack.innermostOff());
    stack.setInnermost(true);
    stack.setInnermost(true);  // switching to the same value counts once
    stack.close();
    EXPECT_TRUE(stack.anyOff());
    stack.setInnermost(false);  // the outer #else of "#if 0"
    EXPECT_FALSE(stack.anyOff());
    stack.setInnermost(true);
    stack.close();
    EXPECT_FALSE(stack.anyOff());
    stack.close();
    EXPECT_TRUE(stack.empty());
}

TEST_F(LanguageTest, IncludeFiles) {
    write("lib/a.wini", "<0x40 0x01>\n#include \"b.wini\"\n<0x40 0x03>\n");
    write("lib/b.wini", "<0x40 0x02> <WR nowhere>");  // no line end at the end
    ::setenv("WINI_TEST_LIB", (dir_ / "lib").c_str(), 1);
    compile("#incdir \"%WINI_TEST_LIB%\"\n#include \"a.wini\"\n<0x40 0x04>\n<WR nothing>\n");
    ::unsetenv("WINI_TEST_LIB");
    EXPECT_EQ(gRecord.rawLines, marks({1, 2, 3, 4}));
    ASSERT_EQ(gRecord.messages.size(), 2u);
    EXPECT_EQ(gRecord.messages[0].file, (dir_ / "lib/b.wini").string());
    EXPECT_EQ(gRecord.messages[0].line, 1);
    EXPECT_EQ(gRecord.messages[1].file, (dir_ / "main.wini").string());
    EXPECT_EQ(gRecord.messages[1].line, 3 + 4);
    const std::vector<std::string> traces = {"0:#include \"a.wini\"", "0:#include \"b.wini\""};
    EXPECT_EQ(gRecord.traces, traces);
}

TEST_F(LanguageTest, BadIncludesAreCountedErrors) {
    compile("#include \"nope.wini\"\n<WR nothing>\n");
    ASSERT_EQ(gRecord.messages.size(), 2u);
    EXPECT_EQ(gRecord.messages[0].text, "cannot open include file <nope.wini>\n");
    EXPECT_EQ(gRecord.messages[0].line, 3 + 1);
    EXPECT_EQ(gRecord.messages[1].line, 3 + 2);

    // A file that includes itself, directly or through another, under any spelling.
    gRecord = Record{};
    write("other.wini", "#include \"./self.wini\"\n<0x40 0x02>\n");
    const std::string self = write("self.wini", "#include \"other.wini\"\n#include \"self.wini\"\n<0x40 0x01>\n");
    EXPECT_EQ(wini::winiCompileFile(self.c_str()), 0xFFFF);
    const std::vector<std::string> refused = {"include file <./self.wini> includes itself\n",
                                              "include file <self.wini> includes itself\n"};
    EXPECT_EQ(messageTexts(), refused);
    EXPECT_EQ(gRecord.rawLines, marks({2, 1}));

    // A chain deeper than the include stack ends with an error too.
    gRecord = Record{};
    for (int k = 0; k < 70; ++k)
        write("deep" + std::to_string(k) + ".wini", "#include \"deep" + std::to_string(k + 1) + ".wini\"\n");
    wini::winiCompileFile((dir_ / "deep0.wini").c_str());
    EXPECT_EQ(messageTexts(), std::vector<std::string>{"include file <deep65.wini> nested too deeply\n"});
}

TEST_F(LanguageTest, Macros) {
    struct {
        const char* source;
        std::int32_t value;
    } cases[] = {
        {"#define LEVEL 0x10\n#define DOUBLE LEVEL*2\n<WR EQ.2.coeff DOUBLE + 1>\n", 0x21},
        {"#define ALONE\n<WR EQ.2.coeff ALONE>\n", 1},
        {"#define N 3 // three\n<WR EQ.2.coeff N>\n", 3},
        // labels of the item, then defines in its context: item, any instance of it, its module
        {"<WR EQ.2.mode BYPASS>\n", 2},
        {"#define EQ.mode.HALF 8\n<WR EQ.5.mode HALF>\n", 8},
        {"#define EQ.TOP 0xF\n<WR EQ.2.mode TOP>\n", 0xF},
        {"<WR EQ.2.coeff EQ + MIX>\n", 0x1234 + 0x200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        gRecord = Record{};
        compile(c.source);
        ASSERT_EQ(gRecord.instructions.size(), 1u);
        EXPECT_EQ(gRecord.instructions[0].data, c.value);
        EXPECT_EQ(errors() + warnings(), 0) << (messageTexts().empty() ? "" : messageTexts()[0]);
    }
}

TEST_F(LanguageTest, MacrosDefinedIntoEachOtherEndTheirLineOnly) {
    runCases({
        {"#define A B\n#define B A\n<WR EQ.2.gain A>\n<0x40 0x01>\n", marks({1}), {"Macro <A> nested too deeply"}},
        {"#define C C+1\n<WR EQ.2.gain C>\n<0x40 0x02>\n", marks({2}), {"Macro <C> nested too deeply"}},
        {"#define\n<0x40 0x03>\n", marks({3}), {"Error in #define"}},
        // A macro that names itself behind other tokens is caught as well: the tokens handed
        // out in between do not make it a new expansion. The parser resumes behind the next '>'.
        {"#define A -A\n<WR EQ.2.coeff A>\n<0x40 0x04>\n<0x40 0x05>\n", marks({5}), {"Macro <A> nested too deeply"}},
        {"#define A B\n#define B .A\n<WR EQ.2.coeff 1+A>\n<0x40 0x06>\n<0x40 0x07>\n",
         marks({7}),
         {" unexpected invalid token", "Macro <A> nested too deeply"}},
        {"#define A 1+B\n#define B (2*A)\n#if A\n<0x40 0x08>\n#endif\n<0x40 0x09>\n",
         marks({9}),
         {"Macro <A> nested too deeply", "unmatched #endif"}},
    });
    // A macro used twice in one body is no recursion.
    gRecord = Record{};
    compile("#define X 3\n#define Y X*X+X\n<WR EQ.2.coeff Y>\n");
    ASSERT_EQ(gRecord.instructions.size(), 1u);
    EXPECT_EQ(gRecord.instructions[0].data, 12);
    EXPECT_EQ(errors(), 0);

    // Each level names the next one twice: the expansions of one name are bounded.
    std::string chain = "#define A0 1\n";
    for (int k = 1; k <= 24; ++k)
        chain += "#define A" + std::to_string(k) + " A" + std::to_string(k - 1) + "+A" + std::to_string(k - 1) + "\n";
    gRecord = Record{};
    compile(chain + "<WR EQ.2.coeff A24>\n<0x40 0x01>\n<WR EQ.2.coeff A9>\n");
    ASSERT_EQ(gRecord.messages.size(), 1u);
    EXPECT_EQ(gRecord.messages[0].text.rfind("Macro <A", 0), 0u) << gRecord.messages[0].text;
    EXPECT_EQ(gRecord.messages[0].line, 3 + 26);
    ASSERT_EQ(gRecord.instructions.size(), 1u);
    EXPECT_EQ(gRecord.instructions[0].data, 512);

    // A compile spends a bounded number of expansions per line it reads: a hundred lines that
    // each cost a thousand expansions are not all compiled.
    std::string lines;
    for (int k = 0; k < 100; ++k) lines += "<WR EQ.2.coeff A9>\n";
    gRecord = Record{};
    compile(chain + lines + "<WR EQ.2.coeff A2>\n");
    const int compiled = static_cast<int>(gRecord.instructions.size());
    EXPECT_GT(compiled, 50);
    EXPECT_LT(compiled, 100);
    EXPECT_GT(errors(), 0);

    // #define lines count like any other line
    gRecord = Record{};
    compile("#define A 1\n#define B\n#define\n<WR nothing>\n");
    ASSERT_EQ(gRecord.messages.size(), 2u);
    EXPECT_EQ(gRecord.messages[0].line, 3 + 3);
    EXPECT_EQ(gRecord.messages[1].line, 3 + 4);
}

TEST_F(LanguageTest, ExpressionRules) {
    struct {
        const char* expression;
        std::int32_t value;
    } cases[] = {
        {"7 / 2", 3},
        {"7.0 / 2", 3},
        {"5 | 2.5", 5},
        {"2.5 | 5", 2},
        {"6 & 3 ^ 1 | 8", 11},
        {"2 && 1", 0},
        {"1 && -1", 1},
        {"0 || -1", 1},
        {"~0", -1},
        {"-3 * 2", -6},
        {"+4 - -4", 8},
        {"2 ** 10", 1024},
        {"2 ** 3 ** 2", 64},
        {"1 + 2 * 3", 7},
        {"(1 + 2) * 3", 9},
        {"10 - 2 - 3", 5},
        {"1 < 2 == 1", 1},
        {"3 >= 3", 1},
        {"3 <= 2", 0},
        {"3 != 3.5", 1},
        {"3 > 2", 1},
        {"int(2.7) + floor(-1.5) + ceil(1.2)", 2},
        {"log2(8)", 3},
        {"log10(1000) + log(1) + cos(0) + sin(0) + tan(0)", 4},
        {"0xFFFFFFFF", -1},
        {"4294967297", 1},
        {"0b101 + 10u + 0x10L", 31},
        {"1.9", 1},
        {"-1.9", -1},
        {".5 * 4", 2},
        {"1000000000 * 5", 705032704},
    };
    for (const auto& c : cases) EXPECT_EQ(written(c.expression), c.value) << c.expression;
    EXPECT_EQ(errors() + warnings(), 0);
}

TEST_F(LanguageTest, DivisionByZeroIsAnError) {
    EXPECT_EQ(written("1 / 0"), 0);
    EXPECT_EQ(messageTexts(), std::vector<std::string>{"division by zero"});
    EXPECT_EQ(written("log(0) + 1"), 0);  // no finite value writes 0
}

TEST_F(LanguageTest, SyntaxErrorsAndRecovery) {
    runCases({
        {"<WR EQ.2.gain 1 << 2>\n<0x40 0x01>\n", marks({1}), {" unexpected T_LSL"}},
        // resumes behind the next '>'
        {"<WR EQ.2.gain 1 + > <0x40 0x01>\n<0x40 0x02>\n", marks({1, 2}), {" unexpected '>'"}},
        {"#dov EQ.2\n<0x40 0x01>\n", {}, {" unexpected '<', expecting DOVPOS or DOVPARENT"}},
        {"<Connect EQ.2 MIX.1 1>\n", {}, {" unexpected EOCMD, expecting INUM"}},
        // an unknown name is reported once, by the scanner
        {"<WR EQ.2.gain 1 + nothing>\n<0x40 0x01>\n", {}, {"Label <nothing> not found"}},
        {"<<0x40 0x01>\n<0x40 0x02>\n", marks({2}), {" unexpected T_LSL"}},
        {"> <0x40 0x01>\n", marks({1}), {" unexpected '>'"}},
        {"<WR EQ.2.gain 1\n", {}, {" unexpected end of file"}},
    });
}

TEST_F(LanguageTest, DovLinesAndConnectWords) {
    compile(
        "#dov EQ.2 dovPosition 10,20 dovParent MIX.1\n#dov MIX.1 dovParent 0 0\n"
        "<disconnect EQ.2.0 MIX.1.0>\n<connect EQ.2.1>\n");
    const std::vector<Instruction> expected = {
        {0x1234, 2, 0, wini::WINI_SET_POSITION, 10, 20},
        {0x1234, 2, 0, wini::WINI_SET_PARENT, 0x200, 1},
        {0x200, 1, 0, wini::WINI_SET_PARENT, 0, 0},
        // the two words make the same statement: six numbers connect, three disconnect
        {0x1234, 2, 20, wini::WINI_WRITE_MASKED, 0xFFFF, 0x200},
        {0x1234, 2, 22, wini::WINI_WRITE_MASKED, 0xFF, 1},
        {0x1234, 2, 22, wini::WINI_WRITE_MASKED, 0xFF00, 0},
        {0x1234, 2, 24, wini::WINI_WRITE_MASKED, 0xFFFF, 0},
        {0x1234, 2, 26, wini::WINI_WRITE_MASKED, 0xFF, 0},
        {0x1234, 2, 26, wini::WINI_WRITE_MASKED, 0xFF00, 0},
    };
    EXPECT_EQ(gRecord.instructions, expected);
    EXPECT_EQ(errors(), 0);
    const std::vector<std::string> traces = {"1:<disconnect EQ.2.0 MIX.1.0>", "1:<connect EQ.2.1>"};
    EXPECT_EQ(gRecord.traces, traces);
}

}  // namespace
}  // namespace wini_test
