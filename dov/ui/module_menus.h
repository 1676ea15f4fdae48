// The catalogue's menus: the "Add ..." popups below "Instance" and the help items below "&Help".
// Each module item takes its command ids from the catalogue, which keeps them for its lookups.
#pragma once

namespace mfc {
class Menu;
}

namespace dov {

class CModuleInfoList;

void BuildMenus(CModuleInfoList& catalogue, mfc::Menu& mainMenu);

}  // namespace dov
