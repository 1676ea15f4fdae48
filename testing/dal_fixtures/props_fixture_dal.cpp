// A data library for the item properties dialog's tests: types that label every field, the three
// side buttons and the group titles, one that labels nothing, one that refuses reading and writing,
// and one that refuses to let an item go. PropsFixtureReleases counts the releases it accepted.
//
// Types (index, name, value, labels):
//   0 "Props Register"  16-bit integer; from "Address:", to "Register:", extra 1 "Mask:", extra 2
//                       "Options:", sides "Left", "Right", "Both", titles "Side", "Where",
//                       "Extras"; every display kind
//   1 "Props Bare"      32-bit integer; no label at all; Dump and Plot
//   2 "Props Fixed"     32-bit integer; from "Address:" only; neither readable nor writeable
//   3 "Props Locked"    32-bit integer; from "Address:", name "Part:"; Release always fails with
//                       2021 "Still in use"
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kolv/data_library.h"

namespace {

struct FixtureType {
    const char code[5];
    const char* name;
    const char display[4][5];
    std::uint32_t format;
};
constexpr FixtureType kTypes[] = {
    {"PREG", "Props Register", {"STDD", "None", "None", "None"}, 0x010F1082},
    {"PBAR", "Props Bare", {"STDP", "STPL", "None", "None"}, 0x011F2084},
    {"PFIX", "Props Fixed", {"STDP", "None", "None", "None"}, 0x011F2084},
    {"PLCK", "Props Locked", {"STDP", "STSC", "None", "None"}, 0x011F2084},
};
constexpr int kTypeCount = static_cast<int>(sizeof kTypes / sizeof kTypes[0]);
constexpr std::int16_t kLockedType = 3;
constexpr std::int16_t kStillInUse = 2021;

int gReleases = 0;
// The locked type's value: never freed, as its items are never let go.
std::uint64_t gLockedValue = 0;

bool validType(std::int16_t type) { return type >= 0 && type < kTypeCount; }

std::uint32_t code(const char (&text)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[3])) << 24;
}

}  // namespace

extern "C" {
KOLV_EXPORT int PropsFixtureReleases() { return gReleases; }

KOLV_EXPORT std::uint16_t GetNTypes() { return kTypeCount; }
KOLV_EXPORT std::uint32_t GetLibType() { return code("PFIX"); }
KOLV_EXPORT std::uint16_t GetTypes(kolv::DataTypeEntry* types) {
    for (int i = 0; i < kTypeCount; ++i) {
        types[i] = kolv::DataTypeEntry{};
        types[i].typeCode = code(kTypes[i].code);
        std::snprintf(types[i].typeName, sizeof types[i].typeName, "%s", kTypes[i].name);
        for (int d = 0; d < 4; ++d) types[i].displayCodes[d] = code(kTypes[i].display[d]);
    }
    return 0;
}
KOLV_EXPORT std::int16_t Info(std::int16_t type, kolv::InfoLabels* labels, std::uint32_t* format) {
    if (!validType(type)) return kolv::ERR_INVALID_PARAMETER;
    if (labels != nullptr) {
        if (type == 0) {
            labels->fromLabel = "Address:";
            labels->toLabel = "Register:";
            labels->extra1Label = "Mask:";
            labels->extra2Label = "Options:";
            labels->sideLabels[0] = "Left";
            labels->sideLabels[1] = "Right";
            labels->sideLabels[2] = "Both";
            labels->sideTitle = "Side";
            labels->fieldsTitle = "Where";
            labels->optionsTitle = "Extras";
        } else if (type == 2) {
            labels->fromLabel = "Address:";
            labels->allowRead = 0;
            labels->allowWrite = 0;
        } else if (type == kLockedType) {
            labels->fromLabel = "Address:";
            labels->nameLabel = "Part:";
        }
    }
    if (format != nullptr) *format = kTypes[type].format;
    return 0;
}
KOLV_EXPORT std::int16_t Use(std::int16_t type, kolv::ItemRecord* item) {
    if (!validType(type) || item == nullptr) return kolv::ERR_INVALID_PARAMETER;
    if (item->value != &gLockedValue) std::free(item->value);
    item->value = type == kLockedType ? &gLockedValue : std::calloc(1, 8);
    if (item->value == nullptr) return kolv::ERR_OUT_OF_MEMORY;
    item->valueFormat = kTypes[type].format;
    return 0;
}
KOLV_EXPORT std::int16_t Read(std::int16_t type, kolv::I2CTransferFn, kolv::I2CTransferFn, kolv::ItemRecord* item) {
    if (!validType(type) || item == nullptr) return kolv::ERR_INVALID_PARAMETER;
    item->text[0] = '\0';
    return 0;
}
KOLV_EXPORT std::int16_t Write(std::int16_t type, kolv::I2CTransferFn, kolv::I2CTransferFn, kolv::ItemRecord* item) {
    if (!validType(type) || item == nullptr) return kolv::ERR_INVALID_PARAMETER;
    item->text[0] = '\0';
    return 0;
}
KOLV_EXPORT std::int16_t Release(std::int16_t type, kolv::ItemRecord* item) {
    if (item == nullptr) return kolv::ERR_INVALID_PARAMETER;
    if (type == kLockedType) {
        std::snprintf(item->text, kolv::ITEM_TEXT_SIZE, "Still in use");
        return kStillInUse;
    }
    ++gReleases;
    std::free(item->value);
    item->value = nullptr;
    return 0;
}
KOLV_EXPORT void GetDALVersion(char* buffer) { std::snprintf(buffer, kolv::DAL_TEXT_BUFFER_SIZE, "Props Fixture 1.0"); }
KOLV_EXPORT void GetDALName(char* buffer) { std::snprintf(buffer, kolv::DAL_TEXT_BUFFER_SIZE, "Props Fixture"); }
}
