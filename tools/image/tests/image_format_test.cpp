// Tests of the record encodings, CRC-16/XMODEM and the record reader.
#include "tools/image/image_format.h"
#include "tools/image/crc16.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace kolv::image {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds module records and image blocks byte by byte and checks that the encoders, the CRC and
// the record reader agree with fixed expected values. The encoding tests compare whole words or
// byte arrays and mostly decode them again. The reader tests join records in one buffer or
// temporary file and call readRecordHeader again and again on the same source. Each call must
// leave the source at the start of the next record, since the next call continues from there. One
// RecordInfo is reused across calls, so values left from an earlier record would show.
void putWord(Bytes& b, std::uint32_t w) {
    std::uint8_t p[4];
    storeBe32(p, w);
    b.insert(b.end(), p, p + 4);
}

// A module record with a two-word payload and the trailer of the module header tool.
Bytes moduleRecord(std::uint16_t id, std::string_view name, bool withVersion, std::uint32_t version = 0,
                   std::uint32_t build = 0) {
    // The name takes one word more than its full groups of four characters, so "abcd" needs 2
    // words and an empty name 1.
    const std::uint32_t nameWords = nameWordCount(name.size());
    // One word is the TAG_NAME tag itself; a version adds its tag, the version and the build.
    // "abcd" with a version gives 2 + 1 + 3 = 6 words.
    const std::uint32_t trailer = nameWords + 1 + (withVersion ? 3 : 0);
    ModuleHeader h;
    h.moduleType = 1;
    h.procId = 2;
    h.moduleId = id;
    h.trailerWords = static_cast<std::uint8_t>(trailer);
    // The length counts what follows the 12-byte header: 8 payload bytes and the trailer. With 6
    // trailer words it is 32, and the whole record is 44 bytes.
    h.length = 8 + 4 * trailer;
    Bytes b;
    for (std::uint32_t w : h.words()) putWord(b, w);
    putWord(b, 0x11111111);
    putWord(b, 0x22222222);
    if (withVersion) {
        putWord(b, tagWord(TAG_VERSION, 2));
        putWord(b, version);
        putWord(b, build);
    }
    putWord(b, tagWord(TAG_NAME, static_cast<std::uint16_t>(nameWords)));
    const std::string nameBytes = nameTagBytes(name);
    b.insert(b.end(), nameBytes.begin(), nameBytes.end());
    return b;
}

TEST(Crc16, CheckValueAndWordFeed) {
    const std::string check = "123456789";
    // 0x31C3 is the published check value of CRC-16/XMODEM for these nine digits. An empty input
    // then has to give the start value, 0.
    EXPECT_EQ(crc16({reinterpret_cast<const std::uint8_t*>(check.data()), check.size()}), 0x31C3);
    EXPECT_EQ(crc16({}), 0);
    // A word goes in most significant byte first, and the CRC runs on across calls.
    const std::uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
    // The first four bytes go in as one word and the fifth continues from that result, so the
    // value must equal one pass over all five.
    const std::uint16_t byWord = crc16Update(crc16UpdateWord(0, 0x12345678), {bytes + 4, 1});
    EXPECT_EQ(byWord, crc16(bytes));
}

TEST(ImageFormat, HeadersEncodeBigEndian) {
    const auto block = ImageBlockHeader{0, 2, 1, 24}.encode();
    // Four magic bytes come first; speed and destination are single bytes at offsets 6 and 7, and
    // the size is a big-endian word at offset 8.
    EXPECT_EQ(Bytes(block.begin(), block.end()), (Bytes{0x54, 0x45, 0x56, 0x4F, 0, 0, 2, 1, 0, 0, 0, 24}));
    const ImageBlockHeader back = ImageBlockHeader::decode(block.data());
    EXPECT_EQ(back.speed, 2);
    EXPECT_EQ(back.destination, 1);
    EXPECT_EQ(back.size, 24u);

    const auto start = StartHeader{kStartScrambled, 0xA1B2C3D4, 0x80}.encode();
    EXPECT_EQ(Bytes(start.begin(), start.end()), (Bytes{0xFF, 0xF9, 0, 0, 0xA1, 0xB2, 0xC3, 0xD4, 0, 0, 0, 0x80}));

    ModuleHeader m;
    m.moduleType = 2;
    m.procId = 1;
    m.moduleId = 0x1234;
    m.trailerWords = 7;
    m.configFormat = 1;
    m.segmentCount = 8;
    m.length = 64;
    // In the second word, 0x1234 is the module id, 0x07 the trailer words, and 0x18 holds
    // configuration format 1 in the upper four bits and segment count 8 in the lower four.
    EXPECT_EQ(m.words(), (std::array<std::uint32_t, 3>{0xFFF40201, 0x12340718, 64}));
    const ModuleHeader mb = ModuleHeader::fromWords(m.words());
    EXPECT_EQ(mb.words(), m.words());

    EXPECT_EQ((RelocationEntry{R_WOKT_PTR_HI16, 0x04000010, 0x20000000}.words()),
              (std::array<std::uint32_t, 3>{0xFFEA0005, 0x04000010, 0x20000000}));
}

