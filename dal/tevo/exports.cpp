// tevo.dal's exports for binding: the version handshake, the type table, the item dialog (Info),
// Use with its preparation per type, and Release.
#define KOLV_DATA_LIBRARY_EXPORTS
#include "kolv/data_library.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#include "dal/tevo/compiler_glue.h"
#include "dal/tevo/frame.h"
#include "dal/tevo/instances.h"
#include "dal/tevo/registers.h"
#include "dal/tevo/registry.h"
#include "dal/tevo/type_table.h"

namespace tevo {

namespace {

// Kolvane stores a string value of up to 255 characters and its terminator.
constexpr std::size_t kTextBufferSize = 256;

// A mask text of "0x0", "0" or nothing stands for every bit.
bool isDefaultMaskText(const char* text) {
    return text && (text[0] == '\0' || std::strcmp(text, "0") == 0 || std::strcmp(text, "0x0") == 0);
}

// The mask step of the register types: default the mask, and show it as the item uses it. A mask
// with no bit inside the type's width (none given, 0 in any spelling, or only bits above a 16-bit
// type) would merge every write away to nothing: it stands for every bit, as "0x0" does.
void prepareMask(ItemRecord* item, int width, bool rewriteText) {
    const std::uint32_t all = width == 32 ? 0xFFFFFFFFu : 0xFFFFu;
    char* text = item->extra1FieldText;
    if (isDefaultMaskText(text)) std::strcpy(text, width == 32 ? "0xFFFFFFFF" : "0xFFFF");
    item->extra1Field &= all;
    if (item->extra1Field == 0) item->extra1Field = all;
    if (rewriteText && text)
        std::snprintf(text, kolv::ITEM_FIELD_TEXT_MIN, "0x%lx", static_cast<unsigned long>(item->extra1Field));
}

void setFlag(std::uint32_t& flags, std::uint32_t flag, bool on) { flags = on ? flags | flag : flags & ~flag; }

// Copies the item's interface option bits (5 to 7, and with all set the no-logging bit 4) into
// its access flags.
void copyOptions(ItemRecord* item, bool all) {
    const std::uint32_t options = item->extra2Field;
    if (all) setFlag(item->accessFlags, kolv::ACC_NO_LOG, options & OPT_NO_LOG);
    setFlag(item->accessFlags, kolv::ACC_OPT_IGNORE_NO_ACK, options & OPT_INTERFACE_0x20);
    setFlag(item->accessFlags, kolv::ACC_OPT_3, options & OPT_INTERFACE_0x40);
    setFlag(item->accessFlags, kolv::ACC_OPT_IGNORE_ERRORS, options & OPT_INTERFACE_0x80);
}

bool hasAddress(const ItemRecord* item) { return item->toFieldText && item->toFieldText[0] != '\0'; }

bool isSigned(const ItemRecord* item) { return item->sideField != 0; }

// Adds the item's register entry; -1 with the item's text set when the table is full.
int addEntry(std::uint16_t access, std::int16_t type, ItemRecord* item) {
    const int entry = addRegister(access, type, item);
    if (entry < 0) setItemText(item, "Error: Too many Registers!");
    return entry;
}

// The type the item is bound with; the given one when it is not bound.
std::int16_t boundType(const ItemRecord* item, std::int16_t fallback) {
    const UsedItem* used = findBinding(item);
    return used != nullptr ? used->type : fallback;
}

void* allocateValue(std::size_t size) { return std::calloc(1, size); }

const char* sideText(std::int16_t side, const char* texts[3]) {
    return side >= 0 && side <= 2 && texts[side] ? texts[side] : "Unknown Error";
}

struct Prepared {
    std::int16_t result = 0;  // 0 or 101
    int entry = -1;           // the register entry, -1 when none
    bool failed = false;      // stop: return result at once
};

Prepared prepareRegisterItem(std::int16_t type, std::uint16_t access, ItemRecord* item) {
    if (type == TYPE_JUMP) {
        // A full table is not reported for a jump.
        const int entry = addRegister(access, type, item);
        item->value = allocateValue(4);
        if (!item->value) return Prepared{kolv::ERR_OUT_OF_MEMORY, entry, true};
        return Prepared{0, entry, false};
    }
    item->value = allocateValue(4);
    if (!item->value) {
        // A port goes on without its preparation.
        return Prepared{kolv::ERR_OUT_OF_MEMORY, -1, type != TYPE_PORT};
    }
    const bool masked32 = type == TYPE_32BIT_MEMORY || type == TYPE_32BIT_REGISTER || type == TYPE_32BIT_MEMORY_SHORT ||
                          type == TYPE_32BIT_MODULE;
    const bool masked16 = type == TYPE_16BIT_MEMORY_SHORT || type == TYPE_16BIT_MSK_MEM_SHORT ||
                          type == TYPE_16BIT_MODULE || type == TYPE_16BIT_MSK_MODULE;
    if (masked32 || masked16 || type == TYPE_PORT) prepareMask(item, masked16 ? 16 : 32, type != TYPE_PORT);
    if (type != TYPE_SELECT_MODULE) copyOptions(item, true);
    const int entry = addEntry(access, type, item);
    if (entry < 0) return Prepared{kolv::ERR_DAL, -1, true};
    const std::uint32_t shadow = registerAt(entry).value;
    const std::uint32_t mask = item->extra1Field;
    if (masked32 || masked16) {
        item->valueFormat = computeValueFormat(masked16 ? 16 : 32, mask, isSigned(item));
    } else if (type == TYPE_PORT) {
        item->valueFormat = computeValueFormat(32, mask, isSigned(item));
        storeValue32(item, (shadow & mask) >> lowestSetBit(mask));
    } else if (type == TYPE_SELECT_MODULE) {
        item->valueFormat = computeValueFormat(32, 0xFFFFFF, false);
    } else if (type == TYPE_64BIT_PMEMORY) {
        storeValue32(item, shadow);
    } else if (type == TYPE_16BIT_FLASH_RD) {
        item->valueFormat = computeValueFormat(16, 0xFFFF, isSigned(item));
        storeValue16(item, static_cast<std::uint16_t>(shadow));
    } else if (type == TYPE_32BIT_FLASH_RD) {
        item->valueFormat = computeValueFormat(32, 0xFFFFFFFF, isSigned(item));
        storeValue32(item, shadow);
    }
    return Prepared{0, entry, false};
}

// The preparation of the types without a register entry.
Prepared prepareOtherItem(std::int16_t type, ItemRecord* item) {
    static const char* kInitFileTexts[3] = {"Load", "Save", "Append"};
    static const char* kExportTexts[3] = {"Export", "Append", "Import"};
    switch (type) {
        case TYPE_SET_BASE_POINTER:
        case TYPE_SETTINGS:
            item->value = allocateValue(4);
            if (!item->value) return Prepared{kolv::ERR_OUT_OF_MEMORY, -1, true};
            item->valueFormat = FORMAT_UNSIGNED_16;
            return {};
        case TYPE_INSTANCE:
        case TYPE_DOWNLOAD:
        case TYPE_FLASH_ACCESS:
            item->value = allocateValue(4);
            if (!item->value) return Prepared{kolv::ERR_OUT_OF_MEMORY, -1, true};
            copyOptions(item, false);
            item->valueFormat = FORMAT_UNSIGNED_16;
            return {};
        case TYPE_ERROR_DISPLAY:
        case TYPE_SYMBOL_FILE: {
            Prepared p;
            item->value = allocateValue(kTextBufferSize);
            if (!item->value) p.result = kolv::ERR_OUT_OF_MEMORY;
            // A symbol source is registered even without a value buffer; its result is not looked at.
            if (type == TYPE_SYMBOL_FILE) registerSymbolSource(item);
            item->valueFormat = FORMAT_TEXT;
            return p;
        }
        case TYPE_INIT_FILE:
        case TYPE_EXPORT_FILE: {
            Prepared p;
            item->value = ::strdup(sideText(item->sideField, type == TYPE_INIT_FILE ? kInitFileTexts : kExportTexts));
            if (!item->value) p.result = kolv::ERR_OUT_OF_MEMORY;
            item->valueFormat = FORMAT_ACTION_TEXT;
            return p;
        }
        default: return {};
    }
}

}  // namespace

std::uint32_t computeValueFormat(int width, std::uint32_t mask, bool isSigned) {
    const std::uint32_t sign = isSigned ? kolv::VF_SIGNED : 0;
    if (mask == 0) return 0x011F2004 | sign;
    const int shift = std::min(lowestSetBit(mask), width);
    const std::uint32_t shifted = shift >= 32 ? 0 : mask >> shift;
    const std::uint32_t within = width >= 32 ? shifted : shifted & ((1u << width) - 1);
    const int n = std::max(1, 32 - std::countl_zero(within));
    return 0x01000000u | static_cast<std::uint32_t>(n - 1) << 16 | static_cast<std::uint32_t>(n) << 8 | sign |
           static_cast<std::uint32_t>((n + 7) / 8);
}

void resetLibraryState() {
    gHostVersion.clear();
    gDalDocumentPaths = false;
    gDalTrackIniSets = false;
    gDalTraceLines = false;
    gDalLastError[0] = '\0';
    gJingleItem = nullptr;
    gDalFirmwareBuild = 0;
    clearRegisters();
    clearUsedItems();
    resetCompilerGlue();
    resetRawLines();
}

}  // namespace tevo

