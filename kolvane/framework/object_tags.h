// Four-character type tags of the object tree and four-character property codes of the XML
// vocabulary: how each is packed into 32 bits, and the tags every object class uses.
#pragma once

#include <cstdint>

namespace kolv {

// A type tag holds its four characters in memory order: the first character is the lowest byte
// of the little-endian word, so the tag reads correctly when dumped as bytes.
using ObjTag = std::uint32_t;

// A property code is written the other way round: the first character is the most significant byte.
using PropCode = std::uint32_t;

constexpr ObjTag makeTag(const char (&text)[5]) {
    return static_cast<ObjTag>(static_cast<std::uint8_t>(text[0])) |
           static_cast<ObjTag>(static_cast<std::uint8_t>(text[1])) << 8 |
           static_cast<ObjTag>(static_cast<std::uint8_t>(text[2])) << 16 |
           static_cast<ObjTag>(static_cast<std::uint8_t>(text[3])) << 24;
}

constexpr PropCode makePropCode(const char (&text)[5]) {
    return static_cast<PropCode>(static_cast<std::uint8_t>(text[0])) << 24 |
           static_cast<PropCode>(static_cast<std::uint8_t>(text[1])) << 16 |
           static_cast<PropCode>(static_cast<std::uint8_t>(text[2])) << 8 |
           static_cast<PropCode>(static_cast<std::uint8_t>(text[3]));
}

// The four characters of a tag in memory order, zero-terminated.
struct TagText {
    char chars[5];
};

constexpr TagText tagText(ObjTag tag) {
    return TagText{{static_cast<char>(tag & 0xFF), static_cast<char>((tag >> 8) & 0xFF),
                    static_cast<char>((tag >> 16) & 0xFF), static_cast<char>((tag >> 24) & 0xFF), 0}};
}

inline constexpr ObjTag kTagBase = makeTag("BASE");      // BaseObj
inline constexpr ObjTag kTagWindow = makeTag("WIND");    // WindowObj
inline constexpr ObjTag kTagDocument = makeTag("DOCU");  // documents
inline constexpr ObjTag kTagWatch = makeTag("WTCH");     // watch items
inline constexpr ObjTag kTagScript = makeTag("SCPT");    // scripts
inline constexpr ObjTag kTagFind = makeTag("DFOK");      // the find window
inline constexpr ObjTag kTagApp = makeTag("NULL");       // the application
inline constexpr ObjTag kTagAny = makeTag("****");       // filter: any type

}  // namespace kolv
