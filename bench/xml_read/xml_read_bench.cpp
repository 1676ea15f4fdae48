// Reads generated Kolvane documents of 1, 10 and 35 MB with the XML reader and, in the same
// iterations, with pugixml's load_file (taking turns, so that both see the same machine); the
// counter x_pugixml is the reader's time over pugixml's, x_pugixml_freed the same with freeing
// what each built. Also reads the 10 MB one with
// `xmllint --noout` and times writing the tree.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "kolvane/framework/xml/xml_obj.h"
#include "kolvane/framework/xml/xml_reader.h"
#include "testing/support/process_runner.h"

#ifdef KOLV_BENCH_PUGIXML
#include <pugixml.hpp>
#endif

namespace {

namespace fs = std::filesystem;

// One watch item as the program writes it: attributes, a name, a rectangle, labels, a script and
// two sub-items.
void addItem(kolv::XmlObj* parent, int n, int depth) {
    kolv::XmlObj* item = nullptr;
    parent->addElement("watchItem", nullptr, &item);
    char text[64];
    item->setAttribute("showName", "true");
    item->setAttribute("active", n % 3 == 0 ? "false" : "true");
    item->setAttribute("readMode", "onRequest");
    item->setAttribute("writeable", "true");
    std::snprintf(text, sizeof text, "0x%x", 0x10000 + n * 4);
    item->setAttribute("fromField", text);
    item->setAttribute("sideField", "0");
    item->setAttribute("watchType", "TEVO_16bit_Module");
    item->setAttribute("numberFormat", "Hexadecimal");
    item->setAttribute("displayType", "dump");
    std::snprintf(text, sizeof text, "register %d: gain & level <dB>", n);
    item->setAttribute("description", text);
    kolv::XmlObj* rect = nullptr;
    item->addElement("freeRect", nullptr, &rect);
    rect->setAttributeLong("top", 35 + 20 * n);
    rect->setAttributeLong("left", 5);
    rect->setAttributeLong("bottom", 54 + 20 * n);
    rect->setAttributeLong("right", 425);
    kolv::XmlObj* labels = nullptr;
    item->addElement("labels", nullptr, &labels);
    labels->addElement("label", "OFF");
    labels->addElement("label", "ON");
    if (n % 4 == 0) {
        kolv::XmlObj* script = nullptr;
        item->addElement("script", nullptr, &script);
        script->setAttribute("triggerOnWrite", "true");
        kolv::addLineElements(script, "line",
                              "if {$event == \"write\"} {\n\ttellObj watchItem \"R1\" of watchItem \"R1\"\n"
                              "\t\tset value [expr $value & 0xff]\n\t\twriteValue\n\tendTellObj\n}");
    }
    std::snprintf(text, sizeof text, "R%d", n);
    item->setChildText("name", text);
    if (depth < 1) {
        addItem(item, n * 10 + 1, depth + 1);
        addItem(item, n * 10 + 2, depth + 1);
    }
}

class Corpus {
public:
    explicit Corpus(std::size_t targetBytes) {
        char pattern[] = "/tmp/xml_read_bench_XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (made == nullptr) {
            std::abort();
        }
        dir_ = made;
        tree_.reset(kolv::XmlObj::create(kolv::kXmlElement, "Kolvane"));
        tree_->setAttribute("viewAsList", "true");
        tree_->setAttribute("freeBackColor", "0x3299cc");
        tree_->setChildText("name", "bench");
        // Measure a first batch, then add as many items as the target size needs.
        constexpr int kBatch = 64;
        int items = 0;
        for (; items < kBatch; ++items) {
            addItem(tree_.get(), items, 0);
        }
        if (tree_->toText(&text_) != 0) {
            std::abort();
        }
        const auto wanted =
            static_cast<int>(static_cast<double>(kBatch) * static_cast<double>(targetBytes) / text_.size()) + 1;
        for (; items < wanted; ++items) {
            addItem(tree_.get(), items, 0);
        }
        if (tree_->toText(&text_) != 0) {
            std::abort();
        }
        std::ofstream(path(), std::ios::binary) << text_;
    }
    ~Corpus() {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    std::string path() const { return (dir_ / "bench.kolv").string(); }
    const std::string& text() const { return text_; }
    const kolv::XmlObj* tree() const { return tree_.get(); }

private:
    fs::path dir_;
    kolv::XmlTree tree_;
    std::string text_;
};

// One document per size in MB, made when first asked for.
const Corpus& corpus(int megabytes = 10) {
    static std::map<int, std::unique_ptr<Corpus>> made;
    std::unique_ptr<Corpus>& slot = made[megabytes];
    if (slot == nullptr) {
        slot = std::make_unique<Corpus>(static_cast<std::size_t>(megabytes) << 20);
    }
    return *slot;
}

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The time of one read (up to the tree in memory) and of freeing what it built.
struct Timing {
    double load = 0;
    double free = 0;
    bool ok = false;
};

Timing timeReader(const std::string& path) {
    Timing timing;
    Clock::time_point start = Clock::now();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    kolv::XmlTree root;
    timing.ok = kolv::readXmlFile(file, &root) == 0 && root != nullptr;
    if (file != nullptr) {
        std::fclose(file);
    }
    benchmark::DoNotOptimize(root.get());
    timing.load = secondsSince(start);
    start = Clock::now();
    root.reset();
    timing.free = secondsSince(start);
    return timing;
}

#ifdef KOLV_BENCH_PUGIXML
Timing timePugixml(const std::string& path) {
    Timing timing;
    Clock::time_point start = Clock::now();
    auto document = std::make_unique<pugi::xml_document>();
    timing.ok = static_cast<bool>(document->load_file(path.c_str()));
    benchmark::DoNotOptimize(document->first_child());
    timing.load = secondsSince(start);
    start = Clock::now();
    document.reset();
    timing.free = secondsSince(start);
    return timing;
}
#endif

// The reader and pugixml take turns on the same file. x_pugixml compares the reads (file to
// tree), x_pugixml_freed the reads with freeing the tree; the iteration time is the reader's read.
void BM_ReadBesidePugixml(benchmark::State& state) {
    const Corpus& c = corpus(static_cast<int>(state.range(0)));
    Timing reader;
    Timing anchor;
    bool readerFirst = true;
    // Untimed, so that neither pays for the process's first touch of the memory it needs.
    timeReader(c.path());
#ifdef KOLV_BENCH_PUGIXML
    timePugixml(c.path());
#endif
    for (auto _ : state) {
        Timing ours;
        Timing theirs;
#ifdef KOLV_BENCH_PUGIXML
        if (readerFirst) {
            ours = timeReader(c.path());
            theirs = timePugixml(c.path());
        } else {
            theirs = timePugixml(c.path());
            ours = timeReader(c.path());
        }
        readerFirst = !readerFirst;
#else
        ours = timeReader(c.path());
        theirs.ok = true;
#endif
        if (!ours.ok || !theirs.ok) {
            state.SkipWithError(!ours.ok ? "the reader failed" : "pugixml failed");
            break;
        }
        reader.load += ours.load;
        reader.free += ours.free;
        anchor.load += theirs.load;
        anchor.free += theirs.free;
        state.SetIterationTime(ours.load);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.text().size()));
    const auto perIteration = [&state](double seconds) {
        return seconds * 1e3 / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    };
    state.counters["free_ms"] = perIteration(reader.free);
#ifdef KOLV_BENCH_PUGIXML
    if (anchor.load > 0) {
        state.counters["x_pugixml"] = reader.load / anchor.load;
        state.counters["x_pugixml_freed"] = (reader.load + reader.free) / (anchor.load + anchor.free);
        state.counters["pugixml_ms"] = perIteration(anchor.load);
    }
#else
    static bool told = false;
    if (!told) {
        told = true;
        std::fprintf(stderr, "pugixml was not found when this was built: no x_pugixml\n");
    }
#endif
}
BENCHMARK(BM_ReadBesidePugixml)->Arg(1)->Arg(10)->Arg(35)->UseManualTime()->Unit(benchmark::kMillisecond);

