// The simulated processor answers the host interface: selects, register accesses of every width,
// memory words, instance commands with their status, ports and program memory words, jumps, the
// firmware build, the SPI engine with its flash, and the transfers it refuses.
#include "testing/tevo_sim/tevo_processor.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using tevosim::TevoProcessor;

// One command word to port 0x12.
bool word(TevoProcessor& p, std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3) {
    const std::array<std::uint8_t, 5> bytes = {0x12, b0, b1, b2, b3};
    return p.write(0x40, bytes);
}

// One two-byte read at data port 0x13 with the two selector bytes.
std::uint16_t readAt(TevoProcessor& p, std::uint8_t s1, std::uint8_t s2) {
    const std::array<std::uint8_t, 3> sub = {0x13, s1, s2};
    std::array<std::uint8_t, 2> out{};
    EXPECT_TRUE(p.read(0x40, sub, out));
    return static_cast<std::uint16_t>(out[0] << 8 | out[1]);
}

bool word32(TevoProcessor& p, std::uint32_t w) {
    return word(p, static_cast<std::uint8_t>(w >> 24), static_cast<std::uint8_t>(w >> 16),
                static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w));
}

std::uint32_t read32(TevoProcessor& p, std::uint8_t s1, std::uint8_t s2) {
    const std::uint32_t high = readAt(p, s1, s2);
    return high << 16 | readAt(p, 0, 0);
}

// A port's pair as the host sends it: the first word first from build 855.
void portWords(TevoProcessor& p, std::uint8_t port, std::uint32_t first, std::uint32_t second) {
    word32(p, 0xFFFB0000 | port);
    const bool newer = p.firmwareBuild() >= 855;
    word32(p, newer ? first : second);
    word32(p, newer ? second : first);
}

void spiControl(TevoProcessor& p, std::uint32_t value) {
    for (std::uint32_t w : {0xFFF60000u, 0x88u, value}) word32(p, w);
}

// One flash command through the engine: its bytes shifted out, then count bytes shifted in, which
// come back as the two words of port 0x31 in the order of reading.
std::pair<std::uint32_t, std::uint32_t> spiTransfer(TevoProcessor& p, std::uint32_t command, int out, int in) {
    spiControl(p, 0);
    portWords(p, 0x31, 0, command);
    spiControl(p, 0x80000000 | static_cast<std::uint32_t>(out) << 17);
    if (in > 0) spiControl(p, 0x80010000 | static_cast<std::uint32_t>(in) << 17);
    spiControl(p, 0);
    readAt(p, 0xFF, 0xFB);
    const std::uint32_t first = read32(p, 0x00, 0x31);
    return {first, read32(p, 0x00, 0x31)};
}

std::uint16_t status(TevoProcessor& p) {
    word(p, 0xFE, 0x00, 0x11, 0x01);
    return readAt(p, 0x00, 0x18);
}

