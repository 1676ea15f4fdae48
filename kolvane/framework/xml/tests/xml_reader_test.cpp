// Tests of the XML reader: round trips against the writer, the decoding rules, cut-off and
// malformed input, the bounds, probing and the importer.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "kolvane/framework/lexkit/lexer.h"
#include "kolvane/framework/services/error_codes.h"
#include "kolvane/framework/xml/xml_lexer.h"
#include "kolvane/framework/xml/xml_obj.h"
#include "kolvane/framework/xml/xml_parser.h"
#include "kolvane/framework/xml/xml_reader.h"
#include "kolvane/framework/xml/xml_registry.h"

namespace kolv {
namespace {

constexpr const char* kDecl = "<?xml version=\"1.0\" ?>\n";

// Compares two trees node by node (kind, name, value, order); the first difference as text.
std::string treeDifference(const XmlObj* a, const XmlObj* b, const std::string& path = "") {
    for (; a != nullptr || b != nullptr; a = a->next(), b = b->next()) {
        if (a == nullptr || b == nullptr) {
            return path + ": one side has more nodes";
        }
        const std::string here = path + "/" + a->name();
        if (a->kind() != b->kind() || a->name() != b->name()) {
            return here + ": '" + a->name() + "' against '" + b->name() + "'";
        }
        const std::string va = a->value() ? a->value() : "(none)";
        const std::string vb = b->value() ? b->value() : "(none)";
        if (va != vb) {
            return here + ": value '" + va + "' against '" + vb + "'";
        }
        const std::string inner = treeDifference(a->firstChild(), b->firstChild(), here);
        if (!inner.empty()) {
            return inner;
        }
        if (path.empty()) {
            break;  // compare the top-level node only, not its siblings
        }
    }
    return "";
}

XmlTree read(const std::string& text, std::uint16_t expected = 0, XmlReadStatus* status = nullptr) {
    XmlTree root;
    EXPECT_EQ(readXmlText(text, &root, status), expected) << text;
    return root;
}

std::string write(const XmlObj* root) {
    std::string text;
    EXPECT_EQ(root->toText(&text), 0);
    return text;
}

// A document shaped like the program's own: attributes that need escapes, nested items,
// script lines of every kind, text with markup characters and high bytes.
XmlTree sampleDocument() {
    XmlTree doc(XmlObj::create(kXmlElement, "Kolvane"));
    doc->setAttribute("viewAsList", "true");
    doc->setAttribute("documentDescription", "  two  blanks,\ta tab,\r\na line & \"quotes\" <here> &amp;lt; ");
    doc->setAttribute("freeBackColor", "0x3299cc");
    XmlObj* script = nullptr;
    doc->addElement("script", nullptr, &script);
    script->setAttribute("triggerOnOpen", "true");
    addLineElements(script, "line",
                    "if {$event == \"open\"} {\n\tset a [expr 1 < 2 && 3 > 2]\n\n   \n\t\n    && $b\n<  \n" +
                        std::string(3000, 'L') + "\n}");
    XmlObj* item = nullptr;
    doc->addElement("watchItem", nullptr, &item);
    item->setChildText("name", "Gain \xb5V & more");
    XmlObj* rect = nullptr;
    item->addElement("freeRect", nullptr, &rect);
    rect->setAttributeLong("top", 35);
    rect->setAttributeLong("left", -5);
    XmlObj* child = nullptr;
    item->addElement("watchItem", nullptr, &child);
    child->setAttribute("bit", "");
    child->setChildText("fromField", "0x1234");
    doc->setChildText("name", "doc");
    return doc;
}

TEST(XmlReader, RoundTripKeepsTreeAndText) {
    const XmlTree original = sampleDocument();
    const std::string text = write(original.get());
    const XmlTree back = read(text);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(treeDifference(original.get(), back.get()), "");
    // The reader leaves empty-tag marks unset, so "<line/>" comes back as "<line></line>"; from
    // then on the text stays the same.
    const std::string again = write(back.get());
    EXPECT_EQ(write(read(again).get()), again);
    EXPECT_EQ(joinLineElements(back->findElement("script"), "line"),
              joinLineElements(original->findElement("script"), "line"));
}

TEST(XmlReader, ContentAndAttributeDecoding) {
    struct Case {
        const char* body;       // inside <e ...>
        const char* attribute;  // the value of attribute a, or null
        const char* text;       // the text of e
    };
    const Case cases[] = {
        {"a=\"say &quot;hi&quot;\">", "say \"hi\"", ""},
        {"a=\"one\ntwo\r\n  three\">", "one two three", ""},  // raw white space folds
        {"a=\"  padded  \">", "padded", ""},
        {"a=\"&amp;lt;\">", "&lt;", ""},  // decoded once
        {"a=\"&#65;&#x42;\">x&#65;y", "AB", "xAy"},
        {"a=\"&bogus; & &#0;\">", "&bogus; & &#0;", ""},
        {"a=\"\">1 &lt; 2 &amp;&amp; 3 &gt; 2", "", "1 < 2 && 3 > 2"},
        {">a & b", nullptr, "a & b"},  // a lone ampersand stands for itself
        {">R&D;x", nullptr, "R&D;x"},  // a reference that does not decode
        {">&&amp;", nullptr, "&&"},
        {">&lt; &gt;", nullptr, "< >"},  // blanks next to references are text
        {">  &amp;&amp; x", nullptr, "  && x"},
        {">\n  <b/>\n  ", nullptr, ""},  // blanks between elements are not
        {"><![CDATA[if (a<b) {x&y}]]>", nullptr, "if (a<b) {x&y}"},
        {">a<!-- <b>not</b> -->b", nullptr, "ab"},
        {">\xb5\xff", nullptr, "\xb5\xff"},
    };
    for (const Case& c : cases) {
        const std::string text = std::string("<e ") + c.body + "</e>";
        const XmlTree root = read(text);
        ASSERT_NE(root, nullptr) << text;
        if (c.attribute != nullptr) {
            ASSERT_NE(root->getAttributeValue("a"), nullptr) << text;
            EXPECT_EQ(std::string(root->getAttributeValue("a")), c.attribute) << text;
        }
        std::string content;
        root->getText(&content);
        EXPECT_EQ(content, c.text) << text;
    }
}

TEST(XmlReader, StructureRules) {
    // White space between elements adds nothing; adjacent texts become one node.
    XmlTree root = read("<a>\n\t<b/>\n\t<c>x&amp;y</c>\n</a>\n");
    ASSERT_NE(root, nullptr);
    const XmlObj* b = root->firstChild();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->name(), "b");
    EXPECT_FALSE(b->emptyTag());  // the reader never sets it
    const XmlObj* c = b->next();
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->firstChild(), nullptr);
    EXPECT_EQ(c->firstChild()->name(), "x&y");
    EXPECT_EQ(c->firstChild()->next(), nullptr);
    EXPECT_EQ(c->next(), nullptr);

