// AppObject: command line, event loop, task events and the quit protocol.
#include "kolvane/framework/app/app_object.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <new>
#include <vector>

#include "kolv/error_codes.h"
#include "kolvane/framework/document/discarded_changes.h"
#include "kolvane/framework/document/document.h"
#include "kolvane/framework/services/error_texts.h"
#include "kolvane/framework/xml/xml_registry.h"
#include "platform/ground/no_case.h"

namespace kolv {

namespace {}  // namespace

AppObject* gApplication = nullptr;

AppObject::AppObject() {
    tag = kTagApp;
    setName("application");
    if (!gApplication) gApplication = this;
}

AppObject::~AppObject() {
    runState = kAppDestroying;
    if (!gDestroyingObjects) destroyScheduledObjects(true);
    freeArguments();
    if (helpFile && kit::App::current()) kit::app().closeHelpFile(helpFile);
    helpFile = 0;
    gXmlRegistry.reset();
    runState = kAppDestroyed;
    if (gApplication == this) gApplication = nullptr;
}

void AppObject::getFileFilter(std::string& out) { out = "*"; }

std::int16_t AppObject::requestQuit() {
    runState = kAppQuitRequested;
    // A quit asked for outside any window event (a script, a DDE request) ends the program as soon
    // as the loop is idle; inside one, the end of the outermost event does it first.
    finishQuitWhenIdle();
    return 1;
}

void AppObject::finishQuitWhenIdle() {
    if (quitFinishPosted_ || !kit::App::current()) return;
    quitFinishPosted_ = true;
    kit::app().postWhenIdle([] {
        AppObject* app = gApplication;
        if (!app) return;
        app->quitFinishPosted_ = false;
        if (app->runState != kAppQuitRequested || gEventDepth != 0 || app->inTaskEvent()) return;
        if (!gDestroyingObjects) destroyScheduledObjects();
        if (gApplication != app || app->runState != kAppQuitRequested) return;
        deleteApplication();
        if (kit::App::current()) kit::app().quit();
    });
}

void AppObject::cancelQuit() {
    if (runState == kAppQuitRequested) runState = kAppRunning;
}

void AppObject::getErrorText(std::int32_t code, char* buffer, std::int32_t size) {
    kolv::getErrorText(code, buffer, size);
}

void AppObject::setArguments(int argc, const char* const* argv) {
    freeArguments();
    if (argc <= 0 || !argv) return;
    for (int i = 0; i < argc; ++i) arguments_.emplace_back(argv[i] ? argv[i] : "");
}

void AppObject::getArgument(std::int32_t i, std::string& out) const {
    out = i >= 0 && i < argumentCount() ? arguments_[static_cast<std::size_t>(i)] : std::string();
}

void AppObject::setArgument(std::int32_t i, const std::string& text) {
    if (i >= 0 && i < argumentCount()) arguments_[static_cast<std::size_t>(i)] = text;
}

void AppObject::openHelp() {
    if (!kit::App::current()) return;
    std::error_code ec;
    const auto path = std::filesystem::current_path(ec) / (appName + ".hlp");
    helpFile = kit::app().openHelpFile(path.string());
}

std::uint16_t AppObject::queryCloseDocuments() {
    const ObjectList* list = getChildList();
    const std::int32_t n = list ? list->count() : 0;
    // "Don't Save" drops a document's changes: a later refusal that keeps the program running
    // gives them back, so that the document is asked again when it closes.
    std::vector<Document*> asked;
    std::uint16_t agreed = 1;
    for (std::int32_t i = 1; i <= n && agreed; ++i) {
        AppDocument* doc = asDocument(list->at(i));
        if (!doc) continue;
        if (auto* document = dynamic_cast<Document*>(doc)) {
            takeDiscardedChanges(*document);  // what an earlier question left
            asked.push_back(document);
        }
        agreed = doc->queryClose(1) == 0 ? 0 : 1;
    }
    // Only to those still here (a close script may have closed one).
    const ObjectList* now = getChildList();
    for (std::int32_t j = 1; now && j <= now->count(); ++j) {
        auto* document = dynamic_cast<Document*>(asDocument(now->at(j)));
        if (!document || std::find(asked.begin(), asked.end(), document) == asked.end()) continue;
        const std::uint32_t discarded = takeDiscardedChanges(*document);
        if (!agreed) document->modifiedFlags |= discarded;
    }
    return agreed;
}

void AppObject::forEachDocumentFromLast(const std::function<void(AppDocument&)>& fn) {
    // The list may shrink under fn: a document that closes may take others with it.
    for (std::int32_t i = getChildList() ? getChildList()->count() : 0; i >= 1; --i) {
        ObjectList* list = getChildList();
        if (!list || i > list->count()) continue;
        if (AppDocument* doc = asDocument(list->at(i))) fn(*doc);
    }
}

void AppObject::closeAskedDocuments() {
    gClosingDocuments = 1;
    forEachDocumentFromLast([](AppDocument& doc) { doc.onClose(); });
    gClosingDocuments = 0;
    if (!gDestroyingObjects) destroyScheduledObjects();
}

void AppObject::closeAllDocuments() {
    if (queryCloseDocuments() == 0) return;
    closeAskedDocuments();
    requestQuit();
}

void AppObject::endWithoutQuestions() {
    if (runState >= kAppDestroying) return;
    // As closing all documents does: each is asked once (its close event runs; unchanged, it
    // asks the user nothing), then each closes without being asked again. A document that still
    // refuses (busy) goes with the application below.
    forEachDocumentFromLast([](AppDocument& doc) {
        if (auto* document = dynamic_cast<Document*>(&doc)) document->clearModified();
        doc.queryClose(1);
    });
    closeAskedDocuments();
    deleteApplication();
    if (kit::App::current()) kit::app().quit();
}

void AppObject::startUp() {
    openHelp();
    for (std::int32_t i = 1; i < argumentCount(); ++i) {
        std::string arg;
        getArgument(i, arg);
        if (arg.empty()) continue;
        std::string folder, name;
        splitPath(arg.c_str(), folder, name);
        const auto dot = name.find_last_of('.');
        const std::string type = dot == std::string::npos ? "*" : name.substr(dot + 1);
        openArgumentDocument(folder, name, type);
    }
}

void AppObject::shutDown() {
    if (helpFile && kit::App::current()) kit::app().closeHelpFile(helpFile);
    helpFile = 0;
    deleteChildren();
}

// The document windows carry the menus (also inside the container window): the task window
// ignores menu commands, so a bar of its own would offer commands that do nothing.
kit::MenuTree AppObject::menuBarFor(int) { return {}; }

// The generic application opens nothing; KOLVApp opens the file as a document.
void AppObject::openArgumentDocument(const std::string&, const std::string&, const std::string&) {}

std::int16_t AppObject::run(int, char**, int menuBarId, int) {
    kit::AppConfig config;
    config.name = appName;
    config.title = firstName();
    config.multiDocument = taskWindowAttribute == 0;
    // On the desktop the documents are windows of their own and the task window has nothing to
    // show: shown, it would be an empty window beside them.
    config.showTaskWindow = config.multiDocument;
    config.menuBar = menuBarFor(menuBarId);
    running = 1;
    const AppObject* self = this;
    kit::app().run(config, appTaskEventHandler, this);
    // The application may be gone by now (the quit path deletes it).
    if (gApplication == self) running = 0;
    return 0;
}

std::uint16_t AppObject::typeNameToTag(const char* name, ObjTag* tagOut) {
    if (!name || !tagOut) return ERR_NO_SUCH_TYPE;
    if (ground::equalsNoCase(name, "document")) {
        *tagOut = kTagDocument;
        return 0;
    }
    return ERR_NO_SUCH_TYPE;
}

std::uint16_t AppObject::tagToTypeName(ObjTag t, std::string& out) {
    if (t == kTagWindow) out = "window";
    else if (t == kTagBase)
        out = "baseObj";
    else if (t == kTagDocument)
        out = "document";
    else
        return ERR_NO_SUCH_TYPE;
    return 0;
}

void AppObject::getReference(std::string&) {}

void AppObject::clearAllSelections() {
    const ObjectList* list = getChildList();
    for (std::int32_t i = 1; list && i <= list->count(); ++i)
        if (AppDocument* doc = asDocument(list->at(i))) doc->clearAllSelections();
}

long AppObject::handleTaskEvent(kit::Window& task, kit::Event& event) {
    ++taskEventDepth_;
    switch (event.type) {
        case kit::EventType::create: {
            taskWindow = &task;
            std::error_code ec;
            const auto path = std::filesystem::current_path(ec) / (appName + ".csc");
            helpFile = kit::app().openHelpFile(path.string());
            startUp();
            break;
        }
        case kit::EventType::destroy:
            taskWindow = nullptr;
            shutDown();
            break;
        case kit::EventType::close:
            closeAllDocuments();
            if (runState == kAppDestroyed) kit::app().quit();
            break;
        case kit::EventType::quit:
            if (event.query) {
                // Every document is asked first: quitting without asking would lose unsaved work.
                if (queryCloseDocuments()) kit::app().allowQuit();
            } else {
                runState = kAppQuitRequested;
            }
            break;
        default: break;
    }
    --taskEventDepth_;
    if (runState == kAppQuitRequested && taskEventDepth_ == 0) {
        deleteApplication();
        kit::app().quit();
    }
    return 0;
}

bool AppObject::finishRequestedQuit() {
    if (runState != kAppQuitRequested || inTaskEvent()) return false;
    // Only at the end of an event the loop delivered itself. One sent from inside other work (a
    // destructor closing its window, objects being deleted, a script, a dialog) would delete the
    // application, and maybe the very object being destroyed, under that work: the loop ends it
    // once that work is over.
    const bool fromLoop = !kit::App::current() || kit::app().inLoopEventOnly();
    if (!fromLoop || gDestroyingObjects || gClosingDocuments) {
        finishQuitWhenIdle();
        return false;
    }
    deleteApplication();
    if (kit::App::current()) kit::app().quit();
    return true;
}

void deleteApplication() {
    AppObject* app = gApplication;
    if (!app || app->runState >= kAppDestroying) return;
    // Window events that the teardown causes must not end the application a second time.
    app->runState = kAppDestroying;
    delete app;
    gApplication = nullptr;
}

long appTaskEventHandler(kit::Window& task, kit::Event& event) {
    if (!gApplication) return 0;
    return gApplication->handleTaskEvent(task, event);
}

bool kitErrorHandler(kit::Severity severity, const std::string&) {
    if (severity != kit::Severity::fatal) return true;
    deleteApplication();
    return false;
}

void splitPath(const char* path, std::string& folder, std::string& name) {
    folder.clear();
    name.clear();
    if (!path) return;
    while (*path && std::isspace(static_cast<unsigned char>(*path))) ++path;
    std::string p(path, std::min<std::size_t>(std::char_traits<char>::length(path), 255));
    for (char& c : p)
        if (c == '\\') c = '/';
    if (p.empty() || p[0] != '/') {
        std::error_code ec;
        std::string cwd = std::filesystem::current_path(ec).string();
        if (cwd.empty() || cwd.back() != '/') cwd += '/';
        p = cwd + p;
    }
    const auto cut = p.find_last_of('/');
    folder = p.substr(0, cut + 1);
    name = p.substr(cut + 1);
}

// ---- Message sink ----

void KitMessageSink::beep() {
    if (kit::App::current()) kit::app().beep();
}

void KitMessageSink::postError(const std::string& text) {
    if (kit::App::current()) kit::app().error(text);
}

}  // namespace kolv
