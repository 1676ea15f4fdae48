// The ".kolv" file of a document: the program's layout byte for byte, files read and written back
// unchanged (watch items this build cannot make are kept as they were), script lines of any length
// and line ends, and the reading of the document's own vocabulary.
#include <memory>

#include "kolvane/framework/services/tests/hook_overlays.h"

#include "kolvane/framework/document/tests/document_fixture.h"

using doctest::DocumentTest;

namespace {

// The document's file as the program writes it: the writer's text of writeXml.
std::string documentText(kolv::KOLVDocument& doc) {
    kolv::XmlObj* element = nullptr;
    EXPECT_EQ(doc.writeXml(nullptr, &element), 0);
    std::unique_ptr<kolv::XmlObj> owned(element);
    std::string text;
    EXPECT_EQ(element->toText(&text), 0);
    return text;
}

// Reads a text's top-level elements into the document as a file is read.
std::uint16_t readInto(kolv::KOLVDocument& doc, const std::string& text) {
    kolv::XmlTree tree = doctest::parse(text);
    doc.unknownContent = {};
    return doc.readXmlChildren(tree.get(), &doc.unknownContent);
}

}  // namespace

TEST_F(DocumentTest, NewDocumentIsWrittenInTheProgramLayout) {
    kolv::KOLVDocument doc;
    doc.getOrCreateScript().text = "puts hello\n\nset a 1\n";
    doc.script->triggers = kolv::kScriptOnOpen;
    doc.setFileSpec(kit::FileSpec::fromPath(path("plain.kolv")));
    doc.setModified(kolv::kModifiedContent);

    ASSERT_EQ(doc.writeFile(nullptr), 0);
    EXPECT_EQ(doctest::readFile(path("plain.kolv")), doctest::readFile(doctest::fixturePath("plain.kolv")));
    EXPECT_EQ(doc.modifiedFlags, 0u);
    EXPECT_EQ(doc.untitled, 0);
    EXPECT_EQ(kit_.windows().back()->title(), "plain.kolv - Kolvane3");
}

TEST_F(DocumentTest, FileIsReadIntoTheDocumentAndWrittenBackUnchanged) {
    const std::string file = copyFixture("items.kolv");
    kolv::KOLVDocument* doc = open(file);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->viewAsList, 0);
    EXPECT_EQ(doc->editMode, 1);
    EXPECT_EQ(doc->horizontalScroll, 16);
    EXPECT_EQ(doc->verticalScroll, 2);
    EXPECT_EQ(kit::rgbOf(doc->freeBackColor), 0x123456u);
    EXPECT_EQ(doc->contextHelp, 7);
    EXPECT_EQ(doc->description, "amp & eq");
    EXPECT_EQ(doc->firstName(), std::string("items.kolv"));
    EXPECT_EQ(doc->locked, 0);
    EXPECT_TRUE(doc->isVisible());
    EXPECT_EQ(doc->modifiedFlags, 0u);
    // Without the watch item class the two items count as not understood (saving warns), and a
    // save writes the document without them.
    EXPECT_FALSE(doc->hasChildren());
    EXPECT_EQ(doc->unknownContent.unknownElements, 2);
    EXPECT_EQ(doc->unknownContent.unknownAttributes, 0);

    ASSERT_EQ(doc->writeFile(nullptr), 0);
    const std::string written = doctest::readFile(file);
    EXPECT_EQ(written.find("watchItem"), std::string::npos);
    EXPECT_NE(written.find("documentDescription=\"amp &amp; eq\""), std::string::npos);
}

TEST_F(DocumentTest, ScriptLinesOfAnyLengthAndLineEndsComeBackWhole) {
    const std::string longLine(600, 'x');
    const struct {
        std::string text;
        std::size_t lines;
        std::string readBack;
    } cases[] = {
        {"a\r\nb\r\n", 2, "a\nb\n"},      // CR LF ends one line
        {"a\rb\n\nc", 4, "a\nb\n\nc\n"},  // a last line without its end gains one
        {longLine + "\n", 1, longLine + "\n"},
        {"if {$a < 1 && $b > 2} { puts \"&amp;\" }\n", 1, "if {$a < 1 && $b > 2} { puts \"&amp;\" }\n"},
        {"   \n", 1, "   \n"},  // a line of blanks stays a line of blanks
    };
    for (const auto& c : cases) {
        kolv::KOLVDocument doc;
        doc.getOrCreateScript().text = c.text;
        doc.script->triggers = kolv::kScriptOnSave | kolv::kScriptOnAutoReadChange;
        const std::string text = documentText(doc);
        kolv::XmlTree tree = doctest::parse(text);
        const kolv::XmlObj* script = tree->findElement("script");
        ASSERT_NE(script, nullptr) << c.text;
        std::size_t lines = 0;
        for (const kolv::XmlObj* n = script->firstChild(); n; n = n->next())
            lines += n->isElement() && n->name() == "line";
        EXPECT_EQ(lines, c.lines) << c.text;

        kolv::KOLVDocument copy;
        ASSERT_EQ(readInto(copy, text), 0);
        ASSERT_NE(copy.script, nullptr);
        EXPECT_EQ(copy.script->text, c.readBack);
        EXPECT_EQ(copy.script->triggers, kolv::kScriptOnSave | kolv::kScriptOnAutoReadChange);
    }
    // Without script text there is no script element.
    kolv::KOLVDocument none;
    none.getOrCreateScript();
    EXPECT_EQ(doctest::parse(documentText(none))->findElement("script"), nullptr);
}

