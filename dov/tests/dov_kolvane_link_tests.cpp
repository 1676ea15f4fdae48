// dov's Kolvane link against the fake Kolvane DDE service: the texts of every operation, chunking,
// the ring, replies read back, time-outs, and finding, starting and ending Kolvane.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "dov/kolvane/kolvane_link.h"
#include "dov/tests/dov_test_support.h"
#include "dov/ui/dov_app.h"
#include "dov/ui/dov_view.h"
#include "dov/ui/eq_designer_wnd.h"
#include "dov/ui/resources.h"
#include "platform/mfc/termination.h"
#include "testing/fake_kolvane_dde/fake_kolvane_service.h"
#include "testing/support/process_runner.h"
#include "wini/wini.h"

using namespace dov;

namespace {

using dovtest::DovTest;
using fakekolv::Answer;
using fakekolv::FakeKolvaneService;
using fakekolv::Rule;

// Waits for a condition the other thread brings about, with a generous bound.
template <typename F>
bool eventually(F done, int seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class KolvaneLinkTest : public DovTest {
protected:
    void SetUp() override {
        DovTest::SetUp();
        std::filesystem::create_directories(env.path("nokolvane"));
        env.set("KOLVDIRDOV", env.path("nokolvane"));
        gAppInfo.programFolder = env.root();
    }
    void TearDown() override {
        link.reset();
        fake.stop();
        DovTest::TearDown();
    }
    void connect() {
        ASSERT_EQ(fake.start(), 0);
        link = std::make_unique<CKolvaneLink>();
        ASSERT_TRUE(eventually([&] { return link->LinkState() != CKolvaneLink::kStarting; }));
        ASSERT_EQ(link->LinkState(), CKolvaneLink::kUp);
        // Before anything else, Kolvane is told to keep its log.
        ASSERT_EQ(fake.commands(), std::vector<std::string>{"keepLogWindow"});
    }
    // The texts sent after the connection.
    std::vector<std::string> sent() const {
        std::vector<std::string> all = fake.commands();
        all.erase(all.begin());
        return all;
    }

    FakeKolvaneService fake;
    std::unique_ptr<CKolvaneLink> link;
};

TEST(KolvaneLinkText, QuotingAndFileNames) {
    EXPECT_EQ(QuoteTclValue("a\\b\"c$d[e]f~g"), "a\\\\b\\\"c\\$d\\[e]f\\x7eg");
    struct Case {
        const char* path;
        const char* name;
    } cases[] = {{"amp.kolv", "amp.kolv"},           {"/amp.kolv", "/amp.kolv"},
                 {"\\amp.kolv", "\\amp.kolv"},       {"/home/u/docs/amp.kolv", "amp.kolv"},
                 {"C:\\docs\\amp.kolv", "amp.kolv"}, {"docs/", ""}};
    for (const Case& c : cases) EXPECT_EQ(DocumentFileName(c.path), c.name) << c.path;
}

TEST(KolvaneLinkText, WatchItemAndDocumentReplies) {
    struct Case {
        const char* reply;
        std::optional<int32_t> value;
    } cases[] = {{"Error: \"-12\".", -12},
                 {"Error: \"+7\".", 7},
                 {"Error: \"2147483647\".", 2147483647},
                 {"Error: \"-2147483648\".", INT32_MIN},
                 {"Error: \"2147483648\".", std::nullopt},
                 {"Error: \"99999999999999999999\".", std::nullopt},
                 {"Error: \"12abc\".", 12},
                 {"Ok.", std::nullopt},
                 {"", std::nullopt},
                 {"\"5\"", std::nullopt},
                 {"Error: \"abc\".", std::nullopt},
                 {"Error: \"-\".", std::nullopt},
                 {"Error: \"", std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(ParseWatchItemReply(c.reply), c.value) << c.reply;

    EXPECT_FALSE(DocumentExistsFromReply("Ok.", false));
    EXPECT_TRUE(DocumentExistsFromReply("Error: Object \"dummy_Object_no_exist\" not found.", false));
    EXPECT_TRUE(DocumentExistsFromReply("", false));
    EXPECT_TRUE(DocumentExistsFromReply("Ok.", true));
}

// Chunks of 200 characters, "~" after each but the last, joined back whole by the service.
TEST_F(KolvaneLinkTest, ChunkingTable) {
    connect();
    struct Case {
        size_t length;
        std::vector<size_t> chunks;  // sizes as sent, "~" included
    } cases[] = {{0, {}}, {1, {1}}, {200, {200}}, {201, {201, 1}}, {401, {201, 201, 1}}};
    for (const Case& c : cases) {
        const size_t before = fake.requests().size();
        const std::string text(c.length, 'x');
        link->QueueCommand(text, 1000);
        EXPECT_EQ(link->WaitIdle(), 0);
        const std::vector<std::string> requests = fake.requests();
        ASSERT_EQ(requests.size() - before, c.chunks.size()) << c.length;
        for (size_t i = 0; i < c.chunks.size(); ++i) {
            EXPECT_EQ(requests[before + i].size(), c.chunks[i]);
            EXPECT_EQ(requests[before + i].back() == '~', i + 1 < c.chunks.size());
        }
        if (c.length) {
            EXPECT_EQ(fake.texts().back(), text);
        }
    }
    // A "~" of a value in an early chunk would be taken for the join mark; it travels as "\x7e".
    const std::string path = "/home/u/" + std::string(150, 'd') + "/LONGNA~1/" + std::string(100, 'e') + ".wini";
    link->LoadSettings(path);
    const std::string expected = "loadSettingsDov \"" + QuoteTclValue(path) + "\"";
    EXPECT_GT(expected.size(), 200u);
    EXPECT_EQ(fake.texts().back(), expected);
    EXPECT_EQ(expected.find('~'), std::string::npos);
}

// The link document answers a load or export whose writes failed with an error: dov reports it
// (an error of its log, shown in a box) and never takes it as done.
TEST_F(KolvaneLinkTest, AFailedLoadOrExportIsReported) {
    connect();
    fake.addRule({"loadSettingsDov \"/tmp/a.wini\"",
                  Answer::text("Error: Can't execute writeValue. TEVO.dal: I2C transfer failed (100) in import")});
    fake.addRule({"saveSettingsDov", Answer::text("Error: Can't execute writeValue. DAL Error")});
    testing::internal::CaptureStderr();
    link->LoadSettings("/tmp/a.wini");
    const std::string file = "/tmp/s.wini";
    link->SaveSettings(&file, "all_internal", nullptr);
    link->LoadSettings("/tmp/b.wini");  // answered "Ok."
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Kolvane could not load the settings </tmp/a.wini>: Can't execute writeValue. TEVO.dal: I2C "
                       "transfer failed (100) in import"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("Kolvane could not export the settings </tmp/s.wini>: Can't execute writeValue. DAL Error"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("/tmp/b.wini"), std::string::npos) << err;
}

// Every operation's text, byte for byte, with values that need quoting.
TEST_F(KolvaneLinkTest, EveryOperationsText) {
    connect();
    const std::string odd = "a\"b$c[d\\e~f";
    const std::string file = "/tmp/s.wini";
    const std::string scope = "amp eq";
    const std::string doc = "amp.kolv";
    const std::string parent = "bank";
    const std::string cwd = std::filesystem::current_path().string();
    bool ok = false;
    link->DocumentExists(odd);
    link->OpenDocument("/home/u/amp.kolv", false);
    link->OpenDocument("amp.kolv", true);
    link->OpenDocument("C:\\docs\\amp.kolv", false);
    link->CloseDocument(doc);
    link->SaveSettings(nullptr, "reset", nullptr);
    link->SaveSettings(&file, "connections settings", &scope);
    link->LoadSettings(file);
    link->ShowLogWindow(false);
    link->ShowLogWindow(true);
    link->LogMessage("<0x80 0x01>", odd, false);
    gAppInfo.gCompiling = true;
    link->LogMessage("not sent", "while compiling", false);
    gAppInfo.gCompiling = false;
    link->SetOffline(true);
    link->SetOffline(false);
    link->WriteWatchItem(-5, "gain", &doc, &parent, true);
    link->WriteWatchItem(7, "gain", nullptr, nullptr, false);
    link->ReadWatchItem("gain", &doc, ok);
    link->ReadWatchItem("gain", nullptr, ok);
    link->ReadAllWatchItems(doc, true);
    link->ReadAllWatchItems(doc, false);
    link->ReadDocument(doc);
    link->AddSymbolFileItem("/sym/a$b.kolv");
    EXPECT_EQ(link->WaitIdle(), 0);

    const std::vector<std::string> expected = {
        "if {[existsObj document \"a\\\"b\\$c\\[d\\\\e\\x7ef\"] } {\n\ttellObj \"dummy_Object_no_exist\" \n}" +
            std::string(34, ' ') + "\n",
        "OpenKolvDocument \"amp.kolv\" \"/home/u/amp.kolv\"",
        // Relative paths go from dov's current folder: Kolvane would take them from its own.
        "OpenKolvDocumentHidden \"amp.kolv\" \"" + QuoteTclValue(cwd + "/amp.kolv") + "\"",
        "OpenKolvDocument \"amp.kolv\" \"" + QuoteTclValue(cwd) + "/C:\\\\docs\\\\amp.kolv\"",
        "tellObj document \"amp.kolv\" \n closeDocument \n endTellObj \n",
        "saveSettingsDov \"kolv_tevo_dov.kolv\" \" \" \"reset\" \" \"",
        "saveSettingsDov \"kolv_tevo_dov.kolv\" \"/tmp/s.wini\" \"connections settings\" \"amp eq\"",
        "loadSettingsDov \"/tmp/s.wini\"",
        "showLogWindow",
        "hideLogWindow",
        "logMessage \"a\\\"b\\$c\\[d\\\\e\\x7ef\" \"<0x80 0x01>\" \"n\"",
        "set offlineI2C true",
        "set offlineI2C false",
        "tellObj watchItem \"gain\" of watchItem \"bank\" of document \"amp.kolv\"\n set extra2Field 0x10\n set value "
        "-5 "
        "\n writeValue\n set extra2Field 0x0\n endTellObj \n",
        "tellObj watchItem \"gain\" \n set value 7 \n writeValue\n endTellObj \n",
        "tellObj watchItem \"gain\" of document \"amp.kolv\" \n readValue \n error \"\\\"$value\\\"\"\n endTellObj \n",
        "tellObj watchItem \"gain\" \n readValue \n error \"\\\"$value\\\"\"\n endTellObj \n",
        "\t\ttellObj watchItem \"script_dummy\" of document \"amp.kolv\" \n\t\t\t\tset offlineI2C true \n\t\t\t\t"
        "readAllWatchItems \n\t\t\t\tset offlineI2C true \n\t\tendTellObj\n",
        "\t\ttellObj watchItem \"script_dummy\" of document \"amp.kolv\" \n\t\t\t\tset offlineI2C true \n\t\t\t\t"
        "readAllWatchItems \n\t\t\t\tset offlineI2C false \n\t\tendTellObj\n",
        "tellObj document \"amp.kolv\" \n readAllWatchItems \n endTellObj \n",
        "\t\ttellObj watchItem \"script_dummy\" of document \"kolv_tevo_dov.kolv\" \n\t\t\t\tset watchType "
        "\"Comment\" \n\t\t\t\tset name \"/sym/a\\$b.kolv\" \n\t\t\t\tset watchType \"TEVO_Symbol_File\" "
        "\n\t\t\t\tset watchType \"Comment\" \n\t\t\t\tset name \"script_dummy\" \n\t\tendTellObj\n",
    };
    EXPECT_EQ(sent(), expected);
}

// Every file dov names to Kolvane reaches it as an absolute path: a settings file, an export's
// file, a document and a symbol folder given relative to dov's current folder.
TEST_F(KolvaneLinkTest, RelativePathsReachKolvaneFromDovsFolder) {
    connect();
    const std::string cwd = std::filesystem::current_path().string();
    const std::string relative = "road [1].wini";
    link->LoadSettings(relative);
    link->SaveSettings(&relative, "all_internal", nullptr);
    link->OpenDocument("docs/amp.kolv", true);
    link->AddSymbolFileItem("modules/*.kolv");
    EXPECT_EQ(link->WaitIdle(), 0);
    const std::vector<std::string> texts = sent();
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0], "loadSettingsDov \"" + QuoteTclValue(cwd + "/road [1].wini") + "\"");
    EXPECT_EQ(texts[1], "saveSettingsDov \"kolv_tevo_dov.kolv\" \"" + QuoteTclValue(cwd + "/road [1].wini") +
                            "\" \"all_internal\" \" \"");
    EXPECT_EQ(texts[2], "OpenKolvDocumentHidden \"amp.kolv\" \"" + QuoteTclValue(cwd + "/docs/amp.kolv") + "\"");
    EXPECT_NE(texts[3].find("set name \"" + QuoteTclValue(cwd + "/modules/*.kolv") + "\""), std::string::npos)
        << texts[3];
}

// Values read back from Kolvane's replies; no reply is told apart from a value of 0.
TEST_F(KolvaneLinkTest, ReadBackAndDocumentExistsReplies) {
    connect();
    struct Case {
        const char* reply;
        int32_t value;
        bool ok;
    } cases[] = {{"Error: \"-12\".", -12, true},
                 {"Error: \"0\".", 0, true},
                 {"Ok.", 0, false},
                 {"Error: \"exit\".", 0, false},
                 {"Error: invalid command name \"[x]\".", 0, false}};
    for (const Case& c : cases) {
        fake.addRule({"readValue", Answer::text(c.reply)});
        bool ok = !c.ok;
        EXPECT_EQ(link->ReadWatchItem("gain", nullptr, ok), c.value) << c.reply;
        EXPECT_EQ(ok, c.ok) << c.reply;
    }
    fake.addRule({"existsObj", Answer::ok()});
    EXPECT_FALSE(link->DocumentExists("amp.kolv"));
    fake.addRule({"existsObj", Answer::text("Error: Object \"dummy_Object_no_exist\" not found.")});
    EXPECT_TRUE(link->DocumentExists("amp.kolv"));

    // A reply over 999 bytes is cut.
    fake.addRule({"readValue", Answer::text("Error: \"" + std::string(1500, '7'))});
    bool ok = true;
    link->ReadWatchItem("gain", nullptr, ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(link->Reply().size(), 999u);
}

// The equaliser designer's link is the Kolvane link: its item always in the named document, a read
// Kolvane did not answer with a value is none.
TEST_F(KolvaneLinkTest, TheEqualiserLinkSpeaksThroughTheKolvaneLink) {
    connect();
    EqLinkOf<CKolvaneLink> eq(*link);
    eq.WriteWatchItem(3, "band1_gain", "peq_I2.kolv");
    fake.addRule({"readValue", Answer::text("Error: \"-4\".")});
    EXPECT_EQ(eq.ReadWatchItem("band1_gain", "peq_I2.kolv"), std::optional<int32_t>(-4));
    fake.addRule({"readValue", Answer::ok()});
    EXPECT_EQ(eq.ReadWatchItem("band1_gain", "peq_I2.kolv"), std::nullopt);
    EXPECT_EQ(link->WaitIdle(), 0);
    ASSERT_GE(sent().size(), 1u);
    EXPECT_EQ(
        sent().front(),
        "tellObj watchItem \"band1_gain\" of document \"peq_I2.kolv\"\n set value 3 \n writeValue\n endTellObj \n");
}

// A chunk left unanswered: the rest of that text and everything queued after it are dropped, the
// conversation is opened anew so that the service forgets the part it collected, and the next text
// arrives whole.
TEST_F(KolvaneLinkTest, DataAcknowledgeTimeOutMidTextDropsTheRest) {
    connect();
    fake.addRule({"HOLD", Answer::silence(), false, true});
    const std::string text = std::string(200, 'a') + std::string(200, 'b') + "HOLD" + std::string(100, 'c');
    link->QueueCommand(text, 300);
    link->QueueCommand("set offlineI2C true", 1000);
    EXPECT_EQ(link->WaitIdle(), 1);
    EXPECT_EQ(link->Worker().PendingCount(), 0);
    fake.waitUntilSilent();
    fake.release();
    // The worker is done with the lost text once its box has been shown and closed.
    ASSERT_TRUE(eventually([&] {
        return link->Worker().BoxesShown() == 1 && !link->Worker().InBox() && link->Worker().PendingCount() == 0;
    }));
    link->SetOffline(false);
    EXPECT_EQ(link->WaitIdle(), 0);
    EXPECT_EQ(link->Worker().ErrorFlag(), 0);
    EXPECT_EQ(sent(), std::vector<std::string>{"set offlineI2C false"});
    EXPECT_EQ(link->LinkState(), CKolvaneLink::kUp);
}

// The conversation is cut in the middle of a request while the server stays: the text is reported
// as not carried out, what is left of it never reaches the server as a text of its own, the same
// server is taken again without a word to the user, and later texts reach it.
TEST_F(KolvaneLinkTest, AConversationCutMidRequestIsOpenedAgainWithTheSameServer) {
    connect();
    std::vector<KolvaneNotice> notices;
    link->SetNoticeHandler([&](const KolvaneNotice& notice) { notices.push_back(notice); });
    struct Case {
        std::string text;
        Rule rule;
        std::vector<std::string> after;  // the complete texts the server gets from then on
    } cases[] = {
        {"bye", {"bye", Answer::hangUp()}, {"bye", "keepLogWindow", "set offlineI2C true"}},
        // Cut at its second chunk of three: the third is dropped. The offline mode set after the
        // first cut is given again first, as to any server taken anew.
        {std::string(200, 'a') + "HANG" + std::string(196, 'b') + "tail",
         {"HANG", Answer::hangUp(), false, true},
         {"keepLogWindow", "set offlineI2C true", "set offlineI2C true"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 8));
        const size_t before = fake.commands().size();
        fake.addRule(c.rule);
        link->QueueCommand(c.text, 1000);
        EXPECT_EQ(link->WaitIdle(), 1);
        link->SetOffline(true);
        EXPECT_EQ(link->WaitIdle(), 0);
        EXPECT_EQ(link->Reply(), "Ok.");
        EXPECT_EQ(link->LinkState(), CKolvaneLink::kUp);
        const std::vector<std::string> all = fake.commands();
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), c.after);
    }
    EXPECT_TRUE(notices.empty());
}

// A text cut off while its last chunk is not yet queued: that chunk, queued later, is dropped
// too and never reaches the server as a text of its own; the next text arrives whole.
TEST_F(KolvaneLinkTest, TheRestOfACutTextQueuedLaterIsDroppedToo) {
    connect();
    fake.addRule({"HANG", Answer::hangUp(), false, true});
    const size_t before = fake.commands().size();
    ASSERT_TRUE(link->Worker().Enqueue(std::string(199, 'a') + "~", 1000));
    ASSERT_TRUE(link->Worker().Enqueue("HANG" + std::string(195, 'b') + "~", 1000));
    EXPECT_EQ(link->WaitIdle(), 1);
    ASSERT_TRUE(link->Worker().Enqueue("tail", 1000));
    link->QueueCommand("set a 1", 1000);
    EXPECT_EQ(link->WaitIdle(), 0);
    const std::vector<std::string> all = fake.commands();
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
              (std::vector<std::string>{"keepLogWindow", "set a 1"}));
}

