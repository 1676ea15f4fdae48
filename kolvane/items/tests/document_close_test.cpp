// Documents of tevo.dal items with init values, closed one after the other in either order or all
// at once by the program's end. When an item is released, tevo.dal keeps a copy of it that holds the
// names of its init sets, so every item must be released while its document's sets still exist;
// items of one document share their set nodes, and two documents opened from the same module file
// share the library's symbols. The address sanitizer sees a set read after it was freed.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kolvane/bus/bus_state.h"
#include "kolvane/bus/interface.h"
#include "kolvane/framework/app/kolv_app.h"
#include "kolvane/framework/document/document_file.h"
#include "kolvane/framework/document/kolv_document.h"
#include "kolvane/framework/objtree/xml_importer.h"
#include "kolvane/framework/services/tests/hook_overlays.h"
#include "kolvane/framework/window/window_events.h"
#include "kolvane/framework/xml/xml_registry.h"
#include "kolvane/items/tests/watch_fixture.h"

namespace {

namespace fs = std::filesystem;

const kolv::WatchObj* itemNamed(const kolv::KOLVDocument& document, const char* name) {
    for (std::int32_t i = 0; i < document.countChildren(kolv::kTagWatch); ++i) {
        const auto* item = dynamic_cast<const kolv::WatchObj*>(document.getNthChild(i, kolv::kTagWatch));
        if (item != nullptr && std::string(item->firstName()) == name) return item;
    }
    return nullptr;
}

class ClosingDocuments : public itemstest::LibraryTest {
protected:
    ClosingDocuments() {
        const std::string tevo = itemstest::env("KOLV_BIN_DIR") + "/tevo.dal";
        if (!fs::exists(tevo)) return;
        fs::copy_file(tevo, program + "/tevo.dal");
        watchItems_.emplace([]() -> kolv::BaseObj* { return new kolv::WatchObj; });
        kolv::registerImporter(std::make_unique<kolv::XmlImporter>());
        app = new kolv::KOLVApp;
        load();
        kolv::busState().interfaces[kolv::kLptKind] = std::make_unique<kolv::I2CDummy>();
    }
    ~ClosingDocuments() override { delete app; }

    // Opens a copy of the source file in a folder of its own; the new document.
    kolv::KOLVDocument* open(const std::string& source, const std::string& folder) {
        const std::string dir = hermetic.path(folder);
        fs::create_directories(dir);
        const std::string path = dir + "/" + fs::path(source).filename().string();
        fs::copy_file(source, path);
        EXPECT_EQ(kolv::openDocumentFile(kit::FileSpec::fromPath(path), nullptr, nullptr, 0, nullptr), 0) << path;
        return dynamic_cast<kolv::KOLVDocument*>(
            app->getNthChild(app->countChildren(kolv::kTagDocument) - 1, kolv::kTagDocument));
    }

    kolv::ScopedXmlRegistry names{kolv::ScopedXmlRegistry::Names::program};
    kolv::ScopedImporterRegistry importers{true};
    std::optional<kolvtest::ItemMaker> watchItems_;
    kolv::KOLVApp* app = nullptr;
};

TEST_F(ClosingDocuments, ReleaseEveryItemBeforeItsInitSets) {
    if (app == nullptr) GTEST_SKIP() << "tevo.dal is not built";
    const std::string source = itemstest::env("KOLV_SOURCE_DIR");
    const std::string tone = source + "/testing/dov_project/modules/tone.kolv";
    const std::string eq = source + "/wini/tests/fixtures/eq.kolv";
    // Positions in the order of opening; none: the program's end closes them all.
    const struct {
        const char* what;
        std::vector<int> order;
    } cases[] = {
        {"first to last", {0, 1, 2}},
        {"last to first", {2, 1, 0}},
        {"at the program's end", {}},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string prefix = "round" + std::to_string(++round);
        std::vector<kolv::KOLVDocument*> documents = {open(tone, prefix + "/a"), open(tone, prefix + "/b"),
                                                      open(eq, prefix + "/c")};
        for (kolv::KOLVDocument* document : documents) ASSERT_NE(document, nullptr);
        // The items are bound to tevo.dal and their entries share the document's set nodes.
        const kolv::WatchObj* bass = itemNamed(*documents[0], "bass");
        const kolv::WatchObj* treble = itemNamed(*documents[1], "treble");
        ASSERT_TRUE(bass && treble);
        ASSERT_TRUE(bass->isBound() && treble->isBound());
        ASSERT_TRUE(bass->initEntries && treble->initEntries);
        EXPECT_EQ(bass->initEntries->initSet, documents[0]->findInitSet("all_internal"));
        EXPECT_EQ(treble->initEntries->initSet, documents[1]->findInitSet("all_internal"));
        EXPECT_NE(itemNamed(*documents[2], "gain")->initEntries, nullptr);

        if (c.order.empty()) {
            delete app;
            app = new kolv::KOLVApp;
            continue;
        }
        for (int position : c.order) {
            kolv::KOLVDocument* document = documents[static_cast<std::size_t>(position)];
            document->clearModified();
            ASSERT_EQ(document->onClose(), 1);
            kolv::destroyScheduledObjects();
        }
        EXPECT_EQ(app->countChildren(kolv::kTagDocument), 0);
        // The last document asked the program to end; the next round goes on with it.
        app->cancelQuit();
    }
}

}  // namespace
