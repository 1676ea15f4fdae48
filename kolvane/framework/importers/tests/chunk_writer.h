// Builds legacy binary documents from tables of fields for tests and the fuzz corpus: chunk
// headers and the records of documents, items, windows and objects, little-endian throughout.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kolvtest {

// Lays out binary records as byte strings, so that a test can state a document by its fields and
// also spoil chosen parts of it. Bytes appends values one after another and returns itself from
// each writer, which lets a record be written as a single chain in the order of its layout. The
// record functions turn a field struct into the content alone, and chunk() puts the tag and length
// in front. legacyItem() and legacyDocument() then join chunks in reading order. No function
// checks its input, so counts, lengths and tags may disagree with the data that follows.
class Bytes {
public:
    // Keeps only the low eight bits, which lets u16 and u32 pass shifted values without masking
    // each byte.
    Bytes& u8(std::uint32_t v) {
        data_.push_back(static_cast<char>(v & 0xff));
        return *this;
    }
    Bytes& u16(std::uint32_t v) { return u8(v).u8(v >> 8); }
    // Writes the low half first, and u16 the low byte first: 0x01020304 becomes the bytes 04 03 02
    // 01.
    Bytes& u32(std::uint32_t v) { return u16(v & 0xffff).u16(v >> 16); }
    // Cuts a longer text to four characters but does not pad a shorter one, so a tag of three
    // characters would move every later field one byte forward.
    Bytes& tag(std::string_view four) {
        data_.append(four.substr(0, 4));
        return *this;
    }
    Bytes& raw(std::string_view bytes) {
        data_.append(bytes);
        return *this;
    }
    Bytes& text(std::string_view s) { return raw(s).u8(0); }
    Bytes& zeros(std::size_t n) {
        data_.append(n, '\0');
        return *this;
    }
    const std::string& str() const { return data_; }
    std::size_t size() const { return data_.size(); }

private:
    std::string data_;
};

// The length counts the content only, without the eight bytes of tag and length: four bytes of
// content give a chunk of twelve bytes with 4 in its length field.
inline std::string chunk(std::string_view tag, const std::string& content) {
    return Bytes().tag(tag).u32(static_cast<std::uint32_t>(content.size())).str() + content;
}

// A child entry: the OBJ header and the child's object type.
inline std::string objEntry(std::string_view type) { return Bytes().tag("OBJ ").u32(0).tag(type).str(); }

// The child count is written as given and nothing compares it with the entries that follow, so a
// test can claim 1000 children or -5.
struct BaseFields {
    std::int32_t id = 0;
    std::int16_t top = 0, left = 0, bottom = 0, right = 0;
    std::uint32_t flags = 0x04;
    std::int32_t children = 0;
    std::int32_t topline = 0;
    std::string name;
};

// The fixed part is 28 bytes: four zeros, the id, four 16-bit edges, then flags, child count and
// topline. The name follows with its closing zero, so cutting the result at 28 removes exactly the
// name and its zero.
inline std::string baseRecord(const BaseFields& f) {
    return Bytes()
        .zeros(4)
        .u32(static_cast<std::uint32_t>(f.id))
        .u16(static_cast<std::uint16_t>(f.top))
        .u16(static_cast<std::uint16_t>(f.left))
        .u16(static_cast<std::uint16_t>(f.bottom))
        .u16(static_cast<std::uint16_t>(f.right))
        .u32(f.flags)
        .u32(static_cast<std::uint32_t>(f.children))
        .u32(static_cast<std::uint32_t>(f.topline))
        .text(f.name)
        .str();
}

inline std::string windRecord(std::int16_t top, std::int16_t left, std::int16_t bottom, std::int16_t right,
                              std::uint32_t background, std::int16_t scale) {
    return Bytes()
        .u16(static_cast<std::uint16_t>(top))
        .u16(static_cast<std::uint16_t>(left))
        .u16(static_cast<std::uint16_t>(bottom))
        .u16(static_cast<std::uint16_t>(right))
        .u32(background)
        .u16(static_cast<std::uint16_t>(scale))
        .str();
}

struct Drp2Fields {
    std::int32_t hScroll = 0, vScroll = 0;
    std::uint32_t backColor = 0;
    std::uint16_t viewAsList = 1, editMode = 0, triggers = 0;
    std::string script;
};

// The script comes after 24 fixed bytes and has no closing zero; its 16-bit length is the only
// mark of its end. A script over 65535 bytes would therefore be written whole under a length that
// has wrapped.
inline std::string drp2Record(const Drp2Fields& f) {
    return Bytes()
        .u32(static_cast<std::uint32_t>(f.hScroll))
        .u32(static_cast<std::uint32_t>(f.vScroll))
        .zeros(4)
        .u32(f.backColor)
        .u16(f.viewAsList)
        .u16(f.editMode)
        .u16(f.triggers)
        .u16(static_cast<std::uint16_t>(f.script.size()))
        .raw(f.script)
        .str();
}

