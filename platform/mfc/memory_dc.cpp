// The off-screen context over a QImage.
#include "platform/mfc/memory_dc.h"

#include <QImage>
#include <QPainter>
#include <algorithm>

#include "platform/kit/qt/qt_application.h"
#include "platform/mfc/gui_internal.h"
#include "platform/mfc/painter_dc.h"

namespace mfc {

namespace {

// Holds a QImage the size of the area and draws on it through a PainterDC, to which the drawing
// calls are passed on unchanged. The painter is shifted by the area's corner, so callers give
// canvas coordinates throughout, while pixel reads the image directly and subtracts the corner
// itself. copyTo puts the image at the same canvas place of another context.
class QtMemoryDC final : public MemoryDC {
public:
    // An empty area still gets a one-pixel image, since a painter cannot begin on a null QImage.
    explicit QtMemoryDC(const Rect& area)
        : area_(area),
          image_(std::max(1, area.width()), std::max(1, area.height()), QImage::Format_RGB32),
          painter_(&image_),
          dc_(painter_, QRect(area.left, area.top, std::max(1, area.width()), std::max(1, area.height()))) {
        // A new QImage has undefined pixels, so parts nobody draws on need this fill.
        image_.fill(Qt::white);
        // Drawing stays in canvas coordinates: the surface's origin is the area's corner.
        painter_.translate(-area.left, -area.top);
    }
    ~QtMemoryDC() override { painter_.end(); }
    void fillSolidRect(const Rect& r, COLORREF c) override { dc_.fillSolidRect(r, c); }
    void textOut(int x, int y, std::string_view text, COLORREF c) override { dc_.textOut(x, y, text, c); }
    Rect clipBox() const override { return area_; }
    void fillGradient(const Rect& r, COLORREF top, COLORREF bottom) override { dc_.fillGradient(r, top, bottom); }
    void drawEdge(const Rect& r, bool sunken) override { dc_.drawEdge(r, sunken); }
    void polyline(const Points& p, COLORREF c, int w, bool dashed) override { dc_.polyline(p, c, w, dashed); }
    void polygon(const Points& p, COLORREF fill, COLORREF outline) override { dc_.polygon(p, fill, outline); }
    void ellipse(const Rect& r, COLORREF fill, COLORREF outline, int w) override { dc_.ellipse(r, fill, outline, w); }
    void frameRect(const Rect& r, COLORREF c, int w, bool dashed) override { dc_.frameRect(r, c, w, dashed); }
    void textOut(int x, int y, std::string_view text, COLORREF c, const Font& f) override {
        dc_.textOut(x, y, text, c, f);
    }
    int textWidth(std::string_view text, const Font& f) const override { return dc_.textWidth(text, f); }
    void setClip(const Rect* r) override { dc_.setClip(r); }
    COLORREF pixel(int x, int y) const override {
        const int ix = x - area_.left, iy = y - area_.top;
        // For an area with its corner at (100, 50), the canvas point (103, 52) is image pixel (3,
        // 2). A point outside gives 0, the same value as a black pixel.
        if (ix < 0 || iy < 0 || ix >= image_.width() || iy >= image_.height()) return 0;
        const QRgb rgb = image_.pixel(ix, iy);
        return RGB(static_cast<unsigned>(qRed(rgb)), static_cast<unsigned>(qGreen(rgb)),
                   static_cast<unsigned>(qBlue(rgb)));
    }
    void copyTo(DC& target) override {
        if (auto* qt = dynamic_cast<QtDC*>(&target)) {
            qt->painter().drawImage(QPoint(area_.left, area_.top), image_);
            return;
        }
        if (auto* memory = dynamic_cast<QtMemoryDC*>(&target)) {
            // The target's painter carries its own shift: an image from left 100 lands at column
            // 20 of a surface whose left is 80.
            memory->painter_.drawImage(QPoint(area_.left, area_.top), image_);
            return;
        }
    }
    bool save(const std::string& path) const override { return image_.save(qs(path), "PNG"); }

private:
    Rect area_;
    // Declared before painter_ and dc_, which depend on it in turn: destruction runs in reverse,
    // so the image outlives both.
    QImage image_;
    QPainter painter_;
    PainterDC dc_;
};

}  // namespace

std::unique_ptr<MemoryDC> MemoryDC::create(const Rect& area) {
    kit::qtApplication();
    return std::make_unique<QtMemoryDC>(area);
}

}  // namespace mfc
