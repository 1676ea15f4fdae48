// What the native-control kinds share: making a control for an item (font, owner, colours),
// placing it inside a clip, the items' labels and their value texts as numbers, and the value
// texts of an item's number format.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kolvane/items/model/display_record.h"
#include "platform/kit/control.h"
#include "platform/kit/types.h"
#include "platform/kit/window.h"

namespace kolv::NativeControls {

// A control of the item in the window: the window's font made "helvetica", bold, at the item's
// list font size, the owner as application data. Null when it could not be made.
kit::Control* create(kit::Window* window, kit::ControlType type, const kit::Rect& rect, const std::string& title,
                     void* owner, const WatchRecord* record, int id = 0);
// Removes a control from its window (its events are dropped from then on) and clears the pointer.
// A window already gone took its controls with it: then only the pointer is cleared.
void destroy(kit::Control*& control, int windowId, bool resetColors = false);
// The id of the window a display's controls live in (0 for none).
int windowIdOf(const kit::Window* window);

// The colours of an event's place: the call's background and the kind's colour, the background
// alone when the item keeps the default colour.
std::vector<kit::ControlColor> placeColors(const WatchRecord* record, std::uint32_t color);
// Hides the control when a clip is given and the rectangle does not lie between its top and
// bottom; otherwise enables it when the item is writeable or keeps its controls on, moves it and
// shows it.
void placeInClip(kit::Control* control, const kit::Rect& where, const kit::Rect* clip, const WatchRecord* record);
// Whether a non-empty clip leaves the rectangle out (any side of it beyond the clip's).
bool clippedOut(const kit::Rect& where, const kit::Rect* clip);

// The control a control event came from (null for none).
kit::Control* eventControl(const void* data);

// Label i's text ("" when missing), and whether it has a non-empty one.
const char* labelText(const WatchRecord* record, std::int32_t i);
bool hasLabelText(const WatchRecord* record, std::int32_t i);
// Label i's value text read as one number (automatic base, as "%li" reads); false when label i or
// its value text is missing or holds no number.
bool labelNumber(const WatchRecord* record, std::int32_t i, std::int64_t* out);
// A value text read as "%li" reads it: leading blanks, a sign, 0x or 0 for the base; the number
// saturates at the 64-bit limits. False when no number begins the text.
bool readLongText(const char* text, std::int64_t* out);

// An integer's text in the item's number format: decimal "%10" PRId64, fixpoint (decimal for an
// enumeration), float of the low 32 bits, hexadecimal otherwise; leading blanks removed.
std::string numberText(const WatchRecord* record, std::int64_t value);

// Whether the value is an integer, or an integer or an enumeration.
bool isInteger(const WatchRecord* record);
bool isIntegerOrEnum(const WatchRecord* record);
bool isArray(const WatchRecord* record);
bool isInvalid(const WatchRecord* record);

// A double made an int: NaN gives fallback, others are clamped to lo .. hi first.
int clampToInt(double value, int lo, int hi, int fallback);

}  // namespace kolv::NativeControls

namespace kolv::NativeControls {
// Event 11: the text stored into element displayElement (clamped to the step range) while one is
// addressed: 9 when stored, else 0.
std::int32_t acceptText(WatchRecord* record, const void* text);
// The draw byte of event 20.
bool drawNow(const void* data);
}  // namespace kolv::NativeControls
