// What dov's tests share: a hermetic environment with dov's process-wide state (the interface
// library's binding too) put back after each test, the Qt application ended before main returns,
// and a box seam that records the boxes.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "dov/base/app_info.h"
#include "dov/base/command_line.h"
#include "dov/base/debug_log.h"
#include "dov/device/tevo_i2c.h"
#include "dov/model/graph.h"
#include "dov/ui/dov_app.h"
#include "dov/ui/dov_view.h"
#include "dov/ui/ui_links.h"
#include "platform/kit/qt/qt_application.h"
#include "platform/mfc/seams.h"
#include "testing/support/hermetic_env.h"
#include "wini/wini.h"

using namespace dov;

namespace dovtest {

class DovTest : public ::testing::Test {
protected:
    void SetUp() override {
        kit::qtApplication();
        gAppInfo = AppInfo{};
        gUi = UiLinks{};
        gGraph = GraphLinks{};
        gCmdInfo = CNewCommandLineInfo{};
        // What a test before may have left: a bound library, the compiler's symbols (kept for the
        // process); and the sleep that a test may replace.
        CTevoI2c::UnloadI2cDll();
        wini::winiReset();
        sleep_ = CTevoI2c::sleep;
        gAppInfo.startFolder = env.root();
        mfc::Seams::configureWith("dov", "OK", std::nullopt);
        ConnectDebugLog();
        ConnectDeviceBoxes();
        DebugLogReset();
    }
    void TearDown() override {
        // The interface library is bound for the process: the next test binds its own.
        CTevoI2c::UnloadI2cDll();
        DebugLogReset();
        mfc::Seams::configureWith("dov", std::nullopt, std::nullopt);
        gAppInfo = AppInfo{};
        gUi = UiLinks{};
        gGraph = GraphLinks{};
        gCmdInfo = CNewCommandLineInfo{};
        CTevoI2c::sleep = sleep_;
        wini::winiReset();
    }

    static std::string readFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    kolvtest::HermeticEnvironment env;

private:
    std::function<void(int)> sleep_;
};

}  // namespace dovtest
