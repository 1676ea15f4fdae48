// The Check Boxes kind.
#include "kolvane/items/displays/check_boxes.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kolvane/items/displays/display_base.h"
#include "kolvane/items/displays/dump_fallback.h"
#include "kolvane/items/displays/native_controls.h"
#include "kolvane/items/displays/value_line.h"
#include "kolvane/items/model/display_value.h"

namespace kolv {
namespace {

namespace nc = NativeControls;

// Shows an integer as a grid of native check boxes, each standing for one bit or for the mask
// given by its label. create either builds the boxes or, for a value that doesn't suit them, hands
// the item to the Dump fallback, and handleEvent then forwards to that fallback. place lays the
// grid out from the right, showValue sets the marks from the value, and controlEvent turns a click
// into a changed value. The state and its array of control pointers share one allocation, so they
// are freed together.
constexpr std::int32_t kMaxBoxes = 64;

CheckBoxesState* stateOf(WatchRecord* record) {
    auto* s = static_cast<CheckBoxesState*>(record->display.displayState);
    return s != nullptr && s->tag == kStateCheckBoxes ? s : nullptr;
}

// The state when the value suits it: an integer that is not an array, with at most 64 boxes.
CheckBoxesState* usableState(WatchRecord* record) {
    // Checks the format again on each use, as it may no longer be the one the boxes were made for.
    // place uses stateOf instead, so the boxes can still be moved or hidden.
    CheckBoxesState* s = stateOf(record);
    if (s == nullptr || !nc::isInteger(record) || nc::isArray(record) || s->count > kMaxBoxes) return nullptr;
    return s;
}

// Limits the boxes to single integers of 1 to 32 bits; create sends everything else to the Dump
// fallback.
bool suitsBoxes(const WatchRecord* record) {
    const std::uint32_t width = valueWidth(record->item.valueFormat);
    return nc::isInteger(record) && width >= 1 && width <= 32 && !nc::isArray(record);
}

kit::Rect rectOf(int top, int left, int bottom, int right) {
    return kit::Rect::make(kit::Top{top}, kit::Left{left}, kit::Bottom{bottom}, kit::Right{right});
}

// Box i's bits: label i's mask, else bit n - 1 - i.
std::uint64_t maskOf(const WatchRecord* record, const CheckBoxesState* s, std::int32_t i) {
    std::int64_t m = 0;
    // A label's number is used as the mask itself, not as a bit position, so one box may cover
    // several bits.
    if (nc::labelNumber(record, i, &m)) return static_cast<std::uint64_t>(m);
    // The first box is the highest bit: with 8 boxes, box 0 has mask 128 and box 7 has mask 1. A
    // position outside 0 to 63 gives mask 0, which never matches.
    const std::int32_t bit = s->count - 1 - i;
    return bit >= 0 && bit < 64 ? std::uint64_t{1} << bit : 0;
}

// The value line again, drawn as if the value were valid.
void drawValueLine(kit::Drawable* drawable, const kit::Rect* rect, WatchRecord* record) {
    if (drawable == nullptr || rect == nullptr) return;
    // Clears the invalid flag only for the drawing call; the flag is put back afterwards if it was
    // set, so the record's validity is unchanged.
    const std::uint32_t invalid = record->item.valueFormat & VF_INVALID;
    record->item.valueFormat &= ~VF_INVALID;
    drawDumpFallback(drawable, rect, record);
    record->item.valueFormat |= invalid;
}

}  // namespace

namespace CheckBoxes {

// Sets nLines to 1 first, which stands for the fallback; the boxes replace it once they are made.
ErrorCode create(WatchRecord* record, const DisplayWindow* window) {
    if (record == nullptr || window == nullptr || window->window == nullptr) return ERR_INVALID_PARAMETER;
    DisplayPart& d = record->display;
    d.nLines = 1;
    if (!suitsBoxes(record)) return createDumpFallback(record);
    const bool hasLabels = d.labels != nullptr && d.labelCount > 0;
    std::int32_t n = static_cast<std::int32_t>(valueWidth(record->item.valueFormat));
    // Labels can reduce the number of boxes but not raise it above the width: 4 labels on a 16-bit
    // value give 4 boxes, 20 labels give 16.
    if (hasLabels && d.labelCount < n) n = d.labelCount;
    // One zeroed block holds the state followed by n control pointers, so pointers not yet filled
    // are null if creation stops halfway.
    void* block = std::calloc(1, sizeof(CheckBoxesState) + sizeof(kit::Control*) * static_cast<std::size_t>(n));
    if (block == nullptr) return ERR_OUT_OF_MEMORY;
    auto* s = static_cast<CheckBoxesState*>(block);
    s->tag = kStateCheckBoxes;
    s->color = d.color;
    // Without a column count from the item, labelled boxes go 4 to a row and plain bit numbers 8
    // to a row.
    s->columns = d.columns >= 1 ? d.columns : (hasLabels ? 4 : 8);
    s->boxWidth = d.length >= 1 ? d.length : 45;
    s->count = n;
    s->windowId = nc::windowIdOf(window->window);
    s->boxes = reinterpret_cast<kit::Control**>(static_cast<char*>(block) + sizeof(CheckBoxesState));
    for (std::int32_t i = 0; i < n; ++i) {
        std::string text;
        if (nc::hasLabelText(record, i)) {
            text = nc::labelText(record, i);
        } else {
            char buffer[16];
            // The number matches the bit that maskOf assigns to a box without a label mask: with 8
            // boxes the captions run from 7 down to 0.
            std::snprintf(buffer, sizeof buffer, "%ld", static_cast<long>(n - 1 - i));
            text = buffer;
        }
        s->boxes[i] =
            nc::create(window->window, kit::ControlType::checkBox, rectOf(0, 0, 26, 40), text, window->owner, record);
        if (s->boxes[i] == nullptr) {
            destroyControls(s);
            std::free(block);
            return ERR_OUT_OF_MEMORY;
        }
        s->boxes[i]->setColors(gControlColors);
    }
    // The row count rounded up, stored as a negative number: 10 boxes in 8 columns give -2.
    d.nLines = static_cast<std::int16_t>(-((n + s->columns - 1) / s->columns));
    // Must precede showValue, which looks the state up through the record.
    d.displayState = s;
    setStateTag(record, kStateCheckBoxes);
    showValue(record);
    return ERR_NONE;
}

void showValue(WatchRecord* record) {
    CheckBoxesState* s = usableState(record);
    if (s == nullptr) return;
    const auto v = static_cast<std::uint64_t>(DisplayValue::getInt64(record, 0));
    // A box is checked when at least one bit of its mask is set, not necessarily all of them.
    for (std::int32_t i = 0; i < s->count; ++i) s->boxes[i]->setChecked((v & maskOf(record, s, i)) != 0);
}

// In the graphic layout without a name the boxes are the whole display, so there is no value line
// to draw.
void draw(kit::Drawable* drawable, const kit::Rect* rect, WatchRecord* record) {
    if (usableState(record) != nullptr && record->display.inListLayout == 0 && record->display.nameShown == 0) return;
    drawDumpFallback(drawable, rect, record);
}

void place(const kit::Rect* rect, WatchRecord* record, const kit::Rect* clip) {
    CheckBoxesState* s = stateOf(record);
    if (s == nullptr || rect == nullptr) return;
    const DisplayPart& d = record->display;
    const auto colors = nc::placeColors(record, s->color);
    for (std::int32_t i = 0; i < s->count; ++i) s->boxes[i]->setColors(colors);
    if (rect->isEmpty()) {
        for (std::int32_t i = 0; i < s->count; ++i) s->boxes[i]->hide();
        return;
    }
    const std::int32_t columns = s->columns;
    // The incomplete row goes first, so that the last box always ends a full row: 10 boxes in 8
    // columns give rows of 2 and 8.
    const std::int32_t firstRow = s->count % columns == 0 ? columns : s->count % columns;
    int offset = d.nameShown != 0 ? d.lineHeight : 1;
    std::int32_t next = 0;
    if (d.ownToplineShown > 0) {
        offset = 0;
        const std::int32_t hidden = d.ownToplineShown - d.nameShown;
        // Counts the boxes in rows scrolled off the top. With ownToplineShown 2, nameShown 1 and
        // that first row of 2, one row is hidden and skip is 2. No hidden rows makes skip zero or
        // negative, so nothing is hidden.
        const std::int64_t skip = static_cast<std::int64_t>(hidden - 1) * columns + firstRow;
        for (; next < s->count && next < skip; ++next) s->boxes[next]->hide();
    }
    const int left = rect->right - columns * s->boxWidth - 5;
    // At least 1, so that offset grows and the rows move down.
    const int lineHeight = d.lineHeight > 0 ? d.lineHeight : 1;
    bool first = next == 0;
    while (next < s->count && offset <= rect->height()) {
        const std::int32_t inRow = first ? firstRow : columns;
        // Moves the short first row to the right so its boxes line up with the columns below; 2
        // boxes in 8 columns are shifted by 6.
        const std::int32_t shift = first ? columns - firstRow : 0;
        for (std::int32_t c = 0; c < inRow && next < s->count; ++c, ++next) {
            const int x = left + (shift + c) * s->boxWidth;
            // Leaves 10 between neighbours. With right 500, 8 columns of 45 and shift 6, left is
            // 135 and the first box spans 405 to 440.
            const kit::Rect where = rectOf(rect->top + offset, x, rect->top + offset + 18, x + s->boxWidth - 10);
            nc::placeInClip(s->boxes[next], where, clip, record);
        }
        first = false;
        offset += lineHeight;
    }
    // Boxes below the visible area are hidden, or they would stay where they were last placed.
    for (; next < s->count; ++next) s->boxes[next]->hide();
}

// Returns 1 when one of this item's boxes was clicked and the value changed in the record,
// otherwise 0.
std::int32_t controlEvent(const void* event, WatchRecord* record, kit::Drawable* drawable, const kit::Rect* rect) {
    std::int32_t answer = 0;
    CheckBoxesState* s = usableState(record);
    kit::Control* from = nc::eventControl(event);
    if (s != nullptr && from != nullptr) {
        std::int32_t i = 0;
        while (i < s->count && s->boxes[i] != from) ++i;
        // Reaching count means the control isn't one of this item's boxes, so the value is left
        // alone.
        if (i < s->count) {
            auto v = static_cast<std::uint64_t>(DisplayValue::getInt64(record, 0));
            const std::uint64_t m = maskOf(record, s, i);
            const bool check = !from->isChecked();
            // Sets or clears the whole mask: checking a box with mask 6 turns value 1 into 7, and
            // unchecking it gives 1 again.
            v = check ? v | m : v & ~m;
            from->setChecked(check);
            DisplayValue::setInt64(record, 0, static_cast<std::int64_t>(v));
            answer = 1;
        }
    }
    // The text beside the name or in the list must follow the new value, so it is drawn again
    // here, even when no box matched.
    if (record->display.nameShown != 0 || record->display.inListLayout != 0) drawValueLine(drawable, rect, record);
    return answer;
}

std::int32_t handleEvent(WatchRecord* record, std::int16_t event, kit::Drawable* drawable, kit::Rect* local,
                         kit::Rect* rect, void* data) {
    // An item that create gave to the fallback has a Dump state and no boxes, so it is settled
    // before the cases below. Edit field events are not passed on.
    if (hasDumpState(record)) {
        return event == DPY_EV_EDIT_FIELD ? 0 : dumpFallbackEvent(record, event, drawable, local, rect, data);
    }
    const bool hasState = stateOf(record) != nullptr;
    switch (event) {
        case DPY_EV_PLACE_CONTROLS:
            if (!hasState) return static_cast<std::int32_t>(ERR_INVALID_PARAMETER) << 16;
            place(local, record, static_cast<const kit::Rect*>(data));
            return 0;
        case DPY_EV_DRAW: draw(drawable, local, record); return 0;
        case DPY_EV_CLICK: {
            if (!hasState || data == nullptr) return 0;
            const kit::Point p = *static_cast<const kit::Point*>(data);
            const DisplayPart& d = record->display;
            // Only a click on the name's line goes to the Dump code, which handles the value text
            // there; a click elsewhere resets displayElement to -1 and counts as handled.
            if (d.nameShown != 0 && p.v >= local->top && p.v < local->top + d.lineHeight) {
                return dumpFallbackEvent(record, event, drawable, local, rect, data);
            }
            record->display.displayElement = -1;
            return DPY_RES_HANDLED;
        }
        case DPY_EV_TEXT_ACCEPTED: {
            if (!hasState) return 0;
            const std::int32_t result = nc::acceptText(record, data);
            if (result != 0) showValue(record);
            return result;
        }
        case DPY_EV_CONTROL:
            return controlEvent(data, record, drawable, local) != 0 ? DPY_RES_HANDLED | DPY_RES_WRITE : 0;
        case DPY_EV_VALUE_CHANGED:
            if (!hasState) return 0;
            if (nc::drawNow(data)) {
                if (record->display.ownToplineShown == 0) DisplayValue::drawValueFrame(drawable, local, record);
                draw(drawable, local, record);
            }
            // An invalid value leaves the marks as they were.
            if (!nc::isInvalid(record)) showValue(record);
            return 0;
        default: return 0;
    }
}

void destroyControls(CheckBoxesState* state) {
    for (std::int32_t i = 0; i < state->count; ++i) nc::destroy(state->boxes[i], state->windowId);
}

// The pointer array lies inside the state's block, so the controls must be released before this
// single free.
void destroy(WatchRecord*, void* state) {
    destroyControls(static_cast<CheckBoxesState*>(state));
    std::free(state);
}

}  // namespace CheckBoxes
}  // namespace kolv
