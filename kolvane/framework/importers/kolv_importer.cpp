// The legacy binary importer: chunk headers, the record stages of one object, its children, and
// the conversion of each record into the attributes and elements of the document vocabulary.
#include "kolvane/framework/importers/kolv_importer.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "kolv/display_kinds.h"
#include "kolv/error_codes.h"
#include "kolv/fourcc.h"
#include "kolvane/framework/lexkit/lexer.h"
#include "kolvane/framework/lexkit/property_list.h"
#include "kolvane/framework/services/subsystem_hooks.h"
#include "kolvane/framework/xml/xml_obj.h"

namespace kolv {

namespace {

// Turns the chunked legacy binary format into a tree of XmlObj elements. The import entry points
// hand the bytes to one Converter, whose convertObject moves a single forward cursor through the
// chunks of an object: an optional leading record, a skipped DOCU chunk, an optional WIND, then
// BASE, whose child count drives the recursion. Each chunk becomes a bounded Record, and the
// matching convert method checks its size before reading fields and writes the results through a
// Writer. A parent sets objectType_ just before it descends, because the child's element name may
// depend on it. The two probes look at the first four bytes only.
constexpr std::uint32_t kTagDRPD = fourcc("DRPD");
constexpr std::uint32_t kTagDrpd = fourcc("drpd");
constexpr std::uint32_t kTagDRP2 = fourcc("DRP2");
constexpr std::uint32_t kTagDrp2 = fourcc("drp2");
constexpr std::uint32_t kTagWTCH = fourcc("WTCH");
constexpr std::uint32_t kTagWTC2 = fourcc("WTC2");
constexpr std::uint32_t kTagDOCU = fourcc("DOCU");
constexpr std::uint32_t kTagWIND = fourcc("WIND");
constexpr std::uint32_t kTagBASE = fourcc("BASE");
constexpr std::uint32_t kTagOBJ = fourcc("OBJ ");
constexpr std::uint32_t kTagRCNT = fourcc("RCNT");
constexpr std::uint32_t kTagFCOD = fourcc("FCOD");
constexpr std::uint32_t kCodeNone = fourcc("None");

constexpr std::size_t kMaxScriptLine = 512;

// The stored read mode is the index into this table, so the order belongs to the file format; new
// words may only go at the end. The same holds for kNumberFormats.
const char* const kReadModes[] = {"notReadable", "onRequest", "slow", "quick", "fast", "userSpeed"};
const char* const kNumberFormats[] = {"hexadecimal", "decimal", "fixpoint", "float", "all formats"};

struct CodeName {
    std::uint32_t code;
    const char* name;
};
constexpr CodeName kInterfaces[] = {
    {fourcc("DEFI"), "Default"},       {fourcc("I2CL"), "I2C LPT"},    {fourcc("I2CM"), "I2C Tesk"},
    {fourcc("LLDI"), "Interface DLL"}, {fourcc("I2CB"), "I2C AT-Bus"}, {fourcc("I2CC"), "I2C COM"},
    {fourcc("ADRC"), "I2C ADR-Card"},
};
// Legacy documents predate the kinds after the Group Box: their codes give an empty displayType.
constexpr int kLastLegacyDisplayKind = displayKindOfCode(DISPLAY_CODE_GROUP_BOX);

const char* boolText(bool on) { return on ? "true" : "false"; }

bool isDocumentTag(std::uint32_t tag) {
    return tag == kTagDRPD || tag == kTagDrpd || tag == kTagDRP2 || tag == kTagDrp2;
}

// One chunk's content: every field is read inside it or not at all.
class Record {
public:
    // Borrows the bytes without copying them, so a Record and every view taken from it are valid
    // only while the imported data is.
    Record(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}

