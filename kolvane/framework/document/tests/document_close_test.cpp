// Closing and quitting: the save question and its three answers, what is not worth asking about,
// the quit that a modified document's user cancels, the document script's events, and the
// application's untitled and command-line documents.
#include <filesystem>
#include <functional>

#include "kolvane/framework/document/kolv_document_window.h"
#include "kolvane/framework/document/program_state.h"
#include "kolvane/framework/document/tests/document_fixture.h"
#include "kolvane/framework/services/tests/hook_overlays.h"

using doctest::DocumentTest;
namespace fs = std::filesystem;

namespace {

// Runs fn once the application's start-up (which pumps events) is over.
void afterStartUp(kit::App& kit, std::function<void()> fn) {
    // Posts itself again for as long as a task event is being handled, so fn first runs from a
    // loop turn that finds start-up finished. Each posted closure carries its own copy of fn but
    // only a reference to kit, which therefore has to outlive the loop.
    kit.post([&kit, fn] {
        if (kolv::gApplication && kolv::gApplication->inTaskEvent()) return afterStartUp(kit, fn);
        fn();
    });
}

// Sends the close event through the kit rather than calling queryClose(), so the whole path from
// window to application is covered. Once a close is granted the application no longer counts the
// document, so callers leave doc alone afterwards.
void closeBox(kolv::Document& doc) {
    kit::Event close;
    close.type = kit::EventType::close;
    kit::app().sendEvent(*doc.kitWindow(), close);
}

}  // namespace

// Each row queues one button, numbered by its place in the list Save, Don't Save, Cancel. The
// quitting argument only picks the last word of the question; the return value is 1 for the first
// two answers and 0 for Cancel.
TEST_F(DocumentTest, SaveQuestionTakesItsThreeAnswers) {
    const struct {
        int button;
        std::int16_t quitting;
        std::uint16_t mayClose;
        bool written;
        const char* question;
    } cases[] = {
        {0, 0, 1, true, "Save the file 'plain.kolv' before closing?"},
        {1, 1, 1, false, "Save the file 'plain.kolv' before quitting?"},
        {2, 0, 0, false, "Save the file 'plain.kolv' before closing?"},
    };
    for (const auto& c : cases) {
        // A fresh copy each round, because the "Save" row really writes the file and the next row
        // must start from the unchanged fixture.
        const std::string file = copyFixture("plain.kolv");
        kolv::KOLVDocument* doc = open(file);
        ASSERT_NE(doc, nullptr);
        doc->description = "changed";
        doc->setModified(kolv::kModifiedContent);
        // Answers are queued before the call that asks, since queryClose() returns only after its
        // dialog has been answered.
        kit_.dialogScript().push(kit::DialogAnswer::pressButton(c.button));
        const std::size_t asked = kit_.dialogLog().size();

        EXPECT_EQ(doc->queryClose(c.quitting), c.mayClose) << c.button;
        ASSERT_EQ(kit_.dialogLog().size(), asked + 1);
        EXPECT_EQ(kit_.dialogLog().back().message, c.question);
        EXPECT_EQ(kit_.dialogLog().back().buttons, (std::vector<std::string>{"Save", "Don't Save", "Cancel"}));
        EXPECT_EQ(kit_.dialogLog().back().defaultButton, 0) << "RETURN saves";
        // The new description serves as the marker: it is found in the file only if the save ran.
        // In the "Don't Save" row the close is allowed although the marker is missing.
        EXPECT_EQ(doctest::readFile(file).find("changed") != std::string::npos, c.written) << c.button;
        // Saved or discarded, the document has nothing left to lose; cancelled, it keeps it.
        EXPECT_EQ(doc->modifiedFlags, c.mayClose ? 0u : kolv::kModifiedContent) << c.button;
        takeOut(doc);
    }
}

