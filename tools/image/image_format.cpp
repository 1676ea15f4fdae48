// Encoding of the wbin records and the record reader.
#include "tools/image/image_format.h"

#include <algorithm>
#include <cstring>

namespace kolv::image {

// Converts record headers between their fields and big-endian bytes or words, and steps through a
// stream of records. The reader sorts a record by the upper half of its first word, skips the
// payload and picks version and name out of a module's trailer. A complete, valid record leaves
// the source at the next one, so repeated calls walk a whole image. The file and memory sources
// both serve it through read, skip and position.
RecordKind recordKind(std::uint32_t headerWord0) {
    switch (headerWord0 >> 16) {
        case kImageMark: return RecordKind::ImageBlock;
        case kModuleMark: return RecordKind::Module;
        default: return RecordKind::Invalid;
    }
}

std::array<std::uint8_t, 12> ImageBlockHeader::encode() const {
    std::array<std::uint8_t, 12> b{};
    storeBe32(b.data(), kImageMagic);
    b[4] = static_cast<std::uint8_t>(reserved >> 8);
    b[5] = static_cast<std::uint8_t>(reserved);
    b[6] = speed;
    b[7] = destination;
    storeBe32(b.data() + 8, size);
    return b;
}

// Needs 12 readable bytes and does not look at the first four, so the caller has to check the mark
// beforehand.
ImageBlockHeader ImageBlockHeader::decode(const std::uint8_t* bytes) {
    ImageBlockHeader h;
    h.reserved = loadBe16(bytes + 4);
    h.speed = bytes[6];
    h.destination = bytes[7];
    h.size = loadBe32(bytes + 8);
    return h;
}

std::array<std::uint8_t, 12> StartHeader::encode() const {
    std::array<std::uint8_t, 12> b{};
    storeBe32(b.data(), startCommand);
    storeBe32(b.data() + 4, checksum);
    storeBe32(b.data() + 8, pramAddress);
    return b;
}

StartHeader StartHeader::decode(const std::uint8_t* bytes) {
    return StartHeader{loadBe32(bytes), loadBe32(bytes + 4), loadBe32(bytes + 8)};
}

// The two 4-bit fields are masked so that a larger value cannot spill into its neighbours. Trailer
// words 2, format 1 and 3 segments give the low half 0x0213.
std::array<std::uint32_t, 3> ModuleHeader::words() const {
    return {(std::uint32_t{kModuleMark} << 16) | (std::uint32_t{moduleType} << 8) | procId,
            (std::uint32_t{moduleId} << 16) | (std::uint32_t{trailerWords} << 8) |
                (std::uint32_t{configFormat & 0xFu} << 4) | (segmentCount & 0xFu),
            length};
}

ModuleHeader ModuleHeader::fromWords(const std::array<std::uint32_t, 3>& w) {
    ModuleHeader h;
    h.moduleType = static_cast<std::uint8_t>(w[0] >> 8);
    h.procId = static_cast<std::uint8_t>(w[0]);
    h.moduleId = static_cast<std::uint16_t>(w[1] >> 16);
    h.trailerWords = static_cast<std::uint8_t>(w[1] >> 8);
    h.configFormat = static_cast<std::uint8_t>((w[1] >> 4) & 0xF);
    h.segmentCount = static_cast<std::uint8_t>(w[1] & 0xF);
    h.length = w[2];
    return h;
}

std::array<std::uint32_t, 3> RelocationEntry::words() const {
    return {(std::uint32_t{kRelocationMark} << 16) | type, site, value};
}

// The resize pads with NULs up to whole words, but would cut the name if nameWordCount gave too
// few.
std::string nameTagBytes(std::string_view name) {
    std::string bytes(name);
    bytes.resize(std::size_t{nameWordCount(name.size())} * 4, '\0');
    return bytes;
}

// The four location bits are split around the segment type: the low two go to bits 26 and 27, the
// high two to bits 30 and 31. Location 6 alone gives 0x48000000. A size beyond 24 bits loses its
// upper part.
std::uint32_t SegmentWord::encode() const {
    return (size & 0x00FFFFFFu) | (std::uint32_t{flagB} << 24) | (std::uint32_t{flagA} << 25) |
           (std::uint32_t{location & 0x3u} << 26) | (std::uint32_t{segmentType & 0x3u} << 28) |
           (std::uint32_t{(location >> 2) & 0x3u} << 30);
}

SegmentWord SegmentWord::decode(std::uint32_t w) {
    SegmentWord s;
    s.size = w & 0x00FFFFFFu;
    s.flagB = (w >> 24) & 1;
    s.flagA = (w >> 25) & 1;
    s.location = static_cast<std::uint8_t>(((w >> 26) & 0x3) | (((w >> 30) & 0x3) << 2));
    s.segmentType = static_cast<std::uint8_t>((w >> 28) & 0x3);
    return s;
}

// Bit 18 of t is also copied to bit 10, which the mask has cleared, and the shift by six then
// drops bits 0 to 5. The second word takes bits 3 to 17 and bit 2. For t = 0 the first two words
// are 0x20001648 and 0x20001600.
std::array<std::uint32_t, 4> flashCodeWrapper(std::uint32_t t) {
    return {((((t >> 8) & 0x400u) | (t & 0xFFFD923Fu)) >> 6) | 0x20001648u,
            (((t & 0x3FFF8u) << 8) | (t & 4u) | 0x08000580u) << 2, 0xB0001020u, 0xBCC00000u};
}

std::size_t FileRecordSource::read(void* dst, std::size_t n) { return std::fread(dst, 1, n, file_); }

bool FileRecordSource::skip(std::uint64_t n) {
    if (n == 0) return true;
    // A larger count would turn negative as an offset and seek backwards.
    if (n > static_cast<std::uint64_t>(INT64_MAX)) return false;
    return fseeko(file_, static_cast<off_t>(n), SEEK_CUR) == 0;
}

std::uint64_t FileRecordSource::position() const {
    const off_t pos = ftello(file_);
    return pos < 0 ? 0 : static_cast<std::uint64_t>(pos);
}

std::size_t MemoryRecordSource::read(void* dst, std::size_t n) {
    // A skip may have moved the offset past the end; the subtraction would then wrap.
    const std::uint64_t left = offset_ < bytes_.size() ? bytes_.size() - offset_ : 0;
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(n, left));
    if (count > 0) std::memcpy(dst, bytes_.data() + offset_, count);
    offset_ += count;
    return count;
}