    std::size_t size() const { return size_; }
    // Comparing n with the space left, instead of adding it to offset, keeps a huge n from
    // wrapping round. With size 10 and offset 8, n = 2 passes and n = 3 fails.
    bool has(std::size_t offset, std::size_t n) const { return offset <= size_ && n <= size_ - offset; }
    // This and the other fixed-width readers check nothing themselves; the caller must first have
    // covered the range with has().
    std::uint8_t u8(std::size_t o) const { return data_[o]; }
    // Numbers are stored low byte first: the bytes 34 12 (hex) read as 0x1234.
    std::uint16_t u16(std::size_t o) const { return static_cast<std::uint16_t>(data_[o] | (data_[o + 1] << 8)); }
    std::int16_t i16(std::size_t o) const { return static_cast<std::int16_t>(u16(o)); }
    std::uint32_t u32(std::size_t o) const {
        // The top byte is widened to unsigned before its shift, because a byte of 0x80 or more
        // shifted by 24 does not fit in a signed int. The lower three fit without it.
        return data_[o] | (data_[o + 1] << 8) | (data_[o + 2] << 16) | (static_cast<std::uint32_t>(data_[o + 3]) << 24);
    }
    std::int32_t i32(std::size_t o) const { return static_cast<std::int32_t>(u32(o)); }
    // A zero-terminated text at offset; false when its zero is not inside the record.
    bool text(std::size_t offset, std::string& out) const {
        if (offset >= size_) return false;
        const void* zero = std::memchr(data_ + offset, 0, size_ - offset);
        if (!zero) return false;
        out.assign(reinterpret_cast<const char*>(data_ + offset),
                   static_cast<const unsigned char*>(zero) - (data_ + offset));
        return true;
    }
    // Bytes from offset, n of them (or to the end), up to a zero byte among them.
    std::string_view bytes(std::size_t offset, std::size_t n) const {
        // Unlike text(), a missing zero byte is no failure here: the view simply ends at the
        // limit. n is cut to what is left, so callers may pass the whole record size to mean "the
        // rest".
        if (offset >= size_) return {};
        n = std::min(n, size_ - offset);
        const char* start = reinterpret_cast<const char*>(data_ + offset);
        return {start, ::strnlen(start, n)};
    }

private:
    const unsigned char* data_;
    std::size_t size_;
};

struct Header {
    std::uint32_t tag = 0;
    std::uint32_t length = 0;
};

std::string codeText(std::uint32_t code) {
    std::string text;
    // Takes the low byte first, the order in which u32 read the bytes, so the text matches the
    // data. A zero byte ends it: 0x00434241 gives "ABC".
    for (int i = 0; i < 4; ++i) text.push_back(static_cast<char>((code >> (8 * i)) & 0xff));
    return text.substr(0, ::strnlen(text.c_str(), 4));
}

// An unknown code gives an empty string, never null, so the result can go straight into an
// attribute.
const char* lookup(const CodeName* table, std::size_t count, std::uint32_t code) {
    for (std::size_t i = 0; i < count; ++i)
        if (table[i].code == code) return table[i].name;
    return "";
}

const char* displayWord(std::uint32_t code) {
    const int kind = displayKindOfCode(code);
    // The kind indexes kDisplayKindNames, so both bounds are tested first; a negative kind also
    // ends as an empty word.
    return kind >= 0 && kind <= kLastLegacyDisplayKind ? kDisplayKindNames[kind].word : "";
}

// Converter state over the whole data.
class Converter {
public:
    Converter(const unsigned char* data, std::size_t size, bool fromFile)
        : data_(data), size_(size), fromFile_(fromFile) {}

    std::uint16_t convertObject(XmlObj*& element, int depth);

private:
    // Reads the tag and the content length, which does not count these eight bytes. On failure
    // neither the cursor nor h changes; on success the cursor stands at the content.
    std::uint16_t readHeader(Header& h) {
        if (!has(8)) return ERR_END_OF_DATA;
        const Record r(data_ + position_, 8);
        h.tag = r.u32(0);
        h.length = r.u32(4);
        position_ += 8;
        return 0;
    }
    // Relies on position_ never passing size_; otherwise the subtraction would wrap and accept
    // anything. Every move of the cursor must therefore be preceded by this check.
    bool has(std::size_t n) const { return n <= size_ - position_; }
    // The content of the chunk just read; 91 when it runs past the data.
    std::uint16_t takeContent(const Header& h, Record& out) {
        if (!has(h.length)) return ERR_END_OF_DATA;
        out = Record(data_ + position_, h.length);
        // Steps over the full stated length, however much of it the convert method reads, so a
        // record with extra bytes at its end does not disturb the next header.
        position_ += h.length;
        return 0;
    }

