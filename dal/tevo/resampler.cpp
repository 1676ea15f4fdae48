// The jingle resampler: allpass doubling stages, low-pass filters and Lagrange output. The work is
// done on blocks of frames, on pairs of lanes at once, and the top filter runs only for the
// samples the interpolation reads; every output is the same sum of the same products in the same
// order as one frame at a time through plain filters would give.
#include "dal/tevo/resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tevo {

namespace {

// The filter design's own value of pi.
constexpr double kPi = 3.14159264;
constexpr double kTwoPi = 6.28318528;
constexpr double kOutputScale = 0.996;
constexpr int kBlockFrames = 256;
constexpr std::size_t kLineRoom = 4096;
// The top line keeps the filter's window and the previous frame's last samples before it.
constexpr std::size_t kTopLineKeep = kTopFilterTaps + 3;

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
    for (int c = 0; c < 2; ++c) {
        s.wideLines[c].reset(kWideFilterTaps, kLineRoom);
        s.topLines[c].reset(kTopLineKeep, kLineRoom);
    }
}

// Doubles worked on side by side, two (the plain instruction set) or four (AVX) at a time; each
// lane's arithmetic is that of a plain double. The kernels below are built for both, and the
// faster one the processor has is chosen at run time; both give the same doubles.
using Pair = double __attribute__((vector_size(16)));
using Quad = double __attribute__((vector_size(32)));

template <typename V>
constexpr int kLanes = sizeof(V) / sizeof(double);

// Lane helpers fill a vector through a reference: a vector passed by value would take another
// calling convention with AVX than without.
template <typename V>
[[gnu::always_inline]] inline void loadLanes(V& v, const double* p) {
    std::memcpy(&v, p, sizeof v);
}

template <typename V>
[[gnu::always_inline]] inline void splatLanes(V& v, double d) {
    double lanes[kLanes<V>];
    std::fill_n(lanes, kLanes<V>, d);
    loadLanes(v, lanes);
}

// Runs count samples of each channel through one doubling stage: in[j] gives out[2j] through
// branch B and out[2j + 1] through branch A. The right channel's input is silence when inRight is
// null. The four sections are four lanes: left B, left A, right B, right A.
template <typename V>
[[gnu::always_inline]] inline void runStageBody(StageLanes& m, const double* inLeft, const double* inRight, int count,
                                                double* outLeft, double* outRight) {
    constexpr int W = kLanes<V>, N = 4 / W;
    const double b[3] = {kBranchB[0], kBranchB[1], kBranchB[2]}, a[3] = {kBranchA[0], kBranchA[1], kBranchA[2]};
    double cs[3][4];
    for (int t = 0; t < 3; ++t) cs[t][0] = cs[t][2] = b[t], cs[t][1] = cs[t][3] = a[t];
    V c0[N], c1[N], c2[N], x0[N], x1[N], x2[N], y0[N], y1[N], y2[N];
    for (int v = 0; v < N; ++v) {
        loadLanes(c0[v], cs[0] + v * W), loadLanes(c1[v], cs[1] + v * W), loadLanes(c2[v], cs[2] + v * W);
        loadLanes(x0[v], m.x[0] + v * W), loadLanes(x1[v], m.x[1] + v * W), loadLanes(x2[v], m.x[2] + v * W);
        loadLanes(y0[v], m.y[0] + v * W), loadLanes(y1[v], m.y[1] + v * W), loadLanes(y2[v], m.y[2] + v * W);
    }
    for (int j = 0; j < count; ++j) {
        const double right = inRight ? inRight[j] : 0.0;
        const double in[4] = {inLeft[j], inLeft[j], right, right};
        double out[4];
#pragma GCC unroll 2
        for (int v = 0; v < N; ++v) {
            V x;
            loadLanes(x, in + v * W);
            const V y = c2[v] * x + c1[v] * x0[v] + c0[v] * x1[v] + x2[v] - c0[v] * y0[v] - c1[v] * y1[v] - c2[v] * y2[v];
            x2[v] = x1[v], x1[v] = x0[v], x0[v] = x;
            y2[v] = y1[v], y1[v] = y0[v], y0[v] = y;
            std::memcpy(out + v * W, &y, sizeof y);
        }
        outLeft[2 * j] = out[0], outLeft[2 * j + 1] = out[1];
        outRight[2 * j] = out[2], outRight[2 * j + 1] = out[3];
    }
    for (int v = 0; v < N; ++v) {
        std::memcpy(m.x[0] + v * W, &x0[v], sizeof(V)), std::memcpy(m.x[1] + v * W, &x1[v], sizeof(V));
        std::memcpy(m.x[2] + v * W, &x2[v], sizeof(V)), std::memcpy(m.y[0] + v * W, &y0[v], sizeof(V));
        std::memcpy(m.y[1] + v * W, &y1[v], sizeof(V)), std::memcpy(m.y[2] + v * W, &y2[v], sizeof(V));
    }
}

