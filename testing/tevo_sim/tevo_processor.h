// A simulated TEVO processor on the I2C bus: command ports that take 32-bit command words, the module
// select, module registers (16-bit, 32-bit, byte and masked accesses), memory words, IHB registers,
// 64-bit program memory words, ports, jumps, the instance list with create and remove commands, the
// ready status with its error bits, a settable firmware build whose word orders change at build 855
// and whose direct flash read starts at 1754, and the SPI engine with the board's serial flash. It
// is a device model of the adapter simulator, so it runs in-process behind a fake host's callbacks
// or behind the socket simulator alike.
//
// The SPI engine is reached through ports and IHB registers: port 0x31 takes 64 bits to shift out
// (the second word of the pair first, least significant byte first) and answers the 64 bits shifted
// in (each byte enters at the top, so after eight bytes the first byte in is the lowest); port 0x25
// shifts one byte out; register 0x88 selects the flash (bit 31), counts the bytes to shift (bits 17
// and up) and their direction (bit 16 in), and 0 deselects it. A port's pair goes out as
// (word 1, word 0) from build 855 and (word 0, word 1) below, and is read back in the order
// (word 0, word 1) from build 855 and (word 1, word 0) below.
//
// Images and flash pages reach it through the download port (0x12): a write that starts with the
// prefix 0xFF 0xF7 and six zero bytes opens a download, and every write to the port up to the next
// read belongs to its stream of image records; the status read at 0x13 0x00 0x00 then answers
// 0x00 0x01 and the second pair at 0x15 0x00 0xFF 0x00 0x00, or 0xDE 0xAD for a stream that does
// not hold whole, valid records. A write that starts with 0xFF 0xFC and is longer than a word
// opens a flash page (address in its bytes 9 to 11), whose data (each 8-byte group's halves
// exchanged) follow in that and later writes until the page status read at 0x13 0xFF 0xFC. Module
// 0x0001 instance 1 holds the flash CRC engine in its registers 0x74 to 0x7E.
//
// For the graph editor's side, module 0x0001 instance 1 also holds the info block (test byte,
// device name and software version in its parameters 0x18 to 0x26) and, in its 32-bit parameter
// 0x44, the start of the instance chain: module blocks and instance records in memory, made from
// the live instances (built-in and made by the host) each time they are read. A masked parameter
// window that is read right after its announcement (a write of 0 to 0x6000 + address) answers
// the field under the mask read. The flash read (0xFFF1) takes the address's high half whole; a
// flash address beyond the chip reads as erased. A 32-bit parameter keeps its low half at its own
// address and its high half at the next word, as the source selects (module id, then instance and
// channel) and the info block's version show.
//
// It spells out the host interface in its own numbers on purpose and does not include
// kolv/host_interface.h: a wrong constant there then fails the tests instead of agreeing with itself.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "testing/i2c_socket_sim/device_model.h"
#include "testing/tevo_sim/spi_flash.h"

namespace tevosim {

// A module the processor can make instances of.
struct CatalogueModule {
    std::uint16_t id = 0;
    std::uint8_t maxInstances = 255;   // instance numbers 1 to this
    std::uint32_t codeMemory = 0;      // taken by the first instance of the module
    std::uint32_t instanceMemory = 0;  // taken by every instance
    std::uint8_t inputs = 0;           // audio channels its instances report in the chain
    std::uint8_t outputs = 0;
};

struct InstanceInfo {
    std::uint16_t moduleId;
    std::uint8_t instance;
    std::uint32_t parameter;  // the creation parameter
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
    // alone is an address probe. Longer writes (whole words) carry downloads, flash pages or listing blocks; others are
    // refused.
    bool write(std::uint8_t address, std::span<const std::uint8_t> bytes) override;
    // One read transfer: the 3-byte sub-address (data port, two selector bytes), then two bytes
    // (more significant first; further bytes read as 0).
    bool read(std::uint8_t address, std::span<const std::uint8_t> subAddress, std::span<std::uint8_t> out) override;

    std::uint8_t address() const { return address_; }

    // The module catalogue and the memory instances take from (unlimited when never set).
    void addModule(const CatalogueModule& known);
    // Every module id can be made (with no memory cost) unless the catalogue lists it otherwise.
    void setAnyModuleCreatable(bool any) { anyModule_ = any; }
    // An instance that runs from the start, as a firmware or an earlier session made it.
    void addInstance(std::uint16_t moduleId, std::uint8_t instance, std::uint8_t inputs, std::uint8_t outputs,
                     std::uint32_t parameter = 0);
    // The info block: eight characters (the first is the test byte "A" of a running firmware,
    // the first six the device name) and the software version, most significant byte first.
    void setDeviceInfo(const std::string& characters, std::uint32_t version);

