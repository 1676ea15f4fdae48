// The jingle generator's resampler: a cascade of half-band allpass doubling stages up to a top rate
// of U times the input rate, optional windowed-sinc low-pass filters, and quadratic Lagrange
// interpolation at the output rate.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tevo {

// Output samples one input frame can give at most.
inline constexpr int kMaxResampledOutputs = 64;
inline constexpr int kWideFilterTaps = 333;
inline constexpr int kTopFilterTaps = 55;
inline constexpr int kDoublingStages = 5;

// The two third-order allpass branches of a doubling stage: branch A and branch B.
inline constexpr std::array<double, 3> kBranchA = {1.5167792578869843, 0.6314742503241616, 0.0636453294559815};
inline constexpr std::array<double, 3> kBranchB = {1.0202966930601163, 0.2447385957527669, 0.0081549244748194};

// One allpass branch's memories: the last three inputs and outputs, newest first.
struct AllpassSection {
    std::array<double, 3> x{};
    std::array<double, 3> y{};
};
// y[n] = c3 x[n] + c2 x[n-1] + c1 x[n-2] + x[n-3] - c1 y[n-1] - c2 y[n-2] - c3 y[n-3].
double allpassStep(AllpassSection& section, const std::array<double, 3>& c, double x);

// A windowed-sinc low-pass of n (odd) taps with cut-off fc at sampling rate fs, normalised to a
// sum of 1.
void designLowPass(double* h, int n, double fc, double fs);
// One output of an n-tap FIR over the delay line as it stands; then x enters the line.
double firStep(double* line, const double* h, int n, double x);

// A delay line that slides through a longer buffer: samples are appended at its end, and only when
// the buffer is full are the last `keep` moved back to its front. Every run of recent samples is
// thus contiguous, and a filter can read the windows of many outputs at once.
class SlidingLine {
public:
    // Starts the line with keep zeros, with room for `room` samples before the first move.
    void reset(std::size_t keep, std::size_t room);
    // Room for n more samples at the end (moving the kept ones back first when needed); returns it.
    double* append(std::size_t n);
    const double* end() const { return buffer_.data() + end_; }

private:
    std::vector<double> buffer_;
    std::size_t keep_ = 0;
    std::size_t end_ = 0;
};

// The memories of one doubling stage for both branches and both channels, as four lanes: left
// through branch B, left through A, right through B, right through A. Newest first.
struct StageLanes {
    double x[3][4]{};
    double y[3][4]{};
};

// The one helper thread of a job: it takes one task at a time, and the job waits for each before
// it hands over the next. A task the thread has not taken when it is waited for (none to be had,
// or a busy machine) runs in the waiting thread.
class ResamplerWorker {
public:
    ResamplerWorker() = default;
    ResamplerWorker(const ResamplerWorker&) = delete;
    ResamplerWorker& operator=(const ResamplerWorker&) = delete;
    ~ResamplerWorker();
    void post(std::function<void()> task);
    // Until the task posted last is done; rethrows what it threw.
    void wait();

private:
    void loop();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> task_;
    std::exception_ptr failure_;
    bool pending_ = false;  // posted and not taken
    bool running_ = false;  // taken by the thread
    bool stopping_ = false;
    bool tried_ = false;  // a thread was asked for
    std::thread thread_;
};

// The whole state of one resampling job. A job starts from a fresh state, so that the same
// inputs always give the same output.
struct ResamplerState {
    bool reset = true;  // the next frame sets the state up
    int stages = 1;     // U: top-rate samples per input sample
    std::vector<double> topFilter = std::vector<double>(kTopFilterTaps);
    std::vector<double> wideFilter = std::vector<double>(kWideFilterTaps);
    double delaySeconds = 0;            // D: the filters' delay
    StageLanes lanes[kDoublingStages];  // the allpass memories of each stage
    SlidingLine wideLines[2];           // the wide filter's inputs, per channel
    // The top-rate samples of the last two runs of frames, per channel, each after the samples
    // that stood before it: one is being made while the other's outputs are worked out. Left
    // uncleared, as every sample read is written first.
    struct TopRun {
        std::unique_ptr<double[]> samples;
        std::size_t room = 0;
        std::size_t used = 0;
    };
    TopRun topRuns[2][2];
    int lastTopRun = 1;  // which of the two holds the last run's
    double timeIn = 0;   // input time in seconds
    double timeOut = 0;  // next output time
    int delayCount = 0;  // the delay in output samples
    double outL[kMaxResampledOutputs]{};
    double outR[kMaxResampledOutputs]{};
    std::vector<double> firstStage[2][2];  // two runs' samples after the first stage, per channel
    struct Read {
        int at;    // where the three samples start on the block's top-rate lines
        double f;  // the interpolation fraction
    };
    std::vector<Read> reads;                // a chunk's outputs before their values are known
    std::vector<double> laterStages[4][2];  // the later stages' chunk buffers, per channel
    std::vector<double> laterScratch;       // the last stage's right lanes of a single channel
    std::vector<int> runStarts;             // where a block's runs of frames start, and its end
    // Made at the job's first long block and kept through its later ones; a fresh state keeps it.
    std::unique_ptr<ResamplerWorker> worker;
};

// Resamples one input frame (R only when twoChannels) into state.outL / outR; returns how many
// output samples it gave and leaves the delay in output samples in state.delayCount.
int resampleFrame(ResamplerState& state, double left, double right, double sampleRate, double outRate, bool twoChannels,
                  bool wideFilter, bool topFilter);

// Resamples `frames` input frames exactly as as many calls of resampleFrame would, appending their
// outputs in order to outLeft (and outRight when twoChannels); returns how many it appended. The
// wide filter then works on the whole block at once.
int resampleFrames(ResamplerState& state, const double* left, const double* right, int frames, double sampleRate,
                   double outRate, bool twoChannels, bool wideFilter, bool topFilter, std::vector<double>& outLeft,
                   std::vector<double>& outRight);

// The instruction sets the resampler's kernels are built for. All give the same doubles; by
// default the fastest the processor has is taken.
enum class ResamplerKernels { plain, avx, avx512 };
// Chooses the kernels wanted, or the fastest below them that the processor has; answers which.
ResamplerKernels useResamplerKernels(ResamplerKernels wanted);

}  // namespace tevo