    std::uint16_t convertDRPD(const Record& r, XmlObj& e);
    std::uint16_t convertDRP2(const Record& r, XmlObj& e);
    std::uint16_t convertWTCH(const Record& r, XmlObj& e);
    std::uint16_t convertWTC2(const Record& r, XmlObj& e);
    std::uint16_t convertWIND(const Record& r, XmlObj& e);
    std::uint16_t convertBASE(const Record& r, XmlObj& e, std::int32_t* childCount);

    const unsigned char* data_;
    std::size_t size_;
    // Shared by all levels of the recursion: when a child returns, its parent goes on reading
    // where the child stopped.
    std::size_t position_ = 0;
    // Decides only how convertObject treats an object that has some other chunk where BASE is
    // expected.
    bool fromFile_;
    std::uint32_t objectType_ = 0;  // of the enclosing OBJ entry
};

// Adds a `script` element with its trigger attributes and one `line` element per line: lines end
// at each CR or LF, longer ones are cut into pieces of 512, empty ones are dropped.
std::uint16_t addScript(XmlObj& e, std::string_view text,
                        std::initializer_list<std::pair<const char*, bool>> triggers) {
    XmlObj* script = nullptr;
    // The element is added before the text is looked at, so a script made up of empty lines still
    // yields a `script` with its triggers and no `line`.
    if (const std::uint16_t rc = e.addElement("script", nullptr, &script)) return rc;
    for (const auto& [name, on] : triggers)
        if (const std::uint16_t rc = script->setAttribute(name, boolText(on))) return rc;
    std::size_t start = 0;
    // For "a\r\nb" the CR ends "a", the LF ends an empty line that is dropped, and the end of the
    // text closes "b". start then becomes size + 1, which ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        while (!line.empty()) {
            // A line of 1100 bytes becomes pieces of 512, 512 and 76.
            const std::string_view piece = line.substr(0, kMaxScriptLine);
            if (const std::uint16_t rc = script->addElement("line", piece)) return rc;
            line.remove_prefix(piece.size());
        }
        start = end + 1;
    }
    return 0;
}

// The coordinates come in the order top, left, bottom, right, which is also how the records store
// them. The wide parameters take 16-bit and 32-bit fields alike.
std::uint16_t addRect(XmlObj& e, const char* name, std::int64_t top, std::int64_t left, std::int64_t bottom,
                      std::int64_t right) {
    XmlObj* rect = nullptr;
    std::uint16_t rc = e.addElement(name, nullptr, &rect);
    if (rc == 0) rc = rect->setAttributeLong("top", top);
    if (rc == 0) rc = rect->setAttributeLong("left", left);
    if (rc == 0) rc = rect->setAttributeLong("bottom", bottom);
    if (rc == 0) rc = rect->setAttributeLong("right", right);
    rect->setEmptyTag(true);
    return rc;
}

// Attributes and elements in a row; the first failure sticks.
class Writer {
public:
    explicit Writer(XmlObj& e) : e_(e) {}
    Writer& attr(std::string_view name, std::string_view value) {
        if (rc_ == 0) rc_ = e_.setAttribute(name, value);
        return *this;
    }
    Writer& flag(std::string_view name, bool on) { return attr(name, boolText(on)); }
    Writer& number(std::string_view name, std::int64_t value) {
        if (rc_ == 0) rc_ = e_.setAttributeLong(name, value);
        return *this;
    }
    Writer& element(std::string_view name, std::string_view text) {
        if (rc_ == 0) rc_ = e_.addElement(name, text);
        return *this;
    }
    // The argument is evaluated before the call, so the wrapped work runs even after an earlier
    // failure; only its return code is then ignored. Work that must not run in that case needs its
    // own test of result().
    Writer& then(std::uint16_t rc) {
        if (rc_ == 0) rc_ = rc;
        return *this;
    }
    std::uint16_t result() const { return rc_; }

private:
    XmlObj& e_;
    std::uint16_t rc_ = 0;
};

// The code "None" leaves its attribute out, while an unknown code still writes one: the watch type
// falls back to its four characters, the other two to an empty value.
void addCodes(Writer& w, std::uint32_t watchType, std::uint32_t display, std::uint32_t interface) {
    if (watchType != kCodeNone) w.attr("watchType", watchTypeNameForCode(watchType));
    if (display != kCodeNone) w.attr("displayType", displayWord(display));
    if (interface != kCodeNone) w.attr("I2CInterface", lookup(kInterfaces, std::size(kInterfaces), interface));
}

