// The data-library contract: the records Kolvane shares with a data library (*.dal), the value
// format and access flag bits, the transfer and host callbacks, and the library's exports.
//
// The records are byte layouts shared by separately built shared objects: field order and integer
// widths are fixed, pointers are native. kolv/record_layout.h pins every offset.
#pragma once

#include <cstdint>

#include "kolv/error_codes.h"
#include "kolv/export.h"
#include "kolv/fourcc.h"
#include "kolv/handle.h"

namespace kolv {

// ---------------------------------------------------------------------------------------------
// Sizes

inline constexpr int DAL_TYPE_NAME_SIZE = 64;    // DataTypeEntry::typeName, terminator included
inline constexpr int ITEM_TEXT_SIZE = 64;        // ItemRecord::text: 63 characters and terminator
inline constexpr int DAL_TEXT_BUFFER_SIZE = 64;  // the GetDALVersion and GetDALName buffers
inline constexpr int ITEM_FIELD_TEXT_MIN = 65;   // a non-null field text buffer holds at least this
// The host's version text; it is in the GetDALVersion buffer on entry.
inline constexpr char DAL_HOST_VERSION[] = "4.3.2";

// ---------------------------------------------------------------------------------------------
// Four-character codes of the type record's display slots

inline constexpr std::uint32_t DISPLAY_CODE_ALL = fourcc("STDD");   // every kind of the display library
inline constexpr std::uint32_t DISPLAY_CODE_ANY = FOURCC_ANY;       // "****": every kind as well
inline constexpr std::uint32_t DISPLAY_CODE_NONE = fourcc("None");  // an empty slot
inline constexpr std::uint32_t DISPLAY_CODE_HIDE = fourcc("HIDE");  // the type is listed nowhere
inline constexpr std::uint32_t DISPLAY_CODE_DUMP = fourcc("STDP");
inline constexpr std::uint32_t DISPLAY_CODE_PLOT = fourcc("STPL");
inline constexpr std::uint32_t DISPLAY_CODE_BIT = fourcc("STBI");
inline constexpr std::uint32_t DISPLAY_CODE_SCROLLBAR = fourcc("STSC");
inline constexpr std::uint32_t DISPLAY_CODE_BUTTON = fourcc("STBT");
inline constexpr std::uint32_t DISPLAY_CODE_POPUP_MENU = fourcc("STET");
inline constexpr std::uint32_t DISPLAY_CODE_RADIO_BUTTONS = fourcc("STBF");
inline constexpr std::uint32_t DISPLAY_CODE_CHECK_BOXES = fourcc("STBL");
inline constexpr std::uint32_t DISPLAY_CODE_GROUP_BOX = fourcc("STGB");
inline constexpr std::uint32_t DISPLAY_CODE_BIT_CHECKBOX = fourcc("STBC");

// Library type of the built-in display library.
inline constexpr std::uint32_t LIB_TYPE_STD_DISPLAY = fourcc("STDD");

// ---------------------------------------------------------------------------------------------
// Records

// One type of a data library; the host allocates GetNTypes() of them and GetTypes fills them.
struct DataTypeEntry {
    std::uint32_t typeCode;             // four-character type code (fourcc)
    char typeName[DAL_TYPE_NAME_SIZE];  // the watch type, zero-terminated
    std::uint32_t displayCodes[4];      // allowed display kinds: DISPLAY_CODE_* or a kind code
};

// Captions for the item dialog. The host zeroes the record and sets both flags to 1 before Info;
// a null label hides its control. The texts stay the library's and live as long as it is loaded.
struct InfoLabels {
    const char* fromLabel;      // caption of the fromField edit
    const char* toLabel;        // caption of the toField edit
    const char* nameLabel;      // caption of the name edit; null shows "Name:"
    const char* extra1Label;    // caption of the extra1Field edit
    const char* extra2Label;    // caption of the extra2Field edit
    const char* sideLabels[3];  // captions of the sideField radio buttons 0, 1 and 2
    const char* sideTitle;      // title of the sideField group
    const char* fieldsTitle;    // title of the field group
    const char* optionsTitle;   // title of the options group
    std::uint16_t allowRead;    // 0 forces the item to read mode 0
    std::uint16_t allowWrite;   // 0 unchecks and disables the writeable box
};

// A document's init set; the node's address is the set's identity for the items' entries.
struct InitSetName {
    char* name;         // the set's name (owned by the document, never empty)
    InitSetName* next;  // next set of the document's list
};

inline constexpr std::uint16_t INIT_SEND_ON_INIT = 0x1;  // InitEntry::flags: sent when the set is applied
inline constexpr std::uint16_t INIT_DONT_UPDATE = 0x2;   // InitEntry::flags: kept by "Update values for"

// One init value of an item (calloc'd by the host; libraries only read the list).
struct InitEntry {
    std::uint16_t flags;     // INIT_SEND_ON_INIT, INIT_DONT_UPDATE
    std::uint16_t priority;  // 0 to 9, 0 applied first
    char* valueText;         // the value text, or null
    InitSetName* initSet;    // the document's set this value belongs to
    InitEntry* next;         // next entry of the item
};

// One label of an item: a pair of texts.
struct ItemLabel {
    char* label;  // label text
    char* value;  // value text, or null
};

// The owning document's file: the folder text first, the file name at byte 517.
inline constexpr int FILE_SPEC_DIR_SIZE = 511;   // folder text and terminator
inline constexpr int FILE_SPEC_TYPE_SIZE = 6;    // file type of up to 5 characters and terminator
inline constexpr int FILE_SPEC_NAME_SIZE = 260;  // file name of up to 259 characters and terminator
struct DocumentFileSpec {
    char dir[FILE_SPEC_DIR_SIZE];    // folder text, zero-terminated
    char type[FILE_SPEC_TYPE_SIZE];  // file type (extension), zero-terminated
    char name[FILE_SPEC_NAME_SIZE];  // file name, zero-terminated
};

// A transfer callback the host lends a library for one Read or Write: device address in its
// 7-bit form (only the low byte counts), sub-address bytes, data bytes (written, or filled by a
// read). Returns 0 or an error code; 100 when no access is running. Buffers stay the caller's.
using I2CTransferFn = std::int16_t (*)(std::uint8_t deviceAddress, std::int16_t subAddressLength,
                                       std::uint8_t* subAddress, std::int16_t dataLength, std::uint8_t* data);

// The host callback (see HCB_*): valid only while the Read or Write that received it runs.
using HostCallbackFn = std::int16_t (*)(const char* text1, const char* text2, const char* text3, std::int16_t code);

// The per-item record: the first part of what the host embeds in every watch item; the display
// part that follows it belongs to the display library. The host owns the record and its texts.
struct ItemRecord {
    char text[ITEM_TEXT_SIZE];  // item name before Use; the library's message or error text
    std::uint32_t fromField;    // number of the fromField attribute (address, first element)
    std::uint32_t toField;      // number of toField (sub-address, mask, last element)
    std::uint32_t extra1Field;  // number of extra1Field
    std::uint32_t extra2Field;  // number of extra2Field (option bits)
    char* fromFieldText;        // text of fromField when it is not a number, else null
    std::int16_t sideField;     // chosen side radio button, 0 to 2
    char* toFieldText;          // text of toField, or null
    char* extra1FieldText;      // text of extra1Field, or null
    char* extra2FieldText;      // text of extra2Field, or null
    std::uint32_t reserved1;    // unused
    std::uint32_t valueFormat;  // value format word (VF_*)
    std::uint32_t accessFlags;  // access flags (ACC_*)
    void* value;                // the library's value buffer, from Use to Release
    // During Use: a VersionText handle of the version text the document stored for the item (0 for
    // none), replaced by the host's own after a successful Use; during Read and Write: the host's
    // millisecond counter at the start of the access. Libraries treat it as opaque.
    std::uint32_t stamp;
    char* name;                          // the item's name: first log comment, file name or symbol
    HostCallbackFn hostCallback;         // set for one Read or Write only, null otherwise
    char** moduleNameRef;                // address of the item's module name text
    InitEntry** initSetsRef;             // address of the head of the item's init-entry list
    std::int32_t* labelCountRef;         // address of the item's label count
    ItemLabel** labelsRef;               // address of the item's label array
    char** descriptionRef;               // address of the item's description text
    double* minimumRef;                  // address of the item's display minimum
    double* maximumRef;                  // address of the item's display maximum
    DocumentFileSpec** documentFileRef;  // address of the item's pointer to its document's file
    std::uint32_t reserved2;             // zeroed when the item is made, otherwise the library's
};

// ---------------------------------------------------------------------------------------------
// Value format word (ItemRecord::valueFormat)

inline constexpr std::uint32_t VF_BYTES_MASK = 0x0000000F;  // bytes per integer element, 1 to 4
inline constexpr std::uint32_t VF_ARRAY = 0x00000040;       // elements fromField..toField
inline constexpr std::uint32_t VF_SIGNED = 0x00000080;      // signed integer
inline constexpr std::uint32_t VF_WIDTH_MASK = 0x0000FF00;  // integer width in bits
inline constexpr unsigned VF_WIDTH_SHIFT = 8;
// Fraction bits of the fixed-point view (width minus 1 in the built-in libraries); bit 23 above
// it is the named flag, so the field has seven bits.
inline constexpr std::uint32_t VF_FRACTION_MASK = 0x007F0000;
inline constexpr unsigned VF_FRACTION_SHIFT = 16;
inline constexpr std::uint32_t VF_NAMED = 0x00800000;  // enumeration texts / action button text
inline constexpr std::uint32_t VF_KIND_MASK = 0x0F000000;
inline constexpr unsigned VF_KIND_SHIFT = 24;
inline constexpr std::uint32_t VF_ENUM_COUNT_MASK = 0x0000FFFF;      // enumeration: number of values
inline constexpr std::uint32_t VF_PICTURE_WIDTH_MASK = 0x00000FFF;   // picture width in pixels
inline constexpr std::uint32_t VF_PICTURE_HEIGHT_MASK = 0x00FFF000;  // picture height in pixels
inline constexpr unsigned VF_PICTURE_HEIGHT_SHIFT = 12;
inline constexpr std::uint32_t VF_HOST_DRAWING = 0x40000000;  // host drawing state; libraries leave it
inline constexpr std::uint32_t VF_INVALID = 0x80000000;       // released, or the last call failed
// A new item: signed 32-bit integer of 4 bytes, 31 fraction bits.
inline constexpr std::uint32_t VF_NEW_ITEM = 0x011F2084;

// Value kinds (bits 24-27).
inline constexpr std::uint32_t VALUE_KIND_INTEGER = 1;
inline constexpr std::uint32_t VALUE_KIND_DOUBLE = 2;       // 8 bytes per element
inline constexpr std::uint32_t VALUE_KIND_STRING = 3;       // the buffer is the text
inline constexpr std::uint32_t VALUE_KIND_ENUMERATION = 4;  // a u32 index
inline constexpr std::uint32_t VALUE_KIND_ACTION = 5;       // no value
inline constexpr std::uint32_t VALUE_KIND_PICTURE = 6;      // i16 form, then pixels from byte 4

// Picture buffer: the i16 form at byte 0, one u32 colour per pixel, row by row, from byte 4.
inline constexpr std::int16_t PICTURE_FORM_FULL_RASTER = 1;
inline constexpr int PICTURE_PIXELS_OFFSET = 4;

constexpr std::uint32_t valueKind(std::uint32_t format) { return (format & VF_KIND_MASK) >> VF_KIND_SHIFT; }
constexpr std::uint32_t valueBytes(std::uint32_t format) { return format & VF_BYTES_MASK; }
constexpr std::uint32_t valueWidth(std::uint32_t format) { return (format & VF_WIDTH_MASK) >> VF_WIDTH_SHIFT; }
constexpr std::uint32_t valueFractionBits(std::uint32_t format) {
    return (format & VF_FRACTION_MASK) >> VF_FRACTION_SHIFT;
}
constexpr std::uint32_t withValueKind(std::uint32_t format, std::uint32_t kind) {
    return (format & ~VF_KIND_MASK) | ((kind << VF_KIND_SHIFT) & VF_KIND_MASK);
}

// ---------------------------------------------------------------------------------------------
// Access flags (ItemRecord::accessFlags)

inline constexpr std::uint32_t ACC_WRITEABLE = 0x1;              // host: the item is writeable
inline constexpr std::uint32_t ACC_READABLE = 0x2;               // host: the item's read mode is not 0
inline constexpr std::uint32_t ACC_READ_FOR_WRITE = 0x4;         // host: this Read precedes a write of the item
inline constexpr std::uint32_t ACC_RELOAD_DOCUMENT = 0x8;        // library in Write: the write changed the device
inline constexpr std::uint32_t ACC_READ_SLOW = 0x10;             // host: read mode slow
inline constexpr std::uint32_t ACC_READ_QUICK = 0x20;            // host: read mode quick
inline constexpr std::uint32_t ACC_READ_FAST = 0x40;             // host: read mode fast or user speed
inline constexpr std::uint32_t ACC_READ_ALL = 0x80;              // host: part of a read of all items
inline constexpr std::uint32_t ACC_FIRST_READ = 0x100;           // host: before the item's first periodic read
inline constexpr std::uint32_t ACC_INACTIVE = 0x200;             // host: the item is not active; raise no errors
inline constexpr std::uint32_t ACC_WRITE_ALL = 0x400;            // host: part of a write of all items
inline constexpr std::uint32_t ACC_REBIND_SAME_LIBRARY = 0x800;  // host: Release before a rebind in this library
inline constexpr std::uint32_t ACC_OFFLINE = 0x1000;             // host: offline, make no transfer
// Library options set in Use; the bus interfaces see them as mode bits.
inline constexpr std::uint32_t ACC_OPT_IGNORE_ERRORS = 0x10000;  // serial adapter and ECP report 0
inline constexpr std::uint32_t ACC_OPT_IGNORE_NO_ACK = 0x20000;  // ECP reports 0 for a missing acknowledge
inline constexpr std::uint32_t ACC_OPT_3 = 0x40000;              // third library option bit
inline constexpr std::uint32_t ACC_LIBRARY_OPTIONS = 0x70000;
inline constexpr std::uint32_t ACC_NO_LOG = 0x80000;                // library: do not log this item's transfers
inline constexpr std::uint32_t ACC_ECP_FAST_BLOCK_READ = 0x100000;  // ECP reads with its fast block read
inline constexpr std::uint32_t ACC_ECP_FAST = 0x200000;             // host: through the ECP interface in fast mode
inline constexpr std::uint32_t ACC_LOG_CONTROL = 0x400000;          // library: also log control calls (device 0)

// ---------------------------------------------------------------------------------------------
// Host callback codes (HostCallbackFn's code)

// 0 to 100: open or update the progress window (title, caption, value text) with the bar at code
// percent; the answer is non-zero once the user pressed "Stop".
inline constexpr std::int16_t HCB_PROGRESS = 0;
inline constexpr std::int16_t HCB_PROGRESS_MAX = 100;
inline constexpr std::int16_t HCB_LOG_COMMENT = 237;     // text1 as a comment line of the I2C log
inline constexpr std::int16_t HCB_APPEND_COMMENT = 238;  // text1 appended to the newest line's comment
inline constexpr std::int16_t HCB_LOG_LINE = 239;        // text1 as a wini line, text2 its comment
// Any code outside the above only sets the progress window's texts; this is one such code.
inline constexpr std::int16_t HCB_SET_TEXTS = 101;

// ---------------------------------------------------------------------------------------------
// Exports of a data library (cdecl, extern "C"). The host resolves each by its plain name, then
// with a leading "_". Type indexes run from 0 to GetNTypes() - 1.

using GetNTypesFn = std::uint16_t (*)();                     // number of types; 0: not used
using GetLibTypeFn = std::uint32_t (*)();                    // the library's four-character code
using GetTypesFn = std::uint16_t (*)(DataTypeEntry* types);  // fills GetNTypes() entries; 0 or 102
// Labels and the type's initial value format; either pointer may be null.
using InfoFn = std::int16_t (*)(std::int16_t type, InfoLabels* labels, std::uint32_t* valueFormat);
using UseFn = std::int16_t (*)(std::int16_t type, ItemRecord* item);
using ReadFn = std::int16_t (*)(std::int16_t type, I2CTransferFn read, I2CTransferFn write, ItemRecord* item);
using WriteFn = std::int16_t (*)(std::int16_t type, I2CTransferFn read, I2CTransferFn write, ItemRecord* item);
using ReleaseFn = std::int16_t (*)(std::int16_t type, ItemRecord* item);
// Optional: each writes a text into a 64-byte buffer (the version buffer holds DAL_HOST_VERSION).
using GetDALVersionFn = void (*)(char* buffer);
using GetDALNameFn = void (*)(char* buffer);

inline constexpr char DAL_EXPORT_GET_N_TYPES[] = "GetNTypes";
inline constexpr char DAL_EXPORT_GET_LIB_TYPE[] = "GetLibType";
inline constexpr char DAL_EXPORT_GET_TYPES[] = "GetTypes";
inline constexpr char DAL_EXPORT_INFO[] = "Info";
inline constexpr char DAL_EXPORT_USE[] = "Use";
inline constexpr char DAL_EXPORT_READ[] = "Read";
inline constexpr char DAL_EXPORT_WRITE[] = "Write";
inline constexpr char DAL_EXPORT_RELEASE[] = "Release";
inline constexpr char DAL_EXPORT_GET_DAL_VERSION[] = "GetDALVersion";
inline constexpr char DAL_EXPORT_GET_DAL_NAME[] = "GetDALName";

// The required exports in the order the host resolves them (load steps 2 to 9).
inline constexpr const char* DAL_REQUIRED_EXPORTS[] = {
    DAL_EXPORT_GET_N_TYPES, DAL_EXPORT_GET_LIB_TYPE, DAL_EXPORT_GET_TYPES, DAL_EXPORT_INFO,
    DAL_EXPORT_USE,         DAL_EXPORT_READ,         DAL_EXPORT_WRITE,     DAL_EXPORT_RELEASE,
};

// File extension of a data library, matched without case.
inline constexpr char DAL_FILE_EXTENSION[] = "dal";

}  // namespace kolv

// A data library defines KOLV_DATA_LIBRARY_EXPORTS before including this header, so that the
// compiler holds its definitions to these declarations and exports them.
#if defined(KOLV_DATA_LIBRARY_EXPORTS)
KOLV_EXPORT std::uint16_t GetNTypes();
KOLV_EXPORT std::uint32_t GetLibType();
KOLV_EXPORT std::uint16_t GetTypes(kolv::DataTypeEntry* types);
KOLV_EXPORT std::int16_t Info(std::int16_t type, kolv::InfoLabels* labels, std::uint32_t* valueFormat);
KOLV_EXPORT std::int16_t Use(std::int16_t type, kolv::ItemRecord* item);
KOLV_EXPORT std::int16_t Read(std::int16_t type, kolv::I2CTransferFn read, kolv::I2CTransferFn write,
                              kolv::ItemRecord* item);
KOLV_EXPORT std::int16_t Write(std::int16_t type, kolv::I2CTransferFn read, kolv::I2CTransferFn write,
                               kolv::ItemRecord* item);
KOLV_EXPORT std::int16_t Release(std::int16_t type, kolv::ItemRecord* item);
KOLV_EXPORT void GetDALVersion(char* buffer);
KOLV_EXPORT void GetDALName(char* buffer);
#endif