TEST(TevoProcessorTest, RegistersOfEveryWidthReachTheSelectedInstance) {
    TevoProcessor p;
    p.addModule({0x0212});
    ASSERT_TRUE(word(p, 0xFF, 0xEC, 0x00, 0x00));
    word(p, 0x00, 0x02, 0x12, 0x01);
    word(p, 0x00, 0x00, 0x00, 0x10);
    EXPECT_EQ(status(p), 0x0001);
    EXPECT_EQ(p.instances(), (std::vector<tevosim::InstanceInfo>{{0x0212, 1, 0x10}}));

    word(p, 0xFE, 0x02, 0x12, 0x01);
    word(p, 0x00, 0x34, 0x12, 0x34);
    EXPECT_EQ(readAt(p, 0x00, 0x34), 0x1234);
    // Masked: the value is shifted into the mask; the masked read gives the field back.
    word(p, 0x60, 0x34, 0x00, 0x00);
    word(p, 0x00, 0xF0, 0x00, 0x05);
    EXPECT_EQ(p.reg(0x0212, 1, 0x34), 0x1254);
    readAt(p, 0x60, 0x34);
    EXPECT_EQ(readAt(p, 0x00, 0xF0), 0x0005);
    // 32 bits: high half first, the low half follows in "0, 0".
    word(p, 0x20, 0x40, 0x12, 0x34);
    word(p, 0x00, 0x00, 0x56, 0x78);
    EXPECT_EQ(readAt(p, 0x20, 0x40), 0x1234);
    EXPECT_EQ(readAt(p, 0x00, 0x00), 0x5678);
    // ... kept with the low half at the parameter's address, the high half above it.
    EXPECT_EQ(p.reg(0x0212, 1, 0x40), 0x5678);
    EXPECT_EQ(p.reg(0x0212, 1, 0x42), 0x1234);
    // One byte: an odd address is the high byte.
    word(p, 0x40, 0x35, 0x00, 0xAB);
    EXPECT_EQ(p.reg(0x0212, 1, 0x34), 0xAB54);
    EXPECT_EQ(readAt(p, 0x40, 0x35), 0x00AB);
    // The selected module, then its instance.
    EXPECT_EQ(readAt(p, 0xFE, 0x00), 0x0212);
    EXPECT_EQ(readAt(p, 0x00, 0x00), 0x0001);
    EXPECT_TRUE(p.strayWrites().empty());

    // A write to an instance that does not exist reaches no module.
    word(p, 0xFE, 0x02, 0x12, 0x09);
    word(p, 0x00, 0x34, 0x00, 0x01);
    EXPECT_EQ(p.strayWrites(), (std::vector<tevosim::RegisterWrite>{{0x0212, 9, 0x34, 0x0001}}));
}

TEST(TevoProcessorTest, MemoryWordsAndTheFirmwareBuild) {
    TevoProcessor p;
    word(p, 0xFF, 0xFF, 0x02, 0x0C);
    word(p, 0x00, 0x0C, 0x12, 0x34);
    word(p, 0x00, 0x00, 0x56, 0x78);
    EXPECT_EQ(p.memoryWord(0x000C020C), 0x12345678u);
    word(p, 0xFF, 0xFF, 0x02, 0x0C);
    EXPECT_EQ(readAt(p, 0x00, 0x0C), 0x1234);
    EXPECT_EQ(readAt(p, 0x00, 0x0C), 0x5678);

    p.setFirmwareBuild(1754);
    word(p, 0xFF, 0xFF, 0x02, 0x0C);
    EXPECT_EQ(readAt(p, 0x00, 0x0C), 0x0000);
    readAt(p, 0x00, 0x0C);
    word(p, 0xFE, 0x00, 0x01, 0x01);
    EXPECT_EQ(readAt(p, 0x00, 0x0C), 1754);
}

TEST(TevoProcessorTest, InstanceCommandsReportBusyThenTheirErrorBits) {
    TevoProcessor p;
    p.addModule({0x0212, 2, 0, 0});
    p.setReadyDelay(2);
    word(p, 0xFF, 0xEB, 0x00, 0x00);
    word(p, 0x00, 0x02, 0x12, 0x01);
    EXPECT_EQ(status(p), 0x0000);
    EXPECT_EQ(status(p), 0x0000);
    EXPECT_EQ(status(p), 0x0101);
    EXPECT_EQ(p.statusReads(), 3u);

    p.setReadyDelay(0);
    for (std::uint8_t instance : {1, 2, 3}) {
        word(p, 0xFF, 0xEC, 0x00, 0x00);
        word(p, 0x00, 0x02, 0x12, instance);
        word(p, 0x00, 0x00, 0x00, 0x00);
    }
    EXPECT_EQ(status(p), 0x0101);  // instance 3 is beyond the module's two
    word(p, 0xFF, 0xEC, 0x00, 0x00);
    word(p, 0x00, 0x09, 0x99, 0x01);
    word(p, 0x00, 0x00, 0x00, 0x00);
    EXPECT_EQ(status(p), 0x0201);
    EXPECT_EQ(p.instances().size(), 2u);
    word(p, 0xFF, 0xEB, 0x00, 0x00);
    word(p, 0x00, 0xFF, 0xFF, 0x00);
    EXPECT_EQ(status(p), 0x0001);
    EXPECT_TRUE(p.instances().empty());
}

