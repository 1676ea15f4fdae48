// The script editor on the headless kit with real Tcl: typing marks the document and the change
// timer copies the text (blank, comment-only and non-ASCII texts as a table), the status line,
// the line table and its marks, the Script menu's run and trigger commands, the document's
// "Document Script..." command, the editor closing with its script object, line splitting, and
// the `ask text` dialog.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kolvane/framework/document/kolv_document_window.h"
#include "kolvane/framework/document/tests/document_fixture.h"
#include "kolvane/framework/services/report_error.h"
#include "kolvane/framework/services/tests/hook_overlays.h"
#include "kolvane/items/script/script_context.h"
#include "kolvane/items/script/script_startup.h"
#include "kolvane/items/script/tcl_binding.h"
#include "kolvane/items/script/tcl_commands.h"
#include "kolvane/items/script/tcl_script_obj.h"
#include "platform/kit/simulate.h"
#include "platform/kit/testing.h"

namespace {

// Drives a live script editor by simulated keys, clicks and menu commands, then reads the outcome
// from the script object, the document and Tcl variables. A global environment binds Tcl before
// the first test and releases it after the last, so global variables set by one test outlive it
// within the process. The fixture supplies a document "amp" with one item "gain" and a sink that
// collects error boxes. Typed text sits in the editor control until the change timer fires, the
// script is run, a document event comes or the window closes, so tests step the virtual clock
// before they compare the stored text.
class TclEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // A fatal failure here leaves the commands unregistered, and googletest then runs none of
        // the tests.
        ASSERT_EQ(kolv::initTcl(), 0);
        kolv::registerBuiltinCommands();
        kolv::registerProgramCommands();
    }
    void TearDown() override { kolv::exitTcl(); }
};
// The initialiser registers the environment before main runs the tests; googletest takes ownership
// and deletes it.
const auto* const gTclEnvironment = ::testing::AddGlobalTestEnvironment(new TclEnvironment);

class QuietSink : public kolv::MessageSink {
public:
    void beep() override {}
    // Keeps the text instead of showing a box, so a test can count the messages.
    void postError(const std::string& text) override { boxes.push_back(text); }
    std::vector<std::string> boxes;
};

// Reads from the global scope whatever Tcl frame is current. A missing variable gives "<unset>",
// since a std::string must not be built from a null pointer.
std::string var(const char* name) {
    const char* v = kolv::gTcl.getVar2(kolv::gTclInterp, name, nullptr, kolv::kTclGlobalOnly);
    return v ? v : "<unset>";
}

class ScriptEditor : public doctest::DocumentTest {
protected:
    ScriptEditor() {
        previous_ = kolv::setMessageSink(&sink_);
        document_ = dynamic_cast<kolv::KOLVDocument*>(kolv::newDocument());
        document_->setName("amp");
        item_ = new kolv::BaseObj;
        item_->tag = kolv::kTagWatch;
        item_->setName("gain");
        document_->insertChild(item_, kolv::kInsertLast, nullptr);
        // Cleared last, so that nothing the setup itself marked is taken for a change made by the
        // test.
        document_->modifiedFlags = 0;
    }
    ~ScriptEditor() override {
        // The sink is a member and dies after this body, so the global pointer has to be put back
        // first.
        kolv::setMessageSink(previous_);
        kolv::restoreScriptContext(-1);
    }

    // An item script with its editor open.
    std::unique_ptr<kolv::KOLVScript> openItemScript(const std::string& text) {
        // The caller owns the script, and destroying it takes the window along. The checks are
        // EXPECT because ASSERT cannot be used in a function that returns a value.
        auto script = std::make_unique<kolv::KOLVScript>(item_);
        script->setScriptText(text);
        EXPECT_EQ(script->createWindow(kit::Rect{}), 0);
        EXPECT_NE(script->editor(), nullptr);
        return script;
    }

    QuietSink sink_;
    kolv::MessageSink* previous_ = nullptr;
    kolv::ScopedScriptContext context_;
    kolv::KOLVDocument* document_ = nullptr;
    kolv::BaseObj* item_ = nullptr;
};

