// The transfers one thread has queued for its current batch, and how they are sent.
#pragma once

#include <cstdint>
#include <vector>

#include "kolvusb/adapter.h"

namespace kolvusb {

enum class TransferKind : std::uint8_t { Read = 0, Write = 1 };

// Result of a call that sent a batch with a failure in it.
inline constexpr std::int32_t kBatchFailed = 100;

struct QueuedTransfer {
    std::uint8_t deviceAddress = 0;       // 7-bit device address
    std::uint16_t writeCount = 0;         // sub-address bytes at the front of writeCopy
    std::vector<std::uint8_t> writeCopy;  // sub-address bytes, then a write's data bytes
    std::uint16_t dataCount = 0;          // bytes to write or to read
    std::uint8_t* readBuffer = nullptr;   // the caller's buffer of a read
    TransferKind kind = TransferKind::Read;
    bool refused = false;  // bad arguments: fails without reaching the device
};

class ThreadQueue {
public:
    // Transfers still to come before the batch is sent; 0 for a new queue, 1 after a send.
    std::int32_t batchCount = 0;

    // Queues one transfer, copying the sub-address and a write's data. A read's buffer is cleared
    // now and filled when the batch is sent. A transfer that cannot be carried (device address of
    // 128 or more, a length beyond the request's data area, bytes missing) is queued as refused and
    // fails the batch when it is sent; its buffer is never touched.
    void add(TransferKind kind, std::uint8_t deviceAddress, std::uint16_t subAddressLength,
             const std::uint8_t* subAddress, std::uint16_t dataLength, std::uint8_t* data);

    bool empty() const { return transfers_.empty(); }

    // Performs every queued transfer, oldest first, and empties the queue (batch count 1). With
    // fillReads false the reads still run on the bus but their bytes go nowhere: the caller of an
    // abandoned batch may have left its buffers. The caller holds the transfer lock. Returns 0, or
    // kBatchFailed when any transfer failed.
    std::int32_t send(Adapter& adapter, bool fillReads);

    // Forgets every queued transfer unsent (batch count 1).
    void drop();

private:
    std::vector<QueuedTransfer> transfers_;
};

}  // namespace kolvusb
