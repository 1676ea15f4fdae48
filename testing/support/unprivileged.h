// For tests of permission checks, which root passes whatever the mode bits say: runs a check in a
// child process that has given up root for the unprivileged user "nobody" (65534), and gives back
// the check's result. Run by an ordinary user, the check simply runs in this process.
#pragma once

#include <errno.h>
#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace kolvtest {

inline constexpr uid_t kUnprivilegedUser = 65534;
inline constexpr gid_t kUnprivilegedGroup = 65534;

// The check's result (0 to 255), or -1 when the child could not drop root or did not exit normally.
// The child ends with _exit: it runs no destructors and no leak check of the copied process.
inline int runUnprivileged(const std::function<int()>& check) {
    if (geteuid() != 0) return check();
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(kUnprivilegedGroup) != 0 || setuid(kUnprivilegedUser) != 0 ||
            geteuid() == 0)
            _exit(255);
        _exit(check() & 0xff);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 255) return -1;
    return WEXITSTATUS(status);
}

}  // namespace kolvtest
