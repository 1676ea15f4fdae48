// The legacy binary importer: probes, record conversions, the document tree, and every kind of
// damaged input giving a code of its own and never a read outside the data.
#include "kolvane/framework/importers/kolv_importer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <set>
#include <string>

#include "kolv/error_codes.h"
#include "kolvane/framework/importers/tests/chunk_writer.h"
#include "kolvane/framework/lexkit/lexer.h"
#include "kolvane/framework/objtree/xml_importer.h"
#include "kolvane/framework/services/tests/hook_overlays.h"
#include "kolvane/framework/xml/xml_obj.h"

namespace {

using kolv::KOLVImporter;
using kolv::XmlObj;
using kolvtest::chunk;

// Feeds hand-built legacy documents to the importer and checks the element tree and the code that
// come back. The helpers run one import each, from memory or through a temporary file, and return
// an Imported that holds the code beside the tree, since a failed import may still leave a partial
// tree to look at. The first tests cover probing and the conversion of sound records, the later
// ones damaged bytes and a round trip through XML text. Each import makes its own importer, so no
// importer state passes from one case to the next.
struct Imported {
    std::uint16_t code = 0;
    std::unique_ptr<XmlObj> root;
};

// The importer hands the tree out through a raw pointer, which the unique_ptr takes over whatever
// the code is; a partial tree of a failed import is thus freed too.
Imported importBytes(const std::string& bytes) {
    KOLVImporter importer;
    XmlObj* root = nullptr;
    Imported out;
    out.code = importer.importBytes(bytes.data(), bytes.size(), &root, nullptr);
    out.root.reset(root);
    return out;
}

// Goes the same way as importBytes but through a real stream. The rewind is needed because writing
// leaves the position at the end of the data, and closing the stream also removes the temporary
// file.
Imported importFile(const std::string& bytes) {
    KOLVImporter importer;
    std::FILE* f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    XmlObj* root = nullptr;
    Imported out;
    out.code = importer.importFile(f, &root, nullptr);
    out.root.reset(root);
    std::fclose(f);
    return out;
}

std::string attr(const XmlObj* e, const char* name) {
    const char* v = e ? e->getAttributeValue(name) : nullptr;
    return v ? v : "<none>";
}

// An item as the only child of a plain object, read from a memory buffer.
Imported importItem(const kolvtest::Wtc2Fields& item) {
    // The default BASE record has an empty name, id 0 and no children, so the root's attributes
    // can be checked directly as those of the item.
    return importBytes(chunk("WTC2", kolvtest::wtc2Record(item)) + chunk("BASE", kolvtest::baseRecord({})));
}

TEST(LegacyImporter, ProbesTakeOnlyDocumentTags) {
    KOLVImporter importer;
    kolv::ObjTag kind = 0;
    EXPECT_EQ(importer.probeBuffer("DRP2rest", &kind), 9);
    EXPECT_EQ(kind, kolv::kTagDocument);
    // The lower-case tag is accepted as well, while the loop below shows that an item tag, XML
    // text, a three-letter start and an unknown fourth letter are all refused with 0.
    EXPECT_EQ(importer.probeBuffer("drpd....", &kind), 9);
    for (const char* other : {"WTC2....", "<?xml ve", "typ, \"x\"", "DRP", "", "DRPX"})
        EXPECT_EQ(importer.probeBuffer(other, &kind), 0) << other;
    EXPECT_EQ(importer.probeBuffer(nullptr, &kind), 0);

    std::FILE* f = std::tmpfile();
    std::fputs("DRPDxxxx", f);
    // The stream is not rewound after the write, so the expected 9 depends on the probe going to
    // the start by itself.
    EXPECT_EQ(importer.probeFile(f, &kind), 9);
    std::fclose(f);
    f = std::tmpfile();
    std::fputs("DR", f);
    EXPECT_EQ(importer.probeFile(f, &kind), 0);
    // The refused file leaves the document tag of the earlier successful probes in place, so a
    // caller must go by the returned number and not by the kind.
    EXPECT_EQ(kind, kolv::kTagDocument);
    std::fclose(f);
}

TEST(LegacyImporter, DocumentTreeWithWindowObjectAndItems) {
    kolvtest::Wtc2Fields first;
    first.text = "not converted";
    first.properties = "labels:{on,off},length:60";
    first.display = "STET";
    // The line ends are CR LF here and a plain LF in the document's script below, so both forms
    // are split; the expected lines contain no CR but keep their leading tab.
    first.script = "if {$event == \"read\"} {\r\n\tset value 1\r\n}";
    first.triggers = 2;
    first.top = 5;
    first.left = 6;
    first.bottom = 25;
    first.right = 206;
    first.helpTopic = 77;
    kolvtest::Wtc2Fields second;
    second.display = "STBL";
    second.showFlags = 1 | 2 | 4;
    kolvtest::Drp2Fields doc;
    doc.backColor = 0x3299cc;
    doc.script = "puts open\nputs again";
    doc.triggers = 0x10;
    const std::string bytes = kolvtest::legacyDocument(
        doc, kolvtest::legacyItem(first, "Volume", 3) + kolvtest::legacyItem(second, "", 0), 2);

    // The same bytes go through the memory path and the file path, and each expectation must hold
    // for both. The temporaries live until the loop ends, so the pointers into their trees stay
    // valid in the body.
    for (const Imported& r : {importBytes(bytes), importFile(bytes)}) {
        ASSERT_EQ(r.code, 0);
        const XmlObj* root = r.root.get();
        ASSERT_TRUE(root);
        EXPECT_EQ(root->name(), "Kolvane");
        EXPECT_EQ(attr(root, "freeBackColor"), "0x3299cc");
        EXPECT_EQ(attr(root, "viewAsList"), "false") << "the BASE record's value wins";
        EXPECT_EQ(attr(root, "showsChilds"), "true");
        EXPECT_EQ(attr(root, "backgroundColor"), std::to_string(0xC0C0C0));
        // The window record was written with scale 100, and that value gives no attribute.
        EXPECT_EQ(attr(root, "scale"), "<none>");
        EXPECT_EQ(attr(root->findElement("winRect"), "right"), "600");
        EXPECT_EQ(attr(root->findElement("destRect"), "bottom"), "300");
        // joinLineElements puts a line end after each element, so the expected text ends in one
        // although the script did not.
        EXPECT_EQ(kolv::joinLineElements(root->findElement("script"), "line"), "puts open\nputs again\n");
        EXPECT_EQ(attr(root->findElement("script"), "triggerOnOpen"), "true");

        const XmlObj* item = root->findElement("watchItem");
        ASSERT_TRUE(item);
        std::string name;
        ASSERT_TRUE(item->findElement("name") && item->findElement("name")->getText(&name));
        EXPECT_EQ(name, "Volume");
        EXPECT_EQ(attr(item, "ID"), "3");
        EXPECT_EQ(attr(item, "displayType"), "popup menu");
        EXPECT_EQ(attr(item, "watchType"), "T8BR");
        EXPECT_EQ(attr(item, "I2CInterface"), "Default");
        EXPECT_EQ(attr(item, "readMode"), "onRequest");
        EXPECT_EQ(attr(item, "numberFormat"), "hexadecimal");
        // The item gives no columns in its properties, so the 4 here and the 8 of the second item,
        // which differs in display code, are defaults. The length of 60 does come from the
        // properties, where the second item falls back to 45.
        EXPECT_EQ(attr(item, "columns"), "4");
        EXPECT_EQ(attr(item, "length"), "60");
        EXPECT_EQ(attr(item, "helpTopicID"), "77");
        // The comma inside the braces separates two labels and does not end the property, so
        // "labels:{on,off},length:60" is read as two properties.
        EXPECT_EQ(item->findElement("labels")->countLabelElements(), 2);
        EXPECT_EQ(kolv::joinLineElements(item->findElement("labels"), "label"), "on\noff\n");
        EXPECT_EQ(kolv::joinLineElements(item->findElement("script"), "line"),
                  "if {$event == \"read\"} {\n\tset value 1\n}\n");
        EXPECT_EQ(attr(item->findElement("freeRect"), "right"), "206");
        std::string from;
        ASSERT_TRUE(item->findElement("fromField")->getText(&from));
        // The record holds 0x40, and the element's text is the same number in decimal.
        EXPECT_EQ(from, "64");

        const XmlObj* other = item->next();
        ASSERT_TRUE(other && other->name() == "watchItem");
        EXPECT_FALSE(other->findElement("name")) << "an empty name gives no name element";
        // An id of 0 is treated as no id and gives no attribute, just as the empty name gives no
        // element.
        EXPECT_EQ(attr(other, "ID"), "<none>");
        EXPECT_EQ(attr(other, "columns"), "8");
        EXPECT_EQ(attr(other, "length"), "45");
        EXPECT_EQ(attr(other, "showListChilds"), "true");
        EXPECT_EQ(attr(other, "showFreeChilds"), "false");
        // The second item's rectangle is left at zero on all four sides, and such a rectangle
        // gives no element.
        EXPECT_FALSE(other->findElement("freeRect"));
    }
}

TEST(LegacyImporter, ItemRecordTables) {
    kolvtest::WtchFields old;
    // Neither 7 as read mode nor 9 as number format has a word, and the attribute is then left out
    // instead of being written empty.
    old.readMode = 7;
    old.numberFormat = 9;
    old.display = "STBL";
    old.script = "set a 1\r\nset b 2";
    // One state byte carries several settings in this older record: 0x21 is expected to give both
    // the active attribute and the script's trigger on read.
    old.state = 0x21;
    Imported r = importBytes(chunk("WTCH", kolvtest::wtchRecord(old)) + chunk("BASE", kolvtest::baseRecord({})));
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(attr(r.root.get(), "readMode"), "<none>");
    EXPECT_EQ(attr(r.root.get(), "numberFormat"), "<none>");
    EXPECT_EQ(attr(r.root.get(), "I2CInterface"), "I2C COM");
    EXPECT_EQ(attr(r.root.get(), "columns"), "8");
    EXPECT_EQ(attr(r.root.get(), "length"), "45");
    EXPECT_EQ(attr(r.root.get(), "active"), "true");
    EXPECT_EQ(attr(r.root.get()->findElement("script"), "triggerOnRead"), "true");
    EXPECT_EQ(kolv::joinLineElements(r.root->findElement("script"), "line"), "set a 1\nset b 2\n");

    kolvtest::Wtc2Fields item;
    // Unknown codes are not all handled alike: an unknown display code gives an empty displayType,
    // while the interface "None" gives no attribute at all.
    item.display = "XXXX";
    item.interface = "None";
    // Covers the property names that change on the way: a single "label" still ends up inside a
    // labels element, and lightColor becomes the attribute secondColor.
    item.properties = "label:only,liveScroll:false,lightColor:red,height:30";
    item.script = std::string(1100, 'x');
    r = importItem(item);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(attr(r.root.get(), "displayType"), "");
    EXPECT_EQ(attr(r.root.get(), "I2CInterface"), "<none>");
    EXPECT_EQ(attr(r.root.get(), "secondColor"), "red");
    EXPECT_EQ(attr(r.root.get(), "length"), "90");
    EXPECT_EQ(kolv::joinLineElements(r.root->findElement("labels"), "label"), "only\n");
    // A line without a break is cut after every 512 characters, so 1100 characters give two full
    // lines and one of 76.
    EXPECT_EQ(kolv::joinLineElements(r.root->findElement("script"), "line"),
              std::string(512, 'x') + "\n" + std::string(512, 'x') + "\n" + std::string(76, 'x') + "\n");
}

TEST(LegacyImporter, DisplayCodesGiveTheDocumentWords) {
    // The legacy format knows the kinds up to the Group Box; a later kind's code is as unknown.
    const struct {
        const char* code;
        const char* word;
    } cases[] = {{"STDP", "dump"},      {"STBI", "bit"}, {"STET", "popup menu"},
                 {"STGB", "group box"}, {"STBC", ""},    {"stdp", ""}};
    // The lower-case "stdp" must fail like an unknown code, so the display lookup depends on case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        kolvtest::Wtc2Fields item;
        item.display = c.code;
        const Imported r = importItem(item);
        ASSERT_EQ(r.code, 0);
        EXPECT_EQ(attr(r.root.get(), "displayType"), c.word);
    }
}