TEST_F(DocumentTest, SaveAnswerCloseOnlyOnceTheDocumentIsWritten) {
    kolv::Document* doc = kolv::newDocument();
    ASSERT_NE(doc, nullptr);
    doc->setModified(kolv::kModifiedContent);

    // "Save" for an untitled document asks where; cancelling that keeps the document open, and
    // the user is told why.
    kit_.dialogScript().push(kit::DialogAnswer::pressButton(0));
    kit_.dialogScript().push(kit::DialogAnswer::cancel());
    // The third answer dismisses the note that explains the refusal. The sequence is therefore
    // Save, cancel the file dialog, acknowledge the note.
    kit_.dialogScript().push(kit::DialogAnswer::pressButton(0));
    EXPECT_EQ(doc->queryClose(0), 0);
    EXPECT_EQ(doc->modifiedFlags, kolv::kModifiedContent);
    EXPECT_EQ(kit_.dialogLog().back().kind, kit::DialogKind::note);
    EXPECT_EQ(kit_.dialogLog().back().message, "The document 'Untitled' was not saved, so it stays open.");

    // The refused attempt left the document modified, so the second queryClose() asks again. This
    // time a file is chosen and the close is allowed.
    kit_.dialogScript().push(kit::DialogAnswer::pressButton(0));
    kit_.dialogScript().push(kit::DialogAnswer::chooseFile(kit::FileSpec::fromPath(path("kept.kolv"))));
    EXPECT_EQ(doc->queryClose(0), 1);
    EXPECT_TRUE(fs::exists(path("kept.kolv")));

    // Save as to a folder that is not there: named after the new file all the same.
    kit_.dialogScript().push(kit::DialogAnswer::chooseFile(kit::FileSpec::fromPath(path("nowhere/x.kolv"))));
    // The write fails and saveAs() reports 0, yet the document's name and window title have
    // already moved from kept.kolv to x.kolv.
    EXPECT_EQ(doc->saveAs(), 0);
    EXPECT_EQ(doc->firstName(), std::string("x.kolv"));
    EXPECT_EQ(doc->kitWindow()->title(), "x.kolv - Kolvane3");
}

TEST_F(DocumentTest, OnlyContentChangesOfAnUnlockedDocumentAreWorthTheQuestion) {
    const struct {
        std::uint32_t modified;
        const char* fixture;
        bool asks;
    } cases[] = {
        {kolv::kModifiedWindowSize | kolv::kModifiedItemLayout, "plain.kolv", false},
        {kolv::kModifiedContent | kolv::kModifiedWindowSize, "plain.kolv", true},
        {kolv::kModifiedContent, "locked.kolv", false},
    };
    for (const auto& c : cases) {
        kolv::KOLVDocument* doc = open(copyFixture(c.fixture));
        ASSERT_NE(doc, nullptr);
        doc->setModified(c.modified);
        // "Cancel" is queued in every row, though only the middle one should use it. A question
        // that should not have come would then turn the expected 1 into 0 as well as raise the
        // dialog count.
        kit_.dialogScript().push(kit::DialogAnswer::pressButton(2));
        const std::size_t asked = kit_.dialogLog().size();
        EXPECT_EQ(doc->queryClose(0), c.asks ? 0 : 1) << c.modified << c.fixture;
        EXPECT_EQ(kit_.dialogLog().size(), asked + (c.asks ? 1 : 0));
        // Drops the answer that rows without a question leave behind; otherwise it would be taken
        // by a dialog of a later row.
        kit_.dialogScript().clear();
        takeOut(doc);
    }
}

TEST_F(DocumentTest, QuitIsRefusedWhileAModifiedDocumentsUserCancels) {
    kolv::Document* first = kolv::newDocument();
    kolv::Document* second = kolv::newDocument();
    ASSERT_TRUE(first && second);
    second->setModified(kolv::kModifiedContent);

    kit_.dialogScript().push(kit::DialogAnswer::pressButton(2));
    app_->closeAllDocuments();
    EXPECT_EQ(app_->runState, kolv::kAppRunning);
    // Both documents are still there: the unmodified first one, which needs no question, is not
    // closed ahead of the second one's refusal.
    EXPECT_EQ(app_->countChildren(kolv::kTagDocument), 2);
    EXPECT_EQ(questions(), std::vector<std::string>{"Save the file 'Untitled' before quitting?"});

    // The close box asks the same, as closing; a refusal keeps document and window.
    kit_.dialogScript().push(kit::DialogAnswer::pressButton(2));
    closeBox(*second);
    EXPECT_EQ(app_->countChildren(kolv::kTagDocument), 2);
    ASSERT_NE(second->kitWindow(), nullptr);
    EXPECT_EQ(questions().back(), "Save the file 'Untitled' before closing?");

    // Discarding lets it go; the last document's close ends the program.
    kit_.dialogScript().push(kit::DialogAnswer::pressButton(1));
    closeBox(*second);
    EXPECT_EQ(app_->countChildren(kolv::kTagDocument), 1);
    EXPECT_EQ(app_->runState, kolv::kAppRunning);
    // No answer is queued because the first document was never modified. gApplication is null from
    // here on, which is why the checks through app_ all come earlier.
    closeBox(*first);
    EXPECT_EQ(kolv::gApplication, nullptr);
}

