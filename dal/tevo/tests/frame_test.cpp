// The library frame: version handshake, type table, item dialog answers, item binding with its
// masks, formats and register keys, and the dispatch of reads and writes by type.
#include "tevo_test.h"

#include <cstring>

#include "dal/tevo/library.h"
#include "dal/tevo/registers.h"

namespace tevo_test {
namespace {

using fakehost::FakeItem;

// Adds nothing to TevoTest. It only gives these tests their own suite name, so shared state such
// as session_ and host_ comes from the base fixture.
class FrameTest : public TevoTest {};

// GetDALVersion uses one buffer both ways: it reads the host's version from it, then overwrites it
// with the library's own version text. Each call therefore needs a fresh, writable copy of
// DAL_TEXT_BUFFER_SIZE bytes.
TEST_F(FrameTest, HandshakeKeepsTheHostVersionAndSetsTheFeatureFlags) {
    struct Case {
        const char* host;
        bool documentPaths, trackIniSets, traceLines;
    };
    // The rows sit on both sides of each threshold: document paths start between 4.1.3 and 4.1.4,
    // ini-set tracking between 4.1.1 and 4.1.3, trace lines between 4.1 and 4.1.1. "10.0" and an
    // empty text set no flag, so a larger leading number does not count as a newer host here.
    const Case cases[] = {
        {"4.3.2", true, true, true},   {"4.1.4", true, true, true},  {"4.1.3", false, true, true},
        {"4.1.1", false, false, true}, {"4.1", false, false, false}, {"10.0", false, false, false},
        {"", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        // Flags are never cleared by a later handshake, so without this reset the three flags set
        // by the "4.3.2" row would still be on for the "4.1.3" row.
        tevo::resetLibraryState();
        char buffer[kolv::DAL_TEXT_BUFFER_SIZE] = {};
        std::strcpy(buffer, c.host);
        GetDALVersion(buffer);
        EXPECT_STREQ(buffer, "Version 2.0.0.2101 - 2016/09/23 11:19:58");
        EXPECT_EQ(tevo::gHostVersion, c.host);
        EXPECT_EQ(tevo::gDalDocumentPaths, c.documentPaths);
        EXPECT_EQ(tevo::gDalTrackIniSets, c.trackIniSets);
        EXPECT_EQ(tevo::gDalTraceLines, c.traceLines);
    }
    // A flag once set stays set; a null buffer evaluates the kept text again.
    char older[kolv::DAL_TEXT_BUFFER_SIZE] = "4.0";
    tevo::resetLibraryState();
    char newer[kolv::DAL_TEXT_BUFFER_SIZE] = "4.1.2";
    GetDALVersion(newer);
    // 4.1.2 has just switched ini-set tracking on. This call replaces the kept text with "4.0",
    // which would not set the flag by itself, and the null call below then evaluates "4.0" once
    // more. The flag must survive both.
    GetDALVersion(older);
    GetDALVersion(nullptr);
    EXPECT_EQ(tevo::gHostVersion, "4.0");
    EXPECT_TRUE(tevo::gDalTrackIniSets);
}

// The position of a row is the type number that the other tests pass to info, use, read and write.
// Row 9, for example, is TEVO_16bit_Module, so moving a row changes the meaning of every such
// number.
TEST_F(FrameTest, LoadGivesTheTypeTable) {
    const fakehost::LoadedTypes loaded = session_.load();
    EXPECT_EQ(loaded.libType, 0x4F564554u);
    EXPECT_EQ(loaded.typesResult, 0);
    // This has to stop the test on a mismatch, because the loop below indexes 22 entries whatever
    // the count says.
    ASSERT_EQ(loaded.typeCount, 22);
    const struct {
        const char* code;
        const char* name;
        const char* display;
    } expected[22] = {
        {"TEVB", "TEVO_32bit_Memory", "STDD"},
        {"TEVD", "TEVO_32bit_Register", "STDD"},
        {"TEVC", "TEVO_Port", "STDD"},
        {"TEVE", "TEVO_Jump", "STBT"},
        {"TEVA", "TEVO_Select_Module", "STDD"},
        {"TEVY", "TEVO_Set_Base_Pointer", "STDD"},
        {"TEVF", "TEVO_16bit_Memory_short", "STDD"},
        {"TEVG", "TEVO_32bit_Memory_short", "STDD"},
        {"TEVZ", "TEVO_16bit_Msk_Mem_short", "STDD"},
        {"TEVU", "TEVO_16bit_Module", "STDD"},
        {"TEVV", "TEVO_32bit_Module", "STDD"},
        {"TEV[", "TEVO_16bit_Msk_Module", "STDD"},
        {"TEVQ", "TEVO_64bit_PMemory", "STDD"},
        {"TEVW", "TEVO_Instance", "STBT"},
        {"TEVI", "TEVO_Download", "STBT"},
        {"TEVR", "TEVO_16bit_Flash_RD", "STDD"},
        {"TEVT", "TEVO_32bit_Flash_RD", "STDD"},
        {"TEVJ", "TEVO_Flash_Access", "STBT"},
        {"TEVS", "TEVO_Error_Display", "STDD"},
        {"TEVK", "TEVO_Init_File", "STBT"},
        {"TEV\\", "TEVO_Export_File", "STBT"},
        {"TEVL", "TEVO_Symbol_File", "STDD"},
    };
    for (int type = 0; type < 22; ++type) {
        SCOPED_TRACE(type);
        const kolv::DataTypeEntry& entry = loaded.types[static_cast<std::size_t>(type)];
        // Wrapping one side in std::string makes this compare characters; two plain char pointers
        // would be compared by address.
        EXPECT_EQ(kolv::fourccText(entry.typeCode).data(), std::string(expected[type].code));
        EXPECT_STREQ(entry.typeName, expected[type].name);
        EXPECT_EQ(kolv::fourccText(entry.displayCodes[0]).data(), std::string(expected[type].display));
        // Each type offers exactly one display, so the remaining three slots must hold the
        // explicit "none" code.
        for (int k = 1; k < 4; ++k) EXPECT_EQ(entry.displayCodes[k], kolv::DISPLAY_CODE_NONE);
    }
}

// A nullptr in a row is an expectation too: that label slot must stay null. Type 255 is answered
// as well, although it lies outside the 22 entries of the type table.
TEST_F(FrameTest, InfoGivesEachTypesLabelsFlagsAndFormat) {
    constexpr int K = -1;  // flag kept as the host set it (1)
    const struct Row {
        std::int16_t type;
        const char *fields, *from, *to, *extra1, *extra2, *sideTitle, *side0, *side1, *side2, *options, *name;
        int allowRead, allowWrite;
        std::uint32_t format;
    } rows[] = {
        {0, "I2C-Address", "Addr", "Dev/Sub", "Mask", "Flags", "Sign", "Unsigned", "Signed", nullptr, "Options",
         nullptr, 1, 1, 0x011F2004},
        {1, "I2C-Address", "Addr", "Dev/Sub", "Mask", "Flags", "Sign", "Unsigned", "Signed", nullptr, "Options",
         nullptr, 1, 1, 0x011F2004},
        {2, "I2C-Address", "Port", "Dev/Sub", "Bit Mask", "Flags", "Sign", "Unsigned", "Signed", nullptr, "Options",
         nullptr, 1, 1, 0x011F2004},
        {3, "I2C-Address", "Jump", "Dev/Sub", nullptr, nullptr, "Not Used", nullptr, nullptr, nullptr, "Not Used",
         nullptr, 0, 1, 0x011F2004},
        {4, "I2C-Address", "Mod/Ins", "Dev/Sub", nullptr, "Flags", "Not Used", nullptr, nullptr, nullptr, "Options",
         nullptr, 1, 1, 0x011F2004},
        {5, "I2C-Address", nullptr, "Dev/Sub", nullptr, "Flags", "Memory", "Common", "Fix", nullptr, "Options", nullptr,
         0, 1, 0x010F1002},
        {6, "I2C-Address", "Addr", "Dev/Sub", "Mask", "Flags", "Sign", "Unsigned", "Signed", nullptr, "Options",
         nullptr, 1, 1, 0x011F2004},
        {8, "I2C-Address", "Addr", "Dev/Sub", "Mask", "Flags", "Sign", "Unsigned", "Signed", nullptr, "Options",
         nullptr, 1, 1, 0x011F2004},
        {9, "I2C-Address", "Ins/Adr", "Dev/SA/M", "Mask", "Flags", "Sign", "Unsigned", "Signed", nullptr, "Options",
         nullptr, 1, 1, 0x010F1002},
        {10, "I2C-Address", "Ins/Adr", "Dev/SA/M", "Mask", "Flags", "Sign", "Unsigned", "Signed", nullptr, "Options",
         nullptr, 1, 1, 0x011F2004},
        {11, "I2C-Address", "Ins/Adr", "Dev/SA/M", "Mask", "Flags", "Sign", "Unsigned", "Signed", nullptr, "Options",
         nullptr, 1, 1, 0x010F1002},
        {12, "I2C-Address", "Addr", "Dev/Sub", nullptr, "Flags", "not used", nullptr, nullptr, nullptr, "Options",
         nullptr, 1, 1, 0x011F2004},
        {13, "I2C-Address", "Param", "Dev/Mod/Ins", nullptr, nullptr, "Action", "Create", "Remove", nullptr, "Options",
         nullptr, 1, 1, 0x03000000},
        {14, "I2C-Address", "Addr", "Device", "Verify", "Flags", "Action", "Write", "Erase", "Read", "Options", nullptr,
         1, 1, 0x03000000},
        {15, "I2C-Address", "Addr", "Dev/Sub", nullptr, "Flags", "Sign", "Unsigned", "Signed", nullptr, "Options",
         nullptr, 1, 0, 0x010F1002},
        {16, "I2C-Address", "Addr", "Dev/Sub", nullptr, "Flags", "Sign", "Unsigned", "Signed", nullptr, "Options",
         nullptr, 1, 0, 0x011F2004},
        {17, "I2C-Address", "Addr", "Device", "Verify", "Flags", "Action", "Write", "Erase", "Read", "Options", nullptr,
         1, 1, 0x03000000},
        {18, "ErrorCode", nullptr, "Code", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1, 1,
         0x03000000},
        {19, "Ini Type", nullptr, nullptr, nullptr, "Flags", "Direction", "Load from", "Save to", "Append to",
         "Options", "File:", K, K, 0x05800000},
        {20, "Ini Sets", "IniSets", nullptr, nullptr, "Flags", "Direction", "Export", nullptr, "Import", "Options",
         "File:", K, K, 0x05800000},
        {21, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "File:", 0, 0,
         0x03000000},
        {255, "Settings", "FLASH", "Option", "Set", "Error", "Action", "Generate", "Gen. w. Ext.", nullptr, "Options",
         nullptr, 1, 1, 0x03000000},
    };
    // An expected null matches only a null slot. The check on got comes before strcmp, so a label
    // that was not filled fails the expectation instead of crashing the test.
    auto same = [](const char* got, const char* want) {
        return want ? (got && std::strcmp(got, want) == 0) : got == nullptr;
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        kolv::InfoLabels labels{};
        std::uint32_t format = 0;
        EXPECT_EQ(session_.info(r.type, &labels, &format), 0);
        EXPECT_TRUE(same(labels.fieldsTitle, r.fields));
        EXPECT_TRUE(same(labels.fromLabel, r.from));
        EXPECT_TRUE(same(labels.toLabel, r.to));
        EXPECT_TRUE(same(labels.extra1Label, r.extra1));
        EXPECT_TRUE(same(labels.extra2Label, r.extra2));
        EXPECT_TRUE(same(labels.sideTitle, r.sideTitle));
        EXPECT_TRUE(same(labels.sideLabels[0], r.side0));
        EXPECT_TRUE(same(labels.sideLabels[1], r.side1));
        EXPECT_TRUE(same(labels.sideLabels[2], r.side2));
        EXPECT_TRUE(same(labels.optionsTitle, r.options));
        EXPECT_TRUE(same(labels.nameLabel, r.name));
        // K stands for "the row does not touch this flag", so the value expected back is the 1
        // that was there before the call.
        EXPECT_EQ(labels.allowRead, r.allowRead == K ? 1 : r.allowRead);
        EXPECT_EQ(labels.allowWrite, r.allowWrite == K ? 1 : r.allowWrite);
        EXPECT_EQ(format, r.format);
    }
}

TEST_F(FrameTest, InfoKeepsTakenSlotsAndReportsTheBadCalls) {
    // A slot already set keeps its text; the others are filled all the same.
    kolv::InfoLabels labels{};
    // One taken slot is enough to change the result to 1050, yet the call still completes: the
    // free labels and the format are filled in.
    labels.fromLabel = "mine";
    std::uint32_t format = 0;
    EXPECT_EQ(Info(0, &labels, &format), 1050);
    EXPECT_STREQ(labels.fromLabel, "mine");
    EXPECT_STREQ(labels.toLabel, "Dev/Sub");
    EXPECT_EQ(format, 0x011F2004u);

    // The type 19 row leaves the host's flags alone.
    kolv::InfoLabels kept{};
    // 7 and 9 are values that no row writes, so any assignment to the flags would show, even one
    // that stored 1.
    kept.allowRead = 7;
    kept.allowWrite = 9;
    EXPECT_EQ(Info(19, &kept, &format), 0);
    EXPECT_EQ(kept.allowRead, 7);
    EXPECT_EQ(kept.allowWrite, 9);

    // For a type that exists, null pointers are an error. For the unknown types below the answer
    // is 0 even with null labels, and the format is left as it was.
    EXPECT_EQ(Info(0, nullptr, nullptr), kolv::ERR_INVALID_PARAMETER);
    std::uint32_t untouched = 0x12345678;
    // The list takes the first number past the table, both neighbours of the special type 255, and
    // a negative number, which must not be used as an index.
    for (std::int16_t type : {22, 30, 254, 256, -1}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(Info(type, nullptr, &untouched), 0);
        EXPECT_EQ(untouched, 0x12345678u);
    }
}

// Binding rewrites the item itself. The effective mask goes back into extra1Field, its text is
// respelt if one was given, and valueFormat is narrowed to the bits the mask selects.
TEST_F(FrameTest, UsePreparesMasksFormatsAndValues) {
    const struct Case {
        std::int16_t type;
        std::uint32_t mask;
        const char* maskText;
        std::int16_t side;
        std::uint32_t wantMask;
        // Most types respell the mask in short lower-case hex, so "0x0000FF00" becomes "0xff00".
        // Type 2 keeps the text it was given and writes "0xFFFFFFFF" in capitals when the mask was
        // zero. An item without a mask text gets none.
        const char* wantText;
        // In these rows the format follows the number of mask bits. Mask 0xFF00 has 8 bits and
        // gives 07, 08 and 1 in the lower three bytes (highest bit, bit count, byte count), while
        // 0xFFFF gives 0F, 10 and 02. Side 1 adds 0x80 to the last byte, hence 0x01070881.
        std::uint32_t wantFormat;
    } cases[] = {
        {0, 0, "0", 0, 0xFFFFFFFF, "0xffffffff", 0x011F2004},
        {0, 0, "", 0, 0xFFFFFFFF, "0xffffffff", 0x011F2004},
        {0, 0xFF00, "0x0000FF00", 1, 0xFF00, "0xff00", 0x01070881},
        {10, 0xFFFFFFFF, "0xFFFFFFFF", 1, 0xFFFFFFFF, "0xffffffff", 0x011F2084},
        {9, 0, "0x0", 0, 0xFFFF, "0xffff", 0x010F1002},
        {11, 0x0FF0, "0x0ff0", 0, 0x0FF0, "0xff0", 0x01070801},
        {2, 0, "0x0", 0, 0xFFFFFFFF, "0xFFFFFFFF", 0x011F2004},
        {2, 0xF0, "0xF0", 0, 0xF0, "0xF0", 0x01030401},
        // A mask with no bit inside the type is every bit: none given, 0 spelt otherwise, or only
        // bits above a 16-bit type (which keeps the bits it has).
        {6, 0, nullptr, 0, 0xFFFF, "", 0x010F1002},
        {9, 0, nullptr, 1, 0xFFFF, "", 0x010F1082},
        {10, 0, nullptr, 0, 0xFFFFFFFF, "", 0x011F2004},
        {8, 0, "0x00", 0, 0xFFFF, "0xffff", 0x010F1002},
        {11, 0xFFFF0000, "0xffff0000", 0, 0xFFFF, "0xffff", 0x010F1002},
        {9, 0x12FFFF, "0x12FFFF", 0, 0xFFFF, "0xffff", 0x010F1002},
        {9, 0x1FF00, nullptr, 0, 0xFF00, "", 0x01070801},
        {10, 0xFFFF0000, "0xffff0000", 0, 0xFFFF0000, "0xffff0000", 0x010F1002},
        {2, 0, nullptr, 0, 0xFFFFFFFF, "", 0x011F2004},
    };
    // For type 9 the mask is cut to 16 bits before it is judged. 0x12FFFF leaves 0xFFFF, and
    // 0x1FF00 leaves 0xFF00, which counts as 8 bits and not 9.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + (c.maskText ? c.maskText : "(none)"));
        tevo::resetLibraryState();
        FakeItem item;
        item.from(0x34, "0x34").to(0x80120212, "0x80120212").extra1(c.mask, c.maskText).side(c.side);
        ASSERT_EQ(session_.use(c.type, item), 0);
        EXPECT_EQ(item.record()->extra1Field, c.wantMask);
        EXPECT_EQ(item.fieldText(2), c.wantText);
        EXPECT_EQ(item.record()->valueFormat, c.wantFormat);
        // A fresh binding starts with a zeroed value buffer.
        EXPECT_EQ(item.value32(), 0u);
        session_.release(c.type, item);
    }

    // These types take their format from the type, and in part from the side, without a mask being
    // given. For types 19 and 20 the side also chooses the text placed in the value: side 2 is
    // "Append" for 19 but "Import" for 20. A side with no meaning still binds and shows "Unknown
    // Error".
    const struct Fixed {
        std::int16_t type;
        std::int16_t side;
        std::uint32_t format;
        const char* text;  // the value's text, for the text types
    } fixed[] = {
        {4, 0, 0x01171803, nullptr},   {5, 0, 0x010F1002, nullptr},   {13, 0, 0x010F1002, nullptr},
        {15, 1, 0x010F1082, nullptr},  {16, 0, 0x011F2004, nullptr},  {18, 0, 0x03000000, ""},
        {19, 0, 0x05800000, "Load"},   {19, 2, 0x05800000, "Append"}, {19, 4, 0x05800000, "Unknown Error"},
        {20, 1, 0x05800000, "Append"}, {20, 2, 0x05800000, "Import"}, {255, 0, 0x010F1002, nullptr},
    };
    for (const Fixed& f : fixed) {
        SCOPED_TRACE(std::to_string(f.type) + "/" + std::to_string(f.side));
        FakeItem item;
        item.to(0x8012, "0x8012").side(f.side);
        ASSERT_EQ(session_.use(f.type, item), 0);
        EXPECT_EQ(item.record()->valueFormat, f.format);
        if (f.text) {
            EXPECT_EQ(item.valueText(), f.text);
        }
        session_.release(f.type, item);
    }
}

TEST_F(FrameTest, UseRefusesAnItemWithoutDeviceAndCopiesTheOptions) {
    FakeItem plain;
    // Only the mask is set and toField is left out, which is what makes the binding fail. A
    // refused item must end up with no value buffer, the invalid mark and no place in the list of
    // used items.
    plain.extra1(0xFF, "0xFF");
    EXPECT_EQ(session_.use(0, plain), 2010);
    EXPECT_EQ(plain.text(), "Error: Device/Register Address Missing");
    EXPECT_TRUE(plain.record()->valueFormat & kolv::VF_INVALID);
    EXPECT_EQ(plain.record()->value, nullptr);
    EXPECT_TRUE(tevo::usedItems().empty());

    // The symbol file type needs no device address, so the same omission is accepted here.
    FakeItem symbols;
    symbols.name("");
    EXPECT_EQ(session_.use(21, symbols), 0);
    session_.release(21, symbols);

    // Bits 4 to 7 of the flags become the no-logging and interface bits; an instance item takes 5 to 7.
    FakeItem module;
    // ACC_NO_LOG is set beforehand to show that the bits are replaced and not merged: the second
    // binding, with flags 0, must clear it. Binding the same item again without a release is
    // allowed.
    module.to(0x80120212, "0x80120212").extra2(0xF0, "0xF0").access(kolv::ACC_WRITEABLE | kolv::ACC_NO_LOG);
    ASSERT_EQ(session_.use(9, module), 0);
    EXPECT_EQ(module.record()->accessFlags & 0xF0000, kolv::ACC_NO_LOG | 0x70000);
    module.extra2(0x00, "0x0");
    ASSERT_EQ(session_.use(9, module), 0);
    EXPECT_EQ(module.record()->accessFlags & 0xF0000, 0u);
    FakeItem instance;
    // 0x30 has bits 4 and 5 set. The instance type drops bit 4, and bit 5 moves up 12 places to
    // 0x20000.
    instance.to(0x80021201, "0x80021201").extra2(0x30, "0x30");
    ASSERT_EQ(session_.use(13, instance), 0);
    EXPECT_EQ(instance.record()->accessFlags & 0xF0000, 0x20000u);
    session_.release(9, module);
    session_.release(13, instance);
}

TEST_F(FrameTest, RegisterKeysDecideWhichItemsShareAnEntry) {
    // Binds an item and returns the index of its register entry. It relies on a new binding being
    // appended at the end of usedItems. The "x" texts are fillers, as the keys are built from the
    // numbers.
    auto bind = [this](FakeItem& item, std::int16_t type, std::uint32_t from, std::uint32_t to, std::uint32_t flags,
                       std::uint32_t extra2) {
        item.from(from, "x").to(to, "x").extra1(0, "0").extra2(extra2, "x").access(flags);
        EXPECT_EQ(session_.use(type, item), 0);
        return tevo::usedItems().back().entry;
    };
    constexpr std::uint32_t RW = kolv::ACC_WRITEABLE | kolv::ACC_READABLE;
    FakeItem a, b, c, d, e, f, g, h;
    const int first = bind(a, 10, 0x10040, 0xAB120212, RW, 0);
    EXPECT_EQ(bind(b, 10, 0x10040, 0x80120212, RW, 0), first);                  // only toField's low word counts
    EXPECT_NE(bind(c, 10, 0x10040, 0x80120212, kolv::ACC_READABLE, 0), first);  // another access mode
    // Ports: the address is not compared, port bit and number are.
    const int port = bind(d, 2, 0x45, 0x8012, RW, 0);
    EXPECT_EQ(bind(e, 2, 0xC5, 0x8012, RW, 0), port);
    EXPECT_NE(bind(f, 2, 0x45, 0x8012, RW, 1), port);
    // A 64-bit word compares its address as well.
    const int word = bind(g, 12, 0x45, 0x8012, RW, 0);
    EXPECT_NE(bind(h, 12, 0xC5, 0x8012, RW, 0), word);
    // Eight bindings give six entries, because a shares with b and d shares with e.
    EXPECT_EQ(tevo::registerCount(), 6u);
    // The address kept for a port comes from the low byte of toField 0x8012, not from fromField
    // 0x45.
    EXPECT_EQ(tevo::registerAt(port).address, 0x12u);
    EXPECT_EQ(tevo::registerAt(port).portNumber, 5);
    for (FakeItem* item : {&a, &b, &c, &d, &e, &f, &g, &h}) session_.release(0, *item);
}

TEST_F(FrameTest, TheRegisterTableHoldsAtMost65536Entries) {
    FakeItem item;
    item.to(0x8012, "0x8012").extra1(0, "0");
    // The table is filled directly through addRegister, without 65536 bindings. Each address is
    // new, so it gets the next index, and index and address stay equal.
    for (std::uint32_t address = 0; address < tevo::kMaxRegisters; ++address) {
        item.record()->fromField = address;
        ASSERT_EQ(tevo::addRegister(0, 0, item.record()), static_cast<int>(address));
    }
    // This address is the first one not in the table, so it would need a new entry, and the
    // binding is refused.
    item.from(tevo::kMaxRegisters, "x");
    EXPECT_EQ(session_.use(0, item), 2010);
    EXPECT_EQ(item.text(), "Error: Too many Registers!");
    // The failed binding keeps its 4-byte buffer, but no access may use it.
    EXPECT_EQ(session_.read(18, item), kolv::ERR_INVALID_PARAMETER);
    EXPECT_EQ(session_.write(0, item), kolv::ERR_INVALID_PARAMETER);
    // A full table refuses only new keys. Address 7 was stored at index 7, so binding it finds the
    // existing entry and succeeds.
    item.from(7, "7");
    EXPECT_EQ(session_.use(0, item), 0);
    EXPECT_EQ(tevo::usedItems().back().entry, 7);
    session_.release(0, item);
}

TEST_F(FrameTest, ReleaseUnbindsOneItemAndKeepsTheOthersInOrder) {
    FakeItem a, b, c;
    // All three items carry the same fields, so only the record pointer tells them apart when one
    // is released.
    for (FakeItem* item : {&a, &b, &c}) {
        item->to(0x8012, "0x8012");
        ASSERT_EQ(session_.use(5, *item), 0);
    }
    // A register entry outlives the item that bound it.
    EXPECT_EQ(session_.release(5, b), 0);
    ASSERT_EQ(tevo::usedItems().size(), 2u);
    EXPECT_EQ(tevo::usedItems()[0].item, a.record());
    EXPECT_EQ(tevo::usedItems()[1].item, c.record());
    // After release the item looks like one whose binding was refused: no value pointer and the
    // invalid mark set.
    EXPECT_EQ(b.record()->value, nullptr);
    EXPECT_TRUE(b.record()->valueFormat & kolv::VF_INVALID);
    EXPECT_EQ(Release(0, nullptr), kolv::ERR_INVALID_PARAMETER);
    session_.release(5, a);
    session_.release(5, c);
}

TEST_F(FrameTest, ModuleNamesComeFromTheFixedTable) {
    EXPECT_STREQ(tevo::findModuleName(0xFFFF), "ALL_MODULES");
    EXPECT_STREQ(tevo::findModuleName(0x0212), "PEQ");
    EXPECT_STREQ(tevo::findModuleName(0xFFDA), "MODULE_VERIFICATION_WOKT1");
    // An unknown number gives a null pointer, while number 0 is a real entry whose name is a
    // single space. Callers must check for null before using the name.
    EXPECT_EQ(tevo::findModuleName(0x0999), nullptr);
    EXPECT_STREQ(tevo::findModuleName(0), " ");
}

TEST_F(FrameTest, ReadAndWriteAnswerTheTypesWithoutAnAction) {
    // The version matters: it lies below the one that the ini-set export further down needs.
    load("4.0.9");
    FakeItem instance, symbols, exports, errors, unbound;
    instance.to(0x80021201, "0x80021201");
    symbols.name("");
    exports.to(0, "").side(0).name(path("out.wini"));
    errors.to(0x8012, "0x8012");
    ASSERT_EQ(session_.use(13, instance), 0);
    ASSERT_EQ(session_.use(21, symbols), 0);
    ASSERT_EQ(session_.use(20, exports), 0);
    ASSERT_EQ(session_.use(18, errors), 0);

    EXPECT_EQ(session_.read(13, instance), 2010);
    EXPECT_EQ(instance.text(), "DAL: No Read Function");
    // The option is set after the binding and still takes effect, so the flags are read from the
    // item at each access. It turns the code into 0 but leaves the message in place.
    instance.extra2(tevo::OPT_IGNORE_ERRORS, "0x200");
    EXPECT_EQ(session_.read(13, instance), 0);
    EXPECT_EQ(instance.text(), "DAL: No Read Function");

    // Ignoring errors does not help here: a write to a symbol file reports 2010 with or without
    // the option.
    symbols.extra2(tevo::OPT_IGNORE_ERRORS, "0x200");
    EXPECT_EQ(session_.write(21, symbols), 2010);
    EXPECT_EQ(symbols.text(), "QDLM.dal: No Write Function");

    // A host below 4.1.0 gets no ini-set export.
    EXPECT_EQ(session_.write(20, exports), 0);
    EXPECT_FALSE(std::filesystem::exists(path("out.wini")));

    // The two refusals above were reported on their own items only; the error display still
    // answers that there is no error.
    EXPECT_EQ(session_.read(18, errors), 0);
    EXPECT_EQ(errors.valueText(), "No Error!");

    // This item was never bound, so there is no binding to look up and the access is refused
    // before anything is sent.
    EXPECT_EQ(session_.read(9, unbound), kolv::ERR_INVALID_PARAMETER);
    EXPECT_EQ(session_.write(9, unbound), kolv::ERR_INVALID_PARAMETER);
    EXPECT_TRUE(host_.transfers().empty());
    // The first element spells out std::pair so that the braced ones can take its type. The number
    // is then an int, hence the cast.
    for (auto [type, item] : {std::pair{13, &instance}, {21, &symbols}, {20, &exports}, {18, &errors}})
        session_.release(static_cast<std::int16_t>(type), *item);
}

// The types must be equal; a buffer that is large enough does not suffice. Type 18 read as 0 would
// fit and is refused, and so is type 0 read as 1, where both use 4 bytes.
TEST_F(FrameTest, ReadAndWriteRefuseATypeOtherThanTheBindingsOne) {
    // Each item's value buffer was made for the type it was bound with: 4 bytes for the register
    // and action types, 256 for the error display.
    const struct Case {
        std::int16_t bound;
        std::int16_t accessed;
        bool write;
    } cases[] = {
        {0, 18, false},  // the last error's text into a 4-byte buffer
        {9, 18, false}, {18, 0, false}, {0, 1, false},   {0, 18, true},  {9, 13, true},
        {5, 19, true},  {13, 9, true},  {18, 255, true}, {255, 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bound) + (c.write ? " written as " : " read as ") + std::to_string(c.accessed));
        tevo::resetLibraryState();
        load();
        // Clears what loading recorded, so that the empty transfer list below speaks for the
        // refused access alone.
        host_.clearRecords();
        FakeItem item;
        setFields(item, 0x10034, 0x80120212, 0xFFFF);
        item.name(path("image.wbin"));
        ASSERT_EQ(session_.use(c.bound, item), 0);
        // The marker shows whether a refused access touched the buffer. Type 18 holds text there,
        // so it is checked for staying empty instead.
        if (c.bound != 18) item.setValue32(0x11223344);
        const std::int16_t code = c.write ? session_.write(c.accessed, item) : session_.read(c.accessed, item);
        EXPECT_EQ(code, kolv::ERR_INVALID_PARAMETER);
        EXPECT_TRUE(host_.transfers().empty());
        if (c.bound != 18) {
            EXPECT_EQ(item.value32(), 0x11223344u);
        } else {
            EXPECT_EQ(item.valueText(), "");
        }
        // The type it was bound with still goes through.
        if (!c.write) {
            EXPECT_EQ(session_.read(c.bound, item), 0);
        }
        session_.release(c.bound, item);
    }
}

TEST_F(FrameTest, ActionsNotYetBuiltRefuseInsteadOfSucceeding) {
    load();
    FakeItem module, download, settings;
    module.from(0x10034, "0x10034").to(0x80120212, "0x80120212").extra1(0xFFFF, "0xffff");
    download.to(0x80, "0x80").name(path("image.wbin"));
    settings.to(1, "1").from(3, "3");
    ASSERT_EQ(session_.use(9, module), 0);
    ASSERT_EQ(session_.use(14, download), 0);
    ASSERT_EQ(session_.use(255, settings), 0);
    EXPECT_EQ(session_.write(14, download), 2010);
    EXPECT_EQ(session_.write(255, settings), 2010);
    EXPECT_EQ(settings.text(), "TEVO.dal: Can't open file.");

    // An item whose fields changed since its binding has no entry: nothing is sent.
    host_.clearRecords();
    module.record()->fromField = 0x10036;
    // The entry is looked up again from the item's current fields at each access. A miss returns
    // 0, so the empty transfer list is what proves that nothing went out.
    EXPECT_EQ(session_.read(9, module), 0);
    EXPECT_EQ(session_.write(9, module), 0);
    EXPECT_TRUE(host_.transfers().empty());
    for (auto [type, item] : {std::pair{9, &module}, {14, &download}, {255, &settings}})
        session_.release(static_cast<std::int16_t>(type), *item);
}

TEST_F(FrameTest, SettingsRowPicksTheJingleFlashSize) {
    // Selectors 0 to 6 double the size each time: 0x40000 shifted left by 3 is 0x200000, and by 6
    // is 0x1000000. Selector 7 breaks the pattern and gives the same size as selector 3.
    const std::uint32_t sizes[] = {0x40000, 0x80000, 0x100000, 0x200000, 0x400000, 0x800000, 0x1000000, 0x200000};
    for (std::uint32_t selector = 0; selector < 8; ++selector)
        EXPECT_EQ(tevo::jingleFlashBits(selector), sizes[selector]);
}

TEST_F(FrameTest, BasePointerWriteSendsItsWord) {
    load();
    FakeItem item;
    item.to(0x8012, "0x8012");
    ASSERT_EQ(session_.use(5, item), 0);
    // The value is set after the binding, because binding hands out a zeroed buffer.
    item.setValue32(0xF234);
    EXPECT_EQ(session_.write(5, item), 0);
    // The side is read at the time of the write, so no new binding is needed. Side 1 clears the
    // top bit of the word: 0xF234 goes out as 72 34.
    item.side(1);
    EXPECT_EQ(session_.write(5, item), 0);
    // The high byte of toField 0x8012 shifted right by one gives device 40, and its low byte gives
    // sub-address 12. The value follows as the last two bytes, high byte first.
    EXPECT_EQ(host_.transferTexts(), (std::vector<std::string>{"W 40 [12] ff ed f2 34", "W 40 [12] ff ed 72 34"}));
    // Transfers are counted from 0 and two have been sent, so number 2 is the next write. The
    // host's own code comes back unchanged.
    host_.failTransfer(2, 1234);
    EXPECT_EQ(session_.write(5, item), 1234);
    item.extra2(tevo::OPT_IGNORE_ERRORS, "0x200");
    // The failed transfer counted as well, so the next one is number 3. With the ignore option
    // set, the same failure is reported as 0.
    host_.failTransfer(3, 1234);
    EXPECT_EQ(session_.write(5, item), 0);
    session_.release(5, item);
}

}  // namespace
}  // namespace tevo_test
