// tevo.dal's Read and Write exports: the dispatch of every access by type, and the actions the frame
// carries out itself (base pointer, instance commands, wini imports, the settings row's jingle).
#define KOLV_DATA_LIBRARY_EXPORTS
#include "kolv/data_library.h"

#include <cstring>

#include "dal/tevo/compiler_glue.h"
#include "dal/tevo/engines.h"
#include "dal/tevo/frame.h"
#include "dal/tevo/instances.h"
#include "dal/tevo/registers.h"
#include "dal/tevo/type_table.h"

namespace tevo {

namespace {

constexpr std::size_t kLastErrorShown = 254;
constexpr std::size_t kJinglePathLimit = 511;

bool ignoresErrors(const ItemRecord* item) { return (item->extra2Field & OPT_IGNORE_ERRORS) != 0; }

// The entry an access goes through, found without adding one.
int entryOf(std::int16_t type, const ItemRecord* item) {
    return findRegister(registerAccess(item->accessFlags), type, item);
}

// Whether an access may go ahead: the item has its value buffer and names the type it was bound
// with. The buffer was made for that type alone (4 bytes for most, a text for 18), so an access of
// another type, or of an item whose Use failed, would read or write past it.
bool accessible(std::int16_t type, const ItemRecord* item) { return item && item->value && isBoundAs(item, type); }

// Types 14 and 17 start with the firmware build; a build of 0 is reported in the item's text.
bool checkFirmwareBuild(I2CTransferFn read, I2CTransferFn write, ItemRecord* item) {
    readFirmwareBuild(read, write);
    if (gDalFirmwareBuild != 0) return true;
    setItemText(item, "Error Reaing FW Version! fw_build_low = %i", 0);
    return false;
}

}  // namespace

std::int16_t writeBasePointer(I2CTransferFn write, ItemRecord* item) {
    const auto device = static_cast<std::uint8_t>((item->toField >> 9) & 0x7F);
    std::uint8_t subAddress = static_cast<std::uint8_t>(item->toField & 0xFF);
    const auto value = static_cast<std::uint16_t>(loadValue32(item) & 0xFFFF);
    std::uint8_t high = static_cast<std::uint8_t>((value >> 8) & 0x7F);
    if (item->sideField == 0) high = static_cast<std::uint8_t>(high + 0x80);
    std::uint8_t data[4] = {0xFF, 0xED, high, static_cast<std::uint8_t>(value & 0xFF)};
    const std::int16_t code = write ? write(device, 1, &subAddress, 4, data) : kolv::ERR_INVALID_PARAMETER;
    return ignoresErrors(item) ? 0 : code;
}

std::int16_t loadInitFile(I2CTransferFn read, I2CTransferFn write, ItemRecord* item) {
    if (item->name && std::strstr(item->name, ".wini")) {
        latchHostCallback(item);
        return importWiniFile(read, write, item);
    }
    return loadInitLines(read, write, item);
}

std::int16_t importIniSets(I2CTransferFn read, I2CTransferFn write, ItemRecord* item) {
    latchHostCallback(item);
    return importWiniFile(read, write, item);
}

std::uint32_t jingleFlashBits(std::uint32_t selector) {
    switch (selector) {
        case 0: return 0x40000;
        case 1: return 0x80000;
        case 2: return 0x100000;
        case 4: return 0x400000;
        case 5: return 0x800000;
        case 6: return 0x1000000;
        default: return 0x200000;
    }
}

std::int16_t writeSettings(ItemRecord* item) {
    callHost(item, "/* debug output:strat of write TEVO_JINGLE_TYPE */", nullptr, kolv::HCB_LOG_COMMENT);
    gJingleItem = item;
    if (item->accessFlags & kolv::ACC_WRITE_ALL) return 0;
    const std::uint32_t options = item->extra1Field;
    JingleRequest request;
    request.inputPath = item->name ? std::string(item->name, ::strnlen(item->name, kJinglePathLimit)) : std::string();
    request.flashBits = jingleFlashBits(item->fromField);
    request.rateIndex = options & 0xF;
    request.stereo = (options & 0x10) != 0;
    request.fadeOut = (options & 0x100) != 0;
    request.sampleWidth = (options & 0x20) ? 16 : 8;
    request.controlFile = item->sideField == 1;
    request.wideFilter = (options & 0x40) != 0;
    request.topFilter = (options & 0x80) != 0;
    request.fadeParameter = 10.0;
    const std::int16_t result = generateJingle(request);
    return ignoresErrors(item) ? 0 : result;
}

void reportJingleProgress(double fraction) {
    if (!gJingleItem || !gJingleItem->hostCallback) return;
    gJingleItem->hostCallback("Generating Jingle...", "Progress:", "", static_cast<std::int16_t>(fraction * 100.0));
}

}  // namespace tevo

