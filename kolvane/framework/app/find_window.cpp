// The find window: window 120, its controls, the stepped search through open documents and
// document folders, the result list and the showing of a result.
#include "kolvane/framework/app/find_window.h"
#include "platform/ground/no_case.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <new>

#include "kolv/command_ids.h"
#include "kolv/error_codes.h"
#include "kolvane/framework/app/kolv_app.h"
#include "kolvane/framework/app/window_position.h"
#include "kolvane/framework/document/document.h"
#include "kolvane/framework/document/document_file.h"
#include "kolvane/framework/objtree/importer_choice.h"
#include "kolvane/framework/services/error_codes.h"
#include "kolvane/framework/services/settings.h"
#include "kolvane/framework/services/subsystem_hooks.h"
#include "kolvane/framework/xml/xml_obj.h"
#include "platform/kit/app.h"
#include "platform/kit/control_rows.h"

namespace kolv {

namespace {

constexpr int kFindWindowId = 120;
constexpr int kFindTextLabel = 10;
constexpr int kFindScopeLabel = 11;
// The default is 350 wide and 400 high, while the button in the first row ends at 345 + 90 = 435.
// createWindow therefore takes the larger of this and the minimum size for each direction.
const kit::Rect kFindDefaultRect = kit::Rect::make(kit::Top{60}, kit::Left{20}, kit::Bottom{460}, kit::Right{370});

// Window 120: the search text and its button, the scope, the two options and the result list,
// which fills the window below them (its place follows the window's size).
// clang-format off
constexpr kit::ControlRow kFindControls[] = {
    {kit::ControlType::staticText, kFindTextLabel, kit::sized(10, 12, 70, 20), "Find:"},
    {kit::ControlType::edit, kFindTextEdit, kit::sized(85, 10, 250, 24), ""},
    {kit::ControlType::pushButton, kFindStartButton, kit::sized(345, 10, 90, 24), "Start", kit::ctlflag::defaultButton},
    {kit::ControlType::staticText, kFindScopeLabel, kit::sized(10, 46, 70, 20), "Search in:"},
    {kit::ControlType::listButton, kFindScopeList, kit::sized(85, 44, 250, 24), ""},
    {kit::ControlType::checkBox, kFindCaseCheck, kit::sized(10, 80, 160, 22), "Case sensitive"},
    {kit::ControlType::checkBox, kFindLabelsCheck, kit::sized(180, 80, 160, 22), "Search labels"},
    {kit::ControlType::listBox, kFindResultList, {}, ""},
};
// clang-format on
static_assert(IdCheck<firstIdClash(kFindControls)>::value);

kit::WindowDef findWindowDef(const kit::Rect& rect) {
    kit::WindowDef def;
    def.kind = kit::WindowKind::document;
    def.rect = rect;
    def.title = "Find";
    def.flags = kit::winflag::closeBox | kit::winflag::resizable;
    def.controls = kit::controlsOf(kFindControls);
    // The result list must stay the last row of kFindControls, because back() picks it by place. A
    // row added after it would receive this rectangle, and the list would keep its empty one.
    def.controls.back().rect = kit::Rect::make(kit::Top{kFindResultListTop}, kit::Left{0}, kit::Bottom{rect.height()},
                                               kit::Right{rect.width()});
    return def;
}

// Searches all levels below the parent, but does not test the parent itself. The target is only
// compared by address and never read, so liveItem can pass a pointer whose object may be gone.
bool containsObject(const BaseObj& parent, const BaseObj* target) {
    const ObjectList* list = parent.getChildList();
    for (std::int32_t i = 1; list && i <= list->count(); ++i) {
        const BaseObj* child = list->at(i);
        if (!child) continue;
        if (child == target || containsObject(*child, target)) return true;
    }
    return false;
}

// "/data" and "/data/" both give "/data/x" for the name "x". An empty folder gives the bare name,
// which the system then takes from the current folder.
std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '/' || folder.back() == '\\') return folder + name;
    return folder + "/" + name;
}

// The names in a folder, sorted; false when the folder cannot be listed.
bool listFolder(const std::string& folder, std::vector<std::string>& names) {
    names.clear();
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return false;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    // readdir gives names in no defined order; sorting makes the files, and so the results, come
    // in the same order on every search. Subfolders are in the list too and are dropped later by
    // searchFile.
    std::sort(names.begin(), names.end());
    return true;
}

