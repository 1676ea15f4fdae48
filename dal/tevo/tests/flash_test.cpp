// The flash access item against the simulated processor: erases on the virtual clock, reads that
// give one file at every firmware build, the wbin, wlnk and listing programming with their
// verification, and the flash files kept private and locked.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "flash_fixture.h"
#include "kolv/error_codes.h"
#include "tools/image/crc16.h"

namespace tevo_test {
namespace {

using fakehost::FakeItem;

// Turns what the host and the simulated flash recorded into values a test can compare, and builds
// the word files and byte images to program. The fixture's SetUp leaves the build at 2400, so a
// test that never calls useBuild runs there. The flash log keeps growing within a test, so tests
// compare its size or slice it instead of expecting it to start empty.
class FlashTest : public FlashFixture {
protected:
    // The host calls' value texts and percentages.
    std::vector<std::pair<std::string, int>> progressCalls() const {
        // A host call counts as progress when its code lies between 0 and 100; other calls are
        // dropped. A call without a value text gives an empty string, so it still keeps its place
        // in the order.
        std::vector<std::pair<std::string, int>> calls;
        for (const fakehost::HostCall& c : host_.hostCalls())
            if (c.code >= 0 && c.code <= 100) calls.emplace_back(c.text3.value_or(""), c.code);
        return calls;
    }
    std::vector<std::string> flashLog() const { return processor_.flash().log(); }
    // Cancels at the first progress call only: the answer is taken back at the next transfer.
    void cancelFirstProgressOnly() {
        // The answer 1 stands until the next transfer, where the hook sets it back to 0 and
        // returns nullopt so that the transfer itself goes on. The hook stays installed
        // afterwards, so the caller has to drop it with clearFaults.
        host_.setProgressAnswer(1);
        host_.addFault([this](const fakehost::Transfer&) -> std::optional<std::int16_t> {
            host_.setProgressAnswer(0);
            return std::nullopt;
        });
    }
    std::string wlnkOf(const std::vector<std::uint32_t>& words) const {
        std::string text = "! words\n";
        // Eight hex digits, the newline and the terminator take 10 of the 16 bytes.
        char line[16];
        for (std::uint32_t w : words) {
            std::snprintf(line, sizeof line, "%08x\n", w);
            text += line;
        }
        return text;
    }
    // Highest byte first: 0x5445564F becomes 54 45 56 4f, the same "TEVO" that imageBytes puts at
    // the front of an image.
    static std::vector<std::uint8_t> bytesOfWords(const std::vector<std::uint32_t>& words) {
        std::vector<std::uint8_t> bytes;
        for (std::uint32_t w : words)
            for (int k = 3; k >= 0; --k) bytes.push_back(static_cast<std::uint8_t>(w >> (8 * k)));
        return bytes;
    }
};

// Side 1 selects the chip erase. Two busy status reads cost 2000 ms on the virtual clock, one
// second a round, which is also what the last message reports.
TEST_F(FlashTest, ChipEraseOnTheVirtualClock) {
    FakeItem item;
    bind(item, tevo::TYPE_FLASH_ACCESS, path("unused"), 0, 0, 0, 1);
    processor_.flash().setEraseBusyReads(2);
    const std::uint64_t start = clock_.nowMs();
    EXPECT_EQ(flash(item), 0) << item.text();
    EXPECT_EQ(flashLog(), (std::vector<std::string>{"write enable", "erase chip"}));
    const auto calls = progressCalls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls.front(), (std::pair<std::string, int>{"0 sec of max. 128 sec", 0}));
    EXPECT_EQ(calls.back(), (std::pair<std::string, int>{"Flash erased in 2 sec!", 100}));
    EXPECT_EQ(clock_.nowMs() - start, 2000u);

    // Without a host callback the erase runs without progress.
    FakeItem quiet;
    // This record is never bound through the session and direct sets no host callback, so the
    // function has none to report to.
    quiet.to(0x80);
    EXPECT_EQ(
        direct(quiet, [&](auto read, auto write) { return tevo::eraseFlashChip(read, write, quiet.record(), 0); }), 0);
    EXPECT_EQ(flashLog().back(), "erase chip");

