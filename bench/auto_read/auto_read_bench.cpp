// One read-all pass over a document of 1,000 fast items (the watch fixture's "Watch Integer" at
// device 0x50, each at its own sub-address) through the simulated interface library loaded as
// Kolvane loads it, and, in the same run, the same 1,000 transfers made straight through that
// library's I2cRead. The counter "kolvane_us_per_item" is Kolvane's own cost per item: the pass
// less the direct transfers, divided by the items. Both with the I2C log window closed and open.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kolv/interface_library.h"
#include "kolvane/bus/bus_startup.h"
#include "kolvane/bus/bus_state.h"
#include "kolvane/bus/data_type_list.h"
#include "kolvane/bus/interface.h"
#include "kolvane/bus/log_window.h"
#include "kolvane/framework/app/framework_state.h"
#include "kolvane/framework/document/document_seams.h"
#include "kolvane/framework/document/kolv_document.h"
#include "kolvane/framework/services/settings.h"
#include "kolvane/items/displays/items_state.h"
#include "kolvane/items/displays/std_display.h"
#include "kolvane/items/watch_obj.h"
#include "platform/kit/app.h"
#include "testing/support/hermetic_env.h"

namespace {

constexpr int kItems = 1000;

// Members are destroyed in reverse order after the destructor body has run, so the hermetic
// environment goes last and the display goes before the items state that points at it.
struct Setup {
    kolvtest::HermeticEnvironment hermetic;
    kit::App app{kit::makeHeadlessBackend()};
    kolv::ScopedFrameworkState framework;
    kolv::ScopedBusState bus;
    kolv::ScopedItemsState items;
    kolv::StdDisplay display;
    std::unique_ptr<kolv::KOLVDocument> document;
    kolv::I2cReadFn directRead = nullptr;
    void* simulator = nullptr;

    Setup() {
        const std::string program = hermetic.path("prog");
        std::filesystem::create_directories(program);
        std::filesystem::copy_file(KOLV_WATCH_DAL, program + "/watch.dal");
        kolv::itemsState().displayManager = &display;
        kolv::writeSetting("I2CBusDriver32", "I2C", KOLV_SIM_IFLIB);
        kolv::loadDataLibraries(program, false);
        kolv::createBusInterfaces(nullptr);
        kolv::installDocumentSeams();
        document = std::make_unique<kolv::KOLVDocument>();
        for (int i = 0; i < kItems; ++i) {
            auto* item = new kolv::WatchObj;
            item->setName(("item" + std::to_string(i)).c_str());
            document->insertChild(item, kolv::kInsertLast, nullptr);
            item->setProperty("fromField", "0x50");
            // The sub-address wraps at 256: item 255 gets "255", item 256 gets "0" again and item
            // 999 gets "231", so 1,000 items cover 256 sub-addresses three or four times each.
            item->setProperty("toField", std::to_string(i & 0xFF).c_str());
            item->setWatchType("Watch Integer");
            item->usedInterfaceKind = item->interfaceKind = 0;
            item->readMode = 4;
            item->active = 1;
        }
        // RTLD_NOLOAD yields a handle only if the library is already in the process, so the direct
        // calls run in the very instance loaded through the bus set-up, and a null handle means
        // that it was not loaded. A successful call takes a reference, which the destructor gives
        // back.
        simulator = dlopen(KOLV_SIM_IFLIB, RTLD_NOW | RTLD_NOLOAD);
        if (simulator) directRead = reinterpret_cast<kolv::I2cReadFn>(dlsym(simulator, "I2cRead"));
    }
    ~Setup() {
        // Left to the member order, the document would die only after this body, when the seams,
        // interfaces and data libraries below are already gone.
        document.reset();
        if (simulator) dlclose(simulator);
        kolv::setDocumentSeams(nullptr);
        kolv::deleteBusInterfaces();
        kolv::DataTypeList::unloadAll();
        // The display is destroyed before the items state, which would otherwise hold a dangling
        // pointer in between.
        kolv::itemsState().displayManager = nullptr;
    }
};

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Times the pass and then the direct loop in every iteration, so that both totals come from the
// same stretch of the run and can be subtracted.
void readAllPass(benchmark::State& state, bool logOpen) {
    Setup setup;
    if (!setup.directRead) {
        state.SkipWithError("the simulated interface library is not loaded");
        return;
    }
    std::unique_ptr<kolv::LogWindow> log;
    if (logOpen) {
        log = std::make_unique<kolv::LogWindow>();
        log->create();
    }
    double pass = 0, direct = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        setup.document->readAllWatchItems(false);
        const auto t1 = std::chrono::steady_clock::now();
        for (int i = 0; i < kItems; ++i) {
            // The same wrapped sub-address that item i was given in Setup, so both sides make
            // matching transfers.
            std::uint8_t sub = static_cast<std::uint8_t>(i & 0xFF);
            std::uint8_t data[2] = {};
            benchmark::DoNotOptimize(setup.directRead(0x50, 1, &sub, 2, data));
        }
        const auto t2 = std::chrono::steady_clock::now();
        pass += seconds(t1 - t0);
        direct += seconds(t2 - t1);
        // Only the pass counts as the iteration's time; the direct loop shows up in the counters
        // alone.
        state.SetIterationTime(seconds(t1 - t0));
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["pass_us"] = pass / iterations * 1e6;
    state.counters["direct_us"] = direct / iterations * 1e6;
    // With 10 iterations, a pass total of 0.03 s and a direct total of 0.01 s, this is 0.02 / 10 /
    // 1000 * 1e6 = 2 us per item.
    state.counters["kolvane_us_per_item"] = (pass - direct) / iterations / kItems * 1e6;
    state.counters["pass_per_direct"] = direct > 0 ? pass / direct : 0;
    // The window is destroyed while the bus and framework state in setup still exist.
    if (log) log->destroy();
}

void BM_ReadAllLogClosed(benchmark::State& state) { readAllPass(state, false); }
void BM_ReadAllLogOpen(benchmark::State& state) { readAllPass(state, true); }

}  // namespace

// UseManualTime is needed for SetIterationTime to take effect; the measured wall time would
// include the direct transfers.
BENCHMARK(BM_ReadAllLogClosed)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAllLogOpen)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
