// Window positions as setting texts.
#include "kolvane/framework/app/window_position.h"

#include <charconv>
#include <cstdint>
#include <cstdio>

namespace kolv {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

void skipBlanks(std::string_view& s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
}

bool readNumber(std::string_view& s, std::int16_t& out) {
    skipBlanks(s);
    const char* begin = s.data();
    const char* end = s.data() + s.size();
    if (begin != end && *begin == '+') ++begin;
    const auto [next, error] = std::from_chars(begin, end, out);
    if (error != std::errc() || next == begin) return false;
    s.remove_prefix(static_cast<std::size_t>(next - s.data()));
    skipBlanks(s);
    return true;
}

}  // namespace

bool parseWindowPosition(std::string_view text, kit::Rect& out) {
    std::int16_t v[4] = {};
    for (int i = 0; i < 4; ++i) {
        if (!readNumber(text, v[i])) return false;
        if (i < 3) {
            if (text.empty() || text.front() != ',') return false;
            text.remove_prefix(1);
        }
    }
    if (!text.empty()) return false;
    out = kit::Rect::make(kit::Top{v[0]}, kit::Left{v[1]}, kit::Bottom{v[2]}, kit::Right{v[3]});
    return true;
}

std::string formatWindowPosition(const kit::Rect& rect) {
    char text[64];
    std::snprintf(text, sizeof text, "%hd, %hd, %hd, %hd", static_cast<short>(rect.top), static_cast<short>(rect.left),
                  static_cast<short>(rect.bottom), static_cast<short>(rect.right));
    return text;
}

}  // namespace kolv
