// The watch item's properties dialog (window 103): a notebook of the pages "Watch Item" (face 1031),
// "Display" (1032), "Init Value" (1033) and, while a plot plug-in is chosen, the plug-in's own page
// (1034). Its identifiers are in watch_properties_ids.h; the faces' layout is ours.
#pragma once

#include <vector>

#include "kolvane/items/watch_properties_ids.h"
#include "platform/kit/window.h"

namespace kolv {

class BaseObj;
class WatchObj;

namespace props {

// The window and the faces as tables.
kit::WindowDef dialogDef();
std::vector<kit::ControlDef> watchItemFace();
std::vector<kit::ControlDef> displayFace();
std::vector<kit::ControlDef> initValueFace();

// Sets itemsState().runNewItemProperties to this dialog.
void installNewItemDialog();
// The item is being destroyed: a dialog open for it ends as cancelled and forgets it.
void itemGoing(const WatchObj* item);
// Whether the item of the last dialog went while it ran (the dialog's caller must not touch it).
bool lastDialogLostItem();
// Forgets the front page and folder remembered across dialogs (tests).
void forgetDialogMemory();

}  // namespace props
}  // namespace kolv
