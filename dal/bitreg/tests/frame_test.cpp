// bitreg.dal's frame: version, type table, the item dialog's labels, binding of the button types
// and Release.
#include "dal/bitreg/tests/bitreg_test.h"
#include "kolv/fourcc.h"

namespace bitreg_test {
namespace {

using kolv::fourcc;

class Frame : public BitregTest {};

TEST_F(Frame, LoadsWithTypeVersionAndTwentyTypes) {
    const fakehost::LoadedTypes loaded = session_.load();
    EXPECT_EQ(loaded.libType, fourcc("GPBL"));
    EXPECT_EQ(loaded.version, "Version 5.6.13: Thu Jan 29 16:47:53 2009");
    // Stops the test here on a mismatch, since the loop below reads twenty entries.
    ASSERT_EQ(loaded.typeCount, 20);
    EXPECT_EQ(loaded.typesResult, 0);

    struct Row {
        std::uint32_t code;
        const char* name;
        std::uint32_t display0, display1;
        std::uint32_t format;
    };
    const std::uint32_t stdd = fourcc("STDD"), stbt = fourcc("STBT"), none = fourcc("None"), hide = fourcc("HIDE");
    // The position is the type number that the other calls take. The code cannot serve for that,
    // because GPIF and GPIR each appear twice: once under a name with blanks, marked HIDE in its
    // second display slot, and once under a visible name with underscores.
    const Row rows[20] = {
        {fourcc("GPSR"), "BREG_8Bit_Register", stdd, none, 0x01070881},
        {fourcc("GPWR"), "BREG_16Bit_Register", stdd, none, 0x010F1082},
        {fourcc("GPVR"), "BREG_24Bit_Register", stdd, none, 0x01171884},
        {fourcc("GPLR"), "BREG_32Bit_Register", stdd, none, 0x011F2084},
        {fourcc("GSSR"), "BREG_8Bit_ShadowRegister", stdd, none, 0x01070881},
        {fourcc("GSWR"), "BREG_16Bit_ShadowRegister", stdd, none, 0x010F1082},
        {fourcc("GSVR"), "BREG_24Bit_ShadowRegister", stdd, none, 0x01171884},
        {fourcc("GSLR"), "BREG_32Bit_ShadowRegister", stdd, none, 0x011F2084},
        {8, "BREG_Int_Parameter", stdd, none, 0x011F2084},
        {9, "BREG_Float_Parameter", stdd, none, 0x02000000},
        {10, "BREG_String_Parameter", stdd, none, 0x03000000},
        {fourcc("GPBS"), "BREG_BitSlice", stdd, none, 0x011F2084},
        {fourcc("GPGB"), "BREG_GetBitSlice", stdd, none, 0x05800000},
        {fourcc("GPSB"), "BREG_SetBitSlice", stdd, none, 0x05800000},
        {fourcc("GPAB"), "BREG_APISetBitSlice", stdd, none, 0x05800000},
        {fourcc("GPIF"), "BREG Init File", stbt, hide, 0x05800000},
        {fourcc("GPIF"), "BREG_Init_File", stbt, none, 0x05800000},
        {fourcc("GPIR"), "BREG Init Button", stbt, hide, 0x05800000},
        {fourcc("GPIR"), "BREG_Init_Button", stbt, none, 0x05800000},
        {fourcc("GPIN"), "BREG_Info_File", stbt, none, 0x05800000},
    };
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        const kolv::DataTypeEntry& e = loaded.types[static_cast<std::size_t>(i)];
        EXPECT_EQ(e.typeCode, rows[i].code);
        EXPECT_STREQ(e.typeName, rows[i].name);
        EXPECT_EQ(e.displayCodes[0], rows[i].display0);
        EXPECT_EQ(e.displayCodes[1], rows[i].display1);
        EXPECT_EQ(e.displayCodes[2], none);
        std::uint32_t format = 0;
        // The labels may be null, and the format is still filled.
        EXPECT_EQ(session_.info(static_cast<std::int16_t>(i), nullptr, &format), 0);
        EXPECT_EQ(format, rows[i].format);
    }
}

TEST_F(Frame, NullPointersOfTheHandshake) {
    // Passes by returning: there is no buffer to fill and no result to check.
    GetDALVersion(nullptr);
    // A null type array keeps the device table.
    registerItem(bitreg::TYPE_REG8, "R", 0x4C12);
    EXPECT_EQ(GetTypes(nullptr), 0);
    // The device comes from the upper byte of 0x4C12, and its entry survives the null call.
    EXPECT_EQ(bitreg::model().devices[0].address, 0x4C);
}

TEST_F(Frame, InfoLabelsPerTypeGroup) {
    struct Row {
        std::int16_t type;
        const char* fieldsTitle;
        const char* from;
        const char* to;
        const char* extra1;
        const char* name;
        const char* side[3];
        const char* options;
        std::uint16_t allowRead, allowWrite;
    };
    // One type stands for each group of labels. A null entry means the library must leave that
    // slot null, as for type 12, which sets no labels at all.
    const Row rows[] = {
        {0, "I2C-Register", "addr:", "mask:", "device", nullptr, {"unsigned", "signed", nullptr}, "Protocol", 1, 1},
        {9, "I2C-Parameter", "addr:", "mask:", nullptr, nullptr, {"unsigned", "signed", nullptr}, nullptr, 1, 1},
        {12, nullptr, nullptr, nullptr, nullptr, nullptr, {nullptr, nullptr, nullptr}, nullptr, 1, 1},
        {16, "Ini Type", "from", "to", nullptr, "File:", {"Load from", "Save to", "Append to"}, nullptr, 1, 1},
        {17, nullptr, nullptr, nullptr, nullptr, "File:", {"Load", "Save", nullptr}, nullptr, 1, 1},
        {19, "Info Type", nullptr, nullptr, nullptr, "File:", {"Load from", "Save to", "Append to"}, nullptr, 1, 1},
    };
    // Two nulls count as equal and a null never equals a text; strcmp must not be given a null
    // pointer.
    auto same = [](const char* a, const char* b) { return (!a && !b) || (a && b && std::strcmp(a, b) == 0); };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        // Zeroed for every row, because a slot left over from the row before would count as
        // already set and turn the result into an error.
        kolv::InfoLabels labels{};
        std::uint32_t format = 0;
        EXPECT_EQ(session_.info(row.type, &labels, &format), 0);
        EXPECT_TRUE(same(labels.fieldsTitle, row.fieldsTitle));
        EXPECT_TRUE(same(labels.fromLabel, row.from));
        EXPECT_TRUE(same(labels.toLabel, row.to));
        EXPECT_TRUE(same(labels.extra1Label, row.extra1));
        EXPECT_TRUE(same(labels.nameLabel, row.name));
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(same(labels.sideLabels[i], row.side[i])) << i;
        EXPECT_TRUE(same(labels.optionsTitle, row.options));
        EXPECT_EQ(labels.allowRead, row.allowRead);
        EXPECT_EQ(labels.allowWrite, row.allowWrite);
    }

