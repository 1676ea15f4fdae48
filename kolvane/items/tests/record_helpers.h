// A watch record over a buffer the test owns, for the value tables.
#pragma once

#include <cstdint>
#include <vector>

#include "kolvane/items/model/display_record.h"

namespace itemstest {

struct TestRecord {
    TestRecord(std::uint32_t format, std::vector<std::uint8_t> bytes, std::int16_t numberFormat = 4)
        : buffer(std::move(bytes)) {
        r.item.valueFormat = format;
        r.item.value = buffer.empty() ? nullptr : buffer.data();
        r.display.numberFormat = numberFormat;
        r.display.displayElement = 0;
    }
    TestRecord(const TestRecord&) = delete;
    TestRecord& operator=(const TestRecord&) = delete;
    std::vector<std::uint8_t> buffer;
    kolv::WatchRecord r;
};

// Formats used by the tables.
inline constexpr std::uint32_t kSigned16 = 0x010F1082;   // 2 bytes, width 16, signed, 15 fraction bits
inline constexpr std::uint32_t kDefault = 0x011F2084;    // 4 bytes, width 32, signed, 31 fraction bits
inline constexpr std::uint32_t kUnsigned8 = 0x01000801;  // 1 byte, width 8
inline constexpr std::uint32_t kUnsigned32 = 0x01002004;
inline constexpr std::uint32_t kSigned12 = 0x01000C82;
inline constexpr std::uint32_t kSigned64 = 0x010040C8;  // 8 bytes, width 64, signed
inline constexpr std::uint32_t kEnum5 = 0x04000005;
inline constexpr std::uint32_t kEnum0 = 0x04000000;
inline constexpr std::uint32_t kDouble = 0x02000000;
inline constexpr std::uint32_t kString = 0x03000000;
inline constexpr std::uint32_t kAction = 0x05000000;
inline constexpr std::uint32_t kByteArray = 0x01000841;  // 1-byte elements, array

}  // namespace itemstest
