// The read and write engines through the recording host: the exact transfers of every register
// type, batches that hold what they announce, comments and log lines, shadow values, written
// flags, the halves of ports and program memory words, and what failures leave behind.
#include "tevo_test.h"

#include "dal/tevo/library.h"
#include "dal/tevo/registers.h"
#include "dal/tevo/spi_engine.h"

namespace tevo_test {
namespace {

using fakehost::FakeItem;

// The first data byte announces how many transfers follow in the batch, here 2 or 3. A masked
// module read in these tables is BC3, a select and two reads, which makes three. The expected
// lists spell the announcement out, so adding a transfer to an engine means changing its count
// here too.
const std::string BC2 = "W 00 [ff ff 00 00] 02 00 00 00";
const std::string BC3 = "W 00 [ff ff 00 00] 03 00 00 00";
// Selects module 0x0212, instance 0x01. In the module items below the module number is the low
// half of `to` (0x80120212) and the instance is the upper half of `from` (0x10034), while the low
// half of `from` is the address sent after the select.
const std::string SELECT = "W 40 [12] fe 02 12 01";

// The three writes of an SPI engine control value to device 0x40 through sub-address 0x12.
std::vector<std::string> spiControl(const char* value) {
    // The value goes out last, after the two writes that name where it belongs. It is passed as
    // text, four hex bytes separated by blanks, because the result is compared with the host's
    // rendering of a transfer.
    return {"W 40 [12] ff f6 00 00", "W 40 [12] 00 00 00 88", std::string("W 40 [12] ") + value};
}

// Concatenates the parts in the order given, so a long expected sequence can be built from pieces
// that occur more than once. An empty part adds nothing.
std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Gives each engine test a loaded library, a known firmware build and a batching host. Tests that
// need other conditions change them after SetUp, and those that call resetLibraryState must load
// again before binding items.
class EnginesTest : public TevoTest {
protected:
    void SetUp() override {
        TevoTest::SetUp();
        load();
        // A nonzero build keeps the engines from asking the device for it first, which would add
        // transfers to the expected lists. 2400 is also above both limits tested below, 855 for
        // the word orders and 1754 for the short flash read.
        tevo::gDalFirmwareBuild = 2400;
        host_.setBatching(true);
    }