// A Kolvane that ends is started again and given, before anything queued meanwhile, what the one
// that ended had of dov: its offline mode, its symbol folders and the documents dov opened from
// the kept folder and did not close (hidden, however they were shown), each once. The user is
// told once.
TEST_F(KolvaneLinkTest, AKolvaneThatEndsIsStartedAgainWithWhatItHad) {
    std::filesystem::create_directories(env.path("kolvdir"));
    std::filesystem::create_symlink(kolvtest::binPath("fake_kolvane"), env.path("kolvdir/Kolvane"));
    env.set("KOLVDIRDOV", env.path("kolvdir"));
    std::ofstream(env.path("kolv_tevo_dov.kolv")) << "<Kolvane/>\n";
    const std::string log = env.path("kolvane.log");
    env.set("FAKE_KOLVANE_LOG", log);
    link = std::make_unique<CKolvaneLink>();
    std::vector<KolvaneNotice> notices;
    std::mutex noticesMutex;
    link->SetNoticeHandler([&](const KolvaneNotice& notice) {
        std::lock_guard lock(noticesMutex);
        notices.push_back(notice);
    });
    link->KeepDocumentsIn(env.path("tmp") + "/");
    ASSERT_TRUE(eventually([&] { return link->LinkState() != CKolvaneLink::kStarting; }));
    ASSERT_EQ(link->LinkState(), CKolvaneLink::kUp);
    const std::string tone = env.path("tmp/tone_I1.kolv"), peq = env.path("tmp/peq_I1.kolv"),
                      gone = env.path("tmp/line_in_I1.kolv");
    link->SetOffline(false);
    link->AddSymbolFileItem(env.path("modules/*.kolv"));
    link->AddSymbolFileItem(env.path("modules/*.kolv"));
    link->SetOffline(true);
    link->OpenDocument(tone, true);
    link->OpenDocument(tone, false);
    link->OpenDocument(peq, true);
    link->OpenDocument(gone, true);
    link->CloseDocument("line_in_I1.kolv");
    link->OpenDocument(env.path("tools/download.kolv"), false);
    EXPECT_EQ(link->WaitIdle(), 0);

    std::filesystem::remove(log);
    const std::vector<std::string> servers = dde::findServers("Kolvane3");
    ASSERT_EQ(servers.size(), 1u);
    ASSERT_EQ(kill(static_cast<pid_t>(std::stol(servers[0].substr(servers[0].rfind('.') + 1))), SIGTERM), 0);
    // Its service gone: a text queued from now on is for the new one.
    ASSERT_TRUE(eventually([&] {
        const std::vector<std::string> now = dde::findServers("Kolvane3");
        return std::find(now.begin(), now.end(), servers[0]) == now.end();
    }));
    link->LogMessage("<WR x>", "// after", false);
    EXPECT_EQ(link->WaitIdle(), 0);
    EXPECT_EQ(link->LinkState(), CKolvaneLink::kUp);
    {
        std::lock_guard lock(noticesMutex);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].kind, KolvaneNotice::Kind::Restarted);
        EXPECT_EQ(notices[0].text,
                  "Kolvane has ended. dov has started it again with its link document and the documents of 2 "
                  "instances. dov is offline, so their items could not be read from the processor: the settings "
                  "the Kolvane that ended held are lost.");
    }
    std::vector<std::string> texts;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) texts.push_back(line);
    const auto escaped = [](std::string text) {
        for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2) text.replace(at, 1, "\\n");
        return text;
    };
    std::string symbols =
        "\t\ttellObj watchItem \"script_dummy\" of document \"kolv_tevo_dov.kolv\" \n\t\t\t\tset "
        "watchType \"Comment\" \n\t\t\t\tset name \"" +
        QuoteTclValue(env.path("modules/*.kolv")) +
        "\" \n\t\t\t\tset watchType \"TEVO_Symbol_File\" \n\t\t\t\tset watchType \"Comment\" "
        "\n\t\t\t\tset name \"script_dummy\" \n\t\tendTellObj\n";
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "tellObj document $FileTevoDOV", "keepLogWindow", "set offlineI2C true", escaped(symbols),
                         "OpenKolvDocumentHidden \"peq_I1.kolv\" \"" + QuoteTclValue(peq) + "\"",
                         "OpenKolvDocumentHidden \"tone_I1.kolv\" \"" + QuoteTclValue(tone) + "\"",
                         "logMessage \"// after\" \"<WR x>\" \"n\""}));
    link->Shutdown();
    EXPECT_EQ(link->EndStartedKolvane(), CKolvaneLink::KolvaneEnd::Ended);
}

