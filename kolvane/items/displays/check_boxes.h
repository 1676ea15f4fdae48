// The Check Boxes kind: an integer of at most 32 bits as a grid of native check boxes, one per bit
// with the most significant first, or one per label whose value text is the mask its box sets and
// clears. The first line keeps the value's number; other values fall back to the Dump.
#pragma once

#include <cstdint>

#include "kolv/error_codes.h"
#include "kolvane/items/model/display_record.h"
#include "platform/kit/control.h"
#include "platform/kit/drawable.h"

namespace kolv {

struct DisplayWindow;

// calloc'd in one block: the state, then count control pointers.
struct CheckBoxesState {
    std::uint32_t tag;  // kStateCheckBoxes
    std::uint32_t color;
    std::int32_t columns;   // boxes per row
    std::int32_t boxWidth;  // horizontal pitch
    std::int32_t count;
    kit::Control** boxes;
    int windowId;  // the window of the controls
};

namespace CheckBoxes {

ErrorCode create(WatchRecord* record, const DisplayWindow* window);
void showValue(WatchRecord* record);
void draw(kit::Drawable* drawable, const kit::Rect* rect, WatchRecord* record);
void place(const kit::Rect* rect, WatchRecord* record, const kit::Rect* clip);
std::int32_t controlEvent(const void* event, WatchRecord* record, kit::Drawable* drawable, const kit::Rect* rect);
std::int32_t handleEvent(WatchRecord* record, std::int16_t event, kit::Drawable* drawable, kit::Rect* local,
                         kit::Rect* rect, void* data);
void destroyControls(CheckBoxesState* state);
void destroy(WatchRecord* record, void* state);

}  // namespace CheckBoxes
}  // namespace kolv
