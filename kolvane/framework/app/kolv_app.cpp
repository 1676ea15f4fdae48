// KOLVApp: start-up steps, timers of the timer document, the splash window and the teardown.
#include "kolvane/framework/app/kolv_app.h"

#include "kolvane/framework/app/app_commands.h"
#include "kolvane/framework/services/subsystem_hooks.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <new>

#include "kolv/command_ids.h"
#include "kolv/error_codes.h"
#include "kolv/interface_kinds.h"
#include "kolv/interface_library.h"
#include "kolv/plot_plugin.h"
#include "kolvane/framework/document/kolv_document.h"
#include "kolvane/framework/document/kolv_document_window.h"
#include "kolvane/framework/document/program_state.h"
#include "kolvane/framework/importers/kolv_importer.h"
#include "kolvane/framework/importers/korel.h"
#include "kolvane/framework/objtree/importer_registry.h"
#include "kolvane/framework/objtree/xml_importer.h"
#include "kolvane/framework/services/error_codes.h"
#include "kolvane/framework/services/error_texts.h"
#include "kolvane/framework/services/settings.h"
#include "kolvane/framework/xml/xml_reader.h"
#include "kolvane/framework/xml/xml_registry.h"
#include "platform/ground/no_case.h"
#include "platform/kit/control_rows.h"
#include "platform/win/paths.h"