// The tag texts must have exactly four characters, since they sit in the middle of the fixed part
// and a shorter one would shift the fields behind it.
struct Wtc2Fields {
    std::uint8_t ownWindow = 0, active = 1, writeable = 1, activeBox = 1, showFlags = 1, triggers = 0, contOnError = 0;
    std::int8_t readMode = 1;
    std::uint32_t from = 0x40, to = 0;
    std::int32_t extra1 = 0, extra2 = 0, min = 0, max = 255;
    std::int16_t side = 0, numberFormat = 0;
    std::int32_t top = 0, left = 0, bottom = 0, right = 0;
    std::string watchType = "T8BR", display = "STDP", interface = "DEFI";
    std::int32_t helpTopic = 0;
    std::string text, properties, script;
    // Lengths as written; the real ones unless a test says otherwise.
    int textLength = -1, scriptLength = -1, propertyLength = -1;
};

// The fixed part is 84 bytes, followed by the three texts without closing zeros. The lengths stand
// in the order text, script, properties, while the bytes follow as text, properties, script; keep
// both orders when adding a field.
inline std::string wtc2Record(const Wtc2Fields& f) {
    // A negative length means the real size, so -1 cannot be used to write a false one. A false
    // negative length is given as 0xFFFF, which passes the test for zero or more and is stored
    // unchanged in 16 bits.
    auto len = [](int given, const std::string& s) {
        return static_cast<std::uint16_t>(given >= 0 ? given : s.size());
    };
    return Bytes()
        .u8(f.ownWindow)
        .u8(f.active)
        .u8(static_cast<std::uint8_t>(f.readMode))
        .u8(f.writeable)
        .u8(f.activeBox)
        .u8(f.showFlags)
        .u8(f.triggers)
        .u8(f.contOnError)
        .u32(f.from)
        .u32(f.to)
        .u32(static_cast<std::uint32_t>(f.extra1))
        .u32(static_cast<std::uint32_t>(f.extra2))
        .u32(static_cast<std::uint32_t>(f.min))
        .u32(static_cast<std::uint32_t>(f.max))
        .u16(static_cast<std::uint16_t>(f.side))
        .zeros(2)
        .u16(static_cast<std::uint16_t>(f.numberFormat))
        .zeros(2)
        .u32(static_cast<std::uint32_t>(f.top))
        .u32(static_cast<std::uint32_t>(f.left))
        .u32(static_cast<std::uint32_t>(f.bottom))
        .u32(static_cast<std::uint32_t>(f.right))
        .tag(f.watchType)
        .tag(f.display)
        .zeros(4)
        .u32(static_cast<std::uint32_t>(f.helpTopic))
        .tag(f.interface)
        .zeros(2)
        .u16(len(f.textLength, f.text))
        .u16(len(f.scriptLength, f.script))
        .u16(len(f.propertyLength, f.properties))
        .raw(f.text)
        .raw(f.properties)
        .raw(f.script)
        .str();
}

struct WtchFields {
    std::uint8_t ownWindow = 0, state = 0x01, writeable = 1;
    std::int8_t readMode = 1;
    std::uint32_t from = 0x40, to = 0;
    std::int32_t min = 0, max = 255;
    std::int16_t side = 0, numberFormat = 1;
    std::string watchType = "T8BR", display = "STDP", interface = "I2CC";
    std::string text = "old", script;
};

// Unlike the WTC2 record this one stores no text lengths: 44 fixed bytes are followed by the text
// and its closing zero.
inline std::string wtchRecord(const WtchFields& f) {
    Bytes b;
    b.u8(f.ownWindow)
        .u8(f.state)
        .u8(static_cast<std::uint8_t>(f.readMode))
        .u8(f.writeable)
        .u32(f.from)
        .u32(f.to)
        .u32(static_cast<std::uint32_t>(f.min))
        .u32(static_cast<std::uint32_t>(f.max))
        .u16(static_cast<std::uint16_t>(f.side))
        .zeros(2)
        .u16(static_cast<std::uint16_t>(f.numberFormat))
        .tag(f.watchType)
        .tag(f.display)
        .tag(f.interface)
        .zeros(6)
        .text(f.text);
    // The extra zero byte separates the script from the text's own closing zero, so a script
    // starts two bytes after the last character of the text. Without a script neither the byte nor
    // anything else is added.
    if (!f.script.empty()) b.u8(0).raw(f.script);
    return b.str();
}

// A document with one window record and the items given as its children (each a full chain).
inline std::string legacyDocument(const Drp2Fields& doc, const std::string& children, int childCount,
                                  const std::string& name = "Board") {
    // The BASE record closes the document's own chunks and carries the child count, so the
    // children must follow it directly. childCount has to be passed to match them, because the
    // joined string is not counted here.
    BaseFields base;
    base.name = name;
    base.children = childCount;
    base.flags = 0x24;
    base.top = 10;
    base.left = 20;
    base.bottom = 300;
    base.right = 400;
    return chunk("DRP2", drp2Record(doc)) + chunk("DOCU", "ignored") +
           chunk("WIND", windRecord(40, 50, 400, 600, 0xC0C0C0, 100)) + chunk("BASE", baseRecord(base)) + children;
}

// The item's BASE record comes last and names no children, so the item is a leaf and the next item
// can be appended straight after it.
inline std::string legacyItem(const Wtc2Fields& item, const std::string& name, int id) {
    BaseFields base;
    base.name = name;
    base.id = id;
    return objEntry("BASE") + chunk("WTC2", wtc2Record(item)) + chunk("BASE", baseRecord(base));
}

}  // namespace kolvtest