// A typed wini line goes to Kolvane's log as it is, then every I2C line it compiles to; nothing
// while dov's compiler reads a file.
TEST_F(KolvaneLinkTest, AWiniLineGoesToKolvaneWithTheLinesItGenerates) {
    connect();
    std::filesystem::create_directories(env.path("sym"));
    std::ofstream(env.path("sym/one.kolv"))
        << "<Kolvane><watchItem fromField=\"0x10010\" toField=\"0x80120300\" extra1Field=\"0xffff\" "
           "watchType=\"TEVO_16bit_Module\" moduleName=\"AMP\"><name>gain</name></watchItem></Kolvane>\n";
    wini::winiAddSymbolDir(env.path("sym").c_str());
    link->LogMessage("<WR AMP.1.gain 0x1234>", "// typed", true);
    EXPECT_EQ(link->WaitIdle(), 0);
    wini::winiReset();
    const std::string source = "// <WR AMP.1.gain 0x1234>" + std::string(18, ' ');
    const std::vector<std::string> expected = {
        "logMessage \"// typed\" \"<WR AMP.1.gain 0x1234>\" \"y\"",
        "logMessage \"" + source + ": select module\" \"<0x80 0x12 0xfe 0x03 0x00 0x01>    \" \"n\"",
        "logMessage \"" + source + ": write 16bit data\" \"<0x80 0x12 0x00 0x10 0x12 0x34>    \" \"n\"",
    };
    EXPECT_EQ(sent(), expected);
}

