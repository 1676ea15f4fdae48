// The application's commands on real documents of a temporary folder: recent files across a
// restart and in the documents' menus, the about window, window arrangement on the headless
// kit's screen, the offline titles, the Window menus, the search for an open document and the
// command dispatch of the document windows.
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "kolvane/framework/app/app_commands.h"
#include "kolvane/framework/app/tests/app_fixture.h"
#include "kolvane/framework/app/window_arrange.h"
#include "kolvane/framework/document/kolv_document.h"
#include "kolvane/framework/objtree/importer_registry.h"
#include "kolvane/framework/objtree/xml_importer.h"
#include "kolvane/framework/services/settings.h"
#include "kolvane/framework/services/tests/hook_overlays.h"
#include "kolvane/framework/xml/xml_registry.h"
#include "platform/kit/simulate.h"

namespace {

using apptest::AppTest;

// A document window's menu bar as the resources lay it out: File with its recent submenu, the
// Window menu's seven fixed entries, and Help last.
kit::MenuTree documentMenuBar() {
    // The first number of a row is its depth, and a row belongs to the nearest shallower row above
    // it: "No recent documents" at depth 2 lies in the recent submenu at depth 1, with no flags,
    // so it starts disabled. The closing separator is the last of the Window menu's fixed entries,
    // and documents are listed straight after it. Adding or dropping a Window row therefore shifts
    // the indexes that the Window menu test checks.
    static const kit::MenuRow kRows[] = {
        {0, 0, "&File", 0, kit::menuflag::enabled},
        {1, 1011, "Open...", 0, kit::menuflag::enabled},
        {1, 0, kolv::kRecentMenuTitle, 0, kit::menuflag::enabled},
        {2, 0, "No recent documents", 0, 0},
        {1, kolv::kCmdOffline, "Offline I2C", 0, kit::menuflag::enabled | kit::menuflag::checkable},
        {0, 0, "&Window", 0, kit::menuflag::enabled},
        {1, kolv::kCmdLogWindow, "&Log Window", 0, kit::menuflag::enabled},
        {1, kolv::kCmdFindWindow, "&Find Window", 0, kit::menuflag::enabled},
        {1, 1030, "I2C Error Window", 0, kit::menuflag::enabled},
        {1, 0, "", 0, kit::menuflag::separator},
        {1, kolv::kCmdTile, "&Tile Windows", 0, kit::menuflag::enabled},
        {1, kolv::kCmdStack, "&Stack Windows", 0, kit::menuflag::enabled},
        {1, 0, "", 0, kit::menuflag::separator},
        {0, 0, "&Help", 0, kit::menuflag::enabled},
        {1, kolv::kCmdAbout, "About...", 0, kit::menuflag::enabled},
    };
    return kit::buildMenu(kRows);
}

// Searches depth first, an entry before its children, and returns the first exact match, so the
// ampersand of "&Window" must be given. The result points into the bar passed in and is good only
// as long as that tree is left as it is.
const kit::MenuEntry* menuTitled(const kit::MenuTree& bar, const std::string& text) {
    for (const kit::MenuEntry& e : bar) {
        if (e.text == text) return &e;
        if (const kit::MenuEntry* found = menuTitled(e.children, text)) return found;
    }
    return nullptr;
}

// A null menu gives an empty list, so a failed menuTitled lookup shows up as a mismatch in the
// comparison instead of a crash. A start index past the end gives an empty list too.
std::vector<std::string> texts(const kit::MenuEntry* menu, std::size_t from = 0) {
    std::vector<std::string> out;
    for (std::size_t i = from; menu && i < menu->children.size(); ++i) out.push_back(menu->children[i].text);
    return out;
}

// Holds one application with an XML importer and the folders a and b, in which the tests write
// their documents. The application must go before the registries it works with, which fixes the
// order of construction and destruction here.
class AppCommands : public AppTest {
protected:
    // The registry members are already built when this body runs, so the importer lands in the
    // test's own registry and is there before the first document is opened.
    AppCommands() {
        kolv::registerImporter(std::make_unique<kolv::XmlImporter>());
        std::filesystem::create_directories(env_.path("a"));
        std::filesystem::create_directories(env_.path("b"));
        app = new kolv::KOLVApp;
    }
    // Deletes through the global because a test may have replaced the application it started with.
    // It is done here because the base fixture's state_, which would also delete it, is destroyed
    // only after this class's registries.
    ~AppCommands() override { delete kolv::gApplication; }

