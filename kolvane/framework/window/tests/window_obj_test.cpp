// The window object on the headless kit: creating, closing and deleting windows from their own
// events, the screen fit, hidden windows, update sections and painting with buffers, the window
// rectangle texts and the window properties of the document file.
#include <gtest/gtest.h>

#include <memory>

#include "kolvane/framework/app/app_object.h"
#include "kolvane/framework/window/tests/window_fixture.h"
#include "kolvane/framework/xml/xml_obj.h"
#include "kolvane/framework/xml/xml_registry.h"

namespace windowtest {
namespace {

using kit::Rect;

// Gives the window to the application, which deletes it at the end of the test, so the tests hold
// plain pointers. No kit window exists until createWindow is called.
TestWindow* adopt(TestWindow* w, const char* name) {
    w->setName(name);
    kolv::gApplication->insertChild(w, kolv::kInsertLast, nullptr);
    return w;
}

TEST_F(WindowTest, CreateCloseAndCreateAgainAtTheSavedRectangle) {
    TestWindow* w = adopt(new TestWindow, "amp");
    const Rect place = Rect::sized(kit::Left{40}, kit::Top{60}, kit::Width{320}, kit::Height{200});
    ASSERT_EQ(w->createWindow(place), 0);
    ASSERT_NE(w->kitWindow(), nullptr);
    EXPECT_EQ(w->kitWindow()->title(), "amp");
    // destRect is in client coordinates and starts at 0, so right is the width 320 and not the
    // screen position 360.
    EXPECT_EQ(w->destRect.right, 320);
    EXPECT_EQ(w->destRect.bottom, 200);
    EXPECT_TRUE(w->flags & kolv::kObjHasFrame);
    // A second create while the kit window exists is refused.
    EXPECT_EQ(w->createWindow(place), kolv::ERR_WINDOW_EXISTS);
    std::string title;
    w->getTitle(title);
    // The kit window carries the bare name; getTitle adds the application's name to it.
    EXPECT_EQ(title, "amp - Kolvane3");

    kit::simulate::close(*w->kitWindow());
    EXPECT_EQ(w->kitWindow(), nullptr);
    EXPECT_EQ(w->parent(), kolv::gApplication) << "closing leaves the object alive";
    EXPECT_EQ(w->savedWindowRect, place);

    // The rectangle asked for loses against savedWindowRect: the window comes back at 40, 60 with
    // 320 x 200, not at 0, 0 with 100 x 100.
    ASSERT_EQ(w->createWindow(Rect::sized(kit::Left{0}, kit::Top{0}, kit::Width{100}, kit::Height{100})), 0);
    EXPECT_EQ(w->kitWindow()->rect(), place);
}

// Counts its deletions in a variable of the test, which has to outlive the window.
class ClosingWindow : public TestWindow {
public:
    ClosingWindow(int* deletions, bool schedule) : deletions_(deletions), schedule_(schedule) {}
    ~ClosingWindow() override { ++*deletions_; }
    // The answer 1 asks for the object to be deleted, whereas a plain TestWindow survives its
    // close. With schedule_ the object is also put on the destroy list, so two requests for the
    // same deletion meet.
    std::int16_t onClose() override {
        WindowObj::onClose();
        if (schedule_) kolv::scheduleDestroy(this);
        return 1;
    }

private:
    int* deletions_;
    bool schedule_;
};

TEST_F(WindowTest, AWindowThatAnswersCloseIsDeletedOnceAtTheEndOfItsEvent) {
    // Both rounds must end with one deletion: once for the answer alone, once for the answer
    // together with scheduleDestroy.
    for (const bool scheduled : {false, true}) {
        SCOPED_TRACE(scheduled);
        int deletions = 0;
        TestWindow* w = adopt(new ClosingWindow(&deletions, scheduled), "doomed");
        ASSERT_EQ(w->createWindow(Rect::sized(kit::Left{10}, kit::Top{10}, kit::Width{100}, kit::Height{100})), 0);
        kit::simulate::close(*w->kitWindow());
        // The deletion has happened by the time the simulated close returns, so w dangles here and
        // the checks use the counter and the application instead.
        EXPECT_EQ(deletions, 1);
        EXPECT_FALSE(kolv::gApplication->hasChildren());
        // An entry left on the list would lead to a second deletion of the same object.
        EXPECT_EQ(kolv::gPendingDestroyList, nullptr);
    }
}

class QuittingWindow : public TestWindow {
public:
    // The application owns this window, so ending it inside quitApplication would delete the
    // object whose method is still running. The check after the call records that the application
    // is still there.
    void onUserEvent(std::int32_t) override {
        quitApplication();
        stillHere = kolv::gApplication != nullptr;
    }
    // Static, because the window is gone together with the application by the time the test reads
    // it.
    static inline bool stillHere = false;
};

TEST_F(WindowTest, AQuitAskedForInAnEventEndsTheApplicationAfterIt) {
    TestWindow* w = adopt(new QuittingWindow, "quitter");
    ASSERT_EQ(w->createWindow(Rect::sized(kit::Left{10}, kit::Top{10}, kit::Width{100}, kit::Height{100})), 0);
    kit::Event e;
    e.type = kit::EventType::user;
    // The quit takes effect before sendEvent returns. From then on w dangles and gApplication is
    // null.
    kit_.sendEvent(*w->kitWindow(), e);
    EXPECT_TRUE(QuittingWindow::stillHere);
    EXPECT_EQ(kolv::gApplication, nullptr);
}

TEST_F(WindowTest, FitToScreen) {
    // The window is neither created nor given to the application; the fit works on the rectangle
    // passed in.
    TestWindow w;
    struct Case {
        Rect in, out;
        std::int16_t result;
    };
    // A rectangle that still touches the screen stays where it is: from -100 with a width of 200
    // it reaches 100. One wholly outside, such as -500 with a width of 300, moves to 20, 20 and
    // keeps its size. The result is 1 whether or not it moved, and 0 for an empty rectangle.
    const std::vector<Case> cases = {
        {Rect{}, Rect{}, 0},
        {Rect::sized(kit::Left{100}, kit::Top{100}, kit::Width{200}, kit::Height{100}),
         Rect::sized(kit::Left{100}, kit::Top{100}, kit::Width{200}, kit::Height{100}), 1},
        {Rect::sized(kit::Left{-100}, kit::Top{10}, kit::Width{200}, kit::Height{100}),
         Rect::sized(kit::Left{-100}, kit::Top{10}, kit::Width{200}, kit::Height{100}), 1},  // partly on the screen
        {Rect::sized(kit::Left{2000}, kit::Top{50}, kit::Width{200}, kit::Height{100}),
         Rect::sized(kit::Left{20}, kit::Top{20}, kit::Width{200}, kit::Height{100}), 1},
        {Rect::sized(kit::Left{-500}, kit::Top{-400}, kit::Width{300}, kit::Height{80}),
         Rect::sized(kit::Left{20}, kit::Top{20}, kit::Width{300}, kit::Height{80}), 1},
    };
    for (const Case& c : cases) {
        Rect r = c.in;
        EXPECT_EQ(w.fitRectToScreen(&r), c.result);
        EXPECT_EQ(r, c.out);
    }
}

TEST_F(WindowTest, BringingToTheFrontRestoresButKeepsAHiddenWindowHidden) {
    TestWindow* w = adopt(new TestWindow, "w");
    ASSERT_EQ(w->createWindow(Rect::sized(kit::Left{10}, kit::Top{10}, kit::Width{100}, kit::Height{100})), 0);
    w->hide();
    w->deiconify();
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->kitWindow()->isVisible());
    EXPECT_TRUE(w->flags & kolv::kObjHasFrame) << "shown again, the window takes clicks again";
    w->iconify();
    EXPECT_TRUE(w->isIconic());
    w->deiconify();
    EXPECT_FALSE(w->isIconic());