// Shutdown waits for the request in progress; what is still queued is never sent.
TEST_F(KolvaneLinkTest, ShutdownWaitsForTheRequestInProgress) {
    connect();
    fake.addRule({"first", Answer::silence()});
    link->QueueCommand("first", 60000);
    link->QueueCommand("second", 1000);
    fake.waitUntilSilent();
    std::thread stopper([&] { link->Shutdown(); });
    ASSERT_TRUE(eventually([&] { return !link->Worker().Running(); }));
    fake.release(Answer::text("late"));
    stopper.join();
    EXPECT_EQ(link->Reply(), "late");
    EXPECT_EQ(sent(), std::vector<std::string>{"first"});
}

// No Kolvane to find and none to start: the link fails, texts are dropped and waits end at once.
TEST_F(KolvaneLinkTest, NoKolvaneFailsAndWaitsReturnAtOnce) {
    link = std::make_unique<CKolvaneLink>();
    ASSERT_TRUE(eventually([&] { return link->LinkState() != CKolvaneLink::kStarting; }));
    EXPECT_EQ(link->LinkState(), CKolvaneLink::kFailed);
    EXPECT_EQ(link->ProgramPath(), env.path("nokolvane") + "/Kolvane");
    link->SetOffline(true);
    EXPECT_EQ(link->Worker().PendingCount(), 0);
    EXPECT_EQ(link->WaitIdle(), 1);
    bool ok = true;
    EXPECT_EQ(link->ReadWatchItem("gain", nullptr, ok), 0);
    EXPECT_FALSE(ok);
    // Without a Kolvane no document is open there: a bypass goes to the device directly.
    EXPECT_FALSE(link->DocumentExists("amp.kolv"));
    EXPECT_FALSE(link->StartedKolvane());
}