using namespace tevo;

std::int16_t Read(std::int16_t type, kolv::I2CTransferFn read, kolv::I2CTransferFn write, kolv::ItemRecord* item) {
    if (!accessible(type, item)) return static_cast<std::int16_t>(kolv::ERR_INVALID_PARAMETER);
    const int entry = entryOf(type, item);
    const bool ignore = ignoresErrors(item);
    if (isRegisterType(type)) {
        const std::int16_t result = entry >= 0 ? readRegister(entry, read, write, item) : 0;
        return ignore ? 0 : result;
    }
    if (type == TYPE_ERROR_DISPLAY) {
        const std::size_t length = ::strnlen(gDalLastError, kLastErrorShown);
        char* text = static_cast<char*>(item->value);
        std::memcpy(text, gDalLastError, length);
        text[length] = '\0';
        return 0;
    }
    if (type == TYPE_INIT_FILE || type == TYPE_EXPORT_FILE) return 0;
    setItemText(item, "DAL: No Read Function");
    return ignore ? 0 : static_cast<std::int16_t>(kolv::ERR_DAL);
}

std::int16_t Write(std::int16_t type, kolv::I2CTransferFn read, kolv::I2CTransferFn write, kolv::ItemRecord* item) {
    if (!accessible(type, item)) return static_cast<std::int16_t>(kolv::ERR_INVALID_PARAMETER);
    const int entry = entryOf(type, item);
    std::int16_t result = 0;
    if (isRegisterType(type)) {
        if (entry >= 0)
            result = writeRegister(entry, read, write, item, static_cast<std::int16_t>(registerAt(entry).type));
        return ignoresErrors(item) ? 0 : result;
    }
    switch (type) {
        case TYPE_SET_BASE_POINTER: return writeBasePointer(write, item);
        case TYPE_INSTANCE:
            logItemCommand("WR", item, type);
            if (item->sideField == 0) result = createModuleInstance(write, item);
            else if (item->sideField == 1)
                result = removeModuleInstance(write, item);
            break;
        case TYPE_DOWNLOAD:
            // The image is checked before the build is read: a missing or unusable file costs
            // the processor no transfer.
            result = checkImage(item, true);
            if (result != 0) break;
            checkFirmwareBuild(read, write, item);
            result = downloadImage(read, write, item);
            break;
        case TYPE_FLASH_ACCESS:
            result = checkImage(item, item->sideField == 0);
            if (result != 0) break;
            // Without a build no flash command variant is known: no action runs.
            if (!checkFirmwareBuild(read, write, item)) result = static_cast<std::int16_t>(kolv::ERR_DAL);
            else if (item->sideField >= 0 && item->sideField <= 2)
                result = flashAccess(read, write, item);
            break;
        case TYPE_INIT_FILE:
            if (item->accessFlags & kolv::ACC_WRITE_ALL) return 0;
            if (item->sideField == 0) result = loadInitFile(read, write, item);
            else if (item->sideField == 1 || item->sideField == 2)
                result = saveInitFile(item, item->sideField == 2);
            break;
        case TYPE_EXPORT_FILE:
            if ((item->accessFlags & kolv::ACC_WRITE_ALL) || !hostVersionAtLeast("4.1.0")) return 0;
            if (item->sideField == 0) {
                latchHostCallback(item);
                result = exportIniSets(item);
            } else if (item->sideField == 2) {
                result = importIniSets(read, write, item);
            }
            // The option words stand in extra2Field's text, whose number the host makes all ones
            // (it is no number): that is no request to ignore errors, or a failed export would
            // pass for done.
            if (item->extra2FieldText) return result;
            break;
        case TYPE_SETTINGS: return writeSettings(item);
        default: setItemText(item, "QDLM.dal: No Write Function"); return static_cast<std::int16_t>(kolv::ERR_DAL);
    }
    return ignoresErrors(item) ? 0 : result;
}