    // The items go into the root element unescaped, so they must be well-formed XML. The folder of
    // the relative path must exist already. The stream is a temporary, so the file is flushed and
    // closed before the path is returned.
    std::string writeDoc(const std::string& relative, const std::string& items = "") {
        const std::string path = env_.path(relative);
        std::ofstream(path) << "<?xml version=\"1.0\" ?>\n<Kolvane>" << items << "</Kolvane>\n";
        return path;
    }

    // Opens a file the way the program does and returns the new document, or null unless exactly
    // one document was added.
    kolv::KOLVDocument* open(const std::string& path) {
        const std::int32_t before = app->countChildren(kolv::kTagDocument);
        EXPECT_EQ(kolv::openDocumentFile(kit::FileSpec::fromPath(path), nullptr, nullptr, 0, nullptr), 0) << path;
        // New documents are appended, so the count before the open is also the zero-based index of
        // the new one: with one document open, before is 1 and the second document is child 1.
        if (app->countChildren(kolv::kTagDocument) != before + 1) return nullptr;
        auto* doc = dynamic_cast<kolv::KOLVDocument*>(app->getNthChild(before, kolv::kTagDocument));
        // The bar is installed after the open has finished, so it starts with its placeholder
        // rows. Tests that read the recent or document lists trigger a rebuild first.
        if (doc && doc->kitWindow()) doc->kitWindow()->setMenuBar(documentMenuBar());
        return doc;
    }

