// Places and routes generated graphs: n instances (inputs, processing, outputs in a ratio 1:2:1)
// with 2n wires, each processing and output instance fed by two earlier ones. Reports the time
// per instance; the goal is that it grows no worse than log n (800 within 2x of 50).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "dov/app_info.h"
#include "dov/graph.h"
#include "dov/module_catalogue.h"
#include "dov/module_entry.h"

namespace {

namespace fs = std::filesystem;

struct Graph {
    CModuleInfoList catalogue;
    CInstanceList top;
    std::vector<CInstance*> instances;
};

// Module documents of three kinds, 8 channels each, up to 255 instances per module id.
std::string folder() {
    static const std::string path = [] {
        const fs::path dir = fs::temp_directory_path() / ("dov_layout_bench_" + std::to_string(::getpid()));
        fs::create_directories(dir / "temp");
        for (int id = 0; id < 8; ++id) {
            const int type = id % 4 == 0 ? 1 : id % 4 == 3 ? 2 : 3;
            std::string names = "{a,b,c,d,e,f,g,h}";
            std::ofstream(dir / ("m" + std::to_string(id) + ".kolv"))
                << "<?xml version=\"1.0\" ?>\n<Kolvane documentDescription=\"MODULE_ID=0x" << std::hex << 0x300 + id
                << std::dec << " MODULE_TYPE=" << type << (type != 1 ? " KN_INPUTS=8" : "")
                << (type != 2 ? " KN_OUTPUTS=8" : "") << " KN_INSTANCES=255 MODULE_NAME={M" << id
                << "} MODULE_SHORTNAME={M" << id << "} INPUTNAMES=" << names << " OUTPUTNAMES=" << names
                << "\">\n</Kolvane>\n";
        }
        return dir.string();
    }();
    return path;
}

std::unique_ptr<Graph> build(int n) {
    auto graph = std::make_unique<Graph>();
    gGraph = GraphLinks{};
    gGraph.tempFolder = folder() + "/temp";
    gAppInfo.moduleCatalogue = &graph->catalogue;
    gAppInfo.instanceList = &graph->top;
    graph->catalogue.Load(folder());
    graph->catalogue.MarkAvailable({}, {}, true);
    gAppInfo.gLoading = true;
    std::mt19937 random(7);
    int numbers[8] = {};
    for (int i = 0; i < n; ++i) {
        const int kind = i % 4;  // 0 input, 1-2 processing, 3 output
        const int id = kind + 4 * ((i / 4) % 2);
        CModuleInfo* entry = graph->catalogue.FindEntry(0x300 + id, 0, 0);
        CInstance* inst = entry->CreateInstanceWithValue(++numbers[id], nullptr, 0, 0, 0, false, false);
        inst->m_present = true;
        if (kind != 0 && !graph->instances.empty()) {
            for (int w = 0; w < 2; ++w) {
                // Sources among the earlier inputs and processing instances.
                CInstance* source = nullptr;
                for (int tries = 0; tries < 8 && !source; ++tries) {
                    CInstance* candidate = graph->instances[random() % graph->instances.size()];
                    if (candidate->m_moduleType != kTypeOutputInterface) source = candidate;
                }
                if (!source) continue;
                inst->m_inputs[static_cast<size_t>(w)]->SetSource(
                    MakeSourceSpec(source->m_moduleId, source->m_instanceId, 1 + static_cast<int>(random() % 8)));
            }
        }
        graph->instances.push_back(inst);
    }
    gAppInfo.gLoading = false;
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
    gAppInfo.gLoading = true;
    graph->top.RemoveInstances(true, true);
    gAppInfo.gLoading = false;
    gAppInfo.instanceList = nullptr;
    gAppInfo.moduleCatalogue = nullptr;
}
BENCHMARK(BM_PlaceAndRoute)->Arg(50)->Arg(200)->Arg(800)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
