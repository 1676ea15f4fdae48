// Small routines of dov's windows: bringing one of dov's windows to the front by its title, and
// finding a menu item by its text.
#pragma once

#include <string>
#include <string_view>

namespace mfc {
class Menu;
}

namespace dov {

// Waits up to about a second for a window of dov with exactly that title, then restores it and
// makes it the active one; logs a warning when none appears.
void BringWindowToFront(const std::string& title);

// The menu that holds an item with exactly that text (depth first, in position order), with the
// item's position; none (position 0) when the tree has no such item.
mfc::Menu* FindMenuByText(mfc::Menu* menu, std::string_view text, int& position);

}  // namespace dov
