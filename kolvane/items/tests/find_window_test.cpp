// The find window over real documents in a temporary tree: the search in the open documents and in
// every document file of their folders (nested items, labels, script names; a file that is no
// document, an empty, a cut-off and an unreadable file, a folder and a named pipe beside them),
// the result lines, showing a result that opens its document and selects the item, the window's
// place and size, and results whose item or document went.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "kolvane/framework/app/app_commands.h"
#include "kolvane/framework/app/find_window.h"
#include "kolvane/framework/app/kolv_app.h"
#include "kolvane/framework/document/kolv_document.h"
#include "kolvane/framework/objtree/importer_registry.h"
#include "kolvane/framework/objtree/xml_importer.h"
#include "kolvane/framework/services/settings.h"
#include "kolvane/framework/services/tests/hook_overlays.h"
#include "kolvane/framework/xml/xml_registry.h"
#include "kolvane/items/find_item_text.h"
#include "kolvane/items/tests/watch_fixture.h"
#include "platform/kit/simulate.h"

namespace {

std::string item(const std::string& name, const std::string& inner = "", const std::string& attributes = "") {
    return "<watchItem" + attributes + "><name>" + name + "</name>" + inner + "</watchItem>";
}
std::string labels(std::initializer_list<const char*> texts) {
    std::string out = "<labels>";
    for (const char* t : texts) out += std::string("<label>") + t + "</label>";
    return out + "</labels>";
}

// New items are watch items, and the find window sees their texts.
struct FindItems : kolvtest::ItemOverlay {
    std::optional<kolv::BaseObj*> createWatchItem() override { return new kolv::WatchObj; }
    std::optional<std::uint16_t> findItemText(kolv::BaseObj& item, const std::string& text, bool matchCase,
                                              bool withLabels) override {
        return kolv::findObjectText(item, text, matchCase, withLabels);
    }
    std::optional<bool> revealItem(kolv::BaseObj& item) override { return kolv::revealFoundObject(item); }
};

class FindWindow : public itemstest::LibraryTest {
protected:
    FindWindow() {
        kolv::registerImporter(std::make_unique<kolv::XmlImporter>());
        kolvane = new kolv::KOLVApp;
        a = hermetic.path("a");
        b = hermetic.path("b");
        std::filesystem::create_directories(a + "/sub");
        std::filesystem::create_directories(b);
        writeDoc(a + "/amp.kolv", item("Volume", item("InputGain"), " scriptName=\"volumeGain\"") +
                                      item("Mode", labels({"low gain", "high"})) + item("GainLabel", labels({"gain"})) +
                                      item("Other"));
        writeDoc(b + "/eq.kolv", item("EqGain"));
        writeDoc(a + "/closed.kolv", item("Amp", item("OutputGAIN")) + item("Tone", "", " scriptName=\"toneGain\"") +
                                         item("Switch", labels({"off", "gain boost"})));
        std::ofstream(a + "/cut.kolv") << "<Kolvane>" << item("CutGain") << "<watchItem><name>Half";
        std::ofstream(a + "/notes.txt") << "gain gain gain\n";
        std::ofstream(a + "/empty.kolv");
        writeDoc(a + "/unreadable.kolv", item("HiddenGain"));
        ::chmod((a + "/unreadable.kolv").c_str(), 0);
        // A document followed by 17 MiB of nothing: too large to be read during a search.
        writeDoc(a + "/huge.kolv", item("HugeGain"));
        std::filesystem::resize_file(a + "/huge.kolv", 17u << 20);
        EXPECT_EQ(::mkfifo((a + "/pipe").c_str(), 0600), 0);
    }
    ~FindWindow() override { delete kolv::gApplication; }

