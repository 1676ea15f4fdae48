// The Scrollbar kind.
#include "kolvane/items/displays/scrollbar_display.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kolvane/items/displays/display_base.h"
#include "kolvane/items/displays/items_state.h"
#include "kolvane/items/displays/native_controls.h"
#include "kolvane/items/displays/value_line.h"
#include "kolvane/items/model/display_value.h"
#include "platform/kit/app.h"

namespace kolv {
namespace {

namespace nc = NativeControls;

// A kit bar counts positions from its top or left end. Horizontal values rise with the position,
// while vertical ones run against it, with the maximum at the top.
constexpr std::int16_t kHorizontal = 1;
constexpr std::int16_t kVertical = 2;

// The tag is compared before the state is used, so a record holding another kind's state, or none,
// gives null here.
ScrollbarState* stateOf(WatchRecord* record) {
    auto* s = static_cast<ScrollbarState*>(record->display.displayState);
    return s != nullptr && s->head.tag == kStateScrollbar ? s : nullptr;
}

bool isDouble(const WatchRecord* record) { return valueKind(record->item.valueFormat) == VALUE_KIND_DOUBLE; }
// An integer item shown in float format is read through getDouble instead of getInt64, and
// barEvent gives it fractional steps.
bool floatView(const WatchRecord* record) {
    return nc::isInteger(record) && record->display.numberFormat == kFormatFloat;
}

double valueOf(const WatchRecord* record) {
    if (isDouble(record) || floatView(record)) return DisplayValue::getDouble(record, 0);
    return static_cast<double>(DisplayValue::getInt64(record, 0));
}

// A double is copied bytewise into the item's buffer, or dropped when there is no buffer. Other
// types go through setDouble, which takes the double and the record.
void storeValue(WatchRecord* record, double v) {
    if (isDouble(record)) {
        if (record->item.value != nullptr) std::memcpy(record->item.value, &v, sizeof v);
        return;
    }
    DisplayValue::setDouble(record, v);
}

// Converting a double outside the 32-bit range straight to an integer is undefined in C++, so the
// value is clamped on the way.
std::int32_t toInt32(double v) { return nc::clampToInt(v, INT32_MIN, INT32_MAX, 0); }

kit::Control* makeBar(kit::Window* window, std::int16_t orientation, const kit::Rect& rect, void* owner,
                      const WatchRecord* record) {
    const kit::ControlType type =
        orientation == kVertical ? kit::ControlType::vScrollBar : kit::ControlType::hScrollBar;
    return nc::create(window, type, rect, "0", owner, record, kScrollbarControlId);
}

// Colours belong to the control, not the record, so this has to run again for each bar that
// makeBar returns. It accepts a state whose bar is null.
void applyColors(ScrollbarState* s, const WatchRecord* record) {
    if (s->bar != nullptr && record->display.colorIsDefault == 0)
        s->bar->setColors({{kit::ColorComponent::scrollBar, s->color}});
}

kit::Rect rectOf(int top, int left, int bottom, int right) {
    return kit::Rect::make(kit::Top{top}, kit::Left{left}, kit::Bottom{bottom}, kit::Right{right});
}

// The value text: a double "%lf" ("%lg" beyond the 32-bit range), an integer in its number format.
std::string valueText(const WatchRecord* record, bool forEdit) {
    if (isDouble(record)) {
        const double v = DisplayValue::getDouble(record, 0);
        char buffer[512];
        // Beyond the 32-bit range the drawn text is shortened: 3000000000 shows as "3e+09". The
        // edit field keeps "3000000000.000000", so that accepting it unchanged does not lose
        // digits. Even the largest double in "%lf" form, a little over 300 characters, fits the
        // buffer.
        const bool wide = !forEdit && (v > 2147483647.0 || v <= -2147483647.0);
        std::snprintf(buffer, sizeof buffer, wide ? "%lg" : "%lf", v);
        return buffer;
    }
    if (nc::isIntegerOrEnum(record)) return nc::numberText(record, DisplayValue::getInt64(record, 0));
    return {};
}

}  // namespace

namespace ScrollbarDisplay {

// Builds the state and its bar, then settles the value range. The size and scroll range set here
// are provisional: place() computes the real ones from the row's rectangle.
ErrorCode create(WatchRecord* record, const DisplayWindow* window) {
    if (record == nullptr || window == nullptr || window->window == nullptr) return ERR_INVALID_PARAMETER;
    DisplayPart& d = record->display;
    d.nLines = 1;
    // Zeroed memory matters: textWidth starts at 0, so the first drawValueText finds no older,
    // wider text to erase.
    auto* s = static_cast<ScrollbarState*>(std::calloc(1, sizeof(ScrollbarState)));
    if (s == nullptr) return ERR_OUT_OF_MEMORY;
    s->head.tag = kStateScrollbar;
    s->length = d.length < 30 ? 30 : d.length;
    s->height = d.height < 30 ? 30 : d.height;
    s->live = d.liveScroll;
    s->owner = window->owner;
    s->window = window->window;
    s->windowId = nc::windowIdOf(window->window);
    kit::Rect rect;
    if (d.inListLayout == 0) {
        rect = rectOf(0, 0, s->height, s->length);
        s->orientation = s->length <= s->height ? kVertical : kHorizontal;
    } else {
        rect = rectOf(0, 0, 16, s->length);
        s->orientation = kHorizontal;
    }
    s->bar = makeBar(s->window, s->orientation, rect, s->owner, record);
    if (s->bar == nullptr) {
        std::free(s);
        return ERR_OUT_OF_MEMORY;
    }
    s->color = d.color;
    applyColors(s, record);

    // The range: the type's when the item gives none; otherwise the item's, in order and inside the type's.
    const double typeMin = DisplayValue::typeMinimum(record);
    const double typeMax = DisplayValue::typeMaximum(record);
    // NaN stands for a limit that was not given. It must be replaced first, because comparisons
    // with NaN are false and it would slip through the swap and the clamps below.
    if (std::isnan(d.minimum)) d.minimum = typeMin;
    if (std::isnan(d.maximum)) d.maximum = typeMax;
    // Equal limits would leave a span of zero, so the whole type range is used. Otherwise the swap
    // comes before the clamps: limits 10 and -5 become -5 to 10, and each end is then held to the
    // type's limit.
    if (d.minimum == d.maximum) {
        d.minimum = typeMin;
        d.maximum = typeMax;
    } else {
        if (d.maximum < d.minimum) std::swap(d.minimum, d.maximum);
        if (d.minimum < typeMin) d.minimum = typeMin;
        if (d.maximum > typeMax) d.maximum = typeMax;
    }
    s->minimum = d.minimum;
    s->maximum = d.maximum;
    // The shared head holds 32-bit copies, clamped if need be. The position arithmetic in this
    // kind uses the unclamped doubles above.
    s->head.scrollMinimum = toInt32(s->minimum);
    s->head.scrollMaximum = toInt32(s->maximum);

    // Position 0 means the minimum, which on a vertical bar is the bottom end, hence 24 in the
    // provisional range of 0 to 24.
    s->position = 0;
    s->steps = 100;
    s->proportion = 1;
    s->bar->setProportion(1);
    s->bar->setScrollRange(0, 24);
    s->bar->setScrollPos(s->orientation == kHorizontal ? 0 : 24);
    // The state is attached last, so the error returns above leave the record's displayState as it
    // was.
    d.displayState = s;
    setStateTag(record, kStateScrollbar);
    return ERR_NONE;
}

// Lays the bar against the right edge of the row, rebuilds it if its orientation changed, and sets
// thumb size and range before showValue positions the thumb. An error comes back in the upper 16
// bits of the result, and an empty rectangle just hides the bar.
std::int32_t place(const kit::Rect* rect, WatchRecord* record, const kit::Rect* clip) {
    ScrollbarState* s = stateOf(record);
    if (s == nullptr || rect == nullptr) return static_cast<std::int32_t>(ERR_INVALID_PARAMETER) << 16;
    const DisplayPart& d = record->display;
    if (rect->isEmpty()) {
        if (s->bar != nullptr) s->bar->hide();
        return 0;
    }
    std::int16_t orientation = kHorizontal;
    kit::Rect where;
    if (d.inListLayout == 0) {
        if (d.height <= d.length) {
            s->steps = s->length;
            where = rectOf(rect->top + 2, rect->right - s->length - 5, rect->top + d.height, rect->right - 5);
        } else {
            orientation = kVertical;
            // Steps equal the bar's extent along its track. The bar starts 2 below the row's top,
            // so a height of 100 spans 2 to 100 and gives 98 steps.
            s->steps = s->height - 2;
            where = rectOf(rect->top + 2, rect->right - d.length - 5, rect->top + s->height, rect->right - 5);
        }
    } else {
        s->steps = s->length;
        where = rectOf(rect->top + 2, rect->right - s->length - 5, rect->top + 18, rect->right - 5);
    }
    // Orientation is part of the control type chosen in makeBar, so a change needs a new control.
    // The window is looked up again by its id rather than through the stored pointer. If no bar
    // results, the null check below ends the placement.
    if (orientation != s->orientation) {
        nc::destroy(s->bar, s->windowId);
        s->orientation = orientation;
        kit::App* app = kit::App::current();
        s->bar = makeBar(app != nullptr ? app->findWindow(s->windowId) : nullptr, orientation, where, s->owner, record);
        applyColors(s, record);
        s->position = -1;  // the new bar's thumb is set from the value below
    }
    if (s->bar == nullptr) return 0;
    if (nc::clippedOut(where, clip)) {
        s->bar->hide();
        return 0;
    }
    const double span = s->maximum - s->minimum;
    // The ratio is the number of steps per unit of value, and it sizes the thumb. With 200 steps,
    // a range of 0 to 10 gives a thumb of 20, while 0 to 1000 gives 0.2 and so the minimum size of
    // 1. A zero span also ends at 1.
    const double ratio = span > 0 ? s->steps / span : 0;
    s->proportion = ratio <= 1.0 || d.numberFormat == kFormatFloat ? 1 : nc::clampToInt(ratio, 1, 0x3FFFFFFF, 1);
    // The kit's range is that of the thumb's positions, 0 to steps; the thumb's size comes on top.
    s->bar->setProportion(s->proportion);
    s->bar->setScrollRange(0, s->steps);
    s->bar->setRect(where);
    s->bar->show();
    showValue(record);
    return 0;
}

// Moves the thumb to the record's value without changing the value. It relies on the steps and
// range that place() has set.
void showValue(WatchRecord* record) {
    ScrollbarState* s = stateOf(record);
    if (s == nullptr || s->bar == nullptr) return;
    const double v = valueOf(record);
    // A value that is no number keeps the bar where it is.
    if (!std::isfinite(v)) return;
    const double span = s->maximum - s->minimum;
    int p = 0;
    if (span > 0 && s->steps > 0) {
        // The end positions are kept for the exact limits. With a range of 0 to 1000 and 200
        // steps, the value 1 is 0.2 of a step but shows at 1, and 999 shows at 199. Values outside
        // the range rest at the nearer end.
        p = nc::clampToInt((v - s->minimum) * s->steps / span, 0, s->steps, 0);
        if (p == 0 && v > s->minimum) p = 1;
        if (p == s->steps && v < s->maximum) p = s->steps - 1;
        if (p < 0) p = 0;
        if (p > s->steps) p = s->steps;
    }
    // The stored position counts from the minimum, so a vertical bar gets it mirrored: of 98
    // steps, position 0 is sent as 98. An unchanged position is not sent again.
    if (p != s->position) {
        s->position = p;
        s->bar->setScrollPos(s->orientation == kHorizontal ? p : s->steps - p);
    }
}

// Turns a scroll action into a new value and stores it. A result of 1 means a value was stored and
// makes handleEvent redraw and report a write; 0 means the event was not for this bar or is
// ignored.
std::int32_t barEvent(const void* event, WatchRecord* record) {
    ScrollbarState* s = stateOf(record);
    if (s == nullptr || event == nullptr || s->bar == nullptr) return 0;
    const auto* ce = static_cast<const kit::ControlEvent*>(event);
    if (ce->control != s->bar) return 0;
    const bool horizontal = s->orientation == kHorizontal;
    const double minimum = s->minimum;
    const double maximum = s->maximum;
    double v = valueOf(record);
    // Arithmetic on NaN stays NaN, so stepping starts from the minimum instead.
    if (std::isnan(v)) v = minimum;
    const double range = maximum - minimum;
    double page = range / 10;
    // A page below 1 could leave an integer where it was, so a range of 0 to 5 pages by 1 rather
    // than 0.5.
    if (!isDouble(record) && page < 1.0) page = 1.0;
    double line = 1.0;
    // Float format scales both steps to the range and drops the floor of 1: a range of 0 to 1
    // moves by 0.01 per line and 0.1 per page.
    if (record->display.numberFormat == kFormatFloat) {
        line = range / 100;
        page = range / 10;
    }
    auto limit = [&](double x) { return x < minimum ? minimum : (x > maximum ? maximum : x); };
    switch (ce->scroll) {
        // Up on a vertical bar raises the value, since its maximum is at the top; on a horizontal
        // bar the same action lowers it.
        case kit::ScrollAction::lineUp: v = limit(horizontal ? v - line : v + line); break;
        case kit::ScrollAction::lineDown: v = limit(horizontal ? v + line : v - line); break;
        case kit::ScrollAction::pageUp:
            // The last partial page lands exactly on the limit: with a range of 0 to 100 and a
            // page of 10, 25 goes to 15 but 7 goes to 0.
            if (horizontal) v = v <= minimum + page ? minimum : v - page;
            else
                v = v >= maximum - page ? maximum : v + page;
            if (v < DisplayValue::typeMinimum(record)) v = DisplayValue::typeMinimum(record);
            break;
        case kit::ScrollAction::pageDown:
            if (horizontal) v = v >= maximum - page ? maximum : v + page;
            else
                v = v <= minimum + page ? minimum : v - page;
            if (v > DisplayValue::typeMaximum(record)) v = DisplayValue::typeMaximum(record);
            break;
        case kit::ScrollAction::thumb:
        case kit::ScrollAction::thumbTrack: {
            // Without live scrolling, movements during a drag are ignored, and the value changes
            // on the thumb action.
            if (ce->scroll == kit::ScrollAction::thumbTrack && s->live == 0) return 0;
            const int t = ce->position;
            const double steps = s->steps > 0 ? s->steps : 1;
            // This is the inverse of showValue, with both ends giving the exact limits. On a
            // vertical bar with 100 steps and a range of 0 to 50, position 30 gives (100 - 30) *
            // 50 / 100 = 35.
            if (horizontal) v = t <= 0 ? minimum : (t >= s->steps ? maximum : minimum + t * range / steps);
            else
                v = t <= 0 ? maximum : (t >= s->steps ? minimum : minimum + (s->steps - t) * range / steps);
            break;
        }
        default: return 0;
    }
    storeValue(record, v);
    // While the thumb is being tracked it is not repositioned from the value just stored, so the
    // write does not pull at the drag.
    if (ce->scroll != kit::ScrollAction::thumbTrack) showValue(record);
    return 1;
}

// Draws the value right-aligned to the left of the bar, erasing what a wider earlier text left
// behind. The drawable's tools are saved first and restored at the end, as font, pen, brush and
// colour all change here.
void drawValueText(kit::Drawable* drawable, const kit::Rect* rect, WatchRecord* record) {
    if (drawable == nullptr || rect == nullptr) return;
    const DisplayPart& d = record->display;
    ScrollbarState* s = stateOf(record);
    if (s == nullptr) {
        if (d.ownToplineShown == 0) DisplayValue::drawValueFrame(drawable, rect, record);
        return;
    }
    const kit::DrawTools saved = drawable->tools();
    kit::Font font = drawable->font();
    font.family = "courier";
    font.size = d.listFontSize;
    font.style = nc::isInvalid(record) ? kit::fontstyle::italic : kit::fontstyle::plain;
    drawable->setFont(font);
    const std::string text = valueText(record, false);
    const int width = drawable->textWidth(text);
    const int x = rect->right - s->length - width - 10;
    const int baseline = rect->top + d.fontAscent + 1;
    if (d.ownToplineShown == 0) DisplayValue::drawValueFrame(drawable, rect, record, x);
    const bool highlighted = (record->item.valueFormat & VF_HOST_DRAWING) != 0;
    const kit::Color background = highlighted ? kit::colors::black : itemsState().displayBackground;
    drawable->setPen(kit::Pen{1, kit::PenPattern::solid, background});
    drawable->setBrush(kit::Brush{kit::BrushPattern::solid, background});
    // Only the strip that the new text no longer covers is cleared. With a right edge of 400, a
    // bar length of 100 and a text shrinking from 80 to 50, that is 210 to 240, where the new text
    // begins.
    if (width < s->textWidth) {
        const kit::Rect stale = rectOf(rect->top + 1, rect->right - s->textWidth - s->length - 10,
                                       rect->top + d.lineHeight - 3, rect->right - s->length - width - 10);
        if (!stale.isEmpty()) drawable->drawRect(stale);
    }
    s->textWidth = width;
    // Inverted in a selected row: the text takes the row's usual background colour.
    drawable->setForeColor(highlighted ? itemsState().displayBackground : kit::colors::black);
    drawable->drawText(x, baseline, text);
    drawable->setTools(saved);
}

// Returns 0 when the point is on the value text, otherwise -1. On a hit it narrows the caller's
// rectangle to the edit field; the edit text is put in the record before the horizontal test, so a
// miss can change it too.
std::int32_t hitTest(kit::Point point, kit::Rect* rect, WatchRecord* record, kit::Drawable* drawable) {
    ScrollbarState* s = stateOf(record);
    const DisplayPart& d = record->display;
    if (s == nullptr || rect == nullptr || d.lineHeight < 1) return -1;
    if ((point.v - rect->top) / d.lineHeight + d.ownToplineShown != 0 || point.v < rect->top) return -1;
    int w = 90;
    if (nc::isIntegerOrEnum(record) || isDouble(record)) {
        // The field is measured with the edit form of the text, which can be wider than the drawn
        // one, and is at least 40 wide so that short values stay easy to hit.
        const std::string text = valueText(record, true);
        std::snprintf(record->item.text, sizeof record->item.text, "%s", text.c_str());
        const kit::Font font{"courier", d.listFontSize, kit::fontstyle::plain};
        w = drawable != nullptr ? drawable->textWidth(font, text) : 0;
        if (w < 40) w = 40;
    } else {
        record->item.text[0] = '\0';
    }
    const int x1 = rect->right - s->length - w - 10;
    if (point.h <= x1 || point.h > x1 + w) return -1;
    *rect = rectOf(rect->top + 1, x1, rect->top + d.lineHeight, x1 + w);
    return 0;
}

std::int32_t handleEvent(WatchRecord* record, std::int16_t event, kit::Drawable* drawable, kit::Rect* local,
                         kit::Rect* rect, void* data) {
    const bool hasState = stateOf(record) != nullptr;
    switch (event) {
        case DPY_EV_PLACE_CONTROLS: return place(local, record, static_cast<const kit::Rect*>(data));
        case DPY_EV_DRAW: drawValueText(drawable, local, record); return 0;
        case DPY_EV_CLICK: {
            if (!hasState || data == nullptr) return 0;
            // The hit test overwrites local with the edit field, which is why local is what gets
            // copied to rect below.
            const std::int32_t element = hitTest(*static_cast<const kit::Point*>(data), local, record, drawable);
            record->display.displayElement = element;
            if (element < 0) return 0;
            if (rect != nullptr) *rect = *local;
            return DPY_RES_HANDLED | DPY_RES_EDIT;
        }
        case DPY_EV_TEXT_ACCEPTED: {
            if (!hasState) return 0;
            const std::int32_t result = nc::acceptText(record, data);
            // An accepted text has changed the value, so the thumb must follow.
            if (result != 0) showValue(record);
            return result;
        }
        case DPY_EV_CONTROL:
            if (barEvent(data, record) == 0) return 0;
            drawValueText(drawable, local, record);
            return DPY_RES_HANDLED | DPY_RES_WRITE;
        case DPY_EV_VALUE_CHANGED:
            if (hasState) {
                if (nc::drawNow(data)) drawValueText(drawable, local, record);
                // An invalid item still gets its text redrawn, in italics, but its thumb stays at
                // the last position.
                if (!nc::isInvalid(record)) showValue(record);
            }
            return DPY_RES_INVALIDATE;
        default: return 0;
    }
}

void destroyControls(ScrollbarState* state) { nc::destroy(state->bar, state->windowId); }

// The bar goes first, because its pointer and window id are read from the state. The state must
// not be null, and free matches the calloc in create.
void destroy(WatchRecord*, void* state) {
    destroyControls(static_cast<ScrollbarState*>(state));
    std::free(state);
}

}  // namespace ScrollbarDisplay
}  // namespace kolv