    // Members are built before the constructor's body and destroyed after the destructor's, so
    // both registries outlive the application.
    kolv::ScopedXmlRegistry names_{kolv::ScopedXmlRegistry::Names::program};
    kolv::ScopedImporterRegistry importers_{true};
    // Follows gApplication; a test that deletes the application has to assign the new one here,
    // since open() counts documents through this pointer.
    kolv::KOLVApp* app = nullptr;
};

TEST_F(AppCommands, RecentFilesSurviveARestartNewestFirstInEveryFileMenu) {
    const std::string first = writeDoc("a/first.kolv");
    const std::string second = writeDoc("b/second.kolv");
    ASSERT_NE(open(first), nullptr);
    ASSERT_NE(open(second), nullptr);
    EXPECT_EQ(app->recentFiles.paths[0], second);
    EXPECT_EQ(app->recentFiles.paths[1], first);
    EXPECT_EQ(kolv::readSettingText("RecentFiles", "File0", "none"), second);

    // Saving under another name puts that file first.
    auto* doc = dynamic_cast<kolv::Document*>(app->getNthChild(0, kolv::kTagDocument));
    const kit::FileSpec copy = kit::FileSpec::fromPath(env_.path("a/copy.kolv"));
    ASSERT_EQ(doc->writeFile(&copy), 0);
    EXPECT_EQ(app->recentFiles.names[0], "copy.kolv");

    delete app;  // with the importers
    // The restarted application needs an importer again for the files opened below, so a fresh
    // registry gets one before the application is made.
    kolv::ScopedImporterRegistry importers(true);
    kolv::registerImporter(std::make_unique<kolv::XmlImporter>());
    app = new kolv::KOLVApp;
    app->loadRecentFiles();
    // Three entries, not two: the name saved under joined the list, and the document's former path
    // stayed in it.
    EXPECT_EQ(app->recentFiles.count(), 3);
    EXPECT_EQ(app->recentFiles.paths[0], copy.path());
    EXPECT_EQ(app->recentFiles.paths[1], second);
    EXPECT_EQ(app->recentFiles.paths[2], first);

    // A document opened later shows the list in its File menu, and every document follows a change.
    kolv::KOLVDocument* reopened = open(first);
    ASSERT_NE(reopened, nullptr);
    app->rebuildRecentMenus();
    const kit::MenuEntry* recent = menuTitled(reopened->kitWindow()->menuBar(), kolv::kRecentMenuTitle);
    // first.kolv stays third although it has just been opened, because a path already listed does
    // not move. The empty text belongs to the row between the files and the clear entry.
    EXPECT_EQ(texts(recent),
              (std::vector<std::string>{"copy.kolv", "second.kolv", "first.kolv", "", "Clear Recent Items"}));
    // The tag of a recent entry is kCmdOpenRecent plus its index, so below, +2 means first.kolv,
    // which is open, and +1 means second.kolv, which is not.
    EXPECT_EQ(recent->children[0].tag, kolv::kCmdOpenRecent);
    EXPECT_EQ(recent->children[4].tag, kolv::kCmdClearRecent);

    // The recent entry of an open file brings it to the front; another opens it.
    EXPECT_TRUE(kolv::handleAppCommand(*reopened, kolv::kCmdOpenRecent + 2));
    EXPECT_EQ(app->countChildren(kolv::kTagDocument), 1);
    EXPECT_TRUE(kolv::handleAppCommand(*reopened, kolv::kCmdOpenRecent + 1));
    EXPECT_EQ(app->countChildren(kolv::kTagDocument), 2);

    // "Clear Recent Items" empties the list and its settings; the menu keeps what it had.
    EXPECT_TRUE(kolv::handleAppCommand(*reopened, kolv::kCmdClearRecent));
    EXPECT_EQ(app->recentFiles.count(), 0);
    // "none" is the fallback passed to the read, so getting it back shows that no value is stored
    // any more.
    EXPECT_EQ(kolv::readSettingText("RecentFiles", "File0", "none"), "none");
}

// Counts the key files renamed into a folder while it lives: the replacements of a key.
class KeyReplacements {
public:
    // The folder must exist when the watch is added. Non-blocking mode lets take() stop at an
    // empty queue instead of waiting for the next rename.
    explicit KeyReplacements(const std::string& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        // The temporary files' moves too: the kernel folds an event into an equal one just before it.
        EXPECT_GE(inotify_add_watch(fd_, folder.c_str(), IN_MOVED_FROM | IN_MOVED_TO), 0) << folder;
    }
    ~KeyReplacements() { close(fd_); }
    // A copy would close the same descriptor a second time.
    KeyReplacements(const KeyReplacements&) = delete;
    KeyReplacements& operator=(const KeyReplacements&) = delete;

    // The replacements since the last call; the kernel has queued them when the rename returned.
    int take() {
        int count = 0;
        // Events are read in place through a cast, hence the alignment. The kernel refuses a read
        // into a buffer too small for the next event; 4096 bytes hold many, even with the longest
        // names.
        alignas(inotify_event) char buffer[4096];
        // One read may return several events, so the inner loop walks them. The outer loop ends
        // when read() returns -1 on the drained queue, which leaves the next call to start from
        // zero.
        for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;)
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // Moves out of the folder are watched but not counted. An event without a name has
                // len 0, so len is tested before the name is read.
                if ((event->mask & IN_MOVED_TO) && event->len && std::strcmp(event->name, "key.reg") == 0) ++count;
                // Events vary in size, and len includes the zero padding after the name: "key.reg"
                // with its terminator takes 8 bytes, padded to 16, so with the 16-byte header the
                // next event starts 32 bytes on.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        return count;
    }

private:
    int fd_;
};

