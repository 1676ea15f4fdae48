// The XML grammar as production tables, its trace names, the tree-building actions of
// XmlViewFactory and the decoding of references and attribute values.
#include "kolvane/framework/xml/xml_parser.h"

#include <array>
#include <cstdlib>
#include <new>

#include "kolv/error_codes.h"
#include "kolvane/framework/lexkit/lexer.h"
#include "kolvane/framework/xml/xml_lexer.h"
#include "kolvane/framework/xml/xml_obj.h"

namespace kolv {

namespace {

// Element builders: a token, a sub-production, the empty match, a sentinel.
constexpr ProductionElement tok(std::int32_t kind, std::int16_t fail, std::int16_t success) {
    // Both numbers are indices into the same element list: fail is where matching goes on when the
    // token is absent, success where it goes on after a match. A fail of -1 makes the production
    // fail, a success of -1 completes it. Equal indices make an element optional: in kPi,
    // tok(kXtText, 3, 3) reaches the closing token with or without text.
    return {kind, 0, fail, success};
}
// An element whose success index is its own position repeats. In kElement, element 2 is
// sub(kXpAttribute, 3, 2): each attribute leads back to 2, and the first failure moves on to 3,
// the ">" test. Inserting an element into a list shifts every later index, so the numbers in that
// list must be adjusted with it.
constexpr ProductionElement sub(std::int32_t production, std::int16_t fail, std::int16_t success) {
    return {kElemProduction, production, fail, success};
}
// Completes a production without consuming a token, for lists that may stop after a failed
// alternative. In kDocument, when neither Misc nor a further ELEMENT matches, control falls from 2
// to 3 to 4 and the document ends successfully.
constexpr ProductionElement empty() { return {kElemEmpty, 0, -1, -1}; }
constexpr ProductionElement sentinel(std::int32_t kind, std::int16_t fail, std::int16_t success) {
    // The token kind goes into the slot where sub() keeps its production number. In kContent the
    // sentinel for "</" leads to the empty match at 9 or to the alternatives from 1 on, so the end
    // tag is left for kETag to consume.
    return {kElemSentinel, kind, fail, success};
}

// Document = PROLOG ELEMENT (Misc | ELEMENT)*
constexpr ProductionElement kDocument[] = {
    sub(kXpProlog, -1, 1), sub(kXpElement, -1, 2), sub(kXpMisc, 3, 2), sub(kXpElement, 4, 2), empty(),
};
// PROLOG = XMLDecl? Misc* (DOCTYPEDECL Misc*)?
constexpr ProductionElement kProlog[] = {
    sub(kXpXmlDecl, 1, 1), sub(kXpMisc, 2, 1), sub(kXpDoctypeDecl, 4, 3), sub(kXpMisc, 4, 3), empty(),
};
// Misc = white space | PI | Comment
constexpr ProductionElement kMisc[] = {tok(kXtBlank, 1, -1), sub(kXpPi, 2, -1), sub(kXpComment, -1, -1)};
// Comment = "<!--" text? "-->" (the lexer drops comments; kept for completeness)
constexpr ProductionElement kComment[] = {
    tok(kXtComment, -1, 1),
    tok(kXtText, 2, 2),
    tok(kXtCommentClose, -1, -1),
};
// PI = "<?" PITarget text? "?>"
constexpr ProductionElement kPi[] = {
    tok(kXtPi, -1, 1),
    sub(kXpPiTarget, -1, 2),
    tok(kXtText, 3, 3),
    tok(kXtPiClose, -1, -1),
};
constexpr ProductionElement kPiTarget[] = {tok(kXtIdentifier, -1, -1)};
// CDSect = "<![CDATA[" text? "]]>"
constexpr ProductionElement kCdSect[] = {
    tok(kXtCdata, -1, 1),
    tok(kXtText, 2, 2),
    tok(kXtCdataClose, -1, -1),
};
// XMLDecl = "<?xml" VersionInfo EncodingDecl? STANDALONEDECL? "?>"
constexpr ProductionElement kXmlDecl[] = {
    tok(kXtXmlDecl, -1, 1),       sub(kXpVersionInfo, -1, 2), sub(kXpEncodingDecl, 3, 3),
    sub(kXpStandaloneDecl, 4, 4), tok(kXtPiClose, -1, -1),
};
// All three tokens are mandatory once this production is entered, and kXmlDecl requires the
// production itself, so a declaration without a version does not match.
constexpr ProductionElement kVersionInfo[] = {
    tok(kXtVersion, -1, 1),
    tok(kXtEquals, -1, 2),
    tok(kXtLiteral, -1, -1),
};
// Optional only through its caller: kXmlDecl goes on to element 3 whether this production matches
// or not. The same holds for kStandaloneDecl, which leads to element 4 either way.
constexpr ProductionElement kEncodingDecl[] = {
    tok(kXtEncoding, -1, 1),
    tok(kXtEquals, -1, 2),
    tok(kXtLiteral, -1, -1),
};
constexpr ProductionElement kStandaloneDecl[] = {
    tok(kXtStandalone, -1, 1),
    tok(kXtEquals, -1, 2),
    tok(kXtLiteral, -1, -1),
};
// ELEMENT = "<" identifier Attribute* (">" CONTENT ETag | "/>")
constexpr ProductionElement kElement[] = {
    tok(kXtStartTag, -1, 1), tok(kXtIdentifier, -1, 2), sub(kXpAttribute, 3, 2),    tok(kXtClose, 6, 4),
    sub(kXpContent, -1, 5),  sub(kXpETag, -1, -1),      tok(kXtEmptyClose, -1, -1),
};
// Attribute = identifier "=" literal
constexpr ProductionElement kAttribute[] = {
    tok(kXtIdentifier, -1, 1),
    tok(kXtEquals, -1, 2),
    tok(kXtLiteral, -1, -1),
};
// ETag = "</" identifier ">"
constexpr ProductionElement kETag[] = {
    tok(kXtEndTag, -1, 1),
    tok(kXtIdentifier, -1, 2),
    tok(kXtClose, -1, -1),
};
// CONTENT = (white space | text | ELEMENT | reference | CDSect | PI | Comment)*, up to "</"
constexpr ProductionElement kContent[] = {
    sentinel(kXtEndTag, 9, 1), tok(kXtBlank, 2, 0),  tok(kXtText, 3, 0), sub(kXpElement, 4, 0), tok(kXtEntityRef, 5, 0),
    tok(kXtCharRef, 6, 0),     sub(kXpCdSect, 7, 0), sub(kXpPi, 8, 0),   sub(kXpComment, 9, 0), empty(),
};
// DOCTYPEDECL = "<!DOCTYPE" identifier ExternalID? ("[" (MARKUPDECL | "%PERef;")* "]")? ">"
constexpr ProductionElement kDoctypeDecl[] = {
    tok(kXtDoctype, -1, 1),   tok(kXtIdentifier, -1, 2), sub(kXpExternalId, 3, 3), tok(kXtLBracket, 7, 4),
    sub(kXpMarkupDecl, 5, 4), tok(kXtPERef, 6, 4),       tok(kXtRBracket, -1, 7),  tok(kXtClose, -1, -1),
};
// Alternatives tried in order; the first match completes the production, and only a failing
// comment makes the whole production fail. kDoctypeDecl then tries a parameter entity reference
// before it expects the closing bracket.
constexpr ProductionElement kMarkupDecl[] = {
    sub(kXpElementDecl, 1, -1),  sub(kXpAttlistDecl, 2, -1), sub(kXpEntityDecl, 3, -1),
    sub(kXpNotationDecl, 4, -1), sub(kXpPi, 5, -1),          sub(kXpComment, -1, -1),
};
// ExternalID = SYSTEM literal | PUBLIC literal literal
constexpr ProductionElement kExternalId[] = {
    tok(kXtSystem, 2, 1),   tok(kXtLiteral, -1, -1), tok(kXtPublic, -1, 3),
    tok(kXtLiteral, -1, 4), tok(kXtLiteral, -1, -1),
};
// ElementDecl = "<!ELEMENT" identifier ContentSpec ">"
constexpr ProductionElement kElementDecl[] = {
    tok(kXtElementDecl, -1, 1),
    tok(kXtIdentifier, -1, 2),
    sub(kXpContentSpec, -1, 3),
    tok(kXtClose, -1, -1),
};
// ContentSpec = EMPTY | ANY | Mixed | Children
constexpr ProductionElement kContentSpec[] = {
    tok(kXtEmpty, 1, -1),
    tok(kXtAny, 2, -1),
    sub(kXpMixed, 3, -1),
    sub(kXpChildren, -1, -1),
};
// Mixed = "(" #PCDATA ")" "*"? | "(" #PCDATA ("|" identifier)+ ")" "*"
constexpr ProductionElement kMixed[] = {
    tok(kXtLParen, -1, 1), tok(kXtPcdata, -1, 2), tok(kXtRParen, 4, 3),
    tok(kXtStar, 8, -1),   tok(kXtBar, -1, 5),    tok(kXtIdentifier, -1, 6),
    tok(kXtBar, 7, 5),     tok(kXtRParen, -1, 9), empty(),
    tok(kXtStar, -1, -1),
};
// Children = ChoiceOrSequence ("?" | "*" | "+")?
constexpr ProductionElement kChildren[] = {
    sub(kXpChoiceOrSequence, -1, 1), tok(kXtQuestion, 2, -1), tok(kXtStar, 3, -1), tok(kXtPlus, 4, -1), empty(),
};
// CP = (identifier | ChoiceOrSequence) ("?" | "*" | "+")?
constexpr ProductionElement kCp[] = {
    tok(kXtIdentifier, 1, 2), sub(kXpChoiceOrSequence, -1, 2),
    tok(kXtQuestion, 3, -1),  tok(kXtStar, 4, -1),
    tok(kXtPlus, 5, -1),      empty(),
};
// ChoiceOrSequence = "(" CP (("|" CP)* | ("," CP)*) ")"
constexpr ProductionElement kChoiceOrSequence[] = {
    tok(kXtLParen, -1, 1), sub(kXpCp, -1, 2), tok(kXtBar, 4, 3),      sub(kXpCp, -1, 5),   tok(kXtComma, 7, 6),
    tok(kXtBar, 7, 3),     sub(kXpCp, -1, 8), tok(kXtRParen, -1, -1), tok(kXtComma, 7, 6),
};
// AttlistDecl = "<!ATTLIST" identifier AttDef* ">"
constexpr ProductionElement kAttlistDecl[] = {
    tok(kXtAttlistDecl, -1, 1),
    tok(kXtIdentifier, -1, 2),
    sub(kXpAttDef, 3, 2),
    tok(kXtClose, -1, -1),
};
// AttDef = identifier AttType DefaultDecl
constexpr ProductionElement kAttDef[] = {
    tok(kXtIdentifier, -1, 1),
    sub(kXpAttType, -1, 2),
    sub(kXpDefaultDecl, -1, -1),
};
// AttType = StringType/TokenizeType | NOTATION? "(" identifier ("|" identifier)* ")"
constexpr ProductionElement kAttType[] = {
    sub(kXpStringType, 1, -1), tok(kXtNotation, 2, 2), tok(kXtLParen, -1, 3),
    tok(kXtIdentifier, -1, 4), tok(kXtBar, 5, 3),      tok(kXtRParen, -1, -1),
};
// DefaultDecl = #REQUIRED | #IMPLIED | #FIXED? literal
constexpr ProductionElement kDefaultDecl[] = {
    tok(kXtRequired, 1, -1),
    tok(kXtImplied, 2, -1),
    tok(kXtFixed, 3, 3),
    tok(kXtLiteral, -1, -1),
};
// EntityDecl = "<!ENTITY" ("%" identifier PEDef | identifier EntityDef) ">"
constexpr ProductionElement kEntityDecl[] = {
    tok(kXtEntityDecl, -1, 1), tok(kXtPercent, 4, 2),    tok(kXtIdentifier, -1, 3), sub(kXpPeDef, -1, 6),
    tok(kXtIdentifier, -1, 5), sub(kXpEntityDef, -1, 6), tok(kXtClose, -1, -1),
};
// EntityDef = literal | ExternalID NDataDecl?
constexpr ProductionElement kEntityDef[] = {
    tok(kXtLiteral, 1, -1),
    sub(kXpExternalId, -1, 2),
    sub(kXpNDataDecl, 3, -1),
    empty(),
};
// PEDef = literal | ExternalID
constexpr ProductionElement kPeDef[] = {tok(kXtLiteral, 1, -1), sub(kXpExternalId, -1, -1)};
// NDataDecl = NDATA identifier
constexpr ProductionElement kNDataDecl[] = {tok(kXtNdata, -1, 1), tok(kXtIdentifier, -1, -1)};
// NotationDecl = "<!NOTATION" identifier (ExternalID | PUBLIC literal) ">"
constexpr ProductionElement kNotationDecl[] = {
    tok(kXtNotationDecl, -1, 1), tok(kXtIdentifier, -1, 2), sub(kXpExternalId, 3, 5),
    tok(kXtPublic, -1, 4),       tok(kXtLiteral, -1, 5),    tok(kXtClose, -1, -1),
};

// Rows are addressed by production number, so the order of the assignments below does not matter,
// but each row's index must equal the number stored in it.
constexpr std::array<Production, kXpCount> makeProductions() {
    std::array<Production, kXpCount> table{};
    for (std::int32_t i = 0; i < kXpCount; ++i) {
        // Every row is filled first, so that a number without an assignment below still has a
        // defined entry.
        table[i] = {i, 0, {}};  // productions not in use: empty class productions, never matching
    }
    table[kXpDocument].elements = kDocument;
    table[kXpComment].elements = kComment;
    table[kXpProlog].elements = kProlog;
    table[kXpElement].elements = kElement;
    table[kXpMisc].elements = kMisc;
    table[kXpPi].elements = kPi;
    table[kXpPiTarget].elements = kPiTarget;
    table[kXpCdSect].elements = kCdSect;
    table[kXpXmlDecl].elements = kXmlDecl;
    table[kXpVersionInfo].elements = kVersionInfo;
    table[kXpDoctypeDecl].elements = kDoctypeDecl;
    table[kXpMarkupDecl].elements = kMarkupDecl;
    table[kXpStandaloneDecl].elements = kStandaloneDecl;
    table[kXpContent].elements = kContent;
    table[kXpAttribute].elements = kAttribute;
    table[kXpETag].elements = kETag;
    table[kXpElementDecl].elements = kElementDecl;
    table[kXpContentSpec].elements = kContentSpec;
    table[kXpChildren].elements = kChildren;
    table[kXpCp].elements = kCp;
    table[kXpChoiceOrSequence].elements = kChoiceOrSequence;
    table[kXpMixed].elements = kMixed;
    table[kXpAttlistDecl].elements = kAttlistDecl;
    table[kXpAttDef].elements = kAttDef;
    table[kXpAttType].elements = kAttType;
    // The one production matched by a token class instead of an element list: any token in the
    // attribute type class satisfies it, which spares one alternative per type keyword.
    table[kXpStringType].classMask = kXmlClassAttributeType;
    table[kXpDefaultDecl].elements = kDefaultDecl;
    table[kXpEntityDecl].elements = kEntityDecl;
    table[kXpEntityDef].elements = kEntityDef;
    table[kXpPeDef].elements = kPeDef;
    table[kXpExternalId].elements = kExternalId;
    table[kXpNDataDecl].elements = kNDataDecl;
    table[kXpEncodingDecl].elements = kEncodingDecl;
    table[kXpNotationDecl].elements = kNotationDecl;
    return table;
}

// Evaluated at compile time, so the table exists before any parser is constructed, and all parsers
// can share it because it is constant.
constexpr std::array<Production, kXpCount> kProductions = makeProductions();

// Indexed by production number, so the order must follow the kXp constants exactly, including
// those without a grammar table. A constant added without a name here would leave a null pointer
// at the end, from which productionName() would then build a string.
constexpr const char* kProductionNames[kXpCount] = {
    "Document",
    "Comment",
    "PROLOG",
    "ELEMENT",
    "Misc",
    "PI",
    "PITarget",
    "CDSect",
    "XMLDecl",
    "VersionInfo",
    "DOCTYPEDECL",
    "MARKUPDECL",
    "EXTSUBSET",
    "EXTSUBSETDECL",
    "STANDALONEDECL",
    "LanguageID",
    "Langcode",
    "CONTENT",
    "Attribute",
    "ETag",
    "ElementDecl",
    "ContentSpec",
    "Children",
    "CP",
    "ChoiceOrSequence",
    "Mixed",
    "AttlistDecl",
    "AttDef",
    "AttType",
    "StringType/TokenizeType",
    "DefaultDecl",
    "ConditionalSect",
    "IncludeSect",
    "IgnoreSect",
    "IgnoreSectContents",
    "Ignore",
    "CharRef",
    "EntityDecl",
    "EntityDef",
    "PEDef",
    "ExternalID",
    "NDataDecl",
    "TextDecl",
    "ExtParsedEntity",
    "ExtPE",
    "EncodingDecl",
    "EncName",
    "NotationDecl",
    "PublicID",
};

bool isXmlBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

// A literal without references and without white space to fold is its own value.
bool xmlLiteralNeedsDecoding(std::string_view literal) {
    // front() and back() below need at least one character.
    if (literal.empty()) {
        return false;
    }
    // Only spaces need testing at the ends, because the loop below reports a tab or line break at
    // any position. A single space between words passes: "a b" is its own value, while " a" and "a
    // b" are not.
    if (literal.front() == ' ' || literal.back() == ' ') {
        return true;
    }
    char previous = 0;
    // This test must say true whenever decodeXmlAttributeInto() would change the text, as
    // decodeXmlAttribute() skips decoding otherwise. The reverse is harmless: "a&b" is reported,
    // yet decodes to itself.
    for (const char c : literal) {
        if (c == '&' || c == '\t' || c == '\n' || c == '\r' || (c == ' ' && previous == ' ')) {
            return true;
        }
        previous = c;
    }
    return false;
}

namespace {

// Any base other than 16 is treated as decimal.
bool isDigitIn(char c, int base) {
    if (c >= '0' && c <= '9') {
        return true;
    }
    return base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
}

}  // namespace

// --- XmlParser ---

XmlParser::XmlParser(CodeGenerator* sink)
    : BacktrackingParser(std::make_unique<XmlLexer>(), sink, kProductions, kXpDocument, kRingSize) {
    // XmlViewFactory::end() is the counterpart: it marks the elements that were still open when
    // the input stopped.
    setDeliverCutOff(true);  // a cut-off document keeps everything that was read
}

std::string XmlParser::productionName(std::int32_t number) const {
    if (number >= 0 && number < kXpCount) {
        return kProductionNames[number];
    }
    // The longest result is 16 characters of prefix, 8 hexadecimal digits and the terminating NUL,
    // 25 bytes in all.
    char text[40];
    // The step through 32 bits keeps a negative number at eight digits: -1 prints as 0xffffffff
    // even where long has 64 bits.
    std::snprintf(text, sizeof text, "UNKNOWN_ENTRY 0x%lx",
                  static_cast<unsigned long>(static_cast<std::uint32_t>(number)));
    return text;
}

// --- decoding ---

bool decodeXmlEntity(std::string_view name, char* c) {
    struct Named {
        std::string_view name;
        char c;
    };
    static constexpr Named kNamed[] = {{"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}, {"amp", '&'}};
    // Overlong names are refused before any comparison or copy; the callers then keep the
    // reference as it was written.
    if (name.size() > kXmlMaxEntityName) {
        return false;
    }
    for (const Named& entity : kNamed) {
        if (name == entity.name) {
            *c = entity.c;
            return true;
        }
    }
    if (name.size() < 2 || name[0] != '#') {
        return false;
    }
    // Only a lower-case x selects hexadecimal: "#x41" gives the digits "41" in base 16, "#65" the
    // digits "65" in base 10, and both decode to 'A'.
    const int base = name[1] == 'x' ? 16 : 10;
    const std::string digits(name.substr(base == 16 ? 2 : 1));
    // strtol would also skip leading white space and take a plus sign, so the first character is
    // checked here. A minus sign is allowed in decimal only, and only with something behind it.
    if (digits.empty() || !(isDigitIn(digits[0], base) || (base == 10 && digits[0] == '-' && digits.size() > 1))) {
        return false;
    }
    const long value = std::strtol(digits.c_str(), nullptr, base);
    // The tree holds bytes, so a reference yields exactly one byte, the low eight bits of its
    // number. 233 and -23 therefore both give 0xE9.
    const char decoded = static_cast<char>(value & 0xFF);
    // Tested after the mask, so that 256, whose low byte is zero, is refused just like 0.
    if (decoded == '\0') {
        return false;  // a NUL would end the text it lands in
    }
    *c = decoded;
    return true;
}

// Taken by value so that a literal needing no change is handed back by moving it, without copying
// the text.
std::string decodeXmlAttribute(std::string literal) {
    if (!xmlLiteralNeedsDecoding(literal)) {
        return literal;
    }
    std::string value;
    decodeXmlAttributeInto(literal, &value);
    return value;
}

// Decodes references and folds white space in one pass: leading and trailing blanks vanish, and
// each inner run becomes one space. The text must not be a view into *value, which is cleared
// first.
void decodeXmlAttributeInto(std::string_view text, std::string* value) {
    value->clear();
    // The result is never longer than the input: a decoded reference shrinks to one byte, a run of
    // blanks to at most one, and everything else is copied unchanged. One reservation is therefore
    // enough.
    value->reserve(text.size());
    bool started = false;
    bool pendingBlank = false;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (isXmlBlank(c)) {
            // Blanks before the first character leave this false and so disappear. Later ones are
            // only noted, and the space is written when another character follows: " a \t b "
            // gives "a b", with the final blank never written.
            pendingBlank = started;
            ++i;
            continue;
        }
        if (pendingBlank) {
            *value += ' ';
            pendingBlank = false;
        }
        started = true;
        if (c != '&') {
            // Plain characters are copied as a run up to the next ampersand or blank, instead of
            // one by one.
            std::size_t run = i + 1;
            while (run < text.size() && text[run] != '&' && !isXmlBlank(text[run])) {
                ++run;
            }
            value->append(text.substr(i, run - i));
            i = run;
            continue;
        }
        const std::size_t semicolon = text.find(';', i + 1);
        if (semicolon == std::string_view::npos) {
            *value += c;  // never ended: the ampersand stands for itself
            ++i;
            continue;
        }
        char decoded = 0;
        // A decoded character is appended directly and never goes through the blank test, so a
        // space written as &#32; survives at either end and next to other spaces.
        if (decodeXmlEntity(text.substr(i + 1, semicolon - i - 1), &decoded)) {
            *value += decoded;
        } else {
            // An unknown reference stays as written, with its ampersand and semicolon. Blanks
            // between the two are copied with it and not folded.
            value->append(text.substr(i, semicolon - i + 1));
        }
        // Continuing behind the semicolon keeps decoded text from being decoded again: "&amp;lt;"
        // yields "&" and then the plain characters "lt;", so the value is "&lt;".
        i = semicolon + 1;
    }
}

// --- XmlViewFactory ---

XmlViewFactory::~XmlViewFactory() { clear(); }

// The factory owns the whole chain of top-level elements through root_. current_ and lastTop_
// merely point into it, so they must be reset along with it.
void XmlViewFactory::clear() {
    XmlObj::deleteChain(root_);
    root_ = nullptr;
    current_ = nullptr;
    lastTop_ = nullptr;
    depth_ = 0;
    unclosed_ = 0;
}

// Ownership of the whole chain passes to the caller, and a later clear() no longer touches it.
// Call it after end(), which needs current_ to find the open elements. depth_ and unclosed_ keep
// their values until the next clear().
XmlObj* XmlViewFactory::takeRoot() {
    XmlObj* root = root_;
    root_ = nullptr;
    current_ = nullptr;
    lastTop_ = nullptr;
    return root;
}

std::uint16_t XmlViewFactory::begin() {
    // Deletes a tree from an earlier run that nobody took.
    clear();
    state_ = kContent;
    // The flag alone decides whether pendingBlank_ counts, so the old string may stay.
    blankPending_ = false;
    return 0;
}

std::uint16_t XmlViewFactory::end() {
    if (current_ != nullptr && current_->isAttribute()) {
        // cut off before its value: an attribute that never was
        XmlObj* attribute = current_;
        // The parent has to be read before the node is deleted; the loop below then starts at the
        // element that held the attribute.
        current_ = attribute->parent_;
        delete attribute;
    }
    // current_ is the innermost open element, so the way up through the parents meets exactly
    // those still open. For input that stops after "<a><b>", both are marked and unclosed_ becomes
    // 2; after a complete document current_ is null and nothing is marked.
    for (XmlObj* node = current_; node != nullptr; node = node->parent_) {
        if (node->isElement()) {
            node->incomplete_ = true;
            ++unclosed_;
        }
    }
    return 0;
}

std::uint16_t XmlViewFactory::addText(std::string&& text) {
    // Text outside any element has no node to go to and is dropped without an error.
    if (current_ == nullptr || !current_->isElement()) {
        return 0;
    }
    // Adjacent pieces are joined into one text node: "a&lt;b" arrives as text, reference and text
    // but is stored as "a<b". A child element in between starts a new node.
    XmlObj* last = current_->lastChild_;
    if (last != nullptr && last->isText()) {
        last->name_ += text;
        return 0;
    }
    // Created empty and filled by a move, which avoids copying a long text. create() reports lack
    // of memory by null, whereas the append above may throw, which onToken() turns into the same
    // error code.
    XmlObj* node = XmlObj::create(kXmlText, {});
    if (node == nullptr) {
        return ERR_OUT_OF_MEMORY;
    }
    node->name_ = std::move(text);
    current_->appendRaw(node);
    current_->emptyTag_ = 0;
    return 0;
}

std::uint16_t XmlViewFactory::openElement(std::string&& name) {
    // depth_ counts the elements now open, so with 512 open the next one is refused. The check
    // comes before the node is created, so a refusal leaves the tree unchanged.
    if (depth_ >= kXmlMaxDepth) {
        return kKitTooDeep;
    }
    XmlObj* element = XmlObj::create(kXmlElement, {});
    if (element == nullptr) {
        return ERR_OUT_OF_MEMORY;
    }
    element->name_ = std::move(name);
    // Must run while current_ is still the parent. When it is null the element is a top-level one:
    // the first becomes root_, later ones are chained behind lastTop_.
    element->placeRead(current_, &root_, &lastTop_);
    current_ = element;
    ++depth_;
    return 0;
}

void XmlViewFactory::closeElement() {
    // An attribute still waiting for its value is current; step up to its element first, or the
    // element itself would stay open.
    if (current_ != nullptr && current_->isAttribute()) {
        current_ = current_->parent_;
    }
    // An end tag with nothing open is ignored, which also keeps depth_ from going below zero.
    if (current_ == nullptr) {
        return;
    }
    current_ = current_->parent_;
    --depth_;
}

std::uint16_t XmlViewFactory::onToken(std::unique_ptr<TokenValue> token, const Production*, const ProductionElement*,
                                      std::string* includeName, std::uint16_t* command) {
    // Both outputs are optional and are reset on each call, so the caller sees no include and no
    // command from this factory.
    if (includeName != nullptr) {
        includeName->clear();
    }
    if (command != nullptr) {
        *command = 0;
    }
    if (token == nullptr) {
        return 0;
    }
    // Taking, joining and decoding strings may throw when memory runs out; the caller gets an
    // error code instead.
    try {
        const std::int32_t kind = token->kind();
        if (state_ == kContent && kind == kXtBlank) {
            // Behind existing text a blank certainly belongs to that text and is added at once.
            // Otherwise it may be mere indentation, so it is held back until the next token
            // decides.
            const XmlObj* last = current_ != nullptr ? current_->lastChild_ : nullptr;
            if (last != nullptr && last->isText()) {
                return addText(token->takeString());
            }
            pendingBlank_ = token->takeString();
            blankPending_ = true;
            return 0;
        }
        if (blankPending_) {
            // The held blank is settled by the very next token, whatever its kind. In "<a> x</a>"
            // text follows, so the node becomes " x"; in "<a> <b/></a>" a start tag follows and
            // the blank is dropped.
            blankPending_ = false;
            if (state_ == kContent && (kind == kXtText || kind == kXtEntityRef || kind == kXtCharRef)) {
                if (const std::uint16_t result = addText(std::move(pendingBlank_)); result != 0) {
                    return result;
                }
            }
        }
        // The state tells what an identifier or ">" means: content leads to the tag name, then to
        // the attributes and back to content, while an end tag returns to content at its ">".
        switch (state_) {
            case kContent:
                switch (token->kind()) {
                    case kXtStartTag: state_ = kStartTagName; return 0;
                    case kXtEndTag: state_ = kEndTag; return 0;
                    case kXtText: return addText(token->takeString());
                    case kXtEntityRef:
                    case kXtCharRef: {
                        char decoded = 0;
                        if (decodeXmlEntity(token->stringValue(), &decoded)) {
                            return addText(std::string(1, decoded));
                        }
                        // The token carries the name without its delimiters, so they are put back
                        // and an unknown reference appears in the text as it was written.
                        return addText("&" + token->stringValue() + ";");
                    }
                    default: return 0;
                }
            case kStartTagName:
                if (token->kind() != kXtIdentifier) {
                    return 0;
                }
                state_ = kStartTag;
                return openElement(token->takeString());
            case kStartTag:
                switch (token->kind()) {
                    case kXtIdentifier: {
                        // With an attribute still waiting for its value, a further name is ignored
                        // rather than nested below it.
                        if (current_ == nullptr || !current_->isElement()) {
                            return 0;
                        }
                        XmlObj* attribute = XmlObj::create(kXmlAttribute, token->stringValue());
                        if (attribute == nullptr) {
                            return ERR_OUT_OF_MEMORY;
                        }
                        // Attributes are read before any content, so linking at the end already
                        // puts them ahead of all other children.
                        current_->appendRaw(attribute);
                        // The attribute is current until its literal arrives, which is how the
                        // literal finds it and how end() recognises one that was cut off.
                        current_ = attribute;
                        return 0;
                    }
                    case kXtLiteral:
                        if (current_ != nullptr && current_->isAttribute()) {
                            current_->value_ = decodeXmlAttribute(token->takeString());
                            // Set for an empty literal too, so that a="" has an empty value while
                            // an attribute without a literal has a null one.
                            current_->hasValue_ = true;
                            current_ = current_->parent_;
                            return 0;
                        }
                        return 0;
                    // current_ stays on the new element, so the content that follows goes into it.
                    case kXtClose: state_ = kContent; return 0;
                    case kXtEmptyClose:
                        // No end tag will come for this element, so it is closed here.
                        closeElement();
                        state_ = kContent;
                        return 0;
                    default: return 0;
                }
            case kEndTag:
                // The element closes only at the ">", and the name before it is skipped. Input
                // that stops after "</a" therefore leaves the element open, and end() marks it
                // incomplete.
                if (token->kind() == kXtClose) {
                    closeElement();
                    state_ = kContent;
                }
                return 0;
        }
    } catch (const std::bad_alloc&) {
        // Whatever was linked before the failure still hangs below root_ and is deleted by
        // clear().
        return ERR_OUT_OF_MEMORY;
    }
    return 0;
}

}  // namespace kolv
