// Scripting: the Tcl binding, the script context stack, script runs with their failure reports,
// trigger masks, events and static variables, and the DDE service's collection of pieces.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kolvane/framework/objtree/base_obj.h"
#include "kolvane/framework/services/report_error.h"
#include "kolvane/items/script/dde_service.h"
#include "kolvane/items/script/script_context.h"
#include "kolvane/items/script/tcl_binding.h"
#include "kolvane/items/script/tcl_commands.h"
#include "kolvane/items/script/tcl_script_obj.h"
#include "platform/win/clock.h"

namespace {

using kolv::KOLVScript;

// Runs script objects and the DDE handler directly, with no window or socket. A test sets a text,
// fires an event and reads the return value (1 for a run that succeeded, 0 otherwise), the
// script's state, the collected error boxes or a global Tcl variable. One interpreter serves the
// whole process, so globals outlive their test. The fixture adds a message sink and a virtual
// clock, which lets the pause after a failure be stepped through without waiting.
class RecordingSink : public kolv::MessageSink {
public:
    void beep() override {}
    void postError(const std::string& text) override { boxes.push_back(text); }
    std::vector<std::string> boxes;
};

std::string var(const char* name) {
    // The function pointer is tested before the call, since it is null while no Tcl library is
    // bound.
    const char* v =
        kolv::gTcl.getVar2 ? kolv::gTcl.getVar2(kolv::gTclInterp, name, nullptr, kolv::kTclGlobalOnly) : nullptr;
    return v ? v : "<unset>";
}

// A failed ASSERT leaves just this helper; the calling test goes on.
void eval(const char* text) { ASSERT_EQ(kolv::gTcl.globalEval(kolv::gTclInterp, text), kolv::kTclOk) << text; }

// Tcl is bound once per process, as the program binds it: its caches are only given back by the
// finalisation at the end.
class TclEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_EQ(kolv::initTcl(), 0);
        // The program commands are not registered here, and the first test relies on that when it
        // expects tellObj to fail.
        kolv::registerBuiltinCommands();
    }
    void TearDown() override { kolv::exitTcl(); }
};
const auto* const gTclEnvironment = ::testing::AddGlobalTestEnvironment(new TclEnvironment);

class ScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Installed before the assertion, because googletest calls TearDown even when SetUp fails,
        // and TearDown needs the previous sink.
        previousSink_ = kolv::setMessageSink(&sink);
        ASSERT_TRUE(kolv::tclReady());
    }
    void TearDown() override { kolv::setMessageSink(previousSink_); }

    RecordingSink sink;
    kolv::ScopedScriptContext context_;
    win::VirtualClock clock_{100000};
    // Declared after the clock, so it is destroyed first and the clock is never in use after its
    // end.
    win::ScopedClock useClock_{clock_};
    kolv::BaseObj owner;

private:
    kolv::MessageSink* previousSink_ = nullptr;
};

TEST_F(ScriptTest, TheInterpreterHasOnlyTclsOwnCommandsAndStatic) {
    eval("set a [expr {6 * 7}]");
    EXPECT_EQ(kolv::tclResult(), "42");
    EXPECT_EQ(kolv::gTcl.globalEval(kolv::gTclInterp, "tellObj document x"), kolv::kTclError);
    // The static command stores values in the running script, so it fails when called from outside
    // one.
    EXPECT_EQ(kolv::gTcl.globalEval(kolv::gTclInterp, "static x"), kolv::kTclError);
    EXPECT_EQ(kolv::tclResult(), "no active script found");
}

