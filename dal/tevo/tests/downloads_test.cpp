// The download item: kind detection, the wbin and wlnk streams in both chunk sizes reaching the
// simulated processor, the two status pairs, failed writes and cancels, the listing sent block by
// block, and bad files refused before anything is sent.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "flash_fixture.h"
#include "kolv/error_codes.h"

namespace tevo_test {
namespace {

using fakehost::FakeItem;

class DownloadTest : public FlashFixture {};

TEST_F(DownloadTest, KindDetection) {
    const std::string tevoLater = std::string("abcd") + "TEVO" + "rest";
    struct Case {
        const char* name;
        std::string content;
        int kind;
    };
    const Case cases[] = {
        {"wbin.bin", "TEVO\x01\x02\x03\x04\n5445564f\n", tevo::KIND_WBIN},
        {"later.bin", tevoLater, tevo::KIND_WBIN},
        {"unaligned.bin", "xTEVOabc", tevo::KIND_NONE},
        {"listing.veri", "// header\n@000000 54 45 56 4f // magic\n", tevo::KIND_LISTING},
        {"image.wlnk", "! comment\n5445564f\n00000001\n", tevo::KIND_WLNK},
        {"slash.wlnk", "/5445564f\n", tevo::KIND_NONE},
        {"upper.wlnk", "5445564F\n", tevo::KIND_NONE},
        {"empty.wlnk", "", tevo::KIND_NONE},
        {"both.txt", "5445564f\n@0 54 45 56 4f\n", tevo::KIND_WLNK},
    };
    for (const Case& c : cases) {
        FakeItem item;
        item.name(writeFile(c.name, c.content));
        EXPECT_EQ(tevo::detectDownloadKind(item.record()), c.kind) << c.name;
    }
    FakeItem missing;
    missing.name(path("missing.wbin"));
    EXPECT_EQ(tevo::detectDownloadKind(missing.record()), tevo::KIND_NONE);
}

TEST_F(DownloadTest, WbinAndWlnkStreamsReachTheProcessorInChunks) {
    const std::string base =
        link("img", {0x0123456789abcdefULL, 0xfedcba9876543210ULL, 0x1111111122222222ULL, 0x3333333344444444ULL,
                     0x5555555566666666ULL, 0x7777777788888888ULL, 0x99999999aaaaaaaaULL, 0xbbbbbbbbccccccccULL,
                     0xddddddddeeeeeeeeULL, 0x0f0f0f0ff0f0f0f0ULL, 0x1212121234343434ULL, 0x5656565678787878ULL,
                     0x9a9a9a9abcbcbcbcULL, 0xdededededfdfdfdfULL, 0x0101010102020202ULL, 0x0303030304040404ULL,
                     0x0505050506060606ULL, 0x0707070708080808ULL, 0x0909090910101010ULL, 0x1111111112121212ULL,
                     0x1313131314141414ULL, 0x1515151516161616ULL, 0x1717171718181818ULL, 0x1919191920202020ULL,
                     0x2121212122222222ULL, 0x2323232324242424ULL, 0x2525252526262626ULL, 0x2727272728282828ULL,
                     0x2929292930303030ULL, 0x3131313132323232ULL});
    const std::string wbin = readText(base + ".wbin");
    ASSERT_EQ(wbin.size(), 12u + 12u + 30u * 8u);
    struct Case {
        const char* file;
        std::uint32_t options;
        std::vector<std::size_t> writes;
    };
    // The prefix and 57 words, then the rest; or the prefix with a word, then single words.
    const std::vector<std::size_t> wholeChunks = {236, 8 + wbin.size() - 236};
    std::vector<std::size_t> words(wbin.size() / 4 - 1, 4);
    words.insert(words.begin(), 12);
    const Case cases[] = {
        {".wbin", 0, wholeChunks},
        {".wlnk", 0, wholeChunks},
        {".wbin", tevo::OPT_FOUR_BYTE_CHUNKS, words},
        {".wlnk", tevo::OPT_FOUR_BYTE_CHUNKS, words},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.options ? " in words" : ""));
        host_.clearRecords();
        FakeItem item;
        bind(item, tevo::TYPE_DOWNLOAD, base + c.file, 0, 0, c.options);
        ASSERT_EQ(download(item), 0) << item.text();
        EXPECT_EQ(processor_.lastDownload(), std::vector<std::uint8_t>(wbin.begin(), wbin.end()));
        // The plain block's first word is loaded at its program address.
        EXPECT_EQ(processor_.downloadedWord(0x200), 0x89abcdefu);
        std::vector<std::size_t> sizes;
        std::vector<std::string> reads;
        for (const fakehost::Transfer& t : host_.transfers()) {
            if (t.read) reads.push_back(t.text());
            else if (t.subAddress == std::vector<std::uint8_t>{0x12})
                sizes.push_back(t.data.size());
        }
        EXPECT_EQ(sizes, c.writes);
        ASSERT_GE(reads.size(), 2u);
        EXPECT_EQ(reads[reads.size() - 2], "R 40 [13 00 00] 00 01");
        EXPECT_EQ(reads.back(), "R 40 [15 00 ff] 00 00");
        ASSERT_FALSE(host_.hostCalls().empty());
        EXPECT_EQ(host_.hostCalls().front().text2, "Bytes written:");
    }
}

