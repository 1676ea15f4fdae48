// Tiling on the Qt backend (offscreen): the document windows take the places the arithmetic gives
// for the backend's own screen, and keep them once Qt has handled the moves.
#include <gtest/gtest.h>

#include "kolvane/framework/app/framework_state.h"
#include "kolvane/framework/app/kolv_app.h"
#include "kolvane/framework/app/window_arrange.h"
#include "kolvane/framework/document/kolv_document.h"
#include "platform/kit/app.h"
#include "platform/kit/qt/qt_application.h"
#include "platform/kit/qt/qt_backend.h"
#include "testing/support/hermetic_env.h"

namespace {

// Ends the Qt application before main returns, as the program's QtApplicationScope does.
class QtApplicationEnd : public ::testing::Environment {
public:
    void TearDown() override { kit::endQtApplication(); }
};
const auto* const gQtEnd = ::testing::AddGlobalTestEnvironment(new QtApplicationEnd);

TEST(TileQt, DocumentWindowsTakeTheirTiledPlaces) {
    kolvtest::HermeticEnvironment hermetic;
    kit::App kit(kit::makeQtBackend());
    kolv::ScopedFrameworkState state;
    auto* app = new kolv::KOLVApp;
    std::vector<kolv::KOLVDocument*> documents;
    for (int i = 0; i < 3; ++i) {
        auto* doc = new kolv::KOLVDocument;
        ASSERT_NE(doc->kitWindow(), nullptr);
        ASSERT_EQ(app->insertChild(doc, kolv::kInsertLast, nullptr), 0);
        doc->show();
        documents.push_back(doc);
    }
    kit.processPendingEvents();
    const kit::Rect screen = kit.screenRect();
    ASSERT_FALSE(screen.isEmpty());
    const auto places = kolv::tileLayout(screen.width(), screen.height(), 3);

    app->tileWindows();
    kit.runFor(50);
    for (std::size_t i = 0; i < documents.size(); ++i) EXPECT_EQ(documents[i]->kitWindow()->rect(), places[i]) << i;
    delete app;
}

}  // namespace
