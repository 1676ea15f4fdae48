// Records of the wbin image family (image blocks, start headers, module records, trailer tags,
// relocations, segment words) and the record reader shared by the image tools, tevo.dal and dov.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

namespace kolv::image {

// Every number wider than a byte is stored most significant byte first.
inline constexpr std::uint32_t loadBe32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}
inline constexpr std::uint16_t loadBe16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
inline constexpr void storeBe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

inline constexpr std::size_t kRecordHeaderBytes = 12;                // every record starts with three words
inline constexpr std::uint32_t kImageMagic = 0x5445564F;             // "TEVO"
inline constexpr std::uint16_t kImageMark = 0x5445;                  // first half-word of an image block
inline constexpr std::uint16_t kModuleMark = 0xFFF4;                 // first half-word of a module record
inline constexpr std::uint32_t kStartPlain = 0xFFFE0000;             // start command of plain data words
inline constexpr std::uint32_t kStartScrambled = 0xFFF90000;         // start command of scrambled words
inline constexpr std::uint16_t kRelocationMark = 0xFFEA;             // first half-word of a relocation entry
inline constexpr std::uint32_t kDynamicSegmentDefault = 0x00000010;  // fixed in 0, common in 1
inline constexpr std::size_t kRecordNameBytes = 128;                 // name field of RecordInfo, 0 included

enum class RecordKind : std::uint8_t {
    Invalid = 0,     // neither mark
    ImageBlock = 1,  // starts with 0x54 0x45
    Module = 2,      // starts with 0xFF 0xF4
};

// Kind of a record from its first header word (host order); only the upper half-word is examined.
RecordKind recordKind(std::uint32_t headerWord0);

// Image block header: magic, reserved, speed, destination, size of what follows.
struct ImageBlockHeader {
    std::uint16_t reserved = 0;    // 0; module records' blocks keep the processor id in the word
    std::uint8_t speed = 0;        // download speed 0 to 3
    std::uint8_t destination = 0;  // processor core 0 to 2
    std::uint32_t size = 0;        // bytes of the block after this header

    std::array<std::uint8_t, 12> encode() const;
    static ImageBlockHeader decode(const std::uint8_t* bytes);  // magic not checked
};

// Start header of an object block or a stub block.
struct StartHeader {
    std::uint32_t startCommand = kStartPlain;  // kStartPlain or kStartScrambled
    std::uint32_t checksum = 0;                // scrambler key after the last word, 0 when plain
    std::uint32_t pramAddress = 0;             // program-memory byte address of the first word

    std::array<std::uint8_t, 12> encode() const;
    static StartHeader decode(const std::uint8_t* bytes);
};

// Header of a downloadable module record.
struct ModuleHeader {
    std::uint8_t moduleType = 0;    // 1 baseband processing, 2 compressed audio decoder
    std::uint8_t procId = 0;        // processor id 0 to 2
    std::uint16_t moduleId = 0;     // module identifier
    std::uint8_t trailerWords = 0;  // words of the trailer
    std::uint8_t configFormat = 0;  // 0 one memory configuration, 1 two
    std::uint8_t segmentCount = 0;  // segment words per memory configuration, 0 to 8
    std::uint32_t length = 0;       // bytes after this header, trailer included

    std::array<std::uint32_t, 3> words() const;
    static ModuleHeader fromWords(const std::array<std::uint32_t, 3>& words);
};

enum RelocationType : std::uint16_t {
    R_WOKT_32 = 0,
    R_WOKT_STUB_LO16 = 1,
    R_WOKT_CONST_LO16 = 2,
    R_WOKT_CONST_HI16 = 3,
    R_WOKT_PTR_LO16 = 4,
    R_WOKT_PTR_HI16 = 5,
};
inline constexpr std::array<std::string_view, 6> kRelocationTypeNames = {
    "R_WOKT_32", "R_WOKT_STUB_LO16", "R_WOKT_CONST_LO16", "R_WOKT_CONST_HI16", "R_WOKT_PTR_LO16", "R_WOKT_PTR_HI16",
};

// One relocation for the processor's loader; 12 bytes in the image.
struct RelocationEntry {
    std::uint16_t type = R_WOKT_32;  // RelocationType
    std::uint32_t site = 0;          // address of the word to patch
    std::uint32_t value = 0;         // address to put into the site

    std::array<std::uint32_t, 3> words() const;  // mark and type, site, value
    friend bool operator==(const RelocationEntry&, const RelocationEntry&) = default;
};

enum TagType : std::uint16_t {
    TAG_CHECKSUM = 1,  // one word: CRC in the lower half
    TAG_VERSION = 2,   // two words: version (major.minor), build (flags M and L in bits 31 and 30)
    TAG_NAME = 3,      // the name, zero-filled to whole words
    TAG_LENGTH = 4,    // one word: the length value given to the module header tool
};

// Tag word of a trailer tag: type in the upper half, words that follow in the lower half.
inline constexpr std::uint32_t tagWord(std::uint16_t type, std::uint16_t lengthWords) {
    return (std::uint32_t{type} << 16) | lengthWords;
}

// Words of a TAG_NAME for a name of nameLength characters: always at least one zero byte.
inline constexpr std::uint32_t nameWordCount(std::size_t nameLength) {
    return static_cast<std::uint32_t>(nameLength / 4 + 1);
}