TEST_F(DocumentTest, DocumentWrittenAndReadBackGivesTheSameTree) {
    kolv::KOLVDocument doc;
    doc.viewAsList = 0;
    doc.flags &= ~kolv::kObjListLayout;  // as the graphic view has it
    doc.editMode = 1;
    doc.horizontalScroll = -5;
    doc.verticalScroll = 123456;
    doc.freeBackColor = 0x00ABCDEF;
    doc.contextHelp = 65535;
    doc.description = " say \"<hi>\" & \tgo  ";
    doc.hideWindow = 1;
    doc.getOrCreateScript().text = "proc a {} {\n\treturn \"x\"\n}\n";
    doc.script->triggers = kolv::kScriptOnClose;
    const std::string text = documentText(doc);

    kolv::KOLVDocument copy;
    ASSERT_EQ(readInto(copy, text), 0);
    EXPECT_EQ(copy.unknownContent.unknownElements, 0);
    EXPECT_EQ(copy.unknownContent.unknownAttributes, 0);
    EXPECT_EQ(copy.description, doc.description);
    EXPECT_EQ(copy.contextHelp, 65535);
    EXPECT_FALSE(copy.isVisible());  // hideWindow keeps it hidden
    const kolv::XmlTree first = doctest::parse(text);
    const kolv::XmlTree second = doctest::parse(documentText(copy));
    EXPECT_EQ(doctest::treeDifference(first.get(), second.get()), "");
}

TEST_F(DocumentTest, DocumentVocabularyIsReadAsItsRulesSay) {
    const struct {
        const char* text;
        std::uint16_t result;
        std::uint16_t viewAsList;
        bool visible;
        std::int32_t unknownElements, unknownAttributes;
    } cases[] = {
        {"<Kolvane viewAsList=\"YES\"/>", 0, 1, true, 0, 0},
        {"<Kolvane viewAsList=\"1\"/>", 0, 0, true, 0, 0},
        {"<Kolvane hideWindow=\"false\"/>", 0, 1, true, 0, 0},
        {"<Kolvane hideWindow=\"TRUE\"/>", 0, 1, false, 0, 0},
        {"<Kolvane hideWindow=\"yes\"/>", 106, 1, false, 0, 0},
        {"<Kolvane readMode=\"fast\"/>", 100, 1, false, 0, 0},  // a name of another class
        {"<Kolvane contextHelp=\"many\"/>", 102, 1, false, 0, 0},
        // Another root name counts once and is read all the same; what an unknown element holds
        // is read into the document.
        {"<Other viewAsList=\"false\"><name>n</name></Other>", 0, 0, false, 1, 0},
        {"<Kolvane a=\"1\" b=\"2\"><extra viewAsList=\"off\"/></Kolvane>", 0, 0, true, 1, 2},
    };
    for (const auto& c : cases) {
        kolv::KOLVDocument doc;
        EXPECT_EQ(readInto(doc, c.text), c.result) << c.text;
        if (c.result != 0) continue;
        EXPECT_EQ(doc.viewAsList, c.viewAsList) << c.text;
        EXPECT_EQ(doc.isVisible(), c.visible) << c.text;
        EXPECT_EQ(doc.unknownContent.unknownElements, c.unknownElements) << c.text;
        EXPECT_EQ(doc.unknownContent.unknownAttributes, c.unknownAttributes) << c.text;
    }
}

TEST_F(DocumentTest, ScriptTriggersAndTheLockedRoot) {
    kolv::KOLVDocument doc;
    // Trigger attributes outside a script change nothing; inside they are read as the document's.
    ASSERT_EQ(readInto(doc,
                       "<Ko1vane editMode=\"true\" triggerOnOpen=\"true\">"
                       "<script triggerOnSave=\"TRUE\" triggerOnClose=\"false\" odd=\"1\"><line>x</line></script>"
                       "</Ko1vane>"),
              0);
    EXPECT_EQ(doc.locked, 1);
    EXPECT_EQ(doc.editMode, 0);
    ASSERT_NE(doc.script, nullptr);
    EXPECT_EQ(doc.script->triggers, kolv::kScriptOnSave);
    EXPECT_EQ(doc.unknownContent.unknownAttributes, 1);
    // The program never writes the locked name.
    EXPECT_EQ(doctest::parse(documentText(doc))->name(), "Kolvane");

    EXPECT_EQ(readInto(doc, "<Kolvane><script triggerOnOpen=\"maybe\"/></Kolvane>"), 106);
    // An item's trigger belongs to another class.
    EXPECT_EQ(readInto(doc, "<Kolvane><script triggerOnRead=\"true\"/></Kolvane>"), 100);
}

TEST_F(DocumentTest, WatchItemElementsBecomeItemsOnceTheApplicationMakesThem) {
    std::optional<kolvtest::ItemMaker> items(std::in_place, doctest::makeStandInItem);
    kolv::KOLVDocument doc;
    EXPECT_EQ(readInto(doc,
                       "<Kolvane><watchItem><name>a</name></watchItem><watchItem><name>b</name></watchItem>"
                       "<watchItem readMode=\"fast\"><name>c</name></watchItem></Kolvane>"),
              100);  // the third fails: it is not kept, and the read ends
    items.reset();
    ASSERT_EQ(doc.countChildren(kolv::kTagWatch), 2);
    EXPECT_EQ(doc.getNthChild(1, kolv::kTagWatch)->firstName(), std::string("b"));
    // Written back as the document's items, in child order.
    const kolv::XmlTree tree = doctest::parse(documentText(doc));
    const kolv::XmlObj* item = tree->findElement("watchItem");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->findElement("name")->firstChild()->name(), "a");
    EXPECT_EQ(item->next()->findElement("name")->firstChild()->name(), "b");
}
