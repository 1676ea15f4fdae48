// What every display kind shares, below the kind table: the event and result codes, the window a
// kind is made in, the picture state, the state-tag helpers and the colours displays draw with.
// The kinds include this and never std_display.h, so that only the kind table knows them all.
#pragma once

#include <cstdint>
#include <vector>

#include "kolvane/items/displays/items_state.h"
#include "kolvane/items/model/display_record.h"
#include "platform/kit/control.h"
#include "platform/kit/image.h"
#include "platform/kit/types.h"

namespace kit {
class Window;
}  // namespace kit

namespace kolv {

// Events of StdDisplay::handleEvent.
enum DisplayEvent : std::int16_t {
    DPY_EV_EDIT_FIELD = 2,
    DPY_EV_PLACE_CONTROLS = 3,
    DPY_EV_DRAW = 4,
    DPY_EV_CLICK = 7,
    DPY_EV_TEXT_ACCEPTED = 11,
    DPY_EV_PLOT_RESTART = 14,
    DPY_EV_CONTROL = 16,
    DPY_EV_VALUE_CHANGED = 20,
};

// Result bits of StdDisplay::handleEvent; the high 16 bits carry an error code where noted.
inline constexpr std::int32_t DPY_RES_HANDLED = 0x01;
inline constexpr std::int32_t DPY_RES_EDIT = 0x04;
inline constexpr std::int32_t DPY_RES_WRITE = 0x08;
inline constexpr std::int32_t DPY_RES_INVALIDATE = 0x10;
inline constexpr std::int32_t DPY_RES_READ_FIRST = 0x20;

// What createDisplay gets as its window: the kit window for native controls and the owning item
// (the controls' application data).
struct DisplayWindow {
    kit::Window* window;
    void* owner;
};

// The picture state of a Dump showing a picture value: its image survives a release that keeps it.
struct PictureState {
    std::uint32_t tag;  // kStatePicture
    std::int32_t width;
    std::int32_t height;
    kit::Image* image;
};

// The four characters of a state tag as the record's displayStateTag keeps them.
void setStateTag(WatchRecord* record, std::uint32_t tag);
bool hasStateTag(const WatchRecord* record, const char (&text)[5]);

// The edit field of a click or of event 2, worked out in local, goes back to the caller's rect.
void returnEditField(std::int16_t event, const kit::Rect& local, kit::Rect* rect);

// Frees whatever state the record holds, by its own tag (its picture and native controls too), and
// marks the record "None". The kind table defines it, being the one place that knows every state.
void freeDisplayState(WatchRecord* record);

// The colours native display controls are made with: the list view's background, black text.
extern const std::vector<kit::ControlColor> gControlColors;

}  // namespace kolv
