// Menus as data: items by command id, separators and submenus, with their enabled and checked
// state. The frame draws them; dov edits them (the module and tool items it appends) and looks
// items up by their text, so the model names no GUI type.
#pragma once

// dov's GUI-free layers (its model, base and equaliser) are built with KOLV_NO_GUI.
#ifdef KOLV_NO_GUI
#error "a layer built without the GUI includes a header of dov's MFC-shaped layer"
#endif

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace mfc {

class Menu;

struct MenuItem {
    std::string text;             // with its "&" marks and "\t" accelerator text
    uint32_t id = 0;              // 0 for a separator or a submenu
    bool separator = false;       // a line between groups
    bool enabled = true;          // greyed when false
    bool checked = false;         // a check mark beside it
    std::unique_ptr<Menu> popup;  // the submenu it opens, or none
};

class Menu {
public:
    Menu() = default;
    Menu(const Menu&) = delete;
    Menu& operator=(const Menu&) = delete;

    void appendItem(std::string text, uint32_t id);
    void appendSeparator();
    // Appends a submenu and gives it back for filling.
    Menu& appendPopup(std::string text);
    void removeItem(size_t position);
    void clear() { items_.clear(); }

    size_t count() const { return items_.size(); }
    MenuItem& item(size_t position) { return items_.at(position); }
    const MenuItem& item(size_t position) const { return items_.at(position); }
    std::vector<MenuItem>& items() { return items_; }
    const std::vector<MenuItem>& items() const { return items_; }

    // The item with that command id anywhere below this menu, or none.
    MenuItem* findCommand(uint32_t id);
    // Sets the state of every item with that command id below this menu; false when there is none.
    bool enableCommand(uint32_t id, bool enabled);
    bool checkCommand(uint32_t id, bool checked);

private:
    std::vector<MenuItem> items_;
};

// One row of a menu resource: a depth (0 for the bar), the text, and the command id; an empty text
// with id 0 is a separator, a text with id 0 opens a submenu made of the deeper rows that follow.
struct MenuRow {
    int depth;
    const char* text;
    uint32_t id;
};

// Builds the menu from its rows.
void loadMenu(Menu& menu, const MenuRow* rows, size_t count);

}  // namespace mfc
