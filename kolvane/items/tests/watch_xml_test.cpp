// The watchItem element: a hand-written document opens with every item bound and every setting in
// place and saves without loss; each attribute's text in, field and text back out as a table; the
// reader's codes for text that does not convert; and the edge cases of nesting, labels and init
// values.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "kolvane/bus/bus_state.h"
#include "kolvane/bus/interface.h"
#include "kolvane/framework/app/kolv_app.h"
#include "kolvane/framework/document/document.h"
#include "kolvane/framework/document/kolv_document.h"
#include "kolvane/framework/importers/kolv_importer.h"
#include "kolvane/framework/importers/korel.h"
#include "kolvane/framework/importers/tests/chunk_writer.h"
#include "kolvane/framework/objtree/xml_importer.h"
#include "kolvane/framework/services/tests/hook_overlays.h"
#include "kolvane/framework/xml/xml_reader.h"
#include "kolvane/framework/xml/xml_registry.h"
#include "kolvane/items/model/item_vocabulary.h"
#include "kolvane/items/script/tcl_script_obj.h"
#include "kolvane/items/tests/watch_fixture.h"
#include "kolvane/items/watch_property_table.h"
#include "platform/kit/testing.h"

namespace {

// Binary mode leaves line ends as they are, so two files compare byte for byte. A file that cannot
// be opened gives an empty string, not an error.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Reads XML text into a real document and writes it back, with real items bound to the fixture
// library. The helpers share doc: readDocument replaces it, itemAt looks into it, and written and
// writtenItem save it.
class DocumentItems : public itemstest::LibraryTest {
protected:
    DocumentItems() {
        // The maker has to build real WatchObj items, since itemAt casts the document's children
        // to that type. It is in place before anything is read.
        watchItems_.emplace([]() -> kolv::BaseObj* { return new kolv::WatchObj; });
        app = new kolv::KOLVApp;
        load();
        kolv::busState().interfaces[kolv::kLptKind] = std::make_unique<kolv::I2CDummy>();
    }
    ~DocumentItems() override {
        // The document goes first, while the app and the item maker still exist. The maker and the
        // registry follow after this body, as members are destroyed in reverse order of
        // declaration.
        doc.reset();
        delete app;
    }

    // Reads the text's elements into a new document: the reader's code.
    std::uint16_t readDocument(const std::string& text) {
        // Assigning the new document destroys the one before, so item pointers from an earlier
        // read are no longer valid after this call.
        doc = std::make_unique<kolv::KOLVDocument>();
        kolv::XmlTree tree;
        EXPECT_EQ(kolv::readXmlText(text, &tree), 0) << text;
        // The counts of unknown elements and attributes then belong to this text alone.
        doc->unknownContent = {};
        doc->beginUpdate();
        // The code is held back until endUpdate has run, so a read that fails also closes the
        // update it began.
        const std::uint16_t rc = doc->readXmlChildren(tree.get(), &doc->unknownContent);
        doc->endUpdate();
        return rc;
    }
    // Counts the document's direct watch items from 0; a child that is not a WatchObj comes back
    // as null.
    kolv::WatchObj* itemAt(int n) const { return dynamic_cast<kolv::WatchObj*>(doc->getNthChild(n, kolv::kTagWatch)); }

    // The document's element as text.
    std::string written() {
        // Null asks writeXml for a new element, which then belongs to the caller; a non-null
        // pointer would be written into, as the re-saving test does.
        kolv::XmlObj* element = nullptr;
        EXPECT_EQ(doc->writeXml(nullptr, &element), 0);
        std::unique_ptr<kolv::XmlObj> owned(element);
        std::string text;
        EXPECT_EQ(element->toText(&text), 0);
        return text;
    }
    // The first item's element as written.
    kolv::XmlTree writtenItem() {
        // Goes through text rather than taking the element from writeXml, so the checks see what a
        // reader of the saved file would get.
        kolv::XmlTree tree;
        EXPECT_EQ(kolv::readXmlText(written(), &tree), 0);
        kolv::XmlObj* item = tree->findElement("watchItem");
        EXPECT_NE(item, nullptr);
        if (item == nullptr) return {};
        // The item must leave the tree first: the tree is destroyed at the return and would take
        // the element with it. After that the returned XmlTree is its only owner.
        item->unlink();
        return kolv::XmlTree(item);
    }

