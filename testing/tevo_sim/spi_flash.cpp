// The simulated serial flash.
#include "testing/tevo_sim/spi_flash.h"

#include <algorithm>
#include <cstdio>

namespace tevosim {

namespace {

// The first byte after select is the opcode. Status and data reads answer while bytes are still
// being exchanged; the other commands act at deselect.
constexpr std::uint8_t kWriteEnable = 0x06;
constexpr std::uint8_t kWriteDisable = 0x04;
constexpr std::uint8_t kReadStatus = 0x05;
constexpr std::uint8_t kRead = 0x03;
constexpr std::uint8_t kPageProgram = 0x02;
constexpr std::uint8_t kSectorErase = 0xD8;
constexpr std::uint8_t kChipErase = 0xC7;
// Both sizes must stay powers of two, since addresses are cut to a sector or page start by
// masking.
constexpr std::uint32_t kSectorSize = 0x10000;
constexpr std::uint32_t kPageSize = 0x100;

std::string hexText(const char* format, std::uint32_t a, std::uint32_t b = 0) {
    char text[64];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

}  // namespace

// Rounds up to whole sectors, with at least one: 0x10001 bytes become 0x20000, and 0 becomes
// 0x10000. Sector erase relies on this to stay inside the memory.
SpiFlash::SpiFlash(std::size_t size)
    : memory_(std::max<std::size_t>((size + kSectorSize - 1) / kSectorSize * kSectorSize, kSectorSize), 0xFF) {}

// Selecting again without a deselect drops the bytes gathered so far, and their command is not
// carried out.
void SpiFlash::select() {
    selected_ = true;
    command_.clear();
}

void SpiFlash::deselect() {
    if (!selected_) return;
    selected_ = false;
    carryOut();
    command_.clear();
}

// Reading has no side effect; the busy count falls in carryOut, so all bytes of one status command
// show the same busy state.
std::uint8_t SpiFlash::status() const {
    return static_cast<std::uint8_t>((busyReads_ > 0 ? 0x01 : 0) | (writeEnabled_ ? 0x02 : 0));
}

std::uint8_t SpiFlash::exchange(std::uint8_t out) {
    if (!selected_) return 0xFF;
    const std::size_t index = command_.size();
    command_.push_back(out);
    if (index == 0) return 0xFF;
    switch (command_[0]) {
        case kReadStatus: return status();
        case kRead:
            // Bytes 0 to 3 are the opcode and the address, so the fifth exchange returns the first
            // data byte. Reading on past the end wraps to the start.
            if (index < 4) return 0xFF;
            return byte(static_cast<std::uint32_t>(commandAddress() + (index - 4)));
        default: return 0xFF;
    }
}

// Overwrites the cells, so it can set bits as well as clear them, and touches neither the log nor
// the busy count.
void SpiFlash::setBytes(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
    for (std::size_t k = 0; k < bytes.size(); ++k) memory_[(address + k) % memory_.size()] = bytes[k];
}

// Needs no write enable and doesn't use one up. Four bytes at 0x0001FE land at 0x1FE, 0x1FF, 0x100
// and 0x101.
void SpiFlash::program(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
    address %= static_cast<std::uint32_t>(memory_.size());
    const std::uint32_t page = address & ~(kPageSize - 1);
    for (std::size_t k = 0; k < bytes.size(); ++k)
        memory_[page | ((address + static_cast<std::uint32_t>(k)) & (kPageSize - 1))] &= bytes[k];
    busyReads_ = busyReadsAfterCommand_;
    log_.push_back(hexText("program 0x%6.6x %u", address, static_cast<std::uint32_t>(bytes.size())));
}

// The address comes high byte first: 00 01 00 is 0x000100. Addresses beyond the memory wrap.
std::uint32_t SpiFlash::commandAddress() const {
    if (command_.size() < 4) return 0;
    return static_cast<std::uint32_t>(command_[1] << 16 | command_[2] << 8 | command_[3]) %
           static_cast<std::uint32_t>(memory_.size());
}

void SpiFlash::carryOut() {
    if (command_.empty()) return;
    const std::uint8_t opcode = command_[0];
    if (opcode == kReadStatus) {
        // Each status read counts down the busy time once.
        if (busyReads_ > 0) --busyReads_;
        return;
    }
    if (opcode == kWriteEnable) {
        writeEnabled_ = true;
        log_.push_back("write enable");
        return;
    }
    if (opcode == kWriteDisable) {
        writeEnabled_ = false;
        return;
    }
    const bool changes = opcode == kChipErase || opcode == kSectorErase || opcode == kPageProgram;
    if (!changes) return;
    const char* names[] = {"erase chip", "erase sector", "program"};
    const char* name = opcode == kChipErase ? names[0] : opcode == kSectorErase ? names[1] : names[2];
    // A refusal leaves write enable and the busy count as they were. Chip erase is exempt from the
    // length check because it takes no address.
    if (!writeEnabled_ || busyReads_ > 0 || (opcode != kChipErase && command_.size() < 4)) {
        log_.push_back(std::string("refused ") + name);
        return;
    }
    // Each accepted change uses up the write enable, so the next one needs a new command.
    writeEnabled_ = false;
    busyReads_ = opcode == kPageProgram ? busyReadsAfterCommand_ : eraseBusyReads_;
    const std::uint32_t address = commandAddress();
    if (opcode == kChipErase) {
        std::fill(memory_.begin(), memory_.end(), 0xFF);
        log_.push_back(name);
    } else if (opcode == kSectorErase) {
        // Any address within the sector will do: 0x012345 erases from 0x010000.
        const std::uint32_t start = address & ~(kSectorSize - 1);
        std::fill_n(memory_.begin() + start, kSectorSize, 0xFF);
        log_.push_back(hexText("erase sector 0x%6.6x", start));
    } else {
        // Programming clears bits only, and wraps within its page.
        const std::uint32_t page = address & ~(kPageSize - 1);
        for (std::size_t k = 4; k < command_.size(); ++k) {
            const std::uint32_t at = page | ((address + static_cast<std::uint32_t>(k - 4)) & (kPageSize - 1));
            memory_[at] &= command_[k];
        }
        log_.push_back(hexText("program 0x%6.6x %u", address, static_cast<std::uint32_t>(command_.size() - 4)));
    }
}

}  // namespace tevosim
