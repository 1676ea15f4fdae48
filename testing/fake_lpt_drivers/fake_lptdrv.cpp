// The fake "LptDrv.so": channels, transfers and error numbers as scripted. Built once complete
// and once without LptDrvGetDllVersion.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "testing/fake_lpt_drivers/fake_lpt_drivers.h"

// Stands in for the LptDrv driver with one LptState per loaded library, shared with the test
// through FakeLpt_State. Each driver call leaves a line in calls, and reads and writes take their
// outcome from transferResult. A failure is reported in two steps, as -1 from the call and then as
// the number LptDrvGetError returns, so both go through the error field.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

fake::LptState& state() {
    static fake::LptState instance;
    return instance;
}

void note(const std::string& call) { state().calls.push_back(call); }

// Takes one scripted outcome per transfer, and success once the script is empty. With {0, 5} the
// first transfer returns 0, the second returns -1 and sets error to 5. A later success does not
// reset error; LptDrvClearError does.
std::int32_t transferResult() {
    fake::LptState& s = state();
    if (s.transferErrors.empty()) {
        return 0;
    }
    const std::int32_t error = s.transferErrors.front();
    s.transferErrors.pop_front();
    if (error != 0) {
        s.error = error;
        return -1;
    }
    return 0;
}

}  // namespace

FAKE_EXPORT fake::LptState* FakeLpt_State() { return &state(); }

#ifndef FAKE_LPT_WITHOUT_VERSION
FAKE_EXPORT std::int32_t LptDrvGetDllVersion() {
    note("GetDllVersion");
    return state().version;
}
#endif

FAKE_EXPORT std::int32_t LptDrvOpen(std::int32_t port, std::int32_t delay, std::int32_t timeout, std::int32_t retries) {
    fake::LptState& s = state();
    note("Open");
    s.openArguments = {port, delay, timeout, retries};
    if (s.openResult < 0) {
        s.error = s.openError;
    }
    return s.openResult;
}

FAKE_EXPORT std::int32_t LptDrvClose(std::int32_t channel) {
    note("Close " + std::to_string(channel));
    return 0;
}

FAKE_EXPORT std::int32_t LptDrvRead(std::int32_t channel, std::int32_t address, const std::uint8_t*, std::int32_t,
                                    std::uint8_t* data, std::int32_t dataLength) {
    note("Read " + std::to_string(channel) + " " + std::to_string(address));
    const fake::LptState& s = state();
    // The bytes are copied before the outcome is drawn, so a transfer scripted to fail fills the
    // buffer too.
    const std::size_t count = std::min<std::size_t>(s.readBytes.size(), static_cast<std::size_t>(dataLength));
    std::copy_n(s.readBytes.begin(), count, data);
    return transferResult();
}

FAKE_EXPORT std::int32_t LptDrvWrite(std::int32_t channel, std::int32_t address, const std::uint8_t* sub,
                                     std::int32_t subLength, const std::uint8_t* data, std::int32_t dataLength) {
    note("Write " + std::to_string(channel) + " " + std::to_string(address));
    // Address 80 with sub-address {1} and data {2, 3} is kept as {80, 1, 2, 3}. The address is cut
    // to one byte here, while the line in calls has it whole.
    std::vector<std::uint8_t> record{static_cast<std::uint8_t>(address)};
    record.insert(record.end(), sub, sub + subLength);
    record.insert(record.end(), data, data + dataLength);
    state().writes.push_back(record);
    return transferResult();
}

FAKE_EXPORT std::int32_t LptDrvGetError() {
    note("GetError");
    return state().error;
}

FAKE_EXPORT std::int32_t LptDrvGetErrorText(std::int32_t error, char* buffer, std::int32_t size) {
    note("GetErrorText");
    if (size < 1) {
        return 0;
    }
    if (!state().ownTexts) {
        buffer[0] = '\0';
        return 0;
    }
    // The result is the length of the full text, even when it is cut: error 5 with size 10 stores
    // "fake LPT " and returns 23.
    return std::snprintf(buffer, static_cast<std::size_t>(size), "fake LPT driver error %d", static_cast<int>(error));
}

FAKE_EXPORT void LptDrvClearError() {
    note("ClearError");
    state().error = 0;
}