    // A slot already set: 1050, the others and the format still filled; a null format: 100.
    kolv::InfoLabels labels{};
    labels.fromLabel = "mine";
    std::uint32_t format = 0;
    EXPECT_EQ(Info(0, &labels, &format), kolv::ERR_LABEL_SLOT_SET);
    EXPECT_STREQ(labels.fromLabel, "mine");
    EXPECT_STREQ(labels.toLabel, "mask:");
    EXPECT_EQ(format, 0x01070881u);
    kolv::InfoLabels fresh{};
    EXPECT_EQ(Info(0, &fresh, nullptr), kolv::ERR_INVALID_PARAMETER);
    EXPECT_STREQ(fresh.fromLabel, "addr:");
    format = 7;
    // Type numbers end at 19. The first one past them is no error, but the format keeps the 7 it
    // had.
    EXPECT_EQ(Info(20, nullptr, &format), 0);
    EXPECT_EQ(format, 7u);
}

TEST_F(Frame, ButtonTypesBindTheirTextsAndReleaseFreesThem) {
    struct Row {
        std::int16_t type, side;
        const char* text;
    };
    // The side chooses the text within a type's group. The init button has two texts for three
    // sides: 0 writes, while 1 and 2 both give READ ALL.
    const Row rows[] = {{16, 0, "LOAD"},      {15, 1, "SAVE"},     {19, 2, "APPEND"},
                        {18, 0, "WRITE ALL"}, {17, 1, "READ ALL"}, {18, 2, "READ ALL"}};
    for (const Row& row : rows) {
        // A new item per row, so that each text comes from its own binding and not from an earlier
        // one.
        fakehost::FakeItem it;
        it.side(row.side);
        ASSERT_EQ(session_.use(row.type, it), 0);
        EXPECT_EQ(it.valueText(), row.text);
        EXPECT_EQ(it.record()->valueFormat, 0x05800000u);
        EXPECT_EQ(session_.release(row.type, it), 0);
        // After the release the item holds neither the pointer nor a valid format, so the host has
        // no way to show text that is gone.
        EXPECT_EQ(it.record()->value, nullptr);
        EXPECT_TRUE(it.record()->valueFormat & kolv::VF_INVALID);
    }
    fakehost::FakeItem badSide;
    // The sides run from 0 to 2. There is no text for 3, and the binding fails with the
    // out-of-memory code.
    badSide.side(3);
    EXPECT_EQ(session_.use(16, badSide), kolv::ERR_OUT_OF_MEMORY);
    EXPECT_EQ(Use(5, nullptr), kolv::ERR_INVALID_PARAMETER);
    EXPECT_EQ(Release(5, nullptr), kolv::ERR_INVALID_PARAMETER);

    // The list types keep their two numbers, and the host keeps its field texts.
    fakehost::FakeItem* getList = nullptr;
    for (std::int16_t type : {12, 13, 14}) {
        fakehost::FakeItem& list = item(type);
        list.extra1(5, "list").extra2(7, "seven");
        // The pointers are kept to show that binding leaves the host's own buffers in place;
        // comparing the texts alone would miss a replaced buffer with equal content.
        char* const extra1 = list.record()->extra1FieldText;
        char* const extra2 = list.record()->extra2FieldText;
        ASSERT_EQ(session_.use(type, list), 0) << type;
        EXPECT_EQ(list.record()->extra1FieldText, extra1) << type;
        EXPECT_EQ(list.record()->extra2FieldText, extra2) << type;
        EXPECT_STREQ(list.record()->extra1FieldText, "list") << type;
        EXPECT_EQ(list.record()->extra1Field, 5u) << type;
        EXPECT_EQ(list.record()->extra2Field, 7u) << type;
        EXPECT_EQ(list.value32(), 0u) << type;
        // Keeps the item bound as type 12 for the refusals below. The loop includes 12, so the
        // pointer is set when it is used.
        if (type == 12) getList = &list;
    }
    fakehost::FakeItem& list = *getList;

    // Read and Write refuse an unbound item and types they do not serve.
    fakehost::FakeItem unbound;
    // Type 0 can be read, so the refusal here comes from the item, which was never bound.
    EXPECT_EQ(session_.read(0, unbound), kolv::ERR_INVALID_PARAMETER);
    // This item is bound, so here the type decides: 16 offers no read and 12 no write.
    EXPECT_EQ(session_.read(16, list), kolv::ERR_INVALID_PARAMETER);
    EXPECT_EQ(session_.write(12, list), kolv::ERR_INVALID_PARAMETER);
}

TEST_F(Frame, InitButtonReadAllAsksForAReload) {
    fakehost::FakeItem& readAll = fileItem(18, "", 1);
    // Side 1 transfers nothing itself. It succeeds and sets the reload flag, which leaves the
    // reading to the host.
    EXPECT_EQ(session_.write(18, readAll), 0);
    EXPECT_TRUE(readAll.record()->accessFlags & kolv::ACC_RELOAD_DOCUMENT);
    fakehost::FakeItem& writeAll = fileItem(18, "", 0);
    // Side 0 succeeds too but must leave the flag clear. The empty transfer list at the end covers
    // both buttons.
    EXPECT_EQ(session_.write(18, writeAll), 0);
    EXPECT_FALSE(writeAll.record()->accessFlags & kolv::ACC_RELOAD_DOCUMENT);
    EXPECT_TRUE(host_.transfers().empty());
}

}  // namespace
}  // namespace bitreg_test
