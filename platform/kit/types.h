// Value types of the GUI kit: colours, points, rectangles, pens, brushes, fonts, key codes and
// file specifications.
#pragma once

// Layers that must stay free of any GUI (the lexer kit, the XML layer) are built with KOLV_NO_GUI.
#ifdef KOLV_NO_GUI
#error "a layer built without the GUI kit includes a header of the kit"
#endif

#include <algorithm>
#include <cstdint>
#include <string>

namespace kit {

// A colour word 0xTTRRGGBB: the low 24 bits are the colour, the top byte tags the kit's standard
// colours so that callers can compare them as whole words. Drawing uses only the low 24 bits.
using Color = std::uint32_t;

namespace colors {
constexpr Color red = 0x01FF0000;
constexpr Color green = 0x0200FF00;
constexpr Color blue = 0x030000FF;
constexpr Color cyan = 0x0400FFFF;
constexpr Color magenta = 0x05FF00FF;
constexpr Color yellow = 0x06FFFF00;
constexpr Color black = 0x07000000;
constexpr Color darkGray = 0x08404040;
constexpr Color gray = 0x09808080;
constexpr Color lightGray = 0x0AC0C0C0;
constexpr Color white = 0x0BFFFFFF;
}  // namespace colors

// The 24-bit colour of a colour word.
constexpr std::uint32_t rgbOf(Color c) { return c & 0x00FFFFFFu; }
constexpr Color makeColor(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return (Color(r) << 16) | (Color(g) << 8) | Color(b);
}

// A point in window coordinates: v down, h right.
struct Point {
    std::int16_t v = 0;
    std::int16_t h = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// Named edges and sizes for building rectangles: each is its own type, so that arguments given in
// the wrong order do not compile.
struct Top {
    constexpr explicit Top(int value) : v(value) {}
    int v;
};
struct Left {
    constexpr explicit Left(int value) : v(value) {}
    int v;
};
struct Bottom {
    constexpr explicit Bottom(int value) : v(value) {}
    int v;
};
struct Right {
    constexpr explicit Right(int value) : v(value) {}
    int v;
};
struct Width {
    constexpr explicit Width(int value) : v(value) {}
    int v;
};
struct Height {
    constexpr explicit Height(int value) : v(value) {}
    int v;
};

// A rectangle of 16-bit sides. Empty when it has no area (bottom <= top or right <= left).
struct Rect {
    std::int16_t top = 0;
    std::int16_t left = 0;
    std::int16_t bottom = 0;
    std::int16_t right = 0;

    friend bool operator==(const Rect&, const Rect&) = default;

    // A rectangle from its four edges; values beyond 16 bits are clamped.
    static constexpr Rect make(Top top, Left left, Bottom bottom, Right right) {
        return {clamp16(top.v), clamp16(left.v), clamp16(bottom.v), clamp16(right.v)};
    }
    // A rectangle from its top-left corner and size.
    static constexpr Rect sized(Left left, Top top, Width width, Height height) {
        return make(top, left, Bottom{top.v + height.v}, Right{left.v + width.v});
    }

    constexpr int width() const { return right - left; }
    constexpr int height() const { return bottom - top; }
    constexpr bool isEmpty() const { return bottom <= top || right <= left; }
    // Edges included, as the kit's hit tests expect.
    constexpr bool contains(Point p) const {
        return !isEmpty() && p.h >= left && p.h <= right && p.v >= top && p.v <= bottom;
    }
    // Overlap of the open areas; empty when they only touch.
    constexpr Rect intersected(const Rect& o) const {
        const Rect r{std::max(top, o.top), std::max(left, o.left), std::min(bottom, o.bottom),
                     std::min(right, o.right)};
        return r.isEmpty() ? Rect{} : r;
    }
    constexpr bool intersects(const Rect& o) const { return !intersected(o).isEmpty(); }
    // The bounding rectangle of both; an empty side is ignored.
    constexpr Rect united(const Rect& o) const {
        if (isEmpty()) return o;
        if (o.isEmpty()) return *this;
        return {std::min(top, o.top), std::min(left, o.left), std::max(bottom, o.bottom), std::max(right, o.right)};
    }
    constexpr Rect translated(int dh, int dv) const {
        return make(Top{top + dv}, Left{left + dh}, Bottom{bottom + dv}, Right{right + dh});
    }
    constexpr Rect inset(int d) const {
        return make(Top{top + d}, Left{left + d}, Bottom{bottom - d}, Right{right - d});
    }

    static constexpr std::int16_t clamp16(int v) { return static_cast<std::int16_t>(std::clamp(v, -32768, 32767)); }
};

// Shapes of the mouse pointer.
enum class PointerShape : std::uint8_t {
    arrow,  // the ordinary pointer
    busy,   // the program is working and takes no input
    cross,  // precise placing
    size,   // moving or resizing something
};

enum class PenPattern : std::uint8_t { solid, dotted, dashed, hollow };

struct Pen {
    std::int16_t width = 1;
    PenPattern pattern = PenPattern::solid;
    Color color = colors::black;
    friend bool operator==(const Pen&, const Pen&) = default;
    // The kit's standard pen: black, solid, one pixel.
    static Pen standard() { return Pen{}; }
};

enum class BrushPattern : std::uint8_t { solid, hollow };

struct Brush {
    BrushPattern pattern = BrushPattern::solid;
    Color color = colors::white;
    friend bool operator==(const Brush&, const Brush&) = default;
};

// Font style bits.
namespace fontstyle {
constexpr std::uint32_t plain = 0;
constexpr std::uint32_t bold = 1;
constexpr std::uint32_t italic = 2;
constexpr std::uint32_t underline = 4;
}  // namespace fontstyle

// A font by family ("courier", "helvetica", "times", "Arial" or any installed family), size in
// points and style bits. Fonts are plain values; a drawable maps them when they are set.
struct Font {
    std::string family = "helvetica";
    std::int16_t size = 10;
    std::uint32_t style = fontstyle::plain;
    friend bool operator==(const Font&, const Font&) = default;
};

struct FontMetrics {
    int leading = 0;
    int ascent = 0;
    int descent = 0;
    int lineHeight() const { return leading + ascent + descent; }
};

// Key codes delivered with character events for keys that have no character. Printable keys
// arrive as their character; control with a letter arrives as the letter's control code (1..26).
namespace key {
constexpr int backspace = 8;
constexpr int tab = 9;
constexpr int enter = 13;
constexpr int escape = 27;
constexpr int del = 127;
constexpr int up = 301;
constexpr int down = 302;
constexpr int left = 303;
constexpr int right = 304;
constexpr int pageUp = 305;
constexpr int pageDown = 306;
constexpr int home = 307;
constexpr int end = 308;
constexpr int insert = 309;
constexpr int f1 = 311;  // f1 + n - 1 for Fn, up to F12
}  // namespace key

// A file as the kit's dialogs give it: a folder, a file type (extension without the dot) and a
// file name (which includes the extension).
struct FileSpec {
    std::string dir;
    std::string type;
    std::string name;
    friend bool operator==(const FileSpec&, const FileSpec&) = default;

    // The full path: the folder, "/" and the name.
    std::string path() const;
    // Splits a path at its last "/" (or "\") into folder and name; the type is the text after the
    // name's last ".".
    static FileSpec fromPath(const std::string& path);
};

}  // namespace kit
