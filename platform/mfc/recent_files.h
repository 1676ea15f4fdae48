// The recent-file list: a fixed number of entries, newest first, kept as text values of one key of
// the settings store ("<entry format>" numbered from 1), and shown as menu items whose command ids
// follow one another from the first.
#pragma once

// dov's GUI-free layers (its model, base and equaliser) are built with KOLV_NO_GUI.
#ifdef KOLV_NO_GUI
#error "a layer built without the GUI includes a header of dov's MFC-shaped layer"
#endif

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mfc {

class Menu;

class RecentFileList {
public:
    // section names the subkey of the application's key; entryFormat holds one "%d".
    RecentFileList(uint32_t firstCommand, std::string section, std::string entryFormat, size_t size,
                   size_t displayLength);
    virtual ~RecentFileList() = default;

    // Puts the path first; an entry equal to it (without case) moves up, the last drops off.
    virtual void add(const std::string& path);
    void remove(size_t index);

    size_t size() const { return entries_.size(); }
    const std::string& operator[](size_t index) const { return entries_.at(index); }
    uint32_t firstCommand() const { return firstCommand_; }
    const std::string& section() const { return section_; }
    // The entry's value name ("File1"...).
    std::string entryName(size_t index) const;

    // Reads the entries from appKey\section of HKEY_CURRENT_USER; missing or unusable values read
    // as empty entries.
    void readList(std::string_view appKey);
    // Writes every entry (empty ones as empty texts). Returns 0 or the first errno value.
    int writeList(std::string_view appKey) const;

    // Fills the menu in place of its items whose ids lie in the list's range: one item per
    // non-empty entry, numbered "&1 name", or the placeholder, greyed, when the list is empty.
    void updateMenu(Menu& menu, const std::string& placeholder) const;
    // The text an entry shows: its file name, cut to the display length.
    std::string displayName(size_t index) const;

protected:
    std::vector<std::string> entries_;  // "" for an empty place

private:
    uint32_t firstCommand_;
    std::string section_;
    std::string entryFormat_;
    size_t displayLength_;
};

}  // namespace mfc