TEST(TevoProcessorTest, RefusesOtherDevicesAndMalformedTransfers) {
    TevoProcessor p;
    const std::array<std::uint8_t, 5> bytes = {0x12, 0x00, 0x34, 0x00, 0x01};
    EXPECT_FALSE(p.write(0x41, bytes));
    EXPECT_FALSE(p.write(0x40, std::span(bytes).first(3)));
    EXPECT_TRUE(p.write(0x40, std::span(bytes).first(1)));
    const std::array<std::uint8_t, 2> shortSub = {0x13, 0x00};
    std::array<std::uint8_t, 2> out{};
    EXPECT_FALSE(p.read(0x40, shortSub, out));

    // A jump without its guard word takes its words with it and jumps nowhere.
    word(p, 0xFE, 0x00, 0x11, 0x01);
    word(p, 0xFF, 0xF5, 0x00, 0x00);
    for (int k = 0; k < 3; ++k) word(p, 0x00, 0x34, 0x00, 0x01);
    EXPECT_TRUE(p.registerWrites().empty());
    EXPECT_TRUE(p.jumps().empty());
    EXPECT_EQ(p.unhandled(), std::vector<std::string>{"j 00 34 00 01"});
    for (std::uint32_t w : {0xFFF50000u, 0x1000u, 0x4A4D5021u, 0x1000u}) word32(p, w);
    EXPECT_EQ(p.jumps(), std::vector<std::uint32_t>{0x1000});
    // Downloads are not modelled.
    word(p, 0xFF, 0xF7, 0x00, 0x00);
    EXPECT_EQ(p.unhandled().back(), "w ff f7 00 00");
}

TEST(TevoProcessorTest, PortPairsTravelInTheFirmwaresOrder) {
    for (std::uint16_t build : {854, 855}) {
        SCOPED_TRACE(build);
        TevoProcessor p;
        p.setFirmwareBuild(build);
        // Sent as (word 1, word 0) from 855, as (word 0, word 1) below.
        portWords(p, 0x05, 0xB1B1B1B1, 0xA0A0A0A0);
        EXPECT_EQ(p.port(0x05), (std::pair<std::uint32_t, std::uint32_t>{0xA0A0A0A0, 0xB1B1B1B1}));
        // Read back as (word 0, word 1) from 855, as (word 1, word 0) below.
        EXPECT_EQ(readAt(p, 0xFF, 0xFB), 0);
        const std::uint32_t first = read32(p, 0x00, 0x05);
        const std::uint32_t second = read32(p, 0x00, 0x05);
        EXPECT_EQ(first, build >= 855 ? 0xA0A0A0A0u : 0xB1B1B1B1u);
        EXPECT_EQ(second, build >= 855 ? 0xB1B1B1B1u : 0xA0A0A0A0u);
        // The register reads after the pair are register reads again.
        EXPECT_EQ(readAt(p, 0x00, 0x05), 0);
    }
}

TEST(TevoProcessorTest, ProgramMemoryWordsAreWrittenAndReadInQuarters) {
    TevoProcessor p;
    for (std::uint32_t w : {0xFFFE0000u, 0u, 0x00010100u, 0x11223344u, 0x55667788u}) word32(p, w);
    EXPECT_EQ(readAt(p, 0xFF, 0xFE), 0);
    EXPECT_EQ(p.programWord(0x00010100), 0x1122334455667788u);
    word(p, 0xFF, 0xF3, 0x01, 0x00);
    EXPECT_EQ(readAt(p, 0x00, 0x01), 0x1122);
    EXPECT_EQ(readAt(p, 0x00, 0x00), 0x3344);
    EXPECT_EQ(readAt(p, 0x00, 0x00), 0x5566);
    EXPECT_EQ(readAt(p, 0x00, 0x00), 0x7788);
}

