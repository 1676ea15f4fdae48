// Drawing: the tools and operations shared by windows and off-screen images, and the record of
// one drawing call that backends render (or, headless, keep).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kit/image.h"
#include "platform/kit/types.h"

namespace kit {

class App;
class Pixmap;

// The tools every drawing call is made with.
struct DrawTools {
    Pen pen;
    Brush brush;
    Font font;
    Color foreColor = colors::black;  // text colour
    Color backColor = colors::white;  // behind the text when opaqueText is set
    bool opaqueText = false;
    friend bool operator==(const DrawTools&, const DrawTools&) = default;
};

enum class DrawKind : std::uint8_t {
    clear,      // fill the whole drawable with color
    line,       // points[0] to points[1]
    polyline,   // points
    polygon,    // points, closed, filled with the brush
    rect,       // rect, outlined with the pen, filled with the brush
    roundRect,  // rect with corner radii rx, ry
    oval,       // the ellipse inside rect
    arc,        // the arc of the ellipse inside rect from points[0] to points[1], counterclockwise
    text,       // text at points[0] (baseline left)
    image,      // an image: src of the image into rect
    pixmap,     // another drawable: src of it into rect
    scroll,     // the pixels of rect moved by (dh, dv); the uncovered band is invalidated
};

// One drawing call with the tools and clip in force when it was made.
struct DrawOp {
    DrawKind kind = DrawKind::clear;
    DrawTools tools;
    Rect clip;  // effective clip (always within the drawable)
    Rect rect;
    Rect src;
    std::vector<Point> points;
    std::string text;
    Color color = 0;  // clear
    int rx = 0, ry = 0;
    int dh = 0, dv = 0;
    const Image* image = nullptr;    // valid only while the op is rendered
    const Pixmap* pixmap = nullptr;  // valid only while the op is rendered
    int sourceId = 0;                // image width*65536+height or pixmap id, for records
};

// A surface that can be drawn into: a window's client area or an off-screen image.
class Drawable {
public:
    virtual ~Drawable() = default;
    Drawable(const Drawable&) = delete;
    Drawable& operator=(const Drawable&) = delete;

    // Size of the drawable: {0, 0, height, width}.
    virtual Rect clientRect() const = 0;

    // Tools.
    const DrawTools& tools() const { return tools_; }
    void setTools(const DrawTools& t) { tools_ = t; }
    void setPen(const Pen& p) { tools_.pen = p; }
    void setBrush(const Brush& b) { tools_.brush = b; }
    void setFont(const Font& f) { tools_.font = f; }
    const Font& font() const { return tools_.font; }
    void setForeColor(Color c) { tools_.foreColor = c; }
    void setBackColor(Color c) { tools_.backColor = c; }
    void setOpaqueText(bool on) { tools_.opaqueText = on; }

    // Clip: drawing stays inside it and inside the drawable. No rectangle means the whole drawable.
    void setClip(const std::optional<Rect>& clip) { clip_ = clip; }
    const std::optional<Rect>& clip() const { return clip_; }
    Rect effectiveClip() const;

    // Metrics of the current font, and the width of a text in it.
    FontMetrics fontMetrics() const;
    FontMetrics fontMetrics(const Font& f) const;
    int textWidth(std::string_view text) const;
    int textWidth(const Font& f, std::string_view text) const;

    // Drawing calls. Each is recorded (when the app records) and rendered by the backend.
    void clear(Color c);
    void drawLine(Point from, Point to);
    void moveTo(Point p) { penPos_ = p; }
    void lineTo(Point p);
    void drawPolyline(const std::vector<Point>& points);
    void drawPolygon(const std::vector<Point>& points);
    void drawRect(const Rect& r);
    void drawRoundRect(const Rect& r, int rx, int ry);
    void drawOval(const Rect& r);
    void drawArc(const Rect& r, Point start, Point stop);
    void drawText(int x, int y, std::string_view text);
    void drawImage(const Image& image, const Rect& src, const Rect& dst);
    void drawPixmap(const Pixmap& source, const Rect& src, const Rect& dst);

    // Calls made so far, when the app records drawing (always in the headless backend).
    const std::vector<DrawOp>& recorded() const { return recorded_; }
    void clearRecorded() { recorded_.clear(); }

    App& app() const { return app_; }

protected:
    explicit Drawable(App& app) : app_(app) {}
    // Renders one op; the op's clip is already computed.
    virtual void render(const DrawOp& op) = 0;
    // Issues an op: fills in tools and clip, records it, renders it.
    void issue(DrawOp op);

private:
    App& app_;
    DrawTools tools_;
    std::optional<Rect> clip_;
    Point penPos_;
    std::vector<DrawOp> recorded_;
};

}  // namespace kit