namespace kolv {

namespace {
constexpr std::int32_t kTimerMs = 10;
constexpr std::int32_t kSplashMs = 2000;
constexpr const char* kProgramName = "Kolvane";
constexpr const char* kVersionText = "4.3.2.571";

long splashEventHandler(kit::Window& window, kit::Event& event) {
    auto* app = static_cast<KOLVApp*>(window.appData());
    return app ? app->handleSplashEvent(window, event) : 0;
}

// The start-up and about window: the program's title, the folder of the data libraries and the
// list of the libraries loaded.
constexpr kit::ControlRow kSplashControls[] = {
    {kit::ControlType::staticText, kSplashTitleControl, kit::sized(10, 110, 400, 20), ""},
    {kit::ControlType::staticText, kSplashFolderControl, kit::sized(10, 135, 400, 18), "Loaded DALs:"},
    {kit::ControlType::listBox, kSplashListControl, kit::sized(10, 155, 400, 135), ""},
};
static_assert(IdCheck<firstIdClash(kSplashControls)>::value);

kit::WindowDef splashWindowDef(const kit::Rect& screen) {
    kit::WindowDef def;
    def.kind = kit::WindowKind::dialog;
    const int w = 420, h = 300;
    def.rect = kit::sized(screen.left + (screen.width() - w) / 2, screen.top + (screen.height() - h) / 2, w, h);
    def.title = kProgramName;
    def.flags = kit::winflag::closeBox;
    def.controls = kit::controlsOf(kSplashControls);
    return def;
}
}  // namespace

KOLVApp::KOLVApp() {
    setName("Kolvane");
    appName = "Kolvane3";
    setErrorTextHook([](std::int32_t code, char* buffer, std::int32_t size) {
        if (gApplication) gApplication->getErrorText(code, buffer, size);
    });
    if (!autoReadTimers()) setAutoReadTimers(this);
    setApplicationCommands(this);
    logWindowClosing() = [this] { toggleLogWindow(); };
}

KOLVApp::~KOLVApp() {
    runState = kAppDestroying;
    // The documents first, the last one first.
    deleteChildren();
    timerDocument_ = nullptr;
    exitTcl();
    programState().tclAvailable = 0;
    closeLogWindow();
    logWindowClosing() = nullptr;
    freeRecentFiles();
    gImporterRegistry.reset();
    freePopupMenus();
    unloadDataLibraries();
    deleteDisplayLibrary();
    deleteInterfaces();
    destroyImages();
    destroyErrorWindowRecord();
    deleteFindWindow();
    unloadPlotPlugins();
    if (splashWindow_) splashWindow_->destroy();
    splashWindow_ = nullptr;
    setErrorTextHook({});
    if (autoReadTimers() == this) setAutoReadTimers(nullptr);
    if (&applicationCommands() == this) setApplicationCommands(nullptr);
}

// ---- Names and types ----

std::uint16_t KOLVApp::typeNameToTag(const char* name, ObjTag* tagOut) {
    if (!name || !tagOut) return ERR_NO_SUCH_TYPE_NAME;
    if (ground::equalsNoCase(name, "watchItem")) {
        *tagOut = kTagWatch;
        return 0;
    }
    if (ground::equalsNoCase(name, "document")) {
        *tagOut = kTagDocument;
        return 0;
    }
    return ERR_NO_SUCH_TYPE;
}

std::uint16_t KOLVApp::tagToTypeName(ObjTag t, std::string& out) {
    if (t == kTagWatch) out = "watchItem";
    else if (t == kTagDocument)
        out = "Kolvane";
    else
        return ERR_NO_SUCH_TYPE;
    return 0;
}

void KOLVApp::getFileFilter(std::string& out) { out = "kolv;*.mdb"; }

void KOLVApp::getErrorText(std::int32_t code, char* buffer, std::int32_t size) {
    if (!interfaceErrorText(code, buffer, size)) kolv::getErrorText(code, buffer, size);
}

// A KOLVDocument for "DOCU" and a watch item for "WTCH" (through the layer that owns watch items;
// none without it); null when memory runs out.
BaseObj* KOLVApp::createObject(ObjTag t) {
    if (t == kTagDocument) return new (std::nothrow) KOLVDocument;
    if (t == kTagWatch) {
        if (const std::optional<BaseObj*> item = itemHooks().createWatchItem()) return *item;
    }
    return unknownObjectType();
}

void KOLVApp::openArgumentDocument(const std::string& folder, const std::string& name, const std::string& type) {
    kit::FileSpec spec;
    spec.dir = folder;
    spec.type = type;
    spec.name = name;
    // A name that leads nowhere opens nothing and says nothing; one that leads to something that
    // does not open (a folder, a pipe, a broken document) is reported, and the start goes on.
    const std::uint16_t rc = openDocumentFile(spec, nullptr, nullptr, 0, nullptr);
    if (rc != 0 && rc != ERR_END_OF_DATA) reportError(ERR_CANT_OPEN_DOCUMENT_FILE, rc);
}

std::uint16_t KOLVApp::queryCloseDocuments() {
    if (!AppObject::queryCloseDocuments()) return 0;
    destroyErrorWindowRecord();
    return 1;
}

std::int16_t KOLVApp::run(int argc, char** argv, int menuBarId, int aboutBoxId) {
    if (kit::App::current()) kit::app().setErrorHandler(kitErrorHandler);
    const std::string multi = readSettingText("APPLICATION", "USEMULTIDOCGUI", "none");
    if (multi == "yes" || multi == "YES") taskWindowAttribute = 0;
    else
        taskWindowAttribute = 1;
    return AppObject::run(argc, argv, menuBarId, aboutBoxId);
}

// ---- Start-up ----

void KOLVApp::startUp() {
    steps_.clear();
    registerImporters();
    step("recent files");
    loadRecentFiles();
    registerXmlNames();
    loadPlotPlugins();
    createDisplayLibrary();
    bindTcl();
    loadImages();
    step("early untitled document");
    if (!argumentsNameFile()) newUntitledDocument();
    createSplashWindow();
    loadDataLibraries();
    createErrorWindowRecord();
    createInterfaces();
    loadPopupMenus();
    readBusDriverSettings();
    step("command-line documents");
    AppObject::startUp();
    step("late untitled document");
    if (!hasChildren()) newUntitledDocument();
    step("timers");
    setUpTimers();
    startSplashTimer();
    scriptHooks().startServices();
}

void KOLVApp::registerImporters() {
    step("importers");
    if (!gImporterRegistry) gImporterRegistry.reset(new (std::nothrow) ImporterRegistry);
    if (!gImporterRegistry) return;
    // In this order: legacy binary documents, XML documents, register descriptions.
    registerImporter(std::unique_ptr<BaseImporter>(new (std::nothrow) KOLVImporter));
    registerImporter(std::unique_ptr<BaseImporter>(new (std::nothrow) XmlImporter));
    registerImporter(std::unique_ptr<BaseImporter>(new (std::nothrow) KorelImporter));
}

void KOLVApp::registerXmlNames() {
    step("xml names");
    if (!gXmlRegistry) gXmlRegistry.reset(new (std::nothrow) XmlRegistry);
    if (!gXmlRegistry) return;
    registerProgramXmlNames();
}

// Loads every file of the "PlotPlugins" folder beside the program as a plot plug-in; the folder
// comes from the running program's own path, which argv[0] need not name.
void KOLVApp::loadPlotPlugins() {
    step("plot plug-ins");
    itemHooks().loadPlotPlugins(win::programDir() + "/" + PLOT_PLUGIN_FOLDER);
}

// Creates the built-in display library and its background colours from the kit's default.
void KOLVApp::createDisplayLibrary() {
    step("display library");
    itemHooks().createDisplayLibrary();
}

// Binds Tcl and registers the commands and traced variables; programState().tclAvailable tells the outcome.
void KOLVApp::bindTcl() {
    step("tcl");
    programState().tclAvailable = scriptHooks().bindScripting() == 0 ? 1 : 0;
}

// The splash images 231 and 232 and the document toolbar images 233 and 234 are bitmaps this
// build does not carry: nothing is loaded, and the splash window shows its texts without them.
void KOLVApp::loadImages() { step("images"); }

void KOLVApp::createSplashWindow() {
    step("splash window");
    if (splashWindow_ || !kit::App::current()) return;
    makeAboutWindow();
    kit::app().processPendingEvents();
}

// The start-up and about window (resource 113) as a child of the task window.
void KOLVApp::makeAboutWindow() {
    splashWindow_ =
        kit::app().createWindow(splashWindowDef(kit::app().screenRect()), taskWindow, splashEventHandler, this);
}

void KOLVApp::takeLibraryFolderArgument() {
    getArgument(0, libraryFolder);
    libraryFolderGiven = 0;
    for (std::int32_t i = 1; i + 1 < argumentCount(); ++i) {
        std::string arg;
        getArgument(i, arg);
        if (arg != "-L") continue;
        libraryFolderGiven = 1;
        getArgument(i + 1, libraryFolder);
        setArgument(i, "");
        setArgument(i + 1, "");
        ++i;
    }
}

void KOLVApp::loadDataLibraries() {
    step("data libraries");
    takeLibraryFolderArgument();
    addAboutListLine("built-in", "Default Lib", "ok");
    const auto cut = libraryFolder.find_last_of("/\\");
    libraryFolder = cut == std::string::npos ? std::string() : libraryFolder.substr(0, cut + 1);
    if (libraryFolderGiven && splashWindow_) {
        if (kit::Control* c = splashWindow_->control(kSplashFolderControl))
            c->setTitle("Loaded DALs (from: " + libraryFolder + "):");
    }
    busHooks().loadDataLibraries(libraryFolder, libraryFolderGiven != 0,
                                 [this](std::string_view kind, std::string_view file, std::string_view status) {
                                     addAboutListLine(std::string(kind).c_str(), std::string(file).c_str(),
                                                      std::string(status).c_str());
                                 });
}

// Creates the record of the I2C error window.
void KOLVApp::createErrorWindowRecord() { step("error window record"); }

// Creates the bus interfaces: one object per interface kind and the dummy interface.
void KOLVApp::createInterfaces() {
    step("interfaces");
    busHooks().createInterfaces(reinterpret_cast<void*>(nativeMainWindow));
}

// Loads the watch items' pop-up menu trees 1100, 1200, 1230 and 1232.
void KOLVApp::loadPopupMenus() {
    step("pop-up menus");
    itemHooks().loadPopupMenus();
}

void KOLVApp::readBusDriverSettings() {
    step("bus driver settings");
    const std::string kind = readSettingText(I2C_SETTINGS_SECTION, "I2CDEFAULTINTERFACE", "none").substr(0, 127);
    if (kind != "none") {
        // The names the "Default Interface..." dialog stores; case matters.
        for (const InterfaceKindRow& row : interfaceKindsIn<kReadFromSettings>())
            if (kind == row.name) programState().defaultInterfaceKind = row.kind;
    }
    const std::string fast = readSettingText(I2C_SETTINGS_SECTION, "FASTREADS", "none").substr(0, 127);
    short value = 0;
    if (fast != "none" && std::sscanf(fast.c_str(), "%hd", &value) == 1) programState().fastReads = value;
}

void KOLVApp::startSplashTimer() {
    step("splash timer");
    if (splashWindow_ && splashTimer < 0) {
        splashTimer = splashWindow_->createTimer(kSplashMs);
        splashInputs_ = kit::app().userInputCount();
    }
}

void KOLVApp::openHelp() {
    if (helpFile || !kit::App::current()) return;
    if (!libraryFolder.empty()) helpFile = kit::app().openHelpFile(libraryFolder + appName + ".hlp");
    if (!helpFile) AppObject::openHelp();
}

bool KOLVApp::argumentsNameFile() const {
    for (std::int32_t i = 1; i < argumentCount(); ++i) {
        std::string arg;
        getArgument(i, arg);
        if (arg == "-L" && i + 1 < argumentCount()) {
            ++i;
            continue;
        }
        struct stat st;
        if (!arg.empty() && ::stat(arg.c_str(), &st) == 0) return true;
    }
    return false;
}

void KOLVApp::newUntitledDocument() {
    auto* document = new (std::nothrow) KOLVDocument;
    if (!document) {
        reportError(ERR_CANT_CREATE_DOCUMENT, ERR_OUT_OF_MEMORY);
        return;
    }
    if (const std::uint16_t rc = insertChild(document, kInsertLast, nullptr)) {
        delete document;
        reportError(ERR_CANT_CREATE_DOCUMENT, rc);
        return;
    }
    if (!document->isVisible()) document->show();
}

// ---- Timers ----

void KOLVApp::setUpTimers() {
    if (!timerDocument_) {
        const ObjectList* list = getChildList();
        for (std::int32_t i = 1; list && i <= list->count() && !timerDocument_; ++i)
            timerDocument_ = asDocument(list->at(i));
    }
    AppDocument* doc = timerDocument_;
    kit::Window* window = doc ? doc->kitWindow() : nullptr;
    if (!window) return;
    for (std::int32_t& id : doc->appTimers) {
        if (id >= 0) continue;
        id = window->createTimer(kTimerMs);
        if (id < 0) beep();
    }
}

void KOLVApp::startAutoReadTimer() {
    if (autoReadUsers == 0) {
        if (AppDocument* doc = timerDocument_) {
            kit::Window* window = doc->kitWindow();
            if (doc->appTimers[0] >= 0 && window) window->killTimer(doc->appTimers[0]);
            doc->appTimers[0] = window ? window->createTimer(kTimerMs) : -1;
            if (doc->appTimers[0] < 0) beep();
        } else {
            setUpTimers();
        }
        autoReadUsers = 1;
    } else {
        ++autoReadUsers;
    }
}

void KOLVApp::stopAutoReadTimer() {
    if (autoReadUsers >= 2) {
        --autoReadUsers;
        return;
    }
    if (AppDocument* doc = timerDocument_) {
        if (doc->appTimers[0] >= 0 && doc->kitWindow()) doc->kitWindow()->killTimer(doc->appTimers[0]);
        doc->appTimers[0] = -1;
    }
    autoReadUsers = 0;
}

void KOLVApp::runAutoReadPass() {
    if (autoReadGuard) return;
    autoReadGuard = 1;
    const ObjectList* list = getChildList();
    for (std::int32_t i = 1; list && i <= list->count(); ++i)
        if (AppDocument* doc = asDocument(list->at(i))) doc->autoReadTick();
    autoReadGuard = 0;
}

void KOLVApp::tickDocuments() {
    const ObjectList* list = getChildList();
    for (std::int32_t i = 1; list && i <= list->count(); ++i)
        if (AppDocument* doc = asDocument(list->at(i))) doc->tickRefresh();
}

void KOLVApp::rereadAllDocuments() {
    const ObjectList* list = getChildList();
    for (std::int32_t i = 1; list && i <= list->count(); ++i)
        if (AppDocument* doc = asDocument(list->at(i))) doc->readAllWatchItems();
}

long KOLVApp::onDocumentTimer(AppDocument& doc, std::int32_t timerId) {
    if (timerId < 0) return 0;
    kit::Window* window = doc.kitWindow();
    if (timerId == doc.appTimers[0]) {
        // Destroyed before the pass and made again after it: passes never overlap, and each
        // starts 10 ms after the previous one ended.
        if (window) window->killTimer(timerId);
        doc.appTimers[0] = -1;
        runAutoReadPass();
        if (timerDocument_ == &doc && (window = doc.kitWindow()) && window->isAlive()) {
            doc.appTimers[0] = window->createTimer(kTimerMs);
            if (doc.appTimers[0] < 0) beep();
        }
        return 1;
    }
    if (timerId == doc.appTimers[1]) {
        programState().milliseconds += kTimerMs;
        tickDocuments();
        if (flags & kObjAppHardwareWrite) {
            flags &= ~static_cast<std::uint32_t>(kObjAppHardwareWrite);
            rereadAllDocuments();
        }
        openDuePropertiesDialog();
        return 1;
    }
    return 0;
}

void KOLVApp::killDocumentTimers(AppDocument& doc) {
    kit::Window* window = doc.kitWindow();
    for (std::int32_t& id : doc.appTimers) {
        if (id >= 0 && window) window->killTimer(id);
        id = -1;
    }
}

void KOLVApp::childRemoved(BaseObj* child) {
    AppDocument* doc = asDocument(child);
    if (doc && runState < kAppDestroying) updateWindowMenus();
    if (!doc || doc != timerDocument_) return;
    killDocumentTimers(*doc);
    timerDocument_ = nullptr;
    setUpTimers();
}

// ---- Splash window ----

long KOLVApp::handleSplashEvent(kit::Window& window, kit::Event& event) {
    switch (event.type) {
        case kit::EventType::create: {
            if (kit::Control* list = window.control(kSplashListControl))
                list->setFont(kit::Font{"courier", 9, kit::fontstyle::plain});
            if (!libraryFolder.empty() && libraryFolderGiven) {
                if (kit::Control* c = window.control(kSplashFolderControl))
                    c->setTitle("Loaded DALs (from: " + libraryFolder + "):");
            }
            if (kit::Control* title = window.control(kSplashTitleControl)) {
                char text[128];
                std::snprintf(text, sizeof text, "%s - %s", kProgramName, kVersionText);
                title->setTitle(text);
            }
            break;
        }
        case kit::EventType::update: {
            const kit::Color background = kit::app().defaultBackground();
            window.clear(background);
            if (splashImages[0]) {
                kit::Image& img = *splashImages[0];
                if (splashWhiteIndex >= 0) img.setPaletteColor(splashWhiteIndex, background);
                window.drawImage(
                    img,
                    kit::Rect::make(kit::Top{0}, kit::Left{0}, kit::Bottom{img.height()}, kit::Right{img.width() - 3}),
                    kit::Rect::sized(kit::Left{10}, kit::Top{10}, kit::Width{img.width() - 3},
                                     kit::Height{img.height()}));
            }
            if (splashImages[1]) {
                const kit::Image& img = *splashImages[1];
                const kit::Rect client = window.clientRect();
                window.drawImage(
                    img, kit::Rect::make(kit::Top{0}, kit::Left{0}, kit::Bottom{img.height()}, kit::Right{img.width()}),
                    kit::Rect::sized(kit::Left{client.right - 10 - img.width()}, kit::Top{5}, kit::Width{img.width()},
                                     kit::Height{img.height()}));
            }
            break;
        }
        case kit::EventType::close:
            window.destroy();
            splashWindow_ = nullptr;
            splashTimer = -1;
            break;
        case kit::EventType::destroy:
            // However it goes (the kit ends every window when the loop ends).
            if (splashWindow_ == &window) {
                splashWindow_ = nullptr;
                splashTimer = -1;
            }
            break;
        case kit::EventType::mouseUp:
            if (splashTimer >= 0) window.killTimer(splashTimer);
            splashTimer = -1;
            break;
        case kit::EventType::timer: {
            if (event.timerId != splashTimer) break;
            window.killTimer(splashTimer);
            splashTimer = -1;
            // A window the user clicked or typed in meanwhile keeps the keys (an item's edit
            // opened by a click): the first document comes up only when the user did nothing.
            const bool userMoved = kit::app().userInputCount() != splashInputs_;
            window.destroy();
            splashWindow_ = nullptr;
            const ObjectList* list = getChildList();
            BaseObj* first = list ? list->at(1) : nullptr;
            if (first && first->tag == kTagDocument && !userMoved) first->deiconify();
            break;
        }
        default: break;
    }
    return 0;
}

void KOLVApp::addAboutListLine(const char* kind, const char* file, const char* status) {
    if (!splashWindow_ || !kind || !file) return;
    kit::Control* list = splashWindow_->control(kSplashListControl);
    if (!list) return;
    std::string name = file;
    const auto cut = name.find_last_of("/\\");
    if (cut != std::string::npos) name = name.substr(cut + 1);
    name += name.size() >= 15 ? std::string(1, ' ') : std::string(15 - name.size(), ' ');
    const std::string line = std::string(kind) + "   " + name + (status ? status : "");
    list->addEntry(line);
    fitAboutListTo(line);
    kit::app().processPendingEvents();
}

// Widens the about window and its list (within the screen) so that the line shows whole: a
// library's status holds its version and build texts.
void KOLVApp::fitAboutListTo(const std::string& line) {
    kit::Control* list = splashWindow_ ? splashWindow_->control(kSplashListControl) : nullptr;
    if (!list) return;
    // The list's frame and its vertical scroll bar take this much of its width.
    constexpr int kListMargin = 32;
    constexpr int kWindowMargin = 20;
    const kit::Font font = list->font().value_or(kit::Font{"courier", 9, kit::fontstyle::plain});
    const kit::Rect screen = kit::app().screenRect();
    const int maxWidth = std::max(0, screen.width() - 40);
    const int wanted = std::min(splashWindow_->textWidth(font, line) + kListMargin + kWindowMargin, maxWidth);
    const kit::Rect r = splashWindow_->rect();
    if (wanted <= r.width()) return;
    // Grown about its middle, kept on the screen.
    const int left = std::clamp<int>(r.left - (wanted - r.width()) / 2, screen.left,
                                     std::max<int>(screen.left, screen.right - wanted));
    splashWindow_->setRect(
        kit::Rect::sized(kit::Left{left}, kit::Top{r.top}, kit::Width{wanted}, kit::Height{r.height()}));
    const int inner = wanted - kWindowMargin;
    for (int id : {kSplashTitleControl, kSplashFolderControl, kSplashListControl})
        if (kit::Control* c = splashWindow_->control(id))
            c->setRect(kit::Rect::sized(kit::Left{c->rect().left}, kit::Top{c->rect().top}, kit::Width{inner},
                                        kit::Height{c->rect().height()}));
}

// ---- Commands of the document windows ----

bool KOLVApp::showProgramHelp() {
    if (!helpFile || !kit::App::current()) return false;
    kit::app().showHelpTopic(helpFile, 10);
    return true;
}

// ---- Teardown steps ----

// Deletes the Tcl interpreter and frees the Tcl library.
void KOLVApp::exitTcl() { scriptHooks().unbindScripting(); }
// ---- The I2C log window ----

bool KOLVApp::logWindowExists() const { return busHooks().logWindowExists(); }

void KOLVApp::markLogWindowItem() {
    // The mark says whether the log shows: a log kept with its window hidden leaves it unchecked.
    const bool checked = busHooks().logWindowShown();
    const ObjectList* list = getChildList();
    for (std::int32_t i = 1; list && i <= list->count(); ++i) {
        if (AppDocument* doc = asDocument(list->at(i))) {
            if (kit::Window* window = doc->kitWindow()) window->setMenuChecked(kCmdLogWindow, checked);
        }
    }
}

void KOLVApp::openLogWindow() {
    busHooks().raiseLogWindow();
    markLogWindowItem();
}

void KOLVApp::toggleLogWindow() {
    if (logWindowExists()) {
        closeLogWindow();
        return;
    }
    busHooks().raiseLogWindow();
    markLogWindowItem();
}

void KOLVApp::closeLogWindow() {
    if (!logWindowExists()) return;
    busHooks().deleteLogWindow();
    markLogWindowItem();
}

// Frees the four pop-up menu trees.
void KOLVApp::freePopupMenus() { itemHooks().freePopupMenus(); }
// Unloads every data library of the chain.
void KOLVApp::unloadDataLibraries() { busHooks().unloadDataLibraries(); }
// Deletes the built-in display library.
void KOLVApp::deleteDisplayLibrary() { itemHooks().deleteDisplayLibrary(); }
// Deletes the interfaces: parallel port, USB, ECP, COM, serial board, dummy, interface library.
void KOLVApp::deleteInterfaces() { busHooks().deleteInterfaces(); }

void KOLVApp::destroyImages() {
    splashImages[0].reset();
    splashImages[1].reset();
    splashWhiteIndex = -1;
}

// Destroys the record of the I2C error window (with its window and text view).
void KOLVApp::destroyErrorWindowRecord() {}

void KOLVApp::deleteFindWindow() {
    delete findWindow;
    findWindow = nullptr;
}

// Unloads the plot plug-ins (each gets message 2 before its library is freed).
void KOLVApp::unloadPlotPlugins() { itemHooks().unloadPlotPlugins(); }

}  // namespace kolv
