// Compiles generated setting files of 10,000 and 100,000 statements (symbol file, macros, ten
// include files), each iteration beside `cpp -P` on the same include files, and reports the ratio
// of the medians (x_cpp); and compiles nests of conditional sections of growing depth, whose time
// per section must stay flat.
#include "testing/support/process_runner.h"
#include "wini/wini.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kParts = 10;
constexpr int kRegisters = 64;
constexpr int kMacros = 50;

struct Counts {
    long messages = 0;
    long lines = 0;
    long instructions = 0;
};
Counts gCounts;

void onMessage(int, const char* message, const char* file, int line) {
    if (++gCounts.messages <= 3) std::fprintf(stderr, "%s(%d): %s\n", file ? file : "", line, message);
}
void onLine(const wini::WiniGeneratedLine&) { ++gCounts.lines; }
void onInstruction(std::int32_t, std::int32_t, std::int32_t, std::uint32_t, std::int32_t, std::int32_t) {
    ++gCounts.instructions;
}

// The dov build with its messages counted and the first few shown.
class QuietHooks : public wini::WiniDovHooks {
public:
    void message(int level, const char* message, const char* file, int line) const override {
        onMessage(level, message, file, line);
    }
};
const QuietHooks kQuietHooks;

// And with its lines and instructions counted instead of handed on.
class CountingHooks final : public QuietHooks {
public:
    void generatedLine(const wini::WiniGeneratedLine& line) const override { onLine(line); }
    void instruction(std::int32_t m, std::int32_t i, std::int32_t a, std::uint32_t c, std::int32_t k,
                     std::int32_t d) const override {
        onInstruction(m, i, a, c, k, d);
    }
};
const CountingHooks kCountingHooks;

// The generated sources of one size, made once in a temporary folder and removed at exit.
class Corpus {
public:
    explicit Corpus(int statementsPerPart) : statementsPerPart_(statementsPerPart) {
        char pattern[] = "/tmp/wini_bench_XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (!made) std::abort();
        dir_ = made;
        writeSymbols();
        std::string defines;
        for (int m = 0; m < kMacros; ++m)
            defines += "#define GAIN_" + std::to_string(m) + " " + std::to_string(m * 3) + "\n";
        std::string includes;
        for (int p = 0; p < kParts; ++p) {
            writePart(p);
            includes += "#include \"part" + std::to_string(p) + ".wini\"\n";
        }
        write("main.wini", "#kolvfile \"" + (dir_ / "eq.kolv").string() + "\"\n" + defines + includes);
        write("main.c", defines + includes);
        lines_ = kParts * (statementsPerPart_ + 1) + kMacros + kParts + 1;
    }
    ~Corpus() {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    std::string path(const char* name) const { return (dir_ / name).string(); }
    std::string dir() const { return dir_.string(); }
    long lines() const { return lines_; }

private:
    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }

    void writeSymbols() {
        std::string doc = "<?xml version=\"1.0\" ?>\n<Kolvane viewAsList=\"true\">\n<name>EQ</name>\n";
        char text[512];
        for (int r = 0; r < kRegisters; ++r) {
            const char* type = r % 4 == 3   ? "TEVO_32bit_Module"
                               : r % 4 == 2 ? "TEVO_16bit_Msk_Module"
                                            : "TEVO_16bit_Module";
            const unsigned mask = r % 4 == 2 ? 0xF0u : 0xFFFFu;
            std::snprintf(text, sizeof text,
                          "<watchItem writeable=\"true\" sideField=\"0\" fromField=\"0x1%04x\" toField=\"0x80121234\" "
                          "extra1Field=\"0x%x\" watchType=\"%s\" moduleName=\"EQ\" description=\"register %d\">\n"
                          "<labels><label value=\"1\">ON</label><label value=\"0\">OFF</label></labels>\n"
                          "<name>reg%d</name>\n</watchItem>\n",
                          r * 4, mask, type, r, r);
            doc += text;
        }
        write("eq.kolv", doc + "</Kolvane>\n");
    }

    void writePart(int part) {
        std::string text = "<0x80 0x12 0xfe 0x12 0x34 0x01> // raw lines address EQ.1\n";
        char line[160];
        for (int s = 0; s < statementsPerPart_; ++s) {
            const int r = (s * 7 + part) % kRegisters;
            switch (s % 6) {
                case 0: std::snprintf(line, sizeof line, "<WR EQ.1.reg%d 0x%04x>\n", r - r % 4, s & 0xFFFF); break;
                case 1:
                    std::snprintf(line, sizeof line, "<WR EQ.%d.reg%d GAIN_%d + 1>   // gain of band %d\n", 1 + s % 3,
                                  r - r % 4 + 1, s % kMacros, s % 8);
                    break;
                case 2: std::snprintf(line, sizeof line, "<WR EQ.1.reg%d ON>\n", r - r % 4 + 2); break;
                case 3:
                    std::snprintf(line, sizeof line, "<0x80 0x12 0x00 0x%02x 0x12 0x34> // raw write\n", s & 0xFF);
                    break;
                case 4: std::snprintf(line, sizeof line, "// statement %d of part %d\n", s, part); break;
                default:
                    std::snprintf(line, sizeof line, "<WR EQ.1.reg%d 0x%08x>\n", r - r % 4 + 3, s * 2654435761u);
                    break;
            }
            text += line;
        }
        write("part" + std::to_string(part) + ".wini", text);
    }

