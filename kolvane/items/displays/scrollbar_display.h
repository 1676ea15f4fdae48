// The Scrollbar kind: a numeric value as a native scroll bar with the value's text to its left.
// The bar's position is the value's place between the item's minimum and maximum; dragging,
// paging and stepping set the value (every thumb movement with live scrolling, else its release).
#pragma once

#include <cstdint>

#include "kolv/error_codes.h"
#include "kolvane/items/model/display_record.h"
#include "platform/kit/control.h"
#include "platform/kit/drawable.h"
#include "platform/kit/window.h"

namespace kolv {

struct DisplayWindow;

struct ScrollbarState {
    ScrollStateHead head;  // tag kStateScrollbar and the range for the keyboard's steps
    std::uint32_t color;
    std::int32_t length;
    std::int16_t height;
    std::int16_t orientation;  // 1 horizontal, 2 vertical
    std::int32_t proportion;
    std::int32_t steps;
    double minimum;
    double maximum;
    std::int32_t position;
    std::int32_t textWidth;
    std::int16_t live;
    void* owner;
    kit::Window* window;
    kit::Control* bar;
    int windowId;  // the window of the controls
};

inline constexpr int kScrollbarControlId = 10;

namespace ScrollbarDisplay {

ErrorCode create(WatchRecord* record, const DisplayWindow* window);
std::int32_t place(const kit::Rect* rect, WatchRecord* record, const kit::Rect* clip);
void showValue(WatchRecord* record);
void drawValueText(kit::Drawable* drawable, const kit::Rect* rect, WatchRecord* record);
// 1 when the event moved the value.
std::int32_t barEvent(const void* event, WatchRecord* record);
// 0 for a click on the value text (its edit field in rect, its text in the record text), else -1.
std::int32_t hitTest(kit::Point point, kit::Rect* rect, WatchRecord* record, kit::Drawable* drawable);
std::int32_t handleEvent(WatchRecord* record, std::int16_t event, kit::Drawable* drawable, kit::Rect* local,
                         kit::Rect* rect, void* data);
void destroyControls(ScrollbarState* state);
void destroy(WatchRecord* record, void* state);

}  // namespace ScrollbarDisplay
}  // namespace kolv
