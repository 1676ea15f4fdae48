// The preset list: the titles of the ".wini" files of the preset folder, kept sorted, shown in the
// File menu's "Presets" submenu (commands ID_FILE_PRESET_FIRST to ID_FILE_PRESET_LAST).
#pragma once

#include <string>

#include "dov/ui/resources.h"
#include "platform/mfc/recent_files.h"

namespace dov {

class CPresetFileList : public mfc::RecentFileList {
public:
    CPresetFileList();
    // Inserts a title before the first empty or greater entry (the bytes of at most 260
    // characters compared; an equal entry stays ahead), moving the rest down and dropping the
    // last; a title that belongs behind 16 full entries is not added. A title of 260 characters or
    // more is refused (false).
    void add(const std::string& title) override;
    bool addTitle(const std::string& title);
    // Adds the title of every "*.wini" file of the folder.
    void Fill(const std::string& presetDirectory);
};

}  // namespace dov
