// Queuing and sending the transfers of one thread's batch.
#include "kolvusb/thread_queue.h"

#include <array>
#include <cstring>

namespace kolvusb {

namespace {

// Whether the request's data area can carry the transfer and its bytes are there.
bool carriable(TransferKind kind, std::uint8_t deviceAddress, std::uint16_t subAddressLength,
               const std::uint8_t* subAddress, std::uint16_t dataLength, const std::uint8_t* data) {
    // An accepted address stays within one byte once send doubles it: 0x7F becomes 0xFE.
    if (deviceAddress >= 0x80) return false;
    if (subAddressLength > 0 && subAddress == nullptr) return false;
    if (dataLength > 0 && data == nullptr) return false;
    if (kind == TransferKind::Read) {
        // The phases of a read use the data area in turn, so each length may reach 240 by itself.
        return subAddressLength <= kTransferDataBytes && dataLength <= kTransferDataBytes;
    }
    // A write's sub-address and data go out back to back and share the area: 2 + 238 bytes fit, 2
    // + 239 do not.
    return std::size_t{subAddressLength} + dataLength <= kTransferDataBytes;
}

}  // namespace

void ThreadQueue::add(TransferKind kind, std::uint8_t deviceAddress, std::uint16_t subAddressLength,
                      const std::uint8_t* subAddress, std::uint16_t dataLength, std::uint8_t* data) {
    // The entry is queued before the check, so a refused transfer still leaves a mark that makes
    // send report failure.
    QueuedTransfer& t = transfers_.emplace_back();
    t.deviceAddress = deviceAddress;
    t.kind = kind;
    if (!carriable(kind, deviceAddress, subAddressLength, subAddress, dataLength, data)) {
        t.refused = true;
        return;
    }
    t.writeCount = subAddressLength;
    t.dataCount = dataLength;
    t.writeCopy.assign(subAddress, subAddress + subAddressLength);
    if (kind == TransferKind::Write) {
        t.writeCopy.insert(t.writeCopy.end(), data, data + dataLength);
    } else if (dataLength > 0) {
        t.readBuffer = data;
        std::memset(data, 0, dataLength);
    }
}

std::int32_t ThreadQueue::send(Adapter& adapter, bool fillReads) {
    bool failed = false;
    // Big enough for any queued read, since carriable caps dataCount at the same size.
    std::array<std::uint8_t, kTransferDataBytes> discard{};
    for (const QueuedTransfer& t : transfers_) {
        if (t.refused) {
            failed = true;
            continue;
        }
        DeviceTransfer d;
        d.addressWord = static_cast<std::uint16_t>(t.deviceAddress * 2);
        d.writePhase = true;
        if (t.kind == TransferKind::Read) {
            d.writeBytes = std::span(t.writeCopy.data(), t.writeCount);
            d.readPhase = true;
            // A read of no bytes has a null readBuffer and takes an empty span of discard.
            d.readInto = fillReads && t.readBuffer ? std::span(t.readBuffer, t.dataCount)
                                                   : std::span(discard.data(), t.dataCount);
        } else {
            d.writeBytes = t.writeCopy;
        }
        // A failure is only remembered; the transfers queued after it still run.
        if (adapter.transferOnce(d) != kTransferDone) failed = true;
    }
    // Only now may the entries go, because each write phase was a view into its entry's writeCopy.
    drop();
    return failed ? kBatchFailed : 0;
}

void ThreadQueue::drop() {
    transfers_.clear();
    batchCount = 1;
}

}  // namespace kolvusb
