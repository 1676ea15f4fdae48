// Child processes for tests and benchmarks: posix_spawn with an argument vector, output through
// temporary files (no pipe can fill up and stall the child), rusage from wait4.
#include "testing/support/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves this declaration to the program. runProgram() lays its extra entries over a copy of
// it, while PipedChild hands it on unchanged.
extern char** environ;

namespace kolvtest {
namespace {

// An unnamed temporary file: created, unlinked at once, read back through its descriptor.
class CaptureFile {
public:
    CaptureFile() {
        // An empty TMPDIR counts as not set.
        const char* tmp = std::getenv("TMPDIR");
        std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/kolv-child-XXXXXX";
        // mkostemp writes the real name over the X characters in path, which the unlink below
        // needs. O_CLOEXEC keeps this descriptor out of the child; the copies that dup2 makes on 1
        // and 2 do not carry the flag and stay open there.
        fd_ = ::mkostemp(path.data(), O_CLOEXEC);
        if (fd_ < 0) throw std::runtime_error("cannot create a file for a child's output: " + errnoText());
        ::unlink(path.c_str());
    }
    ~CaptureFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    CaptureFile(const CaptureFile&) = delete;
    CaptureFile& operator=(const CaptureFile&) = delete;

    int fd() const { return fd_; }

