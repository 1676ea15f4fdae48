// Creating, marking and emptying dov's temporary folder, by descriptors relative to the folder so
// that no link along the way is followed.
#include "dov/base/temp_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace dov {

namespace {

// Makes the temporary folder, writes a marker into it and later clears it out, with errno values
// as the error currency throughout. createTempFolderPart reports through its flag whether the
// folder is new, and markTempFolder is a separate call that the flag lets a caller decide on.
// emptyTempFolder looks for that marker before it hands the open folder to removeContents, which
// works down through subfolders by recursion. Names are resolved against the open descriptor, so
// renaming the folder midway does not redirect the removal.
constexpr char kMarkerText[] = "dov made this folder for its temporary files and empties it at every start.\n";

// Removes every entry of the folder (the marker too unless keepMarker). Returns 0 or the first
// errno value; goes on past failures.
int removeContents(int dirFd, bool keepMarker) {
    // closedir closes the descriptor the stream was built on, and dirFd is still needed for the
    // removals below, so the stream gets a duplicate.
    const int listFd = dup(dirFd);
    if (listFd < 0) return errno;
    DIR* dir = fdopendir(listFd);
    if (!dir) {
        const int error = errno;
        close(listFd);
        return error;
    }
    // Names are gathered before anything is removed, because deleting entries while readdir is
    // running can upset the listing.
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (keepMarker && name == kTempFolderMarker) continue;
        names.push_back(name);
    }
    closedir(dir);

    int first = 0;
    auto note = [&](int error) {
        if (error && !first) first = error;
    };
    for (const std::string& name : names) {
        struct stat st {};
        if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // An entry that vanished since the listing is already what the caller wants, so ENOENT
            // is no failure.
            if (errno != ENOENT) note(errno);
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            const int sub = openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                note(errno);
                continue;
            }
            // The marker's name has no special meaning in a subfolder: keeping such a file there
            // would make the AT_REMOVEDIR call fail on a folder that is not empty.
            note(removeContents(sub, false));
            close(sub);
            if (unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0) note(errno);
        } else if (unlinkat(dirFd, name.c_str(), 0) != 0) {
            note(errno);
        }
    }
    return first;
}

}  // namespace

int createTempFolderPart(const std::string& path, bool& created) {
    created = false;
    if (mkdir(path.c_str(), 0700) == 0) {
        created = true;
        return 0;
    }
    const int error = errno;
    struct stat st {};
    // stat follows links, so a link to a folder also gives 0 here, with created left false.
    if (error == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
    return error;
}

int markTempFolder(const std::string& path) {
    const int dirFd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) return errno;
    const int fd = openat(dirFd, kTempFolderMarker, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    int error = fd < 0 ? errno : 0;
    if (fd >= 0) {
        if (write(fd, kMarkerText, sizeof kMarkerText - 1) != static_cast<ssize_t>(sizeof kMarkerText - 1))
            error = errno ? errno : EIO;
        close(fd);
    }
    close(dirFd);
    return error;
}

TempFolderResult emptyTempFolder(const std::string& path, int* error) {
    if (error) *error = 0;
    const int dirFd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) {
        if (error) *error = errno;
        return TempFolderResult::NotFolder;
    }
    struct stat st {};
    // A link or folder bearing the marker's name does not count. NotMarked leaves *error at 0.
    if (fstatat(dirFd, kTempFolderMarker, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
        close(dirFd);
        return TempFolderResult::NotMarked;
    }
    const int failure = removeContents(dirFd, true);
    close(dirFd);
    if (error) *error = failure;
    return failure ? TempFolderResult::Failed : TempFolderResult::Emptied;
}

}  // namespace dov