bool isDirectory(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Expands the item's ancestors up to its window, so that its row shows.
bool expandAncestors(BaseObj& item) {
    // The walk ends at the first owner that is not a watch item. The flag is tested first because
    // toggleExpanded on an ancestor that already shows its children would close it.
    for (BaseObj* owner = item.parent(); owner && owner->tag == kTagWatch; owner = owner->parent())
        if (!(owner->flags & kObjShowsChildren)) owner->toggleExpanded();
    return true;
}

// Deleter for the unique_ptr in searchFile. fclose also closes the descriptor that fdopen took
// over, so that descriptor must not be closed separately after a successful fdopen.
struct FileCloser {
    void operator()(std::FILE* file) const {
        if (file) std::fclose(file);
    }
};

}  // namespace

// An empty search text matches nothing, although std::string::find would report it at position 0.
// Without matchCase only ASCII letters are folded: "PUMP" is found in "Main pump", but accented
// letters must agree exactly.
bool findTextMatches(const std::string& text, const std::string& searched, bool matchCase) {
    if (searched.empty() || text.empty()) return false;
    if (matchCase) return text.find(searched) != std::string::npos;
    return ground::toLowerAscii(text).find(ground::toLowerAscii(searched)) != std::string::npos;
}

// The first watch item below the document, depth first, whose name is exactly the name; null for
// an empty name.
BaseObj* findWatchItemByName(BaseObj& parent, const std::string& name) {
    if (name.empty()) return nullptr;
    const ObjectList* list = parent.getChildList();
    for (std::int32_t i = 1; list && i <= list->count(); ++i) {
        BaseObj* child = list->at(i);
        // A child that is no watch item is skipped together with everything below it.
        if (!child || child->tag != kTagWatch) continue;
        // The child is tested before its own children, and these before the next sibling. Of
        // several items with the same name, the first in this order is returned.
        if (name == child->firstName()) return child;
        if (BaseObj* found = findWatchItemByName(*child, name)) return found;
    }
    return nullptr;
}

// The result of createWindow is not kept: the object can exist without a window, which is why the
// other methods test kitWindow(). deiconify tries again to make one.
KOLVFind::KOLVFind() {
    tag = kTagFind;
    setName("Find");
    results_.reserve(8);
    createWindow(kFindDefaultRect);
}

KOLVFind::~KOLVFind() {
    killTimer(stepTimer);
    killTimer(navigationTimer);
}

// The rectangle passed in is not used; the size comes from the default, the minimum and the stored
// position. Returns 0 on success, ERR_WINDOW_EXISTS when there is a window already, and
// ERR_OUT_OF_MEMORY when there is no kit application or the kit makes no window.
std::uint16_t KOLVFind::createWindow(const kit::Rect&) {
    if (kitWindow()) return ERR_WINDOW_EXISTS;
    kit::App* app = kit::App::current();
    if (!app) return ERR_OUT_OF_MEMORY;
    // Made at its smallest size at once, so that it never shows laid out for the narrower default.
    const kit::Rect first = kit::Rect::sized(kit::Left{kFindDefaultRect.left}, kit::Top{kFindDefaultRect.top},
                                             kit::Width{std::max(kFindDefaultRect.width(), kFindMinWidth)},
                                             kit::Height{std::max(kFindDefaultRect.height(), kFindMinHeight)});
    kit::Window* created = app->createWindow(findWindowDef(first), nullptr, &WindowObj::dispatchEvent, this);
    if (!created) return ERR_OUT_OF_MEMORY;
    // Called directly only when the window is not attached to this object yet, so that the
    // controls are not filled a second time.
    if (!kitWindow()) onCreate(*created);
    kit::Rect stored;
    const std::string position = readSettingText(kFindSection, kFindPositionKey, "none");
    // The stored rectangle is used only if its text can be parsed and it can be fitted to the
    // screen; otherwise the window stays at the first rectangle.
    if (parseWindowPosition(position, stored) && fitRectToScreen(&stored)) created->setRect(stored);
    // Lays out the result list for the final size, whichever rectangle was taken.
    onSize(created->rect().width(), created->rect().height());
    return 0;
}

