// The road's load as a user meets it, with the real programs as processes: i2c_socket_sim with
// a simulated TEVO processor, dov off-screen with a copy of the sample project, and the Kolvane
// dov starts (headless, or Qt off-screen), both reaching the processor through kolvusb.so. dov's
// command script loads a generated setting file: a chain LineIn, n Tone, m PEQ, LineOut with
// positions, connections and the settings of every Tone and PEQ. Each iteration is a fresh
// session; only the load is timed, from the script's line before it to its wait after it (dov's
// texts for Kolvane all answered).
//
// Counters, per iteration, over dov, Kolvane and the simulator during the load:
//   wall_s          the load's wall time
//   cpu_s           the processor time of the three processes (and dov_cpu_s, kolvane_cpu_s,
//                   sim_cpu_s each)
//   run_delay_s     the time their threads waited for a processor (/proc/<pid>/task/*/schedstat;
//                   0 with schedstat_known 0 when the kernel does not keep it)
//   busy_s          wall_s less run_delay_s: the wall time a quiet machine would show
//   busy_per_cpu    busy_s over cpu_s: 1 when the programs never wait for anything but a processor
//   busy_ms_per_instance, wall_ms_per_instance
// The run ends with a summary line per kit: the figures of the fastest repetition (least busy_s)
// at 20 and 120 instances and the ratio of their busy cost per instance. The programs come from
// $KOLV_BIN_DIR when it is set, else from this build's bin folder, so one build of the benchmark
// times another build's programs.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/dde/client.h"
#include "testing/support/hermetic_env.h"
#include "testing/support/process_runner.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string bin(const std::string& program) { return kolvtest::binPath(program, KOLV_BENCH_BIN_DIR); }

