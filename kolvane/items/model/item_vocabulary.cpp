// The item vocabularies as tables, and their lookups.
#include "kolvane/items/model/item_vocabulary.h"

#include <cstdio>

#include "kolv/display_kinds.h"
#include "platform/ground/no_case.h"

namespace kolv {

namespace {

// Turns setting numbers into words and back through constant tables. For read modes, number
// formats, display kinds and priorities the row's position is the number itself, so reordering
// rows changes what a number means. Interface kinds and colours carry their own value in the row
// and are searched by it. Word lookups scan their table through same(), so letter case does not
// matter and a null text matches no row. No lookup keeps state, so calls need no order.
struct ReadMode {
    const char* property;
    const char* document;
    const char* dialog;
    std::uint32_t access;
};
// The script and document words differ in row 0 alone. Rows 4 and 5 carry equal flags, so a mode
// cannot be told back from its access flags.
constexpr ReadMode kReadModes[kReadModeCount] = {
    {"never", "notReadable", "Not readable", 0}, {"onRequest", "onRequest", "On request", 0x2},
    {"slow", "slow", "Slow read", 0x2 | 0x10},   {"quick", "quick", "Quick read", 0x2 | 0x20},
    {"fast", "fast", "Fast read", 0x2 | 0x40},   {"userSpeed", "userSpeed", "User speed", 0x2 | 0x40},
};

// Scripts and documents share this table: a scan up to kNumberFormatCount stops before "all
// formats", one up to kNumberFormatListCount reaches it. That word must therefore stay last.
constexpr const char* kFormatWords[kNumberFormatListCount] = {"hexadecimal", "decimal", "fixpoint", "float",
                                                              "all formats"};
constexpr const char* kFormatDialog[kNumberFormatListCount] = {"Hexadecimal", "Decimal", "Fixpoint", "Float",
                                                               "All Formats"};

// Filtered by the same flag that kInterfaceNameCount counts with; interfaceListText relies on the
// two agreeing to stay inside the array.
constexpr auto kInterfaceNames = interfaceKindsIn<kOfferedAsItemInterface>();

constexpr const char* kPriorities[kPriorityCount] = {"0 (High Priority)", "1", "2", "3", "4", "5", "6", "7", "8",
                                                     "9 (Low Priority)"};

// The top byte is the tag, the rest the RGB: blue, 0x030000FF, is tag 3 over 0000FF. Rows stand in
// name order.
constexpr NamedColor kColors[kColorCount] = {
    {"aquamarine", 0x0070DB93}, {"black", 0x07000000},           {"blue", 0x030000FF},       {"brown", 0x00A52A2A},
    {"coral", 0x00FF7F00},      {"cornflower blue", 0x0042426F}, {"cyan", 0x0400FFFF},       {"dark green", 0x002F4F2F},
    {"dim gray", 0x00545454},   {"firebrick", 0x008E2323},       {"gold", 0x00CC7F32},       {"goldenrod", 0x00DBDB70},
    {"gray", 0x09808080},       {"green", 0x0200FF00},           {"indian red", 0x004F2F2F}, {"khaki", 0x009F9F5F},
    {"light gray", 0x00A8A8A8}, {"magenta", 0x05FF00FF},         {"maroon", 0x008E236B},     {"navy", 0x0023238E},
    {"orange", 0x00CC3232},     {"orchid", 0x00DB70DB},          {"pink", 0x00BC8F8F},       {"pale green", 0x008FBC8F},
    {"red", 0x01FF0000},        {"salmon", 0x006F4242},          {"sea green", 0x00238E6B},  {"sienna", 0x008E6B23},
    {"sky blue", 0x003299CC},   {"spring green", 0x0000FF7F},    {"tan", 0x00DB9370},        {"thistle", 0x00D8BFD8},
    {"turquoise", 0x00ADEAEA},  {"violet", 0x004F2F4F},          {"wheat", 0x00D8D8BF},      {"white", 0x0BFFFFFF},
    {"yellow", 0x06FFFF00},
};

// Guards text alone, so the lookups can pass on a caller's null; word has to be a real string.
bool same(const char* text, const char* word) { return text != nullptr && ground::equalsNoCase(text, word); }

}  // namespace

const char* readModePropertyText(int mode) {
    return mode >= 0 && mode < kReadModeCount ? kReadModes[mode].property : nullptr;
}
const char* readModeDocumentText(int mode) {
    return mode >= 0 && mode < kReadModeCount ? kReadModes[mode].document : nullptr;
}
const char* readModeDialogText(int mode) {
    return mode >= 0 && mode < kReadModeCount ? kReadModes[mode].dialog : nullptr;
}

// Reads the script column only: "NEVER" gives 0, while "notReadable" gives -1.
int readModeFromPropertyText(const char* text) {
    for (int i = 0; i < kReadModeCount; ++i)
        if (same(text, kReadModes[i].property)) return i;
    return -1;
}

int readModeFromDocumentText(const char* text) {
    for (int i = 0; i < kReadModeCount; ++i)
        if (same(text, kReadModes[i].document)) return i;
    return -1;
}

// Mode 3 gives 0x2 | 0x20 = 0x22. A result of 0 does not tell mode 0 from a number outside the
// table.
std::uint32_t readModeAccessFlags(int mode) { return mode >= 0 && mode < kReadModeCount ? kReadModes[mode].access : 0; }

const char* numberFormatPropertyText(int format) {
    return format >= 0 && format < kNumberFormatCount ? kFormatWords[format] : nullptr;
}
const char* numberFormatDialogText(int format) {
    return format >= 0 && format < kNumberFormatListCount ? kFormatDialog[format] : nullptr;
}

int numberFormatFromPropertyText(const char* text) {
    for (int i = 0; i < kNumberFormatCount; ++i)
        if (same(text, kFormatWords[i])) return i;
    return -1;
}

// "all formats" gives 4 here but -1 from numberFormatFromPropertyText, whose scan ends one row
// earlier.
int numberFormatFromDocumentText(const char* text) {
    for (int i = 0; i < kNumberFormatListCount; ++i)
        if (same(text, kFormatWords[i])) return i;
    return -1;
}

const char* displayKindPropertyText(int kind) {
    return kind >= 0 && kind < kDisplayKindCount ? kDisplayKindNames[kind].word : nullptr;
}
const char* displayKindDialogText(int kind) {
    return kind >= 0 && kind < kDisplayKindCount ? kDisplayKindNames[kind].name : nullptr;
}
std::uint32_t displayKindCode(int kind) {
    return kind >= 0 && kind < kDisplayKindCount ? kDisplayKindNames[kind].code : 0;
}

int displayKindFromPropertyText(const char* text) {
    for (int i = 0; i < kDisplayKindCount; ++i)
        if (same(text, kDisplayKindNames[i].word)) return i;
    return -1;
}

// The position counts rows of the filtered list; it is not the interface kind, which
// interfaceNameOfKind takes.
const char* interfaceListText(int position) {
    return position >= 0 && position < kInterfaceNameCount ? kInterfaceNames[static_cast<std::size_t>(position)].name
                                                           : nullptr;
}

const char* interfaceNameOfKind(std::uint16_t kind) {
    // Answered before the search, so 65535 reads "Default" whatever the rows hold.
    if (kind == kDefaultInterface) return "Default";
    for (const InterfaceKindRow& row : kInterfaceNames)
        if (row.kind == kind) return row.name;
    return "";
}

// On false, *kind keeps its old value. The pointer is written unchecked, so it must not be null.
bool interfaceKindFromName(const char* text, std::uint16_t* kind) {
    if (same(text, "default")) {
        *kind = kDefaultInterface;
        return true;
    }
    for (const InterfaceKindRow& row : kInterfaceNames) {
        if (same(text, row.name)) {
            *kind = row.kind;
            return true;
        }
    }
    return false;
}

const char* priorityDialogText(int priority) {
    return priority >= 0 && priority < kPriorityCount ? kPriorities[priority] : nullptr;
}

const NamedColor* namedColor(int position) {
    return position >= 0 && position < kColorCount ? &kColors[position] : nullptr;
}

const NamedColor* colorByName(const char* text) {
    for (const NamedColor& c : kColors)
        if (same(text, c.name)) return &c;
    return nullptr;
}

// The tag is masked off on both sides: 0x00FF00FF finds magenta, stored as 0x05FF00FF. A caller
// that needs the tag takes it from the returned row.
const NamedColor* colorByRgb(std::uint32_t color) {
    for (const NamedColor& c : kColors)
        if ((c.value & 0xFFFFFFu) == (color & 0xFFFFFFu)) return &c;
    return nullptr;
}

std::string colorText(std::uint32_t color) {
    if (const NamedColor* c = colorByRgb(color)) return c->name;
    char text[16];
    // The precision of 6 pads with zeros, so 0x00000102 becomes "0x000102". The cast gives %lx the
    // unsigned long it requires.
    std::snprintf(text, sizeof text, "0x%6.6lx", static_cast<unsigned long>(color & 0xFFFFFFu));
    return text;
}

const char* booleanText(bool on) { return on ? "true" : "false"; }

// Narrower than parseBooleanText: "on" and "1" give false here, just as "no" or a null text does.
bool isTrueOrYes(const char* text) { return same(text, "true") || same(text, "yes"); }

}  // namespace kolv
