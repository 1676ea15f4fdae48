// A shared object that implements every export of the three contracts against their
// declarations, so that a test can load it and find each entry point by name.
#define KOLV_DATA_LIBRARY_EXPORTS
#define KOLV_INTERFACE_LIBRARY_EXPORTS
#define KOLV_PLOT_PLUGIN_EXPORTS
#include "kolv/data_library.h"
#include "kolv/interface_library.h"
#include "kolv/plot_plugin.h"

#include <cstring>

namespace {
// Holds the callback last given to I2cSetMsgProc. Null means that none is installed.
kolv::I2cMsgProc gMsgProc = nullptr;
// APPGetPluginInfo hands out the address of this object, so it needs static storage. It is const,
// and callers that receive the non-const pointer must only read through it.
const kolv::APPPluginInfo INFO = {kolv::APP_INFO_WORD, "probe", "Probe Plot", "Probe Plot", kolv::APP_INFO_WORD};
}  // namespace

// Not marked for export: must stay invisible to dlsym.
extern "C" int probeHiddenHelper() { return 1; }

std::uint16_t GetNTypes() { return 1; }
std::uint32_t GetLibType() { return kolv::fourcc("PROB"); }
// Fills exactly one entry, matching the 1 that GetNTypes returns. The caller must size the array
// from that count first, as the pointer is used without a check.
std::uint16_t GetTypes(kolv::DataTypeEntry* types) {
    types[0] = kolv::DataTypeEntry{
        kolv::fourcc("PRB1"),
        "Probe_Type",
        {kolv::DISPLAY_CODE_ALL, kolv::DISPLAY_CODE_NONE, kolv::DISPLAY_CODE_NONE, kolv::DISPLAY_CODE_NONE}};
    return 0;
}
// Both outputs are optional: a null pointer skips that part and the result is still 0. Only
// nameLabel is set, so the other labels keep what the caller put there.
std::int16_t Info(std::int16_t, kolv::InfoLabels* labels, std::uint32_t* valueFormat) {
    if (labels != nullptr) {
        labels->nameLabel = "File:";
    }
    if (valueFormat != nullptr) {
        *valueFormat = kolv::VF_NEW_ITEM;
    }
    return 0;
}
std::int16_t Use(std::int16_t, kolv::ItemRecord*) { return 0; }
// Sends a batch of one write, as a data library does, through the host's write callback.
std::int16_t Read(std::int16_t, kolv::I2CTransferFn, kolv::I2CTransferFn write, kolv::ItemRecord*) {
    // The control call goes out first and announces how many writes follow. Here the count is 1,
    // matched by the single write to device 0x50 below.
    kolv::BatchControlCall call = kolv::makeBatchControl(1);
    std::int16_t result =
        write(0, kolv::BATCH_CONTROL_SUB_ADDRESS_LENGTH, call.subAddress, kolv::BATCH_CONTROL_DATA_LENGTH, call.data);
    // A non-zero result from the control call is passed on and the announced write is not sent.
    if (result != 0) {
        return result;
    }
    // Both bytes live on this stack frame, so a callback that wants them after Read returns has to
    // copy them.
    std::uint8_t sub = 0x10;
    std::uint8_t byte = 0x5A;
    return write(0x50, 1, &sub, 1, &byte);
}
std::int16_t Write(std::int16_t, kolv::I2CTransferFn, kolv::I2CTransferFn, kolv::ItemRecord*) { return kolv::ERR_DAL; }
std::int16_t Release(std::int16_t, kolv::ItemRecord*) { return 0; }
// Appends rather than overwrites, so the buffer must already hold a terminated text with room for
// seven more characters: "4.3.2" becomes "4.3.2-probe".
void GetDALVersion(char* buffer) { std::strcat(buffer, "-probe"); }
void GetDALName(char* buffer) { std::strcpy(buffer, "Probe DAL"); }

// Answers a batch control call with its count, any other transfer with 0.
std::int32_t I2cRead(std::int32_t, std::int32_t, void*, std::int32_t, void*) { return 0; }
std::int32_t I2cWrite(std::int32_t deviceAddress, std::int32_t subAddressLength, void* subAddress,
                      std::int32_t dataLength, void* data) {
    // The length and data are looked at only once the device and sub-address have been recognised.
    // A count of 3 returns 3, while a recognised call whose count cannot be read falls through to
    // 0.
    std::int32_t count = 0;
    if (kolv::isBatchControl(deviceAddress, subAddressLength, subAddress) &&
        kolv::batchControlCount(dataLength, data, &count)) {
        return count;
    }
    return 0;
}
std::int16_t I2cInit() { return 0; }
std::int16_t I2cConfig(std::int32_t option, std::int32_t) { return option == kolv::I2C_CONFIG_VERSION_MAJOR ? 2 : 0; }
const char* I2cGetFriendlyName() { return "Probe Adapter"; }
void I2cGetLastError(char* buffer, std::int32_t size) { std::strncpy(buffer, "probe", static_cast<std::size_t>(size)); }
std::int16_t I2cLock(std::int32_t) { return 0; }
// Calls the new callback at once, before returning, so a caller can see that it arrived. Passing
// null removes the callback and sends nothing.
void I2cSetMsgProc(kolv::I2cMsgProc proc) {
    gMsgProc = proc;
    if (gMsgProc != nullptr) {
        gMsgProc("probe attached");
    }
}
std::int16_t I2CHandleDeviceChange(void*, std::uint16_t, void*) { return 0; }
std::int16_t I2CRegisterDeviceInterface(void*) { return 0; }

// Asks the host for the request code through the block's own service instead of reading the
// block's field. A non-zero result of that service is returned unchanged, and only APPMSG_LOADED
// is answered with APP_OK.
std::int16_t APPMain(kolv::APPCallBlock* block) {
    if (block == nullptr || block->services.getRequest == nullptr) {
        return kolv::APP_INVALID_PARAMETER;
    }
    std::uint32_t code = 0;
    const std::int16_t result = block->services.getRequest(block, &code);
    if (result != 0) {
        return result;
    }
    return code == kolv::APPMSG_LOADED ? kolv::APP_OK : kolv::APP_UNKNOWN;
}
// The caller gets a pointer to static data that stays valid while the library is loaded and must
// not be freed. Both output pointers must be non-null.
std::int16_t APPGetPluginInfo(kolv::APPPluginInfo** info, std::int32_t* size) {
    *info = const_cast<kolv::APPPluginInfo*>(&INFO);
    *size = kolv::APP_PLUGIN_INFO_SIZE;
    return 0;
}