    // An erase that never ends is a failure after 128 rounds, not a success.
    processor_.flash().setEraseBusyReads(1000000);
    EXPECT_EQ(flash(item), kolv::ERR_DAL);
    EXPECT_EQ(item.text(), "Flash erase timed out");
}

// Calls the sector erase directly with a sector number. Sectors are 0x10000 bytes apart, so number
// 3 must show up in the log as 0x030000.
TEST_F(FlashTest, SectorEraseCancelsAndFailures) {
    FakeItem item;
    bind(item, tevo::TYPE_FLASH_ACCESS, path("unused"));
    // Thirty busy reads keep the erase waiting past round 25, whose message is checked below.
    processor_.flash().setEraseBusyReads(30);
    auto sector = [&](int n) {
        return direct(item,
                      [&](auto read, auto write) { return tevo::eraseFlashSector(read, write, item.record(), n); });
    };
    host_.clearRecords();
    // Progress goes through the record's hostCallback, which direct does not fill in, so the test
    // sets it to have messages to look at.
    item.record()->hostCallback = fakehost::FakeDalHost::hostCallback();
    EXPECT_EQ(sector(3), 0);
    EXPECT_EQ(flashLog().back(), "erase sector 0x030000");
    const auto calls = progressCalls();
    // One message comes ahead of the rounds, so round t is found at index t + 1: round 25 is
    // calls[26] and, at a tenth of a second a round, reads 2.5 sec. The size is asserted first so
    // that the index is valid.
    ASSERT_GT(calls.size(), 27u);
    EXPECT_EQ(calls[0].first, "0.0 sec of max. 8.0 sec");
    EXPECT_EQ(calls[26].first, "2.5 sec of max. 8.0 sec");  // the round t = 25

    // A cancel at the first message lets the erase run and then reports it.
    processor_.flash().setEraseBusyReads(0);
    cancelFirstProgressOnly();
    EXPECT_EQ(sector(1), kolv::ERR_DAL_CANCELLED);
    EXPECT_EQ(item.text(), "Flash Erase Cancelled by User");
    EXPECT_EQ(flashLog().back(), "erase sector 0x010000");
    host_.clearFaults();

    // A failed status read is the result.
    host_.addFault([](const fakehost::Transfer& t) -> std::optional<std::int16_t> {
        // Only reads fail, so the commands that start the erase still go out and the status poll
        // is what breaks. The code 77 has to come back unchanged, not turned into ERR_DAL.
        if (t.read) return 77;
        return std::nullopt;
    });
    EXPECT_EQ(sector(2), 77);
}

TEST_F(FlashTest, ReadGivesOneFileAtEveryBuild) {
    std::vector<std::uint8_t> bytes(16);
    for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<std::uint8_t>(0xA0 + k);
    processor_.flash().setBytes(0x100, bytes);
    // The expected file is the same for each build, whichever way the library reads the flash
    // there.
    for (std::uint16_t build : {800, 1000, 2000, 2400}) {
        SCOPED_TRACE(build);
        useBuild(build);
        FakeItem item;
        item.to(0x80);
        const std::string file = path("part.txt");
        EXPECT_EQ(direct(item,
                         [&](auto read, auto write) {
                             // The length is rounded up to groups of eight bytes: 12 becomes 16,
                             // so the expected text covers the whole 16-byte pattern.
                             return tevo::readFlashToFile(read, write, item.record(), file, false, 0x100, 12);
                         }),
                  0);
        // Twelve bytes read as two groups: four lines, the last covering 12 to 15.
        EXPECT_EQ(readText(file), flashLines(bytes, 0x100));

        // The item's Read action: fromField bytes from address 0 into the item's file.
        FakeItem reader;
        // With side 2 the from field is a byte count, not an address: 0x110 is 272 bytes, the 256
        // erased ones below the pattern and the 16 of the pattern itself.
        bind(reader, tevo::TYPE_FLASH_ACCESS, path("whole.txt"), 0x110, 0, 0, 2);
        EXPECT_EQ(flash(reader), 0) << reader.text();
        std::vector<std::uint8_t> expected(0x110, 0xFF);
        std::copy(bytes.begin(), bytes.end(), expected.begin() + 0x100);
        EXPECT_EQ(readText(path("whole.txt")), flashLines(expected));
    }
    // A failed read leaves the old file and nothing beside it.
    writeFile("whole.txt", "old\n");
    host_.addFault([](const fakehost::Transfer& t) -> std::optional<std::int16_t> {
        // Fails only reads with zeros in the second and third sub-address bytes; a read such as
        // [13 ff fc] still passes.
        if (t.read && t.subAddress[1] == 0x00 && t.subAddress[2] == 0x00) return 55;
        return std::nullopt;
    });
    FakeItem reader;
    bind(reader, tevo::TYPE_FLASH_ACCESS, path("whole.txt"), 0x20, 0, 0, 2);
    EXPECT_EQ(flash(reader), 55);
    EXPECT_EQ(readText(path("whole.txt")), "old\n");
    // Counts names that merely begin with whole.txt, so a temporary file left next to the target
    // with a suffix would make this 2.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
        if (entry.path().filename().string().rfind("whole.txt", 0) == 0) ++files;
    EXPECT_EQ(files, 1);
}

TEST_F(FlashTest, WbinOfTwentyBytesInModesOneAndTwo) {
    const std::vector<std::uint8_t> image = imageBytes(20);
    const std::string file = writeBytes("small.wbin", image);
    // The image is filled with 0xFF up to a multiple of eight, 20 to 24 bytes, in both the flash
    // and the written file. The CRC below is still taken over the 20 bytes of the image alone.
    std::vector<std::uint8_t> padded = image;
    padded.insert(padded.end(), 4, 0xFF);
    const std::uint16_t crc = kolv::image::crc16(image);
    char crcLine[32];
    std::snprintf(crcLine, sizeof crcLine, "crc: 0x%04x\n", crc);

    FakeItem item;
    bind(item, tevo::TYPE_FLASH_ACCESS, file, 0, 1);
    host_.clearRecords();
    EXPECT_EQ(flash(item), 0) << item.text();
    // One write of the page header and 24 data bytes, then the page status.
    EXPECT_EQ(portWriteSizes(), std::vector<std::size_t>{36});
    const std::vector<std::string> texts = host_.transferTexts();
    // Matched by prefix, since the text of a read goes on after the sub-address.
    EXPECT_NE(std::find_if(texts.begin(), texts.end(),
                           [](const std::string& t) { return t.rfind("R 40 [13 ff fc]", 0) == 0; }),
              texts.end());
    EXPECT_EQ(readText(flashFile("flashWR.tmp")), flashLines(padded) + crcLine);
    EXPECT_EQ(flashBytes(0, 24), padded);
    EXPECT_EQ(processor_.crcRuns(), 1u);

    // Mode 2 erases and writes nothing, yet makes the file and the check: the flash differs.
    processor_.flash().setBytes(0, std::vector<std::uint8_t>(24, 0xFF));
    const std::size_t logSize = flashLog().size();
    FakeItem verify;
    bind(verify, tevo::TYPE_FLASH_ACCESS, file, 0, 2);
    // Clears the 36-byte write of the mode 1 run, which would otherwise still be counted by
    // portWriteSizes below.
    host_.clearRecords();
    EXPECT_EQ(flash(verify), kolv::ERR_DAL);
    EXPECT_EQ(verify.text().rfind("CRC Check Error: File=0x", 0), 0u) << verify.text();
    EXPECT_EQ(flashLog().size(), logSize);
    EXPECT_TRUE(portWriteSizes().empty());
    EXPECT_EQ(readText(flashFile("flashWR.tmp")), flashLines(padded) + crcLine);

    // Below 1702 the patch goes out even in mode 2, and the read-back finds the difference.
    useBuild(1000);
    EXPECT_EQ(flash(verify), kolv::ERR_DAL);
    EXPECT_EQ(processor_.patches(), 1u);
    EXPECT_EQ(verify.text(), "FLASH Verification failed on page 1 of 0");
}

// The image covers 0x10000 to 0x2869F, since 65536 + 100000 is 165536 or 0x286A0. That touches two
// sectors, and both must be erased, each after its own write enable, before the first page of 256
// bytes is programmed.
TEST_F(FlashTest, WbinAtAHigherAddressErasesTheSectorsItTouches) {
    const std::vector<std::uint8_t> image = imageBytes(100000);
    FakeItem item;
    bind(item, tevo::TYPE_FLASH_ACCESS, writeBytes("big.wbin", image), 0x10000, 1);
    EXPECT_EQ(flash(item), 0) << item.text();
    const std::vector<std::string> log = flashLog();
    ASSERT_GE(log.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 5),
              (std::vector<std::string>{"write enable", "erase sector 0x010000", "write enable",
                                        "erase sector 0x020000", "program 0x010000 256"}));
    EXPECT_EQ(flashBytes(0x10000, image.size()), image);

