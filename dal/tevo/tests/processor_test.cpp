// The engines against the simulated processor: every register type's value written to the device
// and read back from it, masked writes that keep the other bits, both halves of ports and program
// memory words, the flash reads and status, and the firmware builds on both sides of 855 and 1754.
#include "tevo_test.h"

#include <array>
#include <functional>

#include "dal/tevo/library.h"
#include "dal/tevo/registers.h"
#include "dal/tevo/spi_engine.h"
#include "testing/tevo_sim/tevo_processor.h"

namespace tevo_test {
namespace {

using fakehost::FakeItem;
using tevosim::TevoProcessor;

class ProcessorTest : public TevoTest {
protected:
    void SetUp() override {
        TevoTest::SetUp();
        load();
        host_.attachDevice(&processor_);
        host_.setBatching(true);
        processor_.addModule({0x0212});
        processor_.setReg(0x0212, 1, 0, 0);  // the instance the module items address
        useBuild(2400);
    }

    void useBuild(std::uint16_t build) {
        processor_.setFirmwareBuild(build);
        tevo::gDalFirmwareBuild = build;
    }

    // Selects module 0x0212 instance 1 on the processor, for the types that use the selection.
    void selectModule() {
        const std::array<std::uint8_t, 5> select = {0x12, 0xFE, 0x02, 0x12, 0x01};
        processor_.write(0x40, select);
    }

