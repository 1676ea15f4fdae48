// For tests and benchmarks: runs a program as a child process with an argument vector (never
// through a shell) and gives back its exit code, its output and its peak memory.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kolvtest {

enum class ChildOutput {
    Capture,  // standard output and error are collected into the result
    Discard,  // both go to /dev/null
};

struct RunOptions {
    bool searchPath = false;       // look a program name without "/" up along PATH
    std::vector<std::string> env;  // NAME=value entries laid over the environment; a later one wins
    std::string workDir;           // the child's working folder; empty: the caller's
    long long fileSizeLimit = -1;  // RLIMIT_FSIZE for the child in bytes, -1 for none
    ChildOutput output = ChildOutput::Capture;
};

struct RunResult {
    int exitCode = -1;   // the exit status (0 to 255); -1 when the child did not exit normally
    int signal = 0;      // the signal that ended the child, 0 when it exited
    std::string out;     // standard output (Capture only)
    std::string err;     // standard error (Capture only)
    long maxRssKiB = 0;  // the child's peak resident memory
    double seconds = 0;  // wall time from the start to the end of the child
};

// Starts argv[0] with argv (argv[0] is also the child's argv[0]), standard input from /dev/null,
// and waits for it. Throws std::runtime_error when the program cannot be started. A file-size
// limit is set in the caller for the moment of the start, with SIGXFSZ ignored, so that the child
// sees a write past it fail with EFBIG.
RunResult runProgram(const std::vector<std::string>& argv, const RunOptions& options = {});

// The path of a program of the build's bin folder: $KOLV_BIN_DIR/program, or fallbackDir/program
// when the variable is not set. Throws std::runtime_error when neither names a folder.
std::string binPath(const std::string& program, const std::string& fallbackDir = {});

// A child whose standard output comes back line by line through a pipe (a simulator that prints
// what it sees), standard input from /dev/null. One that still runs when the object goes is killed.
class PipedChild {
public:
    // Starts argv[0] with argv; started() tells whether that worked.
    explicit PipedChild(const std::vector<std::string>& argv);
    ~PipedChild();
    PipedChild(const PipedChild&) = delete;
    PipedChild& operator=(const PipedChild&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // The next line without its line end; empty when none came within timeoutMs or the output
    // ended (a bound for a failure, not a pace).
    std::string line(int timeoutMs = 20000);
    // Sends SIGTERM and waits: the exit status, -1 when the child did not exit normally. The lines
    // it printed stay readable through line().
    int stop();

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
};

// Whether a Unix-domain stream socket at the path takes a connection: a simulator or service
// started as a child is up. The probe connection is closed at once.
bool connectable(const std::string& path);

// Waits until the socket takes a connection, for at most ten seconds: a readiness wait for a
// simulator or service the test started, not a measurement. Answers whether it does.
bool waitConnectable(const std::string& path);

}  // namespace kolvtest
