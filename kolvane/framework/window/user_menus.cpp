/*
 * Turns comma-separated menu text into a tree of menu entries and puts that tree into a menu bar.
 * Submenu text goes through the same parser again with one shared counter, so numbers are unique
 * within a menu. The tag of a parsed item packs the menu's bar position with its number, so a menu
 * that changes its place has to be renumbered. Inserting and replacing build the new items
 * completely before they touch the bar, and a window gets the bar only after success.
 */
#include "kolvane/framework/window/user_menus.h"

#include <algorithm>
#include <cctype>

#include "kolvane/framework/lexkit/property_list.h"
#include "platform/kit/window.h"

namespace kolv {

namespace {

bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view skipWhite(std::string_view text) {
    while (!text.empty() && isWhite(text.front())) text.remove_prefix(1);
    return text;
}

void setError(std::string* error, std::string text) {
    if (error != nullptr) *error = std::move(text);
}

// An item takes its number before its submenu is parsed: "Read,-,Mode:{Fast,Slow}" at position 2
// gives Read 0x6880, the separator 0x6881, Mode 0x6882, Fast 0x6883 and Slow 0x6884. On failure
// items may be partly filled, so parseMenuSpec hands in a tree of its own.
bool parseItems(std::string_view spec, int position, int depth, int& counter, kit::MenuTree& items,
                std::string* error) {
    if (depth > kUserMenuMaxDepth) {
        setError(error, "submenus nest deeper than " + std::to_string(kUserMenuMaxDepth) + " levels");
        return false;
    }
    std::string entry;
    for (std::string_view cursor = spec; nextListToken(cursor, ',', entry) != 0;) {
        // Number 64 would be masked to 0 and repeat an identifier. Submenus share the counter, so
        // the limit covers the whole menu.
        if (counter >= kUserMenuItemsPerMenu) {
            setError(error, "a menu holds at most " + std::to_string(kUserMenuItemsPerMenu) + " items");
            return false;
        }
        if (entry == "-") {
            kit::MenuEntry separator = kit::menuSeparator();
            separator.tag = userMenuItemId(position, counter++);
            items.push_back(std::move(separator));
            continue;
        }
        std::string label, submenu;
        splitMenuEntry(entry, label, submenu);
        kit::MenuEntry item;
        item.tag = userMenuItemId(position, counter++);
        item.text = std::move(label);
        item.flags = kit::menuflag::enabled;
        if (!submenu.empty() && !parseItems(submenu, position, depth + 1, counter, item.children, error)) return false;
        items.push_back(std::move(item));
    }
    return true;
}

bool positionFits(int position, std::string* error) {
    // Only four bits of the position reach the identifier: 16 would be masked to 0 and its items
    // taken for those of the first menu.
    if (position >= 0 && position < kUserMenuPositions) return true;
    setError(error, "no room for another menu in the menu bar");
    return false;
}

// Compares the number alone, not the position. The path grows on the way down and is cut back when
// a submenu holds no match, so finding Slow inside Mode appends just "_Mode_Slow".
const kit::MenuEntry* findItem(const kit::MenuTree& items, int n, std::string* path) {
    for (const kit::MenuEntry& item : items) {
        if (isUserMenuItemId(item.tag) && userMenuNumber(item.tag) == n) {
            if (path != nullptr) *path += "_" + item.text;
            return &item;
        }
        if (item.children.empty()) continue;
        const std::size_t length = path != nullptr ? path->size() : 0;
        if (path != nullptr) *path += "_" + item.text;
        if (const kit::MenuEntry* found = findItem(item.children, n, path)) return found;
        if (path != nullptr) path->resize(length);
    }
    return nullptr;
}

// Replaces the position bits and keeps each number, submenus included; a tag of another form
// stays.
void renumberTree(kit::MenuTree& items, int position) {
    for (kit::MenuEntry& item : items) {
        if (isUserMenuItemId(item.tag)) item.tag = userMenuItemId(position, userMenuNumber(item.tag));
        renumberTree(item.children, position);
    }
}

}  // namespace

void splitMenuEntry(std::string_view entry, std::string& label, std::string& submenu) {
    label.clear();
    submenu.clear();
    entry = skipWhite(entry);
    const std::size_t end = std::min(entry.find_first_of(":{"), entry.size());
    label.assign(entry.substr(0, std::min(end, kUserMenuLabelMax)));
    // A brace before any colon ends the label without opening a submenu: "Mode{Fast}" gives only
    // Mode.
    if (end >= entry.size() || entry[end] != ':') return;
    const std::size_t open = entry.find('{', end);
    if (open == std::string_view::npos) return;
    std::string_view inner = skipWhite(entry.substr(open + 1));
    int depth = 1;
    std::size_t close = 0;
    // In "Fast,Slow}" the depth falls to 0 at index 9. With no closing brace, close runs to the
    // end and all the text is taken.
    for (; close < inner.size(); ++close) {
        if (inner[close] == '{') ++depth;
        if (inner[close] == '}' && --depth == 0) break;
    }
    submenu.assign(inner.substr(0, std::min(close, kUserMenuSubmenuMax)));
}

bool parseMenuSpec(std::string_view spec, int position, int& counter, kit::MenuTree& items, std::string* error) {
    items.clear();
    if (!positionFits(position, error)) return false;
    kit::MenuTree built;
    if (!parseItems(spec, position, 0, counter, built, error)) return false;
    items = std::move(built);
    return true;
}

const kit::MenuEntry* findUserMenuItem(const kit::MenuEntry& top, int n, std::string* path) {
    return findItem(top.children, n, path);
}

int findTopMenu(const kit::MenuTree& bar, std::string_view title, int start) {
    if (title == "Window") return -1;
    for (std::size_t i = static_cast<std::size_t>(std::max(start, 0)); i < bar.size(); ++i)
        if (bar[i].text == title) return static_cast<int>(i);
    return -1;
}

void renumberMenuItems(kit::MenuTree& items, int position) { renumberTree(items, position); }

bool insertUserMenu(kit::MenuTree& bar, const std::string& title, std::string_view spec, std::string* error) {
    // With five menus the new one lands at index 3; with two or fewer it goes to the front.
    const int position = std::max(0, static_cast<int>(bar.size()) - 2);
    kit::MenuEntry menu;
    menu.tag = kUserMenuTag;
    menu.text = title;
    menu.flags = kit::menuflag::enabled;
    int counter = 0;
    if (!parseMenuSpec(spec, position, counter, menu.children, error)) return false;
    bar.insert(bar.begin() + position, std::move(menu));
    return true;
}

bool addUserMenu(kit::Window& window, kit::MenuTree bar, const std::string& title, std::string_view spec,
                 std::string* error) {
    if (!insertUserMenu(bar, title, spec, error)) return false;
    window.setMenuBar(bar);
    return true;
}

namespace {

// The items of the menu text for the menu at position, in place of the menu's items; the first
// kept take the identifiers the old items had.
bool replaceItemsAt(kit::MenuTree& bar, std::string_view spec, int position, int kept, std::string* error) {
    if (position < 0 || static_cast<std::size_t>(position) >= bar.size()) {
        setError(error, "no menu at position " + std::to_string(position));
        return false;
    }
    int counter = 0;
    kit::MenuTree items;
    if (!parseMenuSpec(spec, position, counter, items, error)) return false;
    const kit::MenuTree& old = bar[static_cast<std::size_t>(position)].children;
    // With kept 3, five old and two new items, two tags are copied. Submenu items keep their new
    // tags.
    const std::size_t keep = std::min({static_cast<std::size_t>(std::max(kept, 0)), old.size(), items.size()});
    for (std::size_t i = 0; i < keep; ++i) items[i].tag = old[i].tag;
    // old refers to the list overwritten here, so its tags have to be copied before this.
    bar[static_cast<std::size_t>(position)].children = std::move(items);
    return true;
}

}  // namespace

bool replaceMenuItems(kit::Window& window, kit::MenuTree bar, std::string_view spec, int position, std::string* error) {
    if (!replaceItemsAt(bar, spec, position, 0, error)) return false;
    window.setMenuBar(bar);
    return true;
}

bool replaceStandardMenuItems(kit::MenuTree& bar, std::string_view spec, int position, int kept, std::string* error) {
    return replaceItemsAt(bar, spec, position, kept, error);
}

kit::MenuTree removeUserMenu(const kit::MenuTree& bar, int position) {
    kit::MenuTree result = bar;
    if (position < 0 || static_cast<std::size_t>(position) >= result.size()) return result;
    result.erase(result.begin() + position);
    // Menus behind the gap moved one place left: an item 0x6883 of the menu at 2 becomes 0x6843 at
    // 1.
    for (std::size_t i = static_cast<std::size_t>(position); i < result.size(); ++i)
        if (result[i].tag == kUserMenuTag) renumberMenuItems(result[i].children, static_cast<int>(i));
    return result;
}

}  // namespace kolv
