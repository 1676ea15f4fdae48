// What the native-control display tests share: a headless kit window whose control events go, as
// a watch item passes them on, to the display library for the item the control carries, records
// with labels, and the kind made and placed for a record.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kolvane/items/displays/std_display.h"
#include "kolvane/items/tests/record_helpers.h"
#include "platform/kit/app.h"
#include "platform/kit/headless.h"
#include "platform/kit/simulate.h"
#include "platform/kit/window.h"

namespace itemstest {

// Labels a record points at: {text, value text or null}.
struct Labels {
    using Pair = std::pair<const char*, const char*>;
    // Lets a test write its labels as a braced list; the work is done by the vector constructor.
    Labels(std::initializer_list<Pair> pairs) : Labels(std::vector<Pair>(pairs)) {}
    // Copies all the texts before taking any pointer, because a growing vector may move its
    // strings and leave earlier pointers dangling. For {"On", null} the value slot holds "" to
    // keep the indexes aligned, and hasValue false makes the label's value pointer null.
    explicit Labels(const std::vector<Pair>& pairs = {}) {
        for (const auto& p : pairs) {
            texts.emplace_back(p.first != nullptr ? p.first : "");
            values.emplace_back(p.second != nullptr ? p.second : "");
            hasValue.push_back(p.second != nullptr);
        }
        for (std::size_t i = 0; i < texts.size(); ++i)
            labels.push_back(kolv::ItemLabel{texts[i].data(), hasValue[i] ? values[i].data() : nullptr});
    }
    // A copy's labels would still point into the strings of the source object.
    Labels(const Labels&) = delete;
    Labels& operator=(const Labels&) = delete;
    // The record only borrows the array, so this object must outlive the record's use of it. With
    // no labels the record gets null and a count of 0.
    void attach(kolv::WatchRecord& r) {
        r.display.labels = labels.empty() ? nullptr : labels.data();
        r.display.labelCount = static_cast<std::int32_t>(labels.size());
    }
    std::vector<std::string> texts, values;
    std::vector<bool> hasValue;
    std::vector<kolv::ItemLabel> labels;
};

// The bytes of a value's element as a mask.
inline std::uint64_t elementMask(std::uint32_t format) {
    const std::uint32_t bytes = kolv::valueBytes(format);
    // Two bytes give (1 << 16) - 1 = 0xFFFF. Eight or more are handled apart, since shifting a
    // 64-bit value by 64 is undefined.
    return bytes >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * bytes)) - 1;
}

class ControlsTest : public ::testing::Test {
protected:
    // What a control carries as its application data: the item's kind and record.
    struct Owner {
        std::int16_t kind = 0;
        kolv::WatchRecord* record = nullptr;
    };

    explicit ControlsTest(kit::BackendPtr backend = kit::makeHeadlessBackend()) : app(std::move(backend)) {
        app.setRecordDrawing(true);
        kit::WindowDef def;
        def.rect = kit::Rect::sized(kit::Left{0}, kit::Top{0}, kit::Width{400}, kit::Height{300});
        def.title = "items";
        // The handler captures this, so window events reach the fixture that created the window.
        window =
            app.createWindow(def, app.taskWindow(), [this](kit::Window& w, kit::Event& e) { return onEvent(w, e); });
    }

    // Counts every control event, even from a control without application data, but forwards only
    // those that have an owner. The display's answer goes to lastResult; the window itself is
    // always answered with 0.
    long onEvent(kit::Window& w, kit::Event& e) {
        if (e.type != kit::EventType::control) return 0;
        ++controlEvents;
        auto* item = static_cast<Owner*>(e.controlEvent.control->appData());
        if (item == nullptr) return 0;
        // The display gets a copy, so whatever it does to the rectangle leaves the fixture's own
        // unchanged.
        kit::Rect r = rect;
        lastResult = display.handleEvent(item->kind, item->record, kolv::DPY_EV_CONTROL, &w, &r, &e.controlEvent);
        return 0;
    }

    // Fills the owner before creating the display, so a control event during creation already
    // finds its record. There is one owner per fixture: a second call redirects controls that
    // carry it to the newer record.
    kolv::ErrorCode make(std::int16_t kind, TestRecord& t) {
        owner.kind = kind;
        owner.record = &t.r;
        t.r.display.activeBoxShown = 0;
        const kolv::DisplayWindow where{window, &owner};
        return display.createDisplay(kind, &t.r, &where);
    }
    // The clip travels as the event's untyped data, hence the const_cast; null means none was
    // given.
    std::int32_t place(std::int16_t kind, TestRecord& t, const kit::Rect* clip = nullptr) {
        kit::Rect r = rect;
        return display.handleEvent(kind, &t.r, kolv::DPY_EV_PLACE_CONTROLS, window, &r, const_cast<kit::Rect*>(clip));
    }
    std::int32_t event(std::int16_t kind, TestRecord& t, std::int16_t code, void* data = nullptr) {
        kit::Rect r = rect;
        return display.handleEvent(kind, &t.r, code, window, &r, data);
    }
    // The event data is a byte, 1 to draw at once and 0 not to, and it lives only for the duration
    // of the call.
    std::int32_t valueChanged(std::int16_t kind, TestRecord& t, bool draw = false) {
        std::uint8_t now = draw ? 1 : 0;
        return event(kind, t, kolv::DPY_EV_VALUE_CHANGED, &now);
    }
    // A user's click on a control; the display's answer (-1 when no event reached it).
    std::int32_t click(kit::Control* c) {
        // Resetting first keeps the answer to an earlier event from passing for this one.
        lastResult = -1;
        kit::simulate::click(*c);
        return lastResult;
    }
    std::int32_t scroll(kit::Control* c, kit::ScrollAction action, int position = 0) {
        lastResult = -1;
        kit::simulate::scroll(*c, action, position);
        return lastResult;
    }
    std::int32_t select(kit::Control* c, int index) {
        lastResult = -1;
        kit::simulate::select(*c, index);
        return lastResult;
    }
    template <typename State>
    State* state(TestRecord& t) {
        // The cast is unchecked: State must be the type that the record's kind really stores.
        return static_cast<State*>(t.r.display.displayState);
    }
    std::uint32_t tagOf(const TestRecord& t) const {
        // Reads the head at the start of the state, so the kind need not be known; 0 means the
        // record has no state.
        return t.r.display.displayState ? static_cast<kolv::DisplayStateHead*>(t.r.display.displayState)->tag : 0;
    }
    static kit::Rect rectOf(int top, int left, int bottom, int right) {
        // Takes top before left, unlike lrectSet, which starts with left.
        return kit::Rect::make(kit::Top{top}, kit::Left{left}, kit::Bottom{bottom}, kit::Right{right});
    }

    // Declared first, so it is destroyed after the display and the other members.
    kit::App app;
    kolv::StdDisplay display;
    kit::Window* window = nullptr;
    Owner owner;
    kit::Rect rect = rectOf(0, 0, 100, 300);
    int controlEvents = 0;
    std::int32_t lastResult = -1;
};

}  // namespace itemstest
