// The jingle generator on a minute of 48 kHz stereo input: the resampler alone with each filter
// option, and the whole job reading a WAV file and writing its image, side by side with a plain
// linear-interpolation resampler of the same frames to the same rate, and with sox converting the
// same WAV file to the same rate. Counters: "s_per_minute" is the seconds one minute of input
// takes; "of_plain" is the time as a multiple of the plain one's; "x_sox" the job's wall time as a
// multiple of sox's (medians of pairs run in turn).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dal/tevo/engines.h"
#include "dal/tevo/jingle.h"
#include "dal/tevo/resampler.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kInputRate = 48000;
constexpr int kFrames = 60 * kInputRate;
constexpr std::uint32_t kRateIndex = 1;  // 24.3 kHz out
constexpr std::size_t kBlock = 65536;    // frames, as the job reads them

// A minute of stereo input: two tones and a little noise, as 16-bit values.
const std::vector<std::int16_t>& minuteOfInput() {
    static const std::vector<std::int16_t> samples = [] {
        std::vector<std::int16_t> s(2 * static_cast<std::size_t>(kFrames));
        std::uint32_t seed = 1;
        for (int n = 0; n < kFrames; ++n)
            for (int c = 0; c < 2; ++c) {
                seed = seed * 1103515245u + 12345u;
                const double noise = static_cast<double>(seed >> 16 & 0x7FFF) / 0x7FFF - 0.5;
                const double v = 0.5 * std::sin(2 * M_PI * (440 + 110 * c) * n / kInputRate) + 0.1 * noise;
                s[2 * static_cast<std::size_t>(n) + c] = static_cast<std::int16_t>(v * 32767);
            }
        return s;
    }();
    return samples;
}

double gPlainSeconds = 0;  // the plain resampler's time per minute, once it has run

void report(benchmark::State& state, double seconds) {
    const double perMinute = seconds / static_cast<double>(state.iterations());
    state.counters["s_per_minute"] = perMinute;
    if (gPlainSeconds > 0) state.counters["of_plain"] = perMinute / gPlainSeconds;
}

// The floor: each output sample interpolated linearly between its two input frames.
void BM_PlainLinearResampler(benchmark::State& state) {
    const std::vector<std::int16_t>& in = minuteOfInput();
    const double step = kInputRate / tevo::jingleOutputRate(kRateIndex);
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        double sum = 0;
        for (double t = 0; t + 1 < kFrames; t += step) {
            const auto i = static_cast<std::size_t>(t);
            const double f = t - static_cast<double>(i);
            for (std::size_t c = 0; c < 2; ++c) sum += in[2 * i + c] + f * (in[2 * i + 2 + c] - in[2 * i + c]);
        }
        benchmark::DoNotOptimize(sum);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    gPlainSeconds = seconds / static_cast<double>(state.iterations());
    report(state, seconds);
}

// The jingle resampler alone; argument bit 0 the wide filter, bit 1 the top filter, bit 2 the
// kernels the processor has below the fastest (4: AVX, 8: plain).
void BM_JingleResampler(benchmark::State& state) {
    using tevo::ResamplerKernels;
    const bool wide = state.range(0) & 1, top = state.range(0) & 2;
    const ResamplerKernels kernels = tevo::useResamplerKernels(state.range(0) & 8   ? ResamplerKernels::plain
                                                               : state.range(0) & 4 ? ResamplerKernels::avx
                                                                                    : ResamplerKernels::avx512);
    const std::vector<std::int16_t>& in = minuteOfInput();
    const double outRate = tevo::jingleOutputRate(kRateIndex);
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        tevo::ResamplerState resampler;
        std::vector<double> left(kBlock), right(kBlock), outLeft, outRight;
        double sum = 0;
        // The job's own way: blocks of frames.
        for (std::size_t at = 0; at < static_cast<std::size_t>(kFrames); at += kBlock) {
            const std::size_t frames = std::min(kBlock, static_cast<std::size_t>(kFrames) - at);
            for (std::size_t n = 0; n < frames; ++n) {
                left[n] = in[2 * (at + n)];
                right[n] = in[2 * (at + n) + 1];
            }
            outLeft.clear();
            outRight.clear();
            tevo::resampleFrames(resampler, left.data(), right.data(), static_cast<int>(frames), kInputRate, outRate,
                                 true, wide, top, outLeft, outRight);
            if (!outLeft.empty()) sum += outLeft[0];
        }
        benchmark::DoNotOptimize(sum);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    tevo::useResamplerKernels(ResamplerKernels::avx512);
    const char* names[] = {", plain", ", AVX", ", AVX-512"};
    state.SetLabel(std::string(wide ? "wide" : "") + (wide && top ? "+" : "") + (top ? "top" : "") +
                   (!wide && !top ? "no filter" : "") + names[static_cast<int>(kernels)]);
    report(state, seconds);
}

