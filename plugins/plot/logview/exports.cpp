// The two exports of logview.so.
#define KOLV_PLOT_PLUGIN_EXPORTS
#include "kolv/plot_plugin.h"
#include "plugins/plot/logview/plugin.h"

// Hands the host's two calls on to the logview namespace and returns the answers unchanged.
std::int16_t APPMain(kolv::APPCallBlock* block) { return logview::appMain(block); }

std::int16_t APPGetPluginInfo(kolv::APPPluginInfo** info, std::int32_t* size) {
    return logview::pluginInfo(info, size);
}
