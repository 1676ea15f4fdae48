// The watch items' part of the application's start-up and teardown: the built-in display library
// and the plot plug-ins.
#pragma once

namespace kolv {

struct SubsystemHooks;

// Creates itemsState().displayManager, takes the items' graphic background from the kit's default and
// chooses the list font size.
void createDisplayLibrary();
// Deletes itemsState().displayManager.
void deleteDisplayLibrary();
// Sets both, the loading and unloading of the plot plug-ins and the load-error report of a
// document's items in the application's subsystem hooks; links the items to their plug-in
// instances.
void installItemHooks(SubsystemHooks& hooks);
class WatchObj;
// The item's "Script...": its script editor, the script object made first when it has none.
void openItemScriptWindow(WatchObj& item);
// Gives scripting what readValue, writeValue and the traced variables do to a watch item.
void installScriptItemOps();
// The document operations the Tcl commands and traced variables call.
void installScriptDocumentOps();

}  // namespace kolv