    static void writeDoc(const std::string& path, const std::string& items) {
        std::ofstream(path) << "<?xml version=\"1.0\" ?>\n<Kolvane>" << items << "</Kolvane>\n";
    }
    kolv::KOLVDocument* open(const std::string& path) {
        const std::int32_t n = kolvane->countChildren(kolv::kTagDocument);
        EXPECT_EQ(kolv::openDocumentFile(kit::FileSpec::fromPath(path), nullptr, nullptr, 0, nullptr), 0) << path;
        return dynamic_cast<kolv::KOLVDocument*>(kolvane->getNthChild(n, kolv::kTagDocument));
    }
    kolv::KOLVFind* find() {
        EXPECT_EQ(kolvane->showFindWindow(), 0);
        return kolvane->findWindowObject();
    }
    kit::Control* control(kolv::KOLVFind* f, int id) { return f->kitWindow()->control(id); }
    // Types the text, picks the scope and presses Enter; runs the steps until the search ends.
    void search(kolv::KOLVFind* f, const std::string& text, int scope) {
        control(f, kolv::kFindTextEdit)->setText(text);
        control(f, kolv::kFindScopeList)->setSelected(scope);
        kit::simulate::key(*f->kitWindow(), kit::key::enter);
        for (int i = 0; i < 2000 && f->runState == kolv::kFindSearching; ++i) kit().runFor(kolv::kFindStepMs);
        EXPECT_EQ(f->runState, kolv::kFindIdle);
    }
    kit::App& kit() { return LibraryTest::app; }
    std::vector<std::string> lines(kolv::KOLVFind* f) { return control(f, kolv::kFindResultList)->entries(); }
    void doubleClick(kolv::KOLVFind* f, int line) {
        kit::Event e;
        e.type = kit::EventType::control;
        e.controlEvent.id = kolv::kFindResultList;
        e.controlEvent.control = control(f, kolv::kFindResultList);
        e.controlEvent.action = kit::ControlAction::doubleClicked;
        e.controlEvent.position = line;
        kit().sendEvent(*f->kitWindow(), e);
        kit().runFor(kolv::kFindNavigateMs);
    }

