// logview, the "LogPlot" plug-in: its record, its control ids and the entry points behind its two
// exports (also linked into its fuzz target).
#pragma once

#include <array>
#include <cstdint>

#include "kolv/plot_plugin.h"

namespace logview {

// A plain record: the host copies it byte for byte from the template to a new instance.
struct LogPlotPrefs {
    std::int16_t marker;              // 1 once the defaults are filled in
    double xMin;                      // left end of the x axis
    double xMax;                      // right end of the x axis
    std::int16_t numberOfPlotPoints;  // points of one pass
    std::int16_t symbol;              // symbol index
    std::int16_t lineStyle;           // line style index
    std::int16_t xGrid;               // x grid wanted (kept, not applied)
    std::int16_t yGrid;               // y grid wanted (kept, not applied)
    std::int16_t xLn;                 // 1: logarithmic x axis
    std::int16_t yLn;                 // 1: logarithmic y axis
    std::int16_t logBase;             // index into LOG_BASE_NAMES
};

// The bases as stored and listed, and the plot-flag bits the host reads for each.
inline constexpr std::array<const char*, 3> LOG_BASE_NAMES = {"2", "e", "10"};
inline constexpr std::array<std::uint32_t, 3> LOG_BASE_FLAGS = {kolv::PLOT_LOG_BASE_2, kolv::PLOT_LOG_BASE_E,
                                                                kolv::PLOT_LOG_BASE_10};

inline constexpr std::uint32_t ID_GROUP = 164;
inline constexpr std::uint32_t ID_POINTS_LABEL = 165;
inline constexpr std::uint32_t ID_POINTS = 166;
inline constexpr std::uint32_t ID_X_MIN_LABEL = 167;
inline constexpr std::uint32_t ID_X_MIN = 168;
inline constexpr std::uint32_t ID_X_MAX_LABEL = 169;
inline constexpr std::uint32_t ID_X_MAX = 170;
inline constexpr std::uint32_t ID_SYMBOL_LABEL = 171;
inline constexpr std::uint32_t ID_SYMBOL = 172;
inline constexpr std::uint32_t ID_LINE_LABEL = 173;
inline constexpr std::uint32_t ID_LINE = 174;
inline constexpr std::uint32_t ID_X_GRID = 175;
inline constexpr std::uint32_t ID_Y_GRID = 176;
inline constexpr std::uint32_t ID_X_LOG = 177;
inline constexpr std::uint32_t ID_Y_LOG = 178;
inline constexpr std::uint32_t ID_BASE_LABEL = 179;
inline constexpr std::uint32_t ID_BASE = 180;

// APPMain: the message in the block, answered as the "LogPlot" plug-in.
std::int16_t appMain(kolv::APPCallBlock* block);
// APPGetPluginInfo: the static info record and its size.
std::int16_t pluginInfo(kolv::APPPluginInfo** info, std::int32_t* size);

}  // namespace logview
