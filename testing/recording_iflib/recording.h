// The recording interface library's state, as a test reaches it through the library's export
// RecordingIflibState: every transfer and I2cConfig call in order, exactly as the caller passed
// them, and the simulated TEVO processor (address 0x40) that answers them. Batch control calls
// are recorded but reach no device. With fail set every transfer fails (result 100) and a read
// leaves its buffer filled with 0xEE, so that what a caller reads on failure is its own doing;
// failWrites fails the writes alone.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "testing/tevo_sim/tevo_processor.h"

namespace recordiflib {

struct Transfer {
    bool read = false;
    std::uint8_t address = 0;
    std::vector<std::uint8_t> subAddress;
    std::vector<std::uint8_t> data;  // written, or as read
    bool operator==(const Transfer&) const = default;
};

struct State {
    std::mutex mutex;
    std::unique_ptr<tevosim::TevoProcessor> processor = std::make_unique<tevosim::TevoProcessor>(0x40);
    std::vector<Transfer> transfers;
    std::vector<std::pair<std::int32_t, std::int32_t>> configs;
    bool fail = false;
    bool failWrites = false;  // writes fail, reads still answer

    // A fresh processor and empty records.
    void reset() {
        std::lock_guard lock(mutex);
        processor = std::make_unique<tevosim::TevoProcessor>(0x40);
        transfers.clear();
        configs.clear();
        fail = false;
        failWrites = false;
    }
};

// The export gives back the State as an untyped pointer.
using StateFn = void* (*)();
inline constexpr char kStateExport[] = "RecordingIflibState";
inline constexpr std::int32_t kFailure = 100;

}  // namespace recordiflib
