// The adapter handle and one device transfer.
#include "kolvusb/adapter.h"

namespace kolvusb {

int Adapter::open() {
    if (!driver_ && opener_) driver_ = opener_();
    return driver_ ? kTransferDone : kTransferNoDevice;
}

int Adapter::transferOnce(const DeviceTransfer& t) {
    if (attached_) open();
    if (!driver_) return kTransferNoDevice;
    if (!t.writePhase && !t.readPhase) return kTransferBadArguments;
    // The request carries an 8-bit address; a wider word would reach another device.
    if (t.addressWord > 0xFF) return kTransferBadArguments;
    if (t.writeBytes.size() > kTransferDataBytes || t.readInto.size() > kTransferDataBytes) {
        return kTransferBadArguments;
    }

    UsbTransferBuffer request;
    request.address = t.addressWord & 0xFEu;
    if (t.writePhase) {
        request.writeCount = static_cast<std::uint32_t>(t.writeBytes.size());
        request.phases |= kPhaseWrite;
        for (std::size_t i = 0; i < t.writeBytes.size(); ++i) request.data[i] = t.writeBytes[i];
    }
    if (t.readPhase) {
        request.readCount = static_cast<std::uint32_t>(t.readInto.size());
        request.phases |= kPhaseRead;
    }

    UsbTransferBuffer answer = request;
    DriverResult r = driver_->submit(answer);
    if (r == DriverResult::NotConnected) {
        close();
        if (open() != kTransferDone) return kTransferNoDevice;
        answer = request;
        r = driver_->submit(answer);
    }
    if (r == DriverResult::OutOfStep) {
        // Dropped at once; the next transfer opens a fresh connection. This request is not sent
        // again: it may have run.
        close();
        return kTransferNoDevice;
    }
    if (r != DriverResult::Ok) return kTransferNoDevice;
    // The answer is copied by the count asked for; a device claiming more is not believed.
    if (answer.readCount != request.readCount) return kTransferNoDevice;
    for (std::size_t i = 0; i < t.readInto.size(); ++i) {
        t.readInto[i] = static_cast<std::uint8_t>(answer.data[i]);
    }
    return kTransferDone;
}

}  // namespace kolvusb
