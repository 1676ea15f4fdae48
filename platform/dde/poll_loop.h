// A small poll(2) loop that a local DDE server can run in when no GUI loop is around: the test
// programs, the benchmark and a server thread of their own.
#pragma once

#include <functional>
#include <vector>

#include "platform/dde/server.h"

namespace dde {

class PollLoop : public FdWatcher {
public:
    int watch(int fd, short events, Callback fn) override;
    void unwatch(int watchId) override;
    // Waits at most timeoutMs (-1 for ever) for a ready descriptor and runs the callbacks of the
    // ready ones. May be called from inside a callback. Returns the number of callbacks run.
    int runOnce(int timeoutMs);
    // A descriptor whose readiness ends runOnce early from another thread.
    void wake();

    PollLoop();
    ~PollLoop() override;
    PollLoop(const PollLoop&) = delete;
    PollLoop& operator=(const PollLoop&) = delete;

private:
    struct Watch {
        int id;
        int fd;
        short events;
        Callback fn;
    };
    std::vector<Watch> watches_;
    int nextId_ = 1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
};

}  // namespace dde