// Reads the settings rather than the application's list, so it shows what was really written.
// Missing slots come back as "none", which keeps the result at kRecentFileCount elements.
std::vector<std::string> storedRecentFiles() {
    std::vector<std::string> values;
    for (int i = 0; i < kolv::kRecentFileCount; ++i)
        values.push_back(kolv::readSettingText("RecentFiles", ("File" + std::to_string(i)).c_str(), "none"));
    return values;
}

// A document opened writes the list as one replacement of its key, newest first; one already
// listed writes nothing; clearing writes once.
TEST_F(AppCommands, TheRecentListIsWrittenInOneReplacementPerChange) {
    const std::vector<std::string> paths = {writeDoc("a/one.kolv"), writeDoc("a/two.kolv"), writeDoc("b/three.kolv"),
                                            writeDoc("b/four.kolv")};
    // These opens come before the watch: they create the key's folder, and their own writes stay
    // out of the count.
    for (int i = 0; i < 3; ++i) ASSERT_NE(open(paths[i]), nullptr);
    KeyReplacements replacements(env_.path("hkcu/software/tarvelin/tevo tools/kolvane/recentfiles"));

    kolv::KOLVDocument* fourth = open(paths[3]);
    ASSERT_NE(fourth, nullptr);
    EXPECT_EQ(replacements.take(), 1);
    std::vector<std::string> expected(kolv::kRecentFileCount, "none");
    // Newest first: slot 0 gets paths[3], the file just opened, and slot 3 gets paths[0]. The
    // remaining slots keep "none".
    for (int i = 0; i < 4; ++i) expected[i] = paths[3 - i];
    EXPECT_EQ(storedRecentFiles(), expected);

    // The second file opened again: listed already, so nothing moves or is written.
    app->addRecentFile("two.kolv", paths[1]);
    EXPECT_EQ(replacements.take(), 0);
    EXPECT_EQ(storedRecentFiles(), expected);

    EXPECT_TRUE(kolv::handleAppCommand(*fourth, kolv::kCmdClearRecent));
    EXPECT_EQ(replacements.take(), 1);
    EXPECT_EQ(storedRecentFiles(), std::vector<std::string>(kolv::kRecentFileCount, "none"));
}

TEST_F(AppCommands, AMissingRecentFileIsReported) {
    kolv::KitMessageSink sink;
    kolv::setMessageSink(&sink);
    // Adding does not check that the file exists; that comes to light when the entry is opened.
    app->addRecentFile("gone.kolv", env_.path("a/gone.kolv"));
    // The answer has to be queued before the open, which puts up the message while it runs.
    kit_.dialogScript().push(kit::DialogAnswer::pressButton(0));
    app->openRecentDocument(0);
    EXPECT_EQ(app->countChildren(kolv::kTagDocument), 0);
    ASSERT_FALSE(kit_.dialogLog().empty());
    EXPECT_NE(kit_.dialogLog().back().message.find("Can't open document file!"), std::string::npos);
    kolv::setMessageSink(nullptr);
}

