// StdDisplay: the built-in display library (library type "STDD") that shows a watch item's value
// in one of its kinds and turns clicks, texts and control events into new values; its kind table,
// the attribute masks per kind, the event and result codes, the display states it keeps in the
// item's record and the kind lists and menus of the item dialogs.
#pragma once

#include <cstdint>

#include "kolv/data_library.h"
#include "kolv/display_kinds.h"
#include "kolv/error_codes.h"
#include "kolvane/items/displays/display_base.h"
#include "kolvane/items/displays/items_state.h"
#include "kolvane/items/model/display_record.h"
#include "platform/kit/control.h"
#include "platform/kit/drawable.h"
#include "platform/kit/menu.h"
#include "platform/kit/types.h"

namespace kolv {

// Kind indexes of the kinds the program names (a kind is its position in kDisplayKindNames).
inline constexpr std::int16_t kKindDump = displayKindOfCode(DISPLAY_CODE_DUMP);
inline constexpr std::int16_t kKindPlot = displayKindOfCode(DISPLAY_CODE_PLOT);
inline constexpr std::int16_t kKindBitDisplay = displayKindOfCode(DISPLAY_CODE_BIT);
inline constexpr std::int16_t kKindScrollbar = displayKindOfCode(DISPLAY_CODE_SCROLLBAR);
inline constexpr std::int16_t kKindButton = displayKindOfCode(DISPLAY_CODE_BUTTON);
inline constexpr std::int16_t kKindPopupMenu = displayKindOfCode(DISPLAY_CODE_POPUP_MENU);
inline constexpr std::int16_t kKindRadioButtons = displayKindOfCode(DISPLAY_CODE_RADIO_BUTTONS);
inline constexpr std::int16_t kKindCheckBoxes = displayKindOfCode(DISPLAY_CODE_CHECK_BOXES);
inline constexpr std::int16_t kKindGroupBox = displayKindOfCode(DISPLAY_CODE_GROUP_BOX);
inline constexpr std::int16_t kKindBitCheckbox = displayKindOfCode(DISPLAY_CODE_BIT_CHECKBOX);

// Display attributes a kind uses (KindAttributes::displayMask).
inline constexpr std::uint32_t DPY_ATTR_COLUMNS = 0x001;
inline constexpr std::uint32_t DPY_ATTR_LENGTH = 0x002;
inline constexpr std::uint32_t DPY_ATTR_HEIGHT = 0x004;
inline constexpr std::uint32_t DPY_ATTR_COLOR = 0x008;
inline constexpr std::uint32_t DPY_ATTR_SECOND_COLOR = 0x010;
inline constexpr std::uint32_t DPY_ATTR_LABELS = 0x020;
inline constexpr std::uint32_t DPY_ATTR_MIN = 0x040;
inline constexpr std::uint32_t DPY_ATTR_MAX = 0x080;
inline constexpr std::uint32_t DPY_ATTR_PLOT = 0x100;
inline constexpr std::uint32_t DPY_ATTR_BIT = 0x200;
inline constexpr std::uint32_t DPY_ATTR_LIVE_SCROLL = 0x400;

// What a kind is, beyond its attributes (DisplayKindInfo::flags).
// The item is never read: its read modes are off and its active box shows "not readable".
inline constexpr std::uint32_t kKindNeverRead = 0x01;
// Shows one bit of the value: stepping and digits toggle that bit, the document keeps `bit`.
inline constexpr std::uint32_t kKindShowsBit = 0x02;
// A typed digit sets the value (or, showing a bit, the bit).
inline constexpr std::uint32_t kKindTakesDigits = 0x04;
// Its layout follows the item's minimum and maximum.
inline constexpr std::uint32_t kKindRangeLayout = 0x08;
// A release that keeps pictures keeps the kind's picture state.
inline constexpr std::uint32_t kKindKeepsPicture = 0x10;

// A kind's functions. create makes the kind's state in the record (any old state is gone by
// then); event answers one event (local: the value area, rect: the caller's rectangle, for the
// edit field it gets back); destroy frees a state bearing one of the kind's tags, what it owns too.
using DisplayCreateFn = ErrorCode (*)(WatchRecord* record, const DisplayWindow* window);
using DisplayEventFn = std::int32_t (*)(WatchRecord* record, std::int16_t event, kit::Drawable* drawable,
                                        kit::Rect* local, kit::Rect* rect, void* data);
using DisplayDestroyFn = void (*)(WatchRecord* record, void* state);

// One row of the kind table: one per entry of kDisplayKindNames, in its order.
struct DisplayKindInfo {
    const char* name;    // from kDisplayKindNames
    std::uint32_t code;  // the type records' display code
    std::uint32_t displayMask;
    std::uint32_t stateTag;       // tag of the kind's own state
    std::uint32_t otherStateTag;  // a second state the kind makes (the Dump's picture), or 0
    std::uint32_t flags;          // kKind*
    DisplayCreateFn create;
    DisplayEventFn event;
    DisplayDestroyFn destroy;
};
extern const DisplayKindInfo kDisplayKinds[kDisplayKindCount];

// Whether a kind has a flag; false for a kind outside the table.
bool displayKindHas(std::int16_t kind, std::uint32_t flag);

// What getKinds fills per kind.
struct DisplayKindRecord {
    char name[64];
    std::uint32_t code;
};

// The kind attribute record: the item dialog's labels and the mask of the attributes a kind uses.
struct KindAttributes {
    InfoLabels labels;
    std::uint32_t displayMask;
};

// The kinds a type's four display codes allow, as fillKindList lists them.
struct KindListing {
    int count = 0;
    std::int16_t kinds[4 * kDisplayKindCount] = {};  // kind per list position
    int selected = -1;                               // list position selected, -1 none
    std::int16_t chosenKind = -1;
};

class StdDisplay {
public:
    StdDisplay() = default;
    virtual ~StdDisplay() = default;
    StdDisplay(const StdDisplay&) = delete;
    StdDisplay& operator=(const StdDisplay&) = delete;

