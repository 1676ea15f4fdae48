// KOLVApp: Kolvane's application object. Its start-up in order (registries, recent files, plot
// plug-ins, display library, Tcl, images, the splash window, data libraries, interfaces, menus,
// settings, the command-line documents), the two 10 ms timers of the timer document, the splash
// window and the ordered teardown at exit.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kolvane/framework/app/app_object.h"
#include "kolvane/framework/app/recent_files.h"
#include "kolvane/framework/app/window_menus.h"
#include "kolvane/framework/document/auto_read_timers.h"
#include "kolvane/framework/document/document_commands.h"
#include "platform/kit/image.h"

namespace kolv {

// Window resource of the start-up and about window, and its controls.
inline constexpr int kSplashWindowId = 113;
inline constexpr int kSplashTitleControl = 1;
inline constexpr int kSplashListControl = 3;
inline constexpr int kSplashFolderControl = 4;

// Added to every title while the program is offline.
inline constexpr const char* kOfflineTitleSuffix = " - O F F L I N E";

class Document;
class KOLVFind;

class KOLVApp : public AppObject, public AutoReadTimers, public ApplicationCommands {
public:
    KOLVApp();
    ~KOLVApp() override;

    // Replaced slots.
    std::uint16_t typeNameToTag(const char* name, ObjTag* tagOut) override;           // 5
    std::uint16_t tagToTypeName(ObjTag tag, std::string& out) override;               // 6
    void childRemoved(BaseObj* child) override;                                       // 58
    void getFileFilter(std::string& out) override;                                    // 80: "kolv;*.mdb"
    void getErrorText(std::int32_t code, char* buffer, std::int32_t size) override;   // 83
    void openHelp() override;                                                         // 85
    BaseObj* createObject(ObjTag tag) override;                                       // 86
    std::uint16_t queryCloseDocuments() override;                                     // 87
    void startUp() override;                                                          // 89
    std::int16_t run(int argc, char** argv, int menuBarId, int aboutBoxId) override;  // 91

    // Whether an argument from index 1 names an existing file ("-L" skips the path after it).
    bool argumentsNameFile() const;
    void newUntitledDocument();

    // Timers of the timer document.
    void setUpTimers();
    void startAutoReadTimer() override;
    void stopAutoReadTimer() override;
    void runAutoReadPass();
    void tickDocuments();
    void rereadAllDocuments();
    // A timer event of a document's window: 1 when it was one of the application's two timers.
    long onDocumentTimer(AppDocument& document, std::int32_t timerId) override;
    AppDocument* timerDocument() const { return timerDocument_; }

    // The splash and about window.
    long handleSplashEvent(kit::Window& window, kit::Event& event);
    void addAboutListLine(const char* kind, const char* file, const char* status);
    kit::Window* splashWindow() const { return splashWindow_; }
    // The about window: the start-up window made again (when it is not open), listing every loaded
    // data library when asked; no timer closes it. An open one is left as it is.
    void showAbout(bool withLibraries) override;

    // The offline switch: flips it, then every document shows the new state (check mark of 1019,
    // titles of the document and its item windows).
    void toggleOffline() override;
    bool isOffline() const;

    // Brings the find window to the front, making it when there is none: 0, or 101.
    std::uint16_t showFindWindow();
    KOLVFind* findWindowObject() const;

    // Every shown, not iconic window of the documents and the objects below them.
    std::unique_ptr<ObjectList> collectAllWindows();
    void tileWindows() override;
    void cascadeWindows() override;

    // The Window menus: one entry per document, with its item windows, installed in every
    // document's Window menu. activate brings the object of an entry (or a sub-entry) to the front.
    void updateWindowMenus() override;
    void activateWindowMenuItem(int menuIndex, int itemIndex) override;
    const WindowMenuTable& windowMenuTable() const { return windowMenus_; }
    // Brings the document at a 0-based position among the documents to the front.
    void raiseDocument(int position) override;

