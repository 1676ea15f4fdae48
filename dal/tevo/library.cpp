// tevo.dal's process-wide state and shared helpers.
#include "dal/tevo/library.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "kolv/interface_library.h"
#include "platform/win/clock.h"

namespace tevo {

// Holds the library's shared state and the helpers that work on item records, value buffers and
// register transfers. The host version string drives the three feature flags: evaluateFeatureFlags
// reads it through hostVersionAtLeast, so the version must be stored before that call. Helpers
// that take an item accept null and then do nothing or return a neutral result, while the transfer
// helpers answer a null callback with an error code. Value buffers are kept least significant byte
// first, register words go out most significant byte first.
std::string gHostVersion;
bool gDalDocumentPaths = false;
bool gDalTrackIniSets = false;
bool gDalTraceLines = false;
char gDalLastError[kLastErrorSize] = "";
ItemRecord* gJingleItem = nullptr;
std::uint16_t gDalFirmwareBuild = 0;

bool hostVersionAtLeast(const char* threshold) {
    return !gHostVersion.empty() && std::strcmp(gHostVersion.c_str(), threshold) >= 0;
}

// The thresholds are cumulative: a host of "4.1.2" turns on gDalTrackIniSets and gDalTraceLines
// but leaves gDalDocumentPaths as it was.
void evaluateFeatureFlags() {
    if (hostVersionAtLeast("4.1.4")) gDalDocumentPaths = true;
    if (hostVersionAtLeast("4.1.2")) gDalTrackIniSets = true;
    if (hostVersionAtLeast("4.1.1")) gDalTraceLines = true;
}

// Read-write access is the value 0, so a caller must compare with ACCESS_NONE (0xFFFF) to detect
// an item without access.
std::uint16_t registerAccess(std::uint32_t accessFlags) {
    const bool writeable = (accessFlags & kolv::ACC_WRITEABLE) != 0;
    const bool readable = (accessFlags & kolv::ACC_READABLE) != 0;
    if (writeable && readable) return ACCESS_READ_WRITE;
    if (writeable) return ACCESS_WRITE_ONLY;
    if (readable) return ACCESS_READ_ONLY;
    return ACCESS_NONE;
}

void setItemText(ItemRecord* item, const char* format, ...) {
    if (!item) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(item->text, sizeof item->text, format, args);
    va_end(args);
}

void setItemTextWithPath(ItemRecord* item, const char* formatWithPath, const char* path, const char* shortText) {
    if (!item) return;
    // A dry run with no buffer yields the full length, prefix included. "TEVO.dal: Can't open file
    // %s" has 26 characters before the path, so a path of 36 still fits and one of 37 selects the
    // short text.
    const int length = std::snprintf(nullptr, 0, formatWithPath, path ? path : "");
    if (length > 62) {
        // Passed as an argument, not as the format, so a percent sign in the short text stays
        // literal.
        setItemText(item, "%s", shortText);
        return;
    }
    std::snprintf(item->text, sizeof item->text, formatWithPath, path ? path : "");
}

std::string formatComment(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::string comment = text;
    if (comment.size() > kCommentLimit) comment.resize(kCommentLimit);
    return comment;
}

std::int16_t callHost(const ItemRecord* item, const char* text1, const char* text2, std::int16_t code) {
    if (!item || !item->hostCallback) return 0;
    return item->hostCallback(text1, text2, nullptr, code);
}

// Only the first byte of the name is overwritten; the copy taken before it is what the destructor
// restores. The item must therefore outlive the guard.
ItemNameGuard::ItemNameGuard(ItemRecord* item) : item_(item) {
    if (!item_ || !item_->name) return;
    saved_ = item_->name;
    item_->name[0] = '\0';
}

ItemNameGuard::~ItemNameGuard() {
    // An empty copy means there was no name to hide, so nothing is written back.
    if (!item_ || !item_->name || saved_.empty()) return;
    std::memcpy(item_->name, saved_.c_str(), saved_.size() + 1);
}

void markItemWritten(ItemRecord* item) {
    if (item) item->reserved2 = 1;
}

bool itemWritten(const ItemRecord* item) { return item && item->reserved2 != 0; }

std::uint32_t loadValue32(const ItemRecord* item) {
    if (!item || !item->value) return 0;
    const auto* bytes = static_cast<const std::uint8_t*>(item->value);
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

void storeValue32(ItemRecord* item, std::uint32_t value) {
    if (!item || !item->value) return;
    auto* bytes = static_cast<std::uint8_t*>(item->value);
    for (int k = 0; k < 4; ++k) bytes[k] = static_cast<std::uint8_t>(value >> (8 * k));
}

// Bytes 2 and 3 of the buffer keep their old content, so a later loadValue32 still returns the
// previous upper half.
void storeValue16(ItemRecord* item, std::uint16_t value) {
    if (!item || !item->value) return;
    auto* bytes = static_cast<std::uint8_t*>(item->value);
    bytes[0] = static_cast<std::uint8_t>(value);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
}

std::int16_t sendTransferCount(std::int32_t count, I2CTransferFn write) {
    if (!write) return kolv::ERR_INVALID_PARAMETER;
    kolv::BatchControlCall call = kolv::makeBatchControl(count);
    return write(kolv::CONTROL_DEVICE_ADDRESS, kolv::BATCH_CONTROL_SUB_ADDRESS_LENGTH, call.subAddress,
                 kolv::BATCH_CONTROL_DATA_LENGTH, call.data);
}

int lowestSetBit(std::uint32_t value) {
    // Without this exit the loop would never end for 0, as no set bit would stop it. A result of 0
    // thus stands for both 0 and any odd value; 0x50 gives 4.
    if (value == 0) return 0;
    int shift = 0;
    while ((value & 1u) == 0) {
        value >>= 1;
        ++shift;
    }
    return shift;
}

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

void waitMilliseconds(std::int16_t milliseconds) {
    // Negative counts must leave here, because the unsigned cast below would turn them into an
    // enormous wait.
    if (milliseconds <= 0) return;
    const std::uint64_t start = win::nowMs();
    while (win::nowMs() - start < static_cast<std::uint64_t>(milliseconds))
        win::sleepMs(static_cast<std::uint32_t>(static_cast<std::uint64_t>(milliseconds) - (win::nowMs() - start)));
}

// 0x12345678 becomes the bytes 12 34 56 78, the reverse of what storeValue32 puts into a value
// buffer.
Word32 bigEndian(std::uint32_t value) {
    return Word32{{static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                   static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)}};
}

std::int16_t writeWord(I2CTransferFn write, std::uint8_t device, std::uint8_t subAddress, std::uint32_t word) {
    if (!write) return kolv::ERR_INVALID_PARAMETER;
    Word32 data = bigEndian(word);
    std::uint8_t sub = subAddress;
    return write(device, 1, &sub, 4, data.bytes);
}

}  // namespace tevo
