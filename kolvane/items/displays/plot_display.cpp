// The Plot kind: state, mapping, layout, frame, sweeps, automatic range and the plug-in services.
#include "kolvane/items/displays/plot_display.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "kolvane/items/displays/display_base.h"
#include "kolvane/items/displays/dump_display.h"
#include "kolvane/items/displays/items_state.h"
#include "kolvane/items/model/display_value.h"
#include "kolvane/items/model/value_text.h"
#include "platform/kit/app.h"
#include "platform/kit/window.h"

namespace kolv {

namespace PlotDisplay {
namespace {

// Draws an item's value as a curve. create hangs a PlotState on the record, with parallel arrays
// of data points and their screen positions. layout derives scale and origin from the range and
// the rectangle, and toScreen applies them. A single value fills one slot per update and wraps at
// the end of the sweep, while an integer array refills the slots at once; both adjust an automatic
// range on the third sweep and then lay out again. A plug-in is asked before the curve is drawn,
// and the standard drawing runs only when the answer is APP_NOT_HANDLED.
constexpr double kScreenLimit = 32000.0;

// A screen coordinate from a double: non-finite and far values stay off the drawing.
std::int16_t screen(double v) {
    // std::clamp hands NaN back unchanged and casting it is undefined, so it is sorted out first;
    // infinities are left to the clamp.
    if (std::isnan(v)) return static_cast<std::int16_t>(-kScreenLimit);
    // 32000 lies below the 32767 a 16-bit coordinate holds, so the one-pixel steps layout adds to
    // a result still fit.
    return static_cast<std::int16_t>(std::clamp(v, -kScreenLimit, kScreenLimit));
}

// (int) of a double, kept within the screen range.
int truncated(double v) { return screen(std::trunc(v)); }

// A logarithm to the chosen base is log(x) divided by this: for 1000 and base 10, 6.908 / 2.303 =
// 3. Any code other than those for 10 and e counts as base 2.
double logDivisor(std::uint32_t flags) {
    switch (flags & PLOT_LOG_BASE_MASK) {
        case PLOT_LOG_BASE_10: return std::log(10.0);
        case PLOT_LOG_BASE_E: return 1.0;
        default: return std::log(2.0);
    }
}

// Must pick the same base as logDivisor for the same flags, because ticks() finds its first power
// with one and steps on with the other.
double logBase(std::uint32_t flags) {
    switch (flags & PLOT_LOG_BASE_MASK) {
        case PLOT_LOG_BASE_10: return 10.0;
        case PLOT_LOG_BASE_E: return std::exp(1.0);
        default: return 2.0;
    }
}

bool hasPlugin(const WatchRecord* record) { return record->display.plotPlugin != nullptr; }

std::int16_t ask(WatchRecord* record, std::uint32_t code, kit::Drawable* drawable) {
    // A missing sender or plug-in gives the same answer as a plug-in that declines, so callers
    // need one test before they fall back to the standard drawing.
    if (itemsState().plotPluginSender == nullptr || !hasPlugin(record)) return APP_NOT_HANDLED;
    return itemsState().plotPluginSender(record, code, drawable);
}

// Equal limits are the mark of an automatic range, so a fixed range of zero width cannot be asked
// for. The range in use is then yMin to yMax of the state.
bool autoRange(const WatchRecord* record) { return record->display.minimum == record->display.maximum; }

// Style 0 comes out solid here too; the drawing code tests for 0 itself and leaves the lines out,
// so the pen then serves the symbols alone.
kit::PenPattern patternOf(std::int16_t lineStyle) {
    switch (lineStyle) {
        case 2: return kit::PenPattern::dashed;
        case 3: return kit::PenPattern::dotted;
        default: return kit::PenPattern::solid;
    }
}

// The colour a point's colour word stands for.
kit::Color pointColor(std::uint32_t color, kit::Color fallback) {
    // The default words have to be tested before the mask below takes off the high byte, after
    // which they could not be told from ordinary colours.
    if (color == PLOT_COLOR_DEFAULT || color == PLOT_COLOR_DEFAULT2) return fallback;
    return color & 0x00FFFFFFu;
}

// The trace colour for the slots: white when highlighted and the trace is black.
kit::Color slotColor(const PlotState* s, std::uint32_t color, bool highlighted) {
    kit::Color c = pointColor(color, s->color);
    // The highlighted background is black, and a black trace would vanish on it.
    if (highlighted && kit::rgbOf(c) == 0) c = kit::colors::white;
    return c;
}

kit::Color background(bool highlighted) { return highlighted ? kit::colors::black : itemsState().displayBackground; }

// The room the horizontal axis's labels take below it: their baseline is 16 pixels lower, their
// font "courier" 9.
int xLabelRoom() {
    const kit::App* app = kit::App::current();
    const kit::Window* task = app != nullptr ? app->taskWindow() : nullptr;
    const int descent = task != nullptr ? task->fontMetrics(kit::Font{"courier", 9, kit::fontstyle::plain}).descent : 3;
    // With the fallback descent of 3 this is 16 + 3 + 1 = 20 pixels. drawFrame sets the label
    // baseline 16 pixels below the axis as well, so the two numbers must change together.
    return 16 + descent + 1;
}

// The plot area as a clip: from labelIndent, below the name line, to the rectangle's far edges.
kit::Rect areaRect(const kit::Rect* rect, const WatchRecord* record) {
    const DisplayPart& d = record->display;
    // With the name shown, the area starts one line lower, so that clearing and redrawing the
    // curve leaves the name line alone.
    const int top = rect->top + (d.nameShown != 0 ? d.lineHeight : 0);
    return kit::Rect::make(kit::Top{top}, kit::Left{rect->left + d.labelIndent}, kit::Bottom{rect->bottom},
                           kit::Right{rect->right});
}

// Saves the clip and sets the given one intersected with it; restores on destruction.
class ClipScope {
public:
    // saved_ keeps the clip as it was set, which may be none, while the new one is cut with the
    // effective clip. A scope can therefore only shrink the drawing area, never let it grow past
    // what the caller allowed.
    ClipScope(kit::Drawable* d, const kit::Rect& area) : d_(d), saved_(d->clip()) {
        clip_ = area.intersected(d->effectiveClip());
        d->setClip(clip_);
    }
    ~ClipScope() { d_->setClip(saved_); }
    // A copy would restore the clip a second time, at the wrong moment.
    ClipScope(const ClipScope&) = delete;
    ClipScope& operator=(const ClipScope&) = delete;
    bool empty() const { return clip_.isEmpty(); }
    const kit::Rect& rect() const { return clip_; }

private:
    kit::Drawable* d_;
    std::optional<kit::Rect> saved_;
    kit::Rect clip_;
};

// Puts the tools back on each way out of a drawing function, early returns included, so the code
// after it may change them freely.
class ToolScope {
public:
    explicit ToolScope(kit::Drawable* d) : d_(d), saved_(d->tools()) {}
    ~ToolScope() { d_->setTools(saved_); }
    ToolScope(const ToolScope&) = delete;
    ToolScope& operator=(const ToolScope&) = delete;

private:
    kit::Drawable* d_;
    kit::DrawTools saved_;
};

void setPen(kit::Drawable* d, kit::Color color, std::int16_t lineStyle) {
    d->setPen(kit::Pen{1, patternOf(lineStyle), color});
}

// Leaves its pen and brush set, so callers hold a ToolScope around it. The hollow pen keeps
// drawRect from adding an outline to the filled area.
void fillArea(kit::Drawable* d, const kit::Rect& r, kit::Color color) {
    if (r.isEmpty()) return;
    d->setPen(kit::Pen{1, kit::PenPattern::hollow, color});
    d->setBrush(kit::Brush{kit::BrushPattern::solid, color});
    d->drawRect(r);
}

// The data clip of the drawing services: between the ends of the axes.
kit::Rect dataClip(const PlotState* s, const WatchRecord* record) {
    const int left = std::max<int>(s->areaLeft, record->display.labelIndent);
    return kit::Rect::make(kit::Top{s->areaTop}, kit::Left{left}, kit::Bottom{s->areaBottom + 1},
                           kit::Right{s->areaRight});
}

// Has to run after a change of scale, origin or slot count, or the stored positions still follow
// the old mapping. The loop includes pointCount itself because the arrays hold one slot more than
// the count.
void recomputePositions(PlotState* s) {
    if (s->points == nullptr) return;
    for (std::int32_t i = 0; i <= s->pointCount; ++i) toScreen(s, s->points[i].x, s->points[i].y, &s->positions[i]);
}

// The sweep's extremes start over: nothing seen yet.
void resetSeen(PlotState* s, const WatchRecord* record) {
    // The two start crossed over, the minimum at the type's highest value and the maximum at its
    // lowest, so that the first value replaces both.
    s->seenMin = DisplayValue::typeMaximum(record);
    s->seenMax = DisplayValue::typeMinimum(record);
}

// The automatic range's bound rules; true when a bound changed.
bool adjustRange(PlotState* s, bool widenNarrow) {
    const double oldMin = s->yMin, oldMax = s->yMax;
    // Taken before either bound moves, so both ends are judged by the same span. A bound is pulled
    // in only when more than a fifth of it lies idle: with 0 to 100, a lowest value of 15 changes
    // nothing, while 30 moves yMin to 30.
    const double span = s->yMax - s->yMin;
    // An overshoot is doubled to leave room for more: with yMin 0 and a lowest value of -10 the
    // new bound is -10 - 10 = -20. A value equal to the bound leaves it where it is.
    if (s->seenMin <= s->yMin) s->yMin = s->seenMin - (s->yMin - s->seenMin);
    else if (s->seenMin - s->yMin > 0.2 * span)
        s->yMin = s->seenMin;
    // The upper end mirrors this: yMax 100 and a highest value of 110 give 120.
    if (s->yMax <= s->seenMax) s->yMax = s->seenMax + (s->seenMax - s->yMax);
    else if (s->yMax - s->seenMax > 0.2 * span)
        s->yMax = s->seenMax;
    // Not above rather than below: a constant value leaves both ends equal, which must widen too.
    if (widenNarrow && s->yMax <= s->yMin + std::fabs(s->yMin) * 0.001) {
        // A share of zero is still zero, so 0 to 0 needs a fixed width. Other values take 0.1
        // percent of their size: 500 to 500 becomes 499.5 to 500.5.
        if (s->yMin == 0 && s->yMax == 0) {
            s->yMin = -0.001;
            s->yMax = 0.001;
        } else {
            // Widened by their size either way, so that a negative range does not turn over.
            s->yMax += std::fabs(s->yMax) * 0.001;
            s->yMin -= std::fabs(s->yMin) * 0.001;
        }
    }
    // Compared with the bounds saved on entry, since more than one step may have moved them. The
    // callers lay out again only on true.
    return s->yMin != oldMin || s->yMax != oldMax;
}

bool isPlottedKind(const WatchRecord* record) {
    const std::uint32_t k = valueKind(record->item.valueFormat);
    return k == VALUE_KIND_INTEGER || k == VALUE_KIND_ENUMERATION || k == VALUE_KIND_DOUBLE;
}

double elementValue(const WatchRecord* record, std::int32_t index) {
    if (valueKind(record->item.valueFormat) == VALUE_KIND_DOUBLE) return DisplayValue::getDouble(record, index);
    // A double holds whole numbers exactly up to 2^53; larger ones are rounded, which matters
    // little at screen resolution.
    return static_cast<double>(DisplayValue::getInt64(record, index));
}

// Tick values of an axis: five linear ones, or the powers of the base below the end.
std::vector<double> ticks(double lo, double hi, bool logarithmic, std::uint32_t flags) {
    std::vector<double> out;
    if (!logarithmic) {
        // Both ends get a tick: 0 to 100 gives 0, 25, 50, 75 and 100.
        for (int i = 0; i < 5; ++i) out.push_back(lo + i * (hi - lo) * 0.25);
        return out;
    }
    const double b = logBase(flags);
    // Starts at the power at or below lo: for base 10 and lo 50, floor(1.69) = 1 gives 10. A lo of
    // zero or less has no logarithm and starts three powers below 1, at 0.001 for base 10.
    double t = lo <= 0 ? std::pow(b, -3) : std::pow(b, std::floor(std::log(lo) / logDivisor(flags)));
    // hi itself gets no tick, unlike on a linear axis: 50 to 5000 gives 10, 100 and 1000. The
    // count and the finite test end the loop when hi is out of reach.
    for (int n = 0; n < 2000 && std::isfinite(t) && t < hi; ++n, t *= b) out.push_back(t);
    return out;
}

// The lines through positions first..last: one line, or one polyline for more.
void drawRun(kit::Drawable* d, const kit::Point* positions, std::int32_t first, std::int32_t last) {
    if (last - first == 1) {
        d->drawLine(positions[first], positions[last]);
    } else if (last - first > 1) {
        // last is part of the run, hence the + 1 for the end of the range. A run of a single
        // position draws nothing.
        d->drawPolyline(std::vector<kit::Point>(positions + first, positions + last + 1));
    }
}

}  // namespace

// Gives null for a null record, for no state and for a state whose tag is not the plot's, so a
// single null test is enough for the functions below.
PlotState* stateOf(const WatchRecord* record) {
    if (record == nullptr) return nullptr;
    auto* s = static_cast<PlotState*>(record->display.displayState);
    return s != nullptr && s->tag == kStatePlot ? s : nullptr;
}

void destroyState(void* state) {
    auto* s = static_cast<PlotState*>(state);
    if (s == nullptr) return;
    // The blocks come from calloc and go back through free. It accepts null, which both arrays are
    // after a failed setPointCount.
    std::free(s->points);
    std::free(s->positions);
    std::free(s);
}

// Maps a data point to pixels. Rows grow downwards, so the vertical part is subtracted: scaleY 2,
// originY 200 and y 10 give 200 - 20 = 180. The position is written for points outside the range
// as well; the result only tells whether the point lies within it, ends included.
bool toScreen(const PlotState* s, double x, double y, kit::Point* out) {
    const double d = logDivisor(s->flags);
    double h;
    // Zero and negative values have no logarithm. They go to the far left here and to the far
    // bottom for y, where the clip hides them.
    if ((s->flags & PLOT_X_LOG) != 0 && x <= 0) h = -kScreenLimit;
    else {
        const double X = (s->flags & PLOT_X_LOG) != 0 ? std::log(x) / d : x;
        h = std::floor(s->scaleX * X + 0.5) + s->originX;
    }
    double v;
    if ((s->flags & PLOT_Y_LOG) != 0 && y <= 0) v = kScreenLimit;
    else {
        const double Y = (s->flags & PLOT_Y_LOG) != 0 ? std::log(y) / d : y;
        v = s->originY - std::floor(s->scaleY * Y + 0.5);
    }
    // kit::Point takes the vertical coordinate first.
    if (out != nullptr) *out = kit::Point{screen(v), screen(h)};
    return s->xMin <= x && x <= s->xMax && s->yMin <= y && y <= s->yMax;
}

ErrorCode setPointCount(WatchRecord* record, std::int32_t count) {
    PlotState* s = stateOf(record);
    if (s == nullptr) return ERR_INVALID_PARAMETER;
    // A count the slots cannot hold leaves them as they are.
    if (count < 1 || count > kPlotMaxSlots) return ERR_INVALID_PARAMETER;
    // plotPoints has only 16 bits, so it is capped at 32767, while pointCount in the state keeps
    // the full number.
    record->display.plotPoints = static_cast<std::int16_t>(std::min<std::int32_t>(count, 32767));
    // An unchanged count keeps the arrays, and with them the values already plotted.
    if (s->pointCount == count && s->points != nullptr) return ERR_NONE;
    std::free(s->points);
    std::free(s->positions);
    s->points = static_cast<PlotPoint*>(std::calloc(static_cast<std::size_t>(count) + 1, sizeof(PlotPoint)));
    s->positions = static_cast<kit::Point*>(std::calloc(static_cast<std::size_t>(count) + 1, sizeof(kit::Point)));
    // One of the two may have succeeded. Both are released and the count goes to 0, so that later
    // drawing finds a plot without slots instead of half a pair.
    if (s->points == nullptr || s->positions == nullptr) {
        std::free(s->points);
        std::free(s->positions);
        s->points = nullptr;
        s->positions = nullptr;
        s->pointCount = 0;
        return ERR_OUT_OF_MEMORY;
    }
    for (std::int32_t i = 0; i <= count; ++i) {
        // Spreads the slots evenly and puts the extra one on xMax: 0 to 4 with 4 slots gives 0, 1,
        // 2, 3 and, for the extra one, 4. The y values start at 0 from calloc.
        s->points[i].x = s->xMin + i * (s->xMax - s->xMin) / count;
        s->points[i].color = PLOT_COLOR_DEFAULT;
    }
    s->pointCount = count;
    // The sweep's place must stay inside the smaller arrays.
    if (s->lastIndex >= count) s->lastIndex = count - 1;
    recomputePositions(s);
    return ERR_NONE;
}

ErrorCode create(WatchRecord* record, const DisplayWindow* /*window*/) {
    if (record == nullptr) return ERR_INVALID_PARAMETER;
    DisplayPart& d = record->display;
    // layout takes the absolute value, so in the list the plot is five lines high, less its
    // margins.
    d.nLines = -5;
    // Limits given the wrong way round are turned. Equal ones stay equal, since they ask for the
    // automatic range.
    if (d.maximum < d.minimum) std::swap(d.minimum, d.maximum);
    // The zeroed memory is relied on: flags start empty, and points stays null until setPointCount
    // runs, which the end of this function tests.
    auto* s = static_cast<PlotState*>(std::calloc(1, sizeof(PlotState)));
    if (s == nullptr) return ERR_OUT_OF_MEMORY;
    s->tag = kStatePlot;
    const ItemRecord& item = record->item;
    std::int32_t slots;
    if (valueKind(item.valueFormat) == VALUE_KIND_INTEGER && (item.valueFormat & VF_ARRAY) != 0 &&
        item.fromField < item.toField) {
        // Counts in 64 bits, because a range over all 32-bit indexes would wrap to 0 with the + 1.
        // Fields 2 to 9 give 8 slots.
        const std::uint64_t n = static_cast<std::uint64_t>(item.toField) - item.fromField + 1;
        slots = static_cast<std::int32_t>(std::min<std::uint64_t>(n, kPlotMaxSlots));
        s->arrayPlot = 1;
    } else {
        d.plotPoints = std::clamp<std::int16_t>(d.plotPoints, 3, 4096);
        slots = d.plotPoints;
    }
    s->color = d.colorIsDefault != 0 ? kit::colors::black : d.color;
    // -1 stands for no value yet: newValue raises it to 0 before the first use, and drawPoints
    // returns while it lasts.
    s->lastIndex = -1;
    if (autoRange(record)) {
        // An automatic range begins with all that the type can hold, and adjustRange narrows it
        // once values have been seen.
        s->yMax = DisplayValue::typeMaximum(record);
        s->yMin = DisplayValue::typeMinimum(record);
    } else {
        s->yMin = d.minimum;
        s->yMax = d.maximum;
    }
    s->xMin = 0;
    s->xMax = slots;
    // Crossed over as in resetSeen, so that the first value sets both.
    s->seenMax = s->yMin;
    s->seenMin = s->yMax;
    s->symbol = 0;
    s->lineStyle = 1;
    // With this flag the first value opens a sweep and the first frame fills its background.
    s->drawFlags = kPlotClearFirst;
    s->plotRect = kit::Rect{0, 0, 1, 1};
    s->areaLeft = 0;
    s->areaRight = 1;
    s->areaBottom = 0;
    s->areaTop = 1;
    s->current.color = PLOT_COLOR_DEFAULT;
    // The state must hang on the record before the plug-in is asked, because the message carries
    // only the record and stateOf finds the state through it.
    d.displayState = s;
    setStateTag(record, kStatePlot);
    if (hasPlugin(record)) {
        ask(record, APPMSG_PLOT_SETUP, nullptr);
        // The set-up may have switched to a logarithmic axis, which cannot start at zero or below.
        if ((s->flags & PLOT_Y_LOG) != 0 && s->yMin <= 0) s->yMin = 0.001;
    }
    // Set-up may already have made the slots; calling setPointCount again would replace the count
    // chosen there.
    if (s->points == nullptr) return setPointCount(record, slots);
    return ERR_NONE;
}

std::int32_t layout(kit::Drawable* drawable, const kit::Rect* rect, WatchRecord* record) {
    PlotState* s = stateOf(record);
    if (s == nullptr || rect == nullptr) return 0;
    // An empty rectangle is only remembered; scale, origin and positions keep their last values.
    if (rect->isEmpty()) {
        s->plotRect = *rect;
        return 16;
    }
    const DisplayPart& d = record->display;
    const bool xLog = (s->flags & PLOT_X_LOG) != 0, yLog = (s->flags & PLOT_Y_LOG) != 0;
    double y0 = d.minimum, y1 = d.maximum;
    if (y0 == y1) {
        // An automatic range gets 5 percent of room at each end: 0 to 100 is laid out as -5 to
        // 105. Fixed limits are used as they are.
        const double m = (s->yMax - s->yMin) * 0.05;
        y0 = s->yMin - m;
        y1 = s->yMax + m;
        // The margin can push the lower end of a logarithmic axis to zero or below.
        if (yLog && y0 <= 0) y0 = 0.001;
    }
    int topMargin, height;
    if (d.inListLayout == 0) {
        if (d.nameShown == 0) {
            topMargin = 6;
            // Six pixels stay free above and below: a height of 100 leaves 88 for the curve.
            height = rect->height() - 12;
        } else {
            topMargin = d.lineHeight;
            height = rect->height() - d.lineHeight - 8;
        }
    } else {
        topMargin = d.lineHeight + 2;
        // With a line height of 14 this gives 5 * 14 - 11 = 59 pixels, or 50 for a plug-in.
        height = std::abs(d.nLines) * d.lineHeight - (hasPlugin(record) ? 20 : 11);
    }
    // The labels of the horizontal axis go below it: the area ends high enough for them to stay
    // inside the item.
    if ((s->flags & PLOT_X_LABELS) != 0) {
        const int room = rect->bottom - xLabelRoom() - (rect->top + topMargin);
        // At least one pixel remains, since a negative height would turn the curve upside down.
        if (height > room) height = std::max(room, 1);
    }
    double x0 = s->xMin, x1 = s->xMax;
    if (xLog) {
        if (x0 < 0) x0 = 0;
        if (s->xMax < 0) x1 = 0;
    }
    if (yLog) {
        if (y0 < 0) y0 = 0;
        if (s->yMax < 0) y1 = 0;
    }
    // Equal ends would leave a width of zero to divide by. Multiplying does not help at 0, so that
    // case takes the slot count as its width.
    if (x0 == x1) {
        if (x0 == 0) {
            x1 = s->pointCount;
        } else {
            x0 *= 0.999;
            x1 = x0 * 1.001;
        }
    }
    if (y0 == y1) {
        if (y0 == 0) {
            // Here too a factor would change nothing at 0, so a fixed width stands in.
            y0 = -0.05;
            y1 = 0.05;
        } else {
            y0 *= 0.999;
            y1 *= 1.001;
        }
    }
    const double dv = logDivisor(s->flags);
    // The ends are scaled by their logarithms, as toScreen does with the points. An end at 0 has
    // none and takes -0.001, just below the logarithm of 1.
    const double X0 = xLog ? (x0 > 0 ? std::log(x0) / dv : -0.001) : x0;
    const double X1 = xLog ? (x1 > 0 ? std::log(x1) / dv : -0.001) : x1;
    const double Y0 = yLog ? (y0 > 0 ? std::log(y0) / dv : -0.001) : y0;
    const double Y1 = yLog ? (y1 > 0 ? std::log(y1) / dv : -0.001) : y1;
    // Equal or turned ends map everything onto the origin rather than to infinity.
    s->scaleY = height / (Y1 - Y0);
    if (!std::isfinite(s->scaleY)) s->scaleY = 0;
    // originY is the row of value 0 and may lie outside the item. With top 0, margin 6, height 88
    // and a range of 50 to 100, scaleY is 1.76 and originY 88 + 88 + 6 = 182, so 50 lands on row
    // 94 and 100 on row 6.
    s->originY = rect->top + truncated(s->scaleY * Y0) + height + topMargin;
    // 100 pixels on the left are kept for the range labels and 20 stay free on the right: an item
    // 420 wide leaves 300 for the curve.
    s->scaleX = (rect->width() - 120) / (X1 - X0);
    if (!std::isfinite(s->scaleX)) s->scaleX = 0;
    s->originX = rect->left - truncated(s->scaleX * X0) + 100;
    // The horizontal axis lies at value 0 when the range includes it. Otherwise it keeps to the
    // end nearest to 0, one pixel inside: the top for a negative range, the bottom for a positive
    // one.
    if (Y1 < 0) s->xAxisY = screen(truncated(s->originY - s->scaleY * Y1) + 1);
    else if (Y0 > 0)
        s->xAxisY = screen(truncated(s->originY - s->scaleY * Y0) - 1);
    else
        s->xAxisY = screen(truncated(s->originY));
    kit::Point low, high;
    // toScreen reads the scales and origins from the state, so the corners of the area can be
    // taken only after those are set.
    toScreen(s, x0, y0, &low);
    toScreen(s, x1, y1, &high);
    // The same rule for the vertical axis: the right end for negative values, the left end for
    // positive ones.
    if (X1 < 0) s->yAxisX = static_cast<std::int16_t>(high.h - 1);
    else if (X0 > 0)
        s->yAxisX = static_cast<std::int16_t>(low.h + 1);
    else
        s->yAxisX = screen(truncated(s->originX));
    s->areaLeft = low.h;
    s->areaBottom = low.v;
    s->areaRight = high.h;
    s->areaTop = high.v;
    if (s->pointCount > 1 && s->points != nullptr) {
        // Wipes the old curve by drawing it again in the background colour. That works only while
        // positions and plotRect still hold the old layout, so it comes before both are replaced.
        // A pending clear makes it needless.
        if ((s->drawFlags & kPlotClearFirst) == 0 && drawable != nullptr && s->lastIndex != -1) {
            ToolScope tools(drawable);
            ClipScope clip(drawable, s->plotRect);
            setPen(drawable, itemsState().displayBackground, s->lineStyle);
            for (std::int32_t i = 0; i < s->pointCount; ++i) {
                drawSymbol(drawable, s->points[i].symbol, s->positions[i]);
                if (s->lineStyle != 0 && i + 1 < s->pointCount)
                    drawable->drawLine(s->positions[i], s->positions[i + 1]);
            }
        }
        // newValue and newArray pass plotRect itself as rect, and the assignment then changes
        // nothing.
        s->plotRect = *rect;
        recomputePositions(s);
    }
    // What is on the screen no longer fits the new scale, so the next drawFrame fills the area
    // first. The flag also makes newValue start again at slot 0.
    s->drawFlags |= kPlotClearFirst;
    return 16;
}

void drawSymbol(kit::Drawable* d, std::int16_t symbol, kit::Point at) {
    const int h = at.h, v = at.v;
    // Takes h before v, the reverse of kit::Point's own order, and keeps both within 16 bits.
    auto p = [](int ph, int pv) { return kit::Point{kit::Rect::clamp16(pv), kit::Rect::clamp16(ph)}; };
    auto box = [&](int l, int t, int r, int b) {
        return kit::Rect::make(kit::Top{t}, kit::Left{l}, kit::Bottom{b}, kit::Right{r});
    };
    switch (symbol) {
        case PLOT_SYMBOL_DOT: d->drawLine(p(h, v), p(h + 1, v)); break;
        case PLOT_SYMBOL_CIRCLE: {
            // The brush is made hollow so that the shape does not cover the curve, then put back,
            // since callers draw on with the same tools.
            const kit::Brush saved = d->tools().brush;
            d->setBrush(kit::Brush{kit::BrushPattern::hollow, saved.color});
            d->drawOval(box(h - 2, v - 2, h + 2, v + 2));
            d->setBrush(saved);
            break;
        }
        case PLOT_SYMBOL_X:
            d->drawLine(p(h - 2, v - 2), p(h + 3, v + 3));
            d->drawLine(p(h - 2, v + 2), p(h + 3, v - 3));
            break;
        case PLOT_SYMBOL_CROSS:
            d->drawLine(p(h - 2, v), p(h + 2, v));
            d->drawLine(p(h, v - 2), p(h, v + 2));
            break;
        case PLOT_SYMBOL_SQUARE: {
            const kit::Brush saved = d->tools().brush;
            d->setBrush(kit::Brush{kit::BrushPattern::hollow, saved.color});
            d->drawRect(box(h - 2, v - 2, h + 2, v + 2));
            d->setBrush(saved);
            break;
        }
        default: break;
    }
}

void drawFrame(kit::Drawable* drawable, const kit::Rect* rect, WatchRecord* record, bool highlighted) {
    PlotState* s = stateOf(record);
    if (s == nullptr || drawable == nullptr || rect == nullptr) return;
    ToolScope tools(drawable);
    ClipScope clip(drawable, areaRect(rect, record));
    // Returns before the clear flag is taken off, so an item that is out of sight now still gets
    // its background filled when it comes into view.
    if (clip.empty()) return;
    const kit::Color bg = background(highlighted);
    if ((s->drawFlags & kPlotClearFirst) != 0) {
        fillArea(drawable, clip.rect(), bg);
        // Cleared once filled: later frames draw over what is there until layout or a new sweep
        // sets the flag again.
        s->drawFlags &= static_cast<std::uint16_t>(~kPlotClearFirst);
    }
    const kit::Color ink = highlighted ? kit::colors::white : kit::colors::black;
    drawable->setPen(kit::Pen{1, kit::PenPattern::solid, ink});
    drawable->drawLine(kit::Point{s->xAxisY, s->areaLeft}, kit::Point{s->xAxisY, s->areaRight});
    drawable->drawLine(kit::Point{s->areaBottom, s->yAxisX}, kit::Point{s->areaTop, s->yAxisX});
    const bool xLog = (s->flags & PLOT_X_LOG) != 0, yLog = (s->flags & PLOT_Y_LOG) != 0;
    const std::vector<double> xTicks = ticks(s->xMin, s->xMax, xLog, s->flags);
    for (double t : xTicks) {
        kit::Point at;
        // Only at.h is used; the y passed along just has to be one that a logarithmic axis can
        // map.
        toScreen(s, t, s->yMin > 0 || !yLog ? s->yMin : 1, &at);
        drawable->drawLine(kit::Point{kit::Rect::clamp16(s->xAxisY - 2), at.h},
                           kit::Point{kit::Rect::clamp16(s->xAxisY + 3), at.h});
    }
    for (double t : ticks(s->yMin, s->yMax, yLog, s->flags)) {
        kit::Point at;
        // Here only at.v counts, and x is the value that merely has to be mappable.
        toScreen(s, xLog ? std::max(s->xMin, 1.0) : s->xMin, t, &at);
        drawable->drawLine(kit::Point{at.v, kit::Rect::clamp16(s->yAxisX - 2)},
                           kit::Point{at.v, kit::Rect::clamp16(s->yAxisX + 3)});
    }
    // Range labels in the item's number format.
    const kit::Font small{"courier", 9, kit::fontstyle::plain};
    drawable->setFont(small);
    const kit::FontMetrics m = drawable->fontMetrics();
    const DisplayPart& d = record->display;
    // For an automatic range the labels give yMin and yMax themselves, without the margin that
    // layout adds.
    const double low = d.minimum == d.maximum ? s->yMin : d.minimum;
    const double high = d.minimum == d.maximum ? s->yMax : d.maximum;
    const kit::Color textColor = highlighted ? kit::colors::white : kit::colors::black;
    // Each label is centred on the height of its end, but kept inside the plot area, so that the
    // name line above does not cover the top one; the box of the text is returned.
    const int areaTop = areaRect(rect, record).top;
    auto label = [&](double value, int y) {
        // The fraction is dropped and the value held to 32 bits before the cast, which is
        // undefined beyond them: 12.7 is labelled 12, and 1e12 is labelled 2147483647.
        const std::int64_t whole =
            static_cast<std::int32_t>(std::clamp(std::trunc(value), -2147483648.0, 2147483647.0));
        std::string text = DumpDisplay::numberText(record, whole, d.numberFormat);
        // Padding would count towards the width and push the number away from the axis. A text of
        // blanks alone becomes empty.
        text.erase(0, text.find_first_not_of(' ') == std::string::npos ? text.size() : text.find_first_not_of(' '));
        const int width = drawable->textWidth(text);
        const int x = s->yAxisX - 4 - width;
        // The lower limit is applied first and the upper one last, so in an item too low for both
        // the label stays clear of the name line.
        const int baseline =
            std::max<int>(std::min<int>(y + m.ascent / 2, rect->bottom - m.descent), areaTop + m.ascent);
        // Follows the baseline after it was held inside, so that the boxes cleared next lie under
        // the text and not at the end's original height.
        y = baseline - m.ascent / 2;
        const int up = m.ascent - m.ascent / 2, down = m.descent + m.ascent / 2;
        fillArea(drawable,
                 kit::Rect::make(kit::Top{y - up}, kit::Left{rect->left + d.labelIndent - 1}, kit::Bottom{y + down},
                                 kit::Right{s->areaLeft}),
                 bg);
        // The vertical axis can stand well inside the area, and its labels with it, so the text's
        // own box is cleared besides the column on the left.
        fillArea(drawable,
                 kit::Rect::make(kit::Top{y - up}, kit::Left{x}, kit::Bottom{y + down}, kit::Right{x + width}), bg);
        drawable->setForeColor(textColor);
        drawable->setBackColor(bg);
        drawable->drawText(x, baseline, text);
        return kit::Rect::make(kit::Top{baseline - m.ascent}, kit::Left{x}, kit::Bottom{baseline + m.descent},
                               kit::Right{x + width});
    };
    // Both range labels come before the tick labels, which have to step aside from their boxes.
    const kit::Rect lowBox = label(low, s->areaBottom);
    const kit::Rect highBox = label(high, s->areaTop);
    if ((s->flags & PLOT_X_LABELS) != 0) {
        for (double t : xTicks) {
            char text[64];
            std::snprintf(text, sizeof text, "%1.1lf", t);
            kit::Point at;
            toScreen(s, t, s->yMin > 0 || !yLog ? s->yMin : 1, &at);
            const int width = drawable->textWidth(text);
            const int baseline = s->xAxisY + 16;
            int x = at.h - width / 2;
            // Centred on its tick, unless it would run into a range label at the vertical axis
            // ("0" beside "0.0" at the origin): it then starts right of the axis.
            const kit::Rect box = kit::Rect::make(kit::Top{baseline - m.ascent}, kit::Left{x},
                                                  kit::Bottom{baseline + m.descent}, kit::Right{x + width});
            // A negative inset enlarges the box, which keeps two pixels between the texts.
            if (box.intersects(lowBox.inset(-2)) || box.intersects(highBox.inset(-2))) x = std::max(x, s->yAxisX + 2);
            drawable->setForeColor(textColor);
            drawable->drawText(x, baseline, text);
        }
    }
}

void drawPoints(kit::Drawable* drawable, const kit::Rect* rect, WatchRecord* record, bool highlighted) {
    PlotState* s = stateOf(record);
    if (s == nullptr || drawable == nullptr || rect == nullptr || s->pointCount == 0 || s->points == nullptr ||
        s->lastIndex == -1)
        return;
    ToolScope tools(drawable);
    ClipScope clip(drawable, areaRect(rect, record));
    if ((s->drawFlags & kPlotOldSweep) != 0 && s->lastIndex < s->pointCount - 2) {
        setPen(drawable, record->display.inListLayout == 0 ? kit::colors::white : kit::colors::lightGray, s->lineStyle);
        // After a wrap the slots beyond lastIndex still hold the previous sweep. Starting one past
        // it leaves a gap between the new trace and the old: with lastIndex 10 the old one begins
        // at slot 11.
        const std::int32_t first = s->lastIndex + 1, last = s->pointCount - 2;
        if (s->lineStyle != 0) drawRun(drawable, s->positions, first, last);
        for (std::int32_t i = first; i <= last; ++i) drawSymbol(drawable, s->points[i].symbol, s->positions[i]);
    }
    // Segment a joins slots a and a + 1, so lastIndex 3 gives three segments and a single value
    // gives none.
    const std::int32_t segments = std::min(s->lastIndex, s->pointCount);
    for (std::int32_t a = 0; a < segments;) {
        // A run of slots of one colour is one polyline.
        std::int32_t b = a;
        while (b + 1 < segments && s->points[b + 1].color == s->points[a].color) ++b;
        setPen(drawable, slotColor(s, s->points[a].color, highlighted), s->lineStyle);
        // The run ends at b + 1 because a segment takes the colour of the slot it starts from.
        // With slots coloured red, red, blue, green, red covers 0 to 2 and blue 2 to 3.
        if (s->lineStyle != 0) drawRun(drawable, s->positions, a, b + 1);
        for (std::int32_t i = a; i <= b; ++i) drawSymbol(drawable, s->points[i].symbol, s->positions[i]);
        a = b + 1;
    }
}

void drawStandard(kit::Drawable* drawable, const kit::Rect* rect, WatchRecord* record, bool highlighted) {
    drawFrame(drawable, rect, record, highlighted);
    drawPoints(drawable, rect, record, highlighted);
}

// Adds the newest value without redrawing the rest. It relies on newValue not having stored that
// value yet: the slot's entry in positions still belongs to the previous sweep, while the new
// place is in currentPos.
void drawLastPoint(kit::Drawable* drawable, const kit::Rect* rect, WatchRecord* record, bool highlighted) {
    PlotState* s = stateOf(record);
    if (s == nullptr || drawable == nullptr || rect == nullptr || s->points == nullptr) return;
    ToolScope tools(drawable);
    ClipScope clip(drawable, areaRect(rect, record));
    const std::int32_t i = s->lastIndex;
    // Takes away the old trace just ahead of the new value by drawing its segment and symbol in
    // the background colour.
    if ((s->drawFlags & kPlotOldSweep) != 0 && i >= 0 && i < s->pointCount - 1) {
        setPen(drawable, background(highlighted), s->lineStyle);
        drawSymbol(drawable, s->points[i + 1].symbol, s->positions[i + 1]);
        if (s->lineStyle != 0) drawable->drawLine(s->positions[i], s->positions[i + 1]);
    }
    // The first value of a sweep has no slot before it to be joined to, so nothing is drawn until
    // the second.
    if (i > 0 && i <= s->pointCount) {
        setPen(drawable, slotColor(s, s->points[i - 1].color, highlighted), s->lineStyle);
        if (s->lineStyle != 0) drawable->drawLine(s->positions[i - 1], s->currentPos);
        drawSymbol(drawable, s->current.symbol, s->currentPos);
    }
}

void drawValueLine(kit::Drawable* drawable, const kit::Rect* rect, WatchRecord* record) {
    const PlotState* s = stateOf(record);
    const DisplayPart& d = record->display;
    // A record without a plot state passes this test, so its value can still appear as text; array
    // plots have no single value to show.
    if (drawable == nullptr || d.nameShown == 0 || d.showPlotValue == 0 || DumpDisplay::isArray(record) ||
        (s != nullptr && s->arrayPlot != 0))
        return;
    DumpDisplay::drawSingle(drawable, rect, record);
}

// Takes one value into the sweep. The order is fixed: move to the next slot, start a new sweep
// where needed, which may change the range and the layout, then map and draw the value, and store
// it last.
void newValue(kit::Drawable* drawable, const kit::Rect* rect, WatchRecord* record) {
    PlotState* s = stateOf(record);
    if (s == nullptr || drawable == nullptr || rect == nullptr || !isPlottedKind(record) || s->points == nullptr ||
        s->pointCount < 1)
        return;
    const bool highlighted = (record->item.valueFormat & VF_HOST_DRAWING) != 0;
    const double v = elementValue(record, 0);
    // Raised before the tests below, so the first value turns -1 into 0 and a full sweep shows as
    // lastIndex equal to pointCount.
    s->lastIndex += 1;
    {
        ClipScope clip(drawable, areaRect(rect, record));
        const bool visible = !clip.empty();
        // A sweep starts at the wrap, but also early when a clear is pending, as after a layout or
        // a restart.
        if ((s->drawFlags & kPlotClearFirst) != 0 || s->lastIndex >= s->pointCount) {
            s->drawFlags |= kPlotClearFirst;
            // Only a real wrap leaves an older trace ahead of the new one to be shown and wiped.
            if (s->lastIndex >= s->pointCount) s->drawFlags |= kPlotOldSweep;
            s->lastIndex = 0;
            s->sweepCount = static_cast<std::int16_t>(s->sweepCount + 1);
            if (autoRange(record) && s->sweepCount >= 3) {
                const bool changed = adjustRange(s, true);
                // The count starts over even when no bound changed, so the range is looked at on
                // each third sweep.
                s->sweepCount = 0;
                if (changed) {
                    if (visible) {
                        ToolScope tools(drawable);
                        // With the clear flag set layout does not wipe the old curve, so the area
                        // is filled here.
                        fillArea(drawable, clip.rect(), itemsState().displayBackground);
                    }
                    layout(drawable, &s->plotRect, record);
                }
            }
            // Done at the start of each sweep, so adjustRange above sees the values of the last
            // sweep alone.
            resetSeen(s, record);
            ask(record, APPMSG_VALUE_ARRIVED, drawable);
            if (visible && ask(record, APPMSG_REDRAW, drawable) == APP_NOT_HANDLED)
                drawStandard(drawable, rect, record, highlighted);
        }
        const std::int32_t i = s->lastIndex;
        // x and colour stay with the slot, while the symbol is taken from the state.
        s->current = PlotPoint{s->points[i].x, v, s->symbol, 0, s->points[i].color};
        toScreen(s, s->current.x, v, &s->currentPos);
        if (visible && ask(record, APPMSG_POINT_ADDED, drawable) == APP_NOT_HANDLED)
            drawLastPoint(drawable, rect, record, highlighted);
    }
    if (autoRange(record)) {
        s->seenMin = std::min(s->seenMin, v);
        s->seenMax = std::max(s->seenMax, v);
    }
    // Stored only now, because drawLastPoint needs the slot's old position to wipe the trace of
    // the previous sweep.
    s->points[s->lastIndex] = s->current;
    s->positions[s->lastIndex] = s->currentPos;
}

// Refills the slots from an array value, which counts as a whole sweep. Without a drawable the
// values and the range are still brought up to date and only the drawing is left out.
void newArray(kit::Drawable* drawable, const kit::Rect* rect, WatchRecord* record) {
    PlotState* s = stateOf(record);
    if (s == nullptr || (record->item.valueFormat & VF_INVALID) != 0 || s->points == nullptr) return;
    const bool highlighted = (record->item.valueFormat & VF_HOST_DRAWING) != 0;
    s->sweepCount = static_cast<std::int16_t>(s->sweepCount + 1);
    const std::int32_t elements =
        static_cast<std::int32_t>(std::min<std::uint32_t>(elementCount(record->item), kPlotMaxSlots));
    for (std::int32_t i = 0; i < s->pointCount; ++i) {
        // Slots beyond the value's elements read as 0 rather than past the buffer.
        const double y = i < elements ? static_cast<double>(DisplayValue::getInt64(record, i)) : 0.0;
        if (autoRange(record)) {
            s->seenMin = std::min(s->seenMin, y);
            s->seenMax = std::max(s->seenMax, y);
        }
        s->points[i].y = y;
        toScreen(s, s->points[i].x, y, &s->positions[i]);
    }
    if (autoRange(record) && s->sweepCount >= 3) {
        // With false a constant array can leave yMin equal to yMax; layout spreads equal ends
        // itself before it divides by their distance.
        if (adjustRange(s, false)) {
            // Set before layout, which would otherwise wipe the old curve by positions that the
            // loop above has already overwritten.
            s->drawFlags = kPlotClearFirst;
            if (drawable != nullptr) {
                ToolScope tools(drawable);
                setPen(drawable, itemsState().displayBackground, 1);
                layout(drawable, &s->plotRect, record);
            } else {
                layout(nullptr, &s->plotRect, record);
            }
            // layout does this itself only for more than one slot.
            recomputePositions(s);
        }
        s->sweepCount = 0;
    }
    // The slots are now all filled, so drawPoints shows the full curve with no old sweep behind
    // it.
    s->lastIndex = s->pointCount - 1;
    s->drawFlags = kPlotClearFirst;
    resetSeen(s, record);
    if (drawable == nullptr || rect == nullptr) return;
    if (ask(record, APPMSG_REDRAW, drawable) == APP_NOT_HANDLED) drawStandard(drawable, rect, record, highlighted);
}

void valueChanged(kit::Drawable* drawable, const kit::Rect* rect, WatchRecord* record) {
    const PlotState* s = stateOf(record);
    if (s == nullptr) return;
    if (s->arrayPlot != 0) {
        newArray(drawable, rect, record);
        return;
    }
    newValue(drawable, rect, record);
    drawValueLine(drawable, rect, record);
}

namespace {
std::int32_t answer(WatchRecord* record, std::int16_t event, kit::Drawable* drawable, kit::Rect* rect, void* data) {
    PlotState* s = stateOf(record);
    switch (event) {
        case DPY_EV_PLACE_CONTROLS:
            // An error travels in the upper 16 bits of the result, apart from the DPY_RES flags.
            if (s == nullptr) return static_cast<std::int32_t>(ERR_INVALID_PARAMETER) << 16;
            return layout(drawable, rect, record);
        case DPY_EV_DRAW: {
            if (drawable == nullptr || rect == nullptr) return 0;
            if (hasPlugin(record)) {
                const std::int16_t answer = ask(record, APPMSG_REDRAW, drawable);
                // An answer of 0 means the plug-in has drawn, and only the value line is added;
                // another one is passed on as an error. Without an answer the standard drawing
                // below takes over.
                if (answer != APP_NOT_HANDLED) {
                    if (answer != 0) return static_cast<std::int32_t>(answer) << 16;
                    drawValueLine(drawable, rect, record);
                    return 0;
                }
            }
            drawStandard(drawable, rect, record, (record->item.valueFormat & VF_HOST_DRAWING) != 0);
            drawValueLine(drawable, rect, record);
            return 0;
        }
        case DPY_EV_CLICK: {
            const ItemRecord& item = record->item;
            const std::uint32_t k = valueKind(item.valueFormat);
            const bool range = item.fromField != item.toField && item.toField != 0;
            if (range && (!(k == VALUE_KIND_INTEGER || k == VALUE_KIND_ENUMERATION || k == VALUE_KIND_DOUBLE) ||
                          (item.valueFormat & VF_ARRAY) != 0))
                return 0;
            if (rect == nullptr || data == nullptr) return 0;
            const std::int32_t hit = DumpDisplay::hitTest(*static_cast<const kit::Point*>(data), rect, record);
            // Kept for the accepted text that may follow, which is stored into this element; a
            // negative hit makes that event do nothing.
            record->display.displayElement = hit;
            return hit >= 0 ? DPY_RES_HANDLED | DPY_RES_EDIT : 0;
        }
        case DPY_EV_TEXT_ACCEPTED:
            if (s == nullptr || record->display.displayElement < 0) return 0;
            if (textToValue(static_cast<const char*>(data), record, true) == 0) return 0;
            // The text has become the item's value, so it is plotted like one that arrived.
            valueChanged(drawable, rect, record);
            return DPY_RES_HANDLED | DPY_RES_WRITE;
        case DPY_EV_PLOT_RESTART:
            if (s == nullptr) return 0;
            s->drawFlags |= kPlotClearFirst;
            // -1 is left alone, since it says that nothing has been plotted yet.
            if (s->lastIndex > 0) s->lastIndex = 0;
            return 0;
        case DPY_EV_VALUE_CHANGED:
            if (s != nullptr && data != nullptr && *static_cast<const std::uint8_t*>(data) != 0)
                valueChanged(drawable, rect, record);
            return 0;
        case DPY_EV_EDIT_FIELD:
            if (rect != nullptr) DumpDisplay::getEditField(rect, record);
            return 0;
        default: return 0;
    }
}
}  // namespace

// local must not be null: it is dereferenced for returnEditField whatever the event, although some
// events would do without it.
std::int32_t handleEvent(WatchRecord* record, std::int16_t event, kit::Drawable* drawable, kit::Rect* local,
                         kit::Rect* rect, void* data) {
    const std::int32_t result = answer(record, event, drawable, local, data);
    returnEditField(event, *local, rect);
    return result;
}

void destroy(WatchRecord*, void* state) { destroyState(state); }

// Reports the range the state works with, not the record's limits, so an automatic range is given
// as it stands now. Each output may be null when it is not wanted.
ErrorCode getRange(const WatchRecord* record, double* xMin, double* yMin, double* xMax, double* yMax,
                   std::uint16_t* autoScale) {
    const PlotState* s = stateOf(record);
    if (s == nullptr) return ERR_INVALID_PARAMETER;
    if (xMin) *xMin = s->xMin;
    if (yMin) *yMin = s->yMin;
    if (xMax) *xMax = s->xMax;
    if (yMax) *yMax = s->yMax;
    if (autoScale) *autoScale = autoRange(record) ? 1 : 0;
    return ERR_NONE;
}

// The point becomes the current one even when the result is an error, which then only says that it
// lies outside the range. No slot is filled.
ErrorCode addPoint(WatchRecord* record, const PlotPoint* point) {
    PlotState* s = stateOf(record);
    if (s == nullptr || point == nullptr) return ERR_INVALID_PARAMETER;
    s->current = *point;
    return toScreen(s, point->x, point->y, &s->currentPos) ? ERR_NONE : ERR_INVALID_PARAMETER;
}

void drawSegment(kit::Drawable* drawable, WatchRecord* record, bool highlighted, const PlotPoint* from,
                 const PlotPoint* to, std::int16_t lineStyle) {
    PlotState* s = stateOf(record);
    if (drawable == nullptr || s == nullptr || from == nullptr || to == nullptr) return;
    ToolScope tools(drawable);
    ClipScope clip(drawable, dataClip(s, record));
    setPen(drawable, pointColor(from->color, highlighted ? itemsState().displayBackground : s->color), lineStyle);
    kit::Point a, b;
    toScreen(s, from->x, from->y, &a);
    toScreen(s, to->x, to->y, &b);
    // With style 0 only the two symbols are drawn, both in the colour of the first point.
    if (lineStyle != 0) drawable->drawLine(a, b);
    drawSymbol(drawable, from->symbol, a);
    drawSymbol(drawable, to->symbol, b);
}

void drawPointList(kit::Drawable* drawable, WatchRecord* record, bool highlighted, std::int32_t count,
                   const PlotPoint* points, std::int16_t lineStyle) {
    PlotState* s = stateOf(record);
    if (drawable == nullptr || s == nullptr || count < 1 || points == nullptr) return;
    ToolScope tools(drawable);
    ClipScope clip(drawable, dataClip(s, record));
    const kit::Color fallback = highlighted ? kit::colors::white : s->color;
    // The list has positions of its own, so the slots of the state are not touched.
    std::vector<kit::Point> at(static_cast<std::size_t>(count));
    for (std::int32_t k = 0; k < count; ++k) toScreen(s, points[k].x, points[k].y, &at[static_cast<std::size_t>(k)]);
    // Segment k runs from point k to k + 1 in point k's colour; a run of one colour is one polyline.
    for (std::int32_t a = 0; a < count - 1;) {
        std::int32_t b = a;
        while (b + 1 < count - 1 && points[b + 1].color == points[a].color) ++b;
        setPen(drawable, pointColor(points[a].color, fallback), lineStyle);
        if (lineStyle != 0) drawRun(drawable, at.data(), a, b + 1);
        for (std::int32_t k = a; k <= b; ++k) drawSymbol(drawable, points[k].symbol, at[static_cast<std::size_t>(k)]);
        a = b + 1;
    }
    // The last point starts no segment, so the loop leaves its symbol out. For a single point the
    // loop does not run and this is all that is drawn.
    setPen(drawable, pointColor(points[count - 1].color, fallback), lineStyle);
    drawSymbol(drawable, points[count - 1].symbol, at[static_cast<std::size_t>(count - 1)]);
}

namespace {
// Serves both text calls. The position is given in data coordinates and mapped like a point, so
// text placed outside the axes is cut by the data clip. Without small the font that the drawable
// already has is used.
ErrorCode textAt(kit::Drawable* drawable, WatchRecord* record, bool highlighted, std::uint32_t color, const char* text,
                 double x, double y, bool small) {
    PlotState* s = stateOf(record);
    if (drawable == nullptr || s == nullptr || text == nullptr || text[0] == '\0') return ERR_INVALID_PARAMETER;
    ToolScope tools(drawable);
    ClipScope clip(drawable, dataClip(s, record));
    kit::Point at;
    toScreen(s, x, y, &at);
    drawable->setForeColor(pointColor(color, highlighted ? itemsState().displayBackground : s->color));
    if (small) drawable->setFont(kit::Font{"courier", 9, kit::fontstyle::plain});
    drawable->drawText(at.h, at.v, text);
    return ERR_NONE;
}
}  // namespace

ErrorCode drawTextAt(kit::Drawable* drawable, WatchRecord* record, bool highlighted, std::uint32_t color,
                     const char* text, double x, double y) {
    return textAt(drawable, record, highlighted, color, text, x, y, false);
}

ErrorCode drawSmallTextAt(kit::Drawable* drawable, WatchRecord* record, bool highlighted, std::uint32_t color,
                          const char* text, double x, double y) {
    return textAt(drawable, record, highlighted, color, text, x, y, true);
}

}  // namespace PlotDisplay
}  // namespace kolv
