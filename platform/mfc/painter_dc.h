// The painter behind every drawing context: the canvas's paints the widget, the memory context its
// image, the printer's the page. Only the layer's own sources include this.
#pragma once

#include <QFont>
#include <QPainter>
#include <QRect>
#include <string_view>

#include "platform/mfc/dc.h"
#include "platform/mfc/types.h"

namespace mfc {

// Every context draws with a painter; the canvas's paints the widget, the memory context its image.
class PainterDC : public DC {
public:
    PainterDC(QPainter& painter, const QRect& clip) : painter_(painter), clip_(clip) {}
    void fillSolidRect(const Rect& r, COLORREF color) override;
    void textOut(int x, int y, std::string_view text, COLORREF color) override;
    Rect clipBox() const override { return {clip_.left(), clip_.top(), clip_.right() + 1, clip_.bottom() + 1}; }
    void fillGradient(const Rect& r, COLORREF top, COLORREF bottom) override;
    void drawEdge(const Rect& r, bool sunken) override;
    void polyline(const Points& points, COLORREF color, int width, bool dashed) override;
    void polygon(const Points& points, COLORREF fill, COLORREF outline) override;
    void ellipse(const Rect& r, COLORREF fill, COLORREF outline, int outlineWidth) override;
    void frameRect(const Rect& r, COLORREF color, int width, bool dashed) override;
    void textOut(int x, int y, std::string_view text, COLORREF color, const Font& font) override;
    int textWidth(std::string_view text, const Font& font) const override;
    void setClip(const Rect* r) override;

protected:
    static QFont qfont(const Font& font);
    QPainter& painter_;
    QRect clip_;
};

class QtDC final : public PainterDC {
public:
    QtDC(QPainter& painter, const QRect& clip) : PainterDC(painter, clip) {}
    QPainter& painter() { return painter_; }
};

}  // namespace mfc
