// The Korel register-description importer: probes, the items and trigger scripts it builds, and
// the files it refuses.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kolv/error_codes.h"
#include "kolvane/framework/importers/korel.h"
#include "kolvane/framework/lexkit/lexer.h"
#include "kolvane/framework/xml/xml_obj.h"

namespace {

using kolv::KorelImporter;
using kolv::XmlObj;

// The importer reports through a plain function pointer, so the collected lines live outside the
// tests. import() empties the list on each call, which means a test has to look at its trace
// before it imports again.
std::vector<std::string> gTrace;
void collect(const char* text, void*, std::int16_t level) {
    // Messages of other levels are dropped, so the tests depend on the wording of level-2 messages
    // alone.
    if (level == 2) gTrace.emplace_back(text);
}

// root owns the whole document. The pointers that items() returns lead into it, so an Imported
// must stay in scope for as long as they are used.
struct Imported {
    std::uint16_t code = 0;
    std::unique_ptr<XmlObj> root;
};

// The text is handed over as a C string, so the importer sees nothing behind an embedded NUL. The
// 13 characters of the "NUL inside" row arrive as the 10 of an unclosed typ, "a" { block.
Imported import(const std::string& text, bool trace = false) {
    gTrace.clear();
    KorelImporter importer;
    XmlObj* root = nullptr;
    Imported out;
    out.code = importer.importBuffer(text.c_str(), &root, trace ? collect : nullptr);
    // Ownership is taken whatever the result code is, so nothing leaks when an EXPECT fails. A
    // refused file has to leave this pointer null, which RefusedFilesAndTheirTraces checks.
    out.root.reset(root);
    return out;
}

std::string attr(const XmlObj* e, const char* name) {
    const char* v = e ? e->getAttributeValue(name) : nullptr;
    return v ? v : "<none>";
}

std::string nameOf(const XmlObj* e) {
    std::string text;
    if (e && e->findElement("name")) e->findElement("name")->getText(&text);
    return text;
}

// Only direct children count, in document order, so an index follows the order of the entries in
// the source text. The value item and the bits of a register lie one level deeper and need a
// second call.
std::vector<const XmlObj*> items(const XmlObj* parent) {
    std::vector<const XmlObj*> out;
    for (const XmlObj* c = parent ? parent->firstChild() : nullptr; c; c = c->next())
        if (c->isElement() && c->name() == "watchItem") out.push_back(c);
    return out;
}

// joinLineElements() ends each line with a newline, the last one too, so expected scripts and
// label lists end in "\n".
std::string script(const XmlObj* e) { return e ? kolv::joinLineElements(e->findElement("script"), "line") : ""; }

// A score of 8 needs the whole word typ, in either case, as the first thing after blanks and
// comments. "typewriter" starts with the same letters and scores 0. The kind is expected to be the
// document tag even when the score is 0.
TEST(KorelImporter, ProbeLooksForTypAfterComments) {
    KorelImporter importer;
    kolv::ObjTag kind = 0;
    struct Case {
        const char* text;
        int score;
    } cases[] = {
        {"typ, \"brg1\" {};", 8}, {"# a comment\n\n  # another\nTYP,\"x\"", 8},
        {"\t Typ ,", 8},          {"register, \"r\", 1;", 0},
        {"typewriter", 0},        {"", 0},
        {"# only a comment", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(importer.probeBuffer(c.text, &kind), c.score) << c.text;
        EXPECT_EQ(kind, kolv::kTagDocument);
    }
}

// In expressions r0 and r1 count the registers in file order and are not chip register numbers:
// Control, number 5, becomes R0 and Status, number $12, becomes R1. r2 has no register entry here
// and still yields the name R2.
const char* const kBrgChip = R"(# a bridge chip
typ, "brg4711" {
  descr = "bridge";
  address = $40, $42;
  read = pregr + pconst8 5;
  write = csd;
  register, "Control", 5 {
    bit0 = "Enable", "Off", "On";
    bit1 = 1;
    size = 2;
  };
  register, "Status", $12;
};
window, "Panel", 1, 2, 30, 4 {
  display, "Level", 2, 3, 10, 1 { @ = r1 & 15; style = left; };
  checkbox, "Mute", 2, 5, 8, 1 { r2 = @ < 2; };
  hscroll, "Gain", 2, 7, 20, 1 { steps = 4; @ = r0; };
  text, "Label", 1, 1, 5, 1 { fgcolor = 1, 2, 3; };
  rect, "Frame", 0, 0, 40, 9;
  line, "Rule", 0, 8, 40, 0 { width = 2; };
};
)";

TEST(KorelImporter, BridgeChipWithTwoAddresses) {
    const Imported r = import(kBrgChip);
    ASSERT_EQ(r.code, 0);
    const XmlObj* root = r.root.get();
    EXPECT_EQ(nameOf(root), "brg4711");
    EXPECT_EQ(attr(root, "freeBackColor"), "0x3299cc");
    EXPECT_EQ(attr(root, "viewAsList"), "false");
    // The type block's "read" is the registers' default: the document element has no read mode.
    EXPECT_EQ(attr(root, "readMode"), "<none>");

    // Two registers and one window make three top-level items, in file order.
    const auto top = items(root);
    ASSERT_EQ(top.size(), 3u);
    const XmlObj* control = top[0];
    EXPECT_EQ(nameOf(control), "Control");
    EXPECT_EQ(attr(control, "displayType"), "button");
    EXPECT_EQ(attr(control, "scriptName"), "R0");
    EXPECT_EQ(attr(control->findElement("freeRect"), "top"), "35");
    EXPECT_EQ(attr(control->findElement("freeRect"), "right"), "425");
    EXPECT_EQ(script(control), "if {$event == \"write\"} {\n\tset showChildsInWindow \"true\"\n}\n");

    const auto children = items(control);
    // The first child holds the value of the register and the bits follow it. Hence three children
    // for a block with two bit lines.
    ASSERT_EQ(children.size(), 3u);
    // Field from the first address in the csd form: ((0x40 & 0x1FE) << 7) | 5.
    EXPECT_EQ(attr(children[0], "fromField"), "0x2005");
    EXPECT_EQ(attr(children[0], "watchType"), "BREG_16Bit_ShadowRegister") << "size = 2 reaches the value item";
    EXPECT_EQ(attr(children[0], "scriptName"), "R0");
    for (const XmlObj* item : {control, children[0], children[1], children[2]})
        EXPECT_EQ(attr(item, "readMode"), "onRequest") << nameOf(item);
    EXPECT_EQ(nameOf(children[1]), "Enable");
    EXPECT_EQ(attr(children[1], "bit"), "0");
    EXPECT_EQ(kolv::joinLineElements(children[1]->findElement("labels"), "label"), "Off\nOn\n");
    EXPECT_EQ(attr(children[1], "watchType"), "BREG_8Bit_ShadowRegister") << "bits before size keep their type";
    EXPECT_EQ(attr(children[1], "fromField"), "0x2005");
    // A bit given a number instead of texts is named after its position, and the number becomes
    // its initial value. bit0 above has texts: the first is its name, the others its labels.
    EXPECT_EQ(nameOf(children[2]), "bit 1");
    EXPECT_EQ(attr(children[2]->findElement("initValue"), "set"), "Default");
    EXPECT_EQ(attr(children[2]->findElement("freeRect"), "top"), "48");

    const XmlObj* status = top[1];
    EXPECT_EQ(attr(status, "scriptName"), "R1");
    ASSERT_EQ(items(status).size(), 1u);
    // The same form as for Control, with the register number $12: 0x2000 | 0x12.
    EXPECT_EQ(attr(items(status)[0], "fromField"), "0x2012");
    EXPECT_EQ(attr(status->findElement("freeRect"), "top"), "55");

    const XmlObj* panel = top[2];
    EXPECT_EQ(nameOf(panel), "Panel");
    // A column is 7 pixels and a row 10. Column 1 gives left 7, and 30 columns give 210 pixels
    // plus 40 extra, so right is 7 + 250 = 257.
    EXPECT_EQ(attr(panel->findElement("winRect"), "left"), "7");
    EXPECT_EQ(attr(panel->findElement("winRect"), "top"), "50");
    EXPECT_EQ(attr(panel->findElement("winRect"), "right"), "257");
    // Gain starts at row 7 and is one row high, so it ends at 80. With 26 pixels of margin the
    // window needs 106, and 50 + 106 = 156; its own 4 rows would have ended at 90.
    EXPECT_EQ(attr(panel->findElement("winRect"), "bottom"), "156") << "grown to show Gain (down to 80)";
    const auto elements = items(panel);
    ASSERT_EQ(elements.size(), 4u) << "rect and line make no item";

    // Assigning to @ makes a read script: the register used on the right is first fetched from its
    // item into a variable, then the expression is worked out. The order matters, since $R1 would
    // otherwise hold no fresh value.
    EXPECT_EQ(script(elements[0]),
              "if {$event == \"read\"} {\n"
              "\ttellObj watchItem \"R1\" of watchItem \"R1\"\n"
              "\t\treadValue\n"
              "\t\tset R1 $value\n"
              "\tendTellObj\n"
              "\n"
              "\tset value [expr $R1 & 0xf]\n"
              "}\n");
    EXPECT_EQ(attr(elements[0]->findElement("script"), "triggerOnRead"), "true");
    // Assigning to a register makes a write script, with @ as the value entered. A single < in the
    // file is a shift to the left, and constants come out in hexadecimal.
    EXPECT_EQ(script(elements[1]),
              "if {$event == \"write\"} {\n"
              "\tset R2 [expr $value << 0x2]\n"
              "\ttellObj watchItem \"R2\" of watchItem \"R2\"\n"
              "\t\tset value $R2\n"
              "\t\twriteValue\n"
              "\tendTellObj\n"
              "}\n");
    // Eight columns of 7 pixels.
    EXPECT_EQ(attr(elements[1], "length"), "56");
    EXPECT_EQ(kolv::joinLineElements(elements[1]->findElement("labels"), "label"), "Mute\n");
    // Column 2 starts at 14 and 20 columns are 140 pixels wide; the scroll bar gives up 20 of them
    // before the usual 40 are added.
    EXPECT_EQ(attr(elements[2]->findElement("freeRect"), "right"), std::to_string(14 + 140 - 20 + 40));
    EXPECT_EQ(attr(elements[3], "displayType"), "dump");

    // Opening the document fills a menu with the addresses in decimal. The chosen entry comes back
    // as an event of the same text, so $40 and $42 must appear as 64 and 66 in both places.
    const std::string open = script(root);
    EXPECT_EQ(attr(root->findElement("script"), "triggerOnOpen"), "true");
    EXPECT_EQ(open.substr(0, open.find("  set devaddr")),
              "if {$event == \"open\"} {\n\tsetMenu I2C-Address \"64,66\"\n}\n\n"
              "if {$event == \"64\" || $event == \"66\"} {\n");
    int lines = 0;
    for (char ch : open.substr(open.find("  set devaddr"))) lines += ch == '\n';
    EXPECT_EQ(lines, 29) << "the 28 lines and the closing brace";
}

TEST(KorelImporter, AccessFormAndChipsWithoutTypes) {
    const Imported cd = import("typ, \"brg2\" { address = 64; read = cd; register, \"R\", 3; };");
    ASSERT_EQ(cd.code, 0);
    // In the cd form the field is half of the address, 64 / 2 = 0x20, without the register number
    // 3.
    EXPECT_EQ(attr(items(items(cd.root.get())[0])[0], "fromField"), "0x20");
    EXPECT_EQ(attr(cd.root.get(), "readMode"), "<none>") << "an access form is no descriptor";

    const Imported plain = import("typ, \"xyz\" { write = 1; register, \"R\", 300 { size = 2; }; };");
    ASSERT_EQ(plain.code, 0);
    // Without a BREG type the size is kept in sideField and the plain register number, 300 =
    // 0x12c, is the field.
    const XmlObj* value = items(items(plain.root.get())[0])[0];
    EXPECT_EQ(attr(value, "watchType"), "Comment");
    EXPECT_EQ(attr(value, "sideField"), "2");
    EXPECT_EQ(attr(value, "fromField"), "0x12c");
    // As with read, the access named in the type block is a default for the registers and does not
    // mark the document element itself.
    EXPECT_EQ(attr(plain.root.get(), "writeable"), "<none>");
    EXPECT_EQ(attr(items(plain.root.get())[0], "writeable"), "true");
    EXPECT_EQ(attr(value, "readMode"), "<none>") << "only the access the type block names";
    EXPECT_EQ(attr(plain.root.get(), "viewAsList"), "<none>");
}

// A window opens large enough for its elements: 10 pixels beyond the farthest one and the 16 of
// the item window's scroll-bar strip; a window that holds them already keeps the file's size.
TEST(KorelImporter, AWindowGrowsToHoldItsElements) {
    // Each row imports a window with a single element, so that one element alone decides whether
    // the window grows. In the second row, columns 40 to 45 end at 315, plus 40 is 355; with 26
    // more and left 7 that makes 388.
    struct Case {
        const char* window;
        const char* element;
        const char* winRect;  // top, left, bottom, right
    } cases[] = {
        {"1, 2, 30, 4", "text, \"T\", 1, 9, 5, 1", "50, 7, 176, 257"},    // deeper: to 100 + 26
        {"1, 2, 10, 20", "text, \"T\", 40, 1, 5, 1", "50, 7, 250, 388"},  // wider: to 355 + 26
        {"1, 2, 80, 40", "text, \"T\", 1, 1, 5, 1", "50, 7, 450, 607"},   // holds it: unchanged
        {"1, 2, 30, 4", "rect, \"R\", 0, 0, 90, 90", "50, 7, 90, 257"},   // a rect makes no item
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window + std::string(" / ") + c.element);
        const Imported r =
            import(std::string("typ, \"brg1\" { };\nwindow, \"W\", ") + c.window + " {\n  " + c.element + ";\n};\n");
        ASSERT_EQ(r.code, 0);
        const auto top = items(r.root.get());
        ASSERT_EQ(top.size(), 1u);
        const XmlObj* rect = top[0]->findElement("winRect");
        EXPECT_EQ(
            attr(rect, "top") + ", " + attr(rect, "left") + ", " + attr(rect, "bottom") + ", " + attr(rect, "right"),
            c.winRect);
    }
}

