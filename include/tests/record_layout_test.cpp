// The plug-in call block's words: each is reachable under its two names, which must share storage.
// Offsets and sizes need no test here: record_layout.h pins them at compile time.
#include "kolv/record_layout.h"

#include <gtest/gtest.h>

namespace {

TEST(RecordLayout, CallBlockWordsShareStorageUnderBothNames) {
    kolv::APPCallBlock block{};
    block.word0 = 11;
    block.display = 22;
    block.word2 = 33;
    block.request = kolv::APPMSG_REDRAW;
    block.status = -5;
    EXPECT_EQ(block.context, 11u);
    EXPECT_EQ(block.word1, 22u);
    EXPECT_EQ(block.instance, 33u);
    EXPECT_EQ(block.word3, kolv::APPMSG_REDRAW);
    EXPECT_EQ(block.word4, -5);
}

}  // namespace