    virtual std::int16_t getKindCount();                     // 0: kDisplayKindCount
    virtual std::uint32_t getLibType();                      // 1: "STDD"
    virtual ErrorCode getKinds(DisplayKindRecord* records);  // 2: a record per kind; null accepted
    // 3: the kind's attribute mask (a kind never read clears allowRead); a null record or a kind
    // outside the table leaves the record as it is. Always 0.
    virtual ErrorCode getKindDefaults(std::int16_t kind, KindAttributes* record);
    // 4: the kind's state for the item: 0, 100 (kind outside the table or no record or window), 101.
    virtual ErrorCode createDisplay(std::int16_t kind, WatchRecord* record, const DisplayWindow* window);
    // 5: one event; see DisplayEvent and DPY_RES_*.
    virtual std::int32_t handleEvent(std::int16_t kind, WatchRecord* record, std::int16_t event,
                                     kit::Drawable* drawable, kit::Rect* rect, void* data);
    // 6: frees the state by its own tag (a picture dump may keep its image when destroyPicture is
    // 0); 0, or 100 for a null record.
    virtual ErrorCode releaseDisplay(std::int16_t kind, WatchRecord* record, std::int16_t destroyPicture);

    // The kinds the codes allow, with the current kind's position selected.
    static KindListing listKinds(const std::uint32_t codes[4], std::int16_t kind);
    // Fills the list (when given) and answers the chosen kind in kind (-1 none). 0.
    static ErrorCode fillKindList(kit::Control* list, const std::uint32_t codes[4], std::int16_t* kind);
    // The kind at a list position: 0, or 100 with the position set to -1.
    static ErrorCode kindFromListPosition(const std::uint32_t codes[4], std::int16_t* position);
    // Enables the allowed kinds among the entries of the display sub-menu (one per kind) and checks the current.
    static void markKindMenu(kit::MenuEntry* menu, const std::uint32_t codes[4], std::int16_t kind);

    // Frees a state without the library (its picture too) and marks the record "None".
    static void freeState(WatchRecord* record);
};

}  // namespace kolv
