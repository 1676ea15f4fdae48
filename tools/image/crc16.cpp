// Table-driven CRC-16/XMODEM.
#include "tools/image/crc16.h"

#include <array>

namespace kolv::image {
namespace {

// Builds a 256-entry remainder table at compile time, which both update functions run on; the word
// form splits its word into bytes and goes through the byte form. Nothing is kept between calls,
// so data may be fed in pieces by passing each result back in.
constexpr std::array<std::uint16_t, 256> makeTable() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t c = static_cast<std::uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit) c = static_cast<std::uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
        table[i] = c;
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> kTable = makeTable();

}  // namespace

std::uint16_t crc16Update(std::uint16_t crc, std::span<const std::uint8_t> bytes) {
    // The CRC's high byte and the new byte pick the entry: from 0, the byte 0x01 gives 0x1021.
    for (std::uint8_t b : bytes) crc = static_cast<std::uint16_t>((crc << 8) ^ kTable[((crc >> 8) ^ b) & 0xFF]);
    return crc;
}

std::uint16_t crc16UpdateWord(std::uint16_t crc, std::uint32_t word) {
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(word >> 24), static_cast<std::uint8_t>(word >> 16),
                                   static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word)};
    return crc16Update(crc, bytes);
}

}  // namespace kolv::image
