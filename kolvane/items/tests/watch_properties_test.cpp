// The item vocabularies and the property operations the dialog, the script variables and the
// reader share: words in any case, the colour table, the codes of refused texts, init values of
// the document's sets, labels, free rectangles, values by index and binding again.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "kolvane/framework/document/kolv_document.h"
#include "kolvane/framework/xml/xml_registry.h"
#include "kolvane/items/model/display_value.h"
#include "kolvane/items/model/item_vocabulary.h"
#include "kolvane/items/script/traced_vars.h"
#include "kolvane/items/tests/watch_fixture.h"
#include "kolvane/items/watch_property_table.h"

namespace {

// These lookups are free functions that need no document. They report an unknown word or code in
// their own way: -1 from text to code, nullptr from code to text, false from
// interfaceKindFromName.
TEST(ItemVocabulary, WordsTablesAndColours) {
    EXPECT_EQ(kolv::readModeFromPropertyText("FAST"), 4);
    EXPECT_EQ(kolv::readModeFromPropertyText("notReadable"), -1) << "a document word, no script word";
    EXPECT_EQ(kolv::readModeFromDocumentText("notreadable"), 0);
    // Modes 4 and 5 share one set of flags. Mode 0 and the unknown mode 6 both give 0, so a zero
    // result does not tell a valid mode from an invalid one.
    EXPECT_EQ(kolv::readModeAccessFlags(5), kolv::readModeAccessFlags(4));
    EXPECT_EQ(kolv::readModeAccessFlags(0), 0u);
    EXPECT_EQ(kolv::readModeAccessFlags(6), 0u);
    EXPECT_STREQ(kolv::readModeDialogText(2), "Slow read");
    EXPECT_EQ(kolv::readModePropertyText(-1), nullptr);

    // Code 4 is reachable by document text and has a dialog text, but scripts have no word for it
    // in either direction.
    EXPECT_EQ(kolv::numberFormatFromPropertyText("all formats"), -1);
    EXPECT_EQ(kolv::numberFormatFromDocumentText("ALL FORMATS"), 4);
    EXPECT_STREQ(kolv::numberFormatDialogText(4), "All Formats");
    EXPECT_EQ(kolv::numberFormatPropertyText(4), nullptr);

    EXPECT_EQ(kolv::displayKindFromPropertyText("Popup Menu"), 5);
    EXPECT_STREQ(kolv::displayKindDialogText(9), "Bit Checkbox");
    EXPECT_EQ(kolv::displayKindCode(1), kolv::fourcc("STPL"));
    EXPECT_EQ(kolv::displayKindPropertyText(10), nullptr);

    // The start value 7 is none of the expected results, so reading 65535 proves that the call
    // wrote the output.
    std::uint16_t kind = 7;
    EXPECT_TRUE(kolv::interfaceKindFromName("DEFAULT", &kind));
    EXPECT_EQ(kind, 65535);
    EXPECT_TRUE(kolv::interfaceKindFromName("i2c usb", &kind));
    EXPECT_EQ(kind, 3);
    // A refused name must leave the output alone: the 3 of the call before is still there.
    EXPECT_FALSE(kolv::interfaceKindFromName("I2C TESK", &kind));
    EXPECT_EQ(kind, 3);
    EXPECT_STREQ(kolv::interfaceNameOfKind(65535), "Default");
    EXPECT_STREQ(kolv::interfaceNameOfKind(5), "I2C Board");
    EXPECT_STREQ(kolv::interfaceNameOfKind(8), "I2C ECP");
    // A kind without a name gives an empty string, not nullptr as the other vocabularies do.
    EXPECT_STREQ(kolv::interfaceNameOfKind(4), "");
    EXPECT_STREQ(kolv::priorityDialogText(9), "9 (Low Priority)");

    // All 37 colours, in order; names found without case and by their RGB.
    ASSERT_NE(kolv::namedColor(36), nullptr);
    // Index 37 is one past the end. The fatal check on index 36 stops the test before the table
    // entries are dereferenced below.
    EXPECT_EQ(kolv::namedColor(37), nullptr);
    EXPECT_STREQ(kolv::namedColor(0)->name, "aquamarine");
    EXPECT_STREQ(kolv::namedColor(36)->name, "yellow");
    EXPECT_EQ(kolv::colorByName("SKY BLUE")->value, 0x003299CCu);
    EXPECT_EQ(kolv::colorText(0x0B3299CC), "sky blue") << "the tag byte does not count";
    // A colour without a name becomes "0x" and hex digits, a form that the dpyColor property also
    // takes back.
    EXPECT_EQ(kolv::colorText(0x00123456), "0x123456");
    EXPECT_EQ(kolv::colorText(0x05FF00FF), "magenta");
    EXPECT_EQ(kolv::colorByName(nullptr), nullptr);
    EXPECT_TRUE(kolv::isTrueOrYes("YES"));
    EXPECT_FALSE(kolv::isTrueOrYes("on"));
}

// Each test gets a new document holding one "Watch Integer" item named "level", and then drives it
// by property name and text as a script would. Steps within a test build on the state left by
// earlier steps, so their order matters.
class ItemProperties : public itemstest::LibraryTest {
protected:
    void SetUp() override {
        load();
        document = std::make_unique<kolv::KOLVDocument>();
        item = new kolv::WatchObj;
        item->setName("level");
        // A fatal failure in SetUp keeps the test body from running, so the tests may use item
        // without checking it.
        ASSERT_EQ(document->insertChild(item, kolv::kInsertLast, nullptr), 0);
        ASSERT_EQ(item->setWatchType("Watch Integer"), 0);
        // Cleared last, so that flags found set in a test come from that test's own calls and not
        // from the setup.
        document->modifiedFlags = 0;
    }
    // Returns the text and leaves the error code in last. A failed read and an empty value can
    // both give "", so check last before the next get overwrites it.
    std::string get(const char* name, const char* index = nullptr) {
        std::string out;
        last = item->getProperty(name, out, index);
        return out;
    }
    // Returns the code directly and does not touch last.
    kolv::ErrorCode set(const char* name, const char* text, const char* index = nullptr) {
        return item->setProperty(name, text, index);
    }