void addReadModeAndFormat(Writer& w, std::int8_t readMode, bool writeable, std::int16_t numberFormat,
                          std::int16_t sideField) {
    // The mode is a signed byte, so a stored 0xff is -1 and writes no readMode. The lower bound is
    // needed because the value indexes the table.
    if (readMode >= 0 && readMode < static_cast<std::int8_t>(std::size(kReadModes)))
        w.attr("readMode", kReadModes[readMode]);
    w.flag("writeable", writeable);
    // Formats outside the table write nothing rather than index past it.
    if (numberFormat >= 0 && numberFormat < static_cast<std::int16_t>(std::size(kNumberFormats)))
        w.attr("numberFormat", kNumberFormats[numberFormat]);
    w.number("sideField", sideField);
}

// Reads two adjacent 32-bit numbers, so the caller must have checked eight bytes from fromAt. They
// become child elements, not attributes.
void addFields(Writer& w, const Record& r, std::size_t fromAt) {
    w.element("fromField", std::to_string(r.u32(fromAt))).element("toField", std::to_string(r.u32(fromAt + 4)));
}

std::uint16_t Converter::convertDRPD(const Record& r, XmlObj& e) {
    if (!r.has(0, 12)) return ERR_END_OF_DATA;
    const std::uint32_t kind = r.u32(4);
    // Any other kind is accepted but adds nothing to the element; the chunks after it are still
    // converted.
    if (kind != kTagRCNT && kind != kTagFCOD) return 0;
    Writer w(e);
    if (kind == kTagFCOD) {
        if (!r.has(12, 4)) return ERR_END_OF_DATA;
        w.flag("viewAsList", (r.u32(12) & 1) != 0);
    }
    // The stored number counts from offset 14, so a value of 10 puts the script at 24. The sum is
    // made in 64 bits so that a value near the 32-bit limit cannot wrap to a small offset. An
    // offset at or past the end means there is no script.
    const std::uint64_t scriptAt = static_cast<std::uint64_t>(r.u32(8)) + 14;
    if (scriptAt < r.size()) {
        const std::uint16_t flags = r.u16(0);
        w.then(addScript(e, r.bytes(static_cast<std::size_t>(scriptAt), r.size()),
                         {{"triggerOnOpen", (flags & 0x1000) != 0},
                          {"triggerOnClose", (flags & 0x2000) != 0},
                          {"triggerOnSave", (flags & 0x4000) != 0}}));
    }
    return w.result();
}

std::uint16_t Converter::convertDRP2(const Record& r, XmlObj& e) {
    if (!r.has(0, 24)) return ERR_END_OF_DATA;
    Writer w(e);
    w.flag("editMode", (r.u16(18) & 1) != 0).flag("viewAsList", (r.u16(16) & 1) != 0);
    // Zero stands for no colour and writes no attribute. Otherwise the text has at least six hex
    // digits: 255 gives "0x0000ff".
    if (const std::uint32_t color = r.u32(12)) {
        char text[32];
        std::snprintf(text, sizeof text, "0x%6.6" PRIx32, color);
        w.attr("freeBackColor", text);
    }
    w.number("horizontalScroll", r.i32(0)).number("verticalScroll", r.i32(4));
    const std::int16_t length = r.i16(22);
    // The signed test comes before the cast, since a negative length would turn into a huge size.
    // Lengths of 1 or less write no script.
    if (length > 1) {
        if (!r.has(24, static_cast<std::size_t>(length))) return ERR_END_OF_DATA;
        const std::uint16_t triggers = r.u16(20);
        w.then(addScript(e, r.bytes(24, static_cast<std::size_t>(length)),
                         {{"triggerOnOpen", (triggers & 0x10) != 0},
                          {"triggerOnClose", (triggers & 0x20) != 0},
                          {"triggerOnSave", (triggers & 0x40) != 0}}));
    }
    return w.result();
}