// The minute as a 16-bit stereo WAV file in a folder of its own, removed at the end.
class MinuteWav {
public:
    MinuteWav() : folder_(fs::temp_directory_path() / ("jingle-bench-" + std::to_string(::getpid()))) {
        fs::create_directories(folder_);
        const std::vector<std::int16_t>& in = minuteOfInput();
        std::ofstream out(path(), std::ios::binary);
        auto u16 = [&](std::uint32_t v) { out.put(static_cast<char>(v & 0xFF)).put(static_cast<char>(v >> 8 & 0xFF)); };
        auto u32 = [&](std::uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
        const auto bytes = static_cast<std::uint32_t>(in.size() * 2);
        out << "RIFF";
        u32(36 + bytes);
        out << "WAVEfmt ";
        u32(16), u16(1), u16(2), u32(kInputRate), u32(kInputRate * 4), u16(4), u16(16);
        out << "data";
        u32(bytes);
        out.write(reinterpret_cast<const char*>(in.data()), static_cast<std::streamsize>(bytes));
    }
    ~MinuteWav() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    std::string path() const { return (folder_ / "minute.wav").string(); }
    std::string sibling(const char* name) const { return (folder_ / name).string(); }

private:
    fs::path folder_;
};

// The job of the issue: a 6 kHz stereo 16-bit image for a 16 Mbit flash, with both filters.
tevo::JingleRequest minuteJob(const MinuteWav& wav) {
    return {wav.path(), 0x1000000, 7, true, false, 16, false, true, true, 10.0};
}

double secondsOf(const std::chrono::steady_clock::time_point& start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs sox on the minute to the job's output rate; answers whether it succeeded.
bool runSox(const MinuteWav& wav) {
    const std::string in = wav.path(), out = wav.sibling("sox.wav");
    const std::string rate = std::to_string(tevo::jingleOutputRate(7)).substr(0, 7);  // "6084.74"
    const char* argv[] = {"sox", in.c_str(), "-r", rate.c_str(), out.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, "sox", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The whole job, and sox on the same file to the same rate right after it in every iteration, so
// that both see the same load: "x_sox" is the job's median wall time over sox's.
void BM_JingleJobBesideSox(benchmark::State& state) {
    const MinuteWav wav;
    const tevo::JingleRequest request = minuteJob(wav);
    std::vector<double> job, sox;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (tevo::generateJingle(request) != 0) {
            state.SkipWithError("the job failed");
            return;
        }
        job.push_back(secondsOf(start));
        start = std::chrono::steady_clock::now();
        if (!runSox(wav)) {
            state.SkipWithError("sox did not run (scripts/install-deps.sh --bench installs it)");
            return;
        }
        sox.push_back(secondsOf(start));
    }
    state.counters["s_per_minute"] = median(job);
    state.counters["sox_s"] = median(sox);
    state.counters["x_sox"] = median(job) / median(sox);
}

}  // namespace

// The machine's other work only ever adds time: each case runs five times, and the least of the
// five ("_min") is the figure to read. The job and sox share the machine's load instead: they run
// in turn seven times, and x_sox is the ratio of their medians.
double least(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

BENCHMARK(BM_PlainLinearResampler)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->ComputeStatistics("min", least)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_JingleResampler)
    ->DenseRange(0, 4)
    ->Arg(7)
    ->Arg(15)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("min", least)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_JingleJobBesideSox)->Unit(benchmark::kMillisecond)->Iterations(7)->UseRealTime();

BENCHMARK_MAIN();
