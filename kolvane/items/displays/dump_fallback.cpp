// The Dump kind for the native-control kinds: the Dump display's own state, drawing and fields.
#include "kolvane/items/displays/dump_fallback.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kolvane/items/displays/display_base.h"
#include "kolvane/items/displays/dump_display.h"
#include "kolvane/items/displays/value_line.h"
#include "kolvane/items/model/value_text.h"

namespace kolv {

// Lets other display kinds show a value through the Dump display, by passing state creation,
// drawing, edit fields and hit tests on to it. A kind calls createDumpFallback first, can ask
// hasDumpState which state the record holds, and then hands its events to dumpFallbackEvent. As in
// the Dump itself, a click leaves its element in displayElement, and an accepted text is converted
// only if that element is not negative.
ErrorCode createDumpFallback(WatchRecord* record) {
    if (record == nullptr) return ERR_INVALID_PARAMETER;
    return DumpDisplay::create(record);
}

// Either output may be null when the caller wants just the other, and a null record gives the
// defaults.
void dumpFallbackLayout(const WatchRecord* record, std::int32_t* columns, std::int32_t* cellWidth) {
    std::int32_t c = 4;
    std::int32_t w = 90;
    const auto* state = record != nullptr ? static_cast<const DumpState*>(record->display.displayState) : nullptr;
    if (state != nullptr && state->tag == kStateDump) {
        c = state->columns;
        w = state->cellWidth;
    }
    if (columns != nullptr) *columns = c;
    if (cellWidth != nullptr) *cellWidth = w;
}

void drawDumpFallback(kit::Drawable* drawable, const kit::Rect* rect, WatchRecord* record) {
    if (drawable == nullptr || rect == nullptr || record == nullptr) return;
    DumpDisplay::draw(drawable, rect, record);
}

ErrorCode editFieldDumpFallback(kit::Rect* rect, WatchRecord* record) {
    if (rect == nullptr || record == nullptr) return ERR_NONE;
    return DumpDisplay::getEditField(rect, record);
}

std::int32_t hitTestDumpFallback(kit::Point point, kit::Rect* rect, WatchRecord* record) {
    if (rect == nullptr || record == nullptr) return -1;
    return DumpDisplay::hitTest(point, rect, record);
}

}  // namespace kolv

namespace kolv {

// Reads the tag through the common head, so it works for a state of another kind; the record
// itself must not be null.
bool hasDumpState(const WatchRecord* record) {
    const auto* head = static_cast<const DisplayStateHead*>(record->display.displayState);
    return head != nullptr && head->tag == kStateDump;
}

std::int32_t dumpFallbackEvent(WatchRecord* record, std::int16_t event, kit::Drawable* drawable, kit::Rect* local,
                               kit::Rect* rect, void* data) {
    switch (event) {
        case DPY_EV_EDIT_FIELD:
            editFieldDumpFallback(local, record);
            // The field was worked out in place in local, so it is copied out for a caller that
            // passed a separate rectangle.
            if (rect != nullptr) *rect = *local;
            return 0;
        case DPY_EV_DRAW: drawDumpFallback(drawable, local, record); return 0;
        case DPY_EV_CLICK: {
            if (data == nullptr) return 0;
            const std::int32_t element = hitTestDumpFallback(*static_cast<const kit::Point*>(data), local, record);
            // Stored before the miss is handled, so that a text accepted later is not written to
            // the element clicked earlier.
            record->display.displayElement = element;
            if (element < 0) return 0;
            if (rect != nullptr) *rect = *local;
            return DPY_RES_HANDLED | DPY_RES_EDIT;
        }
        case DPY_EV_TEXT_ACCEPTED:
            if (record->display.displayElement < 0) return 0;
            return textToValue(static_cast<const char*>(data), record, true) != 0 ? DPY_RES_HANDLED | DPY_RES_WRITE : 0;
        case DPY_EV_VALUE_CHANGED:
            // Without data, or with a first byte of 0, the changed value is not drawn here.
            if (data != nullptr && *static_cast<const std::uint8_t*>(data) != 0)
                drawDumpFallback(drawable, local, record);
            return 0;
        default: return 0;
    }
}

}  // namespace kolv
