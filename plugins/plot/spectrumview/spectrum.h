// The amplitude spectrum of one pass: a radix-2 transform over the largest power of two of the
// collected values, scaled into the plot's range.
#pragma once

#include <cstdint>
#include <optional>

#include "plugins/plot/spectrumview/spectrum_prefs.h"

namespace spectrumview {

// The plot range the spectrum is scaled into.
struct PlotRange {
    double xMin, yMin, xMax, yMax;
};

// The largest power of two not above n; 0 for n below 1.
int largestPowerOfTwo(int n);

// Computes the spectrum of samples[0 … N − 1] into points (x and y) and sets spectrumValid. With
// a range, point i lies at xMin + i·(xMax − xMin)/(M/2) and the largest magnitude at 1/1.05 of the
// y range above yMin; without one, in plain units (x the bin, y the magnitude). A pass of zeros
// lies at yMin. Answers 0; 100 for fewer than 2 values (record unchanged); 101 when the work
// arrays cannot be had (record unchanged).
std::int16_t computeSpectrum(SpectrumPrefs& prefs, const std::optional<PlotRange>& range);

}  // namespace spectrumview
