// A plot plug-in that exports its two functions only under their names with a leading underscore,
// as some compilers decorate them. It answers every message with 0.
#include <cstdint>

#include "kolv/export.h"
#include "kolv/plot_plugin.h"

namespace {

kolv::APPPluginInfo gInfo = {kolv::APP_INFO_WORD, "Kolvane tests", "Underscore Plot", "Exports decorated names only",
                             kolv::APP_INFO_WORD};

}  // namespace

// The symbol names are given as assembler labels: the C++ names stay unreserved.
KOLV_EXPORT std::int16_t decoratedMain(kolv::APPCallBlock* block) __asm__("_APPMain");
KOLV_EXPORT std::int16_t decoratedGetPluginInfo(kolv::APPPluginInfo** info,
                                                std::int32_t* size) __asm__("_APPGetPluginInfo");

std::int16_t decoratedMain(kolv::APPCallBlock* block) {
    if (block == nullptr) return 100;
    std::uint32_t code = 0;
    return block->services.getRequest(block, &code);
}

std::int16_t decoratedGetPluginInfo(kolv::APPPluginInfo** info, std::int32_t* size) {
    if (info == nullptr || size == nullptr) return 100;
    *info = &gInfo;
    *size = kolv::APP_PLUGIN_INFO_SIZE;
    return 0;
}
