// The two signals reach the loop through a pipe: the handler only writes a byte.
#include "kolvane/framework/app/signal_end.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "kolvane/framework/app/app_object.h"
#include "platform/kit/app.h"

namespace kolv {

namespace {

int gSignalPipe[2] = {-1, -1};
struct sigaction gPreviousTerm {};
struct sigaction gPreviousInt {};

void noteSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(gSignalPipe[1], &byte, 1);
    errno = saved;
}

void restoreHandlers() {
    sigaction(SIGTERM, &gPreviousTerm, nullptr);
    sigaction(SIGINT, &gPreviousInt, nullptr);
}

}  // namespace

SignalEnd::SignalEnd(kit::App& app) : app_(app) {
    if (gSignalPipe[0] >= 0 || pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, &gPreviousTerm);
    sigaction(SIGINT, &action, &gPreviousInt);
    watchId_ = app_.watchFd(gSignalPipe[0], POLLIN, [this](int, short) { onSignal(); });
}

SignalEnd::~SignalEnd() {
    if (watchId_ < 0) return;
    restoreHandlers();
    if (kit::App::current() == &app_) app_.unwatchFd(watchId_);
    ::close(gSignalPipe[0]);
    ::close(gSignalPipe[1]);
    gSignalPipe[0] = gSignalPipe[1] = -1;
}

void SignalEnd::onSignal() {
    char bytes[16];
    while (::read(gSignalPipe[0], bytes, sizeof bytes) > 0) {}
    // The end is under way: a further signal ends the process at once.
    restoreHandlers();
    app_.setUnattended(true);
    app_.postWhenIdle([this] {
        if (gApplication) {
            gApplication->endWithoutQuestions();
        } else {
            app_.quit();
        }
    });
}

}  // namespace kolv
