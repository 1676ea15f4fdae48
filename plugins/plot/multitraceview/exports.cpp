// The two exports of multitraceview.so.
#define KOLV_PLOT_PLUGIN_EXPORTS
#include "kolv/plot_plugin.h"
#include "plugins/plot/multitraceview/plugin.h"

// Hands the host's two calls on to the multitraceview namespace and returns the answers unchanged.
std::int16_t APPMain(kolv::APPCallBlock* block) { return multitraceview::appMain(block); }

std::int16_t APPGetPluginInfo(kolv::APPPluginInfo** info, std::int32_t* size) {
    return multitraceview::pluginInfo(info, size);
}