    std::unique_ptr<kolv::KOLVDocument> document;
    kolv::WatchObj* item = nullptr;
    kolv::ErrorCode last = 0;
};

// The rows are the only list of an item's attributes and script names: a program that links the
// items reads every row's attribute by its code and traces every row's script name.
TEST(ItemPropertyRows, ReachTheDocumentNamesAndTheTracedVariables) {
    kolv::ScopedXmlRegistry names{kolv::ScopedXmlRegistry::Names::program};
    const kolv::XmlRegistry& registry = *kolv::gXmlRegistry;
    for (const kolv::WatchProperty& row : kolv::watchProperties()) {
        // A row may lack either name, so each one is tested before it is looked up.
        if (row.xmlName != nullptr) {
            EXPECT_EQ(registry.codeFor(row.xmlName), row.code) << "attribute " << row.xmlName << " of kWatchProperties";
        }
        if (row.scriptName != nullptr) {
            EXPECT_TRUE(kolv::isTracedVariable(row.scriptName)) << "script name " << row.scriptName << " not traced";
        }
    }
    // Four characters of code and the terminating zero make up the five bytes.
    struct Case {
        const char* name;
        char code[5];
    };
    // Names outside the rows, and codes saved documents carry.
    for (const Case& c : {Case{"plotPlugin", "pwpl"}, Case{"watchType", "pwDL"}, Case{"dalVersion", "pwDV"},
                          Case{"set", "pist"}, Case{"priority", "pivp"}, Case{"watchItem", "pwit"}})
        EXPECT_EQ(registry.codeFor(c.name), kolv::makePropCode(c.code)) << c.name;
    for (const char* name : {"watchType", "dalFlags", "active", "showChildsInWindow", "name", "winRect"})
        EXPECT_TRUE(kolv::isTracedVariable(name)) << name;
    // The counter-check: without it, a lookup that answered true to everything would pass.
    EXPECT_FALSE(kolv::isTracedVariable("dpyNothing"));
}

TEST_F(ItemProperties, VocabularySettersAndTheirCodes) {
    EXPECT_EQ(set("readMode", "FAST"), 0);
    EXPECT_EQ(item->readMode, 4);
    // Setting the mode must also update the access flags in the record, not just the readMode
    // field.
    EXPECT_NE(item->record.item.accessFlags & kolv::ACC_READ_FAST, 0u);
    EXPECT_EQ(set("readMode", "userSpeed"), 0);
    EXPECT_EQ(get("readMode"), "userSpeed");
    EXPECT_EQ(set("readMode", "never"), 0);
    EXPECT_EQ(item->record.item.accessFlags & (kolv::ACC_READABLE | kolv::ACC_READ_FAST), 0u);
    EXPECT_EQ(set("readMode", "often"), kolv::ERR_INVALID_PARAMETER);
    // The flags are not reset between the sets above, so this shows only that at least one of them
    // marked the document.
    EXPECT_NE(document->modifiedFlags, 0u);

    EXPECT_EQ(set("interface", "i2c usb"), 0);
    EXPECT_EQ(item->interfaceKind, 3);
    EXPECT_EQ(item->usedInterfaceKind, 3);
    // An unknown interface name has its own error code, unlike the other vocabularies here, and
    // the item keeps "I2C USB".
    EXPECT_EQ(set("interface", "I2C TESK"), kolv::ERR_NO_SUCH_TYPE_NAME);
    EXPECT_EQ(get("interface"), "I2C USB");
    EXPECT_EQ(set("interface", "Default"), 0);
    EXPECT_EQ(get("interface"), "Default");

    EXPECT_EQ(set("format", "Fixpoint"), 0);
    EXPECT_EQ(get("format"), "fixpoint");
    EXPECT_EQ(set("format", "all formats"), kolv::ERR_INVALID_PARAMETER);

    // Watch Integer allows Button and Plot.
    EXPECT_EQ(set("display", "button"), 0);
    EXPECT_EQ(get("display"), "button");
    // A known word that the type does not allow still returns 0, while the unknown word
    // "sparkline" is an error. A return of 0 therefore does not prove that the value changed.
    EXPECT_EQ(set("display", "scrollbar"), 0);
    EXPECT_EQ(item->displayKind, kolv::kKindButton) << "a kind the type does not allow is not taken";
    EXPECT_EQ(set("display", "sparkline"), kolv::ERR_INVALID_PARAMETER);
    EXPECT_EQ(set("nonsense", "1"), kolv::ERR_INVALID_PARAMETER);
}

TEST_F(ItemProperties, ColoursFieldsAndNumbers) {
    // The name is stored as its RGB value and looked up again on reading, so it comes back in the
    // table's spelling, not the caller's.
    EXPECT_EQ(set("dpyColor", "SKY BLUE"), 0);
    EXPECT_EQ(item->record.display.color, 0x003299CCu);
    EXPECT_EQ(get("dpyColor"), "sky blue");
    EXPECT_EQ(set("dpyColor", "0x123456"), 0);
    EXPECT_EQ(get("dpyColor"), "0x123456");
    EXPECT_EQ(set("dpyColor", "default"), 0);
    EXPECT_EQ(get("dpyColor"), "default");
    EXPECT_EQ(set("dpy2ndColor", "default"), 0);
    EXPECT_EQ(get("dpy2ndColor"), "white") << "no default case: an unreadable text leaves the colour";
    EXPECT_EQ(set("dpy2ndColor", "0x7F000001"), 0);
    EXPECT_EQ(item->record.display.secondColor, 0x000001u) << "the high byte is cleared";

    // Empty text means no field and reads back as -1; a real field number reads back in hex.
    EXPECT_EQ(set("fromField", ""), 0);
    EXPECT_EQ(get("fromField"), "-1");
    EXPECT_EQ(set("fromField", "0x30"), 0);
    EXPECT_EQ(get("fromField"), "0x30");
    EXPECT_EQ(item->record.item.fromField, 0x30u);
    EXPECT_TRUE(item->isBound()) << "bound again";

    EXPECT_EQ(set("dpyColumns", "abc"), 0);
    EXPECT_EQ(get("dpyColumns"), "2") << "unparsable text is ignored";
    // 0x1FF is 511 and ends as 255. Both clamping and keeping the low byte would give that, so
    // this case does not tell them apart.
    EXPECT_EQ(set("dpyBit", "0x1FF"), 0);
    EXPECT_EQ(get("dpyBit"), "255");
    EXPECT_EQ(set("dpyMaximum", ""), 0);
    EXPECT_EQ(set("dpyMaximum", "2.5"), 0);
    EXPECT_EQ(get("dpyMaximum"), "2.500000");
    EXPECT_EQ(set("writeable", "no"), 0);
    EXPECT_EQ(get("writeable"), "false");
    EXPECT_EQ(set("writeable", "YES"), 0);
    EXPECT_EQ(item->writeable, 1);
    // A message also marks the value invalid through VF_INVALID, and an empty message takes the
    // mark away again.
    EXPECT_EQ(set("errorMsg", "broken"), 0);
    EXPECT_NE(item->record.item.valueFormat & kolv::VF_INVALID, 0u);
    EXPECT_EQ(get("errorMsg"), "broken");
    EXPECT_EQ(set("errorMsg", ""), 0);
    EXPECT_EQ(item->record.item.valueFormat & kolv::VF_INVALID, 0u);
}

TEST_F(ItemProperties, InitValuesOfTheDocumentsSets) {
    // The index of these properties is the name of an init set. A missing index and a name the
    // document does not know give different codes.
    EXPECT_EQ(set("initValue", "5"), kolv::ERR_NO_ARRAY_INDEX);
    EXPECT_EQ(set("initValue", "5", "Startup"), kolv::ERR_NO_SUCH_INIT_SET);
    ASSERT_NE(document->findOrAddInitSet("Startup"), nullptr);
    // The text alone would look like an empty value; only the code in last says that the item has
    // no entry in this set.
    EXPECT_EQ(get("initValue", "Startup"), "");
    EXPECT_EQ(last, kolv::ERR_NO_INIT_PARAMS);
    // Returns 0 yet stores nothing: once the entry exists, its priority reads "0" and not "3".
    EXPECT_EQ(set("initPriority", "3", "Startup"), 0) << "no entry yet: nothing changes";
    EXPECT_EQ(set("initValue", "0x10", "Startup"), 0);
    EXPECT_EQ(get("initValue", "Startup"), "0x10");
    EXPECT_EQ(get("initPriority", "Startup"), "0");
    // Priorities run from 0 to 9. Numbers outside give ERR_OUT_OF_RANGE, text that is no number
    // gives ERR_INVALID_PARAMETER.
    EXPECT_EQ(set("initPriority", "10", "Startup"), kolv::ERR_OUT_OF_RANGE);
    EXPECT_EQ(set("initPriority", "-1", "Startup"), kolv::ERR_OUT_OF_RANGE);
    EXPECT_EQ(set("initPriority", "x", "Startup"), kolv::ERR_INVALID_PARAMETER);
    EXPECT_EQ(set("initPriority", "9", "Startup"), 0);
    EXPECT_EQ(get("initPriority", "Startup"), "9");
    // An empty value removes the entry, and removing the last one leaves the list pointer null.
    EXPECT_EQ(set("initValue", "", "Startup"), 0);
    EXPECT_EQ(item->initEntries, nullptr);
}

// A script's set that changes a setting marks the document as the setting's row says; one that
// changes nothing, or a setting that is no part of the document's state, marks nothing.
TEST_F(ItemProperties, ScriptSetsMarkTheDocumentAsTheirRowsSay) {
    // Each text must differ from what the item holds when its turn comes, because a set that
    // changes nothing leaves the flags at zero and would fail the check below.
    const struct {
        const char* name;
        const char* text;
    } changing[] = {
        {"writeable", "false"}, {"controlsAlwaysOn", "true"}, {"hideInGraphicMode", "true"}, {"userSpeed", "300"},
        {"sideBtn", "1"},       {"fromField", "7"},           {"dpyColumns", "3"},           {"dpyBit", "4"},
        {"dpyPlotPoints", "9"}, {"dpyPlotShowValue", "true"}, {"dpyColor", "red"},           {"dpyLabel", "x"},
        {"showName", "false"},  {"showActiveBox", "false"},
    };
    for (const auto& c : changing) {
        const kolv::WatchProperty* p = kolv::findScriptProperty(c.name);
        ASSERT_NE(p, nullptr) << c.name;
        EXPECT_NE(p->effects & kolv::kEffectModified, 0) << c.name;
        // Reset for each case, or the mark of an earlier setting would hide a missing one.
        document->modifiedFlags = 0;
        EXPECT_EQ(set(c.name, c.text), 0) << c.name;
        EXPECT_NE(document->modifiedFlags, 0u) << c.name;
    }
    document->modifiedFlags = 0;
    // Repeats a value set in the loop. "yes" and "no" below likewise equal the stored true and
    // false, "three" cannot be parsed, and helpTopicID does change but is not part of the
    // document's state.
    EXPECT_EQ(set("showName", "false"), 0);
    EXPECT_EQ(set("hideInGraphicMode", "yes"), 0);
    EXPECT_EQ(set("dpyColumns", "three"), 0);
    EXPECT_EQ(set("writeable", "no"), 0);
    EXPECT_EQ(set("helpTopicID", "topic"), 0);
    EXPECT_EQ(document->modifiedFlags, 0u);
    EXPECT_EQ(get("dpyColumns"), "3");
    EXPECT_EQ(get("helpTopicID"), "topic");
    EXPECT_EQ(kolv::findScriptProperty("watchItem"), nullptr) << "a name of the document only";
}

TEST_F(ItemProperties, LabelsFreeRectanglesAndValuesByIndex) {
    EXPECT_EQ(get("dpyLabel", "0"), "");
    // With no index on an empty list this makes the first label. Index -1 then puts "first" before
    // it, and index 2, equal to the count, appends "last". The list is first, mid, last, so the
    // value 7 at index 1 belongs to "mid".
    EXPECT_EQ(set("dpyLabel", "mid"), 0);
    EXPECT_EQ(set("dpyLabel", "first", "-1"), 0);
    EXPECT_EQ(set("dpyLabel", "last", "2"), 0);
    EXPECT_EQ(set("dpyLabelValue", "7", "1"), 0);
    ASSERT_EQ(item->record.display.labelCount, 3);
    EXPECT_EQ(get("dpyLabel", "0"), "first");
    EXPECT_EQ(get("dpyLabel", "99"), "last") << "clamped";
    EXPECT_EQ(get("dpyLabelValue", "1"), "7");
    EXPECT_EQ(set("dpyLabel", "", "99"), 0);
    EXPECT_EQ(item->record.display.labelCount, 2) << "an index outside removes the last";
    EXPECT_EQ(set("dpyLabel", "", "0"), 0);
    EXPECT_EQ(set("dpyLabel", "", "0"), 0);
    EXPECT_EQ(item->record.display.labels, nullptr);

    EXPECT_EQ(get("freeRect"), "0,0,0,0");
    // The order is top, left, bottom, right, and corners given the wrong way round are swapped: 50
    // and 10 become top 10 and bottom 50. The stored top and bottom include the client top, which
    // is taken off again on reading.
    EXPECT_EQ(set("freeRect", "50, 40, 10, 20"), 0);
    const std::int32_t clientTop = document->getClientTop();
    EXPECT_EQ(item->freeRect.top, 10 + clientTop);
    EXPECT_EQ(item->freeRect.left, 20);
    EXPECT_EQ(item->freeRect.bottom, 50 + clientTop);
    EXPECT_EQ(item->freeRect.right, 40);
    EXPECT_EQ(get("freeRect"), "10, 20, 50, 40");

    // Fields 4 to 7 make four elements, and the index of arrayValue is a field number: 5 means
    // element 5 - 4 = 1. The value 0x21 reads back as decimal 33. Index 9 lies outside the range
    // and falls back to element 0.
    ASSERT_EQ(set("fromField", "4"), 0);
    ASSERT_EQ(set("toField", "7"), 0);
    ASSERT_EQ(item->setWatchType("Watch Array"), 0);
    ASSERT_EQ(kolv::elementCount(item->record.item), 4u);
    EXPECT_EQ(set("arrayValue", "0x21", "5"), 0);
    EXPECT_EQ(kolv::DisplayValue::getInt64(&item->record, 1), 0x21);
    EXPECT_EQ(get("arrayValue", "5"), "33");
    EXPECT_EQ(item->elementOfIndex("9"), 0);
    EXPECT_EQ(item->getValueDouble("5"), 33.0);
}

TEST_F(ItemProperties, BindingAgainKeepsTheValueOnlyInABufferOfTheSameShape) {
    // Written straight into the record, so the value has not gone through any property set before
    // the item is bound again.
    kolv::DisplayValue::setInt64(&item->record, 0, 1234);
    ASSERT_EQ(set("extra1Field", "3"), 0);
    EXPECT_EQ(kolv::DisplayValue::getInt64(&item->record, 0), 1234) << "same kind and size: kept";
    EXPECT_EQ(count('R'), 1);

    // Bound again as a double: the integer is not forced into the new buffer.
    ASSERT_EQ(set("sideBtn", "2"), 0);
    EXPECT_EQ(kolv::valueKind(item->record.item.valueFormat), kolv::VALUE_KIND_DOUBLE);
    // The new buffer starts at zero; 1234 is neither converted nor read as the bits of a double.
    EXPECT_EQ(kolv::DisplayValue::getDouble(&item->record, 0), 0.0);
}

// A 24-bit picture file of width by height pixels, all one colour.
void writeBmp(const std::string& path, int width, int height) {
    // BMP rows are padded to a multiple of 4 bytes: width 2 needs 6 bytes and takes 8, width 5
    // needs 15 and takes 16.
    const int stride = (width * 3 + 3) / 4 * 4;
    std::vector<std::uint8_t> b(54 + static_cast<std::size_t>(stride * height), 0x80);
    const auto put32 = [&b](std::size_t at, std::uint32_t v) {
        // Writes the low byte first, as the format demands, whatever the byte order of the
        // machine.
        for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, static_cast<std::uint32_t>(b.size()));
    put32(6, 0);
    // The pixels start at 54, after the 14-byte file header and the 40-byte info header.
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(width));
    put32(22, static_cast<std::uint32_t>(height));
    b[26] = 1;
    b[27] = 0;
    b[28] = 24;
    b[29] = 0;
    // The vector was filled with 0x80, so the rest of the header must be zeroed; among these
    // fields is the compression, where 0 means plain pixels.
    for (std::size_t at = 30; at < 54; at += 4) put32(at, 0);
    // The temporary stream closes at the end of this statement, so the file is complete before an
    // item opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

TEST_F(ItemProperties, RenamingAPictureLoadsItsNewFile) {
    // The item's name is used as a file name, so the document's directory must point to where the
    // pictures are written.
    document->fileSpec.dir = hermetic.path("");
    writeBmp(hermetic.path("small.bmp"), 2, 3);
    writeBmp(hermetic.path("wide.bmp"), 5, 1);
    ASSERT_EQ(set("name", "small.bmp"), 0);
    ASSERT_EQ(item->setWatchType("Picture from File"), 0) << item->record.item.text;
    // The low 24 bits hold the picture's size, height above bit 12 and width below: 2 by 3 gives
    // 0x3002, and 5 by 1 gives 0x1005 further down. The mask drops the high byte.
    EXPECT_EQ(item->record.item.valueFormat & 0xFFFFFFu, 3u << 12 | 2u);
    EXPECT_EQ(set("name", "wide.bmp"), 0);
    EXPECT_EQ(get("name"), "wide.bmp");
    EXPECT_EQ(item->record.item.valueFormat & 0xFFFFFFu, 1u << 12 | 5u) << "bound again to the new file";
    // Renaming to a file that does not exist returns an error, and the record's text then carries
    // the message.
    EXPECT_NE(set("name", "missing.bmp"), 0);
    EXPECT_STREQ(item->record.item.text, "Can't create image");
}

}  // namespace