// Runs `xmllint --noout file`; false when it cannot run or rejects the file.
bool runXmllint(const std::string& file) {
    kolvtest::RunOptions options;
    options.searchPath = true;
    options.output = kolvtest::ChildOutput::Discard;
    try {
        return kolvtest::runProgram({"xmllint", "--noout", file}, options).exitCode == 0;
    } catch (const std::runtime_error&) {
        return false;
    }
}

void BM_Xmllint(benchmark::State& state) {
    const Corpus& c = corpus();
    for (auto _ : state) {
        if (!runXmllint(c.path())) {
            state.SkipWithError("xmllint --noout failed or is missing");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.text().size()));
}
BENCHMARK(BM_Xmllint)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteXml(benchmark::State& state) {
    const Corpus& c = corpus();
    for (auto _ : state) {
        std::string text;
        if (c.tree()->toText(&text) != 0) {
            state.SkipWithError("the writer failed");
            break;
        }
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.text().size()));
}
BENCHMARK(BM_WriteXml)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps the time per iteration of each run, to print the reader's time on 10 MB against xmllint's.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.iterations > 0 && !run.error_occurred) {
                seconds_[run.benchmark_name()] = run.real_accumulated_time / static_cast<double>(run.iterations);
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto reader = seconds_.find("BM_ReadBesidePugixml/10/manual_time");
        const auto lint = seconds_.find("BM_Xmllint/real_time");

        if (reader != seconds_.end() && lint != seconds_.end() && lint->second > 0) {
            std::printf("document: %zu bytes\n", corpus().text().size());
            std::printf("reader %.1f ms, xmllint --noout %.1f ms: %.2f times xmllint's time\n", reader->second * 1e3,
                        lint->second * 1e3, reader->second / lint->second);
        }
    }

private:
    std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
