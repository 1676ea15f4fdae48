// The fake "I2CECP.so": records each command stream and answers as scripted. Built once complete
// and once without I2CECP_ResetI2C.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "testing/fake_lpt_drivers/fake_lpt_drivers.h"

// Stands in for the I2CECP driver with one EcpState per loaded library, which a test reaches
// through FakeEcp_State. The test fills in the answers, the code under test calls the exported
// functions, and the test then reads what was recorded. Most entry points pass through note, so
// calls holds their order; the delay pair and FakeEcp_State leave no trace there. The state lives
// as long as the library stays loaded and is not reset between tests.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

fake::EcpState& state() {
    static fake::EcpState instance;
    return instance;
}

// Each call is recorded; with FAKE_ECP_CALL_LOG set it is also appended to that file, so that a
// test can see what a program it started did with the driver.
void note(const char* name) {
    state().calls.emplace_back(name);
    if (const char* log = std::getenv("FAKE_ECP_CALL_LOG")) {
        std::ofstream(log, std::ios::app) << name << '\n';
    }
}

}  // namespace

FAKE_EXPORT fake::EcpState* FakeEcp_State() { return &state(); }

FAKE_EXPORT std::int32_t I2CECP_GetVersion() {
    note("GetVersion");
    return state().version;
}

FAKE_EXPORT const char* I2CECP_GetVersionString() {
    note("GetVersionString");
    return state().versionString ? "2.3 fake" : nullptr;
}

FAKE_EXPORT std::int32_t I2CECP_IsPresent() {
    note("IsPresent");
    return state().present;
}

FAKE_EXPORT std::int32_t I2CECP_I2C(const std::uint8_t* stream, std::int32_t length, std::uint8_t* buffer,
                                    std::int32_t readLength) {
    note("I2C");
    fake::EcpState& s = state();
    // A negative length is recorded as an empty stream.
    s.streams.emplace_back(stream, stream + std::max(0, length));
    s.readLengths.push_back(readLength);
    // The scripted bytes are not used up, so each read gets them from the start. They are copied
    // even when the result taken below reports a failure.
    if (buffer != nullptr && readLength > 0) {
        const std::size_t count = std::min<std::size_t>(s.readBytes.size(), static_cast<std::size_t>(readLength));
        std::copy_n(s.readBytes.begin(), count, buffer);
    }
    if (s.i2cResults.empty()) {
        return 0;
    }
    const std::int32_t result = s.i2cResults.front();
    s.i2cResults.pop_front();
    return result;
}

FAKE_EXPORT std::int32_t I2CECP_GetDelay() { return 0; }
FAKE_EXPORT std::int32_t I2CECP_SetDelay(std::int32_t) { return 0; }

FAKE_EXPORT std::int32_t I2CECP_Lock() {
    note("Lock");
    return 0;
}

FAKE_EXPORT std::int32_t I2CECP_Unlock() {
    note("Unlock");
    return 0;
}

FAKE_EXPORT std::int32_t I2CECP_GetDriverConfig(kolv::EcpDriverConfig* config) {
    note("GetDriverConfig");
    const fake::EcpState& s = state();
    if (s.getConfigResult != 0) {
        return s.getConfigResult;
    }
    config->mode = s.mode;
    std::memset(config->portName, 0, sizeof config->portName);
    // The field is zeroed first, so a short name ends in zeros. A name as long as the field or
    // longer fills it and leaves no terminator.
    std::memcpy(config->portName, s.portName.data(), std::min(s.portName.size(), sizeof config->portName));
    return 0;
}

FAKE_EXPORT std::int32_t I2CECP_SetDriverConfig(kolv::EcpDriverConfig* config) {
    note("SetDriverConfig");
    fake::EcpState& s = state();
    s.lastSetConfig = *config;
    // A refused configuration is still kept in lastSetConfig, but the mode that GetDriverConfig
    // reports stays as it was.
    if (s.setConfigResult == 0) {
        s.mode = config->mode;
    }
    return s.setConfigResult;
}

FAKE_EXPORT std::int32_t I2CECP_Config() {
    note("Config");
    return state().configBits;
}

FAKE_EXPORT std::int32_t I2CECP_GetECP(std::uint8_t* buffer, std::int32_t length, std::int32_t, std::int32_t) {
    note("GetECP");
    const fake::EcpState& s = state();
    // With ecpResult 3 and length 8 the buffer gets A0, A1, A2 and the call returns 3. A negative
    // result writes nothing and is returned as it is.
    const std::int32_t count = s.ecpResult == -1000 ? length : s.ecpResult;
    for (std::int32_t i = 0; i < std::min(count, length); ++i) {
        buffer[i] = static_cast<std::uint8_t>(0xA0 + i);
    }
    return count;
}

#ifndef FAKE_ECP_WITHOUT_RESET
FAKE_EXPORT std::int32_t I2CECP_ResetI2C() {
    note("ResetI2C");
    return 0;
}
#endif
