// The drawing context a view draws on, its font and point list, and printing through one.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mfc/types.h"

namespace mfc {

// A font by family and character height in pixels.
struct Font {
    std::string family = "Arial";
    int height = 12;
};

using Points = std::vector<std::array<int, 2>>;

// A drawing context handed to a view's onDraw; coordinates are the canvas's (scroll offset
// applied by the view).
class DC {
public:
    virtual ~DC() = default;
    virtual void fillSolidRect(const Rect& rect, COLORREF color) = 0;
    virtual void textOut(int x, int y, std::string_view text, COLORREF color) = 0;
    // The part of the canvas that needs drawing.
    virtual Rect clipBox() const = 0;

    // A vertical gradient from the top colour to the bottom colour.
    virtual void fillGradient(const Rect& rect, COLORREF top, COLORREF bottom) = 0;
    // A 3-D edge of two pixels: sunken or raised.
    virtual void drawEdge(const Rect& rect, bool sunken) = 0;
    virtual void polyline(const Points& points, COLORREF color, int width, bool dashed = false) = 0;
    virtual void polygon(const Points& points, COLORREF fill, COLORREF outline) = 0;
    virtual void ellipse(const Rect& rect, COLORREF fill, COLORREF outline, int outlineWidth) = 0;
    virtual void frameRect(const Rect& rect, COLORREF color, int width, bool dashed) = 0;
    // Text with its top left corner at (x, y) in the font.
    virtual void textOut(int x, int y, std::string_view text, COLORREF color, const Font& font) = 0;
    virtual int textWidth(std::string_view text, const Font& font) const = 0;
    // Drawing is clipped to the rectangle; none lifts the clip.
    virtual void setClip(const Rect* rect) = 0;
    virtual bool isPrinting() const { return false; }
};

// Prints through the system's print dialog: draw is called with a printing context. False when
// cancelled or when no printer is there.
bool printPages(const std::string& title, const std::function<void(DC&)>& draw);

}  // namespace mfc
