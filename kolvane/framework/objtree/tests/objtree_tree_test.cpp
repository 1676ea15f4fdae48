// Object tree: insertion modes, detach and deletion, index tracking, walks, searches, names and
// update sections.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kolvane/framework/app/app_object.h"
#include "kolvane/framework/objtree/base_obj.h"

namespace kolv {
namespace {

// Records the hooks the tree calls, so tests can see what ran and in which order.
class Probe : public BaseObj {
public:
    // A null log, the default, keeps the probe silent; tests that only look at structure use that.
    explicit Probe(const char* name, ObjTag t = kTagBase, std::vector<std::string>* log = nullptr) : log_(log) {
        setName(name);
        tag = t;
    }
    // Runs before the BaseObj destructor, so the name can still be read and the entry comes ahead
    // of those for the children, which the base deletes afterwards.
    ~Probe() override {
        if (log_) log_->push_back(std::string("delete ") + firstName());
    }
    void attached() override { note("attached"); }
    void detached() override { note("detached"); }
    void childRemoved(BaseObj* child) override { note(std::string("removed ") + child->firstName()); }
    void updateBegun() override { note("begun"); }
    // Notes first and calls the base second. The base runs a pending layout, so "layout" follows
    // "ended" in the log.
    void updateEnded() override {
        note("ended");
        BaseObj::updateEnded();
    }
    void updateLayout(std::int16_t relayout, std::int16_t mode) override {
        note("layout");
        BaseObj::updateLayout(relayout, mode);
    }
    // Collects the bits and does not call the base, so a test can read exactly what reached this
    // object.
    void setModified(std::uint32_t bits) override {
        modified |= bits;
        note("modified");
    }
    // Only records the offsets. The numbers in the text tell this entry from the bare "layout" of
    // updateLayout.
    void layout(const LongRect*, std::int32_t dx, std::int32_t dy) override {
        note("layout " + std::to_string(dx) + "," + std::to_string(dy));
    }

