// Loads a shared object built against the contract headers and calls its exports by name through
// the function-pointer types, as the hosts do.
#include "kolv/data_library.h"
#include "kolv/interface_library.h"
#include "kolv/plot_plugin.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// unique_ptr calls its deleter only for a non-null pointer, so a failed dlopen never leads to a
// dlclose.
struct LibraryCloser {
    void operator()(void* module) const { dlclose(module); }
};
using Library = std::unique_ptr<void, LibraryCloser>;

class ExportProbe : public ::testing::Test {
protected:
    void SetUp() override {
        // RTLD_NOW binds the symbols during the load, so an unresolved one fails here with a
        // dlerror text and not halfway through a test. RTLD_LOCAL keeps the probe's names out of
        // the global scope, so they are found only through this handle.
        library_.reset(dlopen(KOLV_EXPORT_PROBE_PATH, RTLD_NOW | RTLD_LOCAL));
        ASSERT_NE(library_, nullptr) << dlerror();
    }

    // Gives null for a name that is not exported, so tests assert on the result before calling it.
    // The cast is unchecked: Fn must match the export's real signature, or the call is undefined.
    template <typename Fn>
    Fn resolve(const char* name) {
        return reinterpret_cast<Fn>(dlsym(library_.get(), name));
    }

    // Each test has its own fixture and so its own handle. Pointers obtained from the library,
    // functions and data alike, must not be used after the fixture is gone.
    Library library_;
};

// Owns copies of the bytes, because the buffers the probe's Read passes are locals that no longer
// exist when the test inspects them.
struct Transfer {
    std::uint8_t device;
    std::vector<std::uint8_t> subAddress;
    std::vector<std::uint8_t> data;
};
std::vector<Transfer> gTransfers;

// Stands in for the host's write callback. Both lengths are byte counts and must not be negative,
// since they form the ends of the copied ranges. Returning 0 lets Read go on to its second
// transfer.
std::int16_t recordWrite(std::uint8_t device, std::int16_t subLength, std::uint8_t* sub, std::int16_t dataLength,
                         std::uint8_t* data) {
    gTransfers.push_back({device, {sub, sub + subLength}, {data, data + dataLength}});
    return 0;
}

std::vector<std::string> gMessages;
// Copies the text, so the entry does not depend on how long the library keeps its string.
void recordMessage(const char* text) { gMessages.emplace_back(text); }

// Plays the host's side of APPMain: whatever the test stores in block.request comes back as the
// code.
std::int16_t answerRequest(kolv::APPCallBlock* block, std::uint32_t* code) {
    if (block == nullptr || code == nullptr) {
        return kolv::APP_INVALID_PARAMETER;
    }
    *code = block->request;
    return 0;
}

TEST_F(ExportProbe, ExportsAreVisibleByPlainNameAndNothingElseIs) {
    std::vector<const char*> names(std::begin(kolv::DAL_REQUIRED_EXPORTS), std::end(kolv::DAL_REQUIRED_EXPORTS));
    names.insert(names.end(),
                 {kolv::DAL_EXPORT_GET_DAL_VERSION, kolv::DAL_EXPORT_GET_DAL_NAME, kolv::I2C_EXPORT_READ,
                  kolv::I2C_EXPORT_WRITE, kolv::I2C_EXPORT_INIT, kolv::I2C_EXPORT_CONFIG,
                  kolv::I2C_EXPORT_GET_FRIENDLY_NAME, kolv::I2C_EXPORT_GET_LAST_ERROR, kolv::I2C_EXPORT_LOCK,
                  kolv::I2C_EXPORT_SET_MSG_PROC, kolv::I2C_EXPORT_HANDLE_DEVICE_CHANGE,
                  kolv::I2C_EXPORT_REGISTER_DEVICE_INTERFACE, kolv::APP_EXPORT_MAIN, kolv::APP_EXPORT_GET_PLUGIN_INFO});
    for (const char* name : names) {
        EXPECT_NE(dlsym(library_.get(), name), nullptr) << name;
    }
    // The helper has C linkage, so its plain name would be found if it were visible. A null result
    // therefore shows that visibility hides it, not name mangling.
    EXPECT_EQ(dlsym(library_.get(), "probeHiddenHelper"), nullptr);
}

