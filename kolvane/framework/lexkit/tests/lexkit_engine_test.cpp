// Tests of the production engine on a small word grammar: backtracking within the token ring,
// sentinels, token classes, nesting bounds, traces, and the generator's include and
// conditional requests.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "kolvane/framework/lexkit/parser.h"

namespace kolv {
namespace {

// Runs Parser and BacktrackingParser over a small word language and compares the result code and
// the tokens that reached the generator. WordLexer turns text into the kinds below, the element
// tables say where a rule goes after a match or a failure, and Recorder joins the texts of the
// tokens it is handed. WordParser ties these together, and parseWith loads a text and runs one
// rule on it. The kinds start at 1 and index kWordNames, so both must keep the same order.
enum Word : std::int32_t { kA = 1, kB, kX, kY, kOpen, kClose, kSemicolon, kNumber, kName, kWordCount };

// Token classes: kWordNames tags kinds with them, and kRules gives kValue the number class in
// place of elements.
constexpr std::uint32_t kClassName = 1;
constexpr std::uint32_t kClassNumber = 2;

// Indexed by kind, with row 0 filling the place that Word leaves free. The spellings of kinds 1 to
// 7 are also what nextToken compares words with.
constexpr Lexer::TokenInfo kWordNames[kWordCount] = {
    {"unknown", 0},
    {"a", 0},
    {"b", 0},
    {"x", 0},
    {"y", 0},
    {"(", 0},
    {")", 0},
    {";", 0},
    {"number", kClassNumber},
    {"name", kClassName},
};

// Blank-separated words; "(", ")" and ";" stand alone; digits make numbers.
class WordLexer : public Lexer {
public:
    WordLexer() { tokenNames_ = kWordNames; }