    std::uint32_t modified = 0;

private:
    void note(const std::string& what) {
        if (log_) log_->push_back(std::string(firstName()) + " " + what);
    }
    std::vector<std::string>* log_;
};

// Joins the children's names in list order and, on the way, checks that each child's stored index
// and parent agree with its place. List positions start at 1. A parent without a list gives an
// empty string.
std::string childNames(const BaseObj& parent) {
    std::string out;
    const ObjectList* list = parent.getChildList();
    for (std::int32_t i = 1; list && i <= list->count(); ++i) {
        if (!out.empty()) out += ",";
        out += list->at(i)->firstName();
        EXPECT_EQ(list->at(i)->index(), i);
        EXPECT_EQ(list->at(i)->parent(), &parent);
    }
    return out;
}

struct TreeFixture : ::testing::Test {
    Probe root{"root"};
    // The parent owns the new object from here on; the returned pointer is for looking only,
    // unless the test detaches the object again.
    Probe* add(BaseObj& parent, const char* name, ObjTag t = kTagBase) {
        auto* p = new Probe(name, t);
        EXPECT_EQ(parent.insertChild(p, kInsertLast, nullptr), 0);
        return p;
    }
};

TEST_F(TreeFixture, InsertModesPlaceTheChild) {
    struct Case {
        std::int16_t mode;
        const char* reference;  // name of a child of root, or null
        std::uint16_t result;
        const char* order;
    };
    const std::vector<Case> cases = {
        {kInsertFirst, nullptr, 0, "x,a,b,c"},
        {kInsertLast, nullptr, 0, "a,b,c,x"},
        {7, nullptr, 0, "a,b,c,x"},  // unknown modes append
        {kInsertBefore, "a", 0, "x,a,b,c"},
        {kInsertBefore, "c", 0, "a,b,x,c"},
        {kInsertAfter, "a", 0, "a,x,b,c"},
        {kInsertAfter, "c", 0, "a,b,c,x"},
        {kInsertBefore, nullptr, 100, "a,b,c"},
        {kInsertAfter, nullptr, 100, "a,b,c"},
        {kInsertAfter, "other", 100, "a,b,c"},   // not a direct child
        {kInsertBefore, "other", 100, "a,b,c"},  // in a list, but not this one
    };
    for (const Case& c : cases) {
        Probe parent{"p"};
        // Holds "other" as its first child, so that reference has a valid parent and index, yet in
        // the wrong list. A check of the index alone would accept it.
        Probe stranger{"s"};
        BaseObj* refs[4] = {};
        const char* names[] = {"a", "b", "c"};
        for (int i = 0; i < 3; ++i) {
            refs[i] = new Probe(names[i]);
            parent.insertChild(refs[i], kInsertLast, nullptr);
        }
        refs[3] = new Probe("other");
        stranger.insertChild(refs[3], kInsertLast, nullptr);
        // Stays null for the cases that name no reference, which before and after must refuse but
        // first and last ignore.
        BaseObj* reference = nullptr;
        if (c.reference) {
            for (BaseObj* r : refs) {
                if (std::string(r->firstName()) == c.reference) reference = r;
            }
        }
        auto* x = new Probe("x");
        EXPECT_EQ(parent.insertChild(x, c.mode, reference), c.result) << c.order;
        EXPECT_EQ(childNames(parent), c.order);
        // A refused insert leaves the child unattached and still owned by the caller, so the test
        // has to delete it.
        if (c.result != 0) {
            EXPECT_EQ(x->parent(), nullptr);
            EXPECT_EQ(x->index(), -1);
            delete x;
        }
    }
}

TEST_F(TreeFixture, RejectsNullChildAndCycles) {
    Probe* a = add(root, "a");
    Probe* b = add(*a, "b");
    EXPECT_EQ(root.insertChild(nullptr, kInsertLast, nullptr), 100);
    // The root is two levels above b. The check has to climb the whole parent chain, since
    // accepting this would close a loop and leave the tree without a top.
    EXPECT_EQ(b->insertChild(&root, kInsertLast, nullptr), 100);
    EXPECT_EQ(b->insertChild(a, kInsertLast, nullptr), 100);
    EXPECT_EQ(a->insertChild(a, kInsertLast, nullptr), 100);
    EXPECT_EQ(childNames(root), "a");
    EXPECT_EQ(childNames(*a), "b");
}

TEST_F(TreeFixture, InsertingAnAttachedChildMovesIt) {
    Probe* a = add(root, "a");
    Probe* b = add(root, "b");
    Probe* c = add(root, "c");
    // Taking a out first shifts c from position 3 to 2, so the place after c is 3. A position
    // worked out before the removal would be off by one.
    EXPECT_EQ(root.insertChild(a, kInsertAfter, c), 0);
    EXPECT_EQ(childNames(root), "b,c,a");
    // A move across parents: c leaves the root's list by itself, with no detach by the caller, so
    // no object is ever in two lists.
    EXPECT_EQ(b->insertChild(c, kInsertLast, nullptr), 0);
    EXPECT_EQ(childNames(root), "b,a");
    EXPECT_EQ(childNames(*b), "c");
}

TEST_F(TreeFixture, DetachRenumbersAndNotifies) {
    std::vector<std::string> log;
    Probe parent{"p", kTagBase, &log};
    auto* a = new Probe("a", kTagBase, &log);
    auto* b = new Probe("b", kTagBase, &log);
    auto* c = new Probe("c", kTagBase, &log);
    for (BaseObj* o : {static_cast<BaseObj*>(a), static_cast<BaseObj*>(b), static_cast<BaseObj*>(c)})
        parent.insertChild(o, kInsertLast, nullptr);
    log.clear();
    // Opens a section on b itself, to show that detaching drops the count to 0 and clears the flag
    // even for a level the object opened on its own.
    b->beginUpdate();
    b->detach();
    // The parent hears of the removal before the child does. There is no "b ended": the section is
    // dropped without running the end hook.
    EXPECT_EQ((std::vector<std::string>{"b begun", "p removed b", "b detached"}), log);
    EXPECT_EQ(b->parent(), nullptr);
    EXPECT_EQ(b->index(), -1);
    EXPECT_EQ(b->updateCount(), 0);
    EXPECT_EQ(childNames(parent), "a,c");
    EXPECT_FALSE(b->flags & kObjInUpdate);
    log.clear();
    b->detach();  // not in a list: nothing happens
    EXPECT_TRUE(log.empty());
    // Once detached, b belongs to the test, and the parent will not delete it.
    delete b;
}

TEST_F(TreeFixture, DeletingAListedObjectLeavesItsParent) {
    Probe* a = add(root, "a");
    Probe* b = add(root, "b");
    add(*b, "b1");
    add(*b, "b2");
    Probe* c = add(root, "c");
    // The pointer refers to a grandchild of the root. It has to be cleared although the deleted b
    // is not the object it names, or it would dangle.
    root.topChild = b->getChildList()->at(2);  // a row inside b
    delete b;                                  // deletes b1 and b2 with it
    EXPECT_EQ(childNames(root), "a,c");
    EXPECT_EQ(c->index(), 2);
    EXPECT_EQ(root.topChild, nullptr);
    EXPECT_EQ(a->getNextSibling(), c);
}

TEST_F(TreeFixture, DeleteChildListReleasesButKeepsTheChildren) {
    Probe* a = add(root, "a");
    // The child list is released without deleting its objects, so the test takes both children
    // over, or they would leak.
    auto keep = std::unique_ptr<Probe>(add(root, "b"));
    root.deleteChildList();
    std::unique_ptr<Probe> keepA(a);
    EXPECT_EQ(root.getChildList(), nullptr);
    EXPECT_FALSE(root.hasChildren());
    EXPECT_EQ(a->parent(), nullptr);
    EXPECT_EQ(a->index(), -1);
    EXPECT_EQ(keep->parent(), nullptr);
}

TEST(TreeDeleteTest, DestructorDeletesChildrenLastToFirst) {
    std::vector<std::string> log;
    {
        Probe root{"root", kTagBase, &log};
        auto* a = new Probe("a", kTagBase, &log);
        root.insertChild(a, kInsertLast, nullptr);
        root.insertChild(new Probe("b", kTagBase, &log), kInsertLast, nullptr);
        a->insertChild(new Probe("a1", kTagBase, &log), kInsertLast, nullptr);
        // Drops the entries made by inserting. What follows comes from the destructors at the end
        // of the block.
        log.clear();
    }
    // The root's own hooks are gone once its destructor body has run; each child still sees its
    // detached hook before it is deleted, last child first.
    const std::vector<std::string> expected = {"delete root", "b detached",  "delete b", "a detached",
                                               "delete a",    "a1 detached", "delete a1"};
    EXPECT_EQ(log, expected);
}

TEST_F(TreeFixture, InsertRunsAttachedAndMarksTheDocument) {
    std::vector<std::string> log;
    // The document tag makes this the object that gets marked. The insert of sub happens one level
    // deeper, under item, and still marks doc rather than item.
    Probe doc{"doc", kTagDocument, &log};
    auto* item = new Probe("item", kTagWatch, &log);
    doc.insertChild(item, kInsertLast, nullptr);
    auto* sub = new Probe("sub", kTagWatch, &log);
    item->insertChild(sub, kInsertLast, nullptr);
    EXPECT_EQ((std::vector<std::string>{"item attached", "doc modified", "sub attached", "doc modified"}), log);
    EXPECT_EQ(doc.modified, 1u);
    EXPECT_EQ(sub->findAncestor(kTagDocument), &doc);
}

TEST_F(TreeFixture, InsertLaysTheChildOutOnlyWhenFramedAndOutsideAnUpdate) {
    std::vector<std::string> log;
    Probe parent{"p", kTagBase, &log};
    // The parent has no frame yet, so a is not laid out. The next insert has a frame and no open
    // section, and the last has both a frame and an open section; only b qualifies.
    parent.insertChild(new Probe("a", kTagBase, &log), kInsertLast, nullptr);
    parent.flags |= kObjHasFrame;
    parent.insertChild(new Probe("b", kTagBase, &log), kInsertLast, nullptr);
    parent.beginUpdate();
    parent.insertChild(new Probe("c", kTagBase, &log), kInsertLast, nullptr);
    std::vector<std::string> layouts;
    for (const std::string& line : log) {
        if (line.find("layout") != std::string::npos) layouts.push_back(line);
    }
    EXPECT_EQ(layouts, std::vector<std::string>{"b layout 0,0"});
    // Closes the section before the parent goes out of scope.
    parent.endUpdate();
}

TEST_F(TreeFixture, UpdateSectionsNestAndEndOnce) {
    std::vector<std::string> log;
    Probe parent{"p", kTagBase, &log};
    auto* a = new Probe("a", kTagBase, &log);
    parent.insertChild(a, kInsertLast, nullptr);
    // Two levels are opened on the parent, and the child follows with the same count, so a later
    // end can lower both in step.
    parent.beginUpdate();
    parent.beginUpdate();
    EXPECT_EQ(parent.updateCount(), 2);
    EXPECT_EQ(a->updateCount(), 2);
    EXPECT_TRUE(a->flags & kObjInUpdate);

    // A child inserted inside a nested section waits for the outermost end as well.
    auto* late = new Probe("late", kTagBase, &log);
    late->flags |= kObjLayoutPending;
    parent.insertChild(late, kInsertLast, nullptr);
    // The new child takes over the parent's current count. Starting at 0 or 1 would put it out of
    // step with the two ends still to come.
    EXPECT_EQ(late->updateCount(), 2);

    a->flags |= kObjLayoutPending;
    log.clear();
    // Lowers the counts from 2 to 1. No hook may run and the flag stays set until the outermost
    // end.
    parent.endUpdate();
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(parent.flags & kObjInUpdate);
    parent.endUpdate();
    // Descendants end first, then the object itself; a pending list layout runs at the end.
    EXPECT_EQ((std::vector<std::string>{"a ended", "a layout", "late ended", "late layout", "p ended"}), log);
    EXPECT_FALSE(parent.flags & kObjInUpdate);
    EXPECT_FALSE(a->flags & (kObjInUpdate | kObjLayoutPending));

    log.clear();
    // Without the stop at 0 the count would turn negative, and the next beginUpdate would not open
    // a section.
    parent.endUpdate();  // unbalanced: stays at 0 and ends nothing
    EXPECT_EQ(parent.updateCount(), 0);
    EXPECT_TRUE(log.empty());
}

TEST_F(TreeFixture, DetachingDuringAnUpdateLeavesTheSection) {
    Probe* a = add(root, "a");
    Probe* a1 = add(*a, "a1");
    root.beginUpdate();
    // Raises a1 to 2: one level joined from the root and one of its own. Detaching a takes off
    // only the joined level.
    a1->beginUpdate();  // a section of its own inside the joined one
    a->detach();
    EXPECT_EQ(a->updateCount(), 0);
    EXPECT_FALSE(a->flags & kObjInUpdate);
    EXPECT_EQ(a1->updateCount(), 1);  // only its own level is left
    a1->endUpdate();
    EXPECT_FALSE(a1->flags & kObjInUpdate);
    // The detached a is no longer reached by this end, which is why its share had to be removed at
    // the detach.
    root.endUpdate();
    EXPECT_FALSE(root.flags & kObjInUpdate);
    delete a;
}

TEST_F(TreeFixture, CountsAndNthChildByTag) {
    add(root, "w1", kTagWatch);
    add(root, "s1", kTagScript);
    add(root, "w2", kTagWatch);
    add(root, "w3", kTagWatch);
    // Here n counts from 0 among the children with the wanted tag only. For watches, n = 2 skips
    // s1 and gives w3, although w3 is the fourth child.
    struct Case {
        ObjTag tag;
        std::int32_t count;
        std::int32_t n;
        const char* nth;  // null: none
    };
    const std::vector<Case> cases = {
        {kTagWatch, 3, 0, "w1"}, {kTagWatch, 3, 2, "w3"},  {kTagWatch, 3, 3, nullptr},    {kTagScript, 1, 0, "s1"},
        {kTagAny, 4, 1, "s1"},   {kTagAny, 4, 4, nullptr}, {kTagDocument, 0, 0, nullptr}, {kTagWatch, 3, -1, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(root.countChildren(c.tag), c.count);
        BaseObj* found = root.getNthChild(c.n, c.tag);
        if (c.nth) {
            ASSERT_NE(found, nullptr);
            EXPECT_STREQ(found->firstName(), c.nth);
        } else {
            EXPECT_EQ(found, nullptr);
        }
    }
    // An object that never had children must answer as well, with 0 and null.
    Probe empty{"e"};
    EXPECT_EQ(empty.countChildren(kTagAny), 0);
    EXPECT_EQ(empty.getNthChild(0, kTagAny), nullptr);
}

TEST_F(TreeFixture, AncestorsSiblingsAndPreviousChild) {
    root.tag = kTagApp;
    Probe* doc = add(root, "doc", kTagDocument);
    Probe* w1 = add(*doc, "w1", kTagWatch);
    Probe* w2 = add(*doc, "w2", kTagWatch);
    Probe* sub = add(*w2, "sub", kTagWatch);
    // The search starts at the parent. As sub is a watch itself, starting at the object would give
    // sub instead of w2.
    EXPECT_EQ(sub->findAncestor(kTagWatch), w2);
    EXPECT_EQ(sub->findAncestor(kTagDocument), doc);
    EXPECT_EQ(sub->findAncestor(kTagApp), &root);
    // The wildcard matches the nearest ancestor, which is the parent.
    EXPECT_EQ(sub->findAncestor(kTagAny), w2);
    EXPECT_EQ(sub->findAncestor(kTagScript), nullptr);
    EXPECT_EQ(root.findAncestor(kTagAny), nullptr);

    EXPECT_TRUE(w1->isChildOf(doc));
    // Only direct children count, so a grandchild is refused.
    EXPECT_FALSE(sub->isChildOf(doc));
    // The root's parent is null too; comparing the two pointers alone would wrongly give true.
    EXPECT_FALSE(root.isChildOf(nullptr));

    EXPECT_EQ(w1->getNextSibling(), w2);
    EXPECT_EQ(w2->getNextSibling(), nullptr);
    EXPECT_EQ(root.getNextSibling(), nullptr);

    BaseObj* previous = nullptr;
    // The return value says whether there is a previous child: 1 if found, 0 for a first child or
    // an object from elsewhere. Test it before using the pointer.
    EXPECT_EQ(doc->getPreviousChild(w2, &previous), 1);
    EXPECT_EQ(previous, w1);
    EXPECT_EQ(doc->getPreviousChild(w1, &previous), 0);
    EXPECT_EQ(doc->getPreviousChild(sub, &previous), 0);  // not a child of doc
}

TEST_F(TreeFixture, DepthFirstWalkSkipsCollapsedSubtrees) {
    //  root
    //   a (expanded)     b (collapsed)    c (expanded, hidden)
    //    a1  a2 (exp.)    b1               c1
    //         a21
    Probe* a = add(root, "a");
    add(*a, "a1");
    Probe* a2 = add(*a, "a2");
    add(*a2, "a21");
    Probe* b = add(root, "b");
    add(*b, "b1");
    Probe* c = add(root, "c");
    add(*c, "c1");
    // The flag is set on every parent except b, so b1 is the one object the walk leaves out.
    root.flags |= kObjShowsChildren;
    a->flags |= kObjShowsChildren;
    a2->flags |= kObjShowsChildren;
    c->flags |= kObjShowsChildren;
    // Hiding does not stop the walk: c and c1 still appear, because only the expanded flag decides
    // whether to go down.
    c->hide();

    std::string walk;
    // Goes down first, then to the next sibling, then up. After a21 it climbs past a2 and a, which
    // have no further sibling below the root, to reach b.
    for (BaseObj* o = root.getNextInTree(false); o; o = o->getNextInTree(false))
        walk += std::string(o->firstName()) + " ";
    EXPECT_EQ(walk, "a a1 a2 a21 b c c1 ");
    // With true the subtree is skipped even though a is expanded, and the walk goes on at the
    // sibling. For the root there is none, so the result is null.
    EXPECT_EQ(a->getNextInTree(true), b);
    EXPECT_EQ(root.getNextInTree(true), nullptr);
}

TEST(NameTest, SetAddAndGetNames) {
    BaseObj o;
    // Starts non-empty, to show that an unnamed object clears the string instead of leaving it as
    // it was.
    std::string name = "x";
    o.getName(name);
    EXPECT_EQ(name, "");
    EXPECT_FALSE(o.isNamed());
    o.setName("");
    o.setName(nullptr);
    o.addName("");
    EXPECT_FALSE(o.isNamed());

    o.addName("first");  // the first added name becomes the name
    o.addName("second");
    o.addName("first");   // present already
    o.addName("Second");  // names compare with case
    const char* block = o.nameBlock();
    // The names lie one after another, each with its own zero, and an empty name ends the block:
    // "first" fills 0 to 5, "second" 6 to 12, "Second" 13 to 19, and the closing zero is at 20.
    EXPECT_STREQ(block, "first");
    EXPECT_STREQ(block + 6, "second");
    EXPECT_STREQ(block + 13, "Second");
    EXPECT_EQ(block[20], '\0');
    o.getName(name);
    EXPECT_EQ(name, "first");

    o.setName("only");  // replaces every name
    EXPECT_STREQ(o.nameBlock(), "only");
    // "only" and its zero fill 0 to 4, so the zero at 5 ends the block and no older name can
    // follow.
    EXPECT_EQ(o.nameBlock()[5], '\0');
}

TEST(NameTest, CompareByNameKey) {
    BaseObj a, b, unnamed;
    a.setName("abc");
    b.setName("abd");
    const PropCode nameKey = makePropCode("name");
    EXPECT_EQ(a.compareByKey(&b, nameKey), -1);
    EXPECT_EQ(b.compareByKey(&a, nameKey), 1);
    EXPECT_EQ(a.compareByKey(&a, nameKey), 0);
    // An unnamed object sorts before a named one.
    EXPECT_EQ(unnamed.compareByKey(&a, nameKey), -1);
    // A key other than the name compares as equal, and so does a missing partner, so 0 does not
    // prove that the names match.
    EXPECT_EQ(a.compareByKey(&b, makePropCode("poid")), 0);
    EXPECT_EQ(a.compareByKey(nullptr, nameKey), 0);
}

TEST(NameTest, InfoTextAndTypeNames) {
    BaseObj o;
    o.setName("amp");
    o.id = 42;
    o.tag = kTagWatch;
    // The text is appended, so the prefix must survive.
    std::string info = "> ";
    o.appendInfoText(info);
    EXPECT_EQ(info, "> Name: amp, Id: 42, Type: WTCH");

    ObjTag t = 0;
    // Built-in type names match in any case, unlike object names.
    EXPECT_EQ(o.typeNameToTag("DOCUMENT", &t), 0);
    EXPECT_EQ(t, kTagDocument);
    EXPECT_EQ(o.typeNameToTag("Application", &t), 0);
    EXPECT_EQ(t, kTagApp);
    // A null argument on either side gives the same 106 as an unknown name.
    EXPECT_EQ(o.typeNameToTag(nullptr, &t), 106);
    EXPECT_EQ(o.typeNameToTag("document", nullptr), 106);
}

// An application that knows one type name of its own.
class TypeNamingApp : public AppObject {
public:
    BaseObj* createObject(ObjTag) override { return nullptr; }
    // Answers its own name and hands the rest to AppObject, so the built-in names keep working.
    std::uint16_t typeNameToTag(const char* name, ObjTag* tagOut) override {
        if (name && tagOut && std::string(name) == "watchItem") {
            *tagOut = kTagWatch;
            return 0;
        }
        return AppObject::typeNameToTag(name, tagOut);
    }
    std::uint16_t tagToTypeName(ObjTag t, std::string& out) override {
        if (t != kTagWatch) return AppObject::tagToTypeName(t, out);
        out = "watchItem";
        return 0;
    }
};

TEST(NameTest, UnknownTypeNamesAreAskedOfTheApplication) {
    BaseObj o;
    ObjTag t = 0;
    std::string name;
    EXPECT_EQ(o.typeNameToTag("watchItem", &t), 106);  // no application
    EXPECT_EQ(o.tagToTypeName(kTagWatch, name), 106);
    {
        // Constructing the application makes it the global one, and leaving the block clears the
        // pointer again. The lookups above ran without it and failed.
        TypeNamingApp app;
        ASSERT_EQ(gApplication, &app);
        EXPECT_EQ(o.typeNameToTag("watchItem", &t), 0);
        EXPECT_EQ(t, kTagWatch);
        // Nobody knows this name. The application's own fallback has to end with 106; asking the
        // global application again would never return.
        EXPECT_EQ(o.typeNameToTag("gizmo", &t), 106);
        EXPECT_EQ(o.tagToTypeName(kTagWatch, name), 0);
        EXPECT_EQ(name, "watchItem");
        // The override does not handle this tag, so the name comes from the built-in ones.
        EXPECT_EQ(o.tagToTypeName(kTagWindow, name), 0);
        EXPECT_EQ(name, "window");
        EXPECT_EQ(o.tagToTypeName(kTagScript, name), 106);
    }
    EXPECT_EQ(gApplication, nullptr);
}

TEST(FlagTest, ConstructionDefaultsAndVisibility) {
    BaseObj o;
    EXPECT_EQ(o.flags, 0x104u);
    EXPECT_EQ(o.tag, kTagBase);
    EXPECT_EQ(o.index(), -1);
    EXPECT_EQ(o.xmlMask, 0xFFFFFFFFu);
    // A new object has a destination of one by one that counts as filled, while its frame starts
    // out empty.
    EXPECT_EQ(o.destRect.bottom, 1);
    EXPECT_EQ(o.destRect.right, 1);
    EXPECT_EQ(o.destRect.empty, 0);
    EXPECT_EQ(o.frame.empty, 1);
    EXPECT_EQ(o.lineHeight, 19);
    // Set by hand, so that the check below shows hide() clearing it.
    o.flags |= kObjHasFrame;
    o.hide();
    EXPECT_FALSE(o.isVisible());
    EXPECT_FALSE(o.flags & kObjHasFrame);
    o.show();
    EXPECT_TRUE(o.isVisible());
    o.toggleExpanded();
    EXPECT_TRUE(o.flags & kObjShowsChildren);
    o.toggleExpanded();
    EXPECT_FALSE(o.flags & kObjShowsChildren);
}

TEST(WordTest, TrueWords) {
    // Case is ignored, but the whole word has to match: a trailing blank or an extra letter fails,
    // and so does the digit 1.
    for (const char* w : {"true", "YES", "On"}) EXPECT_TRUE(isTrueWord(w)) << w;
    for (const char* w : {"false", "1", "", "yes ", "onx"}) EXPECT_FALSE(isTrueWord(w)) << w;
    EXPECT_FALSE(isTrueWord(nullptr));
}

}  // namespace
}  // namespace kolv