// A started Kolvane that ends before it serves gives up at once; one that never serves is ended
// when dov goes, without waiting for the start to time out: by SIGTERM, so that its own end runs,
// and by SIGKILL only when it is still there after the time-out.
TEST_F(KolvaneLinkTest, AStartedKolvaneThatEndsOrNeverServes) {
    std::filesystem::create_directories(env.path("kolvdir"));
    env.set("KOLVDIRDOV", env.path("kolvdir"));
    std::ofstream(env.path("kolvdir/Kolvane")) << "#!/bin/sh\nexit 3\n";
    std::filesystem::permissions(env.path("kolvdir/Kolvane"), std::filesystem::perms::owner_all);
    link = std::make_unique<CKolvaneLink>();
    ASSERT_TRUE(eventually([&] { return link->LinkState() != CKolvaneLink::kStarting; }));
    EXPECT_EQ(link->LinkState(), CKolvaneLink::kFailed);
    EXPECT_TRUE(link->StartedKolvane());
    link.reset();

    struct Case {
        const char* prelude;  // shell lines before it waits
        CKolvaneLink::KolvaneEnd end;
    };
    for (const Case& c :
         {Case{"", CKolvaneLink::KolvaneEnd::Ended}, Case{"trap '' TERM\n", CKolvaneLink::KolvaneEnd::Killed}}) {
        SCOPED_TRACE(c.prelude);
        std::filesystem::remove(env.path("kolvane.pid"));
        std::ofstream(env.path("kolvdir/Kolvane"), std::ios::trunc)
            << "#!/bin/sh\n"
            << c.prelude << "echo $$ > \"" << env.path("kolvane.pid") << ".part\"\nmv \"" << env.path("kolvane.pid")
            << ".part\" \"" << env.path("kolvane.pid") << "\"\nexec sleep 600\n";
        link = std::make_unique<CKolvaneLink>();
        link->endTimeoutMs = 200;
        ASSERT_TRUE(
            eventually([&] { return link->StartedKolvane() && std::filesystem::exists(env.path("kolvane.pid")); }));
        EXPECT_EQ(link->LinkState(), CKolvaneLink::kStarting);
        link->Shutdown();
        EXPECT_EQ(link->EndStartedKolvane(), c.end);
        pid_t pid = 0;
        std::ifstream(env.path("kolvane.pid")) >> pid;
        ASSERT_GT(pid, 0);
        EXPECT_NE(kill(pid, 0), 0);
        link.reset();
    }
}

