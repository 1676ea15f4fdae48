// Documents of the older formats: a Korel register description and a legacy binary document open
// like ".kolv" files, save as ".kolv" files that reopen the same, and damaged files open nothing
// without harm to what is open.
#include "kolvane/framework/document/tests/document_fixture.h"
#include "kolvane/framework/importers/kolv_importer.h"
#include "kolvane/framework/importers/korel.h"
#include "kolvane/framework/importers/tests/chunk_writer.h"

using doctest::DocumentTest;

namespace {

class ImportedDocumentTest : public DocumentTest {
protected:
    ImportedDocumentTest() {
        // As the application registers them: legacy, XML, Korel.
        kolv::registerImporter(std::make_unique<kolv::KOLVImporter>());
        kolv::registerImporter(std::make_unique<kolv::XmlImporter>());
        kolv::registerImporter(std::make_unique<kolv::KorelImporter>());
    }

    // Saves the document as a ".kolv" file, reopens it and saves that again: both files the same.
    void expectSameAfterSaving(kolv::KOLVDocument* doc, const std::string& stem) {
        const std::string first = path(stem + ".kolv");
        doc->setFileSpec(kit::FileSpec::fromPath(first));
        ASSERT_EQ(doc->writeFile(nullptr), 0);
        const auto closed = takeOut(doc);
        kolv::KOLVDocument* again = open(first);
        ASSERT_NE(again, nullptr);
        std::filesystem::create_directories(path("again"));
        const std::string second = path("again/" + stem + ".kolv");
        again->setFileSpec(kit::FileSpec::fromPath(second));
        ASSERT_EQ(again->writeFile(nullptr), 0);
        EXPECT_EQ(doctest::readFile(second), doctest::readFile(first));
    }

    kolv::ScopedImporterRegistry applicationImporters_{true};  // in place of the fixture's
};

const char* const kChip =
    "# amplifier\ntyp, \"brg7\" {\n  address = $40, $42;\n"
    "  register, \"Volume\", 1 { bit0 = \"Mute\"; };\n  register, \"Bass\", 2;\n};\n"
    "window, \"Panel\", 1, 1, 20, 5 { display, \"Level\", 1, 1, 5, 1 { @ = r1; }; };\n";

std::string legacyBytes() {
    kolvtest::Wtc2Fields item;
    item.properties = "labels:{on,off}";
    item.display = "STET";
    kolvtest::Drp2Fields doc;
    doc.script = "puts hello";
    return kolvtest::legacyDocument(doc, kolvtest::legacyItem(item, "Switch", 1) + kolvtest::legacyItem({}, "Level", 2),
                                    2);
}

TEST_F(ImportedDocumentTest, KorelFileOpensAndSavesAsKolv) {
    doctest::writeFile(path("amp.reg"), kChip);
    kolv::KOLVDocument* doc = open(path("amp.reg"));
    ASSERT_NE(doc, nullptr);
    // Two registers and the window: without the watch item class, content not understood.
    EXPECT_EQ(doc->unknownContent.unknownElements, 3);
    EXPECT_NE(doc->getOrCreateScript().text.find("setMenu I2C-Address"), std::string::npos);
    expectSameAfterSaving(doc, "amp");
}

TEST_F(ImportedDocumentTest, LegacyDocumentOpensAndSavesAsKolv) {
    doctest::writeFile(path("old.doc"), legacyBytes());
    kolv::KOLVDocument* doc = open(path("old.doc"));
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->unknownContent.unknownElements, 2);
    EXPECT_EQ(doc->getOrCreateScript().text, "puts hello\n");
    EXPECT_EQ(doc->getOrCreateScript().triggers, 0u);
    expectSameAfterSaving(doc, "old");
}

TEST_F(ImportedDocumentTest, DamagedFilesOpenNothingAndHarmNothing) {
    doctest::writeFile(path("amp.reg"), kChip);
    kolv::KOLVDocument* good = open(path("amp.reg"));
    ASSERT_NE(good, nullptr);
    const std::string bytes = legacyBytes();
    const std::string chip = kChip;
    struct Case {
        const char* name;
        std::string content;
    } cases[] = {
        {"cut-header.doc", bytes.substr(0, 6)},
        {"cut-record.doc", bytes.substr(0, 40)},
        {"cut-chip.reg", chip.substr(0, chip.size() / 2)},
        {"garbage.reg", "typ, \"x\" { \x01\x02 };"},
    };
    for (const Case& c : cases) {
        doctest::writeFile(path(c.name), c.content);
        std::uint16_t result = 0;
        EXPECT_EQ(open(path(c.name), &result), nullptr) << c.name;
        EXPECT_NE(result, 0) << c.name;
    }
    EXPECT_EQ(app_->countChildren(kolv::kTagDocument), 1);
    EXPECT_EQ(good->unknownContent.unknownElements, 3);
}

}  // namespace
