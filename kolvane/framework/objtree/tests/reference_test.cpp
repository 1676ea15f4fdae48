// Script references: the reference text of objects, round trips through Tcl-like words, the
// grammar's errors and limits, the order of fallbacks in resolution, numbers in names, dotted
// paths and ancestors by name.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kolvane/framework/app/kolv_app.h"
#include "kolvane/framework/objtree/script_reference.h"
#include "testing/support/hermetic_env.h"

namespace kolv {
namespace {

// Splits a text into words as a Tcl list does for these texts: blanks separate words, double
// quotes group a word (and may leave it empty).
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        // A quoted word needs its closing quote in the text. For "" the quote is found at i + 1,
        // so the length is 0 and an empty word is pushed; the reference of an unnamed object
        // depends on that.
        if (text[i] == '"') {
            const std::size_t end = text.find('"', i + 1);
            out.push_back(text.substr(i + 1, end - i - 1));
            i = end + 1;
            continue;
        }
        const std::size_t end = text.find(' ', i);
        out.push_back(text.substr(i, end == std::string::npos ? std::string::npos : end - i));
        // Stops on the blank itself, which the next pass skips; at the end of the text it ends the
        // loop.
        i = end == std::string::npos ? text.size() : end;
    }
    return out;
}

// Calls findByReference as a script command would: word 0 is the command's name and the reference
// starts at word 1. "watchItem lo" becomes {"tellObj", "watchItem", "lo"} with a count of 3.
BaseObj* resolve(BaseObj& context, const std::string& text) {
    const std::vector<std::string> w = words(text);
    std::vector<const char*> argv;
    argv.push_back("tellObj");
    // The pointers borrow from w, so the loop takes each string by reference; a copy would be gone
    // before the call.
    for (const std::string& s : w) argv.push_back(s.c_str());
    return context.findByReference(static_cast<std::int32_t>(argv.size()), argv.data(), 1);
}

// Appends the object as the last child, so the order of the calls fixes the numbers by which
// references select it. A null name makes an unnamed object.
BaseObj* make(BaseObj& parent, ObjTag tag, const char* name) {
    auto* o = new BaseObj;
    o->tag = tag;
    o->setName(name);
    parent.insertChild(o, kInsertLast, nullptr);
    return o;
}

// The application with two documents:
//   amp:   gain, bass (with lo, hi), "two words", dup (with dup)
//   other: u
struct ReferenceTest : ::testing::Test {
    ReferenceTest() {
        app = new KOLVApp;
        // The order matters to the references by number: amp is document 1, bass is item 2 of amp,
        // and lo and hi are items 1 and 2 of bass.
        amp = make(*app, kTagDocument, "amp");
        gain = make(*amp, kTagWatch, "gain");
        bass = make(*amp, kTagWatch, "bass");
        lo = make(*bass, kTagWatch, "lo");
        hi = make(*bass, kTagWatch, "hi");
        twoWords = make(*amp, kTagWatch, "two words");
        dup = make(*amp, kTagWatch, "dup");
        innerDup = make(*dup, kTagWatch, "dup");
        other = make(*app, kTagDocument, "other");
        u = make(*other, kTagWatch, "u");
        // Differs from hi's position, 2, so a lookup by id cannot pass by counting children.
        hi->id = 7;
    }
    ~ReferenceTest() override { delete app; }

    // As a member it is set up before the constructor's body makes the application, and it goes
    // only after the destructor's body has deleted it.
    kolvtest::HermeticEnvironment env;
    KOLVApp* app;
    BaseObj *amp, *gain, *bass, *lo, *hi, *twoWords, *dup, *innerDup, *other, *u;
};

TEST_F(ReferenceTest, ReferenceTexts) {
    std::string text;
    hi->getReference(text);
    EXPECT_EQ(text, "watchItem \"hi\" of watchItem \"bass\" of document \"amp\"");
    // getReference appends: text already there is kept and joined with " of ". Hence the clear()
    // before the string is used again below.
    text = "start";
    amp->getReference(text);
    EXPECT_EQ(text, "start of document \"amp\"");

    auto* unnamedDoc = make(*app, kTagDocument, nullptr);
    BaseObj* unnamed = make(*unnamedDoc, kTagWatch, nullptr);
    text.clear();
    unnamed->getReference(text);
    EXPECT_EQ(text, "watchItem \"\" of document \"\"");
    // An unnamed object's own reference finds it again.
    EXPECT_EQ(resolve(*app, text), unnamed);
}

