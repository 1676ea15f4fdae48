// bitreg.dal's exports: the version handshake, the type table, the item dialog's labels (Info),
// binding (Use), Release, and the dispatch of Read and Write to the item and file handlers.
#define KOLV_DATA_LIBRARY_EXPORTS
#include "kolv/data_library.h"

#include <cstdlib>
#include <cstring>

#include "dal/bitreg/files.h"
#include "dal/bitreg/items.h"
#include "dal/bitreg/model.h"
#include "kolv/fourcc.h"

namespace bitreg {

namespace {

using kolv::DISPLAY_CODE_BUTTON;
using kolv::DISPLAY_CODE_HIDE;
using kolv::DISPLAY_CODE_NONE;
using kolv::fourcc;

constexpr std::uint32_t kLibType = fourcc("GPBL");
constexpr std::uint32_t kStdd = fourcc("STDD");

// One row of kTypes. The code alone does not identify a row, since two rows can share one; the
// position in the table does.
struct TypeDefinition {
    std::uint32_t code;
    const char* name;
    std::uint32_t display[4];
    std::uint32_t format;  // default value format
};

// The index of a row is the type number that Info and Use receive, so the rows must stand in the
// order of the TYPE_ constants. The range tests in labelsOf, Use and Read lean on the same order.
// A missing row would still compile, as a zeroed entry with a null name.
constexpr TypeDefinition kTypes[TYPE_COUNT] = {
    {fourcc("GPSR"), "BREG_8Bit_Register", {kStdd, DISPLAY_CODE_NONE, DISPLAY_CODE_NONE, DISPLAY_CODE_NONE}, FORMAT_S8},
    {fourcc("GPWR"),
     "BREG_16Bit_Register",
     {kStdd, DISPLAY_CODE_NONE, DISPLAY_CODE_NONE, DISPLAY_CODE_NONE},
     FORMAT_S16},
    {fourcc("GPVR"),
     "BREG_24Bit_Register",
     {kStdd, DISPLAY_CODE_NONE, DISPLAY_CODE_NONE, DISPLAY_CODE_NONE},
     FORMAT_S24},
    {fourcc("GPLR"),
     "BREG_32Bit_Register",
     {kStdd, DISPLAY_CODE_NONE, DISPLAY_CODE_NONE, DISPLAY_CODE_NONE},
     FORMAT_S32},
    {fourcc("GSSR"),
     "BREG_8Bit_ShadowRegister",
     {kStdd, DISPLAY_CODE_NONE, DISPLAY_CODE_NONE, DISPLAY_CODE_NONE},
     FORMAT_S8},
    {fourcc("GSWR"),
     "BREG_16Bit_ShadowRegister",
     {kStdd, DISPLAY_CODE_NONE, DISPLAY_CODE_NONE, DISPLAY_CODE_NONE},
     FORMAT_S16},
    {fourcc("GSVR"),
     "BREG_24Bit_ShadowRegister",
     {kStdd, DISPLAY_CODE_NONE, DISPLAY_CODE_NONE, DISPLAY_CODE_NONE},
     FORMAT_S24},
    {fourcc("GSLR"),
     "BREG_32Bit_ShadowRegister",
     {kStdd, DISPLAY_CODE_NONE, DISPLAY_CODE_NONE, DISPLAY_CODE_NONE},
     FORMAT_S32},
    // The parameter types carry plain numbers as their codes.
    {8, "BREG_Int_Parameter", {kStdd, DISPLAY_CODE_NONE, DISPLAY_CODE_NONE, DISPLAY_CODE_NONE}, FORMAT_S32},
    {9, "BREG_Float_Parameter", {kStdd, DISPLAY_CODE_NONE, DISPLAY_CODE_NONE, DISPLAY_CODE_NONE}, FORMAT_DOUBLE},
    {10, "BREG_String_Parameter", {kStdd, DISPLAY_CODE_NONE, DISPLAY_CODE_NONE, DISPLAY_CODE_NONE}, FORMAT_STRING},
    {fourcc("GPBS"), "BREG_BitSlice", {kStdd, DISPLAY_CODE_NONE, DISPLAY_CODE_NONE, DISPLAY_CODE_NONE}, FORMAT_S32},
    {fourcc("GPGB"),
     "BREG_GetBitSlice",
     {kStdd, DISPLAY_CODE_NONE, DISPLAY_CODE_NONE, DISPLAY_CODE_NONE},
     FORMAT_BUTTON},
    {fourcc("GPSB"),
     "BREG_SetBitSlice",
     {kStdd, DISPLAY_CODE_NONE, DISPLAY_CODE_NONE, DISPLAY_CODE_NONE},
     FORMAT_BUTTON},
    {fourcc("GPAB"),
     "BREG_APISetBitSlice",
     {kStdd, DISPLAY_CODE_NONE, DISPLAY_CODE_NONE, DISPLAY_CODE_NONE},
     FORMAT_BUTTON},
    // The names with blanks stay bindable for old documents but are listed nowhere.
    {fourcc("GPIF"),
     "BREG Init File",
     {DISPLAY_CODE_BUTTON, DISPLAY_CODE_HIDE, DISPLAY_CODE_NONE, DISPLAY_CODE_NONE},
     FORMAT_BUTTON},
    {fourcc("GPIF"),
     "BREG_Init_File",
     {DISPLAY_CODE_BUTTON, DISPLAY_CODE_NONE, DISPLAY_CODE_NONE, DISPLAY_CODE_NONE},
     FORMAT_BUTTON},
    {fourcc("GPIR"),
     "BREG Init Button",
     {DISPLAY_CODE_BUTTON, DISPLAY_CODE_HIDE, DISPLAY_CODE_NONE, DISPLAY_CODE_NONE},
     FORMAT_BUTTON},
    {fourcc("GPIR"),
     "BREG_Init_Button",
     {DISPLAY_CODE_BUTTON, DISPLAY_CODE_NONE, DISPLAY_CODE_NONE, DISPLAY_CODE_NONE},
     FORMAT_BUTTON},
    {fourcc("GPIN"),
     "BREG_Info_File",
     {DISPLAY_CODE_BUTTON, DISPLAY_CODE_NONE, DISPLAY_CODE_NONE, DISPLAY_CODE_NONE},
     FORMAT_BUTTON},
};

// The labels of one group of types; null leaves a slot alone.
struct LabelSet {
    const char* fieldsTitle;
    const char* fromLabel;
    const char* toLabel;
    const char* extra1Label;
    const char* extra2Label;
    const char* nameLabel;
    const char* sideTitle;
    const char* side[3];
    const char* optionsTitle;
    int allowRead;   // -1: left as the host set it
    int allowWrite;  // -1: left as the host set it
};

constexpr LabelSet kRegisterLabels = {"I2C-Register", "addr:", "mask:",  "device",
                                      "options",      nullptr, "Format", {"unsigned", "signed", nullptr},
                                      "Protocol",     -1,      -1};
// Unlike the registers, parameters force both access switches to 1, whatever the host had set.
constexpr LabelSet kParameterLabels = {"I2C-Parameter", "addr:", "mask:",  nullptr,
                                       nullptr,         nullptr, "Format", {"unsigned", "signed", nullptr},
                                       nullptr,         1,       1};
// With null in each text slot and -1 in both switches, Info changes no label for these types and
// can report no clash.
constexpr LabelSet kNoLabels = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {nullptr, nullptr, nullptr}, nullptr, -1, -1};
constexpr LabelSet kInitFileLabels = {"Ini Type", "from",  "to",        nullptr,
                                      nullptr,    "File:", "Direction", {"Load from", "Save to", "Append to"},
                                      nullptr,    -1,      -1};
constexpr LabelSet kInitButtonLabels = {
    nullptr, nullptr, nullptr, nullptr, nullptr, "File:", "Direction", {"Load", "Save", nullptr}, nullptr, 1, -1};
constexpr LabelSet kInfoFileLabels = {"Info Type", nullptr, nullptr,     nullptr,
                                      nullptr,     "File:", "Direction", {"Load from", "Save to", "Append to"},
                                      nullptr,     -1,      -1};

// The tests are upper bounds tried in ascending order, so each group starts where the one before
// it ended. Row 9, the float parameter, fails the first test and stops at the second. A negative
// type would pass as a register, so the caller checks the range first.
const LabelSet& labelsOf(std::int16_t type) {
    if (type <= TYPE_SHADOW32) return kRegisterLabels;
    if (type <= TYPE_STRING_PARAMETER) return kParameterLabels;
    if (type <= TYPE_API_SET_BITSLICE) return kNoLabels;
    if (type <= TYPE_INIT_FILE) return kInitFileLabels;
    if (type <= TYPE_INIT_BUTTON) return kInitButtonLabels;
    return kInfoFileLabels;
}

// Fills a slot; false when it was already set (it keeps its text).
bool fill(const char*& slot, const char* text) {
    // Nothing to store counts as success, even when the slot is occupied.
    if (!text) return true;
    // Only occupancy counts, not the text: filling the same labels twice reports a clash although
    // the strings are equal.
    if (slot) return false;
    // The pointer is stored, not a copy. The texts are string literals, so they stay valid as long
    // as the library is loaded.
    slot = text;
    return true;
}

// Frees the item's value and nulls it, so a second call does nothing and each buffer is counted as
// released once. Because it uses free, whatever is put into value must come from the malloc
// family.
void releaseBuffer(kolv::ItemRecord* item) {
    if (!item->value) return;
    std::free(item->value);
    item->value = nullptr;
    noteBufferReleased();
}

// Binds a button by giving the item its caption as the value. Use passes null for a side number it
// has no caption for; that takes the same error as a failed copy and leaves value null.
std::int16_t useButton(kolv::ItemRecord* item, const char* text) {
    if (!text) return kolv::ERR_OUT_OF_MEMORY;
    // A private copy is needed because releaseBuffer will free it, which a literal would not
    // survive.
    item->value = ::strdup(text);
    if (!item->value) return kolv::ERR_OUT_OF_MEMORY;
    noteBufferAllocated();
    item->valueFormat = FORMAT_BUTTON;
    return 0;
}

// Case-sensitive prefix test: "allitems" matches "all", while "al" does not. A null text is
// treated as empty and so matches no non-empty keyword.
bool begins(const char* text, const char* keyword) {
    return std::strncmp(text ? text : "", keyword, std::strlen(keyword)) == 0;
}

// Picks the file operation from sideField (0 loads, 1 saves, 2 appends) and from the words that
// the from and to fields begin with.
std::int16_t writeInitFile(kolv::I2CTransferFn read, kolv::I2CTransferFn write, kolv::ItemRecord* item) {
    // During a write of all items this one reports success without touching a file, the registers
    // or the flags.
    if (item->accessFlags & kolv::ACC_WRITE_ALL) return 0;
    const char* from = item->fromFieldText;
    const char* to = item->toFieldText;
    if (item->sideField == 0) {
        std::int16_t code;
        // Both fields must begin with "all". If only the to field does, the call ends in the plain
        // LoadInit below.
        if (begins(to, "all") && begins(from, "all")) {
            code = loadInitByExtension(item, read, write);
        } else if (begins(to, "bitslice")) {
            if (begins(from, "file")) {
                code = SaveBitsliceInitFromFile(item);
            } else if (begins(from, "reset")) {
                // The text is emptied before the call, so the handler finds an empty string there;
                // the refresh branch does the same.
                item->text[0] = '\0';
                code = ResetBitslices(item, write);
            } else if (begins(from, "refresh")) {
                item->text[0] = '\0';
                code = RefreshAll(item, read, write);
                ClearChanges();
            } else {
                code = LoadBitsliceInit(item, read, write);
            }
        } else if (begins(to, "verilog")) {
            code = LoadVerilogInit(item, read, write);
        } else {
            code = LoadInit(item, read, write);
        }
        // Set for each load branch whatever code holds, so a failed load asks for the reload too.
        // The save branches leave the flag alone.
        item->accessFlags |= kolv::ACC_RELOAD_DOCUMENT;
        return code;
    }
    if (item->sideField == 1 || item->sideField == 2) {
        // This pair of words only clears the recorded changes; no save function is called.
        if (begins(from, "increment") && begins(to, "clear")) {
            ClearChanges();
            return 0;
        }
        // Saving and appending make the same call. The handler can tell them apart only by the
        // item's sideField.
        return begins(to, "bitslice") ? SaveBitsliceInit(item) : SaveInit(item);
    }
    return 0;
}

}  // namespace

}  // namespace bitreg

