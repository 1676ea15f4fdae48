// The two exports of scatterview.so.
#define KOLV_PLOT_PLUGIN_EXPORTS
#include "kolv/plot_plugin.h"
#include "plugins/plot/scatterview/plugin.h"

// Both exports pass their arguments and answers through unchanged; the scatterview namespace does
// the actual message handling.
std::int16_t APPMain(kolv::APPCallBlock* block) { return scatterview::appMain(block); }

std::int16_t APPGetPluginInfo(kolv::APPPluginInfo** info, std::int32_t* size) {
    return scatterview::pluginInfo(info, size);
}
