// Reads a generated 10 MB Kolvane document with the XML reader and reports the time beside
// `xmllint --noout` on the same file; also times writing the same tree.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "kolvane/framework/xml/xml_obj.h"
#include "kolvane/framework/xml/xml_reader.h"
#include "testing/support/process_runner.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kTargetBytes = 10u << 20;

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
    Corpus() {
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
        const auto wanted = static_cast<int>(static_cast<double>(kBatch) * kTargetBytes / text_.size()) + 1;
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

const Corpus& corpus() {
    static const Corpus instance;
    return instance;
}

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

void BM_ReadXmlFile(benchmark::State& state) {
    const Corpus& c = corpus();
    for (auto _ : state) {
        std::FILE* file = std::fopen(c.path().c_str(), "rb");
        kolv::XmlTree root;
        const std::uint16_t result = kolv::readXmlFile(file, &root);
        std::fclose(file);
        if (result != 0 || root == nullptr) {
            state.SkipWithError("the reader failed");
            break;
        }
        benchmark::DoNotOptimize(root.get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.text().size()));
}
BENCHMARK(BM_ReadXmlFile)->Unit(benchmark::kMillisecond)->UseRealTime();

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

// Keeps the real time per iteration of each run, to print the reader's time against xmllint's.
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
        const auto reader = seconds_.find("BM_ReadXmlFile/real_time");
        const auto lint = seconds_.find("BM_Xmllint/real_time");
        std::printf("document: %zu bytes\n", corpus().text().size());
        if (reader != seconds_.end() && lint != seconds_.end() && lint->second > 0) {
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