    // The window is visible at this point, so deiconify has to hide it when keepHidden is set. The
    // second call shows that the setting is not used up by the first.
    w->keepHidden = 1;
    w->deiconify();
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(w->kitWindow()->isVisible());
    w->deiconify();
    EXPECT_FALSE(w->kitWindow()->isVisible());
}

TEST_F(WindowTest, AnUpdateSectionPaintsTheUnionOnceWhenItEnds) {
    TestWindow* w = makeListWindow({1, 1}, 200);
    // Drops the paints of the first layout, which would otherwise be counted below.
    w->paints.clear();
    w->beginUpdate();
    kit::Window& kw = *w->kitWindow();
    kw.invalidate(Rect::make(kit::Top{10}, kit::Left{10}, kit::Bottom{20}, kit::Right{20}));
    // Outside a section update() would paint at once; here it adds the invalid part to the
    // window's update rectangle.
    kw.update();
    kw.invalidate(Rect::make(kit::Top{50}, kit::Left{60}, kit::Bottom{70}, kit::Right{80}));
    kw.update();
    EXPECT_TRUE(w->paints.empty());
    // The union takes the smallest top and left and the largest bottom and right, so it also
    // covers the ground between the two parts.
    EXPECT_EQ(w->getUpdateRect(), Rect::make(kit::Top{10}, kit::Left{10}, kit::Bottom{70}, kit::Right{80}));
    w->endUpdate();
    // The collected rectangle is handed on and forgotten, so the next section starts empty.
    EXPECT_FALSE(w->hasUpdateRect());
    kit_.processPendingEvents();
    EXPECT_EQ(w->paints, std::vector<Rect>{Rect::make(kit::Top{10}, kit::Left{10}, kit::Bottom{70}, kit::Right{80})});

    // Invalidations outside a section are painted together by the kit's next update.
    w->paints.clear();
    kolv::LongRect a, b;
    // lrectSet takes left, top, right, bottom, while Rect::make takes top, left, bottom, right. So
    // b spans 30 to 40 vertically, and the union with a is 0 to 40 at a width of 10.
    kolv::lrectSet(&a, 0, 0, 10, 10);
    kolv::lrectSet(&b, 0, 30, 10, 40);
    w->invalidateRect(&a, 0, kolv::kDrawDynamic);
    w->invalidateRect(&b, 0, kolv::kDrawDynamic);
    EXPECT_TRUE(w->paints.empty());
    kit_.processPendingEvents();
    EXPECT_EQ(w->paints, std::vector<Rect>{Rect::make(kit::Top{0}, kit::Left{0}, kit::Bottom{40}, kit::Right{10})});
}

TEST_F(WindowTest, PaintingWithBuffersDrawsEachPartInItsMode) {
    struct Case {
        std::uint16_t buffers;
        std::vector<std::int16_t> whenBuilt, whenPainted;
        bool throughBackBuffer;
    };
    using M = std::vector<std::int16_t>;
    // The cache draws the static part once when it is built and leaves the dynamic part to each
    // paint. With kBufferCachedWhole everything is drawn at build time and a paint calls no row at
    // all. The back buffer alone changes the way to the screen, not the modes.
    const std::vector<Case> cases = {
        {0, M{}, M{kolv::kDrawEverything}, false},
        {kolv::kBufferBack, M{}, M{kolv::kDrawEverything}, true},
        {kolv::kBufferCached, M{kolv::kDrawStatic}, M{kolv::kDrawDynamic}, false},
        {kolv::kBufferBack | kolv::kBufferCached, M{kolv::kDrawStatic}, M{kolv::kDrawDynamic}, true},
        {kolv::kBufferBack | kolv::kBufferCached | kolv::kBufferCachedWhole, M{kolv::kDrawEverything}, M{}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buffers);
        std::vector<Row*> rows;
        TestWindow* w = makeListWindow({1}, 100, &rows);
        // Setting the flags creates nothing by itself; createBuffers below acts on them.
        w->bufferFlags = c.buffers;
        rows[0]->drawModes.clear();
        w->createBuffers();
        EXPECT_EQ(w->backBuffer() != nullptr, (c.buffers & kolv::kBufferBack) != 0);
        EXPECT_EQ(rows[0]->drawModes, c.whenBuilt);
        // Cleared between building and painting, so that each drawing is counted for the right
        // phase.
        rows[0]->drawModes.clear();
        w->kitWindow()->clearRecorded();
        kit_.processPendingEvents();
        EXPECT_EQ(rows[0]->drawModes, c.whenPainted);
        bool copied = false;
        // A paint went through the back buffer if a pixmap with that buffer's id was copied to the
        // window.
        for (const kit::DrawOp& op : w->kitWindow()->recorded())
            copied =
                copied || (op.kind == kit::DrawKind::pixmap && w->backBuffer() && op.sourceId == w->backBuffer()->id());
        EXPECT_EQ(copied, c.throughBackBuffer);
        delete w;
    }
}

TEST_F(WindowTest, WindowRectangleTexts) {
    TestWindow* w = adopt(new TestWindow, "w");
    std::string text;
    // Without a kit window the text is "0" rather than empty.
    w->getWinTopText(text);
    EXPECT_EQ(text, "0");
    ASSERT_EQ(w->createWindow(Rect::sized(kit::Left{40}, kit::Top{60}, kit::Width{320}, kit::Height{200})), 0);
    w->getWinRectText(text);
    // The order is top, left, bottom, right.
    EXPECT_EQ(text, "60, 40, 260, 360");

    struct Case {
        std::uint16_t (kolv::WindowObj::*set)(const char*);
        const char* value;
        std::uint16_t result;
        Rect after;
    };
    using W = kolv::WindowObj;
    // The cases build on each other, so their order matters: after is the rectangle left by all
    // the cases up to that one. A new top or left moves the window and keeps its size: top 10
    // turns 100 to 300 into 10 to 210. A new width or height moves the right or bottom side alone.
    // A refused text gives 100 and changes nothing.
    const std::vector<Case> cases = {
        {&W::setWinRectText, "300, 400, 100, 200", 0,
         Rect::make(kit::Top{100}, kit::Left{200}, kit::Bottom{300}, kit::Right{400})},  // sides swapped
        {&W::setWinRectText, "1, 2, 3", 100,
         Rect::make(kit::Top{100}, kit::Left{200}, kit::Bottom{300}, kit::Right{400})},
        {&W::setWinRectText, "a, b, c, d", 100,
         Rect::make(kit::Top{100}, kit::Left{200}, kit::Bottom{300}, kit::Right{400})},
        {&W::setWinTopText, "10", 0, Rect::make(kit::Top{10}, kit::Left{200}, kit::Bottom{210}, kit::Right{400})},
        {&W::setWinLeftText, " 30 ", 0, Rect::make(kit::Top{10}, kit::Left{30}, kit::Bottom{210}, kit::Right{230})},
        {&W::setWinWidthText, "50", 0, Rect::make(kit::Top{10}, kit::Left{30}, kit::Bottom{210}, kit::Right{80})},
        {&W::setWinHeightText, "70", 0, Rect::make(kit::Top{10}, kit::Left{30}, kit::Bottom{80}, kit::Right{80})},
        {&W::setWinHeightText, "99999", 100, Rect::make(kit::Top{10}, kit::Left{30}, kit::Bottom{80}, kit::Right{80})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ((w->*c.set)(c.value), c.result);
        EXPECT_EQ(w->getWindowRect(), c.after);
    }
    for (auto [get, expected] :
         std::vector<std::pair<void (W::*)(std::string&), const char*>>{{&W::getWinTopText, "10"},
                                                                        {&W::getWinLeftText, "30"},
                                                                        {&W::getWinWidthText, "50"},
                                                                        {&W::getWinHeightText, "70"}}) {
        (w->*get)(text);
        EXPECT_EQ(text, expected);
    }
}

TEST_F(WindowTest, WindowPropertiesRoundTripThroughXml) {
    kolv::ScopedXmlRegistry names{kolv::ScopedXmlRegistry::Names::empty};
    // The registry starts empty, so the round trip depends on the generic names alone.
    ASSERT_EQ(kolv::registerXmlNames(kolv::kGenericXmlNames, kolv::kGenericXmlNameCount), 0);

    TestWindow* w = makeListWindow({1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 100);
    w->scale = 150;
    // The top byte is not written: 0x0B123456 becomes "0x123456", and that is what the copy reads.
    w->backgroundColor = 0x0B123456;
    w->scrollLines(kolv::kScrollToPosition, 3);
    const std::uint32_t mask = ~static_cast<std::uint32_t>(kolv::kXmlWriteChildren);  // rows belong to the items
    w->xmlMask = mask;
    std::unique_ptr<kolv::XmlObj> element;
    kolv::XmlObj* raw = nullptr;
    ASSERT_EQ(w->writeXml(nullptr, &raw), 0);
    // The element belongs to the test from here on. Later writes go into this same element, so the
    // pointer they return in raw must not be given to a second owner.
    element.reset(raw);
    EXPECT_STREQ(element->getAttributeValue("backgroundColor"), "0x123456");
    EXPECT_STREQ(element->getAttributeValue("scale"), "150");
    EXPECT_STREQ(element->getAttributeValue("topline"), "3");
    ASSERT_NE(element->findElement("winRect"), nullptr);
    // The bottom is the top 50 plus the height 100.
    EXPECT_STREQ(element->findElement("winRect")->getAttributeValue("bottom"), "150");

    // A rewrite under a narrower mask takes the left-out parts away.
    w->xmlMask = mask & ~static_cast<std::uint32_t>(kolv::kXmlWriteScale | kolv::kXmlWriteWinRect);
    ASSERT_EQ(w->writeXml(nullptr, &raw), 0);
    EXPECT_EQ(element->getAttributeValue("scale"), nullptr);
    EXPECT_EQ(element->findElement("winRect"), nullptr);
    // The full mask is restored and written again, because the copy below needs the scale and the
    // rectangle.
    w->xmlMask = mask;
    ASSERT_EQ(w->writeXml(nullptr, &raw), 0);

    // A visible object without a window gets one at the rectangle read.
    TestWindow* copy = adopt(new TestWindow, "copy");
    kolv::XmlReadCounters counters;
    ASSERT_EQ(copy->readXml(element.get(), &counters), 0);
    ASSERT_NE(copy->kitWindow(), nullptr);
    EXPECT_EQ(copy->kitWindow()->rect(), w->kitWindow()->rect());
    EXPECT_EQ(copy->destRect.right, 300);
    EXPECT_EQ(copy->destRect.bottom, 100);
    EXPECT_EQ(copy->scale, 150);
    EXPECT_EQ(copy->backgroundColor, 0x123456u);
    // The copy has no rows, since the children were masked out, and still keeps the topline it
    // read.
    EXPECT_EQ(copy->topline, 3);
    // The name from the document replaces "copy".
    EXPECT_STREQ(copy->firstName(), "list");
}

}  // namespace
}  // namespace windowtest
