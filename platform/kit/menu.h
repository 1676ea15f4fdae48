// Menus: trees of entries built from tables, used for menu bars and pop-up menus.
#pragma once

// Layers that must stay free of any GUI (the lexer kit, the XML layer) are built with KOLV_NO_GUI.
#ifdef KOLV_NO_GUI
#error "a layer built without the GUI kit includes a header of the kit"
#endif

#include <cstdint>
#include <string>
#include <vector>

namespace kit {

namespace menuflag {
constexpr std::uint32_t enabled = 1;
constexpr std::uint32_t checked = 2;
constexpr std::uint32_t checkable = 4;
constexpr std::uint32_t separator = 8;
}  // namespace menuflag

// Command tags of the kit's standard Edit entries.
namespace stdmenu {
constexpr int undo = 32001;
constexpr int cut = 32002;
constexpr int copy = 32003;
constexpr int paste = 32004;
constexpr int clear = 32005;
}  // namespace stdmenu

// One entry: a command tag, its text ("&" marks the mnemonic), an optional accelerator key (a
// character, used with control), flags and a sub-menu. A separator needs no tag.
struct MenuEntry {
    int tag = 0;
    std::string text;
    int key = 0;
    std::uint32_t flags = menuflag::enabled;
    std::vector<MenuEntry> children = {};

    bool isSeparator() const { return (flags & menuflag::separator) != 0; }
    bool isEnabled() const { return (flags & menuflag::enabled) != 0; }
    bool isChecked() const { return (flags & menuflag::checked) != 0; }
    friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};

using MenuTree = std::vector<MenuEntry>;

// A separator entry.
inline MenuEntry menuSeparator() { return MenuEntry{0, {}, 0, menuflag::separator, {}}; }

// The entry with the tag, searched depth first; null when none (tag 0 finds nothing).
MenuEntry* findMenuEntry(MenuTree& tree, int tag);
const MenuEntry* findMenuEntry(const MenuTree& tree, int tag);

// One row of a static menu table: entries are listed in order with their depth (0 for the
// menu bar's titles); tag 0 with separator flag for a separator.
struct MenuRow {
    int depth;
    int tag;
    const char* text;
    int key;
    std::uint32_t flags;
};

// Builds a tree from a table of rows in depth-first order. Rows deeper than their predecessor by
// more than one level are attached to the last entry of the nearest shallower level.
MenuTree buildMenu(const MenuRow* rows, std::size_t count);
template <std::size_t N>
MenuTree buildMenu(const MenuRow (&rows)[N]) {
    return buildMenu(rows, N);
}

}  // namespace kit
