// The painter behind every drawing context, and printing (declared with the context in dc.h).
#include "platform/mfc/painter_dc.h"

#include <QDialog>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <algorithm>

#include "platform/mfc/gui_internal.h"
#include "platform/mfc/seams.h"

namespace mfc {

// Turns the drawing calls of a context into QPainter operations, and prints by running a caller's
// drawing function over the same code. The calls set the pen, brush or font they need just before
// drawing, and the shapes that fill put the brush back to none afterwards. A Rect's right and
// bottom edges lie just outside it, which is why the outlines work with one pixel less.
void PainterDC::fillSolidRect(const Rect& r, COLORREF color) {
    painter_.fillRect(QRect(r.left, r.top, r.width(), r.height()), qcolor(color));
}

void PainterDC::textOut(int x, int y, std::string_view text, COLORREF color) {
    painter_.setPen(qcolor(color));
    // The point is the top left corner of the text, not its baseline. The font is whichever one
    // the painter holds.
    painter_.drawText(QRect(x, y, 4000, 200), Qt::AlignLeft | Qt::AlignTop, qs(text));
}

void PainterDC::fillGradient(const Rect& r, COLORREF top, COLORREF bottom) {
    // The colours run over the rectangle's own height: from top 10 to bottom 30, row 20 is an even
    // mix.
    QLinearGradient gradient(0, r.top, 0, r.bottom);
    gradient.setColorAt(0, qcolor(top));
    gradient.setColorAt(1, qcolor(bottom));
    painter_.fillRect(QRect(r.left, r.top, r.width(), r.height()), gradient);
}

void PainterDC::drawEdge(const Rect& r, bool sunken) {
    const QColor light(255, 255, 255), shadow(128, 128, 128), dark(64, 64, 64), face(212, 208, 200);
    auto frame = [&](int inset, const QColor& topLeft, const QColor& bottomRight) {
        // For a rectangle from 0 to 10, inset 0 draws along 0 and 9 and inset 1 along 1 and 8, so
        // the two frames nest without overlapping.
        const int l = r.left + inset, t = r.top + inset, ri = r.right - 1 - inset, b = r.bottom - 1 - inset;
        painter_.setPen(topLeft);
        painter_.drawLine(l, t, ri, t);
        painter_.drawLine(l, t, l, b);
        // Drawn second, so this colour takes the two corners that both pairs of lines share.
        painter_.setPen(bottomRight);
        painter_.drawLine(l, b, ri, b);
        painter_.drawLine(ri, t, ri, b);
    };
    if (sunken) {
        frame(0, shadow, light);
        frame(1, dark, face);
    } else {
        frame(0, face, dark);
        frame(1, light, shadow);
    }
}

void PainterDC::polyline(const Points& points, COLORREF color, int width, bool dashed) {
    if (points.size() < 2) return;
    QPolygon polygon;
    for (const auto& p : points) polygon << QPoint(p[0], p[1]);
    // A pen of width 0 would be one device pixel at any scale; at least 1 keeps the line scaling
    // with the painter.
    painter_.setPen(QPen(qcolor(color), std::max(1, width), dashed ? Qt::DashLine : Qt::SolidLine));
    painter_.drawPolyline(polygon);
}

void PainterDC::polygon(const Points& points, COLORREF fill, COLORREF outline) {
    QPolygon polygon;
    for (const auto& p : points) polygon << QPoint(p[0], p[1]);
    painter_.setPen(qcolor(outline));
    painter_.setBrush(qcolor(fill));
    painter_.drawPolygon(polygon);
    // Without this, the fill would carry over to a later shape that does not set its own brush.
    painter_.setBrush(Qt::NoBrush);
}

void PainterDC::ellipse(const Rect& r, COLORREF fill, COLORREF outline, int outlineWidth) {
    painter_.setPen(QPen(qcolor(outline), std::max(1, outlineWidth)));
    painter_.setBrush(qcolor(fill));
    // Qt's one-pixel outline reaches one pixel past the size given: a width of 10 is passed as 9
    // and covers columns 0 to 9.
    painter_.drawEllipse(QRect(r.left, r.top, r.width() - 1, r.height() - 1));
    painter_.setBrush(Qt::NoBrush);
}

void PainterDC::frameRect(const Rect& r, COLORREF color, int width, bool dashed) {
    painter_.setPen(QPen(qcolor(color), std::max(1, width), dashed ? Qt::DashLine : Qt::SolidLine));
    painter_.setBrush(Qt::NoBrush);
    painter_.drawRect(QRect(r.left, r.top, r.width() - 1, r.height() - 1));
}

void PainterDC::textOut(int x, int y, std::string_view text, COLORREF color, const Font& font) {
    // The font stays set on the painter, so a later textOut without a font uses it too.
    painter_.setFont(qfont(font));
    painter_.setPen(qcolor(color));
    painter_.drawText(QRect(x, y, 4000, 400), Qt::AlignLeft | Qt::AlignTop, qs(text));
}

int PainterDC::textWidth(std::string_view text, const Font& font) const {
    // Uses the same qfont as textOut and leaves the painter's state alone.
    return QFontMetrics(qfont(font)).horizontalAdvance(qs(text));
}

void PainterDC::setClip(const Rect* r) {
    // Each call replaces the clip before it, so clips do not nest; null goes back to clip_ rather
    // than turning clipping off.
    if (r) painter_.setClipRect(QRect(r->left, r->top, r->width(), r->height()));
    else
        painter_.setClipRect(clip_);
}

QFont PainterDC::qfont(const Font& font) {
    QFont f(qs(font.family));
    // Qt accepts only pixel sizes above 0, so a zero or negative height becomes 1.
    f.setPixelSize(std::max(1, font.height));
    return f;
}

namespace {

class PrinterDC final : public PainterDC {
public:
    using PainterDC::PainterDC;
    bool isPrinting() const override { return true; }
};

}  // namespace

bool printPages(const std::string& title, const std::function<void(DC&)>& draw) {
    // Tested before the printer is made, so no dialog opens while a seam is active; the caller
    // gets false, as for a cancelled dialog.
    if (Seams::active()) {
        Seams::note("print", title);
        return false;
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(qs(title));
    QPrintDialog dialog(&printer);
    if (dialog.exec() != QDialog::Accepted) return false;
    QPainter painter;
    // Begun only after the dialog, whose choices the printer must hold before the job starts.
    if (!painter.begin(&printer)) return false;
    const QRect page = painter.viewport();
    PrinterDC dc(painter, page);
    draw(dc);
    // Finishes the job while the printer still exists.
    painter.end();
    return true;
}

}  // namespace mfc
