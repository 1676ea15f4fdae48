// wokt32lnk linking an object image of 4 and 16 MiB (1 MiB blocks), timed as a child process
// beside `xxd -r -p` turning the same hexadecimal digits into bytes. Counters: the child's peak
// resident memory, and the linker's time as a multiple of xxd's.
#include "testing/support/process_runner.h"

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::size_t kLinesPerBlock = kMiB / 8;  // 64-bit words per 1 MiB block

struct ChildRun {
    double seconds = 0;
    long maxRssKiB = 0;
};

// Runs argv with env laid over the environment and its output discarded; throws unless it exits
// with 0.
ChildRun runChild(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    kolvtest::RunOptions options;
    options.env = env;
    options.output = kolvtest::ChildOutput::Discard;
    const kolvtest::RunResult result = kolvtest::runProgram(argv, options);
    if (result.exitCode != 0) throw std::runtime_error(argv[0] + " failed");
    return ChildRun{result.seconds, result.maxRssKiB};
}

// The input files of one size, made once per process in a folder of their own.
struct Inputs {
    fs::path dir;
    std::string object;  // ".sveri64": an "@" line before every 1 MiB block
    std::string hex;     // the same data lines only, for xxd
};

class Workspace {
public:
    ~Workspace() {
        if (!root_.empty()) fs::remove_all(root_);
    }

    const Inputs& inputs(std::size_t mib) {
        if (root_.empty()) {
            const char* tmp = std::getenv("TMPDIR");
            root_ = fs::path(tmp && *tmp ? tmp : "/tmp") / ("wokt32lnk-bench-" + std::to_string(getpid()));
            fs::create_directories(root_);
            // Benchmark-only secrets, nothing to do with any delivered configuration.
            std::ofstream(root_ / "secrets")
                << "passPhrase = " << std::string(96, '5') << "\nscramblerSeed = 0x0badc0de\n";
        }
        auto found = inputs_.find(mib);
        if (found != inputs_.end()) return found->second;
        Inputs in;
        in.dir = root_ / (std::to_string(mib) + "MiB");
        fs::create_directories(in.dir);
        in.object = (in.dir / "image.sveri64").string();
        in.hex = (in.dir / "image.hex").string();
        std::ofstream object(in.object, std::ios::binary);
        std::ofstream hex(in.hex, std::ios::binary);
        std::uint64_t x = 0x9E3779B97F4A7C15ull;
        char line[18];
        for (std::size_t block = 0; block < mib; ++block) {
            // Blocks 1 MiB apart in the address space, with a gap between them.
            object << '@' << std::hex << block * 2 * kLinesPerBlock << std::dec << '\n';
            for (std::size_t i = 0; i < kLinesPerBlock; ++i) {
                x ^= x << 13;
                x ^= x >> 7;
                x ^= x << 17;
                std::snprintf(line, sizeof line, "%016llx\n", static_cast<unsigned long long>(x));
                object.write(line, 17);
                hex.write(line, 17);
            }
        }
        return inputs_.emplace(mib, in).first->second;
    }

    std::string secretsEnv() const { return "WOKT32_SECRETS=" + (root_ / "secrets").string(); }

private:
    fs::path root_;
    std::map<std::size_t, Inputs> inputs_;
};

Workspace& workspace() {
    static Workspace w;
    return w;
}

std::string linkerPath() { return kolvtest::binPath("wokt32lnk", WOKT32LNK_BENCH_BIN_DIR); }

std::string xxdPath() {
    for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
        const std::string p = std::string(dir) + "/xxd";
        if (::access(p.c_str(), X_OK) == 0) return p;
    }
    throw std::runtime_error("xxd not found");
}

// Outputs of the previous run are removed first (untimed): replacing a large file on ext4
// forces its writeback, which would be timed otherwise, for either program.
void removeOutputs(const Inputs& in) {
    for (const char* name : {"xxd.bin", "img.wbin", "img.wlnk", "img.wdnl", "img.veri"}) fs::remove(in.dir / name);
}

ChildRun runXxd(const Inputs& in) {
    removeOutputs(in);
    return runChild({xxdPath(), "-r", "-p", in.hex, (in.dir / "xxd.bin").string()}, {});
}

void BM_XxdReverse(benchmark::State& state) {
    const Inputs& in = workspace().inputs(static_cast<std::size_t>(state.range(0)));
    ChildRun run;
    for (auto _ : state) {
        run = runXxd(in);
        state.SetIterationTime(run.seconds);
    }
    state.counters["maxRSS_MiB"] = static_cast<double>(run.maxRssKiB) / 1024;
    state.SetBytesProcessed(state.iterations() * state.range(0) * static_cast<std::int64_t>(kMiB));
}

void BM_Wokt32lnk(benchmark::State& state) {
    Workspace& w = workspace();
    const Inputs& in = w.inputs(static_cast<std::size_t>(state.range(0)));
    // xxd's best of three runs is the yardstick.
    double xxd = 1e9;
    for (int i = 0; i < 3; ++i) xxd = std::min(xxd, runXxd(in).seconds);
    const std::vector<std::string> argv = {linkerPath(), (in.dir / "img").string(), in.object};
    ChildRun run;
    double best = 1e9;
    for (auto _ : state) {
        removeOutputs(in);
        run = runChild(argv, {w.secretsEnv()});
        best = std::min(best, run.seconds);
        state.SetIterationTime(run.seconds);
    }
    state.counters["maxRSS_MiB"] = static_cast<double>(run.maxRssKiB) / 1024;
    state.counters["xxd_ms"] = xxd * 1000;
    state.counters["best_vs_xxd"] = best / xxd;
    state.SetBytesProcessed(state.iterations() * state.range(0) * static_cast<std::int64_t>(kMiB));
}

BENCHMARK(BM_XxdReverse)->Arg(4)->Arg(16)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Wokt32lnk)->Arg(4)->Arg(16)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