    kolv::ScopedXmlRegistry names{kolv::ScopedXmlRegistry::Names::program};
    kolv::ScopedImporterRegistry importers{true};
    FindItems items_;
    kolv::KOLVApp* kolvane = nullptr;
    std::string a, b;
};

TEST_F(FindWindow, DocumentFoldersListMatchesFromFilesThatAreNotOpenAndOpenOne) {
    kolv::KOLVDocument* amp = open(a + "/amp.kolv");
    ASSERT_NE(amp, nullptr);
    ASSERT_NE(open(b + "/eq.kolv"), nullptr);
    kolv::KOLVFind* f = find();
    ASSERT_NE(f, nullptr);

    search(f, "gain", kolv::kFindInFolders);
    std::vector<std::string> expected = {
        "# amp.kolv - \"Volume\"",    "  amp.kolv - \"InputGain\"",     "* amp.kolv - \"Mode\"",
        "  amp.kolv - \"GainLabel\"", "  closed.kolv - \"OutputGAIN\"", "# closed.kolv - \"Tone\"",
        "* closed.kolv - \"Switch\"", "  cut.kolv - \"CutGain\"",       "  eq.kolv - \"EqGain\""};
    // Unless the tests run with every permission, the unreadable file stays unread.
    if (::geteuid() == 0) expected.insert(expected.end() - 1, "  unreadable.kolv - \"HiddenGain\"");
    EXPECT_EQ(lines(f), expected);
    EXPECT_EQ(control(f, kolv::kFindStartButton)->title(), "Start");
    EXPECT_TRUE(control(f, kolv::kFindTextEdit)->isEnabled());
    // Matches in an open document hold its item.
    EXPECT_EQ(f->results()[1].item, amp->getNthChild(0, kolv::kTagWatch)->getNthChild(0, kolv::kTagWatch));
    EXPECT_EQ(f->results()[4].item, nullptr);

    // Double-clicking a match of a file that is not open opens it, expands the parent and selects
    // the item, once the navigation timer ran.
    doubleClick(f, 4);
    ASSERT_EQ(kolvane->countChildren(kolv::kTagDocument), 3);
    auto* closed = dynamic_cast<kolv::KOLVDocument*>(kolvane->getNthChild(2, kolv::kTagDocument));
    ASSERT_NE(closed, nullptr);
    EXPECT_EQ(closed->fileSpec.name, "closed.kolv");
    kolv::BaseObj* parent = closed->getNthChild(0, kolv::kTagWatch);
    kolv::BaseObj* found = parent->getNthChild(0, kolv::kTagWatch);
    EXPECT_TRUE(found->flags & kolv::kObjSelected);
    EXPECT_TRUE(parent->flags & kolv::kObjShowsChildren);
    EXPECT_EQ(f->results()[4].item, found);
    // The same line again uses the open document.
    doubleClick(f, 4);
    EXPECT_EQ(kolvane->countChildren(kolv::kTagDocument), 3);
}

TEST_F(FindWindow, OpenDocumentsCaseAndLabelsOptions) {
    ASSERT_NE(open(a + "/amp.kolv"), nullptr);
    ASSERT_NE(open(b + "/eq.kolv"), nullptr);
    kolv::KOLVFind* f = find();

    // An empty text starts nothing.
    search(f, "", kolv::kFindInOpenDocuments);
    EXPECT_EQ(f->stepTimer, -1);
    EXPECT_TRUE(lines(f).empty());

    // Capitals without case find small letters; a name and a label both matching give one name
    // result.
    search(f, "GAIN", kolv::kFindInOpenDocuments);
    EXPECT_EQ(lines(f), (std::vector<std::string>{"# amp.kolv - \"Volume\"", "  amp.kolv - \"InputGain\"",
                                                  "* amp.kolv - \"Mode\"", "  amp.kolv - \"GainLabel\"",
                                                  "  eq.kolv - \"EqGain\""}));

    // With case, and without labels.
    kit::simulate::click(*control(f, kolv::kFindCaseCheck));
    kit::simulate::click(*control(f, kolv::kFindLabelsCheck));
    search(f, "Gain", kolv::kFindInOpenDocuments);
    EXPECT_EQ(f->caseSensitive, 1);
    EXPECT_EQ(f->searchLabels, 0);
    EXPECT_EQ(lines(f), (std::vector<std::string>{"# amp.kolv - \"Volume\"", "  amp.kolv - \"InputGain\"",
                                                  "  amp.kolv - \"GainLabel\"", "  eq.kolv - \"EqGain\""}));
}

TEST_F(FindWindow, EveryFolderIsVisitedOnce) {
    for (int i = 0; i < 9; ++i) {
        const std::string folder = hermetic.path("f" + std::to_string(i));
        std::filesystem::create_directories(folder);
        writeDoc(folder + "/open.kolv", item("Plain"));
        writeDoc(folder + "/extra.kolv", item("Gain" + std::to_string(i)));
        ASSERT_NE(open(folder + "/open.kolv"), nullptr);
    }
    // Two documents of one folder give it once, also when their paths spell it differently.
    ASSERT_NE(open(hermetic.path("f0") + "/extra.kolv"), nullptr);
    std::filesystem::create_directory_symlink(hermetic.path("f1"), hermetic.path("link1"));
    ASSERT_NE(open(hermetic.path("link1") + "/extra.kolv"), nullptr);
    // A folder that went while its document stayed open is passed over.
    std::filesystem::remove_all(hermetic.path("f8"));
    kolv::KOLVFind* f = find();
    search(f, "gain", kolv::kFindInFolders);
    std::vector<std::string> expected;
    for (int i = 0; i < 8; ++i) expected.push_back("  extra.kolv - \"Gain" + std::to_string(i) + "\"");
    EXPECT_EQ(lines(f), expected);
}

TEST_F(FindWindow, ResultsPlaceAndSizeSurviveClosing) {
    ASSERT_NE(open(a + "/amp.kolv"), nullptr);
    kolv::KOLVFind* f = find();
    kit::Window* window = f->kitWindow();
    // The default place, held at the minimum width.
    EXPECT_EQ(window->rect(), kit::Rect::make(kit::Top{60}, kit::Left{20}, kit::Bottom{460}, kit::Right{475}));
    search(f, "gain", kolv::kFindInOpenDocuments);
    ASSERT_EQ(lines(f).size(), 4u);

    // A smaller size comes back at 455 x 200; the result list fills the area below 113.
    window->setRect(kit::Rect::sized(kit::Left{100}, kit::Top{120}, kit::Width{300}, kit::Height{100}));
    kit().processPendingEvents();
    EXPECT_EQ(window->rect(), kit::Rect::sized(kit::Left{100}, kit::Top{120}, kit::Width{455}, kit::Height{200}));
    EXPECT_EQ(control(f, kolv::kFindResultList)->rect(),
              kit::Rect::make(kit::Top{113}, kit::Left{0}, kit::Bottom{200}, kit::Right{455}));
    window->setRect(kit::Rect::sized(kit::Left{100}, kit::Top{120}, kit::Width{500}, kit::Height{300}));

    kit::simulate::close(*window);
    kit().processPendingEvents();
    EXPECT_EQ(f->kitWindow(), nullptr);
    EXPECT_EQ(kolvane->findWindowObject(), f);  // the object stays
    EXPECT_EQ(kolv::readSettingText("FINDWINDOW", "POSITION", "none"), "120, 100, 420, 600");

    ASSERT_EQ(find(), f);
    ASSERT_NE(f->kitWindow(), nullptr);
    EXPECT_EQ(f->kitWindow()->rect(),
              kit::Rect::sized(kit::Left{100}, kit::Top{120}, kit::Width{500}, kit::Height{300}));
    EXPECT_EQ(lines(f).size(), 4u);
    EXPECT_EQ(control(f, kolv::kFindTextEdit)->text(), "gain");
    EXPECT_EQ(control(f, kolv::kFindScopeList)->selected(), kolv::kFindInOpenDocuments);
}

TEST_F(FindWindow, AStoredPlaceOffTheScreenOrUnreadableIsNotUsed) {
    kolv::writeSetting("FINDWINDOW", "POSITION", "5000, 5000, 5400, 5500");
    kolv::KOLVFind* f = find();
    EXPECT_EQ(f->kitWindow()->rect(), kit::Rect::sized(kit::Left{20}, kit::Top{20}, kit::Width{500}, kit::Height{400}));
    delete kolvane;  // with the importers
    kolv::ScopedImporterRegistry importers(true);
    kolvane = new kolv::KOLVApp;
    kolv::writeSetting("FINDWINDOW", "POSITION", "60, 20; 460");
    f = find();
    EXPECT_EQ(f->kitWindow()->rect(), kit::Rect::make(kit::Top{60}, kit::Left{20}, kit::Bottom{460}, kit::Right{475}));
}

TEST_F(FindWindow, AResultWhoseItemOrDocumentWentFallsBackToItsFile) {
    kolv::KOLVDocument* amp = open(a + "/amp.kolv");
    ASSERT_NE(open(a + "/closed.kolv"), nullptr);  // the program ends with its last document
    kolv::KOLVFind* f = find();
    search(f, "gain", kolv::kFindInOpenDocuments);
    ASSERT_EQ(lines(f).size(), 7u);

    // The item goes while its document stays: the entry drops it and finds none of that name.
    kolv::BaseObj* input = amp->getNthChild(0, kolv::kTagWatch)->getNthChild(0, kolv::kTagWatch);
    input->detach();
    delete input;
    doubleClick(f, 1);
    EXPECT_EQ(f->results()[1].item, nullptr);
    EXPECT_EQ(kolvane->countChildren(kolv::kTagDocument), 2);

    // The document goes: the file is opened again and the item found there by name.
    kit::simulate::close(*amp->kitWindow());
    kit().processPendingEvents();
    ASSERT_EQ(kolvane->countChildren(kolv::kTagDocument), 1);
    doubleClick(f, 2);
    ASSERT_EQ(kolvane->countChildren(kolv::kTagDocument), 2);
    kolv::BaseObj* reopened = kolvane->getNthChild(1, kolv::kTagDocument);
    kolv::BaseObj* mode = reopened->getNthChild(1, kolv::kTagWatch);
    EXPECT_EQ(std::string(mode->firstName()), "Mode");
    EXPECT_TRUE(mode->flags & kolv::kObjSelected);

    // An item removed between the double-click and the navigation timer is not touched.
    kolv::BaseObj* label = reopened->getNthChild(2, kolv::kTagWatch);
    kit::Event e;
    e.type = kit::EventType::control;
    e.controlEvent.id = kolv::kFindResultList;
    e.controlEvent.action = kit::ControlAction::doubleClicked;
    e.controlEvent.position = 3;
    kit().sendEvent(*f->kitWindow(), e);
    ASSERT_EQ(f->results()[3].item, label);
    label->detach();
    delete label;
    kit().runFor(kolv::kFindNavigateMs);
    EXPECT_EQ(f->results()[3].item, nullptr);
}

TEST_F(FindWindow, ADocumentClosedWhileTheSearchRunsIsSkipped) {
    ASSERT_NE(open(a + "/amp.kolv"), nullptr);
    kolv::KOLVDocument* eq = open(b + "/eq.kolv");
    kolv::KOLVFind* f = find();
    control(f, kolv::kFindTextEdit)->setText("gain");
    control(f, kolv::kFindScopeList)->setSelected(kolv::kFindInOpenDocuments);
    kit::simulate::click(*control(f, kolv::kFindStartButton));
    EXPECT_EQ(control(f, kolv::kFindStartButton)->title(), "Stop");
    EXPECT_FALSE(control(f, kolv::kFindTextEdit)->isEnabled());
    kit().runFor(kolv::kFindStepMs);
    kit::simulate::close(*eq->kitWindow());
    for (int i = 0; i < 20 && f->runState == kolv::kFindSearching; ++i) kit().runFor(kolv::kFindStepMs);
    EXPECT_EQ(f->runState, kolv::kFindIdle);
    EXPECT_EQ(lines(f).size(), 4u);

    // Stop while searching, and closing the window ends a search.
    kit::simulate::click(*control(f, kolv::kFindStartButton));
    EXPECT_EQ(f->runState, kolv::kFindSearching);
    kit::simulate::click(*control(f, kolv::kFindStartButton));
    EXPECT_EQ(f->runState, kolv::kFindIdle);
    EXPECT_EQ(f->stepTimer, -1);
    kit::simulate::click(*control(f, kolv::kFindStartButton));
    kit::simulate::close(*f->kitWindow());
    EXPECT_EQ(f->runState, kolv::kFindIdle);
}

// The application's commands on items that show windows of their own: the Window menu lists them
// under their document and raises them, and the offline switch titles them too.
class ItemWindows : public FindWindow {};

TEST_F(ItemWindows, TheWindowMenuListsItemWindowsAndOfflineTitlesThem) {
    kolv::KOLVDocument* amp = open(a + "/amp.kolv");
    ASSERT_NE(amp, nullptr);
    static const kit::MenuRow kRows[] = {
        {0, 0, "&File", 0, kit::menuflag::enabled},
        {1, 1011, "Open...", 0, kit::menuflag::enabled},
        {0, 0, "&Window", 0, kit::menuflag::enabled},
        {1, 1037, "&Log Window", 0, kit::menuflag::enabled},
        {1, 1025, "&Find Window", 0, kit::menuflag::enabled},
        {1, 1030, "I2C Error Window", 0, kit::menuflag::enabled},
        {1, 0, "", 0, kit::menuflag::separator},
        {1, 1028, "&Tile Windows", 0, kit::menuflag::enabled},
        {1, 1029, "&Stack Windows", 0, kit::menuflag::enabled},
        {1, 0, "", 0, kit::menuflag::separator},
        {0, 0, "&Help", 0, kit::menuflag::enabled},
        {1, 1050, "About...", 0, kit::menuflag::enabled},
    };
    amp->kitWindow()->setMenuBar(kit::buildMenu(kRows));
    auto* volume = dynamic_cast<kolv::WatchObj*>(amp->getNthChild(0, kolv::kTagWatch));
    ASSERT_NE(volume, nullptr);
    volume->flags |= kolv::kWatchOwnWindow;
    ASSERT_EQ(volume->createWindow(kit::Rect{}), 0);
    ASSERT_NE(volume->kitWindow(), nullptr);

    const kit::MenuEntry& menu = amp->kitWindow()->menuBar()[1];
    ASSERT_EQ(menu.children.size(), 8u);
    const kit::MenuEntry& entry = menu.children[7];
    EXPECT_EQ(entry.text, "amp.kolv");
    ASSERT_EQ(entry.children.size(), 3u);
    EXPECT_EQ(entry.children[0].tag, kolv::kCmdRaiseDocument);
    EXPECT_EQ(entry.children[2].text, "volumeGain");  // as lists name it: the script name first
    EXPECT_EQ(entry.children[2].tag, kolv::kCmdRaiseItemWindow);

    volume->kitWindow()->setIconic(true);
    EXPECT_TRUE(kolv::handleAppCommand(*amp, kolv::kCmdRaiseItemWindow));
    EXPECT_FALSE(volume->kitWindow()->isIconic());

    const std::string title = volume->kitWindow()->title();
    kolvane->toggleOffline();
    EXPECT_EQ(volume->kitWindow()->title(), title + " - O F F L I N E");
    kolvane->toggleOffline();
    EXPECT_EQ(volume->kitWindow()->title(), title);

    volume->closeWindow();
    EXPECT_TRUE(amp->kitWindow()->menuBar()[1].children[7].children.empty());
    EXPECT_EQ(amp->kitWindow()->menuBar()[1].children[7].tag, kolv::kCmdRaiseDocument);
}

}  // namespace
