// bitreg.dal's register model through its items: address words and protocols to transfers, masks,
// device limits, shadow answers, failures at each transfer, parameters and the bit-slice lists.
#include "dal/bitreg/tests/bitreg_test.h"
#include "testing/banked_register_device/banked_register_device.h"

namespace bitreg_test {
namespace {

using bitreg::SliceRecord;

// Drives the register library through fake items and checks what reaches the bus, what the items
// hold afterwards and which message a refusal leaves. A test creates an item, binds it to a type
// number, then writes or reads it through the session; the host records the transfers and can
// queue read bytes, fail a chosen transfer or stand in a simulated device. Records, queued bytes
// and faults belong to that one host, so they are cleared before a step whose transfers are
// counted. Bitslice tests first load a definition file, because names and lists are resolved
// against it.
class Model : public BitregTest {
protected:
    // The reference points into the item's own bound data, so the item must have been bound
    // successfully and must stay bound while the slice is used.
    const SliceRecord& sliceOf(fakehost::FakeItem& it) { return bitreg::itemValue(it.record())->slice; }

    // An info file of 4-bit slices on device 0x4C ("FE1"), loaded.
    void loadSlices(const std::string& lines) {
        // The Format line gives the column order for the lines that follow, so a test's lines must
        // supply the same twelve fields in this order.
        const std::string file = writeFile(
            "slices.txt",
            "// Format: ::bitslice ::devname ::devaddr ::subaddr ::memaddr ::mask ::watchtype ::dir ::reset ::function "
            "::block ::alias\n" +
                lines);
        // ASSERT_EQ returns from the function it stands in, which is why this helper returns void.
        fakehost::FakeItem& info = fileItem(19, file, 0);
        ASSERT_EQ(session_.write(19, info), 0) << info.text();
    }
};

// Each row pins down the exact bytes for one address layout. The text form is direction, device,
// sub-address in brackets, then data, so 0x4C12 with value 0x3F gives "W 4c [12] 3f".
TEST_F(Model, AddressWordsAndOptionsBecomeTransfers) {
    struct Row {
        const char* what;
        std::int16_t type;
        std::uint32_t address;
        const char* options;
        // Needed where the address word carries no device: with _SUB32_ all four bytes of
        // 0x00001234 are sub-address, so 0x4C has to come from here. Rows whose address includes
        // the device leave it 0.
        std::uint32_t device;
        std::int32_t value;
        std::vector<std::string> write;
        std::vector<std::string> read;  // without the bytes read
    };
    // Two-byte values travel high byte first, so 0x1234 goes out as 12 34. Several protocols
    // change the sub-address by direction: _SARW_ at 0x13 writes to 12 and reads from 13, and
    // _BANK_ at 0x514002 splits 40 02 into a bank select with 40 and an access at 02.
    const Row rows[] = {
        {"1-byte sub-address", 0, 0x4C12, nullptr, 0, 0x3F, {"W 4c [12] 3f"}, {"R 4c [12]"}},
        {"device alone", 0, 0x004D, nullptr, 0, 0x3F, {"W 4d [] 3f"}, {"R 4d []"}},
        {"3-byte sub-address", 1, 0x4E123456, nullptr, 0, 0x1234, {"W 4e [12 34 56] 12 34"}, {"R 4e [12 34 56]"}},
        {"_SUB32_", 1, 0x00001234, "_SUB32_", 0x4C, 0x1234, {"W 4c [00 00 12 34] 12 34"}, {"R 4c [00 00 12 34]"}},
        {"_XRAM_", 0, 0x00000010, "_XRAM_", 0x4F, 0x5A, {"W 4f [00 00 00 10 01] 5a"}, {"R 4f [01 00 00 10 01]"}},
        {"_SARW_", 0, 0x4C13, "_SARW_", 0, 0x01, {"W 4c [12] 01"}, {"R 4c [13]"}},
        {"_SFR_", 0, 0x501234, "_SFR_", 0, 0x07, {"W 50 [12] ff 34", "W 50 [12] 07"}, {"W 50 [12] ff 34", "R 50 [13]"}},
        {"_BANK_",
         1,
         0x514002,
         "_BANK_",
         0,
         0x0102,
         {"W 51 [00] 00 40", "W 51 [02] 01 02"},
         {"W 51 [00] 00 40", "R 51 [02]"}},
        {"_STORECMD_", 0, 0x5210, "_STORECMD_", 0, 0x11, {"W 52 [10] 11", "W 52 [fe] ff ff"}, {"R 52 [10]"}},
        {"_VTAKEOVER_", 0, 0x5310, "_VTAKEOVER_", 0, 0x22, {"W 53 [10] 22", "W 53 [ff] ff ff"}, {"R 53 [10]"}},
        // Device 0x6A in banks 32 to 127: an even second byte needs no bank select, an odd one skips
        // the store command.
        {"0x6A even", 0, 0x6A4002, "_BANK_ _STORECMD_", 0, 0x33, {"W 6a [02] 33", "W 6a [fe] ff ff"}, {"R 6a [02]"}},
        {"0x6A odd",
         0,
         0x6A4003,
         "_BANK_ _STORECMD_",
         0,
         0x44,
         {"W 6a [00] 00 40", "W 6a [03] 44"},
         {"W 6a [00] 00 40", "R 6a [03]"}},
        {"0x6A low bank",
         0,
         0x6A1002,
         "_BANK_ _STORECMD_",
         0,
         0x55,
         {"W 6a [00] 00 10", "W 6a [02] 55", "W 6a [fe] ff ff"},
         {"W 6a [00] 00 10", "R 6a [02]"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        fakehost::FakeItem& it = registerItem(row.type, "R", row.address, 0, row.options, row.device);
        // Drops transfers recorded by earlier rows or by the binding, so the comparison covers
        // this write alone.
        host_.clearRecords();
        ASSERT_EQ(writeValue(row.type, it, row.value), 0) << it.text();
        EXPECT_EQ(transfers(), row.write);
        host_.clearRecords();
        ASSERT_EQ(session_.read(row.type, it), 0) << it.text();
        std::vector<std::string> shapes;
        for (const fakehost::Transfer& t : host_.transfers()) {
            std::string text = t.text();
            // A read's text is cut after the closing bracket because the bytes returned are not
            // under test. Writes stay whole, since the data of a bank select within a read
            // sequence matters.
            if (t.read) text.resize(text.find(']') + 1);
            shapes.push_back(text);
        }
        EXPECT_EQ(shapes, row.read);
    }
    // BANK needs a second sub-address byte.
    fakehost::FakeItem& bank = item(0);
    // 0x4C12 leaves the single byte 12 after the device, so there is nothing to take a bank from
    // and binding fails.
    bank.name("B").from(0x4C12).extra2(0, "_BANK_");
    EXPECT_EQ(session_.use(0, bank), kolv::ERR_DAL);
    EXPECT_EQ(bank.text(), "bitreg: subaddr size must be > 1 when BANK is used ");
}

TEST_F(Model, MasksGiveShiftWidthAndFormat) {
    // A mask of 0 means the whole register: for this one-byte type it becomes 0xFF with width 8.
    const SliceRecord& full = sliceOf(registerItem(0, "Full", 0x4C10, 0));
    EXPECT_EQ(full.mask, 0xFFu);
    EXPECT_EQ(full.width, 8);
    // Expecting the register in the first slot of the first device requires a model that was empty
    // when the test began.
    EXPECT_EQ(bitreg::model().devices[0].registers[0]->name, std::string("Full"));

    // Mask 0xF0 covers bits 4 to 7, giving shift 4 and width 4. The stored mask is already moved
    // down to bit 0, hence 0xF and not 0xF0.
    fakehost::FakeItem& nibble = registerItem(0, "Nib", 0x4C10, 0x0F0, nullptr, 0, 1);
    EXPECT_EQ(sliceOf(nibble).shift, 4);
    EXPECT_EQ(sliceOf(nibble).width, 4);
    EXPECT_EQ(sliceOf(nibble).mask, 0xFu);
    EXPECT_EQ(nibble.record()->valueFormat, 0x01030481u);  // signed, 4 bits in 1 byte

    // Both masks reach past the eight bits of a type 0 register: 0x101 sets bit 8 and 0xFFFF sets
    // bits 0 to 15. The message carries the name up to its first space, so "Bad word" appears as
    // "Bad".
    for (std::uint32_t mask : {0x101u, 0xFFFFu}) {
        fakehost::FakeItem& bad = item(0);
        bad.name("Bad word").from(0x4C11).to(mask);
        EXPECT_EQ(session_.use(0, bad), kolv::ERR_DAL);
        EXPECT_EQ(bad.text(), "bitreg: unknown data type Bad");
        EXPECT_TRUE(bad.record()->valueFormat & kolv::VF_INVALID);
    }
}

TEST_F(Model, DeviceAddressesAndTheTableLimit) {
    // Fills the table with devices 1 to 32; device 1, for example, is address 0x0110. The next new
    // device then has no entry left.
    for (std::uint32_t device = 1; device <= 32; ++device) registerItem(0, "R", device << 8 | 0x10);
    fakehost::FakeItem& extra = item(0);
    extra.name("R").from(33 << 8 | 0x10);
    EXPECT_EQ(session_.use(0, extra), kolv::ERR_DAL);
    EXPECT_EQ(extra.text(), "bitreg: register R not found");
    // The same limit through an init file: binding succeeds because the lines run at the write,
    // and there the message names the limit instead of a missing register.
    fakehost::FakeItem& init = item(16);
    init.name(writeFile("d33.ini", "BREG1S_8Bit_Register 33 0x10 1\n")).side(0);
    ASSERT_EQ(session_.use(16, init), 0);
    EXPECT_EQ(session_.write(16, init), kolv::ERR_DAL);
    EXPECT_EQ(init.text(), "bitreg: Too many devices (32)");

    // 0 marks a free entry and is the batch control address; the bus has 7-bit addresses.
    struct Row {
        std::uint32_t address;
        const char* options;
        std::uint32_t device;
        const char* message;
    } rows[] = {{0x0000, nullptr, 0, "bitreg: invalid device 0x0"},
                {0x8012, nullptr, 0, "bitreg: invalid device 0x80"},
                {0x12, "_SUB32_", 0, "bitreg: invalid device 0x0"},
                {0x12, "_SUB32_", 0xFF, "bitreg: invalid device 0xff"}};
    // The accepted range is 1 to 0x7F. The rows try 0, 0x80 and 0xFF, with the device taken from
    // the address word or from the separate field.
    for (const Row& row : rows) {
        fakehost::FakeItem& bad = item(0);
        bad.name("R").from(row.address).extra1(row.device).extra2(0, row.options);
        EXPECT_EQ(session_.use(0, bad), kolv::ERR_DAL);
        EXPECT_EQ(bad.text(), row.message);
    }
    // The refused items must not have disturbed the table: the first entry still holds device 1.
    EXPECT_EQ(bitreg::model().devices[0].address, 1);
}

TEST_F(Model, ShadowOfflineAndReadAllAnswers) {
    fakehost::FakeItem& reg = registerItem(0, "R", 0x4C10);
    // Type 4 at the same address as the type 0 register returns the remembered value and causes no
    // bus traffic.
    fakehost::FakeItem& shadow = registerItem(4, "S", 0x4C10);
    EXPECT_EQ(session_.read(4, shadow), 0);
    EXPECT_EQ(shadow.value32(), 0u);  // never accessed
    ASSERT_EQ(writeValue(0, reg, 0x5A), 0);
    host_.clearRecords();
    EXPECT_EQ(session_.read(4, shadow), 0);
    EXPECT_EQ(shadow.value32() & 0xFF, 0x5Au);
    EXPECT_TRUE(host_.transfers().empty());

    // Offline: the read still goes out, the shadow answers.
    host_.queueRead({0x99});
    reg.access(kolv::ACC_READABLE | kolv::ACC_WRITEABLE | kolv::ACC_OFFLINE);
    // The queued 0x99 differs from the remembered 0x5A, so the result shows which source answered.
    // The count of one includes the shadow read above, which added nothing.
    EXPECT_EQ(session_.read(0, reg), 0);
    EXPECT_EQ(reg.value32() & 0xFF, 0x5Au);
    EXPECT_EQ(host_.transfers().size(), 1u);
    // A write through the dummy interface updates the shadow.
    EXPECT_EQ(writeValue(0, reg, 0x66), 0);
    EXPECT_EQ(session_.read(4, shadow), 0);
    EXPECT_EQ(shadow.value32() & 0xFF, 0x66u);

    // A read-all pass answers from the shadow without a transfer.
    host_.clearRecords();
    reg.access(kolv::ACC_READABLE | kolv::ACC_READ_ALL);
    EXPECT_EQ(session_.read(0, reg), 0);
    EXPECT_EQ(reg.value32() & 0xFF, 0x66u);
    EXPECT_TRUE(host_.transfers().empty());

    // Online, the bytes read become the shadow; a signed nibble of 1111 reads as -1.
    fakehost::FakeItem& nibble = registerItem(0, "N", 0x4C11, 0x0F, nullptr, 0, 1);
    // Mask 0x0F keeps the low nibble of 0x3F; the 3 in the high nibble must not leak into the
    // sign-extended result.
    host_.queueRead({0x3F});
    EXPECT_EQ(session_.read(0, nibble), 0);
    EXPECT_EQ(static_cast<std::int8_t>(nibble.value32() & 0xFF), -1);
}

TEST_F(Model, AFailureAtEachTransferLeavesShadowAndSlicesAlone) {
    fakehost::FakeItem& reg = registerItem(1, "R", 0x4C1234, 0, "_BANK_ _STORECMD_ _VTAKEOVER_");
    fakehost::FakeItem& shadow = registerItem(5, "S", 0x4C1234);
    ASSERT_EQ(writeValue(1, reg, 0x1111), 0);
    ASSERT_EQ(host_.transfers().size(), 4u);  // bank, write, store, take-over
    // Fails each of the four steps in turn. With failing at 2 the register write has already gone
    // out and the store command fails, yet the shadow must still hold 0x1111: it changes after the
    // whole sequence has succeeded.
    for (std::size_t failing = 0; failing < 4; ++failing) {
        SCOPED_TRACE(failing);
        host_.clearRecords();
        host_.clearFaults();
        host_.failTransfer(failing, 1234);
        // The host's own code comes back unchanged, and the message names the full address 0x1234
        // whichever step failed.
        EXPECT_EQ(writeValue(1, reg, 0x2222), 1234);
        EXPECT_EQ(reg.text(), "I2CWrite error:  DA: 0x4c  SA: 0x1234");
        EXPECT_EQ(host_.transfers().size(), failing + 1);  // nothing after the failure
        host_.clearFaults();
        EXPECT_EQ(session_.read(5, shadow), 0);
        EXPECT_EQ(shadow.value32() & 0xFFFF, 0x1111u);
    }
    // A read whose bank select fails reads nothing from the wrong bank.
    host_.clearRecords();
    host_.failTransfer(0, 1234);
    EXPECT_EQ(session_.read(1, reg), 1234);
    EXPECT_EQ(host_.transfers().size(), 1u);
}

TEST_F(Model, ParametersStayInTheModel) {
    // Two items at one address share one stored parameter, so what is written through the first is
    // read through the second.
    fakehost::FakeItem& a = registerItem(8, "P", 0x4C20);
    fakehost::FakeItem& b = registerItem(8, "Q", 0x4C20);
    EXPECT_EQ(writeValue(8, a, -12345), 0);
    EXPECT_EQ(session_.read(8, b), 0);
    EXPECT_EQ(static_cast<std::int32_t>(b.value32()), -12345);

    fakehost::FakeItem& f = registerItem(9, "F", 0x4C21);
    double d = 2.5;
    std::memcpy(f.record()->value, &d, sizeof d);
    EXPECT_EQ(session_.write(9, f), 0);
    fakehost::FakeItem& g = registerItem(9, "G", 0x4C21);
    // No read is issued here: the stored 2.5 must already be in the new item's buffer once it has
    // been registered.
    double seen = 0;
    std::memcpy(&seen, g.record()->value, sizeof seen);
    EXPECT_EQ(seen, 2.5);

    // A string parameter keeps 31 characters and its terminator.
    fakehost::FakeItem& s = registerItem(10, "T", 0x4C22);
    // Fills all 32 bytes and leaves no terminator, so the library has to cut the text itself;
    // building the std::string below depends on that terminator.
    std::memset(s.record()->value, 'x', 32);
    EXPECT_EQ(session_.write(10, s), 0);
    fakehost::FakeItem& t = registerItem(10, "U", 0x4C22);
    EXPECT_EQ(std::string(static_cast<const char*>(t.record()->value)), std::string(31, 'x'));
    // Covers the whole test: none of the three parameter types may touch the bus.
    EXPECT_TRUE(host_.transfers().empty());
}

TEST_F(Model, BitsliceItemsByNameWithRangesAndProtocol) {
    loadSlices(
        "Gain FE1 7'h4c 8'h10 0'h0 8'h0f BREG_8Bit_Register RW 0 Ctrl Amp alias_gain\n"
        "Mode FE1 7'h4c 8'h10 0'h0 8'hf0 BREG_8Bit_Register R 0 Ctrl Amp unknown\n");
    fakehost::FakeItem& gain = item(11);
    // Names are matched without regard to case, and the middle part may be the block, as here, or
    // the function, as further down.
    gain.name("fe1.amp.GAIN").access(kolv::ACC_READABLE | kolv::ACC_WRITEABLE);
    ASSERT_EQ(session_.use(11, gain), 0) << gain.text();
    // Four bits accept both readings of the value, signed from -8 and unsigned up to 15, so the
    // joint range is -8 to 15.
    struct Row {
        std::int32_t value;
        bool accepted;
    } rows[] = {{-8, true}, {-9, false}, {15, true}, {16, false}, {0, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        host_.clearRecords();
        // A refused value must cause no transfer, so a byte queued for it would be left over for a
        // later read.
        if (row.accepted) host_.queueRead({0x50});
        const std::int16_t code = writeValue(11, gain, row.value);
        if (row.accepted) {
            EXPECT_EQ(code, 0) << gain.text();
            // read the register first, then write the slice into it
            EXPECT_EQ(host_.transfers().size(), 2u);
            // The upper nibble read from the register is kept: -8 has low bits 8 and gives 0x58,
            // while 15 gives 0x5F.
            EXPECT_EQ(host_.transfers()[1].data,
                      (std::vector<std::uint8_t>{static_cast<std::uint8_t>(0x50 | (row.value & 0xF))}));
        } else {
            EXPECT_EQ(code, kolv::ERR_DAL);
            EXPECT_EQ(gain.text(), "fe1.amp.GAIN=" + std::to_string(row.value) + " out of range");
            EXPECT_TRUE(host_.transfers().empty());
        }
    }
    // The function finds it too, and so does the alias; the read-only slice refuses a write.
    fakehost::FakeItem& byFunction = item(11);
    byFunction.name("FE1.Ctrl.Gain");
    EXPECT_EQ(session_.use(11, byFunction), 0);
    fakehost::FakeItem& alias = item(11);
    alias.name("alias_gain");
    EXPECT_EQ(session_.use(11, alias), 0);
    host_.queueRead({0x3A});
    EXPECT_EQ(session_.read(11, alias), 0);
    // The slice is the low nibble of 0x3A, so the full 32-bit value must be 0xA with nothing left
    // of the 3.
    EXPECT_EQ(alias.value32(), 0xAu);
    fakehost::FakeItem& mode = item(11);
    mode.name("FE1.Amp.Mode");
    // Binding a read-only slice succeeds; the refusal comes at the write. An unknown name, in
    // contrast, already fails when bound.
    ASSERT_EQ(session_.use(11, mode), 0);
    EXPECT_EQ(writeValue(11, mode, 1), kolv::ERR_DAL);
    EXPECT_EQ(mode.text(), "bitslice not writeable FE1.Amp.Mode");
    fakehost::FakeItem& missing = item(11);
    missing.name("FE1.Amp.None");
    EXPECT_EQ(session_.use(11, missing), kolv::ERR_DAL);
    EXPECT_EQ(missing.text(), "use: bitslice unknown");
}

TEST_F(Model, TheFixedListThroughHandles) {
    // DP_HICROPL and DP_HiCropL differ only in case and sit in registers 0x12 and 0x13, so the
    // list must tell them apart to put its values in the right places.
    loadSlices(
        "VINSEL1 FE1 7'h4c 8'h10 0'h0 8'h0f BREG_8Bit_Register RW 0 Analog_Input Analog_Input unknown\n"
        "VINSEL2 FE1 7'h4c 8'h10 0'h0 8'hf0 BREG_8Bit_Register RW 0 Analog_Input Analog_Input unknown\n"
        "VINSEL3 FE1 7'h4c 8'h11 0'h0 8'h0f BREG_8Bit_Register RW 0 Analog_Input Analog_Input unknown\n"
        "HIPRED FE1 7'h4c 8'h11 0'h0 8'hf0 BREG_8Bit_Register RW 0 Dp Dp DP_HIPRED\n"
        "HICROPR FE1 7'h4c 8'h12 0'h0 8'h0f BREG_8Bit_Register RW 0 Dp Dp DP_HICROPR\n"
        "HICROPL FE1 7'h4c 8'h12 0'h0 8'hf0 BREG_8Bit_Register RW 0 Dp Dp DP_HICROPL\n"
        "HiCropL FE1 7'h4c 8'h13 0'h0 8'h0f BREG_8Bit_Register RW 0 Dp Dp2 DP_HiCropL\n");
    // Slices share registers, and writing one must preserve its neighbour. A device that remembers
    // its bytes makes the combined result visible.
    i2csim::BankedRegisterDevice device({0x4C, 1});
    host_.attachDevice(&device);

    fakehost::FakeItem& fixed = item(14);
    ASSERT_EQ(session_.use(14, fixed), 0);
    ASSERT_EQ(session_.write(14, fixed), 0);
    EXPECT_EQ(fixed.record()->extra2Field, 7u);
    // Writing the type 14 item left the list's handle and its length in the two extra fields,
    // which the set and get types take as input.
    const std::uint32_t handle = fixed.record()->extra1Field;
    EXPECT_NE(handle, 0u);

    // Bound to the set type, the item keeps both numbers and writes the seven values.
    ASSERT_EQ(session_.release(14, fixed), 0);
    ASSERT_EQ(session_.use(13, fixed), 0);
    // Keeps the fixture's record of the binding in step with the type the item is now bound to.
    bound_.back().first = 13;
    host_.clearRecords();
    ASSERT_EQ(session_.write(13, fixed), 0) << fixed.text();
    // The slices receive 1 to 7 in the order of the definition lines. Register 0x10 takes 1 in its
    // low nibble and 2 in its high one, giving 0x21; the seventh value stands alone in 0x13.
    EXPECT_EQ(device.registerBytes({0x10}), (std::vector<std::uint8_t>{0x21}));
    EXPECT_EQ(device.registerBytes({0x11}), (std::vector<std::uint8_t>{0x43}));
    EXPECT_EQ(device.registerBytes({0x12}), (std::vector<std::uint8_t>{0x65}));
    EXPECT_EQ(device.registerBytes({0x13}), (std::vector<std::uint8_t>{0x07}));

    // A count beyond the list is cut to it; a handle the library never gave out is refused.
    fakehost::FakeItem& get = item(12);
    get.extra1(handle).extra2(100);
    ASSERT_EQ(session_.use(12, get), 0);
    EXPECT_EQ(session_.read(12, get), 0) << get.text();
    struct Row {
        std::uint32_t handle, count;
        std::int16_t result;
        // An unknown handle is an error with code 100, while a zero handle or a zero count is an
        // empty table: it leaves a message but returns 0.
        const char* message;
    } rows[] = {{handle + 1, 7, 100, "GetBitslice: unknown list"},
                {0xDEADBEEF, 7, 100, "GetBitslice: unknown list"},
                {0, 7, 0, "GetBitslice: empty bitslice table"},
                {handle, 0, 0, "GetBitslice: empty bitslice table"}};
    for (const Row& row : rows) {
        // The fields are changed on the bound record without binding again, so handle and count
        // have to be evaluated at each read.
        get.record()->extra1Field = row.handle;
        get.record()->extra2Field = row.count;
        // Emptied so that a message from the previous row cannot satisfy the check.
        get.record()->text[0] = '\0';
        EXPECT_EQ(session_.read(12, get), row.result);
        EXPECT_EQ(get.text(), row.message);
    }
    // The device is a local object, so the host must let go of it before it is destroyed.
    host_.attachDevice(nullptr);
}

// No definitions are loaded here. Creating the list still succeeds, because its names are looked
// up when the list is read.
TEST_F(Model, AListNameThatIsNotDefinedFailsWith100) {
    fakehost::FakeItem& fixed = item(14);
    ASSERT_EQ(session_.use(14, fixed), 0);
    ASSERT_EQ(session_.write(14, fixed), 0);
    fakehost::FakeItem& get = item(12);
    get.extra1(fixed.record()->extra1Field).extra2(7);
    ASSERT_EQ(session_.use(12, get), 0);
    EXPECT_EQ(session_.read(12, get), kolv::ERR_INVALID_PARAMETER);
    EXPECT_EQ(get.text(), "GetBitslice: unknown DP_HiCropL");
}

}  // namespace
}  // namespace bitreg_test
