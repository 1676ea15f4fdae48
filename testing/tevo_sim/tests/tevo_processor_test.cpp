// The simulated processor answers the host interface: selects, register accesses of every width,
// memory words, instance commands with their status, and the transfers it refuses.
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
    EXPECT_EQ(status(p), 0x0101);   // instance 3 is beyond the module's two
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

    // Commands it does not model take their following words with them.
    word(p, 0xFE, 0x00, 0x11, 0x01);
    word(p, 0xFF, 0xF5, 0x00, 0x00);
    for (int k = 0; k < 3; ++k) word(p, 0x00, 0x34, 0x00, 0x01);
    EXPECT_TRUE(p.registerWrites().empty());
    EXPECT_EQ(p.unhandled(), std::vector<std::string>{"w ff f5 00 00"});
}

}  // namespace