    // A start inside a page is refused before anything is erased.
    FakeItem odd;
    // 0x10080 lies 128 bytes into a 256-byte page. The unchanged log size below shows that the
    // check comes before the erase.
    bind(odd, tevo::TYPE_FLASH_ACCESS, path("big.wbin"), 0x10080, 1);
    const std::size_t logSize = flashLog().size();
    EXPECT_EQ(flash(odd), kolv::ERR_DAL);
    EXPECT_EQ(odd.text(), "Flash address 0x10080 is not a page start");
    EXPECT_EQ(flashLog().size(), logSize);
}

TEST_F(FlashTest, WbinProgressPatchAndCrcPolls) {
    const std::string file = writeBytes("half.wbin", imageBytes(2048));
    // Returns the percentage of the first message at 1024 bytes, or -1 if there is none, which
    // matches no case.
    auto percentAtHalf = [this] {
        for (const auto& [value, percent] : progressCalls())
            if (value == "1024 of ~2048") return percent;
        return -1;
    };
    struct Case {
        std::uint16_t build;
        int half;
        bool patch;
    };
    // At 2000 and 1000 programming takes the first 50 percent and the read-back the rest, so half
    // of the 2048 bytes shows 25. At 2400 the same point shows 47. Of these builds only 1000 is
    // below 1702 and gets the patch.
    for (const Case c : {Case{2400, 47, false}, Case{2000, 25, false}, Case{1000, 25, true}}) {
        SCOPED_TRACE(c.build);
        useBuild(c.build);
        host_.clearRecords();
        // The processor's patch counter runs on across the cases, so each case compares the
        // difference.
        const unsigned patches = processor_.patches();
        FakeItem item;
        bind(item, tevo::TYPE_FLASH_ACCESS, file, 0, 1);
        EXPECT_EQ(flash(item), 0) << item.text();
        EXPECT_EQ(percentAtHalf(), c.half);
        EXPECT_EQ(processor_.patches() - patches, c.patch ? 1u : 0u);
        if (c.build <= 2346) {
            EXPECT_EQ(progressCalls().back().second, 100);  // the read-back goes on to 100
        }
    }
    // Without a host callback no patch is sent.
    useBuild(1000);
    FakeItem quiet;
    quiet.name(file).to(0x80).extra1(1);
    const unsigned patches = processor_.patches();
    EXPECT_EQ(direct(quiet, [&](auto read, auto write) { return tevo::programFlashWbin(read, write, quiet.record()); }),
              0)
        << quiet.text();
    EXPECT_EQ(processor_.patches(), patches);

    // A CRC engine that never shows ready is still read after 100 polls.
    useBuild(2400);
    // 1000 is far above the 100 polls the library makes, so ready is never seen. The 10000 ms
    // checked below are 100 polls of 100 ms, spent on the virtual clock. The result is still 0
    // because the CRC read afterwards matches.
    processor_.setCrcReadyPolls(1000);
    FakeItem item;
    bind(item, tevo::TYPE_FLASH_ACCESS, file, 0, 1);
    const std::uint64_t start = clock_.nowMs();
    EXPECT_EQ(flash(item), 0) << item.text();
    EXPECT_GE(clock_.nowMs() - start, 10000u);
}

