// The direct reader. It follows the lexer's rules byte for byte and hands what it finds to the
// same tree-building rules as XmlViewFactory (text joined per element, white space kept only
// before text or a reference), giving up at the first thing outside the plain subset.
#include "kolvane/framework/xml/xml_direct_reader.h"

#include <array>
#include <cstring>
#include <new>
#include <string>

#include "kolvane/framework/xml/xml_lexer.h"
#include "kolvane/framework/xml/xml_parser.h"

namespace kolv {

namespace {

enum : std::uint8_t { kWhite = 1, kDelimiter = 2, kContentBreak = 4, kLiteralBreak = 8 };

constexpr std::array<std::uint8_t, 256> makeClasses() {
    std::array<std::uint8_t, 256> classes{};
    for (unsigned char c : {'\t', '\n', '\r', ' '}) {
        classes[c] = kWhite | kDelimiter;
    }
    for (unsigned char c : {'&', '(', ')', '[', ']', '<', '>', ',', '%', '|', '/', '?', '*', '+', '=', '"', '\''}) {
        classes[c] = kDelimiter;
    }
    classes['&'] |= kContentBreak;
    classes['<'] |= kContentBreak;
    // What makes an attribute literal need decoding (besides blanks at its ends or in pairs).
    for (unsigned char c : {'&', '\t', '\n', '\r'}) {
        classes[c] |= kLiteralBreak;
    }
    return classes;
}

constexpr std::array<std::uint8_t, 256> kClasses = makeClasses();

bool has(char c, std::uint8_t bits) { return (kClasses[static_cast<unsigned char>(c)] & bits) != 0; }

// Thrown to give up; the caller falls back to the grammar.
struct GiveUp {};

}  // namespace

class XmlDirectReader {
public:
    explicit XmlDirectReader(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}
    ~XmlDirectReader() { XmlObj::deleteChain(root_); }
    XmlDirectReader(const XmlDirectReader&) = delete;
    XmlDirectReader& operator=(const XmlDirectReader&) = delete;

    XmlObj* read();

private:
    bool startsWith(std::string_view text) const {
        return static_cast<std::size_t>(end_ - at_) >= text.size() && std::memcmp(at_, text.data(), text.size()) == 0;
    }
    // "<?xml" in any case, followed by white space, '?' or the end: the lexer's XML declaration.
    bool atDeclaration() const;
    void declaration();
    void skipWhite() {
        while (at_ < end_ && has(*at_, kWhite)) {
            ++at_;
        }
    }
    std::string_view word();
    std::string_view quoted(bool* plain = nullptr);
    // Moves past the first end after here; the text before it.
    std::string_view until(std::string_view end);
    void markup();  // after '<' in content or at top level
    void startTag();
    void endTag();
    void processingInstruction();
    void reference();
    void characterData();

    // The tree-building rules of XmlViewFactory, token by token.
    void onBlank(std::string_view text);
    void onText(std::string_view text);
    void onOther() { blankPending_ = false; }
    void addText(std::string_view text);
    XmlObj* make(XmlKind kind, std::string_view name);