using namespace tevo;

std::uint16_t GetNTypes() { return kTypeCount; }

std::uint32_t GetLibType() { return kLibraryType; }

void GetDALVersion(char* buffer) {
    if (buffer) {
        gHostVersion.assign(buffer, ::strnlen(buffer, kolv::DAL_TEXT_BUFFER_SIZE));
        std::snprintf(buffer, kolv::DAL_TEXT_BUFFER_SIZE, "%s", kLibraryVersion);
    }
    evaluateFeatureFlags();
}

std::uint16_t GetTypes(kolv::DataTypeEntry* types) {
    clearRegisters();
    if (!types) return 0;
    for (std::int16_t type = 0; type < static_cast<std::int16_t>(kTypeCount); ++type) types[type] = typeEntryOf(type);
    return 0;
}

std::int16_t Info(std::int16_t type, kolv::InfoLabels* labels, std::uint32_t* valueFormat) {
    const InfoRow* row = infoRowOf(type);
    if (!row) return 0;
    std::int16_t result = 0;
    if (labels) {
        auto fill = [&result](const char*& slot, const char* text) {
            if (!text) return;
            if (slot) {
                result = static_cast<std::int16_t>(kolv::ERR_LABEL_SLOT_SET);
                return;
            }
            slot = text;
        };
        fill(labels->fromLabel, row->fromLabel);
        fill(labels->toLabel, row->toLabel);
        fill(labels->nameLabel, row->nameLabel);
        fill(labels->extra1Label, row->extra1Label);
        fill(labels->extra2Label, row->extra2Label);
        for (int k = 0; k < 3; ++k) fill(labels->sideLabels[k], row->sideLabels[k]);
        fill(labels->sideTitle, row->sideTitle);
        fill(labels->fieldsTitle, row->fieldsTitle);
        fill(labels->optionsTitle, row->optionsTitle);
        if (row->allowRead != kKeep) labels->allowRead = static_cast<std::uint16_t>(row->allowRead);
        if (row->allowWrite != kKeep) labels->allowWrite = static_cast<std::uint16_t>(row->allowWrite);
    }
    if (!valueFormat) return static_cast<std::int16_t>(kolv::ERR_INVALID_PARAMETER);
    *valueFormat = row->format;
    return result;
}

