// DumpDisplay: the Dump kind of the display library. A single value as text on the item's first
// line, an array as rows of cells headed by their first element's address, a picture value as an
// image; the edit fields and hit tests of those texts.
#pragma once

#include <cstdint>
#include <string>

#include "kolv/error_codes.h"
#include "kolvane/items/model/display_record.h"
#include "platform/kit/drawable.h"
#include "platform/kit/types.h"

namespace kolv {

struct DisplayWindow;

// The Dump's state for non-picture values (tag "arry").
struct DumpState {
    std::uint32_t tag;
    std::uint32_t color;
    std::int32_t columns;
    std::int32_t cellWidth;
};

namespace DumpDisplay {

// True for an array value: bit 6, toField not 0 and different from fromField.
bool isArray(const WatchRecord* record);
// An integer in a number format: decimal, fixpoint (decimal for an enumeration), float (the low
// 32 bits as a single), hexadecimal otherwise.
std::string numberText(const WatchRecord* record, std::int64_t value, std::int16_t format);

// The kind's state (the window unused).
ErrorCode create(WatchRecord* record, const DisplayWindow* window = nullptr);
// One event (local: the value area; rect gets the edit field back); a dump or picture state freed.
std::int32_t handleEvent(WatchRecord* record, std::int16_t event, kit::Drawable* drawable, kit::Rect* local,
                         kit::Rect* rect, void* data);
void destroy(WatchRecord* record, void* state);
void draw(kit::Drawable* drawable, const kit::Rect* rect, WatchRecord* record);
// The single value on the first line (also the Plot's value line).
void drawSingle(kit::Drawable* drawable, const kit::Rect* rect, WatchRecord* record);
// Event 2: the edit rectangle into rect, the element's text into the record text. 0.
ErrorCode getEditField(kit::Rect* rect, WatchRecord* record);
// The element under the point, or -1; on a hit the field and the text as getEditField.
std::int32_t hitTest(kit::Point point, kit::Rect* rect, WatchRecord* record);

}  // namespace DumpDisplay
}  // namespace kolv
