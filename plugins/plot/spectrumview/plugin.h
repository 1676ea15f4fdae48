// spectrumview's entry points behind its two exports, also linked into its fuzz target.
#pragma once

#include <cstdint>

#include "kolv/plot_plugin.h"

namespace spectrumview {

// APPMain: the message in the block, answered as the "FFT Plot" plug-in.
std::int16_t appMain(kolv::APPCallBlock* block);
// APPGetPluginInfo: the static info record and its size.
std::int16_t pluginInfo(kolv::APPPluginInfo** info, std::int32_t* size);

}  // namespace spectrumview
