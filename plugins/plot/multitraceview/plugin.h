// multitraceview, the "ML Plot" plug-in: its record, its colour table, its control ids and the
// entry points behind its two exports (also linked into its fuzz target).
#pragma once

#include <array>
#include <cstdint>

#include "kolv/plot_plugin.h"

namespace multitraceview {

inline constexpr int LINE_COUNT = 3;

// A plain record: the host copies it byte for byte from the template to a new instance.
struct MultiTracePrefs {
    std::int16_t marker;                  // 1 once the defaults are filled in
    char simValue2Name[256];              // script reference of line 2's item, at most 255 characters
    char simValue3Name[256];              // the same for line 3
    kolv::Handle line2Item;               // line 2's item as resolved by the host (0: none)
    kolv::Handle line3Item;               // line 3's item (0: none)
    double xMin;                          // left end of the x axis
    double xMax;                          // right end of the x axis
    std::int16_t numberOfPlotPoints;      // points of one pass
    std::int16_t symbols[LINE_COUNT];     // symbol index of lines 1 to 3
    std::int16_t lineStyles[LINE_COUNT];  // line style index of lines 1 to 3
    std::int16_t lineColors[LINE_COUNT];  // index into TRACE_COLOURS of lines 1 to 3
};

struct TraceColour {
    const char* name;   // as stored in settings and listed
    std::uint32_t rgb;  // 0x00RRGGBB
};

inline constexpr std::array<TraceColour, 36> TRACE_COLOURS = {{
    {"aquamarine", 0x70DB93}, {"black", 0x000000},           {"blue", 0x0000FF},       {"brown", 0xA52A2A},
    {"coral", 0xFF7F00},      {"cornflower blue", 0x42426F}, {"cyan", 0x00FFFF},       {"dark green", 0x2F4F2F},
    {"dim gray", 0x545454},   {"firebrick", 0x8E2323},       {"gold", 0xCC7F32},       {"goldenrod", 0xDBDB70},
    {"gray", 0x7F7F7F},       {"green", 0x00FF00},           {"indian red", 0x4F2F2F}, {"khaki", 0x9F9F5F},
    {"light gray", 0xA8A8A8}, {"magenta", 0xFF00FF},         {"maroon", 0x8E236B},     {"navy", 0x23238E},
    {"orange", 0xCC3232},     {"orchid", 0xDB70DB},          {"pink", 0xBC8F8F},       {"pale green", 0x8FBC8F},
    {"red", 0xFF0000},        {"salmon", 0x6F4242},          {"sea green", 0x238E6B},  {"sienna", 0x8E6B23},
    {"sky blue", 0x3299CC},   {"spring green", 0x00FF7F},    {"tan", 0xDB9370},        {"thistle", 0xD8BFD8},
    {"turquoise", 0xADEAEA},  {"violet", 0x4F2F4F},          {"wheat", 0xD8D8BF},      {"yellow", 0xFFFF00},
}};

// The symbol names as this plug-in's lists show them (settings store the frame's names).
inline constexpr std::array<const char*, 6> SYMBOL_LABELS = {"None", "Dot", "Circle", "X", "Cross", "Square"};

inline constexpr std::uint32_t ID_GROUP = 164;
inline constexpr std::uint32_t ID_LINE_GROUPS[LINE_COUNT] = {165, 166, 167};
inline constexpr std::uint32_t ID_SOURCE_LABELS[2] = {168, 171};  // lines 2 and 3
inline constexpr std::uint32_t ID_SOURCES[2] = {169, 172};
inline constexpr std::uint32_t ID_BROWSES[2] = {170, 173};
inline constexpr std::uint32_t ID_POINTS_LABEL = 174;
inline constexpr std::uint32_t ID_POINTS = 175;
inline constexpr std::uint32_t ID_X_MIN_LABEL = 176;
inline constexpr std::uint32_t ID_X_MIN = 177;
inline constexpr std::uint32_t ID_X_MAX_LABEL = 178;
inline constexpr std::uint32_t ID_X_MAX = 179;
inline constexpr std::uint32_t ID_SYMBOL_LABELS[LINE_COUNT] = {180, 181, 182};
inline constexpr std::uint32_t ID_SYMBOLS[LINE_COUNT] = {183, 184, 185};
inline constexpr std::uint32_t ID_STYLE_LABELS[LINE_COUNT] = {186, 187, 188};
inline constexpr std::uint32_t ID_STYLES[LINE_COUNT] = {189, 190, 191};
inline constexpr std::uint32_t ID_COLOUR_LABELS[LINE_COUNT] = {192, 193, 194};
inline constexpr std::uint32_t ID_COLOURS[LINE_COUNT] = {195, 196, 197};

// APPMain: the message in the block, answered as the "ML Plot" plug-in.
std::int16_t appMain(kolv::APPCallBlock* block);
// APPGetPluginInfo: the static info record and its size.
std::int16_t pluginInfo(kolv::APPPluginInfo** info, std::int32_t* size);

}  // namespace multitraceview