    // Declared first and so destroyed last: the element names stay known while the other members
    // go.
    kolv::ScopedXmlRegistry names{kolv::ScopedXmlRegistry::Names::program};
    std::optional<kolvtest::ItemMaker> watchItems_;
    kolv::KOLVApp* app = nullptr;
    std::unique_ptr<kolv::KOLVDocument> doc;
};

// Opens the fixture file, checks each setting of its three items, then saves, reads back and saves
// again, and at last compares the bindings made with those released.
TEST_F(DocumentItems, AHandWrittenDocumentOpensBoundAndSavesWithoutLoss) {
    const std::string source = readFile(itemstest::env("KOLV_SOURCE_DIR") + "/kolvane/items/tests/fixtures/items.kolv");
    kolv::XmlTree tree;
    ASSERT_EQ(kolv::readXmlText(source, &tree), 0);
    doc = std::make_unique<kolv::KOLVDocument>();
    // Set before the read, because binding hands the document's folder to the library; the check
    // of documentDir further down depends on it.
    doc->fileSpec.dir = hermetic.path("");
    ASSERT_EQ(doc->readXml(tree.get(), &doc->unknownContent), 0);
    EXPECT_EQ(doc->unknownContent.unknownElements, 0);
    EXPECT_EQ(doc->unknownContent.unknownAttributes, 0);
    ASSERT_EQ(doc->countChildren(kolv::kTagWatch), 3);

    kolv::WatchObj* gain = itemAt(0);
    ASSERT_NE(gain, nullptr);
    EXPECT_TRUE(gain->isBound());
    EXPECT_EQ(gain->typeIndex, 1);
    EXPECT_STREQ(gain->scriptName, "gainAlias");
    EXPECT_EQ(gain->active, 1);
    EXPECT_EQ(gain->showActiveBox, 0);
    EXPECT_EQ(gain->readMode, 3);
    // The mask limits the check to a few access bits. Within it only readable and quick may be
    // set, which is what read mode 3 asks for; other bits of the record do not matter here.
    EXPECT_EQ(gain->record.item.accessFlags & 0x72u, kolv::ACC_READABLE | kolv::ACC_READ_QUICK);
    EXPECT_EQ(gain->userSpeed, 350);
    EXPECT_EQ(gain->record.display.controlsAlwaysOn, 1);
    EXPECT_EQ(gain->continueOnError, 1);
    // A field is kept twice, as the number the library uses and as the text that was given, so
    // saving can write 0x24 again and not 36.
    EXPECT_EQ(gain->record.item.fromField, 0x24u);
    EXPECT_STREQ(gain->record.item.fromFieldText, "0x24");
    EXPECT_EQ(gain->record.display.numberFormat, kolv::kFormatDecimal);
    EXPECT_EQ(gain->displayKind, kolv::kKindPlot);
    EXPECT_EQ(gain->interfaceKind, kolv::kComKind);
    EXPECT_EQ(gain->record.display.color, 0x003299CCu);
    // A colour given in the file clears the mark of the default colour, so it will be written
    // back.
    EXPECT_EQ(gain->record.display.colorIsDefault, 0);
    EXPECT_EQ(gain->record.display.secondColor, 0x123456u);
    EXPECT_EQ(gain->record.display.minimum, -1.5);
    EXPECT_EQ(gain->record.display.plotPoints, 4096);
    EXPECT_STREQ(gain->moduleName, "amp");
    ASSERT_NE(gain->script, nullptr);
    // Each line of the script ends with a line break, and the empty line in the middle is kept.
    EXPECT_EQ(gain->script->getScriptText(), "set x 1\n\nputs $x\n");
    EXPECT_EQ(gain->script->triggerMask, kolv::kEventUserRun | kolv::kEventRead | kolv::kEventPropChange);
    EXPECT_EQ(gain->freeRect.left, 20);
    EXPECT_EQ(gain->freeRect.right, 120) << "kept for the graphic view while the list lays the item out";
    ASSERT_NE(gain->initEntries, nullptr);
    EXPECT_STREQ(gain->initEntries->initSet->name, "Startup");
    EXPECT_EQ(gain->initEntries->priority, 3);
    EXPECT_STREQ(gain->initEntries->valueText, "0x10");
    // Entries keep the order of the file: Startup's first, then the one that named no set.
    const kolv::InitEntry* second = gain->initEntries->next;
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->initSet->name, "Default") << "without a set the value belongs to Default";
    // Exactly this one flag: the entry is not marked for sending as well.
    EXPECT_EQ(second->flags, kolv::INIT_DONT_UPDATE);
    EXPECT_EQ(second->priority, 9) << "a priority outside 0..9 becomes the lowest";
    ASSERT_NE(gain->record.display.plotPlugin, nullptr) << "an instance, here of a plug-in that is not installed";
    // The document lists its sets in the order in which the items first named them.
    EXPECT_EQ(doc->findInitSet("Startup")->next, doc->findInitSet("Default"));

    // Fetched from the gain item, not from the document, whose own count of three leaves nested
    // items out.
    auto* mode = dynamic_cast<kolv::WatchObj*>(gain->getNthChild(0, kolv::kTagWatch));
    ASSERT_NE(mode, nullptr);
    EXPECT_TRUE(mode->isBound());
    EXPECT_EQ(mode->displayKind, kolv::kKindRadioButtons);
    // Two columns hold five entries in three rows, 2 + 2 + 1, whatever line count the file gives.
    EXPECT_EQ(mode->record.display.nLines, 3) << "radio buttons size the item: five entries in two columns";
    ASSERT_EQ(mode->record.display.labelCount, 2) << "only labels with a text count";
    EXPECT_STREQ(mode->record.display.labels[0].label, "off");
    EXPECT_STREQ(mode->record.display.labels[0].value, "0");
    EXPECT_STREQ(mode->record.display.labels[1].label, "on");
    // A label without a value keeps null there, which differs from an empty text.
    EXPECT_EQ(mode->record.display.labels[1].value, nullptr);

    kolv::WatchObj* reg = itemAt(1);
    // The second item covers the opposite settings: never read, not writeable and hidden in the
    // list.
    EXPECT_EQ(reg->dataLibrary, kolv::gDefaultLibList);
    EXPECT_EQ(reg->readMode, 0);
    EXPECT_EQ(reg->writeable, 0);
    EXPECT_EQ(reg->hideInListMode, 1);
    EXPECT_EQ(reg->interfaceKind, kolv::kInterfaceLibraryKind);