// Fills the controls from the fields. onClose leaves the object and its results_ in place, so a
// window made again shows the last text, options and results.
void KOLVFind::onCreate(kit::Window& window) {
    WindowObj::onCreate(window);
    if (kit::Control* list = window.control(kFindScopeList)) {
        list->clearEntries();
        // The order of the two entries is tied to the values of scope: setSelected takes scope as
        // the position, and readControls compares the selected position with kFindInOpenDocuments.
        list->addEntry("open documents");
        list->addEntry("document folders");
        list->setSelected(scope);
    }
    if (kit::Control* edit = window.control(kFindTextEdit)) {
        edit->setTextLimit(static_cast<int>(kFindMaxText));
        edit->setText(searchText);
        edit->setFocus();
    }
    if (kit::Control* c = window.control(kFindCaseCheck)) c->setChecked(caseSensitive != 0);
    if (kit::Control* c = window.control(kFindLabelsCheck)) c->setChecked(searchLabels != 0);
    if (kit::Control* b = window.control(kFindStartButton)) b->setTitle(runState == kFindSearching ? "Stop" : "Start");
    if (kit::Control* list = window.control(kFindResultList)) {
        list->clearEntries();
        // Row i of the list must stand for results_[i], since showResult uses the row's position
        // as the index. Here and in listNewResults rows are therefore added in the order of
        // results_.
        for (const FindResult& r : results_) list->addEntry(resultLine(r));
    }
    window.show();
    window.raise();
}

void KOLVFind::onSize(std::int32_t width, std::int32_t height) {
    WindowObj::onSize(width, height);
    kit::Window* window = kitWindow();
    if (!window) return;
    // A window made too small is set back to the minimum, with its top left corner kept. The
    // corrected width and height are also used for the list below. A size event carrying them does
    // not enter this branch again.
    if (width < kFindMinWidth || height < kFindMinHeight) {
        const kit::Rect r = window->rect();
        width = std::max(width, kFindMinWidth);
        height = std::max(height, kFindMinHeight);
        window->setRect(kit::Rect::sized(kit::Left{r.left}, kit::Top{r.top}, kit::Width{width}, kit::Height{height}));
    }
    if (kit::Control* list = window->control(kFindResultList))
        list->setRect(
            kit::Rect::make(kit::Top{kFindResultListTop}, kit::Left{0}, kit::Bottom{height}, kit::Right{width}));
    window->invalidate();
}

void KOLVFind::deiconify() {
    // After onClose there is no window, so a new one is made; if that fails, nothing is shown.
    if (!kitWindow() && createWindow(kFindDefaultRect) != 0) return;
    show();
    WindowObj::deiconify();
    if (kit::Control* edit = getTextEdit()) {
        // The old text is selected so that typing replaces it.
        edit->selectAll();
        edit->setFocus();
    }
}

kit::Control* KOLVFind::getTextEdit() const {
    kit::Window* window = kitWindow();
    return window ? window->control(kFindTextEdit) : nullptr;
}

// Copies the controls into the fields the search works with. Without a window the fields keep
// their last values.
void KOLVFind::readControls() {
    kit::Window* window = kitWindow();
    if (!window) return;
    if (const kit::Control* list = window->control(kFindScopeList))
        scope = list->selected() == kFindInOpenDocuments ? kFindInOpenDocuments : kFindInFolders;
    if (const kit::Control* edit = window->control(kFindTextEdit)) {
        searchText = edit->text().substr(0, kFindMaxText);
        // lowerText must change together with searchText; this is done here, once per reading,
        // instead of at each comparison.
        lowerText = ground::toLowerAscii(searchText);
    }
    if (const kit::Control* c = window->control(kFindCaseCheck)) caseSensitive = c->isChecked() ? 1 : 0;
    if (const kit::Control* c = window->control(kFindLabelsCheck)) searchLabels = c->isChecked() ? 1 : 0;
}