TEST(ImageFormat, TrailerSizes) {
    // Empty name: one zero word; four characters take a second word for the terminator.
    EXPECT_EQ(trailerWordCount(0, false, false), 5u);
    EXPECT_EQ(nameWordCount(4), 2u);
    // The length 8 is given explicitly because a string built from the bare literal would end at
    // the first zero byte and lose the padding.
    EXPECT_EQ(nameTagBytes("abcd"), std::string("abcd\0\0\0\0", 8));
    EXPECT_EQ(nameTagBytes(""), std::string(4, '\0'));
    // Four words are fixed: TAG_VERSION with its two words, and the TAG_NAME tag. Three characters
    // and their terminator fill one word, and each flag that is set adds a tag with one word.
    EXPECT_EQ(trailerWordCount(3, true, true), 4u + 1 + 2 + 2);
}

TEST(ImageFormat, SegmentWords) {
    SegmentWord s;
    // The size has the low 24 bits to itself; everything else shares the top byte.
    s.size = 0x123456;
    s.flagA = true;
    s.flagB = true;
    s.location = MEM_ORVALINK_SDRAM_CACHED;  // 7: bits 0-1 at 26-27, bit 2 at 30
    s.segmentType = SEG_FLASH_TEXT;
    // All the fields together give 0x7F123456. The location is split around the segment type, so
    // its value 7 sets bits 26, 27 and 30.
    EXPECT_EQ(s.encode(), 0x123456u | 1u << 24 | 1u << 25 | 3u << 26 | 3u << 28 | 1u << 30);
    const SegmentWord d = SegmentWord::decode(s.encode());
    EXPECT_EQ(d.encode(), s.encode());
    EXPECT_EQ(d.location, 7);
    // Only the low 24 bits may change: 0x7F123456 becomes 0x7F000018.
    EXPECT_EQ(withSegmentSize(s.encode(), 0x18), (s.encode() & 0xFF000000u) | 0x18);

    std::uint32_t dyn = kDynamicSegmentDefault;
    dyn = withDynamicField(dyn, 2, 1);
    dyn = withDynamicField(dyn, 3, 1);
    EXPECT_EQ(dyn, 0x00001110u);
    // The test sets fields 2 and 3 only, so the 1 in field 1 comes from the default and has to
    // survive both changes.
    EXPECT_EQ(dynamicField(dyn, 1), 1);
}

TEST(ImageFormat, FlashCodeWrapper) {
    // The target address shows in the first two words only. Between the two targets tested here
    // each of them gains 0x10, while the last two words stay fixed.
    EXPECT_EQ(flashCodeWrapper(0x20000000),
              (std::array<std::uint32_t, 4>{0x20801648, 0x20001600, 0xB0001020, 0xBCC00000}));
    // Bit 18 of the target moves to bit 10 before the shift; bit 2 stays in word 1.
    EXPECT_EQ(flashCodeWrapper(0x20040004),
              (std::array<std::uint32_t, 4>{0x20801658, 0x20001610, 0xB0001020, 0xBCC00000}));
}

TEST(RecordReader, WalksBlocksAndModules) {
    Bytes file;
    // An object block of three words (size 24) at speed 2: skipped whole, no trailer read.
    for (std::uint8_t b : ImageBlockHeader{0, 2, 0, 24}.encode()) file.push_back(b);
    // Six words make up the 24 bytes the header announces. Their value is no valid record header,
    // so a reader that stopped inside the block would report Invalid.
    for (int i = 0; i < 6; ++i) putWord(file, 0xFFFFFFFF);
    const std::size_t modulePos = file.size();
    const Bytes m1 = moduleRecord(0x1234, "abcd", true, 0x00010002, 0xC0000003);
    file.insert(file.end(), m1.begin(), m1.end());
    const Bytes m2 = moduleRecord(0x0042, "", false);
    file.insert(file.end(), m2.begin(), m2.end());
    putWord(file, 0xDEADBEEF);  // an invalid record header
    putWord(file, 0);
    putWord(file, 0);
    putWord(file, 0x5445);  // a header cut short

    // A base of 0x1000 shows that positions include the offset given to the source and don't just
    // index the buffer.
    MemoryRecordSource src(file, 0x1000);
    RecordInfo info;
    ASSERT_TRUE(readRecordHeader(src, info));
    EXPECT_EQ(info.kind, RecordKind::ImageBlock);
    EXPECT_EQ(info.position, 0x1000u);
    // 36 is the 12-byte header plus 24 bytes of data.
    EXPECT_EQ(src.position(), 0x1000u + 36);

    ASSERT_TRUE(readRecordHeader(src, info));
    EXPECT_EQ(info.kind, RecordKind::Module);
    EXPECT_EQ(info.position, 0x1000u + modulePos);
    EXPECT_EQ(info.moduleId(), 0x1234);
    EXPECT_EQ(info.procId(), 2);
    EXPECT_EQ(info.version, 0x00010002u);
    EXPECT_EQ(info.build, 0xC0000003u);
    EXPECT_EQ(info.nameText(), "abcd");
    EXPECT_EQ(info.recordBytes(), m1.size());
    EXPECT_EQ(src.position(), info.position + m1.size());

    ASSERT_TRUE(readRecordHeader(src, info));
    EXPECT_EQ(info.moduleId(), 0x42);
    // This record has no TAG_VERSION, and info still holds the first module's values before the
    // call, so the reader must clear them.
    EXPECT_EQ(info.version, 0u);
    EXPECT_EQ(info.build, 0u);
    EXPECT_EQ(info.nameText(), "");

    ASSERT_TRUE(readRecordHeader(src, info));
    EXPECT_EQ(info.kind, RecordKind::Invalid);
    // The invalid header used up its 12 bytes, which leaves four, too few for another header.
    // Invalid is thus a record result, while false means the input has ended.
    EXPECT_FALSE(readRecordHeader(src, info));
}