// trailerWords of a module header; above 255 the 8-bit field cannot describe the trailer.
inline constexpr std::uint32_t trailerWordCount(std::size_t nameLength, bool withChecksum, bool withLength) {
    return 4 + nameWordCount(nameLength) + (withChecksum ? 2 : 0) + (withLength ? 2 : 0);
}

// The bytes of a TAG_NAME's words: the name followed by 1 to 4 zero bytes.
std::string nameTagBytes(std::string_view name);

enum SegmentType : std::uint8_t { SEG_TEXT = 1, SEG_STATIC_DATA = 2, SEG_FLASH_TEXT = 3 };

enum MemoryLocation : std::uint8_t {
    MEM_SCRATCH = 0,
    MEM_COMMON = 1,
    MEM_SDRAM_UNCACHED = 2,
    MEM_SDRAM_CACHED = 3,
    MEM_ORVALINK_SCRATCH = 4,
    MEM_ORVALINK_COMMON = 5,
    MEM_ORVALINK_SDRAM_UNCACHED = 6,
    MEM_ORVALINK_SDRAM_CACHED = 7,
};

// Static segment word of a module's memory configuration.
struct SegmentWord {
    std::uint32_t size = 0;        // bytes, 24 bits
    bool flagB = false;            // bit 24
    bool flagA = false;            // bit 25
    std::uint8_t location = 0;     // MemoryLocation, 4 bits split over bits 26-27 and 30-31
    std::uint8_t segmentType = 0;  // SegmentType, bits 28-29

    std::uint32_t encode() const;
    static SegmentWord decode(std::uint32_t word);
};

// Replaces the 24-bit size field of a segment word, keeping its other bits.
inline constexpr std::uint32_t withSegmentSize(std::uint32_t word, std::uint32_t size) {
    return (word & 0xFF000000u) | (size & 0x00FFFFFFu);
}

// Field i (0 fixed, 1 common, 2-7 dynamic segments) of a dynamic segment word.
inline constexpr std::uint8_t dynamicField(std::uint32_t word, unsigned i) {
    return static_cast<std::uint8_t>((word >> (4 * i)) & 0xF);
}
inline constexpr std::uint32_t withDynamicField(std::uint32_t word, unsigned i, std::uint8_t loc) {
    return (word & ~(0xFu << (4 * i))) | (std::uint32_t{loc & 0xFu} << (4 * i));
}

// The four words of the stub that redirects a call to flash code at target address t.
std::array<std::uint32_t, 4> flashCodeWrapper(std::uint32_t t);

// What the record reader returns for one record.
struct RecordInfo {
    std::array<std::uint32_t, 3> header{};  // the three header words in host order
    RecordKind kind = RecordKind::Invalid;  // from the first half-word
    std::uint64_t position = 0;             // offset (or flash address) of the first byte
    std::uint32_t version = 0;              // TAG_VERSION's version word, 0 when absent
    std::uint32_t build = 0;                // TAG_VERSION's build word, 0 when absent
    char name[kRecordNameBytes] = {};       // TAG_NAME, zero-terminated, empty when absent

    std::uint16_t moduleId() const { return static_cast<std::uint16_t>(header[1] >> 16); }
    std::uint8_t procId() const { return static_cast<std::uint8_t>(header[0]); }
    std::uint64_t recordBytes() const { return kRecordHeaderBytes + std::uint64_t{header[2]}; }
    std::string_view nameText() const { return std::string_view(name); }
};

// Where records are read from: a file, a memory image or a device's flash.
class RecordSource {
public:
    virtual ~RecordSource() = default;
    // Reads up to n bytes; returns the number read (fewer only at the end).
    virtual std::size_t read(void* dst, std::size_t n) = 0;
    // Moves forward by n bytes; false when the source cannot move.
    virtual bool skip(std::uint64_t n) = 0;
    // Offset of the next byte.
    virtual std::uint64_t position() const = 0;
};

// Records of an open C stream, from its current position.
class FileRecordSource final : public RecordSource {
public:
    explicit FileRecordSource(std::FILE* file) : file_(file) {}
    std::size_t read(void* dst, std::size_t n) override;
    bool skip(std::uint64_t n) override;
    std::uint64_t position() const override;

private:
    std::FILE* file_;
};

// Records of bytes in memory, starting at a given base position.
class MemoryRecordSource final : public RecordSource {
public:
    explicit MemoryRecordSource(std::span<const std::uint8_t> bytes, std::uint64_t base = 0)
        : bytes_(bytes), base_(base) {}
    std::size_t read(void* dst, std::size_t n) override;
    bool skip(std::uint64_t n) override;
    std::uint64_t position() const override { return base_ + offset_; }

private:
    std::span<const std::uint8_t> bytes_;
    std::uint64_t base_;
    std::uint64_t offset_ = 0;
};

// Reads the record at the source's position into info and leaves the source after the record.
// Returns false when no complete 12-byte header could be read. Image blocks are skipped whole
// (they carry no trailer); a module record whose trailer does not fit its length reads as Invalid.
// A name longer than 127 bytes is cut to 127.
bool readRecordHeader(RecordSource& source, RecordInfo& info);
bool readRecordHeader(std::FILE* file, RecordInfo& info);

}  // namespace kolv::image
