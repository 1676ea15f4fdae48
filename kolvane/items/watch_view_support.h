// Shared pieces of the item's view files: the mouse tracking the item keeps while a button is
// down, the read-mode pen colours, and rectangle helpers.
#pragma once

#include <cstdint>

#include "kolvane/framework/objtree/long_rect.h"
#include "platform/kit/types.h"

namespace kolv {

class WatchObj;

// Tracking kinds of the item.
enum ItemTrackingKind : std::int16_t {
    kTrackNone = 0,
    kTrackActiveBox = 10,
    kTrackResizeTopLeft = 11,
    kTrackResizeTopRight = 12,
    kTrackResizeBottomRight = 13,
    kTrackResizeBottomLeft = 14,
    kTrackMove = 15,
};

// The press being tracked (one pointer, so one at a time in the process).
struct ItemTracking {
    WatchObj* item = nullptr;
    std::int16_t kind = kTrackNone;
    kit::Point start;
    kit::Point last;
    kit::Point grabOffset;  // from the grabbed corner, for resizing
    LongRect selectionBounds;
    bool inside = false;  // active box: the pointer is over it
};
extern ItemTracking gItemTracking;

// Whether the item is being tracked with that kind by a window that still exists.
bool isItemTracked(const WatchObj* item, std::int16_t kind);
// Ends a tracking of the item (or any, for null) and lets the pointer go.
void endItemTracking(WatchObj* item);

// The active box's pen colour for a read mode.
kit::Color readModeColor(std::int16_t readMode);

// Read modes.
inline constexpr std::int16_t kReadNone = 0;
inline constexpr std::int16_t kReadSlow = 2;
inline constexpr std::int16_t kReadQuick = 3;
inline constexpr std::int16_t kReadFast = 4;
inline constexpr std::int16_t kReadUser = 5;

// Selection handles: 5 x 5 at the corners.
inline constexpr std::int32_t kHandleSize = 5;
// Placement of new children.
inline constexpr std::int32_t kChildStep = 20;
inline constexpr std::int32_t kChildStart = 10;
inline constexpr std::int32_t kDefaultChildHeight = 19;
inline constexpr std::int32_t kDefaultChildWidth = 300;
inline constexpr std::int32_t kMaxChildSize = 32767;

}  // namespace kolv
