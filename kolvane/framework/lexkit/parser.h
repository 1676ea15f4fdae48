// The parsing half of the kit: production tables, the Parser base with its table-driven
// recursive-descent engine, include resolution and traces, and BacktrackingParser, which keeps
// the last few accepted tokens so that the engine can back up over them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kolvane/framework/lexkit/code_generator.h"
#include "kolvane/framework/lexkit/lexer.h"

namespace kolv {

// Element kinds other than a token kind (> 0).
enum ElementKind : std::int32_t {
    kElemEmpty = -1,       // always matches and ends the production successfully
    kElemProduction = -2,  // a sub-production that must be parsed; its errors end the parse
    kElemOptional = -3,    // a sub-production whose errors are ignored
    kElemSentinel = -4,    // stops the production at the token kind given as reference
};

// One step of a production: what to match and where to go next. Links are indexes into the same
// production's elements; -1 ends the production with the current match state.
struct ProductionElement {
    std::int32_t kind;       // token kind or ElementKind
    std::int32_t reference;  // production index (-2, -3) or token kind (-4)
    std::int16_t onFailure;
    std::int16_t onSuccess;
};

// A production; one without elements is a token-class production, which matches (and consumes)
// a token whose class bits share a bit with classMask.
struct Production {
    std::int32_t number;  // handed to productionName for traces
    std::uint32_t classMask;
    std::span<const ProductionElement> elements;
};

// Trace output (level 1 the walk, level 2 trouble) and error reports, each with a context.
using ParseTraceFn = void (*)(const char* text, void* context, std::int16_t level);
using ParseErrorFn = void (*)(const char* first, const char* second, std::int32_t number, void* context);

class Parser {
public:
    // Productions nested deeper than this end the parse with kKitTooDeep.
    static constexpr int kDefaultMaxDepth = 4096;

    // The parser owns the lexer, not the generator; productions are indexed from 0.
    Parser(std::unique_ptr<Lexer> lexer, CodeGenerator* generator, std::span<const Production> productions,
           std::int32_t defaultStart);
    virtual ~Parser();
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    virtual std::string productionName(std::int32_t number) const;  // "Huh?!?"
    // Hands buffered tokens to the generator; the base buffers nothing.
    virtual std::uint16_t deliverTokens();
    // The current token is part of the parse; the base hands it to the generator at once.
    virtual std::uint16_t acceptToken(const Production* production, const ProductionElement* element);
    // Reads the next token into the current token.
    virtual std::uint16_t advance();
    // How far the parse has read, for the engine to know how far to back up.
    virtual std::uint32_t tokenPosition() const;
    // Steps back by count tokens; the base can only do so for 0.
    virtual bool backUp(std::uint32_t count);
    // Opens a file, parses it from start (-1: the default production) and closes it.
    virtual std::uint16_t parseFile(const std::string& name, std::int32_t start = -1);

    std::uint16_t parseStream(std::FILE* stream);
    std::uint16_t parseBuffer(std::string_view text);  // the text must outlive the parse

    // A parse run on the open input: the generator's begin, the engine from start (-1: the
    // default), the remaining tokens, the generator's end. The engine's code, kKitNoMatch when
    // the start production did not match, or the first lexer, generator or nesting failure.
    std::uint16_t run(std::int32_t start = -1);
    // The engine on one production; matched tells whether it matched.
    std::uint16_t parseProduction(std::int32_t production, bool* matched);

    // folder and name joined by exactly one separator; name alone for an empty folder.
    static std::string joinPath(std::string_view folder, std::string_view name);
    // name as given when it exists, else the first include directory that holds it; 2 (no such
    // file) when none does.
    std::uint16_t resolveInclude(const std::string& name, std::string* path) const;
    void addIncludeDirectory(std::string_view folder) { includeDirectories_.emplace_back(folder); }

    void setTrace(ParseTraceFn trace, void* context) {
        trace_ = trace;
        traceContext_ = context;
    }
    void setTracing(bool on) { tracingOn_ = on; }
    void setErrorReporter(ParseErrorFn report, void* context) {
        report_ = report;
        reportContext_ = context;
    }
    void setMaxDepth(int depth) { maxDepth_ = depth; }
    // When the input ends before the start production is complete, hand every token read but not
    // yet delivered to the generator before its end, so that it sees all of a cut-off input.
    void setDeliverCutOff(bool on) { deliverCutOff_ = on; }