// Exit (Ctrl+Q) with two changed documents, the second answering "Cancel": the cancelled quit
// leaves the first as it was, still changed and asked again at its close, unless it was saved.
TEST_F(DocumentTest, ACancelledQuitKeepsTheChangesOfADocumentAlreadyAnswered) {
    const struct {
        const char* firstAnswer;
        int button;
        bool keepsChanges;
    } cases[] = {{"Don't Save", 1, true}, {"Save", 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firstAnswer);
        kolv::Document* first = kolv::newDocument();
        kolv::Document* second = kolv::newDocument();
        ASSERT_TRUE(first && second);
        first->setModified(kolv::kModifiedContent);
        // Two flags are set so that the later comparison also shows that the cancelled question
        // did not strip the window-size flag.
        second->setModified(kolv::kModifiedContent | kolv::kModifiedWindowSize);
        // The log of questions grows across both rounds, so each round counts from its own
        // starting point.
        const std::size_t before = questions().size();

        kit_.dialogScript().push(kit::DialogAnswer::pressButton(c.button));
        // The first document is untitled, so "Save" also brings up the file dialog. questions()
        // does not count that dialog: both rows expect before + 2.
        if (c.button == 0)
            kit_.dialogScript().push(kit::DialogAnswer::chooseFile(kit::FileSpec::fromPath(path("first.kolv"))));
        kit_.dialogScript().push(kit::DialogAnswer::pressButton(2));  // "Cancel"
        kit::Event exit;
        exit.type = kit::EventType::command;
        exit.tag = kolv::kCmdExit;
        kit_.sendEvent(*first->kitWindow(), exit);
        ASSERT_EQ(questions().size(), before + 2);
        EXPECT_EQ(app_->runState, kolv::kAppRunning);
        // Answering "Don't Save" to a lone queryClose() clears the flags at once, but here the
        // quit failed at the second document, so the first must still have its content flag.
        EXPECT_EQ(first->modifiedFlags, c.keepsChanges ? kolv::kModifiedContent : 0u);
        EXPECT_EQ(second->modifiedFlags, kolv::kModifiedContent | kolv::kModifiedWindowSize);

        const std::int32_t documents = app_->countChildren(kolv::kTagDocument);
        // With changes kept, this "Cancel" is used: the count reaches before + 3 and the document
        // stays. After a save nothing is asked, the count stays at before + 2 and the document
        // goes.
        kit_.dialogScript().push(kit::DialogAnswer::pressButton(2));
        closeBox(*first);
        EXPECT_EQ(questions().size(), before + (c.keepsChanges ? 3 : 2)) << "asked again only when changed";
        kit_.dialogScript().clear();
        ASSERT_EQ(app_->countChildren(kolv::kTagDocument), documents - (c.keepsChanges ? 0 : 1));
        // After the "Save" row the close box has already removed the first document, so only the
        // other row may take it out here.
        if (c.keepsChanges) takeOut(first);
        takeOut(second);
    }
}

// A close box while an automatic read pass collects its writes (a library call keeps the loop
// going) is refused, and says why; the busy section stays free.
TEST_F(DocumentTest, ACloseRefusedWhileTheAutomaticReadCollectsSaysWhy) {
    kolv::KOLVDocument* doc = open(copyFixture("plain.kolv"));
    ASSERT_NE(doc, nullptr);
    // The state is set by hand to stand for a read pass under way, and must be put back before the
    // close can succeed.
    doc->writeAllState = kolv::kWriteAllCollecting;
    kit_.dialogScript().push(kit::DialogAnswer::pressButton(0));
    EXPECT_EQ(doc->onClose(), 0);
    EXPECT_EQ(kit_.dialogLog().back().message, "The document 'plain.kolv' is busy reading, so it stays open.");
    // -1 is the count of a free busy section. It has to hold after the refusal as well as after
    // the granted close, so neither path may leave the section entered.
    EXPECT_EQ(doc->busyCount, -1);
    doc->writeAllState = kolv::kWriteAllNone;
    EXPECT_EQ(doc->onClose(), 1);
    EXPECT_EQ(doc->busyCount, -1);
}

