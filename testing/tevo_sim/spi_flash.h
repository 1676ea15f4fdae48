// A serial flash chip as the processor's SPI engine drives it: chip select, one byte each way per
// clock of eight, and the commands write enable and disable, read status, read, page program,
// sector erase and chip erase, which take effect when the chip is deselected.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tevosim {

class SpiFlash {
public:
    // A flash of the size in bytes (a whole number of 64 KB sectors), erased (all bytes 0xFF).
    explicit SpiFlash(std::size_t size = 0x200000);

    // Chip select: a new command begins; deselect ends it and carries it out.
    void select();
    void deselect();
    bool selected() const { return selected_; }
    // One byte shifted out to the chip; returns the byte it shifts back.
    std::uint8_t exchange(std::uint8_t out);

    // Status byte: bit 0 busy with an erase or program, bit 1 write enabled.
    std::uint8_t status() const;
    // Status reads that show busy after each erase or program (0: done at once).
    void setBusyReads(unsigned reads) { busyReadsAfterCommand_ = eraseBusyReads_ = reads; }
    // The same for erases alone (an erase takes longer than a page program).
    void setEraseBusyReads(unsigned reads) { eraseBusyReads_ = reads; }
    // Programs bytes from the address as the processor's own page writer does (bits are cleared
    // only, within the address's page); logged like a page program.
    void program(std::uint32_t address, const std::vector<std::uint8_t>& bytes);

    std::size_t size() const { return memory_.size(); }
    std::uint8_t byte(std::uint32_t address) const { return memory_[address % memory_.size()]; }
    void setBytes(std::uint32_t address, const std::vector<std::uint8_t>& bytes);
    // The commands carried out, as "write enable", "erase chip", "erase sector 0x010000",
    // "program 0x000100 32", "refused erase chip" (without write enable).
    const std::vector<std::string>& log() const { return log_; }

private:
    std::uint32_t commandAddress() const;
    void carryOut();

    std::vector<std::uint8_t> memory_;
    std::vector<std::uint8_t> command_;  // the bytes shifted in since the chip was selected
    bool selected_ = false;
    bool writeEnabled_ = false;
    unsigned busyReads_ = 0;
    unsigned busyReadsAfterCommand_ = 0;
    unsigned eraseBusyReads_ = 0;
    std::vector<std::string> log_;
};

}  // namespace tevosim