    // Unknown type, interface and display kind load as far as they can.
    kolv::WatchObj* orphan = itemAt(2);
    EXPECT_EQ(orphan->dataLibrary, nullptr);
    EXPECT_STREQ(orphan->unknownWatchType, "Missing Library Type");
    // The item works on with the default interface, while interfaceKind 0 together with the kept
    // name records that the file asked for something unknown. The name is what gets written back.
    EXPECT_EQ(orphan->usedInterfaceKind, kolv::kDefaultInterface);
    EXPECT_EQ(orphan->interfaceKind, 0);
    EXPECT_STREQ(orphan->interfaceName, "Parallel Thing");
    // A display kind nobody knows falls back to the dump.
    EXPECT_EQ(orphan->displayKind, kolv::kKindDump);
    EXPECT_EQ(orphan->record.display.nLines, 1) << "below 1 becomes 1";

    // The library saw the document's field values and file through the record.
    bool sawGain = false;
    // Looks through the logged bindings for the gain item, to show that the record was already
    // filled when the library was called and not only afterwards.
    for (int i = 0; i < log->count; ++i) {
        const itemstest::FixtureCall& c = log->calls[i];
        if (c.op != 'U' || std::strcmp(c.name, "gain") != 0) continue;
        sawGain = true;
        EXPECT_EQ(c.record->fromField, 0x24u);
        // The logged folder holds at most 63 characters, so a longer temporary path is compared by
        // its first 63.
        EXPECT_EQ(std::string(c.documentDir), hermetic.path("").substr(0, 63));
    }
    EXPECT_TRUE(sawGain);

    // Saved, read again and saved: the same text.
    const std::string first = written();
    EXPECT_NE(first.find("<key>bins</key>"), std::string::npos) << "the settings of a plug-in not installed kept";
    EXPECT_NE(first.find("<value>512</value>"), std::string::npos);
    EXPECT_NE(first.find("I2CInterface=\"Parallel Thing\""), std::string::npos);
    EXPECT_NE(first.find("watchType=\"Missing Library Type\""), std::string::npos);
    ASSERT_EQ(kolv::readXmlText(first, &tree), 0);
    // Replaces the first document, so its items are released here and the second document starts
    // with no state from it.
    doc = std::make_unique<kolv::KOLVDocument>();
    ASSERT_EQ(doc->readXml(tree.get(), &doc->unknownContent), 0);
    EXPECT_EQ(doc->unknownContent.unknownElements, 0);
    EXPECT_EQ(written(), first);

    // Each binding released once.
    doc.reset();
    // The counts take in both documents of this test: every use needs its release once the last
    // document is gone, or a binding was leaked or released twice.
    int uses = 0, releases = 0;
    for (int i = 0; i < log->count; ++i) {
        uses += log->calls[i].op == 'U';
        releases += log->calls[i].op == 'R';
    }
    EXPECT_EQ(uses, releases);
}

