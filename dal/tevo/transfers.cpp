// One access's transfers to the processor.
#include "dal/tevo/transfers.h"

namespace tevo {

void DeviceLink::announce(std::int32_t count) { sendTransferCount(count, write_); }

// Passes the code through unchanged, so callers can return its result directly, and only the first
// nonzero code is stored. After codes 0, 7 and 9, failure() answers 7, while each call still
// returned its own code.
std::int16_t DeviceLink::note(std::int16_t code) {
    if (code != 0 && failure_ == 0) failure_ = code;
    return code;
}

std::int16_t DeviceLink::word(std::uint8_t port, std::uint32_t word) {
    return note(writeWord(write_, device_, port, word));
}

std::int16_t DeviceLink::word(std::uint8_t port, std::uint32_t word, const std::string& comment) {
    // The this-> is needed because the parameter word hides the method of the same name.
    return withComment(item_, comment, [&] { return this->word(port, word); });
}

std::int16_t DeviceLink::write(const std::uint8_t* subAddress, std::int16_t subLength, const std::uint8_t* data,
                               std::int16_t length) {
    if (!write_) return note(kolv::ERR_INVALID_PARAMETER);
    // The callbacks take writable buffers; the host does not change what a write sends.
    return note(
        write_(device_, subLength, const_cast<std::uint8_t*>(subAddress), length, const_cast<std::uint8_t*>(data)));
}

std::int16_t DeviceLink::read(std::uint8_t port, std::uint8_t s1, std::uint8_t s2, ReadPair& into) {
    // The pair's code is set here too, since an engine may look at the pair alone; its bytes keep
    // their preset, so value() gives 0xDEAD unless the pair started zeroed.
    if (!read_) return into.code = note(kolv::ERR_INVALID_PARAMETER);
    std::uint8_t subAddress[3] = {port, s1, s2};
    into.code = read_(device_, 3, subAddress, 2, into.bytes);
    return note(into.code);
}

std::int16_t DeviceLink::read(std::uint8_t port, std::uint8_t s1, std::uint8_t s2, ReadPair& into,
                              const std::string& comment) {
    return withComment(item_, comment, [&] { return read(port, s1, s2, into); });
}

}  // namespace tevo
