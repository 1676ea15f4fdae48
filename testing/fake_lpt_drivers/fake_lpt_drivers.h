// The fake parallel-port driver libraries "I2CECP.so" and "LptDrv.so": what each records of the
// calls it gets and what a test scripts it to answer. A test loads the same file as the interface
// (dlopen gives the same object) and reaches the state through FakeEcp_State or FakeLpt_State.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "kolvane/bus/driver_abi.h"

namespace fake {

struct EcpState {
    // Answers.
    std::int32_t version = 0x0203;  // major 2, minor 3
    bool versionString = true;      // I2CECP_GetVersionString gives a text
    std::int32_t present = 1;
    std::int32_t getConfigResult = 0;
    std::uint32_t mode = kolv::kEcpModeEcp;
    std::string portName = "LPT 1";
    std::int32_t setConfigResult = 0;
    std::int32_t configBits = kolv::kEcpConfigFastReads;
    std::deque<std::int32_t> i2cResults;  // one per I2CECP_I2C, 0 when none is left
    std::vector<std::uint8_t> readBytes;  // copied into the read buffer
    std::int32_t ecpResult = -1000;       // I2CECP_GetECP: -1000 reads the whole length
    // Records.
    std::vector<std::string> calls;  // entry names in order
    std::vector<std::vector<std::uint8_t>> streams;
    std::vector<std::int32_t> readLengths;
    kolv::EcpDriverConfig lastSetConfig{};
};

struct LptState {
    // Answers.
    std::int32_t version = 0x20000;
    std::int32_t openResult = 7;              // a channel, or -1
    std::int32_t openError = 1120;            // the error a failed open leaves
    std::deque<std::int32_t> transferErrors;  // one per transfer: 0 done, else the error it leaves
    std::int32_t error = 0;                   // LptDrvGetError
    bool ownTexts = true;                     // LptDrvGetErrorText gives a text of its own
    std::vector<std::uint8_t> readBytes;
    // Records.
    std::vector<std::string> calls;
    std::vector<std::int32_t> openArguments;        // port, delay, timeout, retries of the last open
    std::vector<std::vector<std::uint8_t>> writes;  // address, sub-address, data of each write
};

}  // namespace fake

extern "C" {
using FakeEcpStateFn = fake::EcpState* (*)();
using FakeLptStateFn = fake::LptState* (*)();
}
