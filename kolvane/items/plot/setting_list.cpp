// The setting list of a plot plug-in instance.
#include "kolvane/items/plot/setting_list.h"

namespace kolv {

// Linear scans over one vector serve both lookups by key and by position; set searches before it
// appends, which keeps keys unique.
void PluginSettingList::set(const std::string& key, const std::string& value) {
    if (key.empty()) return;
    std::optional<std::string> stored;
    if (!value.empty()) stored = value;
    for (Pair& p : pairs_) {
        if (p.key == key) {
            // Overwriting in place keeps the pair's index, so setting A, B, then A again leaves A
            // at 0.
            p.value = std::move(stored);
            return;
        }
    }
    pairs_.push_back(Pair{key, std::move(stored)});
}

// The pointer goes into the vector: a later set that appends, or clear, can invalidate it.
const PluginSettingList::Pair* PluginSettingList::find(const std::string& key) const {
    for (const Pair& p : pairs_)
        if (p.key == key) return &p;
    return nullptr;
}

const PluginSettingList::Pair* PluginSettingList::at(std::int32_t index) const {
    // With two pairs, 0 and 1 pass while -1 and 2 give null.
    if (index < 0 || index >= count()) return nullptr;
    return &pairs_[static_cast<std::size_t>(index)];
}

}  // namespace kolv
