// The kit's application: the event loop with its task window and quit protocol, windows and
// off-screen images, timers, the standard dialogs, the clipboard, the beep, the app's pointer, help
// files, the hook for outside events (watched file descriptors, posted tasks) and the choice of
// backend.
//
// The task window's handler receives the application's own events: create (before the loop
// starts), close (the user closes the program's main window), quit (the session ends; with
// Event::query it only asks, and allowQuit() says yes) and destroy (after quit(), once every other
// window is gone). quit() ends the loop after the current event.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/kit/dialogs.h"
#include "platform/kit/window.h"

namespace kit {

class Backend;

// Owns a backend; usable where the backend's type is not complete.
struct BackendDeleter {
    void operator()(Backend* b) const;
};
using BackendPtr = std::unique_ptr<Backend, BackendDeleter>;

struct AppConfig {
    std::string name = "application";   // base name of the program (help files, settings)
    std::string title = "application";  // the task window's title
    bool multiDocument = false;         // documents live inside the task window
    bool showTaskWindow = true;         // the task window is shown (it carries the menu bar)
    MenuTree menuBar;                   // the task window's menu bar
    Rect taskRect = Rect::sized(Left{40}, Top{40}, Width{640}, Height{480});
};

enum class Severity : std::uint8_t { info, warning, error, fatal };

// Receives the kit's own error messages; true means handled (the kit then shows nothing).
using KitErrorHandler = std::function<bool(Severity, const std::string&)>;

// Clipboard format of plain text; any other name is an application format.
inline const std::string kClipboardText;

class App {
public:
    explicit App(BackendPtr backend);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // The app in use (the last one made and not yet destroyed); null when none.
    static App* current();

    Backend& backend() const { return *backend_; }
    std::string backendName() const;
    // True when timers run on a virtual clock that only runFor() advances.
    bool hasVirtualClock() const;

    // ---- Event loop ----
    // Creates the task window, sends it create and loops until quit(); then destroys every window
    // (the task window last) and returns 0.
    int run(const AppConfig& config, EventHandler taskHandler, void* data = nullptr);
    bool isRunning() const { return running_; }
    // Ends the loop after the current event.
    void quit();
    bool quitRequested() const { return quitRequested_; }
    // As the user closing the program's main window: a close event to the task window.
    void requestClose();
    // Asks the task window whether the session may end (quit event with query), then, when it
    // answered allowQuit(), sends the final quit event. Returns whether it was allowed.
    bool requestSessionEnd();
    void allowQuit() { quitAllowed_ = true; }
    Window* taskWindow() const;
    const AppConfig& config() const { return config_; }

    // Runs what is pending now (events, posted tasks, updates, due timers, ready descriptors).
    void processPendingEvents();
    // Runs the loop for the given time of the kit's clock (virtual or real).
    void runFor(int milliseconds);
    // Milliseconds of the kit's clock.
    std::int64_t now() const;

    // Runs fn on the loop's thread soon; callable from any thread.
    void post(std::function<void()> fn);
    // Runs fn once nothing is in progress (no event, dialog, posted task or descriptor callback),
    // so that fn may end what a handler on the stack would still use. Only on the loop's thread.
    void postWhenIdle(std::function<void()> fn);
    // Queues an event for the window; dropped when the window is gone by then.
    void postEvent(Window& w, const Event& e);
    // Dispatches an event to the window now; the handler's result.
    long sendEvent(Window& w, Event& e) { return dispatch(w, e); }
    // Nesting depth of event dispatch (0 outside every handler).
    int eventDepth() const { return depth_; }
    // True inside the handler of an event the loop itself delivered, with nothing else on the
    // stack (no outer event, posted task, descriptor callback or dialog).
    bool inLoopEventOnly() const { return depth_ == 1 && busy_ == 0; }
    // Sees every event before its window's handler does (the program's hook for raw window
    // events): true when it took the event, which the handler then does not get. Empty: none.
    using PreDispatchHook = std::function<bool(Window& w, Event& e)>;
    void setPreDispatchHook(PreDispatchHook hook) { preDispatch_ = std::move(hook); }

