// XmlLexer: token-name table, character classes, keyword lookup and the scanning rules of
// content, markup and raw sections.
#include "kolvane/framework/xml/xml_lexer.h"

#include <algorithm>
#include <array>

#include "kolv/error_codes.h"
#include "kolvane/framework/services/error_codes.h"

namespace kolv {

namespace {

// The position of an entry is its token kind, so the order must follow the kXt constants. From
// kXtFixed to kXtVersion the names are also the spellings that keywordKind recognizes, so changing
// one there changes which word is a keyword. kXmlClassAttributeType marks the words that name an
// attribute type.
constexpr Lexer::TokenInfo kTokenNames[kXtCount] = {
    {"unknown", 0},
    {"<", 0},
    {"</", 0},
    {"<?", 0},
    {"<?xml", 0},
    {"<!--", 0},
    {"<![CDATA[", 0},
    {"<![", 0},
    {"<!DOCTYPE", 0},
    {"<!ELEMENT", 0},
    {"<!ENTITY", 0},
    {"<!ATTLIST", 0},
    {"<!NOTATION", 0},
    {">", 0},
    {"%", 0},
    {"(", 0},
    {")", 0},
    {"[", 0},
    {"]", 0},
    {"&EntityRef;", 0},
    {"&#char;", 0},
    {"%PERef;", 0},
    {",", 0},
    {"|", 0},
    {"?", 0},
    {"+", 0},
    {"*", 0},
    {"=", 0},
    {"/>", 0},
    {"?>", 0},
    {"]]>", 0},
    {"#FIXED", 0},
    {"#IMPLIED", 0},
    {"#PCDATA", 0},
    {"#REQUIRED", 0},
    {"ANY", 0},
    {"CDATA", kXmlClassAttributeType},
    {"EMPTY", 0},
    {"ENTITY", kXmlClassAttributeType},
    {"ENTITIES", kXmlClassAttributeType},
    {"ID", kXmlClassAttributeType},
    {"IDREF", kXmlClassAttributeType},
    {"IDREFS", kXmlClassAttributeType},
    {"IGNORE", 0},
    {"INCLUDE", 0},
    {"NDATA", 0},
    {"NMTOKEN", kXmlClassAttributeType},
    {"NMTOKENS", kXmlClassAttributeType},
    {"NOTATION", 0},
    {"PUBLIC", 0},
    {"SYSTEM", 0},
    {"encoding", 0},
    {"standalone", 0},
    {"version", 0},
    {"-->", 0},
    {"'text'", 0},
    {"text", 0},
    {"identifier", 0},
    {"' '", 0},
};

// Pairs a spelling with its token kind, for the sorted table below and for the declaration names
// in openMarkup.
struct Keyword {
    std::string_view word;
    std::int32_t kind;
};

// The keywords in byte order, for the binary search.
constexpr std::array<Keyword, 23> kKeywords = [] {
    // The size must match the range from kXtFixed to kXtVersion. This runs at compile time, so a
    // longer range stops the build, while a shorter one would leave entries with an empty word and
    // kind 0.
    std::array<Keyword, 23> keywords{};
    for (std::int32_t kind = kXtFixed; kind <= kXtVersion; ++kind) {
        keywords[kind - kXtFixed] = {kTokenNames[kind].name, kind};
    }
    std::sort(keywords.begin(), keywords.end(), [](const Keyword& a, const Keyword& b) { return a.word < b.word; });
    return keywords;
}();

constexpr std::array<std::uint32_t, 256> makeCharClasses() {
    std::array<std::uint32_t, 256> classes{};
    // White space is a delimiter too, so one test of kXcDelimiter ends a word at a blank as well
    // as at '=' or '>'.
    for (unsigned char c : {'\t', '\n', '\r', ' '}) {
        classes[c] |= kXcWhite | kXcDelimiter;
    }
    classes['\n'] |= kXcLineEnd;
    classes['\r'] |= kXcLineEnd;
    for (unsigned char c : {'&', '(', ')', '[', ']', '<', '>', ',', '%', '|', '/', '?', '*', '+', '=', '"', '\''}) {
        classes[c] |= kXcDelimiter;
    }
    classes[0] |= kXcNul;
    classes['&'] |= kXcContentBreak;
    classes['<'] |= kXcContentBreak;
    return classes;
}

constexpr std::array<std::uint32_t, 256> kCharClasses = makeCharClasses();

}  // namespace

XmlLexer::XmlLexer() {
    tokenNames_ = kTokenNames;
    charClass_ = kCharClasses;
}

std::int32_t XmlLexer::keywordKind(std::string_view word) {
    // lower_bound finds the first keyword not below word, which need not be equal: IDX lands on
    // IGNORE and comes out as an identifier. The comparison is case-sensitive.
    const auto found = std::lower_bound(kKeywords.begin(), kKeywords.end(), word,
                                        [](const Keyword& k, std::string_view w) { return k.word < w; });
    return found != kKeywords.end() && found->word == word ? found->kind : kXtIdentifier;
}

// Each open function calls this before the base class opens the input. Otherwise a text cut off
// inside a tag or raw section would make the next one start in that state and with the old line
// number.
void XmlLexer::resetMarkup() {
    markup_ = false;
    markupLevel_ = 0;
    declaration_ = false;
    raw_ = kRawNone;
    lastWasCr_ = false;
    line_ = 1;
    text_.clear();
}

std::uint16_t XmlLexer::openStream(std::FILE* stream) {
    resetMarkup();
    return Lexer::openStream(stream);
}

std::uint16_t XmlLexer::openFile(const std::string& name) {
    resetMarkup();
    return Lexer::openFile(name);
}

std::uint16_t XmlLexer::openBuffer(std::string_view text) {
    resetMarkup();
    return Lexer::openBuffer(text);
}

// For bytes that are taken for good. Code that may hand a byte back with unget reads it with
// readByte and calls countLine once it keeps it; otherwise a line break would be counted twice.
std::uint16_t XmlLexer::next(std::uint8_t* c) {
    const std::uint16_t result = readByte(c);
    if (result == 0) {
        countLine(*c);
    }
    return result;
}

// The line is noted before the byte is counted, so a token that begins with a line break carries
// the line it begins on. White space skipped in markup also comes through here, which moves the
// mark on to the token's real first byte.
std::uint16_t XmlLexer::firstByte(std::uint8_t* c) {
    tokenLine_ = line_;
    return next(c);
}

// Levels nest: a DOCTYPE is level 1, an ENTITY declaration inside its brackets level 2, and each
// '>' takes one off. declaration decides whether word looks for keywords.
std::uint16_t XmlLexer::enterMarkup(std::unique_ptr<TokenValue>* token, std::int32_t kind, bool declaration) {
    ++markupLevel_;
    markup_ = true;
    declaration_ = declaration;
    return makeToken(token, kind);
}

// Callers must have set tokenLine_, through firstByte or rawToken. When memory runs out, the token
// is empty and an error code takes the place of the exception.
std::uint16_t XmlLexer::makeToken(std::unique_ptr<TokenValue>* token, std::int32_t kind, std::string_view text) {
    try {
        *token = std::make_unique<TokenValue>();
        (*token)->setString(text, kind);
    } catch (const std::bad_alloc&) {
        token->reset();
        return ERR_OUT_OF_MEMORY;
    }
    (*token)->line = tokenLine_;
    return 0;
}

std::uint16_t XmlLexer::nextToken(std::unique_ptr<TokenValue>* token) {
    token->reset();
    // raw_ goes first because a CDATA section or processing instruction leaves markup_ as it was,
    // which may be true inside a DOCTYPE.
    if (raw_ != kRawNone) {
        return rawToken(token);
    }
    return markup_ ? markupToken(token) : contentToken(token);
}

// A raw section ends: back to the markup level it stood in, or to content.
void XmlLexer::leaveRawSection() {
    raw_ = kRawNone;
    markup_ = markupLevel_ > 0;
}

// On success text_ holds what stood before end, and end itself is consumed. On failure text_ keeps
// what was read, which rawToken uses when the input breaks off.
std::uint16_t XmlLexer::readUntil(std::string_view end) {
    text_.clear();
    while (true) {
        std::uint8_t c = 0;
        const std::uint16_t result = next(&c);
        if (result != 0) {
            return result;
        }
        if (const std::uint16_t stored = text_.append(static_cast<char>(c)); stored != 0) {
            return stored;
        }
        const std::string_view read = text_.view();
        // Testing the tail after each byte copes with overlaps: for a]]]> the match comes at the
        // last byte and leaves a].
        if (read.size() >= end.size() && read.substr(read.size() - end.size()) == end) {
            text_.clear();
            return text_.append(read.substr(0, read.size() - end.size()));
        }
    }
}

// Delivers a section one token per call: target, text and close for a processing instruction, text
// and close for CDATA. A step with nothing to deliver calls rawToken again for the next one, so an
// empty section gives no text token.
std::uint16_t XmlLexer::rawToken(std::unique_ptr<TokenValue>* token) {
    tokenLine_ = line_;
    std::uint16_t result = 0;
    switch (raw_) {
        case kRawCdataText:
        case kRawPiText: {
            const bool cdata = raw_ == kRawCdataText;
            result = readUntil(cdata ? "]]>" : "?>");
            if (result == 0) {
                raw_ = cdata ? kRawCdataClose : kRawPiClose;
            } else if (result == ERR_END_OF_DATA || result == ERR_END_OF_FILE) {
                leaveRawSection();  // the input ends inside the section: keep what it holds
            } else {
                return result;
            }
            if (!text_.empty()) {
                return makeToken(token, kXtText, text_.view());
            }
            return result != 0 ? result : rawToken(token);
        }
        case kRawCdataClose:
        case kRawPiClose: {
            const std::int32_t kind = raw_ == kRawCdataClose ? kXtCdataClose : kXtPiClose;
            leaveRawSection();
            return makeToken(token, kind);
        }
        case kRawPiTarget: {
            raw_ = kRawPiText;
            std::uint8_t c = 0;
            text_.clear();
            while ((result = readByte(&c)) == 0) {
                // '?' is a delimiter, so a target directly followed by the end mark stops in front
                // of it, and readUntil can still find the mark.
                if ((charClass_[c] & kXcDelimiter) != 0) {
                    unget(1);
                    break;
                }
                if (const std::uint16_t stored = text_.append(static_cast<char>(c)); stored != 0) {
                    return stored;
                }
            }
            const std::string target(text_.view());
            while ((result = readByte(&c)) == 0 && (charClass_[c] & kXcWhite) != 0) {
                countLine(c);
            }
            // Zero means that the loop stopped at a byte that belongs to the data; at the end of
            // input there is nothing to give back.
            if (result == 0) {
                unget(1);
            }
            if (target.empty()) {
                return rawToken(token);
            }
            return makeToken(token, kXtIdentifier, target);
        }
        case kRawNone: break;
    }
    return 0;
}

std::uint16_t XmlLexer::contentToken(std::unique_ptr<TokenValue>* token) {
    while (true) {
        std::uint8_t c = 0;
        if (const std::uint16_t result = firstByte(&c); result != 0) {
            return result;
        }
        if (c == '&') {
            return reference(token);
        }
        if (c != '<') {
            return characterData(c, token);
        }
        bool skipped = false;
        const std::uint16_t opened = openMarkup(token, &skipped);
        if (!skipped) {
            return opened;
        }
        // a comment: nothing reaches the parser; go on with what follows it
        if (opened != 0) {
            return opened;
        }
    }
}

// Appends bytes to text_ for as long as keep accepts them. A refused byte stays in the input and
// is read again, so keep must change nothing before it returns false. The result is 0 at the end
// of input as well; the caller meets the end at its next read.
template <class Keep>
std::uint16_t XmlLexer::collect(Keep keep) {
    while (true) {
        // What is already in memory goes in one piece.
        const std::string_view rest = source() != nullptr ? source()->buffered() : std::string_view();
        std::size_t taken = 0;
        while (taken < rest.size()) {
            const auto b = static_cast<std::uint8_t>(rest[taken]);
            if ((charClass_[b] & kXcNul) != 0 || !keep(b)) {
                break;
            }
            ++taken;
        }
        if (taken > 0) {
            if (const std::uint16_t stored = text_.append(rest.substr(0, taken)); stored != 0) {
                return stored;
            }
            source()->skip(taken);
        }
        if (taken < rest.size()) {
            return 0;  // stopped at a byte that is not kept (or a NUL)
        }
        // A buffer boundary or the end: one byte the slow way.
        std::uint8_t c = 0;
        if (readByte(&c) != 0) {
            return 0;
        }
        if (!keep(c)) {
            unget(1);
            return 0;
        }
        if (const std::uint16_t stored = text_.append(static_cast<char>(c)); stored != 0) {
            return stored;
        }
    }
}

// Character data up to the next '&' or '<' (or the end): one token, "text" unless it is all white space.
std::uint16_t XmlLexer::characterData(std::uint8_t first, std::unique_ptr<TokenValue>* token) {
    text_.clear();
    // first is not seen by the lambda, so blank starts from it. A single byte that is not white
    // makes the whole run text: a line break and a tab are kXtBlank, a line break and an x are
    // kXtText.
    bool blank = (charClass_[first] & kXcWhite) != 0;
    if (const std::uint16_t stored = text_.append(static_cast<char>(first)); stored != 0) {
        return stored;
    }
    const std::uint16_t result = collect([this, &blank](std::uint8_t b) {
        const std::uint32_t cls = charClass_[b];
        if ((cls & kXcContentBreak) != 0) {
            return false;
        }
        if ((cls & kXcWhite) == 0) {
            blank = false;
        }
        countLine(b);
        return true;
    });
    if (result != 0) {
        return result;
    }
    return makeToken(token, blank ? kXtBlank : kXtText, text_.view());
}

// After '&' in content: a reference up to its ';'. When a '<', white space or the end comes
// first, or the name grows too long, the ampersand stands for itself and what followed it is
// read again as text.
std::uint16_t XmlLexer::reference(std::unique_ptr<TokenValue>* token) {
    text_.clear();
    // Counts the bytes taken after '&', so that exactly these can be given back. Lines are not
    // counted here, since white space ends the attempt and is read again later.
    std::size_t read = 0;
    std::int32_t kind = kXtEntityRef;
    while (true) {
        std::uint8_t c = 0;
        const bool ended = readByte(&c) != 0;
        if (!ended) {
            ++read;
        }
        if (!ended && c == ';') {
            return makeToken(token, kind, text_.view());
        }
        if (ended || c == '<' || c == '&' || (charClass_[c] & kXcWhite) != 0 || read > kXmlMaxEntityName + 1) {
            if (source() == nullptr || read > source()->ungettable()) {
                return ERR_XML_PUSH_BACK;
            }
            unget(read);
            // In "a & b" the blank ends the attempt with read at 1. It goes back, and the entity
            // amp stands in for the bare ampersand, so the parser needs no rule of its own for it.
            return makeToken(token, kXtEntityRef, "amp");
        }
        // The '#' counts just in first place, and it stays in the token's text: &#10; gives #10.
        if (read == 1 && c == '#') {
            kind = kXtCharRef;
        }
        text_.append(static_cast<char>(c));
    }
}

// After '<' in content or markup.
std::uint16_t XmlLexer::openMarkup(std::unique_ptr<TokenValue>* token, bool* skipped) {
    *skipped = false;
    // The tries below rely on matchLiteral taking nothing from the input when it fails. This byte
    // is read without counting, because the first byte of a name goes back for markupToken.
    std::uint8_t c = 0;
    const std::uint16_t result = readByte(&c);
    if (result != 0) {
        return enterMarkup(token, kXtStartTag, false);  // a '<' at the very end
    }
    if (c == '!') {
        if (matchLiteral("--")) {
            *skipped = true;
            const std::uint16_t end = readUntil("-->");
            text_.clear();
            return end;
        }
        if (matchLiteral("[CDATA[")) {
            raw_ = kRawCdataText;
            return makeToken(token, kXtCdata);
        }
        static constexpr Keyword kDeclarations[] = {
            {"DOCTYPE", kXtDoctype},     {"ELEMENT", kXtElementDecl},   {"ENTITY", kXtEntityDecl},
            {"ATTLIST", kXtAttlistDecl}, {"NOTATION", kXtNotationDecl},
        };
        for (const Keyword& declaration : kDeclarations) {
            if (!matchLiteral(declaration.word)) {
                continue;
            }
            std::uint8_t after = 0;
            // White space must follow the name, so ELEMENTS is refused instead of being read as
            // ELEMENT and an S.
            if (next(&after) != 0 || (charClass_[after] & kXcWhite) == 0) {
                return ERR_XML_BAD_CHARACTER;
            }
            return enterMarkup(token, declaration.kind, true);
        }
        return ERR_XML_BAD_CHARACTER;
    }
    if (c == '/') {
        return enterMarkup(token, kXtEndTag, false);
    }
    if (c == '?') {
        if (matchLiteralNoCase("xml")) {
            std::uint8_t after = 0;
            const bool more = readByte(&after) == 0;
            // A look ahead: when '?' follows directly, it must still be there for markupToken to
            // find the end mark.
            if (more) {
                unget(1);
            }
            if (!more || (charClass_[after] & kXcWhite) != 0 || after == '?') {
                return enterMarkup(token, kXtXmlDecl, true);
            }
            unget(3);  // "<?xml-stylesheet": an ordinary processing instruction
        }
        raw_ = kRawPiTarget;
        return makeToken(token, kXtPi);
    }
    if ((charClass_[c] & kXcWhite) != 0) {
        return ERR_XML_BAD_CHARACTER;
    }
    unget(1);
    return enterMarkup(token, kXtStartTag, false);
}

std::uint16_t XmlLexer::markupToken(std::unique_ptr<TokenValue>* token) {
    while (true) {
        std::uint8_t c = 0;
        if (const std::uint16_t result = firstByte(&c); result != 0) {
            return result;
        }
        // The end marks of empty tags, processing instructions and CDATA leave markup altogether,
        // whatever the level; '>' closes one level and gets here at the last.
        const auto endMarkup = [this] {
            markupLevel_ = 0;
            markup_ = false;
        };
        switch (c) {
            case '\t':
            case '\n':
            case '\r':
            case ' ': continue;
            case '"':
            case '\'': return quotedLiteral(c, token);
            case '%': return makeToken(token, kXtPercent);
            case '(': return makeToken(token, kXtLParen);
            case ')': return makeToken(token, kXtRParen);
            case '[': return makeToken(token, kXtLBracket);
            case ',': return makeToken(token, kXtComma);
            case '|': return makeToken(token, kXtBar);
            case '+': return makeToken(token, kXtPlus);
            case '*': return makeToken(token, kXtStar);
            case '=': return makeToken(token, kXtEquals);
            case ']':
                if (matchLiteral("]>")) {
                    endMarkup();
                    return makeToken(token, kXtCdataClose);
                }
                return makeToken(token, kXtRBracket);
            case '?':
                if (matchLiteral(">")) {
                    endMarkup();
                    return makeToken(token, kXtPiClose);
                }
                return makeToken(token, kXtQuestion);
            case '/':
                if (matchLiteral(">")) {
                    endMarkup();
                    return makeToken(token, kXtEmptyClose);
                }
                return makeToken(token, kXtText);
            case '>':
                if (--markupLevel_ <= 0) {
                    endMarkup();
                }
                return makeToken(token, kXtClose);
            case '<': {
                bool skipped = false;
                const std::uint16_t opened = openMarkup(token, &skipped);
                if (!skipped || opened != 0) {
                    return opened;
                }
                continue;  // a comment inside a declaration
            }
            default:
                // Of the delimiters '&' alone has no case above, so a reference outside a literal
                // is an error in markup.
                if ((charClass_[c] & kXcDelimiter) != 0) {
                    return ERR_XML_BAD_CHARACTER;
                }
                return word(c, token);
        }
    }
}

std::uint16_t XmlLexer::quotedLiteral(std::uint8_t quote, std::unique_ptr<TokenValue>* token) {
    text_.clear();
    // The other quote character is ordinary content here, and references stay undecoded. Line
    // breaks inside are counted, but the token keeps the line of its opening quote.
    const std::uint16_t result = collect([this, quote](std::uint8_t b) {
        if (b == quote) {
            return false;
        }
        countLine(b);
        return true;
    });
    if (result != 0) {
        return result;
    }
    std::uint8_t closing = 0;
    // collect returns 0 at the closing quote and also at the end of input; this read takes the
    // quote or reports the end.
    const std::uint16_t end = readByte(&closing);
    if (end != 0) {
        return end;  // cut off inside the literal
    }
    return makeToken(token, kXtLiteral, text_.view());
}

std::uint16_t XmlLexer::word(std::uint8_t first, std::unique_ptr<TokenValue>* token) {
    text_.clear();
    text_.append(static_cast<char>(first));
    // The delimiter stays in the input: in a="1" the word is a, and '=' becomes the next token.
    const std::uint16_t result = collect([this](std::uint8_t b) { return (charClass_[b] & kXcDelimiter) == 0; });
    if (result != 0) {
        return result;
    }
    // Outside declarations nothing is a keyword, so an attribute called version or ID in a start
    // tag stays an identifier.
    const std::int32_t kind = declaration_ ? keywordKind(text_.view()) : kXtIdentifier;
    return makeToken(token, kind, text_.view());
}

}  // namespace kolv
