// File specifications of the kit.
#include "platform/kit/types.h"

namespace kit {

// Splits and joins paths as plain text: fromPath() drops the separator it cuts at, and path() puts
// back "/".
std::string FileSpec::path() const {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

FileSpec FileSpec::fromPath(const std::string& path) {
    FileSpec f;
    const auto cut = path.find_last_of("/\\");
    if (cut == std::string::npos) {
        f.name = path;
    } else {
        // Keeps a leading separator, so that "/a" does not turn into the relative "a".
        f.dir = path.substr(0, cut == 0 ? 1 : cut);
        f.name = path.substr(cut + 1);
    }
    const auto dot = f.name.find_last_of('.');
    if (dot != std::string::npos) f.type = f.name.substr(dot + 1);
    return f;
}

}  // namespace kit