TEST(TevoProcessorTest, TheSpiEngineErasesProgramsAndReadsTheFlash) {
    for (std::uint16_t build : {854, 1754}) {
        SCOPED_TRACE(build);
        TevoProcessor p;
        p.setFirmwareBuild(build);
        const bool newer = build >= 855;
        auto statusByte = [&] {
            const auto [first, second] = spiTransfer(p, 0x05, 1, 4);
            return static_cast<std::uint8_t>((newer ? second : first) >> 8);
        };
        p.flash().setBusyReads(1);
        p.flash().setBytes(0x010000, {0x00, 0x00});
        // Without write enable nothing is erased.
        spiTransfer(p, 0x0000C7, 1, 0);
        EXPECT_EQ(p.flash().log().back(), "refused erase chip");
        spiTransfer(p, 0x06, 1, 0);
        EXPECT_EQ(statusByte(), 0x02);
        spiTransfer(p, 0x0000C7, 1, 0);
        EXPECT_EQ(statusByte(), 0x01);
        EXPECT_EQ(statusByte(), 0x00);
        EXPECT_EQ(p.flash().byte(0x010000), 0xFF);

        // A page program of eight bytes: opcode, address and data, eight bytes per SPI command
        // word pair, the second word first out, least significant byte first.
        spiTransfer(p, 0x06, 1, 0);
        spiControl(p, 0);
        portWords(p, 0x31, 0x44332211, 0x00010002);
        portWords(p, 0x31, 0xFFFFFFFF, 0x88776655);
        spiControl(p, 0x80000000 | 12u << 17);
        spiControl(p, 0);
        EXPECT_EQ(p.flash().log().back(), "program 0x000100 8");
        EXPECT_EQ(p.flash().byte(0x000100), 0x11);
        EXPECT_EQ(p.flash().byte(0x000107), 0x88);

        // A read of eight bytes: the first four in word 0, least significant byte first.
        const auto [first, second] = spiTransfer(p, 0x00010003, 4, 8);
        EXPECT_EQ(newer ? first : second, 0x44332211u);
        EXPECT_EQ(newer ? second : first, 0x88776655u);

        // Byte-wise: select, bytes through port 0x25, deselect; here a write enable.
        spiControl(p, 0x80000000);
        portWords(p, 0x25, 0, 0x06);
        spiControl(p, 0);
        EXPECT_EQ(p.flash().log().back(), "write enable");

        // From build 1754 flash bytes are read directly; below it the command is not known.
        word(p, 0xFF, 0xF1, 0x01, 0x02);
        if (build >= 1754) {
            EXPECT_EQ(readAt(p, 0x00, 0x00), 0x3344);
        } else {
            EXPECT_EQ(p.unhandled().back(), "w ff f1 01 02");
        }
    }
}

TEST(TevoProcessorTest, ARomFirmwareAnswersTheFirstBuildRequest) {
    TevoProcessor p;
    EXPECT_EQ(p.firmwareBuild(), 2400);
    p.setFirmwareBuild(0x00E0);
    word(p, 0xFF, 0xFF, 0x02, 0x0C);
    EXPECT_EQ(readAt(p, 0x00, 0x0C), 0x00E0);
}

}  // namespace