// A child process; standard error to a pipe the caller reads, or to /dev/null. Killed when the
// object goes, so that a failed run leaves nothing behind.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::string& workDir, bool readErrors) {
        int fds[2] = {-1, -1};
        if (readErrors && pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        if (readErrors) posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        else
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        const int error = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (readErrors) {
            close(fds[1]);
            err_ = fds[0];
        }
        if (error != 0) {
            pid_ = -1;
            throw std::runtime_error("cannot start " + argv[0]);
        }
    }
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (err_ >= 0) close(err_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    // The next whole line of standard error, waiting until the deadline; none at the deadline or
    // the end of the pipe.
    std::optional<std::string> nextLine(Clock::time_point deadline) {
        for (;;) {
            const size_t end = buffered_.find('\n');
            if (end != std::string::npos) {
                std::string line = buffered_.substr(0, end);
                buffered_.erase(0, end + 1);
                seen_ += line + "\n";
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return std::nullopt;
            pollfd p{err_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000))) <= 0) continue;
            char chunk[4096];
            const ssize_t n = read(err_, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            buffered_.append(chunk, static_cast<size_t>(n));
        }
    }
    const std::string& seen() const { return seen_; }
    // Waits for the end; SIGKILL after the deadline. The exit code, -1 after a signal.
    int wait(Clock::time_point deadline) {
        int status = 0;
        while (pid_ > 0) {
            const pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (Clock::now() > deadline) kill(pid_, SIGKILL);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    int err_ = -1;
    std::string buffered_;
    std::string seen_;
};

// What the kernel counts of one process: processor time of all its threads (ended ones too) and,
// per live thread, the time it waited on a run queue.
struct ProcessCounts {
    double cpu = 0;
    std::map<std::string, double> delays;  // thread id -> seconds
    bool delaysKnown = false;
};

std::optional<ProcessCounts> readCounts(pid_t pid) {
    const std::string dir = "/proc/" + std::to_string(pid);
    std::ifstream statFile(dir + "/stat");
    std::string stat((std::istreambuf_iterator<char>(statFile)), {});
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    // After the name: state is field 3, utime 14, stime 15.
    std::istringstream fields(stat.substr(close + 2));
    std::vector<std::string> f;
    for (std::string word; fields >> word && f.size() < 13;) f.push_back(word);
    if (f.size() < 13) return std::nullopt;
    ProcessCounts counts;
    counts.cpu =
        static_cast<double>(std::stoull(f[11]) + std::stoull(f[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
    std::error_code error;
    for (const auto& task : fs::directory_iterator(dir + "/task", error)) {
        std::ifstream in(task.path() / "schedstat");
        unsigned long long running = 0, waiting = 0;
        if (!(in >> running >> waiting)) continue;
        counts.delays[task.path().filename().string()] = static_cast<double>(waiting) / 1e9;
        counts.delaysKnown = true;
    }
    return counts;
}

// What one process spent between two readings: a thread that ended between them keeps only what
// the first reading saw of it, a thread that began between them counts whole.
struct Spent {
    double cpu = 0;
    double delay = 0;
    bool delayKnown = false;
};

Spent between(const ProcessCounts& before, const ProcessCounts& after) {
    Spent spent{after.cpu - before.cpu, 0, before.delaysKnown && after.delaysKnown};
    for (const auto& [thread, delay] : after.delays) {
        const auto was = before.delays.find(thread);
        spent.delay += delay - (was == before.delays.end() ? 0 : was->second);
    }
    return spent;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct ChainLink {
    const char* module;
    int instance;
    unsigned parameter;
};

// The chain of a load of n instances (at least 4): LineIn, about half the rest Tone, the others
// PEQ, LineOut.
std::vector<ChainLink> chainOf(int instances) {
    const int tones = (instances - 2) / 2;
    const int equalisers = instances - 2 - tones;
    std::vector<ChainLink> chain{{"LineIn", 1, 0xBB80}};
    for (int i = 1; i <= tones; ++i) chain.push_back({"Tone", i, 2});
    for (int i = 1; i <= equalisers; ++i) chain.push_back({"PEQ", i, 4});
    chain.push_back({"LineOut", 1, 0xBB80});
    return chain;
}

// A setting file as dov saves one: documents, instances, positions, connections, settings.
std::string settingFile(const std::vector<ChainLink>& chain) {
    std::ostringstream out;
    char line[160];
    out << "#kolvfile \"line_in.kolv\"\n#kolvfile \"tone.kolv\"\n#kolvfile \"peq.kolv\"\n#kolvfile "
           "\"line_out.kolv\"\n\n"
        << "<WR  RemoveAllInstances                                > // Remove all Instances\n";
    for (const ChainLink& l : chain) {
        std::snprintf(line, sizeof line, "<WR  %s.%d.CreateInstance 0x%08x>\n", l.module, l.instance, l.parameter);
        out << line;
    }
    for (size_t i = 0; i < chain.size(); ++i) {
        std::snprintf(line, sizeof line, "#dov %s.%d  dovPosition %zu,%zu\n", chain[i].module, chain[i].instance,
                      96 + 132 * (i % 30), 72 + 120 * (i / 30));
        out << line;
    }
    for (size_t i = 1; i < chain.size(); ++i) {
        std::snprintf(line, sizeof line, "<Connect %s.%d.1 %s.%d.1 2>\n", chain[i].module, chain[i].instance,
                      chain[i - 1].module, chain[i - 1].instance);
        out << line;
    }
    for (const ChainLink& l : chain) {
        const std::string name = std::string(l.module) + "." + std::to_string(l.instance);
        if (name.rfind("Tone.", 0) == 0) {
            std::snprintf(line, sizeof line, "<WR  %s.uid_config_bypass 0x%04x>\n", name.c_str(), l.instance % 2);
            out << line;
        } else if (name.rfind("PEQ.", 0) == 0) {
            out << "<WR  " << name << ".characteristic_band1 0x0001>\n";
            for (int band = 1; band <= 4; ++band) {
                std::snprintf(line, sizeof line,
                              "<WR  %s.band_%d_quality 0x0020>\n<WR  %s.band_%d_gain 0x%04x>\n"
                              "<WR  %s.band_%d_frequency 0x%04x>\n",
                              name.c_str(), band, name.c_str(), band, 4 * band, name.c_str(), band, 100 * band);
                out << line;
            }
        }
    }
    return out.str();
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The process id of the Kolvane serving in this session (its socket is "<service>.<pid>").
pid_t kolvanePid() {
    const auto servers = dde::findServers("Kolvane3");
    if (servers.size() != 1) return -1;
    return static_cast<pid_t>(std::stol(servers.front().substr(servers.front().rfind('.') + 1)));
}

std::string askKolvane(const std::string& text) {
    const auto servers = dde::findServers("Kolvane3");
    if (servers.empty()) return "no service";
    int error = 0;
    auto conversation = dde::Conversation::open(servers.front(), "Kolvane3", "Tcl", 5000, error);
    if (!conversation) return "cannot connect";
    const dde::RequestResult result = conversation->request(text, 30000);
    conversation->terminate(1000);
    return result.status == dde::RequestResult::Status::Data ? result.value : "no data";
}

struct LoadFigures {
    double wall = 0;
    double cpu[3] = {};  // dov, Kolvane, simulator
    double delay = 0;
    bool delayKnown = true;
};

// One session: a fresh environment, the simulator, dov with a script that loads the file and
// quits. Throws with what went wrong.
LoadFigures loadOnce(int instances, bool qtKolvane) {
    kolvtest::HermeticEnvironment env;
    env.set("QT_QPA_PLATFORM", "offscreen");
    if (qtKolvane) env.unset("KOLV_KIT_BACKEND");
    else
        env.set("KOLV_KIT_BACKEND", "headless");
    env.set("DOV_BOX_ANSWERS", "OK");
    // dov starts the Kolvane beside it, as the road does.
    env.unset("KOLVDIRDOV");
    const std::string kolvusb = bin("kolvusb.so");
    std::ofstream(env.path("windows/i2cdll.ini")) << "[I2CBusDriver32]\r\nI2C=" << kolvusb << "\r\n";
    std::ofstream(env.path("windows/kolv.ini"))
        << "[I2CBusDriver32]\r\nI2C=" << kolvusb << "\r\nI2CDEFAULTINTERFACE=Interface DLL\r\n";
    const std::string socket = env.path("tevo.sock");
    env.set("KOLVUSB_SOCKET", socket);

    // The project with room for every instance of the chain in its module documents.
    const std::string project = env.path("project");
    fs::copy(KOLV_PROJECT_DIR, project, fs::copy_options::recursive);
    for (const char* module : {"tone.kolv", "peq.kolv"}) {
        const std::string path = project + "/modules/" + module;
        std::string text = readFile(path);
        const size_t at = text.find("KN_INSTANCES=");
        if (at == std::string::npos) throw std::runtime_error(path + " names no instance count");
        const size_t digits = text.find_first_not_of("0123456789", at + 13);
        text.replace(at, digits - at, "KN_INSTANCES=255");
        std::ofstream(path, std::ios::binary) << text;
    }
    const std::vector<ChainLink> chain = chainOf(instances);
    const std::string file = env.path("load.wini");
    std::ofstream(file) << settingFile(chain);
    const std::string script = env.path("script.txt");
    std::ofstream(script) << "wait 0\n57601 " << file << "\nwait 0\n57665\n";
    env.set("DOV_COMMAND_SCRIPT", script);

    Child simulator({bin("i2c_socket_sim"), "--device", "tevo", "--socket", socket, "--modules",
                     "0x103:0:2,0x104:2:0,0x106:2:2,0x212:2:2", "--flash-modules",
                     "0x103=LineIn,0x106=Tone,0x212=PEQ,0x104=LineOut", "--log", env.path("transfers.log")},
                    {}, false);
    if (!kolvtest::waitConnectable(socket)) throw std::runtime_error("the simulator does not serve");

    Child dov({bin("dov"), "-device", "tevo", "-projectName", "road", "-projectDir", project + "/modules",
               project + "/road.prj"},
              project, true);
    const auto deadline = Clock::now() + std::chrono::minutes(10);
    std::optional<pid_t> kolvane;
    std::vector<ProcessCounts> before, after;
    auto readAll = [&](std::vector<ProcessCounts>& out) {
        out.clear();
        for (pid_t pid : {dov.pid(), *kolvane, simulator.pid()}) {
            auto counts = readCounts(pid);
            if (!counts) throw std::runtime_error("no counts of process " + std::to_string(pid));
            out.push_back(std::move(*counts));
        }
    };
    Clock::time_point start, end;
    int waits = 0;
    while (waits < 2) {
        const auto line = dov.nextLine(deadline);
        if (!line) throw std::runtime_error("dov ended or hung before the load was done:\n" + dov.seen());
        if (contains(*line, "dov box:") || contains(*line, "dov dialog:"))
            throw std::runtime_error("dov asked something: " + *line + "\n" + dov.seen());
        if (*line != "dov script: wait 0") continue;
        if (++waits == 1) {
            kolvane = kolvanePid();
            if (*kolvane <= 0) throw std::runtime_error("no Kolvane serves\n" + dov.seen());
            readAll(before);
            start = Clock::now();
        } else {
            end = Clock::now();
            readAll(after);
        }
    }
    // The load reached Kolvane: the last instance's document is open there.
    const ChainLink& last = chain[chain.size() - 2];
    const std::string reply = askKolvane("error [existsObj document peq_I" + std::to_string(last.instance) + ".kolv]");
    if (reply != "Error: TRUE.") throw std::runtime_error("the last instance's document is not open: " + reply);
    if (dov.wait(Clock::now() + std::chrono::seconds(60)) != 0) throw std::runtime_error("dov did not end well");
    kill(simulator.pid(), SIGTERM);
    simulator.wait(Clock::now() + std::chrono::seconds(10));

    LoadFigures figures;
    figures.wall = std::chrono::duration<double>(end - start).count();
    for (size_t i = 0; i < 3; ++i) {
        const Spent spent = between(before[i], after[i]);
        figures.cpu[i] = spent.cpu;
        figures.delay += spent.delay;
        figures.delayKnown = figures.delayKnown && spent.delayKnown;
    }
    return figures;
}

void roadLoad(benchmark::State& state, bool qtKolvane) {
    const int instances = static_cast<int>(state.range(0));
    LoadFigures sum;
    for (auto _ : state) {
        LoadFigures f;
        try {
            f = loadOnce(instances, qtKolvane);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
        state.SetIterationTime(f.wall);
        sum.wall += f.wall;
        sum.delay += f.delay;
        sum.delayKnown = sum.delayKnown && f.delayKnown;
        for (int i = 0; i < 3; ++i) sum.cpu[i] += f.cpu[i];
    }
    const double n = static_cast<double>(state.iterations());
    const double wall = sum.wall / n;
    const double cpu = (sum.cpu[0] + sum.cpu[1] + sum.cpu[2]) / n;
    const double delay = sum.delayKnown ? sum.delay / n : 0;
    const double busy = std::max(0.0, wall - delay);
    state.counters["instances"] = instances;
    state.counters["wall_s"] = wall;
    state.counters["cpu_s"] = cpu;
    state.counters["dov_cpu_s"] = sum.cpu[0] / n;
    state.counters["kolvane_cpu_s"] = sum.cpu[1] / n;
    state.counters["sim_cpu_s"] = sum.cpu[2] / n;
    state.counters["run_delay_s"] = delay;
    state.counters["schedstat_known"] = sum.delayKnown ? 1 : 0;
    state.counters["busy_s"] = busy;
    state.counters["busy_per_cpu"] = cpu > 0 ? busy / cpu : 0;
    state.counters["wall_ms_per_instance"] = wall / instances * 1e3;
    state.counters["busy_ms_per_instance"] = busy / instances * 1e3;
}

void BM_RoadLoadHeadless(benchmark::State& state) { roadLoad(state, false); }
void BM_RoadLoadQt(benchmark::State& state) { roadLoad(state, true); }

// Prints, per kit, the figures of the least busy run at each size and the ratio of the busy
// cost per instance at 120 to that at 20.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    // Counters as a table; colours only on a terminal.
    SummaryReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.iterations == 0 || run.run_type != Run::RT_Iteration) continue;
            auto value = [&](const char* name) {
                const auto it = run.counters.find(name);
                return it == run.counters.end() ? 0.0 : it->second.value;
            };
            const std::string kit = run.benchmark_name().find("Qt") != std::string::npos ? "qt" : "headless";
            Best& best = best_[kit][static_cast<int>(value("instances"))];
            if (best.busy == 0 || value("busy_s") < best.busy)
                best = {value("busy_s"), value("wall_s"), value("cpu_s"), value("run_delay_s")};
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& [kit, sizes] : best_) {
            for (const auto& [instances, b] : sizes)
                std::printf(
                    "%s, %d instances: wall %.2f s, waiting for a processor %.2f s, busy %.2f s, cpu %.2f s: "
                    "busy/cpu %.2f, %.1f ms busy per instance\n",
                    kit.c_str(), instances, b.wall, b.delay, b.busy, b.cpu, b.cpu > 0 ? b.busy / b.cpu : 0,
                    b.busy / instances * 1e3);
            const auto few = sizes.find(20);
            const auto many = sizes.find(120);
            if (few != sizes.end() && many != sizes.end() && few->second.busy > 0)
                std::printf("%s: busy cost per instance at 120 over that at 20: %.2f\n", kit.c_str(),
                            (many->second.busy / 120) / (few->second.busy / 20));
        }
    }

private:
    struct Best {
        double busy = 0, wall = 0, cpu = 0, delay = 0;
    };
    std::map<std::string, std::map<int, Best>> best_;
};

}  // namespace

BENCHMARK(BM_RoadLoadHeadless)->Arg(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoadLoadHeadless)->Arg(120)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoadLoadQt)->Arg(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoadLoadQt)->Arg(120)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
