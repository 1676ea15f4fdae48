// Drawing dov's canvas: the objects shared by every instance list, the off-screen context of a
// paint, and the level meter.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/mfc/dc.h"
#include "platform/mfc/memory_dc.h"
#include "platform/mfc/types.h"

namespace dov {

class CInstance;
class CInstanceList;
struct GraphRect;

struct DrawingObjects {
    struct Pen {
        mfc::COLORREF color = 0;
        int width = 1;
    };
    // Labels 12 and 10 times the zoom; port names the same.
    mfc::Font labelLarge, labelSmall, portLarge, portSmall;
    double fontZoom = 0;
    // By wire state: normal, under the mouse, selected, the drag line.
    std::array<Pen, 4> wirePens{};
    std::array<mfc::COLORREF, 4> portBrushes{};
    std::array<Pen, 2> portPens{};
    std::array<mfc::COLORREF, 3> textColors{};
    // Per module type: the base colour and four gradients (top, bottom): normal, expanded,
    // selected, selected and expanded.
    std::array<mfc::COLORREF, 6> baseColors{};
    std::array<std::array<std::array<mfc::COLORREF, 2>, 4>, 6> gradients{};
    bool made = false;
};
extern DrawingObjects gDrawing;

// The pens, brushes, gradients and fonts shared by all lists, from the settings' colours.
void MakeDrawingObjects(double zoom);
void MakeFonts(double zoom);

// Lays out, routes and draws every present instance of the list: wires first, then boxes in list
// order.
void Draw(CInstanceList& list, double zoom, mfc::DC& dc, const GraphRect* clip);
// Draws the instance's box, children, bypass lines, ports and label.
void Draw(CInstance& instance, double zoom, mfc::DC& dc, const GraphRect* clip);

// The off-screen context of one paint: the clip box of the paint context drawn off screen and
// copied back when it goes; a printing context is drawn on directly.
class CMemDC1 {
public:
    explicit CMemDC1(mfc::DC& paint);
    ~CMemDC1();
    CMemDC1(const CMemDC1&) = delete;
    CMemDC1& operator=(const CMemDC1&) = delete;
    mfc::DC& dc() { return memory_ ? *memory_ : paint_; }
    mfc::MemoryDC* memory() { return memory_.get(); }

private:
    mfc::DC& paint_;
    std::unique_ptr<mfc::MemoryDC> memory_;
};

// The lit bars of the meter for a level in dB: n + 30 above 0, n / 2 + 30 below, within 0 to 50.
int MeterLitBars(double level);
// The level meter at the point (the right button's press).
void DrawLevelMeter(mfc::DC& dc, int x, int y, double level);

// The canvas of a paint: background, frame, graph, meter.
struct CanvasPaint {
    double zoom = 1.0;
    mfc::COLORREF background = 0;
    bool meterActive = false;
    int meterX = 0, meterY = 0;
    double meterLevel = 0;
    // The rubber band being dragged, and the line of a connection being dragged (canvas pixels).
    bool rubberBand = false;
    mfc::Rect band;
    bool dragLine = false;
    int dragFromX = 0, dragFromY = 0, dragToX = 0, dragToY = 0;
};
void PaintCanvas(mfc::DC& dc, const CanvasPaint& paint, CInstanceList* list);

}  // namespace dov
