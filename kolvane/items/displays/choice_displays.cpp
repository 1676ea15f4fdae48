// The Pop-up Menu and Radio Buttons kinds.
#include "kolvane/items/displays/choice_displays.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kolvane/items/displays/display_base.h"
#include "kolvane/items/displays/dump_fallback.h"
#include "kolvane/items/displays/enum_entries.h"
#include "kolvane/items/displays/native_controls.h"
#include "kolvane/items/displays/value_line.h"
#include "kolvane/items/model/display_value.h"
#include "kolvane/items/model/value_text.h"

namespace kolv {
namespace {

namespace nc = NativeControls;

// Shows an enumeration or a labelled integer as a drop-down list or as a set of radio buttons, and
// stores the user's choice back as the value. In both halves create hangs a tagged state on the
// record, showValue turns the value into a selection, and controlEvent turns a selection into a
// value. handleEvent routes the host's events to them. A record create cannot serve gets a Dump
// state instead, so the other functions test the state's tag before using it. Labels are tried
// first when matching a value; otherwise the number itself serves as the index, limited to the
// existing entries.
ChoiceListState* listState(WatchRecord* record) {
    auto* s = static_cast<ChoiceListState*>(record->display.displayState);
    return s != nullptr && s->head.tag == kStatePopupMenu ? s : nullptr;
}

// The tag is checked before the state is used as a RadioState, so a record holding another kind's
// state yields null, like one with no state.
RadioState* radioState(WatchRecord* record) {
    auto* s = static_cast<RadioState*>(record->display.displayState);
    return s != nullptr && s->head.tag == kStateRadio ? s : nullptr;
}

bool isEnum(const WatchRecord* record) { return valueKind(record->item.valueFormat) == VALUE_KIND_ENUMERATION; }
// Gives 0 when the label array is missing, so loops bounded by this count can index labels without
// a further null check.
std::int32_t labelCount(const WatchRecord* record) {
    return record->display.labels != nullptr && record->display.labelCount > 0 ? record->display.labelCount : 0;
}

// Label i's value text as a number equal to v: read as "%li", fitted to an integer's width of up to 32 bits.
bool labelMatches(const WatchRecord* record, std::int32_t i, std::int64_t v) {
    std::int64_t n = 0;
    if (!nc::labelNumber(record, i, &n)) return false;
    const std::uint32_t format = record->item.valueFormat;
    const std::uint32_t width = valueWidth(format);
    if (nc::isInteger(record) && width >= 1 && width <= 32) {
        // Fitting the label to the item's width lets either spelling of the same bits match: on an
        // 8-bit item, 255 becomes -1 when signed, and -1 becomes 255 when unsigned.
        n = (format & VF_SIGNED) != 0
                ? DisplayValue::signExtendFrom(n, width)
                : static_cast<std::int64_t>(DisplayValue::maskToWidth(static_cast<std::uint64_t>(n), width));
    }
    return n == v;
}

// A label's value text stored as the value: true when it was read.
bool storeLabelValue(WatchRecord* record, std::int32_t i) {
    const DisplayPart& d = record->display;
    if (i < 0 || i >= labelCount(record) || d.labels[i].value == nullptr) return false;
    const std::int32_t element = record->display.displayElement;
    // The text is parsed with element 0 selected; the caller's element is put back whether or not
    // the parse succeeds.
    record->display.displayElement = 0;
    const bool stored = textToValue(d.labels[i].value, record, false) != 0;
    record->display.displayElement = element;
    return stored;
}

// List positions hold the labels that have a text, in order.
std::int32_t labelAtPosition(const WatchRecord* record, std::int32_t position) {
    std::int32_t p = 0;
    for (std::int32_t i = 0; i < labelCount(record); ++i) {
        if (!nc::hasLabelText(record, i)) continue;
        if (p++ == position) return i;
    }
    return -1;
}

// The inverse of labelAtPosition, with -1 for a label that has no text and so no list entry.
std::int32_t positionOfLabel(const WatchRecord* record, std::int32_t label) {
    if (!nc::hasLabelText(record, label)) return -1;
    std::int32_t p = 0;
    for (std::int32_t i = 0; i < label; ++i) p += nc::hasLabelText(record, i) ? 1 : 0;
    return p;
}

// Limits a value to 0..count - 1; with 5 entries, 9 gives 4 and -3 gives 0. The comparison is made
// in 64 bits before narrowing, so large values cannot wrap. An empty set also gives 0, so callers
// must rule that out before indexing.
std::int32_t limited(std::int64_t v, std::int32_t count) {
    if (v < 0 || count < 1) return 0;
    return v > count - 1 ? count - 1 : static_cast<std::int32_t>(v);
}

kit::Rect rectOf(int top, int left, int bottom, int right) {
    return kit::Rect::make(kit::Top{top}, kit::Left{left}, kit::Bottom{bottom}, kit::Right{right});
}

std::string numberString(std::int64_t v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%ld", static_cast<long>(v));
    return buffer;
}

}  // namespace

namespace ChoiceList {

// The state is attached to the record only once it is complete, so a failed allocation leaves
// displayState as it was.
ErrorCode create(WatchRecord* record, const DisplayWindow* window) {
    if (record == nullptr || window == nullptr || window->window == nullptr) return ERR_INVALID_PARAMETER;
    DisplayPart& d = record->display;
    d.nLines = 1;
    std::int32_t count = 0;
    if (isEnum(record)) {
        count = EnumEntries::count(record);
    } else if (!nc::isInteger(record) || labelCount(record) == 0) {
        return createDumpFallback(record);
    } else {
        // Only labels with text are counted, because only those become list entries; the count
        // must agree with the entries added below.
        for (std::int32_t i = 0; i < labelCount(record); ++i) count += nc::hasLabelText(record, i) ? 1 : 0;
    }
    auto* s = static_cast<ChoiceListState*>(std::calloc(1, sizeof(ChoiceListState)));
    if (s == nullptr) return ERR_OUT_OF_MEMORY;
    s->head.tag = kStatePopupMenu;
    s->head.entryCount = count;
    s->color = d.color;
    s->one = 1;
    s->width = d.length < 30 ? 30 : d.length;
    s->selection = 0;
    s->windowId = nc::windowIdOf(window->window);
    // With no height there is no native control: list stays null from calloc, and draw paints the
    // selected text itself on an ordinary 19-pixel line.
    if (d.height < 1) {
        d.lineHeight = 19;
        d.displayState = s;
        setStateTag(record, kStatePopupMenu);
        return ERR_NONE;
    }
    if (d.height < 19) {
        // The opened list's height, kept to what a screen can show.
        const std::int64_t rows = isEnum(record) ? count : labelCount(record);
        // Five rows give 135 pixels, and 20 or more reach the 540 limit. The product is taken in
        // 64 bits and limited before it is narrowed to 16. The result is kept in the record
        // because place uses it for the control's rectangle.
        const std::int64_t height = rows * 27;
        d.height = static_cast<std::int16_t>(height > kChoiceListMaxHeight ? kChoiceListMaxHeight : height);
    }
    s->list = nc::create(window->window, kit::ControlType::listButton, rectOf(0, 0, d.height, s->width), "",
                         window->owner, record);
    if (s->list == nullptr) {
        std::free(s);
        return ERR_OUT_OF_MEMORY;
    }
    // Updates stay suspended until all entries are in and the first is selected.
    s->list->suspendUpdates(true);
    if (isEnum(record)) {
        for (std::int32_t i = 0; i < count; ++i) s->list->addEntry(EnumEntries::text(record, i));
    } else {
        for (std::int32_t i = 0; i < labelCount(record); ++i)
            if (nc::hasLabelText(record, i)) s->list->addEntry(nc::labelText(record, i));
    }
    s->list->setSelected(0);
    s->list->suspendUpdates(false);
    if (d.colorIsDefault == 0) s->list->setColors({{kit::ColorComponent::list, s->color}});
    d.lineHeight = 27;
    d.displayState = s;
    setStateTag(record, kStatePopupMenu);
    return ERR_NONE;
}

void showValue(WatchRecord* record) {
    ChoiceListState* s = listState(record);
    if (s == nullptr || !nc::isIntegerOrEnum(record)) return;
    const std::int64_t v = DisplayValue::getInt64(record, 0);
    std::int32_t selection = -1;
    if (!isEnum(record)) {
        // The first matching label that has text wins. A match without text yields -1, so the
        // search goes on.
        for (std::int32_t i = 0; i < labelCount(record) && selection < 0; ++i)
            if (labelMatches(record, i, v)) selection = positionOfLabel(record, i);
    }
    // For an enumeration the value is itself the position. An integer that matches no label is
    // treated the same way, so 7 in a list of 5 shows the last entry.
    if (selection < 0) selection = limited(v, s->head.entryCount);
    s->selection = selection;
    if (s->list != nullptr) s->list->setSelected(selection);
}

void draw(kit::Drawable* drawable, const kit::Rect* rect, WatchRecord* record) {
    ChoiceListState* s = listState(record);
    if (s == nullptr) {
        if (record->display.ownToplineShown == 0) DisplayValue::drawValueFrame(drawable, rect, record);
        drawDumpFallback(drawable, rect, record);
        return;
    }
    // The native list shows the value itself, so only the frame is drawn here.
    if (s->list != nullptr) {
        if (record->display.ownToplineShown == 0) DisplayValue::drawValueFrame(drawable, rect, record);
        return;
    }
    // Without a control the stored selection is what gets painted, so it is brought up to date
    // first.
    showValue(record);
    std::string text;
    if (EnumEntries::named(record) && s->selection >= 0 && s->selection < s->head.entryCount) {
        text = EnumEntries::text(record, s->selection);
    } else if (!isEnum(record) && labelAtPosition(record, s->selection) >= 0) {
        text = nc::labelText(record, labelAtPosition(record, s->selection));
    } else {
        text = numberString(s->selection);
    }
    DisplayValue::drawValueText(drawable, rect, record, text.c_str(), s->color);
}

// Returns 0 when the list was placed or hidden, and an error code in the upper 16 bits when the
// record or rectangle is unusable.
std::int32_t place(const kit::Rect* rect, WatchRecord* record, const kit::Rect* clip) {
    ChoiceListState* s = listState(record);
    if (s == nullptr || rect == nullptr || !nc::isIntegerOrEnum(record))
        return static_cast<std::int32_t>(ERR_INVALID_PARAMETER) << 16;
    if (s->list == nullptr) return 0;
    if (rect->isEmpty()) {
        s->list->hide();
        return 0;
    }
    const DisplayPart& d = record->display;
    s->width = d.length < 30 ? 30 : d.length;
    const kit::Rect where = rectOf(rect->top + 2, rect->right - s->width, rect->top + d.height, rect->right);
    // A list that would cross the clip is hidden whole. Below, only the closed box's 23 pixels
    // must fit, not the opened height: a rect top of 100 puts the list at 102, so the clip must
    // reach at least 125.
    if (clip != nullptr && !clip->isEmpty() &&
        (where.top < clip->top || where.top + 23 > clip->bottom || where.left < clip->left ||
         where.right > clip->right)) {
        s->list->hide();
        return 0;
    }
    s->list->setEnabled(d.writeableShown != 0 || d.controlsAlwaysOn != 0);
    s->list->setRect(where);
    s->list->show();
    return 0;
}

std::int32_t controlEvent(const void* event, WatchRecord* record) {
    ChoiceListState* s = listState(record);
    if (s == nullptr || s->list == nullptr || nc::eventControl(event) != s->list) return 0;
    const std::int32_t position = s->list->selected();
    if (position < 0) return 0;
    s->selection = position;
    // An integer takes the value text of the chosen label. If that cannot be read, or the item is
    // an enumeration, the position is stored, mirroring the fallback in showValue.
    if (!isEnum(record) && storeLabelValue(record, labelAtPosition(record, position))) return 1;
    DisplayValue::setInt64(record, 0, position);
    return 1;
}

std::int32_t handleEvent(WatchRecord* record, std::int16_t event, kit::Drawable* drawable, kit::Rect* local,
                         kit::Rect* rect, void* data) {
    // Placement is answered before the Dump test, so dumpFallbackEvent never receives this event
    // from here.
    if (event == DPY_EV_PLACE_CONTROLS) return place(local, record, static_cast<const kit::Rect*>(data));
    if (hasDumpState(record)) {
        if (event == DPY_EV_DRAW || event == DPY_EV_VALUE_CHANGED) {
            if (event == DPY_EV_DRAW || nc::drawNow(data)) draw(drawable, local, record);
            return 0;
        }
        return event == DPY_EV_EDIT_FIELD ? 0 : dumpFallbackEvent(record, event, drawable, local, rect, data);
    }
    const bool hasState = listState(record) != nullptr;
    switch (event) {
        case DPY_EV_DRAW: draw(drawable, local, record); return 0;
        case DPY_EV_TEXT_ACCEPTED: {
            if (!hasState) return 0;
            const std::int32_t result = nc::acceptText(record, data);
            if (result != 0) showValue(record);
            return result;
        }
        case DPY_EV_CONTROL: return controlEvent(data, record) != 0 ? DPY_RES_HANDLED | DPY_RES_WRITE : 0;
        case DPY_EV_VALUE_CHANGED:
            if (!hasState) return 0;
            if (nc::drawNow(data)) draw(drawable, local, record);
            // An invalid value leaves the list's selection alone.
            if (!nc::isInvalid(record)) showValue(record);
            return 0;
        default: return 0;
    }
}

void destroyControls(ChoiceListState* state) { nc::destroy(state->list, state->windowId); }

// The control goes first, since the list pointer and window id are read from the state being
// freed. The line height returns to 19 because create may have raised it to 27.
void destroy(WatchRecord* record, void* state) {
    destroyControls(static_cast<ChoiceListState*>(state));
    record->display.lineHeight = 19;
    std::free(state);
}

}  // namespace ChoiceList

namespace RadioButtons {

ErrorCode create(WatchRecord* record, const DisplayWindow* window) {
    if (record == nullptr || window == nullptr || window->window == nullptr) return ERR_INVALID_PARAMETER;
    DisplayPart& d = record->display;
    d.nLines = 1;
    std::vector<std::string> texts;
    // An enumeration with more than 64 entries can still get buttons from its labels if it has at
    // least two; otherwise it falls to the Dump.
    if (isEnum(record) && EnumEntries::count(record) <= kRadioMaxEntries) {
        for (std::int32_t i = 0; i < EnumEntries::count(record); ++i) texts.push_back(EnumEntries::text(record, i));
    } else if (nc::isIntegerOrEnum(record) && labelCount(record) >= 2) {
        // Unlike the drop-down list, a label without text keeps its place and is captioned with
        // its index, so button i always stands for label i.
        for (std::int32_t i = 0; i < labelCount(record); ++i)
            texts.push_back(nc::hasLabelText(record, i) ? std::string(nc::labelText(record, i)) : numberString(i));
    } else {
        return createDumpFallback(record);
    }
    const auto count = static_cast<std::int32_t>(texts.size());
    const std::int32_t columns = d.columns < 1 ? 1 : d.columns;
    // Rows are rounded up and stored negated: 7 buttons in 3 columns give (7 + 2) / 3 = 3, stored
    // as -3.
    d.nLines = static_cast<std::int16_t>(-((count + columns - 1) / columns));
    void* block = std::calloc(1, sizeof(RadioState) + sizeof(kit::Control*) * static_cast<std::size_t>(count));
    if (block == nullptr) return ERR_OUT_OF_MEMORY;
    auto* s = static_cast<RadioState*>(block);
    s->head.tag = kStateRadio;
    s->head.entryCount = count;
    s->color = d.color;
    s->columns = columns;
    s->width = d.length;
    s->windowId = nc::windowIdOf(window->window);
    // The pointer array lies directly behind the state in the same block, so one free releases
    // both.
    s->buttons = reinterpret_cast<kit::Control**>(static_cast<char*>(block) + sizeof(RadioState));
    for (std::int32_t i = 0; i < count; ++i) {
        s->buttons[i] = nc::create(window->window, kit::ControlType::radioButton, rectOf(0, 0, 26, 40), texts[i],
                                   window->owner, record);
        if (s->buttons[i] == nullptr) {
            // destroyControls relies on the entry count, window id and button array, which is why
            // they are filled in before this loop.
            destroyControls(s);
            std::free(block);
            return ERR_OUT_OF_MEMORY;
        }
        s->buttons[i]->setColors(gControlColors);
    }
    d.displayState = s;
    setStateTag(record, kStateRadio);
    if (count > 0) {
        const std::vector<kit::Control*> group(s->buttons, s->buttons + count);
        // This first check uses the plain value as an index; showValue is what matches it against
        // the labels.
        kit::checkRadioButton(s->buttons[limited(DisplayValue::getInt64(record, 0), count)], group);
    }
    return ERR_NONE;
}

void showValue(WatchRecord* record) {
    RadioState* s = radioState(record);
    if (s == nullptr || s->head.entryCount < 1 || !nc::isIntegerOrEnum(record)) return;
    const std::int32_t count = s->head.entryCount;
    const std::int64_t v = DisplayValue::getInt64(record, 0);
    std::int32_t which = -1;
    // Bounded by both counts, since an enumeration's buttons come from its entries and its labels
    // may be more numerous.
    for (std::int32_t i = 0; i < labelCount(record) && i < count && which < 0; ++i)
        if (labelMatches(record, i, v)) which = i;
    if (which < 0) which = limited(v, count);
    kit::checkRadioButton(s->buttons[which], std::vector<kit::Control*>(s->buttons, s->buttons + count));
}

void draw(kit::Drawable* drawable, const kit::Rect* rect, WatchRecord* record) {
    if (radioState(record) == nullptr) {
        drawDumpFallback(drawable, rect, record);
    } else if (record->display.ownToplineShown == 0) {
        DisplayValue::drawValueFrame(drawable, rect, record);
    }
}

void place(const kit::Rect* rect, WatchRecord* record, const kit::Rect* clip) {
    RadioState* s = radioState(record);
    if (s == nullptr || rect == nullptr) return;
    const DisplayPart& d = record->display;
    const std::int32_t count = s->head.entryCount;
    std::vector<kit::ControlColor> colors = nc::placeColors(record, s->color);
    if (d.colorIsDefault == 0) colors.push_back({kit::ColorComponent::list, s->color});
    for (std::int32_t i = 0; i < count; ++i) s->buttons[i]->setColors(colors);
    if (rect->isEmpty()) {
        for (std::int32_t i = 0; i < count; ++i) s->buttons[i]->hide();
        return;
    }
    // Unscrolled, the first row sits one line down to leave room for the name, or 1 pixel down
    // without it. Once scrolled, rows start at the top edge, and the name counts as one of the
    // lines passed: a top line of 3 skips 2 rows with a name and 3 without.
    int offset = d.nameShown != 0 ? d.lineHeight : 1;
    std::int32_t skipRows = 0;
    if (d.ownToplineShown > 0) {
        offset = 0;
        skipRows = d.nameShown != 0 ? d.ownToplineShown - 1 : d.ownToplineShown;
    }
    std::int32_t next = 0;
    // Buttons run row by row, so skipping 2 rows of 3 columns hides buttons 0 to 5.
    for (; next < count && next / s->columns < skipRows; ++next) s->buttons[next]->hide();
    // The columns are aligned to the right with a 5-pixel margin: a right edge of 400 and 3
    // columns of 80 start at 155.
    const int left = rect->right - s->columns * s->width - 5;
    // At least 1, so that the loop below always advances.
    const int lineHeight = d.lineHeight > 0 ? d.lineHeight : 1;
    while (next < count && offset <= rect->height()) {
        for (std::int32_t c = 0; c < s->columns && next < count; ++c, ++next) {
            const int x = left + c * s->width;
            const kit::Rect where = rectOf(rect->top + offset, x, rect->top + offset + 18, x + s->width);
            nc::placeInClip(s->buttons[next], where, clip, record);
        }
        offset += lineHeight;
    }
    // Buttons beyond the visible rows must be hidden, or they would remain where an earlier
    // placement put them.
    for (; next < count; ++next) s->buttons[next]->hide();
}

std::int32_t controlEvent(const void* event, WatchRecord* record) {
    RadioState* s = radioState(record);
    kit::Control* from = nc::eventControl(event);
    if (s == nullptr || s->head.entryCount < 1 || from == nullptr) return 0;
    const std::int32_t count = s->head.entryCount;
    // The sender is identified by its pointer; a control that is not one of this record's buttons
    // leaves the value untouched.
    std::int32_t i = 0;
    while (i < count && s->buttons[i] != from) ++i;
    if (i == count) return 0;
    // A button with no readable label value stores its own index.
    if (!storeLabelValue(record, i)) DisplayValue::setInt64(record, 0, i);
    kit::checkRadioButton(from, std::vector<kit::Control*>(s->buttons, s->buttons + count));
    return 1;
}

std::int32_t handleEvent(WatchRecord* record, std::int16_t event, kit::Drawable* drawable, kit::Rect* local,
                         kit::Rect* rect, void* data) {
    if (hasDumpState(record)) {
        return event == DPY_EV_EDIT_FIELD ? 0 : dumpFallbackEvent(record, event, drawable, local, rect, data);
    }
    const bool hasState = radioState(record) != nullptr;
    switch (event) {
        case DPY_EV_PLACE_CONTROLS:
            if (!hasState) return static_cast<std::int32_t>(ERR_INVALID_PARAMETER) << 16;
            place(local, record, static_cast<const kit::Rect*>(data));
            return 0;
        case DPY_EV_DRAW: draw(drawable, local, record); return 0;
        case DPY_EV_TEXT_ACCEPTED: {
            if (!hasState) return 0;
            const std::int32_t result = nc::acceptText(record, data);
            if (result != 0) showValue(record);
            return result;
        }
        case DPY_EV_CONTROL: return controlEvent(data, record) != 0 ? DPY_RES_HANDLED | DPY_RES_WRITE : 0;
        case DPY_EV_VALUE_CHANGED:
            if (!hasState) return 0;
            if (nc::drawNow(data)) {
                if (record->display.ownToplineShown == 0) DisplayValue::drawValueFrame(drawable, local, record);
                draw(drawable, local, record);
            }
            if (!nc::isInvalid(record)) showValue(record);
            return 0;
        default: return 0;
    }
}

void destroyControls(RadioState* state) {
    for (std::int32_t i = 0; i < state->head.entryCount; ++i) nc::destroy(state->buttons[i], state->windowId);
}

// The buttons must go before the block, which also holds the array of their pointers.
void destroy(WatchRecord*, void* state) {
    destroyControls(static_cast<RadioState*>(state));
    std::free(state);
}

}  // namespace RadioButtons
}  // namespace kolv