TEST_F(ScriptEditor, TypingMarksTheDocumentAndTheTimerCopiesTheText) {
    ASSERT_TRUE(kit_.hasVirtualClock());
    struct Row {
        std::string typed;
        std::string script;  // empty: the object is left without script
    };
    // A closing newline is added where the last line lacks one, and "\r\n" becomes "\n". The
    // accented letter is two bytes in UTF-8, so each one turns into two blanks: "puts " and two
    // blanks, "t", two blanks.
    const Row rows[] = {
        {"set a 1\n# note", "set a 1\n# note\n"},
        {"# only a comment\n\n", "# only a comment\n\n"},  // comments and blank lines stay text
        {" \n\t\n  ", ""},                                 // blanks only: no script
        {"puts \xC3\xA9t\xC3\xA9", "puts   t  \n"},        // bytes of 128 and above become blanks
        {"a\r\nb", "a\nb\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        std::unique_ptr<kolv::KOLVScript> script = openItemScript("set old 0\n");
        EXPECT_EQ(script->kitWindow()->title(), "Script for gain");
        // The stored text ends in a newline which the editor does not show.
        EXPECT_EQ(script->editor()->text(), "set old 0");
        EXPECT_EQ(script->editor()->font()->family, "courier");
        // Cleared after opening, so the next check sees the effect of typing alone.
        document_->modifiedFlags = 0;

        kit::simulate::type(*script->editor(), row.typed);
        EXPECT_NE(document_->modifiedFlags, 0u) << "the first key marks the document";
        EXPECT_EQ(script->statusText(), "Script is edited.");
        const std::int32_t timer = script->changeTimer();
        EXPECT_GE(timer, 0);
        // Typing replaces the whole text rather than appending to it, so the last of these calls
        // alone decides what is copied.
        kit::simulate::type(*script->editor(), row.typed + " ");
        kit::simulate::type(*script->editor(), row.typed);
        EXPECT_EQ(script->changeTimer(), timer) << "one timer for a run of changes";
        // No virtual time passes while typing, so 999 ms is one step short of the copy and the
        // next millisecond triggers it.
        kit_.runFor(999);
        EXPECT_EQ(script->getScriptText(), "set old 0\n") << "copied only when the second is over";
        kit_.runFor(1);
        // -1 means that no timer is pending; the copy also clears the edited flag.
        EXPECT_EQ(script->changeTimer(), -1);
        EXPECT_EQ(script->edited, 0);
        EXPECT_EQ(script->getScriptText(), row.script);
        EXPECT_EQ(script->hasScript(), !row.script.empty());
        if (!row.script.empty()) {
            EXPECT_EQ(script->statusText(), "Script is ok.");
        }
    }
}

TEST_F(ScriptEditor, StatusLineFollowsRunsAndEdits) {
    std::unique_ptr<kolv::KOLVScript> script = openItemScript("set ran yes\n");
    kit::Window& window = *script->kitWindow();
    kit_.setRecordDrawing(true);
    // The menu command takes effect when the pending events are processed, so its result must not
    // be read before that.
    kit::simulate::command(window, kolv::kCmdScriptRun);
    kit_.processPendingEvents();
    EXPECT_EQ(var("ran"), "yes");
    EXPECT_EQ(script->statusText(), "Script is ok.");

    kit::simulate::type(*script->editor(), "error boom");
    // No time has passed since the typing, so the run itself has to fetch the editor's text.
    // Without that, the old "set ran yes" would run and no error box would appear.
    kit::simulate::click(*window.control(kolv::kEditorRunButton));  // runs the text as it stands
    EXPECT_EQ(sink_.boxes.size(), 1u);
    EXPECT_EQ(script->getScriptText(), "error boom\n");
    EXPECT_EQ(script->statusText(), "Script Error: boom");
    // Draws the window with recording on, which proves that the message is really painted and not
    // just returned by statusText.
    window.update();
    const std::vector<std::string> texts = kit::testing::textsDrawn(window);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Script Error: boom"), texts.end());

    kit::simulate::type(*script->editor(), "set ran again");
    // Copying a new text takes the script out of its failed state: the old message goes although
    // nothing has run yet.
    kit_.runFor(1000);
    EXPECT_EQ(script->statusText(), "Ready to try script.");
    // With state 0 and no stored message, the status line falls back to a general text.
    script->lastError.clear();
    script->state = 0;
    EXPECT_EQ(script->statusText(), "Script has an error.");
}

TEST_F(ScriptEditor, LineTableKeepsItsMarksWhileTheLinesStay) {
    std::unique_ptr<kolv::KOLVScript> script = openItemScript("set a 1\n# c\n\nputs x\n");
    const std::vector<std::int32_t> first = {0, -1, -1, 3};
    EXPECT_EQ(script->lineTable(), first);
    // The margin shows a box beside each code line, and follows the text when it scrolls.
    kit_.setRecordDrawing(true);
    kit::Window& window = *script->kitWindow();
    // Forces a full redraw and counts the recorded rectangles that are 6 wide and start at x = 4,
    // which is how a margin box is told from other drawing.
    auto boxes = [&] {
        window.clearRecorded();
        window.invalidate();
        window.update();
        int count = 0;
        for (const kit::DrawOp* op : kit::testing::callsOf(window, kit::DrawKind::rect))
            count += op->rect.width() == 6 && op->rect.left == 4;
        return count;
    };
    EXPECT_EQ(boxes(), 2);
    kit::simulate::scroll(*script->editor(), kit::ScrollAction::thumbTrack, 2);
    EXPECT_EQ(boxes(), 1);
    script->setLineMark(0, true);
    script->setLineMark(1, true);  // a comment line takes no mark
    kit::simulate::type(*script->editor(), "set a 2\n# changed\n\nputs y");
    kit_.runFor(1000);
    ASSERT_EQ(script->lineTable().size(), 4u);
    // A mark is a bit added to the line index, so the entry must be masked before it is used as an
    // index.
    EXPECT_EQ(script->lineTable()[0], 0 | kolv::TclScriptObj::kLineMark);
    EXPECT_EQ(script->lineTable()[1], -1);
    kit::simulate::type(*script->editor(), "set a 2\nputs y");
    kit_.runFor(1000);
    EXPECT_EQ(script->lineTable(), (std::vector<std::int32_t>{0, 1})) << "other lines: the marks go";
}

TEST_F(ScriptEditor, TriggerCommandsAndReadOnlyScripts) {
    std::unique_ptr<kolv::KOLVScript> script = openItemScript("set a 1\n");
    kit::Window& window = *script->kitWindow();
    const std::uint32_t mask = script->triggerMask;
    EXPECT_TRUE(kit::findMenuEntry(window.menuBar(), kolv::kCmdTriggerOnRead)->isChecked());
    // A null result means the menu bar has no such entry at all, which differs from an entry that
    // is disabled.
    EXPECT_EQ(kit::findMenuEntry(window.menuBar(), kolv::kCmdTriggerOnOpen), nullptr) << "items: menu bar 1070";
    kit::simulate::command(window, kolv::kCmdTriggerOnRead);
    kit_.processPendingEvents();
    // The command toggles its own bit and leaves the other triggers as they were.
    EXPECT_EQ(script->triggerMask, mask & ~std::uint32_t{kolv::kEventRead});
    EXPECT_FALSE(kit::findMenuEntry(window.menuBar(), kolv::kCmdTriggerOnRead)->isChecked());
    script->closeWindow();

    // A read-only script: the trigger items are off, typing marks nothing, the text stays.
    script->readOnly = 1;
    document_->modifiedFlags = 0;
    // The window is created anew after the flag is set, so the menus and the editor are built for
    // a read-only script.
    ASSERT_EQ(script->createWindow(kit::Rect{}), 0);
    kit::Window& again = *script->kitWindow();
    EXPECT_FALSE(kit::findMenuEntry(again.menuBar(), kolv::kCmdTriggerOnWrite)->isEnabled());
    kit::simulate::type(*script->editor(), "set b 2");
    // Waits out the full second to show that no delayed copy arrives either.
    kit_.runFor(1000);
    EXPECT_EQ(document_->modifiedFlags, 0u);
    EXPECT_EQ(script->edited, 0);
    EXPECT_EQ(script->getScriptText(), "set a 1\n");
}

TEST_F(ScriptEditor, TheDocumentScriptCommandOpensTheDocumentsEditor) {
    // Connects the document's script hooks to the real editor functions. The object lives until
    // the end of the test, so it is still in place when the document is deleted and its script has
    // to be forgotten.
    struct DocumentScripts : kolvtest::ScriptOverlay {
        bool providesDocumentScripts() const override { return true; }
        bool openDocumentScript(kolv::BaseObj& d) override {
            kolv::openDocumentScriptWindow(d);
            return true;
        }
        void documentScriptEvent(kolv::BaseObj& d, std::uint32_t e) override { kolv::runDocumentScript(d, e); }
        void documentGone(kolv::BaseObj& d) override { kolv::forgetDocumentScript(d); }
    } scripts;
    // Written straight into the document's record, so the editor can show this text only if it
    // loads it from there.
    document_->getOrCreateScript().text = "set fromDocument 1\n";

    // The count tells a newly opened window from one that was merely brought forward.
    const std::size_t before = kit_.windows().size();
    kit::simulate::command(*document_->kitWindow(), kolv::kCmdDocumentScript);
    kit_.processPendingEvents();
    ASSERT_EQ(kit_.windows().size(), before + 1);
    kit::Window* editor = kit_.windows().back();
    EXPECT_EQ(editor->title(), "Script for document 'amp'");
    EXPECT_NE(kit::findMenuEntry(editor->menuBar(), kolv::kCmdTriggerOnOpen), nullptr) << "documents: menu bar 1078";
    kit::Control* text = editor->control(kolv::kEditorText);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "set fromDocument 1");

    // Opening it again brings the same window to the front.
    kit::simulate::command(*document_->kitWindow(), kolv::kCmdDocumentScript);
    kit_.processPendingEvents();
    EXPECT_EQ(kit_.windows().size(), before + 1);

    // The text typed becomes the document's script and runs; the trigger goes into the document.
    kit::simulate::type(*text, "set fromEditor 2");
    EXPECT_NE(document_->modifiedFlags, 0u);
    kit::simulate::command(*editor, kolv::kCmdScriptRun);
    kit_.processPendingEvents();
    EXPECT_EQ(var("fromEditor"), "2");
    EXPECT_EQ(document_->script->text, "set fromEditor 2\n");
    kit::simulate::command(*editor, kolv::kCmdTriggerOnSave);
    kit_.processPendingEvents();
    // Masked, so the other triggers the document may have do not matter.
    EXPECT_EQ(document_->script->triggers & kolv::kScriptOnSave, kolv::kScriptOnSave);

    // Changes still in the editor reach the document's script before it runs on an event.
    kit::simulate::type(*text, "set fromSave 3");
    // The clock has not moved since the typing, so the event has to fetch the text itself instead
    // of waiting for the timer.
    document_->runScriptEvent(kolv::kScriptOnSave);
    EXPECT_EQ(document_->script->text, "set fromSave 3\n");
    EXPECT_EQ(var("fromSave"), "3");

    // The document goes: its editor with it.
    const int id = editor->id();
    // The id was taken beforehand because the editor pointer must not be used once its window is
    // gone.
    document_->detach();
    delete document_;
    document_ = nullptr;
    kit_.processPendingEvents();
    EXPECT_EQ(kit_.findWindow(id), nullptr);
}

