// Test helpers of the module tools: module records and image blocks built byte by byte, a
// splitter that takes a wbin file apart again and recomputes each module's CRC, and the runner
// that starts a tool of the build as a child process in a scratch folder.
#pragma once

#include "testing/support/process_runner.h"
#include "tools/image/crc16.h"
#include "tools/image/image_format.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace modtools::testing {

namespace img = kolv::image;

inline void putWord(std::string& bytes, std::uint32_t word) {
    std::uint8_t b[4];
    img::storeBe32(b, word);
    bytes.append(reinterpret_cast<const char*>(b), 4);
}

inline std::uint32_t wordAt(std::string_view bytes, std::size_t offset) {
    return img::loadBe32(reinterpret_cast<const std::uint8_t*>(bytes.data() + offset));
}

inline std::uint16_t crcOf(std::string_view bytes) {
    return img::crc16({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// A module record as the module header tool writes it without configuration: no segments,
// payloadWords words of fill, TAG_CHECKSUM with the real CRC, TAG_VERSION and TAG_NAME.
struct ModuleSpec {
    std::uint16_t id = 0;
    std::string name;
    std::uint32_t version = 0;
    std::uint32_t build = 0;
    std::uint32_t payloadWords = 2;
    std::uint32_t fill = 0x11111111;
};

inline std::string moduleRecord(const ModuleSpec& spec) {
    const std::uint32_t nameWords = img::nameWordCount(spec.name.size());
    const std::uint32_t trailer = img::trailerWordCount(spec.name.size(), true, false);
    img::ModuleHeader h;
    h.moduleType = 1;
    h.moduleId = spec.id;
    h.trailerWords = static_cast<std::uint8_t>(trailer);
    h.length = 4 * (spec.payloadWords + trailer);
    std::string b;
    for (std::uint32_t w : h.words()) putWord(b, w);
    for (std::uint32_t i = 0; i < spec.payloadWords; ++i) putWord(b, spec.fill + i);
    const std::uint16_t crc = crcOf(b);
    putWord(b, img::tagWord(img::TAG_CHECKSUM, 1));
    putWord(b, crc);
    putWord(b, img::tagWord(img::TAG_VERSION, 2));
    putWord(b, spec.version);
    putWord(b, spec.build);
    putWord(b, img::tagWord(img::TAG_NAME, static_cast<std::uint16_t>(nameWords)));
    b += img::nameTagBytes(spec.name);
    return b;
}

// An image block of plain object words.
inline std::string imageBlock(std::uint32_t dataWords) {
    img::ImageBlockHeader h;
    h.size = 12 + 4 * dataWords;
    const auto header = h.encode();
    std::string b(header.begin(), header.end());
    const auto start = img::StartHeader{img::kStartPlain, 0, 0x100}.encode();
    b.append(start.begin(), start.end());
    for (std::uint32_t i = 0; i < dataWords; ++i) putWord(b, 0xA0000000 + i);
    return b;
}

// One record of a wbin file, taken apart.
struct Record {
    img::RecordKind kind = img::RecordKind::Invalid;
    std::size_t offset = 0;                  // in the file
    std::string bytes;                       // the whole record
    img::ModuleHeader header;                // module records only
    std::size_t trailerOffset = 0;           // in bytes, from the record's start
    std::vector<std::uint16_t> tagTypes;     // in trailer order
    std::optional<std::uint32_t> checksum;   // TAG_CHECKSUM's word
    std::optional<std::uint32_t> lengthTag;  // TAG_LENGTH's word
    std::uint32_t version = 0, build = 0;    // TAG_VERSION
    std::string name;                        // TAG_NAME up to its first zero byte

    // The CRC over everything before the trailer.
    std::uint16_t computedCrc() const { return crcOf(std::string_view(bytes).substr(0, trailerOffset)); }
    std::uint32_t wordAtOffset(std::size_t offset) const { return wordAt(bytes, offset); }
};

// Splits a wbin file into its records; stops at anything that is not a whole record.
inline std::vector<Record> splitRecords(std::string_view file) {
    std::vector<Record> records;
    std::size_t at = 0;
    while (at + img::kRecordHeaderBytes <= file.size()) {
        Record r;
        r.offset = at;
        r.kind = img::recordKind(wordAt(file, at));
        const std::uint64_t size = img::kRecordHeaderBytes + std::uint64_t{wordAt(file, at + 8)};
        if (r.kind == img::RecordKind::Invalid || at + size > file.size()) break;
        r.bytes = std::string(file.substr(at, size));
        if (r.kind == img::RecordKind::Module) {
            r.header = img::ModuleHeader::fromWords({wordAt(file, at), wordAt(file, at + 4), wordAt(file, at + 8)});
            r.trailerOffset = size - 4 * std::size_t{r.header.trailerWords};
            for (std::size_t t = r.trailerOffset; t + 4 <= size;) {
                const std::uint32_t tag = r.wordAtOffset(t);
                const std::uint16_t type = static_cast<std::uint16_t>(tag >> 16);
                const std::size_t words = tag & 0xFFFF;
                r.tagTypes.push_back(type);
                if (type == img::TAG_CHECKSUM) r.checksum = r.wordAtOffset(t + 4);
                else if (type == img::TAG_LENGTH)
                    r.lengthTag = r.wordAtOffset(t + 4);
                else if (type == img::TAG_VERSION) {
                    r.version = r.wordAtOffset(t + 4);
                    r.build = r.wordAtOffset(t + 8);
                } else if (type == img::TAG_NAME)
                    r.name = std::string(r.bytes.c_str() + t + 4);
                t += 4 + 4 * words;
            }
        }
        records.push_back(std::move(r));
        at += size;
    }
    return records;
}

// Runs a program of the build's bin folder in dir with the arguments after its name.
inline kolvtest::RunResult runTool(const std::string& program, const std::vector<std::string>& args,
                                   const std::string& dir, std::vector<std::string> env = {}) {
    std::vector<std::string> argv = {kolvtest::binPath(program)};
    argv.insert(argv.end(), args.begin(), args.end());
    kolvtest::RunOptions options;
    options.workDir = dir;
    options.env = std::move(env);
    return kolvtest::runProgram(argv, options);
}

// Exit status of a tool that returned -1.
inline constexpr int kExitMinusOne = 255;

}  // namespace modtools::testing