// One attribute of an item of no library (every setting written): the text read, what the item
// then holds, and the attribute written back (null: removed).
TEST_F(DocumentItems, EachAttributeRoundTrips) {
    using Check = std::function<bool(const kolv::WatchObj&)>;
    // The type "No Such Type" keeps the item free of a library that could change or hide settings.
    // Many attributes come twice, once with a value that is written and once with the default that
    // is left out: length 120 stays, length 90 goes. Numbers are normalised, so a userSpeed of
    // 0x20 comes back as 32, while field texts such as 0x20 stay as typed. Values out of range are
    // moved in: plotPoints 1 becomes 2.
    const struct Case {
        const char* attribute;
        // The value as the item should see it, before any XML escaping.
        const char* in;
        Check check;
        // The writer's own spelling, which may differ from the text read: FAST comes back as fast,
        // RED as red. Null also stands for a default, which is left out.
        const char* out;
    } cases[] = {
        {"active", "TRUE", [](const kolv::WatchObj& i) { return i.active == 1; }, "true"},
        {"showName", "false", [](const kolv::WatchObj& i) { return i.showName == 0; }, "false"},
        {"showsChilds", "false", [](const kolv::WatchObj& i) { return i.showListChilds == 0; }, nullptr},
        {"readMode", "FAST", [](const kolv::WatchObj& i) { return i.readMode == 4; }, "fast"},
        {"readMode", "userSpeed",
         [](const kolv::WatchObj& i) { return i.readMode == 5 && (i.record.item.accessFlags & kolv::ACC_READ_FAST); },
         "userSpeed"},
        {"userSpeed", "200", [](const kolv::WatchObj& i) { return i.userSpeed == 200; }, nullptr},
        {"userSpeed", "0x20", [](const kolv::WatchObj& i) { return i.userSpeed == 32; }, "32"},
        {"writeable", "false",
         [](const kolv::WatchObj& i) { return i.writeable == 0 && !(i.record.item.accessFlags & kolv::ACC_WRITEABLE); },
         "false"},
        {"neverDisableCtrls", "false", [](const kolv::WatchObj& i) { return i.record.display.controlsAlwaysOn == 0; },
         nullptr},
        {"hideInGraphicMode", "true", [](const kolv::WatchObj& i) { return i.hideInGraphicMode == 1; }, "true"},
        {"sideField", "2", [](const kolv::WatchObj& i) { return i.record.item.sideField == 2; }, "2"},
        {"fromField", "0x20",
         [](const kolv::WatchObj& i) { return i.record.item.fromField == 32 && i.record.item.fromFieldText; }, "0x20"},
        {"toField", "32", [](const kolv::WatchObj& i) { return i.record.item.toField == 32; }, "32"},
        {"extra1Field", "REG_GAIN",
         [](const kolv::WatchObj& i) {
             // A text that is no number gives a field of all one bits. The number alone could not
             // be turned back into REG_GAIN, so the text is kept beside it.
             return std::strcmp(i.record.item.extra1FieldText, "REG_GAIN") == 0 && i.record.item.extra1Field == ~0u;
         },
         "REG_GAIN"},
        {"columns", "2", [](const kolv::WatchObj& i) { return i.record.display.columns == 2; }, nullptr},
        {"columns", "4", [](const kolv::WatchObj& i) { return i.record.display.columns == 4; }, "4"},
        {"length", "90", [](const kolv::WatchObj& i) { return i.record.display.length == 90; }, nullptr},
        {"length", "120", [](const kolv::WatchObj& i) { return i.record.display.length == 120; }, "120"},
        {"height", "0", [](const kolv::WatchObj& i) { return i.record.display.height == 0; }, "0"},
        {"height", "5", [](const kolv::WatchObj& i) { return i.record.display.height == 5; }, nullptr},
        {"color", "Default",
         [](const kolv::WatchObj& i) {
             // The default colour is marked as such, and the attribute is then left out on saving.
             return i.record.display.colorIsDefault == 1 && i.record.display.color == 0x05FF00FF;
         },
         nullptr},
        {"color", "0x123456",
         [](const kolv::WatchObj& i) {
             // A colour given as a number has nothing in its top byte, while the named ones in
             // this table do, 0x01 for red and 0x0B for white. That is how red is written by name
             // and 0x123456 as a number.
             return i.record.display.colorIsDefault == 0 && i.record.display.color == 0x123456;
         },
         "0x123456"},
        {"color", "RED", [](const kolv::WatchObj& i) { return i.record.display.color == 0x01FF0000; }, "red"},
        {"secondColor", "white", [](const kolv::WatchObj& i) { return i.record.display.secondColor == 0x0BFFFFFF; },
         nullptr},
        {"min", "0x10", [](const kolv::WatchObj& i) { return i.record.display.minimum == 16; }, "0x10"},
        {"plotPoints", "1", [](const kolv::WatchObj& i) { return i.record.display.plotPoints == 2; }, "2"},
        {"plotPoints", "512", [](const kolv::WatchObj& i) { return i.record.display.plotPoints == 512; }, nullptr},
        {"showPlotValue", "false", [](const kolv::WatchObj& i) { return i.record.display.showPlotValue == 0; },
         nullptr},
        {"liveScroll", "false", [](const kolv::WatchObj& i) { return i.record.display.liveScroll == 0; }, "false"},
        {"liveScroll", "true", [](const kolv::WatchObj& i) { return i.record.display.liveScroll == 1; }, nullptr},
        {"helpTopicID", "topic7", [](const kolv::WatchObj& i) { return std::strcmp(i.helpTopicID, "topic7") == 0; },
         "topic7"},
        {"numberFormat", "all formats", [](const kolv::WatchObj& i) { return i.record.display.numberFormat == 4; },
         "All Formats"},
        {"numberFormat", "HEXADECIMAL", [](const kolv::WatchObj& i) { return i.record.display.numberFormat == 0; },
         "Hexadecimal"},
        // The display kind sets the count when it is made (a dump: one line).
        {"nLines", "3", [](const kolv::WatchObj& i) { return i.record.display.nLines == 1; }, "1"},
        {"displayType", "bit checkbox", [](const kolv::WatchObj& i) { return i.displayKind == 9; }, "bit checkbox"},
        {"I2CInterface", "i2c usb", [](const kolv::WatchObj& i) { return i.usedInterfaceKind == 3; }, "I2C USB"},
        {"I2CInterface", "default", [](const kolv::WatchObj& i) { return i.interfaceKind == 65535; }, "Default"},
        {"moduleName", "", [](const kolv::WatchObj& i) { return i.moduleName && !*i.moduleName; }, nullptr},
        {"description", "a & b", [](const kolv::WatchObj& i) { return std::strcmp(i.description, "a & b") == 0; },
         "a & b"},
        {"viewAsList", "whatever", [](const kolv::WatchObj&) { return true; }, nullptr},
        {"inOwnWindow", "TRUE", [](const kolv::WatchObj& i) { return (i.flags & kolv::kWatchOwnWindow) != 0; }, "TRUE"},
        {"inOwnWindow", "false", [](const kolv::WatchObj& i) { return (i.flags & kolv::kWatchOwnWindow) == 0; },
         nullptr},
    };
    for (const Case& c : cases) {
        // Built as text so that the case passes through the real parser. The one value with an
        // ampersand has to be escaped, or the document would not parse.
        const std::string text = std::string("<Kolvane><watchItem watchType=\"No Such Type\" ") + c.attribute + "=\"" +
                                 (std::string(c.in) == "a & b" ? "a &amp; b" : c.in) +
                                 "\"><name>x</name></watchItem></Kolvane>";
        // A new document for each case, so a setting from one row cannot be the reason why the
        // next one passes.
        ASSERT_EQ(readDocument(text), 0) << c.attribute << "=" << c.in;
        kolv::WatchObj* item = itemAt(0);
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(c.check(*item)) << c.attribute << "=" << c.in;
        const kolv::XmlTree element = writtenItem();
        ASSERT_TRUE(element);
        // Null when the element lacks the attribute, which is the expected result for defaults.
        const char* back = element->getAttributeValue(c.attribute);
        if (c.out == nullptr) {
            EXPECT_EQ(back, nullptr) << c.attribute << "=" << c.in << " wrote " << back;
        } else {
            ASSERT_NE(back, nullptr) << c.attribute << "=" << c.in;
            EXPECT_STREQ(back, c.out) << c.attribute << "=" << c.in;
        }
    }
}