namespace {

bool raw(TevoProcessor& p, std::vector<std::uint8_t> bytes) { return p.write(0x40, bytes); }

std::uint16_t readSub(TevoProcessor& p, std::uint8_t s0, std::uint8_t s1, std::uint8_t s2) {
    const std::array<std::uint8_t, 3> sub = {s0, s1, s2};
    std::array<std::uint8_t, 2> out{};
    EXPECT_TRUE(p.read(0x40, sub, out));
    return static_cast<std::uint16_t>(out[0] << 8 | out[1]);
}

TEST(TevoProcessorTest, DownloadsPagesAndTheCrcEngine) {
    TevoProcessor p;
    // A download of one plain block in two writes: the status pairs say done, then no error.
    const std::vector<std::uint8_t> block = {0x54, 0x45, 0x56, 0x4F, 0, 0, 0, 0, 0, 0, 0,    16,   0xFF, 0xFE,
                                             0,    0,    0,    0,    0, 0, 0, 0, 1, 0, 0xCA, 0xFE, 0xBA, 0xBE};
    std::vector<std::uint8_t> first = {0x12, 0xFF, 0xF7, 0, 0, 0, 0, 0, 0};
    first.insert(first.end(), block.begin(), block.begin() + 12);
    EXPECT_TRUE(raw(p, first));
    std::vector<std::uint8_t> rest = {0x12};
    rest.insert(rest.end(), block.begin() + 12, block.end());
    EXPECT_TRUE(raw(p, rest));
    EXPECT_EQ(readSub(p, 0x13, 0x00, 0x00), 0x0001);
    EXPECT_EQ(readSub(p, 0x15, 0x00, 0xFF), 0x0000);
    EXPECT_EQ(p.lastDownload(), block);
    EXPECT_EQ(p.downloadedWord(0x100), 0xCAFEBABEu);

    // A stream cut inside its block is a CRC error at the second pair; the switch forces one at
    // the first.
    EXPECT_TRUE(raw(p, std::vector<std::uint8_t>(first.begin(), first.end() - 4)));
    EXPECT_EQ(readSub(p, 0x13, 0x00, 0x00), 0x0001);
    EXPECT_EQ(readSub(p, 0x15, 0x00, 0xFF), 0xDEAD);
    p.setForcedCrcError(1);
    EXPECT_TRUE(raw(p, first));
    EXPECT_TRUE(raw(p, rest));
    EXPECT_EQ(readSub(p, 0x13, 0x00, 0x00), 0xDEAD);
    p.setForcedCrcError(0);

    // A flash page: the header with the address, then 8-byte groups with their halves exchanged.
    EXPECT_TRUE(raw(p, {0x12, 0xFF, 0xFC, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x01, 0x00, 5, 6, 7, 8, 1, 2, 3, 4}));
    EXPECT_EQ(readSub(p, 0x13, 0xFF, 0xFC), 0x0000);
    EXPECT_EQ(p.pagesProgrammed(), 1u);
    for (std::uint32_t k = 0; k < 8; ++k) EXPECT_EQ(p.flash().byte(0x100 + k), k + 1);

    // The CRC engine over those eight bytes, ready after two busy polls.
    p.setCrcReadyPolls(2);
    word(p, 0xFE, 0x00, 0x01, 0x01);
    for (auto [r, v] : {std::pair{0x74, 0x0100}, {0x76, 0}, {0x78, 8}, {0x7A, 0}, {0x7C, 1}})
        word(p, 0x00, static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v));
    EXPECT_EQ(readAt(p, 0x00, 0x7C), 0);
    EXPECT_EQ(readAt(p, 0x00, 0x7C), 0);
    EXPECT_EQ(readAt(p, 0x00, 0x7C) & 0x04, 0x04);
    std::uint16_t crc = 0;
    for (std::uint8_t b = 1; b <= 8; ++b) {
        crc = static_cast<std::uint16_t>(crc ^ b << 8);
        for (int bit = 0; bit < 8; ++bit) crc = static_cast<std::uint16_t>(crc & 0x8000 ? crc << 1 ^ 0x1021 : crc << 1);
    }
    EXPECT_EQ(readAt(p, 0x00, 0x7E), crc);
    EXPECT_EQ(p.crcRuns(), 1u);

