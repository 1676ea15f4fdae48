// The jingle resampler: allpass doubling stages, low-pass filters and Lagrange output.
#include "dal/tevo/resampler.h"

#include <cmath>

namespace tevo {

namespace {

// The filter design's own value of pi.
constexpr double kPi = 3.14159264;
constexpr double kTwoPi = 6.28318528;
constexpr double kOutputScale = 0.996;

int stageCount(double sampleRate, double outRate) {
    if (sampleRate == outRate) return 1;
    if (sampleRate < 50000) return 32;
    if (sampleRate < 64000) return 16;
    if (sampleRate < 128000) return 8;
    return 4;
}

void setUp(ResamplerState& s, double sampleRate, double outRate) {
    s = ResamplerState{};
    s.stages = stageCount(sampleRate, outRate);
    designLowPass(s.topFilter.data(), kTopFilterTaps, 0.475 * outRate, s.stages * sampleRate);
    designLowPass(s.wideFilter.data(), kWideFilterTaps, 0.475 * outRate, 2 * sampleRate);
}

// The top-rate samples of one channel's input sample.
int doubleUp(ResamplerState& s, int channel, double x, bool wideFilter, double sampleRate, bool first,
             double* samples) {
    samples[0] = x;
    int count = 1;
    for (int k = 1; k <= kDoublingStages; ++k) {
        if (s.stages <= (1 << (k - 1))) break;
        double next[kMaxResampledOutputs];
        AllpassSection* branch = s.branches[channel][k - 1];
        for (int j = 0; j < count; ++j) {
            next[2 * j] = allpassStep(branch[1], kBranchB, samples[j]);
            next[2 * j + 1] = allpassStep(branch[0], kBranchA, samples[j]);
        }
        count *= 2;
        if (k == 1 && wideFilter)
            for (int j = 0; j < count; ++j)
                next[j] = firStep(s.wideLines[channel].data(), s.wideFilter.data(), kWideFilterTaps, next[j]);
        for (int j = 0; j < count; ++j) samples[j] = next[j];
        if (first && channel == 0) {
            if (k == 1 && wideFilter) s.delaySeconds = kWideFilterTaps / (4 * sampleRate) + 2 / sampleRate;
            if (k > 1) s.delaySeconds += 2 / ((1 << (k - 1)) * sampleRate);
        }
    }
    return count;
}

double lagrange(double f, double s0, double s1, double s2) {
    return kOutputScale * (0.5 * (f - 1) * (f - 2) * s0 - f * (f - 2) * s1 + 0.5 * f * (f - 1) * s2);
}

}  // namespace

double allpassStep(AllpassSection& s, const std::array<double, 3>& c, double x) {
    const double y = c[2] * x + c[1] * s.x[0] + c[0] * s.x[1] + s.x[2] - c[0] * s.y[0] - c[1] * s.y[1] - c[2] * s.y[2];
    s.x = {x, s.x[0], s.x[1]};
    s.y = {y, s.y[0], s.y[1]};
    return y;
}

void designLowPass(double* h, int n, double fc, double fs) {
    const int m = (n - 1) / 2;
    h[m] = 2 * fc / fs;
    for (int i = 1; i <= m; ++i) {
        const double window = 0.42 + 0.5 * std::cos(kPi * i / m) + 0.08 * std::cos(kTwoPi * i / m);
        h[m + i] = window * std::sin(h[m] * kPi * i) / (kPi * i);
        h[m - i] = h[m + i];
    }
    double sum = 0;
    for (int i = 0; i < n; ++i) sum += h[i];
    for (int i = 0; i < n; ++i) h[i] /= sum;
}

double firStep(double* line, const double* h, int n, double x) {
    double y = 0;
    for (int j = 0; j < n; ++j) y += line[j] * h[j];
    for (int j = 0; j + 1 < n; ++j) line[j] = line[j + 1];
    line[n - 1] = x;
    return y;
}

int resampleFrame(ResamplerState& s, double left, double right, double sampleRate, double outRate, bool twoChannels,
                  bool wideFilter, bool topFilter) {
    const bool first = s.reset;
    if (first) setUp(s, sampleRate, outRate);
    s.reset = false;
    if (sampleRate == outRate) {
        s.outL[0] = left;
        if (twoChannels) s.outR[0] = right;
        s.delayCount = 0;
        return 1;
    }
    const int channels = twoChannels ? 2 : 1;
    double top[2][kMaxResampledOutputs];
    const double inputs[2] = {left, right};
    int count = 0;
    for (int c = 0; c < channels; ++c) count = doubleUp(s, c, inputs[c], wideFilter, sampleRate, first, top[c]);
    if (topFilter) {
        for (int c = 0; c < channels; ++c)
            for (int j = 0; j < count; ++j)
                top[c][j] = firStep(s.topLines[c].data(), s.topFilter.data(), kTopFilterTaps, top[c][j]);
        if (first) s.delaySeconds += count * kTopFilterTaps / (2.0 * s.stages * sampleRate);
    }

    const double step = 1 / (s.stages * sampleRate);
    s.timeIn += 1 / sampleRate;
    int produced = 0;
    while (s.timeOut < s.timeIn - 2 * step && produced < kMaxResampledOutputs) {
        const double d = s.timeOut - (s.timeIn - 1 / sampleRate);
        const double p = s.stages * d * sampleRate;
        const int i = static_cast<int>(p);
        double f = p - i;
        if (f < 0) f += 1;
        for (int c = 0; c < channels; ++c) {
            double s0, s1, s2;
            if (d >= 0) {
                const int at = i < 0 ? 0 : (i > count - 3 ? count - 3 : i);
                s0 = top[c][at];
                s1 = top[c][at + 1];
                s2 = top[c][at + 2];
            } else if (d < -step) {
                s0 = s.last[c][1];
                s1 = s.last[c][2];
                s2 = top[c][0];
            } else {
                s0 = s.last[c][2];
                s1 = top[c][0];
                s2 = top[c][1];
            }
            (c == 0 ? s.outL : s.outR)[produced] = lagrange(f, s0, s1, s2);
        }
        s.timeOut += 1 / outRate;
        ++produced;
    }
    s.delayCount = static_cast<int>(s.delaySeconds * outRate);
    for (int c = 0; c < channels; ++c)
        for (int k = 0; k < 3; ++k) s.last[c][k] = top[c][count - 3 + k];
    return produced;
}

}  // namespace tevo
