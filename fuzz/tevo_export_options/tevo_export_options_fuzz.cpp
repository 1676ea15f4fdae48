// Any bytes as the option text and the ini-set list of a tevo.dal export item (split at the first
// line end): the options and names they give, and the selection of an item with init values by
// those names at every priority.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "dal/tevo/frame.h"
#include "dal/tevo/ini_export.h"
#include "wini/wini.h"

namespace {

wini::WiniSymbol* gSymbol = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tevo::resetLibraryState();
    wini::WiniItem item;
    item.name = "gain";
    item.moduleName = "PEQ";
    item.toField = 0x80120212;
    item.fromField = 0x10034;
    item.initValues = {{"default", 0}, {"factory", 3}, {"Night Mode", 9}};
    gSymbol = wini::winiDefineSymbol(1, 9, item);
    if (!gSymbol) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\n');
    const std::string options = input.substr(0, split);
    const std::string names = split == std::string::npos ? std::string() : input.substr(split + 1);

    tevo::ExportOptions parsed;
    if (tevo::parseExportOptions(options.c_str(), &parsed) && parsed.scope == tevo::ExportScope::Selected) {
        // The selected path lies between braces of the option text.
        if (options.find("{" + parsed.selected + "}") == std::string::npos) std::abort();
    }
    std::vector<std::string> list;
    if (tevo::parseIniSetNames(names.c_str(), &list)) {
        if (list.empty() || list.size() > tevo::kMaxIniSetNames) std::abort();
        for (const std::string& name : list)
            if (name.empty()) std::abort();
        for (int priority = 0; priority < 10; ++priority) tevo::iniSetSelected(*gSymbol, priority, list);
    }
    return 0;
}
