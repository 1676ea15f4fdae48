// The Dump kind as the native-control kinds use it: their fallback for values they cannot show, the
// Group Box's list view and the value line of the Check Boxes. One place, so that the Dump display
// proper can take over these calls without touching the kinds.
#pragma once

#include <cstdint>

#include "kolv/error_codes.h"
#include "kolvane/items/model/display_record.h"
#include "platform/kit/drawable.h"
#include "platform/kit/types.h"

namespace kolv {

// Makes the Dump state of the record (freeing any state first) and sets nLines: 0 or 101.
ErrorCode createDumpFallback(WatchRecord* record);
// The cells per row and the cell width of the record's Dump state (4 and 90 without one).
void dumpFallbackLayout(const WatchRecord* record, std::int32_t* columns, std::int32_t* cellWidth);
// The Dump drawing of the value.
void drawDumpFallback(kit::Drawable* drawable, const kit::Rect* rect, WatchRecord* record);
// The Dump hit test: the element under the point (its edit field in rect and its text in the
// record text), or -1.
std::int32_t hitTestDumpFallback(kit::Point point, kit::Rect* rect, WatchRecord* record);
// The Dump edit field of displayElement: written into rect, its text into the record text.
ErrorCode editFieldDumpFallback(kit::Rect* rect, WatchRecord* record);

}  // namespace kolv

namespace kolv {
// A Dump state's events for a kind that fell back to it: 2 edit field, 4 draw, 7 hit test, 11
// convert, 20 draw when asked.
std::int32_t dumpFallbackEvent(WatchRecord* record, std::int16_t event, kit::Drawable* drawable, kit::Rect* local,
                               kit::Rect* rect, void* data);
// Whether the record's state is a Dump state.
bool hasDumpState(const WatchRecord* record);
}  // namespace kolv
