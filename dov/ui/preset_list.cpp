// The preset list.
#include "dov/ui/preset_list.h"

#include <cstring>
#include <vector>

#include "platform/win/paths.h"

namespace dov {

// Keeps preset titles sorted in a fixed number of slots. Fill passes each file name without its
// extension to addTitle, which inserts it in place, so the order of the folder listing does not
// matter.
CPresetFileList::CPresetFileList()
    : RecentFileList(ID_FILE_PRESET_FIRST, "Preset File List", "Preset%d", kPresetCount, 30) {}

void CPresetFileList::add(const std::string& title) { addTitle(title); }

bool CPresetFileList::addTitle(const std::string& title) {
    if (title.size() >= 260) return false;
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].empty() || std::strncmp(entries_[i].c_str(), title.c_str(), 260) > 0) {
            // Moves from the back so no entry is overwritten before it is copied: adding C to B, D
            // and an empty slot gives B, C, D.
            for (size_t j = entries_.size() - 1; j > i; --j) entries_[j] = entries_[j - 1];
            entries_[i] = title;
            return true;
        }
    }
    return true;
}

void CPresetFileList::Fill(const std::string& presetDirectory) {
    std::vector<std::string> names;
    if (win::listFiles(presetDirectory, "*.wini", names) != 0) return;
    for (const std::string& name : names) {
        const auto dot = name.rfind('.');
        addTitle(name.substr(0, dot));
    }
}

}  // namespace dov
