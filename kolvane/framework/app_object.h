// AppObject: the generic application of the framework and root of the object tree. It keeps the
// command line, runs the kit's event loop, answers the task events, asks the documents before the
// program quits, and deletes objects scheduled for destruction at the end of the outermost window
// event. Also the program globals of deferred deletion and event nesting, and the message sink
// that shows the error box through the kit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kolvane/framework/base_obj.h"
#include "kolvane/framework/report_error.h"
#include "platform/kit/app.h"

namespace kolv {

class AppObject;

// The application; set by the first AppObject made, cleared by its destructor.
extern AppObject* gApplication;

// Objects waiting for deletion at the end of the outermost window event, in order of scheduling.
struct PendingDestroy {
    BaseObj* object;
    std::uint32_t spare;
    PendingDestroy* next;
};
extern PendingDestroy* gPendingDestroyList;
extern std::uint16_t gClosingDocuments;   // 1 while closeAllDocuments closes the documents
extern std::uint16_t gDestroyingObjects;  // 1 while destroyScheduledObjects runs
extern std::int32_t gEventDepth;          // nesting depth of window events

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
    virtual void clearAllSelections() {}
    // The automatic read pass, the tick refresh and a fresh read of every item (timer document).
    virtual void autoReadTick() {}
    virtual void tickRefresh() {}
    virtual void readAllWatchItems() {}

    // Ids of the two 10 ms timers the application runs on the document's window: the automatic
    // read timer and the tick timer; -1 while not running.
    std::int32_t appTimers[2] = {-1, -1};
};

// The document side of an object, when it is a document child of the application.
AppDocument* asDocument(BaseObj* object);

// The answer of createObject for a tag the application does not know (a null pointer means that
// memory ran out).
BaseObj* unknownObjectType();

enum AppRunState : std::int16_t {
    kAppRunning = 0,
    kAppQuitRequested = 1,
    kAppDestroying = 2,
    kAppDestroyed = 3,
};

class AppObject : public BaseObj {
public:
    AppObject();
    ~AppObject() override;  // 4

    // --- slots 80 to 91 ---
    virtual void getFileFilter(std::string& out);                                    // 80: "*"
    virtual std::int16_t requestQuit();                                              // 81: run state 1
    virtual void cancelQuit();                                                       // 82: from 1 back to 0
    virtual void getErrorText(std::int32_t code, char* buffer, std::int32_t size);   // 83
    virtual void setArguments(int argc, const char* const* argv);                    // 84
    virtual void openHelp();                                                         // 85: "<name>.hlp"
    virtual BaseObj* createObject(ObjTag tag) = 0;                                   // 86
    virtual std::uint16_t queryCloseDocuments();                                     // 87: 1 when all agree
    virtual void closeAllDocuments();                                                // 88
    virtual void startUp();                                                          // 89
    virtual void shutDown();                                                         // 90
    virtual std::int16_t run(int argc, char** argv, int menuBarId, int aboutBoxId);  // 91

    // Replaced BaseObj slots.
    std::uint16_t typeNameToTag(const char* name, ObjTag* tagOut) override;  // 5: "document"
    std::uint16_t tagToTypeName(ObjTag tag, std::string& out) override;      // 6
    void getReference(std::string& inOut) override;                          // 11: adds nothing
    void clearAllSelections() override;                                      // 27: every document

    // The task window's events (create, destroy, close, quit).
    long handleTaskEvent(kit::Window& task, kit::Event& event);
    // While a task event is handled (start-up pumps events), the application is not deleted: a
    // quit asked for meanwhile takes effect at the end of that event.
    bool inTaskEvent() const { return taskEventDepth_ > 0; }

    // The argument copy: argument i, "" when there is none.
    void getArgument(std::int32_t i, std::string& out) const;
    std::int32_t argumentCount() const { return static_cast<std::int32_t>(arguments_.size()); }
    void setArgument(std::int32_t i, const std::string& text);
    void freeArguments() { arguments_.clear(); }

    std::int16_t runState = kAppRunning;
    std::int16_t running = 0;              // 1 while the kit's loop runs inside run()
    std::int16_t taskWindowAttribute = 1;  // 0: documents live inside the task window
    kit::Window* taskWindow = nullptr;
    std::string appName = "application";  // base name of the help files and of the kit's app
    int helpFile = 0;                     // kit help handle, 0 when none

protected:
    // The menu bar of the task window for a menu-bar resource id.
    virtual kit::MenuTree menuBarFor(int menuBarId);
    // Opens one document named on the command line (folder with its separator, name, type).
    virtual void openArgumentDocument(const std::string& folder, const std::string& name, const std::string& type);

private:
    std::vector<std::string> arguments_;
    std::int32_t taskEventDepth_ = 0;
};

// Detaches the object and deletes it at the end of the outermost window event. 0, or 101 when no
// memory (the object then stays attached). Scheduling an object twice schedules it once.
std::uint16_t scheduleDestroy(BaseObj* object);
bool isScheduledForDestroy(const BaseObj* object);
// Deletes every scheduled object (a document that still has a window is closed through it).
void destroyScheduledObjects();

// The end of a window event: at the end of the outermost one (gEventDepth 1) runs the deferred
// deletion and, when a quit was requested, deletes the application and ends the kit's loop.
// True when the application was ended: nothing more may be done for the event.
bool endOfWindowEvent();

// Frames a window event in gEventDepth (for dispatchers of window events).
class WindowEventScope {
public:
    WindowEventScope() { ++gEventDepth; }
    ~WindowEventScope() { --gEventDepth; }
    WindowEventScope(const WindowEventScope&) = delete;
    WindowEventScope& operator=(const WindowEventScope&) = delete;
};

// Folder (with its trailing "/") and name of a path; a relative path is taken from the current
// folder. Leading white space is skipped and at most 255 characters are kept.
void splitPath(const char* path, std::string& folder, std::string& name);

// Deletes gApplication once (the teardown's own window events cannot delete it again).
void deleteApplication();

// The task event handler given to the kit: forwards to gApplication.
long appTaskEventHandler(kit::Window& task, kit::Event& event);
// The kit's error-message handler: a fatal message deletes the application and lets the kit end
// the program; any other message is taken (the kit shows nothing).
bool kitErrorHandler(kit::Severity severity, const std::string& message);

// The error box and beep of reportError, through the kit.
class KitMessageSink : public MessageSink {
public:
    void beep() override;
    void postError(const std::string& text) override;
};

}  // namespace kolv
