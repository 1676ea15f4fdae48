// Opens and closes generated documents of 5,000 and 50,000 items, as Kolvane does after its own
// start-up with tevo.dal loaded, once with the headless kit and once with Qt off-screen, in one run.
// Then loads 20 and 80 instance documents of 40 items as dov loads a graph: each opened hidden and
// read offline between two switches of the offline mode, which retitle every open document.
// The items are tevo.dal module parameters in groups of nine under a comment item, shown in every
// display kind that makes controls, each with two init values whose sets all items share.
//
// Counters: "us_per_item" (open and close, divided by the items); of the program's first opening
// of the document, "peak_bytes_per_item" (its peak resident memory above what the program held
// before, the whole XML tree and tevo.dal's registers and symbols of the items included) and
// "heap_bytes_per_item" (the heap the open document holds). The run ends with the ratio of the
// cost per item at 50,000 to that at 5,000, from the fastest of the repetitions when there are
// several (--benchmark_repetitions): on a shared machine the others measure the neighbours too.
// BM_QtAgainstHeadless runs both kits in turns in each iteration, each on a program started for
// it, and counts Qt's cost against the headless kit's: "x_time", "x_peak" and "x_heap" (Qt's time,
// peak memory and heap per item over the headless kit's); the run ends with these per item at
// 50,000 and per item added from 5,000 to 50,000.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kolvane/bus/bus_state.h"
#include "kolvane/framework/app/kolv_app.h"
#include "kolvane/framework/document/document_file.h"
#include "kolvane/framework/document/kolv_document.h"
#include "kolvane/framework/services/subsystem_hooks.h"
#include "kolvane/framework/window/window_events.h"
#include "kolvane/items/items_startup.h"
#include "kolvane/items/watch_obj.h"
#include "kolvane/subsystems.h"
#include "platform/kit/app.h"
#include "platform/kit/headless.h"
#include "platform/kit/qt/qt_backend.h"
#include "testing/support/hermetic_env.h"

namespace {

namespace fs = std::filesystem;

// The document: groups of a comment item and nine parameters, each parameter in the next display
// kind of the list, with labels where the kind shows them.
std::string generateDocument(int items) {
    static const char* const kKinds[] = {"dump",          "popup menu", "check boxes", "bit checkbox", "scrollbar",
                                         "radio buttons", "button",     "dump",        "group box"};
    std::string text =
        "<?xml version=\"1.0\" ?>\n<Kolvane viewAsList=\"true\" editMode=\"false\">\n<name>bench</name>\n";
    char line[1024];
    for (int n = 0, group = 0; n < items; ++group) {
        std::snprintf(line, sizeof line,
                      "<watchItem active=\"true\" showListChilds=\"true\" writeable=\"false\" watchType=\"Comment\">"
                      "<name>group%d</name>\n",
                      group);
        text += line;
        ++n;
        for (int k = 0; k < 9 && n < items; ++k, ++n) {
            const std::string kind = kKinds[k];
            const bool labelled =
                kind == "popup menu" || kind == "check boxes" || kind == "radio buttons" || kind == "button";
            std::snprintf(line, sizeof line,
                          "  <watchItem active=\"true\" readMode=\"onRequest\" writeable=\"true\" sideField=\"0\" "
                          "fromField=\"0x%x\" toField=\"0x80120106\" extra1Field=\"0xffff\" extra2Field=\"0x0\" "
                          "numberFormat=\"Hexadecimal\" watchType=\"TEVO_16bit_Module\" displayType=\"%s\" "
                          "moduleName=\"Bench\" description=\"parameter %d\"%s>%s"
                          "<initValue set=\"all_internal\" priority=\"5\">0x0</initValue>"
                          "<initValue set=\"preset%d\" priority=\"3\">0x1</initValue><name>p%d</name></watchItem>\n",
                          0x10000 + 2 * n, kind.c_str(), n,
                          kind == "bit checkbox" ? " bit=\"1\""
                          : kind == "scrollbar"  ? " min=\"0\" max=\"255\""
                                                 : "",
                          labelled ? "<labels><label value=\"0\">Off</label><label value=\"1\">On</label>"
                                     "<label value=\"2\">Auto</label></labels>"
                                   : "",
                          n % 7, n);
            text += line;
        }
        text += "</watchItem>\n";
    }
    return text + "</Kolvane>\n";
}

// Resident memory now and at its peak (VmRSS, VmHWM) in bytes.
std::pair<long, long> residentMemory() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long rss = 0, peak = 0;
    while (status >> key) {
        long kb = 0;
        if (key == "VmRSS:" && status >> kb) rss = kb * 1024;
        if (key == "VmHWM:" && status >> kb) peak = kb * 1024;
    }
    return {rss, peak};
}

