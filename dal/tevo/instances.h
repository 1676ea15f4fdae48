// Instance create and remove: the commands of the instance item, the raw I2C lines of a compiled
// wini file, and the poll of the processor's ready status.
#pragma once

#include <cstdint>

#include "dal/tevo/library.h"

namespace tevo {

// The instance item (type 13) writes its three create commands or its two remove commands to the
// item's device with log comments, and leaves the wait to the user. The writes stop at the first
// failure, whose code is the result; 0 with OPT_IGNORE_ERRORS.
std::int16_t createModuleInstance(I2CTransferFn write, ItemRecord* item);
std::int16_t removeModuleInstance(I2CTransferFn write, ItemRecord* item);

// Performs one raw I2C line of a compiled source ("<" device, sub-address, data ">", a read part
// after a second "<") through the latched callbacks; a create or remove sequence is followed by the
// ready poll. Failures are reported as compiler errors. Returns 0.
std::int16_t winiRunI2CLine(const char* text);
// Forgets the raw-line state of an earlier compile that says which lines a failure stopped.
void resetRawLineFailures();
// Forgets a create or remove sequence under way as well.
void resetRawLines();

// The outcome of a ready poll.
struct ReadyPoll {
    std::int16_t code = 0;     // the last read's code; 2010 when the processor never got ready
    std::uint16_t status = 0;  // the last status word read (ready bit and error bits)
    int attempts = 0;
    bool timedOut = false;
};
// Polls the status of the processor's instance commands until its ready bit is set, at most 250
// times 10 ms apart on the process clock. Nothing is sent for an offline item.
ReadyPoll pollReady(I2CTransferFn read, I2CTransferFn write, const ItemRecord* item);
// The poll's code: 0 when the processor became ready, a read's code, or 2010 after a time-out.
std::int16_t pollMcifStatusReady(I2CTransferFn read, I2CTransferFn write, ItemRecord* item);

// Reports a failed poll and the error bits of the status as compiler errors naming the instance.
void reportInstanceStatus(bool create, std::uint16_t moduleId, std::uint8_t instance, const ReadyPoll& poll);

}  // namespace tevo
