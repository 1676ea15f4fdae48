// The Qt backend's own smoke tests: real fonts for the kit's family names, pixels of the retained
// image, and a window resized by the user.
#include "platform/kit/tests/kit_backends.h"

namespace {
class KitQt : public ::testing::Test {
protected:
    KitQt() : app(kit::makeQtBackend()) {}
    kit::App app;
};
}  // namespace

TEST_F(KitQt, KitFamiliesMapToInstalledFontsWithSaneMetrics) {
    EXPECT_EQ(kit::qtFontFamily("courier"), "Liberation Mono");
    EXPECT_EQ(kit::qtFontFamily("Arial"), "Liberation Sans");
    EXPECT_EQ(kit::qtFontFamily("helvetica"), "Liberation Sans");
    EXPECT_EQ(kit::qtFontFamily("times"), "Liberation Serif");
    EXPECT_EQ(kit::qtFontFamily("DejaVu Sans"), "DejaVu Sans");
    kit::WindowDef def;
    def.rect = kit::Rect::sized(kit::Left{0}, kit::Top{0}, kit::Width{100}, kit::Height{100});
    kit::Window* w = app.createWindow(def, nullptr, nullptr);
    w->setFont(kit::Font{"courier", 9, 0});
    const auto m = w->fontMetrics();
    EXPECT_GT(m.ascent, 5);
    EXPECT_LT(m.lineHeight(), 20);
    EXPECT_EQ(w->textWidth("iii"), w->textWidth("WWW"));  // a fixed-pitch face
    w->setFont(kit::Font{"helvetica", 9, 0});
    EXPECT_LT(w->textWidth("iii"), w->textWidth("WWW"));
    // Larger sizes give taller lines.
    EXPECT_GT(w->fontMetrics(kit::Font{"courier", 14, 0}).lineHeight(),
              w->fontMetrics(kit::Font{"courier", 10, 0}).lineHeight());
}

TEST_F(KitQt, DrawingGoesIntoTheRetainedImageAtOnce) {
    kit::WindowDef def;
    def.rect = kit::Rect::sized(kit::Left{0}, kit::Top{0}, kit::Width{300}, kit::Height{100});
    kit::Window* w = app.createWindow(def, nullptr, nullptr);
    w->clear(kit::colors::white);
    w->setBrush(kit::Brush{kit::BrushPattern::solid, 0x08404040});
    w->setPen(kit::Pen{1, kit::PenPattern::solid, kit::colors::black});
    w->drawRect(kit::Rect::make(kit::Top{62}, kit::Left{10}, kit::Bottom{77}, kit::Right{140}));
    EXPECT_EQ(kit::qtPixel(*w, 10, 62), 0x000000u);   // outline
    EXPECT_EQ(kit::qtPixel(*w, 139, 76), 0x000000u);  // the last column and row inside
    EXPECT_EQ(kit::qtPixel(*w, 140, 70), 0xFFFFFFu);  // right side is exclusive
    EXPECT_EQ(kit::qtPixel(*w, 50, 70), 0x404040u);   // fill
    w->setClip(kit::Rect::make(kit::Top{0}, kit::Left{0}, kit::Bottom{50}, kit::Right{50}));
    w->clear(kit::colors::red);
    EXPECT_EQ(kit::qtPixel(*w, 49, 49), 0xFF0000u);
    EXPECT_EQ(kit::qtPixel(*w, 50, 49), 0xFFFFFFu);
    w->setClip(std::nullopt);
    w->setFont(kit::Font{"courier", 12, 0});
    w->setForeColor(kit::colors::blue);
    w->drawText(200, 30, "W");
    bool blue = false;
    for (int y = 15; y < 32 && !blue; ++y)
        for (int x = 200; x < 212 && !blue; ++x) blue = kit::qtPixel(*w, x, y) == 0x0000FFu;
    EXPECT_TRUE(blue);
}

TEST_F(KitQt, WindowResizedByTheSystemGetsASizeEventAndAFullUpdate) {
    std::vector<kit::Event> got;
    kit::WindowDef def;
    def.rect = kit::Rect::sized(kit::Left{0}, kit::Top{0}, kit::Width{200}, kit::Height{100});
    kit::Window* w = app.createWindow(def, nullptr, [&](kit::Window&, kit::Event& e) {
        if (e.type == kit::EventType::size || e.type == kit::EventType::update) got.push_back(e);
        return 0L;
    });
    app.runFor(20);
    got.clear();
    w->setRect(kit::Rect::sized(kit::Left{0}, kit::Top{0}, kit::Width{260}, kit::Height{140}));
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].type, kit::EventType::size);
    EXPECT_EQ(got[0].width, 260);
    EXPECT_EQ(w->clientRect(), kit::Rect::make(kit::Top{0}, kit::Left{0}, kit::Bottom{140}, kit::Right{260}));
    app.runFor(30);
    EXPECT_EQ(got.back().type, kit::EventType::update);
    EXPECT_EQ(got.back().rect, w->clientRect());
}

TEST_F(KitQt, DocumentsLiveInsideTheTaskWindowInMultiDocumentMode) {
    kit::AppConfig config;
    config.multiDocument = true;
    config.menuBar = {{1, "&File", 0, kit::menuflag::enabled, {{2, "E&xit", 'Q', kit::menuflag::enabled, {}}}}};
    kit::Color drawn = 0;
    std::vector<int> commands;
    app.run(config, [&](kit::Window& task, kit::Event& e) {
        if (e.type == kit::EventType::command) commands.push_back(e.tag);
        if (e.type != kit::EventType::create) return 0L;
        kit::WindowDef def;
        def.rect = kit::Rect::sized(kit::Left{5}, kit::Top{5}, kit::Width{120}, kit::Height{80});
        kit::Window* doc = app.createWindow(def, nullptr, nullptr);
        EXPECT_EQ(doc->parent(), &task);
        doc->clear(kit::colors::green);
        drawn = kit::qtPixel(*doc, 60, 40);
        kit::simulate::command(task, 2);
        app.post([&] { app.quit(); });
        return 0L;
    });
    EXPECT_EQ(drawn, 0x00FF00u);
    EXPECT_EQ(commands, std::vector<int>{2});
}
