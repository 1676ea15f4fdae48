// XmlLexer: the scanner of XML text on the lexing kit, with its token kinds, token-name table and
// character classes, its content and markup modes and its raw sections (comments, CDATA,
// processing instructions).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "kolvane/framework/lexkit/lexer.h"
#include "kolvane/framework/lexkit/text_buffer.h"

namespace kolv {

// Token kinds, in the order of the token-name table.
enum XmlTokenKind : std::int32_t {
    kXtUnknown = 0,
    kXtStartTag = 1,  // "<"
    kXtEndTag = 2,    // "</"
    kXtPi = 3,        // "<?"
    kXtXmlDecl = 4,   // "<?xml"
    kXtComment = 5,   // "<!--"
    kXtCdata = 6,     // "<![CDATA["
    kXtCondSect = 7,  // "<!["
    kXtDoctype = 8,
    kXtElementDecl = 9,
    kXtEntityDecl = 10,
    kXtAttlistDecl = 11,
    kXtNotationDecl = 12,
    kXtClose = 13,  // ">"
    kXtPercent = 14,
    kXtLParen = 15,
    kXtRParen = 16,
    kXtLBracket = 17,
    kXtRBracket = 18,
    kXtEntityRef = 19,  // value: the name between '&' and ';'
    kXtCharRef = 20,    // value: '#' and the number
    kXtPERef = 21,
    kXtComma = 22,
    kXtBar = 23,
    kXtQuestion = 24,
    kXtPlus = 25,
    kXtStar = 26,
    kXtEquals = 27,
    kXtEmptyClose = 28,  // "/>"
    kXtPiClose = 29,     // "?>"
    kXtCdataClose = 30,  // "]]>"
    kXtFixed = 31,       // keywords 31 to 53, recognised inside declarations only
    kXtImplied = 32,
    kXtPcdata = 33,
    kXtRequired = 34,
    kXtAny = 35,
    kXtCdataType = 36,
    kXtEmpty = 37,
    kXtEntityType = 38,
    kXtEntitiesType = 39,
    kXtIdType = 40,
    kXtIdrefType = 41,
    kXtIdrefsType = 42,
    kXtIgnore = 43,
    kXtInclude = 44,
    kXtNdata = 45,
    kXtNmtokenType = 46,
    kXtNmtokensType = 47,
    kXtNotation = 48,
    kXtPublic = 49,
    kXtSystem = 50,
    kXtEncoding = 51,
    kXtStandalone = 52,
    kXtVersion = 53,
    kXtCommentClose = 54,  // "-->"
    kXtLiteral = 55,       // a quoted literal, without its quotes
    kXtText = 56,          // character data
    kXtIdentifier = 57,
    kXtBlank = 58,  // character data that is all white space
    kXtCount
};

// Token class carried by the attribute-type keywords (CDATA, ID, NMTOKEN ...).
inline constexpr std::uint32_t kXmlClassAttributeType = 0x1;

// Character classes.
enum XmlCharClass : std::uint32_t {
    kXcWhite = 0x1,         // TAB, LF, CR, blank
    kXcDelimiter = 0x2,     // ends a word in markup
    kXcContentBreak = 0x4,  // ends character data: '&' and '<'
    kXcLineEnd = 0x8,       // CR and LF, for the line count
    kXcNul = 0x10,          // the NUL byte, which ends the data
};

// An entity or character reference name longer than this is no reference: its ampersand
// stands for itself.
inline constexpr std::size_t kXmlMaxEntityName = 64;

class XmlLexer : public Lexer {
public:
    XmlLexer();

    std::uint16_t nextToken(std::unique_ptr<TokenValue>* token) override;
    std::uint16_t openStream(std::FILE* stream) override;
    std::uint16_t openFile(const std::string& name) override;
    std::uint16_t openBuffer(std::string_view text) override;

    // The keyword kind of a word, kXtIdentifier for any other.
    static std::int32_t keywordKind(std::string_view word);

private:
    enum Raw { kRawNone, kRawCdataText, kRawCdataClose, kRawPiTarget, kRawPiText, kRawPiClose };

    void resetMarkup();
    std::uint16_t contentToken(std::unique_ptr<TokenValue>* token);
    std::uint16_t markupToken(std::unique_ptr<TokenValue>* token);
    std::uint16_t rawToken(std::unique_ptr<TokenValue>* token);
    std::uint16_t openMarkup(std::unique_ptr<TokenValue>* token, bool* skipped);
    std::uint16_t reference(std::unique_ptr<TokenValue>* token);
    std::uint16_t characterData(std::uint8_t first, std::unique_ptr<TokenValue>* token);
    std::uint16_t quotedLiteral(std::uint8_t quote, std::unique_ptr<TokenValue>* token);
    std::uint16_t word(std::uint8_t first, std::unique_ptr<TokenValue>* token);
    // Reads up to the end text (consumed, not kept) into text_; the end code when the input ends first.
    std::uint16_t readUntil(std::string_view end);
    std::uint16_t next(std::uint8_t* c);  // readByte with the line count
    // Appends bytes to text_ while keep(byte) holds; the first byte that does not is left
    // unread. Stops at the end of the data too. 0, or 101 when the text grows too long.
    template <class Keep>
    std::uint16_t collect(Keep keep);
    std::uint16_t makeToken(std::unique_ptr<TokenValue>* token, std::int32_t kind, std::string_view text = {});
    std::uint16_t firstByte(std::uint8_t* c);  // the first byte of a token, which starts it
    // One markup level deeper; keywords count inside declarations only.
    std::uint16_t enterMarkup(std::unique_ptr<TokenValue>* token, std::int32_t kind, bool declaration);
    void leaveRawSection();
    void countLine(std::uint8_t c) {
        if (c == '\n') {
            if (!lastWasCr_) {
                ++line_;
            }
            lastWasCr_ = false;
        } else if (c == '\r') {
            ++line_;
            lastWasCr_ = true;
        } else {
            lastWasCr_ = false;
        }
    }

    TextBuffer text_;
    bool markup_ = false;  // content mode when false
    int markupLevel_ = 0;
    bool declaration_ = false;  // keywords are recognised
    Raw raw_ = kRawNone;
    bool lastWasCr_ = false;  // CR LF ends one line
    std::int32_t tokenLine_ = 0;
};

}  // namespace kolv
