// Compiles a generated setting file of 100,000 statements (symbol file, macros, ten include files)
// and reports lines per second beside `cpp -P` on the same include files; and compiles nests of
// conditional sections of growing depth, whose time per section must stay flat.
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
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kParts = 10;
constexpr int kStatementsPerPart = 10000;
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

// The generated sources, made once in a temporary folder and removed at exit.
class Corpus {
public:
    Corpus() {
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
        lines_ = kParts * (kStatementsPerPart + 1) + kMacros + kParts + 1;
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
        for (int s = 0; s < kStatementsPerPart; ++s) {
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

    fs::path dir_;
    long lines_ = 0;
};

const Corpus& corpus() {
    static const Corpus instance;
    return instance;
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

double cppSeconds() {
    static const double seconds = [] {
        std::vector<double> runs;
        for (int k = 0; k < 5; ++k) {
            const auto start = std::chrono::steady_clock::now();
            if (!runCpp(corpus())) return 0.0;
            runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        std::sort(runs.begin(), runs.end());
        return runs[runs.size() / 2];
    }();
    return seconds;
}

void BM_WiniCompile(benchmark::State& state) {
    const Corpus& c = corpus();
    wini::winiReset();
    wini::WiniHooks hooks = wini::kWiniDovHooks;
    hooks.message = onMessage;
    hooks.generatedLine = onLine;
    hooks.instruction = onInstruction;
    wini::winiSetHooks(hooks);
    wini::winiSetOwnerHandlers(onInstruction, nullptr);
    const std::string main = c.path("main.wini");
    double seconds = 0;
    for (auto _ : state) {
        gCounts = Counts{};
        const auto start = std::chrono::steady_clock::now();
        const std::uint16_t result = wini::winiCompileFile(main.c_str());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(result);
        if (result != 0) {
            state.SkipWithError("the generated setting file gave messages");
            break;
        }
    }
    state.counters["lines_per_second"] =
        benchmark::Counter(static_cast<double>(c.lines()), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["generated_lines"] = static_cast<double>(gCounts.lines);
    const double cpp = cppSeconds();
    if (cpp > 0 && state.iterations() > 0)
        state.counters["x_cpp"] = seconds / static_cast<double>(state.iterations()) / cpp;
}
BENCHMARK(BM_WiniCompile)->Unit(benchmark::kMillisecond)->UseRealTime();

// A nest of state.range(0) sections, each "#ifdef" of a defined name, around one raw line.
void BM_WiniDeepSections(benchmark::State& state) {
    const int depth = static_cast<int>(state.range(0));
    std::string text = "#define ON\n";
    for (int k = 0; k < depth; ++k) text += "#ifdef ON\n";
    text += "<0x40 0x01>\n";
    for (int k = 0; k < depth; ++k) text += "#endif\n";
    const std::string path = corpus().path("deep.wini");
    std::ofstream(path, std::ios::binary) << text;
    wini::winiReset();
    wini::WiniHooks hooks = wini::kWiniDovHooks;
    hooks.message = onMessage;
    wini::winiSetHooks(hooks);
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

void BM_CppPreprocess(benchmark::State& state) {
    const Corpus& c = corpus();
    for (auto _ : state) {
        if (!runCpp(c)) {
            state.SkipWithError("cpp -P could not run");
            break;
        }
    }
    state.counters["lines_per_second"] =
        benchmark::Counter(static_cast<double>(c.lines()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CppPreprocess)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
