// The catalogue's menus: the "Add ..." popups below "Instance" and the help items below "&Help".
// Each module item takes its command ids from the catalogue, which keeps them for its lookups.
#pragma once

class CModuleInfoList;
namespace mfc {
class Menu;
}

void BuildMenus(CModuleInfoList& catalogue, mfc::Menu& mainMenu);
