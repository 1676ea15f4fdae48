// The list of recently opened files: ten short names and full paths, index 0 the newest, kept in
// the settings as File0 to File9 of section RecentFiles. Paths are compared without case, and both
// "/" and "\" separate folders in a stored value.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kolv {

inline constexpr int kRecentFileCount = 10;
// A stored path counts only up to this many characters; a longer one would name another file.
inline constexpr std::size_t kMaxRecentPathLength = 511;
inline constexpr const char* kRecentFilesSection = "RecentFiles";

struct RecentFiles {
    std::array<std::string, kRecentFileCount> names;  // file name without its folder
    std::array<std::string, kRecentFileCount> paths;  // empty: a free place

    int count() const;
    void clear();
};

// The text after the last "/" or "\" of a path, or the whole path without one.
std::string recentShortName(std::string_view path);

// Whether a stored value names a file: not empty, not "none", not ending in a separator and not
// longer than kMaxRecentPathLength.
bool isRecentFileValue(std::string_view value);

// The index of the path in the list, compared without case; -1 when it is not there.
int findRecentPath(const RecentFiles& list, std::string_view path);

// Fills the list from the values read for File0 to File9 in order: values that name no file and
// paths already listed are skipped; the others take the next free place.
void loadRecentList(RecentFiles& list, const std::function<std::string(int index)>& readValue);

// Puts a file at the front: the oldest entry drops out and the others move down by one. A path
// already listed keeps the order as it is. Returns whether the list changed; nothing changes for an
// empty name, an empty path or a path that isn't a recent-file value.
bool pushRecentFile(RecentFiles& list, const std::string& shortName, const std::string& path);

// The settings key of an index: "File%d".
std::string recentFileKey(int index);

}  // namespace kolv