void KOLVFind::onControl(std::int32_t id, const kit::ControlEvent& e) {
    switch (id) {
        case kFindStartButton:
            if (e.action != kit::ControlAction::activated) return;
            // The same button starts and stops. Stopping does not read the controls, so the fields
            // still describe the search that ran.
            if (runState == kFindSearching) {
                stop();
            } else {
                readControls();
                start();
            }
            return;
        case kFindCaseCheck:
        case kFindLabelsCheck:
            // Check boxes leave their state to the program.
            if (e.action == kit::ControlAction::activated && e.control) e.control->setChecked(!e.control->isChecked());
            return;
        case kFindResultList:
            if (e.action == kit::ControlAction::doubleClicked) showResult(e.position);
            return;
        default: WindowObj::onControl(id, e);
    }
}

void KOLVFind::onKey(std::int32_t character) {
    // Enter also starts afresh while a search is running: start() resets the progress, and
    // startStepTimer keeps a timer that is already pending.
    if (character == kit::key::enter) {
        readControls();
        start();
        return;
    }
    WindowObj::onKey(character);
}

// The order matters: the position and the controls can be read, and the timers killed, only while
// the window exists, so closeWindow comes last. The object itself is not deleted here.
std::int16_t KOLVFind::onClose() {
    writePosition();
    readControls();
    // The search and the navigation run on the window's timers, which go with it.
    if (runState == kFindSearching) stop();
    killTimer(navigationTimer);
    endTextEdit(false);
    closeWindow();
    return 0;
}

void KOLVFind::writePosition() {
    if (kit::Window* window = kitWindow())
        writeSetting(kFindSection, kFindPositionKey, formatWindowPosition(window->rect()).c_str());
}

// An id of -1 means no timer. The id is reset even when there is no window, so a second call does
// nothing and startStepTimer can make a new timer later.
void KOLVFind::killTimer(std::int32_t& id) {
    if (id >= 0)
        if (kit::Window* window = kitWindow()) window->killTimer(id);
    id = -1;
}

void KOLVFind::startStepTimer() {
    if (stepTimer >= 0) return;
    if (kit::Window* window = kitWindow()) stepTimer = window->createTimer(kFindStepMs);
}

void KOLVFind::setSearching(bool on) {
    // The state is set before the window is tested, so it is right even when there are no controls
    // to update.
    runState = on ? kFindSearching : kFindIdle;
    kit::Window* window = kitWindow();
    if (!window) return;
    // The inputs are disabled during a search so that they keep showing what is being searched
    // for.
    for (int id : {kFindScopeList, kFindCaseCheck, kFindLabelsCheck, kFindTextEdit})
        if (kit::Control* c = window->control(id)) c->setEnabled(!on);
    if (kit::Control* b = window->control(kFindStartButton)) b->setTitle(on ? "Stop" : "Start");
}

// Resets all progress before anything else, so that no position from an earlier search is carried
// over. The search itself runs later, one step for each timer event.
void KOLVFind::start() {
    results_.clear();
    if (kit::Window* window = kitWindow())
        if (kit::Control* list = window->control(kFindResultList)) list->clearEntries();
    nextDocument_ = 0;
    folderIndex_ = 0;
    listActive_ = false;
    files_.clear();
    fileIndex_ = 0;
    // The folders are collected once, at the start. Documents opened while the search runs add no
    // folder to it.
    if (scope == kFindInFolders) collectFolders();
    else
        folders_.clear();
    // With an empty text the old results are gone from the list, but no new search is set going.
    if (searchText.empty()) return;
    setSearching(true);
    startStepTimer();
}

// Serves the Stop button, the closing of the window and the normal end of a search. Only the
// working lists are emptied; results_ stays, so found items can still be shown.
void KOLVFind::stop() {
    killTimer(stepTimer);
    setSearching(false);
    if (kit::Control* edit = getTextEdit()) {
        edit->selectAll();
        edit->setFocus();
    }
    folders_.clear();
    listActive_ = false;
    files_.clear();
}

