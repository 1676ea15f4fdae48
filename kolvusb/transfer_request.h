// The adapter's request buffer: one I2C transaction (a write phase, a read phase or both) as the
// driver takes it in and hands it back in place, 976 bytes of little-endian 32-bit words. The
// simulators in testing/ speak the same bytes, so this header stays free of any library code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kolvusb {

// Driver request code the buffer travels with (an unknown device type, buffered out, any access).
inline constexpr std::uint32_t kTransferRequestCode = 0x2220CA;

// Bytes one request can carry in either direction.
inline constexpr std::size_t kTransferDataBytes = 240;

// Size of the request buffer on the wire.
inline constexpr std::size_t kTransferBufferBytes = 976;

// Bits of the phases word.
inline constexpr std::uint32_t kPhaseRead = 1;   // a read phase (after the write phase when both)
inline constexpr std::uint32_t kPhaseWrite = 2;  // a write phase

// Byte offsets of the words of the request buffer.
inline constexpr std::size_t kOffsetReadCount = 0;
inline constexpr std::size_t kOffsetWriteCount = 4;
inline constexpr std::size_t kOffsetAddress = 8;
inline constexpr std::size_t kOffsetData = 12;
inline constexpr std::size_t kOffsetPhases = 12 + 4 * kTransferDataBytes;
static_assert(kOffsetPhases == 972 && kOffsetPhases + 4 == kTransferBufferBytes);

// One request, decoded. Data words carry one byte each in their low 8 bits; on the way back the
// read bytes start again at the first data word.
struct UsbTransferBuffer {
    std::uint32_t readCount = 0;                           // bytes to read, 0 without a read phase
    std::uint32_t writeCount = 0;                          // bytes to write, 0 without a write phase
    std::uint32_t address = 0;                             // 8-bit bus address: 7-bit address times two
    std::array<std::uint32_t, kTransferDataBytes> data{};  // one byte per word
    std::uint32_t phases = 0;                              // kPhaseWrite | kPhaseRead
};

using TransferBytes = std::array<std::uint8_t, kTransferBufferBytes>;

// Stores a 32-bit word least significant byte first.
inline void storeWord(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

// Returns the 32-bit word stored least significant byte first at p.
inline std::uint32_t loadWord(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// Returns the wire form of a request.
inline TransferBytes encodeTransfer(const UsbTransferBuffer& b) {
    TransferBytes out{};
    storeWord(&out[kOffsetReadCount], b.readCount);
    storeWord(&out[kOffsetWriteCount], b.writeCount);
    storeWord(&out[kOffsetAddress], b.address);
    for (std::size_t i = 0; i < kTransferDataBytes; ++i) {
        storeWord(&out[kOffsetData + 4 * i], b.data[i]);
    }
    storeWord(&out[kOffsetPhases], b.phases);
    return out;
}

// Returns the request that a wire buffer holds; every word is taken as it stands.
inline UsbTransferBuffer decodeTransfer(std::span<const std::uint8_t, kTransferBufferBytes> in) {
    UsbTransferBuffer b;
    b.readCount = loadWord(&in[kOffsetReadCount]);
    b.writeCount = loadWord(&in[kOffsetWriteCount]);
    b.address = loadWord(&in[kOffsetAddress]);
    for (std::size_t i = 0; i < kTransferDataBytes; ++i) {
        b.data[i] = loadWord(&in[kOffsetData + 4 * i]);
    }
    b.phases = loadWord(&in[kOffsetPhases]);
    return b;
}

// Socket framing shared by the library's socket backend and the simulator. A request is the
// request code word followed by the buffer; the answer is a status word followed by the buffer as
// the device left it. Status 0 is success; anything else is a failed request (for example a device
// that did not acknowledge) and the buffer then carries no meaning.
inline constexpr std::size_t kSocketFrameBytes = 4 + kTransferBufferBytes;
inline constexpr std::uint32_t kSocketStatusOk = 0;
inline constexpr std::uint32_t kSocketStatusNoAck = 1;       // the device did not answer
inline constexpr std::uint32_t kSocketStatusBadRequest = 2;  // the buffer makes no sense

}  // namespace kolvusb
