// The Tcl commands on a tree of documents and objects: object references and the context stack,
// counting, removing, documents, the I2C log, the progress window and the dialogs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kolvane/framework/services/report_error.h"

#include "kolvane/bus/bus_state.h"
#include "kolvane/bus/interface.h"
#include "kolvane/bus/log_window.h"
#include "kolvane/bus/progress_dialog.h"
#include "kolvane/framework/document/tests/document_fixture.h"
#include "kolvane/framework/services/tests/hook_overlays.h"
#include "kolvane/items/script/dde_service.h"
#include "kolvane/items/script/message_hook.h"
#include "kolvane/items/script/script_context.h"
#include "kolvane/items/script/script_ops.h"
#include "kolvane/items/script/script_startup.h"
#include "kolvane/items/script/tcl_binding.h"
#include "kolvane/items/script/tcl_commands.h"
#include "kolvane/items/script/tcl_script_obj.h"
#include "kolvane/items/script/traced_vars.h"
#include "platform/kit/simulate.h"

namespace {

// Evaluates Tcl command text in one interpreter shared by the whole test program, then checks the
// result text, the result code and the objects, documents and windows the command touched. The
// interpreter is set up once before the tests and closed after them, so globals, procs and
// registered commands outlive a single test. The fixture gives each test a fresh document "amp"
// with two watch items, and its run() is the path from text to result. State is shared through the
// current script context, the bus state and the log window. The DocumentOpsTest tests swap in an
// access object that records calls.
class TclEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // A failed ASSERT returns from SetUp at once, so the registrations below are not tried
        // without an interpreter.
        ASSERT_EQ(kolv::initTcl(), 0);
        kolv::registerBuiltinCommands();
        kolv::registerProgramCommands();
        kolv::registerTraces();
    }
    void TearDown() override { kolv::exitTcl(); }
};
// Runs during static initialisation, so the environment is known before the tests start.
// GoogleTest takes ownership of the pointer; it must not be deleted here.
const auto* const gTclEnvironment = ::testing::AddGlobalTestEnvironment(new TclEnvironment);

class CommandTest : public doctest::DocumentTest {
protected:
    CommandTest() {
        // The tests count this document among the children of app_, so doc_ is only a borrowed
        // pointer. Don't use it after a test has closed the document.
        doc_ = kolv::newDocument();
        doc_->setName("amp");
        // The order matters: both are inserted last, so Volume is child 0 and Bass is child 1,
        // which the DDE test relies on. Another watch item here would also change the counts of 2
        // and 1 expected below.
        for (const char* name : {"Volume", "Bass"}) {
            auto* item = new kolv::BaseObj;
            item->tag = kolv::kTagWatch;
            item->setName(name);
            doc_->insertChild(item, kolv::kInsertLast, nullptr);
        }
    }
    // The value -1 is what scriptContextTop() gives for an empty stack, so this drops whatever a
    // test left open, for example a tellObj without its endTellObj. The body runs before the
    // members and the base class are destroyed, while the document tree is still there.
    ~CommandTest() override { kolv::restoreScriptContext(-1); }

    // The command's result; fails the test when the code is not the one expected.
    std::string run(const std::string& text, int expected = kolv::kTclOk) {
        // Evaluation is at global level, so a variable set by one call can be read by the next, as
        // the dialog test does with askResult. It is an EXPECT because a function that returns a
        // value can't use ASSERT; after a mismatch the result text is still returned and the test
        // goes on.
        EXPECT_EQ(kolv::gTcl.globalEval(kolv::gTclInterp, text.c_str()), expected) << text << ": " << kolv::tclResult();
        return kolv::tclResult();
    }

    kolv::ScopedScriptContext context_;
    kolv::ScopedBusState bus_;
    kolv::Document* doc_ = nullptr;
};

TEST_F(CommandTest, ReferencesAndTheContextStack) {
    // With nothing current, the reference has to name the whole path, from the object outwards to
    // its document.
    EXPECT_EQ(run("existsObj watchItem Volume of document amp"), "TRUE");
    EXPECT_EQ(run("existsObj watchItem Treble of document amp"), "FALSE");
    EXPECT_EQ(run("existsObj", kolv::kTclError), "existObj command got a wrong number of arguments");
    // The reference in this message is built from the words, each followed by a space, which
    // explains the space before the closing quote. The message of removeItem further down has none
    // there.
    EXPECT_EQ(run("tellObj watchItem Treble of document amp", kolv::kTclError),
              "tellObj command can't find object \"watchItem Treble of document amp \" ");

    run("tellObj document amp");
    EXPECT_EQ(kolv::gScriptContext, doc_);
    EXPECT_EQ(kolv::gScriptContextFlags, 0);
    // Without arguments the count is taken in the current context, here the document with its two
    // watch items.
    EXPECT_EQ(run("countObjects"), "2");
    EXPECT_EQ(run("countObjects of type watchItem"), "2");
    EXPECT_EQ(run("countObjects of type gadget", kolv::kTclError),
              "'countObjects' doesn't know the object type gadget");
    EXPECT_EQ(run("countObjects by kind of", kolv::kTclError), "wrong syntax for 'countObjects'");
    // The document is current, so its item is found without "of document amp". This is the second
    // level on the stack.
    run("tellObj watchItem Bass");
    EXPECT_NE(kolv::gScriptContext, doc_);
    // Two levels were pushed, the document and then Bass, so two pops empty the stack and the
    // third call below must fail.
    run("endTellObj; endTellObj");
    EXPECT_EQ(kolv::gScriptContext, nullptr);
    EXPECT_EQ(run("endTellObj", kolv::kTclError), "endTellObj command found an empty context stack");
}