// The process id of a child of this process running the program of that name, other than those
// given, or 0.
pid_t childNamed(const std::string& name, const std::vector<pid_t>& others = {}) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        std::getline(in, stat);
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent != getpid() || stat.substr(open + 1, close - open - 1) != name) continue;
        const auto pid = static_cast<pid_t>(std::stol(entry.path().filename().string()));
        if (std::find(others.begin(), others.end(), pid) == others.end()) return pid;
    }
    return 0;
}

// A SIGINT from the terminal reaches dov and the Kolvane it is starting alike: dov is ending, and
// the end of that Kolvane is no failure of its start. Nothing is reported, no box is shown.
TEST_F(KolvaneLinkTest, KolvaneEndedBySignalWhileDovEndsAtItsStartIsNotReported) {
    const std::string bin = std::filesystem::path(kolvtest::binPath("Kolvane")).parent_path().string();
    env.set("KOLVDIRDOV", bin);
    env.set("KOLV_KIT_BACKEND", "headless");
    gAppInfo.programFolder = bin;
    // Children of other tests that end in the background are none of this one's.
    std::vector<pid_t> before;
    for (pid_t pid; (pid = childNamed("Kolvane", before)) != 0;) before.push_back(pid);
    testing::internal::CaptureStderr();
    link = std::make_unique<CKolvaneLink>();
    pid_t kolvane = 0;
    ASSERT_TRUE(eventually([&] { return (kolvane = childNamed("Kolvane", before)) != 0; }));
    mfc::requestTermination(true);
    kill(kolvane, SIGINT);
    const bool settled = eventually([&] { return link->LinkState() != CKolvaneLink::kStarting; });
    const int state = link->LinkState();
    link.reset();
    mfc::requestTermination(false);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(settled);
    // The link saw its Kolvane end before it served.
    EXPECT_EQ(state, CKolvaneLink::kFailed);
    EXPECT_NE(kill(kolvane, 0), 0);
    // The one box is the warning that KOLVDIRDOV is set.
    const std::string warning = "dov box: Warning: ";
    ASSERT_NE(err.find(warning), std::string::npos) << err;
    EXPECT_EQ(err.find("dov box:", err.find(warning) + 1), std::string::npos) << err;
}