// Splits the attributes into those written whatever their value and those left out at their
// default. A setting moved from one group to the other changes each saved file, and this test
// shows it.
TEST_F(DocumentItems, AnItemAtItsDefaultsWritesTheAlwaysAttributesOnly) {
    ASSERT_EQ(readDocument("<Kolvane><watchItem watchType=\"Watch Integer\"><name>x</name></watchItem></Kolvane>"), 0);
    const kolv::XmlTree element = writtenItem();
    for (const char* always : {"active", "showActiveBox", "showFreeChilds", "showListChilds", "showName", "readMode",
                               "writeable", "numberFormat", "nLines", "watchType", "I2CInterface"})
        EXPECT_NE(element->getAttributeValue(always), nullptr) << always;
    // An item that names no read mode is read on request, and the file says so openly.
    EXPECT_STREQ(element->getAttributeValue("readMode"), "onRequest");
    EXPECT_STREQ(element->getAttributeValue("numberFormat"), "All Formats");
    EXPECT_STREQ(element->getAttributeValue("I2CInterface"), "Default");
    EXPECT_STREQ(element->getAttributeValue("watchType"), "Watch Integer");
    // Not in the document that was read: the text comes from the library the type is bound to.
    EXPECT_STREQ(element->getAttributeValue("dalVersion"), "Watch Fixture 1.0");
    for (const char* never : {"userSpeed", "columns", "length", "height", "color", "secondColor", "min", "max",
                              "plotPoints", "liveScroll", "extra2Field", "sideField"})
        EXPECT_EQ(element->getAttributeValue(never), nullptr) << never;
    // The type has from and to labels, but a 0 nobody set is left out: read back as the text "0x0",
    // it would be a field given.
    EXPECT_EQ(element->getAttributeValue("fromField"), nullptr);
    EXPECT_EQ(element->getAttributeValue("toField"), nullptr);
    ASSERT_EQ(readDocument("<Kolvane><watchItem fromField=\"0x0\" watchType=\"Watch Integer\"><name>x</name>"
                           "</watchItem></Kolvane>"),
              0);
    // The same number 0 as above, but this time given by the file. What decides is whether a text
    // is there, not the value.
    EXPECT_STREQ(writtenItem()->getAttributeValue("fromField"), "0x0") << "a 0 given as a text stays";
}

// Fields and a side the type's dialog does not show, given all the same, are written back as
// given: the library is handed them again when the file is read back.
TEST_F(DocumentItems, FieldsTheTypeDoesNotLabelAreWrittenAsGiven) {
    ASSERT_EQ(readDocument("<Kolvane><watchItem sideField=\"1\" toField=\"0x12\" extra1Field=\"SYMBOL\" "
                           "extra2Field=\"0\" watchType=\"Watch Name\"><name>x</name></watchItem></Kolvane>"),
              0);
    const kolv::XmlTree element = writtenItem();
    ASSERT_TRUE(element);
    EXPECT_STREQ(element->getAttributeValue("sideField"), "1");
    // Comes back as 0x12 and not as 18, since the text is written and not the number.
    EXPECT_STREQ(element->getAttributeValue("toField"), "0x12");
    EXPECT_STREQ(element->getAttributeValue("extra1Field"), "SYMBOL");
    // A zero given as a text is kept here too, even though the type has no label for the field.
    EXPECT_STREQ(element->getAttributeValue("extra2Field"), "0");
}

TEST_F(DocumentItems, TextThatDoesNotConvertEndsTheDocument) {
    // Two codes are expected: 106 where the text must be one of a list of words, such as a flag, a
    // read mode or a number format, and 102 where it must convert to a number or a colour. An
    // empty text is no number either, so nLines gives 102.
    const struct {
        const char* attribute;
        const char* text;
        std::uint16_t code;
    } cases[] = {
        {"active", "yes", 106},
        {"readMode", "sometimes", 106},
        {"numberFormat", "octal", 106},
        {"columns", "many", 102},
        {"min", "low", 102},
        {"color", "ultraviolet", 102},
        {"nLines", "", 102},
        {"bit", "x", 102},
        {"liveScroll", "maybe", 106},
        {"userSpeed", "fast", 102},
    };
    for (const auto& c : cases) {
        // The document of the previous case was already destroyed at the end of its round, so the
        // log counts only the bindings of this one.
        log->count = 0;
        // A good item comes before the bad one, to show that a failure keeps what was read before
        // it and drops only the item that failed.
        const std::string text =
            std::string("<Kolvane><watchItem watchType=\"Watch Integer\"><name>first</name></watchItem>") +
            "<watchItem watchType=\"Watch Integer\" " + c.attribute + "=\"" + c.text +
            "\"><name>bad</name></watchItem></Kolvane>";
        EXPECT_EQ(readDocument(text), c.code) << c.attribute << "=" << c.text;
        EXPECT_EQ(doc->countChildren(kolv::kTagWatch), 1) << "the failing item is not kept";
        // Releases the good item as well. Only now can uses and releases be equal, as the kept
        // item held its binding until here.
        doc.reset();
        EXPECT_EQ(count('U'), count('R')) << "every item made so far released";
    }
}

