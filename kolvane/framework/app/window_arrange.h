// The arithmetic of tiling and cascading windows on a screen: where each of n windows goes. The
// application applies the places to the windows it collected.
#pragma once

#include <vector>

#include "platform/kit/types.h"

namespace kolv {

// Tiling starts here; a window's rectangle is its client area, 30 pixels lower and 12 narrower than
// its place (title bar and frame).
inline constexpr int kArrangeTop = 62;
inline constexpr int kTileLeft = 8;
inline constexpr int kCascadeLeft = 10;
inline constexpr int kTileMinRowHeight = 150;

// The client rectangles of n tiled windows on a screen of that size, column by column, top to
// bottom. Rows are at least 150 pixels high while the screen allows it; a screen too small for even
// one such row still gets one row (never a division by zero), and every rectangle keeps at least
// one pixel of height and width.
std::vector<kit::Rect> tileLayout(int screenWidth, int screenHeight, int count);

// The top-left corners of n cascaded windows: from (62, 10) in steps of 30 pixels right and down;
// the top starts again at 62 once it passes the screen height less 175, the left at 10 once it
// passes the screen width less 210.
std::vector<kit::Point> cascadeLayout(int screenWidth, int screenHeight, int count);

}  // namespace kolv
