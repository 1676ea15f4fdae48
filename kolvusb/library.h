// The library's process-wide state: the adapter handle, every thread's queue and the transfer
// lock shared with every other process that uses the adapter; dispatchTransfer is what both
// exports do.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "kolvusb/adapter.h"
#include "kolvusb/thread_queue.h"

namespace kolvusb {

// Name of the system-wide lock held around every batch sent to the device.
inline constexpr const char* kTransferLockName = "emit Mutex";

struct QueueRegistry;

class Library {
public:
    Library(Adapter::Opener opener, std::string lockName);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // Opens the adapter (none is no error) and lets later transfers reopen it.
    void attach();
    // Stops reopening and closes the adapter.
    void detach();

    // One call of I2cRead (Read) or I2cWrite (Write): a control call sets the calling thread's
    // batch count (sending what the thread still has queued first); any other call queues the
    // transfer and sends the batch once it is complete. Returns 0, or kBatchFailed when the batch
    // this call sent had a failure, or when a call to device address 0 carries fewer than 4 bytes
    // of sub-address (or, for a control call, of data).
    std::int32_t dispatchTransfer(TransferKind kind, std::int32_t deviceAddress, std::int32_t subAddressLength,
                                  const void* subAddress, std::int32_t dataLength, void* data);

private:
    ThreadQueue& findThreadQueue();
    // Sends the queue under the transfer lock; kBatchFailed when the lock cannot be had.
    std::int32_t flush(ThreadQueue& queue, bool fillReads);

    std::shared_ptr<QueueRegistry> registry_;
    std::mutex adapterLock_;  // the adapter is used by one thread at a time
    Adapter adapter_;
    std::string lockName_;
};

}  // namespace kolvusb
