// The Korel reader: lexical rules and keyword table, the grammar as production tables, and the
// factory that turns registers, bits, windows and their display elements into watch items with
// trigger scripts.
#include "kolvane/framework/importers/korel.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>
#include <utility>

#include "kolv/error_codes.h"
#include "kolvane/framework/xml/xml_obj.h"
#include "platform/ground/no_case.h"

namespace kolv {

namespace {

// Indexed by token kind, so the rows must stay in the order of the kKt constants. The second value
// holds the class bits by which a class production accepts a token. keywordKind() also searches
// these names, which is why the keywords stand here in lower case.
constexpr Lexer::TokenInfo kTokenNames[kKtCount] = {
    {"UNKNOWN TOKEN", 0},
    {"#", 0},
    {"&", kKorelClassOperator},
    {"(", 0},
    {")", 0},
    {"*", kKorelClassOperator},
    {"+", kKorelClassOperator},
    {",", 0},
    {"-", kKorelClassOperator},
    {"/", kKorelClassOperator},
    {";", 0},
    {"<", kKorelClassOperator},
    {"=", 0},
    {">", kKorelClassOperator},
    {"@", 0},
    {"^", kKorelClassOperator},
    {"address", 0},
    {"autoinc", 0},
    {"bgcolor", 0},
    {"cd", kKorelClassAccessForm},
    {"center", kKorelClassAlignment},
    {"checkbox", 0},
    {"color", 0},
    {"csd", kKorelClassAccessForm},
    {"csdd", kKorelClassAccessForm},
    {"descr", 0},
    {"display", 0},
    {"fgcolor", 0},
    {"hscroll", 0},
    {"indreg", 0},
    {"left", kKorelClassAlignment},
    {"line", 0},
    {"memory", 0},
    {"pageoffset", 0},
    {"pchipr", kKorelClassAccess},
    {"pchipw", kKorelClassAccess},
    {"pconst16", kKorelClassAccess},
    {"pconst8", kKorelClassAccess},
    {"pregr", kKorelClassAccess},
    {"pregrai", kKorelClassAccess},
    {"pregrna", kKorelClassAccess},
    {"pregw", kKorelClassAccess},
    {"pstart", kKorelClassAccess},
    {"pstop", kKorelClassAccess},
    {"psub", kKorelClassAccess},
    {"read", 0},
    {"rect", 0},
    {"register", 0},
    {"right", kKorelClassAlignment},
    {"size", 0},
    {"steps", 0},
    {"style", 0},
    {"text", 0},
    {"typ", 0},
    {"virtreg", 0},
    {"vscroll", 0},
    {"width", 0},
    {"window", 0},
    {"write", 0},
    {"{", 0},
    {"|", kKorelClassOperator},
    {"}", 0},
    {"v", 0},
    {"r", 0},
    {"LITERAL", 0},
    {"NUMCONST", 0},
    {"bit", 0},
};

// Character classes of the lexer.
constexpr std::uint32_t kBlank = 1;
// Each class is a bit of its own, so several can be tested with one mask, as nextToken() does with
// kBlank | kPunctuation. '$' and '"' belong to no class and are compared by value there.
constexpr std::uint32_t kWordStart = 2;
constexpr std::uint32_t kDigit = 4;
constexpr std::uint32_t kPunctuation = 8;

// 0 means the byte is no punctuation, and the KorelLexer constructor builds the kPunctuation class
// from that answer. '#' is listed so that it ends a word, although nextToken() skips a '#' at the
// start of a token as a comment.
std::int32_t punctuationKind(std::uint8_t c) {
    switch (c) {
        case '#': return kKtHash;
        case '&': return kKtAnd;
        case '(': return kKtLParen;
        case ')': return kKtRParen;
        case '*': return kKtStar;
        case '+': return kKtPlus;
        case ',': return kKtComma;
        case '-': return kKtMinus;
        case '/': return kKtSlash;
        case ';': return kKtSemicolon;
        case '<': return kKtLess;
        case '=': return kKtEquals;
        case '>': return kKtGreater;
        case '@': return kKtAt;
        case '^': return kKtCaret;
        case '{': return kKtLBrace;
        case '|': return kKtBar;
        case '}': return kKtRBrace;
        default: return 0;
    }
}

// The comparison is exact, so the caller must pass the word in lower case. 0 is the kind of the
// "UNKNOWN TOKEN" row, which no grammar element asks for, so an unknown word ends as a syntax
// error in the parser.
std::int32_t keywordKind(std::string_view word) {
    for (std::int32_t kind = kKtAddress; kind <= kKtRegisterRef; ++kind) {
        if (word == kTokenNames[kind].name) return kind;
    }
    return 0;
}

// -1 marks a byte that is no hexadecimal digit. Both parseNumberText() and readNumber() use the
// sign as the stop condition.
int hexValue(std::uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A decimal or "$" hexadecimal number text as a whole; false when it is none or over 32 bits.
bool parseNumberText(std::string_view text, std::uint32_t* value, bool* overflow) {
    *overflow = false;
    // "$1F" is read as 1 * 16 + 15 = 31, while "31" without the sign is decimal.
    const bool hex = !text.empty() && text[0] == '$';
    if (hex) text.remove_prefix(1);
    // Catches both an empty text and a lone "$". The overflow flag stays false here, which lets
    // readNumber() choose the message about missing digits.
    if (text.empty()) return false;
    // Wider than the result on purpose: the limit is tested after each digit, so before the test v
    // is at most 0xFFFFFFFF * 16 + 15, which cannot wrap in 64 bits.
    std::uint64_t v = 0;
    for (const char ch : text) {
        const int d = hex ? hexValue(static_cast<std::uint8_t>(ch)) : (ch >= '0' && ch <= '9' ? ch - '0' : -1);
        // A single wrong character rejects the whole text, so "12x" is not taken as 12.
        if (d < 0) return false;
        v = v * (hex ? 16 : 10) + static_cast<std::uint64_t>(d);
        if (v > std::numeric_limits<std::uint32_t>::max()) {
            *overflow = true;
            // On every false return the caller's value is left as it was. Only this return sets
            // the overflow flag.
            return false;
        }
    }
    *value = static_cast<std::uint32_t>(v);
    return true;
}

// ---- Grammar ----

enum KorelProduction : std::int32_t {
    // These values index kProductions and kProductionNames, so a new production needs an entry at
    // the same position in both. The number a production reports is its index plus 67.
    kKpFile,
    kKpTyp,
    kKpTypAttribute,
    kKpWindow,
    kKpWindowAttribute,
    kKpRegister,
    kKpRegisterAttribute,
    kKpRect,
    kKpText,
    kKpDisplay,
    kKpScroll,
    kKpCheckbox,
    kKpLine,
    kKpTerm,
    kKpExpression,
    kKpRegisterAssign,
    kKpValueAssign,
    kKpStyle,
    kKpSteps,
    kKpWidth,
    kKpFourNumbers,
    kKpColor,
    kKpFgBg,
    kKpAccessDescriptor,
    kKpAccessSpec,
    kKpCsd,
    kKpOperand,
    kKpAlignment,
    kKpCount
};

// An element that takes one token of the given kind. The fail and success values are indices of
// the next element in the same production. As fail, -1 means that the production does not match;
// as success, -1 means that it is complete.
constexpr ProductionElement tok(std::int32_t kind, std::int16_t fail, std::int16_t success) {
    return {kind, 0, fail, success};
}
// An element that runs another production at this point and follows fail or success by its result.
// kExpression uses it on itself, which is how a chain of operands of any length is read.
constexpr ProductionElement sub(std::int32_t production, std::int16_t fail, std::int16_t success) {
    return {kElemProduction, production, fail, success};
}
// For a part that may be absent or repeated. In kTyp, opt(kKpTypAttribute, 5, 4) stands at index
// 4: after a match it returns to itself for the next attribute, and without one it moves on to the
// registers at 5.
constexpr ProductionElement opt(std::int32_t production, std::int16_t fail, std::int16_t success) {
    return {kElemOptional, production, fail, success};
}
// Matches without taking a token and completes the production. It serves as the exit of a list, as
// in kFile when no further window follows.
constexpr ProductionElement empty() { return {kElemEmpty, 0, -1, -1}; }

// KorelFile = TYP { WINDOW }
constexpr ProductionElement kFile[] = {sub(kKpTyp, -1, 1), opt(kKpWindow, 2, 1), empty()};
// TYP = "typ" "," LITERAL "{" { TYP Attribute } { REGISTER } "}" ";"
constexpr ProductionElement kTyp[] = {
    tok(kKtTyp, -1, 1),         tok(kKtComma, -1, 2),   tok(kKtLiteral, -1, 3), tok(kKtLBrace, -1, 4),
    opt(kKpTypAttribute, 5, 4), opt(kKpRegister, 6, 5), tok(kKtRBrace, -1, 7),  tok(kKtSemicolon, -1, -1),
};
// TYP Attribute = "descr" "=" LITERAL ";" | "address" "=" NUMCONST { "," NUMCONST } ";"
//               | ( "read" | "write" ) "=" ( AccessSpec | NUMCONST ) ";"
constexpr ProductionElement kTypAttribute[] = {
    tok(kKtDescr, 4, 1),        tok(kKtEquals, -1, 2),  tok(kKtLiteral, -1, 3),    tok(kKtSemicolon, -1, -1),
    tok(kKtAddress, 9, 5),      tok(kKtEquals, -1, 6),  tok(kKtNumber, -1, 7),     tok(kKtComma, 8, 6),
    tok(kKtSemicolon, -1, -1),  tok(kKtRead, 10, 11),   tok(kKtWrite, -1, 11),     tok(kKtEquals, -1, 12),
    sub(kKpAccessSpec, 13, 14), tok(kKtNumber, -1, 14), tok(kKtSemicolon, -1, -1),
};
// REGISTER = ( "register" | "indreg" | "virtreg" ) "," LITERAL "," NUMCONST
//            [ "{" { REGISTER Attribute } "}" ] ";"
constexpr ProductionElement kRegister[] = {
    tok(kKtRegister, 1, 3),          tok(kKtIndreg, 2, 3),   tok(kKtVirtreg, -1, 3),    tok(kKtComma, -1, 4),
    tok(kKtLiteral, -1, 5),          tok(kKtComma, -1, 6),   tok(kKtNumber, -1, 7),     tok(kKtLBrace, 10, 8),
    opt(kKpRegisterAttribute, 9, 8), tok(kKtRBrace, -1, 10), tok(kKtSemicolon, -1, -1),
};
// REGISTER Attribute = bit-reference "=" ( NUMCONST | LITERAL { "," LITERAL } ) ";"
//                    | ( "write" | "read" ) "=" ( AccessSpec | NUMCONST ) ";"
//                    | ( "autoinc" | "size" ) "=" NUMCONST ";"
constexpr ProductionElement kRegisterAttribute[] = {
    tok(kKtBitRef, 6, 1),  tok(kKtEquals, -1, 2),     tok(kKtNumber, 3, 5),  tok(kKtLiteral, -1, 4),
    tok(kKtComma, 5, 3),   tok(kKtSemicolon, -1, -1), tok(kKtWrite, 7, 8),   tok(kKtRead, 11, 8),
    tok(kKtEquals, -1, 9), sub(kKpAccessSpec, 10, 5), tok(kKtNumber, -1, 5), tok(kKtAutoinc, 12, 13),
    tok(kKtSize, -1, 13),  tok(kKtEquals, -1, 14),    tok(kKtNumber, -1, 5),
};
// WINDOW = "window" "," LITERAL 4-Numbers [ "{" { WINDOW Attribute } "}" ] ";"
constexpr ProductionElement kWindow[] = {
    tok(kKtWindow, -1, 1), tok(kKtComma, -1, 2),          tok(kKtLiteral, -1, 3), sub(kKpFourNumbers, -1, 4),
    tok(kKtLBrace, 7, 5),  opt(kKpWindowAttribute, 6, 5), tok(kKtRBrace, -1, 7),  tok(kKtSemicolon, -1, -1),
};
// A chain of alternatives: each failure tries the next one and the first match completes the
// production. The last entry fails with -1, which tells the loop in kWindow that the attributes
// are over.
constexpr ProductionElement kWindowAttribute[] = {
    sub(kKpText, 1, -1), sub(kKpScroll, 2, -1), sub(kKpCheckbox, 3, -1),
    sub(kKpRect, 4, -1), sub(kKpLine, 5, -1),   sub(kKpDisplay, -1, -1),
};
// keyword "," LITERAL 4-Numbers [ "{" { one of the attributes } "}" ] ";"
#define KOREL_ELEMENT(keyword, a1, a2)                                                                            \
    {                                                                                                             \
        tok(keyword, -1, 1), tok(kKtComma, -1, 2), tok(kKtLiteral, -1, 3), sub(kKpFourNumbers, -1, 4),            \
            tok(kKtLBrace, 8, 5), opt(a1, 6, 5), opt(a2, 7, 5), tok(kKtRBrace, -1, 8), tok(kKtSemicolon, -1, -1), \
    }
// The macro has two attribute slots that both lead back to index 5, so attributes may come in any
// order and number. Text has just one kind of attribute and fills both slots with it.
constexpr ProductionElement kText[] = KOREL_ELEMENT(kKtText, kKpFgBg, kKpFgBg);
// Has the same shape as text. The factory makes no item for it, but the block must still be parsed
// to reach the elements after it.
constexpr ProductionElement kRect[] = KOREL_ELEMENT(kKtRect, kKpFgBg, kKpFgBg);
// Takes both kinds of assignment: "@ = ..." becomes the script run on a read and "Rxx = ..." the
// script run on a write.
constexpr ProductionElement kCheckbox[] = KOREL_ELEMENT(kKtCheckbox, kKpValueAssign, kKpRegisterAssign);
// Accepts colour and width statements. The factory reads past both, since a line makes no item.
constexpr ProductionElement kLine[] = KOREL_ELEMENT(kKtLine, kKpColor, kKpWidth);
#undef KOREL_ELEMENT
// Has three attribute slots at 5, 6 and 7, each returning to 5, so a fourth would need the closing
// elements and their indices moved. A register assignment is not accepted here, so a display gets
// only a read script.
constexpr ProductionElement kDisplay[] = {
    tok(kKtDisplay, -1, 1), tok(kKtComma, -1, 2),      tok(kKtLiteral, -1, 3), sub(kKpFourNumbers, -1, 4),
    tok(kKtLBrace, 9, 5),   opt(kKpFgBg, 6, 5),        opt(kKpStyle, 7, 5),    opt(kKpValueAssign, 8, 5),
    tok(kKtRBrace, -1, 9),  tok(kKtSemicolon, -1, -1),
};
// The first two elements accept either scroll keyword, which shifts the indices by one against the
// other elements: the attribute loop starts at 6. Both assignments are allowed, so a scroll bar
// can read and write.
constexpr ProductionElement kScroll[] = {
    tok(kKtHscroll, 1, 2),      tok(kKtVscroll, -1, 2), tok(kKtComma, -1, 3),      tok(kKtLiteral, -1, 4),
    sub(kKpFourNumbers, -1, 5), tok(kKtLBrace, 10, 6),  opt(kKpSteps, 7, 6),       opt(kKpRegisterAssign, 8, 6),
    opt(kKpValueAssign, 9, 6),  tok(kKtRBrace, -1, 10), tok(kKtSemicolon, -1, -1),
};
// 4-Numbers = "," NUMCONST "," NUMCONST "," NUMCONST "," NUMCONST
constexpr ProductionElement kFourNumbers[] = {
    tok(kKtComma, -1, 1), tok(kKtNumber, -1, 2), tok(kKtComma, -1, 3), tok(kKtNumber, -1, 4),
    tok(kKtComma, -1, 5), tok(kKtNumber, -1, 6), tok(kKtComma, -1, 7), tok(kKtNumber, -1, -1),
};
// ( "fgcolor" | "bgcolor" ) "=" NUMCONST "," NUMCONST "," NUMCONST ";"
constexpr ProductionElement kFgBg[] = {
    tok(kKtFgcolor, 1, 2), tok(kKtBgcolor, -1, 2), tok(kKtEquals, -1, 3),
    tok(kKtNumber, -1, 4), tok(kKtComma, -1, 5),   tok(kKtNumber, -1, 6),
    tok(kKtComma, -1, 7),  tok(kKtNumber, -1, 8),  tok(kKtSemicolon, -1, -1),
};
// The same three numbers as in kFgBg, but with one keyword and therefore one index less
// throughout.
constexpr ProductionElement kColor[] = {
    tok(kKtColor, -1, 1),  tok(kKtEquals, -1, 2), tok(kKtNumber, -1, 3), tok(kKtComma, -1, 4),
    tok(kKtNumber, -1, 5), tok(kKtComma, -1, 6),  tok(kKtNumber, -1, 7), tok(kKtSemicolon, -1, -1),
};
// One number is taken, then the semicolon must follow. onKeyword() marks the statement as Ignored,
// so the number has no effect on the tree.
constexpr ProductionElement kWidth[] = {tok(kKtWidth, -1, 1), tok(kKtEquals, -1, 2), tok(kKtNumber, -1, 3),
                                        tok(kKtSemicolon, -1, -1)};
// Parsed in the same way as the width and likewise without effect on the tree.
constexpr ProductionElement kSteps[] = {tok(kKtSteps, -1, 1), tok(kKtEquals, -1, 2), tok(kKtNumber, -1, 3),
                                        tok(kKtSemicolon, -1, -1)};
// The alignment word is matched by its class bit and not by kind, so "left", "right" and "center"
// need no alternatives here. onKeyword() leaves the running Ignored statement alone when that word
// arrives.
constexpr ProductionElement kStyle[] = {tok(kKtStyle, -1, 1), tok(kKtEquals, -1, 2), sub(kKpAlignment, -1, 3),
                                        tok(kKtSemicolon, -1, -1)};
// Rxx assign = register-reference "=" EXPRESSION in assign ";"; @ assign = "@" "=" ... ";"
constexpr ProductionElement kRegisterAssign[] = {tok(kKtRegisterRef, -1, 1), tok(kKtEquals, -1, 2),
                                                 sub(kKpExpression, -1, 3), tok(kKtSemicolon, -1, -1)};
// Written as "@ = expression;". The leading "@" is the target, and an "@" inside the expression is
// the current value. onToken() tells them apart by whether a statement is already running.
constexpr ProductionElement kValueAssign[] = {tok(kKtAt, -1, 1), tok(kKtEquals, -1, 2), sub(kKpExpression, -1, 3),
                                              tok(kKtSemicolon, -1, -1)};
// EXPRESSION in assign = TERM in assign [ assign operand EXPRESSION in assign ]
constexpr ProductionElement kExpression[] = {sub(kKpTerm, -1, 1), sub(kKpOperand, 3, 2), sub(kKpExpression, -1, -1),
                                             empty()};
// TERM in assign = register-reference | NUMCONST | "@" | "(" EXPRESSION in assign ")" | nothing
constexpr ProductionElement kTerm[] = {
    tok(kKtRegisterRef, 1, -1), tok(kKtNumber, 2, -1),  tok(kKtAt, 3, -1), tok(kKtLParen, 6, 4),
    sub(kKpExpression, -1, 5),  tok(kKtRParen, -1, -1), empty(),
};
// AccessSpec = CSD definition
//            | item { "+" item }, item = ( "pregw" | "pregr" | "pconst8" | "pconst16" | "pregrna" )
//                                        [ register-reference | virtual-register-reference | NUMCONST ]
//                                      | AccessDescriptor
constexpr ProductionElement kAccessSpec[] = {
    sub(kKpCsd, 1, -1),
    tok(kKtPregw, 2, 6),
    tok(kKtPregr, 3, 6),
    tok(kKtPconst8, 4, 6),
    tok(kKtPconst16, 5, 6),
    tok(kKtPregrna, 10, 6),
    tok(kKtRegisterRef, 7, 11),
    tok(kKtVirtualRef, 8, 11),
    tok(kKtNumber, 11, 11),
    empty(),
    sub(kKpAccessDescriptor, -1, 11),
    tok(kKtPlus, 12, 1),
    empty(),
};

// Must stay in the order of KorelProduction. An entry with class bits and no elements matches one
// token of that class; {93, kKorelClassOperator, {}} accepts any of the operator tokens. The first
// value is the number that productionName() turns back into an index.
constexpr Production kProductions[kKpCount] = {
    {67, 0, kFile},
    {68, 0, kTyp},
    {69, 0, kTypAttribute},
    {70, 0, kWindow},
    {71, 0, kWindowAttribute},
    {72, 0, kRegister},
    {73, 0, kRegisterAttribute},
    {74, 0, kRect},
    {75, 0, kText},
    {76, 0, kDisplay},
    {77, 0, kScroll},
    {78, 0, kCheckbox},
    {79, 0, kLine},
    {80, 0, kTerm},
    {81, 0, kExpression},
    {82, 0, kRegisterAssign},
    {83, 0, kValueAssign},
    {84, 0, kStyle},
    {85, 0, kSteps},
    {86, 0, kWidth},
    {87, 0, kFourNumbers},
    {88, 0, kColor},
    {89, 0, kFgBg},
    {90, kKorelClassAccess, {}},
    {91, 0, kAccessSpec},
    {92, kKorelClassAccessForm, {}},
    {93, kKorelClassOperator, {}},
    {94, kKorelClassAlignment, {}},
};

// Parallel to kProductions. A null entry has no name, and productionName() then gives the number:
// the line production is 67 + 12 = 79 and is shown as "UNKNOWN_ENTRY 0x4f".
const char* const kProductionNames[] = {
    "KorelFile",
    "TYP",
    "TYP Attribute",
    "WINDOW",
    "WINDOW Attribute",
    "REGISTER",
    "REGISTER Attribute",
    "RECT definiton",
    "TEXT definiton",
    "DISPLAY definiton",
    "HSCROLL definiton",
    "CHECKBOX definiton",
    nullptr,
    "TERM in assign",
    "EXPRESSION in assign",
    "Rxx assign",
    "@ assign",
    "STYLE attribute",
    "STEPS attribute",
    nullptr,
    "4-Numbers",
    nullptr,
    "FG-BG Attribute",
    "AccessDescriptor",
    "AccessSpec",
    "CSD definition",
    "assign operand",
    "alignment style",
};

// The open script that rewrites the device part of every shadow register for the chosen address.
const char* const kAddressScript[] = {
    "  set devaddr [expr $event >> 1]",
    "  set doccount [countObjects]",
    "  set docname $name",
    "  for {set ln 1} {$ln <= $doccount} {incr ln} {",
    "     tellObj watchItem $ln of document $docname",
    "        if { $watchType == \"BREG_16Bit_ShadowRegister\" } {",
    "           set temp [expr $fromField & 0xffff]",
    "           set fromField [expr ($devaddr << 16) + $temp]",
    "        }",
    "        if { $watchType == \"BREG_8Bit_ShadowRegister\" } {",
    "           set temp [expr $fromField & 0xff]",
    "           set fromField [expr ($devaddr<<8) + $temp]",
    "        }",
    "        set nc [countObjects]",
    "        for {set lnc 1} {$lnc <= $nc} {incr lnc} {",
    "           tellObj watchItem $lnc of watchItem $ln of document $docname",
    "              if { $watchType == \"BREG_16Bit_ShadowRegister\" } {",
    "                 set temp [expr $fromField & 0xffff]",
    "                 set fromField [expr ($devaddr << 16) + $temp]",
    "              }",
    "              if { $watchType == \"BREG_8Bit_ShadowRegister\" } {",
    "                 set temp [expr $fromField & 0xff]",
    "                 set fromField [expr ($devaddr<<8) + $temp]",
    "              }",
    "           endTellObj",
    "        }",
    "     endTellObj",
    "  }",
};

// The longest result is "0x" with eight digits, eleven bytes with the terminator. The lower-case
// "0x" form is used both for attributes and inside the generated expressions, where the "$" form
// of the source would be taken for a variable.
std::string hexText(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%" PRIx32, value);
    return text;
}

// The scriptName attributes and the generated scripts both get their names here. They must agree,
// because a script finds its register item by this name.
std::string registerName(std::int64_t n) { return "R" + std::to_string(n); }

// Sets several attributes; the first failure sticks.
std::uint16_t setAll(XmlObj& e, std::initializer_list<std::pair<const char*, std::string_view>> attributes) {
    // Attributes set before a failing one stay on the element. Callers pass the code on, and the
    // tree is then discarded as a whole.
    for (const auto& [name, value] : attributes)
        if (const std::uint16_t rc = e.setAttribute(name, value)) return rc;
    return 0;
}

std::uint16_t addRect(XmlObj& e, const char* name, std::int64_t top, std::int64_t left, std::int64_t bottom,
                      std::int64_t right) {
    // Takes the existing element when there is one, so a second call replaces the four values.
    // fitWindowToContent() relies on this to resize a window without adding a second winRect.
    XmlObj* rect = e.getOrAddElement(name);
    if (!rect) return ERR_OUT_OF_MEMORY;
    std::uint16_t rc = rect->setAttributeLong("top", top);
    if (rc == 0) rc = rect->setAttributeLong("left", left);
    if (rc == 0) rc = rect->setAttributeLong("bottom", bottom);
    if (rc == 0) rc = rect->setAttributeLong("right", right);
    rect->setEmptyTag(true);
    return rc;
}

std::uint16_t addLabel(XmlObj& e, std::string_view text) {
    // All labels of an item collect in one "labels" element in the order of the calls, which for a
    // bit is the order of its literals.
    XmlObj* labels = e.getOrAddElement("labels");
    if (!labels) return ERR_OUT_OF_MEMORY;
    return labels->addElement("label", text);
}

// The item's script element, its trigger set, the lines appended.
std::uint16_t addScriptLines(XmlObj& e, const char* trigger, const std::vector<std::string>& lines) {
    // An item has one script element that is shared by all its triggers. A scroll bar with both
    // assignments gets both trigger attributes and both blocks in it, so every block tests $event
    // before it acts.
    XmlObj* script = e.getOrAddElement("script");
    if (!script) return ERR_OUT_OF_MEMORY;
    if (const std::uint16_t rc = script->setAttribute(trigger, "true")) return rc;
    for (const std::string& line : lines) {
        // An empty line is an empty-tag element, as the reader gives it back.
        const std::uint16_t rc = line.empty() ? script->addElement("line", nullptr) : script->addElement("line", line);
        if (rc) return rc;
    }
    return 0;
}

// Attached to the button items of registers and windows, so that pressing the button opens the
// children in a window.
std::uint16_t addShowChildrenScript(XmlObj& e) {
    return addScriptLines(e, "triggerOnWrite",
                          {"if {$event == \"write\"} {", "\tset showChildsInWindow \"true\"", "}"});
}

}  // namespace

// ---- KorelLexer ----

KorelLexer::KorelLexer() {
    tokenNames_ = kTokenNames;
    for (const std::uint8_t c : {'\t', '\n', '\r', ' '}) charClass_[c] |= kBlank;
    for (int c = 'a'; c <= 'z'; ++c) charClass_[c] |= kWordStart;
    for (int c = 'A'; c <= 'Z'; ++c) charClass_[c] |= kWordStart;
    charClass_['_'] |= kWordStart;
    for (int c = '0'; c <= '9'; ++c) charClass_[c] |= kDigit;
    // Derived from punctuationKind() so that the class and the kinds cannot drift apart when a
    // character is added.
    for (int c = 0; c < 256; ++c)
        if (punctuationKind(static_cast<std::uint8_t>(c))) charClass_[c] |= kPunctuation;
}

// Called with the first byte already taken, which is a digit or '$'. A text that does not parse
// still gives a token and returns 0: the token has kind 0, so the parser refuses it, and problem_
// holds the better explanation for the trace.
std::uint16_t KorelLexer::readNumber(std::uint8_t first, std::unique_ptr<TokenValue>* token) {
    std::string text(1, static_cast<char>(first));
    std::uint8_t c = 0;
    std::uint16_t rc = 0;
    while ((rc = readByte(&c)) == 0) {
        const bool more = first == '$' ? hexValue(c) >= 0 : (charClass_[c] & kDigit) != 0;
        if (!more) {
            // The byte after the number starts the next token, as the comma in "12,". If the input
            // ends instead, the loop stops and the digits so far are still delivered.
            unget(1);
            break;
        }
        if (text.size() < kKorelMaxWord) text.push_back(static_cast<char>(c));
        else
            text.push_back('0');  // keeps the overflow visible without growing
        // With this limit the text never grows beyond kKorelMaxWord + 1 characters, however long
        // the run of digits is.
        if (text.size() > kKorelMaxWord + 1) text.resize(kKorelMaxWord + 1);
    }
    std::uint32_t value = 0;
    bool overflow = false;
    if (parseNumberText(text, &value, &overflow)) {
        (*token)->setInteger(static_cast<std::int32_t>(value), kKtNumber);
    } else {
        // line_ counts from zero while messages and tokens count from one, hence the + 1 here and
        // in nextToken().
        problem_ = overflow ? "line " + std::to_string(line_ + 1) + ": number " + text + " does not fit in 32 bits"
                            : "line " + std::to_string(line_ + 1) + ": \"$\" without hexadecimal digits";
        (*token)->setString(text, 0);
    }
    return 0;
}

// The order of the tests matters: blanks and comments are skipped first, then numbers, literals
// and words are tried, and punctuation is last. A non-zero return comes from readByte() before any
// token was made, so the end of the input is reported in this way too.
std::uint16_t KorelLexer::nextToken(std::unique_ptr<TokenValue>* token) {
    std::uint8_t c = 0;
    for (;;) {
        if (const std::uint16_t rc = readByte(&c)) return rc;
        if (charClass_[c] & kBlank) {
            if (c == '\n') ++line_;
            continue;
        }
        // A comment runs to the end of its line. The loop takes the newline as well, so it is
        // counted below and not by the blank test. If the input ends inside the comment, that code
        // is returned and no token is made.
        if (c == '#') {
            std::uint16_t rc = 0;
            while ((rc = readByte(&c)) == 0 && c != '\n') {}
            if (rc) return rc;
            ++line_;
            continue;
        }
        break;
    }
    *token = std::make_unique<TokenValue>();
    (*token)->line = line_ + 1;

    // '$' has no character class, so it is tested by value beside the digits.
    if ((charClass_[c] & kDigit) || c == '$') return readNumber(c, token);
    if (c == '"') {
        std::string text;
        std::uint16_t rc = 0;
        // There is no escape sequence, so a literal cannot contain a quotation mark. The text
        // keeps its case, unlike words.
        while ((rc = readByte(&c)) == 0 && c != '"') {
            if (c == '\n') {
                // A literal still open at the end of a line ends there. The newline is put back so
                // that the next call counts it and later line numbers stay right.
                unget(1);
                break;
            }
            text.push_back(static_cast<char>(c));
        }
        (*token)->setString(text, kKtLiteral);
        return 0;
    }
    if (charClass_[c] & kWordStart) {
        // Words are lowered as they are read, so keywords and references may be written in any
        // case: "TYP" and "R12" become "typ" and "r12".
        std::string word(1, ground::lowerAscii(static_cast<char>(c)));
        std::uint16_t rc = 0;
        while ((rc = readByte(&c)) == 0) {
            // Only blanks, punctuation and a quotation mark end a word. Digits and '$' belong to
            // it, so "bit$1F" arrives as one word and can be split by the reference test below.
            if ((charClass_[c] & (kBlank | kPunctuation)) || c == '"') {
                unget(1);
                break;
            }
            if (word.size() == kKorelMaxWord) {
                unget(1);  // the rest is the next token
                break;
            }
            word.push_back(ground::lowerAscii(static_cast<char>(c)));
        }
        // "r", "v" and "bit" directly followed by a number are references.
        for (const auto& [prefix, kind] : {std::pair<std::string_view, std::int32_t>{"bit", kKtBitRef},
                                           {"r", kKtRegisterRef},
                                           {"v", kKtVirtualRef}}) {
            // substr() throws when it starts beyond the end, and the word may be shorter than the
            // prefix, so the start is limited to the word's size before the lengths are compared.
            const std::string_view rest = std::string_view(word).substr(std::min(word.size(), prefix.size()));
            // Also guarantees that rest has at least one character, which the next test reads. A
            // bare "r" or "v" goes on to the keyword search.
            if (word.size() <= prefix.size() || word.compare(0, prefix.size(), prefix) != 0) continue;
            // Keeps keywords out: "register" starts with "r", but its next character is "e". "r12"
            // passes and becomes a register reference with the value 12.
            if (!(rest[0] == '$' || (rest[0] >= '0' && rest[0] <= '9'))) continue;
            std::uint32_t value = 0;
            bool overflow = false;
            // The number is stored as a signed integer, so values from 0x80000000 turn negative.
            // onToken() casts them back to unsigned before use.
            if (parseNumberText(rest, &value, &overflow)) {
                (*token)->setInteger(static_cast<std::int32_t>(value), kind);
            } else {
                // "r12x" also fails to parse but is no overflow. It becomes a token of kind 0
                // without a message of its own, and the parser's trace has to do.
                if (overflow)
                    problem_ = "line " + std::to_string(line_ + 1) + ": number in " + word + " does not fit in 32 bits";
                (*token)->setString(word, 0);
            }
            return 0;
        }
        (*token)->setString(word, keywordKind(word));
        return 0;
    }
    // Punctuation tokens carry just their kind, since the character follows from it.
    if (const std::int32_t kind = punctuationKind(c)) {
        (*token)->setKind(kind);
        return 0;
    }
    (*token)->setString(std::string(1, static_cast<char>(c)), 0);
    // Any other byte becomes a one-character token of kind 0. The lexer returns success and leaves
    // the refusal to the parser.
    return 0;
}

// ---- KorelParser ----

KorelParser::KorelParser(CodeGenerator* factory)
    : Parser(std::make_unique<KorelLexer>(), factory, kProductions, kKpFile) {}

// Turns the production number back into an index by taking off the 67 at which kProductions
// starts. Numbers outside the table and entries without a name give the hexadecimal fallback.
std::string KorelParser::productionName(std::int32_t number) const {
    const std::int32_t index = number - 67;
    if (index >= 0 && index < kKpCount && kProductionNames[index]) return kProductionNames[index];
    char text[40];
    std::snprintf(text, sizeof text, "UNKNOWN_ENTRY 0x%lx", static_cast<unsigned long>(number));
    return text;
}

// ---- KorelFactory ----

KorelFactory::~KorelFactory() { delete root_; }

// Passes ownership of the tree to the caller, and the destructor then has nothing to delete. The
// other pointers are cleared with it, since they point into the tree that was given away.
XmlObj* KorelFactory::takeRoot() {
    XmlObj* root = root_;
    root_ = nullptr;
    current_ = register_ = valueItem_ = nullptr;
    return root;
}

// Brings the factory into its starting state and drops a tree left from an earlier run. It must
// come before the first token, because onToken() does nothing without a root.
std::uint16_t KorelFactory::begin() {
    delete root_;
    root_ = XmlObj::create(kXmlElement, "Kolvane");
    if (!root_) return ERR_OUT_OF_MEMORY;
    current_ = root_;
    register_ = valueItem_ = nullptr;
    depth_ = 0;
    statement_ = Statement::None;
    scriptCounter_ = windowCounter_ = 0;
    window_ = {};
    addresses_.clear();
    droppedAddresses_ = 0;
    type8_.clear();
    type16_.clear();
    registerType_.clear();
    chipIsBrg_ = false;
    typeReadOnRequest_ = typeWriteable_ = false;
    // Form 1 applies until a "cd" in an access statement sets 0. newValueItem() reads it to choose
    // how the device address goes into the field.
    accessForm_ = 1;
    // The position of the first button item at the root. childPosition_ is the matching start
    // inside an item and is set back to 8 by each new button item.
    topPosition_ = 35;
    childPosition_ = 8;
    return root_->setAttribute("freeBackColor", "0x3299cc");
}

// Contexts record which element the next closing semicolon ends. The grammar nests two deep at
// most, a register in the type block or an element in a window. A push beyond kContextDepth is
// dropped.
void KorelFactory::push(Context c) {
    if (depth_ < kContextDepth) contexts_[depth_++] = c;
}

void KorelFactory::pop() {
    if (depth_ > 0) --depth_;
}

// Ends the import for a text that is correct by the grammar but has values the tree cannot hold.
// The returned code stops the parse, and importBuffer() then discards the partial tree.
std::uint16_t KorelFactory::refuse(const std::string& what) {
    if (trace_) trace_(what.c_str(), nullptr, 2);
    return kKitNoMatch;
}

// Makes the top-level item of a register or a window: a button that shows its children. An empty
// name means a register, which gets the next script name instead; a window's fallback name stands
// until the header's literal arrives.
std::uint16_t KorelFactory::newButtonItem(const std::string& fallbackName) {
    XmlObj* item = nullptr;
    if (const std::uint16_t rc = root_->addElement("watchItem", nullptr, &item)) return rc;
    std::uint16_t rc = setAll(*item, {{"showListChilds", "false"},
                                      {"showFreeChilds", "false"},
                                      {"showActiveBox", "false"},
                                      {"inOwnWindow", "false"},
                                      {"displayType", "button"},
                                      {"watchType", "Comment"},
                                      {"fromField", "8"},
                                      {"sideField", "0"}});
    if (rc == 0) rc = addLabel(*item, "Show");
    // Register items are numbered in the order of declaration, starting at "R0". An "R2" in an
    // assignment therefore refers to the third register of the file.
    if (rc == 0 && fallbackName.empty()) rc = item->setAttribute("scriptName", registerName(scriptCounter_++));
    if (rc == 0 && !fallbackName.empty()) rc = item->setChildText("name", fallbackName);
    if (rc == 0) rc = addRect(*item, "freeRect", topPosition_, 5, topPosition_ + 19, 425);
    // Items are 19 high and placed 20 apart: the first reaches from 35 to 54 and the second from
    // 55 to 74.
    topPosition_ += 20;
    if (rc == 0) rc = addShowChildrenScript(*item);
    childPosition_ = 8;
    // Current even when a step above failed, so that the caller always has the item to go on with.
    current_ = item;
    return rc;
}

// Makes the child that holds the register's value, from the number in the register's header. The
// literal comes before the number in the grammar, so registerName_ is already set. The field is
// kept in registerField_ for the bits that follow.
std::uint16_t KorelFactory::newValueItem(std::uint32_t number) {
    if (!register_) return 0;
    XmlObj* item = nullptr;
    if (const std::uint16_t rc = register_->addElement("watchItem", nullptr, &item)) return rc;
    std::uint32_t field = number;
    if (chipIsBrg_ && !addresses_.empty()) {
        // Only the first address counts. Form 1 puts the address without its lowest bit above the
        // register number: address 0xA0 and register 5 give (0xA0 << 7) | 5 = 0x5005. The other
        // form leaves the register number out and gives 0xA0 >> 1 = 0x50. The script in
        // kAddressScript later replaces the address part.
        field = accessForm_ == 1 ? ((addresses_[0] & 0x1FE) << 7) | (number & 0xFF) : (addresses_[0] >> 1) & 0xFF;
    }
    registerField_ = hexText(field);
    std::uint16_t rc = setAll(*item, {{"writeable", "true"},
                                      {"showListChilds", "false"},
                                      {"displayType", "dump"},
                                      {"numberFormat", "Hexadecimal"},
                                      {"scriptName", registerName(scriptCounter_ - 1)},
                                      {"watchType", registerType_.empty() ? "Comment" : registerType_},
                                      {"fromField", registerField_}});
    // Without a known register type the item is a "Comment" that holds a plain value, and it needs
    // this side field as the display and scroll items do.
    if (rc == 0 && registerType_.empty()) rc = item->setAttribute("sideField", "2");
    if (rc == 0) rc = addRect(*item, "freeRect", childPosition_, 5, childPosition_ + 19, 385);
    childPosition_ += 20;
    if (rc == 0) rc = item->setChildText("name", registerName_);
    if (rc == 0) rc = applyTypeAccess(*item);
    valueItem_ = item;
    return rc;
}

// Adds an element to the current window and makes it current, so that the header's literal, its
// numbers and any assignment go to it. The kinds differ only in their fixed attributes.
std::uint16_t KorelFactory::newElementItem(std::int32_t kind) {
    XmlObj* window = current_ ? current_ : root_;
    XmlObj* item = nullptr;
    if (const std::uint16_t rc = window->addElement("watchItem", nullptr, &item)) return rc;
    std::uint16_t rc = 0;
    switch (kind) {
        case kKtText:
            rc = setAll(*item, {{"showActiveBox", "false"},
                                {"displayType", "dump"},
                                {"watchType", "Comment"},
                                {"fromField", "8"},
                                {"sideField", "0"}});
            break;
        case kKtDisplay:
            rc = setAll(*item, {{"showName", "false"},
                                {"showActiveBox", "false"},
                                {"numberFormat", "decimal"},
                                {"displayType", "dump"},
                                {"watchType", "Comment"},
                                {"fromField", "8"},
                                {"sideField", "2"}});
            break;
        case kKtHscroll:
        case kKtVscroll:
            rc = setAll(*item, {{"showName", "false"},
                                {"showActiveBox", "false"},
                                {"length", "80"},
                                {"displayType", "scrollbar"},
                                {"watchType", "Comment"},
                                {"fromField", "8"},
                                {"sideField", "2"}});
            break;
        default:  // checkbox
            rc = setAll(*item, {{"showName", "false"},
                                {"showActiveBox", "false"},
                                {"numberFormat", "Hexadecimal"},
                                {"displayType", "check boxes"},
                                {"watchType", "Comment"},
                                {"sideField", "2"}});
            break;
    }
    current_ = item;
    return rc;
}

std::uint16_t KorelFactory::applyRectangle() {
    // x, y, w, h in characters become pixels; anything beyond 32 bits refuses the file.
    const std::int64_t x = numbers_[0], y = numbers_[1], w = numbers_[2], h = numbers_[3];
    // The rectangle is worked out for the element whose header is being read, so headerKind_ must
    // still be the one set by its keyword.
    const bool isWindow = headerKind_ == kKtWindow;
    const bool isScroll = headerKind_ == kKtHscroll || headerKind_ == kKtVscroll;
    // A column is 7 and a row 10 pixels. A text at 10, 2 with size 20, 3 gets left 70, top 20,
    // right 70 + 140 + 40 = 250 and bottom 50. A window with the same numbers lies 30 lower, and a
    // scroll bar ends 20 further left.
    const std::int64_t left = 7 * x;
    const std::int64_t top = 10 * y + (isWindow ? 30 : 0);
    const std::int64_t right = left + (isScroll ? 7 * w - 20 : 7 * w) + 40;
    const std::int64_t bottom = top + 10 * h;
    // The products are 64 bits wide, so they hold the true values for any 32-bit input. 7 * w is
    // tested by itself because a checkbox stores it as its length.
    for (const std::int64_t v : {left, top, right, bottom, 7 * w}) {
        if (v > std::numeric_limits<std::int32_t>::max() || v < std::numeric_limits<std::int32_t>::min()) {
            return refuse("rectangle " + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(w) +
                          ", " + std::to_string(h) + " does not fit in 32 bits");
        }
    }
    // Comes after the range test, so a rect or line with numbers that are too large refuses the
    // file as well, although it makes no item.
    if (headerKind_ != kKtWindow && headerKind_ != kKtText && headerKind_ != kKtDisplay && !isScroll &&
        headerKind_ != kKtCheckbox)
        return 0;  // rect and line make no item
    std::uint16_t rc = addRect(*current_, isWindow ? "winRect" : "freeRect", top, left, bottom, right);
    if (rc == 0 && headerKind_ == kKtCheckbox) rc = current_->setAttributeLong("length", 7 * w);
    if (isWindow) {
        // Starts the record of how far the window's elements reach. The elements that follow raise
        // the last two values, and the closing semicolon of the window uses them.
        window_ = {current_, top, left, bottom, right, 0, 0};
    } else if (window_.item) {
        // Element positions count from the window's own corner, so these maxima are extents inside
        // the window and not positions at the root.
        window_.contentBottom = std::max(window_.contentBottom, bottom);
        window_.contentRight = std::max(window_.contentRight, right);
    }
    return rc;
}

std::uint16_t KorelFactory::fitWindowToContent() {
    // The file's window size is often smaller than what its elements need (its numbers count
    // other units than theirs): the window grows to hold them, with a margin and the strips of
    // the item window's scroll bars.
    constexpr std::int64_t kMargin = 10 + 16;
    // Takes the record and clears it in one step, so elements of a later window cannot enlarge
    // this one.
    const WindowExtent w = std::exchange(window_, WindowExtent{});
    if (!w.item || (w.contentBottom == 0 && w.contentRight == 0)) return 0;
    // The content extent is relative, so the window's own position is added. A window from 50 to
    // 80 with content down to 50 grows to 50 + 50 + 26 = 126. A window that is already large
    // enough keeps its size.
    const std::int64_t bottom = std::max(w.bottom, w.top + w.contentBottom + kMargin);
    const std::int64_t right = std::max(w.right, w.left + w.contentRight + kMargin);
    if (bottom == w.bottom && right == w.right) return 0;
    // Growing is optional: when the larger size would not fit in 32 bits, the size from the file
    // stays and the import goes on.
    if (bottom > std::numeric_limits<std::int32_t>::max() || right > std::numeric_limits<std::int32_t>::max()) return 0;
    return addRect(*w.item, "winRect", w.top, w.left, bottom, right);
}

// Carries out a "read" or "write" statement. Inside a register it marks the item at once;
// elsewhere it only sets a default that applyTypeAccess() copies to items made later.
std::uint16_t KorelFactory::setAccess(bool read) {
    if (context() != Context::Register || !register_) {
        // The document element has no access of its own: in the type block (which comes before
        // any register) the statement is the default of the registers that follow.
        (read ? typeReadOnRequest_ : typeWriteable_) = true;
        return 0;
    }
    XmlObj* element = register_;
    const char* name = read ? "readMode" : "writeable";
    const char* value = read ? "onRequest" : "true";
    if (const std::uint16_t rc = element->setAttribute(name, value)) return rc;
    // The value item and the bits declared so far exist already, so they get the attribute along
    // with the register item.
    for (XmlObj* child = element->firstChild(); child; child = child->next()) {
        if (child->isElement() && child->name() == "watchItem")
            if (const std::uint16_t rc = child->setAttribute(name, value)) return rc;
    }
    return 0;
}

// Called for register items, value items and bits when they are made. The defaults add an
// attribute only when they are set and never remove one.
std::uint16_t KorelFactory::applyTypeAccess(XmlObj& item) {
    std::uint16_t rc = typeReadOnRequest_ ? item.setAttribute("readMode", "onRequest") : 0;
    if (rc == 0 && typeWriteable_) rc = item.setAttribute("writeable", "true");
    return rc;
}

// Turns a finished assignment into script lines on the current item. "@ = R1 & $0F;" runs on a
// read: it fetches R1 and sets the value to $R1 & 0xf. "R2 = @ * 2;" runs on a write: it computes
// $value * 0x2 and writes the result to R2.
std::uint16_t KorelFactory::finishExpression() {
    std::vector<std::string> lines;
    const bool read = statement_ == Statement::ReadExpr;
    lines.push_back(read ? "if {$event == \"read\"} {" : "if {$event == \"write\"} {");
    // Every register in the expression must be read into a variable of its own name before the
    // expression can use it. The list has no duplicates, so a register that occurs twice is read
    // once.
    for (const std::int64_t r : usedRegisters_) {
        const std::string name = registerName(r);
        lines.push_back("\ttellObj watchItem \"" + name + "\" of watchItem \"" + name + "\"");
        lines.push_back("\t\treadValue");
        lines.push_back("\t\tset " + name + " $value");
        lines.push_back("\tendTellObj");
        lines.push_back("");
    }
    if (read) {
        lines.push_back("\tset value [expr " + expression_ + "]");
    } else {
        // The target is not read first unless the expression itself uses it. Its new value is
        // computed into the variable and then written through the register's value item.
        const std::string name = registerName(assignedRegister_);
        lines.push_back("\tset " + name + " [expr " + expression_ + "]");
        lines.push_back("\ttellObj watchItem \"" + name + "\" of watchItem \"" + name + "\"");
        lines.push_back("\t\tset value $" + name);
        lines.push_back("\t\twriteValue");
        lines.push_back("\tendTellObj");
    }
    lines.push_back("}");
    return addScriptLines(*current_, read ? "triggerOnRead" : "triggerOnWrite", lines);
}

// Keywords either open a statement or element or are values within one. Which of the two applies
// depends on statement_, so the running statement is looked at before the keyword.
std::uint16_t KorelFactory::onKeyword(std::int32_t kind) {
    const bool inStatement = statement_ != Statement::None && statement_ != Statement::Header;
    if (statement_ == Statement::Access) {
        // The form affects only registers whose header comes later, because newValueItem() reads
        // it when the header's number arrives.
        if (kind == kKtCd) accessForm_ = 0;
        if (kind == kKtCsd || kind == kKtCsdd) accessForm_ = 1;
        const bool descriptor = (kTokenNames[kind].classBits & kKorelClassAccess) != 0;
        // Just the first value of an access statement decides. "write = pregw R1 + pstop" sets the
        // access at "pregw", and the rest is counted but changes nothing. The counter must advance
        // for every value, descriptor or not.
        const bool first = statementValues_++ == 0;
        if (descriptor && first) return setAccess(accessKeyword_ == kKtRead);
        return 0;
    }
    // A keyword used as a value, such as "left" after "style =", must not start a statement of its
    // own.
    if (inStatement) return 0;
    switch (kind) {
        case kKtTyp:
            push(Context::Type);
            statement_ = Statement::Header;
            headerKind_ = kind;
            current_ = root_;
            return 0;
        case kKtAddress: statement_ = Statement::Address; return 0;
        case kKtRead:
        case kKtWrite:
            statement_ = Statement::Access;
            accessKeyword_ = kind;
            statementValues_ = 0;
            return 0;
        case kKtSize: statement_ = Statement::Size; return 0;
        case kKtRegister:
        case kKtIndreg:
        case kKtVirtreg: {
            // The 8-bit type is the default, and a "size" statement can change it afterwards. The
            // fields of the previous register are cleared here so that none of its values reach
            // this one.
            registerType_ = type8_;
            registerName_.clear();
            registerField_.clear();
            valueItem_ = nullptr;
            std::uint16_t rc = newButtonItem({});
            if (rc == 0) rc = applyTypeAccess(*current_);
            register_ = current_;
            push(Context::Register);
            statement_ = Statement::Header;
            headerKind_ = kind;
            return rc;
        }
        case kKtWindow: {
            const std::uint16_t rc = newButtonItem("Window " + std::to_string(windowCounter_++));
            push(Context::Window);
            statement_ = Statement::Header;
            headerKind_ = kind;
            // The four header numbers are collected from empty, and the fourth one triggers
            // applyRectangle().
            numbers_.clear();
            return rc;
        }
        case kKtText:
        case kKtDisplay:
        case kKtHscroll:
        case kKtVscroll:
        case kKtCheckbox: {
            const std::uint16_t rc = newElementItem(kind);
            push(Context::Element);
            statement_ = Statement::Header;
            headerKind_ = kind;
            numbers_.clear();
            return rc;
        }
        case kKtRect:
        case kKtLine:
            // Has a context even without an item, so that its closing semicolon removes this entry
            // and leaves the window current.
            push(Context::Ignored);
            statement_ = Statement::Header;
            headerKind_ = kind;
            numbers_.clear();
            return 0;
        default:
            // descr, autoinc, colours, style, steps, width: read and not used.
            statement_ = Statement::Ignored;
            return 0;
    }
}

// The meaning of a literal depends on the running statement: a name or label for a bit, a name for
// the element in a header, and nothing elsewhere.
std::uint16_t KorelFactory::onLiteral(const std::string& text) {
    if (statement_ == Statement::Bit) {
        // For bit0 = "Enable", "off", "on"; the first literal becomes the item's name and the
        // other two become its labels, in that order.
        if (statementValues_++ == 0) return current_->setChildText("name", text);
        return addLabel(*current_, text);
    }
    if (statement_ != Statement::Header) return 0;
    switch (headerKind_) {
        case kKtTyp: {
            // The first three letters of the type name choose the register types, in any case;
            // substr() copes with shorter names. With another prefix both types stay empty, and
            // registers become "Comment" items.
            const std::string prefix = ground::toLowerAscii(text.substr(0, 3));
            chipIsBrg_ = prefix == "brg";
            if (prefix == "brg") {
                type8_ = "BREG_8Bit_ShadowRegister";
                type16_ = "BREG_16Bit_ShadowRegister";
            } else if (prefix == "hvl") {
                type8_ = "HVLB_8Bit_Shadow_Register";
                type16_ = "HVLB_16Bit_Shadow_Register";
            } else if (prefix == "tzn") {
                // The 16-bit type stays empty for this prefix, so "size = 2" leaves its registers
                // with the 8-bit type.
                type8_ = "TZN_8Bit_I2C_Register";
            } else if (prefix == "grw") {
                type8_ = "GRW_8Bit_I2C_Register";
                type16_ = "GRW_16Bit_I2C_Register";
            }
            return root_->setChildText("name", text);
        }
        case kKtRegister:
        case kKtIndreg:
        case kKtVirtreg:
            registerType_ = type8_;
            registerName_ = text;
            return current_->setChildText("name", text);
        case kKtRect:
        case kKtLine: return 0;
        case kKtCheckbox:
            // The literal serves twice: as the label beside the box and as the name, which
            // newElementItem() hides.
            if (const std::uint16_t rc = addLabel(*current_, text)) return rc;
            return current_->setChildText("name", text);
        default: return current_->setChildText("name", text);
    }
}

std::uint16_t KorelFactory::onNumber(std::uint32_t value) {
    switch (statement_) {
        case Statement::Header:
            if (headerKind_ == kKtRegister || headerKind_ == kKtIndreg || headerKind_ == kKtVirtreg) {
                // The header's number makes the value item once, and a further number in the same
                // header would be passed over.
                return valueItem_ ? 0 : newValueItem(value);
            }
            if (numbers_.size() < 4) {
                numbers_.push_back(value);
                if (numbers_.size() == 4) return applyRectangle();
            }
            return 0;
        case Statement::Address:
            // Addresses beyond the limit are counted and traced, and the import still succeeds
            // with those that were kept.
            if (addresses_.size() < kMaxAddresses) {
                addresses_.push_back(value);
            } else {
                ++droppedAddresses_;
                if (trace_) {
                    const std::string text = "address " + std::to_string(value) + " beyond the first 32 is left out";
                    trace_(text.c_str(), nullptr, 2);
                }
            }
            return 0;
        case Statement::Access: {
            // "write = 1;" grants access and "write = 0;" leaves it as it is. The number in "pregw
            // 5" is not the first value, so it has no effect here.
            const bool first = statementValues_++ == 0;
            return first && value != 0 ? setAccess(accessKeyword_ == kKtRead) : 0;
        }
        case Statement::Size:
            // A size counts only when the chip has a type for it; other sizes are passed over.
            // registerType_ is kept as well, so bits declared after this statement get the same
            // type as the value item.
            if ((value == 1 && !type8_.empty()) || (value == 2 && !type16_.empty())) {
                registerType_ = value == 1 ? type8_ : type16_;
                if (valueItem_) return valueItem_->setAttribute("watchType", registerType_);
            }
            return 0;
        case Statement::Bit: {
            XmlObj* init = nullptr;
            // A bit given a number instead of names stores it as its default initial value.
            if (const std::uint16_t rc = current_->addElement("initValue", std::to_string(value), &init)) return rc;
            return init->setAttribute("set", "Default");
        }
        case Statement::ReadExpr:
        case Statement::WriteExpr: expression_ += hexText(value); return 0;
        default: return 0;
    }
}

// One semicolon can end a statement, a bit or a whole element. Statements inside a block set
// statement_ to something other than None, so Header or None here means that the element itself is
// over, either without a block or after its "}".
std::uint16_t KorelFactory::onSemicolon() {
    switch (statement_) {
        case Statement::ReadExpr:
        case Statement::WriteExpr: {
            const std::uint16_t rc = finishExpression();
            statement_ = Statement::None;
            return rc;
        }
        case Statement::Bit:
            current_ = register_;
            statement_ = Statement::None;
            return 0;
        case Statement::Header:
        case Statement::None: {
            // The element ends: its parent is current again.
            const Context ended = context();
            pop();
            statement_ = Statement::None;
            std::uint16_t rc = 0;
            if (ended == Context::Register) {
                register_ = valueItem_ = nullptr;
                current_ = root_;
            } else if (ended == Context::Window) {
                // Must run while the window's record is complete, after its last element and
                // before the next window starts a new one.
                rc = fitWindowToContent();
                current_ = root_;
            } else if (ended == Context::Element || ended == Context::Ignored) {
                // An element hands back to its window. A rect or line made no item, so the window
                // is still current and stays so.
                current_ = current_ && current_ != root_ && ended == Context::Element ? current_->parent() : current_;
            } else {
                current_ = root_;
            }
            if (!current_) current_ = root_;
            return rc;
        }
        default: statement_ = Statement::None; return 0;
    }
}

// Receives the tokens in source order and builds the tree as they come, so each token is
// understood only through statement_, the contexts and current_. A non-zero return is passed up to
// stop the parse.
std::uint16_t KorelFactory::onToken(std::unique_ptr<TokenValue> token, const Production*, const ProductionElement*,
                                    std::string* includeName, std::uint16_t* command) {
    if (includeName) includeName->clear();
    if (command) *command = 0;
    if (!token || !root_) return 0;
    const std::int32_t kind = token->kind();
    const bool inExpression = statement_ == Statement::ReadExpr || statement_ == Statement::WriteExpr;
    switch (kind) {
        case kKtLiteral: return onLiteral(token->stringValue());
        case kKtNumber: return onNumber(static_cast<std::uint32_t>(token->integerValue()));
        case kKtSemicolon: return onSemicolon();
        case kKtLBrace:
            // The block starts: what follows are statements of their own, no longer values of the
            // header. The "}" needs no action, because the semicolon after it closes the element.
            if (statement_ == Statement::Header) statement_ = Statement::None;
            return 0;
        case kKtRBrace:
        case kKtComma:
        case kKtEquals: return 0;
        case kKtAt:
            if (inExpression) {
                expression_ += "$value";
            } else if (statement_ == Statement::None) {
                statement_ = Statement::ReadExpr;
                expression_.clear();
                usedRegisters_.clear();
            }
            return 0;
        case kKtRegisterRef: {
            const std::int64_t n = static_cast<std::uint32_t>(token->integerValue());
            if (inExpression) {
                // The leading "$" makes it a variable in the script, which finishExpression()
                // fills by reading the register first.
                expression_ += "$" + registerName(n);
                if (std::find(usedRegisters_.begin(), usedRegisters_.end(), n) == usedRegisters_.end())
                    usedRegisters_.push_back(n);
            } else if (statement_ == Statement::None) {
                statement_ = Statement::WriteExpr;
                assignedRegister_ = n;
                expression_.clear();
                usedRegisters_.clear();
            } else if (statement_ == Statement::Access) {
                // Counted so that a number later in the same statement is not taken for its first
                // value.
                ++statementValues_;
            }
            return 0;
        }
        case kKtVirtualRef:
            if (statement_ == Statement::Access) ++statementValues_;
            return 0;
        case kKtBitRef: {
            // A bit is valid only inside a register and outside any other statement. Elsewhere the
            // token is passed over and no item is made.
            if (statement_ != Statement::None || !register_) return 0;
            const std::int64_t n = static_cast<std::uint32_t>(token->integerValue());
            XmlObj* item = nullptr;
            if (const std::uint16_t rc = register_->addElement("watchItem", nullptr, &item)) return rc;
            std::uint16_t rc = item->setAttribute("writeable", "true");
            // A bit points at the same field as the register's value item and differs from it by
            // its bit number.
            if (rc == 0 && !registerField_.empty()) rc = item->setAttribute("fromField", registerField_);
            if (rc == 0 && !registerType_.empty()) rc = item->setAttribute("watchType", registerType_);
            if (rc == 0) rc = item->setAttribute("displayType", "bit");
            if (rc == 0) rc = item->setAttributeLong("bit", n);
            if (rc == 0) rc = item->setChildText("name", "bit " + std::to_string(n));
            if (rc == 0) rc = addRect(*item, "freeRect", childPosition_, 5, childPosition_ + 19, 385);
            if (rc == 0) rc = applyTypeAccess(*item);
            childPosition_ += 20;
            current_ = item;
            statement_ = Statement::Bit;
            // The count starts again for each bit, since the first literal is the name and the
            // later ones are labels.
            statementValues_ = 0;
            return rc;
        }
        case kKtLParen:
        case kKtRParen:
            if (inExpression) expression_ += kind == kKtLParen ? "(" : ")";
            return 0;
        case kKtAnd:
        case kKtStar:
        case kKtPlus:
        case kKtMinus:
        case kKtSlash:
        case kKtCaret:
        case kKtBar:
        case kKtLess:
        case kKtGreater:
            if (inExpression) {
                // Parallel to kKinds below, so the order of both must match. "<" and ">" in the
                // source are shifts and become "<<" and ">>" in the script.
                static const char* const kOperators[] = {" & ", " * ", " + ",  " - ", " / ",
                                                         " ^ ", " | ", " << ", " >> "};
                static const std::int32_t kKinds[] = {kKtAnd,   kKtStar, kKtPlus, kKtMinus,  kKtSlash,
                                                      kKtCaret, kKtBar,  kKtLess, kKtGreater};
                for (std::size_t i = 0; i < std::size(kKinds); ++i)
                    if (kKinds[i] == kind) expression_ += kOperators[i];
            }
            return 0;
        default:
            // Relies on the keyword kinds being consecutive from "address" to "write", as in
            // kTokenNames.
            if (kind >= kKtAddress && kind <= kKtWrite) return onKeyword(kind);
            return 0;
    }
}

// Adds what can be known only after the last token. A single address needs no script, because the
// registers already carry it.
std::uint16_t KorelFactory::end() {
    if (!root_) return 0;
    if (addresses_.size() >= 2) {
        std::string list, tests;
        for (const std::uint32_t a : addresses_) {
            if (!list.empty()) {
                list += ",";
                tests += " || ";
            }
            // For 160 and 162 the menu list is "160,162" and the condition is $event == "160" ||
            // $event == "162". Both use the decimal form, so a menu choice compares equal as text.
            list += std::to_string(a);
            tests += "$event == \"" + std::to_string(a) + "\"";
        }
        // The first block offers the menu when the document opens. The second runs kAddressScript
        // when one of the addresses is chosen, and its closing brace is added after those lines.
        std::vector<std::string> lines = {"if {$event == \"open\"} {", "\tsetMenu I2C-Address \"" + list + "\"", "}",
                                          "", "if {" + tests + "} {"};
        for (const char* line : kAddressScript) lines.emplace_back(line);
        lines.emplace_back("}");
        if (const std::uint16_t rc = addScriptLines(*root_, "triggerOnOpen", lines)) return rc;
    }
    // Windows have positions of their own, so a file with at least one is shown freely placed and
    // not as a list.
    if (windowCounter_ > 0) return root_->setAttribute("viewAsList", "false");
    return 0;
}

// ---- KorelImporter ----

std::uint16_t KorelImporter::importBuffer(const char* text, XmlObj** root, ImportTraceFn trace) {
    if (!text) return ERR_INVALID_PARAMETER;
    try {
        // Declared before the parser, which keeps a pointer to it, so it is destroyed after the
        // parser. On every early return its destructor deletes the partial tree.
        KorelFactory factory;
        factory.setTrace(trace);
        KorelParser parser(&factory);
        if (trace) {
            parser.setTrace(trace, nullptr);
            parser.setTracing(true);
        }
        const std::uint16_t rc = parser.parseBuffer(text);
        if (rc != 0) {
            // A lexer message says more than the parser's report of an unexpected token, so it is
            // traced in addition when there is one. The caller's root pointer is not touched on
            // failure.
            const std::string& problem = parser.korelLexer()->problem();
            if (trace && !problem.empty()) trace(problem.c_str(), nullptr, 2);
            return rc;
        }
        // From here the tree belongs to this function, and then to the caller. A null root asks
        // only whether the text can be imported, so the tree is deleted.
        XmlObj* built = factory.takeRoot();
        if (root) *root = built;
        else
            delete built;
        return 0;
    } catch (const std::bad_alloc&) {
        // The standard containers report lack of memory by an exception, which is turned into the
        // same code the tree functions give.
        return ERR_OUT_OF_MEMORY;
    }
}

// Reads from the current position to the end and does not rewind, so a caller that probed the file
// first must set the position back.
std::uint16_t KorelImporter::importFile(std::FILE* file, XmlObj** root, ImportTraceFn trace) {
    if (!file) return ERR_INVALID_PARAMETER;
    std::string text;
    char chunk[8192];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, n);
    // errno may be zero although the stream reports an error, so EIO stands in and a failed read
    // cannot look like success.
    if (std::ferror(file)) return static_cast<std::uint16_t>(errno ? errno : EIO);
    // The text is passed as a C string, so a zero byte in the file ends it.
    return importBuffer(text.c_str(), root, trace);
}

// Looks at no more than the first 1023 bytes, with one byte kept for the terminator. The file is
// left positioned after them. A file that cannot be rewound counts as no match.
std::int16_t KorelImporter::probeFile(std::FILE* file, ObjTag* kind) {
    if (kind) *kind = kTagDocument;
    char start[1024] = {};
    if (!file || std::fseek(file, 0, SEEK_SET) != 0) return 0;
    const std::size_t n = std::fread(start, 1, sizeof start - 1, file);
    start[n] = 0;
    return probeBuffer(start, kind);
}

// Accepts a text whose first word is "TYP", which the grammar requires at the start. The kind is
// set to the document tag even when the answer is 0, so the return value has to be checked.
std::int16_t KorelImporter::probeBuffer(const char* text, ObjTag* kind) {
    if (kind) *kind = kTagDocument;
    if (!text) return 0;
    std::string_view rest(text);
    // White space and comment lines come before the first word.
    for (;;) {
        while (!rest.empty() &&
               (rest.front() == ' ' || rest.front() == '\t' || rest.front() == '\r' || rest.front() == '\n'))
            rest.remove_prefix(1);
        if (rest.empty() || rest.front() != '#') break;
        const std::size_t end = rest.find('\n');
        // Stops before the newline, which the next round removes as white space. A comment without
        // a newline uses up the text, and the result is then 0.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    }
    std::size_t end = 0;
    while (end < rest.size() && end < 63 && rest[end] != ',' && rest[end] != '\n') ++end;
    // The word ends at a comma, a newline or 63 characters, and blanks before the comma are
    // trimmed. A comment line followed by Typ , "BRG1" gives "Typ", which matches in any case.
    std::string_view word = rest.substr(0, end);
    while (!word.empty() && (word.back() == ' ' || word.back() == '\t' || word.back() == '\r')) word.remove_suffix(1);
    return ground::equalsNoCase(word, "TYP") ? 8 : 0;
}

}  // namespace kolv
