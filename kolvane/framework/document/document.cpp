// Document: the modified and untitled state, the save, save-as and close questions, the file spec
// and its paths, the open dialog and new documents.
#include "kolvane/framework/document/document.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string_view>
#include <vector>

#include "kolv/error_codes.h"
#include "kolvane/framework/document/discarded_changes.h"
#include "kolvane/framework/document/document_file.h"
#include "kolvane/framework/services/error_codes.h"
#include "kolvane/framework/services/error_texts.h"
#include "kolvane/framework/services/report_error.h"
#include "platform/kit/app.h"

namespace kolv {

namespace {

constexpr std::size_t kMaxPathLength = 511;
constexpr std::size_t kMaxFileNameLength = 259;

// Texts of the close question.
constexpr std::int32_t kTextSave = 4000;
constexpr std::int32_t kTextDontSave = 4001;
constexpr std::int32_t kTextCancel = 4002;
constexpr std::int32_t kTextQuitting = 4003;
constexpr std::int32_t kTextClosing = 4004;
constexpr std::int32_t kTextSaveBefore = 4005;

// Buttons of the warning about content that was not understood, in the order shown.
enum LossAnswer { kLossDontSave = 0, kLossSaveAs = 1, kLossSave = 2 };
// Buttons of the close question.
enum CloseAnswer { kCloseSave = 0, kCloseDontSave = 1, kCloseCancel = 2 };

std::string tableText(std::int32_t id) {
    const char* text = errorTableText(id);
    return text ? text : "";
}

// The 0-based button the user pressed; without a kit nobody can answer, which counts as the
// answer that changes nothing. RETURN presses the default button; where nobody sees the box it
// answers unseenAnswer (-1: the default button).
int askUser(const std::string& message, const std::vector<std::string>& buttons, int unanswered, int defaultButton = 0,
            int unseenAnswer = -1) {
    kit::App* app = kit::App::current();
    return app ? app->ask(message, buttons, defaultButton, unseenAnswer) : unanswered;
}

// "n attribute(s)", "n tag(s)".
std::string countText(std::int32_t count, const char* noun) {
    char text[64];
    std::snprintf(text, sizeof text, "%ld %s%s", static_cast<long>(count), noun, count > 1 ? "s" : "");
    return text;
}

// The last folder chosen in the open dialog, kept from one dialog to the next.
struct LastOpenDirectory {
    kit::FileSpec spec;
    bool set = false;
};
LastOpenDirectory gLastOpenDirectory;

// Per document, the flags its last "Don't Save" cleared.
std::map<const Document*, std::uint32_t> gDiscardedChanges;

// What the file dialogs call the program's documents: "Kolvane documents".
std::string documentFilterLabel() {
    const TreeRoot* root = treeRoot();
    const char* name = root ? root->firstName() : nullptr;
    return std::string(name && *name ? name : "All") + " documents";
}

}  // namespace

Document::Document() {
    tag = kTagDocument;
    setName("Untitled");
    fileSpec.dir = currentDirectory();
}

Document::~Document() { gDiscardedChanges.erase(this); }

void Document::setModified(std::uint32_t bits) { modifiedFlags |= bits; }

void Document::clearModified() { modifiedFlags = 0; }

void Document::setFileSpec(const kit::FileSpec& spec) {
    untitled = 0;
    fileSpec = spec;
    setName(spec.name.c_str());
    refreshTitle();
}

void Document::refreshTitle() {
    kit::Window* window = kitWindow();
    if (!window) return;
    std::string title;
    getTitle(title);
    window->setTitle(title);
}

void Document::getFileSpec(kit::FileSpec* out) const {
    if (out) *out = fileSpec;
}

std::int16_t Document::save() {
    if (untitled) return saveAs();
    const XmlReadCounters& unknown = unknownContent;
    if (unknown.unknownElements != 0 || unknown.unknownAttributes != 0) {
        std::string message = "The document '" + fileSpec.name +
                              "' contains additional information that will be lost if you save the document. (";
        if (unknown.unknownAttributes != 0) message += countText(unknown.unknownAttributes, "attribute");
        if (unknown.unknownAttributes != 0 && unknown.unknownElements != 0) message += ", ";
        if (unknown.unknownElements != 0) message += countText(unknown.unknownElements, "tag");
        message += ").";
        const int answer = askUser(message, {"Don't save", "Save as...", "Save"}, kLossDontSave);
        if (answer == kLossDontSave) return 1;
        if (answer == kLossSaveAs) return saveAs();
    }
    if (const std::uint16_t rc = writeFile(nullptr)) {
        reportError(ERR_CANT_SAVE_DOCUMENT, rc);
        return 0;
    }
    return 1;
}

std::int16_t Document::saveAs() {
    kit::App* app = kit::App::current();
    if (!app) {
        beep();
        return 0;
    }
    kit::FileSpec start;
    // Beside the document's file; an untitled one starts where the last document was opened.
    start.dir = !untitled || !gLastOpenDirectory.set ? fileSpec.dir : gLastOpenDirectory.spec.dir;
    if (start.dir.empty()) start.dir = currentDirectory();
    start.type = fileSpec.type.empty() ? "*" : fileSpec.type;
    start.name = fileSpec.name;
    const std::optional<kit::FileSpec> choice = app->saveFileDialog("Save document as:", start, documentFilterLabel());
    if (!choice) return 1;
    // The folder chosen becomes current: the next dialog starts there. A folder that cannot be
    // entered is reported by the write.
    std::error_code ignored;
    if (!choice->dir.empty()) std::filesystem::current_path(choice->dir, ignored);
    setFileSpec(*choice);
    if (const std::uint16_t rc = writeFile(nullptr)) {
        reportError(ERR_CANT_SAVE_DOCUMENT, rc);
        return 0;
    }
    return 1;
}

std::uint32_t takeDiscardedChanges(const Document& document) {
    const auto found = gDiscardedChanges.find(&document);
    if (found == gDiscardedChanges.end()) return 0;
    const std::uint32_t flags = found->second;
    gDiscardedChanges.erase(found);
    return flags;
}

std::uint16_t Document::queryClose(std::int16_t quitting) {
    if (modifiedFlags == 0) return 1;
    char message[512];
    std::snprintf(message, sizeof message, tableText(kTextSaveBefore).c_str(), firstName(),
                  tableText(quitting ? kTextQuitting : kTextClosing).c_str());
    // RETURN keeps the user's work: it saves. Nothing is written that nobody asked for: a run
    // without a user drops the changes (and says so on standard error).
    const int answer = askUser(message, {tableText(kTextSave), tableText(kTextDontSave), tableText(kTextCancel)},
                               kCloseCancel, kCloseSave, kCloseDontSave);
    switch (answer) {
        case kCloseSave: {
            // Only a document that was written may go: a save that ended without writing (its
            // dialog cancelled, or "Don't save" after the warning) keeps the changes open, and
            // says so (a failed write has shown its error already).
            if (save() == 0) return 0;
            if (modifiedFlags == 0) return 1;
            if (kit::App* app = kit::App::current())
                app->note("The document '" + std::string(firstName()) + "' was not saved, so it stays open.");
            return 0;
        }
        case kCloseDontSave:
            gDiscardedChanges[this] = modifiedFlags;
            clearModified();
            return 1;
        default: return 0;
    }
}

std::uint16_t Document::readXml(XmlObj* element, XmlReadCounters* counters) {
    CurrentDirectoryScope directory(fileSpec.dir);
    const std::uint16_t rc = WindowObj::readXml(element, counters);
    if (!fileSpec.name.empty()) setName(fileSpec.name.c_str());
    return rc;
}

std::int16_t Document::onClose() {
    if (!queryClose(0)) return 0;
    endTextEdit(false);
    closeWindow();
    return 1;
}

const char* Document::pathTooLong(const char* path) {
    if (!path) return nullptr;
    while (*path && std::isspace(static_cast<unsigned char>(*path))) ++path;
    const std::string_view p(path);
    if (p.size() > kMaxPathLength) return "the path is longer than 511 characters";
    const auto cut = p.find_last_of("/\\");
    const std::string_view name = cut == std::string_view::npos ? p : p.substr(cut + 1);
    if (name.size() > kMaxFileNameLength) return "the file name is longer than 259 characters";
    return nullptr;
}

bool Document::resolvePath(const char* path, std::string& directory, std::string& fileName) const {
    directory.clear();
    fileName.clear();
    if (!path) return true;
    if (pathTooLong(path)) return false;
    while (*path && std::isspace(static_cast<unsigned char>(*path))) ++path;
    std::string p(path);
    for (char& c : p)
        if (c == '\\') c = '/';
    if (!p.empty() && p[0] != '/' && !fileSpec.dir.empty()) {
        std::string base = fileSpec.dir;
        if (base.back() != '/') base += '/';
        p = base + p;
    }
    const auto cut = p.find_last_of('/');
    if (cut == std::string::npos) return true;
    directory = p.substr(0, cut + 1);
    fileName = p.substr(cut + 1);
    return true;
}

void Document::showOpenDialog(Document* target, const Document* asking) {
    kit::App* app = kit::App::current();
    if (!app) return;
    kit::FileSpec start;
    // The folder chosen last; the first time, that of the document the user works in.
    start.dir = gLastOpenDirectory.set ? gLastOpenDirectory.spec.dir
                : asking               ? asking->fileSpec.dir
                                       : currentDirectory();
    if (TreeRoot* root = treeRoot()) root->getFileFilter(start.type);
    const std::optional<kit::FileSpec> choice = app->openFileDialog("Open a document:", start, documentFilterLabel());
    if (!choice) return;
    gLastOpenDirectory.spec.dir = choice->dir;
    gLastOpenDirectory.set = true;
    std::int32_t messageId = 0;
    if (const std::uint16_t rc = openDocumentFile(*choice, target, &messageId, 0, nullptr))
        reportError(ERR_CANT_OPEN_DOCUMENT_FILE, rc);
}

Document* newDocument() {
    TreeRoot* root = treeRoot();
    if (!root) return nullptr;
    BaseObj* object = root->createObject(kTagDocument);
    if (!object) {
        reportError(ERR_CANT_CREATE_DOCUMENT_WINDOW, ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    auto* document = object == unknownObjectType() ? nullptr : dynamic_cast<Document*>(object);
    if (!document) {
        if (object != unknownObjectType()) delete object;
        reportError(ERR_CANT_CREATE_DOCUMENT_WINDOW, ERR_INVALID_PARAMETER);
        return nullptr;
    }
    if (const std::uint16_t rc = root->insertChild(document, kInsertLast, nullptr)) {
        delete document;
        reportError(ERR_CANT_CREATE_DOCUMENT_WINDOW, rc);
        return nullptr;
    }
    document->clearModified();
    if (!document->isVisible()) document->show();
    document->deiconify();
    return document;
}

Document* documentOf(BaseObj* object) {
    for (BaseObj* o = object; o; o = o->parent())
        if (o->tag == kTagDocument) return dynamic_cast<Document*>(o);
    return nullptr;
}

}  // namespace kolv