TEST_F(CommandTest, RemoveItemForgetsTheObject) {
    // The object about to be removed is made current on purpose: the context must not keep a
    // pointer to it.
    run("tellObj watchItem Volume of document amp");
    EXPECT_EQ(run("removeItem watchItem Volume of document amp"), "TRUE");
    EXPECT_EQ(kolv::gScriptContext, nullptr);
    // The count is read after the pending events have run, so it holds even if part of the removal
    // is left to them.
    kit_.processPendingEvents();
    EXPECT_EQ(doc_->countChildren(kolv::kTagWatch), 1);
    // Removing what is no longer there is an error, unlike existsObj, which answers FALSE.
    EXPECT_EQ(run("removeItem watchItem Volume of document amp", kolv::kTclError),
              "'removeItem' didn't find the object \"watchItem Volume of document amp\" ");
}

TEST_F(CommandTest, DocumentsAreSavedAndClosed) {
    EXPECT_EQ(run("saveDocument", kolv::kTclError), "No current script context in 'saveDocument' call");
    run("tellObj document amp");
    // Saving under a new name also moves the document to that file: its file spec has the new name
    // afterwards.
    run("saveDocument as " + path("amp-copy.kolv"));
    EXPECT_TRUE(std::filesystem::exists(path("amp-copy.kolv")));
    EXPECT_EQ(doc_->fileSpec.name, "amp-copy.kolv");
    run("closeDocument withoutSaving");
    // The endTellObj must still succeed although its document has been closed: the level pushed by
    // tellObj stays until it is popped.
    run("endTellObj");
    kit_.processPendingEvents();
    // No document is left at this point, so the count of 1 after openDocument can only come from
    // the file just saved.
    EXPECT_EQ(app_->countChildren(kolv::kTagDocument), 0);

    run("openDocument " + path("amp-copy.kolv"));
    EXPECT_EQ(app_->countChildren(kolv::kTagDocument), 1);
    EXPECT_EQ(run("openDocument", kolv::kTclError), "wrong number of arguments in 'openDocument' call");
}

TEST_F(CommandTest, LongPathsAreUsedWholeAndOverLongOnesRefused) {
    // Folders of 100 characters: three make a path past 255 characters, five one past 511.
    const std::string folder(100, 'd');
    std::string longDir = path("");
    // Each round adds 101 characters, the slash and the folder. Three rounds give 303, and
    // "/amp-long.kolv" adds 14, so the path has at least 317 characters wherever the test
    // directory is.
    for (int i = 0; i < 3; ++i) longDir += "/" + folder;
    std::filesystem::create_directories(longDir);
    const std::string longPath = longDir + "/amp-long.kolv";
    ASSERT_GT(longPath.size(), 255u);
    // The upper limit does depend on the length of the test directory. If that is too long, the
    // test stops here rather than fail later with a misleading message.
    ASSERT_LE(longPath.size(), 511u);

    run("tellObj document amp");
    run("saveDocument as " + longPath);
    EXPECT_TRUE(std::filesystem::exists(longPath));
    EXPECT_EQ(doc_->fileSpec.name, "amp-long.kolv");
    // A copy, not a reference: the refused saves below are compared with it to show that they
    // leave the file spec untouched.
    const kit::FileSpec saved = doc_->fileSpec;

    std::string tooLongDir = longDir;
    // Five folders make 505 characters and "/amp.kolv" adds 9, so the path has at least 514
    // characters, past the limit of 511. These two extra folders are not created; the expected
    // message is still the one about the length, so the length is checked before the disk can
    // refuse.
    for (int i = 0; i < 2; ++i) tooLongDir += "/" + folder;
    // The names of 260 characters are one over the limit of 259. One comes with a directory and
    // one alone, so both a full path and a relative name have to pass the check.
    const struct {
        std::string path;
        const char* why;
    } refused[] = {
        {tooLongDir + "/amp.kolv", "the path is longer than 511 characters"},
        {path("") + "/" + std::string(260, 'n'), "the file name is longer than 259 characters"},
        {std::string(260, 'n'), "the file name is longer than 259 characters"},
    };
    for (const auto& c : refused) {
        // The message carries the name "amp-long.kolv" because the successful save above renamed
        // the document.
        EXPECT_EQ(run("saveDocument as " + c.path, kolv::kTclError),
                  "Can't save document 'amp-long.kolv' with new name: " + std::string(c.why));
        EXPECT_EQ(doc_->fileSpec.dir, saved.dir);
        EXPECT_EQ(doc_->fileSpec.name, saved.name);
        EXPECT_EQ(run("openDocument " + c.path, kolv::kTclError), std::string("Can't load document: ") + c.why);
    }
    run("endTellObj");
    // The same path once more with no document current, so the refusal doesn't depend on a
    // context.
    EXPECT_EQ(run("openDocument " + refused[0].path, kolv::kTclError),
              "Can't load document: the path is longer than 511 characters");
    EXPECT_EQ(app_->countChildren(kolv::kTagDocument), 1);
}

