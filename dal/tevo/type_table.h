// tevo.dal's 22 item types: codes, watch-type names and display kinds, and per type the labels of
// the item dialog, its capability flags and its default value format.
#pragma once

#include <array>
#include <cstdint>

#include "kolv/data_library.h"

namespace tevo {

// Type numbers: the index into the type table that Kolvane passes to every export.
enum TevoType : std::int16_t {
    TYPE_32BIT_MEMORY = 0,
    TYPE_32BIT_REGISTER = 1,
    TYPE_PORT = 2,
    TYPE_JUMP = 3,
    TYPE_SELECT_MODULE = 4,
    TYPE_SET_BASE_POINTER = 5,
    TYPE_16BIT_MEMORY_SHORT = 6,
    TYPE_32BIT_MEMORY_SHORT = 7,
    TYPE_16BIT_MSK_MEM_SHORT = 8,
    TYPE_16BIT_MODULE = 9,
    TYPE_32BIT_MODULE = 10,
    TYPE_16BIT_MSK_MODULE = 11,
    TYPE_64BIT_PMEMORY = 12,
    TYPE_INSTANCE = 13,
    TYPE_DOWNLOAD = 14,
    TYPE_16BIT_FLASH_RD = 15,
    TYPE_32BIT_FLASH_RD = 16,
    TYPE_FLASH_ACCESS = 17,
    TYPE_ERROR_DISPLAY = 18,
    TYPE_INIT_FILE = 19,
    TYPE_EXPORT_FILE = 20,
    TYPE_SYMBOL_FILE = 21,
    // Not in the table: the library's own settings row (jingle generator).
    TYPE_SETTINGS = 255,
};

inline constexpr std::uint16_t kTypeCount = 22;

struct TypeRow {
    const char* code;     // four characters
    const char* name;     // the watch type
    const char* display;  // default display kind; the other three slots are "None"
};

inline constexpr std::array<TypeRow, kTypeCount> kTypeTable = {{
    {"TEVB", "TEVO_32bit_Memory", "STDD"},
    {"TEVD", "TEVO_32bit_Register", "STDD"},
    {"TEVC", "TEVO_Port", "STDD"},
    {"TEVE", "TEVO_Jump", "STBT"},
    {"TEVA", "TEVO_Select_Module", "STDD"},
    {"TEVY", "TEVO_Set_Base_Pointer", "STDD"},
    {"TEVF", "TEVO_16bit_Memory_short", "STDD"},
    {"TEVG", "TEVO_32bit_Memory_short", "STDD"},
    {"TEVZ", "TEVO_16bit_Msk_Mem_short", "STDD"},
    {"TEVU", "TEVO_16bit_Module", "STDD"},
    {"TEVV", "TEVO_32bit_Module", "STDD"},
    {"TEV[", "TEVO_16bit_Msk_Module", "STDD"},
    {"TEVQ", "TEVO_64bit_PMemory", "STDD"},
    {"TEVW", "TEVO_Instance", "STBT"},
    {"TEVI", "TEVO_Download", "STBT"},
    {"TEVR", "TEVO_16bit_Flash_RD", "STDD"},
    {"TEVT", "TEVO_32bit_Flash_RD", "STDD"},
    {"TEVJ", "TEVO_Flash_Access", "STBT"},
    {"TEVS", "TEVO_Error_Display", "STDD"},
    {"TEVK", "TEVO_Init_File", "STBT"},
    {"TEV\\", "TEVO_Export_File", "STBT"},
    {"TEVL", "TEVO_Symbol_File", "STDD"},
}};

// Default value formats of the item dialog.
inline constexpr std::uint32_t FORMAT_UNSIGNED_32 = 0x011F2004;
inline constexpr std::uint32_t FORMAT_UNSIGNED_16 = 0x010F1002;
inline constexpr std::uint32_t FORMAT_TEXT = 0x03000000;
inline constexpr std::uint32_t FORMAT_ACTION_TEXT = 0x05800000;

// Capability flags a row leaves as the host set them.
inline constexpr int kKeep = -1;

// One row of the item dialog: the slots in InfoLabels order (null leaves a slot empty).
struct InfoRow {
    const char* fromLabel;
    const char* toLabel;
    const char* nameLabel;
    const char* extra1Label;
    const char* extra2Label;
    const char* sideLabels[3];
    const char* sideTitle;
    const char* fieldsTitle;
    const char* optionsTitle;
    int allowRead;         // 0, 1 or kKeep
    int allowWrite;        // 0, 1 or kKeep
    std::uint32_t format;  // default value format
};

// The dialog row of a type; null for the types that have none (22 to 254, above 255, negative).
const InfoRow* infoRowOf(std::int16_t type);

// Whether the type is in the table (0 to 21).
constexpr bool isTableType(std::int16_t type) { return type >= 0 && type < static_cast<std::int16_t>(kTypeCount); }

// The type's watch-type name; "" for types outside the table.
const char* typeName(std::int16_t type);

// Fills one host record from the table.
kolv::DataTypeEntry typeEntryOf(std::int16_t type);

}  // namespace tevo