void KOLVFind::collectFolders() {
    folders_.clear();
    const TreeRoot* root = treeRoot();
    const ObjectList* list = root ? root->getChildList() : nullptr;
    for (std::int32_t i = 1; list && i <= list->count(); ++i) {
        auto* document = dynamic_cast<Document*>(list->at(i));
        // A document that never had a file has no folder.
        if (!document || document->tag != kTagDocument || document->untitled) continue;
        const std::string folder = document->fileSpec.dir.substr(0, kFindMaxFolder);
        if (folder.empty()) continue;
        // One folder may be named by several paths (a link, "sub/.."): the file system says
        // whether it was taken already, as it says whether a file is open in a document.
        struct stat info {};
        const bool known = ::stat(folder.c_str(), &info) == 0;
        // Equal text settles it at once; otherwise device and inode numbers are compared, so
        // "/a/b" and "/a/c/../b" count as one folder. If the new folder cannot be examined, only
        // the text decides.
        const bool taken = std::any_of(folders_.begin(), folders_.end(), [&](const std::string& other) {
            if (other == folder) return true;
            struct stat seen {};
            return known && ::stat(other.c_str(), &seen) == 0 && seen.st_dev == info.st_dev &&
                   seen.st_ino == info.st_ino;
        });
        if (!taken) folders_.push_back(folder);
    }
}

void KOLVFind::onTimer(std::int32_t timerId) {
    if (timerId < 0) return;
    if (timerId == navigationTimer) {
        navigate();
        return;
    }
    if (timerId != stepTimer) return;
    // The timer is killed before the step and made again after it, so a step that takes longer
    // than the interval cannot have further ticks waiting behind it.
    killTimer(stepTimer);
    if (runState != kFindSearching) return;
    if (searchStep()) startStepTimer();
    else
        stop();
}

// Does one small piece of work and returns false when nothing is left, so the window stays usable
// between steps. One folder with two files takes five calls: list the folder, search the first
// file, search the second, leave the folder, find no further folder.
bool KOLVFind::searchStep() {
    const std::size_t before = results_.size();
    bool more = true;
    if (scope == kFindInOpenDocuments) {
        const TreeRoot* root = treeRoot();
        auto* document = root ? dynamic_cast<Document*>(root->getNthChild(nextDocument_, kTagDocument)) : nullptr;
        if (document) {
            searchOpenDocument(*document);
            ++nextDocument_;
        } else {
            more = false;
        }
    } else if (listActive_) {
        if (fileIndex_ < files_.size()) {
            const std::string& folder = folders_[folderIndex_];
            const std::string name = files_[fileIndex_++];
            auto* app = dynamic_cast<KOLVApp*>(gApplication);
            // A file open in a document is searched in memory instead of on disk. Changes not yet
            // saved are found that way, and the results point to live items.
            Document* open = app ? app->findOpenDocument(joinPath(folder, name)) : nullptr;
            if (open) searchOpenDocument(*open);
            else
                searchFile(folder, name);
        } else {
            listActive_ = false;
            files_.clear();
            ++folderIndex_;
        }
    } else if (folderIndex_ >= folders_.size()) {
        more = false;
    } else {
        fileIndex_ = 0;
        // A folder that went or cannot be listed counts as empty.
        if (!listFolder(folders_[folderIndex_], files_) || files_.empty()) ++folderIndex_;
        else
            listActive_ = true;
    }
    listNewResults(before);
    return more;
}

// Adds only the results from this index on, as the earlier ones have their rows. Without a window
// nothing is lost: onCreate lists all of results_ when the window is made again.
void KOLVFind::listNewResults(std::size_t from) {
    kit::Window* window = kitWindow();
    kit::Control* list = window ? window->control(kFindResultList) : nullptr;
    if (!list) return;
    for (std::size_t i = from; i < results_.size(); ++i) list->addEntry(resultLine(results_[i]));
}

std::string KOLVFind::resultLine(const FindResult& result) {
    static constexpr char kMarkers[] = {' ', ' ', '#', '*'};
    // The kind is the index into the markers, and a kind beyond the table gets a blank. Kind 2,
    // file "a" and item "Pump" give the line: # a - "Pump"
    const char marker = result.kind < std::size(kMarkers) ? kMarkers[result.kind] : ' ';
    std::string line(1, marker);
    line += ' ';
    line += result.fileName;
    line += " - \"";
    line += result.itemName;
    line += '"';
    return line;
}

std::uint16_t KOLVFind::addResult(const std::string& folder, const std::string& fileName, const std::string& itemName,
                                  BaseObj* item, std::uint16_t kind, BaseObj* document) {
    try {
        // Room is made in steps of 8 before the result is added. If memory runs out, the results
        // found so far stay as they were and the caller gets ERR_OUT_OF_MEMORY.
        if (results_.size() == results_.capacity()) results_.reserve(results_.size() + 8);
        results_.push_back(FindResult{kind, folder, fileName, itemName, item, document});
    } catch (const std::bad_alloc&) {
        return ERR_OUT_OF_MEMORY;
    }
    return 0;
}