    const XmlObj::PoolHold hold_;  // for the whole read: the nodes come by the million
    const char* at_;
    const char* end_;
    XmlObj* root_ = nullptr;
    XmlObj* lastTop_ = nullptr;
    XmlObj* current_ = nullptr;
    std::int32_t depth_ = 0;
    std::string_view pendingBlank_;
    bool blankPending_ = false;
};

XmlObj* XmlDirectReader::make(XmlKind kind, std::string_view name) {
    return new XmlObj(kind, name, XmlObj::WholeName{});
}

bool XmlDirectReader::atDeclaration() const {
    if (end_ - at_ < 5 || at_[0] != '<' || at_[1] != '?') {
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        if ((at_[2 + i] | 0x20) != "xml"[i]) {
            return false;
        }
    }
    return end_ - at_ == 5 || has(at_[5], kWhite) || at_[5] == '?';
}

std::string_view XmlDirectReader::word() {
    const char* start = at_;
    while (at_ < end_ && !has(*at_, kDelimiter)) {
        ++at_;
    }
    if (at_ == start) {
        throw GiveUp{};
    }
    return {start, static_cast<std::size_t>(at_ - start)};
}

// A quoted literal: everything up to the same quote character, taken as it stands. plain is
// set when it is its own value (xmlLiteralNeedsDecoding's rule, in the same pass).
std::string_view XmlDirectReader::quoted(bool* plain) {
    if (at_ == end_ || (*at_ != '"' && *at_ != '\'')) {
        throw GiveUp{};
    }
    const char quote = *at_;
    const char* start = at_ + 1;
    bool decode = false;
    char previous = ' ';  // a blank at the start needs decoding
    const char* p = start;
    for (; p < end_ && *p != quote; ++p) {
        decode = decode || has(*p, kLiteralBreak) || (*p == ' ' && previous == ' ');
        previous = *p;
    }
    if (p == end_) {
        throw GiveUp{};
    }
    at_ = p + 1;
    if (plain != nullptr) {
        *plain = !decode && (p == start || p[-1] != ' ');
    }
    return {start, static_cast<std::size_t>(p - start)};
}

std::string_view XmlDirectReader::until(std::string_view end) {
    const std::string_view rest(at_, static_cast<std::size_t>(end_ - at_));
    const std::size_t found = rest.find(end);
    if (found == std::string_view::npos) {
        throw GiveUp{};
    }
    at_ += found + end.size();
    return rest.substr(0, found);
}

// XMLDecl = "<?xml" version = literal (encoding = literal)? (standalone = literal)? "?>"; nothing
// of it reaches the tree.
void XmlDirectReader::declaration() {
    at_ += 5;
    bool first = true;
    for (const std::string_view keyword : {"version", "encoding", "standalone"}) {
        skipWhite();
        const char* before = at_;
        if (at_ == end_ || has(*at_, kDelimiter) || word() != keyword) {
            if (first) {
                throw GiveUp{};
            }
            at_ = before;
            continue;
        }
        first = false;
        skipWhite();
        if (at_ == end_ || *at_ != '=') {
            throw GiveUp{};
        }
        ++at_;
        skipWhite();
        quoted();
    }
    skipWhite();
    if (!startsWith("?>")) {
        throw GiveUp{};
    }
    at_ += 2;
}

XmlObj* XmlDirectReader::read() {
    if (atDeclaration()) {
        declaration();
    }
    while (at_ < end_) {
        if (*at_ == '<') {
            markup();
        } else if (current_ == nullptr) {
            // Between top-level elements only white space may stand.
            skipWhite();
            if (at_ < end_ && *at_ != '<') {
                throw GiveUp{};
            }
        } else if (*at_ == '&') {
            reference();
        } else {
            characterData();
        }
    }
    if (current_ != nullptr || root_ == nullptr) {
        throw GiveUp{};  // cut off inside an element, or no element at all
    }
    XmlObj* root = root_;
    root_ = nullptr;
    return root;
}

void XmlDirectReader::markup() {
    if (end_ - at_ < 2) {
        throw GiveUp{};
    }
    const char next = at_[1];
    if (next == '/') {
        if (current_ == nullptr) {
            throw GiveUp{};
        }
        endTag();
    } else if (next == '!') {
        if (startsWith("<!--")) {
            at_ += 4;
            until("-->");  // comments never reach the tree
        } else if (startsWith("<![CDATA[") && current_ != nullptr) {
            onOther();
            at_ += 9;
            const std::string_view text = until("]]>");
            if (!text.empty()) {
                onText(text);
            }
            onOther();
        } else {
            throw GiveUp{};
        }
    } else if (next == '?') {
        if (atDeclaration()) {
            throw GiveUp{};
        }
        processingInstruction();
    } else if (has(next, kWhite)) {
        throw GiveUp{};
    } else {
        startTag();
    }
}

void XmlDirectReader::startTag() {
    onOther();
    ++at_;
    const std::string_view name = word();
    if (depth_ >= kXmlMaxDepth) {
        throw GiveUp{};
    }
    XmlObj* element = make(kXmlElement, name);
    element->placeRead(current_, &root_, &lastTop_);
    current_ = element;
    ++depth_;
    while (true) {
        skipWhite();
        if (at_ == end_) {
            throw GiveUp{};
        }
        if (*at_ == '>') {
            ++at_;
            return;
        }
        if (startsWith("/>")) {
            at_ += 2;
            current_ = element->parent_;
            --depth_;
            return;
        }
        const std::string_view attributeName = word();
        skipWhite();
        if (at_ == end_ || *at_ != '=') {
            throw GiveUp{};
        }
        ++at_;
        skipWhite();
        bool plain = true;
        const std::string_view literal = quoted(&plain);
        XmlObj* attribute = make(kXmlAttribute, attributeName);
        element->appendRaw(attribute);
        if (plain) {
            attribute->value_.assign(literal);
        } else {
            decodeXmlAttributeInto(literal, &attribute->value_);
        }
        attribute->hasValue_ = true;
    }
}

// ETag = "</" name ">"; the name is not compared with the open element's.
void XmlDirectReader::endTag() {
    onOther();
    at_ += 2;
    skipWhite();
    word();
    skipWhite();
    if (at_ == end_ || *at_ != '>') {
        throw GiveUp{};
    }
    ++at_;
    current_ = current_->parent_;
    --depth_;
}

// "<?" target, white space, data up to "?>": inside an element the data is text.
void XmlDirectReader::processingInstruction() {
    onOther();
    at_ += 2;
    word();
    skipWhite();
    const std::string_view data = until("?>");
    if (!data.empty() && current_ != nullptr) {
        onText(data);
    }
}

// '&' up to ';' is a reference; when '<', '&', white space or the end comes first, or the name
// grows too long, the ampersand stands for itself and what follows is read again as text.
void XmlDirectReader::reference() {
    const char* name = at_ + 1;
    const char* limit = name + kXmlMaxEntityName + 1;
    for (const char* p = name; p < end_; ++p) {
        const char c = *p;
        if (c == ';') {
            const std::string_view text(name, static_cast<std::size_t>(p - name));
            char decoded = 0;
            if (decodeXmlEntity(text, &decoded)) {
                onText(std::string_view(&decoded, 1));
            } else {
                onText(std::string("&").append(text).append(";"));
            }
            at_ = p + 1;
            return;
        }
        if (c == '<' || c == '&' || has(c, kWhite) || p >= limit) {
            break;
        }
    }
    onText("&");
    ++at_;
}

// Character data up to the next '&' or '<': a blank run or text.
void XmlDirectReader::characterData() {
    const char* start = at_;
    skipWhite();
    const bool blank = at_ == end_ || has(*at_, kContentBreak);
    while (at_ < end_ && !has(*at_, kContentBreak)) {
        ++at_;
    }
    const std::string_view text(start, static_cast<std::size_t>(at_ - start));
    if (blank) {
        onBlank(text);
    } else {
        onText(text);
    }
}

void XmlDirectReader::onBlank(std::string_view text) {
    const XmlObj* last = current_->lastChild_;
    if (last != nullptr && last->isText()) {
        addText(text);
        return;
    }
    pendingBlank_ = text;
    blankPending_ = true;
}

void XmlDirectReader::onText(std::string_view text) {
    if (blankPending_) {
        blankPending_ = false;
        addText(pendingBlank_);
    }
    addText(text);
}

void XmlDirectReader::addText(std::string_view text) {
    XmlObj* last = current_->lastChild_;
    if (last != nullptr && last->isText()) {
        last->name_.append(text);
        return;
    }
    XmlObj* node = make(kXmlText, text);
    current_->appendRaw(node);
    current_->emptyTag_ = 0;
}

XmlTree readXmlDirect(std::string_view text) {
    try {
        XmlDirectReader reader(text);
        return XmlTree(reader.read());
    } catch (const GiveUp&) {
        return nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace kolv
