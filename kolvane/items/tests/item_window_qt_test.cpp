// An item window drawn by the Qt backend (offscreen): a graphic-view document whose item asks for
// its own window shows the item's children there, each row with its name, active box and value.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "kolvane/bus/bus_state.h"
#include "kolvane/framework/app/framework_state.h"
#include "kolvane/framework/app/kolv_app.h"
#include "kolvane/framework/document/kolv_document.h"
#include "kolvane/items/displays/items_state.h"
#include "kolvane/items/displays/std_display.h"
#include "kolvane/items/watch_obj.h"
#include "platform/kit/app.h"
#include "platform/kit/qt/qt_application.h"
#include "platform/kit/qt/qt_backend.h"
#include "platform/kit/simulate.h"
#include "testing/support/hermetic_env.h"

namespace {

// The environment's TearDown runs once, after the last test, when the kit::App objects local to
// the tests are already gone.
class QtApplicationEnd : public ::testing::Environment {
public:
    void TearDown() override { kit::endQtApplication(); }
};
// Registered during static initialisation, before the tests start; GoogleTest owns the object, and
// the variable exists so that the call has somewhere to stand.
const auto* const gQtEnd = ::testing::AddGlobalTestEnvironment(new QtApplicationEnd);

// Looks for an exact colour match with bottom and right excluded, so an empty range gives false.
// The vertical bounds come before the horizontal ones.
bool anyPixel(const kit::Window& w, int top, int bottom, int left, int right, kit::Color rgb) {
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            if (kit::qtPixel(w, x, y) == rgb) return true;
    return false;
}

TEST(ItemWindowQt, AGraphicDocumentsItemShowsItsChildrenInItsOwnWindow) {
    kolvtest::HermeticEnvironment hermetic;
    kit::App app(kit::makeQtBackend());
    kolv::ScopedFrameworkState framework;
    kolv::ScopedBusState bus;
    // Declared before the scoped items state and so destroyed after it: the display manager
    // pointer set below does not outlive its target while that state exists.
    kolv::StdDisplay display;
    kolv::ScopedItemsState items;
    kolv::itemsState().displayManager = &display;
    new kolv::KOLVApp;

    auto* document = new kolv::KOLVDocument;
    kolv::gApplication->insertChild(document, kolv::kInsertLast, nullptr);
    document->viewAsList = 0;
    document->show();
    auto* owner = new kolv::WatchObj;
    owner->setName("amplifier");
    document->insertChild(owner, kolv::kInsertLast, nullptr);
    kolv::lrectSet(&owner->destRect, 20, 20, 360, 120);
    // Each child reads its own row, whose first byte is set and the rest zero. The rows are locals
    // of the test, so the items only borrow them.
    std::uint8_t values[2][8] = {{0x12}, {0x34}};
    kolv::WatchObj* children[2] = {};
    for (int i = 0; i < 2; ++i) {
        children[i] = new kolv::WatchObj;
        children[i]->setName(i == 0 ? "gain" : "volume");
        children[i]->record.item.value = values[i];
        children[i]->record.item.valueFormat = 0x01000801;
        children[i]->readMode = 4;
        children[i]->active = 1;
        owner->insertChild(children[i], kolv::kInsertLast, nullptr);
    }
    owner->attached();
    kolv::layoutDocumentItems(*document);
    // The flag changes inside an update bracket, and the window has to exist as soon as endUpdate
    // returns, before any events run.
    owner->beginUpdate();
    owner->flags |= kolv::kWatchOwnWindow;
    owner->endUpdate();
    ASSERT_NE(owner->kitWindow(), nullptr);
    kit::Window& window = *owner->kitWindow();
    // rfind with position 0 can match only at the start, so this checks a prefix and leaves the
    // rest of the title open.
    EXPECT_EQ(window.title().rfind("amplifier", 0), 0u) << window.title();

    // Names in black, the fast read mode's box in its dark red; the rows cascade down.
    const kolv::LongRect row = children[0]->frame;
    ASSERT_FALSE(row.empty);
    // Rows are 20 pixels apart. The scans below stop before top + 19, so pixels of the second row
    // cannot satisfy the check for the first.
    EXPECT_EQ(children[1]->frame.top, row.top + 20);
    // Drawing needs the event loop, so the test polls and stops at the first pass that finds both
    // colours, giving up after three seconds.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    bool drawn = false;
    while (!drawn && std::chrono::steady_clock::now() < until) {
        app.runFor(5);
        drawn = anyPixel(window, row.top, row.top + 19, row.left, row.left + 60, 0x000000) &&
                anyPixel(window, row.top, row.top + 19, row.right - 20, row.right, 0xA00000);
    }
    EXPECT_TRUE(drawn);

    kit::simulate::close(window);
    app.runFor(5);
    EXPECT_EQ(owner->kitWindow(), nullptr);
    // The framework state was declared before the buffers and is destroyed after them, so the
    // children must let go of the buffers here.
    for (auto* child : children) child->record.item.value = nullptr;
}

// The document window drawn by Qt: the tool bar on the screen's background with the access lamp
// (gray, red while an access runs), and the list area below it white, nothing left black.
TEST(ItemWindowQt, TheDocumentWindowShowsItsToolBarLampAndListArea) {
    kolvtest::HermeticEnvironment hermetic;
    kit::App app(kit::makeQtBackend());
    kolv::ScopedFrameworkState framework;
    kolv::ScopedBusState bus;
    kolv::ScopedItemsState items;
    new kolv::KOLVApp;
    auto* document = new kolv::KOLVDocument;
    kolv::gApplication->insertChild(document, kolv::kInsertLast, nullptr);
    document->show();
    ASSERT_NE(document->kitWindow(), nullptr);
    kit::Window& window = *document->kitWindow();
    // A sample height 20 pixels past the tool bar's, which puts it in the list area.
    const int below = document->toolBarHeight + 20;
    // Tests the condition before running any events, and once more at the end, so a change made by
    // the last run still counts.
    auto settle = [&](auto ready) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!ready() && std::chrono::steady_clock::now() < until) app.runFor(5);
        return ready();
    };
    // All three pixels must be right in the same pass. The values streamed below are read only on
    // failure, after the wait.
    EXPECT_TRUE(settle([&] {
        return kit::qtPixel(window, 8, 16) == 0x808080 && kit::qtPixel(window, 100, below) == 0xFFFFFF &&
               kit::qtPixel(window, 1, 2) != 0x000000;
    })) << std::hex
        << kit::qtPixel(window, 8, 16) << " " << kit::qtPixel(window, 100, below) << " " << kit::qtPixel(window, 1, 2);
    document->drawAccessLamp(true);
    // The same pixel that was gray above must turn red while the access is shown as running.
    EXPECT_TRUE(settle([&] { return kit::qtPixel(window, 8, 16) == 0xFF0000; }));
    document->drawAccessLamp(false);
}

}  // namespace