void KOLVFind::searchOpenDocument(Document& document) { searchItemTree(document, document); }

void KOLVFind::searchItemTree(BaseObj& parent, Document& document) {
    const ObjectList* list = parent.getChildList();
    for (std::int32_t i = 1; list && i <= list->count(); ++i) {
        BaseObj* item = list->at(i);
        if (!item || item->tag != kTagWatch) continue;
        const std::string name = item->firstName();
        // An item without a name is not reported, but its children are still searched below.
        if (!name.empty()) {
            std::uint16_t kind = 0;
            // When the hook gives a value, that value decides, even if it is 0 for no match. Only
            // when it gives none is the name compared here.
            if (const std::optional<std::uint16_t> found =
                    itemHooks().findItemText(*item, activeText(), caseSensitive != 0, searchLabels != 0)) {
                kind = *found;
            } else if (findTextMatches(name, searchText, caseSensitive != 0)) {
                kind = kFoundName;
            }
            if (kind >= kFoundName && kind <= kFoundLabel)
                addResult(document.fileSpec.dir, document.fileSpec.name, name, item, kind, &document);
        }
        searchItemTree(*item, document);
    }
}

void KOLVFind::searchFile(const std::string& folder, const std::string& fileName) {
    if (!gImporterRegistry) return;
    const std::string path = joinPath(folder, fileName);
    // Only regular files, and opened without waiting: a pipe or a device in the folder is no
    // document and must not hold the program.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return;
    // The checks are repeated on the opened descriptor, because the path may lead to another file
    // by now. Empty files and files above the size limit are left out.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0 || info.st_size > kFindMaxFileBytes) {
        ::close(fd);
        return;
    }
    std::unique_ptr<std::FILE, FileCloser> file(::fdopen(fd, "rb"));
    if (!file) {
        ::close(fd);
        return;
    }
    BaseImporter* importer = nullptr;
    ObjTag kind = kTagDocument;
    if (importerForFile(file.get(), &importer, &kind) != 0 || !importer) return;
    // Choosing the importer may have read from the same stream, so the import has to begin again
    // at the start.
    std::rewind(file.get());
    XmlObj* root = nullptr;
    const std::uint16_t rc = importer->importFile(file.get(), &root, nullptr);
    const XmlTree tree(root);
    // A file that ended too early is still searched as far as it was read, provided that there is
    // a tree.
    if (!tree || (rc != 0 && rc != ERR_END_OF_DATA)) return;
    // Watch items are looked for at the top level and directly below a top-level element. Deeper
    // ones are reached only through other watch items, by searchElement.
    for (const XmlObj* node = tree.get(); node; node = node->next()) {
        if (!node->isElement()) continue;
        if (node->name() == "watchItem") {
            searchElement(*node, folder, fileName);
            continue;
        }
        for (const XmlObj* child = node->firstChild(); child; child = child->next())
            if (child->isElement() && child->name() == "watchItem") searchElement(*child, folder, fileName);
    }
}

// Gives at most one result for an element: the name is tried first, then the labels if that option
// is on, then the script name. An element whose name and label both match is listed once, as
// kFoundName. Nested watch items are searched even when this one has no name.
void KOLVFind::searchElement(const XmlObj& element, const std::string& folder, const std::string& fileName) {
    std::string name;
    if (const XmlObj* n = element.findElement("name")) n->getText(&name);
    if (!name.empty()) {
        const bool matchCase = caseSensitive != 0;
        std::uint16_t kind = 0;
        if (findTextMatches(name, searchText, matchCase)) kind = kFoundName;
        if (!kind && searchLabels) {
            if (const XmlObj* labels = element.findElement("labels")) {
                for (const XmlObj* l = labels->firstChild(); l && !kind; l = l->next()) {
                    std::string text;
                    if (l->isElement() && l->name() == "label" && l->getText(&text) &&
                        findTextMatches(text, searchText, matchCase))
                        kind = kFoundLabel;
                }
            }
        }
        if (!kind) {
            const char* scriptName = element.getAttributeValue("scriptName");
            if (scriptName && findTextMatches(scriptName, searchText, matchCase)) kind = kFoundScriptName;
        }
        // No item pointer exists for a file that is not open; showResult opens the file and looks
        // the item up by its name.
        if (kind) addResult(folder, fileName, name, nullptr, kind);
    }
    for (const XmlObj* child = element.firstChild(); child; child = child->next())
        if (child->isElement() && child->name() == "watchItem") searchElement(*child, folder, fileName);
}

