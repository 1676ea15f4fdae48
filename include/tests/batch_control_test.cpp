// The batch control call: its two buffers, recognising it, and never reading past short buffers.
#include "kolv/interface_library.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

TEST(BatchControl, BuildsLittleEndianSubAddressAndCount) {
    const kolv::BatchControlCall two = kolv::makeBatchControl(2);
    EXPECT_EQ(std::vector<std::uint8_t>(two.subAddress, two.subAddress + 4),
              (std::vector<std::uint8_t>{0xFF, 0xFF, 0x00, 0x00}));
    EXPECT_EQ(std::vector<std::uint8_t>(two.data, two.data + 4), (std::vector<std::uint8_t>{0x02, 0x00, 0x00, 0x00}));

    for (std::int32_t n : {0, 1, 2, 300, 0x7FFFFFFF, -1, -5}) {
        kolv::BatchControlCall call = kolv::makeBatchControl(n);
        EXPECT_TRUE(kolv::isBatchControl(kolv::CONTROL_DEVICE_ADDRESS, kolv::BATCH_CONTROL_SUB_ADDRESS_LENGTH,
                                         call.subAddress));
        std::int32_t count = 12345;
        ASSERT_TRUE(kolv::batchControlCount(kolv::BATCH_CONTROL_DATA_LENGTH, call.data, &count));
        EXPECT_EQ(count, n);
    }
}

TEST(BatchControl, RecognisesOnlyDeviceZeroWith0xFFFF) {
    struct Case {
        std::int32_t device;
        std::int32_t subLength;
        std::vector<std::uint8_t> sub;
        bool batch;
    };
    const Case cases[] = {
        {0, 4, {0xFF, 0xFF, 0, 0}, true},
        {0x100, 4, {0xFF, 0xFF, 0, 0}, true},    // only the low byte of the address counts
        {0, 0x10004, {0xFF, 0xFF, 0, 0}, true},  // only the low 16 bits of a length count
        {0, 6, {0xFF, 0xFF, 0, 0, 9, 9}, true},  // the first four bytes hold the value
        {0x50, 4, {0xFF, 0xFF, 0, 0}, false},
        {0, 4, {0xFE, 0xFF, 0, 0}, false},
        {0, 4, {0xFF, 0xFF, 0, 1}, false},
        {0, 4, {0, 0, 0xFF, 0xFF}, false},  // big-endian 0xFFFF is not it
        {0, 2, {0xFF, 0xFF}, false},
        {0, -1, {0xFF, 0xFF, 0, 0}, false},
    };
    for (const Case& c : cases) {
        // Each sub-address lives in a buffer of exactly its own size, so a read past it trips
        // the address sanitizer.
        auto sub = std::make_unique<std::uint8_t[]>(c.sub.size());
        std::copy(c.sub.begin(), c.sub.end(), sub.get());
        EXPECT_EQ(kolv::isBatchControl(c.device, c.subLength, sub.get()), c.batch)
            << "device " << c.device << " length " << c.subLength;
    }
    EXPECT_FALSE(kolv::isBatchControl(0, 4, nullptr));
    EXPECT_TRUE(kolv::isControlCall(0x200));
    EXPECT_FALSE(kolv::isControlCall(0x01));
}

TEST(BatchControl, CountNeedsFourDataBytes) {
    auto data = std::make_unique<std::uint8_t[]>(3);
    std::int32_t count = 7;
    EXPECT_FALSE(kolv::batchControlCount(3, data.get(), &count));
    EXPECT_FALSE(kolv::batchControlCount(4, nullptr, &count));
    EXPECT_EQ(count, 7);
    const std::uint8_t four[4] = {1, 2, 0, 0};
    EXPECT_FALSE(kolv::batchControlCount(4, four, nullptr));
    ASSERT_TRUE(kolv::batchControlCount(4, four, &count));
    EXPECT_EQ(count, 0x0201);
}

}  // namespace