// The forms differ by place: fields and constants are expected in hexadecimal, while initial
// values, menu addresses and register names are decimal. A sign slip would show as a minus in the
// decimal ones.
TEST(KorelImporter, RegisterNumbersAndValuesBeyondSixteenAndThirtyOneBits) {
    // Numbers above 0x7FFFFFFF travel through the lexer's signed token value: fields, init values,
    // the address menu, constants and "R" names must still show them unsigned.
    const Imported r = import(R"(typ, "big" {
  address = $FFFFFFFE, 4294967295;
  register, "High", $80000001 { bit0 = $80000000; };
};
window, "W", 1, 2, 30, 4 {
  display, "D", 2, 3, 10, 1 { @ = r40000 & $FFFFFFFF; };
  checkbox, "C", 2, 5, 8, 1 { r3000000000 = @ + 32768; };
};
)");
    ASSERT_EQ(r.code, 0);
    const auto top = items(r.root.get());
    ASSERT_EQ(top.size(), 2u);
    const auto registerItems = items(top[0]);
    ASSERT_EQ(registerItems.size(), 2u);
    EXPECT_EQ(attr(registerItems[0], "fromField"), "0x80000001");
    EXPECT_EQ(attr(registerItems[1], "fromField"), "0x80000001");
    EXPECT_EQ(attr(registerItems[1]->findElement("initValue"), "set"), "Default");
    std::string init;
    registerItems[1]->findElement("initValue")->getText(&init);
    // $80000000 is the smallest number that turns negative in a signed 32-bit value, where it
    // would read -2147483648.
    EXPECT_EQ(init, "2147483648");
    EXPECT_NE(script(r.root.get()).find("setMenu I2C-Address \"4294967294,4294967295\""), std::string::npos);

    const auto elements = items(top[1]);
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(script(elements[0]),
              "if {$event == \"read\"} {\n"
              "\ttellObj watchItem \"R40000\" of watchItem \"R40000\"\n"
              "\t\treadValue\n"
              "\t\tset R40000 $value\n"
              "\tendTellObj\n"
              "\n"
              "\tset value [expr $R40000 & 0xffffffff]\n"
              "}\n");
    EXPECT_EQ(script(elements[1]),
              "if {$event == \"write\"} {\n"
              "\tset R3000000000 [expr $value + 0x8000]\n"
              "\ttellObj watchItem \"R3000000000\" of watchItem \"R3000000000\"\n"
              "\t\tset value $R3000000000\n"
              "\t\twriteValue\n"
              "\tendTellObj\n"
              "}\n");
}

