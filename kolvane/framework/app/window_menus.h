// The documents' Window menus and recent-documents menus as menu trees: the table of open
// documents with the item windows below each, the command ids their entries carry, and the
// rebuilding of both menus in a document window's menu bar.
#pragma once

#include <string>
#include <vector>

#include "kolvane/framework/app/recent_files.h"
#include "kolvane/framework/document/kolv_document_window.h"
#include "platform/kit/menu.h"

namespace kit {
class Window;
}

namespace kolv {

class BaseObj;

// The entries the application adds carry the document window's numbered commands
// (kolv_document_window.h).
inline constexpr int kMaxMenuDocuments = 64;  // the document's position takes 6 bits of 0x7C00
// The Window menu's own entries before the documents: log, find, error window, separator, tile,
// stack, separator.
inline constexpr int kWindowMenuFixedEntries = 7;
inline constexpr const char* kRecentMenuTitle = "&Recent Documents";

// One entry of the Window-menu table: the object whose window the entry brings to the front (not
// owned), its text and the entries below it (a document's item windows).
struct WindowMenuEntry {
    BaseObj* object = nullptr;
    std::string text;
    std::vector<WindowMenuEntry> subEntries;
};
using WindowMenuTable = std::vector<WindowMenuEntry>;

// The entry of a document: the document and its name, with one sub-entry for every watch item below
// it that shows a window of its own (its name, in tree order).
WindowMenuEntry documentWindowMenuEntry(BaseObj& document);

// The entries after the Window menu's fixed ones: each document (command 0x7400 + its position);
// a document with item windows gets a submenu of itself and them (0x7C00 + 64 * window + document).
kit::MenuTree windowMenuEntries(const WindowMenuTable& table);

// The recent-documents submenu: the short names (0x7000 + index), a separator and "Clear Recent
// Items"; empty when the list is.
kit::MenuTree recentMenuEntries(const RecentFiles& list);

// Installs the table in the window's Window menu (the second-to-last menu of its bar), keeping its
// fixed entries. Nothing for a bar without such a menu.
void rebuildWindowMenu(kit::Window& window, const WindowMenuTable& table);

// Installs the recent list in the window's "&Recent Documents" submenu. Only while the list has
// entries: otherwise the submenu keeps what the menu resource put there.
void rebuildRecentMenu(kit::Window& window, const RecentFiles& list);

}  // namespace kolv