    // Where the instance chain's module blocks start in memory.
    static constexpr std::uint32_t kChainBase = 0x00200000;
    void setMemory(std::uint32_t bytes);
    std::uint32_t memoryUsed() const { return memoryUsed_; }

    // Status reads that answer "busy" (0) after each create or remove before the result shows.
    void setReadyDelay(unsigned statusReads);
    // The processor never finishes a command: every status read answers 0.
    void setNeverReady(bool never);
    // Every later create or remove ends with exactly this status word (none: its real outcome).
    void setForcedStatus(std::optional<std::uint16_t> status) { forcedStatus_ = status; }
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
    // The firmware build (2400 unless set). The build read finds it in module 0x0001 instance 1,
    // register 0x0C; a ROM firmware (0x00E0) answers it at the memory word asked first instead.
    void setFirmwareBuild(std::uint16_t build);
    std::uint16_t firmwareBuild() const { return build_; }

    // IHB registers (32-bit, by 32-bit address); 0x88 drives the SPI engine.
    std::uint32_t ihbRegister(std::uint32_t address) const;
    void setIhbRegister(std::uint32_t address, std::uint32_t value);
    // 64-bit program memory words.
    std::uint64_t programWord(std::uint32_t address) const;
    void setProgramWord(std::uint32_t address, std::uint64_t value);
    // A port's two words (word 0 is the one of port bit 0). Port 0x31 answers the SPI engine's data.
    std::pair<std::uint32_t, std::uint32_t> port(std::uint8_t number) const;
    void setPort(std::uint8_t number, std::uint32_t word0, std::uint32_t word1);
    // Addresses of the jumps made (a jump whose guard word or second address is wrong is refused).
    const std::vector<std::uint32_t>& jumps() const { return jumps_; }
    // The board's serial flash.
    SpiFlash& flash() { return flash_; }
    const SpiFlash& flash() const { return flash_; }

    // Downloads: how many ended (at their status read), the last one's stream after the prefix,
    // and its image blocks (header and data) as received.
    unsigned downloads() const { return downloads_; }
    const std::vector<std::uint8_t>& lastDownload() const { return lastDownload_; }
    unsigned downloadedBlocks() const { return downloadedBlocks_; }
    // Program memory words that plain (0xFFFE0000) blocks loaded, by byte address.
    std::uint32_t downloadedWord(std::uint32_t address) const;
    // Forces 0xDE 0xAD into the download status: 1 at the first pair, 2 at the second, 0 never;
    // also into the block status reads of listing downloads.
    void setForcedCrcError(int pair) { forcedCrcError_ = pair; }
    // Writes of other lengths than a command word outside a download or flash page: the data of
    // listing blocks, with the port they went to first.
    const std::vector<std::vector<std::uint8_t>>& blockWrites() const { return blockWrites_; }
    // Flash pages programmed through the download port, and patch commands received.
    unsigned pagesProgrammed() const { return pagesProgrammed_; }
    unsigned patches() const { return patches_; }
    // Reads of the CRC engine's control register that answer "busy" before the CRC is ready.
    void setCrcReadyPolls(unsigned polls) { crcReadyPolls_ = polls; }
    unsigned crcRuns() const { return crcRuns_; }

    // Command words and reads the simulator does not model, as "w ff f7 00 00" or "r ff 00".
    const std::vector<std::string>& unhandled() const { return unhandled_; }

private:
    using InstanceKey = std::pair<std::uint16_t, std::uint8_t>;
    struct Instance {
        std::uint32_t parameter = 0;
        bool builtIn = false;
        std::uint8_t inputs = 0;
        std::uint8_t outputs = 0;
        std::map<std::uint16_t, std::uint16_t> registers;
    };
    enum class Pending {
        None,
        CreateModule,
        CreateParameter,
        RemoveModule,
        Write32Low,
        MaskedData,
        MemoryWriteHigh,
        MemoryWriteLow,
        IhbAddress,
        IhbValue,
        PortFirst,
        PortSecond,
        ProgramMode,
        ProgramAddress,
        ProgramHigh,
        ProgramLow,
        JumpAddress,
        JumpGuard,
        JumpAgain
    };
    enum class ReadMode {
        Register,
        MemoryHigh,
        MemoryLow,
        IhbHigh,
        IhbLow,
        PortFirstHigh,
        PortFirstLow,
        PortSecondHigh,
        PortSecondLow,
        Program3,
        Program2,
        Program1,
        Program0,
        FlashData
    };

