// The built-in display library: kind table, attribute masks, display states and event dispatch.
#include "kolvane/items/displays/std_display.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "kolvane/items/displays/bit_display.h"
#include "kolvane/items/displays/button_group.h"
#include "kolvane/items/displays/check_boxes.h"
#include "kolvane/items/displays/choice_displays.h"
#include "kolvane/items/displays/dump_display.h"
#include "kolvane/items/displays/items_state.h"
#include "kolvane/items/displays/plot_display.h"
#include "kolvane/items/displays/scrollbar_display.h"
#include "kolvane/items/displays/value_line.h"
#include "kolvane/items/model/value_text.h"
#include "platform/kit/control.h"

namespace kolv {

const DisplayKindInfo kDisplayKinds[kDisplayKindCount] = {
    {"Dump", DISPLAY_CODE_DUMP, 0x00B, kStateDump},
    {"Plot", DISPLAY_CODE_PLOT, 0x7C8, kStatePlot},
    {"Bit Display", DISPLAY_CODE_BIT, 0x22B, kStateBitDisplay},
    {"Scrollbar", DISPLAY_CODE_SCROLLBAR, 0x4CE, kStateScrollbar},
    {"Button", DISPLAY_CODE_BUTTON, 0x02E, kStateButton},
    {"Pop-up Menu", DISPLAY_CODE_POPUP_MENU, 0x02F, kStatePopupMenu},
    {"Radio Buttons", DISPLAY_CODE_RADIO_BUTTONS, 0x02B, kStateRadio},
    {"Check Boxes", DISPLAY_CODE_CHECK_BOXES, 0x02B, kStateCheckBoxes},
    {"Group Box", DISPLAY_CODE_GROUP_BOX, 0x018, kStateGroupBox},
    {"Bit Checkbox", fourcc("STBC"), 0x22A, kStateBitCheckbox},
};

namespace {

bool allowsAll(const std::uint32_t codes[4]) {
    for (int i = 0; i < 4; ++i) {
        if (codes[i] == DISPLAY_CODE_ALL || codes[i] == DISPLAY_CODE_ANY) return true;
    }
    return false;
}

void markNone(WatchRecord* record) { std::memcpy(record->display.displayStateTag, "None", 4); }

// Frees a state by its own tag: what a state of that tag owns goes with it.
void destroyState(WatchRecord* record) {
    void* state = record->display.displayState;
    if (state != nullptr) {
        const std::uint32_t tag = static_cast<DisplayStateHead*>(state)->tag;
        if (tag == kStatePicture) {
            delete static_cast<PictureState*>(state)->image;
        } else if (tag == kStatePlot) {
            PlotDisplay::destroyState(state);
            record->display.displayState = nullptr;
            markNone(record);
            return;
        }
        // Native controls go with their state, so that no event of theirs reaches a freed item.
        switch (tag) {
            case kStateBitDisplay: BitDisplay::destroyControls(static_cast<BitDisplayState*>(state)); break;
            case kStateBitCheckbox: BitCheckbox::destroyControls(static_cast<BitCheckboxState*>(state)); break;
            case kStateScrollbar: ScrollbarDisplay::destroyControls(static_cast<ScrollbarState*>(state)); break;
            case kStateButton: ButtonDisplay::destroyControls(static_cast<ButtonState*>(state)); break;
            case kStatePopupMenu:
                ChoiceList::destroyControls(static_cast<ChoiceListState*>(state));
                record->display.lineHeight = 19;
                break;
            case kStateRadio: RadioButtons::destroyControls(static_cast<RadioState*>(state)); break;
            case kStateCheckBoxes: CheckBoxes::destroyControls(static_cast<CheckBoxesState*>(state)); break;
            default: break;
        }
        std::free(state);
    }
    record->display.displayState = nullptr;
    markNone(record);
}

bool isIntegerOrEnum(const WatchRecord* record) {
    const std::uint32_t kind = valueKind(record->item.valueFormat);
    return kind == VALUE_KIND_INTEGER || kind == VALUE_KIND_ENUMERATION;
}

// The state tag a kind makes for the record's value (the choice kinds fall back to a dump).
std::uint32_t stateTagFor(std::int16_t kind, const WatchRecord* record) {
    const std::uint32_t valueKindOf = valueKind(record->item.valueFormat);
    switch (kind) {
        case kKindDump: return valueKindOf == VALUE_KIND_PICTURE ? kStatePicture : kStateDump;
        case kKindPopupMenu:
        case kKindRadioButtons: return isIntegerOrEnum(record) ? kDisplayKinds[kind].stateTag : kStateDump;
        case kKindCheckBoxes: return valueKindOf == VALUE_KIND_INTEGER ? kStateCheckBoxes : kStateDump;
        default: return kDisplayKinds[kind].stateTag;
    }
}

std::int32_t clampToInt32(double v) {
    if (std::isnan(v)) return 0;
    if (v < -2147483648.0) return INT32_MIN;
    if (v > 2147483647.0) return INT32_MAX;
    return static_cast<std::int32_t>(v);
}

// Kinds that do nothing for events 3, 11, 16 and 20 while their state is missing.
bool needsState(std::int16_t kind) {
    return kind == kKindPlot || kind == kKindBitDisplay || kind == kKindScrollbar || kind == kKindButton ||
           kind == kKindBitCheckbox;
}

void drawKind(std::int16_t kind, WatchRecord* record, kit::Drawable* drawable, const kit::Rect* rect) {
    if (drawable == nullptr) return;
    switch (kind) {
        case kKindBitDisplay:
        case kKindBitCheckbox:
        case kKindButton: DisplayValue::drawValueFrame(drawable, rect, record); break;
        default: {
            const std::string text = DisplayValue::valueLineText(record);
            DisplayValue::drawValueText(drawable, rect, record, text.c_str(), kit::colors::black);
            break;
        }
    }
}

// The Dump and the kinds that fell back to it.
bool isDumpState(std::int16_t kind, const WatchRecord* record) {
    if (kind == kKindDump) return true;
    if (kind != kKindPopupMenu && kind != kKindRadioButtons && kind != kKindCheckBoxes) return false;
    const auto* head = static_cast<const DisplayStateHead*>(record->display.displayState);
    return head != nullptr && (head->tag == kStateDump || head->tag == kStatePicture);
}

std::int32_t dumpEvent(WatchRecord* record, std::int16_t event, kit::Drawable* drawable, kit::Rect* rect, void* data) {
    switch (event) {
        case DPY_EV_DRAW: DumpDisplay::draw(drawable, rect, record); return 0;
        case DPY_EV_VALUE_CHANGED:
            if (data != nullptr && *static_cast<const std::uint8_t*>(data) != 0)
                DumpDisplay::draw(drawable, rect, record);
            return 0;
        case DPY_EV_EDIT_FIELD: return DumpDisplay::getEditField(rect, record);
        case DPY_EV_CLICK: {
            if (data == nullptr) return 0;
            const std::int32_t hit = DumpDisplay::hitTest(*static_cast<const kit::Point*>(data), rect, record);
            record->display.displayElement = hit;
            return hit >= 0 ? DPY_RES_HANDLED | DPY_RES_EDIT : 0;
        }
        case DPY_EV_TEXT_ACCEPTED:
            if (record->display.displayElement < 0) return 0;
            return textToValue(static_cast<const char*>(data), record, true) != 0 ? DPY_RES_HANDLED | DPY_RES_WRITE : 0;
        default: return 0;
    }
}

}  // namespace

std::int16_t StdDisplay::getKindCount() { return kDisplayKindCount; }

std::uint32_t StdDisplay::getLibType() { return LIB_TYPE_STD_DISPLAY; }

ErrorCode StdDisplay::getKinds(DisplayKindRecord* records) {
    if (records == nullptr) return ERR_NONE;
    for (int i = 0; i < kDisplayKindCount; ++i) {
        std::memset(records[i].name, 0, sizeof records[i].name);
        std::strncpy(records[i].name, kDisplayKinds[i].name, sizeof records[i].name - 1);
        records[i].code = kDisplayKinds[i].code;
    }
    return ERR_NONE;
}

ErrorCode StdDisplay::getKindDefaults(std::int16_t kind, KindAttributes* record) {
    if (record == nullptr || kind < 0 || kind >= kDisplayKindCount) return ERR_NONE;
    record->displayMask = kDisplayKinds[kind].displayMask;
    if (kind == kKindButton) record->labels.allowRead = 0;
    return ERR_NONE;
}

ErrorCode StdDisplay::createDisplay(std::int16_t kind, WatchRecord* record, const DisplayWindow* window) {
    if (record == nullptr || window == nullptr) return ERR_INVALID_PARAMETER;
    record->display.displayElement = 0;
    if (const ErrorCode r = releaseDisplay(kind, record, 0); r != ERR_NONE) return r;
    if (kind != kKindDump && record->display.displayState != nullptr) destroyState(record);
    if (kind < 0 || kind >= kDisplayKindCount) return ERR_INVALID_PARAMETER;

    // The native-control kinds, one block each.
    switch (kind) {
        case kKindBitDisplay: return BitDisplay::create(record, window);
        case kKindBitCheckbox: return BitCheckbox::create(record, window);
        case kKindScrollbar: return ScrollbarDisplay::create(record, window);
        case kKindButton: return ButtonDisplay::create(record, window);
        case kKindPopupMenu: return ChoiceList::create(record, window);
        case kKindRadioButtons: return RadioButtons::create(record, window);
        case kKindCheckBoxes: return CheckBoxes::create(record, window);
        case kKindGroupBox: return GroupBox::create(record, window);
        default: break;
    }

    const std::uint32_t tag = stateTagFor(kind, record);
    DisplayPart& d = record->display;
    d.nLines = 1;
    if (tag == kStatePicture || tag == kStateDump) return DumpDisplay::create(record);
    if (tag == kStatePlot) return PlotDisplay::create(record, window);

    void* state = nullptr;
    if (tag == kStatePopupMenu || tag == kStateRadio) {
        auto* choice = static_cast<ChoiceStateHead*>(std::calloc(1, sizeof(ChoiceStateHead)));
        if (choice != nullptr) {
            const bool isEnum = valueKind(record->item.valueFormat) == VALUE_KIND_ENUMERATION;
            choice->entryCount =
                isEnum ? static_cast<std::int32_t>(record->item.valueFormat & VF_ENUM_COUNT_MASK) : d.labelCount;
        }
        state = choice;
    } else if (tag == kStateScrollbar) {
        auto* bar = static_cast<ScrollStateHead*>(std::calloc(1, sizeof(ScrollStateHead)));
        if (bar != nullptr) {
            bar->scrollMinimum = clampToInt32(d.minimum);
            bar->scrollMaximum = clampToInt32(d.maximum);
        }
        state = bar;
    } else {
        state = std::calloc(1, sizeof(DisplayStateHead));
    }
    if (state == nullptr) return ERR_OUT_OF_MEMORY;
    static_cast<DisplayStateHead*>(state)->tag = tag;
    d.displayState = state;
    setStateTag(record, tag);
    return ERR_NONE;
}

std::int32_t StdDisplay::handleEvent(std::int16_t kind, WatchRecord* record, std::int16_t event,
                                     kit::Drawable* drawable, kit::Rect* rect, void* data) {
    if (record == nullptr) return 0;
    kit::Rect local = rect != nullptr ? *rect : kit::Rect{};
    if (record->display.activeBoxShown != 0) local.right = static_cast<std::int16_t>(local.right - 20);
    itemsState().displayBackground = record->display.inListLayout != 0 ? kListBackground : itemsState().itemBackground;
    if (event < DPY_EV_EDIT_FIELD || event > DPY_EV_VALUE_CHANGED) return 0;
    if (event == DPY_EV_DRAW && (record->item.valueFormat & VF_INVALID) != 0 && drawable != nullptr) {
        kit::Font font = drawable->font();
        font.style = kit::fontstyle::italic;
        drawable->setFont(font);
    }
    if (kind < 0 || kind >= kDisplayKindCount) {
        if (event == DPY_EV_VALUE_CHANGED) return DPY_RES_INVALIDATE;
        if (event == DPY_EV_PLACE_CONTROLS) return static_cast<std::int32_t>(ERR_INVALID_PARAMETER) << 16;
        return 0;
    }
    // The native-control kinds, one block each.
    switch (kind) {
        case kKindBitDisplay: return BitDisplay::handleEvent(record, event, drawable, &local, data);
        case kKindBitCheckbox: return BitCheckbox::handleEvent(record, event, drawable, &local, data);
        case kKindScrollbar: return ScrollbarDisplay::handleEvent(record, event, drawable, &local, rect, data);
        case kKindButton: return ButtonDisplay::handleEvent(record, event, drawable, &local, data);
        case kKindPopupMenu: return ChoiceList::handleEvent(record, event, drawable, &local, rect, data);
        case kKindRadioButtons: return RadioButtons::handleEvent(record, event, drawable, &local, rect, data);
        case kKindCheckBoxes: return CheckBoxes::handleEvent(record, event, drawable, &local, rect, data);
        case kKindGroupBox: return GroupBox::handleEvent(record, event, drawable, &local, rect, data);
        default: break;
    }

    const bool hasState = record->display.displayState != nullptr;
    if (kind == kKindPlot || isDumpState(kind, record)) {
        const std::int32_t result = kind == kKindPlot ? PlotDisplay::handleEvent(record, event, drawable, &local, data)
                                                      : dumpEvent(record, event, drawable, &local, data);
        // The edit field of a click or of event 2 goes back to the caller.
        if ((event == DPY_EV_EDIT_FIELD || event == DPY_EV_CLICK) && rect != nullptr && local != *rect) *rect = local;
        return result;
    }
    switch (event) {
        case DPY_EV_PLACE_CONTROLS:
            if (needsState(kind) && !hasState) return static_cast<std::int32_t>(ERR_INVALID_PARAMETER) << 16;
            return kind == kKindPlot ? 16 : 0;
        case DPY_EV_DRAW: drawKind(kind, record, drawable, &local); return 0;
        case DPY_EV_TEXT_ACCEPTED:
            if (kind == kKindButton || (needsState(kind) && !hasState) || record->display.displayElement < 0) return 0;
            return textToValue(static_cast<const char*>(data), record, true) != 0 ? DPY_RES_HANDLED | DPY_RES_WRITE : 0;
        case DPY_EV_VALUE_CHANGED: {
            if (needsState(kind) && !hasState) return kind == kKindScrollbar ? DPY_RES_INVALIDATE : 0;
            const bool drawNow = data != nullptr && *static_cast<const std::uint8_t*>(data) != 0;
            if (drawNow) drawKind(kind, record, drawable, &local);
            return kind == kKindScrollbar ? DPY_RES_INVALIDATE : 0;
        }
        default: return 0;
    }
}

ErrorCode StdDisplay::releaseDisplay(std::int16_t kind, WatchRecord* record, std::int16_t destroyPicture) {
    if (record == nullptr) return ERR_INVALID_PARAMETER;
    void* state = record->display.displayState;
    if (state == nullptr) {
        markNone(record);
        return ERR_NONE;
    }
    if (kind == kKindDump && destroyPicture == 0 && valueKind(record->item.valueFormat) == VALUE_KIND_PICTURE &&
        static_cast<DisplayStateHead*>(state)->tag == kStatePicture) {
        markNone(record);
        return ERR_NONE;
    }
    destroyState(record);
    return ERR_NONE;
}

void freeDisplayState(WatchRecord* record) {
    if (record != nullptr) destroyState(record);
}

void StdDisplay::freeState(WatchRecord* record) { freeDisplayState(record); }

KindListing StdDisplay::listKinds(const std::uint32_t codes[4], std::int16_t kind) {
    KindListing out;
    if (codes == nullptr) return out;
    if (allowsAll(codes)) {
        for (int i = 0; i < kDisplayKindCount; ++i) out.kinds[out.count++] = static_cast<std::int16_t>(i);
        if (kind >= 0 && kind < kDisplayKindCount) {
            out.selected = kind;
            out.chosenKind = kind;
        }
        return out;
    }
    for (int i = 0; i < kDisplayKindCount; ++i) {
        for (int c = 0; c < 4; ++c) {
            if (codes[c] == kDisplayKinds[i].code) out.kinds[out.count++] = static_cast<std::int16_t>(i);
        }
    }
    for (int p = 0; p < out.count; ++p) {
        if (out.kinds[p] == kind) {
            out.selected = p;
            out.chosenKind = kind;
            return out;
        }
    }
    if (out.count > 0) {
        out.selected = 0;
        out.chosenKind = out.kinds[0];
    }
    return out;
}

ErrorCode StdDisplay::fillKindList(kit::Control* list, const std::uint32_t codes[4], std::int16_t* kind) {
    const KindListing listing = listKinds(codes, kind != nullptr ? *kind : -1);
    if (list != nullptr) {
        list->clearEntries();
        for (int p = 0; p < listing.count; ++p) list->addEntry(kDisplayKinds[listing.kinds[p]].name);
        list->setSelected(listing.selected);
        list->setEnabled(listing.count > 0);
    }
    if (kind != nullptr) *kind = listing.chosenKind;
    return ERR_NONE;
}

ErrorCode StdDisplay::kindFromListPosition(const std::uint32_t codes[4], std::int16_t* position) {
    if (position == nullptr) return ERR_INVALID_PARAMETER;
    const KindListing listing = listKinds(codes, -1);
    if (*position < 0 || *position >= listing.count) {
        *position = -1;
        return ERR_INVALID_PARAMETER;
    }
    *position = listing.kinds[*position];
    return ERR_NONE;
}

void StdDisplay::markKindMenu(kit::MenuEntry* menu, const std::uint32_t codes[4], std::int16_t kind) {
    if (menu == nullptr || codes == nullptr) return;
    const bool all = allowsAll(codes);
    for (std::size_t i = 0; i < menu->children.size() && i < kDisplayKindCount; ++i) {
        kit::MenuEntry& entry = menu->children[i];
        entry.flags &= ~(kit::menuflag::enabled | kit::menuflag::checked);
        bool allowed = all;
        for (int c = 0; c < 4 && !allowed; ++c) allowed = codes[c] == kDisplayKinds[i].code;
        if (!allowed) continue;
        entry.flags |= kit::menuflag::enabled;
        if (static_cast<std::int16_t>(i) == kind) entry.flags |= kit::menuflag::checked;
    }
}

}  // namespace kolv
