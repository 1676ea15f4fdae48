// The program's own windows and dialogs as the Qt backend shows them (offscreen): the find window
// laid out for its real width from the first show, and File > Open in a real file dialog that
// starts in the document's folder and lists its documents.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kolvane/framework/app/find_window.h"
#include "kolvane/framework/app/framework_state.h"
#include "kolvane/framework/app/kolv_app.h"
#include "kolvane/framework/document/document.h"
#include "kolvane/framework/document/kolv_document.h"
#include "kolvane/framework/document/kolv_document_window.h"
#include "platform/kit/app.h"
#include "platform/kit/qt/qt_application.h"
#include "platform/kit/qt/qt_backend.h"
#include "testing/support/hermetic_env.h"

namespace {

// (The program's other file ends the Qt application before main returns.)
class WindowsQt : public ::testing::Test {
protected:
    ~WindowsQt() override { kit::setQtDialogObserver(nullptr); }
    kolvtest::HermeticEnvironment hermetic;
    kit::App kit{kit::makeQtBackend()};
    kolv::ScopedFrameworkState state;
};

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

TEST_F(WindowsQt, FindWindowShowsEveryControlAtItsFirstShow) {
    auto* app = new kolv::KOLVApp;
    ASSERT_EQ(app->showFindWindow(), 0);
    kit::Window* window = app->findWindowObject() ? app->findWindowObject()->kitWindow() : nullptr;
    ASSERT_NE(window, nullptr);
    kit.runFor(50);
    const kit::Rect client = kit::qtClientGeometry(*window);
    EXPECT_EQ(client.width(), window->rect().width());
    EXPECT_GE(client.width(), kolv::kFindMinWidth);
    for (int id : {kolv::kFindTextEdit, kolv::kFindStartButton, kolv::kFindScopeList, kolv::kFindCaseCheck,
                   kolv::kFindLabelsCheck, kolv::kFindResultList}) {
        const kit::Control* c = window->control(id);
        ASSERT_NE(c, nullptr) << id;
        EXPECT_TRUE(kit::qtControlVisible(*c)) << id;
        const kit::Rect g = kit::qtControlGeometry(*c);
        EXPECT_LE(g.right, client.right) << id;
        EXPECT_LE(g.bottom, client.bottom) << id;
    }
    // A user who makes it too small gets the smallest size back, the client with it.
    kit::qtResizeAsUser(*window, 300, 100);
    kit.runFor(50);
    EXPECT_EQ(window->rect().width(), kolv::kFindMinWidth);
    EXPECT_EQ(kit::qtClientGeometry(*window).width(), kolv::kFindMinWidth);
    delete app;
}

TEST_F(WindowsQt, OpenDialogListsTheDocumentsOfTheDocumentsFolder) {
    namespace fs = std::filesystem;
    const std::string folder = hermetic.path("documents");
    fs::create_directories(folder + "/nested");
    const std::string document = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Kolvane viewAsList=\"true\"/>\n";
    for (const char* name : {"amp.kolv", "dsp.kolv", "LOUD.KOLV", "old.mdb"}) writeFile(folder + "/" + name, document);
    writeFile(folder + "/notes.txt", "not a document");

    auto* app = new kolv::KOLVApp;
    auto* doc = new kolv::KOLVDocument;
    ASSERT_EQ(app->insertChild(doc, kolv::kInsertLast, nullptr), 0);
    doc->setFileSpec(kit::FileSpec::fromPath(folder + "/amp.kolv"));

    std::vector<kit::QtDialogSeen> seen;
    kit::setQtDialogObserver([&](const kit::QtDialogSeen& s) { seen.push_back(s); });
    doc->onCommand(kolv::kCmdOpen, false, false);
    ASSERT_EQ(seen.size(), 1u);
    const kit::QtDialogSeen& dialog = seen.front();
    EXPECT_EQ(dialog.kind, kit::DialogKind::openFile);
    EXPECT_EQ(dialog.title, "Open a document:");
    EXPECT_EQ(fs::path(dialog.folder), fs::path(folder));
    EXPECT_EQ(dialog.selectedFilter, "Kolvane documents (*.kolv *.mdb)");
    EXPECT_EQ(dialog.nameFilters.back(), "All files (*)");
    EXPECT_EQ(dialog.listed, (std::vector<std::string>{"LOUD.KOLV", "amp.kolv", "dsp.kolv", "old.mdb"}));
    delete app;
}

}  // namespace
