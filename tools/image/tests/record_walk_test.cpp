// Tests of the walk over a whole wbin file: where and why it stops, the same over a stream and
// over memory, and module names longer than the record reader keeps.
#include "tools/image/record_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

namespace kolv::image {
namespace {

// Builds small wbin files in memory and checks which whole records a walk returns, and where and
// with what message it stops. Helpers make a module record or an image block, and the tests join
// these and damage the result. walkBoth sends the same bytes through a memory source and a stream
// and compares the outcomes. The name tests then use the stream again after the walk, because a
// record keeps only the start of a long name.
void putWord(std::string& bytes, std::uint32_t word) {
    std::uint8_t b[4];
    storeBe32(b, word);
    bytes.append(reinterpret_cast<const char*>(b), 4);
}

// A module record with two payload words and a trailer of TAG_VERSION and TAG_NAME.
std::string moduleRecord(std::uint16_t id, const std::string& name) {
    // For "eq" this is 5: three words for the version, one for the name tag and one for the name.
    // With two payload words the length is 28 and the record 40 bytes.
    const std::uint32_t trailer = trailerWordCount(name.size(), false, false);
    ModuleHeader h;
    h.moduleId = id;
    h.trailerWords = static_cast<std::uint8_t>(trailer);
    h.length = 4 * (2 + trailer);
    std::string b;
    for (std::uint32_t w : h.words()) putWord(b, w);
    putWord(b, 0x11111111);
    putWord(b, 0x22222222);
    putWord(b, tagWord(TAG_VERSION, 2));
    putWord(b, 0x00010002);
    putWord(b, 3);
    putWord(b, tagWord(TAG_NAME, static_cast<std::uint16_t>(nameWordCount(name.size()))));
    return b + nameTagBytes(name);
}

// The size counts the data only, so the block takes 12 bytes more: 20 for 8 bytes of data.
std::string imageBlock(std::uint32_t dataBytes) {
    ImageBlockHeader h;
    h.size = dataBytes;
    const auto header = h.encode();
    return std::string(header.begin(), header.end()) + std::string(dataBytes, '\x5a');
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// The walk over memory and over a stream of the same bytes must agree.
Walk walkBoth(std::string bytes) {
    MemoryRecordSource memory({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    const Walk fromMemory = walkRecords(memory, bytes.size());
    // POSIX lets fmemopen refuse a buffer of size zero, so empty input is walked over memory only.
    if (bytes.empty()) return fromMemory;
    // fmemopen takes a non-const buffer, which is why bytes is passed by value. The buffer must
    // outlive the stream.
    std::unique_ptr<std::FILE, FileCloser> stream(::fmemopen(bytes.data(), bytes.size(), "rb"));
    const Walk fromStream = walkRecords(stream.get());
    EXPECT_EQ(fromStream.records.size(), fromMemory.records.size());
    EXPECT_EQ(fromStream.error.has_value(), fromMemory.error.has_value());
    if (fromStream.error && fromMemory.error) {
        EXPECT_EQ(fromStream.error->position, fromMemory.error->position);
        EXPECT_EQ(fromStream.error->detail, fromMemory.error->detail);
    }
    return fromMemory;
}

TEST(RecordWalkTest, StopsAtTheFirstRecordThatIsNotWhole) {
    const std::string good = imageBlock(8) + moduleRecord(0x1234, "eq");
    std::string shortTrailer = moduleRecord(0x4321, "x");
    // Byte 11 is the lowest byte of the big-endian length word. It drops from 28 to 4, while the
    // trailer of five words needs 20.
    shortTrailer[11] = 4;  // a length of one word, below its trailer
    // good is 20 + 40 = 60 bytes, so each damaged case must stop at 60 with both whole records
    // kept. In the last one 15 more bytes make 75, the 0x4b of its message.
    struct Case {
        std::string bytes;
        std::size_t records;
        // Empty when the walk reaches the end of the file exactly after a whole record, or when
        // the file has no bytes.
        std::optional<std::uint64_t> errorAt;
        std::string detail;
    } cases[] = {
        {"", 0, std::nullopt, ""},
        {good, 2, std::nullopt, ""},
        {good + "TEV", 2, good.size(), "the file ends inside a record header"},
        {good + std::string(12, '\0'), 2, good.size(), "no record starts here"},
        {good + shortTrailer, 2, good.size(), "module record length 0x4 is shorter than its trailer of 5 words"},
        {good + imageBlock(8).substr(0, 15), 2, good.size(),
         "the record of 0x14 bytes runs past the end of the file (0x4b bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.detail);
        const Walk walk = walkBoth(c.bytes);
        EXPECT_EQ(walk.records.size(), c.records);
        // A fatal check, because the lines below dereference both optionals.
        ASSERT_EQ(walk.error.has_value(), c.errorAt.has_value());
        if (!walk.error) continue;
        EXPECT_EQ(walk.error->position, *c.errorAt);
        EXPECT_EQ(walk.error->detail, c.detail);
    }
    const Walk walk = walkBoth(good);
    // The module starts after the image block of 12 + 8 bytes.
    EXPECT_EQ(walk.records[1].position, 20u);
    EXPECT_EQ(walk.records[1].moduleId(), 0x1234);
    EXPECT_EQ(walk.records[1].version, 0x00010002u);
    EXPECT_EQ(walk.records[1].nameText(), "eq");
}

TEST(RecordWalkTest, LongNamesAreReadAgainFromTheTrailer) {
    // 300 characters take 76 words and give a trailer of 80, which still fits the header's
    // one-byte count.
    const std::string name(300, 'n');
    std::string bytes = imageBlock(4) + moduleRecord(7, name);
    std::unique_ptr<std::FILE, FileCloser> stream(::fmemopen(bytes.data(), bytes.size(), "rb"));
    const Walk walk = walkRecords(stream.get());
    ASSERT_EQ(walk.records.size(), 2u);
    // One byte of the record's buffer is kept for the terminating zero.
    EXPECT_EQ(walk.records[1].nameText().size(), kRecordNameBytes - 1);
    // The rest of the name comes from the stream, so it must still be open after the walk.
    EXPECT_EQ(fullModuleName(stream.get(), walk.records[1]), name);
    // An image block has no trailer, so there is no name to find.
    EXPECT_EQ(fullModuleName(stream.get(), walk.records[0]), "");
}

TEST(RecordWalkTest, TheLastNameTagCountsAsForTheRecordReader) {
    // Two TAG_NAMEs of 200 characters: the reader keeps the start of the second.
    const std::string first(200, 'a'), second(200, 'b');
    std::string bytes = moduleRecord(9, first);
    // The name tag ends the record: one tag word and 51 name words, 208 bytes in all.
    const std::string tag = bytes.substr(bytes.size() - 4 * (1 + nameWordCount(first.size())));
    std::string secondTag = tag;
    // Skips the four tag bytes and leaves the last four bytes zero, so the second name stays
    // terminated.
    std::fill(secondTag.begin() + 4, secondTag.begin() + 4 + 200, 'b');
    bytes += secondTag;
    // The trailer grows from 55 to 107 words. Without this the reader would look for the trailer
    // in the wrong place.
    bytes[6] = static_cast<char>(bytes[6] + tag.size() / 4);  // trailer words
    // The length has to be set after the second tag is appended: 448 bytes less the 12 of the
    // header give 436.
    storeBe32(reinterpret_cast<std::uint8_t*>(bytes.data()) + 8,
              static_cast<std::uint32_t>(bytes.size() - kRecordHeaderBytes));
    std::unique_ptr<std::FILE, FileCloser> stream(::fmemopen(bytes.data(), bytes.size(), "rb"));
    const Walk walk = walkRecords(stream.get());
    ASSERT_EQ(walk.records.size(), 1u);
    EXPECT_EQ(walk.records[0].nameText(), second.substr(0, kRecordNameBytes - 1));
    // Both ways of reading must pick the same tag, or the full name would not begin with the short
    // one.
    EXPECT_EQ(fullModuleName(stream.get(), walk.records[0]), second);
}

}  // namespace
}  // namespace kolv::image