TEST(LegacyImporter, WatchTypeCodesAreLookedUpInTheLoadedLibraries) {
    // Answers for one code and returns an empty string for the others, so both outcomes of the
    // lookup can be seen. The object is not passed to the importer; it has to exist while the
    // imports run.
    struct TypeNames : kolvtest::BusOverlay {
        std::string watchTypeNameByCode(std::uint32_t code) override {
            return code == kolv::fourcc("T8BR") ? std::string("8-Bit I2C Register") : std::string();
        }
    } names;
    kolvtest::Wtc2Fields item;
    // The imported tree is a temporary that is destroyed at the end of the statement; this works
    // because attr returns a copy of the text.
    EXPECT_EQ(attr(importItem(item).root.get(), "watchType"), "8-Bit I2C Register");
    item.watchType = "ZZZZ";
    // An empty answer from the lookup leaves the code itself as the watch type, so an unknown type
    // is not lost.
    EXPECT_EQ(attr(importItem(item).root.get(), "watchType"), "ZZZZ");
}

// Damaged data: each row a byte string and the code it must give.
TEST(LegacyImporter, DamagedDataGivesItsCode) {
    using kolvtest::Bytes;
    const std::string base = chunk("BASE", kolvtest::baseRecord({}));
    kolvtest::Wtc2Fields negative;
    // Read as a signed 16-bit number this is -1, and read as unsigned it lies far beyond the
    // record; in either reading the import must end with the end-of-data code.
    negative.textLength = 0xFFFF;
    kolvtest::Wtc2Fields pastChunk;
    // The script is really empty, so the claimed 4000 bytes reach past the end of the chunk and of
    // the whole input.
    pastChunk.scriptLength = 4000;
    kolvtest::BaseFields manyChildren;
    manyChildren.children = 1000;
    kolvtest::BaseFields negativeChildren;
    negativeChildren.children = -5;
    kolvtest::BaseFields oneChild;
    oneChild.children = 1;
    // The offset is 11 below 2^32, so adding 11 or more to it in 32 bits wraps round to a small
    // number that would pass a simple check against the size. The import must still succeed.
    std::string drpdWrap = Bytes().u16(0x1000).zeros(2).tag("RCNT").u32(0xFFFFFFF5).raw("script").str();
    std::string deep = chunk("DRP2", kolvtest::drp2Record({}));
    kolvtest::BaseFields nest;
    nest.children = 1;
    std::string nested;
    // Each BASE record announces one child and the OBJ entry after it opens that child, so every
    // round goes one level deeper. The import must stop with the code for too much depth instead
    // of following all 5000 levels.
    for (int i = 0; i < 5000; ++i) nested += chunk("BASE", kolvtest::baseRecord(nest)) + kolvtest::objEntry("BASE");
    const std::string item = chunk("WTC2", kolvtest::wtc2Record({}));
    // The parent announces one child, but a chunk with an unknown tag stands where the OBJ entry
    // should be. The import must step over it and still return 0.
    const std::string unknownEntry = item + chunk("BASE", kolvtest::baseRecord(oneChild)) + chunk("ZZZZ", "skip me");

    struct Row {
        const char* what;
        std::string bytes;
        std::uint16_t code;
        // Selects the stream path. A missing BASE record is expected to give 100 from a file but 0
        // from memory, so the two rows for it cannot share one expectation.
        bool file = false;
        bool keepsTree = false;  // a cut-off input keeps the tree read so far
    } rows[] = {
        {"empty", "", kolv::ERR_END_OF_DATA},
        {"half a header", "WTC2\x10", kolv::ERR_END_OF_DATA},
        {"header without its record", Bytes().tag("WTC2").u32(84).str(), kolv::ERR_END_OF_DATA},
        {"record shorter than its fields", chunk("WTC2", std::string(40, '\0')) + base, kolv::ERR_END_OF_DATA},
        {"negative text length", chunk("WTC2", kolvtest::wtc2Record(negative)) + base, kolv::ERR_END_OF_DATA},
        {"script past its chunk", chunk("WTC2", kolvtest::wtc2Record(pastChunk)) + base, kolv::ERR_END_OF_DATA},
        {"name without its zero", item + chunk("BASE", kolvtest::baseRecord({}).substr(0, 28) + "abc"),
         kolv::ERR_END_OF_DATA, false, true},
        {"child count past the data", item + chunk("BASE", kolvtest::baseRecord(manyChildren)), kolv::ERR_END_OF_DATA,
         false, true},
        {"negative child count", item + chunk("BASE", kolvtest::baseRecord(negativeChildren)), 0},
        {"script offset that wraps", chunk("DRPD", drpdWrap) + base, 0},
        {"DOCU past the end", chunk("DRP2", kolvtest::drp2Record({})) + Bytes().tag("DOCU").u32(0xFFFFFFF0).str(),
         kolv::ERR_END_OF_DATA, false, true},
        {"unknown entry is stepped over", unknownEntry, 0},
        {"plain object outside an entry", chunk("WIND", kolvtest::windRecord(0, 0, 1, 1, 0, 100)), 100},
        {"BASE missing in a file",
         chunk("WTC2", kolvtest::wtc2Record({})) + chunk("WIND", kolvtest::windRecord(0, 0, 1, 1, 0, 100)) +
             chunk("ZZZZ", ""),
         100, true},
        {"BASE missing in memory", chunk("WTC2", kolvtest::wtc2Record({})) + chunk("ZZZZ", ""), 0},
        {"objects nested thousands deep", deep + chunk("DOCU", "") + nested, kolv::kKitTooDeep},
        {"last chunk ends at the end", chunk("WTC2", kolvtest::wtc2Record({})) + base, 0},
    };
    for (const Row& row : rows) {
        const Imported r = row.file ? importFile(row.bytes) : importBytes(row.bytes);
        EXPECT_EQ(r.code, row.code) << row.what;
        // Only the rows that promise a tree are checked for one; for the others nothing is said
        // about whether a root comes back.
        if (row.keepsTree) {
            EXPECT_TRUE(r.root) << row.what << ": the tree read so far is kept";
        }
    }
}

