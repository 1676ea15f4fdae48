// KOLVApp's commands: about, offline, find, window arrangement, Window menus, recent files, the
// search for an open document and the hardware-write marks; and the command dispatch the document
// windows hand them to.
#include "kolvane/framework/app/app_commands.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "kolv/error_codes.h"
#include "kolvane/framework/app/find_window.h"
#include "kolvane/framework/app/kolv_app.h"
#include "kolvane/framework/app/window_arrange.h"
#include "kolvane/framework/document/document.h"
#include "kolvane/framework/document/document_commands.h"
#include "kolvane/framework/document/kolv_document.h"
#include "kolvane/framework/services/error_codes.h"
#include "kolvane/framework/services/error_texts.h"
#include "kolvane/framework/services/settings.h"
#include "kolvane/framework/services/subsystem_hooks.h"
#include "platform/kit/app.h"

namespace kolv {

namespace {

// A path with "\" read as a separator, as paths from settings may be written.
std::string normalSeparators(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Child lists count from 1. A null list, an empty slot or a child of another kind gives null, so
// callers can loop over a mixed list and test only the result.
Document* documentAt(const ObjectList* list, std::int32_t i) {
    BaseObj* object = list ? list->at(i) : nullptr;
    return object && object->tag == kTagDocument ? dynamic_cast<Document*>(object) : nullptr;
}

// The old suffix is stripped before a new one may be added, so repeated calls never stack it.
// "Scan - O F F L I N E" has 20 characters and the suffix 16: the title is cut to "Scan", and gets
// the suffix back only while offline.
void retitle(WindowObj& object, bool offline) {
    kit::Window* window = object.kitWindow();
    if (!window) return;
    std::string title;
    object.getTitle(title);
    const std::string suffix = kOfflineTitleSuffix;
    // The size test must come first: for a title shorter than the suffix the unsigned subtraction
    // would wrap around, and compare would throw on that position.
    if (title.size() >= suffix.size() && title.compare(title.size() - suffix.size(), suffix.size(), suffix) == 0)
        title.resize(title.size() - suffix.size());
    if (offline) title += suffix;
    window->setTitle(title);
}

// Walks the whole tree below the parent. A child without a window of its own is still descended
// into, since items deeper down may have one.
void retitleItemWindows(BaseObj& parent, bool offline) {
    const ObjectList* list = parent.getChildList();
    for (std::int32_t i = 1; list && i <= list->count(); ++i) {
        BaseObj* child = list->at(i);
        if (!child) continue;
        if (auto* window = dynamic_cast<WindowObj*>(child)) retitle(*window, offline);
        retitleItemWindows(*child, offline);
    }
}

}  // namespace

void updateDocumentTitles(Document& document, bool offline) {
    if (kit::Window* window = document.kitWindow()) window->setMenuChecked(kCmdOffline, offline);
    retitle(document, offline);
    retitleItemWindows(document, offline);
}

// True means the command was taken up, not that it succeeded: nothing from the row's run is passed
// back. With a document of another class, an unknown id, another owner or no KOLVApp running,
// nothing is run and the caller may try elsewhere.
bool handleAppCommand(Document& document, int commandId) {
    auto* target = dynamic_cast<KOLVDocument*>(&document);
    const DocumentCommandRow* row = findDocumentCommand(commandId);
    if (!target || !row || row->owner != CommandOwner::application || !dynamic_cast<KOLVApp*>(gApplication))
        return false;
    row->run(*target, {commandId, false, false});
    return true;
}

// Without a running KOLVApp the line is dropped silently.
void addAboutLine(const char* kind, const char* file, const char* status) {
    if (auto* app = dynamic_cast<KOLVApp*>(gApplication)) app->addAboutListLine(kind, file, status);
}

// ---- About ----

void KOLVApp::showAbout(bool withLibraries) {
    // While a splash or about window is up, a second call does nothing, so the member never loses
    // track of the first window.
    if (splashWindow_ || !kit::App::current()) return;
    makeAboutWindow();
    if (!splashWindow_) return;
    if (!withLibraries) {
        // Handles what is waiting in the event queue, so that the new window has a chance to be
        // drawn before the caller carries on.
        kit::app().processPendingEvents();
        return;
    }
    // The hook hands over string views, which need not end in a zero. They are copied into strings
    // to get C strings, and those temporaries live just until addAboutListLine returns.
    busHooks().listDataLibraries([this](std::string_view kind, std::string_view file, std::string_view status) {
        addAboutListLine(std::string(kind).c_str(), std::string(file).c_str(), std::string(status).c_str());
    });
}

// ---- Offline ----

bool KOLVApp::isOffline() const {
    // The bus's own answer wins; the application's flag counts only when the hook gives none.
    if (const std::optional<bool> offline = busHooks().isOffline()) return *offline;
    return offlineI2C != 0;
}

void KOLVApp::toggleOffline() {
    const bool offline = !isOffline();
    busHooks().setOffline(offline);
    // The flag is kept in step with the bus, so that isOffline gives the new state even where the
    // hook has no answer. With no answer and the flag at 0, the first toggle sets 1 and the next
    // one sets 0 again.
    offlineI2C = offline ? 1 : 0;
    const ObjectList* list = getChildList();
    for (std::int32_t i = 1; list && i <= list->count(); ++i)
        if (Document* document = documentAt(list, i)) updateDocumentTitles(*document, offline);
}

// ---- Find window ----

KOLVFind* KOLVApp::findWindowObject() const { return dynamic_cast<KOLVFind*>(findWindow); }

// At most one find window exists: a second request brings back the one already there. Returns 0 on
// success, otherwise an error code.
std::uint16_t KOLVApp::showFindWindow() {
    if (findWindow) {
        findWindow->deiconify();
        return 0;
    }
    auto* find = new (std::nothrow) KOLVFind;
    if (!find) return ERR_OUT_OF_MEMORY;
    // An object whose window could not be made is deleted before findWindow is set, so a later
    // call starts afresh instead of raising a find object with no window.
    if (!find->kitWindow()) {
        delete find;
        return ERR_OUT_OF_MEMORY;
    }
    findWindow = find;
    return 0;
}

// ---- Window arrangement ----

std::unique_ptr<ObjectList> KOLVApp::collectAllWindows() {
    auto windows = std::make_unique<ObjectList>();
    const ObjectList* list = getChildList();
    for (std::int32_t i = 1; list && i <= list->count(); ++i)
        if (Document* document = documentAt(list, i)) document->collectWindows(windows.get());
    return windows;
}

// Gives each window both a new position and a new size, unlike cascadeWindows, which only moves
// them.
void KOLVApp::tileWindows() {
    if (!kit::App::current()) return;
    const std::unique_ptr<ObjectList> windows = collectAllWindows();
    const std::int32_t n = windows->count();
    if (n <= 0) return;
    const kit::Rect screen = kit::app().screenRect();
    const std::vector<kit::Rect> places = tileLayout(screen.width(), screen.height(), n);
    for (std::int32_t i = 1; i <= n; ++i) {
        auto* window = dynamic_cast<WindowObj*>(windows->at(i));
        // A skipped window still uses up its place, because the layout was computed for all n:
        // with four windows and the second one empty, places[1] stays a gap and the third still
        // goes to places[2].
        if (!window || window->getWindowRect().isEmpty()) continue;
        window->setWindowRect(places[static_cast<std::size_t>(i - 1)]);
        window->deiconify();
    }
    windows->clear();
}

void KOLVApp::cascadeWindows() {
    if (!kit::App::current()) return;
    const std::unique_ptr<ObjectList> windows = collectAllWindows();
    const std::int32_t n = windows->count();
    const kit::Rect screen = kit::app().screenRect();
    const std::vector<kit::Point> corners = cascadeLayout(screen.width(), screen.height(), n);
    for (std::int32_t i = 1; i <= n; ++i) {
        auto* window = dynamic_cast<WindowObj*>(windows->at(i));
        if (!window) continue;
        const kit::Rect r = window->getWindowRect();
        if (r.isEmpty()) continue;
        const kit::Point p = corners[static_cast<std::size_t>(i - 1)];
        // Only the corner comes from the layout; width and height are those the window had before.
        window->setWindowRect(
            kit::Rect::sized(kit::Left{p.h}, kit::Top{p.v}, kit::Width{r.width()}, kit::Height{r.height()}));
        window->deiconify();
    }
    windows->clear();
}

// ---- Window menus ----

void KOLVApp::updateWindowMenus() {
    // Two passes are needed: every document's menu lists the windows of all documents, so the
    // table must be complete before the first menu is built from it.
    windowMenus_.clear();
    const ObjectList* list = getChildList();
    try {
        for (std::int32_t i = 1; list && i <= list->count(); ++i)
            if (Document* document = documentAt(list, i)) windowMenus_.push_back(documentWindowMenuEntry(*document));
    } catch (const std::bad_alloc&) {
        // A half-filled table is thrown away when memory runs out. The menus are then rebuilt from
        // the empty one, so their entries still agree with the indices activateWindowMenuItem
        // looks up.
        windowMenus_.clear();
    }
    for (std::int32_t i = 1; list && i <= list->count(); ++i)
        if (Document* document = documentAt(list, i); document && document->kitWindow())
            rebuildWindowMenu(*document->kitWindow(), windowMenus_);
}

// Both indices count from 0 and refer to windowMenus_ as updateWindowMenus last filled it;
// anything out of range is ignored.
void KOLVApp::activateWindowMenuItem(int menuIndex, int itemIndex) {
    if (menuIndex < 0 || static_cast<std::size_t>(menuIndex) >= windowMenus_.size()) return;
    const WindowMenuEntry& entry = windowMenus_[static_cast<std::size_t>(menuIndex)];
    if (itemIndex < 0 || static_cast<std::size_t>(itemIndex) >= entry.subEntries.size()) return;
    BaseObj* object = entry.subEntries[static_cast<std::size_t>(itemIndex)].object;
    // The table is rebuilt whenever a document or item window goes; still, only an object that is
    // in the tree now is used.
    const ObjectList* list = getChildList();
    // The entry's document must still be a child of the application, and the object must reach it
    // through its parents. The walk starts at the object itself, so an entry for the document's
    // own window passes too.
    for (std::int32_t i = 1; list && i <= list->count(); ++i) {
        if (list->at(i) != entry.object) continue;
        for (BaseObj* o = object; o; o = o->parent())
            if (o == entry.object) {
                object->deiconify();
                return;
            }
    }
}

void KOLVApp::raiseDocument(int position) {
    if (BaseObj* document = getNthChild(position, kTagDocument)) document->deiconify();
}

// A new document changes the Window menu of every document, but the recent-files list is
// unchanged, so only the new window needs that menu filled. A failed insertion or another kind of
// child touches no menu.
std::uint16_t KOLVApp::insertChild(BaseObj* child, std::int16_t mode, BaseObj* reference) {
    const std::uint16_t rc = AppObject::insertChild(child, mode, reference);
    if (rc || !child || child->tag != kTagDocument) return rc;
    updateWindowMenus();
    if (auto* document = dynamic_cast<Document*>(child); document && document->kitWindow())
        rebuildRecentMenu(*document->kitWindow(), recentFiles);
    return rc;
}

// ---- Recent files ----

void KOLVApp::loadRecentFiles() {
    // A key missing from the settings reads as "none", the same text clearRecentFiles writes, so a
    // cleared slot and one never written load alike.
    loadRecentList(recentFiles, [](int index) {
        return readSettingText(kRecentFilesSection, recentFileKey(index).c_str(), "none");
    });
    rebuildRecentMenus();
}

void KOLVApp::freeRecentFiles() { recentFiles.clear(); }

void KOLVApp::writeRecentFiles() {
    // The whole list in one write of the section: a document open costs one file replace, not one
    // per entry. A failed write is not reported: the list in the menus is still right.
    std::vector<std::pair<std::string, std::string>> values;
    for (int i = 0; i < kRecentFileCount; ++i) {
        const std::string& path = recentFiles.paths[static_cast<std::size_t>(i)];
        // Empty slots are left out, so the section receives keys only for slots in use.
        if (!path.empty()) values.emplace_back(recentFileKey(i), path);
    }
    writeSettings(kRecentFilesSection, values);
}

void KOLVApp::addRecentFile(const std::string& shortName, const std::string& path) {
    // The settings are written only when pushRecentFile reports true, while the menus are rebuilt
    // either way.
    if (pushRecentFile(recentFiles, shortName, path)) writeRecentFiles();
    rebuildRecentMenus();
}

void KOLVApp::clearRecentFiles() {
    recentFiles.clear();
    std::vector<std::pair<std::string, std::string>> values;
    // Each key is written out as "none" because writeRecentFiles skips empty slots and would hand
    // over nothing for a cleared list.
    for (int i = 0; i < kRecentFileCount; ++i) values.emplace_back(recentFileKey(i), "none");
    writeSettings(kRecentFilesSection, values);
    rebuildRecentMenus();
}

void KOLVApp::rebuildRecentMenus() {
    const ObjectList* list = getChildList();
    for (std::int32_t i = 1; list && i <= list->count(); ++i)
        if (Document* document = documentAt(list, i); document && document->kitWindow())
            rebuildRecentMenu(*document->kitWindow(), recentFiles);
}

void KOLVApp::openRecentDocument(int index) {
    if (index < 0 || index >= kRecentFileCount) return;
    const std::string path = normalSeparators(recentFiles.paths[static_cast<std::size_t>(index)]);
    if (path.empty()) return;
    // A file that is already open is brought to the front instead of being loaded a second time.
    if (Document* open = findOpenDocument(path)) {
        open->deiconify();
        return;
    }
    struct stat info {};
    // Checking the file first lets the report carry the system's reason, taken from errno before
    // another call can change it.
    if (::stat(path.c_str(), &info) != 0) {
        reportError(ERR_CANT_OPEN_DOCUMENT_FILE, errorCodeFromErrno(errno));
        return;
    }
    std::int32_t messageId = 0;
    if (const std::uint16_t rc = openDocumentFile(kit::FileSpec::fromPath(path), nullptr, &messageId, 0, nullptr))
        reportError(ERR_CANT_OPEN_DOCUMENT_FILE, rc);
}

// ---- Documents ----

Document* KOLVApp::findOpenDocument(const std::string& path) {
    const std::string wanted = normalSeparators(path);
    struct stat target {};
    // An existing file is recognised by device and inode, so a link or another spelling of the
    // path finds the same document. Otherwise the paths are compared as text, with separators made
    // equal: "a\b" matches "a/b".
    const bool exists = !wanted.empty() && ::stat(wanted.c_str(), &target) == 0;
    const ObjectList* list = getChildList();
    for (std::int32_t i = 1; list && i <= list->count(); ++i) {
        Document* document = documentAt(list, i);
        // Documents without a file name have no path to compare and never match.
        if (!document || document->fileSpec.name.empty()) continue;
        const std::string own = normalSeparators(document->fileSpec.path());
        if (exists) {
            struct stat info {};
            if (::stat(own.c_str(), &info) == 0 && info.st_dev == target.st_dev && info.st_ino == target.st_ino)
                return document;
        } else if (own == wanted) {
            return document;
        }
    }
    return nullptr;
}

// The document must be the application's only child of any kind, untitled and unmodified, so
// replacing it loses no work. Otherwise the result is null.
Document* KOLVApp::getReplaceableDocument() {
    const ObjectList* list = getChildList();
    if (!list || list->count() != 1) return nullptr;
    Document* document = documentAt(list, 1);
    if (!document || !document->untitled || document->modifiedFlags != 0) return nullptr;
    return document;
}

// Moves the mark from the documents up to the application. Each document's bit is cleared, so a
// later call reports only newer writes; the application's bit is set here but not cleared, and
// stays set when no document has written.
void KOLVApp::collectWriteMarks() {
    bool wrote = false;
    const ObjectList* list = getChildList();
    for (std::int32_t i = 1; list && i <= list->count(); ++i) {
        BaseObj* document = list->at(i);
        if (!document || document->tag != kTagDocument || !(document->flags & kObjDocHardwareWrite)) continue;
        document->flags &= ~static_cast<std::uint32_t>(kObjDocHardwareWrite);
        wrote = true;
    }
    if (wrote) flags |= kObjAppHardwareWrite;
}

}  // namespace kolv