// y[i] = the n-tap FIR over x[i] .. x[i + n - 1] for i below count, each summed from tap 0 up as
// firStep does; sixteen outputs are summed side by side.
template <typename V>
[[gnu::always_inline]] inline void firBlockBody(const double* x, const double* h, int n, int count, double* y) {
    constexpr int W = kLanes<V>, N = 16 / W;
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        V acc[N] = {};
        for (int k = 0; k < n; ++k) {
            V hk;
            splatLanes(hk, h[k]);
#pragma GCC unroll 16
            for (int v = 0; v < N; ++v) {
                V window;
                loadLanes(window, x + i + k + v * W);
                acc[v] = acc[v] + window * hk;
            }
        }
        std::memcpy(y + i, acc, sizeof acc);
    }
    for (; i < count; ++i) {
        double sum = 0;
        for (int k = 0; k < n; ++k) sum += x[i + k] * h[k];
        y[i] = sum;
    }
}

// The three samples from `at` on (per channel), each through the top filter over the samples
// before it.
template <typename V>
[[gnu::always_inline]] inline void filterThreeBody(const double* const* at, int channels, const double* h,
                                                   double (*v)[3]) {
    constexpr int W = kLanes<V>, N = 4 / W;
    V acc[2][N] = {};
    for (int k = 0; k < kTopFilterTaps; ++k) {
        V hk;
        splatLanes(hk, h[k]);
        for (int c = 0; c < channels; ++c)
#pragma GCC unroll 4
            for (int u = 0; u < N; ++u) {
                V window;
                loadLanes(window, at[c] - kTopFilterTaps + k + u * W);
                acc[c][u] = acc[c][u] + window * hk;
            }
    }
    for (int c = 0; c < channels; ++c) {
        double lanes[4];
        std::memcpy(lanes, acc[c], sizeof lanes);
        std::copy_n(lanes, 3, v[c]);
    }
}

void runStagePlain(StageLanes& m, const double* inLeft, const double* inRight, int count, double* outLeft,
                   double* outRight) {
    runStageBody<Pair>(m, inLeft, inRight, count, outLeft, outRight);
}
void firBlockPlain(const double* x, const double* h, int n, int count, double* y) {
    firBlockBody<Pair>(x, h, n, count, y);
}
void filterThreePlain(const double* const* at, int channels, const double* h, double (*v)[3]) {
    filterThreeBody<Pair>(at, channels, h, v);
}
__attribute__((target("avx"))) void runStageAvx(StageLanes& m, const double* inLeft, const double* inRight, int count,
                                                double* outLeft, double* outRight) {
    runStageBody<Quad>(m, inLeft, inRight, count, outLeft, outRight);
}
__attribute__((target("avx"))) void firBlockAvx(const double* x, const double* h, int n, int count, double* y) {
    firBlockBody<Quad>(x, h, n, count, y);
}
__attribute__((target("avx"))) void filterThreeAvx(const double* const* at, int channels, const double* h,
                                                   double (*v)[3]) {
    filterThreeBody<Quad>(at, channels, h, v);
}

struct Kernels {
    void (*runStage)(StageLanes&, const double*, const double*, int, double*, double*);
    void (*firBlock)(const double*, const double*, int, int, double*);
    void (*filterThree)(const double* const*, int, const double*, double (*)[3]);
};

const Kernels kPlain{runStagePlain, firBlockPlain, filterThreePlain};
const Kernels kAvx{runStageAvx, firBlockAvx, filterThreeAvx};
const Kernels* gKernels = nullptr;  // chosen at the first job

const Kernels& kernels() {
    if (!gKernels) gKernels = __builtin_cpu_supports("avx") ? &kAvx : &kPlain;
    return *gKernels;
}

double lagrange(double f, double s0, double s1, double s2) {
    return kOutputScale * (0.5 * (f - 1) * (f - 2) * s0 - f * (f - 2) * s1 + 0.5 * f * (f - 1) * s2);
}

