// The value line most display kinds share: the value area of the item's first row with the data
// library's message for an invalid value, and a right-aligned value text.
#pragma once

#include <limits>
#include <string>

#include "kolvane/items/model/display_value.h"
#include "platform/kit/drawable.h"
#include "platform/kit/types.h"

namespace kolv::DisplayValue {

// The value area of the first row and, for an invalid value, the library's message in red. The
// message stays clear of what the row shows from valueLeft on (the value, a control): it moves
// left as far as the name and is cut with "..." where it still does not fit.
void drawValueFrame(kit::Drawable* drawable, const kit::Rect* rect, WatchRecord* record,
                    int valueLeft = std::numeric_limits<int>::max());
void drawValueText(kit::Drawable* drawable, const kit::Rect* rect, WatchRecord* record, const char* text,
                   kit::Color color);

// The text of element 0 as the value line shows it: the string, "%lf" of a double, and for
// integers and enumerations the item's number format (hexadecimal for 0 and 4).
std::string valueLineText(const WatchRecord* record);

}  // namespace kolv::DisplayValue
