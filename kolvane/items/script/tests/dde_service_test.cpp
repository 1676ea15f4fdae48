// Kolvane's DDE service end to end: the built Kolvane runs headless as a child process in a
// hermetic runtime folder, and other programs (this test and the dde_client program) send it Tcl
// text through the socket.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/dde/client.h"
#include "platform/win/process.h"
#include "testing/support/hermetic_env.h"
#include "testing/support/process_runner.h"

namespace {

using Status = dde::RequestResult::Status;

class RunningKolvane {
public:
    explicit RunningKolvane(kolvtest::HermeticEnvironment& env, std::vector<std::string> extraEnv = {},
                            std::vector<std::string> documents = {}) {
        win::SpawnOptions options;
        options.workingDir = env.root();
        options.extraEnv = {"KOLV_KIT_BACKEND=headless"};
        options.extraEnv.insert(options.extraEnv.end(), extraEnv.begin(), extraEnv.end());
        std::vector<std::string> argv = {kolvtest::binPath("Kolvane")};
        argv.insert(argv.end(), documents.begin(), documents.end());
        started_ = win::Process::start(argv, process_, options) == 0;
    }
    ~RunningKolvane() {
        if (process_.valid() && process_.isRunning()) {
            process_.terminate();
            process_.wait(10000);
        }
    }
    // The service's socket once Kolvane serves it; empty when it never does.
    std::string waitForService() {
        for (int i = 0; started_ && i < 600; ++i) {
            const auto servers = dde::findServers("Kolvane3");
            if (!servers.empty()) return servers.front();
            if (!process_.isRunning()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return {};
    }
    bool running() { return process_.isRunning(); }

private:
    win::Process process_;
    bool started_ = false;
};

TEST(KolvaneDdeService, OtherProgramsRunTclTextInKolvane) {
    kolvtest::HermeticEnvironment env;
    RunningKolvane kolvane(env);
    const std::string socket = kolvane.waitForService();
    ASSERT_FALSE(socket.empty()) << "Kolvane serves no DDE socket";

    int error = 0;
    auto conversation = dde::Conversation::open(socket, "Kolvane3", "Tcl", 5000, error);
    ASSERT_TRUE(conversation) << error;
    auto reply = conversation->request("set a 4~", 5000);
    EXPECT_EQ(reply.value, "OK.");
    reply = conversation->request("2; error \"a=$a\"", 5000);
    EXPECT_EQ(reply.value, "Error: a=42.");
    EXPECT_EQ(conversation->request("42", 5000).value, "Error: invalid command name \"42\".");
    EXPECT_EQ(conversation->request("set b 1", 5000).value, "Ok.");
    // dov switches Kolvane offline with its own mode.
    EXPECT_EQ(conversation->request("set offlineI2C true; error $offlineI2C", 5000).value, "Error: on.");
    EXPECT_EQ(conversation->request("set offlineI2C false; error \"$offlineI2C $kolvVersion\"", 5000).value,
              "Error: off 030202.");
    EXPECT_EQ(conversation->request("refused?", 5000).status, Status::Data);

    // A second program, sending in pieces of 200 characters as dov does.
    const std::string longText = "set c \"" + std::string(300, 'x') + "\"; error [string length $c]";
    const auto client = kolvtest::runProgram({kolvtest::binPath("dde_client"), "set d 1", longText});
    EXPECT_EQ(client.out, "Ok.\nOK.\nError: 300.\n") << client.err;
    EXPECT_EQ(client.exitCode, 0);

    // 200 characters are one piece; 201 are a piece with its "~" and a piece of one character.
    const std::string exactly200 = "set e " + std::string(194, 'y');
    const std::string exactly201 = "set f " + std::string(195, 'y');
    const auto pieces =
        kolvtest::runProgram({kolvtest::binPath("dde_client"), exactly200, exactly201, "error [string length $f]"});
    EXPECT_EQ(pieces.out, "Ok.\nOK.\nOk.\nError: 195.\n") << pieces.err;

    conversation->terminate(2000);
    EXPECT_TRUE(kolvane.running()) << "Kolvane carries on after its clients";
}

// dov and other programs work a document through its commands: items, init sets, menus, walks.
TEST(KolvaneDdeService, DocumentCommandsReachTheDocument) {
    kolvtest::HermeticEnvironment env;
    const std::string document = env.path("bench.kolv");
    std::ofstream(document)
        << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Kolvane viewAsList=\"true\">\n</Kolvane>\n";
    RunningKolvane kolvane(env, {}, {document});
    const std::string socket = kolvane.waitForService();
    ASSERT_FALSE(socket.empty()) << "Kolvane serves no DDE socket";
    int error = 0;
    auto conversation = dde::Conversation::open(socket, "Kolvane3", "Tcl", 5000, error);
    ASSERT_TRUE(conversation) << error;
    // Each text names its document: the object an earlier text left current is another one.
    auto ask = [&conversation](const std::string& text) {
        return conversation->request("tellObj document \"bench.kolv\"; " + text, 5000).value;
    };

    EXPECT_EQ(ask("addWatchItem probe; error [existsObj watchItem probe]"), "Error: TRUE.");
    EXPECT_EQ(ask("addInitSet Fast; duplicateInitSet Fast Slow; error ok"), "Error: ok.");
    const std::string refused = ask("changeInitSet Slow Fast");
    EXPECT_EQ(refused.rfind("Error: Can't change init set 'Slow' to 'Fast': ", 0), 0u) << refused;
    EXPECT_EQ(ask("applyInits Nowhere").rfind("Error: Can't apply inits 'Nowhere': ", 0), 0u);
    // A document that is not there is an error, beside the document or at a path of its own.
    EXPECT_EQ(ask("openDocument nowhere"),
              "Error: Can't load document '" + env.root() + "/' 'nowhere.kolv': No such file or directory.");
    EXPECT_EQ(conversation->request("openDocument {" + env.path("gone.kolv") + "}", 5000).value,
              "Error: Can't load document '" + env.root() + "/' 'gone.kolv': No such file or directory.");
    EXPECT_EQ(ask("set offlineI2C true; readAllWatchItems; writeAllWatchItems; applyInits Fast; error done"),
              "Error: done.");
    EXPECT_EQ(ask("setMenu \"Tools\" \"Read,-,Mode:{Fast,Slow}\"; error menu"), "Error: menu.");
    EXPECT_EQ(ask("set backgroundColor 0x102030; error $backgroundColor"), "Error: 0x102030.");
    EXPECT_EQ(conversation->request("error [existsObj watchItem probe of document \"bench.kolv\"]", 5000).value,
              "Error: TRUE.");
    EXPECT_TRUE(kolvane.running());
}

TEST(KolvaneDdeService, TheLinkDocumentOfDovOpensAndAnswersItsProbe) {
    // dov starts Kolvane with its link document, whose open script names it in FileTevoDOV.
    kolvtest::HermeticEnvironment env;
    RunningKolvane kolvane(env, {}, {kolvtest::binPath("kolv_tevo_dov.kolv")});
    ASSERT_FALSE(kolvane.waitForService().empty());
    const auto client = kolvtest::runProgram(
        {kolvtest::binPath("dde_client"), "tellObj document $FileTevoDOV", "existsObj document nothing.kolv"});
    EXPECT_EQ(client.out, "Ok.\nOk.\n") << client.err;
    const auto probe = kolvtest::runProgram(
        {kolvtest::binPath("dde_client"), "tellObj document $FileTevoDOV; error [existsObj document $FileTevoDOV]"});
    EXPECT_EQ(probe.out, "Error: TRUE.\n");
}

TEST(KolvaneDdeService, TheLinkDocumentOpensAModuleDocumentOnce) {
    // A second copy of a document would take over its items' symbols with the file's values.
    kolvtest::HermeticEnvironment env;
    RunningKolvane kolvane(env, {}, {kolvtest::binPath("kolv_tevo_dov.kolv")});
    ASSERT_FALSE(kolvane.waitForService().empty());
    const std::string path = env.path("tone_I1.kolv");
    std::ofstream(path) << "<?xml version=\"1.0\" ?>\n<Kolvane viewAsList=\"true\">\n"
                           "\t<watchItem active=\"true\" watchType=\"Comment\">\n\t\t<name>gain</name>\n"
                           "\t\t</watchItem>\n\t</Kolvane>\n";
    const std::string open = " tone_I1.kolv {" + path + "}";
    const auto client = kolvtest::runProgram({kolvtest::binPath("dde_client"), "OpenKolvDocumentHidden" + open,
                                              "OpenKolvDocumentHidden" + open, "OpenKolvDocument" + open,
                                              "error [countObjects of type document]"});
    EXPECT_EQ(client.out, "Ok.\nOk.\nOk.\nError: 2.\n") << client.err;
}

// A text over 16,382 characters is dropped whole: none of its pieces runs, not even those after the
// one that overflowed; the next text runs as usual.
TEST(KolvaneDdeService, AnOverLongTextRunsNoneOfItsPieces) {
    kolvtest::HermeticEnvironment env;
    RunningKolvane kolvane(env);
    ASSERT_FALSE(kolvane.waitForService().empty());
    const std::string out = env.path("out");
    const std::string tail = "\nset ::leaked yes; set f [open {" + out + "} w]; close $f";
    // The 82nd piece of 200 overflows; the tail follows it in a piece of its own.
    const std::string head = "set ::before yes ;# " + std::string(16400 - 20 - 1, 'x') + "\\";
    ASSERT_EQ(head.size(), 16400u);
    ASSERT_LE(tail.size(), 200u);
    const auto client = kolvtest::runProgram(
        {kolvtest::binPath("dde_client"), head + tail, "error [info exists ::before][info exists ::leaked]"});
    std::string expected;
    for (int i = 0; i < 81; ++i) expected += "OK.\n";
    const std::string dropped = "Error: text longer than 16382 characters dropped.\n";
    EXPECT_EQ(client.out, expected + dropped + dropped + "Error: 00.\n") << client.err;
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(KolvaneDdeService, ARuntimeFolderOthersMayEnterIsNamedAndKolvaneRunsOnWithoutIt) {
    kolvtest::HermeticEnvironment env;
    const std::string folder = env.path("run/kolvane");
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    kolvtest::RunOptions options;
    options.env = {"KOLV_KIT_BACKEND=headless", "KOLV_QUIT_AFTER_STARTUP=1"};
    const auto run = kolvtest::runProgram({kolvtest::binPath("Kolvane")}, options);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("Kolvane: no DDE service: " + folder +
                           ": Permission denied (the folder and its dde/ must be yours, mode 0700)\n"),
              std::string::npos)
        << run.err;
}

TEST(KolvaneDdeService, WithoutTclTheServiceAnswersWithAnError) {
    kolvtest::HermeticEnvironment env;
    RunningKolvane kolvane(env, {"KOLV_TCL_LIBRARY=/nonexistent/libtcl.so"});
    const std::string socket = kolvane.waitForService();
    ASSERT_FALSE(socket.empty());
    const auto client = kolvtest::runProgram({kolvtest::binPath("dde_client"), "set a 1"});
    EXPECT_EQ(client.out, "Error: no Tcl interpreter.\n");
}

}  // namespace
