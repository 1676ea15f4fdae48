// LongRect operations.
#include "kolvane/framework/objtree/long_rect.h"

#include <algorithm>
#include <limits>

namespace kolv {

namespace {

// Sides beyond the 16-bit range stop at the nearest limit instead of wrapping: 40000 becomes 32767
// and -40000 becomes -32768.
std::int16_t clamp16(std::int32_t value) {
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(value, std::numeric_limits<std::int16_t>::min(),
                                                              std::numeric_limits<std::int16_t>::max()));
}

}  // namespace

void lrectSet(LongRect* rect, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
    if (!rect) return;
    rect->top = top;
    rect->left = left;
    rect->bottom = bottom;
    rect->right = right;
    // Cleared even when the sides enclose no area, so a rectangle set to 5, 5, 5, 5 counts as not
    // empty.
    rect->empty = 0;
}

void lrectSetEmpty(LongRect* rect) {
    if (!rect) return;
    *rect = LongRect{};
}

void lrectToRct(const LongRect* rect, kit::Rect* out) {
    if (!out) return;
    if (!rect || rect->empty) {
        *out = kit::Rect{};
        return;
    }
    out->top = clamp16(rect->top);
    out->left = clamp16(rect->left);
    out->bottom = clamp16(rect->bottom);
    out->right = clamp16(rect->right);
}

bool lrectOverlapSpan(std::int32_t a1, std::int32_t a2, std::int32_t b1, std::int32_t b2, std::int32_t* lo,
                      std::int32_t* hi) {
    const std::int32_t from = std::max(a1, b1);
    const std::int32_t to = std::min(a2, b2);
    // Equal ends mean the spans only touch: [0, 10) and [10, 20) give 10 for both from and to, and
    // lo and hi stay unwritten.
    if (from >= to) return false;
    if (lo) *lo = from;
    if (hi) *hi = to;
    return true;
}

bool lrectIntersect(LongRect* out, const LongRect* a, const LongRect* b) {
    // Built in a local so that out may be the same rectangle as a or b, and so that a horizontal
    // hit followed by a vertical miss leaves no half-written sides in out.
    LongRect result;
    const bool hit = a && b && lrectOverlapSpan(a->left, a->right, b->left, b->right, &result.left, &result.right) &&
                     lrectOverlapSpan(a->top, a->bottom, b->top, b->bottom, &result.top, &result.bottom);
    if (out) {
        if (hit) {
            result.empty = 0;
            *out = result;
        } else {
            lrectSetEmpty(out);
        }
    }
    return hit;
}

bool lrectHasPoint(const LongRect* rect, kit::Point point) {
    if (!rect || rect->empty) return false;
    return rect->left <= point.h && point.h <= rect->right && rect->top <= point.v && point.v <= rect->bottom;
}

}  // namespace kolv
