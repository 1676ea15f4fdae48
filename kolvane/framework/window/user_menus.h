// Menus that scripts add to a window's menu bar: a title and a specification such as
// "Read,-,Mode:{Fast,Slow}". Choosing an item runs the owner's script with the item's text as the
// named event, so the items carry identifiers of the user-menu form, not fixed commands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/kit/menu.h"

namespace kit {
class Window;
}

namespace kolv {

// The tag of a top-level user menu, and the identifier range of its items:
// 0x6800 | (m << 6) | (n & 63) for the menu at bar position m and the item's number n.
constexpr int kUserMenuTag = 0x6C00;
constexpr int kUserMenuItemBase = 0x6800;
// m has four bits; a menu further right would take another menu's identifiers.
constexpr int kUserMenuPositions = 16;
constexpr int kUserMenuItemsPerMenu = 64;
constexpr int kUserMenuMaxDepth = 8;
constexpr std::size_t kUserMenuLabelMax = 127;
constexpr std::size_t kUserMenuSubmenuMax = 511;

constexpr int userMenuItemId(int position, int number) {
    return kUserMenuItemBase | ((position & 15) << 6) | (number & 63);
}
constexpr bool isUserMenuItemId(int id) { return (id & 0xFC00) == kUserMenuItemBase; }
constexpr int userMenuPosition(int id) { return (id >> 6) & 15; }
constexpr int userMenuNumber(int id) { return id & 63; }

// Label and submenu text of one entry: the label runs to the first ":" or "{" (leading white space
// skipped, at most 127 characters); the submenu text is what the braces after the colon hold
// (nesting counted, at most 511 characters). A colon without a brace gives a plain item.
void splitMenuEntry(std::string_view entry, std::string& label, std::string& submenu);

// The items of a specification for the menu at bar position m, numbered from counter on, depth
// first; counter comes back past the last item. An empty specification gives no items. Fails with
// the reason in error (and no items) when the menu would sit at position 16 or beyond, nest
// deeper than eight levels or hold more than 64 items, whose identifiers could not be told apart.
bool parseMenuSpec(std::string_view spec, int position, int& counter, kit::MenuTree& items, std::string* error);

// The item of a top menu whose identifier has the user-menu form and ends in n, depth first; with
// a path, "_" and the text of every submenu on the way and of the item are appended to it.
const kit::MenuEntry* findUserMenuItem(const kit::MenuEntry& top, int n, std::string* path);

// The position of the first top-level menu at or after start titled exactly title; -1 when there
// is none, and always for "Window".
int findTopMenu(const kit::MenuTree& bar, std::string_view title, int start);

// Gives every item of the array (not of its submenus) the identifier of its place for position.
void renumberMenuItems(kit::MenuTree& items, int position);

// A new user menu in front of the bar's last two menus.
bool insertUserMenu(kit::MenuTree& bar, const std::string& title, std::string_view spec, std::string* error);
// The same, the bar then set as the window's.
bool addUserMenu(kit::Window& window, kit::MenuTree bar, const std::string& title, std::string_view spec,
                 std::string* error);

// The items of the menu at position replaced by those of the menu text; the bar is set.
bool replaceMenuItems(kit::Window& window, kit::MenuTree bar, std::string_view spec, int position, std::string* error);

// For the standard menus that accept user items: the items of the menu text replace the menu's
// items, the first kept of them taking the identifiers the old items had.
bool replaceStandardMenuItems(kit::MenuTree& bar, std::string_view spec, int position, int kept, std::string* error);

// The bar without the menu at position; the user menus after it renumbered for their new place.
kit::MenuTree removeUserMenu(const kit::MenuTree& bar, int position);

}  // namespace kolv
