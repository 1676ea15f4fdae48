// Child processes started from an argument vector (posix_spawn, never a shell), waited for with a
// time-out on the process clock, ended, and files opened with the desktop's opener.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/clock.h"

namespace win {

struct SpawnOptions {
    std::string workingDir;             // empty: the caller's
    std::vector<std::string> extraEnv;  // "NAME=value" entries added to (or replacing in) the caller's environment
    bool closeOtherFiles = false;       // the child gets no descriptor of the caller's but 0, 1 and 2
};

enum class WaitResult { Exited, TimedOut, Failed };

class Process {
public:
    Process() = default;
    // A child that is still running is left to run on (as closing a process handle does); it is
    // reaped in the background when it ends.
    ~Process();
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Starts argv[0] (looked up in PATH when it holds no "/") with the arguments as they are.
    // Returns 0 or an errno value (also the last error).
    static int start(const std::vector<std::string>& argv, Process& process, const SpawnOptions& options = {});

    bool valid() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // Waits until the child ends or timeoutMs (kInfinite: no limit) has passed.
    WaitResult wait(uint32_t timeoutMs);
    bool isRunning();
    // Ends the child at once (SIGKILL). Returns 0 or an errno value.
    int terminate();
    // After the child ended: its exit status, or 128 + the signal that ended it.
    int exitCode() const { return exitCode_; }

private:
    bool reap(bool block);
    void release();

    pid_t pid_ = -1;
    bool exited_ = false;
    int exitCode_ = 0;
};

// Opens a file or address with the desktop's opener ($KOLV_OPENER, else xdg-open), given as a
// single argument, without waiting for it. Returns 0 or an errno value.
int openWithDesktop(const std::string& target);

}  // namespace win
