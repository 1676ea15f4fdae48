// The item dialog's rows per type and the host's type records.
#include "dal/tevo/type_table.h"

#include <cstring>

namespace tevo {

namespace {

// Rows take these entries one by one because an array cannot initialise another array. The null
// third entry leaves two choices.
constexpr const char* kSign[3] = {"Unsigned", "Signed", nullptr};
constexpr const char* kNone[3] = {nullptr, nullptr, nullptr};

// Registers and memories with a mask (types 0, 1, 6, 7, 8).
constexpr InfoRow kMemoryRow = {"Addr", "Dev/Sub",     nullptr,   "Mask", "Flags", {kSign[0], kSign[1], kSign[2]},
                                "Sign", "I2C-Address", "Options", 1,      1,       FORMAT_UNSIGNED_32};
// Differs from the memory row only in the address and mask labels.
constexpr InfoRow kPortRow = {"Port", "Dev/Sub",     nullptr,   "Bit Mask", "Flags", {kSign[0], kSign[1], kSign[2]},
                              "Sign", "I2C-Address", "Options", 1,          1,       FORMAT_UNSIGNED_32};
constexpr InfoRow kJumpRow = {"Jump",     "Dev/Sub",     nullptr,    nullptr, nullptr, {kNone[0], kNone[1], kNone[2]},
                              "Not Used", "I2C-Address", "Not Used", 0,       1,       FORMAT_UNSIGNED_32};
// Module and instance share one number: 0x021201 is module 0x0212, instance 1. The selection is
// written whole, so the mask label is null.
constexpr InfoRow kSelectRow = {"Mod/Ins",  "Dev/Sub",     nullptr,   nullptr, "Flags", {kNone[0], kNone[1], kNone[2]},
                                "Not Used", "I2C-Address", "Options", 1,       1,       FORMAT_UNSIGNED_32};
constexpr InfoRow kBasePointerRow = {nullptr,  "Dev/Sub",     nullptr,   nullptr, "Flags", {"Common", "Fix", nullptr},
                                     "Memory", "I2C-Address", "Options", 0,       1,       FORMAT_UNSIGNED_16};
// Both fields are packed. In 0x10034 the instance is 1 and the address 0x34; in 0x80120212 the
// device is 0x80, the sub-address 0x12 and the module 0x0212. Types 9 and 11 both point here, so a
// changed label shows in both.
constexpr InfoRow kModule16Row = {"Ins/Adr", "Dev/SA/M",    nullptr,   "Mask", "Flags", {kSign[0], kSign[1], kSign[2]},
                                  "Sign",    "I2C-Address", "Options", 1,      1,       FORMAT_UNSIGNED_16};
// Same packing as the 16-bit row, but the value spans two registers: 0x11223344 at address 0x40
// puts 0x3344 in 0x40 and 0x1122 in 0x42.
constexpr InfoRow kModule32Row = {"Ins/Adr", "Dev/SA/M",    nullptr,   "Mask", "Flags", {kSign[0], kSign[1], kSign[2]},
                                  "Sign",    "I2C-Address", "Options", 1,      1,       FORMAT_UNSIGNED_32};
// An item holds one 32-bit half of a 64-bit program word, and option bit 0 picks the low half.
// Halves are written whole, so there is no mask label.
constexpr InfoRow kPMemoryRow = {"Addr",     "Dev/Sub",     nullptr,   nullptr, "Flags", {kNone[0], kNone[1], kNone[2]},
                                 "not used", "I2C-Address", "Options", 1,       1,       FORMAT_UNSIGNED_32};
constexpr InfoRow kInstanceRow = {"Param",  "Dev/Mod/Ins", nullptr,   nullptr, nullptr, {"Create", "Remove", nullptr},
                                  "Action", "I2C-Address", "Options", 1,       1,       FORMAT_TEXT};
// Types 14 and 17 share this row, so an edit changes both dialogs.
constexpr InfoRow kDownloadRow = {"Addr",   "Device",      nullptr,   "Verify", "Flags", {"Write", "Erase", "Read"},
                                  "Action", "I2C-Address", "Options", 1,        1,       FORMAT_TEXT};
constexpr InfoRow kFlash16Row = {"Addr", "Dev/Sub",     nullptr,   nullptr, "Flags", {kSign[0], kSign[1], kSign[2]},
                                 "Sign", "I2C-Address", "Options", 1,       0,       FORMAT_UNSIGNED_16};
// The two flash types order bytes differently: for flash bytes 11 22 33 44 this one reads
// 0x44332211, while the 16-bit type reads 0x1122.
constexpr InfoRow kFlash32Row = {"Addr", "Dev/Sub",     nullptr,   nullptr, "Flags", {kSign[0], kSign[1], kSign[2]},
                                 "Sign", "I2C-Address", "Options", 1,       0,       FORMAT_UNSIGNED_32};
constexpr InfoRow kErrorRow = {nullptr, "Code",      nullptr, nullptr, nullptr, {kNone[0], kNone[1], kNone[2]},
                               nullptr, "ErrorCode", nullptr, 1,       1,       FORMAT_TEXT};
constexpr InfoRow kInitFileRow = {
    nullptr,     nullptr,    "File:",   nullptr, "Flags", {"Load from", "Save to", "Append to"},
    "Direction", "Ini Type", "Options", kKeep,   kKeep,   FORMAT_ACTION_TEXT};
// Import is the third choice behind a null, so its index is 2. Code walking the choices must not
// stop at the first null.
constexpr InfoRow kExportRow = {"IniSets",   nullptr,    "File:",   nullptr, "Flags", {"Export", nullptr, "Import"},
                                "Direction", "Ini Sets", "Options", kKeep,   kKeep,   FORMAT_ACTION_TEXT};
constexpr InfoRow kSymbolFileRow = {nullptr, nullptr, "File:", nullptr, nullptr, {kNone[0], kNone[1], kNone[2]},
                                    nullptr, nullptr, nullptr, 0,       0,       FORMAT_TEXT};
// Not part of kRows; infoRowOf reaches it through its own test for TYPE_SETTINGS.
constexpr InfoRow kSettingsRow = {
    "FLASH",  "Option",   nullptr,   "Set", "Error", {"Generate", "Gen. w. Ext.", nullptr},
    "Action", "Settings", "Options", 1,     1,       FORMAT_TEXT};

// The 16-bit masked module type shares the 16-bit module's row: Use gives its items a 16-bit format.
constexpr const InfoRow* kRows[kTypeCount] = {
    &kMemoryRow,  &kMemoryRow,   &kPortRow,     &kJumpRow,       &kSelectRow,   &kBasePointerRow,
    &kMemoryRow,  &kMemoryRow,   &kMemoryRow,   &kModule16Row,   &kModule32Row, &kModule16Row,
    &kPMemoryRow, &kInstanceRow, &kDownloadRow, &kFlash16Row,    &kFlash32Row,  &kDownloadRow,
    &kErrorRow,   &kInitFileRow, &kExportRow,   &kSymbolFileRow,
};

}  // namespace

// The type number is the index into kRows, so the order there must follow the type numbers: 12
// gives the program memory row. The range test has to come before the indexing. Other types get
// null, which callers must expect.
const InfoRow* infoRowOf(std::int16_t type) {
    if (isTableType(type)) return kRows[type];
    if (type == TYPE_SETTINGS) return &kSettingsRow;
    return nullptr;
}

// Types outside the table, the settings type included, get an empty string instead of null.
const char* typeName(std::int16_t type) {
    return isTableType(type) ? kTypeTable[static_cast<std::size_t>(type)].name : "";
}

kolv::DataTypeEntry typeEntryOf(std::int16_t type) {
    kolv::DataTypeEntry entry{};
    // Unlike typeName, this needs a table type: at() throws for an index past the end, and a
    // negative type becomes a huge index through the cast.
    const TypeRow& row = kTypeTable.at(static_cast<std::size_t>(type));
    kolv::fourccFromText(row.code, &entry.typeCode);
    // Copies at most one byte less than the field holds. The zeroed entry supplies the terminator,
    // so a longer name is cut but still ends properly.
    std::strncpy(entry.typeName, row.name, sizeof entry.typeName - 1);
    kolv::fourccFromText(row.display, &entry.displayCodes[0]);
    // The row has a single display code, in slot 0; the other three are marked explicitly as
    // unused.
    for (int k = 1; k < 4; ++k) entry.displayCodes[k] = kolv::DISPLAY_CODE_NONE;
    return entry;
}

}  // namespace tevo
