// The poll(2) loop for local DDE servers outside a GUI loop.
#include "platform/dde/poll_loop.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>

namespace dde {

PollLoop::PollLoop() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeRead_ = fds[0];
        wakeWrite_ = fds[1];
    }
}

PollLoop::~PollLoop() {
    if (wakeRead_ >= 0) close(wakeRead_);
    if (wakeWrite_ >= 0) close(wakeWrite_);
}

int PollLoop::watch(int fd, short events, Callback fn) {
    const int id = nextId_++;
    watches_.push_back(Watch{id, fd, events, std::move(fn)});
    return id;
}

void PollLoop::unwatch(int watchId) {
    std::erase_if(watches_, [watchId](const Watch& w) { return w.id == watchId; });
}

void PollLoop::wake() {
    if (wakeWrite_ >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t ignored = write(wakeWrite_, &byte, 1);
    }
}

int PollLoop::runOnce(int timeoutMs) {
    // A snapshot: callbacks may add and remove watches, or run the loop again.
    std::vector<pollfd> fds;
    std::vector<int> ids;
    fds.push_back(pollfd{wakeRead_, POLLIN, 0});
    ids.push_back(0);
    for (const Watch& w : watches_) {
        fds.push_back(pollfd{w.fd, w.events, 0});
        ids.push_back(w.id);
    }
    int ready = poll(fds.data(), fds.size(), timeoutMs);
    if (ready <= 0) return 0;
    if (fds[0].revents) {
        char buffer[64];
        while (read(wakeRead_, buffer, sizeof buffer) > 0) {}
    }
    int ran = 0;
    for (std::size_t i = 1; i < fds.size(); ++i) {
        if (!fds[i].revents) continue;
        auto it = std::find_if(watches_.begin(), watches_.end(), [&](const Watch& w) { return w.id == ids[i]; });
        if (it == watches_.end()) continue;
        Callback fn = it->fn;  // the watch may go away while its callback runs
        fn(fds[i].fd, fds[i].revents);
        ++ran;
    }
    return ran;
}

}  // namespace dde
