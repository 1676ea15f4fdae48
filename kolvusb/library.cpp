// Dispatching the exports' calls to the per-thread queues and sending batches under the lock.
#include "kolvusb/library.h"

#include <atomic>
#include <unordered_map>
#include <vector>

#include "kolv/interface_library.h"
#include "platform/win/clock.h"
#include "platform/win/named_mutex.h"

namespace kolvusb {

// Every thread's queue, by the thread's token. A thread's queue is used by that thread only; the
// map itself is shared.
struct QueueRegistry {
    std::mutex lock;
    std::unordered_map<std::uint64_t, std::unique_ptr<ThreadQueue>> queues;

    // Forgets a thread's queue with whatever it still holds.
    void forget(std::uint64_t token) {
        std::unique_ptr<ThreadQueue> gone;
        std::lock_guard<std::mutex> guard(lock);
        auto it = queues.find(token);
        if (it == queues.end()) return;
        gone = std::move(it->second);
        queues.erase(it);
    }
};

namespace {

std::atomic<std::uint64_t> gNextThreadToken{1};

// A thread's identity for the queues (never reused, unlike thread ids) and, when the thread
// ends, the removal of its queues: a batch it left unfinished is dropped unsent, so that no read
// ever fills a buffer of a thread that is gone.
struct ThreadExitHook {
    std::uint64_t token = gNextThreadToken.fetch_add(1);
    std::vector<std::weak_ptr<QueueRegistry>> registries;

    ~ThreadExitHook() {
        for (auto& weak : registries) {
            if (auto registry = weak.lock()) registry->forget(token);
        }
    }
};

thread_local ThreadExitHook tThread;

std::uint16_t low16(std::int32_t v) { return static_cast<std::uint16_t>(v); }

}  // namespace

Library::Library(Adapter::Opener opener, std::string lockName)
    : registry_(std::make_shared<QueueRegistry>()), adapter_(std::move(opener)), lockName_(std::move(lockName)) {}

Library::~Library() { detach(); }

void Library::attach() {
    std::lock_guard<std::mutex> guard(adapterLock_);
    adapter_.open();
    adapter_.setAttached(true);
}

void Library::detach() {
    std::lock_guard<std::mutex> guard(adapterLock_);
    adapter_.setAttached(false);
    adapter_.close();
}

ThreadQueue& Library::findThreadQueue() {
    std::lock_guard<std::mutex> guard(registry_->lock);
    auto& slot = registry_->queues[tThread.token];
    if (!slot) {
        slot = std::make_unique<ThreadQueue>();
        tThread.registries.push_back(registry_);
    }
    return *slot;
}

std::int32_t Library::flush(ThreadQueue& queue, bool fillReads) {
    // Threads of this process queue up here, so that only one of them waits on the file lock.
    std::lock_guard<std::mutex> guard(adapterLock_);
    win::NamedMutex transferLock;
    if (transferLock.open(lockName_) != 0 || transferLock.lock(win::kInfinite) != 0) {
        queue.drop();
        return kBatchFailed;
    }
    std::int32_t result = queue.send(adapter_, fillReads);
    transferLock.unlock();
    return result;
}

std::int32_t Library::dispatchTransfer(TransferKind kind, std::int32_t deviceAddress, std::int32_t subAddressLength,
                                       const void* subAddress, std::int32_t dataLength, void* data) {
    ThreadQueue& queue = findThreadQueue();
    const auto device = static_cast<std::uint8_t>(deviceAddress);
    const std::uint16_t subLength = low16(subAddressLength);
    const std::uint16_t length = low16(dataLength);
    const auto* sub = static_cast<const std::uint8_t*>(subAddress);
    auto* bytes = static_cast<std::uint8_t*>(data);

    if (kolv::isControlCall(deviceAddress)) {
        if (!kolv::isBatchControl(deviceAddress, subAddressLength, subAddress)) {
            // Other control calls do nothing; one whose sub-address cannot even be read is refused.
            const bool readable = sub != nullptr && static_cast<std::int16_t>(subAddressLength) >= 4;
            return readable ? 0 : kBatchFailed;
        }
        std::int32_t count = 0;
        if (!kolv::batchControlCount(dataLength, data, &count)) return kBatchFailed;
        // What the thread still has queued belongs to a batch its caller gave up on: it is sent,
        // its result dropped, and its reads fill nothing.
        if (!queue.empty()) flush(queue, false);
        queue.batchCount = count;
        return 0;
    }

    queue.add(kind, device, subLength, sub, length, bytes);
    if (queue.batchCount > 0) --queue.batchCount;
    if (queue.batchCount > 0) return 0;
    return flush(queue, true);
}

}  // namespace kolvusb
