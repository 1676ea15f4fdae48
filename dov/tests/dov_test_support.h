// What dov's tests share: a hermetic environment with dov's process-wide state (its interface
// library binding and the wini compiler's symbols included) put back after each test, the Qt application ended before
// main returns, and a box seam that records the boxes.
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
        // dov binds its interface library once for the process; each test binds its own.
        CTevoI2c::UnloadI2cDll();
        sleep_ = CTevoI2c::sleep;
        // The compiler keeps the symbols it loaded for the process.
        wini::winiReset();
        gAppInfo.startFolder = env.root();
        mfc::Seams::configureWith("dov", "OK", std::nullopt);
        ConnectDebugLog();
        ConnectDeviceBoxes();
        DebugLogReset();
    }
    void TearDown() override {
        DebugLogReset();
        mfc::Seams::configureWith("dov", std::nullopt, std::nullopt);
        gAppInfo = AppInfo{};
        gUi = UiLinks{};
        gGraph = GraphLinks{};
        gCmdInfo = CNewCommandLineInfo{};
        CTevoI2c::UnloadI2cDll();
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
