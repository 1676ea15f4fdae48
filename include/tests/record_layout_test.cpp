// Walks the layout rows at run time and names every field whose offset or size has drifted.
#define KOLV_RECORD_LAYOUT_NO_STATIC_ASSERT
#include "kolv/record_layout.h"

#include <gtest/gtest.h>

namespace {

struct LayoutRow {
    const char* what;
    std::size_t actual;
    std::size_t expected;
};

#define KOLV_FIELD_ROW(record, field, offset64, offset32) \
    {#record "::" #field, offsetof(kolv::record, field), KOLV_LAYOUT_PICK(offset64, offset32)},
#define KOLV_SIZE_ROW(record, size64, size32) \
    {"sizeof " #record, sizeof(kolv::record), KOLV_LAYOUT_PICK(size64, size32)},
#define KOLV_SERVICE_ROW(service, index) \
    {"APPCallBlock service " #service, offsetof(kolv::APPCallBlock, services.service), KOLV_APP_SERVICE_OFFSET(index)},

const LayoutRow FIELD_ROWS[] = {KOLV_RECORD_FIELDS(KOLV_FIELD_ROW)};
const LayoutRow SIZE_ROWS[] = {KOLV_RECORD_SIZES(KOLV_SIZE_ROW)};
const LayoutRow SERVICE_ROWS[] = {KOLV_APP_SERVICES(KOLV_SERVICE_ROW)};

void expectRows(const LayoutRow* rows, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(rows[i].actual, rows[i].expected) << rows[i].what;
    }
}

TEST(RecordLayout, FieldOffsetsMatchTheContract) { expectRows(FIELD_ROWS, std::size(FIELD_ROWS)); }

TEST(RecordLayout, RecordSizesMatchTheContract) { expectRows(SIZE_ROWS, std::size(SIZE_ROWS)); }

TEST(RecordLayout, ServiceTableHoldsFiftyEntriesInOrder) {
    ASSERT_EQ(std::size(SERVICE_ROWS), static_cast<std::size_t>(kolv::APP_SERVICE_COUNT));
    expectRows(SERVICE_ROWS, std::size(SERVICE_ROWS));
    // The table ends where the block ends: nothing may follow the last service.
    EXPECT_EQ(offsetof(kolv::APPCallBlock, services.drawSmallTextAtPoint) + sizeof(void*), sizeof(kolv::APPCallBlock));
}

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
