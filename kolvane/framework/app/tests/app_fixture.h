// Shared pieces of the application tests: a headless kit with hermetic settings, and a small
// document that answers the close question and forwards its window's events as a document would.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "kolvane/framework/app/framework_state.h"
#include "kolvane/framework/app/kolv_app.h"
#include "platform/kit/app.h"
#include "platform/kit/testing.h"
#include "testing/support/hermetic_env.h"

namespace apptest {

class TestDoc;

// What the handlers saw, kept outside the object, which may be gone when it is read.
struct Outcome {
    bool handlerEnded = false, scheduled = false, aliveAfterInner = false;
};
inline Outcome outcome;

// A window event as documents dispatch them: framed in gEventDepth, ending with the deferred work.
long dispatchDocEvent(kit::Window& w, kit::Event& e);

class TestDoc : public kolv::BaseObj, public kolv::AppDocument {
public:
    TestDoc(int* deletions, bool allow = true) : allowClose(allow), deletions_(deletions) {
        tag = kolv::kTagDocument;
        kit::WindowDef def;
        def.rect = kit::Rect::sized(kit::Left{10}, kit::Top{10}, kit::Width{300}, kit::Height{200});
        def.title = "doc";
        window = kit::app().createWindow(def, nullptr, dispatchDocEvent, this);
    }
    ~TestDoc() override {
        if (window) window->destroy();
        if (deletions_) ++*deletions_;
    }

    std::uint16_t queryClose(std::int16_t quitting) override {
        asked.push_back(quitting);
        return allowClose ? 1 : 0;
    }
    std::int16_t onClose() override {
        if (!queryClose(0)) return 0;
        if (window) window->destroy();
        window = nullptr;
        if (!kolv::isScheduledForDestroy(this)) kolv::scheduleDestroy(this);
        return 1;
    }
    kit::Window* kitWindow() const override { return window; }
    void clearAllSelections() override { BaseObj::clearAllSelections(); }
    void autoReadTick() override { ++autoReads; }
    void tickRefresh() override { ++ticks; }
    void readAllWatchItems() override { ++rereads; }

    // Events of the window; user events 1 to 3 stand for handlers that quit, destroy their own
    // object, or nest a further event.
    long handle(kit::Window& w, kit::Event& e) {
        switch (e.type) {
            case kit::EventType::timer:
                return static_cast<kolv::KOLVApp*>(kolv::gApplication)->onDocumentTimer(*this, e.timerId);
            case kit::EventType::close: return onClose();
            case kit::EventType::user:
                if (e.tag == 1) {
                    if (kolv::gApplication->queryCloseDocuments()) kolv::gApplication->requestQuit();
                    outcome.handlerEnded = !asked.empty();  // still usable after the request
                } else if (e.tag == 2) {
                    kolv::scheduleDestroy(this);
                    outcome.scheduled = kolv::isScheduledForDestroy(this);  // still usable here
                } else if (e.tag == 3) {
                    kit::Event inner;
                    inner.type = kit::EventType::user;
                    inner.tag = 2;
                    kit::app().sendEvent(w, inner);
                    outcome.aliveAfterInner =
                        window == &w;  // the inner event ended; under ASan this read proves the object is still here
                }
                return 0;
            default: return 0;
        }
    }

    kit::Window* window = nullptr;
    bool allowClose;
    std::vector<std::int16_t> asked;
    int autoReads = 0, ticks = 0, rereads = 0;

private:
    int* deletions_;
};

inline long dispatchDocEvent(kit::Window& w, kit::Event& e) {
    kolv::WindowEventScope scope;
    auto* doc = static_cast<TestDoc*>(w.appData());
    const long result = doc ? doc->handle(w, e) : 0;
    if (kolv::gEventDepth == 1) kolv::endOfWindowEvent();
    return result;
}

// Runs fn once the application's start-up (the task's create event, which pumps events) is over.
inline void afterStartUp(kit::App& kit, std::function<void()> fn) {
    kit.post([&kit, fn] {
        if (kolv::gApplication && kolv::gApplication->inTaskEvent()) {
            afterStartUp(kit, fn);
            return;
        }
        fn();
    });
}

// A headless kit and hermetic settings; the framework's globals at their start values, and put
// back (the application deleted) afterwards.
class AppTest : public ::testing::Test {
protected:
    AppTest() : kit_(kit::makeHeadlessBackend()) {}

    kolvtest::HermeticEnvironment env_;
    kit::App kit_;
    int deletions = 0;                         // test documents count their deletions here
    kit::testing::DialogCheck dialogs_{kit_};  // every dialog scripted, every answer used
    kolv::ScopedFrameworkState state_;         // after the kit: the application it deletes has windows
};

}  // namespace apptest