// A script that names a document gets it opened or an error that says why: nothing there, a
// folder, a pipe (opened without waiting for a writer); the relative name is the document's.
TEST_F(CommandTest, OpenDocumentOfWhatIsNoDocumentFailsWithTheReason) {
    // Names a folder like a document, so that the extension alone can't make it pass.
    std::filesystem::create_directory(path("folder.kolv"));
    ASSERT_EQ(::mkfifo(path("pipe.kolv").c_str(), 0600), 0);
    kit::FileSpec own = kit::FileSpec::fromPath(path("amp.kolv"));
    // Giving the document a file spec changes the name it is found by: the script below says
    // "document amp.kolv", no longer "amp". Its directory becomes the base for the relative names.
    doc_->setFileSpec(own);
    const struct {
        std::string words;
        std::string dir, name;
        const char* reason;
    } cases[] = {
        {"nowhere", own.dir + "/", "nowhere.kolv", "No such file or directory"},
        {"folder.kolv", own.dir + "/", "folder.kolv", "Is a directory"},
        {"pipe.kolv", own.dir + "/", "pipe.kolv", "The file to open is not a regular file"},
    };
    run("tellObj document amp.kolv");
    for (const auto& c : cases)
        EXPECT_EQ(run("openDocument " + c.words, kolv::kTclError),
                  "Can't load document '" + c.dir + "' '" + c.name + "': " + c.reason);
    run("endTellObj");
    const kit::FileSpec missing = kit::FileSpec::fromPath(path("gone.kolv"));
    // The braces keep the path one Tcl word whatever characters it has. With a full path the
    // message shows the directory as the file spec has it, without an added slash.
    EXPECT_EQ(run("openDocument {" + missing.path() + "}", kolv::kTclError),
              "Can't load document '" + missing.dir + "' 'gone.kolv': No such file or directory");
    // Still only "amp": none of the failed calls left a half-opened document behind.
    EXPECT_EQ(app_->countChildren(kolv::kTagDocument), 1);
}

TEST_F(CommandTest, ADdeTextLeavesItsObjectCurrentForTheNextText) {
    kolv::KolvaneDdeHandler handler;
    kolv::BaseObj* const volume = doc_->getNthChild(0, kolv::kTagWatch);
    kolv::BaseObj* const bass = doc_->getNthChild(1, kolv::kTagWatch);
    EXPECT_EQ(handler.request(1, "tellObj watchItem Volume of document amp"), "Ok.");
    EXPECT_EQ(kolv::gScriptContext, volume);
    // The object stays current although the stack is empty. The handler keeps it as the current
    // object only, so a tellObj without an endTellObj in a DDE text doesn't use up a level.
    EXPECT_EQ(kolv::scriptContextTop(), -1);
    // Another client's text starts from it: a sibling is found without its document.
    EXPECT_EQ(handler.request(2, "tellObj watchItem Bass"), "Ok.");
    EXPECT_EQ(kolv::gScriptContext, bass);
    // A closed block leaves nothing current.
    EXPECT_EQ(handler.request(1, "tellObj watchItem Volume of document amp; endTellObj"), "Ok.");
    EXPECT_EQ(kolv::gScriptContext, nullptr);
    // An object removed stops being current.
    EXPECT_EQ(handler.request(1, "tellObj watchItem Bass of document amp"), "Ok.");
    // The "set x 1" shows that the text goes on after its own current object has gone.
    EXPECT_EQ(handler.request(1, "removeItem watchItem Bass of document amp; set x 1"), "Ok.");
    EXPECT_EQ(kolv::gScriptContext, nullptr);

    // A text that arrives while a script runs gives the script its own object back.
    std::int32_t depth = 0;
    // Stands for a running script: one level with the document current. The depth it fills in is
    // what restoreScriptContext needs afterwards to go back to the state before the push.
    ASSERT_EQ(kolv::pushScriptContext(doc_, 1, nullptr, &depth), 0);
    EXPECT_EQ(handler.request(1, "tellObj watchItem Volume of document amp"), "Ok.");
    EXPECT_EQ(kolv::gScriptContext, doc_);
    // One level, at index 0, is the script's own. The tellObj of the DDE text has left neither a
    // level nor its object behind, unlike the requests above, which came while nothing was
    // running.
    EXPECT_EQ(kolv::scriptContextTop(), 0);
    kolv::restoreScriptContext(depth);
}

TEST_F(CommandTest, LogMessagesGoToTheOpenLogOnly) {
    // Four arguments are too many, yet the call succeeds, since the open log is looked for before
    // the arguments are counted. The same text is an error once the log is open.
    EXPECT_EQ(run("logMessage a b c d"), "") << "without a log the call does nothing";
    kolv::raiseLogWindow();
    ASSERT_NE(kolv::gLogWindow, nullptr);
    run("logMessage {a comment}");
    run("logMessage {the comment} {W 40 01}");
    // The last word decides the kind of line: "y" makes it a wini line, "n" a plain one. Different
    // bytes in the two calls let the search below tell them apart.
    run("logMessage {wini only} {R 40 01} y");
    run("logMessage {plain only} {R 40 02} n");
    EXPECT_EQ(run("logMessage a b c d", kolv::kTclError), "wrong number of arguments in 'logMessage' call");
    const std::string text = kolv::gLogWindow->contents();
    EXPECT_NE(text.find("W 40 01"), std::string::npos);
    EXPECT_NE(text.find("R 40 02"), std::string::npos);
    EXPECT_EQ(text.find("R 40 01"), std::string::npos) << "a wini line while the log shows transfers";
    run("clearLogWindow");
    // Clearing empties the text but leaves the window open, so gLogWindow can still be used here.
    EXPECT_EQ(kolv::gLogWindow->contents(), "");
    EXPECT_EQ(run("saveLogWindow", kolv::kTclError), "wrong number of arguments in 'saveLogWindow' call");
}