TEST_F(DownloadTest, StatusPairsReportCrcErrors) {
    const std::string file = writeBytes("img.wbin", imageBytes(64));
    struct Case {
        int forced;
        const char* secondRead;  // null: no second pair
    };
    const Case cases[] = {{1, nullptr}, {2, "R 40 [15 00 ff] de ad"}};
    for (const Case& c : cases) {
        host_.clearRecords();
        processor_.setForcedCrcError(c.forced);
        FakeItem item;
        bind(item, tevo::TYPE_DOWNLOAD, file);
        EXPECT_EQ(download(item), kolv::ERR_DAL);
        EXPECT_EQ(item.text(), "Download CRC Error!");
        const std::vector<std::string> texts = host_.transferTexts();
        EXPECT_EQ(texts.back(), c.secondRead ? c.secondRead : "R 40 [13 00 00] de ad");
    }
    // An image whose stream the processor cannot walk is a CRC error too.
    processor_.setForcedCrcError(0);
    std::vector<std::uint8_t> broken = imageBytes(64);
    broken[11] = 0x40;  // a block size past the end
    FakeItem item;
    bind(item, tevo::TYPE_DOWNLOAD, writeBytes("broken.wbin", broken));
    EXPECT_EQ(download(item), kolv::ERR_DAL);
    EXPECT_EQ(item.text(), "Download CRC Error!");
}

TEST_F(DownloadTest, FailedWritesAreReported) {
    const std::string file = writeBytes("img.wbin", imageBytes(400));  // two chunks: 236 and 172 bytes
    auto failChunk = [this](std::size_t size) {
        host_.clearFaults();
        host_.addFault([size](const fakehost::Transfer& t) -> std::optional<std::int16_t> {
            if (!t.read && t.data.size() == size) return 1234;
            return std::nullopt;
        });
    };
    FakeItem item;
    bind(item, tevo::TYPE_DOWNLOAD, file);
    // The last write fails: its code is the result, not the status read's success.
    failChunk(172);
    EXPECT_EQ(download(item), 1234);
    // A write inside the file fails: the rest is not sent.
    host_.clearRecords();
    failChunk(236);
    EXPECT_EQ(download(item), kolv::ERR_DAL);
    EXPECT_EQ(item.text(), "Error while reading file !!");
    EXPECT_EQ(portWriteSizes(), std::vector<std::size_t>{236});
    // With the option to ignore errors the download answers 0 and keeps its message.
    FakeItem ignoring;
    bind(ignoring, tevo::TYPE_DOWNLOAD, file, 0, 0, tevo::OPT_IGNORE_ERRORS);
    EXPECT_EQ(download(ignoring), 0);
    EXPECT_EQ(ignoring.text(), "Error while reading file !!");
}

