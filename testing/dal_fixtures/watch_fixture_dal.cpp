// A data library for the watch item tests: one type of each value form an item shows, and a log of
// every Use, Release and Write with what the record held at the call, which the tests read through the
// extra export WatchFixtureCalls.
//
// Types (index, name, value):
//   0 "Watch Name"     a file name: the name label is set, a 256-byte text
//   1 "Watch Integer"  a signed 16-bit integer of 2 bytes with 15 fraction bits
//   2 "Watch Double"   a double
//   3 "Watch String"   a 256-byte text
//   4 "Watch Enum"     an enumeration of 5 named values; Use counts the item's labels
//   5 "Watch Array"    unsigned bytes, the elements fromField to toField
#include <unistd.h>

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
    {"WNAM", "Watch Name", {"STDD", "None", "None", "None"}, 0x03000000},
    {"WINT", "Watch Integer", {"STBT", "STPL", "None", "None"}, 0x010F1082},
    {"WDBL", "Watch Double", {"STDD", "None", "None", "None"}, 0x02000000},
    {"WSTR", "Watch String", {"STDP", "None", "None", "None"}, 0x03000000},
    {"WENU", "Watch Enum", {"STET", "STBF", "None", "None"}, 0x04800005},
    {"WARR", "Watch Array", {"STDP", "STGB", "None", "None"}, 0x01000841},
};
constexpr int kTypeCount = static_cast<int>(sizeof kTypes / sizeof kTypes[0]);
constexpr std::size_t kTextBytes = 256;

bool validType(std::int16_t type) { return type >= 0 && type < kTypeCount; }

std::uint32_t code(const char (&text)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[3])) << 24;
}

}  // namespace

// One call as the library saw it.
struct WatchFixtureCall {
    char op;  // 'U' Use, 'R' Release
    std::int16_t type;
    const kolv::ItemRecord* record;
    char text[kolv::ITEM_TEXT_SIZE];
    char name[kolv::ITEM_TEXT_SIZE];
    std::uint32_t accessFlags;
    std::uint32_t stamp;
    std::int32_t labelCount;  // through the record's label count reference
    char documentDir[64];     // through the record's document file reference
    char currentDir[512];
};
struct WatchFixtureLog {
    int count;
    WatchFixtureCall calls[256];
};

namespace {
WatchFixtureLog gLog;

void record(char op, std::int16_t type, const kolv::ItemRecord* item) {
    if (gLog.count >= static_cast<int>(sizeof gLog.calls / sizeof gLog.calls[0])) return;
    WatchFixtureCall& c = gLog.calls[gLog.count++];
    c = WatchFixtureCall{};
    c.op = op;
    c.type = type;
    c.record = item;
    std::snprintf(c.text, sizeof c.text, "%.*s", kolv::ITEM_TEXT_SIZE - 1, item->text);
    std::snprintf(c.name, sizeof c.name, "%s", item->name != nullptr ? item->name : "");
    c.accessFlags = item->accessFlags;
    c.stamp = item->stamp;
    c.labelCount = item->labelCountRef != nullptr ? *item->labelCountRef : -1;
    if (item->documentFileRef != nullptr && *item->documentFileRef != nullptr) {
        std::snprintf(c.documentDir, sizeof c.documentDir, "%.63s", (*item->documentFileRef)->dir);
    }
    if (getcwd(c.currentDir, sizeof c.currentDir) == nullptr) c.currentDir[0] = '\0';
}
}  // namespace

extern "C" {
KOLV_EXPORT WatchFixtureLog* WatchFixtureCalls() { return &gLog; }

KOLV_EXPORT std::uint16_t GetNTypes() { return kTypeCount; }
KOLV_EXPORT std::uint32_t GetLibType() { return code("WFIX"); }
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
        labels->fromLabel = type == 5 ? "First:" : "Address:";
        labels->toLabel = type == 5 ? "Last:" : nullptr;
        labels->nameLabel = type == 0 ? "File:" : nullptr;
    }
    if (format != nullptr) *format = kTypes[type].format;
    return 0;
}
KOLV_EXPORT std::int16_t Use(std::int16_t type, kolv::ItemRecord* item) {
    if (!validType(type) || item == nullptr) return kolv::ERR_INVALID_PARAMETER;
    record('U', type, item);
    std::free(item->value);
    std::size_t bytes = 8;
    const std::uint32_t format = kTypes[type].format;
    if ((format >> 24) == 3) {
        bytes = kTextBytes;
    } else if (type == 5) {
        bytes = item->toField >= item->fromField ? item->toField - item->fromField + 1 : 1;
    }
    item->value = std::calloc(1, bytes);
    if (item->value == nullptr) return kolv::ERR_OUT_OF_MEMORY;
    item->valueFormat = format;
    return 0;
}
KOLV_EXPORT std::int16_t Read(std::int16_t type, kolv::I2CTransferFn, kolv::I2CTransferFn, kolv::ItemRecord* item) {
    return validType(type) && item != nullptr ? 0 : kolv::ERR_INVALID_PARAMETER;
}
KOLV_EXPORT std::int16_t Write(std::int16_t type, kolv::I2CTransferFn, kolv::I2CTransferFn, kolv::ItemRecord* item) {
    if (!validType(type) || item == nullptr) return kolv::ERR_INVALID_PARAMETER;
    record('W', type, item);
    return 0;
}
KOLV_EXPORT std::int16_t Release(std::int16_t type, kolv::ItemRecord* item) {
    if (item == nullptr) return kolv::ERR_INVALID_PARAMETER;
    record('R', type, item);
    std::free(item->value);
    item->value = nullptr;
    return 0;
}
KOLV_EXPORT void GetDALVersion(char* buffer) { std::snprintf(buffer, kolv::DAL_TEXT_BUFFER_SIZE, "Watch Fixture 1.0"); }
KOLV_EXPORT void GetDALName(char* buffer) { std::snprintf(buffer, kolv::DAL_TEXT_BUFFER_SIZE, "Watch Fixture"); }
}