bool MemoryRecordSource::skip(std::uint64_t n) {
    offset_ += n;
    return true;
}

namespace {

bool readWord(RecordSource& source, std::uint32_t& word) {
    std::uint8_t b[4];
    if (source.read(b, 4) != 4) return false;
    word = loadBe32(b);
    return true;
}

}  // namespace

// Returns false only when the header itself is cut short. A trailer that ends early still returns
// true, with the fields read so far.
bool readRecordHeader(RecordSource& source, RecordInfo& info) {
    info = RecordInfo{};
    info.position = source.position();
    std::uint8_t bytes[kRecordHeaderBytes];
    if (source.read(bytes, sizeof bytes) != sizeof bytes) return false;
    for (std::size_t i = 0; i < 3; ++i) info.header[i] = loadBe32(bytes + 4 * i);
    info.kind = recordKind(info.header[0]);

    if (info.kind == RecordKind::Invalid) return true;  // callers stop here and report the position
    if (info.kind == RecordKind::ImageBlock) {
        // Image blocks have no trailer, whatever their speed byte holds.
        source.skip(info.header[2]);
        return true;
    }

    const std::uint64_t trailerBytes = 4 * std::uint64_t{(info.header[1] >> 8) & 0xFF};
    // The record length includes the trailer, so a longer trailer would wrap the subtraction
    // below. With length 64 and 3 trailer words, 52 bytes are skipped and 12 remain.
    if (trailerBytes > info.header[2]) {
        info.kind = RecordKind::Invalid;
        return true;
    }
    source.skip(info.header[2] - trailerBytes);

    std::uint64_t left = trailerBytes;  // bytes of the trailer not yet consumed
    while (left >= 4) {
        std::uint32_t tag = 0;
        if (!readWord(source, tag)) return true;
        left -= 4;
        const std::uint64_t length = 4 * std::uint64_t{tag & 0xFFFF};
        const std::uint16_t type = static_cast<std::uint16_t>(tag >> 16);
        if (length > left) break;  // a tag that overruns the trailer ends the tags
        if (type == TAG_VERSION && length >= 8) {
            if (!readWord(source, info.version) || !readWord(source, info.build)) return true;
            source.skip(length - 8);
        } else if (type == TAG_NAME) {
            // Keeps one byte for the terminator; the rest of a long name is skipped so the next
            // tag is read from its start.
            const std::size_t keep = static_cast<std::size_t>(std::min<std::uint64_t>(length, kRecordNameBytes - 1));
            const std::size_t got = source.read(info.name, keep);
            info.name[got] = '\0';
            if (got != keep) return true;
            source.skip(length - keep);
        } else {
            source.skip(length);
        }
        left -= length;
    }
    // After an overrunning tag this still reaches the record's end: in a 12-byte trailer whose
    // first tag claims 20 bytes, the remaining 8 are skipped.
    source.skip(left);
    return true;
}

bool readRecordHeader(std::FILE* file, RecordInfo& info) {
    FileRecordSource source(file);
    return readRecordHeader(source, info);
}

}  // namespace kolv::image