TEST_F(AppCommands, AboutLinesPadTheFileNameAndFitTheList) {
    app->showAbout(false);
    ASSERT_NE(app->splashWindow(), nullptr);
    app->addAboutListLine("TEVO", "/opt/kolv/dal/fourteen_chars", "1.2, ok");
    app->addAboutListLine("TEVO", "C:\\dal\\fifteen_chars__", "ok");
    app->addAboutListLine("BREG", "sixteen_chars_xx", "Not loaded: x.");
    app->addAboutListLine(nullptr, "x", "ignored");
    // This pointer belongs to the splash window and is used until that window is destroyed further
    // down.
    const kit::Control* list = app->splashWindow()->control(kolv::kSplashListControl);
    // Three lines out of four calls: the one with a null first text was dropped.
    ASSERT_EQ(list->entryCount(), 3);
    ASSERT_TRUE(list->font().has_value());
    // The folder is cut off at either kind of slash, and the name is padded to 14 characters plus
    // one space. "Default Lib" with 11 characters is followed by four spaces further down, while
    // names of 14, 15 and 16 get one; longer names push the status along and are not cut.
    EXPECT_EQ(list->entry(0), "TEVO   fourteen_chars 1.2, ok");
    EXPECT_EQ(list->entry(1), "TEVO   fifteen_chars__ ok");
    EXPECT_EQ(list->entry(2), "BREG   sixteen_chars_xx Not loaded: x.");

    // A library's version and build texts widen the window until its line shows whole.
    const kit::Rect before = app->splashWindow()->rect();
    const std::string status = "Version 5.6.13: Thu Jan 29 16:40:00 2015, Version 2.0.0.2101 - 2016/09/13, loaded";
    app->addAboutListLine("GPBL", "/opt/kolv/bitreg.dal", status.c_str());
    const std::string& longest = list->entry(3);
    const int needed = app->splashWindow()->textWidth(*list->font(), longest);
    EXPECT_GT(app->splashWindow()->rect().width(), before.width());
    EXPECT_GE(list->rect().width(), needed + 24) << "room for the frame and a scroll bar";
    EXPECT_LE(list->rect().right, app->splashWindow()->clientRect().right);
    EXPECT_LE(app->splashWindow()->rect().width(), kit_.screenRect().width());

    // An about window that is open stays as it is.
    struct Libraries : kolvtest::BusOverlay {
        void listDataLibraries(const kolv::AboutLineSink& about) override { about("built-in", "Default Lib", "ok"); }
    } libraries;
    app->showAbout(true);
    // Still the four lines added by hand: the overlay's library was not appended, although
    // showAbout was asked to list libraries.
    EXPECT_EQ(list->entryCount(), 4);
    app->splashWindow()->destroy();
    // The application must have let go of the old window before the About command can make a new
    // one, so the pending events are run first.
    kit_.processPendingEvents();
    ASSERT_EQ(app->splashWindow(), nullptr);

    // The About command lists the libraries in a new window, which no timer closes.
    auto* doc = new kolv::KOLVDocument;
    app->insertChild(doc, kolv::kInsertLast, nullptr);
    EXPECT_TRUE(kolv::handleAppCommand(*doc, kolv::kCmdAbout));
    ASSERT_NE(app->splashWindow(), nullptr);
    EXPECT_EQ(app->splashWindow()->control(kolv::kSplashListControl)->entries(),
              (std::vector<std::string>{"built-in   Default Lib    ok"}));
    kit_.runFor(5000);
    EXPECT_NE(app->splashWindow(), nullptr);
}

TEST_F(AppCommands, TileAndCascadeArrangeEveryWindowOnTheScreen) {
    kolv::KOLVDocument* amp = open(writeDoc("a/amp.kolv"));
    kolv::KOLVDocument* eq = open(writeDoc("b/eq.kolv"));
    ASSERT_NE(amp, nullptr);
    ASSERT_NE(eq, nullptr);
    const kit::Rect screen = kit_.screenRect();
    // The expected places come from the layout function itself, so this checks that windows
    // receive them in document order, not the geometry.
    const auto places = kolv::tileLayout(screen.width(), screen.height(), 2);

    ASSERT_TRUE(kolv::handleAppCommand(*amp, kolv::kCmdTile));
    EXPECT_EQ(amp->kitWindow()->rect(), places[0]);
    EXPECT_EQ(eq->kitWindow()->rect(), places[1]);

    // Taken after tiling and before stacking, because stacking should move the windows without
    // resizing them.
    const kit::Rect size = eq->kitWindow()->rect();
    // From the document's Window menu, as a user chooses it.
    amp->onCommand(kolv::kCmdStack, false, false);
    EXPECT_EQ(amp->kitWindow()->rect().top, 62);
    EXPECT_EQ(amp->kitWindow()->rect().left, 10);
    // Each further window is shifted by 30 both ways: 62 + 30 = 92 from the top and 10 + 30 = 40
    // from the left.
    EXPECT_EQ(eq->kitWindow()->rect().top, 92);
    EXPECT_EQ(eq->kitWindow()->rect().left, 40);
    EXPECT_EQ(eq->kitWindow()->rect().width(), size.width());  // each keeps its size
    EXPECT_EQ(eq->kitWindow()->rect().height(), size.height());

    // A hidden or iconic window is not arranged.
    eq->kitWindow()->setIconic(true);
    EXPECT_EQ(app->collectAllWindows()->count(), 1);
}

