// XmlObj: one node (attribute, element or text) of the in-memory XML tree through which documents,
// the clipboard and every object's persistent state pass, with its edit and conversion operations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kolv {

enum XmlKind : std::int32_t {
    kXmlAttribute = 1,
    kXmlElement = 2,
    kXmlText = 3,
};

// Deepest element nesting that the reader accepts and the writer produces (the root is level 1).
inline constexpr std::int32_t kXmlMaxDepth = 512;

// A node. Names, values and texts are byte strings taken as they are (never transcoded); like the
// zero-terminated strings they stand for, they end at the first NUL byte given to a setter.
// An element owns its children; a node never owns its siblings, except that whoever takes the
// first of several top-level elements owns the whole chain (see deleteChain).
class XmlObj final {  // final: deleting a node by the million needs no virtual call
public:
    XmlObj(XmlKind kind, std::string_view name);  // a detached node; text nodes hold their text as name
    virtual ~XmlObj();                            // deletes the value or all children, not the siblings
    XmlObj(const XmlObj&) = delete;
    XmlObj& operator=(const XmlObj&) = delete;

    // Nodes come and go by the million with a large document: they are taken from blocks of their
    // own, which go back to the heap when their last node is deleted.
    static void* operator new(std::size_t size);
    static void operator delete(void* node, std::size_t size) noexcept;

    // A new detached node, null when memory runs out.
    static XmlObj* create(XmlKind kind, std::string_view name) noexcept;
    // Deletes a node and every sibling after it (a chain of top-level elements).
    static void deleteChain(XmlObj* first) noexcept;

    XmlKind kind() const { return kind_; }
    bool isElement() const { return kind_ == kXmlElement; }
    bool isAttribute() const { return kind_ == kXmlAttribute; }
    bool isText() const { return kind_ == kXmlText; }

    const std::string& name() const { return name_; }  // for a text node: its text
    bool hasName() const { return !name_.empty(); }
    XmlObj* parent() const { return parent_; }
    XmlObj* firstChild() const { return firstChild_; }  // elements only; attributes come first
    XmlObj* next() const { return next_; }
    // An attribute's value, null when it has none (the stored text, not a copy).
    const char* value() const { return hasValue_ ? value_.c_str() : nullptr; }
    // Written as an empty-element tag; set by addElement without text, cleared by any content.
    bool emptyTag() const { return emptyTag_ != 0; }
    void setEmptyTag(bool on) { emptyTag_ = on ? 1 : 0; }
    // Set by the reader on an element whose content the input did not complete (a cut-off file),
    // and on the last top-level element when input after it could not be read.
    bool incomplete() const { return incomplete_; }
    void setIncomplete(bool on) { incomplete_ = on; }

    // --- structure ---
    // Takes the child: an attribute goes behind the last attribute, any other node to the end
    // (clearing emptyTag). 100 on a non-element or for a null child (which is then not taken).
    std::uint16_t appendChild(XmlObj* child);
    // Unlinks the node from its parent; the caller owns it afterwards.
    void unlink();
    XmlObj* findElement(std::string_view name) const;    // first child element of that name
    void removeElement(std::string_view name);           // deletes the first child element of that name
    XmlObj* findAttribute(std::string_view name) const;  // the attribute of that name
    // The child element of that name, created and appended when missing; null on a non-element
    // or when memory runs out.
    XmlObj* getOrAddElement(std::string_view name);
    std::int32_t countLabelElements() const;  // child elements named "label"

