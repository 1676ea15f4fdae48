// The generic XML form of an object: what writeXml emits under the attribute mask, how readXml
// applies registered names and counts unknown ones, and a small tree written and read back.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "kolvane/framework/objtree/base_obj.h"
#include "kolvane/framework/objtree/xml_importer.h"
#include "kolvane/framework/xml/xml_obj.h"
#include "kolvane/framework/xml/xml_parser.h"
#include "kolvane/framework/xml/xml_reader.h"
#include "kolvane/framework/xml/xml_registry.h"

namespace kolv {
namespace {

constexpr PropCode kNodeCode = makePropCode("tnod");

// A node that names its elements "node" and rebuilds its children from them, as documents and
// watch items do with their own element names.
class Node : public BaseObj {
public:
    explicit Node(const char* name = nullptr) { setName(name); }
    std::uint16_t tagToTypeName(ObjTag, std::string& out) override {
        out = "node";
        return 0;
    }
    std::uint16_t readXmlProperty(PropCode code, XmlObj* node, XmlReadCounters* counters) override {
        if (code != kNodeCode) return BaseObj::readXmlProperty(code, node, counters);
        auto* child = new Node();
        if (const std::uint16_t rc = insertChild(child, kInsertLast, nullptr)) {
            delete child;
            return rc;
        }
        return child->readXml(node, counters);
    }
};

struct XmlFixture : ::testing::Test {
    ScopedXmlRegistry registry{ScopedXmlRegistry::Names::generic};
    XmlFixture() { gXmlRegistry->add("node", kNodeCode); }

