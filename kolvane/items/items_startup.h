// The watch items' part of the application's start-up and teardown: the built-in display library
// and the plot plug-ins.
#pragma once

namespace kolv {

class BaseObj;

// Creates itemsState().displayManager, takes the items' graphic background from the kit's default and
// chooses the list font size.
void createDisplayLibrary();
// Deletes itemsState().displayManager.
void deleteDisplayLibrary();
// A document finished reading its file: each of its items reports what failed to load.
void reportDocumentLoadErrors(BaseObj& document);
// Links the items to their plug-in instances, their scripts and their document, and to the ECP
// interface's fast path.
void installItemSeams();
class WatchObj;
// The item's "Script...": its script editor, the script object made first when it has none.
void openItemScriptWindow(WatchObj& item);
// Gives scripting what readValue, writeValue and the traced variables do to a watch item.
void installScriptItemOps();
// The document operations the Tcl commands and traced variables call.
void installScriptDocumentOps();

}  // namespace kolv
