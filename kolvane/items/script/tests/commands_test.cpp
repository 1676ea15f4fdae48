// The Tcl commands on a tree of documents and objects: object references and the context stack,
// counting, removing, documents, the I2C log, the progress window and the dialogs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kolvane/framework/app/report_error.h"

#include "kolvane/bus/bus_state.h"
#include "kolvane/bus/log_window.h"
#include "kolvane/bus/progress_dialog.h"
#include "kolvane/framework/document/tests/document_fixture.h"
#include "kolvane/items/script/script_context.h"
#include "kolvane/items/script/script_startup.h"
#include "kolvane/items/script/tcl_binding.h"
#include "kolvane/items/script/tcl_commands.h"

namespace {

class TclEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_EQ(kolv::initTcl(), 0);
        kolv::registerBuiltinCommands();
        kolv::registerProgramCommands();
    }
    void TearDown() override { kolv::exitTcl(); }
};
const auto* const gTclEnvironment = ::testing::AddGlobalTestEnvironment(new TclEnvironment);

class CommandTest : public doctest::DocumentTest {
protected:
    CommandTest() {
        doc_ = kolv::newDocument();
        doc_->setName("amp");
        for (const char* name : {"Volume", "Bass"}) {
            auto* item = new kolv::BaseObj;
            item->tag = kolv::kTagWatch;
            item->setName(name);
            doc_->insertChild(item, kolv::kInsertLast, nullptr);
        }
    }
    ~CommandTest() override { kolv::restoreScriptContext(-1); }

    // The command's result; fails the test when the code is not the one expected.
    std::string run(const std::string& text, int expected = kolv::kTclOk) {
        EXPECT_EQ(kolv::gTcl.globalEval(kolv::gTclInterp, text.c_str()), expected) << text << ": " << kolv::tclResult();
        return kolv::tclResult();
    }

    kolv::ScopedScriptContext context_;
    kolv::ScopedBusState bus_;
    kolv::Document* doc_ = nullptr;
};

TEST_F(CommandTest, ReferencesAndTheContextStack) {
    EXPECT_EQ(run("existsObj watchItem Volume of document amp"), "TRUE");
    EXPECT_EQ(run("existsObj watchItem Treble of document amp"), "FALSE");
    EXPECT_EQ(run("existsObj", kolv::kTclError), "existObj command got a wrong number of arguments");
    EXPECT_EQ(run("tellObj watchItem Treble of document amp", kolv::kTclError),
              "tellObj command can't find object \"watchItem Treble of document amp \" ");

    run("tellObj document amp");
    EXPECT_EQ(kolv::gScriptContext, doc_);
    EXPECT_EQ(kolv::gScriptContextFlags, 0);
    EXPECT_EQ(run("countObjects"), "2");
    EXPECT_EQ(run("countObjects of type watchItem"), "2");
    EXPECT_EQ(run("countObjects of type gadget", kolv::kTclError),
              "'countObjects' doesn't know the object type gadget");
    EXPECT_EQ(run("countObjects by kind of", kolv::kTclError), "wrong syntax for 'countObjects'");
    run("tellObj watchItem Bass");
    EXPECT_NE(kolv::gScriptContext, doc_);
    run("endTellObj; endTellObj");
    EXPECT_EQ(kolv::gScriptContext, nullptr);
    EXPECT_EQ(run("endTellObj", kolv::kTclError), "endTellObj command found an empty context stack");
}

TEST_F(CommandTest, RemoveItemForgetsTheObject) {
    run("tellObj watchItem Volume of document amp");
    EXPECT_EQ(run("removeItem watchItem Volume of document amp"), "TRUE");
    EXPECT_EQ(kolv::gScriptContext, nullptr);
    kit_.processPendingEvents();
    EXPECT_EQ(doc_->countChildren(kolv::kTagWatch), 1);
    EXPECT_EQ(run("removeItem watchItem Volume of document amp", kolv::kTclError),
              "'removeItem' didn't find the object \"watchItem Volume of document amp\" ");
}

TEST_F(CommandTest, DocumentsAreSavedAndClosed) {
    EXPECT_EQ(run("saveDocument", kolv::kTclError), "No current script context in 'saveDocument' call");
    run("tellObj document amp");
    run("saveDocument as " + path("amp-copy.kolv"));
    EXPECT_TRUE(std::filesystem::exists(path("amp-copy.kolv")));
    EXPECT_EQ(doc_->fileSpec.name, "amp-copy.kolv");
    run("closeDocument withoutSaving");
    run("endTellObj");
    kit_.processPendingEvents();
    EXPECT_EQ(app_->countChildren(kolv::kTagDocument), 0);

    run("openDocument " + path("amp-copy.kolv"));
    EXPECT_EQ(app_->countChildren(kolv::kTagDocument), 1);
    EXPECT_EQ(run("openDocument", kolv::kTclError), "wrong number of arguments in 'openDocument' call");
}