    static XmlTree element(const char* name) { return XmlTree(XmlObj::create(kXmlElement, name)); }
};

TEST_F(XmlFixture, WriteFollowsTheMask) {
    Node parent("amp");
    parent.insertChild(new Node("gain"), kInsertLast, nullptr);
    lrectSet(&parent.destRect, 1, 2, 300000, 4);
    parent.flags |= kObjShowsChildren;

    struct Case {
        std::uint32_t mask;
        bool showsChilds, isVisible, destRect, name, children;
    };
    const Case cases[] = {
        {0xFFFFFFFF, true, true, true, true, true},
        {0, false, false, false, false, false},
        {kXmlWriteName | kXmlWriteChildren, false, false, false, true, true},
        {kXmlWriteShowsChilds | kXmlWriteDestRect, true, false, true, false, false},
    };
    for (const Case& c : cases) {
        XmlTree root = element("clip");
        // A full write first, then the masked write over the same element removes what is not wanted.
        XmlObj* el = nullptr;
        ASSERT_EQ(parent.writeXml(root.get(), &el), 0);
        ASSERT_NE(el, nullptr);
        EXPECT_EQ(el->name(), "node");
        parent.xmlMask = c.mask;
        ASSERT_EQ(parent.writeXml(root.get(), &el), 0);
        parent.xmlMask = 0xFFFFFFFF;

        EXPECT_EQ(el->getAttributeValue("showsChilds") != nullptr, c.showsChilds) << c.mask;
        EXPECT_EQ(el->getAttributeValue("isVisible") != nullptr, c.isVisible) << c.mask;
        EXPECT_EQ(el->findElement("destRect") != nullptr, c.destRect) << c.mask;
        EXPECT_EQ(el->findElement("name") != nullptr, c.name) << c.mask;
        if (c.destRect) {
            const XmlObj* r = el->findElement("destRect");
            EXPECT_STREQ(r->getAttributeValue("top"), "2");
            EXPECT_STREQ(r->getAttributeValue("left"), "1");
            EXPECT_STREQ(r->getAttributeValue("bottom"), "4");
            EXPECT_STREQ(r->getAttributeValue("right"), "300000");
        }
        if (c.name) {
            std::string text;
            el->findElement("name")->getText(&text);
            EXPECT_EQ(text, "amp");
        }
        // The full write put one child element in; the masked write adds another only when asked.
        int n = 0;
        for (XmlObj* x = el->firstChild(); x; x = x->next()) n += x->isElement() && x->name() == "node";
        EXPECT_EQ(n, c.children ? 2 : 1) << c.mask;
    }
}

TEST_F(XmlFixture, NoShowsChildsWithoutChildrenAndNoNameWhenUnnamed) {
    Node lonely;
    XmlTree root = element("clip");
    XmlObj* el = nullptr;
    ASSERT_EQ(lonely.writeXml(root.get(), &el), 0);
    EXPECT_EQ(el->getAttributeValue("showsChilds"), nullptr);
    EXPECT_STREQ(el->getAttributeValue("isVisible"), "true");
    EXPECT_EQ(el->findElement("name"), nullptr);
}

TEST_F(XmlFixture, ElementWithoutATypeNameIsCalledObject) {
    BaseObj plain;  // no application to name its tag
    XmlTree root = element("clip");
    XmlObj* el = nullptr;
    ASSERT_EQ(plain.writeXml(root.get(), &el), 0);
    EXPECT_EQ(el->name(), "object");
}

TEST_F(XmlFixture, SmallTreeRoundTrip) {
    Node doc("doc");
    auto* a = new Node("a");
    auto* b = new Node("b");
    doc.insertChild(a, kInsertLast, nullptr);
    doc.insertChild(b, kInsertLast, nullptr);
    a->insertChild(new Node("a1"), kInsertLast, nullptr);
    a->flags |= kObjShowsChildren;
    b->hide();
    b->id = 7;
    lrectSet(&b->destRect, -5, 10, 70000, 40000);

    XmlTree root = element("clip");
    XmlObj* el = nullptr;
    ASSERT_EQ(doc.writeXml(root.get(), &el), 0);

    // Through text and back.
    std::string text;
    ASSERT_EQ(root->toText(&text), 0);
    XmlTree reread;
    ASSERT_EQ(readXmlText(text, &reread), 0) << text;
    ASSERT_NE(reread, nullptr);
    XmlObj* copied = reread->findElement("node");
    ASSERT_NE(copied, nullptr) << text;

    Node copy;
    XmlReadCounters counters;
    ASSERT_EQ(copy.readXml(copied, &counters), 0);
    EXPECT_EQ(counters.unknownElements, 0);
    EXPECT_EQ(counters.unknownAttributes, 0);
    EXPECT_STREQ(copy.firstName(), "doc");
    ASSERT_EQ(copy.countChildren(kTagAny), 2);
    BaseObj* ca = copy.getNthChild(0, kTagAny);
    BaseObj* cb = copy.getNthChild(1, kTagAny);
    EXPECT_STREQ(ca->firstName(), "a");
    EXPECT_TRUE(ca->flags & kObjShowsChildren);
    ASSERT_EQ(ca->countChildren(kTagAny), 1);
    EXPECT_STREQ(ca->getNthChild(0, kTagAny)->firstName(), "a1");
    EXPECT_STREQ(cb->firstName(), "b");
    EXPECT_FALSE(cb->isVisible());
    EXPECT_EQ(cb->id, 0);  // the generic writer does not write the ID
    EXPECT_EQ(cb->destRect.left, -5);
    EXPECT_EQ(cb->destRect.top, 10);
    EXPECT_EQ(cb->destRect.right, 70000);
    EXPECT_EQ(cb->destRect.bottom, 40000);
    EXPECT_EQ(cb->destRect.empty, 0);
}

TEST_F(XmlFixture, UnknownNamesAreCountedAndLookedInto) {
    // <node mystery="1" ID="12"><wrapper isVisible="false"/><name>n</name>text</node>
    XmlTree el = element("node");
    el->setAttribute("mystery", "1");
    el->setAttribute("ID", "12");
    XmlObj* wrapper = nullptr;
    el->addElement("wrapper", nullptr, &wrapper);
    wrapper->setAttribute("isVisible", "false");
    el->addElement("name", "n");

    Node o;
    XmlReadCounters counters;
    ASSERT_EQ(o.readXml(el.get(), &counters), 0);
    EXPECT_EQ(counters.unknownAttributes, 1);
    EXPECT_EQ(counters.unknownElements, 1);
    EXPECT_FALSE(o.isVisible());  // the registered attribute inside the unknown element applies
    EXPECT_EQ(o.id, 12);
    EXPECT_STREQ(o.firstName(), "n");
    EXPECT_EQ(o.readXml(el.get(), nullptr), 0);  // counters may be absent
}

TEST_F(XmlFixture, PropertyErrorsEndTheRead) {
    struct Case {
        const char* attribute;
        const char* value;
        std::uint16_t rc;
    };
    const Case cases[] = {
        {"isVisible", "maybe", 106}, {"showsChilds", "TRUE", 0}, {"ID", "twelve", 102},
        {"ID", "0x10", 0},           {"scale", "100", 100},  // a window property on a plain object
    };
    for (const Case& c : cases) {
        XmlTree el = element("node");
        el->setAttribute(c.attribute, c.value);
        Node o;
        EXPECT_EQ(o.readXml(el.get(), nullptr), c.rc) << c.attribute << "=" << c.value;
    }
    Node o;
    XmlTree el = element("node");
    el->setAttribute("showsChilds", "TRUE");
    el->setAttribute("ID", "0x10");
    ASSERT_EQ(o.readXml(el.get(), nullptr), 0);
    EXPECT_TRUE(o.flags & kObjShowsChildren);
    EXPECT_EQ(o.id, 16);
}

TEST_F(XmlFixture, NothingIsReadWithoutARegistry) {
    ScopedXmlRegistry none;
    XmlTree el = element("node");
    el->setAttribute("ID", "5");
    Node o;
    EXPECT_EQ(o.readXml(el.get(), nullptr), 0);
    EXPECT_EQ(o.id, 0);
    EXPECT_EQ(lookupXmlCode(el->firstChild()), 0u);
}

TEST_F(XmlFixture, ReadChildrenTakesATopLevelChain) {
    XmlTree first = element("ID");  // registered element name, its text is the value
    first->setText("3");
    XmlObj* second = XmlObj::create(kXmlElement, "stray");
    ASSERT_NE(second, nullptr);
    // chain the second top-level element behind the first as the reader does
    XmlTree holder = element("holder");
    holder->appendChild(first.release());
    holder->appendChild(second);
    Node o;
    XmlReadCounters counters;
    ASSERT_EQ(o.readXmlChildren(holder->firstChild(), &counters), 0);
    EXPECT_EQ(o.id, 3);
    EXPECT_EQ(counters.unknownElements, 1);
}

// What an object reader makes of a cut-off document: unknown names are counted as ever, and the
// status says how much more the file held.
TEST(ObjectXml, CutOffDocumentThroughAnObject) {
    ScopedXmlRegistry registry(ScopedXmlRegistry::Names::generic);
    XmlReadStatus status;
    XmlTree root;
    EXPECT_EQ(
        readXmlText("<Kolvane mystery=\"1\" isVisible=\"false\"><name>doc</name><extra a=\"1\"><b>te", &root, &status),
        0);
    ASSERT_NE(root, nullptr);
    BaseObj object;
    XmlReadCounters counters;
    EXPECT_EQ(object.readXmlChildren(root.get(), &counters), 0);
    EXPECT_EQ(counters.unknownElements, 3);    // Kolvane, extra, b
    EXPECT_EQ(counters.unknownAttributes, 2);  // mystery, a
    EXPECT_FALSE(object.isVisible());
    EXPECT_STREQ(object.firstName(), "doc");
    EXPECT_EQ(status.unreadCount(), 3);  // Kolvane, extra and b were never closed
}

// The importer of XML documents scores through the reader's probe and says every text is a
// document.
TEST(ObjectXml, XmlImporterProbesDocuments) {
    XmlImporter importer;
    ObjTag kind = 0;
    EXPECT_EQ(importer.probeBuffer("  <?xml version=\"1.0\"?>", &kind), 9);
    EXPECT_EQ(kind, kTagDocument);
    EXPECT_EQ(importer.probeBuffer(nullptr, &kind), 0);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), &std::fclose);
    std::fputs("Kolvane", file.get());
    kind = 0;
    EXPECT_EQ(importer.probeFile(file.get(), &kind), 2);
    EXPECT_EQ(kind, kTagDocument);
}