TEST_F(ScriptTest, ContextStackHoldsSixtyFourEntries) {
    kolv::BaseObj objects[2];
    std::int32_t depth = 0;
    // Even pushes take the first object with flags 1 or 4, odd ones the second with 2 or 8.
    for (int i = 0; i < kolv::kScriptContextDepth; ++i)
        ASSERT_EQ(kolv::pushScriptContext(&objects[i % 2], 1 << (i % 4), nullptr, &depth), 0) << i;
    // The depth handed back is the top before the push: the 64th entry has index 63, so the last
    // call reports 62.
    EXPECT_EQ(depth, 62);
    // A refused push leaves the current context as it was, which is the object of push 63.
    EXPECT_EQ(kolv::pushScriptContext(&owner, 1, nullptr, &depth), kolv::ERR_TCL_NESTED);
    EXPECT_EQ(kolv::gScriptContext, &objects[1]);
    EXPECT_TRUE(kolv::isOnScriptContextStack(&objects[0], 4));
    EXPECT_FALSE(kolv::isOnScriptContextStack(&owner, -1));

    // The object's entries are blanked but keep their places, so one pop is still needed to get
    // from index 63 to 62.
    kolv::forgetScriptContext(&objects[1]);
    EXPECT_EQ(kolv::gScriptContext, nullptr);
    EXPECT_FALSE(kolv::isOnScriptContextStack(&objects[1], -1));
    EXPECT_EQ(kolv::popScriptContext(), 1);
    EXPECT_EQ(kolv::gScriptContext, &objects[0]);

    kolv::restoreScriptContext(-1);
    EXPECT_EQ(kolv::gScriptContext, nullptr);
    EXPECT_EQ(kolv::gScriptContextFlags, -1);
    // Popping an empty stack is harmless and returns 0.
    EXPECT_EQ(kolv::popScriptContext(), 0);
    kolv::restoreScriptContext(63);  // outside -1..62: nothing changes
    EXPECT_EQ(kolv::scriptContextTop(), -1);
}

TEST_F(ScriptTest, TriggerMasks) {
    KOLVScript script(&owner);
    EXPECT_EQ(script.triggerMask, 15u);
    // Zero selects the default of 15. The other values get bit 1 added if it is missing: 16
    // becomes 17 and 66 becomes 67.
    struct Case {
        std::uint32_t set, expected;
    } cases[] = {{0, 15}, {16, 17}, {1, 1}, {2 | 64, 67}};
    for (const Case& c : cases) {
        script.setTriggerMask(c.set);
        EXPECT_EQ(script.triggerMask, c.expected) << c.set;
    }
    script.setTriggerMask(1);
    script.setScriptText("set ::ran $event");
    EXPECT_EQ(script.runEvent(kolv::kEventRead), 0) << "not in the mask";
    EXPECT_EQ(script.runNamedEvent("menuPick"), 1) << "named events ignore the mask";
    EXPECT_EQ(var("ran"), "menuPick");
    // A key press also runs despite the mask and leaves the character in a variable of its own.
    EXPECT_EQ(script.onKeyPressed('k'), 1);
    EXPECT_EQ(var("ran"), "keyPressed");
    EXPECT_EQ(var("thePressedKey"), "k");
}

TEST_F(ScriptTest, EventVariableIsSetForTheRunAndPutBack) {
    KOLVScript outer(&owner), inner(&owner);
    eval("set event before");
    inner.setScriptText("lappend ::seen $event");
    // The :: prefix makes these names global whatever scope the script runs in.
    outer.setScriptText("lappend ::seen $event; set ::innerResult [expr 1]");
    EXPECT_EQ(outer.runEvent(kolv::kEventWrite), 1);
    EXPECT_EQ(inner.runEvent(kolv::kEventPropChange), 1);
    EXPECT_EQ(var("seen"), "write propChange");
    EXPECT_EQ(var("event"), "before");
    EXPECT_EQ(kolv::gScriptContext, nullptr) << "the context is restored after each run";
}

