// AppObject: the generic application of the framework and root of the object tree. It keeps the
// command line, runs the kit's event loop, answers the task events, asks the documents before the
// program quits and ends the program when a quit was requested. Also the message sink that shows
// the error box through the kit.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kolvane/framework/objtree/tree_root.h"
#include "kolvane/framework/services/report_error.h"
#include "kolvane/framework/window/window_events.h"
#include "platform/kit/app.h"

namespace kolv {

class AppObject;

// The application; set by the first AppObject made, cleared by its destructor. It is also the
// root of the tree (treeRoot()).
extern AppObject* gApplication;

enum AppRunState : std::int16_t {
    kAppRunning = 0,
    kAppQuitRequested = 1,
    kAppDestroying = 2,
    kAppDestroyed = 3,
};

class AppObject : public TreeRoot {
public:
    AppObject();
    ~AppObject() override;  // 4

    // --- slots 80 to 91 ---
    void getFileFilter(std::string& out) override;                                   // 80: "*"
    std::int16_t requestQuit() override;                                             // 81: run state 1
    virtual void cancelQuit();                                                       // 82: from 1 back to 0
    virtual void getErrorText(std::int32_t code, char* buffer, std::int32_t size);   // 83
    virtual void setArguments(int argc, const char* const* argv);                    // 84
    virtual void openHelp();                                                         // 85: "<name>.hlp"
    BaseObj* createObject(ObjTag tag) override = 0;                                  // 86
    std::uint16_t queryCloseDocuments() override;                                    // 87: 1 when all agree
    virtual void closeAllDocuments();                                                // 88
    virtual void startUp();                                                          // 89
    virtual void shutDown();                                                         // 90
    virtual std::int16_t run(int argc, char** argv, int menuBarId, int aboutBoxId);  // 91

    // Replaced BaseObj slots.
    std::uint16_t typeNameToTag(const char* name, ObjTag* tagOut) override;  // 5: "document"
    std::uint16_t tagToTypeName(ObjTag tag, std::string& out) override;      // 6
    void getReference(std::string& inOut) override;                          // 11: adds nothing
    void clearAllSelections() override;                                      // 27: every document

    bool finishRequestedQuit() override;
    // The framework's application keeps no recent files, Window menus, write marks or About box:
    // the program's application (KOLVApp) does.
    void addRecentFile(const std::string& shortName, const std::string& path) override {
        (void)shortName;
        (void)path;
    }
    void updateWindowMenus() override {}
    void collectWriteMarks() override {}
    void showAbout(bool withLibraries) override { (void)withLibraries; }
    // Ends the program as its quit does, but without asking anybody: every document drops its
    // changes and closes (its close script runs), then the application is deleted and the loop
    // ends. For an end on a signal; call it where no event is in progress.
    void endWithoutQuestions();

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
    int helpFile = 0;  // kit help handle, 0 when none

protected:
    // The menu bar of the task window for a menu-bar resource id.
    virtual kit::MenuTree menuBarFor(int menuBarId);
    // Opens one document named on the command line (folder with its separator, name, type).
    virtual void openArgumentDocument(const std::string& folder, const std::string& name, const std::string& type);

private:
    // Calls fn for every child document, the last first.
    void forEachDocumentFromLast(const std::function<void(AppDocument&)>& fn);
    // Closes every document without asking it again (each was asked just before) and deletes
    // what that scheduled.
    void closeAskedDocuments();
    // Ends the program once the loop is idle, when the quit is still requested then.
    void finishQuitWhenIdle();

    std::vector<std::string> arguments_;
    std::int32_t taskEventDepth_ = 0;
    bool quitFinishPosted_ = false;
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