    void command(std::uint32_t word);
    void endDownload();
    bool parseDownload();
    void pageData(std::span<const std::uint8_t> data);
    void endPage();
    void startCrc();
    void registerWord(std::uint8_t b0, std::uint8_t b1, std::uint16_t data);
    void extendedWord(std::uint8_t b1, std::uint8_t b2, std::uint8_t b3);
    std::uint16_t readWord(std::uint8_t s1, std::uint8_t s2);
    std::uint16_t statusWord();
    Instance* selected();
    void storeRegister(std::uint16_t address, std::uint16_t value);
    void createInstance(std::uint16_t moduleId, std::uint8_t instance, std::uint32_t parameter);
    void removeInstance(std::uint16_t moduleId, std::uint8_t instance);
    void finishCommand(std::uint16_t errors);
    void storeIhb(std::uint32_t address, std::uint32_t value);
    void portWords(std::uint8_t number, std::uint32_t first, std::uint32_t second);
    void spiControl(std::uint32_t value);
    std::uint16_t readPortHalf(std::uint8_t number, bool second, bool high) const;
    std::uint16_t readProgramHalf(int index) const;
    bool newerOrder() const { return build_ >= 855; }
    std::uint32_t instanceCount(std::uint16_t moduleId) const;  // made by the host
    std::uint32_t chainWord(std::uint32_t address) const;
    const CatalogueModule* known(std::uint16_t moduleId) const;

    std::uint8_t address_;
    std::map<std::uint16_t, CatalogueModule> catalogue_;
    bool anyModule_ = false;
    mutable CatalogueModule anyModuleEntry_;
    std::optional<std::uint32_t> memory_;
    std::uint32_t memoryUsed_ = 0;
    std::map<InstanceKey, Instance> instances_;
    std::uint16_t selectedModule_ = 0;
    std::uint8_t selectedInstance_ = 0;

    Pending pending_ = Pending::None;
    std::uint16_t pendingModule_ = 0;
    std::uint8_t pendingInstance_ = 0;
    std::uint16_t pendingAddress_ = 0;
    std::uint16_t pendingHigh_ = 0;
    std::uint32_t memoryAddress_ = 0;
    std::uint32_t ihbAddress_ = 0;

    ReadMode readMode_ = ReadMode::Register;
    std::optional<std::uint16_t> nextHalf_;
    std::optional<std::uint16_t> maskedReadAddress_;
    std::uint8_t pendingPort_ = 0;
    std::uint32_t pendingWord_ = 0;
    std::uint8_t readPort_ = 0;
    std::uint32_t programAddress_ = 0;
    std::uint32_t programHigh_ = 0;
    std::uint32_t jumpAddress_ = 0;
    bool jumpGuarded_ = false;
    std::uint16_t flashReadLow_ = 0;
    std::uint16_t build_ = 0;

    std::uint16_t status_ = 0x0001;
    unsigned readyDelay_ = 0;
    unsigned busyReads_ = 0;
    bool neverReady_ = false;
    std::optional<std::uint16_t> forcedStatus_;
    unsigned statusReads_ = 0;

    std::map<std::uint32_t, std::uint32_t> memory32_;
    std::map<std::uint32_t, std::uint32_t> ihb_;
    std::map<std::uint32_t, std::uint64_t> program_;
    std::map<std::uint8_t, std::pair<std::uint32_t, std::uint32_t>> ports_;
    std::vector<std::uint32_t> jumps_;
    SpiFlash flash_;
    std::vector<std::uint8_t> spiOut_;  // bytes waiting to be shifted out
    std::uint64_t spiIn_ = 0;           // the bytes shifted in, the first of eight lowest
    std::vector<RegisterWrite> registerWrites_;
    std::vector<RegisterWrite> strayWrites_;
    std::vector<std::string> unhandled_;

    bool downloading_ = false;
    std::vector<std::uint8_t> stream_;
    std::vector<std::uint8_t> lastDownload_;
    bool downloadFailed_ = false;
    unsigned downloads_ = 0;
    unsigned downloadedBlocks_ = 0;
    std::map<std::uint32_t, std::uint32_t> downloaded_;
    int forcedCrcError_ = 0;
    bool secondPairPending_ = false;
    bool downloadStatusDue_ = false;
    std::vector<std::vector<std::uint8_t>> blockWrites_;
    bool pageOpen_ = false;
    std::uint32_t pageAddress_ = 0;
    std::vector<std::uint8_t> pageBytes_;
    unsigned pagesProgrammed_ = 0;
    unsigned patches_ = 0;
    unsigned crcReadyPolls_ = 0;
    unsigned crcBusyLeft_ = 0;
    unsigned crcRuns_ = 0;
};

}  // namespace tevosim