TEST_F(CommandTest, ProgressBarClampsAndAnswers) {
    // The first call also opens the dialog; 150 is cut to 100 percent.
    EXPECT_EQ(run("progressBar 150"), "continue");
    ASSERT_TRUE(kolv::busState().progressDialog);
    EXPECT_EQ(kolv::busState().progressDialog->percent(), 100);
    // Here the first word is text and "lots" stands where the number belongs. It can't be read as
    // one, so the percentage stays at 100 instead of falling to 0.
    EXPECT_EQ(run("progressBar {step one} lots"), "continue");
    EXPECT_EQ(kolv::busState().progressDialog->percent(), 100) << "no number changes nothing";
    EXPECT_EQ(run("progressBar"), "continue");
}

TEST_F(CommandTest, DialogsAnswerInTheirVariables) {
    // The answer has to be queued before the command runs, because run() returns only when the
    // dialog has been answered. Each dialog below uses up one queued answer.
    kit_.dialogScript().push(kit::DialogAnswer::enterText("42"));
    // The typed 42 wins over the 7 offered by "with".
    EXPECT_EQ(run("ask {How many?} with 7"), "42");
    EXPECT_EQ(run("set askResult"), "42");
    kit_.dialogScript().push(kit::DialogAnswer::cancel());
    // Cancelling is not a Tcl error: the command succeeds with the word "cancel" as its result.
    EXPECT_EQ(run("ask {How many?}"), "cancel");
    kit_.dialogScript().push(kit::DialogAnswer::pressButton(1));
    // Buttons count from 0 in the order of the words, so 1 is "No". The choice is also left in the
    // global variable "it".
    EXPECT_EQ(run("answer {Go on?} with Yes or No"), "No");
    EXPECT_EQ(run("set it"), "No");
    kit_.dialogScript().push(kit::DialogAnswer::pressButton(0));
    // Without a "with" part there is a single button, and its answer is "ok".
    EXPECT_EQ(run("answer {Saved.}"), "ok");
    kit_.dialogScript().push(kit::DialogAnswer::chooseFile(kit::FileSpec::fromPath("/data/amp.kolv")));
    EXPECT_EQ(run("answer file {Open which?} of type kolv"), "/data/amp.kolv");
    EXPECT_EQ(run("ask", kolv::kTclError), "wrong number of arguments");
}

TEST_F(CommandTest, DocumentScriptsRunOnTheirEvents) {
    // Passes the document's events on to the script code, and tells it when a document has gone so
    // that the script kept for it can be dropped.
    struct DocumentScripts : kolvtest::ScriptOverlay {
        bool providesDocumentScripts() const override { return true; }
        void documentScriptEvent(kolv::BaseObj& d, std::uint32_t e) override { kolv::runDocumentScript(d, e); }
        void documentGone(kolv::BaseObj& d) override { kolv::forgetDocumentScript(d); }
    } scripts;
    {
        auto* doc = new kolv::KOLVDocument;
        doc->setName("scripted");
        // "static n 0" sets n only the first time, so the second run counts it from 1 to 2. The
        // results go to global variables because the test reads them from outside the script.
        doc->getOrCreateScript().text = "lappend ::events $event; static n 0; incr n; set ::runs $n";
        // The triggers must be set before the insert below. Inserting the document raises the open
        // event, which is why "open" is in the list although the test never sends it.
        doc->getOrCreateScript().triggers = kolv::kScriptOnOpen | kolv::kScriptOnSave;
        ASSERT_EQ(app_->insertChild(doc, kolv::kInsertLast, nullptr), 0);
        doc->runScriptEvent(kolv::kScriptOnClose);  // not among its triggers
        doc->runScriptEvent(kolv::kScriptOnSave);
        EXPECT_EQ(run("set ::events"), "open save");
        EXPECT_EQ(run("set ::runs"), "2") << "the script object keeps its statics between events";
        run("tellObj document scripted");
        // Once detached, the document no longer belongs to the tree and the test deletes it. It is
        // still the script's current object then, and its deletion has to clear that.
        doc->detach();
        delete doc;
        EXPECT_EQ(kolv::gScriptContext, nullptr) << "a deleted document leaves the context";
    }
}

// Every row of the command table is a command of the interpreter, with a usage that begins with its
// name; a proc that replaces a program command is reported with that command's name.
TEST_F(CommandTest, EveryCommandOfTheTableIsRegisteredAndAProcReplacingOneIsReported) {
    // Collects the messages that would otherwise go to the normal sink, so their texts and order
    // can be compared.
    struct Boxes : kolv::MessageSink {
        void beep() override {}
        void postError(const std::string& text) override { texts.push_back(text); }
        std::vector<std::string> texts;
    } boxes;
    std::set<std::string> names;
    std::vector<std::string> expected;
    kolv::MessageSink* const previous = kolv::setMessageSink(&boxes);
    for (const kolv::TclCommand& row : kolv::tclCommands()) {
        EXPECT_TRUE(names.insert(row.name).second) << row.name << " twice";
        // "info commands" answers with the name itself if the command exists and with nothing if
        // it doesn't.
        EXPECT_EQ(run(std::string("info commands ") + row.name), row.name);
        // A match at position 0 means that the usage starts with the name.
        EXPECT_EQ(std::string(row.usage).rfind(row.name, 0), 0u) << row.usage;
        if (row.set != kolv::TclCommandSet::Program) continue;
        // Defining the proc deletes the command of that name, which causes the message. The rename
        // then deletes the proc as well, and that must not cause a second one: exactly one text
        // per program command is expected.
        run(std::string("proc ") + row.name + " {args} {}; rename " + row.name + " {}");
        expected.push_back(std::string("The built-in TCL function \"") + row.name +
                           "\" has been removed by declaring a PROC of the same name.");
    }
    // The sink is a local object, so the previous one must be back before this test ends.
    kolv::setMessageSink(previous);
    EXPECT_EQ(boxes.texts, expected);
    // Guards against an empty table, with which the loop above would pass without checking
    // anything.
    EXPECT_TRUE(names.count("logMessage") && names.count("tellObj"));
    // The loop has deleted every program command from the shared interpreter; without this call
    // the tests that run later would find none of them.
    kolv::registerProgramCommands();  // back for the other tests
}