using namespace bitreg;

std::uint16_t GetNTypes() { return TYPE_COUNT; }

std::uint32_t GetLibType() { return kLibType; }

// The buffer must hold DAL_TEXT_BUFFER_SIZE characters; a longer version text is cut and still
// terminated.
void GetDALVersion(char* buffer) {
    if (!buffer) return;
    std::snprintf(buffer, kolv::DAL_TEXT_BUFFER_SIZE, "%s", kVersionText);
}

// The array must have room for as many entries as GetNTypes reports. A call with an array also
// resets the model, so it is more than a query; a call with null leaves the model as it was.
std::uint16_t GetTypes(kolv::DataTypeEntry* types) {
    if (!types) return 0;
    resetModel();
    for (int i = 0; i < TYPE_COUNT; ++i) {
        types[i] = kolv::DataTypeEntry{};
        types[i].typeCode = kTypes[i].code;
        std::snprintf(types[i].typeName, sizeof types[i].typeName, "%s", kTypes[i].name);
        // The size is that of the destination, so displayCodes must not be larger than the four
        // codes of a row.
        std::memcpy(types[i].displayCodes, kTypes[i].display, sizeof types[i].displayCodes);
    }
    return 0;
}

// Fills the free label slots and reports the default format. A clash does not stop the work: if
// only fieldsTitle is taken for type 0, the other labels and the format are still written, and the
// result is ERR_LABEL_SLOT_SET.
std::int16_t Info(std::int16_t type, kolv::InfoLabels* labels, std::uint32_t* valueFormat) {
    bool clash = false;
    if (labels && type >= 0 && type < TYPE_COUNT) {
        const LabelSet& set = labelsOf(type);
        // The fill call stands on the right of |=, which does not short-circuit, so later slots
        // are filled even after a clash.
        clash |= !fill(labels->fieldsTitle, set.fieldsTitle);
        clash |= !fill(labels->fromLabel, set.fromLabel);
        clash |= !fill(labels->toLabel, set.toLabel);
        clash |= !fill(labels->extra1Label, set.extra1Label);
        clash |= !fill(labels->extra2Label, set.extra2Label);
        clash |= !fill(labels->nameLabel, set.nameLabel);
        clash |= !fill(labels->sideTitle, set.sideTitle);
        for (int i = 0; i < 3; ++i) clash |= !fill(labels->sideLabels[i], set.side[i]);
        clash |= !fill(labels->optionsTitle, set.optionsTitle);
        if (set.allowRead >= 0) labels->allowRead = static_cast<std::uint16_t>(set.allowRead);
        if (set.allowWrite >= 0) labels->allowWrite = static_cast<std::uint16_t>(set.allowWrite);
    }
    // Checked after the labels, so a null valueFormat gives an error although the labels have
    // already been filled. It also takes precedence over a clash.
    if (!valueFormat) return kolv::ERR_INVALID_PARAMETER;
    if (type >= 0 && type < TYPE_COUNT) *valueFormat = kTypes[type].format;
    return clash ? kolv::ERR_LABEL_SLOT_SET : 0;
}

