// The parsing half of the kit: the production engine, parse runs, the generator step with its
// include and conditional requests, and the backtracking token ring.
#include "kolvane/framework/lexkit/parser.h"

#include <sys/stat.h>

#include <cstring>

#include "kolv/error_codes.h"

namespace kolv {

namespace {

// What resolveInclude returns when nothing is found. handToGenerator passes it to strerror, so it
// has to be an errno value.
constexpr std::uint16_t kNoSuchFile = 2;

// Backslashes are turned into slashes in a copy only for the stat call, so the path that
// resolveInclude hands on keeps the spelling it was given.
bool fileExists(const std::string& name) {
    std::string native = name;
    for (char& c : native) {
        if (c == '\\') {
            c = '/';
        }
    }
    struct stat info {};
    return ::stat(native.c_str(), &info) == 0;
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Counts the engine's recursion for the nesting bound.
class DepthGuard {
public:
    // parseProduction has several early returns below its guard; the destructor lowers the depth
    // again on each of them.
    explicit DepthGuard(int& depth) : depth_(depth) { ++depth_; }
    ~DepthGuard() { --depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    int& depth_;
};

}  // namespace

// The production table is only referenced, like the generator, so both must outlive the parser.
Parser::Parser(std::unique_ptr<Lexer> lexer, CodeGenerator* generator, std::span<const Production> productions,
               std::int32_t defaultStart)
    : lexer_(std::move(lexer)), generator_(generator), productions_(productions), defaultStart_(defaultStart) {}

Parser::~Parser() = default;

std::string Parser::productionName(std::int32_t) const { return "Huh?!?"; }

std::uint16_t Parser::deliverTokens() { return 0; }

// Leaves current_ null, so the caller must call advance before it looks at a token again, as
// matchClass and matchToken do.
std::uint16_t Parser::acceptToken(const Production* production, const ProductionElement* element) {
    return handToGenerator(std::move(current_), production, element);
}

std::uint16_t Parser::advance() {
    // fetchFromLexer judges success by whether the pointer is set, so an old token left here would
    // pass for a new one at the end of the input.
    current_.reset();
    return fetchFromLexer(&current_);
}

// The base passes accepted tokens on at once, so the look-ahead token is the only one the
// generator can still be missing.
std::uint16_t Parser::deliverUnparsed() {
    return current_ != nullptr ? handToGenerator(std::move(current_), nullptr, nullptr) : 0;
}

std::uint32_t Parser::tokenPosition() const { return lexer_ != nullptr ? lexer_->tokenCount() : 0; }

// Accepted tokens have already gone to the generator and can't be recalled. A sub-production that
// fails after consuming a token therefore ends the production around it instead of leading to its
// alternative.
bool Parser::backUp(std::uint32_t count) { return count == 0; }

// Only the first code of a run is kept, and it is also what later calls return: after fail(5238),
// fail(2) still gives 5238. run clears it.
std::uint16_t Parser::fail(std::uint16_t code) {
    if (fatal_ == 0) {
        fatal_ = code;
    }
    return fatal_;
}

void Parser::traceOut(const std::string& text, std::int16_t level) const { traceOut(text.c_str(), level); }

void Parser::traceOut(const char* text, std::int16_t level) const {
    if (tracing()) {
        trace_(text, traceContext_, level);
    }
}

void Parser::traceProduction(const char* before, std::int32_t number, const char* after) const {
    traceOut(before + productionName(number) + after, 1);
}

void Parser::traceToken(const char* before, std::int32_t kind, const char* after) const {
    traceOut(before + lexer_->tokenName(kind) + after, 1);
}

std::uint16_t Parser::fetchFromLexer(std::unique_ptr<TokenValue>* token) {
    if (lexer_ == nullptr) {
        return fail(ERR_INVALID_PARAMETER);
    }
    const std::uint16_t result = lexer_->readToken(token);
    // A token counts even when a code came with it; the code matters only when there is no token.
    if (*token != nullptr) {
        return 0;
    }
    // These codes, and success without a token, mean that the input is used up. That is no
    // failure: current_ stays null and the productions decide whether they can end here.
    if (result == 0 || result == ERR_END_OF_DATA || result == ERR_END_OF_FILE || result == ERR_INVALID_PARAMETER) {
        reachedEnd_ = true;
        return 0;
    }
    return fail(result);
}

std::uint16_t Parser::handToGenerator(std::unique_ptr<TokenValue> token, const Production* production,
                                      const ProductionElement* element) {
    // Without a generator the token is simply destroyed, and the run only checks whether the input
    // matches.
    if (generator_ == nullptr) {
        return 0;
    }
    // Read before the token is moved away. A completed sub-production passes no token, which gives
    // -1.
    const std::int32_t line = token != nullptr ? token->line : -1;
    // The parser's own buffer: a new string for every token and production would be a heap
    // allocation each time the generator names a file.
    includeName_.clear();
    std::uint16_t command = 0;
    std::uint16_t result = generator_->onToken(std::move(token), production, element, &includeName_, &command);
    if (result != 0) {
        if (tracing()) {
            traceOut("code generator failed: " + std::to_string(result), 2);
        }
        errorLine_ = line;
        return fail(result);
    }
    // A conditional command takes precedence: an include named in the same call is not looked at.
    if (command != 0) {
        result = lexer_->conditional(command);
        return result == 0 ? 0 : fail(result);
    }
    if (includeName_.empty()) {
        return 0;
    }
    const std::string includeName = std::move(includeName_);
    std::string path;
    result = resolveInclude(includeName, &path);
    if (result == 0) {
        result = lexer_->pushInclude(path);
    }
    if (result == 0) {
        return 0;
    }
    if (report_ != nullptr) {
        std::string message;
        if (line > 0) {
            message = "line " + std::to_string(line) + " of ";
        }
        message += "file '" + lexer_->fileName() + "': Can't open include file '" + includeName + "'";
        report_(std::strerror(result), message.c_str(), result, reportContext_);
    }
    return fail(result);
}

std::uint16_t Parser::matchClass(const Production& production, bool* matched) {
    // A token of kind 0 is treated like a missing one, here and in matchToken.
    if (current_ == nullptr || current_->kind() == 0) {
        *matched = false;
        traceOut("We're out of tokens!", 2);
        return 0;
    }
    *matched = (lexer_->tokenClass(current_->kind()) & production.classMask) != 0;
    if (tracing()) {
        traceOut("Is '" + lexer_->tokenText(current_.get()) + "' in this class ? " + (*matched ? "YES" : "NO"), 1);
    }
    if (!*matched) {
        return 0;
    }
    // The generator acts before the next token is read, so with the base parser an include or
    // conditional it asks for already applies to that token. Failures of both calls have gone
    // through fail, so fatal_ holds the code.
    if (acceptToken(&production, nullptr) != 0 || advance() != 0) {
        return fatal_;
    }
    return 0;
}

std::uint16_t Parser::matchToken(const Production& production, const ProductionElement& element, bool* matched) {
    if (tracing()) {
        traceOut("parse for: '" + lexer_->tokenName(element.kind) + "'", 1);
    }
    if (current_ == nullptr || current_->kind() == 0) {
        *matched = false;
        traceOut(" but we're out of tokens!", 1);
        return 0;
    }
    if (current_->kind() != element.kind) {
        *matched = false;
        if (tracing()) {
            traceOut(" but found '" + lexer_->tokenText(current_.get()) + "'", 1);
        }
        return 0;
    }
    // The value has to be traced before acceptToken, which moves the token away.
    if (tracing()) {
        traceOut(current_->valueText() + " ok.", 1);
    }
    *matched = true;
    if (acceptToken(&production, &element) != 0 || advance() != 0) {
        return fatal_;
    }
    return 0;
}

// Walks the elements by their links until one leads outside the table; matched then keeps what the
// last step set. A link may point back to form a repetition: with a token element 0 (success 0,
// failure 1) and kElemEmpty as element 1, the input x x y goes 0, 0, 0, 1 and ends matched with y
// still current. Had failure been -1, the failed look at y would have left the production
// unmatched.
std::uint16_t Parser::parseProduction(std::int32_t index, bool* matched) {
    *matched = false;
    // This code is returned without fail, so it is not fatal: a required sub-production passes it
    // up, an optional one drops it.
    if (index < 0 || static_cast<std::size_t>(index) >= productions_.size() || lexer_ == nullptr) {
        return ERR_INVALID_PARAMETER;
    }
    if (fatal_ != 0) {
        return fatal_;
    }
    // Tested before the guard counts this call: with a limit of 2, two nested calls run and the
    // third is refused. This also stops a production that reaches itself without consuming a
    // token.
    if (depth_ >= maxDepth_) {
        return fail(kKitTooDeep);
    }
    DepthGuard guard(depth_);
    const Production& production = productions_[index];
    if (tracing()) {
        traceProduction("parse goal: ", production.number, "");
    }
    std::uint16_t result = 0;
    if (production.elements.empty()) {
        result = matchClass(production, matched);
    } else {
        std::int32_t at = 0;
        while (result == 0 && at >= 0 && static_cast<std::size_t>(at) < production.elements.size()) {
            const ProductionElement& element = production.elements[at];
            switch (element.kind) {
                case kElemEmpty:
                    *matched = true;
                    traceOut("parse for: 'emptyToken' -> always Ok.", 1);
                    at = -1;
                    break;
                case kElemSentinel:
                    if (current_ == nullptr) {
                        traceOut("We're out of tokens! (while looking for sentinel)", 1);
                        *matched = false;
                        at = -1;
                    } else if (current_->kind() == element.reference) {
                        if (tracing()) {
                            traceToken("Hit a '", element.reference, "' sentinel!");
                        }
                        *matched = false;
                        at = element.onFailure;
                    } else {
                        at = element.onSuccess;
                    }
                    break;
                case kElemProduction:
                case kElemOptional: {
                    // Remembered so that a failed sub-production's consumption can be measured: 7
                    // here and 10 afterwards means backing up by 3.
                    const std::uint32_t start = tokenPosition();
                    const bool optional = element.kind == kElemOptional;
                    bool subMatched = false;
                    optionalDepth_ = static_cast<std::int16_t>(optionalDepth_ + (optional ? 1 : 0));
                    result = parseProduction(element.reference, &subMatched);
                    optionalDepth_ = static_cast<std::int16_t>(optionalDepth_ - (optional ? 1 : 0));
                    // Fatal failures end the run even inside an optional element, which ignores
                    // only the codes that did not go through fail.
                    if (fatal_ != 0) {
                        return fatal_;
                    }
                    if (optional) {
                        result = 0;
                    } else if (result != 0) {
                        *matched = false;
                        break;
                    }
                    *matched = subMatched;
                    if (subMatched) {
                        // A call without a token tells the generator that this sub-production is
                        // complete. deliverTokens then empties the ring, so the tokens matched so
                        // far can no longer be given back if an outer alternative fails later.
                        if (handToGenerator(nullptr, &production, &element) != 0 || deliverTokens() != 0) {
                            return fail(fatal_ != 0 ? fatal_ : ERR_INVALID_PARAMETER);
                        }
                        at = element.onSuccess;
                    } else if (backUp(tokenPosition() - start)) {
                        at = element.onFailure;
                    } else {
                        at = -1;
                    }
                    break;
                }
                default:
                    // A failed token match consumes nothing, so no backing up is needed before
                    // onFailure.
                    result = matchToken(production, element, matched);
                    at = *matched ? element.onSuccess : element.onFailure;
                    break;
            }
        }
    }
    if (result == 0 && fatal_ != 0) {
        result = fatal_;
    }
    if (tracing()) {
        traceProduction(*matched ? "Ok, it's a " : "It's not a ", production.number, "");
    }
    return result;
}

// Resets everything a previous run left, so one parser can be used for several inputs. The input
// must already be open and is not closed here. Input left over after a match does not change the
// result.
std::uint16_t Parser::run(std::int32_t start) {
    fatal_ = 0;
    reachedEnd_ = false;
    depth_ = 0;
    optionalDepth_ = 0;
    errorLine_ = -1;
    current_.reset();
    resetRun();
    std::uint16_t result = generator_ != nullptr ? generator_->begin() : 0;
    bool matched = false;
    if (result == 0) {
        // The result can be ignored: a failure is kept in fatal_, and parseProduction returns it
        // before looking at any element.
        advance();
        result = parseProduction(start < 0 ? defaultStart_ : start, &matched);
        // Buffered tokens are delivered whatever the parse gave, but the delivery's code counts
        // only when the parse had none.
        const std::uint16_t delivered =
            result == 0 && !matched && reachedEnd_ && deliverCutOff_ ? deliverUnparsed() : deliverTokens();
        if (result == 0) {
            result = delivered;
        }
    }
    // Called even when begin failed. Its own code comes last, after a parse or delivery failure
    // and after kKitNoMatch.
    const std::uint16_t ended = generator_ != nullptr ? generator_->end() : 0;
    if (result == 0 && fatal_ != 0) {
        result = fatal_;
    }
    if (result == 0 && !matched) {
        result = kKitNoMatch;
    }
    if (result == 0) {
        result = ended;
    }
    return result;
}

// When opening failed, neither the generator nor the lexer's close is called.
std::uint16_t Parser::runOpened(std::uint16_t opened, std::int32_t start) {
    if (opened != 0) {
        return opened;
    }
    const std::uint16_t result = run(start);
    lexer_->close();
    return result;
}

std::uint16_t Parser::parseFile(const std::string& name, std::int32_t start) {
    return lexer_ == nullptr ? ERR_INVALID_PARAMETER : runOpened(lexer_->openFile(name), start);
}

std::uint16_t Parser::parseStream(std::FILE* stream) {
    return lexer_ == nullptr ? ERR_INVALID_PARAMETER : runOpened(lexer_->openStream(stream), -1);
}

std::uint16_t Parser::parseBuffer(std::string_view text) {
    return lexer_ == nullptr ? ERR_INVALID_PARAMETER : runOpened(lexer_->openBuffer(text), -1);
}

// Either slash counts as a separator: "inc" and "a.h", or "inc/" and "/a.h", both give "inc/a.h".
// Only one leading separator of name is dropped.
std::string Parser::joinPath(std::string_view folder, std::string_view name) {
    if (folder.empty()) {
        return std::string(name);
    }
    std::string joined(folder);
    const bool folderEnds = isSeparator(folder.back());
    const bool nameStarts = !name.empty() && isSeparator(name.front());
    if (folderEnds && nameStarts) {
        name.remove_prefix(1);
    } else if (!folderEnds && !nameStarts) {
        joined += '/';
    }
    joined += name;
    return joined;
}

// The name as given is tried first, then the directories in the order they were added: for "x.h"
// with directories a and b, that is x.h, a/x.h, b/x.h. When none exists, path is left untouched.
std::uint16_t Parser::resolveInclude(const std::string& name, std::string* path) const {
    if (path == nullptr) {
        return ERR_INVALID_PARAMETER;
    }
    if (fileExists(name)) {
        *path = name;
        return 0;
    }
    for (const std::string& folder : includeDirectories_) {
        std::string candidate = joinPath(folder, name);
        if (fileExists(candidate)) {
            *path = std::move(candidate);
            return 0;
        }
    }
    return kNoSuchFile;
}

// --- BacktrackingParser ---

BacktrackingParser::BacktrackingParser(std::unique_ptr<Lexer> lexer, CodeGenerator* generator,
                                       std::span<const Production> productions, std::int32_t defaultStart,
                                       std::size_t ringSize)
    : Parser(std::move(lexer), generator, productions, defaultStart), ring_(ringSize == 0 ? 1 : ringSize) {}

// A run that ended in a failure can leave tokens in the ring or in pending_; they must not reach
// the next run.
void BacktrackingParser::resetRun() {
    for (Accepted& entry : ring_) {
        entry = Accepted{};
    }
    head_ = 0;
    count_ = 0;
    pending_.clear();
    position_ = 0;
}

// The ring must not be empty. The slot is given up before the generator is called, so a token is
// not delivered twice even when the generator fails.
std::uint16_t BacktrackingParser::deliverOldest() {
    Accepted& oldest = ring_[head_];
    head_ = head_ + 1 == ring_.size() ? 0 : head_ + 1;
    --count_;
    return handToGenerator(std::move(oldest.token), oldest.production, oldest.element);
}

std::uint16_t BacktrackingParser::deliverTokens() {
    while (count_ > 0) {
        const std::uint16_t result = deliverOldest();
        if (result != 0) {
            return result;
        }
    }
    return 0;
}

// Input order is the ring from its oldest entry, then the current token, then pending_ from its
// back. With 1 and 2 in the ring, 3 current and pending_ holding 5, 4, the generator gets 1 to 5.
std::uint16_t BacktrackingParser::deliverUnparsed() {
    std::uint16_t result = deliverTokens();
    if (result == 0) {
        result = Parser::deliverUnparsed();
    }
    while (result == 0 && !pending_.empty()) {
        std::unique_ptr<TokenValue> token = std::move(pending_.back());
        pending_.pop_back();
        result = handToGenerator(std::move(token), nullptr, nullptr);
    }
    return result;
}

std::uint16_t BacktrackingParser::acceptToken(const Production* production, const ProductionElement* element) {
    std::uint16_t result = 0;
    // A full ring gives up its oldest token to make room, and from then on that token can't be
    // backed up over. The new token is stored even if this delivery fails; the code is returned
    // afterwards.
    if (count_ == ring_.size()) {
        result = deliverOldest();
    }
    // One subtraction is enough to wrap, as both parts are at most the ring's size: head 3 and
    // count 2 in a ring of 4 give 5, which is slot 1.
    const std::size_t at = head_ + count_;
    Accepted& slot = ring_[at >= ring_.size() ? at - ring_.size() : at];
    slot.token = std::move(current_);
    slot.production = production;
    slot.element = element;
    ++count_;
    return result;
}

std::uint16_t BacktrackingParser::advance() {
    current_.reset();
    // Counts every step, whether the token is read again, new or missing at the end, so that
    // differences match the number of tokens accepted in between.
    ++position_;
    // Tokens given back come before anything new from the lexer, or the input order would be lost.
    if (!pending_.empty()) {
        current_ = std::move(pending_.back());
        pending_.pop_back();
        return 0;
    }
    return fetchFromLexer(&current_);
}

bool BacktrackingParser::backUp(std::uint32_t count) {
    if (count == 0) {
        return true;
    }
    // Some of the tokens have already gone to the generator; nothing has been moved yet, so the
    // state is unchanged.
    if (count > count_) {
        return false;
    }
    // The look-ahead token lies furthest ahead, so it goes in first and is read last. At the end
    // of the input there is none to keep.
    if (current_ != nullptr) {
        pending_.push_back(std::move(current_));
    }
    // Takes tokens from the newest backwards; the last one becomes current. With A, B, C accepted,
    // D current and a count of 2, pending_ becomes D, C and B is current, so the next advances
    // give C and then D.
    for (std::uint32_t i = 0; i < count; ++i) {
        Accepted& newest = ring_[(head_ + count_ - 1) % ring_.size()];
        --count_;
        if (i + 1 < count) {
            pending_.push_back(std::move(newest.token));
        } else {
            current_ = std::move(newest.token);
        }
    }
    // Back to the value at the start of the failed sub-production, so start positions held by
    // outer productions stay comparable.
    position_ -= count;
    return true;
}

}  // namespace kolv
