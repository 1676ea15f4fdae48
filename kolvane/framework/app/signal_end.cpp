// The two signals reach the loop through a pipe: the handler only writes a byte, sets flags and,
// for a second signal, removes one precomputed path and exits.
#include "kolvane/framework/app/signal_end.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>

#include "kolvane/framework/app/app_object.h"
#include "kolvane/framework/services/program_end.h"
#include "platform/kit/app.h"

namespace kolv {

namespace {

int gSignalPipe[2] = {-1, -1};     // to the loop
int gInterruptPipe[2] = {-1, -1};  // to the interrupt thread
volatile sig_atomic_t gSignalsSeen = 0;
char gUnlinkPath[4096] = {};
volatile sig_atomic_t gUnlinkSet = 0;

std::mutex gInterruptMutex;
std::function<void()> gInterrupt;
std::function<void()> gEndBegins;  // the program's thread only
// Not a static object: an exit() while it runs must not end in std::terminate.
std::thread* gInterruptThread = nullptr;

void noteSignal(int signal) {
    const int saved = errno;
    if (gSignalsSeen != 0) {
        if (gUnlinkSet) ::unlink(gUnlinkPath);
        ::_exit(128 + signal);
    }
    gSignalsSeen = 1;
    noteEndSignalled();
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(gSignalPipe[1], &byte, 1);
    written = ::write(gInterruptPipe[1], &byte, 1);
    errno = saved;
}

void runInterrupts() {
    char byte;
    for (;;) {
        const ssize_t n = ::read(gInterruptPipe[0], &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n != 1) return;  // the write end closed: the program ends
        const std::lock_guard<std::mutex> lock(gInterruptMutex);
        if (gInterrupt) gInterrupt();
    }
}

void closePipe(int (&fds)[2]) {
    for (int& fd : fds) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

}  // namespace

SignalEnd::SignalEnd(kit::App& app) : app_(app) {
    if (gSignalPipe[0] >= 0 || pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    if (pipe2(gInterruptPipe, O_CLOEXEC) != 0) {
        closePipe(gSignalPipe);
        return;
    }
    gSignalsSeen = 0;
    // The thread leaves both signals to the program's own thread.
    sigset_t both, previous;
    sigemptyset(&both);
    sigaddset(&both, SIGTERM);
    sigaddset(&both, SIGINT);
    pthread_sigmask(SIG_BLOCK, &both, &previous);
    gInterruptThread = new std::thread(runInterrupts);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    struct sigaction action {};
    action.sa_handler = noteSignal;
    action.sa_mask = both;
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    watchId_ = app_.watchFd(gSignalPipe[0], POLLIN, [this](int, short) { onSignal(); });
}

SignalEnd::~SignalEnd() {
    if (gSignalPipe[0] < 0) return;
    // The program ends now: a signal that comes this late has nothing left to do.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGTERM, &ignore, nullptr);
    sigaction(SIGINT, &ignore, nullptr);
    if (watchId_ >= 0 && kit::App::current() == &app_) app_.unwatchFd(watchId_);
    ::close(gInterruptPipe[1]);
    gInterruptPipe[1] = -1;
    if (gInterruptThread) {
        gInterruptThread->join();
        delete gInterruptThread;
        gInterruptThread = nullptr;
    }
    closePipe(gInterruptPipe);
    closePipe(gSignalPipe);
}

void SignalEnd::onSignal() {
    char bytes[16];
    while (::read(gSignalPipe[0], bytes, sizeof bytes) > 0) {}
    app_.setUnattended(true);
    app_.postWhenIdle([this] {
        noteEndBegins();
        if (gEndBegins) gEndBegins();
        if (gApplication) {
            gApplication->endWithoutQuestions();
        } else {
            app_.quit();
        }
    });
}

void setSignalInterrupt(std::function<void()> fn) {
    const std::lock_guard<std::mutex> lock(gInterruptMutex);
    gInterrupt = std::move(fn);
}

void setSignalExitUnlink(const std::string& path) {
    gUnlinkSet = 0;
    if (path.empty() || path.size() >= sizeof gUnlinkPath) return;
    std::memcpy(gUnlinkPath, path.c_str(), path.size() + 1);
    gUnlinkSet = 1;
}

void setSignalEndBegins(std::function<void()> fn) { gEndBegins = std::move(fn); }

}  // namespace kolv
