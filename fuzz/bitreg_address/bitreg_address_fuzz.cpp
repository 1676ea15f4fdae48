// Any item fields into bitreg.dal's binding and register access: type, address word, mask,
// device word, option words, side and access flags come from the input; the item is bound, read,
// written and released through the exports. Every transfer the library makes must name a 7-bit
// device other than 0 and stay within 5 sub-address and 4 data bytes.
#define KOLV_DATA_LIBRARY_EXPORTS
#include "kolv/data_library.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win/clock.h"

namespace {

std::int16_t check(std::uint8_t device, std::int16_t subLength, std::uint8_t* sub, std::int16_t dataLength,
                   std::uint8_t* data) {
    if (device == 0 || device > 0x7F || subLength < 0 || subLength > 5 || dataLength < 0 || dataLength > 4)
        std::abort();
    if ((subLength > 0 && !sub) || (dataLength > 0 && !data)) std::abort();
    for (std::int16_t i = 0; i < dataLength; ++i) data[i] ^= 0x5A;
    return device == 0x7F ? 1234 : 0;
}

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::uint32_t word() {
        std::uint32_t w = 0;
        for (int i = 0; i < 4 && size > 0; ++i, --size) w = w << 8 | *data++;
        return w;
    }
    std::uint8_t byte() { return size > 0 ? (--size, *data++) : 0; }
};

const char* const kOptions[] = {"_SARW_", "_BANK_", "_STORECMD_", "_VTAKEOVER_", "_SFR_", "_XRAM_", "_SUB32_"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    win::VirtualClock clock;
    win::ScopedClock scoped(clock);
    std::vector<kolv::DataTypeEntry> types(GetNTypes());
    GetTypes(types.data());
    Reader in{data, size};
    // Several items, so that they share registers and slots.
    while (in.size > 0) {
        const std::int16_t type = static_cast<std::int16_t>(in.byte() % 12);
        kolv::ItemRecord item{};
        item.fromField = in.word();
        item.toField = in.word();
        item.extra1Field = in.word();
        const std::uint8_t optionBits = in.byte();
        std::string options;
        for (int i = 0; i < 7; ++i) {
            if (optionBits & (1 << i)) options += kOptions[i];
        }
        char optionText[128] = {};
        std::snprintf(optionText, sizeof optionText, "%s", options.c_str());
        item.extra2FieldText = optionBits & 0x80 ? nullptr : optionText;
        item.sideField = static_cast<std::int16_t>(in.byte() % 2);
        item.accessFlags = in.word() & (kolv::ACC_WRITEABLE | kolv::ACC_READABLE | kolv::ACC_READ_FOR_WRITE |
                                        kolv::ACC_READ_ALL | kolv::ACC_OFFLINE);
        char name[16] = "reg";
        item.name = name;
        std::snprintf(item.text, sizeof item.text, "R%u", static_cast<unsigned>(item.fromField & 0xFF));
        if (Use(type, &item) == 0) {
            const std::uint32_t value = in.word();
            if (item.value) std::memcpy(item.value, &value, sizeof value);
            Read(type, &check, &check, &item);
            Write(type, &check, &check, &item);
        }
        Release(type, &item);
    }
    return 0;
}