std::int16_t Use(std::int16_t type, kolv::ItemRecord* item) {
    if (!item) return static_cast<std::int16_t>(kolv::ERR_INVALID_PARAMETER);
    const std::uint16_t access = registerAccess(item->accessFlags);
    std::snprintf(gDalLastError, sizeof gDalLastError, "No Error!");
    forgetItemSymbol(item);
    unbindItem(item);

    if (!hasAddress(item) && type != TYPE_INIT_FILE && type != TYPE_EXPORT_FILE && type != TYPE_SYMBOL_FILE) {
        setItemText(item, "Error: Device/Register Address Missing");
        return static_cast<std::int16_t>(kolv::ERR_DAL);
    }

    const Prepared prepared =
        isRegisterType(type) ? prepareRegisterItem(type, access, item) : prepareOtherItem(type, item);
    if (prepared.failed) return prepared.result;

    if (gDalTrackIniSets) registerUsedItem(item, type);
    if (!bindItem(item, prepared.entry, type)) {
        setItemText(item, "Error: Too many Items!");
        return static_cast<std::int16_t>(kolv::ERR_DAL);
    }
    return prepared.result;
}

std::int16_t Release(std::int16_t type, kolv::ItemRecord* item) {
    if (!item) return static_cast<std::int16_t>(kolv::ERR_INVALID_PARAMETER);
    // The copy is made from the type the item was bound with, which its value buffer was made for.
    if (hostVersionAtLeast("4.1.0")) keepItemCopy(item, boundType(item, type));
    // The item may be deleted after this: nothing of the library may keep pointing at it.
    forgetItemSymbol(item);
    if (gDalCurrentItem == item) gDalCurrentItem = nullptr;
    if (gJingleItem == item) gJingleItem = nullptr;
    unbindItem(item);
    return 0;
}
