// The XML writer: XmlWriteBuffer's layout rules and the walk that writes a tree as text.
#include "kolvane/framework/xml/xml_writer.h"

#include <new>
#include <vector>

#include "kolv/error_codes.h"
#include "kolvane/framework/lexkit/lexer.h"
#include "kolvane/framework/xml/xml_obj.h"

namespace kolv {

namespace {

// Turns an XmlObj tree into XML text. writeXmlText puts the declaration into an XmlWriteBuffer,
// writeTree walks the nodes with its own stack, and the helpers escape names' values and texts and
// append them piece by piece. Each piece carries a layout saying what follows it, and the buffer
// keeps the depth and column that this rests on, so an indent after a start tag must be matched by
// an outdent after its end tag. Inside an element that holds text no layout is added, because a
// reader would take the extra white space as part of the text.
bool isXmlBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Writes the decimal form, so a line feed becomes "&#10;". Taking an unsigned char keeps the
// number from going negative.
void appendCharRef(std::string& out, unsigned char c) {
    out += "&#";
    out += std::to_string(static_cast<unsigned>(c));
    out += ';';
}

// One open element of the walk.
struct Frame {
    const XmlObj* element;
    const XmlObj* nextChild;  // next content child to write
    bool flatInside;          // its content is written without layout (it holds text)
    bool indented;            // its start tag went one level deeper
    bool flatContext;         // it stands inside flat content itself
};

// Looks at direct children only; text further down makes just its own parent flat.
bool holdsText(const XmlObj* element) {
    for (const XmlObj* node = element->firstChild(); node != nullptr; node = node->next()) {
        if (node->isText()) {
            return true;
        }
    }
    return false;
}

const XmlObj* firstContentChild(const XmlObj* element) {
    const XmlObj* node = element->firstChild();
    while (node != nullptr && node->isAttribute()) {
        node = node->next();
    }
    return node;
}

// Leaves the tag open: writeTree adds ">" or "/>" once it knows whether there is content.
// Attributes must lead the child list, as the loop stops at the first other node.
void writeStartTag(XmlWriteBuffer& buffer, const XmlObj* element, std::string& scratch) {
    scratch.assign("<");
    scratch += element->hasName() ? std::string_view(element->name()) : std::string_view("nn");
    buffer.append(scratch, kLayoutNone);
    for (const XmlObj* node = element->firstChild(); node != nullptr && node->isAttribute(); node = node->next()) {
        // The separator is its own piece so that a line can break between attributes, never inside
        // a value.
        buffer.append(" ", kLayoutWrap);
        if (!node->hasName() || node->value() == nullptr) {
            continue;
        }
        scratch.assign(node->name());
        scratch += "=\"";
        appendEscapedAttribute(scratch, node->value());
        scratch += '"';
        buffer.append(scratch, kLayoutNone);
    }
}

void writeEndTag(XmlWriteBuffer& buffer, const Frame& frame, std::string& scratch) {
    scratch.assign("</");
    scratch += frame.element->hasName() ? std::string_view(frame.element->name()) : std::string_view("nn");
    scratch += '>';
    // The layout mirrors what the start tag did: nothing inside flat content, one level back if it
    // indented, else a plain line break.
    XmlLayout layout = kLayoutBreak;
    if (frame.flatContext) {
        layout = kLayoutNone;
    } else if (frame.indented) {
        layout = kLayoutOutdent;
    }
    buffer.append(scratch, layout);
}

void writeText(XmlWriteBuffer& buffer, const XmlObj* node, std::string& scratch) {
    // A text node keeps its text in name().
    if (node->name().empty()) {
        return;
    }
    scratch.clear();
    appendEscapedText(scratch, node->name());
    buffer.append(scratch, kLayoutNone);
}

// Writes the tree below root without recursion; false when it nests deeper than kXmlMaxDepth.
bool writeTree(XmlWriteBuffer& buffer, const XmlObj* root) {
    std::string scratch;
    std::vector<Frame> open;
    const XmlObj* node = root;
    bool flatContext = false;
    while (true) {
        if (node != nullptr && node->isText()) {
            writeText(buffer, node, scratch);
        } else if (node != nullptr && node->isElement()) {
            // Checked before anything of the element is written; an empty tag at this depth is
            // refused as well.
            if (static_cast<std::int32_t>(open.size()) >= kXmlMaxDepth) {
                return false;
            }
            writeStartTag(buffer, node, scratch);
            const XmlObj* content = firstContentChild(node);
            // Without the emptyTag mark a childless element is written as a pair, "<a></a>".
            if (content == nullptr && node->emptyTag()) {
                buffer.append("/>", flatContext ? kLayoutNone : kLayoutBreak);
            } else {
                // Flatness is inherited: once an outer element holds text, everything below it is
                // written without breaks.
                Frame frame{node, content, flatContext || holdsText(node), false, flatContext};
                frame.indented = !frame.flatInside && content != nullptr && content->isElement();
                buffer.append(">", frame.indented ? kLayoutIndent : kLayoutNone);
                open.push_back(frame);
            }
        }
        // Next node: the next content child of the innermost open element, closing finished ones.
        node = nullptr;
        // Closes as many elements as end here. For a holding an empty-tag b the output is "<a>",
        // break and tab, "<b/>", break and tab, "</a>", break: the end tag stands at the
        // children's depth, and the outdent acts after it. Siblings of the root are not written,
        // since only children are followed.
        while (!open.empty()) {
            Frame& top = open.back();
            if (top.nextChild != nullptr) {
                node = top.nextChild;
                top.nextChild = node->next();
                // The child stands in its parent's content, so this must be set anew each time the
                // walk comes back from a deeper level.
                flatContext = top.flatInside;
                break;
            }
            writeEndTag(buffer, top, scratch);
            open.pop_back();
        }
        if (node == nullptr) {
            return true;
        }
    }
}

}  // namespace

XmlWriteBuffer::XmlWriteBuffer() { text_.reserve(kInitialCapacity); }

void XmlWriteBuffer::lineBreak(std::uint32_t tabs) {
    text_ += '\n';
    text_.append(tabs, '\t');
    column_ = tabs;
}

void XmlWriteBuffer::append(std::string_view piece, XmlLayout layout) {
    // The 2 covers the line feed and the extra tab of a wrapped line, the longest break one append
    // can add.
    if (text_.size() + piece.size() + depth_ + 2 > text_.capacity()) {
        text_.reserve(2 * (text_.size() + piece.size() + depth_ + 2));
    }
    // The break comes after the piece, and a lone blank is dropped because the break already
    // separates the attributes. The new line goes one tab deeper than the current depth, without
    // changing depth_.
    if (layout == kLayoutWrap && column_ + piece.size() > kWrapColumn) {
        if (!(piece.size() == 1 && isXmlBlank(piece[0]))) {
            text_ += piece;
        }
        lineBreak(depth_ + 1);
        return;
    }
    text_ += piece;
    const auto lastBreak = piece.rfind('\n');
    // Only what follows the last line feed counts: "ab\ncd" leaves the column at 5 - 2 - 1 = 2. A
    // tab counts as one column.
    column_ = lastBreak == std::string_view::npos ? column_ + static_cast<std::uint32_t>(piece.size())
                                                  : static_cast<std::uint32_t>(piece.size() - lastBreak - 1);
    switch (layout) {
        case kLayoutBreak: lineBreak(depth_); break;
        case kLayoutIndent:
            ++depth_;
            lineBreak(depth_);
            break;
        case kLayoutOutdent:
            if (depth_ > 0) {
                --depth_;
            }
            lineBreak(depth_);
            break;
        case kLayoutNone:
        case kLayoutWrap: break;
    }
}

void appendEscapedText(std::string& out, std::string_view text) {
    bool allBlank = !text.empty();
    for (char c : text) {
        if (!isXmlBlank(c)) {
            allBlank = false;
            break;
        }
    }
    // Raw white space between elements adds nothing when read, so a text of blanks alone must go
    // out as references: a blank and a line feed become "&#32;&#10;".
    if (allBlank) {
        for (char c : text) {
            appendCharRef(out, static_cast<unsigned char>(c));
        }
        return;
    }
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c; break;
        }
    }
}