TEST_F(AppCommands, OfflineTwiceGivesEveryTitleBack) {
    kolv::KOLVDocument* amp = open(writeDoc("a/amp.kolv"));
    kolv::KOLVDocument* eq = open(writeDoc("b/eq.kolv"));
    ASSERT_NE(eq, nullptr);
    const std::string ampTitle = amp->kitWindow()->title();
    const std::string eqTitle = eq->kitWindow()->title();
    bool busOffline = false;
    // Keeps its state in the test's own variable by reference, so the test can see what the
    // application switched.
    struct OfflineSwitch : kolvtest::BusOverlay {
        explicit OfflineSwitch(bool& on) : on(on) {}
        std::optional<bool> isOffline() override { return on; }
        void setOffline(bool value) override { on = value; }
        bool& on;
    } offlineSwitch(busOffline);

    // The command goes to one document, but the titles and check marks of both must follow.
    ASSERT_TRUE(kolv::handleAppCommand(*amp, kolv::kCmdOffline));
    EXPECT_TRUE(busOffline);
    EXPECT_EQ(amp->kitWindow()->title(), ampTitle + " - O F F L I N E");
    EXPECT_EQ(eq->kitWindow()->title(), eqTitle + " - O F F L I N E");
    EXPECT_TRUE(kit::findMenuEntry(eq->kitWindow()->menuBar(), kolv::kCmdOffline)->isChecked());

    // Switching back must strip exactly the suffix that was added, leaving the original titles.
    app->toggleOffline();
    EXPECT_FALSE(busOffline);
    EXPECT_EQ(amp->kitWindow()->title(), ampTitle);
    EXPECT_EQ(eq->kitWindow()->title(), eqTitle);
    EXPECT_FALSE(kit::findMenuEntry(amp->kitWindow()->menuBar(), kolv::kCmdOffline)->isChecked());
}

TEST_F(AppCommands, TheWindowMenuListsEveryDocumentAndRaisesIt) {
    kolv::KOLVDocument* amp = open(writeDoc("a/amp.kolv"));
    kolv::KOLVDocument* eq = open(writeDoc("b/eq.kolv"));
    ASSERT_NE(eq, nullptr);
    app->updateWindowMenus();
    const kit::MenuEntry* window = menuTitled(amp->kitWindow()->menuBar(), "&Window");
    EXPECT_EQ(texts(window, kolv::kWindowMenuFixedEntries), (std::vector<std::string>{"amp.kolv", "eq.kolv"}));
    // The tag carries the zero-based document index: eq is document 1, so it sits one past the
    // first listed entry and has kCmdRaiseDocument + 1.
    EXPECT_EQ(window->children[kolv::kWindowMenuFixedEntries + 1].tag, kolv::kCmdRaiseDocument + 1);
    // Seven fixed entries and two documents make nine.
    EXPECT_EQ(texts(menuTitled(eq->kitWindow()->menuBar(), "&Window")).size(), 9u);

    // Closing a document takes it out of the others' menus.
    eq->kitWindow()->setIconic(true);
    // Raising a document also restores it from its iconic state.
    EXPECT_TRUE(kolv::handleAppCommand(*amp, kolv::kCmdRaiseDocument + 1));
    EXPECT_FALSE(eq->kitWindow()->isIconic());
    kit::simulate::close(*eq->kitWindow());
    // Closing finishes in deferred work, so pending events are run before the documents are
    // counted.
    kit_.processPendingEvents();
    EXPECT_EQ(app->countChildren(kolv::kTagDocument), 1);
    // The menu is looked up afresh, as its entries were rebuilt when the other document closed.
    EXPECT_EQ(texts(menuTitled(amp->kitWindow()->menuBar(), "&Window"), kolv::kWindowMenuFixedEntries),
              (std::vector<std::string>{"amp.kolv"}));
    // Entries out of range do nothing.
    app->activateWindowMenuItem(5, 0);
    app->activateWindowMenuItem(0, 3);
    // False tells the caller that the command is not one of the application's.
    EXPECT_FALSE(kolv::handleAppCommand(*amp, 1012));
}

