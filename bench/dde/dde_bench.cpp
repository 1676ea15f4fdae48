// Kolvane's DDE service, timed from the platform/dde client as dov's worker uses it.
//
// RoundTrip: the median of 1,000 one-piece requests ("set a 1") to a headless Kolvane started as a
// child process, beside the median of the same request frame sent over a bare Unix socket to an
// echo process (the floor: two processes, one round trip, no service). The ratio is Kolvane's
// median over the echo's.
//
// Pieces: 100,000 characters of Tcl sent in 200-character pieces, each but the last of a text
// ending with "~"; pieces per second. The service runs at most 16,382 characters as one text, so
// the 100 kB go as texts of 40 pieces (8,000 characters) each.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/dde/client.h"
#include "platform/dde/wire.h"
#include "platform/win/process.h"
#include "testing/support/hermetic_env.h"
#include "testing/support/process_runner.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRequests = 1000;
constexpr std::size_t kPiece = 200;
constexpr std::size_t kTextChars = 100000;
constexpr std::size_t kPiecesPerText = 40;

// A headless Kolvane with its service, for the life of the object.
class Kolvane {
public:
    Kolvane() {
        win::SpawnOptions options;
        options.workingDir = env_.root();
        options.extraEnv = {"KOLV_KIT_BACKEND=headless"};
        if (win::Process::start({kolvtest::binPath("Kolvane", KOLV_BENCH_BIN_DIR)}, process_, options) != 0)
            throw std::runtime_error("Kolvane does not start");
        for (int i = 0; i < 600 && socket_.empty() && process_.isRunning(); ++i) {
            const auto servers = dde::findServers("Kolvane3");
            if (!servers.empty()) socket_ = servers.front();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        int error = 0;
        if (!socket_.empty()) conversation_ = dde::Conversation::open(socket_, "Kolvane3", "Tcl", 5000, error);
        if (!conversation_) throw std::runtime_error("Kolvane serves no conversation");
    }
    ~Kolvane() {
        conversation_.reset();
        if (process_.isRunning()) {
            process_.terminate();
            process_.wait(10000);
        }
    }
    dde::Conversation& conversation() { return *conversation_; }

private:
    kolvtest::HermeticEnvironment env_;
    win::Process process_;
    std::string socket_;
    std::unique_ptr<dde::Conversation> conversation_;
};

// A child process that sends back every byte it reads, on one end of a socket pair.
class EchoProcess {
public:
    EchoProcess() {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) throw std::runtime_error("socketpair");
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            close(fds[0]);
            char buffer[65536];
            for (;;) {
                const ssize_t n = read(fds[1], buffer, sizeof buffer);
                if (n <= 0) _exit(0);
                for (ssize_t done = 0; done < n;) {
                    const ssize_t w = write(fds[1], buffer + done, static_cast<std::size_t>(n - done));
                    if (w <= 0) _exit(0);
                    done += w;
                }
            }
        }
        close(fds[1]);
        fd_ = fds[0];
    }
    ~EchoProcess() {
        close(fd_);
        waitpid(pid_, nullptr, 0);
    }
    // Sends the bytes and reads as many back.
    void roundTrip(const std::string& bytes) {
        if (write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            throw std::runtime_error("echo write");
        std::size_t got = 0;
        char buffer[4096];
        while (got < bytes.size()) {
            const ssize_t n = read(fd_, buffer, std::min(sizeof buffer, bytes.size() - got));
            if (n <= 0) throw std::runtime_error("echo read");
            got += static_cast<std::size_t>(n);
        }
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
};

double medianMicros(std::vector<double>& samples) {
    std::nth_element(samples.begin(), samples.begin() + static_cast<long>(samples.size() / 2), samples.end());
    return samples[samples.size() / 2];
}

template <typename Fn>
double timeMicros(Fn&& fn) {
    const auto start = Clock::now();
    fn();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

void RoundTrip(benchmark::State& state) {
    Kolvane kolvane;
    EchoProcess echo;
    const std::string frame = dde::encodeRequest(dde::kFormatText, "set a 1");
    std::vector<double> service, floor;
    for (auto _ : state) {
        service.clear();
        floor.clear();
        for (int i = 0; i < kRequests; ++i) {
            service.push_back(timeMicros([&] {
                if (kolvane.conversation().request("set a 1", 5000).value != "Ok.")
                    state.SkipWithError("Kolvane did not answer Ok.");
            }));
            floor.push_back(timeMicros([&] { echo.roundTrip(frame); }));
        }
    }
    const double kolvaneMedian = medianMicros(service);
    const double echoMedian = medianMicros(floor);
    state.counters["kolvane_median_us"] = kolvaneMedian;
    state.counters["echo_median_us"] = echoMedian;
    state.counters["ratio"] = kolvaneMedian / echoMedian;
}
BENCHMARK(RoundTrip)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void Pieces(benchmark::State& state) {
    Kolvane kolvane;
    // Lines of 40 characters, so that each text of 8,000 ends with a whole line, and running them
    // costs little beside the collection.
    const std::string line = "set x {value of a register at 0x123 ok}\n";
    static_assert(kPiece * kPiecesPerText % 40 == 0);
    std::string text;
    while (text.size() < kTextChars) text += line;
    text.resize(kTextChars);
    std::int64_t pieces = 0;
    for (auto _ : state) {
        for (std::size_t at = 0; at < text.size(); at += kPiece) {
            std::string piece = text.substr(at, kPiece);
            const bool last = (at / kPiece + 1) % kPiecesPerText == 0 || at + kPiece >= text.size();
            if (!last) piece += '~';
            const auto reply = kolvane.conversation().request(piece, 5000);
            if (reply.status != dde::RequestResult::Status::Data || reply.value.rfind("Error", 0) == 0)
                state.SkipWithError(("piece refused: " + reply.value).c_str());
            ++pieces;
        }
    }
    state.counters["pieces_per_s"] = benchmark::Counter(static_cast<double>(pieces), benchmark::Counter::kIsRate);
}
BENCHMARK(Pieces)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