    // Outside events: fn runs on the loop's thread whenever fd is ready for the poll events given.
    using FdCallback = std::function<void(int fd, short revents)>;
    int watchFd(int fd, short events, FdCallback fn);
    void unwatchFd(int watchId);

    // ---- Windows ----
    // A new window; null parent means the task window (or none before run()). The create event
    // has been handled when this returns. Null when the backend could not make it.
    Window* createWindow(const WindowDef& def, Window* parent, EventHandler handler, void* data = nullptr);
    std::unique_ptr<Pixmap> createPixmap(int width, int height);
    // The live window with the id; null when gone.
    Window* findWindow(int id) const;
    std::vector<Window*> windows() const;
    Window* focusWindow() const;
    // How many clicks and keys the user gave the windows so far: a program that would move the
    // focus on its own sees whether the user went somewhere meanwhile.
    long userInputCount() const { return userInputs_; }
    // Runs a modal dialog made from the table until it calls endModal(); returns its code (-1 when
    // it could not be shown or was closed without a code). While it runs, the user's input reaches
    // only the dialog, its child windows and dialogs made after it.
    int runModal(const WindowDef& def, EventHandler handler, void* data = nullptr);
    // The innermost modal dialog running; null when none.
    Window* modalWindow() const;
    // Whether the user's input (mouse, keys, menu commands, closing, controls) may reach the window.
    bool acceptsInput(const Window& w) const;

    // ---- Standard dialogs (modal) ----
    void note(const std::string& message);
    void warning(const std::string& message);
    void error(const std::string& message);
    // The 0-based index of the button pressed. The default button is the one RETURN presses; where
    // nobody sees the box it answers unseenAnswer (-1: the default button).
    int ask(const std::string& message, const std::vector<std::string>& buttons, int defaultButton = 0,
            int unseenAnswer = -1);
    // The text entered, none when cancelled.
    std::optional<std::string> prompt(const std::string& message, const std::string& initial, int maxLength = 255);
    // File dialogs start in start.dir (with start.name proposed when saving) and offer the files of
    // start.type, named by the label (fileDialogFilters).
    std::optional<FileSpec> openFileDialog(const std::string& title, const FileSpec& start,
                                           const std::string& filterLabel = {});
    std::optional<FileSpec> saveFileDialog(const std::string& title, const FileSpec& start,
                                           const std::string& filterLabel = {});
    DialogScript& dialogScript() { return script_; }
    // The latest dialog requests, oldest first: at most kDialogLogLimit, so that a long session
    // does not grow.
    static constexpr std::size_t kDialogLogLimit = 100;
    const std::deque<DialogRequest>& dialogLog() const { return dialogLog_; }
    // How many dialogs were shown to the user (no scripted answer) so far.
    int unscriptedDialogs() const { return unscripted_; }
    // While on, nobody may be asked (the program ends without a user): every dialog gives at once
    // the answer of a dismissed one without being shown (a question its last button, usually
    // Cancel; a prompt, a file dialog or a pop-up menu nothing; a modal dialog -1), and the
    // dialogs waiting when it is switched on end so.
    void setUnattended(bool on);
    bool unattended() const { return unattended_; }

    void beep();
    int beepCount() const { return beeps_; }

    // ---- Pointer ----
    // A pointer shape over every window of the app (busy while it works), or none to give each
    // window its own pointer back.
    void setPointer(std::optional<PointerShape> shape);
    std::optional<PointerShape> pointer() const { return pointer_; }

    // ---- Clipboard ----
    // Replaces the clipboard's content by the given formats at once.
    bool setClipboard(const std::vector<std::pair<std::string, std::string>>& formats);
    std::optional<std::string> clipboard(const std::string& format) const;

    // ---- Environment ----
    Rect screenRect() const;
    Color defaultBackground() const { return defaultBackground_; }
    void setDefaultBackground(Color c) { defaultBackground_ = c; }
    void setErrorHandler(KitErrorHandler handler) { errorHandler_ = std::move(handler); }
    // Reports a message of the kit; shown on standard error unless the handler takes it. A fatal
    // message that is not taken ends the loop.
    void reportError(Severity severity, const std::string& message);
    // Drawing calls are kept in each drawable's record only while this is on (tests switch it on;
    // off by default, so that a long session does not grow).
    bool recordsDrawing() const { return recordDrawing_; }
    void setRecordDrawing(bool on) { recordDrawing_ = on; }