// Binds an item to a type and gives it the value buffer that Read and Write insist on.
std::int16_t Use(std::int16_t type, kolv::ItemRecord* item) {
    if (!item) return kolv::ERR_INVALID_PARAMETER;
    // Comes before the range check, so binding again does not leak the old buffer, and an unknown
    // type leaves the item with a null value.
    releaseBuffer(item);
    if (type < 0 || type >= TYPE_COUNT) return 0;
    if (type <= TYPE_STRING_PARAMETER) return useRegisterItem(type, item);
    if (type == TYPE_BITSLICE) return useBitsliceItem(item);
    if (type <= TYPE_API_SET_BITSLICE) {
        // Four zeroed bytes. They make value non-null, without which Read and Write would refuse
        // these button types.
        item->value = std::calloc(1, 4);
        if (!item->value) return kolv::ERR_OUT_OF_MEMORY;
        noteBufferAllocated();
        item->valueFormat = FORMAT_BUTTON;
        // The list reference and length are the numbers of extra1Field and extra2Field. Their
        // texts are the host's: a library never replaces (nor frees) what the host owns.
        return 0;
    }
    // Here 0 means write and any other side number means read, so this caption cannot be missing.
    if (type == TYPE_INIT_BUTTON_HIDDEN || type == TYPE_INIT_BUTTON)
        return useButton(item, item->sideField == 0 ? "WRITE ALL" : "READ ALL");
    static const char* const kSides[3] = {"LOAD", "SAVE", "APPEND"};
    // The range is tested before the table is indexed; sideField 2 gives "APPEND" and 3 gives
    // null.
    return useButton(item, item->sideField >= 0 && item->sideField <= 2 ? kSides[item->sideField] : nullptr);
}