    // Two top-level elements: the second is chained behind the root.
    root = read("<a/><b x=\"1\"/>");
    ASSERT_NE(root, nullptr);
    ASSERT_NE(root->next(), nullptr);
    EXPECT_EQ(root->next()->name(), "b");

    // An empty attribute value, then more attributes and children.
    root = read("<a x=\"\" y=\"2\"><c/></a>");
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->getAttributeValue("x"), "");
    EXPECT_STREQ(root->getAttributeValue("y"), "2");
    EXPECT_NE(root->findElement("c"), nullptr);

    // An end tag with another name closes the open element.
    root = read("<a><b></c><d/></a>");
    ASSERT_NE(root, nullptr);
    EXPECT_NE(root->findElement("d"), nullptr);

    // Prolog: declaration with encoding, a stylesheet instruction, a document type with an
    // internal subset.
    root = read(
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>\n"
        "<?xml-stylesheet href=\"k.xsl\"?>\n<!-- made by hand -->\n"
        "<!DOCTYPE Kolvane [\n<!ELEMENT Kolvane (name|watchItem)*>\n<!ELEMENT name (#PCDATA)>\n"
        "<!ATTLIST Kolvane viewAsList CDATA #IMPLIED editMode (true|false) \"false\">\n"
        "<!ENTITY company \"x\">\n<!NOTATION gif PUBLIC \"image/gif\">\n]>\n"
        "<Kolvane viewAsList=\"true\"/>\n");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->name(), "Kolvane");
}