TEST_F(ScriptEditor, TheEditorClosesBeforeItsScriptObjectGoes) {
    std::unique_ptr<kolv::KOLVScript> script = openItemScript("set a 1\n");
    const int id = script->kitWindow()->id();
    kit::simulate::type(*script->editor(), "set a 2");
    script.reset();  // the item was removed while its editor had changes pending
    // Passes the moment at which the pending timer was due; had it survived, it would call into a
    // destroyed script.
    kit_.runFor(1000);
    EXPECT_EQ(kit_.findWindow(id), nullptr);

    // Closed by the user: the text is kept, the object stays.
    script = openItemScript("set a 1\n");
    kit::simulate::type(*script->editor(), "set a 3");
    // Closing copies the text at once, without the second's delay.
    kit::simulate::close(*script->kitWindow());
    kit_.processPendingEvents();
    EXPECT_EQ(script->kitWindow(), nullptr);
    EXPECT_EQ(script->getScriptText(), "set a 3\n");
}

TEST(ScriptLines, NextScriptLineTakesLinesOfAnyLength) {
    struct Row {
        std::string text;
        std::vector<std::string> lines;
    };
    const std::string longLine(600, 'x');
    // "\n", "\r" and "\r\n" each end one line. An ending at the close of the text adds no empty
    // line, so "\n\n" gives two lines and the empty text none. The 600 characters show that a line
    // is not cut at a buffer size.
    const Row rows[] = {
        {"abc\ndef", {"abc", "def"}},
        {"a\r\nb\rc\n", {"a", "b", "c"}},
        {longLine + "\nz", {longLine, "z"}},
        {"\n\n", {"", ""}},
        {"", {}},
    };
    for (const Row& row : rows) {
        // The function moves the cursor forward through the text; the line is a view as well, so
        // each one is copied into a string for the comparison.
        std::string_view cursor = row.text;
        std::string_view line;
        std::vector<std::string> got;
        while (kolv::nextScriptLine(cursor, line)) got.emplace_back(line);
        EXPECT_EQ(got, row.lines) << row.text.substr(0, 20);
    }
}

