// The two exports of spectrumview.so.
#define KOLV_PLOT_PLUGIN_EXPORTS
#include "kolv/plot_plugin.h"
#include "plugins/plot/spectrumview/plugin.h"

// Forwards the plug-in's two exported entry points unchanged to spectrumview's appMain and
// pluginInfo, which do the work.
std::int16_t APPMain(kolv::APPCallBlock* block) { return spectrumview::appMain(block); }

std::int16_t APPGetPluginInfo(kolv::APPPluginInfo** info, std::int32_t* size) {
    return spectrumview::pluginInfo(info, size);
}
