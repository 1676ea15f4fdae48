// The custom tools of dov's "Tools" menu: the six built-in tools and those of the project file,
// each a menu name and a command template. This holds the list and its menu items; running a
// tool comes with the tools dialog.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mfc {
class Menu;
}

namespace dov {

struct ToolEntry {
    std::string name;     // the menu text
    std::string command;  // the command template
    // 1 for the first tool of the project file (0 for the others) until the menu is built; from
    // then on the item's command id.
    int id = 0;
};

// The built-in tools, then the project file's: names and commands with every "&quot" made a
// double quote, split at "," (empty tokens skipped) and paired in order until either list ends.
std::vector<ToolEntry> BuildToolList(std::string_view toolNames, std::string_view toolCommands);

// The first command id of the tool items.
inline constexpr int kFirstToolCommand = 1044;

// Appends the tools to the submenu "Tools" of the menu (nothing when there is none): a separator
// before the first project tool, one item per tool; each entry keeps its item's command id.
void BuildToolMenu(mfc::Menu& menu, std::vector<ToolEntry>& tools);

}  // namespace dov
