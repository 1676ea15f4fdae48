// The one table of a Kolvane document window's commands: every id the window's menus and keys send,
// with its menu text, its handler and the state its menu entry starts in. The rows come from the
// layers that own the commands: the document's own, the application's (carried out through
// ApplicationCommands), the interface kinds' preferences commands (kolv/interface_kinds.h) and
// the item pop-ups' ranges, whose ids the items keep (kolv/command_ids.h). Two rows with one id,
// or a menu entry without a row, do not compile; the menus and the dispatch read the table.
#pragma once

#include <cstdint>

#include "kolvane/framework/document/kolv_document_window.h"

namespace kolv {

class KOLVDocument;

// What a chosen command carries: its id and the modifier keys held.
struct DocumentCommandCall {
    std::int32_t id;
    bool shift;
    bool control;
};

// Who carries the command out.
enum class CommandOwner : std::uint8_t { document, application, interfaceKind, itemPopup };

struct DocumentCommandRow {
    std::int32_t first;  // the id; a numbered range runs from first to last
    std::int32_t last;
    const char* name;      // the id's constant, named in the compiler's messages
    const char* menuText;  // the menu entry's text; null for a numbered range
    CommandOwner owner;
    void (*run)(KOLVDocument& document, const DocumentCommandCall& call);
    std::uint32_t state;  // the menu entry's flags when the menu is built (enabled, checkable)
};

// The application's side of its commands. Each default is what a document does without the
// application (the framework's own tests): nothing.
class ApplicationCommands {
public:
    virtual ~ApplicationCommands() = default;
    virtual void toggleOffline() {}
    virtual void openFindWindow() {}
    virtual void tileWindows() {}
    virtual void cascadeWindows() {}
    virtual void openLogWindow() {}
    virtual void showAboutBox() {}
    virtual void exitProgram() {}
    // False while there is no help to show (the window beeps).
    virtual bool showProgramHelp() { return false; }
    virtual void clearRecentFiles() {}
    virtual void openRecentDocument(int /*index*/) {}
    virtual void raiseDocument(int /*position*/) {}
    virtual void activateWindowMenuItem(int /*menuIndex*/, int /*itemIndex*/) {}
};

// The installed application's commands: the do-nothing defaults while none is installed.
ApplicationCommands& applicationCommands();
// Installs them (null: the defaults) and returns the ones they replace.
ApplicationCommands* setApplicationCommands(ApplicationCommands* commands);

// The row that holds the id; null for an id of no row.
const DocumentCommandRow* findDocumentCommand(std::int32_t id);

// Carries the command out through its row; false for an id of no row.
bool runDocumentCommand(KOLVDocument& document, const DocumentCommandCall& call);

}  // namespace kolv
