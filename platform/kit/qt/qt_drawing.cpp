// The Qt backend's drawing: the kit's values as Qt's, and each drawing call rendered into the
// retained image of a window or into an off-screen image.
#include <QFontMetrics>
#include <QPainter>
#include <cmath>
#include <numbers>

#include "platform/kit/qt/qt_application.h"
#include "platform/kit/qt/qt_backend.h"
#include "platform/kit/qt/qt_internal.h"

namespace kit::qtimpl {

// Turns the kit's drawing calls into QPainter work on a QImage. renderWithSource is the way in: it
// converts or copies the picture a call draws from, then hands the call to renderOp, which sets up
// clip, pen and brush and draws by kind. A painter is made for each call, so no drawing state
// carries over from one to the next. Fonts and text measurements go through qfont and
// metricsDevice, and qtPixel reads single pixels back from an off-screen image.
QFont qfont(const Font& f) {
    QFont q(qs(qtFontFamily(f.family)));
    q.setPointSize(f.size > 0 ? f.size : 1);
    q.setBold((f.style & fontstyle::bold) != 0);
    q.setItalic((f.style & fontstyle::italic) != 0);
    q.setUnderline((f.style & fontstyle::underline) != 0);
    // Without smoothing, glyph pixels have either the text colour or the background's.
    q.setStyleStrategy(QFont::NoAntialias);
    return q;
}

// One image made on first use and shared from then on, so measurements do not depend on a screen.
const QImage& metricsDevice() {
    static const QImage device(1, 1, QImage::Format_RGB32);
    return device;
}

namespace {

QImage toQImage(const Image& img) {
    QImage q(img.width(), img.height(), QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(q.scanLine(y));
        // The top byte is set to opaque, so a pixel of 0x112233 is stored as 0xFF112233.
        for (int x = 0; x < img.width(); ++x) line[x] = 0xFF000000u | rgbOf(img.pixel(x, y));
    }
    return q;
}

// Renders one drawing call into an image.
void renderOp(QImage& target, const DrawOp& op, const QImage* source) {
    if (op.clip.isEmpty()) return;
    QPainter p(&target);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setClipRect(qr(op.clip));
    const Pen& pen = op.tools.pen;
    QPen qpen(qc(pen.color));
    // A width of zero or less is drawn as one pixel.
    qpen.setWidth(std::max<int>(1, pen.width));
    qpen.setCapStyle(Qt::SquareCap);
    qpen.setJoinStyle(Qt::MiterJoin);
    switch (pen.pattern) {
        case PenPattern::solid: qpen.setStyle(Qt::SolidLine); break;
        case PenPattern::dotted: qpen.setStyle(Qt::DotLine); break;
        case PenPattern::dashed: qpen.setStyle(Qt::DashLine); break;
        case PenPattern::hollow: qpen.setStyle(Qt::NoPen); break;
    }
    const QBrush brush =
        op.tools.brush.pattern == BrushPattern::solid ? QBrush(qc(op.tools.brush.color)) : QBrush(Qt::NoBrush);
    // Shapes cover left..right-1 and top..bottom-1, as the rectangle's sides say.
    const QRect inner(op.rect.left, op.rect.top, std::max(0, op.rect.width() - 1), std::max(0, op.rect.height() - 1));
    // Draws the shape twice, first the fill without an outline and then the outline without a
    // fill, so the outline lies on top. A hollow pen or a brush that is not solid makes its pass
    // draw nothing.
    auto shape = [&](auto draw) {
        p.setPen(Qt::NoPen);
        p.setBrush(brush);
        draw();
        p.setPen(qpen);
        p.setBrush(Qt::NoBrush);
        draw();
    };
    QPolygon poly;
    for (const Point& pt : op.points) poly << QPoint(pt.h, pt.v);
    switch (op.kind) {
        case DrawKind::clear: p.fillRect(qr(op.rect), qc(op.color)); break;
        case DrawKind::line:
            p.setPen(qpen);
            if (op.points.size() == 2) p.drawLine(poly[0], poly[1]);
            break;
        case DrawKind::polyline:
            p.setPen(qpen);
            p.drawPolyline(poly);
            break;
        case DrawKind::polygon: shape([&] { p.drawPolygon(poly); }); break;
        case DrawKind::rect:
            if (op.rect.isEmpty()) break;
            // fillRect covers exactly the width it is given, so the fill takes the full rectangle
            // and not the shortened one used for the outline.
            if (op.tools.brush.pattern == BrushPattern::solid) p.fillRect(qr(op.rect), brush);
            p.setPen(qpen);
            p.setBrush(Qt::NoBrush);
            if (pen.pattern != PenPattern::hollow) p.drawRect(inner);
            break;
        case DrawKind::roundRect: shape([&] { p.drawRoundedRect(inner, op.rx, op.ry); }); break;
        case DrawKind::oval: shape([&] { p.drawEllipse(inner); }); break;
        case DrawKind::arc: {
            if (op.points.size() != 2) break;
            const double cx = op.rect.left + op.rect.width() / 2.0, cy = op.rect.top + op.rect.height() / 2.0;
            // Angle in degrees, counter-clockwise from three o'clock. The vertical difference is
            // taken as cy - q.v because screen rows grow downwards.
            auto angle = [&](Point q) { return std::atan2(cy - q.v, q.h - cx) * 180.0 / std::numbers::pi; };
            double a0 = angle(op.points[0]), span = angle(op.points[1]) - a0;
            // Keeps the arc counter-clockwise from the first point to the second. From the top
            // (90) to the right (0) the span is -90 and becomes 270; two equal angles give the
            // full 360.
            if (span <= 0) span += 360;
            p.setPen(qpen);
            // Qt counts arc angles in sixteenths of a degree, so 90 degrees are passed as 1440.
            p.drawArc(inner, static_cast<int>(a0 * 16), static_cast<int>(span * 16));
            break;
        }
        case DrawKind::text: {
            if (op.points.empty()) break;
            const QFont f = qfont(op.tools.font);
            p.setFont(f);
            const QString t = qs(op.text);
            const QPoint at(op.points[0].h, op.points[0].v);
            if (op.tools.opaqueText) {
                const QFontMetrics fm(f, &metricsDevice());
                // The text point lies on the baseline, so the background starts one ascent above
                // it. It is painted before the text, which it would otherwise cover.
                p.fillRect(QRect(at.x(), at.y() - fm.ascent(), fm.horizontalAdvance(t), fm.height()),
                           qc(op.tools.backColor));
            }
            p.setPen(qc(op.tools.foreColor));
            p.drawText(at, t);
            break;
        }
        case DrawKind::image:
        case DrawKind::pixmap:
            // The source part is scaled when its size differs from the target rectangle's.
            if (source) p.drawImage(qr(op.rect), *source, qr(op.src));
            break;
        case DrawKind::scroll: {
            // The pixels are copied out first, because the old and new places usually overlap and
            // drawing directly could read pixels already overwritten.
            const QImage moved = target.copy(qr(op.rect));
            // Pixels moved beyond the rectangle are cut off. With dv = -10, row 10 lands on row 0,
            // and the ten rows uncovered at the bottom keep their old content.
            p.setClipRect(qr(op.rect.intersected(op.clip)));
            p.drawImage(QPoint(op.rect.left + op.dh, op.rect.top + op.dv), moved);
            break;
        }
    }
}

}  // namespace

// Renders an op whose source (an image, or an off-screen image's pixels) is converted first; a
// copy also lets an off-screen image be drawn into itself.
void renderWithSource(QImage& target, const DrawOp& op) {
    QImage source;
    if (op.kind == DrawKind::image && op.image) {
        source = toQImage(*op.image);
    } else if (op.kind == DrawKind::pixmap && op.pixmap) {
        if (auto* pp = dynamic_cast<QtPixmapPeer*>(op.pixmap->peer())) source = pp->image.copy();
    }
    // A null source makes renderOp skip the image and pixmap kinds; other kinds do not look at it.
    renderOp(target, op, source.isNull() ? nullptr : &source);
}

}  // namespace kit::qtimpl

namespace kit {

Color qtPixel(const Pixmap& p, int x, int y) {
    auto* peer = dynamic_cast<qtimpl::QtPixmapPeer*>(p.peer());
    if (!peer) return 0;
    // The mask removes the alpha byte. Points outside the image give 0, the same value as a black
    // pixel.
    return peer->image.valid(x, y) ? (peer->image.pixel(x, y) & 0xFFFFFFu) : 0;
}

}  // namespace kit