// A service that does not show the link document is not taken.
TEST_F(KolvaneLinkTest, AServiceWithoutTheLinkDocumentIsNotTaken) {
    FakeKolvaneService other(false);
    ASSERT_EQ(other.start(), 0);
    link = std::make_unique<CKolvaneLink>();
    ASSERT_TRUE(eventually([&] { return link->LinkState() != CKolvaneLink::kStarting; }));
    EXPECT_EQ(link->LinkState(), CKolvaneLink::kFailed);
    link.reset();
    EXPECT_EQ(other.commands(), std::vector<std::string>{});
}

// The view makes the link at its first update, its initial set-up waits for the link, and when it
// goes Kolvane's log window is hidden and the link is gone.
TEST_F(KolvaneLinkTest, TheViewWaitsForTheLinkAndHidesTheLogWhenItGoes) {
    ASSERT_EQ(fake.start(), 0);
    CMainFrame frame;
    frame.create("dov", mainToolbar(), mainAccelerators(), statusPaneWidths());
    frame.setView(std::make_unique<CdovView>(frame));
    frame.show();
    ASSERT_NE(CKolvaneLink::Current(), nullptr);
    ASSERT_TRUE(eventually([&] { return frame.dovView()->InitialSetup(); }));
    EXPECT_EQ(CKolvaneLink::Current()->LinkState(), CKolvaneLink::kUp);
    EXPECT_TRUE(frame.dovView()->onCommand(ID_LOG_WINDOW));
    frame.destroyView();
    EXPECT_EQ(CKolvaneLink::Current(), nullptr);
    // The link had Kolvane keep its log before anything else; the set-up found the device link
    // online and told Kolvane so.
    EXPECT_EQ(fake.commands(),
              (std::vector<std::string>{"keepLogWindow", "set offlineI2C false", "showLogWindow", "hideLogWindow"}));
}

