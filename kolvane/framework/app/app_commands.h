// The document commands the application carries out (offline, find, tile, stack, log, about, the
// Window menu's and the recent-documents menu's entries), and the document's side of the offline
// switch.
#pragma once

namespace kolv {

class Document;

// Carries out a document command whose row in the command table is the application's; false for
// any other id.
bool handleAppCommand(Document& document, int commandId);

// Shows the offline state in a document: item 1019 checked while offline, and the titles of the
// document's window and of its items' own windows with " - O F F L I N E" while offline.
void updateDocumentTitles(Document& document, bool offline);

}  // namespace kolv