TEST_F(DocumentItems, NestingLabelsInitValuesAndLongTexts) {
    // A third level would be lost at the next save: it counts as not understood.
    ASSERT_EQ(readDocument("<Kolvane><watchItem><name>a</name><watchItem><name>b</name><watchItem><name>c</name>"
                           "</watchItem></watchItem></watchItem></Kolvane>"),
              0);
    // The whole third item counts as one unknown element; the name inside it is not counted again.
    EXPECT_EQ(doc->unknownContent.unknownElements, 1);
    EXPECT_EQ(itemAt(0)->getNthChild(0, kolv::kTagWatch)->countChildren(kolv::kTagWatch), 0);

    // Labels without any text leave no list.
    ASSERT_EQ(readDocument("<Kolvane><watchItem><labels><label/><label value=\"1\"></label></labels></watchItem>"
                           "</Kolvane>"),
              0);
    // One label is empty and the other has only a value. Neither has a text, so the count is 0 and
    // no empty array is left behind.
    EXPECT_EQ(itemAt(0)->record.display.labelCount, 0);
    EXPECT_EQ(itemAt(0)->record.display.labels, nullptr);

    // A long field text and a long name stay whole in the item and cut in the record.
    const std::string field(10 * 1024, '7');
    // Far longer than the 63 characters that the record's own text holds, so the cut must show.
    const std::string name(1000, 'n');
    ASSERT_EQ(readDocument("<Kolvane><watchItem watchType=\"Watch Integer\" fromField=\"" + field + "\"><name>" + name +
                           "</name></watchItem></Kolvane>"),
              0);
    kolv::WatchObj* item = itemAt(0);
    // Ten thousand digits fit no 32-bit field, yet the text is kept whole, and it is the text that
    // is saved.
    EXPECT_EQ(std::string(item->record.item.fromFieldText), field);
    EXPECT_EQ(std::strlen(item->record.item.text), 63u);
    // The window must exist before the failing read, as that read reports its line there.
    kolv::createErrorWindow();
    fail('r', 2010, "long");
    item->usedInterfaceKind = 1;
    // The code set for the fixture comes back unchanged from the item's read.
    EXPECT_EQ(item->read(), 2010);
    // With a name of 1000 characters the message would run past the limit; it must end exactly at
    // it.
    EXPECT_EQ(kolv::gErrorWindow->text().size(), kolv::kErrorLineLimit) << "the line is cut";
    fail('r', 0);
    EXPECT_NE(written().find(field), std::string::npos);

    // An init value needs a document.
    kolv::WatchObj lonely;
    kolv::XmlTree tree;
    ASSERT_EQ(kolv::readXmlText("<watchItem><initValue>1</initValue></watchItem>", &tree), 0);
    EXPECT_EQ(lonely.readXml(tree.get(), nullptr), kolv::ERR_INVALID_PARAMETER);

    // A plug-in element without a name fails; an unknown plug-in's settings are kept for the host (an
    // element without settings writes nothing back).
    EXPECT_EQ(readDocument("<Kolvane><watchItem><plotPlugin><size>1</size></plotPlugin></watchItem></Kolvane>"), 100);
    ASSERT_EQ(readDocument("<Kolvane><watchItem><plotPlugin><name>No Such Plot</name><settingList><setting>"
                           "<key>k</key><value>v</value></setting></settingList></plotPlugin></watchItem></Kolvane>"),
              0);
    // The settings go back into the file although nothing here can use them, so a program that has
    // the plug-in still finds them.
    EXPECT_NE(written().find("No Such Plot"), std::string::npos);
}

// "Deactivate them" on a document whose items nest three deep: the change asks before the document
// closes (or the program quits), saving warns that the third level would be lost, and when that
// keeps the file unwritten the document stays open and says why; no path leaves it busy.
TEST_F(DocumentItems, AChangedDocumentThatIsNotSavedStaysOpenAndSaysWhy) {
    // Qualified because DocumentItems has an app member of its own, the KOLVApp, which hides the
    // one of the base fixture.
    kit::App& kitApp = LibraryTest::app;
    const kit::testing::DialogCheck dialogs(kitApp);
    ASSERT_EQ(readDocument("<Kolvane><watchItem><name>a</name><watchItem><name>b</name><watchItem><name>c</name>"
                           "</watchItem></watchItem></watchItem></Kolvane>"),
              0);
    // Only the dialogs after this point are looked at, so earlier ones cannot shift the positions
    // checked below.
    const std::size_t before = kitApp.dialogLog().size();
    const std::string file = hermetic.path("nest.kolv");
    // The dialogs name the document by this file, and the path has no file yet, so one found later
    // could only come from an unwanted save.
    doc->setFileSpec(kit::FileSpec::fromPath(file));
    doc->deactivateAllWatchItems();
    EXPECT_EQ(itemAt(0)->active, 0);
    // Without the change mark the document would have nothing to ask about on closing;
    // deactivating the items is what sets it.
    ASSERT_NE(doc->modifiedFlags & kolv::kModifiedContent, 0u);

    // The answers are queued before the call because queryClose shows its dialogs and reads the
    // answers before it returns. They are used in order, and button 0 means something different in
    // each dialog.
    kitApp.dialogScript().push(kit::DialogAnswer::pressButton(0));  // "Save"
    kitApp.dialogScript().push(kit::DialogAnswer::pressButton(0));  // "Don't save" (the default)
    kitApp.dialogScript().push(kit::DialogAnswer::pressButton(0));  // the note
    // 0 means the document stays open, 1 that it may close.
    EXPECT_EQ(doc->queryClose(1), 0);
    const std::vector<kit::DialogRequest> log(kitApp.dialogLog().begin() + static_cast<long>(before),
                                              kitApp.dialogLog().end());
    ASSERT_EQ(log.size(), 3u);
    // One tag: the third level counts as a single unknown element, as it does when the text is
    // read.
    EXPECT_EQ(log[1].message,
              "The document 'nest.kolv' contains additional information that will be lost if you "
              "save the document. (1 tag).");
    EXPECT_EQ(log[2].kind, kit::DialogKind::note);
    EXPECT_EQ(log[2].message, "The document 'nest.kolv' was not saved, so it stays open.");
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_LT(doc->busyCount, 1);  // no section left entered
    // The state for writing all documents must be back at none as well, or the refusal would carry
    // over to the next attempt.
    EXPECT_EQ(doc->writeAllState, kolv::kWriteAllNone);

    // "Don't Save" lets it go.
    kitApp.dialogScript().push(kit::DialogAnswer::pressButton(1));
    EXPECT_EQ(doc->queryClose(1), 1);
    EXPECT_LT(doc->busyCount, 1);  // no section left entered
}