    // Listing block data outside a download are kept as they came; odd lengths are refused.
    EXPECT_TRUE(raw(p, {0x14, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(p.blockWrites().back(), (std::vector<std::uint8_t>{0x14, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_FALSE(raw(p, {0x12, 1, 2, 3, 4, 5}));
}

}  // namespace

namespace {

std::uint32_t memoryRead(TevoProcessor& p, std::uint32_t address) {
    word(p, 0xFF, 0xFF, static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address));
    return read32(p, static_cast<std::uint8_t>(address >> 24), static_cast<std::uint8_t>(address >> 16));
}

// The graph editor's side: the info block, the instance chain made from the live instances, the
// masked window read and flash reads anywhere in 16 MB.
TEST(TevoProcessorEditorSide, InfoBlockAndInstanceChain) {
    TevoProcessor p;
    p.setDeviceInfo("A4XYZ9Q1", 0x01020304);
    word(p, 0xFE, 0x00, 0x01, 0x01);
    EXPECT_EQ(readAt(p, 0x00, 0x18), 0x3441);  // "A4", the first character low
    EXPECT_EQ(readAt(p, 0x00, 0x1E), 0x3151);
    EXPECT_EQ(readAt(p, 0x00, 0x24), 0x0304);
    EXPECT_EQ(readAt(p, 0x00, 0x26), 0x0102);

    p.setAnyModuleCreatable(true);
    p.addInstance(0x0106, 2, 2, 0, 0x000C7FDC);
    p.addModule(tevosim::CatalogueModule{0x0106, 255, 0, 0, 2, 0});
    word32(p, 0xFFEC0000), word32(p, 0x00010601), word32(p, 0x00000005);
    ASSERT_TRUE(p.hasInstance(0x0106, 1));
    word(p, 0xFE, 0x00, 0x01, 0x01);
    const std::uint32_t start = read32(p, 0x20, 0x44);
    EXPECT_EQ(start, TevoProcessor::kChainBase);
    // Blocks by descending module id: 0x0106 (instances 1 and 2), 0x0011, 0x0001.
    EXPECT_EQ(memoryRead(p, start + 8), 0x0106u);
    const std::uint32_t record = memoryRead(p, start + 4);
    EXPECT_EQ(memoryRead(p, record + 8), 0x000201u);
    const std::uint32_t next = memoryRead(p, record);
    EXPECT_EQ(memoryRead(p, next + 8), 0x000202u);
    EXPECT_EQ(memoryRead(p, next), 0u);
    const std::uint32_t second = memoryRead(p, start);
    EXPECT_EQ(memoryRead(p, second + 8), 0x0011u);
    EXPECT_EQ(memoryRead(p, memoryRead(p, second) + 8), 0x0001u);
    EXPECT_EQ(memoryRead(p, memoryRead(p, second)), 0u);
    // The creation parameter reads back as parameter 0x10.
    word(p, 0xFE, 0x01, 0x06, 0x01);
    EXPECT_EQ(read32(p, 0x20, 0x10), 5u);
}

TEST(TevoProcessorEditorSide, MaskedWindowReadAndFlashBeyondTheChip) {
    TevoProcessor p;
    p.addInstance(0x1000, 1, 0, 0);
    p.setReg(0x1000, 1, 0x42, 0x0A53);
    word(p, 0xFE, 0x10, 0x00, 0x01);
    word(p, 0x60, 0x42, 0x00, 0x00);
    EXPECT_EQ(readAt(p, 0x0F, 0x00), 0x000A);
    // The announcement was used up by the read: the next word is a command again.
    word(p, 0x00, 0x44, 0x12, 0x34);
    EXPECT_EQ(p.reg(0x1000, 1, 0x44), 0x1234);

    p.flash().setBytes(0x1FFFFE, {0x12, 0x34});
    word(p, 0xFF, 0xF1, 0xFF, 0xFE);
    EXPECT_EQ(readAt(p, 0x00, 0x1F), 0x1234);
    word(p, 0xFF, 0xF1, 0x00, 0x00);
    EXPECT_EQ(readAt(p, 0x00, 0x20), 0xFFFF);  // 2 MiB: beyond the chip, not its start again
    word(p, 0xFF, 0xF1, 0x00, 0x00);
    EXPECT_EQ(readAt(p, 0x01, 0x00), 0xFFFF);
}

}  // namespace
