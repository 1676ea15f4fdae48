// Shared pieces of the window, selection and layout tests on the headless kit: an application
// with hermetic settings, a list row that records what its window tells it, and a window that
// records its paints.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kolvane/framework/app/framework_state.h"
#include "kolvane/framework/app/kolv_app.h"
#include "kolvane/framework/window/window_obj.h"
#include "platform/kit/app.h"
#include "platform/kit/simulate.h"
#include "platform/kit/testing.h"
#include "testing/support/hermetic_env.h"

namespace windowtest {

constexpr int kRowHeight = 19;

// A list row (a watch item as far as the tree is concerned).
class Row : public kolv::BaseObj {
public:
    explicit Row(const char* name, std::int32_t lines = 1) {
        setName(name);
        tag = kolv::kTagWatch;
        lineCount = lines;
    }
    void textEditAccepted(const char* text) override { accepted.emplace_back(text); }
    void textEditCancelled() override { ++cancelled; }
    void openProperties() override { ++propertiesOpened; }
    void draw(kit::Drawable*, const kit::Rect*, std::int16_t, std::int16_t mode) override { drawModes.push_back(mode); }

    std::vector<std::int16_t> drawModes;
    std::vector<std::string> accepted;
    int cancelled = 0;
    int propertiesOpened = 0;
};

class TestWindow : public kolv::WindowObj {
public:
    void paint(const kit::Rect& rect) override {
        paints.push_back(rect);
        WindowObj::paint(rect);
    }
    std::vector<kit::Rect> paints;
};

class WindowTest : public ::testing::Test {
protected:
    WindowTest() : kit_(kit::makeHeadlessBackend()) {
        kit_.setRecordDrawing(true);
        new kolv::KOLVApp;
    }

    // A window of the application with a client area of 300 x height at (50, 50) and one row per
    // entry of lines, laid out as a list. The application owns it.
    template <class W = TestWindow>
    W* makeListWindow(const std::vector<std::int32_t>& lines, int height, std::vector<Row*>* rows = nullptr) {
        auto* w = new W;
        w->setName("list");
        kolv::gApplication->insertChild(w, kolv::kInsertLast, nullptr);
        EXPECT_EQ(w->createWindow(kit::Rect::sized(kit::Left{50}, kit::Top{50}, kit::Width{300}, kit::Height{height})),
                  0);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            auto* row = new Row(("row" + std::to_string(i)).c_str(), lines[i]);
            w->insertChild(row, kolv::kInsertLast, nullptr);
            if (rows) rows->push_back(row);
        }
        w->updateLayout(1, 0);
        kit_.processPendingEvents();
        return w;
    }

    static Row* addChild(kolv::BaseObj& parent, const char* name) {
        auto* row = new Row(name);
        parent.insertChild(row, kolv::kInsertLast, nullptr);
        parent.flags |= kolv::kObjShowsChildren;
        return row;
    }

    // The middle of the n-th line of the list (client top 1), h pixels from the left.
    static kit::Point lineAt(int n, int h = 60) {
        return kit::Point{static_cast<std::int16_t>(1 + n * kRowHeight + 9), static_cast<std::int16_t>(h)};
    }

    void click(kolv::WindowObj& w, kit::Point p, bool shift = false, bool control = false) {
        kit::simulate::mouse(*w.kitWindow(), kit::EventType::mouseDown, p, shift, control);
        kit::simulate::mouse(*w.kitWindow(), kit::EventType::mouseUp, p, shift, control);
    }

    kolvtest::HermeticEnvironment env_;
    kit::App kit_;
    kit::testing::DialogCheck dialogs_{kit_};  // every dialog scripted, every answer used
    kolv::ScopedFrameworkState state_;         // deletes the application before the kit goes
};

// The names of the selected objects in list order.
inline std::vector<std::string> selectedNames(kolv::WindowObj& w) {
    std::vector<std::string> out;
    const kolv::ObjectList* list = w.getSelectionList();
    for (std::int32_t i = 1; list && i <= list->count(); ++i) out.emplace_back(list->at(i)->firstName());
    return out;
}

}  // namespace windowtest
