// The recent-file list: reading stored values, adding a file at the front.
#include "kolvane/framework/app/recent_files.h"

#include <cstdio>

#include "platform/ground/no_case.h"

namespace kolv {

int RecentFiles::count() const {
    int n = 0;
    for (const std::string& p : paths)
        if (!p.empty()) ++n;
    return n;
}

void RecentFiles::clear() {
    for (std::string& n : names) n.clear();
    for (std::string& p : paths) p.clear();
}

std::string recentShortName(std::string_view path) {
    // With "C:\old\eq.kolv" the cut falls on the second backslash and "eq.kolv" remains; a path
    // ending in a separator gives an empty name.
    const auto cut = path.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

bool isRecentFileValue(std::string_view value) {
    // The empty test must come first, because back() on an empty view is undefined. A length of
    // 511 still passes, 512 doesn't.
    if (value.empty() || value == "none" || value.size() > kMaxRecentPathLength) return false;
    const char last = value.back();
    return last != '/' && last != '\\';
}

int findRecentPath(const RecentFiles& list, std::string_view path) {
    for (int i = 0; i < kRecentFileCount; ++i)
        if (!list.paths[i].empty() && ground::equalsNoCase(list.paths[i], path)) return i;
    return -1;
}

void loadRecentList(RecentFiles& list, const std::function<std::string(int index)>& readValue) {
    list.clear();
    int next = 0;
    for (int i = 0; i < kRecentFileCount && readValue; ++i) {
        const std::string value = readValue(i);
        // Values arrive newest first, so of two equal paths the newer place wins. As next advances
        // only for accepted values, the list has no gaps.
        if (!isRecentFileValue(value) || findRecentPath(list, value) >= 0) continue;
        list.names[next] = recentShortName(value);
        list.paths[next] = value;
        ++next;
    }
}

bool pushRecentFile(RecentFiles& list, const std::string& shortName, const std::string& path) {
    if (shortName.empty() || !isRecentFileValue(path)) return false;
    if (findRecentPath(list, path) >= 0) return false;
    // Runs from the oldest place down, so each entry is moved on before its place is overwritten:
    // 8 goes to 9, finally 0 to 1.
    for (int i = kRecentFileCount - 1; i > 0; --i) {
        list.names[i] = std::move(list.names[i - 1]);
        list.paths[i] = std::move(list.paths[i - 1]);
    }
    list.names[0] = shortName;
    list.paths[0] = path;
    return true;
}

std::string recentFileKey(int index) {
    // Fits any int: 4 letters, up to 11 characters for the number and the terminating null make
    // 16.
    char key[16];
    std::snprintf(key, sizeof key, "File%d", index);
    return key;
}

}  // namespace kolv