// This record has no fields for several attributes that WTC2 stores, such as showName,
// continueOnError and the extra fields, so fixed values are written for them. The text at 44 is
// read only to find where it ends.
std::uint16_t Converter::convertWTCH(const Record& r, XmlObj& e) {
    std::string text;
    if (!r.has(0, 44) || !r.text(44, text)) return ERR_END_OF_DATA;
    // One byte holds two things: any of the low four bits makes the item active, and the top three
    // are the script triggers. 0x21 means active with triggerOnRead.
    const std::uint8_t state = r.u8(1);
    const std::uint32_t display = r.u32(30);
    Writer w(e);
    w.flag("showName", true).flag("showActiveBox", true).flag("active", (state & 0x0f) != 0);
    w.flag("continueOnError", true).flag("inOwnWindow", (r.u8(0) & 1) != 0);
    addReadModeAndFormat(w, static_cast<std::int8_t>(r.u8(2)), r.u8(3) != 0, r.i16(24), r.i16(20));
    addFields(w, r, 4);
    w.attr("extra1Field", "0").attr("extra2Field", "0");
    // A single stored number feeds both min and bit; WTC2 does the same with its own offset.
    w.number("min", r.i32(12)).number("bit", r.i32(12)).number("max", r.i32(16));
    w.attr("columns", display == DISPLAY_CODE_CHECK_BOXES ? "8" : "4");
    if (display == DISPLAY_CODE_POPUP_MENU) w.attr("length", "170");
    if (display == DISPLAY_CODE_CHECK_BOXES) w.attr("length", "45");
    addCodes(w, r.u32(26), display, r.u32(34));
    // Skips the text, its zero and one more byte: with a text of 3 characters the script starts at
    // 49.
    const std::uint64_t scriptAt = 44 + static_cast<std::uint64_t>(text.size()) + 2;
    if (scriptAt < r.size()) {
        w.then(addScript(e, r.bytes(static_cast<std::size_t>(scriptAt), r.size()),
                         {{"triggerOnRead", (state & 0x20) != 0},
                          {"triggerOnWrite", (state & 0x40) != 0},
                          {"triggerOnPropChange", (state & 0x80) != 0}}));
    }
    return w.result();
}

