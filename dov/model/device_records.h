// What dov reads of the TEVO processor's flash and memory, without any GUI or interface library:
// the instance request a graph instance is built from, the flash module list, the walks over
// the flash's image records and over the instance chain in processor memory, the text of the
// flash listing, the instance dump and its reader (the built-in sample listing), and the
// instance log. The device side is reached through DeviceMemory, so that the walks run the same
// over the real device link, a simulator or a fuzzer's bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/image/image_format.h"

namespace dov {

// The record an instance of the graph is built from (the device's instance read and the
// catalogue's create operation make them).
struct InstanceRequest {
    int32_t moduleId = 0;
    int32_t instance = 0;
    int32_t dspIndex = 0;  // processor index 0 to 2
    uint32_t createParameter = 0;
    int32_t bypass = 0;  // non-zero: bypassed
    int32_t inputCount = 0;
    int32_t outputCount = 0;
    uint32_t rsmxMode = 0;  // bits 0-3, counted from 1
    // One source per input, in channel order: module id bits 0-15, instance 16-23, channel 24-31.
    std::vector<uint32_t> inputSources;
    bool operator==(const InstanceRequest&) const = default;
};

// One module record found in the flash.
struct FlashModuleEntry {
    uint16_t moduleId = 0;  // header word 1 bits 16-31
    uint8_t procId = 0;     // header word 0 bits 0-7
    uint8_t kind = 2;
    uint32_t address = 0;  // flash address of the record's first byte
    bool operator==(const FlashModuleEntry&) const = default;
};

// The device reads the walks need; each reads zeros when the device does not answer.
class DeviceMemory {
public:
    virtual ~DeviceMemory() = default;
    virtual void ReadFlashBytes(uint32_t address, uint32_t length, uint8_t* buffer) = 0;
    // Every 32-bit word stored least significant byte first.
    virtual void ReadMemoryBlock(uint32_t address, uint32_t length, uint8_t* buffer) = 0;
    // access: 0xFFFF, 0xFF, 0xFF00, 0xFFFFFFFF or a mask.
    virtual uint32_t ReadModuleWord(uint16_t moduleId, uint8_t instance, uint16_t address, uint32_t access) = 0;
};

// The flash walk ends at 16 MB; after an unreadable record it goes on at the next 512 KB boundary.
inline constexpr uint64_t kFlashEnd = 0x1000000;
inline constexpr uint64_t kFlashBoundary = 0x80000;
// The first 512 KB boundary above the address.
constexpr uint64_t NextFlashBoundary(uint64_t address) { return (address / kFlashBoundary + 1) * kFlashBoundary; }

// The flash as a record source: reads go to the device, nothing is read at or beyond 16 MB.
class FlashRecordSource final : public kolv::image::RecordSource {
public:
    FlashRecordSource(DeviceMemory& device, uint64_t address) : device_(device), position_(address) {}
    size_t read(void* dst, size_t n) override;
    bool skip(uint64_t n) override;
    uint64_t position() const override { return position_; }

private:
    DeviceMemory& device_;
    uint64_t position_;
};

// The module records of the flash, in flash order.
std::vector<FlashModuleEntry> CollectFlashModules(DeviceMemory& device);
// The lines of the flash module list's dump.
std::vector<std::string> FlashModuleDumpLines(const std::vector<FlashModuleEntry>& entries);

// The flash listing's line for a module record.
std::string FlashListingLine(const kolv::image::RecordInfo& info);
// Writes the listing lines of every module record of the flash.
void ListFlashRecords(DeviceMemory& device, std::FILE* out);
// Writes the listing lines of a wbin file's module records from its current position; gives back
// the position of the first record that is not one, where the listing stops.
std::optional<uint64_t> ListFileRecords(std::FILE* in, std::FILE* out);

// One instance record of the chain, with its module block's module and processor.
struct ChainInstance {
    uint16_t moduleId = 0;
    uint8_t instance = 0;
    uint8_t procId = 0;
    uint8_t inputs = 0;
    uint8_t outputs = 0;
};
// The chain's bounds: more blocks or records than these end the walk as corrupt.
inline constexpr size_t kMaxChainBlocks = 1024;
inline constexpr size_t kMaxChainRecords = 8192;
// Walks the instance chain from parameter 0x44 of module 0x0001 instance 1, calling visit for
// each instance record in chain order. Gives back why the walk stopped early (a repeated address,
// a block beyond the 32-bit memory, too many blocks or records), or an empty text.
std::string WalkInstanceChain(DeviceMemory& device, const std::function<void(const ChainInstance&)>& visit);
// The request of one chain instance: its creation parameter, bypass, input sources and, for the
// modules 0x25 to 0x27, its RSMX mode.
InstanceRequest ReadInstanceRequest(DeviceMemory& device, const ChainInstance& instance);

// The dump of an instance list, line by line (the lines of the debug log).
std::vector<std::string> InstanceDumpLines(const std::vector<InstanceRequest>& list);
// Reads a dump back: tokens between colons and blanks, each entry complete after its output
// count; sources are not read.
std::vector<InstanceRequest> ParseInstanceDump(std::string_view text);
// The built-in listing of 23 instances that stands for the device while dov is offline.
std::string_view SampleInstanceListing();

// What the instance log needs of the module catalogue.
struct CatalogueModuleText {
    std::string name;
    std::string description;
    int type = 0;  // 0 to 5
};
class ModuleLookup {
public:
    virtual ~ModuleLookup() = default;
    virtual std::optional<CatalogueModuleText> FindModule(uint16_t moduleId) const = 0;
};
// "UNDEFINED" ... "CONTROL" for the types 0 to 5, "UNDEFINED" for any other.
const char* ModuleTypeName(int type);
// "WOKT1" to "WOKT3" for the processors 0 to 2.
std::string ProcessorName(int index);
// Writes the instance log of the chain: catalogued instances, and the others only when internal.
// Gives back the chain walk's error text.
std::string WriteInstanceLog(DeviceMemory& device, const ModuleLookup* catalogue, bool internal, std::FILE* out);

}  // namespace dov
