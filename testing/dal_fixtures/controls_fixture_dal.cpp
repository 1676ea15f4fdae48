// A data library for the native-control displays: register values of a simulated device read and
// written through the host's transfer callbacks, in the forms those displays choose from.
//
// Types (index, name, value; device fromField as a 7-bit address, register toField):
//   0 "Control Word"        an unsigned 16-bit integer: two bytes from the register, high byte first
//   1 "Control Named Enum"  an enumeration of 4 named values ("Off", "Low", "Mid", "High") in one byte
//   2 "Control Enum"        an enumeration of 3 values without names, in one byte
//   3 "Control Action"      an action: Write puts 1 into the register
// A named enumeration's buffer holds the index in its first pointer-sized word and a name pointer
// per value in the words after it.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kolv/data_library.h"

namespace {

struct ControlType {
    const char code[5];
    const char* name;
    std::uint32_t format;
};
constexpr ControlType kTypes[] = {
    {"CWRD", "Control Word", 0x010F1002},
    {"CNEN", "Control Named Enum", 0x04800004},
    {"CENU", "Control Enum", 0x04000003},
    {"CACT", "Control Action", 0x05000000},
};
constexpr int kTypeCount = static_cast<int>(sizeof kTypes / sizeof kTypes[0]);
constexpr const char* kNames[] = {"Off", "Low", "Mid", "High"};
constexpr int kNameCount = 4;

bool validType(std::int16_t type) { return type >= 0 && type < kTypeCount; }

std::uint32_t code(const char (&text)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[3])) << 24;
}

std::uint32_t& indexOf(kolv::ItemRecord* item) { return *static_cast<std::uint32_t*>(item->value); }

std::int16_t transfer(kolv::I2CTransferFn fn, kolv::ItemRecord* item, std::uint8_t* data, std::int16_t length) {
    std::uint8_t sub = static_cast<std::uint8_t>(item->toField);
    return fn(static_cast<std::uint8_t>(item->fromField), 1, &sub, length, data);
}

}  // namespace

extern "C" {
KOLV_EXPORT std::uint16_t GetNTypes() { return kTypeCount; }
KOLV_EXPORT std::uint32_t GetLibType() { return code("CFIX"); }
KOLV_EXPORT std::uint16_t GetTypes(kolv::DataTypeEntry* types) {
    for (int i = 0; i < kTypeCount; ++i) {
        types[i] = kolv::DataTypeEntry{};
        types[i].typeCode = code(kTypes[i].code);
        std::snprintf(types[i].typeName, sizeof types[i].typeName, "%s", kTypes[i].name);
        types[i].displayCodes[0] = kolv::DISPLAY_CODE_ALL;
        for (int d = 1; d < 4; ++d) types[i].displayCodes[d] = kolv::DISPLAY_CODE_NONE;
    }
    return 0;
}
KOLV_EXPORT std::int16_t Info(std::int16_t type, kolv::InfoLabels* labels, std::uint32_t* format) {
    if (!validType(type)) return kolv::ERR_INVALID_PARAMETER;
    if (labels != nullptr) {
        labels->fromLabel = "Device:";
        labels->toLabel = "Register:";
    }
    if (format != nullptr) *format = kTypes[type].format;
    return 0;
}
KOLV_EXPORT std::int16_t Use(std::int16_t type, kolv::ItemRecord* item) {
    if (!validType(type) || item == nullptr) return kolv::ERR_INVALID_PARAMETER;
    std::free(item->value);
    item->value = nullptr;
    std::size_t bytes = 8;
    if (type == 1) bytes = sizeof(char*) * (kNameCount + 1);
    item->value = std::calloc(1, bytes);
    if (item->value == nullptr) return kolv::ERR_OUT_OF_MEMORY;
    if (type == 1) {
        for (int i = 0; i < kNameCount; ++i) {
            const char* name = kNames[i];
            std::memcpy(static_cast<char*>(item->value) + (i + 1) * sizeof(char*), &name, sizeof name);
        }
    }
    item->valueFormat = kTypes[type].format;
    return 0;
}
KOLV_EXPORT std::int16_t Read(std::int16_t type, kolv::I2CTransferFn read, kolv::I2CTransferFn,
                              kolv::ItemRecord* item) {
    if (!validType(type) || item == nullptr || item->value == nullptr) return kolv::ERR_INVALID_PARAMETER;
    std::uint8_t data[2] = {};
    switch (type) {
        case 0: {
            const std::int16_t r = transfer(read, item, data, 2);
            if (r == 0) {
                const std::uint16_t v = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
                std::memcpy(item->value, &v, sizeof v);
            }
            return r;
        }
        case 1:
        case 2: {
            const std::int16_t r = transfer(read, item, data, 1);
            if (r == 0) indexOf(item) = data[0];
            return r;
        }
        default: return 0;
    }
}
KOLV_EXPORT std::int16_t Write(std::int16_t type, kolv::I2CTransferFn, kolv::I2CTransferFn write,
                               kolv::ItemRecord* item) {
    if (!validType(type) || item == nullptr || item->value == nullptr) return kolv::ERR_INVALID_PARAMETER;
    std::uint8_t data[2] = {};
    switch (type) {
        case 0: {
            std::uint16_t v = 0;
            std::memcpy(&v, item->value, sizeof v);
            data[0] = static_cast<std::uint8_t>(v >> 8);
            data[1] = static_cast<std::uint8_t>(v);
            return transfer(write, item, data, 2);
        }
        case 1:
        case 2: data[0] = static_cast<std::uint8_t>(indexOf(item)); return transfer(write, item, data, 1);
        default: data[0] = 1; return transfer(write, item, data, 1);
    }
}
KOLV_EXPORT std::int16_t Release(std::int16_t, kolv::ItemRecord* item) {
    if (item == nullptr) return kolv::ERR_INVALID_PARAMETER;
    std::free(item->value);
    item->value = nullptr;
    return 0;
}
KOLV_EXPORT void GetDALVersion(char* buffer) {
    std::snprintf(buffer, kolv::DAL_TEXT_BUFFER_SIZE, "Control Fixture 1.0");
}
KOLV_EXPORT void GetDALName(char* buffer) { std::snprintf(buffer, kolv::DAL_TEXT_BUFFER_SIZE, "Control Fixture"); }
}
