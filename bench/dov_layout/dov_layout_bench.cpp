// Places and routes generated graphs of n instances with about 2n wires, layered so that they fit
// the 5000 by 3000 canvas (a bigger graph piles up at its edges, where every box meets every
// wire). Reports the time per instance; the goal is that it grows no worse than log n (800 within
// 2x of 50).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "dov/base/app_info.h"
#include "dov/model/graph.h"
#include "dov/model/module_catalogue.h"
#include "dov/model/module_entry.h"

using namespace dov;

namespace {

namespace fs = std::filesystem;

struct Graph {
    CModuleInfoList catalogue;
    CInstanceList top;
    std::vector<CInstance*> instances;
};

// Module documents of three kinds, 2 channels each, up to 255 instances per module id, in a
// folder of the temporary folder that goes when the program ends.
class ModuleFolder {
public:
    ModuleFolder() : dir_(fs::temp_directory_path() / ("dov_layout_bench_" + std::to_string(::getpid()))) {
        fs::create_directories(dir_ / "temp");
        for (int id = 0; id < 12; ++id) {
            const int type = id % 3 == 0 ? 1 : id % 3 == 1 ? 3 : 2;
            std::ofstream(dir_ / ("m" + std::to_string(id) + ".kolv"))
                << "<?xml version=\"1.0\" ?>\n<Kolvane documentDescription=\"MODULE_ID=0x" << std::hex << 0x300 + id
                << std::dec << " MODULE_TYPE=" << type << (type != 1 ? " KN_INPUTS=2" : "")
                << (type != 2 ? " KN_OUTPUTS=2" : "") << " KN_INSTANCES=255 MODULE_NAME={M" << id
                << "} MODULE_SHORTNAME={M" << id << "} INPUTNAMES={a,b} OUTPUTNAMES={a,b}\">\n</Kolvane>\n";
        }
    }
    ~ModuleFolder() {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    ModuleFolder(const ModuleFolder&) = delete;
    ModuleFolder& operator=(const ModuleFolder&) = delete;
    std::string path() const { return dir_.string(); }

private:
    fs::path dir_;
};

std::string folder() {
    static const ModuleFolder modules;
    return modules.path();
}

// A layered graph that fits the canvas: about sqrt(n) layers of sqrt(n) instances, inputs in the
// first layer, outputs in the last, every other instance fed by two of the layer before it.
std::unique_ptr<Graph> build(int n) {
    auto graph = std::make_unique<Graph>();
    gGraph = GraphLinks{};
    gGraph.tempFolder = folder() + "/temp";
    gGraph.catalogue = &graph->catalogue;
    gGraph.instances = &graph->top;
    graph->catalogue.Load(folder());
    graph->catalogue.MarkAvailable({}, {}, true);
    gGraph.loading = true;
    std::mt19937 random(7);
    const int layers = std::max(3, static_cast<int>(std::lround(std::sqrt(n))));
    const int perLayer = (n + layers - 1) / layers;
    std::vector<std::vector<CInstance*>> layer(static_cast<size_t>(layers));
    int numbers[12] = {};
    for (int i = 0; i < n; ++i) {
        const int l = std::min(layers - 1, i / perLayer);
        const int kind = l == 0 ? 0 : l == layers - 1 ? 2 : 1;
        int id = kind;
        while (numbers[id] >= 255) id += 3;
        CModuleInfo* entry = graph->catalogue.FindEntry(0x300 + id, 0, 0);
        CInstance* inst = entry->CreateInstanceWithValue(++numbers[id], nullptr, 0, 0, 0, false, false);
        inst->m_present = true;
        const auto& previous = layer[static_cast<size_t>(std::max(0, l - 1))];
        if (kind != 0 && !previous.empty())
            for (size_t w = 0; w < 2; ++w) {
                CInstance* source = previous[random() % previous.size()];
                inst->m_inputs[w]->SetSource(
                    MakeSourceSpec(source->m_moduleId, source->m_instanceId, 1 + static_cast<int>(random() % 2)));
            }
        layer[static_cast<size_t>(l)].push_back(inst);
        graph->instances.push_back(inst);
    }
    gGraph.loading = false;
    return graph;
}

void BM_PlaceAndRoute(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto graph = build(n);
    for (auto _ : state) {
        graph->top.AutoPlace();
        graph->top.LayoutAndRoute(1.0);
        benchmark::DoNotOptimize(graph->instances.back()->m_position);
    }
    state.counters["per_instance"] = benchmark::Counter(
        static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    gGraph.loading = true;
    graph->top.RemoveInstances(true, true);
    gGraph.loading = false;
    gGraph.instances = nullptr;
    gGraph.catalogue = nullptr;
}
BENCHMARK(BM_PlaceAndRoute)->Arg(50)->Arg(200)->Arg(800)->Unit(benchmark::kMicrosecond);

// The two halves apart: placement alone, and routing of the placed graph alone.
void BM_PlaceOnly(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto graph = build(n);
    for (auto _ : state) graph->top.AutoPlace();
    state.counters["per_instance"] = benchmark::Counter(
        static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    gGraph.loading = true;
    graph->top.RemoveInstances(true, true);
    gGraph.loading = false;
}
BENCHMARK(BM_PlaceOnly)->Arg(50)->Arg(200)->Arg(800)->Unit(benchmark::kMicrosecond);

void BM_RouteOnly(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto graph = build(n);
    graph->top.AutoPlace();
    for (auto _ : state) graph->top.LayoutAndRoute(1.0);
    state.counters["per_instance"] = benchmark::Counter(
        static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    gGraph.loading = true;
    graph->top.RemoveInstances(true, true);
    gGraph.loading = false;
}
BENCHMARK(BM_RouteOnly)->Arg(50)->Arg(200)->Arg(800)->Unit(benchmark::kMicrosecond);

// Prints, per benchmark, the time per instance at 50 and at 800 instances and their ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.iterations == 0 || run.run_type != Run::RT_Iteration) continue;
            const auto perInstance = run.counters.find("per_instance");
            if (perInstance == run.counters.end()) continue;
            const std::string name = run.run_name.function_name;
            const int n = std::stoi(run.run_name.args);
            double& fastest = perInstance_[name][n];
            if (fastest == 0 || perInstance->second.value < fastest) fastest = perInstance->second.value;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& [name, sizes] : perInstance_) {
            const auto few = sizes.find(50);
            const auto many = sizes.find(800);
            if (few == sizes.end() || many == sizes.end() || few->second <= 0) continue;
            std::printf("%s: %.1f us per instance at 50, %.1f us at 800: ratio %.2f (goal: at most 2)\n", name.c_str(),
                        few->second * 1e6, many->second * 1e6, many->second / few->second);
        }
    }

private:
    std::map<std::string, std::map<int, double>> perInstance_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
