// The direct reader against the grammar: every text must give the same result, status and tree
// (node for node, marks included) both ways, from a text, a file read from the middle and a pipe;
// the table also pins which texts the direct reader takes and which it leaves to the grammar.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kolvane/framework/xml/xml_direct_reader.h"
#include "kolvane/framework/xml/xml_obj.h"
#include "kolvane/framework/xml/xml_reader.h"

namespace kolv {
namespace {

// The first difference between two sibling chains and everything below them, or "".
std::string difference(const XmlObj* a, const XmlObj* b, const std::string& path = "") {
    // Both chains advance together. The body returns as soon as one side ends before the other, so
    // neither pointer is null when the loop steps on. Two null chains count as equal.
    for (; a != nullptr || b != nullptr; a = a->next(), b = b->next()) {
        if (a == nullptr || b == nullptr) {
            return path + ": one side has more nodes";
        }
        const std::string here = path + "/" + a->name();
        // A node without a value and a node with an empty one must not compare equal, so null gets
        // a text of its own. Building a string from a null pointer would also be undefined.
        const std::string va = a->value() != nullptr ? a->value() : "(none)";
        const std::string vb = b->value() != nullptr ? b->value() : "(none)";
        // The marks are compared but not printed: a message with the same name and value on both
        // sides means that emptyTag or incomplete differs.
        if (a->kind() != b->kind() || a->name() != b->name() || va != vb || a->emptyTag() != b->emptyTag() ||
            a->incomplete() != b->incomplete()) {
            return here + ": '" + a->name() + "'='" + va + "' against '" + b->name() + "'='" + vb + "'";
        }
        // Descending before moving to the next sibling makes the reported difference the first in
        // document order, with the path of names leading to it.
        if (std::string inner = difference(a->firstChild(), b->firstChild(), here); !inner.empty()) {
            return inner;
        }
    }
    return "";
}

// What one way of reading a text left behind, kept together so that two ways can be compared field
// by field.
struct Outcome {
    std::uint16_t result = 0;
    XmlReadStatus status;
    XmlTree tree;
};

// These are EXPECT checks, so one call reports each field that differs instead of stopping at the
// first.
void expectSame(const Outcome& got, const Outcome& grammar, const std::string& what) {
    EXPECT_EQ(got.result, grammar.result) << what;
    EXPECT_EQ(got.status.unclosedElements, grammar.status.unclosedElements) << what;
    EXPECT_EQ(got.status.unreadContent, grammar.status.unreadContent) << what;
    EXPECT_EQ(difference(got.tree.get(), grammar.tree.get()), "") << what;
}

Outcome byGrammar(const std::string& text) {
    Outcome out;
    // Each way of reading starts from the same 99. If a failed read leaves the status alone, both
    // sides still hold 99 and match; a reader that wrote a count on failure would stand out.
    out.status.unclosedElements = 99;  // left as it is on failure
    out.result = readXmlTextWithGrammar(text, &out.tree, &out.status);
    return out;
}

// A file holding junk and then the text, read from where the text starts.
Outcome fromFile(const std::string& text) {
    Outcome out;
    out.status.unclosedElements = 99;
    std::FILE* file = std::tmpfile();
    const std::string junk = "junk before the document";
    std::fwrite(junk.data(), 1, junk.size(), file);
    std::fwrite(text.data(), 1, text.size(), file);
    // The junk is 24 bytes long, so reading starts at offset 24, and a reader that went back to
    // offset 0 would meet the junk. C also requires a reposition or flush between writing to a
    // stream and reading from it.
    std::fseek(file, static_cast<long>(junk.size()), SEEK_SET);
    out.result = readXmlFile(file, &out.tree, &out.status);
    std::fclose(file);
    return out;
}

// A stream that cannot be read twice.
Outcome fromPipe(const std::string& text) {
    Outcome out;
    out.status.unclosedElements = 99;
    int ends[2];
    // The whole text is written before anything reads, so it has to fit into the pipe's buffer;
    // otherwise the write would block with nobody left to drain it.
    if (::pipe(ends) != 0 || text.size() > 4096) {
        ADD_FAILURE() << "no pipe";
        return out;
    }
    EXPECT_EQ(::write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(ends[1]);
    // The write end is closed by now, which is what lets the reader see the end of the input
    // instead of waiting for more. The stream takes over the read end, so fclose closes that too.
    std::FILE* file = ::fdopen(ends[0], "rb");
    out.result = readXmlFile(file, &out.tree, &out.status);
    std::fclose(file);
    return out;
}

// Each level adds seven bytes, so a depth of 512 gives 3,584 bytes, still short enough for the
// pipe reading.
std::string nested(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) {
        text += "<e>";
    }
    for (int i = 0; i < depth; ++i) {
        text += "</e>";
    }
    return text;
}

// Input that comes from the writer itself: values that need escapes, an empty attribute, blank
// script lines, a byte above 127 and an element nested in one of the same name.
std::string writtenDocument() {
    XmlTree doc(XmlObj::create(kXmlElement, "Kolvane"));
    doc->setAttribute("documentDescription", "  two  blanks,\ta tab,\r\na line & \"quotes\" <here> &amp;lt; ");
    doc->setAttribute("empty", "");
    XmlObj* script = nullptr;
    doc->addElement("script", nullptr, &script);
    addLineElements(script, "line", "if {$a < 2 && $b > \"x\"} {\n\n   \n\tset \xb5 1\n}");
    XmlObj* item = nullptr;
    doc->addElement("watchItem", nullptr, &item);
    // A hex escape swallows every hex digit after it, so the character behind \xb5 must not be
    // one; V ends it here.
    item->setChildText("name", "Gain \xb5V & more");
    XmlObj* child = nullptr;
    item->addElement("watchItem", nullptr, &child);
    child->setAttributeLong("top", -35);
    std::string text;
    EXPECT_EQ(doc->toText(&text), 0);
    return text;
}

struct Case {
    std::string text;
    // False does not mean that the text is malformed: "<a><b>text" is left to the grammar, which
    // can still read cut-off input.
    bool direct;  // the direct reader takes it
};

std::vector<Case> cases() {
    // The row using this holds references with names of 64, 65, 66 and 67 characters, so that a
    // length limit in one reader but not in the other would show.
    const std::string name64(64, 'n');
    return {
        // taken directly
        {writtenDocument(), true},
        {"<a/>", true},
        {"<?xml version=\"1.0\" encoding='x' standalone=\"yes\"?>\n<a/>\n", true},
        {"<?XmL version = '1' ?><a/>", true},
        {"<?xml-stylesheet href='x'?><a><?xml-x y?></a>", true},
        {"<!-- c --><?pi top?>\n<a>  <?pi   data ?>x<?t>y?><?e?></a><!--end--> <?pi?>\n", true},
        {"<a>  &amp;  x</a><b>  <!--c-->\t&lt;</b><c>x<!--c-->  </c><d>  <b/>  </d>", true},
        {"<a>  <!--1-->  <!--2--> y</a><b> \n<![CDATA[ ]]></b><c><![CDATA[]]>  </c>", true},
        {"<a><![CDATA[<x>&amp;]]]]>z</a>", true},
        {"<a>&#65;&#x42;&#0;&#-1;&#;&bogus;&;&#x;</a>", true},
        {"<a>& b &a<b/>&\t&x&y;</a>", true},
        {"<a>&" + name64 + ";&" + name64 + "n;&" + name64 + "nn;&" + name64 + "nnn;</a>", true},
        {"<a b = 'x\"y' c=\"  p \t q \n \" d='' e='&lt;&amp;lt;' f='&x' g='&#65;&bogus;'/>", true},
        {"<a b='1' b='2' c=\"&amp;\"></a>", true},
        {"<a><b></a></b>", true},
        {"<a></a  ><b></\tb\n>", true},
        {"<a:b-c.d!e f\xb5='1' g;h='2'>\xb5\xff</\xb5>", true},
        {"<a>\r\nline\r\n</a>\r\n\r\n<b/>\t", true},
        {"<a/><b>t</b><!-- between --><c/>", true},
        {nested(512), true},
        // left to the grammar
        {"", false},
        {"   ", false},
        {"<!DOCTYPE a [<!ELEMENT a EMPTY>]><a/>", false},
        {"<a><b>text", false},
        {"<a b='1'", false},
        {"<a b>", false},
        {"<a b='1' c></a>", false},
        {"< a/>", false},
        {"<>", false},
        {"<a></>", false},
        {"<a></a b>", false},
        {" <?xml version='1'?><a/>", false},
        {"<?xml?><a/>", false},
        {"<?xml encoding='x'?><a/>", false},
        {"<?xml version='1' standalone='x' encoding='y'?><a/>", false},
        {"<a/>text", false},
        {"<a/><?xml version='1'?>", false},
        {"<a><?xml version='1'?></a>", false},
        {"&amp;<a/>", false},
        {"<a><!-- x</a>", false},
        {"<a><![CDATA[x</a>", false},
        {"<a/><![CDATA[x]]>", false},
        {"<a><!bogus></a>", false},
        {"<a <!--c-->b='1'/>", false},
        {"<a b='1'/ >", false},
        {"<a><? x?></a>", false},
        {"<a><?pi x</a>", false},
        {"<a>x</a><", false},
        {"<a>x< b</a>", false},
        {"<a></a>&", false},
        {std::string("<a>x\0<b/></a>", 13), false},
        {nested(513), false},
    };
}

TEST(XmlDirectReader, GivesTheGrammarsResultForEveryText) {
    for (const Case& c : cases()) {
        const std::string what = "text: " + c.text.substr(0, 200);
        // The direct reader gets the text only up to a NUL byte: the 13-byte row becomes "<a>x",
        // which is unclosed and so refused. Without a NUL, find gives npos and substr keeps
        // everything.
        EXPECT_EQ(readXmlDirect(c.text.substr(0, c.text.find('\0'))) != nullptr, c.direct) << what;
        const Outcome grammar = byGrammar(c.text);
        if (c.direct) {
            // A text taken directly must be one that the grammar accepts as well.
            EXPECT_EQ(grammar.result, 0) << what;
        }
        Outcome fromText;
        fromText.status.unclosedElements = 99;
        fromText.result = readXmlText(c.text, &fromText.tree, &fromText.status);
        expectSame(fromText, grammar, what + " (text)");
        expectSame(fromFile(c.text), grammar, what + " (file)");
        // Longer texts skip this way, since fromPipe would report them as a failure.
        if (c.text.size() <= 4096) {
            expectSame(fromPipe(c.text), grammar, what + " (pipe)");
        }
    }
}

// A traced read walks the grammar, so the trace still shows its steps.
TEST(XmlDirectReader, TracedReadStillTraces) {
    int lines = 0;
    // The lambda captures nothing and reaches the counter through the context pointer, so lines
    // must outlive the read.
    const XmlTrace trace{[](const char*, void* context, std::int16_t) { ++*static_cast<int*>(context); }, &lines, true};
    XmlTree root;
    EXPECT_EQ(readXmlText("<a b='1'>x</a>", &root, nullptr, trace), 0);
    ASSERT_NE(root, nullptr);
    EXPECT_GT(lines, 0);
}

// The file is read to its end when the direct reader takes it, and read again from where it
// stood when the grammar has to.
TEST(XmlDirectReader, FileFallsBackFromWhereItStood) {
    // The first text is complete, the second leaves two elements open. Both read with result 0, so
    // only the status tells them apart.
    for (const std::string text : {"<a>x</a>", "<a><b>cut"}) {
        std::FILE* file = std::tmpfile();
        std::fputs("<junk/>", file);
        std::fputs(text.c_str(), file);
        // "<junk/>" is seven bytes long. A second reading that began at offset 0 would return a
        // root named junk, which the name check below catches.
        std::fseek(file, 7, SEEK_SET);
        XmlTree root;
        XmlReadStatus status;
        EXPECT_EQ(readXmlFile(file, &root, &status), 0) << text;
        ASSERT_NE(root, nullptr) << text;
        EXPECT_EQ(root->name(), "a") << text;
        EXPECT_EQ(status.complete(), text == "<a>x</a>") << text;
        std::fclose(file);
    }
}

}  // namespace
}  // namespace kolv
