// Four-character codes: reading order in memory, text round trips and rejected texts.
#include "kolv/data_library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// 'S' is 0x53, 'T' is 0x54 and 'D' is 0x44, so reading from the highest byte down gives 44 44 54
// 53.
static_assert(kolv::fourcc("STDD") == 0x44445453u, "first character in the lowest byte");
static_assert(kolv::DISPLAY_CODE_ANY == kolv::fourcc('*', '*', '*', '*'));

TEST(Fourcc, WordBytesReadAsTheTextInMemory) {
    const char* const codes[] = {"BASE", "WIND", "DOCU", "SCPT", "WTCH", "DFOK",
                                 "NULL", "****", "STDD", "STBT", "HIDE", "None"};
    for (const char* text : codes) {
        std::uint32_t code = 0;
        ASSERT_TRUE(kolv::fourccFromText(text, &code)) << text;
        // There is no room for a terminator, so the string below is built with an explicit length
        // of 4. The comparison holds on a little-endian machine, where the lowest byte comes
        // first.
        char bytes[4];
        std::memcpy(bytes, &code, sizeof bytes);  // the word as it lies in a record
        EXPECT_EQ(std::string(bytes, 4), text);
        EXPECT_STREQ(kolv::fourccText(code).data(), text);
    }
}

TEST(Fourcc, HighCharactersKeepTheirByteValue) {
    // Where char is signed, '\xE4' is negative, and widening it directly would set all the higher
    // bits. The expected word shows that each character fills only its own byte.
    const std::uint32_t code = kolv::fourcc('\xE4', 'a', 'b', '\xFF');
    EXPECT_EQ(code, 0xFF6261E4u);
    EXPECT_EQ(static_cast<unsigned char>(kolv::fourccText(code)[0]), 0xE4u);
}

TEST(Fourcc, TextsOfAnotherLengthAreRefused) {
    for (const char* text : {"", "STD", "STDDX"}) {
        // A recognisable start value shows that a refused text leaves the output untouched.
        std::uint32_t code = 0x12345678;
        EXPECT_FALSE(kolv::fourccFromText(text, &code)) << '"' << text << '"';
        EXPECT_EQ(code, 0x12345678u);
    }
    EXPECT_FALSE(kolv::fourccFromText("STDD", nullptr));
}

}  // namespace