// After 84 fixed bytes come the text, the property list and the script, in that order, although
// the lengths are stored as text, script, property list. With lengths 10, 5 and 20 the list starts
// at 94, the script at 114, and the record needs 119 bytes. The text is checked and stepped over
// but not converted.
std::uint16_t Converter::convertWTC2(const Record& r, XmlObj& e) {
    if (!r.has(0, 84)) return ERR_END_OF_DATA;
    const std::int16_t textLength = r.i16(78);
    const std::int16_t scriptLength = r.i16(80);
    const std::int16_t propertyLength = r.i16(82);
    // Negative lengths must be refused before the casts below, which would turn them into huge
    // offsets.
    if (textLength < 0 || scriptLength < 0 || propertyLength < 0) return ERR_END_OF_DATA;
    const std::size_t propertyAt = 84 + static_cast<std::size_t>(textLength);
    const std::size_t scriptAt = propertyAt + static_cast<std::size_t>(propertyLength);
    if (!r.has(84, textLength) || !r.has(propertyAt, propertyLength) || !r.has(scriptAt, scriptLength))
        return ERR_END_OF_DATA;

    const std::uint8_t showFlags = r.u8(5);
    const std::uint32_t display = r.u32(60);
    Writer w(e);
    w.flag("showName", (showFlags & 1) != 0);
    // Bit 2 tells whether the two child settings are present at all; without it both attributes
    // are left out instead of being written as false. A value of 7 gives showListChilds true and
    // showFreeChilds false.
    if (showFlags & 2) w.flag("showListChilds", (showFlags & 4) != 0).flag("showFreeChilds", (showFlags & 8) != 0);
    w.flag("showActiveBox", (r.u8(4) & 1) != 0).flag("active", (r.u8(1) & 1) != 0);
    w.flag("continueOnError", (r.u8(7) & 1) != 0).flag("inOwnWindow", (r.u8(0) & 1) != 0);
    addReadModeAndFormat(w, static_cast<std::int8_t>(r.u8(2)), (r.u8(3) & 1) != 0, r.i16(36), r.i16(32));
    addFields(w, r, 8);
    w.number("extra1Field", r.i32(16)).number("extra2Field", r.i32(20));
    w.number("min", r.i32(24)).number("bit", r.i32(24)).number("max", r.i32(28));

    const bool checkBoxes = display == DISPLAY_CODE_CHECK_BOXES;
    if (propertyLength > 0) {
        const std::string_view list = r.bytes(propertyAt, static_cast<std::size_t>(propertyLength));
        bool hasLabels = false;
        // "labels" is split at commas, while "label" is taken whole as a single label and is
        // looked at only when "labels" is absent.
        if (auto labels = findListValue(list, "labels")) {
            XmlObj* element = nullptr;
            w.then(e.addElement("labels", nullptr, &element));
            std::string_view cursor = *labels;
            std::string label;
            // The result is tested first because element is set only if addElement succeeded.
            // hasLabels turns true with the first token, so a list without tokens keeps the check
            // box defaults below.
            while (w.result() == 0 && nextListToken(cursor, ',', label) > 0) {
                w.then(element->addElement("label", label));
                hasLabels = true;
            }
        } else if (auto label = findListValue(list, "label")) {
            XmlObj* element = nullptr;
            w.then(e.addElement("labels", nullptr, &element));
            if (w.result() == 0) w.then(element->addElement("label", *label));
            hasLabels = true;
        }
        const auto columns = findListValue(list, "columns");
        // A value in the list wins. Otherwise check boxes without labels get 8 columns, and
        // everything else, including check boxes with labels, gets 4.
        w.attr("columns", columns ? *columns : (checkBoxes && !hasLabels ? "8" : "4"));
        const auto length = findListValue(list, "length");
        // With a property list every display type ends up with a length, 90 being the last resort.
        // Without one, in the else branch below, only pop-up menus and check boxes get one.
        w.attr("length", length                               ? *length
                         : display == DISPLAY_CODE_POPUP_MENU ? "170"
                         : checkBoxes && !hasLabels           ? "45"
                                                              : "90");
        for (const char* key : {"height", "liveScroll", "color"})
            if (auto value = findListValue(list, key)) w.attr(key, *value);
        if (auto value = findListValue(list, "lightColor")) w.attr("secondColor", *value);
    } else {
        w.attr("columns", checkBoxes ? "8" : "4");
        if (display == DISPLAY_CODE_POPUP_MENU) w.attr("length", "170");
        if (checkBoxes) w.attr("length", "45");
    }
    if (scriptLength > 1) {
        const std::uint8_t triggers = r.u8(6);
        w.then(addScript(e, r.bytes(scriptAt, static_cast<std::size_t>(scriptLength)),
                         {{"triggerOnRead", (triggers & 2) != 0},
                          {"triggerOnWrite", (triggers & 4) != 0},
                          {"triggerOnPropChange", (triggers & 8) != 0}}));
    }
    const std::int32_t top = r.i32(40), left = r.i32(44), bottom = r.i32(48), right = r.i32(52);
    // A rectangle without width or height, such as four zeros, writes no freeRect.
    if (left < right && top < bottom) w.then(addRect(e, "freeRect", top, left, bottom, right));
    addCodes(w, r.u32(56), display, r.u32(72));
    w.number("helpTopicID", r.i32(68));
    return w.result();
}

std::uint16_t Converter::convertWIND(const Record& r, XmlObj& e) {
    if (!r.has(0, 14)) return ERR_END_OF_DATA;
    Writer w(e);
    // A scale of 100 is taken as the default and left out.
    if (r.i16(12) != 100) w.number("scale", r.i16(12));
    w.number("backgroundColor", r.u32(8));
    w.then(addRect(e, "winRect", r.i16(0), r.i16(2), r.i16(4), r.i16(6)));
    return w.result();
}

std::uint16_t Converter::convertBASE(const Record& r, XmlObj& e, std::int32_t* childCount) {
    std::string name;
    // The name must have its closing zero inside the record even when it is empty; an empty one is
    // valid and just adds no element.
    if (!r.has(0, 28) || !r.text(28, name)) return ERR_END_OF_DATA;
    const std::uint32_t flags = r.u32(16);
    Writer w(e);
    w.flag("showsChilds", (flags & 0x20) != 0).flag("isVisible", (flags & 0x04) != 0);
    w.flag("viewAsList", (flags & 0x100) != 0);
    if (!name.empty()) w.element("name", name);
    // Only positive IDs are written; zero and negative ones leave the attribute out.
    if (r.i32(4) > 0) w.number("ID", r.i32(4));
    w.number("topline", r.i32(24));
    w.then(addRect(e, "destRect", r.i16(8), r.i16(10), r.i16(12), r.i16(14)));
    *childCount = r.i32(20);
    return w.result();
}

