// Documents and their files: opening a file through the importer that scores best (following
// shortcuts), reading it into a document, and writing a document through a temporary file that
// replaces the old one only once the new text is complete.
#include "kolvane/framework/document/document_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>

#include "kolv/error_codes.h"
#include "kolvane/framework/document/document.h"
#include "kolvane/framework/objtree/importer_choice.h"
#include "kolvane/framework/services/error_codes.h"
#include "kolvane/framework/services/error_texts.h"
#include "kolvane/framework/xml/xml_obj.h"
#include "platform/ground/regular_file.h"
#include "platform/win/atomic_file.h"

namespace kolv {

namespace {

constexpr mode_t kNewFileMode = 0644;
constexpr mode_t kPermissionBits = 07777;

struct FileCloser {
    void operator()(std::FILE* file) const {
        if (file) std::fclose(file);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

bool isSymbolicLink(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// The nodes of a tree (the chain of top-level elements and everything below them) that the reader
// marked as cut off: each is content the document did not get.
std::int32_t countIncomplete(const XmlObj* first) {
    std::int32_t count = 0;
    for (const XmlObj* node = first; node; node = node->next()) {
        if (node->incomplete()) ++count;
        if (node->isElement()) count += countIncomplete(node->firstChild());
    }
    return count;
}

std::uint16_t codeOfErrno(int error) { return errorCodeFromErrno(error != 0 ? error : EIO); }

// The spec with its folder made absolute, so that the file stays the same one whatever folder is
// current later.
kit::FileSpec absoluteSpec(const kit::FileSpec& spec) {
    kit::FileSpec out = spec;
    if (out.dir.empty() || out.dir[0] != '/') {
        std::error_code ec;
        const std::filesystem::path dir = std::filesystem::absolute(out.dir.empty() ? "." : out.dir, ec);
        if (!ec) out.dir = dir.lexically_normal().string();
        if (out.dir.size() > 1 && out.dir.back() == '/') out.dir.pop_back();
    }
    return out;
}

}  // namespace

std::string currentDirectory() {
    // A buffer of its own: the one the system would allocate is not needed.
    char dir[PATH_MAX];
    return ::getcwd(dir, sizeof dir) != nullptr ? std::string(dir) : std::string();
}

CurrentDirectoryScope::CurrentDirectoryScope(const std::string& directory) {
    if (directory.empty()) return;
    // Items of a document being read find its folder current already.
    char current[PATH_MAX];
    const bool known = ::getcwd(current, sizeof current) != nullptr;
    // A document's folder is kept with its trailing "/": without it, it is compared as getcwd gives it.
    std::string_view wanted(directory);
    while (wanted.size() > 1 && wanted.back() == '/') wanted.remove_suffix(1);
    if (known && wanted == current) return;
    if (known) saved_ = current;
    std::error_code ec;
    std::filesystem::current_path(directory, ec);
    changed_ = !ec && !saved_.empty();
}

CurrentDirectoryScope::~CurrentDirectoryScope() {
    if (!changed_) return;
    std::error_code ec;
    std::filesystem::current_path(saved_, ec);
}

std::string followLink(const std::string& path) {
    if (!isSymbolicLink(path)) return path;
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : path;
}

bool resolveShortcut(const std::string& shortcutPath, std::string& target) {
    if (!isSymbolicLink(shortcutPath)) return false;
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(shortcutPath.c_str(), nullptr), &std::free);
    if (!resolved) return false;
    target = resolved.get();
    return true;
}

Document* findDocumentOfFile(unsigned long long device, unsigned long long inode) {
    TreeRoot* root = treeRoot();
    const ObjectList* list = root ? root->getChildList() : nullptr;
    for (std::int32_t i = 1; list && i <= list->count(); ++i) {
        BaseObj* object = list->at(i);
        auto* document = object && object->tag == kTagDocument ? dynamic_cast<Document*>(object) : nullptr;
        if (!document || document->untitled || document->fileSpec.name.empty()) continue;
        struct stat info {};
        if (::stat(document->fileSpec.path().c_str(), &info) == 0 && info.st_dev == device && info.st_ino == inode)
            return document;
    }
    return nullptr;
}

bool documentFileExists(const kit::FileSpec& spec) {
    const std::string path = absoluteSpec(spec).path();
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 || isSymbolicLink(path + ".lnk");
}

std::uint16_t openDocumentFile(const kit::FileSpec& spec, Document* target, std::int32_t* messageId, int argumentCount,
                               const char* const* arguments) {
    bool hidden = false;
    for (int i = 1; arguments && i < argumentCount; ++i)
        if (arguments[i] && std::strcmp(arguments[i], "-hideWindow") == 0) hidden = true;

    const kit::FileSpec named = absoluteSpec(spec);
    CurrentDirectoryScope directory(named.dir);
    const std::string path = named.path();
    const std::string shortcut = path + ".lnk";
    struct stat info {};
    const bool exists = ::stat(path.c_str(), &info) == 0;
    // A file that is not there, not even as a shortcut, opens nothing and is no error.
    if (!exists && !isSymbolicLink(shortcut)) return 0;

    // A link is the file it points at: that file is what a save replaces later.
    // Only a regular file, opened without waiting: a pipe named as a document would hold the
    // program until something writes to it.
    kit::FileSpec opened = named;
    FilePtr file(exists ? ground::openRegularStream(path.c_str(), "rb") : nullptr);
    int openError = file ? 0 : (exists ? errno : ENOENT);
    if (file) {
        const std::string real = followLink(path);
        if (real != path) opened = kit::FileSpec::fromPath(real);
    } else {
        std::string linked;
        if (resolveShortcut(shortcut, linked)) {
            file.reset(ground::openRegularStream(linked.c_str(), "rb"));
            if (file) opened = kit::FileSpec::fromPath(linked);
            else
                openError = errno;
        }
    }
    if (file && ::fstat(::fileno(file.get()), &info) != 0) {
        openError = errno;
        file.reset();
    }
    if (!file) {
        if (messageId) *messageId = ERR_FAILED_TO_OPEN_DOCUMENT;
        return openError == ground::kNotRegularFile ? ERR_NOT_A_REGULAR_FILE : codeOfErrno(openError);
    }
    // One file, one document: a file already open (under any path or link that leads to it) comes
    // to the front instead, so that a save of one copy never overwrites the other's changes.
    // A hidden one stays hidden, as its own makeFrontmost leaves it.
    if (Document* open = findDocumentOfFile(info.st_dev, info.st_ino); open && open != target) {
        open->deiconify();
        return 0;
    }
    if (info.st_size == 0) return ERR_EMPTY_FILE;

    BaseImporter* importer = nullptr;
    ObjTag kind = kTagDocument;
    if (const std::uint16_t rc = importerForFile(file.get(), &importer, &kind)) return rc;

    Document* document = target;
    std::unique_ptr<BaseObj> created;
    if (!document) {
        TreeRoot* root = treeRoot();
        if (!root) return ERR_INVALID_PARAMETER;
        BaseObj* object = root->createObject(kind);
        if (object == unknownObjectType()) {
            if (messageId) *messageId = ERR_UNKNOWN_FILE_CONTENT;
            return ERR_NO_SUCH_TYPE;
        }
        if (!object) return ERR_OUT_OF_MEMORY;
        created.reset(object);
        document = object->tag == kTagDocument ? dynamic_cast<Document*>(object) : nullptr;
        if (!document) return ERR_NOT_A_DOCUMENT;
    }

    std::rewind(file.get());
    XmlObj* root = nullptr;
    std::uint16_t result = importer->importFile(file.get(), &root, nullptr);
    const XmlTree tree(root);
    if (tree) {
        document->unknownContent = {};
        document->setFileSpec(opened);
        if (hidden) {
            document->hide();
            document->keepHidden = 1;
            document->openedHidden = 1;
        }
        const std::uint16_t readResult = document->readXmlChildren(tree.get(), &document->unknownContent);
        // What a cut-off file did not hold counts as content that was not understood, so that
        // saving warns before it replaces the whole file with the part that was read.
        document->unknownContent.unknownElements += countIncomplete(tree.get());
        if (readResult != 0) result = readResult;
    } else {
        result = ERR_INVALID_DOCUMENT_FORMAT;
    }

    const bool opens = result == 0 || (result == ERR_END_OF_DATA && document->hasChildren());
    if (!opens) {
        // Nothing half-read stays behind: a new document goes, a target is emptied.
        if (!created) document->deleteContent();
        if (messageId) *messageId = ERR_FAILED_TO_OPEN_DOCUMENT;
        return result;
    }
    document->clearModified();
    document->deiconify();
    if (created) {
        if (const std::uint16_t rc = treeRoot()->insertChild(document, kInsertLast, nullptr)) return rc;
        created.release();
    }
    if (TreeRoot* app = treeRoot()) app->addRecentFile(document->fileSpec.name, document->fileSpec.path());
    return result;
}

std::uint16_t Document::writeFile(const kit::FileSpec* spec) {
    if (!kitWindow()) return ERR_INVALID_PARAMETER;
    const kit::FileSpec targetSpec = absoluteSpec(spec ? *spec : fileSpec);
    CurrentDirectoryScope directory(targetSpec.dir);
    const std::string path = followLink(targetSpec.path());

    mode_t mode = kNewFileMode;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        mode = info.st_mode & kPermissionBits;
        // A file that may not be written is refused before anything is made.
        if (info.st_size > 0) {
            const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            if (fd < 0) return codeOfErrno(errno);
            ::close(fd);
        }
    }

    XmlObj* element = nullptr;
    const std::uint16_t rc = writeXml(nullptr, &element);
    const std::unique_ptr<XmlObj> owned(element);
    if (!element) return rc ? rc : ERR_NO_XML_DATA;
    if (rc) return rc;
    std::string text;
    if (element->toText(&text) != 0 || text.empty()) return ERR_NO_XML_TEXT;

    if (const int error = win::writeFileAtomic(path, text, mode)) return codeOfErrno(error);
    clearModified();
    untitled = 0;
    if (TreeRoot* app = treeRoot()) app->addRecentFile(targetSpec.name, targetSpec.path());
    return 0;
}

}  // namespace kolv