TEST_F(CommandTest, AFullContextStackRefusesTellObj) {
    // Nesting the same document is allowed, and each tellObj takes a level. The 64 levels have the
    // indexes 0 to 63, so the stack is now full.
    run("for {set i 0} {$i < 64} {incr i} {tellObj document amp}");
    EXPECT_EQ(kolv::scriptContextTop(), 63);
    // Nothing pushed must fail: the matching endTellObj would pop the caller's entry.
    EXPECT_EQ(run("tellObj watchItem Volume of document amp", kolv::kTclError), "Script calls are to deeply nested");
    EXPECT_EQ(kolv::gScriptContext, doc_);
    // Exactly 64 pops empty the stack, and the next endTellObj fails. Had the refused tellObj left
    // a level behind, one would remain here.
    run("for {set i 0} {$i < 64} {incr i} {endTellObj}");
    EXPECT_EQ(kolv::gScriptContext, nullptr);
    EXPECT_EQ(run("endTellObj", kolv::kTclError), "endTellObj command found an empty context stack");
}

// The document's operations behind the commands, recorded; a set named "missing" does not exist.
class RecordingDocumentAccess : public kolv::ScriptDocumentAccess {
public:
    // Holds the caller's vector by reference, so that vector has to outlive this object. In the
    // initialisers the name in the brackets is the parameter, not the member.
    RecordingDocumentAccess(std::vector<std::string>& calls, std::function<void()> nestedWriteAll)
        : calls(calls), nestedWriteAll(std::move(nestedWriteAll)) {}

    void readAllWatchItems(kolv::BaseObj& d) override { calls.push_back(std::string("readAll ") + d.firstName()); }
    void deactivateAllWatchItems(kolv::BaseObj& d) override {
        calls.push_back(std::string("deactivateAll ") + d.firstName());
    }
    void syncPlots(kolv::BaseObj& d) override { calls.push_back(std::string("syncPlots ") + d.firstName()); }
    // Records first and then issues the command again from inside. If the nested command got
    // through, it would add another "writeAll" entry and call itself without end.
    void writeAllWatchItems(kolv::BaseObj& d) override {
        calls.push_back(std::string("writeAll ") + d.firstName());
        nestedWriteAll();
    }
    // Sets the global "event" as part of the send and leaves it changed, so that the test can see
    // the command put the caller's value back.
    void sendEventToAllItems(kolv::BaseObj&, const char* event) override {
        kolv::gTcl.setVar(kolv::gTclInterp, "event", event, kolv::kTclGlobalOnly);
        calls.push_back(std::string("send ") + event);
    }
    std::uint16_t addWatchItem(kolv::BaseObj&, const char* name) override {
        calls.push_back(std::string("add ") + (name ? name : "<none>"));
        // The code 101 is what the commands turn into the text "Out of memory".
        return name && std::string(name) == "missing" ? 101 : 0;
    }
    std::uint16_t applyInits(kolv::BaseObj&, const char* set) override { return one("apply", set); }
    std::uint16_t updateInits(kolv::BaseObj&, const char* set) override { return one("update", set); }
    std::uint16_t addInitSet(kolv::BaseObj&, const char* set) override { return one("addSet", set); }
    std::uint16_t removeInitSet(kolv::BaseObj&, const char* set) override { return one("removeSet", set); }
    std::uint16_t duplicateInitSet(kolv::BaseObj&, const char* from, const char* to) override {
        return two("duplicate", from, to);
    }
    std::uint16_t changeInitSet(kolv::BaseObj&, const char* from, const char* to) override {
        return two("change", from, to);
    }
    std::uint16_t setMenu(kolv::BaseObj& target, const char* title, const char* spec, std::string* reason) override {
        calls.push_back(std::string("setMenu ") + target.firstName() + " " + title + " " + spec);
        // Both "deep" and "missing" return 101, but only "deep" gives a reason. The command then
        // has to show the reason instead of the text for the code.
        if (std::string(title) == "deep") *reason = "too deep";
        return std::string(title) == "missing" || std::string(title) == "deep" ? 101 : 0;
    }
    std::uint16_t deleteMenu(kolv::BaseObj& target, const char* title) override {
        calls.push_back(std::string("deleteMenu ") + target.firstName() + " " + title);
        return std::string(title) == "missing" ? 101 : 0;
    }
    bool initMenuItemsEnabled(kolv::BaseObj&) override { return enabled; }
    void setInitMenuItemsEnabled(kolv::BaseObj&, bool on) override { enabled = on; }
    std::string getBackgroundColorText(kolv::BaseObj&) override { return color; }
    std::uint16_t setBackgroundColorText(kolv::BaseObj&, const char* text) override {
        color = text;
        return 0;
    }