// Starts a new peak of the resident memory; false when the system does not allow it.
bool resetPeakMemory() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return static_cast<bool>(clear.flush());
}

// Kolvane after its start-up (without Tcl) on one kit backend, with tevo.dal from its program
// folder and the two documents written beside it.
class Program {
public:
    explicit Program(bool qt)
        : kit_(qt ? kit::makeQtBackend() : kit::makeHeadlessBackend()), backend_(qt ? "qt" : "headless") {
        // The bus layer's own entries and the program's items, without scripting.
        kolv::installItemSeams();
        kolv::subsystemHooks().bus = &kolv::busLayerHooks();
        kolv::subsystemHooks().items = &kolv::programItemHooks();
        const std::string folder = hermetic_.path("prog");
        fs::create_directories(folder);
        fs::create_symlink(KOLV_TEVO_DAL, folder + "/tevo.dal");
        app_ = new kolv::KOLVApp;
        const std::string program = folder + "/Kolvane";
        const std::string libraries = folder + "/";
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("-L"),
                        const_cast<char*>(libraries.c_str())};
        app_->setArguments(3, argv);
        app_->startUp();
        kit_.processPendingEvents();
    }
    ~Program() {
        delete kolv::gApplication;
        kit_.processPendingEvents();
        kolv::subsystemHooks() = kolv::SubsystemHooks{};
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    const std::string& backend() const { return backend_; }

    // The document of that many items, written on first use.
    std::string documentPath(int items) {
        const std::string path = hermetic_.path("bench" + std::to_string(items) + ".kolv");
        if (!fs::exists(path)) std::ofstream(path, std::ios::binary) << generateDocument(items);
        return path;
    }

    // Opens the document and closes it as its user would; false when it did not open.
    bool openAndClose(const std::string& path) {
        if (kolv::openDocumentFile(kit::FileSpec::fromPath(path), nullptr, nullptr, 0, nullptr) != 0) return false;
        auto* document = dynamic_cast<kolv::KOLVDocument*>(
            app_->getNthChild(app_->countChildren(kolv::kTagDocument) - 1, kolv::kTagDocument));
        if (document == nullptr || document->fileSpec.path() != path) return false;
        if (measuring_) {
            peakHeld_ = residentMemory().second - rssBefore_;
            heapHeld_ = heapInUse() - heapBefore_;
            measuring_ = false;
        }
        document->clearModified();
        if (document->onClose() != 1) return false;
        kolv::destroyScheduledObjects();
        kit_.processPendingEvents();
        return true;
    }

    // Opens copies of the document hidden, switching offline, reading it and switching back after
    // each, then closes them all; false when one did not open. heldBytes: the heap the open copies
    // held before they were closed.
    bool loadInstances(const std::string& path, int count, long& heldBytes) {
        malloc_trim(0);
        const long before = heapInUse();
        std::vector<kolv::KOLVDocument*> opened;
        for (int i = 0; i < count; ++i) {
            const std::string copy = hermetic_.path("instance_I" + std::to_string(i) + ".kolv");
            if (!fs::exists(copy)) fs::copy_file(path, copy);
            if (kolv::openDocumentFile(kit::FileSpec::fromPath(copy), nullptr, nullptr, 0, nullptr) != 0) return false;
            auto* document = dynamic_cast<kolv::KOLVDocument*>(
                app_->getNthChild(app_->countChildren(kolv::kTagDocument) - 1, kolv::kTagDocument));
            if (document == nullptr) return false;
            if (kit::Window* window = document->kitWindow()) window->hide();
            opened.push_back(document);
            app_->toggleOffline();
            document->readAllWatchItems(false);
            app_->toggleOffline();
            kit_.processPendingEvents();
        }
        heldBytes = heapInUse() - before;
        for (kolv::KOLVDocument* document : opened) {
            document->clearModified();
            if (document->onClose() != 1) return false;
        }
        kolv::destroyScheduledObjects();
        kit_.processPendingEvents();
        return true;
    }

    // Measures the memory of the next opening, with the freed memory given back first so that the
    // opening's own needs show in the peak.
    void measureNextOpening() {
        malloc_trim(0);
        peakValid_ = resetPeakMemory();
        measuring_ = true;
        rssBefore_ = residentMemory().first;
        heapBefore_ = heapInUse();
    }
    // What the last measured opening held: its peak resident memory and the heap of the open
    // document, above what the program held before (0 when the peak could not be reset).
    std::pair<long, long> measured() const { return {peakValid_ ? peakHeld_ : 0, heapHeld_}; }

private:
    kolvtest::HermeticEnvironment hermetic_;
    kit::App kit_;
    std::string backend_;
    kolv::KOLVApp* app_ = nullptr;
    static long heapInUse() {
        const struct mallinfo2 info = mallinfo2();
        return static_cast<long>(info.uordblks + info.hblkhd);
    }

    bool measuring_ = false;
    bool peakValid_ = false;
    long rssBefore_ = 0;
    long heapBefore_ = 0;
    long peakHeld_ = 0;
    long heapHeld_ = 0;
};

