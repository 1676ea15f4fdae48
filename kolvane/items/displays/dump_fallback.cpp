// The Dump kind for the native-control kinds, over the Dump state and value line the library has.
#include "kolvane/items/displays/dump_fallback.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kolvane/items/displays/std_display.h"
#include "kolvane/items/displays/value_line.h"
#include "kolvane/items/model/value_text.h"

namespace kolv {
namespace {

bool isArray(const WatchRecord* record) {
    const ItemRecord& item = record->item;
    return (item.valueFormat & VF_ARRAY) != 0 && item.toField != 0 && item.fromField != item.toField;
}

std::int16_t dumpLines(const WatchRecord* record) {
    if (!isArray(record)) return 1;
    const ItemRecord& item = record->item;
    const std::int32_t count = item.toField >= item.fromField
                                   ? static_cast<std::int32_t>(item.toField - item.fromField + 1)
                                   : static_cast<std::int16_t>(item.toField);
    const std::int32_t columns = record->display.columns < 1 ? 1 : record->display.columns;
    const std::int32_t rows = count <= 0 ? 1 : (count + columns - 1) / columns;
    return static_cast<std::int16_t>(-(rows > 32767 ? 32767 : rows));
}

}  // namespace

ErrorCode createDumpFallback(WatchRecord* record) {
    if (record == nullptr) return ERR_INVALID_PARAMETER;
    StdDisplay::freeState(record);
    auto* state = static_cast<DisplayStateHead*>(std::calloc(1, sizeof(DisplayStateHead)));
    if (state == nullptr) return ERR_OUT_OF_MEMORY;
    state->tag = kStateDump;
    record->display.displayState = state;
    setStateTag(record, kStateDump);
    record->display.nLines = dumpLines(record);
    return ERR_NONE;
}

void dumpFallbackLayout(const WatchRecord* record, std::int32_t* columns, std::int32_t* cellWidth) {
    std::int32_t c = 4;
    std::int32_t w = 90;
    const auto* head = record != nullptr ? static_cast<const DisplayStateHead*>(record->display.displayState) : nullptr;
    if (head != nullptr && head->tag == kStateDump && isArray(record)) {
        c = record->display.columns < 1 ? 1 : record->display.columns;
        w = record->display.length < 30 ? 30 : record->display.length;
    }
    if (columns != nullptr) *columns = c;
    if (cellWidth != nullptr) *cellWidth = w;
}

void drawDumpFallback(kit::Drawable* drawable, const kit::Rect* rect, WatchRecord* record) {
    if (drawable == nullptr || rect == nullptr || record == nullptr) return;
    const std::string text = DisplayValue::valueLineText(record);
    DisplayValue::drawValueText(drawable, rect, record, text.c_str(), kit::colors::black);
}

ErrorCode editFieldDumpFallback(kit::Rect* rect, WatchRecord* record) {
    if (rect == nullptr || record == nullptr || isArray(record)) return ERR_NONE;
    const std::string text = DisplayValue::valueLineText(record);
    std::snprintf(record->item.text, sizeof record->item.text, "%s", text.c_str());
    const int x0 = rect->right - 80;
    *rect = kit::Rect::make(kit::Top{rect->top}, kit::Left{x0}, kit::Bottom{rect->top + record->display.lineHeight},
                            kit::Right{x0 + 80});
    return ERR_NONE;
}

std::int32_t hitTestDumpFallback(kit::Point point, kit::Rect* rect, WatchRecord* record) {
    if (rect == nullptr || record == nullptr || isArray(record)) return -1;
    const int lineHeight = record->display.lineHeight;
    if (lineHeight < 1 || point.v < rect->top || (point.v - rect->top) / lineHeight != 0) return -1;
    const int x0 = rect->right - 80;
    if (point.h <= x0 || point.h > x0 + 80) return -1;
    editFieldDumpFallback(rect, record);
    return 0;
}

}  // namespace kolv

namespace kolv {

bool hasDumpState(const WatchRecord* record) {
    const auto* head = static_cast<const DisplayStateHead*>(record->display.displayState);
    return head != nullptr && head->tag == kStateDump;
}

std::int32_t dumpFallbackEvent(WatchRecord* record, std::int16_t event, kit::Drawable* drawable, kit::Rect* local,
                               kit::Rect* rect, void* data) {
    switch (event) {
        case DPY_EV_EDIT_FIELD:
            editFieldDumpFallback(local, record);
            if (rect != nullptr) *rect = *local;
            return 0;
        case DPY_EV_DRAW: drawDumpFallback(drawable, local, record); return 0;
        case DPY_EV_CLICK: {
            if (data == nullptr) return 0;
            const std::int32_t element = hitTestDumpFallback(*static_cast<const kit::Point*>(data), local, record);
            record->display.displayElement = element;
            if (element < 0) return 0;
            if (rect != nullptr) *rect = *local;
            return DPY_RES_HANDLED | DPY_RES_EDIT;
        }
        case DPY_EV_TEXT_ACCEPTED:
            if (record->display.displayElement < 0) return 0;
            return textToValue(static_cast<const char*>(data), record, true) != 0 ? DPY_RES_HANDLED | DPY_RES_WRITE : 0;
        case DPY_EV_VALUE_CHANGED:
            if (data != nullptr && *static_cast<const std::uint8_t*>(data) != 0)
                drawDumpFallback(drawable, local, record);
            return 0;
        default: return 0;
    }
}

}  // namespace kolv