TEST_F(ScriptTest, FailuresAreShownOnceThenPausedForFiveSeconds) {
    KOLVScript reads(&owner);
    reads.setScriptText("error {read failed}");
    EXPECT_EQ(reads.runEvent(kolv::kEventRead), 0);
    // The box wraps the message in "Error: " and a full stop, while lastError keeps the bare text.
    EXPECT_EQ(sink.boxes, (std::vector<std::string>{"Error: read failed."}));
    EXPECT_EQ(reads.lastError, "read failed");
    EXPECT_EQ(reads.runEvent(kolv::kEventRead), 0);
    clock_.advance(4000);
    EXPECT_EQ(reads.runEvent(kolv::kEventRead), 0);
    EXPECT_EQ(sink.boxes.size(), 1u) << "silent while paused";
    // Now 5500 ms after the failure but just 1500 after the last silent attempt, so the pause
    // counts from the failure and attempts do not extend it.
    clock_.advance(1500);
    EXPECT_EQ(reads.runEvent(kolv::kEventRead), 0) << "the event after the pause only resets";
    EXPECT_TRUE(reads.lastError.empty());
    EXPECT_EQ(reads.runEvent(kolv::kEventRead), 0);
    EXPECT_EQ(sink.boxes.size(), 2u) << "and the next run reports again";

    reads.setScriptText("set ::ok 1");  // a new text may run at once
    EXPECT_EQ(reads.runEvent(kolv::kEventRead), 1);
}

TEST_F(ScriptTest, UserRunsShowEveryFailure) {
    KOLVScript script(&owner);
    // The open brace is never closed, so Tcl rejects the text itself.
    script.setScriptText("if {");
    script.state = kolv::kScriptRunnable;
    EXPECT_EQ(script.runEvent(kolv::kEventUserRun), 0);
    // Put back by hand, since the failed run has changed the state. The clock stands still, yet
    // the second failure is shown too.
    script.state = kolv::kScriptRunnable;
    EXPECT_EQ(script.runEvent(kolv::kEventUserRun), 0);
    EXPECT_EQ(sink.boxes.size(), 2u);
}

TEST_F(ScriptTest, StaticVariablesBelongToTheirScript) {
    KOLVScript counter(&owner), other(&owner);
    // The 0 is used on the first run alone; later runs start from the value kept at the end of the
    // previous one.
    counter.setScriptText("static n 0; incr n; set ::last $n");
    for (const char* expected : {"1", "2", "3"}) {
        EXPECT_EQ(counter.runEvent(kolv::kEventWrite), 1);
        EXPECT_EQ(var("last"), expected);
    }
    // This script does not declare n static, so its 99 must not reach the counter, which goes on
    // from 3 to 4.
    other.setScriptText("set n 99");
    EXPECT_EQ(other.runEvent(kolv::kEventWrite), 1);
    EXPECT_EQ(counter.runEvent(kolv::kEventWrite), 1);
    EXPECT_EQ(var("last"), "4");
    ASSERT_NE(counter.staticValue("n"), nullptr);
    EXPECT_EQ(*counter.staticValue("n"), "4");
}

TEST_F(ScriptTest, BlankTextsLeaveNoScript) {
    KOLVScript script(&owner);
    script.setScriptText(" \n\t ");
    EXPECT_FALSE(script.hasScript());
    EXPECT_EQ(script.getScriptLength(), 0u);
    EXPECT_EQ(script.runEvent(kolv::kEventUserRun), 0);
    script.setScriptText("set x 1");
    // The seven characters are counted as given: setScriptText adds no newline.
    EXPECT_EQ(script.getScriptLength(), 7u);
}

TEST_F(ScriptTest, DeepRunsStopAtTheStackLimit) {
    // A script that runs itself again through the item's write finds the stack full at 64.
    KOLVScript script(&owner);
    script.setScriptText("incr ::depth");
    std::int32_t depth = 0;
    // Fills the stack directly, in place of 64 runs nested in one another.
    for (int i = 0; i < kolv::kScriptContextDepth; ++i)
        ASSERT_EQ(kolv::pushScriptContext(&owner, 0, nullptr, &depth), 0);
    EXPECT_EQ(script.runEvent(kolv::kEventWrite), 0);
    EXPECT_EQ(script.state, kolv::kScriptFailed);
    EXPECT_TRUE(sink.boxes.empty()) << "no message for a full stack";
    // The entries point to the fixture's owner, which is about to be destroyed, so the stack is
    // emptied first.
    kolv::restoreScriptContext(-1);
}

