// Image downloads into the processor (wbin, wlnk and annotated listing), the serial flash behind it
// (erase, read to a file, programming with verification), and the file handling they share.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "dal/tevo/library.h"

namespace tevo {

// Download kinds.
inline constexpr int KIND_NONE = 0;
inline constexpr int KIND_LISTING = 1;
inline constexpr int KIND_WLNK = 2;
inline constexpr int KIND_WBIN = 3;

// The download port, its status port, and the second status pair's sub-address.
inline constexpr std::uint8_t kDownloadPort = 0x12;
inline constexpr std::uint8_t kDownloadStatusPort = 0x13;
inline constexpr std::uint8_t kDownloadStatusPort2 = 0x15;
// The largest write the host's interfaces pass with its one-byte sub-address (a 240-byte data area
// holds sub-address and data), in whole words: the processor sees the same byte stream either way.
inline constexpr std::size_t kDownloadChunk = 236;
inline constexpr std::size_t kSmallChunk = 4;
// A listing block that is not sent in chunks must fit this.
inline constexpr std::size_t kBlockBufferSize = 106496;
inline constexpr std::uint32_t OPT_FOUR_BYTE_CHUNKS = 0x10000;

// The kind of the file the item names (0 to 3); makes no transfer.
int detectDownloadKind(const ItemRecord* item);
std::int16_t downloadWbin(I2CTransferFn read, I2CTransferFn write, ItemRecord* item);
std::int16_t downloadWlnk(I2CTransferFn read, I2CTransferFn write, ItemRecord* item);
std::int16_t downloadBlockText(I2CTransferFn read, I2CTransferFn write, ItemRecord* item);

// Flash operations through the processor's SPI engine.
std::int16_t eraseFlashChip(I2CTransferFn read, I2CTransferFn write, ItemRecord* item, int flag);
std::int16_t eraseFlashSector(I2CTransferFn read, I2CTransferFn write, ItemRecord* item, int sector);
// With useItem the file is the item's name, the length its fromField and the address 0.
std::int16_t readFlashToFile(I2CTransferFn read, I2CTransferFn write, ItemRecord* item, const std::string& fileName,
                             bool useItem, std::uint32_t address, std::int32_t length);
std::int16_t programFlashWbin(I2CTransferFn read, I2CTransferFn write, ItemRecord* item);
std::int16_t programFlashWlnk(I2CTransferFn read, I2CTransferFn write, ItemRecord* item);
std::int16_t programFlashTextViaI2C(I2CTransferFn read, I2CTransferFn write, ItemRecord* item);
std::int16_t downloadPatch(I2CTransferFn write, ItemRecord* item);
std::int16_t calcFlashCrcOnDsp(I2CTransferFn read, I2CTransferFn write, std::uint32_t start, std::uint32_t length,
                               std::uint16_t* crc);

// ---------------------------------------------------------------------------------------------
// Shared helpers

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The item's file path, a relative name taken from its document's folder. A name over 255
// characters is refused with 2010 and a text, not cut.
bool itemPath(ItemRecord* item, std::string& path, std::int16_t& code);
// Before a download or flash run: 0 when the item names a device and (when the run reads one) a
// file that opens; otherwise 2010 with the reason in the item's text.
std::int16_t checkImageTarget(ItemRecord* item, bool needsFile);
// The file's name without its folder, for messages about its lines.
std::string fileLabel(const std::string& path);
// The path as the progress window names the image: without "." and ".." steps.
std::string shownPath(const std::string& path);
// The item's device: toField shifted right by one place.
std::uint8_t itemDevice(const ItemRecord* item);
// A progress call of the item's host callback; true when the user cancelled.
bool progress(const ItemRecord* item, const char* title, const char* caption, const std::string& value, int percent);
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Text lines in pieces of at most 254 characters, each piece a line.
class LineReader {
public:
    explicit LineReader(std::FILE* f) : f_(f) {}
    bool next(std::string& line);
    bool atEnd() const { return std::feof(f_) != 0; }

private:
    std::FILE* f_;
};
long countLines(const std::string& path);

// The word of a wlnk data line: its first token as exactly eight hexadecimal digits. False for a
// line with another first token; *blank for a line without any.
bool parseWlnkWord(const std::string& line, std::uint8_t word[4], bool* blank);
// The data tokens of a listing "@" line (at most four, up to a "//" token). False when a token is
// not two hexadecimal digits.
bool parseListingLine(const std::string& line, std::uint8_t bytes[4], int& count);

}  // namespace tevo