// Saves the same item twice into one element, with settings changed back in between. Leaving out a
// default is then not enough: what the first save wrote has to be taken away.
TEST_F(DocumentItems, ReSavingRemovesSettingsBackAtTheirDefault) {
    ASSERT_EQ(readDocument("<Kolvane><watchItem watchType=\"No Such Type\" userSpeed=\"50\" continueOnError=\"true\" "
                           "moduleName=\"m\"><name>x</name><script triggerOnRead=\"true\"><line>a</line></script>"
                           "<initValue set=\"S\">1</initValue></watchItem></Kolvane>"),
              0);
    kolv::WatchObj* item = itemAt(0);
    kolv::XmlObj* element = nullptr;
    ASSERT_EQ(item->writeXml(nullptr, &element), 0);
    // Owns the element for the whole test. The second save is given the same pointer and writes
    // into it, so there is still just one element to free.
    std::unique_ptr<kolv::XmlObj> owned(element);
    EXPECT_STREQ(element->getAttributeValue("userSpeed"), "50");
    // 200 is the default, so the attribute with 50 from the first save has to disappear.
    item->userSpeed = 200;
    item->continueOnError = 0;
    kolv::setText(item->moduleName, nullptr);
    // A script with no text left counts as none, and its whole element goes, trigger settings
    // included.
    item->script->setScriptText("");
    ASSERT_EQ(item->writeXml(nullptr, &element), 0) << "into the element of the earlier save";
    EXPECT_EQ(element->getAttributeValue("userSpeed"), nullptr);
    EXPECT_EQ(element->getAttributeValue("continueOnError"), nullptr);
    EXPECT_EQ(element->getAttributeValue("moduleName"), nullptr);
    EXPECT_EQ(element->findElement("script"), nullptr);
    int initValues = 0;
    // Counts direct children by name, as findElement would find the first one and miss a second.
    for (const kolv::XmlObj* n = element->firstChild(); n != nullptr; n = n->next())
        initValues += n->isElement() && n->name() == "initValue";
    EXPECT_EQ(initValues, 1) << "written once, not once per save";
}

// Older formats become documents of real items: every element the importers make is understood,
// and the document saves and opens again the same.
TEST_F(DocumentItems, ImportedDocumentsBecomeItemsThatSaveWithoutLoss) {
    // Scoped to this test: the importers registered next go away with it and do not reach other
    // tests.
    kolv::ScopedImporterRegistry importers(true);
    kolv::registerImporter(std::make_unique<kolv::KOLVImporter>());
    kolv::registerImporter(std::make_unique<kolv::XmlImporter>());
    kolv::registerImporter(std::make_unique<kolv::KorelImporter>());
    const std::string folder = hermetic.path("docs");
    std::filesystem::create_directories(folder);
    kolvtest::Wtc2Fields fields;
    // Comes out of the import as a list of labels, which the check for the label "on" at the end
    // looks for.
    fields.properties = "labels:{on,off}";
    fields.display = "STET";
    const struct {
        const char* name;
        std::string content;
        // Direct children of the document only; items nested below them are not counted.
        int items;
    } cases[] = {
        {"amp.reg",
         "# amplifier\ntyp, \"brg7\" {\n  address = $40, $42;\n"
         "  register, \"Volume\", 1 { bit0 = \"Mute\"; };\n  register, \"Bass\", 2;\n};\n"
         "window, \"Panel\", 1, 1, 20, 5 { display, \"Level\", 1, 1, 5, 1 { @ = r1; }; };\n",
         3},
        {"old.doc",
         kolvtest::legacyDocument({}, kolvtest::legacyItem(fields, "Switch", 1) + kolvtest::legacyItem({}, "Level", 2),
                                  2),
         2},
    };
    for (const auto& c : cases) {
        const std::string path = folder + "/" + c.name;
        // The stream is a temporary and closes at the end of this statement, so the content is on
        // disk before the file is opened.
        std::ofstream(path, std::ios::binary) << c.content;
        ASSERT_EQ(kolv::openDocumentFile(kit::FileSpec::fromPath(path), nullptr, nullptr, 0, nullptr), 0) << c.name;
        // A document just opened is the app's last child. Earlier ones stay open until the end of
        // the test, so the index is taken from the current count each time.
        auto* opened = dynamic_cast<kolv::KOLVDocument*>(
            app->getNthChild(app->countChildren(kolv::kTagDocument) - 1, kolv::kTagDocument));
        ASSERT_NE(opened, nullptr) << c.name;
        EXPECT_EQ(opened->countChildren(kolv::kTagWatch), c.items) << c.name;
        // Zero unknown elements shows that an importer made nothing that the document's reader
        // does not understand.
        EXPECT_EQ(opened->unknownContent.unknownElements, 0) << c.name;
        EXPECT_EQ(opened->unknownContent.unknownAttributes, 0) << c.name;
        const std::string saved = path + ".kolv";
        const kit::FileSpec first = kit::FileSpec::fromPath(saved);
        // This file is the first in the program's own format; the steps after it read only files
        // of that format.
        ASSERT_EQ(opened->writeFile(&first), 0);
        ASSERT_EQ(kolv::openDocumentFile(first, nullptr, nullptr, 0, nullptr), 0);
        auto* again = dynamic_cast<kolv::KOLVDocument*>(
            app->getNthChild(app->countChildren(kolv::kTagDocument) - 1, kolv::kTagDocument));
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->countChildren(kolv::kTagWatch), c.items);
        // The later saves go into folders of their own under the same file name, so no file is
        // overwritten and the texts can be compared.
        std::filesystem::create_directories(folder + "/again");
        const std::string resaved = folder + "/again/" + c.name + ".kolv";
        const kit::FileSpec second = kit::FileSpec::fromPath(resaved);
        ASSERT_EQ(again->writeFile(&second), 0);
        ASSERT_EQ(kolv::openDocumentFile(second, nullptr, nullptr, 0, nullptr), 0);
        auto* third = dynamic_cast<kolv::KOLVDocument*>(
            app->getNthChild(app->countChildren(kolv::kTagDocument) - 1, kolv::kTagDocument));
        std::filesystem::create_directories(folder + "/third");
        const kit::FileSpec thirdSpec = kit::FileSpec::fromPath(folder + "/third/" + c.name + ".kolv");
        ASSERT_EQ(third->writeFile(&thirdSpec), 0);
        // The second and the third save are compared, both made from documents that were read from
        // the program's own format. They must be equal to the byte.
        EXPECT_EQ(readFile(folder + "/third/" + c.name + ".kolv"), readFile(resaved)) << c.name;
    }
    // The Korel window's display and the legacy pop-up menu keep their settings.
    const std::string korel = readFile(folder + "/amp.reg.kolv");
    EXPECT_NE(korel.find("watchItem"), std::string::npos);
    const std::string legacy = readFile(folder + "/old.doc.kolv");
    EXPECT_NE(legacy.find("<label>on</label>"), std::string::npos) << legacy;
    // Closes every document opened through the app while the importers and the files are still
    // there.
    app->deleteChildren();
}

