// The in-place text edit of a window: its control and browse button, RETURN and ESC, the browse
// button with a scripted file dialog, and the ways an edit ends by itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "kolvane/framework/window/tests/window_fixture.h"

namespace windowtest {
namespace {

using kit::Rect;

class EditTest : public WindowTest {
protected:
    void SetUp() override { w = makeListWindow({1, 1}, 200, &rows); }
    // Starts an edit owned by rows[0]; beginTextEdit answers 1 when the edit runs. A failing
    // ASSERT leaves this helper but not the test that called it.
    void begin(const std::string& text, bool browse) {
        ASSERT_EQ(w->beginTextEdit(nullptr, &area, text, rows[0], browse), 1);
    }
    Rect area = Rect::make(kit::Top{1}, kit::Left{20}, kit::Bottom{20}, kit::Right{200});
    std::vector<Row*> rows;
    TestWindow* w = nullptr;
};

TEST_F(EditTest, TheEditAndItsBrowseButton) {
    // Row 1 is selected first, so that the edit has a selection to clear.
    click(*w, lineAt(1));
    begin("gain", true);
    EXPECT_TRUE(selectedNames(*w).empty()) << "an edit starts without a selection";
    kit::Control* edit = w->getTextEdit();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->type(), kit::ControlType::edit);
    EXPECT_EQ(edit->text(), "gain");
    // The whole text is selected, 0 to 4 for "gain", so the first typed character replaces it.
    EXPECT_EQ(edit->selectionStart(), 0);
    EXPECT_EQ(edit->selectionEnd(), 4);
    EXPECT_EQ(edit->textLimit(), kolv::kInPlaceEditLimit);
    // The button takes its width from the right end of the area: the edit stops at 200 -
    // kBrowseButtonWidth, where the button begins, and the button reaches to 200.
    EXPECT_EQ(edit->rect(),
              Rect::make(kit::Top{1}, kit::Left{20}, kit::Bottom{20}, kit::Right{200 - kolv::kBrowseButtonWidth}));
    kit::Control* button = w->kitWindow()->control(kolv::kBrowseButtonId);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->title(), "...");
    EXPECT_EQ(button->rect(),
              Rect::make(kit::Top{1}, kit::Left{200 - kolv::kBrowseButtonWidth}, kit::Bottom{20}, kit::Right{200}));
    EXPECT_EQ(w->textEditOwner(), rows[0]);

    begin("other", false);  // a new edit ends the running one, cancelled
    EXPECT_EQ(rows[0]->cancelled, 1);
    EXPECT_TRUE(rows[0]->accepted.empty());
    EXPECT_EQ(w->kitWindow()->control(kolv::kBrowseButtonId), nullptr);
    // Without a browse button the edit fills the whole area.
    EXPECT_EQ(w->getTextEdit()->rect(), area);

    // An edit needs both a rectangle and an owner. The edit "other" was still running before these
    // two refused calls, and after them there is none.
    EXPECT_EQ(w->beginTextEdit(nullptr, nullptr, "x", rows[0], false), 0);
    EXPECT_EQ(w->beginTextEdit(nullptr, &area, "x", nullptr, false), 0);
    EXPECT_FALSE(w->isEditingText());
}

TEST_F(EditTest, ReturnAcceptsTheFirst127CharactersAndEscapeCancels) {
    begin("", false);
    // More than the owner can get: of the 200 characters typed, 127 arrive.
    const std::string typed(200, 'x');
    kit::simulate::type(*w->getTextEdit(), typed);
    kit::simulate::key(*w->kitWindow(), kit::key::enter);
    EXPECT_FALSE(w->isEditingText());
    EXPECT_EQ(w->kitWindow()->control(kolv::kInPlaceEditId), nullptr);
    ASSERT_EQ(rows[0]->accepted.size(), 1u);
    EXPECT_EQ(rows[0]->accepted[0], std::string(127, 'x'));
    // textEditCancelled is called after an accepted edit as well, so an owner must not take it as
    // a sign that the text was rejected.
    EXPECT_EQ(rows[0]->cancelled, 1) << "the owner hears of the end in both cases";

    click(*w, lineAt(1));
    begin("keep", false);
    kit::simulate::key(*w->kitWindow(), kit::key::escape);
    EXPECT_FALSE(w->isEditingText());
    // ESC adds no accepted text, so the count stays at the one from RETURN, while cancelled goes
    // from 1 to 2.
    EXPECT_EQ(rows[0]->accepted.size(), 1u);
    EXPECT_EQ(rows[0]->cancelled, 2);
    EXPECT_TRUE(selectedNames(*w).empty());
}

