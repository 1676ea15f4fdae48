// The Linux I2C backend: how a request becomes I2C_RDWR messages, and that only a character
// device is taken for a bus (no system bus is touched here).
#include <gtest/gtest.h>

#include <fstream>

#include "kolvusb/i2c_dev_driver.h"
#include "testing/support/hermetic_env.h"

namespace kolvusb {
namespace {

UsbTransferBuffer request(std::uint32_t phases, std::uint32_t writeCount, std::uint32_t readCount) {
    UsbTransferBuffer b;
    b.address = 0xA0;
    b.phases = phases;
    b.writeCount = writeCount;
    b.readCount = readCount;
    for (std::uint32_t i = 0; i < writeCount && i < kTransferDataBytes; ++i) b.data[i] = 0x100 + i;
    return b;
}

TEST(I2cDevDriver, RequestBecomesTheMessagesOfOneTransaction) {
    struct Case {
        const char* what;
        UsbTransferBuffer buffer;
        std::vector<std::pair<std::uint16_t, std::uint16_t>> messages;  // flags, length
    };
    const Case cases[] = {
        {"sub-address then read", request(3, 3, 2), {{0, 3}, {I2C_M_RD, 2}}},
        {"empty write in front of a read is left out", request(3, 0, 2), {{I2C_M_RD, 2}}},
        {"write only", request(2, 5, 0), {{0, 5}}},
        {"empty write alone stays", request(2, 0, 0), {{0, 0}}},
        {"no phase", request(0, 0, 0), {}},
        {"write beyond the data area", request(2, 241, 0), {}},
        {"read beyond the data area", request(1, 0, 241), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        I2cTransaction t;
        planTransaction(c.buffer, t);
        ASSERT_EQ(t.count, c.messages.size());
        for (unsigned i = 0; i < t.count; ++i) {
            EXPECT_EQ(t.messages[i].addr, 0x50);
            EXPECT_EQ(t.messages[i].flags, c.messages[i].first);
            EXPECT_EQ(t.messages[i].len, c.messages[i].second);
        }
    }
    I2cTransaction t;
    planTransaction(request(3, 3, 2), t);
    EXPECT_EQ(t.messages[0].buf[0], 0x00);  // the low byte of each data word
    EXPECT_EQ(t.messages[0].buf[2], 0x02);
}

TEST(I2cDevDriver, OnlyACharacterDeviceIsTakenForABus) {
    kolvtest::HermeticEnvironment env;
    const std::string file = env.path("i2c-0");
    std::ofstream(file) << "not a bus";
    EXPECT_EQ(I2cDevDriver::open(file), nullptr);
    EXPECT_EQ(I2cDevDriver::open(env.path("missing")), nullptr);

    // A character device that is no bus refuses the transaction.
    auto driver = I2cDevDriver::open("/dev/null");
    ASSERT_NE(driver, nullptr);
    UsbTransferBuffer b = request(2, 1, 0);
    EXPECT_EQ(driver->submit(b), DriverResult::Failed);
}

}  // namespace
}  // namespace kolvusb