    TevoProcessor processor_;
};

TEST_F(ProcessorTest, EveryTypesValueReachesTheProcessorAndComesBack) {
    struct Case {
        std::int16_t type;
        std::uint32_t from, to, mask, written;
        std::function<std::uint64_t(const TevoProcessor&)> stored;  // what the device holds after the write
        std::uint64_t expectedStored;
        std::function<void(TevoProcessor&)> change;  // the device changes on its own
        std::uint32_t readBack;
    };
    const Case cases[] = {
        {0, 0x00123456, 0x8012, 0xFFFFFFFF, 0x11223344, [](auto& p) { return p.memoryWord(0x00123456); }, 0x11223344,
         [](auto& p) { p.setMemoryWord(0x00123456, 0xCAFEBABE); }, 0xCAFEBABE},
        {1, 0x01021088, 0x8012, 0xFFFFFFFF, 0x11223344, [](auto& p) { return p.ihbRegister(0x01021088); }, 0x11223344,
         [](auto& p) { p.setIhbRegister(0x01021088, 0x0BADF00D); }, 0x0BADF00D},
        {2, 0x05, 0x8012, 0xFFFFFFFF, 0x11223344, [](auto& p) { return p.port(5).first; }, 0x11223344,
         [](auto& p) { p.setPort(5, 0xA0A0A0A0, 0xB1B1B1B1); }, 0xA0A0A0A0},
        {4, 0x021201, 0x8012, 0, 0x001101, [](auto& p) { return p.selectedModule() << 8 | p.selectedInstance(); },
         0x001101,
         [](auto& p) {
             const std::array<std::uint8_t, 5> select = {0x12, 0xFE, 0x00, 0x01, 0x01};
             p.write(0x40, select);
         },
         0x000101},
        {6, 0x0134, 0x8012, 0xFFFF, 0x1234, [](auto& p) { return *p.reg(0x0212, 1, 0x134); }, 0x1234,
         [](auto& p) { p.setReg(0x0212, 1, 0x134, 0x4321); }, 0x4321},
        {7, 0x0140, 0x8012, 0xFFFFFFFF, 0x11223344,
         [](auto& p) { return std::uint64_t{*p.reg(0x0212, 1, 0x142)} << 16 | *p.reg(0x0212, 1, 0x140); }, 0x11223344,
         [](auto& p) { p.setReg(0x0212, 1, 0x140, 0x5566); }, 0x11225566},
        {8, 0x0136, 0x8012, 0x00F0, 0x5, [](auto& p) { return *p.reg(0x0212, 1, 0x136); }, 0x0050,
         [](auto& p) { p.setReg(0x0212, 1, 0x136, 0xFF9F); }, 0x9},
        {9, 0x10034, 0x80120212, 0xFFFF, 0x1234, [](auto& p) { return *p.reg(0x0212, 1, 0x34); }, 0x1234,
         [](auto& p) { p.setReg(0x0212, 1, 0x34, 0x0042); }, 0x0042},
        {10, 0x10040, 0x80120212, 0xFFFFFFFF, 0x11223344,
         [](auto& p) { return std::uint64_t{*p.reg(0x0212, 1, 0x42)} << 16 | *p.reg(0x0212, 1, 0x40); }, 0x11223344,
         [](auto& p) { p.setReg(0x0212, 1, 0x42, 0x7788); }, 0x77883344},
        {11, 0x10036, 0x80120212, 0x0070, 0x1F, [](auto& p) { return *p.reg(0x0212, 1, 0x36); }, 0x0070,
         [](auto& p) { p.setReg(0x0212, 1, 0x36, 0x0030); }, 0x3},
        {12, 0x100, 0x8012, 0, 0x11223344, [](auto& p) { return p.programWord(0x100); }, 0x1122334400000000,
         [](auto& p) { p.setProgramWord(0x100, 0xAAAABBBBCCCCDDDD); }, 0xAAAABBBB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        selectModule();
        FakeItem item;
        setFields(item, c.from, c.to, c.mask);
        ASSERT_EQ(session_.use(c.type, item), 0);
        item.setValue32(c.written);
        EXPECT_EQ(session_.write(c.type, item), 0);
        EXPECT_EQ(c.stored(processor_), c.expectedStored);
        selectModule();
        c.change(processor_);
        item.setValue32(0);
        EXPECT_EQ(session_.read(c.type, item), 0);
        EXPECT_EQ(item.value32(), c.readBack);
        session_.release(c.type, item);
    }
    EXPECT_TRUE(processor_.strayWrites().empty());
    EXPECT_TRUE(processor_.unhandled().empty());
    EXPECT_EQ(host_.brokenBatches(), 0);

    // A jump is made, and reading it changes nothing.
    FakeItem jump;
    setFields(jump, 0x1000, 0x8012, 0);
    ASSERT_EQ(session_.use(3, jump), 0);
    jump.setValue32(1);
    EXPECT_EQ(session_.write(3, jump), 0);
    EXPECT_EQ(processor_.jumps(), std::vector<std::uint32_t>{0x1000});
    EXPECT_EQ(session_.read(3, jump), 0);
    EXPECT_EQ(jump.value32(), 1u);
    session_.release(3, jump);
}

TEST_F(ProcessorTest, MaskedWritesLeaveTheOtherBits) {
    processor_.setMemoryWord(0x2000, 0x11223344);
    processor_.setReg(0x0212, 1, 0x34, 0x1234);
    processor_.setReg(0x0212, 1, 0x36, 0xAB0F);
    processor_.setReg(0x0212, 1, 0x40, 0x7788);
    processor_.setReg(0x0212, 1, 0x42, 0x5566);
    processor_.setPort(5, 0xA0A0A0A0, 0xB1B1B1B1);

    // A memory word asking to be read before a write.
    FakeItem memory;
    setFields(memory, 0x2000, 0x8012, 0x0000FF00, tevo::OPT_READ_BEFORE_WRITE);
    ASSERT_EQ(session_.use(0, memory), 0);
    memory.setValue32(0xAB);
    EXPECT_EQ(session_.write(0, memory), 0);
    EXPECT_EQ(processor_.memoryWord(0x2000), 0x1122AB44u);

    // A module register whose other bits are known from a read.
    FakeItem gain;
    setFields(gain, 0x10034, 0x80120212, 0x00F0);
    ASSERT_EQ(session_.use(9, gain), 0);
    EXPECT_EQ(session_.read(9, gain), 0);
    EXPECT_EQ(gain.value32(), 0x3u);
    gain.setValue32(0x5);
    EXPECT_EQ(session_.write(9, gain), 0);
    EXPECT_EQ(processor_.reg(0x0212, 1, 0x34), 0x1254);

    // A 32-bit module register re-read before the write, and a field the processor merges itself.
    FakeItem coefficient, mode;
    setFields(coefficient, 0x10040, 0x80120212, 0x00FF0000, tevo::OPT_READ_BEFORE_WRITE);
    setFields(mode, 0x10036, 0x80120212, 0x00F0);
    ASSERT_EQ(session_.use(10, coefficient), 0);
    ASSERT_EQ(session_.use(11, mode), 0);
    coefficient.setValue32(0x99);
    EXPECT_EQ(session_.write(10, coefficient), 0);
    EXPECT_EQ(processor_.reg(0x0212, 1, 0x40), 0x7788);
    EXPECT_EQ(processor_.reg(0x0212, 1, 0x42), 0x5599);
    mode.setValue32(0x5);
    EXPECT_EQ(session_.write(11, mode), 0);
    EXPECT_EQ(processor_.reg(0x0212, 1, 0x36), 0xAB5F);

    // A port field over the word a read showed; the port's other word goes along unchanged.
    FakeItem bit0, bit1;
    setFields(bit0, 0x05, 0x8012, 0x0000FF00, 0);
    setFields(bit1, 0x05, 0x8012, 0xFFFFFFFF, 1);
    ASSERT_EQ(session_.use(2, bit0), 0);
    ASSERT_EQ(session_.use(2, bit1), 0);
    EXPECT_EQ(session_.read(2, bit0), 0);
    bit0.setValue32(0x12);
    EXPECT_EQ(session_.write(2, bit0), 0);
    EXPECT_EQ(processor_.port(5), (std::pair<std::uint32_t, std::uint32_t>{0xA0A012A0, 0xB1B1B1B1}));
    EXPECT_EQ(host_.brokenBatches(), 0);
    for (auto [type, item] : {std::pair{std::int16_t{0}, &memory},
                              {std::int16_t{9}, &gain},
                              {std::int16_t{10}, &coefficient},
                              {std::int16_t{11}, &mode},
                              {std::int16_t{2}, &bit0},
                              {std::int16_t{2}, &bit1}})
        session_.release(type, *item);
}

TEST_F(ProcessorTest, ProgramMemoryHalvesTravelTogether) {
    FakeItem high, low;
    setFields(high, 0x100, 0x8012, 0, 0);
    setFields(low, 0x100, 0x8012, 0, 1);
    ASSERT_EQ(session_.use(12, high), 0);
    ASSERT_EQ(session_.use(12, low), 0);
    // The low half only keeps its word (trigger 0); the high half's write sends both.
    low.setValue32(0x55667788);
    EXPECT_EQ(session_.write(12, low), 0);
    EXPECT_EQ(processor_.programWord(0x100), 0u);
    high.setValue32(0x11223344);
    EXPECT_EQ(session_.write(12, high), 0);
    EXPECT_EQ(processor_.programWord(0x100), 0x1122334455667788u);

    processor_.setProgramWord(0x100, 0x0102030405060708);
    EXPECT_EQ(session_.read(12, high), 0);
    EXPECT_EQ(high.value32(), 0x01020304u);
    EXPECT_EQ(low.value32(), 0x05060708u);
    session_.release(12, high);
    session_.release(12, low);
}

// Both sides of the builds where the word orders change (855) and where flash bytes are read
// directly (1754): the library and the processor agree on each.
TEST_F(ProcessorTest, BuildBoundariesAgreeWithTheProcessor) {
    processor_.flash().setBytes(0x123456, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
    for (std::uint16_t build : {854, 855, 1753, 1754}) {
        SCOPED_TRACE(build);
        tevo::resetLibraryState();
        load();
        processor_.setFirmwareBuild(build);
        FakeItem bit0, bit1, flash32, flash16;
        setFields(bit0, 0x05, 0x8012, 0xFFFFFFFF, 3 << 1);
        setFields(bit1, 0x05, 0x8012, 0xFFFFFFFF, 1);
        setFields(flash32, 0x123456, 0x8012, 0);
        setFields(flash16, 0x123456, 0x8012, 0);
        ASSERT_EQ(session_.use(2, bit0), 0);
        ASSERT_EQ(session_.use(2, bit1), 0);
        ASSERT_EQ(session_.use(16, flash32), 0);
        ASSERT_EQ(session_.use(15, flash16), 0);

        // The short flash read asks for the build first.
        host_.clearRecords();
        const std::int16_t shortRead = session_.read(15, flash16);
        EXPECT_EQ(tevo::gDalFirmwareBuild, build);
        if (build >= 1754) {
            EXPECT_EQ(shortRead, 0);
            EXPECT_EQ(flash16.value32(), 0x1122u);
        } else {
            EXPECT_EQ(shortRead, 2010);
            EXPECT_EQ(flash16.text(), "TEVO_FLASH_RD_16_TYPE is not implemented in 1st firmware");
        }

        // The port: the other half's word first, then this one's, and back in the same places.
        bit1.setValue32(0xB1B1B1B1);
        EXPECT_EQ(session_.write(2, bit1), 0);
        bit0.setValue32(0xA0A0A0A0);
        EXPECT_EQ(session_.write(2, bit0), 0);
        EXPECT_EQ(processor_.port(5), (std::pair<std::uint32_t, std::uint32_t>{0xA0A0A0A0, 0xB1B1B1B1}));
        processor_.setPort(5, 0x0A0A0A0A, 0x1B1B1B1B);
        EXPECT_EQ(session_.read(2, bit1), 0);
        EXPECT_EQ(bit1.value32(), 0x1B1B1B1Bu);
        EXPECT_EQ(bit0.value32(), 0x0A0A0A0Au);

        // The SPI read of a flash word and the flash status.
        EXPECT_EQ(session_.read(16, flash32), 0);
        EXPECT_EQ(flash32.value32(), 0x44332211u);
        host_.beginAccess(nullptr);
        const auto read = fakehost::FakeDalHost::readCallback();
        const auto write = fakehost::FakeDalHost::writeCallback();
        std::int16_t code = -1;
        EXPECT_EQ(tevo::readFlashStatus(write, read, 0x40, &code), 0);
        EXPECT_EQ(code, 0);
        for (std::uint32_t opcode : {0x06u, 0x04u}) {  // write enable, then disable
            tevo::writeSpiControl(write, 0, 0x12, 0x40);
            tevo::sendSpiCommand(write, 0, opcode, 0x12, 0x40);
            tevo::writeSpiControl(write, 0x80020000, 0x12, 0x40);
            tevo::writeSpiControl(write, 0, 0x12, 0x40);
            EXPECT_EQ(tevo::readFlashStatus(write, read, 0x40), opcode == 0x06 ? 0x02 : 0x00);
        }
        host_.endAccess();
        EXPECT_TRUE(processor_.unhandled().empty());
        for (auto [type, item] : {std::pair{std::int16_t{2}, &bit0},
                                  {std::int16_t{2}, &bit1},
                                  {std::int16_t{16}, &flash32},
                                  {std::int16_t{15}, &flash16}})
            session_.release(type, *item);
    }
}

TEST_F(ProcessorTest, TheBuildReadFindsRomAndRamFirmware) {
    host_.beginAccess(nullptr);
    for (std::uint16_t build : {std::uint16_t{0x00E0}, std::uint16_t{1754}}) {
        processor_.setFirmwareBuild(build);
        tevo::gDalFirmwareBuild = 0;
        EXPECT_EQ(
            tevo::readFirmwareBuild(fakehost::FakeDalHost::readCallback(), fakehost::FakeDalHost::writeCallback()), 0);
        EXPECT_EQ(tevo::gDalFirmwareBuild, build);
    }
    host_.endAccess();
}

}  // namespace
}  // namespace tevo_test
