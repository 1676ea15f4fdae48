// PluginSettingList: a plot plug-in instance's settings, unique keys (exact comparison) with
// optional values, in the order they were first set.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kolv {

class PluginSettingList {
public:
    struct Pair {
        std::string key;
        std::optional<std::string> value;  // none after an empty value
    };

    // An empty key is ignored; an empty value keeps the key without a value.
    void set(const std::string& key, const std::string& value);
    const Pair* find(const std::string& key) const;
    const Pair* at(std::int32_t index) const;
    std::int32_t count() const { return static_cast<std::int32_t>(pairs_.size()); }
    void clear() { pairs_.clear(); }
    const std::vector<Pair>& pairs() const { return pairs_; }

private:
    std::vector<Pair> pairs_;
};

}  // namespace kolv