    // The lookup key includes the access flags as well as the type and the item's fields, so two
    // items at the same address with different access have different entries. The item has to be
    // bound with session_.use before its entry is looked up.
    int entryOf(std::int16_t type, const FakeItem& item) const {
        return tevo::findRegister(tevo::registerAccess(item.record()->accessFlags), type, item.record());
    }
    // Returns the live table entry, not a copy. Tests use this to plant a shadow value or clear
    // the written flag without making a transfer.
    tevo::RegisterEntry& entry(std::int16_t type, const FakeItem& item) {
        return tevo::registerAt(entryOf(type, item));
    }
};

// Binds an item of each listed type, then reads and writes it and compares the complete transfer
// sequences. Reads appear in these shapes without the bytes they returned, so the tables state
// only what is asked of the device.
TEST_F(EnginesTest, EveryTypeSendsItsTransfersInWholeBatches) {
    struct Case {
        std::int16_t type;
        std::uint32_t from, to, mask, value;
        std::vector<std::string> read, write;
    };
    // One address write and four 2-byte reads fetch a 64-bit program memory word. The type 12 read
    // holds this sequence twice, and its value comes from the second pass, as
    // ReadingOneHalfRefreshesTheOther shows by leaving the first pass's answers empty.
    const std::vector<std::string> pmemAddress = {"W 40 [12] ff f3 01 00", "R 40 [13 00 00]", "R 40 [13 00 00]",
                                                  "R 40 [13 00 00]", "R 40 [13 00 00]"};
    // The type 16 read ends by fetching its result through port 0x31, with the same five reads a
    // type 2 item makes for its own port: one at ff fb, then two pairs that form two 32-bit words.
    const std::vector<std::string> spiData = {"R 40 [13 ff fb]", "R 40 [13 00 31]", "R 40 [13 00 00]",
                                              "R 40 [13 00 31]", "R 40 [13 00 00]"};
    // How the fields turn into bytes: `to` 0x8012 is write address 0x80, shown as device 0x40
    // after dropping the lowest bit, and sub-address 0x12, with reads at 0x13. A 24-bit address
    // such as 0x00123456 is split, 34 56 in the first write and 00 12 in the next access. Memory
    // and module addresses carry the access width in their upper bits: 0x0134 goes out as 0x2134
    // for 32 bits (type 7) and as 0x6134 for a masked access (type 8).
    const Case cases[] = {
        {0,
         0x00123456,
         0x8012,
         0xFFFFFFFF,
         0x11223344,
         {BC3, "W 40 [12] ff ff 34 56", "R 40 [13 00 12]", "R 40 [13 00 12]"},
         {BC3, "W 40 [12] ff ff 34 56", "W 40 [12] 00 12 11 22", "W 40 [12] 00 00 33 44"}},
        {1,
         0x01021088,
         0x8012,
         0xFFFFFFFF,
         0x11223344,
         {"W 40 [12] ff f6 10 88", "R 40 [13 01 02]", "R 40 [13 00 00]"},
         {"W 40 [12] ff f6 00 00", "W 40 [12 01 02 10 88] ", "W 40 [12] 11 22 33 44"}},
        {2,
         0x05,
         0x8012,
         0xFFFFFFFF,
         0x11223344,
         {"R 40 [13 ff fb]", "R 40 [13 00 05]", "R 40 [13 00 00]", "R 40 [13 00 05]", "R 40 [13 00 00]"},
         {"W 40 [12] ff fb 00 05", "W 40 [12] 00 00 00 00", "W 40 [12] 11 22 33 44"}},
        {3,
         0x1000,
         0x8012,
         0,
         7,
         {},
         {"W 40 [12] ff f5 00 00", "W 40 [12] 00 00 10 00", "W 40 [12] 4a 4d 50 21", "W 40 [12] 00 00 10 00"}},
        {4, 0x021201, 0x8012, 0, 0x021201, {BC2, "R 40 [13 fe 00]", "R 40 [13 00 00]"}, {"W 40 [12] fe 02 12 01"}},
        {6, 0x0134, 0x8012, 0xFFFF, 0x1234, {"R 40 [13 01 34]"}, {"W 40 [12] 01 34 12 34"}},
        {7,
         0x0134,
         0x8012,
         0xFFFFFFFF,
         0x11223344,
         {BC2, "R 40 [13 21 34]", "R 40 [13 00 00]"},
         {BC2, "W 40 [12] 21 34 11 22", "W 40 [12] 00 00 33 44"}},
        {8,
         0x0134,
         0x8012,
         0xF0,
         5,
         {BC2, "R 40 [13 61 34]", "R 40 [13 00 f0]"},
         {BC2, "W 40 [12] 61 34 00 00", "W 40 [12] 00 f0 00 05"}},
        {9,
         0x10034,
         0x80120212,
         0xFFFF,
         0x1234,
         {BC2, SELECT, "R 40 [13 00 34]"},
         {BC2, SELECT, "W 40 [12] 00 34 12 34"}},
        {10,
         0x10040,
         0x80120212,
         0xFFFFFFFF,
         0x11223344,
         {BC3, SELECT, "R 40 [13 20 40]", "R 40 [13 00 00]"},
         {BC3, SELECT, "W 40 [12] 20 40 11 22", "W 40 [12] 00 00 33 44"}},
        {11,
         0x10036,
         0x80120212,
         0xF0,
         5,
         {BC3, SELECT, "R 40 [13 60 36]", "R 40 [13 00 f0]"},
         {BC3, SELECT, "W 40 [12] 60 36 00 00", "W 40 [12] 00 f0 00 05"}},
        {12,
         0x100,
         0x8012,
         0,
         0x11223344,
         joined({{"W 40 [12] ff fe 00 00", "W 40 [12] 00 00 00 00", "W 40 [12] 00 00 00 00", "W 40 [12] ff ff ff ff",
                  "W 40 [12] ff ff ff ff", "R 40 [13 ff fe]"},
                 pmemAddress,
                 pmemAddress}),
         {"W 40 [12] ff fe 00 00", "W 40 [12] 00 00 00 00", "W 40 [12] 00 00 01 00", "W 40 [12] 11 22 33 44",
          "W 40 [12] 00 00 00 00", "R 40 [13 ff fe]"}},
        {15, 0x00123456, 0x8012, 0, 1, {"W 40 [12] ff f1 34 56", "R 40 [13 00 12]"}, {}},
        {16,
         0x00123456,
         0x8012,
         0,
         1,
         joined({spiControl("00 00 00 00"),
                 {"W 40 [12] ff fb 00 31", "W 40 [12] 00 00 00 00", "W 40 [12] 56 34 12 03"},
                 spiControl("80 08 00 00"),
                 spiControl("80 11 00 00"),
                 spiControl("00 00 00 00"),
                 spiData}),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        FakeItem item;
        setFields(item, c.from, c.to, c.mask);
        // Binding comes before the records are cleared, so whatever it sends is not counted as
        // part of the read.
        ASSERT_EQ(session_.use(c.type, item), 0);
        host_.clearRecords();
        EXPECT_EQ(session_.read(c.type, item), 0);
        EXPECT_EQ(transferShapes(), c.read);
        expectWholeBatches();

        host_.clearRecords();
        item.setValue32(c.value);
        // Types 15 and 16 refuse a write with 2010 and a text in the item. Their expected write
        // list is empty, so the refusal must also come before the first transfer, batch
        // announcement included.
        const bool readOnly = c.type == 15 || c.type == 16;
        EXPECT_EQ(session_.write(c.type, item), readOnly ? 2010 : 0);
        if (readOnly) {
            EXPECT_EQ(item.text(), "Error: Command is Read Only");
        }
        EXPECT_EQ(transferShapes(), c.write);
        expectWholeBatches();
        session_.release(c.type, item);
    }
}

// Feeds known bytes to the reads and checks two results separately: the shadow, which keeps the
// register unmasked, and the item's value, which is the masked field shifted down. For type 0,
// 0xAABBCCDD under 0x0000FF00 leaves 0xCC. For type 4 the second answer gives only its low byte,
// so 02 12 and 77 01 become 0x021201 and the 77 is dropped.
TEST_F(EnginesTest, ReadsDecodeTheirBytesIntoShadowAndValue) {
    struct Case {
        std::int16_t type;
        std::uint32_t from, to, mask;
        std::vector<std::vector<std::uint8_t>> answers;  // one per read, in order
        std::uint32_t shadow, value;
    };
    // An empty first answer belongs to the address read of a masked access, whose data comes with
    // the second read. For type 11 the mask 0x0070 shifted down is 0x7, and 0x123F & 0x7 gives 7;
    // shifting the answer itself down would have given 3.
    const Case cases[] = {
        // The module example: the field under the mask 0x00F0 of 0x1234.
        {9, 0x10034, 0x80120212, 0x00F0, {{0x12, 0x34}}, 0x1234, 0x0003},
        {0, 0x00123456, 0x8012, 0x0000FF00, {{0xAA, 0xBB}, {0xCC, 0xDD}}, 0xAABBCCDD, 0xCC},
        {1, 0x01021088, 0x8012, 0xFFFFFFFF, {{0x01, 0x02}, {0x03, 0x04}}, 0x01020304, 0x01020304},
        {4, 0x021201, 0x8012, 0, {{0x02, 0x12}, {0x77, 0x01}}, 0x021201, 0x021201},
        {7, 0x0134, 0x8012, 0xFFFF0000, {{0x12, 0x34}, {0x56, 0x78}}, 0x12345678, 0x1234},
        // A masked short memory shows the device's answer as it is; a masked module keeps the
        // bits of the mask shifted down.
        {8, 0x0134, 0x8012, 0x00F0, {{}, {0x12, 0x34}}, 0x1234, 0x1234},
        {11, 0x10036, 0x80120212, 0x0070, {{}, {0x12, 0x3F}}, 0x123F, 0x0007},
        {10, 0x10040, 0x80120212, 0xFFFFFFFF, {{0x87, 0x65}, {0x43, 0x21}}, 0x87654321, 0x87654321},
        {15, 0x00123456, 0x8012, 0, {{0xAB, 0xCD}}, 0xABCD, 0xABCD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        FakeItem item;
        setFields(item, c.from, c.to, c.mask);
        ASSERT_EQ(session_.use(c.type, item), 0);
        // A recognizable pattern in the upper bytes shows which of them the read overwrites.
        // Starting from zero, a read that cleared them would look the same as one that left them
        // alone.
        item.setValue32(0xEEEE0000);
        for (const auto& answer : c.answers) host_.queueRead(answer);
        EXPECT_EQ(session_.read(c.type, item), 0);
        EXPECT_EQ(entry(c.type, item).value, c.shadow);
        EXPECT_EQ(entry(c.type, item).accessCount, 1u);
        // 16-bit placements keep the buffer's upper bytes; the select keeps its top byte.
        const bool narrow = c.type == 6 || c.type == 8 || c.type == 9 || c.type == 11 || c.type == 15;
        // For example, the type 9 read ends as 0xEEEE0003 and the type 4 read as 0xEE021201, while
        // a 32-bit placement replaces the whole buffer and leaves nothing of the pattern.
        const std::uint32_t kept = narrow ? 0xEEEE0000 : c.type == 4 ? 0xEE000000 : 0;
        EXPECT_EQ(item.value32(), kept | c.value);
        session_.release(c.type, item);
    }
}

// One module access produces a single log line, starting with <RD or <WR, and a comment naming the
// module on its select. The read's comment is indented by eight blanks and the write's by two, and
// the comparison is exact.
TEST_F(EnginesTest, ModuleAccessesLogTheirCommandLinesAndSelectComments) {
    FakeItem item;
    item.name("gain").description("Gain");
    setFields(item, 0x10034, 0x80120212, 0xFFFF);
    ASSERT_EQ(session_.use(9, item), 0);
    host_.queueRead({});
    host_.queueRead({0x00, 0x2A});
    EXPECT_EQ(session_.read(9, item), 0);
    EXPECT_EQ(host_.hostTexts(kolv::HCB_APPEND_COMMENT),
              std::vector<std::string>{"        /* module:0x0212 inst:0x01 PEQ */"});
    const std::vector<std::string> lines = host_.hostTexts(kolv::HCB_LOG_LINE);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("<RD ", 0), 0u) << lines[0];
    // The select is logged without the item's name; the other transfers carry it.
    ASSERT_EQ(host_.transfers().size(), 3u);
    // Transfer 0 is the batch announcement, so the select is number 1 and the data read number 2.
    // The item's name is blanked for the select and must be back before the data read, and still
    // be there after the call.
    EXPECT_EQ(host_.transfers()[1].comment, "");
    EXPECT_EQ(host_.transfers()[2].comment, "gain");
    EXPECT_EQ(item.name(), "gain");

    host_.clearRecords();
    item.setValue32(0x55);
    EXPECT_EQ(session_.write(9, item), 0);
    EXPECT_EQ(host_.hostTexts(kolv::HCB_APPEND_COMMENT),
              std::vector<std::string>{"  /* module:0x0212 inst:0x01 PEQ */"});
    ASSERT_EQ(host_.hostTexts(kolv::HCB_LOG_LINE).size(), 1u);
    EXPECT_EQ(host_.hostTexts(kolv::HCB_LOG_LINE)[0].rfind("<WR ", 0), 0u);

    // A masked module item asking for no logging writes without its command line.
    FakeItem quiet;
    // OPT_NO_LOG shows up as ACC_NO_LOG in the item's access flags and suppresses the command line
    // only. The select's module comment is still appended, as the last check on this item shows.
    setFields(quiet, 0x10036, 0x80120999, 0xF0, tevo::OPT_NO_LOG);
    ASSERT_EQ(session_.use(11, quiet), 0);
    host_.clearRecords();
    EXPECT_EQ(session_.write(11, quiet), 0);
    EXPECT_TRUE(host_.hostTexts(kolv::HCB_LOG_LINE).empty());
    EXPECT_TRUE(quiet.record()->accessFlags & kolv::ACC_NO_LOG);
    // A module without a name is shown with a blank.
    EXPECT_EQ(host_.hostTexts(kolv::HCB_APPEND_COMMENT), std::vector<std::string>{"  /* module:0x0999 inst:0x01   */"});
    session_.release(9, item);
    session_.release(11, quiet);
}

// The four comments come in the order of the calls. The select read's comment shows the module of
// the item's address, 0x021201, and the select write's shows the one in the value: 0x011F01 splits
// into module 0x011F and instance 0x01.
TEST_F(EnginesTest, RegisterAndSelectItemsCommentTheirTransfers) {
    FakeItem ihb, select;
    setFields(ihb, 0x01021088, 0x8012, 0xFFFFFFFF);
    setFields(select, 0x021201, 0x8012, 0);
    ASSERT_EQ(session_.use(1, ihb), 0);
    ASSERT_EQ(session_.use(4, select), 0);
    EXPECT_EQ(session_.read(1, ihb), 0);
    EXPECT_EQ(session_.write(1, ihb), 0);
    EXPECT_EQ(session_.read(4, select), 0);
    select.setValue32(0x011F01);
    EXPECT_EQ(session_.write(4, select), 0);
    EXPECT_EQ(host_.hostTexts(kolv::HCB_APPEND_COMMENT),
              (std::vector<std::string>{
                  "        /* read IHB Register Adr: 0x01021088 */", "  /* write IHB Register Adr: 0x01021088 */",
                  "  /* module:0x0212 inst:0x01 PEQ */", "  /* module:0x011F inst:0x01 FILE_PLAYBACK_LAST */"}));
    // The select item's write keeps no shadow value.
    EXPECT_EQ(entry(4, select).accessCount, 1u);
    session_.release(1, ihb);
    session_.release(4, select);
}

// The name is blanked during the select, so the error path has to restore it as well. 700
// characters would expose a save buffer of limited size, which would bring the name back cut
// short.
TEST_F(EnginesTest, ACommentIsAppendedOnlyToASuccessfulTransferAndTheNameComesBackWhole) {
    FakeItem item;
    const std::string longName(700, 'n');
    item.name(longName);
    setFields(item, 0x10034, 0x80120212, 0xFFFF);
    ASSERT_EQ(session_.use(9, item), 0);
    host_.setBatching(false);
    // The batch announcement is sent even with batching switched off at the host, so it takes
    // index 0 and the select is index 1.
    host_.failTransfer(1, 1234);  // the select
    EXPECT_EQ(session_.read(9, item), 1234);
    EXPECT_TRUE(host_.hostTexts(kolv::HCB_APPEND_COMMENT).empty());
    EXPECT_EQ(item.name(), longName);
    session_.release(9, item);
}

// ACC_OFFLINE holds back reads only. The read answers 0 and leaves the buffer at 0x4321, and the
// write that follows sends its full sequence, so the flag must not be relied on to keep a write
// from the device.
TEST_F(EnginesTest, OfflineReadsSendNothingWhileOfflineWritesGoToTheInterface) {
    FakeItem item;
    setFields(item, 0x10034, 0x80120212, 0xFFFF);
    item.access(kolv::ACC_READABLE | kolv::ACC_WRITEABLE | kolv::ACC_OFFLINE);
    ASSERT_EQ(session_.use(9, item), 0);
    item.setValue32(0x4321);
    EXPECT_EQ(session_.read(9, item), 0);
    EXPECT_TRUE(host_.transfers().empty());
    EXPECT_EQ(item.value32(), 0x4321u);
    EXPECT_EQ(session_.write(9, item), 0);
    EXPECT_EQ(transferShapes(), (std::vector<std::string>{BC2, SELECT, "W 40 [12] 00 34 43 21"}));
    session_.release(9, item);
}

// A register that cannot be read has only its shadow to show. The module item gets its shadow
// copied into the buffer, while the port and program memory items answer 0 and leave the buffer
// untouched.
TEST_F(EnginesTest, WriteOnlyRegistersShowTheirShadowValue) {
    FakeItem module, port, pmem;
    setFields(module, 0x10040, 0x80120212, 0xFFFFFFFF);
    setFields(port, 0x05, 0x8012, 0xFFFFFFFF);
    setFields(pmem, 0x100, 0x8012, 0);
    for (FakeItem* item : {&module, &port, &pmem}) item->access(kolv::ACC_WRITEABLE);
    ASSERT_EQ(session_.use(10, module), 0);
    ASSERT_EQ(session_.use(2, port), 0);
    ASSERT_EQ(session_.use(12, pmem), 0);
    module.setValue32(0xCAFE0001);
    ASSERT_EQ(session_.write(10, module), 0);
    // Clearing the buffer after the write makes sure that the 0xCAFE0001 seen below comes from the
    // shadow and is not simply what the write left there.
    module.setValue32(0);
    host_.clearRecords();
    EXPECT_EQ(session_.read(10, module), 0);
    EXPECT_TRUE(host_.transfers().empty());
    EXPECT_EQ(module.value32(), 0xCAFE0001u);
    EXPECT_EQ(host_.hostTexts(kolv::HCB_LOG_LINE).size(), 1u);  // the RD line
    for (auto [type, item] : {std::pair{std::int16_t{2}, &port}, {std::int16_t{12}, &pmem}}) {
        // Neither register has been written, so 0x99 exists only in the buffer. Finding it there
        // after the read shows that no shadow value was copied over it, and the access count of 0
        // that the read was not recorded.
        item->setValue32(0x99);
        EXPECT_EQ(session_.read(type, *item), 0);
        EXPECT_EQ(item->value32(), 0x99u);
        EXPECT_EQ(entry(type, *item).accessCount, 0u);
    }
    EXPECT_TRUE(host_.transfers().empty());
    session_.release(10, module);
    session_.release(2, port);
    session_.release(12, pmem);
}

// Items bound to the same entry are refreshed by one read, each through its own mask: 0x12345678
// shows as 0x1234 in the item with mask 0xFFFF0000. The read-only item has the same address but
// other access flags, hence its own entry, and keeps its 0.
TEST_F(EnginesTest, AReadRefreshesEveryItemOnItsRegister) {
    FakeItem first, second, readOnly;
    setFields(first, 0x10040, 0x80120212, 0xFFFFFFFF);
    setFields(second, 0x10040, 0x80120212, 0xFFFF0000);
    setFields(readOnly, 0x10040, 0x80120212, 0xFFFFFFFF);
    readOnly.access(kolv::ACC_READABLE);
    ASSERT_EQ(session_.use(10, first), 0);
    ASSERT_EQ(session_.use(10, second), 0);
    ASSERT_EQ(session_.use(10, readOnly), 0);
    EXPECT_EQ(entryOf(10, first), entryOf(10, second));
    EXPECT_NE(entryOf(10, first), entryOf(10, readOnly));
    host_.queueRead({0x12, 0x34});
    host_.queueRead({0x56, 0x78});
    EXPECT_EQ(session_.read(10, first), 0);
    EXPECT_EQ(first.value32(), 0x12345678u);
    EXPECT_EQ(second.value32(), 0x1234u);  // with its own mask
    EXPECT_EQ(readOnly.value32(), 0u);
    for (FakeItem* item : {&first, &second, &readOnly}) session_.release(10, *item);
}

// A masked write through type 9 sends the whole register, so the bits outside the mask must come
// from the shadow: (0x1234 & ~0x00F0) | (5 << 4) = 0x1254. A stale shadow would therefore
// overwrite neighbouring fields on the device.
TEST_F(EnginesTest, MaskedWritesMergeIntoTheShadowValue) {
    // The module example: 0x0005 under the mask 0x00F0 over the shadow value 0x1234.
    FakeItem item;
    setFields(item, 0x10034, 0x80120212, 0x00F0);
    ASSERT_EQ(session_.use(9, item), 0);
    // Plants the register's content directly, so the merge has something to keep without a read
    // that would add transfers.
    entry(9, item).value = 0x1234;
    item.setValue32(0x0005);
    EXPECT_EQ(session_.write(9, item), 0);
    EXPECT_EQ(transferShapes(), (std::vector<std::string>{BC2, SELECT, "W 40 [12] 00 34 12 54"}));
    EXPECT_EQ(entry(9, item).value, 0x1254u);
    EXPECT_EQ(entry(9, item).written, 1);
    EXPECT_TRUE(tevo::itemWritten(item.record()));

    // The same value again: the count goes up, the written flag is left as it was.
    entry(9, item).written = 0;
    EXPECT_EQ(session_.write(9, item), 0);
    EXPECT_EQ(entry(9, item).written, 0);
    EXPECT_EQ(entry(9, item).accessCount, 2u);

    // A masked module item sends the value under the mask shifted down, and shows it.
    FakeItem field;
    // Type 11 sends the mask along with the value and needs no merge. The mask 0x0070 shifted down
    // is 0x7, so 0x1F is cut to 7, and both the buffer and the shadow hold that field value, not a
    // whole register.
    setFields(field, 0x10036, 0x80120212, 0x0070);
    ASSERT_EQ(session_.use(11, field), 0);
    host_.clearRecords();
    field.setValue32(0x1F);
    EXPECT_EQ(session_.write(11, field), 0);
    EXPECT_EQ(transferShapes().back(), "W 40 [12] 00 70 00 07");
    EXPECT_EQ(field.value32(), 0x07u);
    EXPECT_EQ(entry(11, field).value, 0x07u);
    session_.release(9, item);
    session_.release(11, field);
}

// With OPT_READ_BEFORE_WRITE the merge uses fresh content: the answers make 0x11223344, and 0xAB
// under 0x0000FF00 turns it into 0x1122AB44. The read refreshes the item's buffer too, so the
// value to write has to be saved before it and put back after it.
TEST_F(EnginesTest, AReadBeforeWriteComesAheadOfTheWritesOwnBatch) {
    FakeItem item;
    setFields(item, 0x10040, 0x80120212, 0x0000FF00, tevo::OPT_READ_BEFORE_WRITE);
    ASSERT_EQ(session_.use(10, item), 0);
    host_.queueRead({0x11, 0x22});
    host_.queueRead({0x33, 0x44});
    item.setValue32(0xAB);
    EXPECT_EQ(session_.write(10, item), 0);
    // Two announcements of three transfers, not one of six: the read has to finish before the
    // merged value can be formed, so the write opens a batch of its own.
    EXPECT_EQ(transferShapes(), (std::vector<std::string>{BC3, SELECT, "R 40 [13 20 40]", "R 40 [13 00 00]", BC3,
                                                          SELECT, "W 40 [12] 20 40 11 22", "W 40 [12] 00 00 ab 44"}));
    expectWholeBatches();
    EXPECT_EQ(item.value32(), 0xABu);  // the value written, not the one read
    EXPECT_EQ(entry(10, item).value, 0x1122AB44u);

    // A masked short memory re-reads too, and its buffer gets the value back.
    FakeItem field;
    setFields(field, 0x0134, 0x8012, 0x00F0, tevo::OPT_READ_BEFORE_WRITE);
    ASSERT_EQ(session_.use(8, field), 0);
    host_.clearRecords();
    field.setValue32(0x3);
    EXPECT_EQ(session_.write(8, field), 0);
    EXPECT_EQ(transferShapes(), (std::vector<std::string>{BC2, "R 40 [13 61 34]", "R 40 [13 00 f0]", BC2,
                                                          "W 40 [12] 61 34 00 00", "W 40 [12] 00 f0 00 03"}));
    EXPECT_EQ(field.value32(), 0x3u);
    session_.release(10, item);
    session_.release(8, field);
}

// A failed read must not leave half-read data behind, because a later masked write would merge
// into it. The shadow, the buffer and the access count stay as they were.
TEST_F(EnginesTest, AFailedReadKeepsShadowAndValueAndCompletesItsBatch) {
    FakeItem item;
    setFields(item, 0x00123456, 0x8012, 0xFFFFFFFF);
    ASSERT_EQ(session_.use(0, item), 0);
    entry(0, item).value = 0x0BADF00D;
    item.setValue32(0x0BADF00D);
    host_.failTransfer(1, 1234);  // the address write
    EXPECT_EQ(session_.read(0, item), 1234);
    // The announcement promised three transfers, so the two data reads are still made after the
    // address write has failed. Returning early would leave the batch short of its count.
    EXPECT_EQ(host_.transfers().size(), 4u);
    expectWholeBatches();
    EXPECT_EQ(entry(0, item).value, 0x0BADF00Du);
    EXPECT_EQ(entry(0, item).accessCount, 0u);
    EXPECT_EQ(item.value32(), 0x0BADF00Du);

    // Without a batch the first failure ends the read.
    FakeItem ihb;
    setFields(ihb, 0x01021088, 0x8012, 0xFFFFFFFF);
    ASSERT_EQ(session_.use(1, ihb), 0);
    host_.clearRecords();
    host_.failTransfer(0, 1234);
    EXPECT_EQ(session_.read(1, ihb), 1234);
    EXPECT_EQ(host_.transfers().size(), 1u);
    session_.release(0, item);
    session_.release(1, ihb);
}

// Unlike a read, a write goes on after a failure with or without a batch, returns the failure's
// code and updates the shadow anyway. The shadow then holds what was meant to be written, which
// may differ from what the device has.
TEST_F(EnginesTest, AFailedFirstWriteIsReportedAndEveryWriteIsMade) {
    host_.setBatching(false);
    FakeItem memory, module, jump;
    setFields(memory, 0x00123456, 0x8012, 0xFFFFFFFF);
    setFields(module, 0x10034, 0x80120212, 0xFFFF);
    setFields(jump, 0x1000, 0x8012, 0);
    ASSERT_EQ(session_.use(0, memory), 0);
    ASSERT_EQ(session_.use(9, module), 0);
    ASSERT_EQ(session_.use(3, jump), 0);
    struct Case {
        std::int16_t type;
        FakeItem* item;
        std::size_t failing, transfers;
    };
    // The failing index is the first transfer after the batch announcement: 1 for types 0 and 9,
    // which have one, and 0 for type 3, which has none.
    for (const Case& c : {Case{0, &memory, 1, 4}, Case{9, &module, 1, 3}, Case{3, &jump, 0, 4}}) {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        host_.clearRecords();
        host_.clearFaults();
        host_.failTransfer(c.failing, 1234);
        c.item->setValue32(0x77);
        EXPECT_EQ(session_.write(c.type, *c.item), 1234);
        EXPECT_EQ(host_.transfers().size(), c.transfers);
        // The last transfer succeeds, so the 1234 returned above has to be remembered from the
        // earlier one. An engine that returned its latest result would report 0.
        EXPECT_EQ(host_.transfers().back().result, 0);
        EXPECT_EQ(entry(c.type, *c.item).value, 0x77u);  // the shadow follows the write whatever happened
    }
    // The failed select is not commented.
    EXPECT_TRUE(host_.hostTexts(kolv::HCB_APPEND_COMMENT).empty());

    // The last write failing is reported too.
    host_.clearRecords();
    host_.clearFaults();
    // Index 3 is the last of the four transfers of a type 0 write: the announcement, the address
    // and the two halves of the value.
    host_.failTransfer(3, 1234);
    EXPECT_EQ(session_.write(0, memory), 1234);
    // A failed read before the write is reported; the merge keeps the old shadow value.
    memory.record()->extra2Field = tevo::OPT_READ_BEFORE_WRITE;
    ASSERT_EQ(session_.use(0, memory), 0);
    entry(0, memory).value = 0x77;
    host_.clearRecords();
    host_.clearFaults();
    // Index 2 is the first data read of the read that precedes the write. Both sequences of four
    // still run, giving eight transfers, and the full mask means the shadow ends as exactly 0x88
    // with nothing of the old 0x77.
    host_.failTransfer(2, 1234);
    memory.setValue32(0x88);
    EXPECT_EQ(session_.write(0, memory), 1234);
    EXPECT_EQ(host_.transfers().size(), 8u);
    EXPECT_EQ(entry(0, memory).value, 0x88u);
    session_.release(0, memory);
    session_.release(9, module);
    session_.release(3, jump);
}

// The two halves of a 64-bit program memory word (type 12) or of a port (type 2): port bit 0 and 1.
class HalvesTest : public EnginesTest {
protected:
    // Bit 0 of the option field picks the half and the bits above it hold the write trigger, so
    // the low half with trigger 1 is bound with 1 | 1 << 1 = 3. Records are cleared at the end, so
    // transfer indexes in the tests count from the first access after binding.
    void bindHalves(std::int16_t type, std::uint32_t from, std::uint32_t trigger0, std::uint32_t trigger1) {
        const std::uint32_t mask = type == 2 ? 0xFFFFFFFF : 0;
        setFields(high_, from, 0x8012, mask, trigger0 << 1);
        setFields(low_, from, 0x8012, mask, 1 | trigger1 << 1);
        ASSERT_EQ(session_.use(type, high_), 0);
        ASSERT_EQ(session_.use(type, low_), 0);
        host_.clearRecords();
    }

    FakeItem high_, low_;
};

// A read fetches the whole 64-bit word, so both halves' entries and buffers are updated, although
// only the high item is read.
TEST_F(HalvesTest, ReadingOneHalfRefreshesTheOther) {
    bindHalves(12, 0x100, 0, 0);
    // Five empty answers cover the read at ff fe and the four reads of the first pass, whose data
    // is not used. The next four answers are the word itself, high half first.
    for (int k = 0; k < 5; ++k) host_.queueRead({});
    for (std::uint8_t b : {0x11, 0x22, 0x33, 0x44}) host_.queueRead({b, b});
    EXPECT_EQ(session_.read(12, high_), 0);
    EXPECT_EQ(high_.value32(), 0x11112222u);
    EXPECT_EQ(low_.value32(), 0x33334444u);
    EXPECT_EQ(entry(12, low_).value, 0x33334444u);
    EXPECT_EQ(entry(12, high_).value, 0x11112222u);
}

// Trigger 0 lets port bit 0 send, 1 lets port bit 1 send, 2 neither and 3 both. A half that does
// not send only stores its value in its shadow, from where the other half picks it up.
TEST_F(HalvesTest, TheWriteTriggerDecidesWhichHalfSendsBoth) {
    struct Case {
        std::uint32_t trigger;
        bool highSends, lowSends;
    };
    for (const Case& c : {Case{0, true, false}, Case{1, false, true}, Case{2, false, false}, Case{3, true, true}}) {
        SCOPED_TRACE(testing::Message() << "trigger " << c.trigger);
        // Starting from an empty library for each trigger keeps shadow values of the previous
        // round out of the data compared below.
        tevo::resetLibraryState();
        load();
        bindHalves(12, 0x100, c.trigger, c.trigger);
        // The low half is written first so that its 0x0000BBBB is waiting in the shadow when the
        // high half sends both words.
        low_.setValue32(0x0000BBBB);
        EXPECT_EQ(session_.write(12, low_), 0);
        EXPECT_EQ(!host_.transfers().empty(), c.lowSends);
        EXPECT_EQ(entry(12, low_).value, 0x0000BBBBu);
        host_.clearRecords();
        high_.setValue32(0xAAAA0000);
        EXPECT_EQ(session_.write(12, high_), 0);
        if (c.highSends) {
            EXPECT_EQ(transferShapes(), (std::vector<std::string>{"W 40 [12] ff fe 00 00", "W 40 [12] 00 00 00 00",
                                                                  "W 40 [12] 00 00 01 00", "W 40 [12] aa aa 00 00",
                                                                  "W 40 [12] 00 00 bb bb", "R 40 [13 ff fe]"}));
        } else {
            EXPECT_TRUE(host_.transfers().empty());
        }
    }
}

TEST_F(HalvesTest, AFailedReadLeavesTheOtherHalfAsItWas) {
    bindHalves(12, 0x100, 0, 0);
    entry(12, low_).value = 0x0000BBBB;
    entry(12, high_).value = 0xAAAA0000;
    // A type 12 read makes 16 transfers: six to prepare, then two passes of five. Index 15 is the
    // last read of the second pass, so the failure comes after the high half has already arrived
    // and must still discard everything.
    host_.failTransfer(15, 1234);  // the last data read
    EXPECT_EQ(session_.read(12, high_), 1234);
    EXPECT_EQ(entry(12, low_).value, 0x0000BBBBu);
    EXPECT_EQ(entry(12, high_).accessCount, 0u);
    // So a later write of the high half sends the known low word, not the zeros of the failed read.
    host_.clearRecords();
    host_.clearFaults();
    high_.setValue32(0x12340000);
    EXPECT_EQ(session_.write(12, high_), 0);
    // Index 4 is the low word, after the ff fe start, the zero word, the address and the high
    // word.
    EXPECT_EQ(transferShapes()[4], "W 40 [12] 00 00 bb bb");

    // The same for a port.
    tevo::resetLibraryState();
    load();
    // The order of a port's two words depends on the build, so it is set again after the reset to
    // a value that gives the order expected below.
    tevo::gDalFirmwareBuild = 2400;
    bindHalves(2, 0x05, 0, 0);
    entry(2, low_).value = 0x0000BBBB;
    // Index 3 is the first read of the second pair, which belongs to port bit 1 at this build. The
    // failure therefore hits the half that was not asked for, and its shadow must survive.
    host_.failTransfer(3, 1234);
    EXPECT_EQ(session_.read(2, high_), 1234);
    EXPECT_EQ(entry(2, low_).value, 0x0000BBBBu);
    host_.clearRecords();
    host_.clearFaults();
    high_.setValue32(0x12340000);
    EXPECT_EQ(session_.write(2, high_), 0);
    EXPECT_EQ(transferShapes(),
              (std::vector<std::string>{"W 40 [12] ff fb 00 05", "W 40 [12] 00 00 bb bb", "W 40 [12] 12 34 00 00"}));
}

// Word orders that change at build 855: the port's pairs, the SPI command's parameters and the
// SPI data word's pairs.
TEST_F(EnginesTest, WordOrdersFollowTheFirmwareBuild) {
    // 854 and 855 sit on either side of the limit. 0x8400 is -31744 as a signed 16-bit number, so
    // it takes the order of the old builds; an unsigned comparison would change that result.
    struct Case {
        std::uint16_t build;
        std::uint32_t bit0Read;              // the port-bit-0 item after a read of A then B
        std::vector<std::string> portWrite;  // bit 0 writes 0xA0A0A0A0 beside bit 1's 0xB1B1B1B1
        std::uint32_t flashWord;             // a type 16 read of the pairs A then B
        std::string spiFirstWord;            // the word after an SPI command's command word
    };
    const Case cases[] = {
        {854,
         0xBBBBBBBB,
         {"W 40 [12] ff fb 00 05", "W 40 [12] a0 a0 a0 a0", "W 40 [12] b1 b1 b1 b1"},
         0xBBBBBBBB,
         "W 40 [12] 56 34 12 03"},
        {855,
         0xAAAAAAAA,
         {"W 40 [12] ff fb 00 05", "W 40 [12] b1 b1 b1 b1", "W 40 [12] a0 a0 a0 a0"},
         0xAAAAAAAA,
         "W 40 [12] 00 00 00 00"},
        // A build above 0x7FFF is compared as a negative number.
        {0x8400,
         0xBBBBBBBB,
         {"W 40 [12] ff fb 00 05", "W 40 [12] a0 a0 a0 a0", "W 40 [12] b1 b1 b1 b1"},
         0xBBBBBBBB,
         "W 40 [12] 56 34 12 03"},
    };
    // Both the port read and the type 16 read take these answers: an empty one for the read at ff
    // fb, then 0xAAAAAAAA as the first pair and 0xBBBBBBBB as the second.
    auto queuePairs = [this] {
        host_.queueRead({});
        for (std::uint8_t b : {0xAA, 0xAA, 0xBB, 0xBB}) host_.queueRead({b, b});
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "build " << c.build);
        tevo::resetLibraryState();
        load();
        tevo::gDalFirmwareBuild = c.build;
        FakeItem bit0, bit1, flash;
        setFields(bit0, 0x05, 0x8012, 0xFFFFFFFF, 0);
        setFields(bit1, 0x05, 0x8012, 0xFFFFFFFF, 1);
        setFields(flash, 0x00123456, 0x8012, 0);
        ASSERT_EQ(session_.use(2, bit0), 0);
        ASSERT_EQ(session_.use(2, bit1), 0);
        ASSERT_EQ(session_.use(16, flash), 0);
        queuePairs();
        EXPECT_EQ(session_.read(2, bit0), 0);
        EXPECT_EQ(bit0.value32(), c.bit0Read);
        EXPECT_EQ(bit1.value32(), c.bit0Read == 0xAAAAAAAA ? 0xBBBBBBBBu : 0xAAAAAAAAu);

        // Writing bit 0 sends bit 1's shadow beside it. Planting a value different from what was
        // just read tells the two words apart in the expected order.
        entry(2, bit1).value = 0xB1B1B1B1;
        host_.clearRecords();
        bit0.setValue32(0xA0A0A0A0);
        EXPECT_EQ(session_.write(2, bit0), 0);
        EXPECT_EQ(transferShapes(), c.portWrite);

        host_.clearRecords();
        queuePairs();
        EXPECT_EQ(session_.read(16, flash), 0);
        EXPECT_EQ(flash.value32(), c.flashWord);
        // Index 4 follows the three writes of the first SPI control value and the one that names
        // port 0x31. Old builds get the command word here and newer ones the zero parameter word.
        EXPECT_EQ(transferShapes()[4], c.spiFirstWord);
        for (auto [type, item] :
             {std::pair{std::int16_t{2}, &bit0}, {std::int16_t{2}, &bit1}, {std::int16_t{16}, &flash}})
            session_.release(type, *item);
    }
}

// The build check comes before any transfer of the read itself: 1753 is refused with 2010 and a
// text, 1754 is accepted.
TEST_F(EnginesTest, TheShortFlashReadNeedsBuild1754) {
    FakeItem item;
    setFields(item, 0x00123456, 0x8012, 0);
    ASSERT_EQ(session_.use(15, item), 0);
    tevo::gDalFirmwareBuild = 1753;
    EXPECT_EQ(session_.read(15, item), 2010);
    EXPECT_EQ(item.text(), "TEVO_FLASH_RD_16_TYPE is not implemented in 1st firmware");
    EXPECT_TRUE(host_.transfers().empty());
    // A build never read is read first; one that reads as 0 refuses the same way.
    tevo::gDalFirmwareBuild = 0;
    EXPECT_EQ(session_.read(15, item), 2010);
    // The five transfers are those of the build query, both requests included, because the first
    // answer was not the one that ends it early. The refused read at 1753 had sent nothing, so
    // they are the only ones recorded. The build remains 0, the same value as one not read yet.
    EXPECT_EQ(deviceTransfers().size(), 5u);
    EXPECT_EQ(tevo::gDalFirmwareBuild, 0);
    tevo::gDalFirmwareBuild = 1754;
    host_.clearRecords();
    EXPECT_EQ(session_.read(15, item), 0);
    EXPECT_EQ(transferShapes(), (std::vector<std::string>{"W 40 [12] ff f1 34 56", "R 40 [13 00 12]"}));
    session_.release(15, item);
}

// A first answer of 0x00E0 is taken as the build and ends the query after three transfers. Another
// answer, such as 0x0123, is discarded, and a second request supplies the build. The empty answer
// stands for the second read of the first request, whose data is not used. Note that 0x0855 is
// hexadecimal, 2133 in decimal, and not the build 855 of the word orders.
TEST_F(EnginesTest, FirmwareBuildComesFromTheSecondRequestUnlessTheFirstAnswersRom) {
    struct Case {
        std::vector<std::vector<std::uint8_t>> answers;
        std::uint16_t build;
        std::size_t transfers;
    };
    for (const Case& c : {Case{{{0x00, 0xE0}, {}}, 0x00E0, 3}, Case{{{0x01, 0x23}, {}, {0x08, 0x55}}, 0x0855, 5}}) {
        host_.clearRecords();
        for (const auto& answer : c.answers) host_.queueRead(answer);
        // The function is called directly with the host's callbacks and not through the session,
        // so the test opens and closes the access itself.
        host_.beginAccess(nullptr);
        EXPECT_EQ(
            tevo::readFirmwareBuild(fakehost::FakeDalHost::readCallback(), fakehost::FakeDalHost::writeCallback()), 0);
        host_.endAccess();
        EXPECT_EQ(tevo::gDalFirmwareBuild, c.build);
        EXPECT_EQ(host_.transfers().size(), c.transfers);
    }
    // These are the records of the loop's last case, the one with both requests; a case added
    // after it would change what is compared here.
    EXPECT_EQ(host_.transferTexts(),
              (std::vector<std::string>{"W 40 [12 ff ff] 02 0c", "R 40 [13 00 0c] 01 23", "R 40 [13 00 0c] 00 00",
                                        "W 40 [12 fe 00] 01 01", "R 40 [13 00 0c] 08 55"}));
    // A request whose read fails counts as 0.
    host_.clearRecords();
    // Index 4 is the read of the second request. Its error is returned, and the build is set to 0
    // in place of the 0x0855 left by the loop, so an old build does not outlive a failed query.
    host_.failTransfer(4, 1234);
    host_.beginAccess(nullptr);
    EXPECT_EQ(tevo::readFirmwareBuild(fakehost::FakeDalHost::readCallback(), fakehost::FakeDalHost::writeCallback()),
              1234);
    host_.endAccess();
    EXPECT_EQ(tevo::gDalFirmwareBuild, 0);
}

// Calls the SPI helpers without an item. The command byte ends its 32-bit word, and the build
// decides whether that word goes before or after the parameter word: first at 854, second at 855.
TEST_F(EnginesTest, SpiCommandsPutTheirParametersInTheFirmwaresOrder) {
    host_.beginAccess(nullptr);
    const auto write = fakehost::FakeDalHost::writeCallback();
    tevo::gDalFirmwareBuild = 854;
    EXPECT_EQ(tevo::sendSpiCommand(write, 0, 0x06, 0x12, 0x40), 0);
    tevo::gDalFirmwareBuild = 855;
    EXPECT_EQ(tevo::sendSpiCommand(write, 0, 0x06, 0x12, 0x40), 0);
    // A single byte goes through port 0x25, not the command port 0x31, with a zero word ahead of
    // it at this build.
    EXPECT_EQ(tevo::sendSpiByte(write, 0x9F, 0x12, 0x40), 0);
    EXPECT_EQ(host_.transferTexts(),
              (std::vector<std::string>{"W 40 [12] ff fb 00 31", "W 40 [12] 00 00 00 06", "W 40 [12] 00 00 00 00",
                                        "W 40 [12] ff fb 00 31", "W 40 [12] 00 00 00 00", "W 40 [12] 00 00 00 06",
                                        "W 40 [12] ff fb 00 25", "W 40 [12] 00 00 00 00", "W 40 [12] 00 00 00 9f"}));
    // Every word is sent; the first failure is the result.
    host_.clearRecords();
    host_.failTransfer(0, 1234);
    EXPECT_EQ(tevo::writeSpiControl(write, 0x80020000, 0x12, 0x40), 1234);
    EXPECT_EQ(host_.transferTexts().size(), 3u);
    host_.endAccess();
}

}  // namespace
}  // namespace tevo_test
