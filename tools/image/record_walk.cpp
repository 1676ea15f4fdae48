// Walking and checking the records of a wbin file.
#include "tools/image/record_walk.h"

#include <sys/stat.h>

#include <cinttypes>
#include <cstring>

namespace kolv::image {
namespace {

// Both values travel as 64-bit integers, so fmt must hold exactly two PRIx64 or PRIu64
// conversions; text beyond 159 characters is cut.
std::string format(const char* fmt, std::uint64_t a, std::uint64_t b) {
    char text[160];
    std::snprintf(text, sizeof text, fmt, a, b);
    return text;
}

// Why a record that read as invalid is not one.
std::string invalidDetail(const RecordInfo& info) {
    // A module mark on an invalid record means the reader refused its trailer: a length of 8 with
    // 5 trailer words (20 bytes) ends up in the second message.
    if ((info.header[0] >> 16) != kModuleMark) return "no record starts here";
    return format("module record length 0x%" PRIx64 " is shorter than its trailer of %" PRIu64 " words", info.header[2],
                  (info.header[1] >> 8) & 0xFF);
}

}  // namespace

std::uint64_t fileSize(std::FILE* file) {
    struct stat st {};
    const int fd = fileno(file);
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return static_cast<std::uint64_t>(st.st_size);
    // A stream without a descriptor of a regular file (one in memory): its end tells the size.
    const off_t here = ftello(file);
    // A stream that cannot seek yields 0, the same result as an empty one.
    if (here < 0 || fseeko(file, 0, SEEK_END) != 0) return 0;
    const off_t end = ftello(file);
    // The position is put back before end is examined, so a failed ftello does not leave the
    // stream at its end.
    fseeko(file, here, SEEK_SET);
    return end < 0 ? 0 : static_cast<std::uint64_t>(end);
}

Walk walkRecords(RecordSource& source, std::uint64_t size) {
    Walk walk;
    std::uint64_t position = source.position();
    while (position < size) {
        RecordInfo info;
        if (!readRecordHeader(source, info)) {
            walk.error = WalkError{position, "the file ends inside a record header"};
            break;
        }
        if (info.kind == RecordKind::Invalid) {
            walk.error = WalkError{position, invalidDetail(info)};
            break;
        }
        // The sum is 64-bit, so a length near 0xFFFFFFFF cannot wrap past this check. A record at
        // 0x100 with length 0x20 ends at 0x100 + 0xC + 0x20 = 0x12C and fails when size is 0x120.
        if (info.position + info.recordBytes() > size) {
            walk.error = WalkError{position, format("the record of 0x%" PRIx64 " bytes runs past the end "
                                                    "of the file (0x%" PRIx64 " bytes)",
                                                    info.recordBytes(), size)};
            break;
        }
        position = info.position + info.recordBytes();
        // The reader must stop exactly at the computed end; otherwise the next header would be
        // taken from the wrong place. The record is kept only after this check.
        if (source.position() != position) {
            walk.error = WalkError{info.position, "the record cannot be read"};
            break;
        }
        walk.records.push_back(info);
    }
    return walk;
}

Walk walkRecords(std::FILE* file) {
    std::rewind(file);
    FileRecordSource source(file);
    return walkRecords(source, fileSize(file));
}

void printWalkError(const WalkError& error, const std::string& fileName) {
    std::printf("ERROR in WBIN FILE at position 0x%" PRIx64 "\n", error.position);
    std::printf("%s: %s\n", fileName.c_str(), error.detail.c_str());
}

// Moves the file position when it has to reread the trailer; info.position must be an offset in
// this same file.
std::string fullModuleName(std::FILE* file, const RecordInfo& info) {
    std::string name(info.nameText());
    // A name of exactly 127 characters may be whole or cut, so only shorter ones are returned
    // without rereading.
    if (name.size() < kRecordNameBytes - 1) return name;
    const std::uint64_t trailerBytes = 4 * std::uint64_t{(info.header[1] >> 8) & 0xFF};
    // The trailer is the tail of the record: position 0x40, length 0x100 and 6 trailer words give
    // an end of 0x14C and a start of 0x134.
    std::uint64_t at = info.position + info.recordBytes() - trailerBytes;
    const std::uint64_t end = info.position + info.recordBytes();
    // The record reader keeps the last TAG_NAME of the trailer; so does this.
    std::string full = name;
    while (at + 4 <= end) {
        std::uint8_t word[4];
        if (fseeko(file, static_cast<off_t>(at), SEEK_SET) != 0 || std::fread(word, 1, 4, file) != 4) break;
        const std::uint32_t tag = loadBe32(word);
        const std::uint64_t length = 4 * std::uint64_t{tag & 0xFFFF};
        at += 4;
        // A tag that claims more words than the trailer has left ends the search, and the name
        // found so far is returned.
        if (at + length > end) break;
        if ((tag >> 16) == TAG_NAME) {
            std::string bytes(length, '\0');
            if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) break;
            // Assigning from c_str() stops at the first zero byte, which drops the padding.
            full = bytes.c_str();
        }
        // The words of other tags are never read; the seek at the top of the loop passes over
        // them.
        at += length;
    }
    return full;
}

}  // namespace kolv::image
