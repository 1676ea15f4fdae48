// Drawing calls shared by windows and off-screen images: tools, clip, metrics and the record.
#include "platform/kit/drawable.h"

#include "platform/kit/backend.h"
#include "platform/kit/window.h"

namespace kit {

// Turns each drawing call into a DrawOp and hands it to issue(), which stamps on the current tools
// and clip, renders it through the subclass's render() and, when the app records, keeps the op
// afterwards. Tools, clip and pen position are state shared by successive calls, so changing them
// affects later ops and not those already issued. Without a clip set, the effective one is the
// whole client rectangle; a set clip is cut down to that rectangle.
Rect Drawable::effectiveClip() const {
    const Rect whole = clientRect();
    return clip_ ? clip_->intersected(whole) : whole;
}

FontMetrics Drawable::fontMetrics() const { return fontMetrics(tools_.font); }
FontMetrics Drawable::fontMetrics(const Font& f) const { return app_.backend().fontMetrics(f); }
int Drawable::textWidth(std::string_view text) const { return textWidth(tools_.font, text); }
int Drawable::textWidth(const Font& f, std::string_view text) const { return app_.backend().textWidth(f, text); }

void Drawable::issue(DrawOp op) {
    op.tools = tools_;
    op.clip = effectiveClip();
    render(op);
    if (app_.recordsDrawing()) {
        // The record outlives the caller's image or pixmap, so both pointers are dropped once
        // rendering is done; sourceId stays to tell what was drawn.
        op.image = nullptr;
        op.pixmap = nullptr;
        recorded_.push_back(std::move(op));
    }
}

void Drawable::clear(Color c) {
    DrawOp op;
    op.kind = DrawKind::clear;
    op.color = c;
    op.rect = clientRect();
    issue(std::move(op));
}

void Drawable::drawLine(Point from, Point to) {
    DrawOp op;
    op.kind = DrawKind::line;
    op.points = {from, to};
    // lineTo() starts from here, so moveTo(a), lineTo(b), lineTo(c) draws a to b and then b to c.
    penPos_ = to;
    issue(std::move(op));
}

void Drawable::lineTo(Point p) { drawLine(penPos_, p); }

void Drawable::drawPolyline(const std::vector<Point>& points) {
    // back() below needs at least one point; an empty list draws nothing and leaves the pen where
    // it was.
    if (points.empty()) return;
    DrawOp op;
    op.kind = DrawKind::polyline;
    op.points = points;
    penPos_ = points.back();
    issue(std::move(op));
}

void Drawable::drawPolygon(const std::vector<Point>& points) {
    if (points.empty()) return;
    DrawOp op;
    op.kind = DrawKind::polygon;
    op.points = points;
    issue(std::move(op));
}

void Drawable::drawRect(const Rect& r) {
    DrawOp op;
    op.kind = DrawKind::rect;
    op.rect = r;
    issue(std::move(op));
}

void Drawable::drawRoundRect(const Rect& r, int rx, int ry) {
    DrawOp op;
    op.kind = DrawKind::roundRect;
    op.rect = r;
    op.rx = rx;
    op.ry = ry;
    issue(std::move(op));
}

void Drawable::drawOval(const Rect& r) {
    DrawOp op;
    op.kind = DrawKind::oval;
    op.rect = r;
    issue(std::move(op));
}

void Drawable::drawArc(const Rect& r, Point start, Point stop) {
    DrawOp op;
    op.kind = DrawKind::arc;
    op.rect = r;
    op.points = {start, stop};
    issue(std::move(op));
}

void Drawable::drawText(int x, int y, std::string_view text) {
    DrawOp op;
    op.kind = DrawKind::text;
    // Point takes the vertical coordinate first: x 10 and y 20 become Point{20, 10}.
    op.points = {Point{Rect::clamp16(y), Rect::clamp16(x)}};
    op.text = std::string(text);
    issue(std::move(op));
}

void Drawable::drawImage(const Image& image, const Rect& src, const Rect& dst) {
    DrawOp op;
    op.kind = DrawKind::image;
    op.image = &image;
    op.src = src;
    op.rect = dst;
    // A 640 by 480 image gives 640 * 65536 + 480 = 41943520.
    op.sourceId = image.width() * 65536 + image.height();
    issue(std::move(op));
}

void Drawable::drawPixmap(const Pixmap& source, const Rect& src, const Rect& dst) {
    DrawOp op;
    op.kind = DrawKind::pixmap;
    op.pixmap = &source;
    op.src = src;
    op.rect = dst;
    op.sourceId = source.id();
    issue(std::move(op));
}

}  // namespace kit
