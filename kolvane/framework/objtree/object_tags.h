// Four-character type tags of the object tree: how one is packed into 32 bits, and the tags every
// object class uses.
#pragma once

#include <cstdint>

#include "kolv/fourcc.h"

namespace kolv {

// A type tag is a four-character code: its first character is the lowest byte of the
// little-endian word, so the tag reads correctly when dumped as bytes.
using ObjTag = std::uint32_t;

inline constexpr ObjTag kTagBase = fourcc("BASE");      // BaseObj
inline constexpr ObjTag kTagWindow = fourcc("WIND");    // WindowObj
inline constexpr ObjTag kTagDocument = fourcc("DOCU");  // documents
inline constexpr ObjTag kTagWatch = fourcc("WTCH");     // watch items
inline constexpr ObjTag kTagScript = fourcc("SCPT");    // scripts
inline constexpr ObjTag kTagFind = fourcc("DFOK");      // the find window
inline constexpr ObjTag kTagApp = fourcc("NULL");       // the application
inline constexpr ObjTag kTagAny = FOURCC_ANY;           // filter: any type

}  // namespace kolv
