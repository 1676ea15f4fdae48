// Parsing and storing the I2C log window's settings.
#include "kolvane/bus/log_settings.h"

#include <algorithm>
#include <cstdio>

#include "kolvane/framework/services/settings.h"
#include "platform/ground/no_case.h"
#include "platform/win/text.h"

namespace kolv {

namespace {

// A leading (optionally signed) decimal number after blanks, as the stored texts were read; the
// position after it. Overlong numbers saturate instead of wrapping.
std::optional<long long> leadingNumber(std::string_view text, std::size_t& pos) {
    while (pos < text.size() && win::isBlank(text[pos])) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
        negative = text[pos] == '-';
        ++pos;
    }
    // Marks where the digits must begin, so that a lone sign or plain text can be told from the
    // number 0.
    const std::size_t digits = pos;
    long long value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        // Capping after every digit keeps the next multiplication by ten far inside long long,
        // however many digits follow.
        value = std::min<long long>(value * 10 + (text[pos] - '0'), 1LL << 40);
        ++pos;
    }
    if (pos == digits) return std::nullopt;
    return negative ? -value : value;
}

}  // namespace

// Text after the number is ignored: "20000 lines" gives 20000, "100" and "-5" are raised to 4096,
// and "none" gives 16384.
std::int32_t logCapacityFromText(std::string_view text) {
    std::size_t pos = 0;
    const std::optional<long long> number = leadingNumber(text, pos);
    if (!number) return kLogLinesDefault;
    return static_cast<std::int32_t>(std::clamp<long long>(*number, kLogLinesMinimum, kLogLinesMaximum));
}

std::int32_t readLogCapacity() { return logCapacityFromText(readSettingText(kLogSection, kLogLinesKey, "none")); }

// Reads the numbers one after another with a shared position. Blanks around the commas are
// allowed, a missing comma or number rejects the whole text, and anything after the fourth number
// is ignored.
std::optional<kit::Rect> logPositionFromText(std::string_view text) {
    long long v[4];
    std::size_t pos = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            while (pos < text.size() && win::isBlank(text[pos])) ++pos;
            if (pos >= text.size() || text[pos] != ',') return std::nullopt;
            ++pos;
        }
        const std::optional<long long> number = leadingNumber(text, pos);
        if (!number) return std::nullopt;
        v[i] = std::clamp<long long>(*number, -32768, 32767);
    }
    const kit::Rect r = kit::Rect::make(kit::Top{static_cast<int>(v[0])}, kit::Left{static_cast<int>(v[1])},
                                        kit::Bottom{static_cast<int>(v[2])}, kit::Right{static_cast<int>(v[3])});
    if (r.top >= r.bottom || r.left >= r.right) return std::nullopt;
    return r;
}

std::string logPositionText(const kit::Rect& r) {
    char text[64];
    // The same order and separators as logPositionFromText reads, so a stored position can be read
    // back. Four 16-bit numbers of at most 6 characters and three separators need 31 bytes with
    // the terminator.
    std::snprintf(text, sizeof text, "%hd, %hd, %hd, %hd", r.top, r.left, r.bottom, r.right);
    return text;
}

kit::Rect placeLogWindow(const std::optional<kit::Rect>& stored, const kit::Rect& screen, const kit::Rect& fallback) {
    if (!stored) return fallback;
    if (stored->intersects(screen)) return *stored;
    // Only the place changes, the size is kept: a 600 by 300 window stored at left 5000 on a 1920
    // pixel wide screen reopens at (20, 20), still 600 by 300.
    return kit::Rect::sized(kit::Left{20}, kit::Top{20}, kit::Width{stored->width()}, kit::Height{stored->height()});
}

// A missing key reads as off, and so do texts such as "1" or "yes".
bool readLogOption(const char* key) { return ground::equalsNoCase(readSettingText(kLogSection, key, "OFF"), "ON"); }

void writeLogOption(const char* key, bool on) { writeSetting(kLogSection, key, on ? "ON" : "OFF"); }

}  // namespace kolv