void appendEscapedAttribute(std::string& out, std::string_view value) {
    bool lastRawBlank = false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // Reading an attribute folds white space runs and drops them at both ends, so a blank
        // stays raw only when it is inside the value and does not follow another raw one. Two
        // blanks between a and b give "a &#32;b"; with three, the third is raw again.
        const bool rawBlank = c == ' ' && i != 0 && i + 1 != value.size() && !lastRawBlank;
        lastRawBlank = rawBlank;
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '"': out += "&quot;"; break;
            case '\t':
            case '\n':
            case '\r': appendCharRef(out, static_cast<unsigned char>(c)); break;
            case ' ':
                if (rawBlank) {
                    out += ' ';
                } else {
                    appendCharRef(out, ' ');
                }
                break;
            default: out += c; break;
        }
    }
}

std::uint16_t writeXmlText(const XmlObj* root, std::string* text) {
    if (root == nullptr || text == nullptr) {
        return ERR_INVALID_PARAMETER;
    }
    // Building in a local buffer leaves the caller's text untouched when the tree is too deep or
    // memory runs out during the walk.
    try {
        XmlWriteBuffer buffer;
        buffer.append(kXmlDeclaration, kLayoutBreak);
        if (!writeTree(buffer, root)) {
            return kKitTooDeep;
        }
        *text = std::move(buffer.text());
        return 0;
    } catch (const std::bad_alloc&) {
        return ERR_OUT_OF_MEMORY;
    }
}

}  // namespace kolv
