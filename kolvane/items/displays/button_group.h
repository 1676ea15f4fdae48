// The Button kind (a native push button that writes the item, which performs an action type's
// action) and the Group Box kind (an etched frame round the item in the graphic view, a Dump in
// the list view).
#pragma once

#include <cstdint>

#include "kolv/error_codes.h"
#include "kolvane/items/model/display_record.h"
#include "platform/kit/control.h"
#include "platform/kit/drawable.h"

namespace kolv {

struct DisplayWindow;

struct ButtonState {
    std::uint32_t tag;  // kStateButton
    std::uint32_t color;
    std::int32_t width;
    kit::Control* button;  // none when the item's height is below 1
    int windowId;          // the window of the controls
};

struct GroupBoxState {
    std::uint32_t tag;    // kStateGroupBox
    std::uint32_t color;  // the frame's dark line
    std::int32_t columns;
    std::int32_t cellWidth;
    std::uint32_t secondColor;  // the frame's light line
};

// The frame's lines without a state of their own colours.
inline constexpr kit::Color kGroupBoxDark = 0x09808080;
inline constexpr kit::Color kGroupBoxLight = 0x0BFFFFFF;

namespace ButtonDisplay {

ErrorCode create(WatchRecord* record, const DisplayWindow* window);
void place(const kit::Rect* rect, WatchRecord* record, const kit::Rect* clip);
void draw(kit::Drawable* drawable, const kit::Rect* rect, WatchRecord* record);
bool isOwnControl(const void* event, WatchRecord* record);
std::int32_t handleEvent(WatchRecord* record, std::int16_t event, kit::Drawable* drawable, kit::Rect* local,
                         kit::Rect* rect, void* data);
void destroyControls(ButtonState* state);
void destroy(WatchRecord* record, void* state);

}  // namespace ButtonDisplay

namespace GroupBox {

ErrorCode create(WatchRecord* record, const DisplayWindow* window);
void draw(kit::Drawable* drawable, const kit::Rect* rect, WatchRecord* record);
std::int32_t handleEvent(WatchRecord* record, std::int16_t event, kit::Drawable* drawable, kit::Rect* local,
                         kit::Rect* rect, void* data);
void destroy(WatchRecord* record, void* state);

}  // namespace GroupBox
}  // namespace kolv
