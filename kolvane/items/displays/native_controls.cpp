// Helpers of the native-control kinds.
#include "kolvane/items/displays/native_controls.h"

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kolvane/items/displays/display_base.h"
#include "kolvane/items/displays/items_state.h"
#include "kolvane/items/model/display_value.h"
#include "kolvane/items/model/value_text.h"
#include "platform/kit/app.h"

namespace kolv::NativeControls {

// Gives the control-based display kinds their common steps: making, placing and removing a kit
// control, and reading or writing numbers as text. A control starts hidden, and placeInClip later
// shows it or hides it again. destroy takes the window's id instead of a pointer, so that it can
// find out whether the window still exists before it touches the control. Label values go through
// readLongText to become numbers, and numberText goes the other way, from a number to the item's
// format. The record passed in must not be null, as these helpers read it unchecked.
kit::Control* create(kit::Window* window, kit::ControlType type, const kit::Rect& rect, const std::string& title,
                     void* owner, const WatchRecord* record, int id) {
    if (window == nullptr || !window->isAlive()) return nullptr;
    kit::Font font = window->font();
    font.family = "helvetica";
    font.style = kit::fontstyle::bold;
    font.size = record->display.listFontSize;
    kit::ControlDef def;
    def.type = type;
    def.id = id;
    def.rect = rect;
    def.title = title;
    def.font = font;
    // Shown once the item places it: until then its place is unknown (and may be the tool bar).
    def.flags = kit::ctlflag::invisible;
    kit::Control* control = window->createControl(def);
    if (control != nullptr) control->setAppData(owner);
    return control;
}

int windowIdOf(const kit::Window* window) { return window != nullptr ? window->id() : 0; }

void destroy(kit::Control*& control, int windowId, bool resetColors) {
    if (control == nullptr) return;
    kit::App* app = kit::App::current();
    // Without an app or a window of that id the control may already be freed memory, so it must
    // not be called.
    if (app == nullptr || app->findWindow(windowId) == nullptr) {
        control = nullptr;
        return;
    }
    if (resetColors) control->setColors({});
    // The owner is detached first, so that nobody can reach it through the control while that goes
    // away.
    control->setAppData(nullptr);
    control->destroy();
    control = nullptr;
}

std::vector<kit::ControlColor> placeColors(const WatchRecord* record, std::uint32_t color) {
    std::vector<kit::ControlColor> colors{{kit::ColorComponent::background, itemsState().displayBackground}};
    if (record->display.colorIsDefault == 0) colors.push_back({kit::ColorComponent::foreground, color});
    return colors;
}

bool clippedOut(const kit::Rect& where, const kit::Rect* clip) {
    // A null and an empty clip both mean no limit. Touching edges count as inside: with a clip
    // bottom of 100, a rectangle ending at 100 stays and one ending at 101 is out.
    return clip != nullptr && !clip->isEmpty() &&
           (where.top < clip->top || where.bottom > clip->bottom || where.left < clip->left ||
            where.right > clip->right);
}

void placeInClip(kit::Control* control, const kit::Rect& where, const kit::Rect* clip, const WatchRecord* record) {
    if (control == nullptr) return;
    if (clippedOut(where, clip)) {
        // A control that sticks out is hidden whole, not cut at the edge.
        control->hide();
        return;
    }
    control->setEnabled(record->display.writeableShown != 0 || record->display.controlsAlwaysOn != 0);
    control->setRect(where);
    control->show();
}

kit::Control* eventControl(const void* data) {
    return data != nullptr ? static_cast<const kit::ControlEvent*>(data)->control : nullptr;
}

const char* labelText(const WatchRecord* record, std::int32_t i) {
    const DisplayPart& d = record->display;
    // All the checks sit here, so a caller may pass any index and still dereference the result, as
    // hasLabelText does.
    if (d.labels == nullptr || i < 0 || i >= d.labelCount || d.labels[i].label == nullptr) return "";
    return d.labels[i].label;
}

bool hasLabelText(const WatchRecord* record, std::int32_t i) { return *labelText(record, i) != '\0'; }

bool readLongText(const char* text, std::int64_t* out) {
    if (text == nullptr) return false;
    const char* p = text;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    char* end = nullptr;
    errno = 0;
    // Base 0 reads "0x1F" as 31 and "010" as 8. What follows the number is not looked at, so "12
    // V" gives 12.
    const long long v = std::strtoll(p, &end, 0);
    // strtoll leaves end at the start when it finds no digits; out then keeps its old value.
    if (end == p) return false;
    *out = v;
    return true;
}

bool labelNumber(const WatchRecord* record, std::int32_t i, std::int64_t* out) {
    const DisplayPart& d = record->display;
    if (d.labels == nullptr || i < 0 || i >= d.labelCount) return false;
    return readLongText(d.labels[i].value, out);
}

std::string numberText(const WatchRecord* record, std::int64_t value) {
    const std::uint32_t format = record->item.valueFormat;
    const bool isEnum = valueKind(format) == VALUE_KIND_ENUMERATION;
    char buffer[64];
    switch (record->display.numberFormat) {
        case kFormatDecimal: std::snprintf(buffer, sizeof buffer, "%10" PRId64, value); break;
        case kFormatFixpoint:
            if (isEnum) {
                std::snprintf(buffer, sizeof buffer, "%10" PRId64, value);
            } else {
                // The mask keeps the shift within 0 to 31. With 8 fraction bits the value 384
                // becomes 384 / 256 and prints as "1.50000".
                const int shift = static_cast<int>(valueFractionBits(format) & 31);
                std::snprintf(buffer, sizeof buffer, "%1.5lf", std::ldexp(static_cast<double>(value), -shift));
            }
            break;
        case kFormatFloat: {
            std::string single;
            valueToTexts(format, value, nullptr, nullptr, nullptr, &single);
            // A text longer than the buffer is cut to 63 characters.
            std::snprintf(buffer, sizeof buffer, "%s", single.c_str());
            break;
        }
        default: {
            std::string hex;
            valueToTexts(format, value, nullptr, &hex, nullptr, nullptr);
            std::snprintf(buffer, sizeof buffer, "%s", hex.c_str());
            break;
        }
    }
    const char* p = buffer;
    while (*p == ' ') ++p;
    return p;
}

bool isInteger(const WatchRecord* record) { return valueKind(record->item.valueFormat) == VALUE_KIND_INTEGER; }

bool isIntegerOrEnum(const WatchRecord* record) {
    const std::uint32_t kind = valueKind(record->item.valueFormat);
    return kind == VALUE_KIND_INTEGER || kind == VALUE_KIND_ENUMERATION;
}

bool isArray(const WatchRecord* record) {
    const ItemRecord& item = record->item;
    // The flag alone is not enough: a toField of 0 or equal to fromField stands for a single
    // element.
    return (item.valueFormat & VF_ARRAY) != 0 && item.toField != 0 && item.fromField != item.toField;
}

bool isInvalid(const WatchRecord* record) { return (record->item.valueFormat & VF_INVALID) != 0; }

int clampToInt(double value, int lo, int hi, int fallback) {
    // NaN fails both comparisons below and would reach the cast, which is undefined for it. The
    // limits are tested before the cast for the same reason: 1e12 does not fit an int.
    if (std::isnan(value)) return fallback;
    if (value <= lo) return lo;
    if (value >= hi) return hi;
    return static_cast<int>(value);
}

}  // namespace kolv::NativeControls

namespace kolv::NativeControls {

std::int32_t acceptText(WatchRecord* record, const void* text) {
    if (record->display.displayElement < 0) return 0;
    // A text that textToValue refuses gives 0, so no write is asked for.
    return textToValue(static_cast<const char*>(text), record, true) != 0 ? DPY_RES_HANDLED | DPY_RES_WRITE : 0;
}

bool drawNow(const void* data) { return data != nullptr && *static_cast<const std::uint8_t*>(data) != 0; }

}  // namespace kolv::NativeControls
