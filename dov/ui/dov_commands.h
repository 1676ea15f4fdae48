// dov's command table: every command of the application and the view, with its menu text, its
// handler and the state its menu entry shows; the menus and the dispatch read it.
#pragma once

#include <cstdint>

namespace mfc {
class Menu;
}

namespace dov {

class CdovApp;
class CdovView;
class CInstance;
class CInstanceList;

struct DovCommandRows;

// A friend of the application and the view, so that the rows can name their handlers.
struct DovCommands {
    // A command of the view; false when no row of the view has the id (the application's then).
    static bool RunView(CdovView& view, uint32_t id);
    // A command of the application (the view had none); false leaves it to the frame.
    static bool RunApp(CdovApp& app, uint32_t id);
    // The context menu of the instance in the list, for this showing.
    static void BuildContextMenu(mfc::Menu& menu, CdovView& view, CInstanceList& list, CInstance& instance);
    // A command of that menu on the instance; false when no row of the menu has the id.
    static bool RunContext(CdovView& view, CInstanceList& list, CInstance& instance, uint32_t id);
    // Sets the menu entries whose rows have a state (online and offline mode, the device reads).
    static void ApplyMenuStates(CdovView& view);
};

}  // namespace dov
