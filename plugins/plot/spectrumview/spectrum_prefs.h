// spectrumview's instance record, kept in the host's memory block, and its limits and control ids.
#pragma once

#include <cstdint>

#include "kolv/plot_plugin.h"

namespace spectrumview {

// Values of one pass the record can hold, and so the largest point count.
inline constexpr int MAX_POINTS = 2048;

// A plain record: the host copies it byte for byte from the template to a new instance.
struct SpectrumPrefs {
    std::int16_t marker;                 // 1 once the defaults are filled in
    double samplingFreq;                 // hertz; positive and finite
    std::int16_t numberOfPlotPoints;     // N, values of one pass: 1 to 2048 (0 from a document without it)
    std::int16_t showNormalPlot;         // 1: the item's own plot is drawn too
    std::int16_t symbol;                 // symbol index of the spectrum points
    std::int16_t spectrumValid;          // 1 once a spectrum was computed
    std::int32_t sampleCount;            // values collected in the present pass
    kolv::PlotPoint points[MAX_POINTS];  // the spectrum as drawn
    double samples[MAX_POINTS];          // the collected values
};

inline constexpr double DEFAULT_SAMPLING_FREQ = 1000.0;
inline constexpr std::int16_t DEFAULT_POINTS = 512;
inline constexpr std::uint32_t SPECTRUM_COLOR = 0x0000FF;  // blue

// Controls of the settings page.
inline constexpr std::uint32_t ID_GROUP = 161;
inline constexpr std::uint32_t ID_POINTS_LABEL = 162;
inline constexpr std::uint32_t ID_POINTS = 163;
inline constexpr std::uint32_t ID_FREQ_LABEL = 164;  // also the "Hz" label
inline constexpr std::uint32_t ID_FREQ = 165;
inline constexpr std::uint32_t ID_SYMBOL_LABEL = 167;
inline constexpr std::uint32_t ID_SYMBOL = 168;
inline constexpr std::uint32_t ID_SHOW_NORMAL = 169;

}  // namespace spectrumview
