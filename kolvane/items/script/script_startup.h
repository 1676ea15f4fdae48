// Scripting's part of the application's start-up and teardown: Tcl, its commands and the DDE
// service.
#pragma once

#include <cstdint>
#include <string>

namespace kolv {

class BaseObj;

// Runs a document's script for an event (its trigger bit) through the document's script object.
void runDocumentScript(BaseObj& document, std::uint32_t event);
// The document's script for a named event (a user menu's entry or path): `event` is the name,
// whatever the trigger mask. 1 when the script ran without a Tcl error.
int runDocumentNamedEvent(BaseObj& document, const std::string& name);
// The document's script for an event sent to all items (code 1024), as an item's script runs for
// it: `event` is set to the name when there is one. The caller keeps the guard of such events.
int runDocumentBroadcast(BaseObj& document, const char* name);
// A key pressed in the document's window (raiseKeyPressed).
int runDocumentKeyPressed(BaseObj& document, std::int32_t key);
// The document's "Document Script..." command: the editor of its script (created when missing).
void openDocumentScriptWindow(BaseObj& document);
// The document goes: its script object and its entries on the context stack with it.
void forgetDocumentScript(BaseObj& document);

// Binds Tcl and registers the commands and traced variables: the code of initTcl. The DDE service
// starts when start-up is complete (ScriptHooks::startServices).
std::uint16_t bindScripting();
// Stops the DDE service and lets Tcl go.
void unbindScripting();
// Starts the DDE service and the message hook; the service answers with an error while Tcl is
// missing.
void startScriptServices();
// Lets the framework ask whether a script runs inside an object before it goes.
void installScriptSeams();

}  // namespace kolv
