// The longest text Kolvane stores into a string value, through its own text-to-value rule, into the
// value buffers the built data libraries give their string types; the tests run with ASan, which
// reports any byte written past a buffer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "kolvane/items/model/value_text.h"
#include "testing/fake_dal_host/fake_dal_host.h"

namespace {

std::string binDir() {
    const char* bin = std::getenv("KOLV_BIN_DIR");
    return bin ? bin : "";
}

struct Library {
    explicit Library(const std::string& file) {
        std::string error;
        loaded = fakehost::LoadedLibrary::open(binDir() + "/" + file, &error);
        EXPECT_NE(loaded, nullptr) << error;
        if (loaded) {
            session = std::make_unique<fakehost::DalSession>(host, loaded->exports());
            session->load();
        }
    }
    std::unique_ptr<fakehost::LoadedLibrary> loaded;
    fakehost::FakeDalHost host;
    std::unique_ptr<fakehost::DalSession> session;
};

// Stores the text as Kolvane does for a typed value, an init value or the value property.
int store(fakehost::FakeItem& item, const std::string& text) {
    kolv::WatchRecord record;
    record.item = *item.record();
    const int result = kolv::textToValue(text.c_str(), &record, false);
    item.record()->value = record.item.value;
    return result;
}

const std::string kLongest(kolv::kStringValueSize - 1, 's');

TEST(DalStringValues, TevoTextTypesHoldTheLongestText) {
    Library tevo("tevo.dal");
    ASSERT_NE(tevo.session, nullptr);
    for (const std::int16_t type : {18, 21}) {
        SCOPED_TRACE(type);
        fakehost::FakeItem item;
        item.to(0, "0").name(type == 21 ? "nowhere.sym" : "error");
        tevo.session->use(type, item);
        ASSERT_NE(item.record()->value, nullptr);
        ASSERT_EQ(item.record()->valueFormat & kolv::VF_KIND_MASK, 0x03000000u);
        EXPECT_EQ(store(item, kLongest), 1);
        EXPECT_EQ(item.valueText(), kLongest);
        EXPECT_EQ(tevo.session->release(type, item), 0);
    }
}

TEST(DalStringValues, BitregStringParameterKeepsWhatItsModelHolds) {
    Library bitreg("bitreg.dal");
    ASSERT_NE(bitreg.session, nullptr);
    fakehost::FakeItem item;
    item.name("Label").from(0x4C22).to(0).access(kolv::ACC_WRITEABLE | kolv::ACC_READABLE);
    ASSERT_EQ(bitreg.session->use(10, item), 0) << item.text();
    ASSERT_EQ(item.record()->valueFormat, 0x03000000u);
    EXPECT_EQ(store(item, kLongest), 1);
    // The write keeps the first 31 characters, and the item shows them.
    EXPECT_EQ(bitreg.session->write(10, item), 0) << item.text();
    EXPECT_EQ(item.valueText(), kLongest.substr(0, 31));

    fakehost::FakeItem other;
    other.name("Other").from(0x4C22).to(0).access(kolv::ACC_WRITEABLE | kolv::ACC_READABLE);
    ASSERT_EQ(bitreg.session->use(10, other), 0) << other.text();
    EXPECT_EQ(other.valueText(), kLongest.substr(0, 31));
    EXPECT_EQ(store(other, "short"), 1);
    EXPECT_EQ(bitreg.session->write(10, other), 0);
    EXPECT_EQ(bitreg.session->read(10, item), 0);
    EXPECT_EQ(item.valueText(), "short");

    // The slice behind the value is whole after the long text: the item still reaches its register.
    EXPECT_EQ(store(item, kLongest), 1);
    EXPECT_EQ(bitreg.session->read(10, item), 0);
    EXPECT_EQ(item.valueText(), "short");
    EXPECT_EQ(bitreg.session->release(10, item), 0);
    EXPECT_EQ(bitreg.session->release(10, other), 0);
}

}  // namespace
