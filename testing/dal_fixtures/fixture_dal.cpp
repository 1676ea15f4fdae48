// A small data library for the host's tests, built in several variants by compile definitions:
//   FIXTURE_PREFIX           prefix of every export name ("" or "_")
//   FIXTURE_TYPE_COUNT       what GetNTypes answers (default 4)
//   FIXTURE_TYPES_RESULT     what GetTypes answers (default 0)
//   FIXTURE_NO_RELEASE       leaves Release out
//   FIXTURE_NO_NAMES         leaves GetDALVersion and GetDALName out
//
// Types:
//   0 "Fixture Register"  one byte: Read reads device fromField at sub-address toField, Write writes it
//   1 "Fixture Callback"  Read calls the host callback as extra2Field asks (see kCallback*) and keeps
//                         the number of progress steps it completed as its 32-bit value
//   2 "Fixture Hidden"    listed nowhere ("HIDE"), otherwise like type 0
//   3 "Fixture Control"   Write sends a batch control call for one transfer, then writes like type 0
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kolv/data_library.h"
#include "kolv/interface_library.h"

#ifndef FIXTURE_PREFIX
#define FIXTURE_PREFIX ""
#endif
#ifndef FIXTURE_TYPE_COUNT
#define FIXTURE_TYPE_COUNT 4
#endif
#ifndef FIXTURE_TYPES_RESULT
#define FIXTURE_TYPES_RESULT 0
#endif

#define FIXTURE_EXPORT(name) __asm__(FIXTURE_PREFIX #name)

using kolv::I2CTransferFn;
using kolv::InfoLabels;
using kolv::ItemRecord;

extern "C" {
KOLV_EXPORT std::uint16_t fixtureGetNTypes() FIXTURE_EXPORT(GetNTypes);
KOLV_EXPORT std::uint32_t fixtureGetLibType() FIXTURE_EXPORT(GetLibType);
KOLV_EXPORT std::uint16_t fixtureGetTypes(kolv::DataTypeEntry* types) FIXTURE_EXPORT(GetTypes);
KOLV_EXPORT std::int16_t fixtureInfo(std::int16_t type, InfoLabels* labels, std::uint32_t* format) FIXTURE_EXPORT(Info);
KOLV_EXPORT std::int16_t fixtureUse(std::int16_t type, ItemRecord* item) FIXTURE_EXPORT(Use);
KOLV_EXPORT std::int16_t fixtureRead(std::int16_t type, I2CTransferFn read, I2CTransferFn write, ItemRecord* item)
    FIXTURE_EXPORT(Read);
KOLV_EXPORT std::int16_t fixtureWrite(std::int16_t type, I2CTransferFn read, I2CTransferFn write, ItemRecord* item)
    FIXTURE_EXPORT(Write);
#ifndef FIXTURE_NO_RELEASE
KOLV_EXPORT std::int16_t fixtureRelease(std::int16_t type, ItemRecord* item) FIXTURE_EXPORT(Release);
#endif
#ifndef FIXTURE_NO_NAMES
KOLV_EXPORT void fixtureGetDALVersion(char* buffer) FIXTURE_EXPORT(GetDALVersion);
KOLV_EXPORT void fixtureGetDALName(char* buffer) FIXTURE_EXPORT(GetDALName);
#endif
}

namespace {

// extra2Field bits of the callback type.
constexpr std::uint32_t kCallbackLog = 0x1;       // codes 237, 238 and 239
constexpr std::uint32_t kCallbackProgress = 0x2;  // codes 0, 25, 50, 75, 100 until stopped
constexpr std::uint32_t kCallbackTexts = 0x4;     // code 300: texts only

constexpr std::int16_t kRegister = 0;
constexpr std::int16_t kCallback = 1;
constexpr std::int16_t kHidden = 2;
constexpr std::int16_t kControl = 3;

struct FixtureType {
    const char code[5];
    const char* name;
    const char display[5];
};
constexpr FixtureType kTypes[] = {
    {"FREG", "Fixture Register", "STDD"},
    {"FCBK", "Fixture Callback", "STDD"},
    {"FHID", "Fixture Hidden", "HIDE"},
    {"FCTL", "Fixture Control", "STDD"},
};

bool validType(std::int16_t type) { return type >= 0 && type < static_cast<std::int16_t>(std::size(kTypes)); }

std::int16_t transferRegister(I2CTransferFn transfer, ItemRecord* item) {
    if (item->value == nullptr) {
        return kolv::ERR_INVALID_PARAMETER;
    }
    if ((item->accessFlags & kolv::ACC_OFFLINE) != 0) {
        return 0;
    }
    std::uint8_t sub = static_cast<std::uint8_t>(item->toField);
    return transfer(static_cast<std::uint8_t>(item->fromField), 1, &sub, 1, static_cast<std::uint8_t*>(item->value));
}

std::int16_t runCallbacks(ItemRecord* item) {
    const kolv::HostCallbackFn host = item->hostCallback;
    auto* steps = static_cast<std::int32_t*>(item->value);
    if (host == nullptr || steps == nullptr) {
        return kolv::ERR_INVALID_PARAMETER;
    }
    *steps = 0;
    if ((item->extra2Field & kCallbackLog) != 0) {
        host("comment one", nullptr, nullptr, kolv::HCB_LOG_COMMENT);
        host(" appended", nullptr, nullptr, kolv::HCB_APPEND_COMMENT);
        host("wini line;", "wini comment", nullptr, kolv::HCB_LOG_LINE);
        host(nullptr, nullptr, nullptr, kolv::HCB_LOG_LINE);
    }
    if ((item->extra2Field & kCallbackTexts) != 0) {
        host("Texts only", "Caption", "Value", 300);
    }
    if ((item->extra2Field & kCallbackProgress) != 0) {
        for (std::int16_t percent = 0; percent <= 100; percent += 25) {
            char value[16];
            std::snprintf(value, sizeof value, "%d", percent);
            if (host("Reading", "Step:", value, percent) != 0) {
                std::snprintf(item->text, sizeof item->text, "stopped at %d", percent);
                return kolv::ERR_DAL_CANCELLED;
            }
            ++*steps;
        }
    }
    return 0;
}

}  // namespace

