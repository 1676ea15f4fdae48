// Four-character property codes of the XML vocabulary and how each is packed into 32 bits.
#pragma once

#include <cstdint>

namespace kolv {

// A property code is written with its first character in the most significant byte (an object's
// type tag is packed the other way round).
using PropCode = std::uint32_t;

constexpr PropCode makePropCode(const char (&text)[5]) {
    return static_cast<PropCode>(static_cast<std::uint8_t>(text[0])) << 24 |
           static_cast<PropCode>(static_cast<std::uint8_t>(text[1])) << 16 |
           static_cast<PropCode>(static_cast<std::uint8_t>(text[2])) << 8 |
           static_cast<PropCode>(static_cast<std::uint8_t>(text[3]));
}

}  // namespace kolv
