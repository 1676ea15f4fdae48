// The jingle resampler: allpass doubling stages, low-pass filters and Lagrange output. The work is
// done on blocks of frames, on pairs of lanes at once, and the top filter runs only for the
// samples the interpolation reads; every output is the same sum of the same products in the same
// order as one frame at a time through plain filters would give.
#include "dal/tevo/resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

namespace tevo {

namespace {

// The filter design's own value of pi.
constexpr double kPi = 3.14159264;
constexpr double kTwoPi = 6.28318528;
constexpr double kOutputScale = 0.996;
// Frames whose later stages are worked on together.
constexpr int kBlockFrames = 256;
// Frames that go through the first stage and the wide filter at a time; the first and last runs of
// a block are shorter.
constexpr int kFirstStageRun = 8192;
constexpr int kShortRun = 512;
// A run's first-stage samples, twice over.
constexpr std::size_t kWideLineRoom = 2 * 2 * kFirstStageRun;
// A run's top-rate samples stand after the filter's window and the previous frame's last samples.
constexpr std::size_t kTopLineKeep = kTopFilterTaps + 3;

int stageCount(double sampleRate, double outRate) {
    if (sampleRate == outRate) return 1;
    if (sampleRate < 50000) return 32;
    if (sampleRate < 64000) return 16;
    if (sampleRate < 128000) return 8;
    return 4;
}

void setUp(ResamplerState& s, double sampleRate, double outRate) {
    std::unique_ptr<ResamplerWorker> worker = std::move(s.worker);
    s = ResamplerState{};
    s.worker = std::move(worker);
    s.stages = stageCount(sampleRate, outRate);
    designLowPass(s.topFilter.data(), kTopFilterTaps, 0.475 * outRate, s.stages * sampleRate);
    designLowPass(s.wideFilter.data(), kWideFilterTaps, 0.475 * outRate, 2 * sampleRate);
    for (int c = 0; c < 2; ++c) {
        s.wideLines[c].reset(kWideFilterTaps, kWideLineRoom);
        for (auto& run : s.topRuns) {
            run[c].samples = std::make_unique<double[]>(kTopLineKeep);
            run[c].room = run[c].used = kTopLineKeep;
        }
    }
}

// What one stage works on: count samples of each channel in, twice as many out.
struct StageJob {
    StageLanes* lanes;
    const double* inLeft;
    const double* inRight;  // null: silence
    int count;
    double* outLeft;
    double* outRight;
};

// Doubles worked on side by side, two (the plain instruction set), four (AVX) or eight (AVX-512)
// at a time; each lane's arithmetic is that of a plain double. The kernels below are built for
// each, and the fastest one the processor has is chosen at run time; all give the same doubles.
using Pair = double __attribute__((vector_size(16)));
using Quad = double __attribute__((vector_size(32)));
using Oct = double __attribute__((vector_size(64)));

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

// One doubling stage at work on a run of samples of each channel: in[j] gives out[2j] through
// branch B and out[2j + 1] through branch A. The right channel's input is silence when inRight is
// null. The four sections are four lanes: left B, left A, right B, right A; their memories stay in
// registers for the run and go back to the stage at its end.
template <typename V>
struct StageRun {
    static constexpr int W = kLanes<V>, N = 4 / W;
    StageLanes& m;
    const double* inLeft;
    const double* inRight;
    double* outLeft;
    double* outRight;
    V c0[N], c1[N], c2[N], x0[N], x1[N], x2[N], y0[N], y1[N], y2[N];

    [[gnu::always_inline]] StageRun(StageLanes& lanes, const double* inL, const double* inR, double* outL, double* outR)
        : m(lanes), inLeft(inL), inRight(inR), outLeft(outL), outRight(outR) {
        double cs[3][4];
        for (int t = 0; t < 3; ++t) {
            cs[t][0] = cs[t][2] = kBranchB[static_cast<std::size_t>(t)];
            cs[t][1] = cs[t][3] = kBranchA[static_cast<std::size_t>(t)];
        }
        for (int v = 0; v < N; ++v) {
            loadLanes(c0[v], cs[0] + v * W), loadLanes(c1[v], cs[1] + v * W), loadLanes(c2[v], cs[2] + v * W);
            loadLanes(x0[v], m.x[0] + v * W), loadLanes(x1[v], m.x[1] + v * W), loadLanes(x2[v], m.x[2] + v * W);
            loadLanes(y0[v], m.y[0] + v * W), loadLanes(y1[v], m.y[1] + v * W), loadLanes(y2[v], m.y[2] + v * W);
        }
    }

