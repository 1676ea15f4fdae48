// What the item tests share: the watch fixture library's call log and failure switch, loaded into
// a clean program folder with a headless kit, the bus layer and the items' state set aside.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "kolvane/bus/bus_startup.h"
#include "kolvane/bus/bus_state.h"
#include "kolvane/bus/data_type_list.h"
#include "kolvane/bus/error_window.h"
#include "kolvane/framework/app/framework_state.h"
#include "kolvane/items/displays/items_state.h"
#include "kolvane/items/displays/std_display.h"
#include "kolvane/items/watch_obj.h"
#include "platform/kit/app.h"
#include "platform/kit/headless.h"
#include "testing/dal_fixtures/watch_fixture_log.h"
#include "testing/support/hermetic_env.h"

namespace itemstest {

using FixtureCall = WatchFixtureCall;
using FixtureLog = WatchFixtureLog;

inline std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

class LibraryTest : public ::testing::Test {
protected:
    LibraryTest() {
        program = hermetic.path("prog");
        std::filesystem::create_directories(program);
        std::filesystem::copy_file(env("KOLV_DAL_FIXTURES") + "/watch.dal", program + "/watch.dal");
        kolv::itemsState().displayManager = &display;
    }
    ~LibraryTest() override {
        kolv::deleteErrorWindow();
        kolv::itemsState().displayManager = nullptr;
    }

    // Loads the fixture (and the built-in library) and clears the fixture's log.
    void load() {
        ASSERT_TRUE(kolv::loadDataLibraries(program, false));
        void* module = dlopen((program + "/watch.dal").c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(module, nullptr);
        auto calls = reinterpret_cast<FixtureLog* (*)()>(dlsym(module, "WatchFixtureCalls"));
        failFn = reinterpret_cast<void (*)(char, std::int16_t, const char*)>(dlsym(module, "WatchFixtureFail"));
        dlclose(module);
        ASSERT_NE(calls, nullptr);
        ASSERT_NE(failFn, nullptr);
        log = calls();
        log->count = 0;
    }
    // Reads ('r') or writes ('w') fail with the code and text from now on; code 0 ends it.
    void fail(char op, std::int16_t code, const char* text = "") { failFn(op, code, text); }

    int count(char op) const {
        int n = 0;
        for (int i = 0; i < log->count; ++i) n += log->calls[i].op == op;
        return n;
    }
    const FixtureCall& last() const { return log->calls[log->count - 1]; }

    kolvtest::HermeticEnvironment hermetic;
    kit::App app{kit::makeHeadlessBackend()};
    kolv::ScopedFrameworkState framework;
    kolv::ScopedBusState bus;
    kolv::ScopedItemsState items;
    kolv::StdDisplay display;
    std::string program;
    FixtureLog* log = nullptr;
    void (*failFn)(char, std::int16_t, const char*) = nullptr;
};

}  // namespace itemstest
