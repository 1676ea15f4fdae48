// Any bytes as processor memory: the first four bytes (least significant first) are the chain
// start, the rest lies at 0x1000 as 32-bit words; parameters read as the next bytes in turn. The
// chain walk, the instance reads and the instance log must end within the walk's bounds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "dov/model/device_records.h"

using namespace dov;

namespace {

// Each input drives two passes over one fake memory: a chain walk that collects instance requests
// for the dump, then the instance log. The parameter cursor is not reset in between, so the log
// can see other parameter values than the walk did.
constexpr std::uint32_t kBase = 0x1000;

class FuzzMemory final : public DeviceMemory {
public:
    FuzzMemory(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    void ReadFlashBytes(std::uint32_t, std::uint32_t length, std::uint8_t* buffer) override {
        std::memset(buffer, 0xFF, length);
    }
    void ReadMemoryBlock(std::uint32_t address, std::uint32_t length, std::uint8_t* buffer) override {
        for (std::uint32_t k = 0; k < length; ++k) {
            // The sum is 64-bit so a block near the top of the address space runs past the data
            // and reads zeros instead of wrapping to low addresses.
            const std::uint64_t at = std::uint64_t{address} + k;
            buffer[k] = at >= kBase && at - kBase + 4 < size_ ? data_[at - kBase + 4] : 0;
        }
    }
    std::uint32_t ReadModuleWord(std::uint16_t moduleId, std::uint8_t instance, std::uint16_t address,
                                 std::uint32_t) override {
        // The chain start stays fixed and leaves the cursor alone, so both passes start from the
        // same word.
        if (moduleId == 0x0001 && instance == 1 && address == 0x44) return word(0);
        ++parameterReads;
        // The modulus is never zero, even for four bytes or fewer. With 12 bytes it is 8, so
        // successive reads take offsets 4, 0, 4.
        next_ = (next_ + 4) % (size_ < 8 ? 1 : size_ - 4);
        return word(next_);
    }
    std::size_t parameterReads = 0;

private:
    std::uint32_t word(std::size_t at) const {
        std::uint32_t w = 0;
        // Bytes 10 20 00 00 give 0x2010; those past the end count as zero.
        for (int k = 3; k >= 0; --k) w = w << 8 | (at + k < size_ ? data_[at + k] : 0);
        return w;
    }
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t next_ = 0;
};

class NoCatalogue final : public ModuleLookup {
public:
    std::optional<CatalogueModuleText> FindModule(std::uint16_t moduleId) const override {
        // Both lookup outcomes occur: id 9 is found with 2 as its last field, id 10 is not.
        if (moduleId % 3 != 0) return std::nullopt;
        return CatalogueModuleText{"Module", "A module", moduleId % 7};
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzMemory memory(data, size);
    std::size_t records = 0;
    std::vector<InstanceRequest> list;
    WalkInstanceChain(memory, [&](const ChainInstance& c) {
        if (++records > kMaxChainRecords) std::abort();
        list.push_back(ReadInstanceRequest(memory, c));
        if (list.back().inputSources.size() != c.inputs) std::abort();
    });
    InstanceDumpLines(list);

    char* log = nullptr;
    std::size_t logSize = 0;
    std::FILE* out = open_memstream(&log, &logSize);
    if (!out) return 0;
    NoCatalogue catalogue;
    WriteInstanceLog(memory, &catalogue, (size & 1) != 0, out);
    // Closing the stream completes the buffer and its pointer, so the free must follow.
    std::fclose(out);
    std::free(log);
    return 0;
}