TEST(ObjectXml, XmlImporterGivesTheTreeOrNothing) {
    XmlImporter importer;
    BaseImporter& base = importer;
    XmlObj* root = nullptr;
    EXPECT_EQ(base.importBuffer(nullptr, &root, nullptr), 100);
    EXPECT_EQ(base.importBuffer("<a><b/></a>", &root, nullptr), 0);
    ASSERT_NE(root, nullptr);
    EXPECT_NE(root->findElement("b"), nullptr);
    XmlObj::deleteChain(root);
    root = nullptr;
    EXPECT_EQ(base.importBuffer("<a x></a>", &root, nullptr), kKitNoMatch);
    EXPECT_EQ(root, nullptr);
    EXPECT_EQ(base.importBuffer("<a><b>cut", nullptr, nullptr), 0);  // tree deleted without an out pointer
    EXPECT_EQ(importer.lastStatus().unclosedElements, 2u);

    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), &std::fclose);
    std::fputs("<?xml version=\"1.0\" ?>\n<Kolvane><name>n</name></Kolvane>\n", file.get());
    std::rewind(file.get());
    std::vector<std::string> traces;
    static std::vector<std::string>* sink = nullptr;
    sink = &traces;
    const ImportTraceFn collect = [](const char* text, void*, std::int16_t) { sink->push_back(text); };
    EXPECT_EQ(base.importFile(file.get(), &root, collect), 0);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->name(), "Kolvane");
    XmlObj::deleteChain(root);
    ASSERT_FALSE(traces.empty());  // a file import with a trace function traces the parse
    EXPECT_EQ(traces.front(), "parse goal: Document");
    EXPECT_EQ(traces.back(), "Ok, it's a Document");
}

}  // namespace
}  // namespace kolv