// The first program command carries at most seven words, 28 bytes, and the rest follows at 0x1c.
// Nine words are 36 bytes: 28 at address 0 and 8 at 0x1c. Seven words need no second command.
TEST_F(FlashTest, WlnkPageProgramsOfSevenEightAndNineWords) {
    struct Case {
        int words;
        std::vector<std::string> programs;
        const char* lastControl;
    };
    const Case cases[] = {
        {7, {"program 0x000000 28"}, "W 40 [12] 80 40 00 00"},
        {8, {"program 0x000000 28", "program 0x00001c 4"}, "W 40 [12] 80 10 00 00"},
        {9, {"program 0x000000 28", "program 0x00001c 8"}, "W 40 [12] 80 18 00 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        std::vector<std::uint32_t> words = {0x5445564F};
        for (int k = 1; k < c.words; ++k) words.push_back(0x01020304u * static_cast<std::uint32_t>(k));
        FakeItem item;
        bind(item, tevo::TYPE_FLASH_ACCESS, writeFile("w.wlnk", wlnkOf(words)), 0, 1);
        // The log still holds the earlier cases, so only entries from this index on are looked at,
        // and of those only the program commands.
        const std::size_t before = flashLog().size();
        host_.clearRecords();
        EXPECT_EQ(flash(item), 0) << item.text();
        std::vector<std::string> programs;
        for (std::size_t k = before; k < flashLog().size(); ++k)
            if (flashLog()[k].rfind("program", 0) == 0) programs.push_back(flashLog()[k]);
        EXPECT_EQ(programs, c.programs);
        const std::vector<std::string> texts = host_.transferTexts();
        EXPECT_NE(std::find(texts.begin(), texts.end(), c.lastControl), texts.end());
        EXPECT_EQ(flashBytes(0, words.size() * 4), bytesOfWords(words));
        // Unlike the file of a wbin at this build, this one ends without a crc line.
        EXPECT_EQ(readText(flashFile("flashWR.tmp")), flashLines(bytesOfWords(words)));
    }
}

TEST_F(FlashTest, ListingProgramsContiguouslyThroughByteCommands) {
    // The @ addresses do not place the data: the groups go to the flash one after another from
    // address 0 in file order. The line marked @000100 lands at 0, @000000 at 4 and @000040 at 8.
    // Comments and the empty line add no bytes.
    const std::string listing =
        "// header\n@000100 54 45 56 4f // magic\n@000000 00 00 00 00\n\n@000040 01 02 03 04 // data\n";
    FakeItem item;
    bind(item, tevo::TYPE_FLASH_ACCESS, writeFile("l.veri", listing), 0, 1);
    EXPECT_EQ(flash(item), 0) << item.text();
    const std::vector<std::uint8_t> bytes = {0x54, 0x45, 0x56, 0x4f, 0, 0, 0, 0, 1, 2, 3, 4};
    EXPECT_EQ(flashBytes(0, bytes.size()), bytes);
    EXPECT_EQ(readText(flashFile("flashWR.tmp")), flashLines(bytes));
}

TEST_F(FlashTest, ProgramThenReadGivesTheSameFileAtEveryBuild) {
    std::vector<std::uint64_t> words;
    // Ninety different words; even the largest multiple fits in 64 bits, so none wraps round.
    for (std::uint64_t k = 0; k < 90; ++k) words.push_back(0x0123456789abcdefULL * (k + 1));
    const std::string base = link("img", words);
    // The wbin supplies the expected bytes and their number for all three kinds, so the wlnk and
    // the listing must leave the same flash contents as the wbin.
    const std::string wbin = readText(base + ".wbin");
    const std::vector<std::uint8_t> bytes(wbin.begin(), wbin.end());
    for (const char* kind : {".wbin", ".wlnk", ".veri"}) {
        for (std::uint16_t build : {800, 1000, 2000, 2400}) {
            SCOPED_TRACE(std::string(kind) + " at " + std::to_string(build));
            useBuild(build);
            // Overwrites the result of the previous round. Without this a run that programmed
            // nothing would still read back the right bytes.
            processor_.flash().setBytes(0, std::vector<std::uint8_t>(0x1000, 0x00));
            FakeItem program;
            bind(program, tevo::TYPE_FLASH_ACCESS, base + kind, 0, 1);
            ASSERT_EQ(flash(program), 0) << program.text();
            FakeItem reader;
            bind(reader, tevo::TYPE_FLASH_ACCESS, path("back.txt"), static_cast<std::uint32_t>(bytes.size()), 0, 0, 2);
            ASSERT_EQ(flash(reader), 0) << reader.text();
            EXPECT_EQ(readText(path("back.txt")), flashLines(bytes));
        }
    }
}

TEST_F(FlashTest, VerificationFindsADifference) {
    const std::vector<std::uint8_t> image = imageBytes(512);
    std::vector<std::uint32_t> words;
    // Packs the image highest byte first, so the wlnk describes the same 512 bytes as the wbin.
    for (std::size_t k = 0; k < image.size(); k += 4)
        words.push_back(
            static_cast<std::uint32_t>(image[k] << 24 | image[k + 1] << 16 | image[k + 2] << 8 | image[k + 3]));
    struct Case {
        std::string file;
        std::uint16_t build;
        const char* text;
    };
    // The 512 bytes are two pages of 256. The wbin read-back names the failing page, while the
    // wlnk check reports only that it failed.
    const Case cases[] = {
        {writeBytes("v.wbin", image), 2000, "FLASH Verification failed on page 1 of 2"},
        {writeFile("v.wlnk", wlnkOf(words)), 2400, "FLASH Verification failed!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        useBuild(c.build);
        // The flash changes under the read-back's first address command.
        host_.clearFaults();
        // The hook captures this local by reference, and it lives for one loop round only. The
        // clearFaults above must therefore drop the previous round's hook before another transfer
        // runs.
        bool changed = false;
        host_.addFault([this, &changed](const fakehost::Transfer& t) -> std::optional<std::int16_t> {
            if (!changed && !t.read && t.data.size() == 4 && t.data[0] == 0xFF && t.data[1] == 0xF1) {
                // Byte 4 of the image is 4 * 7 = 28, or 0x1c, so writing 0x00 there makes a real
                // difference in the first page. Programming is over by then, so only the read-back
                // can notice.
                processor_.flash().setBytes(4, {0x00});
                changed = true;
            }
            return std::nullopt;
        });
        FakeItem item;
        bind(item, tevo::TYPE_FLASH_ACCESS, c.file, 0, 1);
        EXPECT_EQ(flash(item), kolv::ERR_DAL);
        EXPECT_EQ(item.text(), c.text);
    }
}

// Sets the build in the processor only, not through useBuild, so the library's own global does not
// get the zero from here. The error shows that the build is read from the device before any of the
// three actions starts.
TEST_F(FlashTest, BuildZeroRunsNoAction) {
    processor_.setFirmwareBuild(0);
    for (std::int16_t side : {0, 1, 2}) {
        FakeItem item;
        bind(item, tevo::TYPE_FLASH_ACCESS, writeBytes("x.wbin", imageBytes(16)), 16, 1, 0, side);
        EXPECT_EQ(flash(item), kolv::ERR_DAL);
        EXPECT_EQ(item.text(), "Error Reaing FW Version! fw_build_low = 0");
    }
    EXPECT_TRUE(flashLog().empty());
    // The file keeps its 16 bytes, so the read action, side 2, has not overwritten it either.
    EXPECT_EQ(readText(path("x.wbin")).size(), 16u);
}

TEST_F(FlashTest, FlashFilesArePrivateFreshAndLocked) {
    const std::string file = writeBytes("s.wbin", imageBytes(16));
    FakeItem item;
    bind(item, tevo::TYPE_FLASH_ACCESS, file, 0, 1);
    EXPECT_EQ(flash(item), 0) << item.text();
    // A link planted where the written file goes is replaced, not followed.
    const std::string victim = writeFile("victim.txt", "keep\n");
    // The first run left a file here, and create_symlink fails on an existing name.
    std::filesystem::remove(flashFile("flashWR.tmp"));
    std::filesystem::create_symlink(victim, flashFile("flashWR.tmp"));
    EXPECT_EQ(flash(item), 0) << item.text();
    EXPECT_EQ(readText(victim), "keep\n");
    EXPECT_FALSE(std::filesystem::is_symlink(flashFile("flashWR.tmp")));
    // The mask leaves only the permission bits, which must give the owner everything and nobody
    // else anything.
    EXPECT_EQ((std::filesystem::status(path("cache") + "/kolvane/tmp").permissions() & std::filesystem::perms::all),
              std::filesystem::perms::owner_all);

    // While another run holds the lock, programming is refused.
    const int lock = ::open(flashFile("flash.lock").c_str(), O_RDWR);
    // Opened without O_CREAT, so this succeeds only because the runs above left the lock file in
    // place.
    ASSERT_GE(lock, 0);
    // An flock lock belongs to the open file, not to the process, so this second open in the same
    // process can stand in for another run.
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    EXPECT_EQ(flash(item), kolv::ERR_DAL);
    EXPECT_EQ(item.text(), "Flash files in use by another run");
    ::close(lock);
    // Closing the only descriptor released the lock, so the same item works again without being
    // bound anew.
    EXPECT_EQ(flash(item), 0) << item.text();
}

}  // namespace
}  // namespace tevo_test