TEST(KorelImporter, RefusedFilesAndTheirTraces) {
    // The limits are tested from both sides: 4294967295 and $FFFFFFFF pass, one more is refused.
    // The rectangle row asks for 400000000 columns, which at 7 pixels each is 2800000000, beyond a
    // signed 32-bit coordinate.
    struct Row {
        const char* what;
        std::string text;
        std::uint16_t code;
        const char* trace;  // a text the level-2 trace must hold
    } rows[] = {
        {"first word not typ", "register, \"r\", 1;", kolv::kKitNoMatch, nullptr},
        {"binary garbage", std::string("\x01\x02\xff\xfe typ", 9), kolv::kKitNoMatch, nullptr},
        {"number over 32 bits", "typ, \"a\" { address = 4294967296; };", kolv::kKitNoMatch, "4294967296"},
        {"hex over 32 bits", "typ, \"a\" { address = $100000000; };", kolv::kKitNoMatch, "$100000000"},
        {"$ without digits", "typ, \"a\" { address = $; };", kolv::kKitNoMatch, "without hexadecimal digits"},
        {"rectangle overflow", "typ, \"a\" { };\nwindow, \"w\", 1, 1, 400000000, 1;", kolv::kKitNoMatch,
         "does not fit"},
        {"unclosed brace", "typ, \"a\" { register, \"r\", 1 {", kolv::kKitNoMatch, nullptr},
        {"end inside a block", "typ, \"a\" { descr = ", kolv::kKitNoMatch, nullptr},
        {"stray word", "typ, \"a\" { frobnicate; };", kolv::kKitNoMatch, nullptr},
        {"NUL inside", std::string("typ, \"a\" {\0};", 13), kolv::kKitNoMatch, nullptr},
        {"max 32-bit number", "typ, \"a\" { address = 4294967295, $FFFFFFFF; };", 0, nullptr},
    };
    for (const Row& row : rows) {
        const Imported r = import(row.text, true);
        EXPECT_EQ(r.code, row.code) << row.what;
        // A document comes back exactly when the code is 0; a refusal must not hand out a
        // half-built one.
        EXPECT_EQ(r.root != nullptr, row.code == 0) << row.what;
        if (row.trace) {
            bool found = false;
            // The expected text may stand in any collected line, so further messages do not
            // disturb the check.
            for (const std::string& line : gTrace) found = found || line.find(row.trace) != std::string::npos;
            EXPECT_TRUE(found) << row.what;
        }
    }
}

