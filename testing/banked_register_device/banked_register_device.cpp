// The banked register device: decodes each transfer as a select, a command or a register access.
#include "testing/banked_register_device/banked_register_device.h"

#include <algorithm>
#include <cstdio>

namespace i2csim {

namespace {

// Plays a banked register device on a simulated bus and keeps whatever is written to it. A write
// is first compared with the three-byte select and command patterns and only then taken as
// register data. The bank and page set by earlier selects become part of the key under which later
// transfers find a register, so selects have to come first. Accepted and refused transfers both
// leave a log line.
std::string hexBytes(std::span<const std::uint8_t> bytes) {
    std::string s;
    char two[4];
    for (std::uint8_t b : bytes) {
        std::snprintf(two, sizeof two, " %02x", b);
        s += two;
    }
    return s;
}

}  // namespace

// Bank and page bytes travel in select writes of their own and are subtracted, while the XRAM
// suffix is added: 4 bytes with all three options give 4 - 1 - 1 + 1 = 3.
std::size_t BankedRegisterDevice::busSubBytes() const {
    int n = config_.subBytes - (config_.banked ? 1 : 0) - (config_.sfr ? 1 : 0) + (config_.xram ? 1 : 0);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

std::vector<std::uint8_t> BankedRegisterDevice::key(std::span<const std::uint8_t> sub) const {
    // Sized first and then filled: GCC 12 misreads an insert into a short vector as reading past it.
    std::vector<std::uint8_t> k(2 + sub.size());
    k[0] = bank_;
    k[1] = page_;
    std::copy(sub.begin(), sub.end(), k.begin() + 2);
    // Clearing bit 0 lets a write to 0x10 and a read from 0x11 reach the same register.
    if (config_.readWriteBit && k.size() > 2) k[2] &= 0xFE;
    return k;
}

bool BankedRegisterDevice::write(std::uint8_t address, std::span<const std::uint8_t> bytes) {
    if (address != config_.address || !present_) {
        log_.push_back("refused write" + hexBytes(bytes));
        return false;
    }
    const bool three = bytes.size() == 3;
    if (config_.banked && three && bytes[0] == 0x00 && bytes[1] == 0x00) {
        bank_ = bytes[2];
        log_.push_back("bank" + hexBytes(bytes.subspan(2)));
        return true;
    }
    // Must stay ahead of the SFR test, which would take FE FF FF as a page select because its
    // second byte is 0xFF.
    if (three && bytes[0] == 0xFE && bytes[1] == 0xFF && bytes[2] == 0xFF) {
        log_.push_back("store");
        return true;
    }
    if (three && bytes[0] == 0xFF && bytes[1] == 0xFF && bytes[2] == 0xFF) {
        log_.push_back("takeover");
        return true;
    }
    if (config_.sfr && three && bytes[1] == 0xFF) {
        page_ = bytes[2];
        log_.push_back("sfr" + hexBytes(bytes.subspan(0, 1)) + hexBytes(bytes.subspan(2)));
        return true;
    }
    const std::size_t subBytes = busSubBytes();
    if (bytes.size() < subBytes || (config_.xram && bytes[subBytes - 1] != 0x01)) {
        log_.push_back("refused write" + hexBytes(bytes));
        return false;
    }
    const auto sub = bytes.subspan(0, subBytes);
    const auto data = bytes.subspan(subBytes);
    // Replaces the whole register, so a shorter write also drops the old tail.
    registers_[key(sub)] = std::vector<std::uint8_t>(data.begin(), data.end());
    log_.push_back("write" + hexBytes(sub) + " |" + hexBytes(data));
    return true;
}

bool BankedRegisterDevice::read(std::uint8_t address, std::span<const std::uint8_t> subAddress,
                                std::span<std::uint8_t> out) {
    // Unlike a write, a read needs the exact sub-address length, and bit 0 set where the
    // read/write bit is in use.
    if (address != config_.address || !present_ || subAddress.size() != busSubBytes() ||
        (config_.readWriteBit && !subAddress.empty() && (subAddress[0] & 1) == 0)) {
        log_.push_back("refused read" + hexBytes(subAddress));
        return false;
    }
    const auto found = registers_.find(key(subAddress));
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Bytes past the stored ones, or of a register never written, read as 0.
        out[i] = found != registers_.end() && i < found->second.size() ? found->second[i] : 0;
    }
    log_.push_back("read" + hexBytes(subAddress) + " " + std::to_string(out.size()));
    return true;
}

std::vector<std::uint8_t> BankedRegisterDevice::registerBytes(std::vector<std::uint8_t> subAddress) const {
    // Looks only in the bank and page selected now.
    const auto found = registers_.find(key(subAddress));
    return found == registers_.end() ? std::vector<std::uint8_t>{} : found->second;
}

void BankedRegisterDevice::setRegister(std::vector<std::uint8_t> subAddress, std::vector<std::uint8_t> bytes) {
    // Bypasses the presence check and the log; with XRAM the sub-address must include the 0x01
    // suffix, as it is part of the key.
    registers_[key(subAddress)] = std::move(bytes);
}

}  // namespace i2csim