TEST_F(CommandTest, LogMessagesGoToTheOpenLogOnly) {
    EXPECT_EQ(run("logMessage a b c d"), "") << "without a log the call does nothing";
    kolv::raiseLogWindow();
    ASSERT_NE(kolv::gLogWindow, nullptr);
    run("logMessage {a comment}");
    run("logMessage {the comment} {W 40 01}");
    run("logMessage {wini only} {R 40 01} y");
    run("logMessage {plain only} {R 40 02} n");
    EXPECT_EQ(run("logMessage a b c d", kolv::kTclError), "wrong number of arguments in 'logMessage' call");
    const std::string text = kolv::gLogWindow->contents();
    EXPECT_NE(text.find("W 40 01"), std::string::npos);
    EXPECT_NE(text.find("R 40 02"), std::string::npos);
    EXPECT_EQ(text.find("R 40 01"), std::string::npos) << "a wini line while the log shows transfers";
    run("clearLogWindow");
    EXPECT_EQ(kolv::gLogWindow->contents(), "");
    EXPECT_EQ(run("saveLogWindow", kolv::kTclError), "wrong number of arguments in 'saveLogWindow' call");
}

TEST_F(CommandTest, ProgressBarClampsAndAnswers) {
    EXPECT_EQ(run("progressBar 150"), "continue");
    ASSERT_TRUE(kolv::gProgressDialog);
    EXPECT_EQ(kolv::gProgressDialog->percent(), 100);
    EXPECT_EQ(run("progressBar {step one} lots"), "continue");
    EXPECT_EQ(kolv::gProgressDialog->percent(), 100) << "no number changes nothing";
    EXPECT_EQ(run("progressBar"), "continue");
}

TEST_F(CommandTest, DialogsAnswerInTheirVariables) {
    kit_.dialogScript().push(kit::DialogAnswer::enterText("42"));
    EXPECT_EQ(run("ask {How many?} with 7"), "42");
    EXPECT_EQ(run("set askResult"), "42");
    kit_.dialogScript().push(kit::DialogAnswer::cancel());
    EXPECT_EQ(run("ask {How many?}"), "cancel");
    kit_.dialogScript().push(kit::DialogAnswer::pressButton(1));
    EXPECT_EQ(run("answer {Go on?} with Yes or No"), "No");
    EXPECT_EQ(run("set it"), "No");
    kit_.dialogScript().push(kit::DialogAnswer::pressButton(0));
    EXPECT_EQ(run("answer {Saved.}"), "ok");
    kit_.dialogScript().push(kit::DialogAnswer::chooseFile(kit::FileSpec::fromPath("/data/amp.kolv")));
    EXPECT_EQ(run("answer file {Open which?} of type kolv"), "/data/amp.kolv");
    EXPECT_EQ(run("ask", kolv::kTclError), "wrong number of arguments");
}

TEST_F(CommandTest, DocumentScriptsRunOnTheirEvents) {
    auto& hooks = kolv::subsystemHooks();
    const auto savedRun = hooks.documentScriptEvent;
    const auto savedGone = hooks.documentGone;
    hooks.documentScriptEvent = [](kolv::BaseObj& d, std::uint32_t e) { kolv::runDocumentScript(d, e); };
    hooks.documentGone = [](kolv::BaseObj& d) { kolv::forgetDocumentScript(d); };
    {
        auto* doc = new kolv::KOLVDocument;
        doc->setName("scripted");
        doc->getOrCreateScript().text = "lappend ::events $event; static n 0; incr n; set ::runs $n";
        doc->getOrCreateScript().triggers = kolv::kScriptOnOpen | kolv::kScriptOnSave;
        ASSERT_EQ(app_->insertChild(doc, kolv::kInsertLast, nullptr), 0);
        doc->runScriptEvent(kolv::kScriptOnClose);  // not among its triggers
        doc->runScriptEvent(kolv::kScriptOnSave);
        EXPECT_EQ(run("set ::events"), "open save");
        EXPECT_EQ(run("set ::runs"), "2") << "the script object keeps its statics between events";
        run("tellObj document scripted");
        doc->detach();
        delete doc;
        EXPECT_EQ(kolv::gScriptContext, nullptr) << "a deleted document leaves the context";
    }
    hooks.documentScriptEvent = savedRun;
    hooks.documentGone = savedGone;
}

TEST_F(CommandTest, AProcReplacingAProgramCommandIsReported) {
    struct Boxes : kolv::MessageSink {
        void beep() override {}
        void postError(const std::string& text) override { texts.push_back(text); }
        std::vector<std::string> texts;
    } boxes;
    kolv::MessageSink* const previous = kolv::setMessageSink(&boxes);
    run("proc logMessage {args} {}");
    kolv::setMessageSink(previous);
    EXPECT_EQ(boxes.texts, (std::vector<std::string>{
                               "The built-in TCL function \"logMessage\" has been removed by declaring a PROC of the "
                               "same name."}));
    run("rename logMessage {}");
    kolv::registerProgramCommands();  // back for the other tests
}

}  // namespace
