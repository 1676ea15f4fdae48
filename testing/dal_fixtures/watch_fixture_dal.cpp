// A data library for the watch item tests: one type of each value form an item shows, and a log of
// every Use, Release, Read and Write with what the record held at the call, which the tests read
// through the extra export WatchFixtureCalls. WatchFixtureFail makes the reads or writes fail with
// a chosen code and text until it is called again with code 0.
//
// A "Watch Integer" item whose fromField is a 7-bit device address (0x08 to 0x77) reads and writes
// its two bytes at sub-address toField through the transfer callbacks, most significant byte
// first; other items make no transfer. A read of any other integer gives the number of reads so
// far. A write with extra2Field 0x5A asks the host to mark the document changed. A "Watch Integer"
// bound with sideField 2 holds a double instead. With WATCH_FIXTURE_LOG naming a file, every Use
// and Release also appends a line "<op> <type> <name> <fromField> <document folder>" to it, so that
// a test can follow a library loaded by another process.
//
// Types (index, name, value):
//   0 "Watch Name"     a file name: the name label is set, a 256-byte text
//   1 "Watch Integer"  a signed 16-bit integer of 2 bytes with 15 fraction bits
//   2 "Watch Double"   a double
//   3 "Watch String"   a 256-byte text
//   4 "Watch Enum"     an enumeration of 5 values with room for names, all null; Use counts the
//                      item's labels
//   5 "Watch Array"    unsigned bytes, the elements fromField to toField
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kolv/data_library.h"
#include "watch_fixture_log.h"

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

namespace {
WatchFixtureLog gLog;
int gReads = 0;
struct Failure {
    std::int16_t code = 0;
    char text[kolv::ITEM_TEXT_SIZE] = {};
};
Failure gReadFailure;
Failure gWriteFailure;

std::int64_t elementZero(const kolv::ItemRecord* item) {
    if (item->value == nullptr || (item->valueFormat >> 24 & 0xF) != 1) return 0;
    const std::uint32_t bytes = item->valueFormat & 0xF;
    std::int64_t v = 0;
    std::memcpy(&v, item->value, bytes <= 8 ? bytes : 8);
    return v;
}

bool transfers(std::int16_t type, const kolv::ItemRecord* item) {
    return type == 1 && item->fromField >= 0x08 && item->fromField <= 0x77;
}

std::int16_t fail(const Failure& f, kolv::ItemRecord* item) {
    std::snprintf(item->text, kolv::ITEM_TEXT_SIZE, "%s", f.text);
    return f.code;
}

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
    c.value = elementZero(item);
    const char* file = std::getenv("WATCH_FIXTURE_LOG");
    if (file != nullptr && (op == 'U' || op == 'R')) {
        if (std::FILE* out = std::fopen(file, "a")) {
            std::fprintf(out, "%c %d %s 0x%x %s\n", op, type, c.name[0] != '\0' ? c.name : "-",
                         static_cast<unsigned>(item->fromField), c.documentDir[0] != '\0' ? c.documentDir : "-");
            std::fclose(out);
        }
    }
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
        labels->toLabel = type == 5 ? "Last:" : type == 1 ? "Register:" : nullptr;
        labels->extra1Label = type == 1 ? "Symbol:" : nullptr;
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
    } else if ((format >> 24) == 4 && (format & kolv::VF_NAMED) != 0) {
        // The index word, then one name pointer per value (none named here: they show as numbers).
        bytes = ((format & kolv::VF_ENUM_COUNT_MASK) + 1) * sizeof(char*);
    }
    const bool asDouble = type == 1 && item->sideField == 2;
    item->value = std::calloc(1, bytes);
    if (item->value == nullptr) return kolv::ERR_OUT_OF_MEMORY;
    item->valueFormat = asDouble ? 0x02000000 : format;
    return 0;
}
KOLV_EXPORT void WatchFixtureFail(char op, std::int16_t code, const char* text) {
    Failure& f = op == 'w' ? gWriteFailure : gReadFailure;
    f.code = code;
    std::snprintf(f.text, sizeof f.text, "%s", text != nullptr ? text : "");
}
KOLV_EXPORT std::int16_t Read(std::int16_t type, kolv::I2CTransferFn readFn, kolv::I2CTransferFn,
                              kolv::ItemRecord* item) {
    if (!validType(type) || item == nullptr) return kolv::ERR_INVALID_PARAMETER;
    ++gReads;
    if (gReadFailure.code != 0) {
        record('r', type, item);
        return fail(gReadFailure, item);
    }
    if (item->value != nullptr && (item->valueFormat >> 24 & 0xF) == 1) {
        std::int64_t v = gReads;
        if (transfers(type, item)) {
            std::uint8_t sub = static_cast<std::uint8_t>(item->toField);
            std::uint8_t data[2] = {};
            if (const std::int16_t rc = readFn(static_cast<std::uint8_t>(item->fromField), 1, &sub, 2, data)) {
                record('r', type, item);
                return rc;
            }
            v = static_cast<std::int16_t>(data[0] << 8 | data[1]);
        }
        std::memcpy(item->value, &v, item->valueFormat & 0xF);
    }
    item->text[0] = '\0';
    record('r', type, item);
    return 0;
}
KOLV_EXPORT std::int16_t Write(std::int16_t type, kolv::I2CTransferFn, kolv::I2CTransferFn writeFn,
                               kolv::ItemRecord* item) {
    if (!validType(type) || item == nullptr) return kolv::ERR_INVALID_PARAMETER;
    record('w', type, item);
    if (gWriteFailure.code != 0) return fail(gWriteFailure, item);
    if (transfers(type, item)) {
        const std::int64_t v = elementZero(item);
        std::uint8_t sub = static_cast<std::uint8_t>(item->toField);
        std::uint8_t data[2] = {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
        if (const std::int16_t rc = writeFn(static_cast<std::uint8_t>(item->fromField), 1, &sub, 2, data)) return rc;
    }
    if (item->extra2Field == 0x5A) item->accessFlags |= kolv::ACC_RELOAD_DOCUMENT;
    item->text[0] = '\0';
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
