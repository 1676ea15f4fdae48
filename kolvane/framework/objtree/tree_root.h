// TreeRoot: the application as the object tree below it sees it, and AppDocument, what the
// application asks of each document. Objects, windows and documents reach the application only
// through these two; the application layer implements the first and documents the second.
#pragma once

#include <cstdint>
#include <string>

#include "kolvane/framework/objtree/base_obj.h"

namespace kit {
class Window;
}

namespace kolv {

// The object at the root of the tree. The first one made becomes treeRoot() until it goes.
class TreeRoot : public BaseObj {
public:
    TreeRoot();
    ~TreeRoot() override;

    virtual void getFileFilter(std::string& out) = 0;  // 80: extensions documents open with
    virtual std::int16_t requestQuit() = 0;            // 81: ends the program when idle
    virtual BaseObj* createObject(ObjTag tag) = 0;     // 86: null when memory runs out
    virtual std::uint16_t queryCloseDocuments() = 0;   // 87: 1 when every document agrees
    // Carries out a quit that was requested, unless a task event is still being handled: deletes
    // the application and ends the kit's loop. At the end of an event sent from inside other work
    // it waits for the loop to be idle. True when the application is gone.
    virtual bool finishRequestedQuit() = 0;
    // A document was opened from or saved to a file: it goes to the front of the recent files.
    virtual void addRecentFile(const std::string& shortName, const std::string& path) = 0;
    // Documents or item windows came or went: the Window menus list them again.
    virtual void updateWindowMenus() = 0;
    // A script may have written to hardware outside the automatic read pass (a user menu command):
    // the documents' write marks become the application's, so that the next tick reads again.
    virtual void collectWriteMarks() = 0;
    // The About box ("About..." of any window), with the loaded data libraries when asked.
    virtual void showAbout(bool withLibraries) = 0;

    std::string appName = "application";  // base name of the help files and of the kit's app
};

// The root of the tree; null while there is no application.
TreeRoot* treeRoot();

// What the application asks of a document. The document classes implement it beside BaseObj; the
// application finds it on its children tagged "DOCU".
class AppDocument {
public:
    virtual ~AppDocument() = default;
    // Whether the document may close (1) or the user refused (0); quitting says why it is asked.
    virtual std::uint16_t queryClose(std::int16_t quitting) = 0;
    // Closes the document as its window's close box does (it schedules itself for destruction);
    // 1 when it closed. The window object's close operation has the same form.
    virtual std::int16_t onClose() = 0;
    // The kit window of the document, null while it has none.
    virtual kit::Window* kitWindow() const = 0;
    virtual void clearAllSelections() = 0;
    // The automatic read pass, the tick refresh and a fresh read of every item (timer document).
    virtual void autoReadTick() = 0;
    virtual void tickRefresh() = 0;
    virtual void readAllWatchItems() = 0;

    // Ids of the two 10 ms timers the application runs on the document's window: the automatic
    // read timer and the tick timer; -1 while not running.
    std::int32_t appTimers[2] = {-1, -1};
};

// The document side of an object, when it is a document child of the application.
AppDocument* asDocument(BaseObj* object);

// The answer of createObject for a tag the application does not know (a null pointer means that
// memory ran out).
BaseObj* unknownObjectType();

}  // namespace kolv