int resampleBlock(ResamplerState& s, const double* left, const double* right, int frames, double sampleRate,
                  double outRate, bool twoChannels, bool wideFilter, bool topFilter, std::vector<double>* const* out) {
    const bool first = s.reset;
    if (first) setUp(s, sampleRate, outRate);
    s.reset = false;
    if (sampleRate == outRate) {
        out[0]->insert(out[0]->end(), left, left + frames);
        if (twoChannels) out[1]->insert(out[1]->end(), right, right + frames);
        s.delayCount = 0;
        return frames;
    }
    const int channels = twoChannels ? 2 : 1;
    const Kernels& run = kernels();

    // The first stage for the whole block, then the wide filter over it.
    for (std::vector<double>& samples : s.firstStage) samples.resize(2 * static_cast<std::size_t>(frames));
    run.runStage(s.lanes[0], left, twoChannels ? right : nullptr, frames, s.firstStage[0].data(), s.firstStage[1].data());
    if (wideFilter) {
        for (int c = 0; c < channels; ++c) {
            double* line = s.wideLines[c].append(s.firstStage[c].size());
            std::copy(s.firstStage[c].begin(), s.firstStage[c].end(), line);
            run.firBlock(line - kWideFilterTaps, s.wideFilter.data(), kWideFilterTaps, 2 * frames, s.firstStage[c].data());
        }
        if (first) s.delaySeconds = kWideFilterTaps / (4 * sampleRate) + 2 / sampleRate;
    }

    const double step = 1 / (s.stages * sampleRate);
    int total = 0;
    for (int n = 0; n < frames; ++n) {
        double buffers[2][2][kMaxResampledOutputs];
        double(*samples)[kMaxResampledOutputs] = buffers[0];
        double(*next)[kMaxResampledOutputs] = buffers[1];
        for (int c = 0; c < 2; ++c) std::copy_n(s.firstStage[c].data() + 2 * n, 2, samples[c]);
        int count = 2;
        for (int k = 2; k <= kDoublingStages; ++k) {
            if (s.stages <= (1 << (k - 1))) break;
            run.runStage(s.lanes[k - 1], samples[0], twoChannels ? samples[1] : nullptr, count, next[0], next[1]);
            std::swap(samples, next);
            count *= 2;
            if (first && n == 0) s.delaySeconds += 2 / ((1 << (k - 1)) * sampleRate);
        }
        const double* top[2] = {nullptr, nullptr};
        for (int c = 0; c < channels; ++c) {
            double* line = s.topLines[c].append(static_cast<std::size_t>(count));
            std::copy_n(samples[c], count, line);
            top[c] = line;
        }
        if (topFilter && first && n == 0) s.delaySeconds += count * kTopFilterTaps / (2.0 * s.stages * sampleRate);

        s.timeIn += 1 / sampleRate;
        int produced = 0;
        while (s.timeOut < s.timeIn - 2 * step && produced < kMaxResampledOutputs) {
            const double d = s.timeOut - (s.timeIn - 1 / sampleRate);
            const double p = s.stages * d * sampleRate;
            const int i = static_cast<int>(p);
            double f = p - i;
            if (f < 0) f += 1;
            // Where s0 lies from this frame's first top-rate sample; the previous frame's samples
            // stand just before it on the line.
            int from = -1;
            if (d >= 0) from = i < 0 ? 0 : (i > count - 3 ? count - 3 : i);
            else if (d < -step)
                from = -2;
            double v[2][3];
            const double* at[2] = {top[0] + from, twoChannels ? top[1] + from : nullptr};
            if (topFilter) run.filterThree(at, channels, s.topFilter.data(), v);
            else
                for (int c = 0; c < channels; ++c) std::copy_n(at[c], 3, v[c]);
            for (int c = 0; c < channels; ++c) out[c]->push_back(lagrange(f, v[c][0], v[c][1], v[c][2]));
            s.timeOut += 1 / outRate;
            ++produced;
        }
        total += produced;
    }
    s.delayCount = static_cast<int>(s.delaySeconds * outRate);
    return total;
}

}  // namespace

void SlidingLine::reset(std::size_t keep, std::size_t room) {
    buffer_.assign(keep + room, 0.0);
    keep_ = keep;
    end_ = keep;
}

double* SlidingLine::append(std::size_t n) {
    if (end_ + n > buffer_.size()) {
        std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(end_ - keep_),
                  buffer_.begin() + static_cast<std::ptrdiff_t>(end_), buffer_.begin());
        end_ = keep_;
        if (end_ + n > buffer_.size()) buffer_.resize(end_ + n);
    }
    double* at = buffer_.data() + end_;
    end_ += n;
    return at;
}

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

int resampleFrames(ResamplerState& s, const double* left, const double* right, int frames, double sampleRate,
                   double outRate, bool twoChannels, bool wideFilter, bool topFilter, std::vector<double>& outLeft,
                   std::vector<double>& outRight) {
    std::vector<double>* out[2] = {&outLeft, &outRight};
    int total = 0;
    while (frames > 0) {
        const int n = std::min(frames, kBlockFrames);
        total += resampleBlock(s, left, right, n, sampleRate, outRate, twoChannels, wideFilter, topFilter, out);
        left += n;
        if (right) right += n;
        frames -= n;
    }
    return total;
}

bool useAvxKernels(bool wanted) {
    gKernels = wanted && __builtin_cpu_supports("avx") ? &kAvx : &kPlain;
    return gKernels == &kAvx;
}

int resampleFrame(ResamplerState& s, double left, double right, double sampleRate, double outRate, bool twoChannels,
                  bool wideFilter, bool topFilter) {
    std::vector<double> outLeft, outRight;
    const int count =
        resampleFrames(s, &left, &right, 1, sampleRate, outRate, twoChannels, wideFilter, topFilter, outLeft, outRight);
    std::copy(outLeft.begin(), outLeft.end(), s.outL);
    std::copy(outRight.begin(), outRight.end(), s.outR);
    return count;
}

}  // namespace tevo