    // --- edits (0, 101 when memory runs out, 100 on the wrong kind of node) ---
    // Appends a new element; with a text it gets one text child, without (null) it is an
    // empty-tag element. The new node goes to *node when node is given.
    std::uint16_t addElement(std::string_view name, const char* text, XmlObj** node = nullptr);
    std::uint16_t addElement(std::string_view name, std::string_view text, XmlObj** node = nullptr);
    // Creates or replaces an attribute; a null value changes nothing.
    std::uint16_t setAttribute(std::string_view name, const char* value);
    std::uint16_t setAttribute(std::string_view name, std::string_view value);
    std::uint16_t setAttributeLong(std::string_view name, std::int64_t number);  // "%ld"
    const char* getAttributeValue(std::string_view name) const;                  // null when missing or valueless
    void removeAttribute(std::string_view name);
    std::uint16_t setValue(std::string_view text);  // an attribute's value
    std::uint16_t setName(std::string_view text);
    // On an element: drops every text child and every child element that is not an empty-tag
    // element (attributes stay), then appends one text child.
    std::uint16_t setText(std::string_view text);
    // The named child element (created when missing) is emptied of all children, attributes
    // included, and gets exactly one text child.
    std::uint16_t setChildText(std::string_view name, std::string_view text, XmlObj** node = nullptr);

    // The text of all text nodes below an element in document order (attributes ignored), or a
    // text node's text; false (and an empty out) when there is none.
    bool getText(std::string* out) const;

    // --- conversions of an attribute's value or an element's text ---
    // 102 when there is no text or it does not convert, 106 when a name is not in the table,
    // 100 for a missing table or output; the output is untouched on failure.
    std::uint16_t getShort(std::int16_t* out) const;  // "%hi"
    // "%li" (0x hexadecimal, leading-0 octal), else true/yes/on = 1 and false/no/off = 0.
    std::uint16_t getLong(std::int64_t* out) const;
    std::uint16_t getDouble(double* out) const;  // a text holding 'x' is read as an integer
    // Index of the first name equal to the text without regard to case.
    std::uint16_t getEnumIndex(const char* const* names, std::int32_t count, std::int32_t* index) const;

    // The tree from this node down as XML text, after the declaration line (see xml_writer.h).
    // 100 without an output, 101 when memory runs out, kKitTooDeep beyond kXmlMaxDepth.
    std::uint16_t toText(std::string* text) const;

private:
    friend class XmlViewFactory;
    friend class XmlDirectReader;

    // Holds the node store for this thread while many nodes are made or deleted, instead of
    // taking its lock for each; another thread's nodes wait until it ends.
    struct PoolHold {
        PoolHold();
        ~PoolHold();
        PoolHold(const PoolHold&) = delete;
        PoolHold& operator=(const PoolHold&) = delete;
    };

    // For a name known to hold no NUL byte (the reader's, cut at the first one).
    struct WholeName {};
    XmlObj(XmlKind kind, std::string_view name, WholeName) : kind_(kind), name_(name) {}

    void appendRaw(XmlObj* child);  // link as last child without the attribute rule
    // Where the reader puts a new element: last child of parent, or without one chained behind
    // the last top-level element (the first becoming the root).
    void placeRead(XmlObj* parent, XmlObj** root, XmlObj** lastTop);
    void unlinkChild(XmlObj* child);
    static void deleteChildren(XmlObj* first) noexcept;  // iteratively, at any depth

    XmlKind kind_;
    std::string name_;
    std::string value_;  // an attribute's value
    XmlObj* parent_ = nullptr;
    XmlObj* firstChild_ = nullptr;
    XmlObj* lastChild_ = nullptr;  // appends in constant time
    XmlObj* next_ = nullptr;
    std::uint16_t emptyTag_ = 0;
    bool hasValue_ = false;
    bool incomplete_ = false;
};

// Deletes a node and its sibling chain: the owner of a top-level element from the reader.
struct XmlChainDeleter {
    void operator()(XmlObj* first) const noexcept { XmlObj::deleteChain(first); }
};
using XmlTree = std::unique_ptr<XmlObj, XmlChainDeleter>;

// Multi-line texts (scripts) as one child element per line: CR LF, a lone CR and a lone LF each
// end one line; the last line needs no end. Lines are written whole at any length; an empty
// line is an empty-tag element. 0, or 101/100 as addElement.
std::uint16_t addLineElements(XmlObj* element, std::string_view elementName, std::string_view text);
// The text of every child element of that name, each followed by a line feed.
std::string joinLineElements(const XmlObj* element, std::string_view elementName);

}  // namespace kolv