    // Skips blanks and line feeds, then collects one word. A nonzero read code met before a word
    // starts is returned with no token.
    std::uint16_t nextToken(std::unique_ptr<TokenValue>* token) override {
        std::uint8_t c = 0;
        std::uint16_t result = 0;
        do {
            result = readByte(&c);
            // A line feed that ends a word is pushed back below, so it is counted here on the next
            // call and not twice.
            if (result == 0 && c == '\n') {
                ++line_;
            }
        } while (result == 0 && (c == ' ' || c == '\n'));
        if (result != 0) {
            return result;
        }
        const int line = line_;
        std::string word(1, static_cast<char>(c));
        if (c != '(' && c != ')' && c != ';') {
            // A nonzero code in mid-word just ends the word, which still goes out with result 0;
            // this is how the last word of "a b x" gets through.
            while ((result = readByte(&c)) == 0) {
                if (c == ' ' || c == '\n' || c == '(' || c == ')' || c == ';') {
                    // The delimiter belongs to the next call: "x)" must give x and then ")".
                    unget(1);
                    break;
                }
                word += static_cast<char>(c);
            }
        }
        *token = std::make_unique<TokenValue>();
        (*token)->line = line;
        // The first character decides. std::stoi reads the leading digits, so "12ab" would give
        // 12, and it throws when the value does not fit an int.
        if (std::isdigit(static_cast<unsigned char>(word[0])) != 0) {
            (*token)->setInteger(std::stoi(word), kNumber);
            return 0;
        }
        // Fixed words get a kind and no value, which is how Recorder knows to print them from
        // kWordNames.
        for (std::int32_t kind = kA; kind < kNumber; ++kind) {
            if (word == kWordNames[kind].name) {
                (*token)->setKind(kind);
                return 0;
            }
        }
        (*token)->setString(word, kName);
        // Any other word is a name, including the "@file" and "?1" requests that Recorder picks
        // out by their text.
        return 0;
    }
};

// Records every token it is handed; "@file" asks for an include, "?1"..."?6" for a conditional.
class Recorder : public CodeGenerator {
public:
    std::uint16_t onToken(std::unique_ptr<TokenValue> token, const Production*, const ProductionElement*,
                          std::string* includeName, std::uint16_t* command) override {
        // Both requests are cleared first, so a plain token asks for nothing.
        includeName->clear();
        *command = 0;
        if (token == nullptr) {
            ++completions;
            return 0;
        }
        std::string text =
            token->valueType() == TokenValue::kNone ? kWordNames[token->kind()].name : token->valueText();
        // "@inner.txt" asks for "inner.txt"; a lone "@" is too short and counts as an ordinary
        // word.
        if (text.size() > 1 && text[0] == '@') {
            *includeName = text.substr(1);
        } else if (text.size() == 2 && text[0] == '?') {
            *command = static_cast<std::uint16_t>(text[1] - '0');
        }
        // Requests are recorded too, so "@inner.txt" shows up in seen ahead of the words it brings
        // in.
        seen += seen.empty() ? text : " " + text;
        return 0;
    }
    std::string seen;
    int completions = 0;
};

// An element for one token. fail and success are the index of the element to try next in the same
// array; -1 ends the rule, as a mismatch in the fail place and as a match in the success place.
constexpr ProductionElement tok(std::int32_t kind, std::int16_t fail, std::int16_t success) {
    return {kind, 0, fail, success};
}
// An element that refers to another rule by its Rule number, either required (kElemProduction) or
// optional (kElemOptional).
constexpr ProductionElement sub(std::int32_t kind, std::int32_t production, std::int16_t fail, std::int16_t success) {
    return {kind, production, fail, success};
}

// These numbers index kRules and kRuleNames and are the start values given to parseWith, so the
// three must stay in the same order.
enum Rule : std::int32_t { kAlternatives, kAbx, kAby, kLong, kList, kValue, kNest, kGuarded, kWords, kRuleCount };

// Alternatives = Abx | Aby | Long;  Abx = a b x;  Aby = a b y;  Long = a b a b y
constexpr ProductionElement kAlternativesElems[] = {
    sub(kElemProduction, kAbx, 1, -1), sub(kElemProduction, kAby, 2, -1), sub(kElemProduction, kLong, -1, -1)};
// Abx and Aby share the prefix a b, so on "a b y" the mismatch comes at the third token and two
// tokens must be given back before Aby can start.
constexpr ProductionElement kAbxElems[] = {tok(kA, -1, 1), tok(kB, -1, 2), tok(kX, -1, -1)};
constexpr ProductionElement kAbyElems[] = {tok(kA, -1, 1), tok(kB, -1, 2), tok(kY, -1, -1)};
constexpr ProductionElement kLongElems[] = {tok(kA, -1, 1), tok(kB, -1, 2), tok(kA, -1, 3), tok(kB, -1, 4),
                                            tok(kY, -1, -1)};
// List = "(" Value* ")"  with Value a token-class production of numbers
constexpr ProductionElement kListElems[] = {tok(kOpen, -1, 1), sub(kElemOptional, kValue, 2, 1), tok(kClose, -1, -1)};
// Nest = "(" Nest ")" | x
constexpr ProductionElement kNestElems[] = {tok(kOpen, 3, 1), sub(kElemProduction, kNest, -1, 2), tok(kClose, -1, -1),
                                            tok(kX, -1, -1)};
// Guarded = (stop at ";") name
constexpr ProductionElement kGuardedElems[] = {{kElemSentinel, kSemicolon, -1, 1}, tok(kName, -1, -1)};
// Words = (name | number | a | b)* ;
constexpr ProductionElement kWordsElems[] = {tok(kName, 1, 0), tok(kNumber, 2, 0), tok(kA, 3, 0), tok(kB, 4, 0),
                                             tok(kSemicolon, -1, -1)};

// Rows follow Rule. Repetition comes from success indexes that point back: in kListElems element 1
// returns to itself after a value and moves to element 2, the ")", when no value follows.
// kWordsElems returns to element 0 after each word and leaves through ";".
constexpr Production kRules[kRuleCount] = {
    {kAlternatives, 0, kAlternativesElems},
    {kAbx, 0, kAbxElems},
    {kAby, 0, kAbyElems},
    {kLong, 0, kLongElems},
    {kList, 0, kListElems},
    {kValue, kClassNumber, {}},
    {kNest, 0, kNestElems},
    {kGuarded, 0, kGuardedElems},
    {kWords, 0, kWordsElems},
};

// productionName indexes this without a range check, and the trace test expects these spellings.
constexpr const char* kRuleNames[kRuleCount] = {"Alternatives", "Abx",  "Aby",     "Long", "List",
                                                "Value",        "Nest", "Guarded", "Words"};

// Puts the same lexer and grammar on either parser class, so the tests can compare them on equal
// input.
template <class Base>
class WordParser : public Base {
public:
    // Extra carries the further constructor arguments of Base: none for Parser, the ring size for
    // BacktrackingParser.
    template <class... Extra>
    WordParser(CodeGenerator* generator, Extra... extra)
        : Base(std::make_unique<WordLexer>(), generator, kRules, kAlternatives, extra...) {}
    std::string productionName(std::int32_t number) const override { return kRuleNames[number]; }
};

// A code of 0 means the text was accepted; seen is a copy, so it outlives the next parse with the
// same recorder.
struct Outcome {
    std::uint16_t code;
    std::string seen;
};

// Clears seen first because several tests reuse one recorder. When openBuffer fails, its code is
// returned and no rule is run.
Outcome parseWith(Parser& parser, Recorder& recorder, const std::string& text, std::int32_t start) {
    recorder.seen.clear();
    std::uint16_t code = parser.lexer()->openBuffer(text);
    if (code == 0) {
        code = parser.run(start);
    }
    return {code, recorder.seen};
}

TEST(LexkitEngine, BacktracksWithinTheRing) {
    struct Case {
        const char* text;
        std::size_t ring;
        std::uint16_t code;
        const char* seen;  // what the generator received, each token once
    };
    // 5241 is the code expected when no alternative matches. With a ring of one, a and b have
    // already reached the generator when the parse fails, while the failures with a ring of four
    // leave seen empty.
    const Case cases[] = {
        {"a b x", 4, 0, "a b x"},
        {"a b y", 4, 0, "a b y"},          // Abx gives back a and b; Aby reads them again
        {"a b a b y", 4, 0, "a b a b y"},  // Long after giving back two tokens twice
        {"a b y", 1, 5241, "a b"},         // a ring of one cannot give back two tokens
        {"a b", 4, 5241, ""},              // the input stops before any alternative is complete
        {"a x", 4, 5241, ""},
    };
    for (const Case& c : cases) {
        Recorder recorder;
        WordParser<BacktrackingParser> parser(&recorder, c.ring);
        const Outcome outcome = parseWith(parser, recorder, c.text, kAlternatives);
        EXPECT_EQ(outcome.code, c.code) << c.text << " ring " << c.ring;
        EXPECT_EQ(outcome.seen, c.seen) << c.text << " ring " << c.ring;
    }
    // The base parser cannot back up at all.
    Recorder recorder;
    WordParser<Parser> plain(&recorder);
    // Abx takes a and b before it meets y, so Aby cannot start over.
    EXPECT_EQ(parseWith(plain, recorder, "a b y", kAlternatives).code, 5241);
}

TEST(LexkitEngine, ClassesSentinelsAndOptionalParts) {
    Recorder recorder;
    WordParser<BacktrackingParser> parser(&recorder, std::size_t{4});
    // Each number matches Value and loops; the ")" fails Value and moves on to the closing
    // element.
    Outcome outcome = parseWith(parser, recorder, "( 1 22 333 )", kList);
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(outcome.seen, "( 1 22 333 )");
    // The word a has no number class, so Value fails, and the ")" expected next does not match it
    // either.
    EXPECT_EQ(parseWith(parser, recorder, "( 1 a )", kList).code, 5241);
    EXPECT_EQ(parseWith(parser, recorder, "( )", kList).code, 0);

    // A sentinel for the current token as first element: fails without consuming anything.
    outcome = parseWith(parser, recorder, "; z", kGuarded);
    EXPECT_EQ(outcome.code, 5241);
    ASSERT_NE(parser.currentToken(), nullptr);
    EXPECT_EQ(parser.currentToken()->kind(), kSemicolon);
    EXPECT_EQ(parseWith(parser, recorder, "z", kGuarded).code, 0);
}

// Nest enters itself once for each "(", so the depth grows with the input and needs a limit of its
// own, reported as 5238 and not as the mismatch code 5241.
TEST(LexkitEngine, NestingIsBounded) {
    Recorder recorder;
    WordParser<BacktrackingParser> parser(&recorder, std::size_t{4});
    EXPECT_EQ(parseWith(parser, recorder, "( ( ( x ) ) )", kNest).code, 0);
    parser.setMaxDepth(8);
    // Ten brackets and the x need eleven nested runs of Nest, which is above 8.
    EXPECT_EQ(parseWith(parser, recorder, "( ( ( ( ( ( ( ( ( ( x ) ) ) ) ) ) ) ) ) )", kNest).code, 5238);
    parser.setMaxDepth(Parser::kDefaultMaxDepth);
    std::string deep;
    for (int i = 0; i < 100000; ++i) {
        deep += "( ";
    }
    // The text has no x and could not match anyway, so 5238 shows that the default limit is
    // reached before the input ends.
    EXPECT_EQ(parseWith(parser, recorder, deep, kNest).code, 5238);
}

TEST(LexkitEngine, Traces) {
    // The trace callback captures nothing and gets a null context, so it reaches collected through
    // this static pointer, which must be set before the parse.
    static std::vector<std::pair<std::string, int>>* lines = nullptr;
    std::vector<std::pair<std::string, int>> collected;
    lines = &collected;
    Recorder recorder;
    WordParser<BacktrackingParser> parser(&recorder, std::size_t{4});
    parser.setTrace([](const char* text, void*, std::int16_t level) { lines->emplace_back(text, level); }, nullptr);
    parser.setTracing(true);
    ASSERT_EQ(parseWith(parser, recorder, "a b y", kAlternatives).code, 0);
    const std::vector<std::pair<std::string, int>> start = {
        {"parse goal: Alternatives", 1},
        {"parse goal: Abx", 1},
        {"parse for: 'a'", 1},
        {" ok.", 1},
    };
    // Stops the test here if there are too few lines, since the checks below index the first four.
    ASSERT_GT(collected.size(), start.size());
    EXPECT_EQ(collected[0], start[0]);
    EXPECT_EQ(collected[1], start[1]);
    EXPECT_EQ(collected[2], start[2]);
    EXPECT_EQ(collected[3], start[3]);
    // Looks for a line by its exact text at any position and level, so these checks do not depend
    // on how many lines come between.
    auto has = [&](const std::string& text) {
        for (const auto& line : collected) {
            if (line.first == text) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(has(" but found 'y'"));
    EXPECT_TRUE(has("It's not a Abx"));
    EXPECT_TRUE(has("Ok, it's a Aby"));
    // The outermost goal is the last to finish.
    EXPECT_EQ(collected.back().first, "Ok, it's a Alternatives");
    EXPECT_EQ(parser.productionName(0), "Alternatives");
    Recorder other;
    WordParser<Parser> plain(&other);
    // The qualified call bypasses the override in WordParser: 3 is a valid rule here, but the base
    // class has no names.
    EXPECT_EQ(static_cast<Parser&>(plain).Parser::productionName(3), "Huh?!?");
}

class LexkitFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test runs that go on at the same time out of each other's files.
        dir_ = std::filesystem::temp_directory_path() / ("lexkit_engine_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_ / "lib");
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // The temporary stream closes at the end of its statement, so the text is on disk before the
    // path is returned. A directory within name must already exist.
    std::string file(const std::string& name, const std::string& text) {
        const std::string path = (dir_ / name).string();
        std::ofstream(path) << text;
        return path;
    }
    std::filesystem::path dir_;
};

TEST_F(LexkitFiles, GeneratorIncludesAndConditionals) {
    // Written to lib and not next to main.txt, so it is found through addIncludeDirectory.
    file("lib/inner.txt", "middle 42\n");
    const std::string main = file("main.txt", "first @inner.txt last ;");
    Recorder recorder;
    WordParser<Parser> parser(&recorder);
    parser.addIncludeDirectory((dir_ / "lib").string());
    EXPECT_EQ(parser.parseFile(main, kWords), 0);
    EXPECT_EQ(recorder.seen, "first @inner.txt middle 42 last ;");
    EXPECT_EQ(parser.lexer()->fileName(), "no file open");  // closed after the parse

    struct Report {
        std::string first, second;
        std::int32_t number = 0;
    } report;
    // The callback has no captures; the report reaches it through the context pointer.
    parser.setErrorReporter(
        [](const char* first, const char* second, std::int32_t number, void* context) {
            auto* r = static_cast<Report*>(context);
            r->first = first;
            r->second = second;
            r->number = number;
        },
        &report);
    const std::string broken = file("broken.txt", "a\nb @missing.txt ;");
    EXPECT_EQ(parser.parseFile(broken, kWords), 2);
    EXPECT_EQ(report.second, "line 1 of file 'broken.txt': Can't open include file 'missing.txt'");
    EXPECT_EQ(report.number, 2);
    EXPECT_FALSE(report.first.empty());

    // Conditional requests reach the lexer; one it refuses ends the parse.
    EXPECT_EQ(parseWith(parser, recorder, "?1 ?3 ?5 ?6 ;", kWords).code, 0);
    EXPECT_FALSE(parser.lexer()->conditionalsEnabled());
    // The parse before left conditionals off, so this request is refused and its code becomes the
    // result of the parse.
    EXPECT_EQ(parseWith(parser, recorder, "?6 a ;", kWords).code, 5239);
}

// Joining leaves one separator between the parts: none is added after an empty directory, a
// doubled one is dropped, and a trailing backslash counts as one.
TEST(LexkitEngine, JoinAndResolvePaths) {
    EXPECT_EQ(Parser::joinPath("", "a.txt"), "a.txt");
    EXPECT_EQ(Parser::joinPath("dir", "a.txt"), "dir/a.txt");
    EXPECT_EQ(Parser::joinPath("dir/", "/a.txt"), "dir/a.txt");
    EXPECT_EQ(Parser::joinPath("dir\\", "a.txt"), "dir\\a.txt");
    Recorder recorder;
    WordParser<Parser> parser(&recorder);
    std::string path;
    EXPECT_EQ(parser.resolveInclude("no-such-file.txt", &path), 2);
}

}  // namespace
}  // namespace kolv
