// Four-character type tags of the object tree and four-character property codes of the XML
// vocabulary: how each is packed into 32 bits, and the tags every object class uses.
#pragma once

#include <cstdint>

#include "kolv/fourcc.h"

namespace kolv {

// A type tag is a four-character code: its first character is the lowest byte of the
// little-endian word, so the tag reads correctly when dumped as bytes.
using ObjTag = std::uint32_t;

// A property code is written the other way round: the first character is the most significant byte.
using PropCode = std::uint32_t;

constexpr PropCode makePropCode(const char (&text)[5]) {
    return static_cast<PropCode>(static_cast<std::uint8_t>(text[0])) << 24 |
           static_cast<PropCode>(static_cast<std::uint8_t>(text[1])) << 16 |
           static_cast<PropCode>(static_cast<std::uint8_t>(text[2])) << 8 |
           static_cast<PropCode>(static_cast<std::uint8_t>(text[3]));
}

inline constexpr ObjTag kTagBase = fourcc("BASE");      // BaseObj
inline constexpr ObjTag kTagWindow = fourcc("WIND");    // WindowObj
inline constexpr ObjTag kTagDocument = fourcc("DOCU");  // documents
inline constexpr ObjTag kTagWatch = fourcc("WTCH");     // watch items
inline constexpr ObjTag kTagScript = fourcc("SCPT");    // scripts
inline constexpr ObjTag kTagFind = fourcc("DFOK");      // the find window
inline constexpr ObjTag kTagApp = fourcc("NULL");       // the application
inline constexpr ObjTag kTagAny = FOURCC_ANY;           // filter: any type

}  // namespace kolv
