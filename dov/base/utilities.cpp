// Colour arithmetic, text replacement and absolute paths.
#include "dov/base/utilities.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace dov {

namespace {

// Changes packed colours by way of hue, saturation and value, and also rewrites backslashes and
// makes paths absolute. AdjustColorHsv and SetColorHsv unpack a colour with readHsv, change its
// terms, and go through HsvToRgb and pack to a number again. Hue is in degrees and saturation runs
// from 0 to 1, but value keeps the 0 to 255 scale of the components, so HsvToRgb returns
// components on that scale too.
struct Hsv {
    double h = 0, s = 0, v = 0;
};

// Bits 16-23 red, 8-15 green, 0-7 blue.
Hsv readHsv(uint32_t color) {
    const double r = (color >> 16) & 0xFF, g = (color >> 8) & 0xFF, b = color & 0xFF;
    const double largest = std::max({r, g, b});
    const double smallest = std::min({r, g, b});
    Hsv hsv;
    hsv.v = largest;
    // Black has no largest component to divide by, so its hue and saturation stay 0.
    if (largest == 0) return hsv;
    const double d = largest - smallest;
    hsv.s = d / largest;
    if (d == 0) return hsv;  // grey: its hue has no effect
    // The largest component picks the third of the colour circle, and the other two place the hue
    // within it. 0xFF0080 gives (0 - 128) / 255 * 60, about -30.1, which the last step turns into
    // 329.9.
    if (r == largest) hsv.h = (g - b) / d;
    else if (g == largest)
        hsv.h = 2 + (b - r) / d;
    else
        hsv.h = 4 + (r - g) / d;
    hsv.h *= 60;
    if (hsv.h < 0) hsv.h += 360;
    return hsv;
}

uint32_t pack(double r, double g, double b) {
    // Clamping comes first because converting a negative double to an unsigned type is undefined.
    // The fraction is cut off, not rounded: 127.9 becomes 127.
    auto c = [](double x) { return static_cast<uint32_t>(std::clamp(x, 0.0, 255.0)); };
    return c(r) << 16 | c(g) << 8 | c(b);
}

}  // namespace

std::array<double, 3> HsvToRgb(double h, double s, double v) {
    if (s <= 0) return {v, v, v};
    // 360 is the same hue as 0, and folding it keeps the sector number below within 0 to 5.
    if (h >= 360) h = 0;
    const double x = h / 60;
    const int i = static_cast<int>(x);
    const double f = x - i;
    const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    switch (i) {
        case 0: return {v, t, p};
        case 1: return {q, v, p};
        case 2: return {p, v, t};
        case 3: return {p, q, v};
        case 4: return {t, p, v};
        default: return {v, p, q};
    }
}

uint32_t AdjustColorHsv(uint32_t color, double hueTurn, double saturationFactor, double valueFactor) {
    Hsv hsv = readHsv(color);
    hsv.h += hueTurn;
    if (hsv.h > 360) hsv.h -= 360;
    hsv.s = std::min(hsv.s * saturationFactor, 1.0);
    hsv.v *= valueFactor;
    double w = 0;
    if (hsv.v > 255) {
        // A value of 200 scaled by 1.5 is 300: it is held at 255 and w becomes 22.5, which lifts
        // the weaker components towards white.
        w = (hsv.v - 255) / 2;
        hsv.v = 255;
    }
    const auto rgb = HsvToRgb(hsv.h, hsv.s, hsv.v);
    return pack(std::min(rgb[0] + w, 255.0), std::min(rgb[1] + w, 255.0), std::min(rgb[2] + w, 255.0));
}

uint32_t SetColorHsv(uint32_t color, double hueTurn, double saturation, double value) {
    // A grey colour reads as hue 0, so with a turn of 0 and full saturation it comes out red.
    double h = readHsv(color).h + hueTurn;
    if (h > 360) h -= 360;
    const auto rgb = HsvToRgb(h, std::min(saturation, 1.0), std::min(value, 255.0));
    return pack(rgb[0], rgb[1], rgb[2]);
}

std::string ReplaceBackslashes(std::string_view text, std::string_view replacement) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\') out += replacement;
        else
            out += c;
    }
    return out;
}

std::string AbsolutePath(std::string_view path) {
    if (path.empty() || path.front() == '/') return std::string(path);
    // With an error_code the call reports failure instead of throwing, and the path is then
    // returned as it came.
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(path), error);
    return error ? std::string(path) : absolute.string();
}

}  // namespace dov