TEST(RecordReader, OnlyTheFirstTwoMagicBytesCount) {
    // The size word is zero, so these 12 bytes are a complete record.
    Bytes file = {0x54, 0x45, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0};
    RecordInfo info;
    MemoryRecordSource src(file);
    ASSERT_TRUE(readRecordHeader(src, info));
    EXPECT_EQ(info.kind, RecordKind::ImageBlock);
}

TEST(RecordReader, BadTrailersAreContained) {
    // Trailer longer than the record: invalid, not a wild skip backwards.
    Bytes bad;
    putWord(bad, 0xFFF40100);
    // Five trailer words need 20 bytes, so taking them from the length of 8 would give a negative
    // payload size.
    putWord(bad, 0x00010500);  // five trailer words
    putWord(bad, 8);           // but only eight bytes follow
    putWord(bad, 0);
    putWord(bad, 0);
    RecordInfo info;
    MemoryRecordSource src(bad);
    ASSERT_TRUE(readRecordHeader(src, info));
    EXPECT_EQ(info.kind, RecordKind::Invalid);

    // A name of 200 characters is cut to 127; the reader still ends after the record.
    const std::string longName(200, 'n');
    Bytes longRec = moduleRecord(7, longName, false);
    // A word after the record makes the end position meaningful: the reader must stop before it
    // and not merely at the end of the data.
    putWord(longRec, 0x12345678);
    MemoryRecordSource src2(longRec);
    ASSERT_TRUE(readRecordHeader(src2, info));
    EXPECT_EQ(info.nameText(), std::string(127, 'n'));
    EXPECT_EQ(src2.position(), longRec.size() - 4);

    // A tag whose length runs past the trailer ends the tag walk at the record's end.
    Bytes overrun;
    putWord(overrun, 0xFFF40100);
    putWord(overrun, 0x00010200);  // two trailer words
    putWord(overrun, 8);
    // The tag claims nine words while one is left in the trailer. That word holds "ABC", yet the
    // name must stay empty.
    putWord(overrun, tagWord(TAG_NAME, 9));
    putWord(overrun, 0x41424300);
    putWord(overrun, 0x5445564F);
    MemoryRecordSource src3(overrun);
    ASSERT_TRUE(readRecordHeader(src3, info));
    EXPECT_EQ(info.kind, RecordKind::Module);
    EXPECT_EQ(info.nameText(), "");
    // 12 header bytes and 8 trailer bytes make 20, so the word after the record stays unread.
    EXPECT_EQ(src3.position(), 20u);
}

TEST(RecordReader, ReadsFromAFile) {
    const Bytes m = moduleRecord(0x3FFF, "mod", true, 0x01020304, 5);
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::fwrite(m.data(), 1, m.size(), f);
    std::fwrite(m.data(), 1, m.size(), f);
    // Besides going back to the start, this is the repositioning C requires between writing to a
    // stream and reading from it.
    std::rewind(f);
    RecordInfo info;
    int modules = 0;
    while (readRecordHeader(f, info)) {
        ASSERT_EQ(info.kind, RecordKind::Module);
        // Positions are counted from the start of the file: 0 for the first copy and 40, the size
        // of one record, for the second.
        EXPECT_EQ(info.position, modules * m.size());
        EXPECT_EQ(info.nameText(), "mod");
        ++modules;
    }
    EXPECT_EQ(modules, 2);
    std::fclose(f);
}

}  // namespace
}  // namespace kolv::image
