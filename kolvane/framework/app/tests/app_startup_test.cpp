// Start-up: the steps in their order, the "-L" argument, the command line naming files, the
// settings read at start-up, and the splash window.
#include <fstream>

#include "kolvane/framework/app/tests/app_fixture.h"
#include "kolvane/framework/document/program_state.h"
#include "kolvane/framework/objtree/importer_registry.h"
#include "kolvane/framework/services/settings.h"
#include "kolvane/framework/xml/xml_registry.h"

using apptest::AppTest;

namespace {
// Runs the application with the arguments until start-up is done; gives what the check saw.
template <typename Check>
void runStartUp(kit::App& kit, const std::vector<std::string>& args, Check check) {
    auto* app = new kolv::KOLVApp;
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    app->setArguments(static_cast<int>(argv.size()), argv.data());
    apptest::afterStartUp(kit, [&kit, app, check] {
        check(*app);
        kit.requestClose();
    });
    app->run(0, nullptr, 1000, 1001);
}
}  // namespace

TEST_F(AppTest, StartUpRunsItsStepsInOrder) {
    std::vector<std::string> steps;
    std::int32_t xmlNames = 0;
    runStartUp(kit_, {"/opt/kolv/Kolvane"}, [&](kolv::KOLVApp& app) {
        steps = app.startUpSteps();
        xmlNames = kolv::gXmlRegistry ? kolv::gXmlRegistry->count() : -2;
        EXPECT_NE(kolv::gImporterRegistry, nullptr);
        EXPECT_NE(app.taskWindow, nullptr);
    });
    EXPECT_EQ(steps,
              (std::vector<std::string>{"importers", "recent files", "xml names", "plot plug-ins", "display library",
                                        "tcl", "images", "early untitled document", "splash window", "data libraries",
                                        "error window record", "interfaces", "pop-up menus", "bus driver settings",
                                        "command-line documents", "late untitled document", "timers", "splash timer"}));
    EXPECT_EQ(xmlNames, kolv::kGenericXmlNameCount + kolv::kDocumentXmlNameCount);  // no items linked
    // Teardown freed the registries and the application.
    EXPECT_EQ(kolv::gXmlRegistry, nullptr);
    EXPECT_EQ(kolv::gImporterRegistry, nullptr);
    EXPECT_EQ(kolv::gApplication, nullptr);
}

TEST_F(AppTest, LibraryFolderArgumentIsTakenAndBlankedAndShownOnTheSplash) {
    runStartUp(kit_, {"/opt/kolv/Kolvane", "-L", "/data/first/x.dal", "-L", "/data/libs/tevo.dal"},
               [&](kolv::KOLVApp& app) {
                   EXPECT_EQ(app.libraryFolderGiven, 1);
                   EXPECT_EQ(app.libraryFolder, "/data/libs/");  // the last one wins
                   for (int i = 1; i <= 4; ++i) {
                       std::string arg;
                       app.getArgument(i, arg);
                       EXPECT_EQ(arg, "") << i;
                   }
                   ASSERT_NE(app.splashWindow(), nullptr);
                   EXPECT_EQ(app.splashWindow()->control(kolv::kSplashFolderControl)->title(),
                             "Loaded DALs (from: /data/libs/):");
                   EXPECT_EQ(app.splashWindow()->control(kolv::kSplashTitleControl)->title(), "Kolvane - 4.3.2.571");
                   const kit::Control* list = app.splashWindow()->control(kolv::kSplashListControl);
                   ASSERT_EQ(list->entryCount(), 1);
                   EXPECT_EQ(list->entry(0), "built-in   Default Lib    ok");
               });
}

TEST_F(AppTest, LastArgumentDashLIsAnOrdinaryArgument) {
    runStartUp(kit_, {"/opt/kolv/Kolvane", "/nonexistent/amp.kolv", "-L"}, [&](kolv::KOLVApp& app) {
        EXPECT_EQ(app.libraryFolderGiven, 0);
        EXPECT_EQ(app.libraryFolder, "/opt/kolv/");
        std::string arg;
        app.getArgument(2, arg);
        EXPECT_EQ(arg, "-L");
        EXPECT_FALSE(app.argumentsNameFile());
        EXPECT_TRUE(kit::app().dialogLog().empty());  // a missing file reports nothing
    });
}

TEST_F(AppTest, ArgumentsNameAFileOnlyWhenOneExists) {
    const std::string existing = env_.path("amp.kolv");
    std::ofstream(existing) << "<Kolvane/>";
    const struct {
        std::vector<std::string> args;
        bool names;
    } cases[] = {
        {{"prog"}, false},
        {{"prog", "/nonexistent/a.kolv", "-hideWindow"}, false},
        {{"prog", existing}, true},
        {{"prog", "-L", existing}, false},  // the path after -L is the library folder
        {{"prog", "", existing}, true},
    };
    for (const auto& c : cases) {
        kolv::KOLVApp app;
        std::vector<const char*> argv;
        for (const auto& a : c.args) argv.push_back(a.c_str());
        app.setArguments(static_cast<int>(argv.size()), argv.data());
        EXPECT_EQ(app.argumentsNameFile(), c.names) << c.args.back();
    }
}