    [[gnu::always_inline]] void step(int j) {
        const double right = inRight ? inRight[j] : 0.0;
        const double in[4] = {inLeft[j], inLeft[j], right, right};
        double out[4];
#pragma GCC unroll 2
        for (int v = 0; v < N; ++v) {
            V x;
            loadLanes(x, in + v * W);
            const V y =
                c2[v] * x + c1[v] * x0[v] + c0[v] * x1[v] + x2[v] - c0[v] * y0[v] - c1[v] * y1[v] - c2[v] * y2[v];
            x2[v] = x1[v], x1[v] = x0[v], x0[v] = x;
            y2[v] = y1[v], y1[v] = y0[v], y0[v] = y;
            std::memcpy(out + v * W, &y, sizeof y);
        }
        outLeft[2 * j] = out[0], outLeft[2 * j + 1] = out[1];
        outRight[2 * j] = out[2], outRight[2 * j + 1] = out[3];
    }

    [[gnu::always_inline]] void save() {
        for (int v = 0; v < N; ++v) {
            std::memcpy(m.x[0] + v * W, &x0[v], sizeof(V)), std::memcpy(m.x[1] + v * W, &x1[v], sizeof(V));
            std::memcpy(m.x[2] + v * W, &x2[v], sizeof(V)), std::memcpy(m.y[0] + v * W, &y0[v], sizeof(V));
            std::memcpy(m.y[1] + v * W, &y1[v], sizeof(V)), std::memcpy(m.y[2] + v * W, &y2[v], sizeof(V));
        }
    }
};

// A stage runs count steps.
template <typename V>
[[gnu::always_inline]] inline void runStageBody(const StageJob& job) {
    StageRun<V> run(*job.lanes, job.inLeft, job.inRight, job.outLeft, job.outRight);
    for (int j = 0; j < job.count; ++j) run.step(j);
    run.save();
}

// Two stages run their steps in turn: each one's recursion waits on its own last output, so the
// processor works on the other meanwhile.
template <typename V>
[[gnu::always_inline]] inline void runTwoBody(const StageJob& one, const StageJob& two) {
    StageRun<V> a(*one.lanes, one.inLeft, one.inRight, one.outLeft, one.outRight);
    StageRun<V> b(*two.lanes, two.inLeft, two.inRight, two.outLeft, two.outRight);
    const int both = std::min(one.count, two.count);
    for (int j = 0; j < both; ++j) a.step(j), b.step(j);
    for (int j = both; j < one.count; ++j) a.step(j);
    for (int j = both; j < two.count; ++j) b.step(j);
    a.save();
    b.save();
}

// y[i] = the n-tap FIR over x[i] .. x[i + n - 1] for i below count, each summed from tap 0 up as
// firStep does. Eight vectors of outputs are summed side by side, enough to keep the adders busy:
// each window of input is loaded once, at one place, for all eight, and meets each vector's tap
// there. Taps before the first and after the last are zeros: adding their products, zeros, to a
// sum that starts at +0 leaves every bit of it as it is.
template <typename V>
[[gnu::always_inline]] inline void firBlockBody(const double* x, const double* h, int n, int count, double* y) {
    constexpr int W = kLanes<V>, N = 8, G = N * W, Pad = W * (N - 1);
    double padded[kWideFilterTaps + 2 * Pad];
    int i = 0;
    if (n <= kWideFilterTaps) {
        std::fill_n(padded, n + 2 * Pad, 0.0);
        std::copy_n(h, n, padded + Pad);
        for (; i + G <= count; i += G) {
            V acc[N] = {};
            for (int m = 0; m < n + Pad; ++m) {
                V window;
                loadLanes(window, x + i + m);
#pragma GCC unroll 8
                for (int v = 0; v < N; ++v) {
                    V hk;
                    splatLanes(hk, padded[Pad + m - W * v]);
                    acc[v] = acc[v] + window * hk;
                }
            }
            std::memcpy(y + i, acc, sizeof acc);
        }
    }
    for (; i + W <= count; i += W) {
        V acc = {};
        for (int k = 0; k < n; ++k) {
            V hk, window;
            splatLanes(hk, h[k]);
            loadLanes(window, x + i + k);
            acc = acc + window * hk;
        }
        std::memcpy(y + i, &acc, sizeof acc);
    }
    for (; i < count; ++i) {
        double sum = 0;
        for (int k = 0; k < n; ++k) sum += x[i + k] * h[k];
        y[i] = sum;
    }
}

// For each of count reads (count at most kReadsAtOnce<V>): the three top-rate samples from
// line[c] + at[r] on, each through the top filter over the samples before it. The reads are summed
// side by side, each tap after tap as firStep does.
template <typename V>
constexpr int kReadsAtOnce = kLanes<V> == 4 ? 4 : 2;

template <typename V>
[[gnu::always_inline]] inline void filterReadsBody(const double* const* line, int channels, const double* h,
                                                   const int* at, int count, double (*v)[2][3]) {
    constexpr int W = kLanes<V>, N = 4 / W, R = kReadsAtOnce<V>;
    // Reads and channels beyond those asked for sum the first one's window again: no branches
    // in the loop, and their sums are dropped.
    const double* window[R][2];
    for (int r = 0; r < R; ++r)
        for (int c = 0; c < 2; ++c) window[r][c] = line[c < channels ? c : 0] + at[r < count ? r : 0] - kTopFilterTaps;
    V acc[R][2][N] = {};
    for (int k = 0; k < kTopFilterTaps; ++k) {
        V hk;
        splatLanes(hk, h[k]);
#pragma GCC unroll 4
        for (int r = 0; r < R; ++r)
#pragma GCC unroll 2
            for (int c = 0; c < 2; ++c)
#pragma GCC unroll 2
                for (int u = 0; u < N; ++u) {
                    V w;
                    loadLanes(w, window[r][c] + k + u * W);
                    acc[r][c][u] = acc[r][c][u] + w * hk;
                }
    }
    for (int r = 0; r < count; ++r)
        for (int c = 0; c < channels; ++c) {
            double lanes[4];
            std::memcpy(lanes, acc[r][c], sizeof lanes);
            std::copy_n(lanes, 3, v[r][c]);
        }
}

void runStagePlain(const StageJob& job) { runStageBody<Pair>(job); }
void runTwoPlain(const StageJob& one, const StageJob& two) { runTwoBody<Pair>(one, two); }
void firBlockPlain(const double* x, const double* h, int n, int count, double* y) {
    firBlockBody<Pair>(x, h, n, count, y);
}
int filterReadsPlain(const double* const* line, int channels, const double* h, const int* at, int count,
                     double (*v)[2][3]) {
    count = std::min(count, kReadsAtOnce<Pair>);
    filterReadsBody<Pair>(line, channels, h, at, count, v);
    return count;
}
__attribute__((target("avx"))) void runStageAvx(const StageJob& job) { runStageBody<Quad>(job); }
__attribute__((target("avx"))) void runTwoAvx(const StageJob& one, const StageJob& two) { runTwoBody<Quad>(one, two); }
__attribute__((target("avx"))) void firBlockAvx(const double* x, const double* h, int n, int count, double* y) {
    firBlockBody<Quad>(x, h, n, count, y);
}
__attribute__((target("avx"))) int filterReadsAvx(const double* const* line, int channels, const double* h,
                                                  const int* at, int count, double (*v)[2][3]) {
    count = std::min(count, kReadsAtOnce<Quad>);
    filterReadsBody<Quad>(line, channels, h, at, count, v);
    return count;
}

// The stages' recursions and the reads' filter gain nothing from more than four lanes, but two
// stages at once keep all their memories in AVX-512's 32 registers; the wide filter takes eight.
__attribute__((target("avx512f,avx512vl"))) void runStageAvx512(const StageJob& job) { runStageBody<Quad>(job); }
__attribute__((target("avx512f,avx512vl"))) void runTwoAvx512(const StageJob& one, const StageJob& two) {
    runTwoBody<Quad>(one, two);
}
__attribute__((target("avx512f,avx512vl"))) int filterReadsAvx512(const double* const* line, int channels,
                                                                  const double* h, const int* at, int count,
                                                                  double (*v)[2][3]) {
    count = std::min(count, kReadsAtOnce<Quad>);
    filterReadsBody<Quad>(line, channels, h, at, count, v);
    return count;
}
__attribute__((target("avx512f"))) void firBlockAvx512(const double* x, const double* h, int n, int count, double* y) {
    firBlockBody<Oct>(x, h, n, count, y);
}

struct Kernels {
    void (*runStage)(const StageJob&);
    void (*runTwo)(const StageJob&, const StageJob&);
    void (*firBlock)(const double*, const double*, int, int, double*);
    // Answers how many of the reads it did.
    int (*filterReads)(const double* const*, int, const double*, const int*, int, double (*)[2][3]);
};

const Kernels kPlain{runStagePlain, runTwoPlain, firBlockPlain, filterReadsPlain};
const Kernels kAvx{runStageAvx, runTwoAvx, firBlockAvx, filterReadsAvx};
const Kernels kAvx512{runStageAvx512, runTwoAvx512, firBlockAvx512, filterReadsAvx512};
const Kernels* gKernels = nullptr;  // chosen at the first job

const Kernels* kernelsOf(ResamplerKernels level) {
    if (level == ResamplerKernels::avx512 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl"))
        return &kAvx512;
    if (level != ResamplerKernels::plain && __builtin_cpu_supports("avx")) return &kAvx;
    return &kPlain;
}

const Kernels& kernels() {
    if (!gKernels) gKernels = kernelsOf(ResamplerKernels::avx512);
    return *gKernels;
}

double lagrange(double f, double s0, double s1, double s2) {
    return kOutputScale * (0.5 * (f - 1) * (f - 2) * s0 - f * (f - 2) * s1 + 0.5 * f * (f - 1) * s2);
}

// The first stage for a run of frames, then the wide filter over it, into the run's first-stage
// samples (two a frame, per channel).
void firstStageOf(ResamplerState& s, const double* left, const double* right, int frames, bool first, double sampleRate,
                  bool twoChannels, bool wideFilter, std::vector<double>* samples) {
    const Kernels& run = kernels();
    for (int c = 0; c < 2; ++c) samples[c].resize(2 * static_cast<std::size_t>(frames));
    run.runStage(
        StageJob{&s.lanes[0], left, twoChannels ? right : nullptr, frames, samples[0].data(), samples[1].data()});
    if (!wideFilter) return;
    for (int c = 0; c < (twoChannels ? 2 : 1); ++c) {
        double* line = s.wideLines[c].append(samples[c].size());
        std::copy(samples[c].begin(), samples[c].end(), line);
        run.firBlock(line - kWideFilterTaps, s.wideFilter.data(), kWideFilterTaps, 2 * frames, samples[c].data());
    }
    if (first) s.delaySeconds = kWideFilterTaps / (4 * sampleRate) + 2 / sampleRate;
}

// The outputs of a run of frames whose top-rate samples start at top[c], the run before's last
// ones just before them: the output times first, then the values, four at a time. Answers how
// many outputs it appended.
int outputsOf(ResamplerState& s, const double* const* top, int frames, double sampleRate, double outRate,
              bool twoChannels, bool topFilter, std::vector<double>* const* out) {
    const int channels = twoChannels ? 2 : 1;
    const int count = s.stages;  // top-rate samples per frame
    const double step = 1 / (s.stages * sampleRate);
    int total = 0;
    s.reads.clear();
    for (int frame = 0; frame < frames; ++frame) {
        s.timeIn += 1 / sampleRate;
        int produced = 0;
        while (s.timeOut < s.timeIn - 2 * step && produced < kMaxResampledOutputs) {
            const double d = s.timeOut - (s.timeIn - 1 / sampleRate);
            const double p = s.stages * d * sampleRate;
            const int i = static_cast<int>(p);
            double f = p - i;
            if (f < 0) f += 1;
            // Where s0 lies from this frame's first top-rate sample; the previous frame's
            // samples stand just before it.
            int from = -1;
            if (d >= 0) from = i < 0 ? 0 : (i > count - 3 ? count - 3 : i);
            else if (d < -step)
                from = -2;
            s.reads.push_back({frame * count + from, f});
            s.timeOut += 1 / outRate;
            ++produced;
        }
        total += produced;
    }
    const Kernels& run = kernels();
    const std::size_t reads = s.reads.size();
    for (std::size_t r = 0; r < reads;) {
        int at[4];
        const int want = static_cast<int>(std::min<std::size_t>(4, reads - r));
        for (int j = 0; j < want; ++j) at[j] = s.reads[r + static_cast<std::size_t>(j)].at;
        double v[4][2][3];
        int got = want;
        if (topFilter) got = run.filterReads(top, channels, s.topFilter.data(), at, want, v);
        else
            for (int j = 0; j < want; ++j)
                for (int c = 0; c < channels; ++c) std::copy_n(top[c] + at[j], 3, v[j][c]);
        for (int j = 0; j < got; ++j) {
            const double f = s.reads[r + static_cast<std::size_t>(j)].f;
            for (int c = 0; c < channels; ++c) out[c]->push_back(lagrange(f, v[j][c][0], v[j][c][1], v[j][c][2]));
        }
        r += static_cast<std::size_t>(got);
    }
    return total;
}

// The later stages of a run of frames whose first-stage samples are given, a block of frames at a
// time, into top[c]: the run's top-rate samples, per channel.
void laterStagesOf(ResamplerState& s, const double* const* firstStage, int frames, bool first, double sampleRate,
                   bool twoChannels, bool topFilter, double* const* top) {
    const Kernels& run = kernels();
    int lastStage = 1;
    while ((1 << lastStage) < s.stages) ++lastStage;
    const int count = s.stages;  // top-rate samples per frame
    if (first) {
        for (int k = 2; k <= lastStage; ++k) s.delaySeconds += 2 / ((1 << (k - 1)) * sampleRate);
        if (topFilter) s.delaySeconds += count * kTopFilterTaps / (2.0 * s.stages * sampleRate);
    }

    // The later stages of a chunk of frames run beside the last stage of the chunk before: their
    // recursions are independent and overlap. Buffers per channel: two for the stages at work and
    // two for the last stage's inputs, one the waiting chunk's and one the next's.
    const int lastSteps = count / 2;  // the last stage's steps per frame
    const std::size_t room = static_cast<std::size_t>(lastSteps) * kBlockFrames;
    for (auto& buffers : s.laterStages)
        for (std::vector<double>& buffer : buffers) buffer.resize(room);
    s.laterScratch.resize(2 * room);
    const double* waiting[2] = {nullptr, nullptr};
    double* pendingOut[2] = {nullptr, nullptr};
    int pendingFrames = 0;
    bool pending = false;
    auto pendingJob = [&](int from, int steps) {
        return StageJob{&s.lanes[lastStage - 1],
                        waiting[0] + from,
                        twoChannels ? waiting[1] + from : nullptr,
                        steps,
                        pendingOut[0] + 2 * from,
                        (twoChannels ? pendingOut[1] : s.laterScratch.data()) + 2 * from};
    };
    auto finishPending = [&](int done) {
        const int all = lastSteps * pendingFrames;
        if (done < all) run.runStage(pendingJob(done, all - done));
        pending = false;
    };

    for (int at = 0, next = 2; at < frames; at += kBlockFrames, next ^= 1) {
        const int n = std::min(kBlockFrames, frames - at);
        const double* samples[2] = {firstStage[0] + 2 * at, firstStage[1] + 2 * at};
        int steps = 2 * n;  // of this chunk's next stage
        int done = 0;       // of the waiting chunk's last stage
        for (int k = 2, work = 0; k < lastStage; ++k, work ^= 1) {
            const int to = k + 1 == lastStage ? next : work;
            double* out[2] = {s.laterStages[to][0].data(), s.laterStages[to][1].data()};
            const StageJob job{&s.lanes[k - 1], samples[0], twoChannels ? samples[1] : nullptr, steps, out[0], out[1]};
            if (pending) {
                run.runTwo(job, pendingJob(done, steps));
                done += steps;
            } else
                run.runStage(job);
            samples[0] = out[0], samples[1] = out[1];
            steps *= 2;
        }
        if (pending) finishPending(done);
        // The last stage's inputs stay where they are until it has taken them.
        waiting[0] = samples[0], waiting[1] = samples[1];
        for (int c = 0; c < (twoChannels ? 2 : 1); ++c)
            pendingOut[c] = top[c] + static_cast<std::ptrdiff_t>(count) * at;
        pendingFrames = n;
        pending = true;
    }
    if (pending) finishPending(0);
}

}  // namespace

ResamplerWorker::~ResamplerWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void ResamplerWorker::post(std::function<void()> task) {
    if (!tried_) {
        tried_ = true;
        try {
            thread_ = std::thread([this] { loop(); });
        } catch (const std::system_error&) {
            // No thread to be had: the tasks run when they are waited for.
        }
    }
    {
        std::lock_guard lock(mutex_);
        task_ = std::move(task);
        pending_ = true;
    }
    changed_.notify_all();
}

void ResamplerWorker::wait() {
    std::unique_lock lock(mutex_);
    // A task the worker has not taken yet, on a busy machine or without a thread, is done here
    // rather than waited for.
    if (pending_) {
        pending_ = false;
        std::function<void()> task = std::move(task_);
        lock.unlock();
        task();
        return;
    }
    changed_.wait(lock, [this] { return !running_; });
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void ResamplerWorker::loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return pending_ || stopping_; });
        if (!pending_) return;
        pending_ = false;
        running_ = true;
        std::function<void()> task = std::move(task_);
        lock.unlock();
        std::exception_ptr failure;
        try {
            task();
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        failure_ = failure;
        running_ = false;
        changed_.notify_all();
    }
}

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
    if (frames <= 0) return 0;
    const bool first = s.reset;
    if (first) setUp(s, sampleRate, outRate);
    s.reset = false;
    if (sampleRate == outRate) {
        outLeft.insert(outLeft.end(), left, left + frames);
        if (twoChannels) outRight.insert(outRight.end(), right, right + frames);
        s.delayCount = 0;
        return frames;
    }

    // The work goes in runs of frames, three at a time: while this thread takes run r through the
    // later stages, the worker takes run r + 1 through the first stage and the wide filter and works
    // out the outputs of run r - 1. The three touch different parts of the state.
    // A short first run keeps this thread's wait for its first stage short, and a short last one
    // leaves little of the outputs to it at the end.
    std::vector<int>& starts = s.runStarts;
    starts.assign(1, 0);
    for (int at = std::min(frames, kShortRun); at < frames;) {
        starts.push_back(at);
        const int rest = frames - at;
        at += rest > kFirstStageRun + kShortRun ? kFirstStageRun : rest > kShortRun ? rest - kShortRun : rest;
    }
    starts.push_back(frames);
    const int runs = static_cast<int>(starts.size()) - 1;
    const int channels = twoChannels ? 2 : 1;
    const std::size_t keep = kTopLineKeep;
    auto runFrames = [&](int r) {
        return starts[static_cast<std::size_t>(r) + 1] - starts[static_cast<std::size_t>(r)];
    };
    auto firstStageRun = [&](int r) {
        const int at = starts[static_cast<std::size_t>(r)];
        firstStageOf(s, left + at, right ? right + at : nullptr, runFrames(r), first && r == 0, sampleRate, twoChannels,
                     wideFilter, s.firstStage[r % 2]);
    };
    // A run's top-rate samples follow the last ones of the run before, which stay where they are.
    auto topRun = [&](int r) { return (s.lastTopRun + 1 + r) % 2; };
    auto laterStagesRun = [&](int r) {
        const std::size_t samples = static_cast<std::size_t>(s.stages) * static_cast<std::size_t>(runFrames(r));
        double* top[2] = {nullptr, nullptr};
        for (int c = 0; c < channels; ++c) {
            ResamplerState::TopRun& line = s.topRuns[topRun(r)][c];
            const ResamplerState::TopRun& before = s.topRuns[topRun(r - 1)][c];
            if (line.room < keep + samples) {
                line.samples = std::make_unique_for_overwrite<double[]>(keep + samples);
                line.room = keep + samples;
            }
            line.used = keep + samples;
            std::copy_n(before.samples.get() + before.used - keep, keep, line.samples.get());
            top[c] = line.samples.get() + keep;
        }
        const double* firstStage[2] = {s.firstStage[r % 2][0].data(), s.firstStage[r % 2][1].data()};
        laterStagesOf(s, firstStage, runFrames(r), first && r == 0, sampleRate, twoChannels, topFilter, top);
    };
    auto outputsRun = [&](int r) {
        const double* top[2] = {s.topRuns[topRun(r)][0].samples.get() + keep,
                                s.topRuns[topRun(r)][1].samples.get() + keep};
        return outputsOf(s, top, runFrames(r), sampleRate, outRate, twoChannels, topFilter, out);
    };

    firstStageRun(0);
    if (runs > 1 && !s.worker) s.worker = std::make_unique<ResamplerWorker>();
    int total = 0;
    for (int r = 0; r < runs; ++r) {
        if (runs > 1)
            s.worker->post([&, r] {
                if (r + 1 < runs) firstStageRun(r + 1);
                if (r > 0) total += outputsRun(r - 1);
            });
        laterStagesRun(r);
        if (runs > 1) s.worker->wait();
    }
    total += outputsRun(runs - 1);
    s.lastTopRun = topRun(runs - 1);
    s.delayCount = static_cast<int>(s.delaySeconds * outRate);
    return total;
}

ResamplerKernels useResamplerKernels(ResamplerKernels wanted) {
    gKernels = kernelsOf(wanted);
    return gKernels == &kAvx512 ? ResamplerKernels::avx512
           : gKernels == &kAvx  ? ResamplerKernels::avx
                                : ResamplerKernels::plain;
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