    // Plain storage behind the getters and setters above, so a value set by a script can be read
    // back through the command and looked at by the test.
    bool enabled = false;
    std::string color = "0x00FFFFFF";

private:
    std::uint16_t one(const char* what, const char* set) {
        calls.push_back(std::string(what) + " " + set);
        // The code 1034 becomes "No such init set!" in the command's message. The call is recorded
        // before the name is judged, so failed calls are in the list too.
        return std::string(set) == "missing" ? 1034 : 0;
    }
    std::uint16_t two(const char* what, const char* from, const char* to) {
        calls.push_back(std::string(what) + " " + from + " " + to);
        // Only the source set is judged; the target name is recorded and otherwise ignored.
        return std::string(from) == "missing" ? 1034 : 0;
    }

    std::vector<std::string>& calls;
    std::function<void()> nestedWriteAll;
};

class DocumentOpsTest : public CommandTest {
protected:
    // Takes out whatever access was set and remembers it. A test therefore starts with none, and
    // has to call plugIn() if its commands are to reach the recorder.
    DocumentOpsTest() : saved_(kolv::setScriptDocumentAccess(nullptr)) {}
    // Runs before the members are destroyed, so the program no longer points at the recorder when
    // that goes away.
    ~DocumentOpsTest() override { kolv::setScriptDocumentAccess(saved_); }

    void plugIn() { kolv::setScriptDocumentAccess(&documents); }

    // Must be declared before the recorder, which keeps a reference to it: members are destroyed
    // in reverse order, so the vector outlives its user.
    std::vector<std::string> calls;
    // A nested writeAllWatchItems does nothing.
    RecordingDocumentAccess documents{calls, [this] { run("writeAllWatchItems"); }};

private:
    kolv::ScriptDocumentAccess* saved_;
};

TEST_F(DocumentOpsTest, WithoutAContextEachCommandSaysSo) {
    plugIn();
    // The exact texts matter here: addWatchItem names itself 'addItem', and the two value commands
    // have a message about the object instead of the context.
    const std::pair<const char*, const char*> cases[] = {
        {"writeAllWatchItems", "no current script context in 'writeAllWatchItems' call"},
        {"addWatchItem x", "no current script context in 'addItem' call"},
        {"setMenu t s", "no current script context in 'setMenu' call"},
        {"deleteMenu t", "no current script context in 'deleteMenu' call"},
        {"applyInits s", "no current script context in 'applyInits' call"},
        {"updateInits s", "no current script context in 'updateInits' call"},
        {"addInitSet s", "no current script context in 'addInitSet' call"},
        {"removeInitSet s", "no current script context in 'removeInitSet' call"},
        {"duplicateInitSet a b", "no current script context in 'duplicateInitSet' call"},
        {"changeInitSet a b", "no current script context in 'changeInitSet' call"},
        {"readAllWatchItems", "no current script context in 'readAllWatchItems' call"},
        {"deactivateAllWatchItems", "no current script context in 'deactivateAllWatchItems' call"},
        {"sendToAllItems e", "no current script context in 'sendToAllItems' call"},
        {"syncPlots", "no current script context in 'syncPlots' call"},
        {"readValue", "this object doesn't handle read events"},
        {"writeValue", "this object doesn't handle write events"},
    };
    for (const auto& [text, message] : cases) EXPECT_EQ(run(text, kolv::kTclError), message);
    // The recorder is plugged in, so an empty list shows that the context is checked before the
    // document is called.
    EXPECT_TRUE(calls.empty());
}

TEST_F(DocumentOpsTest, CommandsReachTheDocumentWithTheirTexts) {
    plugIn();
    // A watch item is current, not the document, yet the recorded calls below all name "amp": the
    // commands go up from the item to its document.
    run("tellObj watchItem Volume of document amp");
    struct Case {
        const char* text;
        int code;
        const char* result;
    };
    // Not every failure is a Tcl error. For addWatchItem, setMenu and deleteMenu a refused
    // operation still gives kTclOk with the message as result, while a failed init set command
    // gives kTclError.
    const Case cases[] = {
        {"readAllWatchItems", kolv::kTclOk, ""},
        {"deactivateAllWatchItems", kolv::kTclOk, ""},
        {"syncPlots", kolv::kTclOk, ""},
        {"writeAllWatchItems", kolv::kTclOk, ""},
        {"addWatchItem", kolv::kTclOk, ""},
        {"addWatchItem Treble", kolv::kTclOk, ""},
        {"addWatchItem missing", kolv::kTclOk, "Can't create watchItem: Out of memory"},
        {"applyInits Default", kolv::kTclOk, ""},
        {"applyInits missing", kolv::kTclError, "Can't apply inits 'missing': No such init set!"},
        {"applyInits", kolv::kTclError, "wrong number of arguments in 'applyInits' call"},
        {"updateInits missing", kolv::kTclError, "Can't update inits 'missing': No such init set!"},
        {"addInitSet missing", kolv::kTclError, "Can't add init set 'missing': No such init set!"},
        {"removeInitSet missing", kolv::kTclError, "Can't remove init set 'missing': No such init set!"},
        {"duplicateInitSet Default Night", kolv::kTclOk, ""},
        {"duplicateInitSet Default", kolv::kTclError, "wrong number of arguments in 'duplicateInitSet' call"},
        {"duplicateInitSet missing Night", kolv::kTclError,
         "Can't duplicate init set 'missing' to 'Night': No such init set!"},
        {"changeInitSet missing Day", kolv::kTclError, "Can't change init set 'missing' to 'Day': No such init set!"},
        {"setMenu Tools {Run:run}", kolv::kTclOk, ""},
        {"setMenu Tools", kolv::kTclError, "wrong number of arguments in 'setMenu' call"},
        {"setMenu missing x", kolv::kTclOk, "Can't set user menu: Out of memory"},
        {"setMenu deep x", kolv::kTclOk, "Can't set user menu: too deep"},
        {"deleteMenu", kolv::kTclError, "wrong number of arguments in 'deleteMenu' call"},
        {"deleteMenu missing", kolv::kTclOk, "Can't delete user menu: Out of memory"},
        {"sendToAllItems", kolv::kTclError, "event parameter missign in 'sendToAllItems' call"},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.text, c.code), c.result) << c.text;
    // Calls with the wrong number of arguments don't show up, as they are refused before the
    // document is reached. There is one "writeAll amp" although the recorder issued the command
    // again, and the braces around Run:run are gone because Tcl has already split the words.
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "readAll amp", "deactivateAll amp", "syncPlots amp", "writeAll amp", "add <none>",
                         "add Treble", "add missing", "apply Default", "apply missing", "update missing",
                         "addSet missing", "removeSet missing", "duplicate Default Night", "duplicate missing Night",
                         "change missing Day", "setMenu amp Tools Run:run", "setMenu amp missing x",
                         "setMenu amp deep x", "deleteMenu amp missing"}));

    calls.clear();
    // The recorder overwrites "event" with "refresh" during the send, so the "before" read
    // afterwards must have been put back by the command.
    run("set event before; sendToAllItems refresh");
    EXPECT_EQ(calls, (std::vector<std::string>{"send refresh"}));
    EXPECT_EQ(run("set event"), "before") << "the caller's event comes back";
}