TEST_F(AppCommands, AFileIsFoundOpenHoweverItsPathIsSpelt) {
    const std::string path = writeDoc("a/amp.kolv");
    kolv::KOLVDocument* amp = open(path);
    ASSERT_NE(amp, nullptr);
    // The link lies in another folder and has another name, so no comparison of path texts could
    // match it.
    ASSERT_EQ(::symlink(path.c_str(), env_.path("b/link.kolv").c_str()), 0);
    EXPECT_EQ(app->findOpenDocument(path), amp);
    EXPECT_EQ(app->findOpenDocument(env_.path("a/./amp.kolv")), amp);
    EXPECT_EQ(app->findOpenDocument(env_.path("b/../a/amp.kolv")), amp);
    EXPECT_EQ(app->findOpenDocument(env_.path("b/link.kolv")), amp);
    EXPECT_EQ(app->findOpenDocument(env_.path("b/other.kolv")), nullptr);
    // A file that is not there (any more) is compared as text.
    std::filesystem::remove(path);
    EXPECT_EQ(app->findOpenDocument(path), amp);
    // With the file gone the path can no longer be resolved, so the spelling that matched above
    // now fails, while the exact text on the line before still matches.
    EXPECT_EQ(app->findOpenDocument(env_.path("a/./amp.kolv")), nullptr);
}

TEST_F(AppCommands, OnlyAnUntitledUnchangedDocumentIsReplaceable) {
    EXPECT_EQ(app->getReplaceableDocument(), nullptr);
    auto* untitled = new kolv::KOLVDocument;
    app->insertChild(untitled, kolv::kInsertLast, nullptr);
    // The mark is cleared explicitly so that the new document counts as unchanged.
    untitled->clearModified();
    EXPECT_EQ(app->getReplaceableDocument(), untitled);
    untitled->setModified(kolv::kModifiedContent);
    EXPECT_EQ(app->getReplaceableDocument(), nullptr);
    untitled->clearModified();
    // A non-null result means the count rose by one, so the untitled document was not taken over.
    // It is unchanged again, yet with a titled document opened after it none is offered.
    ASSERT_NE(open(writeDoc("a/amp.kolv")), nullptr);
    EXPECT_EQ(app->getReplaceableDocument(), nullptr);
}

TEST_F(AppCommands, WriteMarksOfTheDocumentsBecomeTheApplications) {
    kolv::KOLVDocument* amp = open(writeDoc("a/amp.kolv"));
    kolv::KOLVDocument* eq = open(writeDoc("b/eq.kolv"));
    ASSERT_NE(eq, nullptr);
    app->collectWriteMarks();
    EXPECT_FALSE(app->flags & kolv::kObjAppHardwareWrite);
    eq->flags |= kolv::kObjDocHardwareWrite;
    // Collecting moves the mark instead of copying it: the application's flag is set and the
    // document's is cleared, so a later collection does not report the same write again.
    app->collectWriteMarks();
    EXPECT_TRUE(app->flags & kolv::kObjAppHardwareWrite);
    EXPECT_FALSE(eq->flags & kolv::kObjDocHardwareWrite);
    EXPECT_FALSE(amp->flags & kolv::kObjDocHardwareWrite);
}

}  // namespace