// Every flag and number of the property table, set away from its default, is written under its
// name and read back to the same value: the table's names, getters and setters agree with the
// reader and the writer.
TEST_F(DocumentItems, EveryTablePropertyWrittenReadsBackEqual) {
    const std::string blank = "<Kolvane><watchItem watchType=\"No Such Type\"><name>x</name></watchItem></Kolvane>";
    int checked = 0;
    for (const kolv::WatchProperty& p : kolv::watchProperties()) {
        // Special properties have no plain number to set and compare, and one that is never
        // written cannot be read back.
        if (p.kind == kolv::WatchPropertyKind::special || p.written == kolv::Written::never) continue;
        // The line count is the display's: the kind written after it makes it anew.
        if (p.code == kolv::prop::kNLines) continue;
        ASSERT_EQ(readDocument(blank), 0);
        kolv::WatchObj* item = itemAt(0);
        ASSERT_NE(item, nullptr);
        // Must differ from the default, since a default may be left out of the file. A flag is
        // turned over; a number goes up by 2, so a default of 200 would be tested with 202.
        const long value = p.kind == kolv::WatchPropertyKind::flag ? (p.defaultValue != 0 ? 0 : 1) : p.defaultValue + 2;
        p.set(*item, value);
        // Getter and setter are checked against each other before any text is involved, so a
        // failure later points to the reader or the writer.
        ASSERT_EQ(p.get(*item), value) << p.xmlName;
        // The bit is kept for the bit kinds only; the expansion of the view shown is the item's flag.
        if (p.code == kolv::prop::kBit) {
            // Done after the value is set and before saving, as the writer looks at the display
            // kind to decide whether the bit belongs in the file.
            ASSERT_EQ(item->setDisplayName("bit"), kolv::ERR_NONE);
        }
        if (p.code == kolv::prop::kShowListChilds || p.code == kolv::prop::kShowFreeChilds) {
            // The flag has to agree with the property just set, because the writer takes the
            // expansion of the current view from the flag.
            if (value != 0) {
                item->flags |= kolv::kObjShowsChildren;
            } else {
                item->flags &= ~std::uint32_t{kolv::kObjShowsChildren};
            }
        }
        const std::string text = written();
        {
            // Parsed apart from the document, only to see that the attribute is there under the
            // table's name. Without this a lost attribute would show up just as a wrong value.
            kolv::XmlTree tree;
            ASSERT_EQ(kolv::readXmlText(text, &tree), 0);
            const kolv::XmlObj* element = tree->findElement("watchItem");
            ASSERT_NE(element, nullptr);
            EXPECT_NE(element->getAttributeValue(p.xmlName), nullptr) << p.xmlName << " in " << text;
        }
        ASSERT_EQ(readDocument(text), 0) << text;
        // Reading replaced the document and with it the old item, so the pointer has to be fetched
        // again.
        item = itemAt(0);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(p.get(*item), value) << p.xmlName << " from " << text;
        ++checked;
    }
    // If the skips above left no property over, the loop would pass without having tested
    // anything.
    EXPECT_GT(checked, 0);
}

}  // namespace
