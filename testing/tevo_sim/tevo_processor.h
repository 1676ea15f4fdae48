// A simulated TEVO processor on the I2C bus: command ports that take 32-bit command words, the module
// select, module registers (16-bit, 32-bit, byte and masked accesses), memory words, the instance
// list with create and remove commands, and the ready status with its error bits. It is a device
// model of the adapter simulator, so it runs in-process behind a fake host's callbacks or behind
// the socket simulator alike.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "testing/i2c_socket_sim/device_model.h"

namespace tevosim {

// A module the processor can make instances of.
struct CatalogueModule {
    std::uint16_t id = 0;
    std::uint8_t maxInstances = 255;     // instance numbers 1 to this
    std::uint32_t codeMemory = 0;        // taken by the first instance of the module
    std::uint32_t instanceMemory = 0;    // taken by every instance
};

struct InstanceInfo {
    std::uint16_t moduleId;
    std::uint8_t instance;
    std::uint32_t parameter;   // the creation parameter
    bool operator==(const InstanceInfo&) const = default;
};

// A register write that reached an instance (masked writes give the merged value).
struct RegisterWrite {
    std::uint16_t moduleId;
    std::uint8_t instance;
    std::uint16_t address;
    std::uint16_t value;
    bool operator==(const RegisterWrite&) const = default;
};

class TevoProcessor final : public i2csim::I2cDeviceModel {
public:
    explicit TevoProcessor(std::uint8_t address = 0x40);

    // One write transfer: the command port, then a 4-byte command word. A write of the port
    // alone is an address probe. Other lengths are refused.
    bool write(std::uint8_t address, std::span<const std::uint8_t> bytes) override;
    // One read transfer: the 3-byte sub-address (data port, two selector bytes), then two bytes
    // (more significant first; further bytes read as 0).
    bool read(std::uint8_t address, std::span<const std::uint8_t> subAddress, std::span<std::uint8_t> out) override;

    std::uint8_t address() const { return address_; }

    // The module catalogue and the memory instances take from (unlimited when never set).
    void addModule(const CatalogueModule& known);
    void setMemory(std::uint32_t bytes);
    std::uint32_t memoryUsed() const { return memoryUsed_; }

    // Status reads that answer "busy" (0) after each create or remove before the result shows.
    void setReadyDelay(unsigned statusReads);
    // The processor never finishes a command: every status read answers 0.
    void setNeverReady(bool never);
    // The status word as the next status read after the delay would give it.
    std::uint16_t status() const { return status_; }
    unsigned statusReads() const { return statusReads_; }

    // Instances made by the host (the built-in ones are not listed).
    std::vector<InstanceInfo> instances() const;
    bool hasInstance(std::uint16_t moduleId, std::uint8_t instance) const;

    std::uint16_t selectedModule() const { return selectedModule_; }
    std::uint8_t selectedInstance() const { return selectedInstance_; }

    // 16-bit registers of an instance (byte addresses, even); setReg makes the instance when missing.
    std::optional<std::uint16_t> reg(std::uint16_t moduleId, std::uint8_t instance, std::uint16_t address) const;
    void setReg(std::uint16_t moduleId, std::uint8_t instance, std::uint16_t address, std::uint16_t value);
    const std::vector<RegisterWrite>& registerWrites() const { return registerWrites_; }
    // Register writes with no existing instance selected: they reached no module.
    const std::vector<RegisterWrite>& strayWrites() const { return strayWrites_; }

    std::uint32_t memoryWord(std::uint32_t address) const;
    void setMemoryWord(std::uint32_t address, std::uint32_t value);
    // The firmware build the build read finds (in module 0x0001 instance 1, register 0x0C).
    void setFirmwareBuild(std::uint16_t build);

    // Command words and reads the simulator does not model, as "w ff f5 00 00" or "r ff fb".
    const std::vector<std::string>& unhandled() const { return unhandled_; }

private:
    using InstanceKey = std::pair<std::uint16_t, std::uint8_t>;
    struct Instance {
        std::uint32_t parameter = 0;
        bool builtIn = false;
        std::map<std::uint16_t, std::uint16_t> registers;
    };
    enum class Pending { None, CreateModule, CreateParameter, RemoveModule, Write32Low, MaskedData,
                         MemoryWriteHigh, MemoryWriteLow, IhbAddress, IhbValue, Skip };
    enum class ReadMode { Register, MemoryHigh, MemoryLow, IhbHigh, IhbLow };

    void command(std::uint32_t word);
    void registerWord(std::uint8_t b0, std::uint8_t b1, std::uint16_t data);
    void extendedWord(std::uint8_t b1, std::uint8_t b2, std::uint8_t b3);
    std::uint16_t readWord(std::uint8_t s1, std::uint8_t s2);
    std::uint16_t statusWord();
    Instance* selected();
    void storeRegister(std::uint16_t address, std::uint16_t value);
    void createInstance(std::uint16_t moduleId, std::uint8_t instance, std::uint32_t parameter);
    void removeInstance(std::uint16_t moduleId, std::uint8_t instance);
    void finishCommand(std::uint16_t errors);
    std::uint32_t instanceCount(std::uint16_t moduleId) const;   // made by the host

    std::uint8_t address_;
    std::map<std::uint16_t, CatalogueModule> catalogue_;
    std::optional<std::uint32_t> memory_;
    std::uint32_t memoryUsed_ = 0;
    std::map<InstanceKey, Instance> instances_;
    std::uint16_t selectedModule_ = 0;
    std::uint8_t selectedInstance_ = 0;

    Pending pending_ = Pending::None;
    int skipWords_ = 0;
    std::uint16_t pendingModule_ = 0;
    std::uint8_t pendingInstance_ = 0;
    std::uint16_t pendingAddress_ = 0;
    std::uint16_t pendingHigh_ = 0;
    std::uint32_t memoryAddress_ = 0;
    std::uint32_t ihbAddress_ = 0;

    ReadMode readMode_ = ReadMode::Register;
    std::optional<std::uint16_t> nextHalf_;
    std::optional<std::uint16_t> maskedReadAddress_;

    std::uint16_t status_ = 0x0001;
    unsigned readyDelay_ = 0;
    unsigned busyReads_ = 0;
    bool neverReady_ = false;
    unsigned statusReads_ = 0;

    std::map<std::uint32_t, std::uint32_t> memory32_;
    std::map<std::uint32_t, std::uint32_t> ihb_;
    std::vector<RegisterWrite> registerWrites_;
    std::vector<RegisterWrite> strayWrites_;
    std::vector<std::string> unhandled_;
};

}  // namespace tevosim