// Fills the element it is given or creates one when it is null. The caller owns it in both cases,
// also on failure, when it may already hold part of the content. The depth test comes before any
// read and bounds the recursion on deeply nested data.
std::uint16_t Converter::convertObject(XmlObj*& element, int depth) {
    if (depth > KOLVImporter::kMaxDepth) return kKitTooDeep;
    Header h;
    if (const std::uint16_t rc = readHeader(h)) return rc;
    const char* name = nullptr;
    // The leading record decides the name before objectType_ is asked. At the top level
    // objectType_ is still 0, so data that starts with neither a watch nor a document record is
    // refused.
    if (h.tag == kTagWTCH || h.tag == kTagWTC2) {
        name = "watchItem";
    } else if (isDocumentTag(h.tag)) {
        name = "Kolvane";
    } else if (objectType_ == kTagWIND) {
        name = "window";
    } else if (objectType_ == kTagBASE) {
        name = "baseObj";
    } else if (objectType_ == kTagDOCU) {
        name = "document";
    } else {
        return ERR_INVALID_PARAMETER;
    }
    if (!element) {
        element = XmlObj::create(kXmlElement, name);
        if (!element) return ERR_OUT_OF_MEMORY;
    }
    XmlObj& e = *element;
    Record content(nullptr, 0);

    // Each stage acts only on its own tag and then reads the next header.
    const bool document = isDocumentTag(h.tag);
    if (document || h.tag == kTagWTCH || h.tag == kTagWTC2) {
        if (const std::uint16_t rc = takeContent(h, content)) return rc;
        std::uint16_t rc = 0;
        if (h.tag == kTagDRPD || h.tag == kTagDrpd) rc = convertDRPD(content, e);
        else if (h.tag == kTagDRP2 || h.tag == kTagDrp2)
            rc = convertDRP2(content, e);
        else if (h.tag == kTagWTCH)
            rc = convertWTCH(content, e);
        else
            rc = convertWTC2(content, e);
        if (rc) return rc;
        // From here on h holds the header of the following chunk, which the later stages test.
        // Data that ends right after this record therefore gives ERR_END_OF_DATA, with the
        // record's attributes already in the element.
        if ((rc = readHeader(h))) return rc;
    }
    // The DOCU chunk is expected only behind a document record, and its content is passed over
    // unread.
    if (document && h.tag == kTagDOCU) {
        if (!has(h.length)) return ERR_END_OF_DATA;
        position_ += h.length;
        if (const std::uint16_t rc = readHeader(h)) return rc;
    }
    if (h.tag == kTagWIND) {
        if (const std::uint16_t rc = takeContent(h, content)) return rc;
        if (const std::uint16_t rc = convertWIND(content, e)) return rc;
        if (const std::uint16_t rc = readHeader(h)) return rc;
    }
    // For a buffer, another tag in this place ends the object without children and counts as
    // success; a file must have its BASE. Data that ends before this header has already failed in
    // readHeader.
    if (h.tag != kTagBASE) return fromFile_ ? ERR_INVALID_PARAMETER : 0;
    if (const std::uint16_t rc = takeContent(h, content)) return rc;
    std::int32_t children = 0;
    if (const std::uint16_t rc = convertBASE(content, e, &children)) return rc;
    // Entries with an unknown tag use up the count too. A zero or negative count means no
    // children.
    for (std::int32_t i = 0; i < children; ++i) {
        Header entry;
        if (const std::uint16_t rc = readHeader(entry)) return rc;
        if (entry.tag != kTagOBJ) {
            // Unknown entries add nothing; their content is stepped over so the next header is read
            // where it starts.
            if (!has(entry.length)) return ERR_END_OF_DATA;
            position_ += entry.length;
            continue;
        }
        if (!has(4)) return ERR_END_OF_DATA;
        // The four bytes after the OBJ header name the child's type, and the child's own chunks
        // follow directly. The value is set anew for every child because deeper levels overwrite
        // it, and convertObject reads it before it descends further.
        objectType_ = Record(data_ + position_, 4).u32(0);
        position_ += 4;
        XmlObj* child = nullptr;
        const std::uint16_t rc = convertObject(child, depth + 1);
        // A child that fails is dropped whole, with everything below it, but children appended
        // earlier stay in the parent. This is what a cut-off file keeps.
        if (rc != 0) {
            delete child;
            return rc;
        }
        e.appendChild(child);
    }
    return 0;
}

}  // namespace

