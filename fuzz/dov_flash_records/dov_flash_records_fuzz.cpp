// Any bytes as the device's flash (at 0 and again at the second 512 KB boundary, erased
// elsewhere) and as a wbin file: dov's flash module walk and both listings must end, list only
// module records in ascending order below 16 MB, and stop a file listing at its first bad record.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dov/model/device_records.h"

using namespace dov;

namespace {

class FuzzFlash final : public DeviceMemory {
public:
    FuzzFlash(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    void ReadFlashBytes(std::uint32_t address, std::uint32_t length, std::uint8_t* buffer) override {
        if (address >= kFlashEnd || length > 4096) std::abort();  // reads stay inside 16 MB, in pieces
        for (std::uint32_t k = 0; k < length; ++k) buffer[k] = byte(address + k);
    }
    void ReadMemoryBlock(std::uint32_t, std::uint32_t length, std::uint8_t* buffer) override {
        std::memset(buffer, 0, length);
    }
    std::uint32_t ReadModuleWord(std::uint16_t, std::uint8_t, std::uint16_t, std::uint32_t) override { return 0; }

private:
    std::uint8_t byte(std::uint64_t address) const {
        const std::uint64_t second = 2 * kFlashBoundary;
        if (address < size_) return data_[address];
        if (address >= second && address - second < size_) return data_[address - second];
        return 0xFF;
    }
    const std::uint8_t* data_;
    std::size_t size_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzFlash flash(data, size);
    const auto entries = CollectFlashModules(flash);
    for (std::size_t k = 0; k < entries.size(); ++k) {
        if (entries[k].address >= kFlashEnd) std::abort();
        if (k > 0 && entries[k].address <= entries[k - 1].address) std::abort();
    }
    FlashModuleDumpLines(entries);

    char* listing = nullptr;
    std::size_t listingSize = 0;
    std::FILE* out = open_memstream(&listing, &listingSize);
    if (!out) return 0;
    ListFlashRecords(flash, out);
    std::fclose(out);
    std::free(listing);

    if (size == 0) return 0;
    std::FILE* in = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    out = open_memstream(&listing, &listingSize);
    if (in && out) {
        const auto bad = ListFileRecords(in, out);
        if (bad && *bad >= size) std::abort();  // a bad record starts inside the file
    }
    if (in) std::fclose(in);
    if (out) std::fclose(out);
    std::free(listing);
    return 0;
}
