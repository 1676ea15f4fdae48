// The transfers of one access to the processor, as the access engines and the SPI commands make
// them: 4-byte command words to a command port, two-byte reads at a three-byte sub-address, batch
// announcements, and log comments appended to the line of the transfer they belong to.
#pragma once

#include <cstdint>
#include <string>

#include "dal/tevo/library.h"

namespace tevo {

// The two bytes of one read, first byte more significant, and the read's code. A batching interface
// fills the bytes when the batch is sent, so each read of a batch keeps its own pair until the
// batch's last transfer has returned.
struct ReadPair {
    std::uint8_t bytes[2] = {0xDE, 0xAD};  // what a read that returns nothing leaves
    std::int16_t code = 0;

    static ReadPair zeroed() { return ReadPair{{0, 0}, 0}; }
    std::uint16_t value() const { return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]); }
};

// One engine call's link to one device: it makes the transfers through the host's callbacks and
// keeps the code of the first one that failed.
class DeviceLink {
public:
    DeviceLink(I2CTransferFn read, I2CTransferFn write, ItemRecord* item, std::uint8_t device)
        : read_(read), write_(write), item_(item), device_(device) {}

    std::uint8_t device() const { return device_; }

    // The batch control call for the next count transfers. Its answer is the interface's own (an
    // interface that batches nothing may refuse it) and does not decide the access.
    void announce(std::int32_t count);
    // One command word, most significant byte first, with the one-byte sub-address port.
    std::int16_t word(std::uint8_t port, std::uint32_t word);
    // The same, logged without the item's name; the comment is appended to its log line when it
    // succeeds.
    std::int16_t word(std::uint8_t port, std::uint32_t word, const std::string& comment);
    // A write of the bytes with the sub-address, as given.
    std::int16_t write(const std::uint8_t* subAddress, std::int16_t subLength, const std::uint8_t* data,
                       std::int16_t length);
    // Two bytes read at the sub-address port, s1, s2 into the pair (whose bytes are the preset).
    std::int16_t read(std::uint8_t port, std::uint8_t s1, std::uint8_t s2, ReadPair& into);
    std::int16_t read(std::uint8_t port, std::uint8_t s1, std::uint8_t s2, ReadPair& into, const std::string& comment);

    // The code of the first failed transfer since the link was made (announcements aside); 0 when
    // every one succeeded.
    std::int16_t failure() const { return failure_; }

private:
    std::int16_t note(std::int16_t code);

    I2CTransferFn read_;
    I2CTransferFn write_;
    ItemRecord* item_;
    std::uint8_t device_;
    std::int16_t failure_ = 0;
};

// Makes one transfer with the item's name emptied, so that the host logs it without the name, and
// appends the comment to its log line when it returned 0. The name comes back whole.
template <class Transfer>
std::int16_t withComment(ItemRecord* item, const std::string& comment, Transfer transfer) {
    ItemNameGuard emptyName(item);
    const std::int16_t code = transfer();
    if (code == 0) callHost(item, comment.c_str(), nullptr, kolv::HCB_APPEND_COMMENT);
    return code;
}

}  // namespace tevo