std::unique_ptr<Program> gProgram;

Program& programOn(bool qt) {
    const char* wanted = qt ? "qt" : "headless";
    if (!gProgram || gProgram->backend() != wanted) {
        gProgram.reset();
        gProgram = std::make_unique<Program>(qt);
    }
    return *gProgram;
}

void openClose(benchmark::State& state, bool qt) {
    Program& program = programOn(qt);
    const int items = static_cast<int>(state.range(0));
    const std::string path = program.documentPath(items);
    // One opening outside the time: tevo.dal's registers and symbols of these items exist from then
    // on, as in a program that has opened the document before. The program's first one is where
    // the memory is measured.
    static std::map<std::pair<bool, int>, std::pair<long, long>> firstOpening;
    const auto key = std::make_pair(qt, items);
    const bool first = !firstOpening.contains(key);
    if (first) program.measureNextOpening();
    if (!program.openAndClose(path)) {
        state.SkipWithError("the document did not open and close");
        return;
    }
    if (first) firstOpening[key] = program.measured();
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const bool ok = program.openAndClose(path);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!ok) {
            state.SkipWithError("the document did not open and close");
            return;
        }
        seconds += took;
        state.SetIterationTime(took);
    }
    const auto [peak, heap] = firstOpening[key];
    state.counters["items"] = items;
    state.counters["us_per_item"] = seconds / static_cast<double>(state.iterations()) / items * 1e6;
    state.counters["peak_bytes_per_item"] = static_cast<double>(peak) / items;
    state.counters["heap_bytes_per_item"] = static_cast<double>(heap) / items;
}

void BM_InstancesQt(benchmark::State& state) {
    Program& program = programOn(true);
    const int count = static_cast<int>(state.range(0));
    const std::string path = program.documentPath(40);
    double seconds = 0;
    long held = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const bool ok = program.loadInstances(path, count, held);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!ok) {
            state.SkipWithError("an instance document did not open or close");
            return;
        }
        seconds += took;
        state.SetIterationTime(took);
    }
    state.counters["instances"] = count;
    state.counters["ms_per_instance"] = seconds / static_cast<double>(state.iterations()) / count * 1e3;
    state.counters["heap_bytes_per_instance"] = static_cast<double>(held) / count;
}

