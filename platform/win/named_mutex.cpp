// Named mutexes: a process-wide record per name holds the lock file's descriptor and which thread
// of this process owns the mutex; the flock on the descriptor keeps other processes out.
#include "platform/win/named_mutex.h"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "platform/win/atomic_file.h"
#include "platform/win/clock.h"
#include "platform/win/last_error.h"
#include "platform/win/paths.h"
#include "platform/win/text.h"

namespace win {

// Makes a lock shared by name between threads and processes, in two stages: a thread claims the
// record through owner and depth, then takes the flock. The first stage is needed because a flock
// belongs to the open file, which all users of the record share, so it cannot keep threads apart.
// Objects opened under one name in this process share one record. Each counts its own locks in
// held_, so that close can give them back.
struct NamedMutex::Shared {
    int fd = -1;
    std::mutex guard;
    std::condition_variable released;
    std::thread::id owner;
    uint32_t depth = 0;

    ~Shared() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

namespace {

std::mutex gRegistryGuard;
// Weak, so the registry keeps no record alive; the descriptor closes when the last user of the
// record lets go.
std::map<std::string, std::weak_ptr<NamedMutex::Shared>> gRegistry;

// "a b" becomes "mutex-a%20b.lock". "%" is escaped too, so different names cannot meet in one
// file.
std::string lockFileName(std::string_view name) {
    return "mutex-" +
           percentEscape(name,
                         [](unsigned char c) {
                             return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                    c == '_' || c == '-' || c == '.';
                         }) +
           ".lock";
}

int flockNow(int fd, int operation) {
    while (flock(fd, operation) != 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

}  // namespace

NamedMutex::~NamedMutex() { close(); }

int NamedMutex::open(std::string_view name) {
    close();
    const std::string file = lockFileName(name);
    if (name.empty() || file.size() > 255) {
        setLastError(EINVAL);
        return EINVAL;
    }
    std::string dir;
    if (const int error = userRuntimeDir(dir)) {
        setLastError(error);
        return error;
    }
    const std::string path = joinPath(dir, file);
    // Held until the new record is registered. Otherwise two threads could open the file
    // separately, and their flocks would block each other inside one process.
    std::lock_guard registryLock(gRegistryGuard);
    if (auto existing = gRegistry[path].lock()) {
        shared_ = std::move(existing);
        return 0;
    }
    auto shared = std::make_shared<Shared>();
    shared->fd = openLockFile(path, 0600);
    if (shared->fd < 0) {
        const int error = -shared->fd;
        setLastError(error);
        return error;
    }
    gRegistry[path] = shared;
    shared_ = std::move(shared);
    return 0;
}

void NamedMutex::close() {
    // Stops at the first refusal, such as when the calling thread is not the owner.
    while (held_ > 0 && unlock() == 0) {}
    held_ = 0;
    shared_.reset();
}

int NamedMutex::lock(uint32_t timeoutMs) {
    if (!shared_) {
        return EBADF;
    }
    Shared& shared = *shared_;
    const auto self = std::this_thread::get_id();
    {
        std::unique_lock guard(shared.guard);
        // The owner may lock again without waiting; each lock needs its own unlock.
        if (shared.depth > 0 && shared.owner == self) {
            ++shared.depth;
            ++held_;
            return 0;
        }
        if (timeoutMs == kInfinite) {
            shared.released.wait(guard, [&] { return shared.depth == 0; });
            shared.owner = self;
            shared.depth = 1;
        }
    }
    // The claim inside this process comes first; then the lock that keeps other processes out.
    auto claim = [&] {
        std::lock_guard guard(shared.guard);
        if (shared.depth != 0) {
            return false;
        }
        shared.owner = self;
        shared.depth = 1;
        return true;
    };
    auto giveUp = [&] {
        std::lock_guard guard(shared.guard);
        shared.depth = 0;
        shared.owner = {};
        shared.released.notify_one();
    };
    int error = 0;
    if (timeoutMs == kInfinite) {
        // Waits without holding guard, so other threads can still examine the record and time out.
        error = flockNow(shared.fd, LOCK_EX);
    } else {
        const uint64_t start = nowMs();
        if (!pollUntil(claim, timeoutMs)) {
            return ETIMEDOUT;
        }
        const uint64_t spent = nowMs() - start;
        // Both stages share one time-out: if the claim took 30 of 100 ms, 70 are left for the
        // flock. With 0 left, pollUntil still tries once.
        const uint32_t left = spent >= timeoutMs ? 0 : static_cast<uint32_t>(timeoutMs - spent);
        const bool locked = pollUntil(
            [&] {
                error = flockNow(shared.fd, LOCK_EX | LOCK_NB);
                // Any answer but "held elsewhere" ends the polling; a real failure stays in error
                // and is handled below.
                return error != EWOULDBLOCK;
            },
            left);
        if (!locked) {
            error = ETIMEDOUT;
        }
    }
    if (error != 0) {
        // Without this the record would stay claimed, and other threads would wait for a lock
        // nobody holds.
        giveUp();
        return error;
    }
    ++held_;
    return 0;
}

int NamedMutex::unlock() {
    if (!shared_) {
        return EBADF;
    }
    Shared& shared = *shared_;
    std::lock_guard guard(shared.guard);
    if (shared.depth == 0 || shared.owner != std::this_thread::get_id()) {
        return EPERM;
    }
    // May be 0 when the lock was taken through another object on the same record.
    if (held_ > 0) {
        --held_;
    }
    if (--shared.depth == 0) {
        // The flock goes while guard still blocks new claims; done later, it could drop the lock
        // of the next owner.
        flockNow(shared.fd, LOCK_UN);
        shared.owner = {};
        shared.released.notify_one();
    }
    return 0;
}

}  // namespace win
