// Child processes for the tests: posix_spawn with an argument vector, output through files.
#include "tools/wokt32lnk/tests/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Runs a program as a child process and hands back its exit code and both output streams. The
// streams go to temporary files that are read once the child has ended, so a child with much
// output never blocks on a full pipe. Argument and environment arrays are built first, then the
// file actions, then an optional file size limit that is set on this process just around the
// spawn.
extern char** environ;

namespace wokt32lnk::testing {
namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A temporary file that is removed again.
struct TempFile {
    std::string path;
    int fd = -1;
    TempFile() {
        const char* tmp = std::getenv("TMPDIR");
        path = std::string(tmp && *tmp ? tmp : "/tmp") + "/wokt32lnk-test-XXXXXX";
        // mkstemp replaces the X's in place, so path holds the real name afterwards.
        fd = ::mkstemp(path.data());
        if (fd < 0) throw std::runtime_error("mkstemp failed");
    }
    ~TempFile() {
        if (fd >= 0) ::close(fd);
        ::unlink(path.c_str());
    }
};

}  // namespace

// A non-empty KOLV_BIN_DIR wins over the directory compiled in.
std::string binPath(const std::string& program) {
    const char* dir = std::getenv("KOLV_BIN_DIR");
    if (dir && *dir) return std::string(dir) + "/" + program;
#ifdef WOKT32LNK_TEST_BIN_DIR
    return std::string(WOKT32LNK_TEST_BIN_DIR) + "/" + program;
#else
    throw std::runtime_error("KOLV_BIN_DIR is not set");
#endif
}

// args becomes the child's argv unchanged: nothing is put in front, so args[0] is what the child
// sees as its own name.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args, const RunOptions& options) {
    TempFile out;
    TempFile err;

    // The environment with options.env laid over it; a later entry wins over an earlier one.
    std::vector<std::string> env(
        environ, environ + [] {
            std::size_t n = 0;
            while (environ[n]) ++n;
            return n;
        }());
    for (const std::string& extra : options.env) {
        // The name keeps its '=', so "PATH=/x" replaces "PATH=..." but leaves "PATHEXT=..." alone.
        const std::string name = extra.substr(0, extra.find('=') + 1);
        std::erase_if(env, [&](const std::string& e) { return e.compare(0, name.size(), name) == 0; });
        env.push_back(extra);
    }

    // These pointers borrow from args and env; neither may change before the spawn.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.fd, 1);
    posix_spawn_file_actions_adddup2(&actions, err.fd, 2);
    if (!options.workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.workDir.c_str());

    // The limit is inherited by the child; the parent gets its own back at once. A write past
    // it then fails with EFBIG instead of raising SIGXFSZ.
    struct rlimit saved {};
    struct sigaction savedAction {};
    if (options.fileSizeLimit >= 0) {
        ::getrlimit(RLIMIT_FSIZE, &saved);
        // An ignored signal stays ignored across exec, while a handler would be reset to the
        // default.
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &savedAction);
        // Only the soft limit is lowered; the hard limit stays, so the old value can be restored.
        struct rlimit limit = saved;
        limit.rlim_cur = static_cast<rlim_t>(options.fileSizeLimit);
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    // Restored before the result is checked, so a failed start leaves no limit behind.
    if (options.fileSizeLimit >= 0) {
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ::sigaction(SIGXFSZ, &savedAction, nullptr);
    }
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number instead of setting errno.
    if (spawned != 0) throw std::runtime_error("cannot start " + program + ": " + std::strerror(spawned));

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    RunResult result;
    // A child killed by a signal gives -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = slurp(out.path);
    result.err = slurp(err.path);
    return result;
}

}  // namespace wokt32lnk::testing
