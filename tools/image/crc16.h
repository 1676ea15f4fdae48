// CRC-16/XMODEM (polynomial 0x1021, initial value 0, no reflection, no final exclusive-or), the
// checksum of module records and of flash programming.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kolv::image {

// Adds bytes to a running CRC and returns the new value; start with 0.
std::uint16_t crc16Update(std::uint16_t crc, std::span<const std::uint8_t> bytes);

// Adds the four bytes of a word in file order (most significant first).
std::uint16_t crc16UpdateWord(std::uint16_t crc, std::uint32_t word);

// CRC of a whole byte range.
inline std::uint16_t crc16(std::span<const std::uint8_t> bytes) { return crc16Update(0, bytes); }

}  // namespace kolv::image