    // Recent files: read at start-up, a file added after it was opened or saved (written back as
    // File0 to File9), every document's recent menu rebuilt after each change.
    void loadRecentFiles();
    void addRecentFile(const std::string& shortName, const std::string& path) override;
    void freeRecentFiles();
    // "Clear Recent Items": the list and its settings emptied.
    void clearRecentFiles() override;
    // Opens recent file index (0 the newest), or brings it to the front when it is open.
    void openRecentDocument(int index) override;
    void rebuildRecentMenus();

    // The open document of a file: the same file (device and inode) however its path is spelt;
    // for a file that does not exist (yet), the document whose path is the same text.
    Document* findOpenDocument(const std::string& path);
    // The only document when it is untitled and unchanged: Open loads into it.
    Document* getReplaceableDocument();
    // Moves the documents' hardware-write marks to the application's, for the tick timer.
    void collectWriteMarks() override;

    // Replaced: a document that joins gets the menus.
    std::uint16_t insertChild(BaseObj* child, std::int16_t mode, BaseObj* reference) override;  // 53

    // The I2C log window (through the bus layer's hooks). Open raises it, creating it when there was
    // none; toggle deletes an existing one or opens it; close deletes it. Item 1037 of every
    // document window is checked while its window shows.
    void openLogWindow() override;
    void toggleLogWindow();
    void closeLogWindow();
    bool logWindowExists() const;

    // The rest of the document windows' commands that the application carries out.
    void openFindWindow() override { showFindWindow(); }
    void showAboutBox() override { showAbout(true); }
    void exitProgram() override { closeAllDocuments(); }
    bool showProgramHelp() override;

    // The names of the start-up steps in the order they ran.
    const std::vector<std::string>& startUpSteps() const { return steps_; }

    // --- fields ---
    BaseObj* findWindow = nullptr;  // the find window once created
    std::int32_t splashTimer = -1;
    std::int16_t splashWhiteIndex = -1;           // pure white in the colour table of image 231
    std::unique_ptr<kit::Image> splashImages[2];  // image resources 231 and 232
    std::uintptr_t nativeMainWindow = 0;          // the first native window the message hook saw
    std::uint16_t autoReadGuard = 0;              // set while runAutoReadPass runs
    std::uint16_t libraryFolderGiven = 0;         // 1 when "-L" was given
    std::uint32_t autoReadUsers = 0;
    std::string libraryFolder;     // the folder whose data libraries were loaded
    RecentFiles recentFiles;       // index 0 the newest
    std::uint16_t offlineI2C = 0;  // the offline switch while no bus layer keeps it

protected:
    // Opens a command-line document; a name that does not exist opens nothing and reports nothing.
    void openArgumentDocument(const std::string& folder, const std::string& name, const std::string& type) override;

private:
    void step(const char* name) { steps_.emplace_back(name); }

    // Start-up steps, in their order.
    void registerImporters();
    void registerXmlNames();
    void loadPlotPlugins();
    void createDisplayLibrary();
    void bindTcl();
    void loadImages();
    void createSplashWindow();
    void fitAboutListTo(const std::string& line);
    void loadDataLibraries();
    void createErrorWindowRecord();
    void createInterfaces();
    void loadPopupMenus();
    void readBusDriverSettings();
    void startSplashTimer();
    // Parses "-L <path>": sets the library folder and blanks both arguments (the last one wins).
    void takeLibraryFolderArgument();

    // Teardown steps, in their order.
    void exitTcl();
    void freePopupMenus();
    void unloadDataLibraries();
    void deleteDisplayLibrary();
    void deleteInterfaces();
    void destroyImages();
    void destroyErrorWindowRecord();
    void deleteFindWindow();
    void unloadPlotPlugins();

    void killDocumentTimers(AppDocument& document);
    void markLogWindowItem();

    void makeAboutWindow();
    void writeRecentFiles();

    AppDocument* timerDocument_ = nullptr;
    kit::Window* splashWindow_ = nullptr;
    long splashInputs_ = 0;  // the user's clicks and keys when the start-up window began its time
    WindowMenuTable windowMenus_;
    std::vector<std::string> steps_;
};

// An about line through gApplication (the data-library loader's way to the list).
void addAboutLine(const char* kind, const char* file, const char* status);

}  // namespace kolv
