// Child processes.
#include "platform/win/process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>
#include <utility>

#include "platform/win/clock.h"
#include "platform/win/last_error.h"

// Starts programs with posix_spawn and follows each until its status is collected. Process::start
// prepares the arguments, the environment and the spawn settings; wait, isRunning and terminate
// then all go through reap, which stores the result because the system hands out a status only
// once. A pid_ above 0 marks a held child, and exited_ stops further use of that pid, which the
// system may give to another process after reaping. release passes a child that is still running
// to a background thread, so that it does not stay a zombie.
extern char** environ;

namespace win {
namespace {

// Drops each inherited entry whose name appears in extra and appends extra at the end. With
// "LANG=C" in extra, an inherited "LANG=de" disappears, so the child does not see two values for
// the name.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> merged;
    auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string current = *entry;
        bool replaced = false;
        for (const std::string& added : extra) {
            replaced = replaced || nameOf(added) == nameOf(current);
        }
        if (!replaced) {
            merged.push_back(current);
        }
    }
    merged.insert(merged.end(), extra.begin(), extra.end());
    return merged;
}

// The pointers lead into the strings themselves, so the vector must outlive the result and stay
// unchanged until the spawn call is done. The closing null marks the end of the array for exec.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& text : strings) {
        out.push_back(text.data());
    }
    out.push_back(nullptr);
    return out;
}

// Frees the spawn attributes and file actions on every path out.
struct SpawnSetup {
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    SpawnSetup() {
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    // A copy would destroy the same attributes and actions a second time.
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

Process::~Process() { release(); }

// The source's pid becomes -1, so its destructor has no child to release.
Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), exited_(other.exited_), exitCode_(other.exitCode_) {}

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        // The child held so far must be let go first; once pid_ is overwritten, nobody would reap
        // it.
        release();
        pid_ = std::exchange(other.pid_, -1);
        exited_ = other.exited_;
        exitCode_ = other.exitCode_;
    }
    return *this;
}

void Process::release() {
    // A child that has already ended is reaped on the spot; the thread is needed only for one
    // still running.
    if (pid_ > 0 && !exited_ && !reap(false)) {
        // The pid is captured by value, because the Process may be gone before the thread runs.
        std::thread([pid = pid_] {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        }).detach();
    }
    pid_ = -1;
    exited_ = false;
    exitCode_ = 0;
}

int Process::start(const std::vector<std::string>& argv, Process& process, const SpawnOptions& options) {
    // Done before the arguments are checked, so that after any failure process is empty and does
    // not still hold the earlier child.
    process.release();
    if (argv.empty() || argv.front().empty()) {
        setLastError(EINVAL);
        return EINVAL;
    }
    // The spawn functions take pointers to non-const characters, so they get a copy and the
    // caller's strings stay out of it.
    std::vector<std::string> args = argv;
    std::vector<char*> argPointers = pointers(args);
    std::vector<std::string> env = mergedEnvironment(options.extraEnv);
    std::vector<char*> envPointers = pointers(env);

    SpawnSetup setup;
    // The child starts with no blocked signals and every handler at its default.
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&setup.attributes, &signals);
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&setup.attributes, &signals);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // The child changes folder before it runs the program, so an argv[0] such as "./tool" is found
    // from workingDir.
    if (!options.workingDir.empty()) {
        if (const int error = posix_spawn_file_actions_addchdir_np(&setup.actions, options.workingDir.c_str())) {
            setLastError(error);
            return error;
        }
    }

    if (options.closeOtherFiles) {
        if (const int error = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3)) {
            setLastError(error);
            return error;
        }
    }

    pid_t pid = -1;
    const bool search = argv.front().find('/') == std::string::npos;
    const int error = search ? posix_spawnp(&pid, args.front().c_str(), &setup.actions, &setup.attributes,
                                            argPointers.data(), envPointers.data())
                             : posix_spawn(&pid, args.front().c_str(), &setup.actions, &setup.attributes,
                                           argPointers.data(), envPointers.data());
    if (error != 0) {
        setLastError(error);
        return error;
    }
    process.pid_ = pid;
    return 0;
}

bool Process::reap(bool block) {
    if (exited_) {
        return true;
    }
    if (pid_ <= 0) {
        return false;
    }
    int status = 0;
    pid_t result;
    do {
        result = waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (result < 0 && errno == EINTR);
    // Only a WNOHANG call gives 0, meaning that the child is still running.
    if (result == 0) {
        return false;
    }
    // Set even when waitpid failed, so that later calls answer from the stored result and do not
    // ask about this pid again.
    exited_ = true;
    if (result < 0) {
        exitCode_ = -1;  // reaped elsewhere; its status is lost
    } else if (WIFEXITED(status)) {
        exitCode_ = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        // A child ended by SIGKILL (9) gives 137.
        exitCode_ = 128 + WTERMSIG(status);
    }
    return true;
}

WaitResult Process::wait(uint32_t timeoutMs) {
    if (pid_ <= 0) {
        return WaitResult::Failed;
    }
    if (timeoutMs == kInfinite) {
        return reap(true) ? WaitResult::Exited : WaitResult::Failed;
    }
    // waitpid has no time-out of its own, so a limited wait asks again and again without blocking.
    return pollUntil([this] { return reap(false); }, timeoutMs) ? WaitResult::Exited : WaitResult::TimedOut;
}

bool Process::isRunning() { return pid_ > 0 && !reap(false); }

int Process::terminate() {
    if (pid_ <= 0) {
        return ESRCH;
    }
    // A child that has already ended counts as success, and its pid, free for reuse once reaped,
    // gets no signal.
    if (reap(false)) {
        return 0;
    }
    if (kill(pid_, SIGKILL) != 0) {
        // errno is saved first, since setLastError may change it.
        const int error = errno;
        setLastError(error);
        return error;
    }
    // The child is not reaped yet: exitCode() shows the signal only after a later wait or
    // isRunning has seen the end.
    return 0;
}

int openWithDesktop(const std::string& target) {
    if (target.empty()) {
        return EINVAL;
    }
    const char* opener = std::getenv("KOLV_OPENER");
    // A name starting with "-" must never read as an option of the opener.
    const std::string argument = target.front() == '-' ? "./" + target : target;
    // Leaving the function destroys process, whose release hands an opener that is still running
    // to the background thread.
    Process process;
    return Process::start({opener && *opener ? opener : "xdg-open", argument}, process);
}

}  // namespace win