TEST(LegacyImporter, EveryCutAndFlippedHeaderByteGivesAKnownCode) {
    kolvtest::Wtc2Fields item;
    item.properties = "labels:{a,b}";
    item.script = "set a 1";
    kolvtest::Drp2Fields doc;
    doc.script = "puts x";
    const std::string good =
        kolvtest::legacyDocument(doc, kolvtest::legacyItem(item, "one", 1) + kolvtest::legacyItem(item, "two", 2), 2);
    // The test does not fix which code a given damage yields, only that it is one of these four; a
    // crash or any other number is a failure.
    const std::set<std::uint16_t> allowed = {0, kolv::ERR_END_OF_DATA, kolv::ERR_INVALID_PARAMETER, kolv::kKitTooDeep};
    // The cut stays below the full size, so the whole document is never among the inputs. Even the
    // longest one lacks a byte, the closing zero of the last item's name.
    for (std::size_t cut = 0; cut < good.size(); ++cut) {
        const std::uint16_t code = importBytes(good.substr(0, cut)).code;
        EXPECT_TRUE(allowed.count(code)) << "cut at " << cut << " gave " << code;
        // The file path is held to a stricter rule than memory: a cut file must not return 0 at
        // any length, while a cut buffer may return any code of the set.
        EXPECT_EQ(importFile(good.substr(0, cut)).code == 0, false) << "a cut file is never complete: " << cut;
    }
    for (std::size_t at = 0; at < good.size(); ++at) {
        // Each byte of the document is changed, record contents and names included, in three ways:
        // its lowest bit, its highest bit, which turns a small length or count into a huge or
        // negative one when it hits the top byte, and all bits together.
        for (const unsigned char flip : {0x01, 0x80, 0xff}) {
            std::string bad = good;
            bad[at] = static_cast<char>(bad[at] ^ flip);
            const std::uint16_t code = importFile(bad).code;
            EXPECT_TRUE(allowed.count(code)) << "flip at " << at << " gave " << code;
        }
    }
}