TEST_F(DownloadTest, CancelsEndTheDownloadWithTheirText) {
    link("img", {0x0123456789abcdefULL, 0xfedcba9876543210ULL});
    struct Case {
        const char* file;
        const char* text;
    };
    const Case cases[] = {{"img.wbin", "Download wbin file cancelled by User"},
                          {"img.wlnk", "Download wlnk file cancelled by User"},
                          {"img.veri", "Download Cancelled by User"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        host_.clearRecords();
        host_.setProgressAnswer(1);
        FakeItem item;
        bind(item, tevo::TYPE_DOWNLOAD, path(c.file));
        EXPECT_EQ(download(item), kolv::ERR_DAL_CANCELLED);
        EXPECT_EQ(item.text(), c.text);
        // The prefix left in the buffer still goes out, ahead of the status read.
        const std::vector<std::size_t> sent = portWriteSizes();
        EXPECT_TRUE(sent.empty() || sent == std::vector<std::size_t>{8});
        host_.setProgressAnswer(0);
    }
}

TEST_F(DownloadTest, ListingGoesBlockByBlock) {
    const std::string base = link("img", {0x0123456789abcdefULL, 0xfedcba9876543210ULL, 0x1111111122222222ULL});
    for (std::uint32_t options : {0u, tevo::OPT_FOUR_BYTE_CHUNKS}) {
        host_.clearRecords();
        FakeItem item;
        bind(item, tevo::TYPE_DOWNLOAD, base + ".veri", 0, 0, options);
        ASSERT_EQ(download(item), 0) << item.text();
        // The flash block's data after its header, to port 0x12, then its status at 0x13 0xff 0xfe.
        std::string data;
        std::vector<std::string> texts = host_.transferTexts();
        std::vector<std::string> ofBlock;
        for (const std::string& t : texts)
            if (t.rfind("W 40 [12]", 0) == 0 || t.rfind("R 40 [13 ff fe]", 0) == 0) ofBlock.push_back(t);
        ASSERT_FALSE(ofBlock.empty());
        EXPECT_EQ(ofBlock.back(), "R 40 [13 ff fe] 00 00");
        if (options == 0)
            EXPECT_EQ(
                ofBlock.front(),
                "W 40 [12] ff fe 00 00 00 00 00 00 00 00 02 00 89 ab cd ef 01 23 45 67 76 54 32 10 fe dc ba 98 22 22 "
                "22 22 11 11 11 11");
        else
            EXPECT_EQ(ofBlock.size(), 10u);  // nine words and the status read
    }
    // A forced CRC error of a plain block is only seen at the end, where its check value is 0.
    processor_.setForcedCrcError(1);
    FakeItem item;
    bind(item, tevo::TYPE_DOWNLOAD, base + ".veri");
    EXPECT_EQ(download(item), 0) << item.text();
}

// What the item names is checked before anything goes out: a relative name is found beside the
// item's document whatever the current folder, a missing file says so, and device 0 (the
// interfaces' control address, where every transfer fails without a trace) is refused.
TEST_F(DownloadTest, TheItemsFileAndDeviceAreCheckedFirst) {
    std::filesystem::create_directories(path("doc"));
    const std::string wbin = readText(link("img", {0x0123456789abcdefULL, 0xfedcba9876543210ULL}) + ".wbin");
    writeFile("doc/image.wbin", wbin);
    const std::vector<std::uint8_t> image(wbin.begin(), wbin.end());
    struct Case {
        const char* name;
        std::uint32_t device;
        std::int16_t code;
        std::string text;
    };
    std::filesystem::create_directories(path("doc/folder.wbin"));
    ASSERT_EQ(::mkfifo(path("doc/pipe.wbin").c_str(), 0600), 0);
    writeFile("doc/notes.txt", "no image here\n");
    const Case cases[] = {
        {"image.wbin", 0x80, 0, ""},
        {"gone.wbin", 0x80, kolv::ERR_DAL, "File not found: " + path("doc/gone.wbin")},
        {"folder.wbin", 0x80, kolv::ERR_DAL, "Folder, not a file: " + path("doc/folder.wbin")},
        {"pipe.wbin", 0x80, kolv::ERR_DAL, "Not a regular file: " + path("doc/pipe.wbin")},
        {"/dev/zero", 0x80, kolv::ERR_DAL, "Not a regular file: /dev/zero"},
        {"notes.txt", 0x80, kolv::ERR_DAL, "Not a valid TEVO Download File!"},
        {"image.wbin", 0x80120000, kolv::ERR_DAL, "No device: set Device to the processor's write address"},
        {"image.wbin", 0, kolv::ERR_DAL, "No device: set Device to the processor's write address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + std::string(" to ") + std::to_string(c.device));
        host_.clearRecords();
        for (std::int16_t type : {tevo::TYPE_DOWNLOAD, tevo::TYPE_FLASH_ACCESS}) {
            FakeItem item;
            item.document(path("doc") + "/", "images.kolv");
            bind(item, type, c.name);
            item.to(c.device, "");
            if (type == tevo::TYPE_FLASH_ACCESS && c.code == 0) continue;  // programming: the flash tests
            EXPECT_EQ(session_.write(type, item), c.code) << item.text();
            EXPECT_EQ(item.text(), c.text);
        }
        if (c.code != 0) {
            // Not even the firmware build is asked for.
            EXPECT_TRUE(host_.transfers().empty()) << host_.transferTexts().front();
        } else {
            EXPECT_EQ(processor_.lastDownload(), image);
        }
    }
    // A missing file with a path too long for the item's text: its own name.
    FakeItem item;
    bind(item, tevo::TYPE_DOWNLOAD, path(std::string(60, 'd') + "/gone.wbin"));
    EXPECT_EQ(download(item), kolv::ERR_DAL);
    EXPECT_EQ(item.text(), "File not found: gone.wbin");
}

// The progress window names the image by the path it was read from, whatever its length, without
// the ".." of a name relative to the document, and its bar ends at the whole image.
TEST_F(DownloadTest, TheProgressNamesTheImageAndEndsAtItsSize) {
    std::vector<std::uint64_t> words(300, 0x0123456789abcdefULL);
    const std::string base = link("img", words);
    const std::string deep = path(std::string(40, 'd'));
    std::filesystem::create_directories(deep + "/doc");
    std::filesystem::create_directories(deep + "/images");
    for (const char* extension : {".wbin", ".wlnk"})
        std::filesystem::copy_file(base + extension, deep + "/images/image" + extension);
    const long size = static_cast<long>(std::filesystem::file_size(base + ".wbin"));
    ASSERT_GT(size, 1024);
    const struct {
        const char* name;
        std::int32_t from;
        std::string title, last;
    } cases[] = {
        {"../images/image.wbin", 0, "Downloading " + deep + "/images/image.wbin",
         std::to_string(size) + " of ~" + std::to_string(size)},
        {"../images/image.wbin", 80, "Downloading " + deep + "/images/image.wbin",
         std::to_string(size - 80) + " of ~" + std::to_string(size)},
        {"../images/image.wlnk", 0, "Downloading " + deep + "/images/image.wlnk...", std::to_string(size)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " from " + std::to_string(c.from));
        host_.clearRecords();
        FakeItem item;
        item.document(deep + "/doc/", "images.kolv");
        bind(item, tevo::TYPE_DOWNLOAD, c.name, c.from);
        ASSERT_EQ(download(item), 0) << item.text();
        const std::vector<fakehost::HostCall>& calls = host_.hostCalls();
        ASSERT_FALSE(calls.empty());
        for (const fakehost::HostCall& call : calls) EXPECT_EQ(call.text1, c.title);
        EXPECT_EQ(calls.back().text3, c.last);
        EXPECT_EQ(calls.back().code, 100);
    }
}

TEST_F(DownloadTest, BadFilesAreRefusedBeforeAnythingIsSent) {
    std::string bigBlock = "@000000 54 45 56 4f\n@000004 00 00 00 00\n@000008 00 01 a0 10\n@00000c 00 00 00 00\n";
    for (int k = 0; k < 26628; ++k) bigBlock += "@000010 01 02 03 04\n";
    struct Case {
        const char* name;
        std::string content;
        const char* text;
    };
    const Case cases[] = {
        {"odd.wbin", "TEVO\x01\x02\x03\x04\x05", "odd.wbin: 9 bytes, not whole words"},
        {"bad.wlnk", "5445564f\n0000000x\n", "Bad wlnk line 2 in bad.wlnk"},
        {"short.wlnk", "5445564f\n1234\n", "Bad wlnk line 2 in short.wlnk"},
        {"few.veri", "@000000 54 45 56 4f\n@000004 00 00 00 // three\n", "Bad listing line 2 in few.veri"},
        {"hex.veri", "@000000 54 45 56 4f\n@000004 00 0g 00 00\n", "Bad listing line 2 in hex.veri"},
        {"big.veri", bigBlock, "Block over 106496 bytes at line 26628 in big.veri"},
        {"text.txt", "nothing here\n", "Not a valid TEVO Download File!"},
        {"empty.wbin", "", "Not a valid TEVO Download File!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host_.clearRecords();
        FakeItem item;
        bind(item, tevo::TYPE_DOWNLOAD, writeFile(c.name, c.content));
        EXPECT_EQ(download(item), kolv::ERR_DAL);
        EXPECT_EQ(item.text().rfind(c.text, 0), 0u) << item.text();
        EXPECT_TRUE(portWriteSizes().empty());
        EXPECT_EQ(processor_.downloads(), 0u);
        EXPECT_TRUE(processor_.blockWrites().empty());
    }
    // A path over 255 characters is refused, not cut to a file that may exist.
    const std::string longName = std::string(250, 'a') + ".wbin";
    writeBytes(longName.substr(0, 255 - path("").size()), imageBytes(16));
    FakeItem item;
    bind(item, tevo::TYPE_DOWNLOAD, path(longName));
    EXPECT_EQ(tevo::detectDownloadKind(item.record()), tevo::KIND_NONE);
    EXPECT_EQ(direct(item, [&](auto read, auto write) { return tevo::downloadWbin(read, write, item.record()); }),
              kolv::ERR_DAL);
    EXPECT_EQ(item.text(), "File name over 255 characters");
}

}  // namespace
}  // namespace tevo_test