std::uint16_t fixtureGetNTypes() { return FIXTURE_TYPE_COUNT; }

std::uint32_t fixtureGetLibType() { return kolv::fourcc("FIXT"); }

std::uint16_t fixtureGetTypes(kolv::DataTypeEntry* types) {
    const std::size_t filled = std::min<std::size_t>(std::size(kTypes), fixtureGetNTypes());
    for (std::size_t i = 0; i < filled; ++i) {
        types[i].typeCode = kolv::fourcc(kTypes[i].code);
        std::snprintf(types[i].typeName, sizeof types[i].typeName, "%s", kTypes[i].name);
        types[i].displayCodes[0] = kolv::fourcc(kTypes[i].display);
        for (int slot = 1; slot < 4; ++slot) {
            types[i].displayCodes[slot] = kolv::DISPLAY_CODE_NONE;
        }
    }
    return FIXTURE_TYPES_RESULT;
}

std::int16_t fixtureInfo(std::int16_t type, InfoLabels* labels, std::uint32_t* format) {
    if (!validType(type)) {
        return kolv::ERR_INVALID_PARAMETER;
    }
    if (labels != nullptr) {
        labels->fromLabel = "Device:";
        labels->toLabel = "Register:";
    }
    if (format != nullptr) {
        *format = type == kCallback ? 0x011F2084u : 0x01070801u;
    }
    // Answers a failure when asked for nothing, so that the host's display-code path shows.
    return labels == nullptr && format == nullptr ? kolv::ERR_DAL : 0;
}

std::int16_t fixtureUse(std::int16_t type, ItemRecord* item) {
    if (!validType(type) || item == nullptr) {
        return kolv::ERR_INVALID_PARAMETER;
    }
    std::free(item->value);
    const bool callback = type == kCallback;
    item->value = std::calloc(1, callback ? 4 : 1);
    if (item->value == nullptr) {
        return kolv::ERR_OUT_OF_MEMORY;
    }
    item->valueFormat = callback ? 0x011F2084u : 0x01070801u;
    return 0;
}

std::int16_t fixtureRead(std::int16_t type, I2CTransferFn read, I2CTransferFn, ItemRecord* item) {
    if (item == nullptr) {
        return kolv::ERR_INVALID_PARAMETER;
    }
    switch (type) {
        case kRegister:
        case kHidden:
        case kControl: return transferRegister(read, item);
        case kCallback: return runCallbacks(item);
        default: return kolv::ERR_INVALID_PARAMETER;
    }
}

std::int16_t fixtureWrite(std::int16_t type, I2CTransferFn, I2CTransferFn write, ItemRecord* item) {
    if (item == nullptr || !validType(type) || type == kCallback) {
        return kolv::ERR_INVALID_PARAMETER;
    }
    if (type == kControl) {
        kolv::BatchControlCall batch = kolv::makeBatchControl(1);
        const std::int16_t result = write(kolv::CONTROL_DEVICE_ADDRESS, kolv::BATCH_CONTROL_SUB_ADDRESS_LENGTH,
                                          batch.subAddress, kolv::BATCH_CONTROL_DATA_LENGTH, batch.data);
        if (result != 0) {
            return result;
        }
    }
    return transferRegister(write, item);
}

#ifndef FIXTURE_NO_RELEASE
std::int16_t fixtureRelease(std::int16_t, ItemRecord* item) {
    if (item == nullptr) {
        return kolv::ERR_INVALID_PARAMETER;
    }
    std::free(item->value);
    item->value = nullptr;
    return 0;
}
#endif

#ifndef FIXTURE_NO_NAMES
void fixtureGetDALVersion(char* buffer) {
    // The host's version is in the buffer on entry; the fixture shows it was there.
    char host[kolv::DAL_TEXT_BUFFER_SIZE];
    std::snprintf(host, sizeof host, "%s", buffer);
    std::snprintf(buffer, kolv::DAL_TEXT_BUFFER_SIZE, "Fixture 2.0 for %.40s", host);
}

void fixtureGetDALName(char* buffer) { std::snprintf(buffer, kolv::DAL_TEXT_BUFFER_SIZE, "Fixture Lib"); }
#endif
