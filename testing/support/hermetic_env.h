// For tests: moves every root the stand-ins read (home, XDG folders, both registry hives, the
// Windows folder, the runtime folder) into a fresh temporary folder for the object's lifetime, and
// puts the environment back and removes the folder afterwards.
#pragma once

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kolvtest {

class HermeticEnvironment {
public:
    HermeticEnvironment() {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/kolv-test-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            throw std::filesystem::filesystem_error("mkdtemp", std::error_code(errno, std::generic_category()));
        }
        root_ = pattern;
        move("HOME", "home");
        move("XDG_CONFIG_HOME", "home/.config");
        move("XDG_DATA_HOME", "home/.local/share");
        move("XDG_CACHE_HOME", "home/.cache");
        move("XDG_RUNTIME_DIR", "run");
        move("KOLV_HKCU_DIR", "hkcu");
        move("KOLV_HKLM_DIR", "hklm");
        move("KOLV_WINDOWS_DIR", "windows");
        unset("KOLV_OPENER");
        chmod(path("run").c_str(), 0700);
    }

    ~HermeticEnvironment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) {
                setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                unsetenv(it->first.c_str());
            }
        }
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    HermeticEnvironment(const HermeticEnvironment&) = delete;
    HermeticEnvironment& operator=(const HermeticEnvironment&) = delete;

    const std::string& root() const { return root_; }
    std::string path(const std::string& relative) const { return root_ + "/" + relative; }

    // Sets a variable for the object's lifetime.
    void set(const std::string& name, const std::string& value) {
        save(name);
        setenv(name.c_str(), value.c_str(), 1);
    }
    void unset(const std::string& name) {
        save(name);
        unsetenv(name.c_str());
    }

private:
    void save(const std::string& name) {
        const char* old = getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    void move(const std::string& name, const std::string& relative) {
        std::filesystem::create_directories(path(relative));
        set(name, path(relative));
    }

    std::string root_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace kolvtest
