// The kinds of the built-in display library as every layer names them: the type records' code, the
// dialog's name, the word of documents and scripts and the text of the item pop-up's Display
// submenu. A kind is its position in this list; the display library's own table (items/displays/
// std_display.cpp) gives each kind its functions, row for row, and checks at compile time that
// its rows follow these.
#pragma once

#include <cstdint>
#include <iterator>

#include "kolv/data_library.h"

namespace kolv {

struct DisplayKindName {
    std::uint32_t code;    // the type records' display code
    const char* name;      // the properties dialog's list, the display library's kind records
    const char* word;      // displayType="..." of documents, the `display` property of scripts
    const char* menuText;  // the item pop-up's Display submenu
};

inline constexpr DisplayKindName kDisplayKindNames[] = {
    {DISPLAY_CODE_DUMP, "Dump", "dump", "Data Dump"},
    {DISPLAY_CODE_PLOT, "Plot", "plot", "Plot"},
    {DISPLAY_CODE_BIT, "Bit Display", "bit", "Bit Display"},
    {DISPLAY_CODE_SCROLLBAR, "Scrollbar", "scrollbar", "Scrollbar"},
    {DISPLAY_CODE_BUTTON, "Button", "button", "Button"},
    {DISPLAY_CODE_POPUP_MENU, "Pop-up Menu", "popup menu", "Pop-up Menu"},
    {DISPLAY_CODE_RADIO_BUTTONS, "Radio Buttons", "radio buttons", "Radio Buttons"},
    {DISPLAY_CODE_CHECK_BOXES, "Check Boxes", "check boxes", "Check Boxes"},
    {DISPLAY_CODE_GROUP_BOX, "Group Box", "group box", "Group Box"},
    {DISPLAY_CODE_BIT_CHECKBOX, "Bit Checkbox", "bit checkbox", "Bit Checkbox"},
};

inline constexpr int kDisplayKindCount = static_cast<int>(std::size(kDisplayKindNames));

// The kind of a display code; -1 for a code of no kind.
constexpr int displayKindOfCode(std::uint32_t code) {
    for (int kind = 0; kind < kDisplayKindCount; ++kind)
        if (kDisplayKindNames[kind].code == code) return kind;
    return -1;
}

// The item pop-up's Display submenu: one command per kind, in this list's order.
inline constexpr int kDisplayKindMenuFirst = 1251;
inline constexpr int kDisplayKindMenuLast = kDisplayKindMenuFirst + kDisplayKindCount - 1;

}  // namespace kolv
