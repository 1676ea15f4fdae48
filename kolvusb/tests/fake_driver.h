// A scripted adapter device for the core tests: records every request it is given and answers
// each as the test says (by default: success, reading 0xA0, 0xA1, ... into the data words).
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "kolvusb/adapter.h"
#include "kolvusb/driver.h"

namespace kolvusb::test {

struct FakeBus {
    std::vector<UsbTransferBuffer> requests;  // as submitted, before the answer
    std::deque<DriverResult> results;         // answers to come; Ok once empty
    std::function<void(UsbTransferBuffer&)> answer = [](UsbTransferBuffer& b) {
        for (std::uint32_t i = 0; i < b.readCount; ++i) b.data[i] = 0xA0 + i;
    };
    int opens = 0;        // devices opened
    bool present = true;  // whether a device opens

    Adapter::Opener opener();
};

class FakeDriver final : public Driver {
public:
    explicit FakeDriver(FakeBus& bus) : bus_(bus) {}
    DriverResult submit(UsbTransferBuffer& buffer) override {
        bus_.requests.push_back(buffer);
        DriverResult r = DriverResult::Ok;
        if (!bus_.results.empty()) {
            r = bus_.results.front();
            bus_.results.pop_front();
        }
        if (r == DriverResult::Ok) bus_.answer(buffer);
        return r;
    }

private:
    FakeBus& bus_;
};

inline Adapter::Opener FakeBus::opener() {
    return [this]() -> std::unique_ptr<Driver> {
        if (!present) return nullptr;
        ++opens;
        return std::make_unique<FakeDriver>(*this);
    };
}

}  // namespace kolvusb::test
