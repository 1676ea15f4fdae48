// Setting values the application reads back: the ten recent-file values of section RecentFiles
// and the find window's POSITION text. A recent list read from any values holds at most ten
// distinct (without case) paths that each name a file, with their short names; a file added keeps
// that true. A position read back from its own text is the same rectangle.
//
// Input: the first byte chooses: even, the rest is up to eleven values separated by line feeds
// (ten stored, one added); odd, the rest is a POSITION text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "kolvane/framework/app/recent_files.h"
#include "kolvane/framework/app/window_position.h"
#include "platform/ground/no_case.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

void checkList(const kolv::RecentFiles& list) {
    for (int i = 0; i < kolv::kRecentFileCount; ++i) {
        const std::string& path = list.paths[static_cast<std::size_t>(i)];
        if (path.empty()) continue;
        check(kolv::isRecentFileValue(path));
        check(list.names[static_cast<std::size_t>(i)] == kolv::recentShortName(path));
        check(!list.names[static_cast<std::size_t>(i)].empty());
        for (int j = 0; j < i; ++j) check(!ground::equalsNoCase(list.paths[static_cast<std::size_t>(j)], path));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 1) {
        kit::Rect r;
        if (kolv::parseWindowPosition(rest, r)) {
            kit::Rect back;
            check(kolv::parseWindowPosition(kolv::formatWindowPosition(r), back));
            check(back == r);
        }
        return 0;
    }
    std::vector<std::string> values;
    std::size_t start = 0;
    while (values.size() < 11 && start <= rest.size()) {
        const std::size_t end = rest.find('\n', start);
        values.emplace_back(rest.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    kolv::RecentFiles list;
    kolv::loadRecentList(list, [&](int i) {
        return static_cast<std::size_t>(i) < values.size() ? values[static_cast<std::size_t>(i)] : std::string("none");
    });
    checkList(list);
    if (values.size() == 11) {
        const int before = list.count();
        const bool added = kolv::pushRecentFile(list, kolv::recentShortName(values[10]), values[10]);
        checkList(list);
        if (added) check(list.paths[0] == values[10] && list.count() == std::min(before + 1, kolv::kRecentFileCount));
    }
    return 0;
}
