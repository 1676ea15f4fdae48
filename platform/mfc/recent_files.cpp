// The recent-file list: moving entries, storing them in the settings store and showing them.
#include "platform/mfc/recent_files.h"

#include <cstdio>

#include "platform/ground/no_case.h"
#include "platform/mfc/menu.h"
#include "platform/win/settings_store.h"

namespace mfc {

// Keeps a fixed number of paths, newest first, moves them in memory, loads and stores them under
// one key of the settings store and turns them into menu items. The vector gets its length here
// and the methods below keep it, so an empty string marks a free place, and a place's index gives
// both its value name and its command id. add and remove change memory alone: writeList must
// follow to store a change, and updateMenu to show it.
RecentFileList::RecentFileList(uint32_t firstCommand, std::string section, std::string entryFormat, size_t size,
                               size_t displayLength)
    : entries_(size),
      firstCommand_(firstCommand),
      section_(std::move(section)),
      entryFormat_(std::move(entryFormat)),
      displayLength_(displayLength) {}

std::string RecentFileList::entryName(size_t index) const {
    // Names count from 1 and indexes from 0: index 0 with the format "File%d" gives "File1". A
    // name longer than 63 characters is cut.
    char name[64];
    std::snprintf(name, sizeof name, entryFormat_.c_str(), static_cast<int>(index + 1));
    return name;
}

void RecentFileList::add(const std::string& path) {
    if (entries_.empty() || path.empty()) return;
    // A path not yet listed takes the last place, so the oldest entry drops out. With a, b, c,
    // adding b gives b, a, c, while adding d gives d, a, b.
    size_t at = entries_.size() - 1;
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (ground::equalsNoCase(entries_[i], path)) {
            at = i;
            break;
        }
    }
    // Runs downwards so that each entry is copied before it is overwritten.
    for (size_t i = at; i > 0; --i) entries_[i] = entries_[i - 1];
    entries_[0] = path;
}

void RecentFileList::remove(size_t index) {
    if (index >= entries_.size()) return;
    for (size_t i = index; i + 1 < entries_.size(); ++i) entries_[i] = entries_[i + 1];
    entries_.back().clear();
}

void RecentFileList::readList(std::string_view appKey) {
    const std::string key = std::string(appKey) + "\\" + section_;
    for (size_t i = 0; i < entries_.size(); ++i) {
        entries_[i] = win::readStringValue(win::Hive::CurrentUser, key, entryName(i), 4096).value_or("");
    }
}

int RecentFileList::writeList(std::string_view appKey) const {
    win::RegKey key;
    if (const int error = win::RegKey::create(win::Hive::CurrentUser, std::string(appKey) + "\\" + section_, key))
        return error;
    int first = 0;
    for (size_t i = 0; i < entries_.size(); ++i) {
        // A failed value does not stop the loop; the remaining entries are still written, and the
        // first error is what the caller gets.
        const int error = key.setString(entryName(i), entries_[i]);
        if (error && !first) first = error;
    }
    return first;
}

std::string RecentFileList::displayName(size_t index) const {
    const std::string& path = entries_.at(index);
    const auto slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // The dots count towards the length: with a display length of 10, a name of 12 bytes keeps its
    // first 7 and gets "...". A length of 3 or less leaves only the dots.
    if (name.size() > displayLength_) name = name.substr(0, displayLength_ > 3 ? displayLength_ - 3 : 0) + "...";
    return name;
}

void RecentFileList::updateMenu(Menu& menu, const std::string& placeholder) const {
    const uint32_t last = firstCommand_ + static_cast<uint32_t>(entries_.size()) - 1;
    size_t at = menu.count();
    // Walks backwards so that a removal does not shift items still to be visited. The place ends
    // up at the lowest index removed, or stays at the menu's end if nothing matched.
    for (size_t i = menu.count(); i-- > 0;) {
        const MenuItem& item = menu.item(i);
        if (!item.popup && !item.separator && item.id >= firstCommand_ && item.id <= last) {
            menu.removeItem(i);
            at = i;
        }
    }
    std::vector<MenuItem> shown;
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].empty()) continue;
        MenuItem item;
        // The number counts the items shown, the id counts places: with the second of three
        // entries empty, the third shows as "&2" but keeps the first command plus 2.
        item.text = "&" + std::to_string(shown.size() + 1) + " " + displayName(i);
        item.id = firstCommand_ + static_cast<uint32_t>(i);
        shown.push_back(std::move(item));
    }
    if (shown.empty()) {
        MenuItem item;
        item.text = placeholder;
        // The placeholder carries an id of the range so that the next call finds and replaces it.
        item.id = firstCommand_;
        item.enabled = false;
        shown.push_back(std::move(item));
    }
    auto& items = menu.items();
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(shown.begin()),
                 std::make_move_iterator(shown.end()));
}

}  // namespace mfc
