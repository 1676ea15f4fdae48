// Tests of the XML writer's layout and escapes, byte for byte, and of the XmlObj edit operations.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kolvane/framework/lexkit/lexer.h"
#include "kolvane/framework/xml/xml_obj.h"
#include "kolvane/framework/xml/xml_writer.h"

namespace kolv {
namespace {

// A fatal ASSERT cannot stand in a function that returns a value, so after a failed toText the
// test goes on and compares whatever text holds.
std::string textOf(const XmlObj& root) {
    std::string text;
    EXPECT_EQ(root.toText(&text), 0);
    return text;
}

TEST(XmlWriter, LayoutOfElementTextAndEmptyTags) {
    XmlObj a(kXmlElement, "a");
    ASSERT_EQ(a.addElement("b", nullptr), 0);
    // The null text above makes b an empty-tag element, and the closing tag of a stands level with
    // b, one tab deeper than its opening tag.
    EXPECT_EQ(textOf(a), "<?xml version=\"1.0\" ?>\n<a>\n\t<b/>\n\t</a>\n");

    XmlObj onlyText(kXmlElement, "name");
    ASSERT_EQ(onlyText.setText("Reg 1"), 0);
    EXPECT_EQ(textOf(onlyText), "<?xml version=\"1.0\" ?>\n<name>Reg 1</name>\n");

    XmlObj attributesOnly(kXmlElement, "destRect");
    // Attributes alone do not bring about the short form; without this flag a separate closing tag
    // is written, as for the nameless element below.
    attributesOnly.setEmptyTag(true);
    ASSERT_EQ(attributesOnly.setAttributeLong("top", 5), 0);
    ASSERT_EQ(attributesOnly.setAttributeLong("left", -3), 0);
    EXPECT_EQ(textOf(attributesOnly), "<?xml version=\"1.0\" ?>\n<destRect top=\"5\" left=\"-3\"/>\n");
}

TEST(XmlWriter, NestedElementsCloseAtTheDepthOfTheirChildren) {
    XmlObj doc(kXmlElement, "Kolvane");
    XmlObj* item = nullptr;
    ASSERT_EQ(doc.addElement("watchItem", nullptr, &item), 0);
    ASSERT_EQ(item->setChildText("name", "R0"), 0);
    ASSERT_EQ(doc.setChildText("name", "doc"), 0);
    // watchItem opens after one tab and closes after two, Kolvane opens after none and closes
    // after one. An element that holds just text closes directly behind it.
    EXPECT_EQ(textOf(doc),
              "<?xml version=\"1.0\" ?>\n"
              "<Kolvane>\n"
              "\t<watchItem>\n"
              "\t\t<name>R0</name>\n"
              "\t\t</watchItem>\n"
              "\t<name>doc</name>\n"
              "\t</Kolvane>\n");
}

// An empty element name is written as nn. An attribute without a value is left out except for its
// blank, hence the two blanks before empty; an empty string as value is written in full.
TEST(XmlWriter, NamelessNodesAndMissingValues) {
    XmlObj element(kXmlElement, "");
    XmlObj* attribute = XmlObj::create(kXmlAttribute, "noValue");
    ASSERT_EQ(element.appendChild(attribute), 0);
    ASSERT_EQ(element.setAttribute("empty", ""), 0);
    EXPECT_EQ(textOf(element), "<?xml version=\"1.0\" ?>\n<nn  empty=\"\"></nn>\n");
}

TEST(XmlWriter, LongAttributeListsWrapAfterColumn80) {
    XmlObj element(kXmlElement, "watchItem");
    element.setEmptyTag(true);
    for (const char* name : {"showListChilds", "showFreeChilds", "showActiveBox", "inOwnWindow", "writeable"}) {
        ASSERT_EQ(element.setAttribute(name, "false"), 0);
    }
    // Only the blank before an attribute is checked against column 80: the first blank that would
    // pass it becomes a line break and one level deeper indentation.
    EXPECT_EQ(textOf(element),
              "<?xml version=\"1.0\" ?>\n"
              "<watchItem showListChilds=\"false\" showFreeChilds=\"false\" showActiveBox=\"false\" "
              "inOwnWindow=\"false\"\n"
              "\twriteable=\"false\"/>\n");
}

TEST(XmlWriter, Escapes) {
    struct Case {
        const char* value;
        const char* attributeForm;
        const char* textForm;
    };
    // Quotes are escaped in attributes alone, '>' in text alone. In an attribute a blank is
    // escaped at either end and after another blank. Text of nothing but white space is escaped
    // throughout, because the direct reader drops a blank run with no text beside it.
    const Case cases[] = {
        {"say \"hi\"", "say &quot;hi&quot;", "say \"hi\""},
        {"a<b&c>d", "a&lt;b&amp;c>d", "a&lt;b&amp;c&gt;d"},
        {"\xb5s", "\xb5s", "\xb5s"},
        {"two\nlines", "two&#10;lines", "two\nlines"},
        {" x  y ", "&#32;x &#32;y&#32;", " x  y "},
        {"\t\r\n ", "&#9;&#13;&#10;&#32;", "&#9;&#13;&#10;&#32;"},
    };
    for (const Case& c : cases) {
        std::string attribute;
        appendEscapedAttribute(attribute, c.value);
        EXPECT_EQ(attribute, c.attributeForm) << c.value;
        std::string text;
        appendEscapedText(text, c.value);
        EXPECT_EQ(text, c.textForm) << c.value;
    }
}

// The text child of a switches the layout off for b as well, although b holds no text itself.
// Added white space next to the text would be read back as part of it.
TEST(XmlWriter, MixedContentIsWrittenWithoutLayout) {
    XmlObj a(kXmlElement, "a");
    XmlObj* b = nullptr;
    ASSERT_EQ(a.addElement("b", nullptr, &b), 0);
    ASSERT_EQ(b->addElement("c", nullptr), 0);
    a.appendChild(XmlObj::create(kXmlText, "tail"));
    EXPECT_EQ(textOf(a), "<?xml version=\"1.0\" ?>\n<a><b><c/></b>tail</a>\n");
}

TEST(XmlWriter, RefusesTreesDeeperThanTheReaderAccepts) {
    XmlObj root(kXmlElement, "d");
    XmlObj* node = &root;
    // The root is level 1 and each round moves node down to a new child, so the loop ends with
    // exactly kXmlMaxDepth levels, the deepest tree that is still written.
    for (int depth = 1; depth < kXmlMaxDepth; ++depth) {
        ASSERT_EQ(node->addElement("d", nullptr, &node), 0);
    }
    std::string text;
    EXPECT_EQ(root.toText(&text), 0);
    ASSERT_EQ(node->addElement("d", nullptr), 0);
    EXPECT_EQ(root.toText(&text), kKitTooDeep);
    // The tree is still too deep here, yet the null target decides the result.
    EXPECT_EQ(root.toText(nullptr), 100);
}

TEST(XmlObjEdit, ChildOrderAndTextReplacement) {
    XmlObj e(kXmlElement, "e");
    ASSERT_EQ(e.addElement("keep", nullptr), 0);  // empty-tag: survives setText
    ASSERT_EQ(e.addElement("drop", "old"), 0);    // has content: goes
    ASSERT_EQ(e.setAttribute("first", "1"), 0);
    ASSERT_EQ(e.setAttribute("second", "2"), 0);
    ASSERT_EQ(e.setText("new"), 0);
    std::string order;
    for (XmlObj* n = e.firstChild(); n != nullptr; n = n->next()) {
        order += n->name() + ",";
    }
    // Attributes stand in front of the other children even when set later, and the name() of a
    // text node is its text.
    EXPECT_EQ(order, "first,second,keep,new,");
    EXPECT_FALSE(e.emptyTag());

    ASSERT_EQ(e.setAttribute("first", "one"), 0);
    EXPECT_STREQ(e.getAttributeValue("first"), "one");
    EXPECT_EQ(e.setAttribute("missing", static_cast<const char*>(nullptr)), 0);
    EXPECT_EQ(e.findAttribute("missing"), nullptr);
    e.removeAttribute("second");
    EXPECT_EQ(e.getAttributeValue("second"), nullptr);

    XmlObj* child = nullptr;
    // The existing keep is reused in its old place; a second one added at the end would make the
    // text collected below start with new.
    ASSERT_EQ(e.setChildText("keep", "now text", &child), 0);
    ASSERT_NE(child, nullptr);
    EXPECT_FALSE(child->emptyTag());
    std::string all;
    EXPECT_TRUE(e.getText(&all));
    EXPECT_EQ(all, "now textnew");  // document order: keep, then the new text

    XmlObj attribute(kXmlAttribute, "a");
    // The unique_ptr stays the owner, since an attribute takes no children.
    std::unique_ptr<XmlObj> refused(XmlObj::create(kXmlText, "x"));
    EXPECT_EQ(attribute.appendChild(refused.get()), 100);  // refused and not taken
    EXPECT_EQ(refused->parent(), nullptr);
}

TEST(XmlObjEdit, UnlinkAndDeletionKeepTheListConsistent) {
    XmlObj e(kXmlElement, "e");
    XmlObj* last = nullptr;
    ASSERT_EQ(e.addElement("a", nullptr), 0);
    ASSERT_EQ(e.addElement("b", nullptr, &last), 0);
    // Taking out the last child must also move the end of the list back, or c would not end up
    // behind a.
    last->unlink();
    delete last;
    ASSERT_EQ(e.addElement("c", nullptr), 0);
    EXPECT_EQ(e.firstChild()->next()->name(), "c");
    delete e.findElement("a");  // a linked node takes itself out of the list
    EXPECT_EQ(e.firstChild()->name(), "c");
    EXPECT_EQ(e.firstChild()->next(), nullptr);
}

TEST(XmlObjConvert, Numbers) {
    struct Case {
        const char* text;
        std::uint16_t longResult;
        std::int64_t longValue;
        std::uint16_t shortResult;
        std::int16_t shortValue;
    };
    // The prefix picks the base, so 010 is octal 8, and what follows the digits is ignored.
    // getLong also takes words such as TRUE and Off, which getShort refuses with 102. getShort
    // keeps the low 16 bits: 70000 - 65536 = 4464, with result 0.
    const Case cases[] = {
        {"42", 0, 42, 0, 42},           {"0x1F", 0, 31, 0, 31}, {"010", 0, 8, 0, 8},
        {"-7 trailing", 0, -7, 0, -7},  {"TRUE", 0, 1, 102, 0}, {"Off", 0, 0, 102, 0},
        {"yes please", 102, 0, 102, 0}, {"", 102, 0, 102, 0},   {"70000", 0, 70000, 0, 4464},
    };
    for (const Case& c : cases) {
        XmlObj attribute(kXmlAttribute, "v");
        attribute.setValue(c.text);
        std::int64_t longValue = 0;
        std::int16_t shortValue = 0;
        EXPECT_EQ(attribute.getLong(&longValue), c.longResult) << c.text;
        EXPECT_EQ(longValue, c.longValue) << c.text;
        EXPECT_EQ(attribute.getShort(&shortValue), c.shortResult) << c.text;
        EXPECT_EQ(shortValue, c.shortValue) << c.text;
    }
    XmlObj element(kXmlElement, "e");
    double d = 0;
    EXPECT_EQ(element.getDouble(&d), 102);  // no text at all
    element.setText("0x10");
    EXPECT_EQ(element.getDouble(&d), 0);
    EXPECT_EQ(d, 16.0);
    element.setText("2.5e1");
    EXPECT_EQ(element.getDouble(&d), 0);
    EXPECT_EQ(d, 25.0);
}

TEST(XmlObjConvert, EnumIndex) {
    const char* const names[] = {"false", "true"};
    XmlObj attribute(kXmlAttribute, "hideWindow");
    std::int32_t index = -1;
    attribute.setValue("TRUE");
    EXPECT_EQ(attribute.getEnumIndex(names, 2, &index), 0);
    EXPECT_EQ(index, 1);
    attribute.setValue("maybe");
    EXPECT_EQ(attribute.getEnumIndex(names, 2, &index), 106);
    // A failed lookup leaves the index of the call before.
    EXPECT_EQ(index, 1);
    EXPECT_EQ(attribute.getEnumIndex(nullptr, 2, &index), 100);
    XmlObj valueless(kXmlAttribute, "x");
    EXPECT_EQ(valueless.getEnumIndex(names, 2, &index), 102);
}

TEST(XmlObjLines, SplitAndJoin) {
    struct Case {
        const char* text;
        int lines;
        const char* joined;
    };
    // Joining puts a line feed behind each line, so text without a final break gains one. A final
    // break opens no further line: the second case has two lines, not three.
    const Case cases[] = {
        {"a\r\nb", 2, "a\nb\n"},  // CR LF ends one line
        {"a\rb\n", 2, "a\nb\n"},
        {"a\n\nb", 3, "a\n\nb\n"},  // the empty line stays
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        XmlObj script(kXmlElement, "script");
        ASSERT_EQ(addLineElements(&script, "line", c.text), 0);
        int count = 0;
        for (XmlObj* n = script.firstChild(); n != nullptr; n = n->next()) {
            ++count;
        }
        EXPECT_EQ(count, c.lines) << c.text;
        EXPECT_EQ(joinLineElements(&script, "line"), c.joined);
    }
    const std::string longLine(5000, 'x');
    XmlObj script(kXmlElement, "script");
    ASSERT_EQ(addLineElements(&script, "line", longLine), 0);
    // Had the long line been split over several elements, the joined text would hold further line
    // feeds.
    EXPECT_EQ(joinLineElements(&script, "line"), longLine + "\n");
}

}  // namespace
}  // namespace kolv