TEST_F(ReferenceTest, EveryObjectRoundTripsFromAnyContext) {
    for (BaseObj* object : {amp, gain, bass, lo, hi, twoWords, dup, innerDup, other, u}) {
        std::string text;
        object->getReference(text);
        // The contexts are the root, a document, a nested item and an item of the other document,
        // so some lookups must cross from one document to the other. The cast gives the list a
        // single element type, which its deduction needs.
        for (BaseObj* context : {static_cast<BaseObj*>(app), amp, lo, u}) {
            EXPECT_EQ(resolve(*context, text), object) << text << " from " << context->firstName();
        }
    }
}

TEST_F(ReferenceTest, Grammar) {
    struct Case {
        const char* reference;
        // A pointer to member lets the table name objects that exist only once the fixture is
        // built.
        BaseObj* ReferenceTest::*expected;  // null member: no result
    };
    using R = ReferenceTest;
    // Selectors apply from right to left: in "watchItem 1 of watchItem 2 of document 1", document
    // 1 is amp, its item 2 is bass, and item 1 of that is lo. The unquoted "two words" arrives as
    // two arguments and must still match the one name with a blank.
    const std::vector<Case> cases = {
        {"watchItem 2 of document amp", &R::bass},
        {"watchItem 0x2 of document amp", &R::bass},
        {"watchItem 02 of document amp", &R::bass},    // decimal, never octal
        {"WATCHITEM Gain OF Document AMP", &R::gain},  // names and words without case
        {"watchItem two words of document amp", &R::twoWords},
        {"watchItem id 7 of watchItem bass of document amp", &R::hi},
        {"watchItem 1 of watchItem 2 of document 1", &R::lo},
        {"watchItem of document amp", nullptr},  // "of" right after a type
        {"watchItem gain of", nullptr},          // a trailing "of"
        {"watchItem", nullptr},                  // a type alone
        {"watchItem gain of document", nullptr},
        {"watchItem id x of document amp", nullptr},
        {"watchItem id 7 bass", nullptr},
        {"widget gain of document amp", nullptr},  // unknown type
        {"watchItem 0 of document amp", nullptr},
        {"watchItem 0x of document amp", nullptr},  // "0x" is the number 0
        {"watchItem 99 of document amp", nullptr},
        {"watchItem missing of document amp", nullptr},
        {"watchItem id 8 of watchItem bass of document amp", nullptr},
    };
    for (const Case& c : cases) {
        // A null member pointer must not be applied to an object, so it is tested first.
        BaseObj* expected = c.expected ? this->*c.expected : nullptr;
        EXPECT_EQ(resolve(*app, c.reference), expected) << c.reference;
    }
    EXPECT_EQ(app->findByReference(0, nullptr, 0), nullptr);
    // These words name a child of amp, so only the start index can make the two calls fail: 2
    // leaves no words, and -1 lies before the array.
    const char* argv[] = {"watchItem", "gain"};
    EXPECT_EQ(amp->findByReference(2, argv, 2), nullptr);
    EXPECT_EQ(amp->findByReference(2, argv, -1), nullptr);
}

TEST_F(ReferenceTest, SixteenSelectorsAtMost) {
    BaseObj* deepest = amp;
    std::vector<BaseObj*> chain;
    // chain[i] lies i + 1 items below amp, so its full reference has i + 2 selectors, counting the
    // document.
    for (int i = 0; i < 16; ++i) {
        deepest = make(*deepest, kTagWatch, "n");
        chain.push_back(deepest);
    }
    std::string fifteen;  // 15 items and the document: 16 selectors
    chain[14]->getReference(fifteen);
    EXPECT_EQ(resolve(*app, fifteen), chain[14]);
    // 16 items and the document make 17 selectors, one too many. The answer must be null, not
    // another of the items that share the name "n".
    std::string sixteen;
    chain[15]->getReference(sixteen);
    EXPECT_EQ(resolve(*app, sixteen), nullptr);
}