TEST_F(DocumentTest, DocumentScriptEventsAndTheAutomaticReadSwitch) {
    std::vector<std::uint32_t> events;
    // Keeps a reference to the test's vector, so events is declared first and outlives the
    // recorder.
    struct Recorder : kolvtest::ScriptOverlay {
        explicit Recorder(std::vector<std::uint32_t>& events) : events(events) {}
        bool providesDocumentScripts() const override { return true; }
        void documentScriptEvent(kolv::BaseObj&, std::uint32_t event) override { events.push_back(event); }
        std::vector<std::uint32_t>& events;
    };
    std::optional<Recorder> recorder(std::in_place, events);
    kolv::Document* made = kolv::newDocument();
    auto* doc = dynamic_cast<kolv::KOLVDocument*>(made);
    ASSERT_NE(doc, nullptr);
    doc->setAutoRead(true, true);  // no script yet: no event
    // The user count rises even though no event was sent; it falls back to 0 when the close
    // switches automatic reading off.
    EXPECT_EQ(app_->autoReadUsers, 1u);
    doc->getOrCreateScript().text = "puts x";
    doc->setFileSpec(kit::FileSpec::fromPath(path("events.kolv")));
    ASSERT_EQ(doc->writeFile(nullptr), 0);
    EXPECT_EQ(doc->queryClose(0), 1);  // unmodified: no question, but the close event runs
    EXPECT_EQ(doc->autoRead, 0);
    EXPECT_EQ(app_->autoReadUsers, 0u);
    recorder.reset();
    // The order matters: writeFile() sends the save event, then queryClose() sends the close event
    // before it turns automatic reading off, which sends the third.
    EXPECT_EQ(events,
              (std::vector<std::uint32_t>{kolv::kScriptOnSave, kolv::kScriptOnClose, kolv::kScriptOnAutoReadChange}));
}

TEST_F(DocumentTest, NewDocumentJoinsTheApplicationUnmodifiedAndShown) {
    kolv::Document* doc = kolv::newDocument();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(app_->getNthChild(0, kolv::kTagDocument), doc);
    // A new document starts with no flags set, so closing it untouched raises no save question.
    EXPECT_EQ(doc->modifiedFlags, 0u);
    EXPECT_EQ(doc->untitled, 1);
    EXPECT_TRUE(doc->kitWindow()->isVisible());
    EXPECT_EQ(doc->kitWindow()->title(), "Untitled - Kolvane3");
    EXPECT_EQ(doc->fileSpec.type, "kolv");
}

TEST_F(DocumentTest, StartUpOpensTheNamedDocumentsOrAnUntitledOne) {
    const std::string existing = copyFixture("items.kolv");
    const struct {
        std::vector<std::string> args;
        const char* name;
        std::uint16_t untitled;
    } cases[] = {
        {{"Kolvane"}, "Untitled", 1},
        {{"Kolvane", path("missing.kolv")}, "Untitled", 1},
        {{"Kolvane", existing}, "items.kolv", 0},
    };
    // Removes the fixture's application so that each row can create its own; app_ must not be used
    // after this.
    delete kolv::gApplication;
    for (const auto& c : cases) {
        auto* app = new kolv::KOLVApp;
        std::vector<const char*> argv;
        // These pointers borrow the strings in c.args, which, like argv itself, live until run()
        // has returned.
        for (const auto& a : c.args) argv.push_back(a.c_str());
        app->setArguments(static_cast<int>(argv.size()), argv.data());
        // The starting values -1 and 9 match no row, so the checks fail if the posted function
        // never runs.
        std::int32_t documents = -1;
        std::string name;
        std::uint16_t untitled = 9;
        bool visible = false;
        std::uint32_t ticked = 0;
        // Posted before run(), which does not return until the close requested at the end. The
        // results are copied into locals here because the documents are gone by the time run()
        // returns.
        afterStartUp(kit_, [&] {
            // The tick timer runs on the first document's window.
            const std::uint32_t before = kolv::programState().milliseconds;
            // The counter advances by 10 on every tick, so 30 ms should bring three ticks and a
            // difference of 30.
            kit_.runFor(30);
            ticked = kolv::programState().milliseconds - before;
            documents = app->countChildren(kolv::kTagDocument);
            auto* doc = dynamic_cast<kolv::Document*>(app->getNthChild(0, kolv::kTagDocument));
            if (doc) {
                name = doc->firstName();
                untitled = doc->untitled;
                visible = doc->kitWindow() && doc->kitWindow()->isVisible();
            }
            kit_.requestClose();
        });
        app->run(0, nullptr, 1000, 1001);
        EXPECT_EQ(kolv::gApplication, nullptr);  // closing the documents ended the program
        // One document in each row: a missing file is replaced by an untitled document, and a file
        // that opens gets no untitled one beside it.
        EXPECT_EQ(documents, 1) << c.args.back();
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(untitled, c.untitled);
        EXPECT_TRUE(visible);
        EXPECT_EQ(ticked, 30u);
    }
}
