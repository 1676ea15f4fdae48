// A register device with the addressing tricks of banked audio parts: a 1- to 4-byte sub-address,
// a bank select written at sub-address 0, an SFR page select, an XRAM suffix byte, a read/write
// bit in the sub-address, and store and take-over commands. It keeps the registers it was
// written and a log of every transfer it saw, decoded.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "testing/i2c_socket_sim/device_model.h"

namespace i2csim {

struct BankedDeviceConfig {
    std::uint8_t address = 0x4C;  // 7-bit
    int subBytes = 1;             // bytes of a register's sub-address, as the register map counts them
    bool banked = false;          // the first of them goes out as a bank select
    bool sfr = false;             // the second of them goes out as an SFR page select
    bool xram = false;            // a 0x01 byte follows the sub-address
    bool readWriteBit = false;    // bit 0 of the first sub-address byte: 1 read, 0 write
};

class BankedRegisterDevice final : public I2cDeviceModel {
public:
    explicit BankedRegisterDevice(BankedDeviceConfig config) : config_(config) {}

    bool write(std::uint8_t address, std::span<const std::uint8_t> bytes) override;
    bool read(std::uint8_t address, std::span<const std::uint8_t> subAddress, std::span<std::uint8_t> out) override;

    // The bytes of a register (sub-address as sent on the bus, bit 0 of a read/write bit cleared)
    // in the current bank and page; empty when never written.
    std::vector<std::uint8_t> registerBytes(std::vector<std::uint8_t> subAddress) const;
    void setRegister(std::vector<std::uint8_t> subAddress, std::vector<std::uint8_t> bytes);
    // "bank 40", "sfr 12 03", "write 10 12 34" (sub-address then data), "read 10 2",
    // "store", "takeover", and "refused ..." for a transfer it did not acknowledge.
    const std::vector<std::string>& log() const { return log_; }
    void clearLog() { log_.clear(); }
    std::uint8_t bank() const { return bank_; }
    // Refuse every transfer from now on (a device that went away).
    void setPresent(bool present) { present_ = present; }

private:
    // Sub-address bytes of a register transfer on the bus.
    std::size_t busSubBytes() const;
    std::vector<std::uint8_t> key(std::span<const std::uint8_t> sub) const;

    BankedDeviceConfig config_;
    std::uint8_t bank_ = 0;
    std::uint8_t page_ = 0;
    bool present_ = true;
    std::map<std::vector<std::uint8_t>, std::vector<std::uint8_t>> registers_;
    std::vector<std::string> log_;
};

}  // namespace i2csim