TEST_F(ReferenceTest, FallbacksInOrder) {
    make(*bass, kTagWatch, "gain");  // a child of bass named like a sibling of bass
    struct Case {
        // Set in every row, so it is applied below without the null test that expected needs.
        BaseObj* ReferenceTest::*context;
        const char* reference;
        BaseObj* ReferenceTest::*expected;
    };
    using R = ReferenceTest;
    // "watchItem two words" from lo fails among lo's children and siblings and is found in amp.
    // "twoWords" is only the name of the C++ member, so it finds nothing. A bare "watchItem u"
    // from lo fails even at the application, whose own children are documents.
    const std::vector<Case> cases = {
        {&R::bass, "watchItem lo", &R::lo},        // a child of the context
        {&R::dup, "watchItem dup", &R::innerDup},  // the child before the sibling
        {&R::lo, "watchItem hi", &R::hi},          // a sibling of the context
        {&R::lo, "watchItem twoWords", nullptr},
        {&R::lo, "watchItem two words", &R::twoWords},  // the document of the context
        {&R::lo, "watchItem dup of watchItem dup", &R::innerDup},
        {&R::lo, "watchItem u of document other", &R::u},  // the application
        {&R::lo, "document other", &R::other},
        {&R::gain, "document amp", &R::amp},
        {&R::lo, "watchItem u", nullptr},  // another document's item
        {&R::u, "watchItem lo of watchItem bass", nullptr},
    };
    for (const Case& c : cases) {
        BaseObj* expected = c.expected ? this->*c.expected : nullptr;
        EXPECT_EQ(resolve(*(this->*c.context), c.reference), expected)
            << c.reference << " from " << (this->*c.context)->firstName();
    }
}

TEST(ReferenceNumberTest, IntegerTexts) {
    struct Case {
        const char* text;
        bool number;
        // 55 shows whether the output was written: blank texts answer true but leave it alone,
        // while "0x" stores 0. Rejected texts leave it alone too.
        long value;  // after starting at 55
    };
    const std::vector<Case> cases = {
        {"12", true, 12},  {"  0x1F  ", true, 31}, {"010", true, 10},  {"0X10", true, 16},
        {"", true, 55},    {"   ", true, 55},      {"0x", true, 0},    {"1 2", false, 55},
        {"-1", false, 55}, {"0x1g", false, 55},    {"12a", false, 55}, {"x12", false, 55},
    };
    for (const Case& c : cases) {
        // Set afresh for each row, so a value stored by the row before cannot pass for this one's.
        long value = 55;
        EXPECT_EQ(parseIntegerText(c.text, &value), c.number) << '"' << c.text << '"';
        EXPECT_EQ(value, c.value) << '"' << c.text << '"';
        // The output is optional; without it the answer must be the same.
        EXPECT_EQ(parseIntegerText(c.text, nullptr), c.number);
    }
    EXPECT_FALSE(parseIntegerText(nullptr, nullptr));

    // One selector is used throughout, so each init must replace the kind the last one set.
    ReferenceSelector s;
    EXPECT_EQ(s.init(kTagWatch, nullptr, 1), 100);
    ASSERT_EQ(s.init(kTagWatch, "3", 1), 0);
    EXPECT_EQ(s.kind, kSelectByIndex);
    EXPECT_EQ(s.index, 3);
    // parseIntegerText accepts an empty text as a number, yet the selector must take it as a name;
    // otherwise watchItem "" could not find an unnamed object.
    ASSERT_EQ(s.init(kTagWatch, "", 1), 0);
    EXPECT_EQ(s.kind, kSelectByName);
    ASSERT_EQ(s.init(kTagWatch, "3 4", 2), 0);
    EXPECT_EQ(s.kind, kSelectByName);
}

TEST_F(ReferenceTest, PathsAndAncestorNames) {
    struct Case {
        BaseObj* ReferenceTest::*start;
        const char* path;
        BaseObj* ReferenceTest::*expected;
    };
    using R = ReferenceTest;
    // The first part of a path names the start object itself, and the rest go down through its
    // children. Unlike in references, case counts, so "Amp.bass" fails. The dot at the end of
    // "amp." leaves an empty part that matches no child.
    const std::vector<Case> cases = {
        {&R::amp, "amp", &R::amp},      {&R::amp, "amp.bass.hi", &R::hi}, {&R::amp, "amp.dup.dup", &R::innerDup},
        {&R::amp, "Amp.bass", nullptr}, {&R::amp, "amp.bass.x", nullptr}, {&R::amp, "amp.", nullptr},
        {&R::bass, "bass.lo", &R::lo},
    };
    for (const Case& c : cases) {
        BaseObj* expected = c.expected ? this->*c.expected : nullptr;
        EXPECT_EQ((this->*c.start)->findByPath(c.path), expected) << c.path;
    }
    EXPECT_EQ(amp->findByPath(nullptr), nullptr);
    // The search climbs from hi through bass to amp.
    EXPECT_EQ(findAncestorByName(hi, "amp"), amp);
    EXPECT_EQ(findAncestorByName(hi, "hi"), nullptr);  // the parent first, not the object itself
    EXPECT_EQ(findAncestorByName(innerDup, "dup"), dup);
    EXPECT_EQ(findAncestorByName(hi, "AMP"), nullptr);
}

}  // namespace
}  // namespace kolv
