// tevo.dal's process-wide state (host version and its feature flags, last error, jingle item) and
// the small helpers that every part of the library shares: item texts and comments, value buffer
// words, the batch control call and bit and digit helpers.
#pragma once

#include <cstdint>
#include <string>

#include "kolv/data_library.h"

namespace tevo {

using kolv::HostCallbackFn;
using kolv::I2CTransferFn;
using kolv::ItemRecord;

// The library's own version text, answered to GetDALVersion and written into saved init files.
inline constexpr char kLibraryVersion[] = "Version 2.0.0.2101 - 2016/09/23 11:19:58";
// "TEVO" read as a little-endian word.
inline constexpr std::uint32_t kLibraryType = 0x4F564554;

// Option bits of an item's extra2Field ("Flags" in the item dialog).
inline constexpr std::uint32_t OPT_PORT_BIT = 0x1;             // which half of a port or 64-bit word
inline constexpr std::uint32_t OPT_WRITE_TRIGGER = 0x6;        // which half's write sends both
inline constexpr std::uint32_t OPT_NO_LOG = 0x10;              // ACC_NO_LOG for the item's transfers
inline constexpr std::uint32_t OPT_INTERFACE_0x20 = 0x20;      // copied to accessFlags 0x20000
inline constexpr std::uint32_t OPT_INTERFACE_0x40 = 0x40;      // copied to accessFlags 0x40000
inline constexpr std::uint32_t OPT_INTERFACE_0x80 = 0x80;      // copied to accessFlags 0x10000
inline constexpr std::uint32_t OPT_IGNORE_ERRORS = 0x200;      // Read and Write report success
inline constexpr std::uint32_t OPT_NOT_IN_INIT_FILE = 0x400;   // left out of saved init files
inline constexpr std::uint32_t OPT_READ_BEFORE_WRITE = 0x800;  // masked writes re-read first

// Register access mode (RegisterAccess), part of the register key.
inline constexpr std::uint16_t ACCESS_READ_WRITE = 0;
inline constexpr std::uint16_t ACCESS_WRITE_ONLY = 1;
inline constexpr std::uint16_t ACCESS_READ_ONLY = 2;
inline constexpr std::uint16_t ACCESS_NONE = 0xFFFF;

// ---------------------------------------------------------------------------------------------
// Library state

// The host's version text as GetDALVersion received it; empty until then.
extern std::string gHostVersion;
// Feature thresholds of the host version, each set once and never cleared.
extern bool gDalDocumentPaths;  // at least "4.1.4": document paths in ini-set export and copies
extern bool gDalTrackIniSets;   // at least "4.1.2": Use registers items as compiler symbols
extern bool gDalTraceLines;     // at least "4.1.1": trace lines of the compiler glue
// The last-error text that type 18 shows; every Use sets it to "No Error!".
inline constexpr std::size_t kLastErrorSize = 256;
extern char gDalLastError[kLastErrorSize];
// The item whose jingle generation runs (type 255); null when none.
extern ItemRecord* gJingleItem;
// The processor firmware's build number, 0 until read.
extern std::uint16_t gDalFirmwareBuild;

// Whether the kept host version is set and sorts at or above the threshold as a byte string.
bool hostVersionAtLeast(const char* threshold);
// Sets the three feature flags from gHostVersion (a flag already set stays set).
void evaluateFeatureFlags();

// The register access mode of an item's accessFlags.
std::uint16_t registerAccess(std::uint32_t accessFlags);

// ---------------------------------------------------------------------------------------------
// Item texts and log comments

// Formats into the item's text (63 characters at most).
void setItemText(ItemRecord* item, const char* format, ...) __attribute__((format(printf, 2, 3)));
// "<prefix> %s" of the path, or the short text when that would exceed 62 characters.
void setItemTextWithPath(ItemRecord* item, const char* formatWithPath, const char* path, const char* shortText);

// A log comment of the access engines: formatted and cut to 63 characters.
std::string formatComment(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline constexpr std::size_t kCommentLimit = 63;

// Sends a text through the item's host callback with the code, when the item has one; 0 otherwise.
std::int16_t callHost(const ItemRecord* item, const char* text1, const char* text2, std::int16_t code);

// Empties the item's name for the transfers made while it lives (the host logs a transfer with the
// name as its comment) and puts the whole name back afterwards.
class ItemNameGuard {
public:
    explicit ItemNameGuard(ItemRecord* item);
    ~ItemNameGuard();
    ItemNameGuard(const ItemNameGuard&) = delete;
    ItemNameGuard& operator=(const ItemNameGuard&) = delete;

private:
    ItemRecord* item_;
    std::string saved_;
};

// The item's written flag (the record's last field, which Kolvane zeroes when it makes the item):
// set by every register write, read by the ini-set export's "modified" option.
void markItemWritten(ItemRecord* item);
bool itemWritten(const ItemRecord* item);

// ---------------------------------------------------------------------------------------------
// Value buffer words (least significant byte first)

std::uint32_t loadValue32(const ItemRecord* item);
void storeValue32(ItemRecord* item, std::uint32_t value);
void storeValue16(ItemRecord* item, std::uint16_t value);

// ---------------------------------------------------------------------------------------------
// Shared operations

// One write to device 0 with the sub-address 0x0000FFFF and the count, both little-endian: the
// announcement of a batch of count transfers. Returns the transfer's result.
std::int16_t sendTransferCount(std::int32_t count, I2CTransferFn write);
// The number of zero bits below the lowest set bit; 0 for 0.
int lowestSetBit(std::uint32_t value);
// 0 to 15 for a hexadecimal digit, -1 for anything else.
int hexDigitValue(char c);
// Waits until the process clock has advanced by the count in milliseconds (nothing for 0 or less).
void waitMilliseconds(std::int16_t milliseconds);

// A 4-byte big-endian word for a transfer's data.
struct Word32 {
    std::uint8_t bytes[4];
};
Word32 bigEndian(std::uint32_t value);
// One write of four data bytes with a one-byte sub-address.
std::int16_t writeWord(I2CTransferFn write, std::uint8_t device, std::uint8_t subAddress, std::uint32_t word);

}  // namespace tevo