    Lexer* lexer() const { return lexer_.get(); }
    CodeGenerator* generator() const { return generator_; }
    const TokenValue* currentToken() const { return current_.get(); }
    std::int32_t errorLine() const { return errorLine_; }
    // The lexer had no further token at least once during the last run.
    bool reachedEnd() const { return reachedEnd_; }
    std::int16_t optionalDepth() const { return optionalDepth_; }

protected:
    // Called at the start of every run, before the first token is read.
    virtual void resetRun() {}
    // Hands the tokens read but not delivered, in input order, to the generator.
    virtual std::uint16_t deliverUnparsed();
    // The generator step shared by acceptToken and completed sub-productions: the generator's
    // action, then any conditional command or include it asked for. A failure ends the parse.
    std::uint16_t handToGenerator(std::unique_ptr<TokenValue> token, const Production* production,
                                  const ProductionElement* element);
    // The lexer's next token; the end of the input gives no token and 0, a lexer failure its code.
    std::uint16_t fetchFromLexer(std::unique_ptr<TokenValue>* token);
    bool tracing() const { return tracingOn_ && trace_ != nullptr; }
    void traceOut(const std::string& text, std::int16_t level) const;
    // A fixed text: nothing is built while tracing is off, as for most steps of the engine.
    void traceOut(const char* text, std::int16_t level) const;
    // before + the production's (or token's) name + after. Built here and not in parseProduction,
    // whose frame is paid once per level of nesting: the depth limit must fit every build's stack.
    [[gnu::noinline]] void traceProduction(const char* before, std::int32_t number, const char* after) const;
    [[gnu::noinline]] void traceToken(const char* before, std::int32_t kind, const char* after) const;
    std::uint16_t fail(std::uint16_t code);

    std::unique_ptr<TokenValue> current_;

private:
    // A run on the input just opened (unless opening failed), then closes it.
    std::uint16_t runOpened(std::uint16_t opened, std::int32_t start);
    std::uint16_t matchClass(const Production& production, bool* matched);
    std::uint16_t matchToken(const Production& production, const ProductionElement& element, bool* matched);

    std::unique_ptr<Lexer> lexer_;
    CodeGenerator* generator_;
    std::span<const Production> productions_;
    std::int32_t defaultStart_;
    ParseTraceFn trace_ = nullptr;
    void* traceContext_ = nullptr;
    bool tracingOn_ = false;
    ParseErrorFn report_ = nullptr;
    void* reportContext_ = nullptr;
    std::int32_t errorLine_ = -1;
    std::int16_t optionalDepth_ = 0;
    std::vector<std::string> includeDirectories_;
    std::string includeName_;  // what the generator names for inclusion
    std::uint16_t fatal_ = 0;  // the first failure that ends the run
    bool reachedEnd_ = false;
    bool deliverCutOff_ = false;
    int depth_ = 0;
    int maxDepth_ = kDefaultMaxDepth;
};

// A parser that keeps its last accepted tokens (ringSize of them) before they reach the
// generator, so that a failing alternative can give them back and another one read them again.
// A token reaches the generator when it leaves the ring or when a sub-production completes.
class BacktrackingParser : public Parser {
public:
    BacktrackingParser(std::unique_ptr<Lexer> lexer, CodeGenerator* generator, std::span<const Production> productions,
                       std::int32_t defaultStart, std::size_t ringSize);

    std::uint16_t deliverTokens() override;
    std::uint16_t acceptToken(const Production* production, const ProductionElement* element) override;
    std::uint16_t advance() override;
    std::uint32_t tokenPosition() const override { return position_; }
    // Fails when more tokens than the ring holds would have to come back.
    bool backUp(std::uint32_t count) override;

protected:
    void resetRun() override;
    std::uint16_t deliverUnparsed() override;

private:
    struct Accepted {
        std::unique_ptr<TokenValue> token;
        const Production* production = nullptr;
        const ProductionElement* element = nullptr;
    };
    std::uint16_t deliverOldest();

    std::vector<Accepted> ring_;  // circular, oldest at head_
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    std::vector<std::unique_ptr<TokenValue>> pending_;  // given back, read again from the back
    std::uint32_t position_ = 0;
};

}  // namespace kolv
