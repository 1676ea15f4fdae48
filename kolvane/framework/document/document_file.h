// The file side of documents: the current folder while a document is read or written, and
// symbolic links, which stand for the desktop's shortcuts: a document opened or saved through a
// link is the file the link points at.
#pragma once

#include <string>

namespace kolv {

// The process's current folder; empty when it cannot be told.
std::string currentDirectory();

// Makes a folder current for its lifetime and restores the previous one afterwards (on every
// path). An empty folder changes nothing.
class CurrentDirectoryScope {
public:
    explicit CurrentDirectoryScope(const std::string& directory);
    ~CurrentDirectoryScope();
    CurrentDirectoryScope(const CurrentDirectoryScope&) = delete;
    CurrentDirectoryScope& operator=(const CurrentDirectoryScope&) = delete;
    // Whether the scope changed the current folder (and changes it back when it ends).
    bool changed() const { return changed_; }

private:
    std::string saved_;
    bool changed_ = false;
};

// The file a path names: the target of a symbolic link (followed to the end), else the path.
std::string followLink(const std::string& path);

// The document of the application that has the file with this device and inode open; null when
// none has (documents without a file are never found).
class Document;
Document* findDocumentOfFile(unsigned long long device, unsigned long long inode);

// The target of a shortcut: true and the file the link at shortcutPath points at, when it is a
// symbolic link whose target exists.
bool resolveShortcut(const std::string& shortcutPath, std::string& target);

}  // namespace kolv