TEST_F(DocumentOpsTest, DocumentVariablesReachTheDocumentOfTheContext) {
    plugIn();
    run("tellObj watchItem Bass of document amp");
    // Reading gives the normal form, not the text that was written: YES comes back as "true".
    EXPECT_EQ(run("set initMenuItemsEnabled YES; set initMenuItemsEnabled"), "true");
    EXPECT_TRUE(documents.enabled);
    EXPECT_EQ(run("set initMenuItemsEnabled on; set initMenuItemsEnabled"), "false") << "only true and yes";
    EXPECT_EQ(run("set backgroundColor 0x00102030; set backgroundColor"), "0x00102030");
    // The autoRead field belongs to KOLVDocument, so the base pointer has to be cast. This
    // variable acts on the document itself and doesn't go through the recorder.
    auto* document = dynamic_cast<kolv::KOLVDocument*>(doc_);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(run("set autoRead TRUE; set autoRead"), "on");
    EXPECT_EQ(document->autoRead, 1);
    // The accepted words differ between the variables: "yes" turns initMenuItemsEnabled on but
    // autoRead off, and "on" does the opposite.
    EXPECT_EQ(run("set autoRead yes; set autoRead"), "off") << "only on and true";
    EXPECT_EQ(document->autoRead, 0);
}

TEST_F(DocumentOpsTest, AnOperationThatDoesNotExistIsAnError) {
    // There is no plugIn() here, so the access is still the null set by the constructor. A valid
    // context alone must lead to an error and not to a call through the null pointer.
    run("tellObj document amp");
    EXPECT_EQ(run("readAllWatchItems", kolv::kTclError), "'readAllWatchItems' is not available");
    EXPECT_EQ(run("applyInits Default", kolv::kTclError), "'applyInits' is not available");
    EXPECT_EQ(run("syncPlots", kolv::kTclError), "no document found that could execute the 'syncPlots' call");
}

