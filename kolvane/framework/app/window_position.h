// A window's place as the settings keep it: "top, left, bottom, right" of its client area, each a
// 16-bit number ("%hd, %hd, %hd, %hd").
#pragma once

#include <string>
#include <string_view>

#include "platform/kit/types.h"

namespace kolv {

// Reads the four numbers: true and the rectangle when the text holds exactly four 16-bit integers
// separated by commas (blanks around them allowed); false for "none" or anything else.
bool parseWindowPosition(std::string_view text, kit::Rect& out);

// The text of a rectangle.
std::string formatWindowPosition(const kit::Rect& rect);

}  // namespace kolv
