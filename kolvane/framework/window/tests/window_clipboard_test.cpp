// Copy and paste of a window's objects through the clipboard formats, and the choice of an
// importer by probe score.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "kolvane/framework/objtree/importer_choice.h"
#include "kolvane/framework/objtree/xml_importer.h"
#include "kolvane/framework/window/tests/window_fixture.h"
#include "kolvane/framework/xml/xml_obj.h"
#include "kolvane/framework/xml/xml_reader.h"
#include "kolvane/framework/xml/xml_registry.h"

namespace windowtest {
namespace {

using Names = std::vector<std::string>;

// A window that makes a row of every watchItem element applied to it, as a document does.
class PasteWindow : public TestWindow {
public:
    // The new row joins the window before its own readXml runs, so it is read in place and its
    // result becomes the result of this property. Other codes go to the base class, which lets a
    // failing property elsewhere in the document end the paste on its own.
    std::uint16_t readXmlProperty(kolv::PropCode code, kolv::XmlObj* node, kolv::XmlReadCounters* counters) override {
        if (code != kolv::prop::kWatchItem) return WindowObj::readXmlProperty(code, node, counters);
        auto* row = new Row("");
        insertChild(row, kolv::kInsertLast, nullptr);
        return row->readXml(node, counters);
    }
};

// List positions count from 1, and the list pointer may be null for a parent without children,
// which gives an empty result.
Names childNames(const kolv::BaseObj& parent) {
    Names out;
    const kolv::ObjectList* list = parent.getChildList();
    for (std::int32_t i = 1; list && i <= list->count(); ++i) out.emplace_back(list->at(i)->firstName());
    return out;
}

class ClipboardTest : public WindowTest {
protected:
    void SetUp() override {
        // The importer goes into the registry opened by importers_, a member that exists before
        // SetUp runs.
        kolv::registerImporter(std::make_unique<kolv::XmlImporter>());
        source = makeListWindow({1, 1, 1}, 200);
        // The target starts without rows, so childNames lists just what a paste has added.
        target = makeListWindow<PasteWindow>({}, 200);
    }
    void putOnClipboard(const std::string& format, const std::string& text) { kit_.setClipboard({{format, text}}); }
    kolv::ScopedXmlRegistry names_{kolv::ScopedXmlRegistry::Names::program};
    kolv::ScopedImporterRegistry importers_{true};
    TestWindow* source = nullptr;
    PasteWindow* target = nullptr;
};

TEST_F(ClipboardTest, CopiedSelectionPastesIntoAnotherWindow) {
    EXPECT_EQ(source->copySelection("kolv"), 0) << "nothing selected: nothing to do";
    EXPECT_FALSE(kit_.clipboard("kolv"));

    click(*source, lineAt(0));
    // The last argument is the control key: row2 joins row0 in the selection and row1 stays out.
    click(*source, lineAt(2), false, true);
    ASSERT_EQ(source->copySelection("kolv"), 0);
    const auto text = kit_.clipboard("kolv");
    ASSERT_TRUE(text);
    EXPECT_EQ(kit_.clipboard(kit::kClipboardText), text) << "also offered as plain text";
    EXPECT_NE(text->find("<kolv>"), std::string::npos);

    // Format names differ by case, so "KOLV" finds nothing here. A missing format counts as
    // success, unlike an empty text under the right format, which ends in ERR_NO_IMPORTER_FITS.
    EXPECT_EQ(target->pasteFromClipboard("KOLV"), 0) << "no data in that format changes nothing";
    EXPECT_FALSE(target->hasChildren());
    ASSERT_EQ(target->pasteFromClipboard("kolv"), 0);
    EXPECT_EQ(childNames(*target), (Names{"row0", "row2"}));
    const kolv::BaseObj* second = target->getChildList()->at(2);
    EXPECT_EQ(second->frame.top, 1 + kRowHeight) << "the pasted rows are laid out";
    EXPECT_FALSE(target->flags & kolv::kObjInUpdate);
}

TEST_F(ClipboardTest, PasteSkipsUnknownNamesAndStopsAtTheFirstFailure) {
    struct Case {
        const char* what;
        std::string data;
        std::uint16_t result;
        Names pasted;
    };
    const std::string head = "<?xml version=\"1.0\" ?>\n";
    // What was pasted before a failure stays: in the second case row a is kept, the scale "big"
    // gives 102 and row b is never read.
    const std::vector<Case> cases = {
        {"unknown elements are skipped",
         head + "<kolv><gadget/><watchItem><name>z</name></watchItem></kolv>",
         0,
         {"z"}},
        {"a failing property ends the paste",
         head + "<kolv><watchItem><name>a</name></watchItem><scale>big</scale><watchItem><name>b</name></watchItem></"
                "kolv>",
         102,
         {"a"}},
        {"no importer takes an empty text", "", kolv::ERR_NO_IMPORTER_FITS, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty window; without this, z from the first case would show up
        // in the names of the second.
        target->deleteChildren();
        putOnClipboard("kolv", c.data);
        EXPECT_EQ(target->pasteFromClipboard("kolv"), c.result);
        EXPECT_EQ(childNames(*target), c.pasted);
        // The flag has to be clear after the error results too, not just after a complete paste.
        EXPECT_FALSE(target->flags & kolv::kObjInUpdate);
    }
    // The inner scope hides the registry filled in SetUp and puts none in its place. That is told
    // apart from a registry in which no importer fits.
    kolv::ScopedImporterRegistry noImporters;
    EXPECT_EQ(target->pasteFromClipboard("kolv"), kolv::ERR_NO_IMPORTER_REGISTRY);
}

// An importer whose probes answer with a fixed score and kind, so a test decides who wins. The
// import calls just return 100, since the tests here choose an importer without running it.
class FakeImporter : public kolv::BaseImporter {
public:
    FakeImporter(std::int16_t score, kolv::ObjTag kind) : score_(score), kind_(kind) {}
    std::uint16_t importBuffer(const char*, kolv::XmlObj**, kolv::ImportTraceFn) override { return 100; }
    std::uint16_t importFile(std::FILE*, kolv::XmlObj**, kolv::ImportTraceFn) override { return 100; }
    std::int16_t probeFile(std::FILE* file, kolv::ObjTag* kind) override {
        std::fgetc(file);  // leaves the file elsewhere than at its start
        return probeBuffer(nullptr, kind);
    }
    std::int16_t probeBuffer(const char*, kolv::ObjTag* kind) override {
        if (kind) *kind = kind_;
        return score_;
    }

private:
    std::int16_t score_;
    kolv::ObjTag kind_;
};

TEST_F(WindowTest, TheImporterWithTheHighestScoreWins) {
    struct Case {
        std::vector<std::int16_t> scores;
        std::uint16_t result;
        int winner;  // index, -1 none
    };
    // On a tie the first one registered wins: of 3, 9, 9 it is index 1, not 2. A score of 0 means
    // that the importer does not fit, so two zeros end like an empty registry.
    const std::vector<Case> cases = {
        {{3, 9, 9}, 0, 1},
        {{9, 2}, 0, 0},
        {{0, 0}, kolv::ERR_NO_IMPORTER_FITS, -1},
        {{}, kolv::ERR_NO_IMPORTER_FITS, -1},
    };
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), &std::fclose);
    ASSERT_TRUE(file);
    // Writing leaves the position at 4, so the first round begins with the file away from its
    // start.
    std::fputs("text", file.get());
    for (const Case& c : cases) {
        kolv::ScopedImporterRegistry importers(true);
        // Registration order makes the index of a score the index in the registry. The importer at
        // index 1 alone reports kTagWatch, which shows whose kind was handed out.
        for (std::size_t i = 0; i < c.scores.size(); ++i)
            kolv::registerImporter(
                std::make_unique<FakeImporter>(c.scores[i], i == 1 ? kolv::kTagWatch : kolv::kTagDocument));
        const kolv::ImportBuffer buffer{"text", 0, 4};
        // A non-null marker that is never dereferenced: it proves that chosen is set to null when
        // no importer fits.
        kolv::BaseImporter* chosen = reinterpret_cast<kolv::BaseImporter*>(1);
        kolv::ObjTag kind = 0;
        EXPECT_EQ(kolv::importerForBuffer(&buffer, &chosen, &kind), c.result);
        EXPECT_EQ(chosen, c.winner < 0 ? nullptr : kolv::gImporterRegistry->importer(c.winner));
        // Without a winner the kind still changes from 0 to kTagDocument.
        EXPECT_EQ(kind, c.winner == 1 ? kolv::kTagWatch : kolv::kTagDocument);
        chosen = nullptr;
        EXPECT_EQ(kolv::importerForFile(file.get(), &chosen, &kind), c.result);
        EXPECT_EQ(std::ftell(file.get()), 0L) << "the file is left at its start";
    }
    kolv::ScopedImporterRegistry noImporters;
    const kolv::ImportBuffer buffer{"text", 0, 4};
    // Both output pointers are null, so the error has to be returned without writing through them.
    EXPECT_EQ(kolv::importerForBuffer(&buffer, nullptr, nullptr), kolv::ERR_NO_IMPORTER_REGISTRY);
}

}  // namespace
}  // namespace windowtest