TEST_F(ScriptTest, DdePiecesAreCollectedPerConversation) {
    kolv::KolvaneDdeHandler handler;
    // A closing "~" says that more follows: the piece is stored without it and answered "OK.". A
    // piece without one completes the text, which then runs and is answered "Ok." or with its
    // error.
    EXPECT_EQ(handler.request(1, "set a 4~"), "OK.");
    EXPECT_EQ(handler.request(1, "2; error \"a=$a\""), "Error: a=42.");
    // Two conversations never glue their texts.
    EXPECT_EQ(handler.request(1, "set b 1~"), "OK.");
    // Conversation 2 completes its text while "set b 1" is still waiting in conversation 1, which
    // later becomes "set b 10".
    EXPECT_EQ(handler.request(2, "set c 2"), "Ok.");
    EXPECT_EQ(handler.request(1, "0"), "Ok.");
    EXPECT_EQ(var("b"), "10");
    // A conversation that ends drops its unfinished text.
    EXPECT_EQ(handler.request(3, "set d 1~"), "OK.");
    handler.connectionClosed(3);
    // With the stored part gone, "2" is a text of its own and fails as an unknown command.
    EXPECT_EQ(handler.request(3, "2"), "Error: invalid command name \"2\".");
    // Texts of 200 and 201 characters in pieces of 200, as dov sends them.
    const std::string word(190, 'x');
    // 6 + 190 + 4 characters make 200, one piece without a "~". The next text has one more, so its
    // last character travels alone.
    EXPECT_EQ(handler.request(4, "set e " + word + "zzzz"), "Ok.");
    EXPECT_EQ(handler.request(4, "set f " + word + "yyyy~"), "OK.");
    EXPECT_EQ(handler.request(4, "w"), "Ok.");
    EXPECT_EQ(var("f"), word + "yyyyw");
}

TEST_F(ScriptTest, DdeTextsTooLongAreDroppedWhole) {
    kolv::KolvaneDdeHandler handler;
    const std::string piece(199, ' ');
    std::optional<std::string> reply;
    int pieces = 0;
    while ((reply = handler.request(1, piece + "~")) == "OK.") ++pieces;
    // The "~" does not count towards the limit. With 16382 characters, 82 pieces make 16318 and
    // fit; the next would make 16517.
    EXPECT_EQ(pieces, static_cast<int>(kolv::kDdeTextLimit / 199));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->rfind("Error: ", 0), 0u);
    EXPECT_EQ(handler.request(1, "set after 1~"), reply) << "the rest of the dropped text goes too";
    EXPECT_EQ(handler.request(1, "set after 1"), reply) << "up to its last piece";
    EXPECT_EQ(handler.request(1, "set after 1"), "Ok.") << "the next text starts afresh";
    // An empty text is no error.
    EXPECT_EQ(kolv::runDdeRequest(""), "Ok.");
}

TEST(ScriptWithoutTcl, DdeRepliesAnErrorAndScriptsDoNotRun) {
    kolv::ScopedScriptContext context;
    // Hides the interpreter until the end of the scope. This test does without the fixture, whose
    // SetUp insists that Tcl is ready.
    kolv::ScopedNoTclInterp noInterpreter;  // as when the library could not be loaded
    kolv::BaseObj owner;
    KOLVScript script(&owner);
    script.setScriptText("set x 1");
    EXPECT_EQ(script.runEvent(kolv::kEventUserRun), 0);
    EXPECT_EQ(kolv::runDdeRequest("set x 1"), "Error: no Tcl interpreter.");
}

}  // namespace