// The program's own variables, the name of any context and the globals start-up sets.
TEST_F(CommandTest, ProgramVariablesAndGlobals) {
    int toggles = 0;
    // The program's offline switch, counted; the log window's entries are the bus layer's own.
    struct CountedOffline : kolvtest::BusOverlay {
        // The counter is the test's own variable, held by reference, so it can be read while the
        // overlay is in place.
        explicit CountedOffline(int& toggles) : toggles(toggles) {}
        std::optional<bool> isOffline() override { return kolv::busState().offline != 0; }
        void setOffline(bool offline) override {
            kolv::busState().offline = offline ? 1 : 0;
            ++toggles;
        }
        int& toggles;
    } offline(toggles);

    // Both writes mean "on". The second finds the program already offline and must not switch
    // again, so the count is 1, not 2.
    run("set offlineI2C on; set offlineI2C TRUE");
    EXPECT_EQ(toggles, 1) << "on twice switches once";
    // The word "1" is not accepted as "on", so this switches back online, and the count goes to 2.
    EXPECT_EQ(run("set offlineI2C 1; set offlineI2C"), "off") << "only on and true mean offline";
    EXPECT_EQ(toggles, 2);
    // An unset would take the traces away for good: variable and trace come back.
    run("unset offlineI2C; set offlineI2C on");
    // The third switch proves that the trace survived the unset: a plain variable would have left
    // the count at 2.
    EXPECT_EQ(toggles, 3);
    EXPECT_EQ(kolv::busState().offline, 1);

    EXPECT_EQ(run("set logWindow on; set logWindow"), "on") << "without a context a plain variable";
    EXPECT_EQ(kolv::gLogWindow, nullptr);
    run("tellObj document amp");
    // With the document current, the same assignment that was a plain variable above now opens the
    // window.
    run("set logWindow on");
    EXPECT_NE(kolv::gLogWindow, nullptr);
    EXPECT_EQ(run("set logWindow off; set logWindow"), "off");
    EXPECT_EQ(kolv::gLogWindow, nullptr);
    // "hidden" keeps a log without showing it; "on" shows it, and "hidden" then changes nothing.
    EXPECT_EQ(run("set logWindow HIDDEN; set logWindow"), "on");
    ASSERT_NE(kolv::gLogWindow, nullptr);
    ASSERT_NE(kolv::gLogWindow->window(), nullptr);
    EXPECT_FALSE(kolv::gLogWindow->window()->isVisible());
    run("set logWindow on; set logWindow hidden");
    EXPECT_TRUE(kolv::gLogWindow->window()->isVisible());
    run("set logWindow off");
    EXPECT_EQ(kolv::gLogWindow, nullptr);

    EXPECT_EQ(run("set name"), "amp");
    // Reading "name" gives the current object's name, and writing it renames the object itself,
    // not just a Tcl variable.
    run("set name {amp 2}");
    EXPECT_EQ(doc_->firstName(), std::string("amp 2"));
    run("endTellObj");
    EXPECT_EQ(run("set value 7; set value"), "7") << "no context: plain Tcl";

    kolv::setGlobals("/opt/kolvane/");
    EXPECT_EQ(run("set kolvVersion"), "030202");
    EXPECT_EQ(run("set dalDir"), "/opt/kolvane/");
    // Reads one element from each of five arrays in a single command. An element that didn't exist
    // would make the whole command fail.
    EXPECT_EQ(run("list $dpyLabel(0) $initValue(Default) $initPriority(Default) $arrayValue(0) $dpyLabelValue(0)"),
              "0n 0 0 0 0");
    kolv::setGlobals("");
    EXPECT_EQ(run("info exists dalDir"), "0");
}

TEST_F(CommandTest, AReferenceKolvaneWritesFindsItsObjectAgain) {
    // Names that Tcl would substitute or end early: the reference escapes them.
    for (const char* name : {"say \"hi\"", "cost $5", "[incr ::bad]", "back\\slash", "a \\\"b\\\" $c [d]"}) {
        auto* item = new kolv::BaseObj;
        item->tag = kolv::kTagWatch;
        item->setName(name);
        // After a successful insert the item belongs to the document, so the test doesn't delete
        // it.
        ASSERT_EQ(doc_->insertChild(item, kolv::kInsertLast, nullptr), 0);
        std::string reference;
        item->getReference(reference);
        // The reference is added without quotes or braces of its own, so its escapes alone have to
        // bring the name through the Tcl parser. Unescaped, "$5" would be read as a variable and
        // "[incr ::bad]" would be run as a command.
        run("tellObj " + reference);
        EXPECT_EQ(kolv::gScriptContext, item) << reference;
        run("endTellObj");
    }
}

// A window object that notes the commands it gets.
class CommandWindow : public kolv::WindowObj {
public:
    // The tag is the only difference between the two windows in the test below, so any difference
    // in routing comes from it.
    explicit CommandWindow(kolv::ObjTag objectTag) { tag = objectTag; }
    // Only notes the number and passes nothing on, so the lists show exactly which window a
    // command ended at.
    void onCommand(std::int32_t command, bool, bool) override { commands.push_back(command); }
    std::vector<std::int32_t> commands;
};

TEST_F(CommandTest, TheMessageHookSendsFocusCommandsToTheDocumentAndMarksScripts) {
    const kit::Rect rect = kit::Rect::sized(kit::Left{10}, kit::Top{10}, kit::Width{200}, kit::Height{100});
    CommandWindow document(kolv::kTagDocument), other(kolv::kTagWatch);
    kolv::TclScriptObj script(nullptr);
    ASSERT_EQ(document.createWindow(rect), 0);
    ASSERT_EQ(other.createWindow(rect), 0);
    ASSERT_EQ(script.createWindow(rect), 0);
    kit_.setPreDispatchHook(kolv::kolvaneMessageHook);

    // The focus decides the way. Commands 32028 and 1019 are both sent to the other window, but
    // with the focus in the document only 32028 is moved there. Command 32027 is sent to the
    // document directly and arrives once.
    document.kitWindow()->setFocus();
    kit::simulate::command(*other.kitWindow(), 32028);
    kit::simulate::command(*other.kitWindow(), 1019);
    kit::simulate::command(*document.kitWindow(), 32027);
    EXPECT_EQ(document.commands, (std::vector<std::int32_t>{32028, 32027}));
    EXPECT_EQ(other.commands, (std::vector<std::int32_t>{1019})) << "other commands take their way";

    // A change typed into a script's window marks it edited.
    EXPECT_EQ(script.edited, 0);
    kit::simulate::key(*script.kitWindow(), 'x');
    EXPECT_EQ(script.edited, 1);
    // Cleared again so that the next mark can only come from the command, not from the key typed
    // before.
    script.edited = 0;
    // Now the script's window has the focus. Command 32029 goes to another window, still marks the
    // script edited, and still arrives where it was sent.
    script.kitWindow()->setFocus();
    kit::simulate::command(*other.kitWindow(), 32029);
    EXPECT_EQ(script.edited, 1);
    EXPECT_EQ(other.commands.back(), 32029) << "passed on";
    // Removes the hook before the windows of this test are destroyed at its end.
    kit_.setPreDispatchHook({});
}

}  // namespace
