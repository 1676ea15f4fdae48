// The words a watch item's settings are written with, in one table each: read modes, number
// formats, display kinds, interface kinds, init priorities, the 37 named colours and booleans. The
// properties dialog, the script variables and the document reader and writer all look them up
// here, so a word means the same everywhere.
#pragma once

#include <cstdint>
#include <string>

#include "kolv/interface_kinds.h"

namespace kolv {

// ---- read modes ----
inline constexpr int kReadModeCount = 6;
// Words of scripts ("never", "onRequest", ...), of documents ("notReadable", "onRequest", ...) and
// of the dialog list ("Not readable", ...); null outside 0..5.
const char* readModePropertyText(int mode);
const char* readModeDocumentText(int mode);
const char* readModeDialogText(int mode);
// The mode a script word (any case) names; -1 for none.
int readModeFromPropertyText(const char* text);
// The mode a document word (any case) names; -1 for none.
int readModeFromDocumentText(const char* text);
// Access flags (ACC_READABLE and the speed bit) of a mode; 0 for mode 0 and outside 0..5.
std::uint32_t readModeAccessFlags(int mode);

// ---- number formats ----
inline constexpr int kNumberFormatCount = 4;      // words of scripts
inline constexpr int kNumberFormatListCount = 5;  // the dialog's list adds "All Formats"
// "hexadecimal", "decimal", "fixpoint", "float"; null outside 0..3.
const char* numberFormatPropertyText(int format);
// "Hexadecimal" ... "All Formats"; null outside 0..4.
const char* numberFormatDialogText(int format);
// 0..3 for a script word (any case); -1 for anything else.
int numberFormatFromPropertyText(const char* text);
// 0..4 for a document word ("hexadecimal" ... "all formats", any case); -1 for anything else.
int numberFormatFromDocumentText(const char* text);

// ---- display kinds (the list is kDisplayKindNames of kolv/display_kinds.h) ----
// "dump", "plot", ...; null outside the list.
const char* displayKindPropertyText(int kind);
// "Dump", "Plot", "Bit Display", ...; null outside the list.
const char* displayKindDialogText(int kind);
// The display library's code of a kind ("STDP" as its four characters); 0 outside the list.
std::uint32_t displayKindCode(int kind);
// The kind of a script word (any case); -1 for anything else.
int displayKindFromPropertyText(const char* text);

// ---- interface kinds ----
// The kinds of the kinds' table with kOfferedAsItemInterface, in its order.
inline constexpr std::uint16_t kDefaultInterface = 65535;
inline constexpr int kInterfaceNameCount = static_cast<int>(interfaceKindCount(kOfferedAsItemInterface));
// "Interface DLL", "I2C LPT", "I2C COM", "I2C USB", "I2C Board", "I2C ECP" by list position; null
// outside the list.
const char* interfaceListText(int position);
// "Default" for 65535, the name of a listed kind, "" for any other kind.
const char* interfaceNameOfKind(std::uint16_t kind);
// The listed kind a name (any case) names: "default" gives 65535; false for an unknown name.
bool interfaceKindFromName(const char* text, std::uint16_t* kind);

// ---- init priorities ----
inline constexpr int kPriorityCount = 10;
// "0 (High Priority)", "1", ... "9 (Low Priority)"; null outside 0..9.
const char* priorityDialogText(int priority);

// ---- colours ----
inline constexpr int kColorCount = 37;
// The kit's colour word of the default display colour.
inline constexpr std::uint32_t kDefaultDisplayColor = 0x05FF00FF;
struct NamedColor {
    const char* name;
    std::uint32_t value;  // 0xTTRRGGBB: the kit's standard-colour tag over the RGB colour
};
// The entry at a position; null outside 0..36.
const NamedColor* namedColor(int position);
// The entry of a name (any case); null for none.
const NamedColor* colorByName(const char* text);
// The first entry whose RGB equals the colour's low 24 bits; null for none.
const NamedColor* colorByRgb(std::uint32_t color);
// A colour as the item writes it: its table name, else "0x%6.6lx" of the low 24 bits.
std::string colorText(std::uint32_t color);

// ---- booleans ----
// "true" or "false".
const char* booleanText(bool on);
// Whether a text sets a switch that takes only "true" and "yes" (any case).
bool isTrueOrYes(const char* text);

}  // namespace kolv