// The name "A & B" and the "<&>" in the script hold the characters that XML must escape, so an
// error in escaping or in reading back shows up as a difference between the two texts.
TEST(LegacyImporter, ImportedTreeSurvivesTheXmlRoundTrip) {
    kolvtest::Wtc2Fields item;
    item.properties = "labels:{on,off},columns:2";
    item.script = "if {1} {\n\tputs <&>\n}";
    const std::string bytes = kolvtest::legacyDocument({}, kolvtest::legacyItem(item, "A & B", 4), 1);
    const Imported imported = importBytes(bytes);
    ASSERT_EQ(imported.code, 0);
    std::string text;
    ASSERT_EQ(imported.root->toText(&text), 0);
    kolv::XmlImporter xml;
    XmlObj* again = nullptr;
    ASSERT_EQ(xml.importBuffer(text.c_str(), &again, nullptr), 0);
    const kolv::XmlTree tree(again);
    std::string second;
    ASSERT_EQ(tree->toText(&second), 0);
    // The reader does not keep the empty-tag form of an element with attributes: compare both as
    // start and end tags.
    const std::regex emptyTag("<(\\w+)([^<>]*)/>");
    // Both texts get the same rewriting, which turns <a b="1"/> into <a b="1"></a>. The pattern
    // stops at any angle bracket, so it would miss an empty tag with a bare ">" inside an
    // attribute value.
    EXPECT_EQ(std::regex_replace(second, emptyTag, "<$1$2></$1>"), std::regex_replace(text, emptyTag, "<$1$2></$1>"));
}

}  // namespace
