// The Bit Display and Bit Checkbox kinds.
#include "kolvane/items/displays/bit_display.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kolvane/items/displays/display_base.h"
#include "kolvane/items/displays/native_controls.h"
#include "kolvane/items/displays/value_line.h"
#include "platform/kit/app.h"

namespace kolv {
namespace {

namespace nc = NativeControls;

// Lets the user see and change a single bit of an item's value through native controls: two radio
// buttons, or one check box. Each kind's create hangs a calloc'd, tagged state on
// record->display.displayState, and later calls find it again through bitState or boxState, which
// give null for a state of another kind. handleEvent sends the display events on to place,
// showValue and controlEvent. A click ends in storeBit, which changes the stored value and returns
// the flags that ask for the write. destroy gives up the controls before it frees the state that
// points to them.
BitDisplayState* bitState(WatchRecord* record) {
    auto* s = static_cast<BitDisplayState*>(record->display.displayState);
    return s != nullptr && s->tag == kStateBitDisplay ? s : nullptr;
}

// displayState is an untyped pointer, so the tag decides whether the cast may be used; callers
// treat null as nothing to do.
BitCheckboxState* boxState(WatchRecord* record) {
    auto* s = static_cast<BitCheckboxState*>(record->display.displayState);
    return s != nullptr && s->tag == kStateBitCheckbox ? s : nullptr;
}

// The value's width in bits as far as a bit can address it.
std::uint32_t bitWidth(const WatchRecord* record) {
    // A value that is not an integer counts as 32 bits wide, so correctBit accepts bits 0 to 31
    // for it.
    if (!nc::isInteger(record)) return 32;
    const std::uint32_t width = valueWidth(record->item.valueFormat);
    return width > 64 ? 64 : width;
}

std::uint64_t bitMask(const WatchRecord* record) {
    // The clamp to 63 keeps the shift defined, since shifting a 64-bit value by 64 or more is
    // undefined. Bit 3 gives the mask 8.
    const unsigned bit = record->display.bit > 63 ? 63 : record->display.bit;
    return std::uint64_t{1} << bit;
}

bool bitIsSet(const WatchRecord* record) {
    // The test runs on the unsigned pattern, so bit 63, the sign bit, is treated like the others.
    return (static_cast<std::uint64_t>(DisplayValue::getInt64(record, 0)) & bitMask(record)) != 0;
}

// Stores the value with the bit set or cleared: 9, or 41 when the rest of the value must be read first.
std::int32_t storeBit(WatchRecord* record, bool set, bool multiBit) {
    // Works on the whole stored value so the other bits survive: with value 5 and bit 1, setting
    // gives 7; with value 5 and bit 0, clearing gives 4.
    std::uint64_t v = static_cast<std::uint64_t>(DisplayValue::getInt64(record, 0));
    v = set ? v | bitMask(record) : v & ~bitMask(record);
    DisplayValue::setInt64(record, 0, static_cast<std::int64_t>(v));
    // A one-bit value has no other bits to preserve, so it is written without the read-first flag.
    return DPY_RES_HANDLED | DPY_RES_WRITE | (multiBit ? DPY_RES_READ_FIRST : 0);
}

void beep() {
    if (kit::App* app = kit::App::current()) app->beep();
}

kit::Rect rectOf(int top, int left, int bottom, int right) {
    return kit::Rect::make(kit::Top{top}, kit::Left{left}, kit::Bottom{bottom}, kit::Right{right});
}

// Event 4, and event 20 with the draw byte: the value frame; the controls draw themselves.
void drawFrame(kit::Drawable* drawable, const kit::Rect* rect, WatchRecord* record) {
    if (record->display.ownToplineShown == 0) DisplayValue::drawValueFrame(drawable, rect, record);
}

}  // namespace

namespace BitDisplay {

// Changes the record itself, so it has to run before anything uses the bit for a mask or a
// caption.
std::uint32_t correctBit(WatchRecord* record) {
    const std::uint32_t width = bitWidth(record);
    // The record keeps the bit in a byte: a negative bit arrives as 128 and above.
    const int bit = static_cast<std::int8_t>(record->display.bit);
    // A one-bit value has a single possible bit, so whatever the record holds becomes 0 without a
    // beep.
    if (width == 1) {
        record->display.bit = 0;
    } else if (bit < 0) {
        // A stored byte of 200 reads as -56 and ends up here as bit 0.
        record->display.bit = 0;
        beep();
    } else if (static_cast<std::uint32_t>(bit) + 1 > width) {
        // Falls back to the highest bit: bit 9 of an 8-bit value becomes 7. Width 0 is handled
        // apart because width - 1 would wrap round in unsigned arithmetic.
        record->display.bit = static_cast<std::uint8_t>(width == 0 ? 0 : width - 1);
        beep();
    }
    return width;
}

// The state is attached to the record only after both buttons exist, so the failure paths release
// it here and leave displayState as it was.
ErrorCode create(WatchRecord* record, const DisplayWindow* window) {
    if (record == nullptr || window == nullptr || window->window == nullptr) return ERR_INVALID_PARAMETER;
    DisplayPart& d = record->display;
    d.nLines = 1;
    auto* state = static_cast<BitDisplayState*>(std::calloc(1, sizeof(BitDisplayState)));
    if (state == nullptr) return ERR_OUT_OF_MEMORY;
    const std::uint32_t width = correctBit(record);

    std::string text0 = "0";
    std::string text1 = "1";
    // A single label names state 0 and state 1 is derived from it: "Open" gives the captions
    // "Open" and "not Open". With two or more labels the first two are used.
    if (d.labelCount == 1) {
        text0 = nc::labelText(record, 0);
        text1 = "not " + text0;
    } else if (d.labelCount >= 2) {
        text0 = nc::labelText(record, 0);
        text1 = nc::labelText(record, 1);
    }
    state->tag = kStateBitDisplay;
    state->color = d.color;
    state->width = d.length < 30 ? 30 : d.length;
    // Any column count other than 1 or 2 becomes 2, the layout with the buttons side by side.
    state->columns = d.columns == 1 || d.columns == 2 ? d.columns : 2;
    state->multiBit = width > 1 ? 1 : 0;
    // Stacked buttons take a second line, which place fills one lineHeight further down.
    if (state->columns == 1) d.nLines = 2;

    state->windowId = nc::windowIdOf(window->window);
    // A provisional rectangle; place computes the real one from the item's area.
    const kit::Rect initial = rectOf(0, 0, 26, 60);
    state->button0 = nc::create(window->window, kit::ControlType::radioButton, initial, text0, window->owner, record);
    state->button1 = nc::create(window->window, kit::ControlType::radioButton, initial, text1, window->owner, record);
    // One button may exist although the other failed, so both go through destroyControls before
    // the state is freed.
    if (state->button0 == nullptr || state->button1 == nullptr) {
        destroyControls(state);
        std::free(state);
        return ERR_OUT_OF_MEMORY;
    }
    // Has to come before showValue, which finds the state through the record and would otherwise
    // return without doing anything.
    d.displayState = state;
    setStateTag(record, kStateBitDisplay);
    // Starts the pair with state 0 chosen, matching the chosen field below, before showValue
    // applies the real bit.
    kit::checkRadioButton(state->button0, {state->button0, state->button1});
    state->button0->setColors(gControlColors);
    state->button1->setColors(gControlColors);
    state->chosen = 0;
    showValue(record);
    return ERR_NONE;
}

// Also renews the colours on every call, even when the buttons are about to be hidden.
void place(WatchRecord* record, const kit::Rect* rect, const kit::Rect* clip) {
    BitDisplayState* s = bitState(record);
    if (s == nullptr || rect == nullptr) return;
    const auto colors = nc::placeColors(record, s->color);
    s->button0->setColors(colors);
    s->button1->setColors(colors);
    // An empty rectangle means there is no room to show the item, and native controls would stay
    // visible unless hidden.
    if (rect->isEmpty()) {
        s->button0->hide();
        s->button1->hide();
        return;
    }
    const int right = rect->right;
    const int top = rect->top;
    const int w = s->width;
    kit::Rect r0, r1;
    // Both layouts are measured from the right edge with a margin of 5. With right 200 and width
    // 30, button 0 spans 135 to 165 and button 1 spans 165 to 195.
    if (s->columns == 2) {
        r0 = rectOf(top + 1, right - 2 * w - 5, top + 16, right - w - 5);
        r1 = rectOf(top + 1, right - w - 5, top + 16, right - 5);
    } else {
        const int lh = record->display.lineHeight;
        r0 = rectOf(top + 1, right - w - 5, top + 16, right - 5);
        // Stacked, both buttons share the same horizontal span and the second sits lineHeight
        // lower.
        r1 = rectOf(top + lh + 1, right - w - 5, top + lh + 16, right - 5);
    }
    nc::placeInClip(s->button0, r0, clip, record);
    nc::placeInClip(s->button1, r1, clip, record);
}

void showValue(WatchRecord* record) {
    BitDisplayState* s = bitState(record);
    if (s == nullptr) return;
    const bool set = bitIsSet(record);
    kit::checkRadioButton(set ? s->button1 : s->button0, {s->button0, s->button1});
    // Remembered so that a control event without data can store the same state again.
    s->chosen = set ? 1 : 0;
}

// Returns 0 for events that don't concern this item, otherwise the flags from storeBit.
std::int32_t controlEvent(const void* event, WatchRecord* record) {
    BitDisplayState* s = bitState(record);
    if (s == nullptr) return 0;
    // With no event the state last shown or chosen is stored again; the buttons themselves are not
    // consulted.
    if (event == nullptr) return storeBit(record, s->chosen != 0, s->multiBit != 0);
    kit::Control* from = nc::eventControl(event);
    if (from == nullptr || (from != s->button0 && from != s->button1)) return 0;
    const bool set = from == s->button1;
    // The pair is switched here, so the clicked button and the chosen field agree before the value
    // is stored.
    kit::checkRadioButton(from, {s->button0, s->button1});
    s->chosen = set ? 1 : 0;
    return storeBit(record, set, s->multiBit != 0);
}

// Events that need the controls check for a state first; drawing the frame works without one.
std::int32_t handleEvent(WatchRecord* record, std::int16_t event, kit::Drawable* drawable, kit::Rect* rect,
                         kit::Rect* /*callerRect*/, void* data) {
    const bool hasState = bitState(record) != nullptr;
    switch (event) {
        case DPY_EV_PLACE_CONTROLS:
            // The error code travels in the upper 16 bits of the result, apart from the DPY_RES
            // flags in the lower ones.
            if (!hasState) return static_cast<std::int32_t>(ERR_INVALID_PARAMETER) << 16;
            place(record, rect, static_cast<const kit::Rect*>(data));
            return 0;
        case DPY_EV_DRAW: drawFrame(drawable, rect, record); return 0;
        case DPY_EV_TEXT_ACCEPTED: {
            if (!hasState) return 0;
            const std::int32_t result = NativeControls::acceptText(record, data);
            // A nonzero result means the text was dealt with, so the buttons are brought in line
            // with the value.
            if (result != 0) showValue(record);
            return result;
        }
        case DPY_EV_CONTROL: return controlEvent(data, record);
        case DPY_EV_VALUE_CHANGED:
            if (!hasState) return 0;
            // The first byte of data tells whether to draw the frame now; null data means no
            // drawing.
            if (data != nullptr && *static_cast<const std::uint8_t*>(data) != 0) drawFrame(drawable, rect, record);
            // While the value is invalid the buttons keep their last state.
            if (!nc::isInvalid(record)) showValue(record);
            return 0;
        default: return 0;
    }
}

void destroyControls(BitDisplayState* state) {
    nc::destroy(state->button0, state->windowId, true);
    nc::destroy(state->button1, state->windowId, true);
}

// Works from the state pointer alone and leaves record->display.displayState as it is.
void destroy(WatchRecord*, void* state) {
    destroyControls(static_cast<BitDisplayState*>(state));
    std::free(state);
}

}  // namespace BitDisplay

namespace BitCheckbox {

// Follows the same order as the radio button version: correct the bit, make the control, attach
// the state, then show the value.
ErrorCode create(WatchRecord* record, const DisplayWindow* window) {
    if (record == nullptr || window == nullptr || window->window == nullptr) return ERR_INVALID_PARAMETER;
    DisplayPart& d = record->display;
    d.nLines = 1;
    auto* state = static_cast<BitCheckboxState*>(std::calloc(1, sizeof(BitCheckboxState)));
    if (state == nullptr) return ERR_OUT_OF_MEMORY;
    const std::uint32_t width = BitDisplay::correctBit(record);
    std::string text;
    // The fallback caption uses the bit after correctBit, so bit 9 of an 8-bit value is captioned
    // "Bit 7". The longest possible text, "Bit -32768", fits the 16 bytes.
    if (nc::hasLabelText(record, 0)) {
        text = nc::labelText(record, 0);
    } else {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "Bit %hd", static_cast<short>(d.bit));
        text = buffer;
    }
    state->tag = kStateBitCheckbox;
    state->color = d.color;
    state->one = 1;
    state->width = d.length < 30 ? 30 : d.length;
    state->multiBit = width > 1 ? 1 : 0;
    state->windowId = nc::windowIdOf(window->window);
    state->box =
        nc::create(window->window, kit::ControlType::checkBox, rectOf(0, 0, 26, 80), text, window->owner, record);
    // There is just this one control, so on failure only the state needs releasing.
    if (state->box == nullptr) {
        std::free(state);
        return ERR_OUT_OF_MEMORY;
    }
    state->box->setColors(gControlColors);
    d.displayState = state;
    setStateTag(record, kStateBitCheckbox);
    showValue(record);
    return ERR_NONE;
}

void place(WatchRecord* record, const kit::Rect* rect, const kit::Rect* clip) {
    BitCheckboxState* s = boxState(record);
    if (s == nullptr || rect == nullptr) return;
    s->box->setColors(nc::placeColors(record, s->color));
    if (rect->isEmpty()) {
        s->box->hide();
        return;
    }
    // The box ends 5 short of the right edge: with right 200 and width 30 it spans 165 to 195.
    nc::placeInClip(s->box, rectOf(rect->top + 1, rect->right - s->width - 5, rect->top + 16, rect->right - 5), clip,
                    record);
}

// Doesn't test whether the value is valid; handleEvent does that before calling it for a changed
// value.
void showValue(WatchRecord* record) {
    BitCheckboxState* s = boxState(record);
    if (s != nullptr) s->box->setChecked(bitIsSet(record));
}

std::int32_t controlEvent(const void* event, WatchRecord* record) {
    BitCheckboxState* s = boxState(record);
    if (s == nullptr) return 0;
    // Without an event the box's present mark is stored again and not toggled.
    if (event == nullptr) return storeBit(record, s->box->isChecked(), s->multiBit != 0);
    if (nc::eventControl(event) != s->box) return 0;
    // The new state is the opposite of the mark now shown, and it is set on the box here, so the
    // mark must be read before setChecked.
    const bool set = !s->box->isChecked();
    s->box->setChecked(set);
    return storeBit(record, set, s->multiBit != 0);
}

// Same event handling as the radio button version, with boxState as the test for a state.
std::int32_t handleEvent(WatchRecord* record, std::int16_t event, kit::Drawable* drawable, kit::Rect* rect,
                         kit::Rect* /*callerRect*/, void* data) {
    const bool hasState = boxState(record) != nullptr;
    switch (event) {
        case DPY_EV_PLACE_CONTROLS:
            if (!hasState) return static_cast<std::int32_t>(ERR_INVALID_PARAMETER) << 16;
            place(record, rect, static_cast<const kit::Rect*>(data));
            return 0;
        case DPY_EV_DRAW: drawFrame(drawable, rect, record); return 0;
        case DPY_EV_TEXT_ACCEPTED: {
            if (!hasState) return 0;
            const std::int32_t result = NativeControls::acceptText(record, data);
            if (result != 0) showValue(record);
            return result;
        }
        case DPY_EV_CONTROL: return controlEvent(data, record);
        case DPY_EV_VALUE_CHANGED:
            if (!hasState) return 0;
            if (data != nullptr && *static_cast<const std::uint8_t*>(data) != 0) drawFrame(drawable, rect, record);
            if (!nc::isInvalid(record)) showValue(record);
            return 0;
        default: return 0;
    }
}

void destroyControls(BitCheckboxState* state) { nc::destroy(state->box, state->windowId, true); }

// The control is released first because the state holds the pointer and window id needed for it.
void destroy(WatchRecord*, void* state) {
    destroyControls(static_cast<BitCheckboxState*>(state));
    std::free(state);
}

}  // namespace BitCheckbox
}  // namespace kolv