// The Qt kit against the headless one, in turns: each iteration starts the program on one kit,
// opens the document once outside the time (where the memory is measured), opens and closes it
// timed, and does the same on the other kit.
void BM_QtAgainstHeadless(benchmark::State& state) {
    const int items = static_cast<int>(state.range(0));
    double seconds[2] = {0, 0};
    double peak[2] = {0, 0};
    double heap[2] = {0, 0};
    // What the process does once (tevo.dal's registers and symbols of the items stay) is done
    // before the turns, so that it counts for neither kit.
    for (const bool qt : {false, true}) {
        gProgram.reset();
        Program& program = programOn(qt);
        if (!program.openAndClose(program.documentPath(items))) {
            state.SkipWithError("the document did not open and close");
            return;
        }
    }
    for (auto _ : state) {
        double took = 0;
        for (const bool qt : {false, true}) {
            gProgram.reset();
            Program& program = programOn(qt);
            const std::string path = program.documentPath(items);
            program.measureNextOpening();
            bool ok = program.openAndClose(path);
            const auto start = std::chrono::steady_clock::now();
            ok = ok && program.openAndClose(path);
            const double once = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (!ok) {
                state.SkipWithError("the document did not open and close");
                return;
            }
            seconds[qt] += once;
            took += once;
            peak[qt] += static_cast<double>(program.measured().first);
            heap[qt] += static_cast<double>(program.measured().second);
        }
        state.SetIterationTime(took);
    }
    gProgram.reset();
    const double n = static_cast<double>(state.iterations()) * items;
    state.counters["items"] = items;
    state.counters["us_per_item_headless"] = seconds[0] / n * 1e6;
    state.counters["us_per_item_qt"] = seconds[1] / n * 1e6;
    state.counters["peak_bytes_per_item_headless"] = peak[0] / n;
    state.counters["peak_bytes_per_item_qt"] = peak[1] / n;
    state.counters["heap_bytes_per_item_headless"] = heap[0] / n;
    state.counters["heap_bytes_per_item_qt"] = heap[1] / n;
    state.counters["x_time"] = seconds[0] > 0 ? seconds[1] / seconds[0] : 0;
    state.counters["x_peak"] = peak[0] > 0 ? peak[1] / peak[0] : 0;
    state.counters["x_heap"] = heap[0] > 0 ? heap[1] / heap[0] : 0;
}

void BM_OpenCloseHeadless(benchmark::State& state) { openClose(state, false); }
void BM_OpenCloseQt(benchmark::State& state) { openClose(state, true); }