// Returns the result's item only if it is still in the tree. The document and item may have been
// deleted since the search, so their addresses are looked for in the tree before either is read.
BaseObj* KOLVFind::liveItem(FindResult& result) {
    if (!result.item) return nullptr;
    bool found = false;
    const TreeRoot* root = treeRoot();
    const ObjectList* list = root ? root->getChildList() : nullptr;
    for (std::int32_t i = 1; list && i <= list->count() && !found; ++i)
        if (list->at(i) == result.document) found = containsObject(*list->at(i), result.item);
    // Only now is the pointer known to be a live object; a new object at the old address is told
    // apart by its name.
    if (found && result.itemName == result.item->firstName()) return result.item;
    // Both pointers are cleared so that the stale addresses are not tried again; showResult then
    // finds the item by file and name.
    result.item = nullptr;
    result.document = nullptr;
    return nullptr;
}

void KOLVFind::showResult(std::int32_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= results_.size()) return;
    FindResult& result = results_[static_cast<std::size_t>(index)];
    if (!liveItem(result)) {
        if (result.fileName.empty()) return;
        // If the folder of the result is gone, the file is looked for in the current folder.
        const std::string folder = isDirectory(result.folder) ? result.folder : currentDirectory();
        const std::string path = joinPath(folder, result.fileName);
        auto* app = dynamic_cast<KOLVApp*>(gApplication);
        if (!app) return;
        Document* document = app->findOpenDocument(path);
        if (!document) {
            std::int32_t messageId = 0;
            openDocumentFile(kit::FileSpec::fromPath(path), nullptr, &messageId, 0, nullptr);
            // Whether the opening worked is judged by looking for the document again, not by the
            // return value or the message id.
            document = app->findOpenDocument(path);
        }
        if (!document) return;
        // The result holds only a name, so when several items in the document share it, the first
        // one is shown, even if another one was found.
        result.item = findWatchItemByName(*document, result.itemName);
        result.document = result.item ? document : nullptr;
        if (!result.item) return;
    }
    kit::Window* window = kitWindow();
    if (!window) return;
    // A pending navigation is dropped, so of two quick double clicks only the later one is
    // followed.
    killTimer(navigationTimer);
    // The index is kept, not the item's pointer, because the item may be deleted before the timer
    // fires. navigate() checks the range and the item again.
    navigationIndex = index;
    navigationTimer = window->createTimer(kFindNavigateMs);
}

void KOLVFind::navigate() {
    // The timer serves once; without this it would select the item again at each tick.
    killTimer(navigationTimer);
    if (navigationIndex < 0 || static_cast<std::size_t>(navigationIndex) >= results_.size()) return;
    BaseObj* item = liveItem(results_[static_cast<std::size_t>(navigationIndex)]);
    if (!item) return;
    if (TreeRoot* root = treeRoot()) root->clearAllSelections();
    const std::optional<bool> revealed = itemHooks().revealItem(*item);
    // The hook's answer, if there is one, says whether the window may scroll to the item. Without
    // an answer the ancestors are expanded here and scrolling is allowed.
    const bool canScroll = revealed ? *revealed : expandAncestors(*item);
    WindowObj* owner = nullptr;
    // Takes the nearest owner that has an open window. If there is none, the item is still
    // selected, but no window is brought up.
    for (BaseObj* o = item->parent(); o && !owner; o = o->parent()) {
        auto* w = dynamic_cast<WindowObj*>(o);
        if (w && w->kitWindow()) owner = w;
    }
    if (owner) {
        owner->deiconify();
        if (canScroll) owner->setTopChild(item);
    }
    item->select(false, false);
}

}  // namespace kolv