// Undoes Use for any type. The record itself is not freed, and the invalid mark is added to the
// format bits already there.
std::int16_t Release(std::int16_t, kolv::ItemRecord* item) {
    if (!item) return kolv::ERR_INVALID_PARAMETER;
    releaseBuffer(item);
    item->valueFormat |= kolv::VF_INVALID;
    item->text[0] = '\0';
    return 0;
}

// Needs an item bound by Use. The get button does its work here, on a read, while the set buttons
// and the file types are rejected and act in Write.
std::int16_t Read(std::int16_t type, kolv::I2CTransferFn read, kolv::I2CTransferFn write, kolv::ItemRecord* item) {
    if (!item || !item->value) return kolv::ERR_INVALID_PARAMETER;
    if (type >= 0 && type <= TYPE_STRING_PARAMETER) return readRegisterItem(type, item, read, write);
    if (type == TYPE_BITSLICE) return readBitsliceItem(item, read, write);
    if (type == TYPE_GET_BITSLICE) return GetBitslice(item, read, write);
    return kolv::ERR_INVALID_PARAMETER;
}

std::int16_t Write(std::int16_t type, kolv::I2CTransferFn read, kolv::I2CTransferFn write, kolv::ItemRecord* item) {
    if (!item || !item->value) return kolv::ERR_INVALID_PARAMETER;
    switch (type) {
        case TYPE_BITSLICE: return writeBitsliceItem(item, read, write);
        case TYPE_SET_BITSLICE: return SetBitslice(item, read, write);
        case TYPE_API_SET_BITSLICE: return writeFixedList(item);
        case TYPE_INIT_FILE_HIDDEN:
        case TYPE_INIT_FILE: return writeInitFile(read, write, item);
        case TYPE_INIT_BUTTON_HIDDEN:
        case TYPE_INIT_BUTTON:
            // The button transfers nothing itself; side 1, captioned "READ ALL", only asks the
            // host to reload the document.
            if (item->sideField == 1) item->accessFlags |= kolv::ACC_RELOAD_DOCUMENT;
            return 0;
        case TYPE_INFO_FILE:
            if (item->sideField == 0) return LoadInfo(item);
            if (item->sideField == 1 || item->sideField == 2) return SaveInfo(item);
            return 0;
        default:
            // Registers and parameters form a range, so they are tested here and not listed as
            // cases. The get button also lands here, fails the test and is rejected.
            if (type >= 0 && type <= TYPE_STRING_PARAMETER) return writeRegisterItem(type, item, write);
            return kolv::ERR_INVALID_PARAMETER;
    }
}