TEST_F(ExportProbe, DataLibraryRunsTheHostCallingOrder) {
    auto getLibType = resolve<kolv::GetLibTypeFn>(kolv::DAL_EXPORT_GET_LIB_TYPE);
    auto getNTypes = resolve<kolv::GetNTypesFn>(kolv::DAL_EXPORT_GET_N_TYPES);
    auto getVersion = resolve<kolv::GetDALVersionFn>(kolv::DAL_EXPORT_GET_DAL_VERSION);
    auto getTypes = resolve<kolv::GetTypesFn>(kolv::DAL_EXPORT_GET_TYPES);
    auto read = resolve<kolv::ReadFn>(kolv::DAL_EXPORT_READ);
    // Stops the test before a missing export could be called through a null pointer.
    ASSERT_TRUE(getLibType && getNTypes && getVersion && getTypes && read);

    EXPECT_EQ(getLibType(), kolv::fourcc("PROB"));
    ASSERT_EQ(getNTypes(), 1);
    char version[kolv::DAL_TEXT_BUFFER_SIZE];
    // The buffer is seeded with the host's version because GetDALVersion appends to what it finds.
    std::strcpy(version, kolv::DAL_HOST_VERSION);
    getVersion(version);
    EXPECT_STREQ(version, "4.3.2-probe");
    kolv::DataTypeEntry types[1] = {};
    EXPECT_EQ(getTypes(types), 0);
    EXPECT_STREQ(types[0].typeName, "Probe_Type");
    EXPECT_EQ(types[0].displayCodes[0], kolv::DISPLAY_CODE_ALL);

    // The list is global and outlives a test, so it is emptied before the two transfers are
    // counted.
    gTransfers.clear();
    kolv::ItemRecord item{};
    // The same recorder serves as read and write callback. The probe's Read uses only the write
    // one, giving the control call and then the byte 0x5A.
    ASSERT_EQ(read(0, recordWrite, recordWrite, &item), 0);
    ASSERT_EQ(gTransfers.size(), 2u);
    std::int32_t count = 0;
    EXPECT_TRUE(kolv::isBatchControl(gTransfers[0].device, static_cast<std::int32_t>(gTransfers[0].subAddress.size()),
                                     gTransfers[0].subAddress.data()));
    ASSERT_TRUE(kolv::batchControlCount(static_cast<std::int32_t>(gTransfers[0].data.size()), gTransfers[0].data.data(),
                                        &count));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(gTransfers[1].device, 0x50);
    EXPECT_EQ(gTransfers[1].data, std::vector<std::uint8_t>{0x5A});
}

TEST_F(ExportProbe, InterfaceLibraryAndPlotPluginAnswerThroughTheirTypes) {
    auto write = resolve<kolv::I2cWriteFn>(kolv::I2C_EXPORT_WRITE);
    auto setMsgProc = resolve<kolv::I2cSetMsgProcFn>(kolv::I2C_EXPORT_SET_MSG_PROC);
    auto appMain = resolve<kolv::APPMainFn>(kolv::APP_EXPORT_MAIN);
    auto getInfo = resolve<kolv::APPGetPluginInfoFn>(kolv::APP_EXPORT_GET_PLUGIN_INFO);
    ASSERT_TRUE(write && setMsgProc && appMain && getInfo);

    kolv::BatchControlCall call = kolv::makeBatchControl(3);
    // The count 3 is encoded by makeBatchControl, decoded inside the library and returned as the
    // result, so this covers both directions across the library boundary.
    EXPECT_EQ(write(0, 4, call.subAddress, 4, call.data), 3);
    gMessages.clear();
    setMsgProc(recordMessage);
    EXPECT_EQ(gMessages, std::vector<std::string>{"probe attached"});

    kolv::APPPluginInfo* info = nullptr;
    std::int32_t size = 0;
    ASSERT_EQ(getInfo(&info, &size), 0);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(size, static_cast<std::int32_t>(sizeof(kolv::APPPluginInfo)));
    EXPECT_STREQ(info->pluginName, "Probe Plot");

    kolv::APPCallBlock block{};
    block.services.getRequest = answerRequest;
    block.request = kolv::APPMSG_LOADED;
    EXPECT_EQ(appMain(&block), kolv::APP_OK);
    // Any code other than APPMSG_LOADED would do here. It passes through answerRequest without
    // error, so APP_UNKNOWN comes from APPMain's own comparison.
    block.request = 9;
    EXPECT_EQ(appMain(&block), kolv::APP_UNKNOWN);
    EXPECT_EQ(appMain(nullptr), kolv::APP_INVALID_PARAMETER);
}

}  // namespace
