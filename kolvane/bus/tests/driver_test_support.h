// What the driver tests share: the folders of the fake driver libraries, a handle on a fake's
// state (the fake is loaded by the same path the interface uses, so both see one object), and a
// fixture that points the driver folder at one of the fakes' folders.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "kolvane/bus/driver_library.h"
#include "kolvane/bus/tests/bus_test_support.h"

namespace bustest {

// A folder of fake drivers under the tests' folder: "ecp", "ecp_no_reset", "lpt",
// "lpt_no_version", "usb_driver".
inline std::string fakeDriverFolder(const std::string& name) {
    const char* tests = std::getenv("KOLV_TEST_DIR");
    const std::string root = tests ? tests : ".";
    return name == "usb_driver" ? root + "/usb_driver" : root + "/lpt_drivers/" + name;
}

// Holds a fake driver library open and gives its state, reset to the fake's defaults.
template <typename State>
class FakeDriver {
public:
    FakeDriver(const std::string& path, const char* stateEntry) {
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) {
            ADD_FAILURE() << "cannot load " << path << ": " << dlerror();
            return;
        }
        using StateFn = State* (*)();
        state_ = reinterpret_cast<StateFn>(dlsym(handle_, stateEntry))();
        *state_ = State{};
    }
    ~FakeDriver() {
        if (handle_ != nullptr) {
            *state_ = State{};
            dlclose(handle_);
        }
    }
    FakeDriver(const FakeDriver&) = delete;
    FakeDriver& operator=(const FakeDriver&) = delete;

    State& operator*() const { return *state_; }
    State* operator->() const { return state_; }

private:
    void* handle_ = nullptr;
    State* state_ = nullptr;
};

// Whether a library file is loaded in the process at the moment.
inline bool isLoaded(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) {
        return false;
    }
    dlclose(handle);
    return true;
}

// BusTest with the driver folder moved to a folder of fakes (or an empty one) for the test.
class DriverTest : public BusTest {
protected:
    void SetUp() override {
        BusTest::SetUp();
        useDrivers(folder("no_drivers"));
    }
    void TearDown() override {
        BusTest::TearDown();
        kolv::setDriverFolder({});
    }
    void useDrivers(const std::string& path) { kolv::setDriverFolder(path); }
};

}  // namespace bustest
