// 100,000 transfers logged into the I2C log window (headless kit, default limit of 16384 lines):
// lines per second, and the peak memory once the limit is reached and at the end, which must stay
// flat. The reference beside it is the text of the same transfers made alone (transferLines), so
// the ratio shows what the ring and the window's refresh cost on top of the text.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kolvane/bus/bus_state.h"
#include "kolvane/bus/data_type_list.h"
#include "kolvane/bus/log_window.h"
#include "platform/kit/app.h"
#include "testing/support/hermetic_env.h"

namespace {

constexpr int kTransfers = 100000;

// A mix as a register read-all makes it: 2-byte sub-address writes of 4 bytes, reads of 4 bytes
// and every 16th a 20-byte block that breaks over three lines.
struct Transfer {
    std::uint8_t sub[2];
    std::uint8_t data[20];
    std::int16_t dataLength;
    bool isRead;
};

Transfer transferAt(int i) {
    Transfer t{};
    t.sub[0] = static_cast<std::uint8_t>(i >> 8);
    t.sub[1] = static_cast<std::uint8_t>(i);
    for (int k = 0; k < 20; ++k) t.data[k] = static_cast<std::uint8_t>(i + k);
    t.dataLength = i % 16 == 0 ? 20 : 4;
    t.isRead = i % 2 == 1;
    return t;
}

// The lines the transfers make (a 20-byte block breaks over four).
std::int64_t linesPerRun() {
    std::int64_t lines = 0;
    for (int i = 0; i < kTransfers; ++i) {
        Transfer t = transferAt(i);
        lines += static_cast<std::int64_t>(kolv::transferLines(0x40, 2, t.sub, t.dataLength, t.data, t.isRead).size());
    }
    return lines;
}

long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Logs every transfer as the transfer callbacks do; with callSize above 1, that many transfers run
// inside one held update, as in a data-library call.
void logTransfers(benchmark::State& state, int callSize) {
    kolvtest::HermeticEnvironment hermetic;
    kit::App app(kit::makeHeadlessBackend());
    kolv::ScopedBusState bus;
    kolv::raiseLogWindow();
    kolv::LogWindow* log = kolv::gLogWindow;
    if (log == nullptr || log->window() == nullptr) {
        state.SkipWithError("no log window");
        return;
    }
    std::string name = "item";
    long atLimit = 0;
    std::int64_t lines = 0;
    for (auto _ : state) {
        for (int i = 0; i < kTransfers; ++i) {
            if (i % callSize == 0) {
                log->beginUpdate();
                kolv::busState().currentLogComment = name.c_str();
            }
            Transfer t = transferAt(i);
            log->logTransfer(0x40, 2, t.sub, t.dataLength, t.data, t.isRead, 0);
            if (i % callSize == callSize - 1) log->endUpdate();
            if (i % 256 == 255) app.processPendingEvents();
            if (atLimit == 0 && log->count == log->capacity) atLimit = peakKilobytes();
        }
        lines += log->count;
    }
    const long atEnd = peakKilobytes();
    state.counters["lines/s"] = benchmark::Counter(
        static_cast<double>(linesPerRun()), benchmark::Counter::kIsRate | benchmark::Counter::kIsIterationInvariant);
    state.counters["peak_kB_at_limit"] = static_cast<double>(atLimit);
    state.counters["peak_kB_at_end"] = static_cast<double>(atEnd);
    state.counters["end/limit"] = atLimit > 0 ? static_cast<double>(atEnd) / static_cast<double>(atLimit) : 0.0;
    state.counters["capacity"] = log->capacity;
    benchmark::DoNotOptimize(lines);
}

void BM_LogWindowPerTransferRefresh(benchmark::State& state) { logTransfers(state, 1); }
void BM_LogWindowInCallsOf100(benchmark::State& state) { logTransfers(state, 100); }

// The reference: only the text of the same transfers.
void BM_TransferTextAlone(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (int i = 0; i < kTransfers; ++i) {
            Transfer t = transferAt(i);
            for (const std::string& line : kolv::transferLines(0x40, 2, t.sub, t.dataLength, t.data, t.isRead))
                bytes += line.size();
        }
    }
    state.counters["lines/s"] = benchmark::Counter(
        static_cast<double>(linesPerRun()), benchmark::Counter::kIsRate | benchmark::Counter::kIsIterationInvariant);
    benchmark::DoNotOptimize(bytes);
}

}  // namespace

BENCHMARK(BM_TransferTextAlone)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LogWindowInCallsOf100)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LogWindowPerTransferRefresh)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
