// scatterview, the "XY Plot" plug-in: its record, its control ids and the entry points behind its
// two exports (also linked into its fuzz target).
#pragma once

#include <cstdint>

#include "kolv/plot_plugin.h"

namespace scatterview {

// A plain record: the host copies it byte for byte from the template to a new instance.
struct ScatterPrefs {
    std::int16_t marker;              // 1 once the defaults are filled in
    char simValueName[256];           // script reference of the X source item, at most 255 characters
    kolv::Handle xItem;               // the X source as resolved at plot set-up (0: none)
    double xMin;                      // left end of the x axis
    double xMax;                      // right end of the x axis
    std::int16_t numberOfPlotPoints;  // points of one pass
    std::int16_t symbol;              // symbol index
    std::int16_t lineStyle;           // line style index
};

inline constexpr std::uint32_t ID_GROUP = 164;
inline constexpr std::uint32_t ID_SOURCE_LABEL = 165;
inline constexpr std::uint32_t ID_SOURCE = 166;
inline constexpr std::uint32_t ID_BROWSE = 167;
inline constexpr std::uint32_t ID_POINTS_LABEL = 168;
inline constexpr std::uint32_t ID_POINTS = 169;
inline constexpr std::uint32_t ID_X_MIN_LABEL = 170;
inline constexpr std::uint32_t ID_X_MIN = 171;
inline constexpr std::uint32_t ID_X_MAX_LABEL = 172;
inline constexpr std::uint32_t ID_X_MAX = 173;
inline constexpr std::uint32_t ID_SYMBOL_LABEL = 174;
inline constexpr std::uint32_t ID_SYMBOL = 175;
inline constexpr std::uint32_t ID_LINE_LABEL = 176;
inline constexpr std::uint32_t ID_LINE = 177;

// APPMain: the message in the block, answered as the "XY Plot" plug-in.
std::int16_t appMain(kolv::APPCallBlock* block);
// APPGetPluginInfo: the static info record and its size.
std::int16_t pluginInfo(kolv::APPPluginInfo** info, std::int32_t* size);

}  // namespace scatterview
