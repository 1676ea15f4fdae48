// Run-time loading of shared objects.
#include "platform/win/dynamic_library.h"

#include <dlfcn.h>

#include <cerrno>
#include <utility>

#include "platform/win/last_error.h"
#include "platform/win/paths.h"

namespace win {

// Owns one dlopen handle and looks up symbols in it. Moves empty the source's handle, so it is
// closed once, and load drops the old library before it opens the next, so a failed load leaves
// the object empty.
DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), path_(std::move(other.path_)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    if (this != &other) {
        unload();
        handle_ = std::exchange(other.handle_, nullptr);
        path_ = std::move(other.path_);
    }
    return *this;
}

int DynamicLibrary::load(const std::string& path) {
    unload();
    // Clears any older loader error, so the text read below belongs to this dlopen.
    dlerror();
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* text = dlerror();
        // A bare name is found by the loader's own search, so there is no path to test for
        // existence.
        const bool searched = path.find('/') == std::string::npos;
        const int code = !searched && !pathExists(path) ? ENOENT : ENOEXEC;
        setLastError(code, text ? text : "");
        return code;
    }
    path_ = path;
    return 0;
}

void DynamicLibrary::unload() {
    if (handle_) {
        dlclose(handle_);
        handle_ = nullptr;
    }
    path_.clear();
}

void* DynamicLibrary::exactSymbol(std::string_view name) const {
    if (!handle_) {
        setLastError(EBADF);
        return nullptr;
    }
    dlerror();
    // dlsym needs a terminated string, which a string_view does not promise.
    const std::string exact(name);
    void* address = dlsym(handle_, exact.c_str());
    if (!address) {
        const char* text = dlerror();
        setLastError(ENOENT, text ? text : "undefined symbol: " + exact);
    }
    return address;
}

void* DynamicLibrary::symbol(std::string_view name) const {
    if (void* address = exactSymbol(name)) {
        return address;
    }
    // Without a handle the EBADF already recorded stands, and no second lookup is made.
    return handle_ ? exactSymbol("_" + std::string(name)) : nullptr;
}

}  // namespace win