    // ---- Help files ----
    // A handle (above 0) of the help file, 0 when the file does not exist.
    int openHelpFile(const std::string& path);
    // Shows the file at the topic (through the desktop's viewer for the file).
    void showHelpTopic(int handle, long topic);
    void closeHelpFile(int handle);
    std::vector<std::pair<std::string, long>> helpShown() const { return helpShown_; }

private:
    friend class Window;
    friend class Control;
    friend class BackendAccess;
    // Calls for windows, controls and, through BackendAccess, the backend.
    long dispatch(Window& w, Event& e);
    // An event from the backend: the user's input to a window that a modal dialog blocks is dropped.
    long dispatchFromBackend(Window& w, Event& e);
    int startTimer(Window& w, int milliseconds);
    void stopTimer(int timerId);
    void timerFired(int timerId);
    void windowDestroyed(Window& w);
    void controlDestroyed(Window& w);
    // Frees destroyed windows and controls once no event handler runs.
    void scheduleReap();
    void scheduleUpdate(Window& w);
    // Delivers update events to every window with an invalid region.
    void deliverUpdates();
    // Runs the tasks posted so far; false when there were none.
    bool runPosted();
    int popupMenu(Window& w, const MenuTree& menu, Point p);
    void reap();
    std::optional<DialogAnswer> scripted(DialogRequest request);
    int message(DialogKind kind, const std::string& message);
    // Where nobody sees the dialogs: what was asked and answered, on standard error.
    void noteUnseen(const std::string& text, const std::string& answer) const;
    std::optional<FileSpec> fileDialog(bool save, const std::string& title, const FileSpec& start,
                                       const std::string& filterLabel);
    void destroyAll();
    // Work in progress that postWhenIdle waits for: dialogs, posted tasks, descriptor callbacks.
    class BusyScope;
    bool idle() const { return depth_ == 0 && busy_ == 0; }
    // Wakes the loop for the work postWhenIdle holds once nothing is in progress any more.
    void wakeWhenIdle();

    BackendPtr backend_;
    AppConfig config_;
    std::vector<std::unique_ptr<Window>> windows_;
    std::vector<int> modalIds_;  // the modal dialogs running, innermost last
    int taskId_ = 0;
    int nextWindowId_ = 1;
    int nextPixmapId_ = 1;
    int nextTimerId_ = 1;
    std::vector<std::pair<int, int>> timers_;  // timer id, window id
    int depth_ = 0;
    PreDispatchHook preDispatch_;
    bool running_ = false;
    bool quitRequested_ = false;
    bool quitAllowed_ = false;
    bool reapPending_ = false;
    bool updatesScheduled_ = false;
    bool recordDrawing_ = false;
    int beeps_ = 0;
    Color defaultBackground_ = colors::white;
    KitErrorHandler errorHandler_;
    DialogScript script_;
    std::deque<DialogRequest> dialogLog_;
    int unscripted_ = 0;
    long userInputs_ = 0;
    std::optional<PointerShape> pointer_;
    std::mutex postMutex_;
    std::vector<std::function<void()>> posted_;
    std::vector<std::function<void()>> whenIdle_;  // the loop's thread only
    int busy_ = 0;
    bool unattended_ = false;
    std::vector<std::pair<int, std::string>> helpFiles_;
    std::vector<std::pair<std::string, long>> helpShown_;
    int nextHelpId_ = 1;
};

// The current app; only valid while one exists.
App& app();

// Shows the busy pointer over the app's windows for its lifetime; the pointer before comes back.
class BusyPointer {
public:
    explicit BusyPointer(App& app = kit::app());
    ~BusyPointer();
    BusyPointer(const BusyPointer&) = delete;
    BusyPointer& operator=(const BusyPointer&) = delete;

private:
    App& app_;
    std::optional<PointerShape> previous_;
};

// ---- Backends ----
// The headless backend (always built into the kit).
BackendPtr makeHeadlessBackend();
// The name of the backend asked for by KOLV_KIT_BACKEND ("qt" when unset).
std::string backendFromEnvironment();

}  // namespace kit
