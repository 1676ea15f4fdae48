// Named mutexes: one lock per name across processes (flock on a lock file in the user's runtime
// folder, released by the system when its holder dies) and across the threads of one process. As
// with the system's mutexes, ownership belongs to a thread, and the owning thread may lock again
// (each lock needs its unlock).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/win/clock.h"

namespace win {

class NamedMutex {
public:
    NamedMutex() = default;
    // Gives back whatever this object still holds.
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Creates or opens the mutex of that name (names compare exactly). Returns 0 or an errno value.
    int open(std::string_view name);
    bool isOpen() const { return shared_ != nullptr; }
    void close();

    // Waits until the calling thread owns the mutex or timeoutMs (kInfinite: no limit) has passed
    // on the process clock. Returns 0, ETIMEDOUT, or an errno value.
    int lock(uint32_t timeoutMs = kInfinite);
    // Owns the mutex when nobody else does; does not wait.
    bool tryLock() { return lock(0) == 0; }
    // EPERM when the calling thread does not own it.
    int unlock();

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    uint32_t held_ = 0;  // locks taken through this object and not yet given back
};

}  // namespace win