TEST(XmlReader, MalformedInput) {
    struct Case {
        const char* text;
        std::uint16_t code;
    };
    const Case cases[] = {
        {"<a x></a>", kKitNoMatch},  // attribute without "=" and a value
        {"<a x=1></a>", kKitNoMatch},
        {"text before <a/>", kKitNoMatch},
        {"<a>< b/></a>", ERR_XML_BAD_CHARACTER},  // white space straight after '<'
        {"<a &x=\"1\"/>", ERR_XML_BAD_CHARACTER},
        {"<a><!bogus></a>", ERR_XML_BAD_CHARACTER},
        {"", kKitNoMatch},
    };
    for (const Case& c : cases) {
        XmlTree root;
        EXPECT_EQ(readXmlText(c.text, &root), c.code) << c.text;
        EXPECT_EQ(root, nullptr) << c.text;
    }
}

TEST(XmlReader, CutOffInputReadsAsFarAsItGoes) {
    struct Case {
        const char* text;
        std::uint32_t unclosed;
        const char* lastChild;  // name of the root's last child, or ""
    };
    const Case cases[] = {
        {"<Kolvane><watchItem><name>R1</name></watchItem><watchItem><name>R2", 3, "watchItem"},
        {"<Kolvane><watchItem/><watchItem x=\"1\" y=\"2", 2, "watchItem"},
        {"<Kolvane><watchItem/><", 1, "watchItem"},
        {"<Kolvane><![CDATA[abc", 1, "abc"},
        {"<Kolvane>", 1, ""},
    };
    for (const Case& c : cases) {
        XmlReadStatus status;
        const XmlTree root = read(c.text, 0, &status);
        ASSERT_NE(root, nullptr) << c.text;
        EXPECT_EQ(status.unclosedElements, c.unclosed) << c.text;
        EXPECT_FALSE(status.complete());
        EXPECT_TRUE(root->incomplete());
        const XmlObj* last = root->firstChild();
        while (last != nullptr && last->next() != nullptr) {
            last = last->next();
        }
        EXPECT_EQ(last != nullptr ? last->name() : "", c.lastChild) << c.text;
    }
    // Cut off inside an attribute's value: the attribute is left out.
    {
        const XmlTree root = read("<Kolvane><watchItem x=\"1\" y=\"2");
        ASSERT_NE(root, nullptr);
        const XmlObj* item = root->findElement("watchItem");
        ASSERT_NE(item, nullptr);
        EXPECT_STREQ(item->getAttributeValue("x"), "1");
        EXPECT_EQ(item->findAttribute("y"), nullptr);
    }

    // A NUL byte ends the input like the end of the file.
    XmlReadStatus cut;
    const XmlTree nul = read(std::string("<a>ab\0cd</a>", 13), 0, &cut);
    ASSERT_NE(nul, nullptr);
    std::string text;
    nul->getText(&text);
    EXPECT_EQ(text, "ab");
    EXPECT_EQ(cut.unclosedElements, 1u);

    // Content after the last complete element that cannot be read is reported too.
    XmlReadStatus status;
    const XmlTree root = read("<a/><b", 0, &status);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(status.unclosedElements, 0u);
    EXPECT_TRUE(status.unreadContent);
    EXPECT_TRUE(root->incomplete());
    // A whole document is complete.
    read("<a><b/></a>\n", 0, &status);
    EXPECT_TRUE(status.complete());
}