// The ring without a thread: an owner that answers everything at once.
class InstantOwner : public DdeThreadOwner {
public:
    void StartKolvane() override {}
    bool Connect() override { return true; }
    bool HasConversation() const override { return open; }
    dde::RequestResult Request(std::string_view text, int) override {
        sent.emplace_back(text);
        return {dde::RequestResult::Status::Data, "Ok."};
    }
    void SetReply(std::string_view) override {}
    void Disconnected() override {}
    void Resync() override {}
    bool open = true;
    std::vector<std::string> sent;
};

TEST_F(DovTest, RingWrapsAndRefusesTheFiveThousandthChunk) {
    CDdeThread ring;
    InstantOwner owner;
    ring.SetOwner(&owner);
    for (int i = 0; i < 4998; ++i) ASSERT_TRUE(ring.Enqueue("x", 1000));
    ring.ProcessQueue();
    EXPECT_EQ(ring.ReadIndex(), 4998);
    EXPECT_EQ(ring.PendingCount(), 0);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(ring.Enqueue("w" + std::to_string(i), 1000));
    EXPECT_EQ(ring.WriteIndex(), 2);
    EXPECT_EQ(ring.PendingCount(), 4);
    owner.sent.clear();
    ring.ProcessQueue();
    EXPECT_EQ(owner.sent, (std::vector<std::string>{"w0", "w1", "w2", "w3"}));

    // Without a conversation 4999 chunks wait; the 5000th is refused with the box.
    owner.open = false;
    for (int i = 0; i < 4999; ++i) ASSERT_TRUE(ring.Enqueue(std::string(1200, 'y'), 1000));
    EXPECT_EQ(ring.PendingCount(), 4999);
    EXPECT_FALSE(ring.Enqueue("z", 1000));
    ring.ProcessQueue();
    EXPECT_EQ(ring.PendingCount(), 4999);
    owner.open = true;
    owner.sent.clear();
    ring.ProcessQueue();
    ASSERT_EQ(owner.sent.size(), 4999u);
    EXPECT_EQ(owner.sent[0].size(), CDdeThread::kTextMax);
}

// An owner whose requests the worker thread makes while the test thread watches.
class ThreadedOwner : public InstantOwner {
public:
    dde::RequestResult Request(std::string_view text, int timeout) override {
        std::lock_guard lock(mutex);
        return InstantOwner::Request(text, timeout);
    }
    std::vector<std::string> seen() {
        std::lock_guard lock(mutex);
        return sent;
    }
    std::mutex mutex;
};

// The worker idles longer than the test waits for it: a chunk queued while it idles is sent because
// the queueing wakes it, in the order queued.
TEST_F(DovTest, AChunkQueuedWhileTheWorkerIdlesWakesIt) {
    ThreadedOwner owner;
    CDdeThread worker(std::chrono::minutes(2));
    worker.SetOwner(&owner);
    worker.Start();
    ASSERT_TRUE(worker.Enqueue("first", 1000));
    // Sent, and the ring seen empty afterwards: the worker has gone idle.
    ASSERT_TRUE(eventually([&] { return owner.seen().size() == 1 && worker.PendingCount() == 0; }));
    ASSERT_TRUE(worker.Enqueue("second", 1000));
    ASSERT_TRUE(worker.Enqueue("third", 1000));
    EXPECT_TRUE(eventually([&] { return owner.seen().size() == 3 && worker.PendingCount() == 0; }));
    EXPECT_EQ(owner.seen(), (std::vector<std::string>{"first", "second", "third"}));
    // Stopping wakes it too.
    worker.Stop();
    EXPECT_FALSE(worker.Running());
}

}  // namespace
