// Value format word fields and the interface library's result convention.
#include "kolv/data_library.h"
#include "kolv/interface_library.h"

#include <gtest/gtest.h>

namespace {

// The new-item format carries its properties in separate fields: 4 bytes, a width of 32 bits and
// 31 fraction bits, with the sign as a flag of its own. The last check makes sure that no name,
// array or invalid flag is set along with them.
TEST(ValueFormat, NewItemIsASigned32BitIntegerWith31FractionBits) {
    const std::uint32_t f = kolv::VF_NEW_ITEM;
    EXPECT_EQ(kolv::valueKind(f), kolv::VALUE_KIND_INTEGER);
    EXPECT_EQ(kolv::valueBytes(f), 4u);
    EXPECT_EQ(kolv::valueWidth(f), 32u);
    EXPECT_EQ(kolv::valueFractionBits(f), 31u);
    EXPECT_NE(f & kolv::VF_SIGNED, 0u);
    EXPECT_EQ(f & (kolv::VF_NAMED | kolv::VF_ARRAY | kolv::VF_INVALID), 0u);
}

// With VF_NAMED set, the number in the low bits is an enumeration count. The 16 stored here must
// come back through VF_ENUM_COUNT_MASK, while valueFractionBits reports 0.
TEST(ValueFormat, NamedFlagIsNotReadAsFractionBits) {
    const std::uint32_t f = kolv::withValueKind(kolv::VF_NAMED | 16, kolv::VALUE_KIND_ENUMERATION);
    EXPECT_EQ(kolv::valueKind(f), kolv::VALUE_KIND_ENUMERATION);
    EXPECT_EQ(kolv::valueFractionBits(f), 0u);
    EXPECT_EQ(f & kolv::VF_ENUM_COUNT_MASK, 16u);
    // Changing the kind leaves the invalid bit and the other fields alone.
    const std::uint32_t g = kolv::withValueKind(f | kolv::VF_INVALID, kolv::VALUE_KIND_ACTION);
    EXPECT_EQ(kolv::valueKind(g), kolv::VALUE_KIND_ACTION);
    // The kind is masked out of both sides, so any other bit that withValueKind changed would make
    // them differ.
    EXPECT_EQ(g & ~kolv::VF_KIND_MASK, (f | kolv::VF_INVALID) & ~kolv::VF_KIND_MASK);
}

// The meaning of zero depends on the library. Without I2cGetLastError, 0 is success and anything
// else an error number; with it, 0 is failure and non-zero is success. The result is cut to 16
// bits first, so 0x10000 counts as 0 and 0x10002 as 2.
TEST(InterfaceLibrary, ResultConventionFollowsI2cGetLastError) {
    struct Case {
        std::int32_t result;
        bool exportsGetLastError;
        bool succeeded;
    };
    const Case cases[] = {
        {0, false, true},
        {2, false, false},
        {100, false, false},
        {1, true, true},
        {0, true, false},
        {-1, true, true},
        // Only the low 16 bits count.
        {0x10000, true, false},
        {0x10000, false, true},
        {0x10002, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kolv::i2cLibrarySucceeded(c.result, c.exportsGetLastError), c.succeeded)
            << "result " << c.result << " with I2cGetLastError " << c.exportsGetLastError;
    }
}

// The texts are compared character by character, spelling included, so editing one in the library
// breaks this test. Numbers outside 1 to 4, such as 0 and 100, share one fallback text.
TEST(InterfaceLibrary, ErrorNumbersHaveTheHostTexts) {
    EXPECT_STREQ(kolv::i2cLibraryErrorText(1), "could not initilaize");
    EXPECT_STREQ(kolv::i2cLibraryErrorText(2), "no acknolge on I2C bus");
    EXPECT_STREQ(kolv::i2cLibraryErrorText(3), "time out on I2C bus");
    EXPECT_STREQ(kolv::i2cLibraryErrorText(4), "I2C bus not free");
    EXPECT_STREQ(kolv::i2cLibraryErrorText(0), "unkown error");
    EXPECT_STREQ(kolv::i2cLibraryErrorText(100), "unkown error");
}

}  // namespace
