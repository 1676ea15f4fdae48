// The Button and Group Box kinds.
#include "kolvane/items/displays/button_group.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "kolvane/items/displays/display_base.h"
#include "kolvane/items/displays/dump_fallback.h"
#include "kolvane/items/displays/native_controls.h"
#include "kolvane/items/displays/value_line.h"
#include "kolvane/items/model/value_text.h"

namespace kolv {
namespace {

namespace nc = NativeControls;

// Implements two item kinds: a push button whose press requests a write of the item, and an etched
// frame drawn by hand. The button's create picks a caption and attaches a tagged state, place
// positions the control, and a control event from that button returns the write flag without
// touching the value. The group box has no native control; it borrows its layout numbers from the
// Dump kind and passes drawing and clicks to it in the list layout. Both kinds reach their state
// through a tag check that gives null for a foreign state, and their destroy functions free it.
ButtonState* buttonState(WatchRecord* record) {
    auto* s = static_cast<ButtonState*>(record->display.displayState);
    return s != nullptr && s->tag == kStateButton ? s : nullptr;
}

// Null is an ordinary answer here: a group box may run without a state, and draw then uses the
// default colours.
GroupBoxState* groupState(WatchRecord* record) {
    auto* s = static_cast<GroupBoxState*>(record->display.displayState);
    return s != nullptr && s->tag == kStateGroupBox ? s : nullptr;
}

kit::Rect rectOf(int top, int left, int bottom, int right) {
    return kit::Rect::make(kit::Top{top}, kit::Left{left}, kit::Bottom{bottom}, kit::Right{right});
}

// Takes the horizontal position first, while kit::Point stores the vertical one first. Both are
// narrowed to 16 bits.
kit::Point at(int h, int v) { return kit::Point{static_cast<std::int16_t>(v), static_cast<std::int16_t>(h)}; }

}  // namespace

namespace ButtonDisplay {

// Succeeds without a control when the height is below 1, so the other functions test s->button as
// well as the state.
ErrorCode create(WatchRecord* record, const DisplayWindow* window) {
    if (record == nullptr || window == nullptr || window->window == nullptr) return ERR_INVALID_PARAMETER;
    DisplayPart& d = record->display;
    d.nLines = 1;
    auto* s = static_cast<ButtonState*>(std::calloc(1, sizeof(ButtonState)));
    if (s == nullptr) return ERR_OUT_OF_MEMORY;
    s->tag = kStateButton;
    s->color = d.color;
    s->width = d.length < 18 ? 18 : d.length;
    s->windowId = nc::windowIdOf(window->window);

    // The caption is chosen by rising priority: the text in a string or action value, then label 0
    // if it has text, then "Go" if nothing else gave any.
    std::string title;
    const std::uint32_t kind = valueKind(record->item.valueFormat);
    if ((kind == VALUE_KIND_STRING || kind == VALUE_KIND_ACTION) && record->item.value != nullptr) {
        // A string buffer holds at least this many bytes; the text is read no further.
        const auto* text = static_cast<const char*>(record->item.value);
        // strnlen bounds the read, so a buffer without a terminating zero is still read within its
        // size.
        title.assign(text, strnlen(text, kStringValueSize - 1));
    }
    if (nc::hasLabelText(record, 0)) title = nc::labelText(record, 0);
    if (title.empty()) title = "Go";

    // Attached before the button is made, because the failure path below releases the state
    // through the record.
    d.displayState = s;
    setStateTag(record, kStateButton);
    if (d.height < 1) return ERR_NONE;
    s->button =
        nc::create(window->window, kit::ControlType::pushButton, rectOf(0, 0, 16, 90), title, window->owner, record, 0);
    if (s->button == nullptr) {
        freeDisplayState(record);
        return ERR_OUT_OF_MEMORY;
    }
    return ERR_NONE;
}

// The item can have a state but no button, in which case there is nothing to position.
void place(const kit::Rect* rect, WatchRecord* record, const kit::Rect* clip) {
    ButtonState* s = buttonState(record);
    if (s == nullptr || s->button == nullptr || rect == nullptr) return;
    if (rect->isEmpty()) {
        s->button->hide();
        return;
    }
    const DisplayPart& d = record->display;
    // With the default colour the button keeps the colours it already has.
    if (d.colorIsDefault == 0) s->button->setColors(nc::placeColors(record, s->color));
    // In the list layout the bottom is fixed at 18 below the top; elsewhere it follows the item's
    // height. With top 10 the list button runs from 11 to 28.
    const int bottom = d.inListLayout == 0 ? rect->top + d.height : rect->top + 18;
    nc::placeInClip(s->button, rectOf(rect->top + 1, rect->right - s->width, bottom, rect->right), clip, record);
}

void draw(kit::Drawable* drawable, const kit::Rect* rect, WatchRecord* record) {
    ButtonState* s = buttonState(record);
    // An item too low for a button shows its label as plain text instead. The null test on s comes
    // first because s->button and s->color are read through it.
    if (s != nullptr && s->button == nullptr && nc::hasLabelText(record, 0)) {
        DisplayValue::drawValueText(drawable, rect, record, nc::labelText(record, 0), s->color);
    } else if (record->display.ownToplineShown == 0) {
        DisplayValue::drawValueFrame(drawable, rect, record);
    }
}

// The test for a missing button matters: without it, an event that yields no control would compare
// equal to a null button.
bool isOwnControl(const void* event, WatchRecord* record) {
    ButtonState* s = buttonState(record);
    return s != nullptr && s->button != nullptr && nc::eventControl(event) == s->button;
}

std::int32_t handleEvent(WatchRecord* record, std::int16_t event, kit::Drawable* drawable, kit::Rect* local,
                         kit::Rect* /*rect*/, void* data) {
    const bool hasState = buttonState(record) != nullptr;
    switch (event) {
        case DPY_EV_PLACE_CONTROLS:
            if (!hasState) return static_cast<std::int32_t>(ERR_INVALID_PARAMETER) << 16;
            place(local, record, static_cast<const kit::Rect*>(data));
            return 0;
        case DPY_EV_DRAW: draw(drawable, local, record); return 0;
        // The value is left as it is; the write itself is the effect of pressing the button.
        case DPY_EV_CONTROL: return isOwnControl(data, record) ? DPY_RES_HANDLED | DPY_RES_WRITE : 0;
        case DPY_EV_VALUE_CHANGED:
            if (hasState && nc::drawNow(data)) draw(drawable, local, record);
            return 0;
        default: return 0;
    }
}

void destroyControls(ButtonState* state) { nc::destroy(state->button, state->windowId); }

// The control goes first, since its pointer and window id live in the state being freed.
void destroy(WatchRecord*, void* state) {
    destroyControls(static_cast<ButtonState*>(state));
    std::free(state);
}

}  // namespace ButtonDisplay

namespace GroupBox {

// Builds a Dump state just long enough to read its columns and cell width, then replaces it with
// the group box's own state.
ErrorCode create(WatchRecord* record, const DisplayWindow* window) {
    if (record == nullptr || window == nullptr) return ERR_INVALID_PARAMETER;
    if (const ErrorCode r = createDumpFallback(record); r != ERR_NONE) return r;
    std::int32_t columns = 4;
    std::int32_t cellWidth = 90;
    dumpFallbackLayout(record, &columns, &cellWidth);
    // Must follow dumpFallbackLayout, which reads from the state released here, and come before
    // displayState is overwritten below.
    freeDisplayState(record);
    auto* s = static_cast<GroupBoxState*>(std::calloc(1, sizeof(GroupBoxState)));
    // Lack of memory is not reported as an error here, because draw can do the frame without a
    // state.
    if (s == nullptr) return ERR_NONE;
    s->tag = kStateGroupBox;
    s->color = record->display.color;
    s->secondColor = record->display.secondColor;
    s->columns = columns;
    s->cellWidth = cellWidth;
    record->display.displayState = s;
    setStateTag(record, kStateGroupBox);
    return ERR_NONE;
}

void draw(kit::Drawable* drawable, const kit::Rect* rect, WatchRecord* record) {
    if (drawable == nullptr || rect == nullptr) return;
    const DisplayPart& d = record->display;
    if (d.inListLayout != 0) {
        drawDumpFallback(drawable, rect, record);
        return;
    }
    const GroupBoxState* s = groupState(record);
    // The dark line uses the default if the item's colour is the default or there is no state; the
    // light line uses its default only without a state.
    const kit::Color dark = s == nullptr || d.colorIsDefault != 0 ? kGroupBoxDark : s->color;
    const kit::Color light = s == nullptr ? kGroupBoxLight : s->secondColor;
    const int left = rect->left;
    const int right = rect->right;
    const int bottom = rect->bottom;
    // Puts the top edge at the height of the name's text: with top 100 and ascent 12 the dark line
    // is at 108 and the light one at 109.
    const int y0 = rect->top + d.fontAscent - 4;
    const int y1 = y0 + 1;
    // When the name is shown, the top line starts after it, leaving a gap for the text.
    const int x0 = d.nameShown != 0 ? left + d.valueOffset + 2 : left + 1;
    // The caller's drawing tools are saved here and put back at the end, since the pen is changed
    // twice.
    const kit::DrawTools saved = drawable->tools();
    drawable->setPen(kit::Pen{1, kit::PenPattern::solid, dark});
    // Runs from the right of the name round the frame to the top left corner, so the gap stays
    // open; the next line adds a short stub before the name.
    drawable->drawPolyline(
        {at(x0, y0), at(right - 2, y0), at(right - 2, bottom - 2), at(left, bottom - 2), at(left, y0)});
    drawable->drawLine(at(left, y0), at(left + 3, y0));
    drawable->setPen(kit::Pen{1, kit::PenPattern::solid, light});
    // The light lines lie one pixel beside the dark ones, which gives the etched look.
    drawable->drawLine(at(x0, y1), at(right - 3, y1));
    drawable->drawPolyline({at(right - 1, y0), at(right - 1, bottom - 1), at(left, bottom - 1)});
    drawable->drawLine(at(left + 1, bottom - 3), at(left + 1, y1));
    drawable->drawLine(at(left + 1, y1), at(left + 3, y1));
    drawable->setTools(saved);
}

// There is no case for placing controls, as the group box has none; clicks count only in the list
// layout, where a Dump is shown.
std::int32_t handleEvent(WatchRecord* record, std::int16_t event, kit::Drawable* drawable, kit::Rect* local,
                         kit::Rect* rect, void* data) {
    switch (event) {
        case DPY_EV_EDIT_FIELD: return dumpFallbackEvent(record, event, drawable, local, rect, data);
        case DPY_EV_CLICK:
            return record->display.inListLayout != 0 ? dumpFallbackEvent(record, event, drawable, local, rect, data)
                                                     : 0;
        case DPY_EV_DRAW: draw(drawable, local, record); return 0;
        case DPY_EV_TEXT_ACCEPTED: return nc::acceptText(record, data);
        case DPY_EV_VALUE_CHANGED:
            if (nc::drawNow(data)) draw(drawable, local, record);
            return 0;
        default: return 0;
    }
}

void destroy(WatchRecord*, void* state) { std::free(state); }

}  // namespace GroupBox
}  // namespace kolv
