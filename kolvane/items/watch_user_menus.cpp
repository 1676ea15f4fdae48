// An item's user menus: the list it keeps (and copies, and saves with nothing), merged into the bar
// of its own window whenever that window exists.
#include <cstdlib>
#include <cstring>

#include "kolv/error_codes.h"
#include "kolvane/framework/objtree/tree_root.h"
#include "kolvane/framework/window/user_menus.h"
#include "kolvane/items/displays/items_state.h"
#include "kolvane/items/watch_obj.h"
#include "platform/kit/window.h"

namespace kolv {

namespace {

// The copy comes from malloc and belongs to the caller, who must release it with std::free. The
// extra byte takes the terminator, so "Run" needs 4 bytes. A failed allocation gives null.
char* copyText(const std::string& text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// An item window's own menus are not the script's to replace: only its user menus match a title.
int findItemUserMenu(const kit::MenuTree& bar, const std::string& title) {
    // A menu with the same title but another tag does not end the search: a match at 2 without the
    // user tag makes it go on from 3.
    for (int p = findTopMenu(bar, title, 0); p >= 0; p = findTopMenu(bar, title, p + 1))
        if (bar[static_cast<std::size_t>(p)].tag == kUserMenuTag) return p;
    return -1;
}

}  // namespace

std::uint16_t WatchObj::setMenu(const std::string& title, const std::string& specification, std::string* error) {
    // An empty title or specification is no error: nothing changes and the result is 0.
    if (title.empty() || specification.empty()) return 0;
    kit::Window* window = kitWindow();
    // The menu must build before the list changes, so a refused one leaves everything as it was.
    if (window != nullptr) {
        kit::MenuTree bar = window->menuBar();
        const int position = findItemUserMenu(bar, title);
        const bool built = position >= 0 ? replaceMenuItems(*window, bar, specification, position, error)
                                         : addUserMenu(*window, bar, title, specification, error);
        if (!built) return ERR_INVALID_PARAMETER;
    } else {
        // With no window the specification is parsed only to refuse a bad one now, because
        // insertUserMenus later passes no place for an error text. The parsed items are dropped.
        int counter = 0;
        kit::MenuTree items;
        if (!parseMenuSpec(specification, 0, counter, items, error)) return ERR_INVALID_PARAMETER;
    }
    // The walk keeps the address of the pointer that leads to each node. If no title matches, link
    // ends at the closing null pointer, so the new node is appended there, in an empty list too.
    UserMenu** link = &userMenus;
    for (; *link != nullptr; link = &(*link)->next) {
        if (std::strcmp((*link)->title, title.c_str()) != 0) continue;
        // The new text is copied before the old one is freed, so a failed allocation leaves the
        // entry with its former specification.
        if (char* text = copyText(specification)) {
            std::free((*link)->specification);
            (*link)->specification = text;
            return 0;
        }
        return ERR_OUT_OF_MEMORY;
    }
    auto* node = new (std::nothrow) UserMenu;
    if (node == nullptr) return ERR_OUT_OF_MEMORY;
    node->title = copyText(title);
    node->specification = copyText(specification);
    // The node is not linked yet, so the list is untouched by a failure, and freeing whichever
    // copy is null does nothing.
    if (node->title == nullptr || node->specification == nullptr) {
        std::free(node->title);
        std::free(node->specification);
        delete node;
        return ERR_OUT_OF_MEMORY;
    }
    *link = node;
    return 0;
}

std::uint16_t WatchObj::deleteMenu(const std::string& title) {
    if (title.empty()) return 0;
    // Holding the pointer to the node, not the node itself, lets the first entry be unlinked like
    // the others. One removal is enough, as setMenu replaces the entry of a known title.
    for (UserMenu** link = &userMenus; *link != nullptr; link = &(*link)->next) {
        if (std::strcmp((*link)->title, title.c_str()) != 0) continue;
        UserMenu* gone = *link;
        *link = gone->next;
        std::free(gone->title);
        std::free(gone->specification);
        delete gone;
        break;
    }
    // The bar is searched even when the list had no such title, and a title found in neither place
    // still returns 0.
    if (kit::Window* window = kitWindow()) {
        const int position = findItemUserMenu(window->menuBar(), title);
        if (position >= 0) window->setMenuBar(removeUserMenu(window->menuBar(), position));
    }
    return 0;
}

std::uint16_t WatchObj::insertUserMenus(kit::MenuTree& bar) {
    // Menus are added in list order, the order in which setMenu first saw their titles. Only the
    // caller's tree changes; createWindow sets it as the window's bar afterwards.
    for (const UserMenu* menu = userMenus; menu != nullptr; menu = menu->next)
        insertUserMenu(bar, menu->title, menu->specification, nullptr);
    return 0;
}

void WatchObj::runUserMenuCommand(std::int32_t command) {
    kit::Window* window = kitWindow();
    if (script == nullptr || window == nullptr || !isUserMenuItemId(command)) return;
    const kit::MenuTree& bar = window->menuBar();
    // The command id carries both the menu's position in the bar and the item's number in that
    // menu. The position is checked against the present bar before it is used as an index.
    const auto position = static_cast<std::size_t>(userMenuPosition(command));
    if (position >= bar.size()) return;
    const kit::MenuEntry* item = findUserMenuItem(bar[position], userMenuNumber(command), nullptr);
    // Separators and entries that open a submenu have nothing to run.
    if (item == nullptr || item->isSeparator() || !item->children.empty()) return;
    if (!itemUpwardCalls().runItemMenuScript(*this, item->text.c_str())) return;
    if (TreeRoot* root = treeRoot()) root->collectWriteMarks();
}

}  // namespace kolv
