// The Pop-up Menu (a native drop-down list) and Radio Buttons (one radio button per choice, in
// rows) kinds: the choices are an enumeration's entries, by name or number, or an integer item's
// labels, whose value texts are the values chosen. Other values fall back to the Dump.
#pragma once

#include <cstdint>

#include "kolv/error_codes.h"
#include "kolvane/items/model/display_record.h"
#include "platform/kit/control.h"
#include "platform/kit/drawable.h"

namespace kolv {

struct DisplayWindow;

struct ChoiceListState {
    ChoiceStateHead head;  // tag kStatePopupMenu and the entry count
    std::uint32_t color;
    std::int32_t one;
    std::int32_t width;
    std::int32_t selection;  // the list position shown
    kit::Control* list;      // none when the item's height is below 1
    int windowId;            // the window of the controls
};

// calloc'd in one block: the state, then count control pointers.
struct RadioState {
    ChoiceStateHead head;  // tag kStateRadio and the button count
    std::uint32_t color;
    std::int32_t columns;  // at least 1
    std::int32_t width;
    kit::Control** buttons;
    int windowId;  // the window of the controls
};

// The most entries Radio Buttons show of an enumeration, and the tallest opened list.
inline constexpr std::int32_t kRadioMaxEntries = 64;
inline constexpr std::int16_t kChoiceListMaxHeight = 20 * 27;

namespace ChoiceList {

ErrorCode create(WatchRecord* record, const DisplayWindow* window);
void showValue(WatchRecord* record);
void draw(kit::Drawable* drawable, const kit::Rect* rect, WatchRecord* record);
std::int32_t place(const kit::Rect* rect, WatchRecord* record, const kit::Rect* clip);
std::int32_t controlEvent(const void* event, WatchRecord* record);
std::int32_t handleEvent(WatchRecord* record, std::int16_t event, kit::Drawable* drawable, kit::Rect* local,
                         kit::Rect* rect, void* data);
void destroyControls(ChoiceListState* state);
void destroy(WatchRecord* record, void* state);

}  // namespace ChoiceList

namespace RadioButtons {

ErrorCode create(WatchRecord* record, const DisplayWindow* window);
void showValue(WatchRecord* record);
void draw(kit::Drawable* drawable, const kit::Rect* rect, WatchRecord* record);
void place(const kit::Rect* rect, WatchRecord* record, const kit::Rect* clip);
std::int32_t controlEvent(const void* event, WatchRecord* record);
std::int32_t handleEvent(WatchRecord* record, std::int16_t event, kit::Drawable* drawable, kit::Rect* local,
                         kit::Rect* rect, void* data);
void destroyControls(RadioState* state);
void destroy(WatchRecord* record, void* state);

}  // namespace RadioButtons
}  // namespace kolv
