// The XML writer: turns an XmlObj tree into the program's XML text, with its indentation layout,
// its attribute wrapping at 80 columns and its escapes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kolv {

class XmlObj;

// The first line of every text the writer produces.
inline constexpr std::string_view kXmlDeclaration = "<?xml version=\"1.0\" ?>";

// What follows a piece of text in the output.
enum XmlLayout : std::uint8_t {
    kLayoutNone = 0,     // nothing
    kLayoutBreak = 1,    // a line break and the current depth in TABs
    kLayoutWrap = 2,     // a break at depth + 1 only when the piece would pass column 80
    kLayoutIndent = 3,   // one level deeper, then a break
    kLayoutOutdent = 4,  // one level shallower (not below 0), then a break
};

// The writer's output: the text, the indentation depth and the column since the last line break
// (a TAB counts as one).
class XmlWriteBuffer {
public:
    static constexpr std::size_t kInitialCapacity = 16384;
    static constexpr std::uint32_t kWrapColumn = 80;

    XmlWriteBuffer();
    // Appends a piece and then what its layout asks for. Throws std::bad_alloc.
    void append(std::string_view piece, XmlLayout layout);
    std::string& text() { return text_; }
    std::uint32_t depth() const { return depth_; }
    std::uint32_t column() const { return column_; }

private:
    void lineBreak(std::uint32_t tabs);

    std::string text_;
    std::uint32_t depth_ = 0;
    std::uint32_t column_ = 0;
};

// The declaration line and the tree from root down (not root's siblings) as text; what
// XmlObj::toText gives. 0, 100 for a null root or output, 101 when memory runs out,
// kKitTooDeep for elements nested deeper than kXmlMaxDepth.
std::uint16_t writeXmlText(const XmlObj* root, std::string* text);

// The escaped forms the writer uses, so that the reader gives back exactly what was written.
// Element text: '&', '<' and '>' as entity references; a text made only of white space is written
// as character references so that it does not read as layout.
void appendEscapedText(std::string& out, std::string_view text);
// Attribute values: '&', '<' and '"' as entity references; TAB, LF and CR, and blanks the reader
// would fold (at the start, at the end, after another blank), as character references.
void appendEscapedAttribute(std::string& out, std::string_view value);

}  // namespace kolv
