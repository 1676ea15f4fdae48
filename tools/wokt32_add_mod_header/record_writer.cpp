// Stub placement and the byte-exact writing of a module record with its CRC and trailer.
#include "tools/wokt32_add_mod_header/record_writer.h"

#include "tools/wokt32_add_mod_header/tool_exit.h"

#include "tools/image/crc16.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>

namespace addmodheader {
namespace {

using kolv::image::RelocationEntry;

// Places flash-code stubs and writes the finished module record. addFlashCodeWrappers comes first:
// it redirects relocations to stubs, fills the stub areas and sets the flash-text size in config.
// buildRecord then works on its own copy of config, grows the stubbed segments there, computes the
// record length and appends header, memory configuration, image, stub blocks, relocation block and
// trailer in that order. The two steps share the stub areas in Relocations, whose start addresses
// come from segment sizes without stubs, so the growth must follow the placement.
constexpr std::uint32_t kSizeField = 0x00FFFFFF;
constexpr std::uint32_t kStubBytes = 16;
constexpr std::uint32_t kMaxTrailerWords = 0xFF;

// Tests a range of type numbers, so a type numbered between these two would count as well.
// R_WOKT_32 and the stub relocations lie outside it and keep their flash address.
bool isConstantOrPointer(std::uint16_t type) {
    return type >= kolv::image::R_WOKT_CONST_LO16 && type <= kolv::image::R_WOKT_PTR_HI16;
}

// Adds a stub for target t behind the segment of site; returns the stub's address.
std::uint32_t addStub(Relocations& relocations, const ModuleConfig& config, std::uint32_t site, std::uint32_t t) {
    // Bits 26 to 29 number the segments from 1: site 0x08000004 gives 2, hence index 1. A site
    // below 0x04000000 gives 0, and the unsigned subtraction wraps it to a huge index that the
    // next check rejects.
    const std::uint32_t s = ((site >> 26) & 0xF) - 1;
    if (s >= kSegments)
        fail(kExitError,
             "wokt32_add_mod_header Error: relocation at <0x%8.8x> lies outside the static segments; "
             "no room for a flashcode function wrapper\n",
             site);
    StubArea& area = relocations.stubs[s];
    if (area.count() >= kMaxStubsPerSegment)
        fail(kExitError,
             "wokt32_add_mod_header Error: more than %u flashcode function wrappers in "
             "segment %u\n",
             kMaxStubsPerSegment, s);
    // The first stub fixes the start at the end of the segment proper: size 0x100 at 0x04000000
    // gives 0x04000100, and the second stub then lands at 0x04000110. The size must not include
    // any stubs yet.
    if (area.words.empty()) area.start = (config.segmentWords[0][s] & kSizeField) + segmentOf(site);
    const std::uint32_t address = area.start + kStubBytes * area.count();
    const auto stub = kolv::image::flashCodeWrapper(t);
    area.words.insert(area.words.end(), stub.begin(), stub.end());
    return address;
}

void putWord(std::vector<std::uint8_t>& out, std::uint32_t word) {
    std::uint8_t bytes[4];
    kolv::image::storeBe32(bytes, word);
    out.insert(out.end(), bytes, bytes + 4);
}

template <std::size_t N>
void putBytes(std::vector<std::uint8_t>& out, const std::array<std::uint8_t, N>& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// The header of an image block inside the record: the processor id in the reserved word.
void putBlockHeader(std::vector<std::uint8_t>& out, std::uint8_t procId, std::uint32_t size) {
    kolv::image::ImageBlockHeader header;
    header.destination = procId;
    header.size = size;
    putBytes(out, header.encode());
}

// Adds 16 bytes per stub to the segment's size in both configurations.
void growStubbedSegments(ModuleConfig& config, const Relocations& relocations) {
    for (unsigned i = 0; i < kSegments; ++i) {
        const std::uint32_t grow = kStubBytes * relocations.stubs[i].count();
        if (grow == 0) continue;
        for (auto& words : config.segmentWords) {
            // Only the low 24 bits hold the size, so 0x13000100 with two stubs becomes 0x13000120.
            // The check below stops a sum that would not fit those bits.
            const std::uint32_t size = (words[i] & kSizeField) + grow;
            if (size > kSizeField)
                fail(kExitError,
                     "wokt32_add_mod_header Error: segment %u with its flashcode function wrappers "
                     "exceeds 24 bits (0x%x bytes)\n",
                     i, size);
            words[i] = kolv::image::withSegmentSize(words[i], size);
        }
    }
}

}  // namespace

// Needs config.flashTextIndex to be set, as it is dereferenced near the end, and the segment sizes
// to be in config already, as addStub reads them.
void addFlashCodeWrappers(Relocations& relocations, ModuleConfig& config) {
    const std::uint32_t flash = config.flashTextBase;
    auto& table = relocations.entries;

    // Stub relocations by (segment of site, target): the first in table order answers.
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> stubFor;
    for (const RelocationEntry& r : table)
        if (r.type == kolv::image::R_WOKT_STUB_LO16) stubFor.emplace(std::pair{segmentOf(r.site), r.value}, r.site);

    // Indexes the table and copies each entry because push_back may move the storage. The added
    // stub entries are visited too, but their type keeps them from being redirected to themselves.
    for (std::size_t i = 0; i < table.size(); ++i) {
        const RelocationEntry r = table[i];
        if (segmentOf(r.site) == flash || segmentOf(r.value) != flash || !isConstantOrPointer(r.type)) continue;
        // With the segment in the key, text and data each get their own stub for one flash
        // function, while repeated uses within a segment share one.
        const auto key = std::pair{segmentOf(r.site), r.value};
        if (const auto found = stubFor.find(key); found != stubFor.end()) {
            table[i].value = found->second;
            continue;
        }
        const std::uint32_t stub = addStub(relocations, config, r.site, r.value);
        table[i].value = stub;
        RelocationEntry added;
        added.type = kolv::image::R_WOKT_STUB_LO16;
        added.site = stub;
        added.value = r.value;
        table.push_back(added);
        stubFor.emplace(key, stub);
    }
    // Stable, so that relocations at the same site keep their relative order.
    std::stable_sort(table.begin(), table.end(),
                     [](const RelocationEntry& a, const RelocationEntry& b) { return a.site < b.site; });

    relocations.inFlashCode = static_cast<std::uint32_t>(std::count_if(
        table.begin(), table.end(), [&](const RelocationEntry& r) { return segmentOf(r.site) == flash; }));
    // Twelve bytes per relocation and 24 fixed bytes: one relocation gives 36 (0x24), none gives
    // 24 (0x18). The 64-bit product cannot wrap before the range check.
    const std::uint64_t flashSize = 12ull * relocations.inFlashCode + 24;
    if (flashSize > kSizeField)
        fail(kExitError,
             "wokt32_add_mod_header Error: %u relocations in flashcode exceed the 24-bit "
             "segment size\n",
             relocations.inFlashCode);
    const unsigned index = *config.flashTextIndex;
    for (auto& words : config.segmentWords)
        words[index] = kolv::image::withSegmentSize(words[index], static_cast<std::uint32_t>(flashSize));
}

std::vector<std::uint8_t> buildRecord(ModuleConfig config, const Options& options, const Relocations& relocations,
                                      std::span<const std::uint8_t> image) {
    const bool withChecksum = !options.noChecksum;
    const bool withLength = options.setLength >= 0;
    const std::size_t nameLength = config.moduleName.size();
    const std::uint32_t nameWords = kolv::image::nameWordCount(nameLength);
    const std::uint32_t trailerWords = kolv::image::trailerWordCount(nameLength, withChecksum, withLength);
    if (trailerWords > kMaxTrailerWords) {
        // The five words are the version tag with its two values, the name tag and the last name
        // word, which has room for three characters. With a checksum and no length tag the result
        // is 4 * 248 + 3 = 995.
        const unsigned longest = 4 * (kMaxTrailerWords - 5 - (withChecksum ? 2 : 0) - (withLength ? 2 : 0)) + 3;
        fail(kExitError, "error: module name of %zu characters does not fit the record (at most %u)\n", nameLength,
             longest);
    }
    growStubbedSegments(config, relocations);

    const std::uint64_t relocationCount = relocations.entries.size();
    // Counts everything behind the record header and must match the bytes appended below. Format 1
    // adds two dynamic words and a second set of segment words.
    std::uint64_t length = image.size() + 4 * (trailerWords + 3 * relocationCount + config.segmentCount) +
                           (config.configFormat == 1 ? 8 + 4 * config.segmentCount : 0) +
                           (relocationCount > 0 ? 12 : 0);
    for (const StubArea& area : relocations.stubs)
        if (area.count() > 0) length += 24 + kStubBytes * area.count();
    if (length > UINT32_MAX) fail(kExitError, "error: the module record would be longer than 4 GB\n");

    const auto procId = static_cast<std::uint8_t>(config.procId);
    kolv::image::ModuleHeader header;
    header.moduleType = static_cast<std::uint8_t>(config.moduleType);
    header.procId = procId;
    header.moduleId = static_cast<std::uint16_t>(*config.moduleId);  // the field holds 16 bits
    header.trailerWords = static_cast<std::uint8_t>(trailerWords);
    header.configFormat = config.configFormat;
    header.segmentCount = static_cast<std::uint8_t>(config.segmentCount);
    header.length = static_cast<std::uint32_t>(length);

    std::vector<std::uint8_t> out;
    out.reserve(kolv::image::kRecordHeaderBytes + header.length);
    for (std::uint32_t w : header.words()) putWord(out, w);
    // Format 0 makes one pass without a dynamic word; format 1 makes two, each writing a dynamic
    // word and then the segment words.
    for (unsigned c = 0; c <= config.configFormat; ++c) {
        if (config.configFormat == 1) putWord(out, config.dynamicWords[c]);
        for (unsigned i = 0; i < config.segmentCount; ++i) putWord(out, config.segmentWords[c][i]);
    }
    out.insert(out.end(), image.begin(), image.end());

    for (const StubArea& area : relocations.stubs) {
        if (area.count() == 0) continue;
        // The block size covers the 12-byte start header and the stubs but not the block header
        // itself, hence the 24 bytes per area in the length above.
        putBlockHeader(out, procId, kStubBytes * area.count() + 12);
        putBytes(out, kolv::image::StartHeader{kolv::image::kStartPlain, 0, area.start}.encode());
        for (std::uint32_t w : area.words) putWord(out, w);
        std::printf("adding %u flashcode function wrappers\n", area.count());
    }

    if (relocationCount > 0) {
        putBlockHeader(out, procId, static_cast<std::uint32_t>(12 * relocationCount));
        for (const RelocationEntry& r : relocations.entries)
            for (std::uint32_t w : r.words()) putWord(out, w);
        if (relocations.inFlashCode != 0)
            std::printf("adding %u relocations, %u in flashcode\n", static_cast<unsigned>(relocationCount),
                        relocations.inFlashCode);
        else
            std::printf("adding %u relocations\n", static_cast<unsigned>(relocationCount));
    }

    // Must be taken before any trailer word is appended: the CRC covers header, configuration,
    // image, stubs and relocations, but no tags.
    const std::uint16_t crc = kolv::image::crc16(out);
    if (withLength) {
        putWord(out, kolv::image::tagWord(kolv::image::TAG_LENGTH, 1));
        putWord(out, static_cast<std::uint32_t>(options.setLength));
    }
    if (withChecksum) {
        // A given checksum replaces the CRC only within this branch; with noChecksum set, neither
        // is written.
        const std::uint16_t checksum = options.setChecksum ? options.checksumValue : crc;
        putWord(out, kolv::image::tagWord(kolv::image::TAG_CHECKSUM, 1));
        putWord(out, checksum);
        std::printf("checksum is 0x%04x\n", checksum);
    }
    putWord(out, kolv::image::tagWord(kolv::image::TAG_VERSION, 2));
    putWord(out, config.version);
    putWord(out, config.build);
    putWord(out, kolv::image::tagWord(kolv::image::TAG_NAME, static_cast<std::uint16_t>(nameWords)));
    // The name is padded with zeros to whole words: abc takes one word, a 12-character name takes
    // four.
    const std::string nameBytes = kolv::image::nameTagBytes(config.moduleName);
    out.insert(out.end(), nameBytes.begin(), nameBytes.end());
    return out;
}

}  // namespace addmodheader