std::string watchTypeNameForCode(std::uint32_t code) {
    // The bus hooks are asked first; if they know no name, the raw characters are used, so the
    // code is still visible in the document.
    std::string name = busHooks().watchTypeNameByCode(code);
    if (!name.empty()) return name;
    return codeText(code);
}

std::uint16_t KOLVImporter::import(const unsigned char* data, std::size_t size, bool fromFile, XmlObj** root) {
    Converter converter(data, size, fromFile);
    XmlObj* element = root ? *root : nullptr;
    const bool given = element != nullptr;
    std::uint16_t rc = 0;
    try {
        rc = converter.convertObject(element, 1);
    } catch (const std::bad_alloc&) {
        rc = ERR_OUT_OF_MEMORY;
    }
    // An element passed in stays with the caller whatever the result, so after a failure it may be
    // partly filled.
    if (given) return rc;
    // A cut-off file keeps what was read (the opener decides); any other failure keeps nothing.
    if (root && (rc == 0 || rc == ERR_END_OF_DATA)) {
        *root = element;
    } else {
        delete element;
    }
    return rc;
}

std::uint16_t KOLVImporter::importBuffer(const char* text, XmlObj** root, ImportTraceFn trace) {
    if (!text) return ERR_INVALID_PARAMETER;
    // The size runs up to the first zero byte, so data that contains zero bytes has to go through
    // importBytes with its real size.
    return importBytes(text, std::strlen(text), root, trace);
}

std::uint16_t KOLVImporter::importBytes(const char* data, std::size_t size, XmlObj** root, ImportTraceFn) {
    if (!data) return ERR_INVALID_PARAMETER;
    return import(reinterpret_cast<const unsigned char*>(data), size, false, root);
}

// Reads from the current position of the file, not from its start, and leaves the file open. The
// whole rest is gathered in memory before conversion begins.
std::uint16_t KOLVImporter::importFile(std::FILE* file, XmlObj** root, ImportTraceFn) {
    if (!file) return ERR_INVALID_PARAMETER;
    std::vector<unsigned char> data;
    unsigned char chunk[8192];
    std::size_t n = 0;
    try {
        while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) data.insert(data.end(), chunk, chunk + n);
    } catch (const std::bad_alloc&) {
        return ERR_OUT_OF_MEMORY;
    }
    // fread returns 0 both at the end and on an error, so only this test tells them apart. After
    // an error nothing is converted, and the system's error number is returned, or EIO when none
    // is set.
    if (std::ferror(file)) return static_cast<std::uint16_t>(errno ? errno : EIO);
    return import(data.data(), data.size(), true, root);
}

std::int16_t KOLVImporter::probeFile(std::FILE* file, ObjTag* kind) {
    // Set before any test, so kind is filled in even when the probe answers 0; callers must go by
    // the return value.
    if (kind) *kind = kTagDOCU;
    unsigned char tag[4];
    // Moves the file to its start and leaves it behind the tag, so it has to be rewound before
    // importFile reads it.
    if (!file || std::fseek(file, 0, SEEK_SET) != 0 || std::fread(tag, 1, 4, file) != 4) return 0;
    // A legacy document opens as a document: its record tag names no object class of its own.
    return isDocumentTag(Record(tag, 4).u32(0)) ? 9 : 0;
}

std::int16_t KOLVImporter::probeBuffer(const char* text, ObjTag* kind) {
    if (kind) *kind = kTagDOCU;
    // Fewer than four characters are refused here because u32 would read past them.
    if (!text || ::strnlen(text, 4) < 4) return 0;
    return isDocumentTag(Record(reinterpret_cast<const unsigned char*>(text), 4).u32(0)) ? 9 : 0;
}

}  // namespace kolv
