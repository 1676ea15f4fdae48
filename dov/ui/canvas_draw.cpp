// The canvas: instance boxes with gradients, labels and ports, wires in the pen of their state,
// bypass lines, the child-list triangle, the level meter and the off-screen paint.
#include "dov/ui/canvas_draw.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "dov/base/app_info.h"
#include "dov/base/utilities.h"
#include "dov/model/graph.h"
#include "dov/ui/settings.h"
#include "dov/ui/ui_links.h"

namespace dov {

// Paints a graph of boxes and wires through one shared set of fonts, pens, brushes and gradients,
// held in gDrawing. PaintCanvas fills the background, then hands the list to the list overload of
// Draw, which readies gDrawing for the zoom, lays out and routes, and draws wires before boxes.
// The instance overload calls back into the list overload for an expanded child list, so nesting
// is plain recursion. Band, meter and drag line go on top. A CMemDC1 around the paint context
// collects the result and copies it back when destroyed.
DrawingObjects gDrawing;

namespace {

using mfc::COLORREF;

// The colour arithmetic works on 0xRRGGBB numbers; the canvas on colour references.
uint32_t toRgb(COLORREF c) { return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF); }
// Swaps the outer bytes and keeps green, the same exchange as toRgb: 0x3399FF becomes 0xFF9933,
// and a second pass restores it.
COLORREF fromRgb(uint32_t rgb) { return (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16; }
COLORREF adjust(COLORREF c, double hue, double s, double v) { return fromRgb(AdjustColorHsv(toRgb(c), hue, s, v)); }
COLORREF set(COLORREF c, double hue, double s, double v) { return fromRgb(SetColorHsv(toRgb(c), hue, s, v)); }

// Settings already hold colour references and are returned as they are; the defaults are 0xRRGGBB
// and need converting. The index is not checked, so it must be valid for both tables.
COLORREF settingsColor(int index) {
    if (gUi.settings) return gUi.settings->record().color[static_cast<size_t>(index)];
    return fromRgb(kColorDefaults[index]);
}

mfc::Rect rect(const GraphRect& r) { return {r.left, r.top, r.right, r.bottom}; }
int rounded(double v) { return static_cast<int>(std::lround(v)); }

}  // namespace

// Rebuilds all that scales with zoom. Font sizes truncate but stay at least 1: at zoom 0.05, 12 *
// zoom is 0.6 and would otherwise become 0. The wire pens are remade here too, because their
// widths scale.
void MakeFonts(double zoom) {
    gDrawing.labelLarge = {"Arial", std::max(1, static_cast<int>(12 * zoom))};
    gDrawing.labelSmall = {"Arial", std::max(1, static_cast<int>(10 * zoom))};
    gDrawing.portLarge = gDrawing.labelLarge;
    gDrawing.portSmall = gDrawing.labelSmall;
    gDrawing.fontZoom = zoom;
    const COLORREF connection = settingsColor(color_Connection);
    gDrawing.wirePens[0] = {connection, rounded(2 * zoom)};
    gDrawing.wirePens[1] = {adjust(connection, 10, 0.7, 1.5), rounded(4 * zoom)};
    gDrawing.wirePens[2] = {adjust(connection, 50, 0.7, 1.5), rounded(4 * zoom)};
    gDrawing.wirePens[3] = {adjust(connection, 80, 0.7, 1.5), rounded(4 * zoom)};
}

// Port brushes, base colours and gradients are filled only here, and Draw calls this only while
// made is false. A zoom change alone goes through MakeFonts, which rereads just the connection
// colour for the wire pens.
void MakeDrawingObjects(double zoom) {
    MakeFonts(zoom);
    const COLORREF connection = settingsColor(color_Connection);
    gDrawing.portBrushes = {connection, adjust(connection, 50, 0.7, 1.5), adjust(connection, 0, 1, 0.75),
                            adjust(connection, 10, 0.7, 1.5)};
    gDrawing.portPens = {DrawingObjects::Pen{0x000000, 1}, DrawingObjects::Pen{0x646464, 1}};
    gDrawing.textColors = {0xFFFFFF, 0xFFFFFF, 0x000000};
    gDrawing.baseColors = {0x000000,
                           settingsColor(color_ModuleInputInterface),
                           settingsColor(color_ModuleOutputInterface),
                           settingsColor(color_ModulePostprocessing),
                           0x648E4E,
                           settingsColor(color_ModuleControl)};
    for (size_t type = 0; type < gDrawing.baseColors.size(); ++type) {
        const COLORREF base = gDrawing.baseColors[type];
        // The order of the four pairs must match the variant index in the instance overload of
        // Draw: selected adds 2, expanded adds 1.
        gDrawing.gradients[type] = {{{base, adjust(base, 0, 1.5, 1)},
                                     {set(base, 0, 0.1, 255), set(base, 0, 0.2, 255)},
                                     {adjust(base, 0, 1, 1.3), adjust(base, 0, 1.5, 1.3)},
                                     {set(base, 0, 0.05, 255), set(base, 0, 0.1, 255)}}};
    }
    gDrawing.made = true;
}

void Draw(CInstanceList& list, double zoom, mfc::DC& dc, const GraphRect* clip) {
    if (!gDrawing.made) MakeDrawingObjects(zoom);
    // The zoom is remembered both per list and in gDrawing, since the fonts are shared: either one
    // being out of date triggers a rebuild.
    if (list.m_fontZoom != zoom || gDrawing.fontZoom != zoom) {
        MakeFonts(zoom);
        list.m_fontZoom = zoom;
    }
    // Must come before the loops below, which read the wire points and screen rectangles for this
    // zoom.
    list.LayoutAndRoute(zoom);
    for (auto& inst : list.m_instances) {
        if (!inst->m_present) continue;
        for (auto& input : inst->m_inputs) {
            // A wire is stored on the input it ends at, so walking the inputs visits each wire
            // once. Fewer than two points make no line.
            if (input->m_wire.points.size() < 2) continue;
            mfc::Points points;
            for (const GraphPoint& p : input->m_wire.points) points.push_back({p.x, p.y});
            const auto& pen = gDrawing.wirePens[static_cast<size_t>(std::clamp(input->m_wireState, 0, 3))];
            dc.polyline(points, pen.color, pen.width);
        }
    }
    for (auto& inst : list.m_instances)
        if (inst->m_present) Draw(*inst, zoom, dc, clip);
}

void Draw(CInstance& inst, double zoom, mfc::DC& dc, const GraphRect* clip) {
    (void)clip;
    // Clamped because the type indexes the six-entry colour tables; an out-of-range type takes the
    // nearest entry's colours.
    const size_t type = static_cast<size_t>(std::clamp(inst.m_moduleType, 0, 5));
    const size_t variant = (inst.m_selected ? 2 : 0) + (inst.m_expanded ? 1 : 0);
    const auto& gradient = gDrawing.gradients[type][variant];
    const GraphRect& screen = inst.m_box.screen;
    const mfc::Rect box = rect(screen);
    dc.fillGradient(box, gradient[0], gradient[1]);
    dc.drawEdge(box, inst.m_selected);

    const bool children = inst.m_childList && !inst.m_childList->empty();
    // Children are painted over the gradient but before this instance's own ports and label, which
    // therefore stay on top of them.
    if (inst.m_expanded && children) {
        const GraphRect inner{screen.left + 2, screen.top + 2, screen.right - 2, screen.bottom - 2};
        const mfc::Rect innerRect = rect(inner);
        dc.setClip(&innerRect);
        Draw(*inst.m_childList, zoom, dc, &inner);
        dc.setClip(nullptr);
    }
    if (children) {
        // A right-angled triangle in the bottom right corner, shown whether or not the instance is
        // expanded. At zoom 1 its two short sides are 8 pixels long.
        const int k = rounded(8 * zoom);
        const int r = box.right - 3, b = box.bottom - 3;
        dc.polygon({{r, b}, {r - k, b}, {r, b - k}}, 0x83417A, 0x83417A);
    }
    if (inst.m_bypass) {
        // Input i is paired with output i; surplus ports on the longer side get no line.
        const size_t pairs = std::min(inst.m_inputs.size(), inst.m_outputs.size());
        const int gap = static_cast<int>(2 * zoom);
        for (size_t i = 0; i < pairs; ++i) {
            const CChannel& in = *inst.m_inputs[i];
            const CChannel& out = *inst.m_outputs[i];
            GraphPoint from = out.PortCentre(), to = in.PortCentre();
            // Between the two ports' names, which would be struck through; a line with no room
            // there joins the ports and the names are written over it.
            const int left = in.m_name.empty() || inst.m_expanded
                                 ? to.x
                                 : in.m_port.screen.right + 2 * gap + dc.textWidth(in.m_name, gDrawing.portLarge);
            const int right = out.m_name.empty() || inst.m_expanded
                                  ? from.x
                                  : out.m_port.screen.left - 2 * gap - dc.textWidth(out.m_name, gDrawing.portLarge);
            if (left < right) {
                from.x = right;
                to.x = left;
            }
            dc.polyline({{from.x, from.y}, {to.x, to.y}}, gDrawing.wirePens[0].color, gDrawing.wirePens[0].width);
        }
    }

    // The colour index picks brush, outline and text colour, but the connection state can override
    // the brush: 2 when unconnected, 3 when a wire is in a state other than normal.
    auto drawPort = [&](const CChannel& port) {
        const size_t index = static_cast<size_t>(std::clamp(port.m_colorIndex, 0, 1));
        COLORREF brush = gDrawing.portBrushes[index];
        if (port.m_direction == CChannel::kInput) {
            if (!port.m_sourceChannel) brush = gDrawing.portBrushes[2];
            else if (port.m_wireState != 0)
                brush = gDrawing.portBrushes[3];
        } else if (port.m_connectedInputs.empty()) {
            brush = gDrawing.portBrushes[2];
        } else if (std::any_of(port.m_connectedInputs.begin(), port.m_connectedInputs.end(),
                               [](const CChannel* in) { return in->m_wireState != 0; })) {
            brush = gDrawing.portBrushes[3];
        }
        const mfc::Rect square = rect(port.m_port.screen);
        dc.ellipse(square, brush, gDrawing.portPens[index].color, gDrawing.portPens[index].width);
        if (port.m_name.empty() || inst.m_expanded) return;
        const int y = square.top - static_cast<int>(3 * zoom);
        if (port.m_direction == CChannel::kInput) {
            dc.textOut(square.right + static_cast<int>(2 * zoom), y, port.m_name, gDrawing.textColors[index],
                       gDrawing.portLarge);
        } else {
            // Output names sit left of the port, so the width is needed to find where the text
            // starts.
            const int width = dc.textWidth(port.m_name, gDrawing.portLarge);
            dc.textOut(square.left - static_cast<int>(2 * zoom) - width, y, port.m_name, gDrawing.textColors[index],
                       gDrawing.portLarge);
        }
    };
    for (auto& input : inst.m_inputs) drawPort(*input);
    for (auto& output : inst.m_outputs) drawPort(*output);

    const mfc::Rect label = rect(inst.m_label.screen);
    dc.fillSolidRect(label, gDrawing.baseColors[type]);
    dc.drawEdge(label, inst.m_labelPressed);
    const COLORREF textColor = (inst.m_stateFlags & kOnRsmxPath) && !inst.Parent() ? 0x000000 : 0xFFFFFF;
    const mfc::Font* font = &gDrawing.labelLarge;
    int width = dc.textWidth(inst.m_name, *font);
    // Falls back to the small font when the name is too wide. If it still does not fit, the
    // centring offset turns negative and the text overhangs both sides equally: a width of 120 in
    // a label of 100 starts 10 pixels left of it.
    if (width > label.width()) {
        font = &gDrawing.labelSmall;
        width = dc.textWidth(inst.m_name, *font);
    }
    dc.textOut(label.left + (label.width() - width) / 2, label.top + 2, inst.m_name, textColor, *font);
}

// ---- off-screen paint and the meter ---------------------------------------------------------

CMemDC1::CMemDC1(mfc::DC& paint) : paint_(paint) {
    // When printing, memory_ stays null, so dc() returns the paint context itself and the
    // destructor copies nothing.
    if (!paint.isPrinting()) memory_ = mfc::MemoryDC::create(paint.clipBox());
}

// The copy happens here, so the paint context must outlive this object.
CMemDC1::~CMemDC1() {
    if (memory_) memory_->copyTo(paint_);
}

int MeterLitBars(double level) {
    // Far outside the scale the meter is simply empty or full.
    const int n = static_cast<int>(std::lround(std::clamp(level, -1000.0, 1000.0)));
    // Below zero each bar covers 2 dB: -24 gives -12 + 30 = 18 bars, while +12 gives 42. Division
    // truncates toward zero, so -1 lights 30 bars, the same as 0.
    const int lit = n >= 0 ? n + 30 : n / 2 + 30;
    return std::clamp(lit, 0, 50);
}

void DrawLevelMeter(mfc::DC& dc, int x, int y, double level) {
    const mfc::Font font{"Arial", 13};
    dc.fillSolidRect({x + 15, y, x + 155, y + 30}, 0x787822);
    dc.fillSolidRect({x + 27, y + 2, x + 130, y + 15}, 0x000000);
    const int n = static_cast<int>(std::lround(std::clamp(level, -1000.0, 1000.0)));
    const int lit = MeterLitBars(level);
    for (int i = 0; i < 50; ++i) {
        COLORREF color = 0x505050;
        // Colour references keep red in the low byte, so these are green, yellow and red. The
        // colour depends on the bar's position, not on the level.
        if (i < lit) color = i <= 30 ? 0x00FF00 : i <= 43 ? 0x00FFFF : 0x0000FF;
        dc.polyline({{x + 28 + 2 * i, y + 3}, {x + 28 + 2 * i, y + 14}}, color, 1);
    }
    dc.textOut(x + 18, y + 17, "dB", 0xFFFFFF, font);
    dc.textOut(x + 57, y + 17, "-24", 0xFFFFFF, font);
    dc.textOut(x + 86, y + 17, "0", 0xFFFFFF, font);
    dc.textOut(x + 101, y + 17, "+12", 0xFFFFFF, font);
    // Each tick stands at 28 + 2 * bars for its label: 18 bars give 64, 30 give 88 and 42 give
    // 112. Changing the scale in MeterLitBars means moving these and the texts above.
    for (int tick : {64, 88, 112}) dc.polyline({{x + tick, y + 16}, {x + tick, y + 18}}, 0x000000, 1);
    char value[16];
    // The clamp on n keeps the text to five characters at most, "-1000", well within the buffer.
    std::snprintf(value, sizeof value, "%3d", n);
    const COLORREF valueColor = n <= 0 ? 0x00FF00 : n <= 12 ? 0x00FFFF : 0x0000FF;
    dc.textOut(x + 132, y + 3, value, valueColor, font);
}

void PaintCanvas(mfc::DC& dc, const CanvasPaint& paint, CInstanceList* list) {
    const mfc::Rect canvas{0, 0, static_cast<int>(5000 * paint.zoom), static_cast<int>(3000 * paint.zoom)};
    if (!dc.isPrinting()) {
        dc.fillSolidRect(canvas, paint.background);
        dc.drawEdge(canvas, true);
    }
    if (list) Draw(*list, paint.zoom, dc, nullptr);
    // The exclusive or inverts each colour channel, so a black background gets a white band.
    if (paint.rubberBand) dc.frameRect(paint.band, paint.background ^ 0xFFFFFF, 1, true);
    if (paint.meterActive) DrawLevelMeter(dc, paint.meterX, paint.meterY, paint.meterLevel);
    if (paint.dragLine) {
        // Read after the graph is drawn because Draw is what fills the pens. With a null list the
        // pen is whatever an earlier paint left, or initially black and one pixel wide.
        const auto& pen = gDrawing.wirePens[3];
        dc.polyline({{paint.dragFromX, paint.dragFromY}, {paint.dragToX, paint.dragToY}}, pen.color, pen.width);
    }
}

}  // namespace dov
