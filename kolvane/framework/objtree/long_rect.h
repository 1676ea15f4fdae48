// LongRect, the 32-bit rectangle of the object tree, and its conversion to the kit's 16-bit rectangle.
#pragma once

#include <cstdint>

#include "platform/kit/types.h"

namespace kolv {

struct LongRect {
    std::int32_t top = 0;  // pixels
    std::int32_t left = 0;
    std::int32_t bottom = 0;
    std::int32_t right = 0;
    std::uint16_t empty = 1;  // 1: empty, all four sides 0
};

// Sets the four sides (note the argument order) and marks the rectangle not empty.
void lrectSet(LongRect* rect, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);

// Zeroes the sides and marks the rectangle empty.
void lrectSetEmpty(LongRect* rect);

// Converts to the kit rectangle; an empty rectangle gives the kit's empty rectangle (all zero) and
// every side is clamped to the 16-bit range.
void lrectToRct(const LongRect* rect, kit::Rect* out);

// True when the open intervals of a and b overlap both horizontally and vertically (touching
// rectangles do not intersect; the empty flags are not looked at). The intersection goes to out
// when out is given; out becomes empty when there is none.
bool lrectIntersect(LongRect* out, const LongRect* a, const LongRect* b);

// One-dimensional overlap of [a1, a2) and [b1, b2): true with [max(a1, b1), min(a2, b2)] in
// lo and hi (either may be null) when that span is not empty.
bool lrectOverlapSpan(std::int32_t a1, std::int32_t a2, std::int32_t b1, std::int32_t b2, std::int32_t* lo,
                      std::int32_t* hi);

// True when the point lies inside the rectangle, edges included; false for an empty rectangle.
bool lrectHasPoint(const LongRect* rect, kit::Point point);

}  // namespace kolv