TEST_F(ScriptEditor, AskTextAnswersWithTheEditedText) {
    // Returns the interpreter's result for success and failure alike, so error messages can be
    // compared too.
    auto run = [](const std::string& text, int expected = kolv::kTclOk) {
        EXPECT_EQ(kolv::gTcl.globalEval(kolv::gTclInterp, text.c_str()), expected) << text << ": " << kolv::tclResult();
        return kolv::tclResult();
    };
    // Queued before the command runs, because the command does not return until the dialog has
    // closed.
    kit_.dialogScript().push(kit::DialogAnswer::actOnModal([](kit::Window& w) {
        EXPECT_EQ(w.control(4)->text(), "Notes:");
        // The raw string passes a backslash and an n, which Tcl turns into a newline inside the
        // double quotes.
        EXPECT_EQ(w.control(3)->text(), "first\nsecond");
        EXPECT_EQ(w.control(3)->font()->family, "times");
        kit::simulate::type(*w.control(3), "one\r\ntwo");
        // Not entered again while open: the previous answer (none yet) comes back at once.
        EXPECT_FALSE(kolv::runTextDialog("again", "").has_value());
        // Control 1 accepts the text; control 2, used further down, cancels.
        kit::simulate::click(*w.control(1));
    }));
    EXPECT_EQ(run(R"(ask text Notes: with "first\nsecond")"), "one\ntwo");
    EXPECT_EQ(var("askTextResult"), "one\ntwo");

    kit_.dialogScript().push(kit::DialogAnswer::actOnModal([](kit::Window& w) {
        EXPECT_EQ(w.control(3)->text(), "");
        // The earlier answer is still held, so the refused nested call returns it instead of
        // nothing.
        EXPECT_EQ(kolv::runTextDialog("again", ""), std::optional<std::string>("one\ntwo"));
        kit::simulate::click(*w.control(2));
    }));
    // Cancelling is no Tcl error: the word "cancel" is the result and replaces the earlier text in
    // the variable.
    EXPECT_EQ(run("ask text {Anything?}"), "cancel");
    EXPECT_EQ(var("askTextResult"), "cancel");
    // Without a prompt the command fails before any dialog opens, so no answer is queued for it.
    EXPECT_EQ(run("ask text", kolv::kTclError), "wrong number of arguments");
}

}  // namespace
