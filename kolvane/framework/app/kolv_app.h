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
#include "kolvane/framework/document/auto_read_timers.h"
#include "platform/kit/image.h"

namespace kolv {

// Program globals owned by the application.
extern std::uint16_t gTclAvailable;          // 1 when Tcl was bound at start-up
extern std::int16_t gFastReads;              // the fast-read count (setting FASTREADS), 8 by default
extern std::uint16_t gDefaultInterfaceKind;  // kind used by items set to "Default"; 1 (parallel port)
extern std::uint32_t gMilliseconds;          // the tick counter, advanced by 10 on every tick

// Window resource of the start-up and about window, and its controls.
inline constexpr int kSplashWindowId = 113;
inline constexpr int kSplashTitleControl = 1;
inline constexpr int kSplashListControl = 3;
inline constexpr int kSplashFolderControl = 4;

// The document windows' Window menu item of the I2C log, checked while the log window exists.
inline constexpr int kMenuLogWindow = 1037;

class KOLVApp : public AppObject, public AutoReadTimers {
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

    // The I2C log window (through the bus layer's hooks). Open raises it, creating it when there was
    // none; toggle deletes an existing one or opens it; close deletes it. Item 1037 of every
    // document window is checked while it exists.
    void openLogWindow();
    void toggleLogWindow();
    void closeLogWindow();
    bool logWindowExists() const;
    // Flips the bus layer's offline switch (through the subsystem hooks; nothing without them).
    void toggleOffline();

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
    std::string libraryFolder;                // the folder whose data libraries were loaded
    std::array<std::string, 10> recentNames;  // index 0 the newest
    std::array<std::string, 10> recentPaths;

protected:
    kit::MenuTree menuBarFor(int menuBarId) override;
    // Opens a command-line document; a name that does not exist opens nothing and reports nothing.
    void openArgumentDocument(const std::string& folder, const std::string& name, const std::string& type) override;

private:
    void step(const char* name) { steps_.emplace_back(name); }

    // Start-up steps, in their order.
    void registerImporters();
    void loadRecentFiles();
    void registerXmlNames();
    void loadPlotPlugins();
    void createDisplayLibrary();
    void bindTcl();
    void loadImages();
    void createSplashWindow();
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
    void freeRecentFiles();
    void freePopupMenus();
    void unloadDataLibraries();
    void deleteDisplayLibrary();
    void deleteInterfaces();
    void destroyImages();
    void destroyErrorWindowRecord();
    void deleteFindWindow();
    void unloadPlotPlugins();

    void killDocumentTimers(AppDocument& document);
    void checkLogWindowItem(bool checked);

    AppDocument* timerDocument_ = nullptr;
    kit::Window* splashWindow_ = nullptr;
    std::vector<std::string> steps_;
};

}  // namespace kolv
