// The built-in display library: kind table, attribute masks, display states and event dispatch.
#include "kolvane/items/displays/std_display.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "kolvane/items/displays/bit_display.h"
#include "kolvane/items/displays/button_group.h"
#include "kolvane/items/displays/check_boxes.h"
#include "kolvane/items/displays/choice_displays.h"
#include "kolvane/items/displays/dump_display.h"
#include "kolvane/items/displays/items_state.h"
#include "kolvane/items/displays/plot_display.h"
#include "kolvane/items/displays/scrollbar_display.h"
#include "platform/kit/control.h"

namespace kolv {

namespace {

// A function of a kind, named: a null pointer or a missing one does not make a row.
template <class F, class Fn>
concept KindFunction = std::is_convertible_v<F, Fn> && !std::is_null_pointer_v<F> && !std::is_integral_v<F>;

// A row of the kind table: the name comes from the names list by the code, and a row must name
// every function of the kind (the build stops here otherwise).
template <KindFunction<DisplayCreateFn> Create, KindFunction<DisplayEventFn> Event,
          KindFunction<DisplayDestroyFn> Destroy>
consteval DisplayKindInfo kindRow(std::uint32_t code, std::uint32_t displayMask, std::uint32_t stateTag,
                                  std::uint32_t flags, Create create, Event event, Destroy destroy,
                                  std::uint32_t otherStateTag = 0) {
    const int position = displayKindOfCode(code);
    // Being consteval, the function runs only in the compiler: a throw that is reached is no
    // constant expression, so a bad row is a build error and nothing is thrown at run time.
    if (position < 0) throw "the code is not in kDisplayKindNames";
    // Tag 0 has to stay free because a zero otherStateTag means that the kind has no second state.
    if (stateTag == 0) throw "a kind needs a state tag";
    return {
        kDisplayKindNames[position].name, code, displayMask, stateTag, otherStateTag, flags, create, event, destroy};
}

}  // namespace

// One row per kind, in the order of kDisplayKindNames.
constexpr DisplayKindInfo kDisplayKinds[kDisplayKindCount] = {
    kindRow(DISPLAY_CODE_DUMP, 0x00B, kStateDump, kKindKeepsPicture, DumpDisplay::create, DumpDisplay::handleEvent,
            DumpDisplay::destroy, kStatePicture),
    kindRow(DISPLAY_CODE_PLOT, 0x7C8, kStatePlot, 0, PlotDisplay::create, PlotDisplay::handleEvent,
            PlotDisplay::destroy),
    kindRow(DISPLAY_CODE_BIT, 0x22B, kStateBitDisplay, kKindShowsBit | kKindTakesDigits, BitDisplay::create,
            BitDisplay::handleEvent, BitDisplay::destroy),
    kindRow(DISPLAY_CODE_SCROLLBAR, 0x4CE, kStateScrollbar, kKindRangeLayout, ScrollbarDisplay::create,
            ScrollbarDisplay::handleEvent, ScrollbarDisplay::destroy),
    kindRow(DISPLAY_CODE_BUTTON, 0x02E, kStateButton, kKindNeverRead, ButtonDisplay::create, ButtonDisplay::handleEvent,
            ButtonDisplay::destroy),
    kindRow(DISPLAY_CODE_POPUP_MENU, 0x02F, kStatePopupMenu, kKindTakesDigits, ChoiceList::create,
            ChoiceList::handleEvent, ChoiceList::destroy),
    kindRow(DISPLAY_CODE_RADIO_BUTTONS, 0x02B, kStateRadio, kKindTakesDigits, RadioButtons::create,
            RadioButtons::handleEvent, RadioButtons::destroy),
    kindRow(DISPLAY_CODE_CHECK_BOXES, 0x02B, kStateCheckBoxes, 0, CheckBoxes::create, CheckBoxes::handleEvent,
            CheckBoxes::destroy),
    kindRow(DISPLAY_CODE_GROUP_BOX, 0x018, kStateGroupBox, 0, GroupBox::create, GroupBox::handleEvent,
            GroupBox::destroy),
    kindRow(DISPLAY_CODE_BIT_CHECKBOX, 0x22A, kStateBitCheckbox, kKindShowsBit | kKindTakesDigits, BitCheckbox::create,
            BitCheckbox::handleEvent, BitCheckbox::destroy),
};

namespace {

// Every kind of the names list has its row (made by kindRow()), in the list's order.
constexpr bool rowsFollowTheNames() {
    // The order matters because one index serves both tables: the kKind constants are positions in
    // kDisplayKindNames, yet they index kDisplayKinds.
    for (int i = 0; i < kDisplayKindCount; ++i)
        if (kDisplayKinds[i].code != kDisplayKindNames[i].code || kDisplayKinds[i].stateTag == 0) return false;
    return true;
}
static_assert(rowsFollowTheNames(), "kDisplayKinds needs a row per kind of kDisplayKindNames, in its order");

// Has to pass before a kind indexes kDisplayKinds; kinds are signed, and -1 stands for none.
bool inTable(std::int16_t kind) { return kind >= 0 && kind < kDisplayKindCount; }

// A wildcard in one of the four slots is enough to open the whole table. The codes must not be
// null, so callers test that first.
bool allowsAll(const std::uint32_t codes[4]) {
    for (int i = 0; i < 4; ++i) {
        if (codes[i] == DISPLAY_CODE_ALL || codes[i] == DISPLAY_CODE_ANY) return true;
    }
    return false;
}

// Copies exactly four characters without a terminating zero, so the tag is not a C string.
void markNone(WatchRecord* record) { std::memcpy(record->display.displayStateTag, "None", 4); }

// Frees a state by its own tag: what a state of that tag owns goes with it (native controls too,
// so that no event of theirs reaches a freed item).
void destroyState(WatchRecord* record) {
    void* state = record->display.displayState;
    if (state != nullptr) {
        // Reading the tag through the head relies on every display state starting with a
        // DisplayStateHead.
        const std::uint32_t tag = static_cast<DisplayStateHead*>(state)->tag;
        const DisplayKindInfo* owner = nullptr;
        // The search goes by tag, not by the kind asked for, since the two can differ: when an
        // item with a scroll bar becomes a plot, createDisplay() gets the plot kind while the
        // record still holds a kStateScrollbar state, which ScrollbarDisplay::destroy must free. A
        // kStatePicture state finds the Dump's row through otherStateTag.
        for (const DisplayKindInfo& row : kDisplayKinds)
            if (row.stateTag == tag || (row.otherStateTag != 0 && row.otherStateTag == tag)) {
                owner = &row;
                break;
            }
        if (owner != nullptr) {
            owner->destroy(record, state);
        } else {
            // A tag that no row claims gets a plain free, which fits only a malloc block that owns
            // nothing further.
            std::free(state);
        }
    }
    // Clearing the pointer makes a second call harmless: it finds null and only writes the tag
    // again.
    record->display.displayState = nullptr;
    markNone(record);
}

}  // namespace

std::int16_t StdDisplay::getKindCount() { return kDisplayKindCount; }

std::uint32_t StdDisplay::getLibType() { return LIB_TYPE_STD_DISPLAY; }

ErrorCode StdDisplay::getKinds(DisplayKindRecord* records) {
    if (records == nullptr) return ERR_NONE;
    for (int i = 0; i < kDisplayKindCount; ++i) {
        // The zero fill together with the copy limit of 63 characters keeps the 64-byte name
        // terminated, cutting a longer one. The caller provides room for kDisplayKindCount
        // records.
        std::memset(records[i].name, 0, sizeof records[i].name);
        std::strncpy(records[i].name, kDisplayKinds[i].name, sizeof records[i].name - 1);
        records[i].code = kDisplayKinds[i].code;
    }
    return ERR_NONE;
}

ErrorCode StdDisplay::getKindDefaults(std::int16_t kind, KindAttributes* record) {
    if (record == nullptr || !inTable(kind)) return ERR_NONE;
    // The mask is a sum of DPY_ATTR_ bits: the scroll bar's 0x4CE is length 0x002, height 0x004,
    // color 0x008, minimum 0x040, maximum 0x080 and live scrolling 0x400.
    record->displayMask = kDisplayKinds[kind].displayMask;
    // allowRead is only ever cleared here; for the other kinds the caller's value stands.
    if ((kDisplayKinds[kind].flags & kKindNeverRead) != 0) record->labels.allowRead = 0;
    return ERR_NONE;
}

ErrorCode StdDisplay::createDisplay(std::int16_t kind, WatchRecord* record, const DisplayWindow* window) {
    if (record == nullptr || window == nullptr) return ERR_INVALID_PARAMETER;
    record->display.displayElement = 0;
    if (const ErrorCode r = releaseDisplay(kind, record, 0); r != ERR_NONE) return r;
    if (!displayKindHas(kind, kKindKeepsPicture) && record->display.displayState != nullptr) destroyState(record);
    // Tested after the release, so a kind outside the table still costs the record its old state
    // before the error comes back.
    if (!inTable(kind)) return ERR_INVALID_PARAMETER;
    // For the Dump, create can still find a picture state that the release kept; for the other
    // kinds displayState is null here.
    return kDisplayKinds[kind].create(record, window);
}

std::int32_t StdDisplay::handleEvent(std::int16_t kind, WatchRecord* record, std::int16_t event,
                                     kit::Drawable* drawable, kit::Rect* rect, void* data) {
    if (record == nullptr) return 0;
    // The kinds get a narrowed copy as the value area, while the caller's rectangle goes along
    // unchanged so that an edit field can be returned in it. Without a rectangle the copy is a
    // default one.
    kit::Rect local = rect != nullptr ? *rect : kit::Rect{};
    // Keeps the value clear of the active box: a right edge of 200 becomes 180.
    if (record->display.activeBoxShown != 0) local.right = static_cast<std::int16_t>(local.right - 20);
    // The background is shared by all items, so it is set anew for each event before a kind can
    // draw with it.
    itemsState().displayBackground = record->display.inListLayout != 0 ? kListBackground : itemsState().itemBackground;
    if (event < DPY_EV_EDIT_FIELD || event > DPY_EV_VALUE_CHANGED) return 0;
    // An invalid value is drawn in italics; the font is set on the drawable before the kind's own
    // draw runs.
    if (event == DPY_EV_DRAW && (record->item.valueFormat & VF_INVALID) != 0 && drawable != nullptr) {
        kit::Font font = drawable->font();
        font.style = kit::fontstyle::italic;
        drawable->setFont(font);
    }
    if (!inTable(kind)) {
        if (event == DPY_EV_VALUE_CHANGED) return DPY_RES_INVALIDATE;
        // The error travels in the upper 16 bits of the result: 100 becomes 0x640000.
        if (event == DPY_EV_PLACE_CONTROLS) return static_cast<std::int32_t>(ERR_INVALID_PARAMETER) << 16;
        return 0;
    }
    return kDisplayKinds[kind].event(record, event, drawable, &local, rect, data);
}

ErrorCode StdDisplay::releaseDisplay(std::int16_t kind, WatchRecord* record, std::int16_t destroyPicture) {
    if (record == nullptr) return ERR_INVALID_PARAMETER;
    void* state = record->display.displayState;
    if (state == nullptr) {
        markNone(record);
        return ERR_NONE;
    }
    // The picture survives only if all four conditions hold; a new kind, a value that is no longer
    // a picture or a nonzero destroyPicture each lead to destroyState().
    if (displayKindHas(kind, kKindKeepsPicture) && destroyPicture == 0 &&
        valueKind(record->item.valueFormat) == VALUE_KIND_PICTURE &&
        static_cast<DisplayStateHead*>(state)->tag == kStatePicture) {
        // The tag says "None" although displayState still points to the picture, so the tag alone
        // does not tell whether a state exists.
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

bool displayKindHas(std::int16_t kind, std::uint32_t flag) {
    return inTable(kind) && (kDisplayKinds[kind].flags & flag) != 0;
}

KindListing StdDisplay::listKinds(const std::uint32_t codes[4], std::int16_t kind) {
    KindListing out;
    if (codes == nullptr) return out;
    // With a wildcard, list position and kind are the same number. A kind outside the table leaves
    // nothing selected; there is no fallback to the first entry as in the restricted list below.
    if (allowsAll(codes)) {
        for (int i = 0; i < kDisplayKindCount; ++i) out.kinds[out.count++] = static_cast<std::int16_t>(i);
        if (kind >= 0 && kind < kDisplayKindCount) {
            out.selected = kind;
            out.chosenKind = kind;
        }
        return out;
    }
    // The outer loop runs over the table, so the list follows table order whatever the order of
    // the codes: plot before dump in the codes still gives kinds 0, 1.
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
    // The current kind is not allowed, so the first allowed one takes its place: with kinds 1 and
    // 3 listed, kind 5 gives position 0 and chosen kind 1.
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
    // The caller's kind may change here, to the fallback of listKinds() or to -1 when nothing is
    // listed.
    if (kind != nullptr) *kind = listing.chosenKind;
    return ERR_NONE;
}

ErrorCode StdDisplay::kindFromListPosition(const std::uint32_t codes[4], std::int16_t* position) {
    if (position == nullptr) return ERR_INVALID_PARAMETER;
    // Rebuilds the list that fillKindList() showed, so both need the same codes. The kind affects
    // only the selection, never the order, hence -1 will do.
    const KindListing listing = listKinds(codes, -1);
    // position is input and output: with kinds 1 and 3 listed, position 1 comes back as kind 3.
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
    // Entry i is taken as kind i, so the sub-menu must be in table order; the loop ends with the
    // shorter of the two.
    for (std::size_t i = 0; i < menu->children.size() && i < kDisplayKindCount; ++i) {
        kit::MenuEntry& entry = menu->children[i];
        // Both flags are cleared first so that marks from an earlier call do not linger; the
        // entry's other flags stay.
        entry.flags &= ~(kit::menuflag::enabled | kit::menuflag::checked);
        bool allowed = all;
        for (int c = 0; c < 4 && !allowed; ++c) allowed = codes[c] == kDisplayKinds[i].code;
        // A current kind that the codes do not allow therefore ends up neither enabled nor
        // checked.
        if (!allowed) continue;
        entry.flags |= kit::menuflag::enabled;
        if (static_cast<std::int16_t>(i) == kind) entry.flags |= kit::menuflag::checked;
    }
}

}  // namespace kolv
