// The properties dialog on the Qt backend (offscreen): it is made with its notebook and pages,
// shows, takes a typed name and a click on OK through real widgets, and closes.
#include <gtest/gtest.h>

#include "kolvane/bus/bus_state.h"
#include "kolvane/framework/app/framework_state.h"
#include "kolvane/framework/document/kolv_document.h"
#include "kolvane/items/displays/std_display.h"
#include "kolvane/items/watch_obj.h"
#include "kolvane/items/watch_properties_dialog.h"
#include "platform/kit/app.h"
#include "platform/kit/qt/qt_application.h"
#include "platform/kit/qt/qt_backend.h"
#include "platform/kit/simulate.h"
#include "testing/support/hermetic_env.h"

namespace {

class QtApplicationEnd : public ::testing::Environment {
public:
    void TearDown() override { kit::endQtApplication(); }
};
const auto* const gQtEnd = ::testing::AddGlobalTestEnvironment(new QtApplicationEnd);

TEST(PropertiesDialogQt, OpensWithItsPagesAndClosesOnOk) {
    kolvtest::HermeticEnvironment hermetic;
    kit::App app(kit::makeQtBackend());
    kolv::ScopedFrameworkState framework;
    kolv::ScopedBusState bus;
    kolv::ScopedItemsState items;
    kolv::StdDisplay display;
    kolv::gDisplayManager = &display;
    kolv::props::forgetDialogMemory();
    {
        kolv::KOLVDocument document;
        ASSERT_EQ(document.addInitSet("Boot"), 0);
        auto* item = new kolv::WatchObj;
        item->setName("level");
        ASSERT_EQ(document.insertChild(item, kolv::kInsertLast, nullptr), 0);

        bool shown = false;
        int pages = 0;
        int windowId = 0;
        app.dialogScript().push(kit::DialogAnswer::actOnModal([&](kit::Window& w) {
            windowId = w.id();
            shown = w.isVisible() && w.peer() != nullptr;
            kit::Control* notebook = w.control(kolv::props::kNotebook);
            ASSERT_NE(notebook, nullptr);
            pages = notebook->pageCount();
            EXPECT_EQ(notebook->pageTitle(2), "Init Value");
            kit::Control* name = w.control(kolv::props::kName);
            ASSERT_NE(name, nullptr);
            EXPECT_TRUE(name->isShown());
            kit::simulate::type(*name, "renamed");
            kit::simulate::click(*w.control(kolv::props::kOk));
        }));
        EXPECT_EQ(item->openProperties(nullptr, &document), 1);
        EXPECT_TRUE(shown);
        EXPECT_EQ(pages, 3);
        EXPECT_EQ(app.findWindow(windowId), nullptr) << "the dialog is gone";
        EXPECT_STREQ(item->firstName(), "renamed");
    }
    kolv::gDisplayManager = nullptr;
}

}  // namespace