TEST_F(AppTest, BusDriverAndApplicationSettingsAreReadExactly) {
    const struct {
        const char* interfaceName;
        const char* fastReads;
        const char* multiDoc;
        std::uint16_t kind;
        std::int16_t fast;
        std::int16_t taskAttribute;
    } cases[] = {
        {"I2C COM", "12", "yes", 2, 12, 0},
        {"i2c com", "abc", "YES", 1, 8, 0},  // case matters; a non-number keeps 8
        {"Interface DLL", "-3", "Yes", 0, -3, 1},
        {"I2C Board", "5", "no", 5, 5, 1},
        {"I2C ECP", "none", "none", 8, 8, 1},
        {nullptr, nullptr, nullptr, 1, 8, 1},
    };
    for (const auto& c : cases) {
        kolv::programState().fastReads = 8;
        kolv::programState().defaultInterfaceKind = 1;
        kolv::writeSetting("I2CBusDriver32", "I2CDEFAULTINTERFACE", c.interfaceName ? c.interfaceName : "none");
        kolv::writeSetting("I2CBusDriver32", "FASTREADS", c.fastReads ? c.fastReads : "none");
        kolv::writeSetting("APPLICATION", "USEMULTIDOCGUI", c.multiDoc ? c.multiDoc : "none");
        std::int16_t attribute = -1;
        bool taskShown = false;
        runStartUp(kit_, {"prog"}, [&](kolv::KOLVApp& app) {
            attribute = app.taskWindowAttribute;
            taskShown = app.taskWindow && app.taskWindow->isVisible();
        });
        EXPECT_EQ(kolv::programState().defaultInterfaceKind, c.kind) << (c.interfaceName ? c.interfaceName : "none");
        EXPECT_EQ(kolv::programState().fastReads, c.fast);
        EXPECT_EQ(attribute, c.taskAttribute);
        // Only the container shows: on the desktop the task window would be an empty window.
        EXPECT_EQ(taskShown, c.taskAttribute == 0);
    }
}

TEST_F(AppTest, SplashWindowGoesAfterTwoSecondsButStaysWhenClicked) {
    auto* app = new kolv::KOLVApp;
    kit::Window* splash = nullptr;
    bool goneAfterTimer = false;
    apptest::afterStartUp(kit_, [&] {
        splash = app->splashWindow();
        ASSERT_NE(splash, nullptr);
        EXPECT_GE(app->splashTimer, 0);
        kit_.runFor(1999);
        EXPECT_NE(app->splashWindow(), nullptr);
        kit_.runFor(1);
        goneAfterTimer = app->splashWindow() == nullptr;
        // The about window does the same; a click keeps it.
        kit_.post([&] { kit_.requestClose(); });
    });
    app->run(0, nullptr, 1000, 1001);
    EXPECT_TRUE(goneAfterTimer);

    auto* again = new kolv::KOLVApp;
    bool stays = false;
    apptest::afterStartUp(kit_, [&] {
        kit::Event up;
        up.type = kit::EventType::mouseUp;
        kit_.sendEvent(*again->splashWindow(), up);
        EXPECT_EQ(again->splashTimer, -1);
        kit_.runFor(3000);
        stays = again->splashWindow() != nullptr;
        kit::Event close;
        close.type = kit::EventType::close;
        kit_.sendEvent(*again->splashWindow(), close);
        EXPECT_EQ(again->splashWindow(), nullptr);
        kit_.requestClose();
    });
    again->run(0, nullptr, 1000, 1001);
    EXPECT_TRUE(stays);
}

TEST_F(AppTest, TypeNamesAndFileFilterOfTheApplication) {
    kolv::KOLVApp app;
    kolv::ObjTag t = 0;
    EXPECT_EQ(app.typeNameToTag("WATCHITEM", &t), 0);
    EXPECT_EQ(t, kolv::kTagWatch);
    EXPECT_EQ(app.typeNameToTag("Document", &t), 0);
    EXPECT_EQ(t, kolv::kTagDocument);
    EXPECT_EQ(app.typeNameToTag("window", &t), 106);
    EXPECT_EQ(app.typeNameToTag(nullptr, &t), 1031);
    std::string name;
    EXPECT_EQ(app.tagToTypeName(kolv::kTagDocument, name), 0);
    EXPECT_EQ(name, "Kolvane");
    EXPECT_EQ(app.tagToTypeName(kolv::kTagWindow, name), 106);
    app.getFileFilter(name);
    EXPECT_EQ(name, "kolv;*.mdb");
    EXPECT_EQ(app.createObject(kolv::kTagBase), kolv::unknownObjectType());
    EXPECT_EQ(app.firstName(), std::string("Kolvane"));
    EXPECT_EQ(app.appName, "Kolvane3");
    EXPECT_EQ(app.getType(), kolv::kTagApp);
    std::string folder, file;
    kolv::splitPath("  /home/u/amp.kolv", folder, file);
    EXPECT_EQ(folder, "/home/u/");
    EXPECT_EQ(file, "amp.kolv");
    kolv::splitPath("c\\d.kolv", folder, file);
    EXPECT_EQ(folder.back(), '/');
    EXPECT_EQ(folder.substr(folder.size() - 2), "c/");
    EXPECT_EQ(file, "d.kolv");
}
