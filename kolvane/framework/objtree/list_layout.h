// Rectangle helpers shared by the geometry, the list layout and the window object: moving a
// LongRect and converting between LongRect and the kit's rectangle. The layout operations
// themselves are members of BaseObj (base_obj.h).
#pragma once

#include <cstdint>

#include "kolvane/framework/objtree/long_rect.h"
#include "platform/kit/types.h"

namespace kolv {

// The answer of BaseObj::takeLines once the object has no line left to give.
inline constexpr std::int32_t kNoLinesLeft = 32767;

// The rectangle moved by (dx, dy); an empty one stays empty.
LongRect lrectMoved(const LongRect& rect, std::int32_t dx, std::int32_t dy);

// The kit rectangle as a LongRect (empty when it has no area), and back (clamped to 16 bits).
LongRect lrectFromKit(const kit::Rect& rect);
kit::Rect kitRectOf(const LongRect& rect);

// Grows out to cover rect as well (an empty rect changes nothing; an empty out becomes rect).
void lrectUniteInto(LongRect* out, const LongRect& rect);

// The rows band of a list row: its frame's first lineCount lines.
LongRect rowBandOf(const LongRect& frame, std::int32_t lineCount, std::int32_t lineHeight);

}  // namespace kolv