// Prints, per backend, the cost per item at both sizes and their ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.iterations == 0 || run.run_type != Run::RT_Iteration) continue;
            const auto instance = run.counters.find("ms_per_instance");
            if (instance != run.counters.end()) {
                Instances& in = instances_[static_cast<int>(run.counters.find("instances")->second.value)];
                if (in.millisPerInstance == 0 || instance->second.value < in.millisPerInstance)
                    in.millisPerInstance = instance->second.value;
                in.heapPerInstance = run.counters.find("heap_bytes_per_instance")->second.value;
                continue;
            }
            if (run.counters.find("x_time") != run.counters.end()) {
                Against& a = against_[static_cast<int>(run.counters.find("items")->second.value)];
                for (const auto& [figures, kit] : {std::pair{&a.qt, "qt"}, std::pair{&a.headless, "headless"}}) {
                    const std::string suffix = std::string("_per_item_") + kit;
                    // The fastest turn of each kit, as for the single runs.
                    const double micros = run.counters.find("us" + suffix)->second.value;
                    if (figures->microsPerItem == 0 || micros < figures->microsPerItem) figures->microsPerItem = micros;
                    figures->peakPerItem = run.counters.find("peak_bytes" + suffix)->second.value;
                    figures->heapPerItem = run.counters.find("heap_bytes" + suffix)->second.value;
                }
                continue;
            }
            const auto item = run.counters.find("us_per_item");
            const auto count = run.counters.find("items");
            const auto peak = run.counters.find("peak_bytes_per_item");
            const auto heap = run.counters.find("heap_bytes_per_item");
            if (item == run.counters.end() || count == run.counters.end()) continue;
            const std::string backend =
                run.benchmark_name().find("Qt") != std::string::npos ? "qt offscreen" : "headless";
            Figures& f = figures_[backend][static_cast<int>(count->second.value)];
            if (f.microsPerItem == 0 || item->second.value < f.microsPerItem) f.microsPerItem = item->second.value;
            if (peak != run.counters.end()) f.peakPerItem = peak->second.value;
            if (heap != run.counters.end()) f.heapPerItem = heap->second.value;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& [backend, sizes] : figures_) {
            const auto small = sizes.find(5000);
            const auto large = sizes.find(50000);
            if (small == sizes.end() || large == sizes.end() || small->second.microsPerItem <= 0) continue;
            std::printf(
                "%s: %.1f us per item at 5,000, %.1f us per item at 50,000 (%.2f s): ratio %.2f; "
                "peak memory per item %.0f and %.0f bytes, heap held per item %.0f and %.0f bytes\n",
                backend.c_str(), small->second.microsPerItem, large->second.microsPerItem,
                large->second.microsPerItem * 50000 / 1e6, large->second.microsPerItem / small->second.microsPerItem,
                small->second.peakPerItem, large->second.peakPerItem, small->second.heapPerItem,
                large->second.heapPerItem);
        }
        const auto small = against_.find(5000);
        const auto large = against_.find(50000);
        if (small != against_.end() && large != against_.end()) {
            // Per item at 50,000 and per item added from 5,000 to 50,000, so that what every opening
            // costs whatever its size is left out.
            const auto added = [&](bool qt, double Figures::*field) {
                const auto of = [qt, field](const Against& a) { return (qt ? a.qt : a.headless).*field; };
                return (of(large->second) * 50000 - of(small->second) * 5000) / 45000;
            };
            const auto ratio = [](double qt, double headless) { return headless > 0 ? qt / headless : 0; };
            const Figures& qt = large->second.qt;
            const Figures& headless = large->second.headless;
            std::printf(
                "qt offscreen against headless, in turns: time per item x%.2f at 50,000 (%.1f against %.1f us), "
                "x%.2f per item added from 5,000 (%.1f against %.1f us); peak memory per item x%.2f at 50,000 "
                "(%.0f against %.0f bytes), x%.2f per item added; heap held per item x%.2f at 50,000 (%.0f against "
                "%.0f bytes)\n",
                ratio(qt.microsPerItem, headless.microsPerItem), qt.microsPerItem, headless.microsPerItem,
                ratio(added(true, &Figures::microsPerItem), added(false, &Figures::microsPerItem)),
                added(true, &Figures::microsPerItem), added(false, &Figures::microsPerItem),
                ratio(qt.peakPerItem, headless.peakPerItem), qt.peakPerItem, headless.peakPerItem,
                ratio(added(true, &Figures::peakPerItem), added(false, &Figures::peakPerItem)),
                ratio(qt.heapPerItem, headless.heapPerItem), qt.heapPerItem, headless.heapPerItem);
        }
        const auto few = instances_.find(20);
        const auto many = instances_.find(80);
        if (few != instances_.end() && many != instances_.end() && few->second.millisPerInstance > 0)
            std::printf(
                "instances (qt offscreen): %.2f ms per instance at 20, %.2f ms at 80: ratio %.2f; "
                "heap held per instance %.0f and %.0f bytes\n",
                few->second.millisPerInstance, many->second.millisPerInstance,
                many->second.millisPerInstance / few->second.millisPerInstance, few->second.heapPerInstance,
                many->second.heapPerInstance);
    }

private:
    struct Figures {
        double microsPerItem = 0;
        double peakPerItem = 0;
        double heapPerItem = 0;
    };
    std::map<std::string, std::map<int, Figures>> figures_;
    struct Instances {
        double millisPerInstance = 0;
        double heapPerInstance = 0;
    };
    std::map<int, Instances> instances_;
    struct Against {
        Figures qt;
        Figures headless;
    };
    std::map<int, Against> against_;
};

}  // namespace

// About the same time at both sizes.
BENCHMARK(BM_OpenCloseHeadless)->Arg(5000)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCloseHeadless)->Arg(50000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCloseQt)->Arg(5000)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCloseQt)->Arg(50000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QtAgainstHeadless)->Arg(5000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QtAgainstHeadless)->Arg(50000)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InstancesQt)->Arg(20)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InstancesQt)->Arg(80)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // The Qt runs draw off-screen, with or without a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const kit::QtApplicationScope qtScope;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    gProgram.reset();
    return 0;
}