TEST(KorelImporter, LongTextsAndManyAddresses) {
    std::string addresses;
    // The addresses are 0, 2, 4 up to 78. The first 32 end at 62, so 64 is the first one dropped.
    for (int i = 0; i < 40; ++i) addresses += (i ? ", " : "") + std::to_string(2 * i);
    const std::string literal(300, 'L');
    const Imported r = import("typ, \"brg\" { address = " + addresses + "; register, \"" + literal + "\", 1; };", true);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(nameOf(items(r.root.get())[0]), literal) << "long literals stay whole";
    int dropped = 0;
    for (const std::string& line : gTrace) dropped += line.find("beyond the first 32") != std::string::npos;
    // One message for each address dropped, 40 - 32 = 8, and the import still succeeds.
    EXPECT_EQ(dropped, 8);
    const std::string open = script(r.root.get());
    EXPECT_NE(open.find("\"0,2,4"), std::string::npos);
    // The commas on both sides keep the search from hitting 64 inside some other number.
    EXPECT_EQ(open.find(",64,"), std::string::npos) << "the 33rd address is not in the menu";

    // A word over 255 characters is cut: its rest is read as another (unknown) word.
    EXPECT_EQ(import("typ, \"a\" { " + std::string(300, 'x') + " };").code, kolv::kKitNoMatch);
}

}  // namespace
