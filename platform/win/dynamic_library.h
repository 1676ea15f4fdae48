// A shared object loaded at run time (dlopen with RTLD_NOW | RTLD_LOCAL), closed when the object goes.
#pragma once

#include <string>
#include <string_view>

namespace win {

class DynamicLibrary {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary() { unload(); }
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // Loads the file (a name without "/" is searched as the system searches). Returns 0, ENOENT for a
    // missing file or ENOEXEC for one that cannot be loaded; the loader's text becomes the thread's
    // last error message (see last_error.h).
    int load(const std::string& path);
    void unload();
    bool isLoaded() const { return handle_ != nullptr; }
    const std::string& path() const { return path_; }

    // The address of an export: by its plain name, then with a leading "_". Null when neither
    // exists (the loader's text becomes the last error message).
    void* symbol(std::string_view name) const;
    // The address of an export of exactly this name.
    void* exactSymbol(std::string_view name) const;

    template <typename Function>
    Function function(std::string_view name) const {
        return reinterpret_cast<Function>(symbol(name));
    }

private:
    void* handle_ = nullptr;
    std::string path_;
};

}  // namespace win
