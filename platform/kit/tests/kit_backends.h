// The fixture that runs a kit test on each backend: headless and Qt (offscreen), with drawing
// recorded and every dialog scripted.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/kit/backend.h"
#include "platform/kit/headless.h"
#include "platform/kit/kit.h"
#include "platform/kit/qt/qt_backend.h"
#include "platform/kit/simulate.h"
#include "platform/kit/testing.h"

class KitTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        app = std::make_unique<kit::App>(GetParam() == "qt" ? kit::makeQtBackend() : kit::makeHeadlessBackend());
        app->setRecordDrawing(true);
        dialogs.emplace(*app);
    }
    void TearDown() override {
        dialogs.reset();
        app.reset();
    }

    bool headless() const { return GetParam() == "headless"; }

    // A key a person presses while the window is active: under Qt through the window system, to
    // the widget that has the keyboard focus; headless, to the window.
    void pressKey(kit::Window& w, int key);

    // Runs pending work until pred holds (Qt: for up to two seconds of real time).
    bool settle(const std::function<bool()>& pred) {
        app->processPendingEvents();
        if (pred()) return true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < until) {
            app->runFor(5);
            if (pred()) return true;
        }
        return false;
    }

    // A plain document window whose handler records event types (not the destroy event, which
    // arrives when the app goes, after the test's locals).
    kit::Window* makeWindow(std::vector<kit::EventType>* seen = nullptr,
                            kit::Rect r = kit::Rect::sized(kit::Left{10}, kit::Top{10}, kit::Width{200},
                                                           kit::Height{100})) {
        kit::WindowDef def;
        def.rect = r;
        def.title = "test";
        return app->createWindow(def, nullptr, [seen](kit::Window&, kit::Event& e) {
            if (seen && e.type != kit::EventType::destroy) seen->push_back(e.type);
            return 0L;
        });
    }

    std::unique_ptr<kit::App> app;
    std::optional<kit::testing::DialogCheck> dialogs;  // every dialog scripted, every answer used
};
