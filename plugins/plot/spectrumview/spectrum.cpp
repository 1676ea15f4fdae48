// The spectrum computation: bit-reversed ordering, butterflies, magnitudes and scaling.
#include "plugins/plot/spectrumview/spectrum.h"

#include <cmath>
#include <memory>
#include <new>
#include <numbers>
#include <utility>

namespace spectrumview {

// Turns a pass of samples into plot points: bit-reversed ordering, butterfly passes, then
// magnitudes scaled into the range. The work is done in separate arrays and the record is written
// only at the end, so an error answer leaves it as it was. Only the first M values, M being the
// largest power of two in N, enter the transform.
int largestPowerOfTwo(int n) {
    if (n < 1) return 0;
    // Comparing with n / 2 before doubling avoids overflow; n = 600 gives 512.
    int m = 1;
    while (m <= n / 2) m *= 2;
    return m;
}

std::int16_t computeSpectrum(SpectrumPrefs& prefs, const std::optional<PlotRange>& range) {
    const int n = prefs.numberOfPlotPoints;
    if (n < 2 || n > MAX_POINTS) return kolv::APP_INVALID_PARAMETER;
    const std::size_t workSize = 2 * static_cast<std::size_t>(n) + 2;
    std::unique_ptr<double[]> re(new (std::nothrow) double[workSize]);
    std::unique_ptr<double[]> im(new (std::nothrow) double[workSize]);
    if (!re || !im) return kolv::APP_OUT_OF_MEMORY;
    const int m = largestPowerOfTwo(n);
    for (int i = 0; i < n; ++i) {
        re[i] = prefs.samples[i];
        im[i] = 0.0;
    }

    // Bit-reversed order; the imaginary parts are all zero here.
    int j = 0;
    // j counts with its bits reversed: for m = 8 it runs 4, 2, 6, 1, 5, 3, 7.
    for (int i = 1; i < m; ++i) {
        int k = m / 2;
        while (k > 0 && j + k > m - 1) k /= 2;
        if (k == 0) break;
        j = j % k + k;
        // Swapping only when j > i keeps a pair from being swapped back.
        if (j > i) std::swap(re[i], re[j]);
    }

    for (int le = 1; le < m; le *= 2) {
        for (int step = 1; step <= le; ++step) {
            const double angle = (step - 1) * -std::numbers::pi / le;
            const double ur = std::cos(angle);
            const double ui = std::sin(angle);
            for (int i = step - 1; i < m; i += 2 * le) {
                const int ip = i + le;
                const double tr = ur * re[ip] - ui * im[ip];
                const double ti = ur * im[ip] + ui * re[ip];
                // The entries at ip are written first because they need the old values at i.
                re[ip] = re[i] - tr;
                im[ip] = im[i] - ti;
                re[i] += tr;
                im[i] += ti;
            }
        }
    }

    double largest = 0.0;
    for (int i = 0; i < m; ++i) {
        re[i] /= m;
        im[i] /= m;
        // The magnitudes go into re, which is no longer needed.
        re[i] = std::hypot(re[i], im[i]);
        if (re[i] > largest) largest = re[i];
    }

    double xMin = 0.0, yMin = 0.0, xStep = 1.0, yScale = 1.0;
    if (range) {
        xMin = range->xMin;
        yMin = range->yMin;
        // n is at least 2 here, so m / 2 is at least 1.
        xStep = (range->xMax - range->xMin) / (m / 2);
        // A pass of zeros has no largest magnitude to scale by: it lies at yMin.
        if (largest > 0.0) yScale = (range->yMax - range->yMin) / (largest * 1.05);
    }
    for (int i = 0; i < m; ++i) {
        prefs.points[i].x = i * xStep + xMin;
        prefs.points[i].y = yScale * re[i] + yMin;
    }
    for (int i = m; i < n; ++i) prefs.points[i].y = 0.0;
    prefs.spectrumValid = 1;
    return kolv::APP_OK;
}

}  // namespace spectrumview