    int statementsPerPart_;
    fs::path dir_;
    long lines_ = 0;
};

// The corpus of the given number of statements (all parts together).
const Corpus& corpus(int statements = 100000) {
    if (statements <= 10000) {
        static const Corpus small(10000 / kParts);
        return small;
    }
    static const Corpus large(100000 / kParts);
    return large;
}

// Runs `cpp -P main.c` in the corpus folder; false when it cannot run or fails.
bool runCpp(const Corpus& c) {
    kolvtest::RunOptions options;
    options.searchPath = true;
    options.output = kolvtest::ChildOutput::Discard;
    try {
        return kolvtest::runProgram({"cpp", "-P", "-I", c.dir(), c.path("main.c"), "-o", "/dev/null"}, options)
                   .exitCode == 0;
    } catch (const std::runtime_error&) {
        return false;
    }
}

double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Every iteration runs the compiler's side once (run gives its seconds, or nothing when it failed)
// and `cpp -P` once, so that both meet the same load. The time reported is the compiler's; x_cpp
// is the ratio of the medians.
template <typename Run>
void besideCpp(benchmark::State& state, const Corpus& c, const char* failure, Run run) {
    std::vector<double> wini, cpp;
    bool cppRuns = true;
    for (auto _ : state) {
        const std::optional<double> seconds = run();
        if (!seconds) {
            state.SkipWithError(failure);
            break;
        }
        state.SetIterationTime(*seconds);
        wini.push_back(*seconds);
        if (!cppRuns) continue;
        const auto cppStart = std::chrono::steady_clock::now();
        cppRuns = runCpp(c);
        if (cppRuns) cpp.push_back(secondsSince(cppStart));
    }
    state.counters["lines_per_second"] =
        benchmark::Counter(static_cast<double>(c.lines()), benchmark::Counter::kIsIterationInvariantRate);
    if (!cppRuns || cpp.empty()) {
        std::fprintf(stderr, "wini_bench: cpp -P could not run: no x_cpp\n");
        return;
    }
    state.counters["cpp_ms"] = median(cpp) * 1e3;
    state.counters["x_cpp"] = median(wini) / median(cpp);
}

// state.range(0) statements compiled in process.
void BM_WiniCompile(benchmark::State& state) {
    const Corpus& c = corpus(static_cast<int>(state.range(0)));
    wini::winiReset();
    wini::winiSetHooks(kCountingHooks);
    wini::winiSetOwnerHandlers(onInstruction, nullptr);
    const std::string main = c.path("main.wini");
    besideCpp(state, c, "the generated setting file gave messages", [&]() -> std::optional<double> {
        gCounts = Counts{};
        const auto start = std::chrono::steady_clock::now();
        const std::uint16_t result = wini::winiCompileFile(main.c_str());
        const double seconds = secondsSince(start);
        benchmark::DoNotOptimize(result);
        return result == 0 ? std::optional<double>(seconds) : std::nullopt;
    });
    state.counters["generated_lines"] = static_cast<double>(gCounts.lines);
}
BENCHMARK(BM_WiniCompile)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime();

#ifdef WINI_I2C_PROGRAM
// The command a user runs: wini_i2c compiles the same file and writes its ".i2c" script; both it
// and `cpp -P` are whole processes, start-up included.
void BM_WiniI2cProgram(benchmark::State& state) {
    const Corpus& c = corpus(static_cast<int>(state.range(0)));
    const std::string output = c.path("main.i2c");
    kolvtest::RunOptions options;
    options.output = kolvtest::ChildOutput::Discard;
    besideCpp(state, c, "wini_i2c failed on the generated setting file", [&]() -> std::optional<double> {
        // Each run writes a new script: replacing the last run's would time the file system's
        // flush of a file renamed over another (ext4 does that), not the compiler.
        std::remove(output.c_str());
        const auto start = std::chrono::steady_clock::now();
        const int exitCode = kolvtest::runProgram({WINI_I2C_PROGRAM, c.path("main.wini"), output}, options).exitCode;
        const double seconds = secondsSince(start);
        return exitCode == 0 ? std::optional<double>(seconds) : std::nullopt;
    });
}
BENCHMARK(BM_WiniI2cProgram)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime();
#endif

// A nest of state.range(0) sections, each "#ifdef" of a defined name, around one raw line.
void BM_WiniDeepSections(benchmark::State& state) {
    const int depth = static_cast<int>(state.range(0));
    std::string text = "#define ON\n";
    for (int k = 0; k < depth; ++k) text += "#ifdef ON\n";
    text += "<0x40 0x01>\n";
    for (int k = 0; k < depth; ++k) text += "#endif\n";
    const std::string path = corpus(10000).path("deep.wini");
    std::ofstream(path, std::ios::binary) << text;
    wini::winiReset();
    wini::winiSetHooks(kQuietHooks);
    for (auto _ : state) {
        const std::uint16_t result = wini::winiCompileFile(path.c_str());
        if (result != 0) {
            state.SkipWithError("the nest gave messages");
            break;
        }
    }
    state.counters["sections_per_second"] =
        benchmark::Counter(static_cast<double>(depth), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_WiniDeepSections)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
