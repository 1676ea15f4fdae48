// What reaches the I2C log from outside: the stored LOGLINES and POSITION texts, and transfers as a
// data library hands them over (any lengths, missing buffers). The first byte picks which; every
// answer must keep its bounds, and a transfer's lines must hold each of its bytes once.
//
// A transfer input: byte 1 bit 0 read, bit 1 no sub-address buffer, bit 2 no data buffer; byte 2
// the device address; bytes 3-4 and 5-6 the sub-address and data lengths (little-endian, signed,
// kept within the bytes that follow when not negative); then the bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "kolvane/bus/log_settings.h"
#include "kolvane/bus/log_window.h"

namespace {

void checkCapacity(std::string_view text) {
    const std::int32_t capacity = kolv::logCapacityFromText(text);
    if (capacity < kolv::kLogLinesMinimum || capacity > kolv::kLogLinesMaximum) std::abort();
}

void checkPosition(std::string_view text) {
    const std::optional<kit::Rect> r = kolv::logPositionFromText(text);
    if (!r) return;
    if (r->top >= r->bottom || r->left >= r->right) std::abort();
    // What is stored reads back the same.
    if (kolv::logPositionFromText(kolv::logPositionText(*r)) != r) std::abort();
    const kit::Rect screen = kit::Rect::make(kit::Top{0}, kit::Left{0}, kit::Bottom{768}, kit::Right{1024});
    const kit::Rect placed = kolv::placeLogWindow(r, screen, kolv::kLogDefaultRect);
    if (!placed.intersects(screen) && !(placed.top == 20 && placed.left == 20)) std::abort();
}

std::int16_t length(const std::uint8_t* p, std::size_t available) {
    std::int16_t n = 0;
    std::memcpy(&n, p, sizeof n);
    if (n >= 0 && static_cast<std::size_t>(n) > available) n = static_cast<std::int16_t>(available);
    return n;
}

std::size_t count(const std::string& text, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

void checkTransfer(const std::uint8_t* data, std::size_t size) {
    if (size < 6) return;
    const bool isRead = (data[0] & 1) != 0;
    const std::uint8_t address = data[1];
    const std::uint8_t* rest = data + 6;
    std::size_t available = size - 6;
    const std::int16_t subLength = length(data + 2, available);
    if (subLength > 0) available -= static_cast<std::size_t>(subLength);
    const std::int16_t dataLength = length(data + 4, available);
    const std::uint8_t* sub = (data[0] & 2) != 0 ? nullptr : rest;
    const std::uint8_t* bytes = (data[0] & 4) != 0 ? nullptr : rest + (subLength > 0 ? subLength : 0);
    const auto lines = kolv::transferLines(address, subLength, sub, dataLength, bytes, isRead);
    const bool bad = subLength < 0 || dataLength < 0 || (subLength > 0 && !sub) || (dataLength > 0 && !bytes);
    if (bad) {
        if (!lines.empty()) std::abort();
        return;
    }
    std::string all;
    for (const std::string& line : lines) {
        // A continuation line holds at most 8 bytes.
        if (line[0] == '\t' && count(line, "0x") > 8) std::abort();
        all += line;
        all += '\n';
    }
    std::size_t expected = 0;
    if (isRead) {
        expected = static_cast<std::size_t>(subLength) + static_cast<std::size_t>(dataLength) + (subLength > 0) +
                   (dataLength > 0);
    } else if (subLength + dataLength > 0) {
        expected = 1 + static_cast<std::size_t>(subLength) + static_cast<std::size_t>(dataLength);
    }
    if (count(all, "0x") != expected) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 3) {
        case 0: checkCapacity(text); break;
        case 1: checkPosition(text); break;
        default: checkTransfer(data + 1, size - 1); break;
    }
    return 0;
}