TEST_F(EditTest, BrowsePicksAFileThroughTheDialog) {
    struct Case {
        const char* text;
        std::string startFolder;
        bool chosen;
    };
    std::error_code ec;
    // The dialog opens in the folder of the current text, with backslashes turned into slashes and
    // the file name cut off: C:\images\old.wbin gives C:/images. A text without a folder falls
    // back to the current directory.
    const std::vector<Case> cases = {
        {"/data/dsp/old.wbin", "/data/dsp", true},
        {"C:\\images\\old.wbin", "C:/images", true},
        {"plain", std::filesystem::current_path(ec).string(), true},
        {"/data/dsp/old.wbin", "/data/dsp", false},  // cancelled: the edit goes on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        begin(c.text, true);
        // rows[0] keeps its record through all the cases, so it is emptied to hold this round's
        // text alone.
        rows[0]->accepted.clear();
        const std::size_t logged = kit_.dialogLog().size();
        // The answer has to be queued before the click, because the dialog opens and is answered
        // within it. A chosen file reaches the owner as folder and name joined by a slash.
        kit_.dialogScript().push(c.chosen
                                     ? kit::DialogAnswer::chooseFile(kit::FileSpec{"/home/me/new", "wbin", "boot.wbin"})
                                     : kit::DialogAnswer::cancel());
        kit::simulate::click(*w->kitWindow()->control(kolv::kBrowseButtonId));
        ASSERT_EQ(kit_.dialogLog().size(), logged + 1);
        const kit::DialogRequest& request = kit_.dialogLog().back();
        EXPECT_EQ(request.kind, kit::DialogKind::openFile);
        EXPECT_EQ(request.title, "Select any file:");
        EXPECT_EQ(request.file.dir, c.startFolder);
        // Choosing a file accepts it and ends the edit at once, without RETURN; cancelling the
        // dialog leaves the edit open with its text unchanged.
        if (c.chosen) {
            EXPECT_FALSE(w->isEditingText());
            EXPECT_EQ(rows[0]->accepted, std::vector<std::string>{"/home/me/new/boot.wbin"});
        } else {
            EXPECT_TRUE(w->isEditingText());
            EXPECT_EQ(w->getTextEdit()->text(), c.text);
            EXPECT_TRUE(rows[0]->accepted.empty());
        }
    }
}

TEST_F(EditTest, EditsEndWithSelectionResizeScrollAndTheirOwner) {
    using Action = std::function<void()>;
    // Each of these ends the edit as cancelled, so the typed text is dropped and the owner hears
    // of it once.
    const std::vector<std::pair<const char*, Action>> enders = {
        {"selection", [&] { click(*w, lineAt(1)); }},
        {"resize",
         [&] { w->kitWindow()->setRect(Rect::sized(kit::Left{50}, kit::Top{50}, kit::Width{310}, kit::Height{200})); }},
        {"close", [&] { w->onClose(); }},
    };
    for (const auto& [what, end] : enders) {
        SCOPED_TRACE(what);
        // Closing takes away the kit window but leaves w and its rows alive, so a case that
        // follows a close needs a new window first.
        if (!w->kitWindow()) {
            ASSERT_EQ(w->createWindow(Rect::sized(kit::Left{50}, kit::Top{50}, kit::Width{300}, kit::Height{200})), 0);
        }
        // The counter runs on through the cases, so each one is compared with its own starting
        // value.
        const int before = rows[0]->cancelled;
        begin("text", false);
        end();
        EXPECT_FALSE(w->isEditingText());
        EXPECT_EQ(rows[0]->cancelled, before + 1);
        EXPECT_TRUE(rows[0]->accepted.empty());
    }

    // An owner that leaves the tree takes its edit along, without being called.
    ASSERT_EQ(w->createWindow(Rect::sized(kit::Left{50}, kit::Top{50}, kit::Width{300}, kit::Height{200})), 0);
    // The area lies on the second row, which spans 20 to 39.
    const Rect second = Rect::make(kit::Top{21}, kit::Left{20}, kit::Bottom{39}, kit::Right{200});
    ASSERT_EQ(w->beginTextEdit(nullptr, &second, "text", rows[1], true), 1);
    // Deleting the row also takes it out of the window's tree. rows[1] dangles from here on and
    // must not be used, not even to look at its counters.
    delete rows[1];
    EXPECT_FALSE(w->isEditingText());
    EXPECT_EQ(w->kitWindow()->control(kolv::kInPlaceEditId), nullptr);
    EXPECT_EQ(w->kitWindow()->control(kolv::kBrowseButtonId), nullptr);
    // RETURN without an edit must not reach the deleted owner.
    kit::simulate::key(*w->kitWindow(), kit::key::enter);
}

}  // namespace
}  // namespace windowtest