    std::string contents() const {
        std::string text;
        char buffer[65536];
        for (off_t at = 0;;) {
            // The child wrote through a duplicate that shares this descriptor's file offset, which
            // therefore stands at the end of the output. pread with its own position reads from 0
            // regardless. An error other than EINTR ends the text like the end of the file.
            const ssize_t got = ::pread(fd_, buffer, sizeof buffer, at);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            text.append(buffer, static_cast<std::size_t>(got));
            at += got;
        }
        return text;
    }

private:
    static std::string errnoText() { return std::strerror(errno); }
    int fd_ = -1;
};

// The caller's environment with extra laid over it.
std::vector<std::string> childEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    for (const std::string& entry : extra) {
        // The name keeps its "=", so that replacing PATH= leaves an entry such as PATH_X= alone.
        // Erasing before adding leaves one entry per name, the last one given.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        std::erase_if(env, [&](const std::string& e) { return e.compare(0, name.size(), name) == 0; });
        env.push_back(entry);
    }
    return env;
}

// Builds the null-terminated array that posix_spawn expects. The pointers borrow the strings' own
// storage, so texts must outlive the array and stay unchanged while it is in use.
std::vector<char*> pointers(const std::vector<std::string>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (const std::string& t : texts) out.push_back(const_cast<char*>(t.c_str()));
    out.push_back(nullptr);
    return out;
}

// Spawn file actions, destroyed with the object.
class FileActions {
public:
    FileActions() { posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

// Lowers RLIMIT_FSIZE and ignores SIGXFSZ for its lifetime, when a limit is asked for.
class FileSizeLimit {
public:
    // A negative size makes the object do nothing; 0 is a real limit. Limit and signal action
    // belong to the whole process, so other threads are under them too while the object lives.
    explicit FileSizeLimit(long long bytes) : active_(bytes >= 0) {
        if (!active_) return;
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // An ignored signal stays ignored across exec, while a handler would be reset to the
        // default, which ends the process.
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &savedAction_);
        // Only the soft limit changes. The hard limit is copied as it was, because an unprivileged
        // process could not raise it again in the destructor.
        struct rlimit limit = saved_;
        limit.rlim_cur = static_cast<rlim_t>(bytes);
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        if (!active_) return;
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::sigaction(SIGXFSZ, &savedAction_, nullptr);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    bool active_;
    struct rlimit saved_ {};
    struct sigaction savedAction_ {};
};

}  // namespace

RunResult runProgram(const std::vector<std::string>& argv, const RunOptions& options) {
    if (argv.empty() || argv[0].empty()) throw std::runtime_error("runProgram: no program named");
    // Kept in a named local, since envp points into its strings until the child is started.
    const std::vector<std::string> env = childEnvironment(options.env);
    std::vector<char*> args = pointers(argv);
    std::vector<char*> envp = pointers(env);

    const bool capture = options.output == ChildOutput::Capture;
    // Created only when capturing, and kept until after the wait, because the unlinked files exist
    // only as long as a descriptor is open.
    std::optional<CaptureFile> out, err;
    FileActions actions;
    posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    if (capture) {
        out.emplace();
        err.emplace();
        posix_spawn_file_actions_adddup2(actions.get(), out->fd(), 1);
        posix_spawn_file_actions_adddup2(actions.get(), err->fd(), 2);
    } else {
        posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
    }
    // Changes the folder in the child only; the caller's own folder is shared by its threads and
    // stays as it is.
    if (!options.workDir.empty()) posix_spawn_file_actions_addchdir_np(actions.get(), options.workDir.c_str());

    pid_t pid = 0;
    int spawned = 0;
    const auto start = std::chrono::steady_clock::now();
    {
        // The inner block ends the limit as soon as the child has inherited it, before the caller
        // goes on to wait.
        const FileSizeLimit limit(options.fileSizeLimit);
        spawned = options.searchPath ? posix_spawnp(&pid, args[0], actions.get(), nullptr, args.data(), envp.data())
                                     : posix_spawn(&pid, args[0], actions.get(), nullptr, args.data(), envp.data());
    }
    // posix_spawn returns its error number instead of setting errno.
    if (spawned != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(spawned));

    int status = 0;
    struct rusage usage {};
    // wait4 reports the usage of this one child, where getrusage would give the largest peak among
    // the children waited for so far. A signal that interrupts the wait only restarts it.
    while (::wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) throw std::runtime_error("cannot wait for " + argv[0] + ": " + std::strerror(errno));
    }
    RunResult result;
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Exit and signal exclude each other: an exit with 3 gives exitCode 3 and signal 0, an end by
    // SIGKILL gives -1 and 9.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.maxRssKiB = usage.ru_maxrss;
    if (capture) {
        result.out = out->contents();
        result.err = err->contents();
    }
    return result;
}

std::string binPath(const std::string& program, const std::string& fallbackDir) {
    const char* dir = std::getenv("KOLV_BIN_DIR");
    // An empty variable is treated like a missing one and falls through to fallbackDir.
    if (dir && *dir) return std::string(dir) + "/" + program;
    if (!fallbackDir.empty()) return fallbackDir + "/" + program;
    throw std::runtime_error("KOLV_BIN_DIR is not set");
}

// Failures do not throw: pid_ stays or becomes -1, which started() reports. Standard error is not
// redirected, so the child's messages go where the caller's go.
PipedChild::PipedChild(const std::vector<std::string>& argv) {
    if (argv.empty()) return;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    std::vector<char*> args = pointers(argv);
    FileActions actions;
    posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(actions.get(), fds[1], 1);
    // After a failed start the value of pid_ is unspecified, so it is set back by hand.
    if (posix_spawn(&pid_, args[0], actions.get(), nullptr, args.data(), environ) != 0) pid_ = -1;
    ::close(fds[1]);
    // With the parent's write end closed above, the pipe reports its end once the child is gone,
    // and line() returns at once instead of waiting out its time.
    out_ = fds[0];
}

PipedChild::~PipedChild() {
    // Skipped after stop(), which has already collected the child. The wait after the kill keeps
    // it from staying behind as a zombie.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
}

std::string PipedChild::line(int timeoutMs) {
    // One deadline for the whole call, so that output arriving in pieces without a line end cannot
    // extend it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Looks in the buffer before reading, as one read may bring several lines: from "a\nb\n"
        // this call returns a and the next one b, even after the child has ended.
        if (const auto end = buffer_.find('\n'); end != std::string::npos) {
            std::string text = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return text;
        }
        // Held at 0 or above because a negative timeout would make poll wait forever; with 0 it
        // still picks up what is ready.
        const auto left = std::max<long long>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count());
        pollfd entry{out_, POLLIN, 0};
        if (out_ < 0 || ::poll(&entry, 1, static_cast<int>(left)) <= 0) return {};
        char chunk[256];
        const ssize_t got = ::read(out_, chunk, sizeof chunk);
        // The end of the output or an error. Text without a line end stays in the buffer and is
        // not returned.
        if (got <= 0) return {};
        buffer_.append(chunk, static_cast<std::size_t>(got));
    }
}

int PipedChild::stop() {
    if (pid_ <= 0) return -1;
    int status = 0;
    ::kill(pid_, SIGTERM);
    // Waits without a time limit, so the child has to end on SIGTERM.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    // The process id may be reused once the child is collected; clearing it keeps the destructor
    // and a second stop() from signalling it.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool connectable(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and its last byte is never written, so the path stays terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const bool up = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return up;
}

bool waitConnectable(const std::string& path) {
    // 1000 tries with 10 ms between them make the ten seconds, and the call after the loop checks
    // once more after the last sleep.
    for (int i = 0; i < 1000; ++i) {
        if (connectable(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return connectable(path);
}

}  // namespace kolvtest
