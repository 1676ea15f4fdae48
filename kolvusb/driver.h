// One open adapter device: sends a request buffer and takes back the device's answer in place.
// The two kinds of device behind it (a Linux I2C bus, a simulator socket) live in their own files.
#pragma once

#include "kolvusb/transfer_request.h"

namespace kolvusb {

// Outcome of one request as the device reports it.
enum class DriverResult {
    Ok,            // the request ran; the buffer holds the answer
    Failed,        // the request failed on the bus or the device refused it
    NotConnected,  // the device has gone away without answering; reopening it may help
    OutOfStep,     // the answer was malformed or never came whole: the request may have run, and the
                   // connection can no longer tell which answer belongs to which request
};

class Driver {
public:
    virtual ~Driver() = default;
    // Sends one request. On Ok the buffer holds the read bytes from the first data word on.
    virtual DriverResult submit(UsbTransferBuffer& buffer) = 0;
};

}  // namespace kolvusb