TEST(XmlReader, Bounds) {
    std::string deep;
    for (int i = 0; i < kXmlMaxDepth; ++i) {
        deep += "<d>";
    }
    for (int i = 0; i < kXmlMaxDepth; ++i) {
        deep += "</d>";
    }
    EXPECT_NE(read(deep), nullptr);
    EXPECT_EQ(read("<d>" + deep + "</d>", kKitTooDeep), nullptr);
    // Far deeper input is refused as well, without exhausting the stack.
    std::string abyss;
    for (int i = 0; i < 100000; ++i) {
        abyss += "<d>";
    }
    EXPECT_EQ(read(abyss, kKitTooDeep), nullptr);

    // A reference name of any length: the ampersand stands for itself, the text is kept.
    const std::string longName = "&" + std::string(100000, 'n') + ";";
    XmlTree root = read("<a>" + longName + "</a>");
    ASSERT_NE(root, nullptr);
    std::string text;
    root->getText(&text);
    EXPECT_EQ(text, longName);
    root = read("<a b=\"" + longName + "\"/>");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(std::string(root->getAttributeValue("b")), longName);

    // A line of any length is read whole.
    const std::string line(1 << 20, 'x');
    root = read("<line>" + line + "</line>");
    ASSERT_NE(root, nullptr);
    root->getText(&text);
    EXPECT_EQ(text, line);
}

// A file read through the two 2,048-byte buffers: a lone ampersand whose look-ahead crosses
// the boundary is pushed back into the previous buffer.
TEST(XmlReader, FileAcrossBufferBoundaries) {
    const std::string head = "<a>";
    std::string filler(2046 - head.size(), 'f');
    const std::string text = head + filler + "&ab cd</a>";
    ASSERT_EQ(text.find('&'), 2046u);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), &std::fclose);
    ASSERT_NE(file, nullptr);
    std::fwrite(text.data(), 1, text.size(), file.get());
    std::rewind(file.get());
    XmlTree root;
    ASSERT_EQ(readXmlFile(file.get(), &root), 0);
    std::string content;
    root->getText(&content);
    EXPECT_EQ(content, filler + "&ab cd");
}

TEST(XmlReader, LexerLineNumbersCountCrLfOnce) {
    XmlLexer lexer;
    const std::string text = "<a>\r\n<b/>\r<c/>\n\n<d/></a>";
    ASSERT_EQ(lexer.openBuffer(text), 0);
    std::vector<std::pair<std::string, std::int32_t>> starts;
    std::unique_ptr<TokenValue> token;
    while (lexer.readToken(&token) == 0 && token != nullptr) {
        if (token->kind() == kXtIdentifier) {
            starts.emplace_back(token->stringValue(), token->line);
        }
    }
    const std::vector<std::pair<std::string, std::int32_t>> expected = {
        {"a", 1}, {"b", 2}, {"c", 3}, {"d", 5}, {"a", 5}};
    EXPECT_EQ(starts, expected);
}

TEST(XmlReader, TokenNamesAndProductionNames) {
    XmlLexer lexer;
    EXPECT_EQ(lexer.tokenName(kXtCdata), "<![CDATA[");
    EXPECT_EQ(lexer.tokenName(kXtEntityRef), "&EntityRef;");
    EXPECT_EQ(lexer.tokenName(kXtBlank), "' '");
    EXPECT_EQ(XmlLexer::keywordKind("ENTITIES"), kXtEntitiesType);
    EXPECT_EQ(XmlLexer::keywordKind("ENTITY"), kXtEntityType);
    EXPECT_EQ(XmlLexer::keywordKind("version"), kXtVersion);
    EXPECT_EQ(XmlLexer::keywordKind("Version"), kXtIdentifier);
    XmlViewFactory factory;
    XmlParser parser(&factory);
    EXPECT_EQ(parser.productionName(kXpStringType), "StringType/TokenizeType");
    EXPECT_EQ(parser.productionName(0x4f), "UNKNOWN_ENTRY 0x4f");
}

TEST(XmlReader, Probe) {
    struct Case {
        const char* text;
        std::int16_t score;
    };
    const Case cases[] = {
        {"  \n<?XML version=\"1.0\"?>", 9}, {"Kolvane", 2}, {"7", 2}, {"{rtf", 1}, {"<a/>", 1}, {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(probeXmlText(c.text), c.score) << c.text;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), &std::fclose);
    EXPECT_EQ(probeXmlFile(file.get()), 0);  // empty
    std::fputs("<?xml version=\"1.0\" ?>\n<a/>", file.get());
    EXPECT_EQ(probeXmlFile(file.get()), 9);
    EXPECT_EQ(std::ftell(file.get()), 0);
}

}  // namespace
}  // namespace kolv
