// The application over QApplication: the signal pipe, the event loop and the command script.
#include "platform/mfc/win_app.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <optional>
#include <utility>

#include "platform/kit/qt/qt_application.h"
#include "platform/mfc/gui_internal.h"
#include "platform/mfc/seams.h"
#include "platform/mfc/termination.h"

namespace mfc {

namespace {
WinApp* gCurrentApp = nullptr;
// The signal handler writes to [1] and the notifier made in run() watches [0]; both are -1 while
// no run() holds the pipe open.
int gSignalPipe[2] = {-1, -1};

// Sets the flag and writes one byte, both allowed inside a signal handler; closing windows and
// onTerminateSignal() are left to the notifier in the event loop. errno is put back because
// write() may change it just before the interrupted code reads it.
void onSignal(int) {
    const int saved = errno;
    noteTerminationSignal();
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(gSignalPipe[1], &byte, 1);
    errno = saved;
}
}  // namespace

struct WinApp::Impl {
    std::unique_ptr<QSocketNotifier> signalNotifier;
    struct sigaction oldTerm {};
    struct sigaction oldInt {};
    std::vector<std::string> script;
    size_t scriptLine = 0;
    bool scriptStarted = false;
    bool scriptDone = false;
    std::string waitNote;  // a "wait" line, noted when its time is up
    std::function<void()> step;
};

WinApp::WinApp(std::string name, std::string seamPrefix)
    : name_(std::move(name)), seamPrefix_(std::move(seamPrefix)), impl_(std::make_unique<Impl>()) {
    gCurrentApp = this;
}

WinApp::~WinApp() {
    // The window goes first, so that current() still answers this application while the frame is
    // being destroyed.
    mainWnd_.reset();
    if (gCurrentApp == this) gCurrentApp = nullptr;
}

WinApp* WinApp::current() { return gCurrentApp; }

std::vector<std::string> WinApp::arguments() const {
    std::vector<std::string> out;
    for (const QString& arg : QCoreApplication::arguments()) out.push_back(str(arg));
    return out;
}

void WinApp::setRegistryKey(std::string key) { registryKey_ = std::move(key); }

std::string WinApp::appRegistryKey() const { return "Software\\" + registryKey_ + "\\" + name_; }

void WinApp::setMainWnd(std::unique_ptr<FrameWnd> frame) { mainWnd_ = std::move(frame); }

// The command runs from the event loop, not inside the caller. The window is looked up only then,
// so a command whose window has gone by that time is dropped.
void WinApp::postCommand(uint32_t id) {
    postToLoop(QCoreApplication::instance(), 0, [this, id] {
        if (mainWnd_) runFrameCommand(*mainWnd_, id);
    });
}

int WinApp::run(int argc, char** argv) {
    // The Qt application has to exist before the notifier below, which works through its event
    // loop.
    kit::qtApplication(argc, argv);
    Seams::configure(name_, seamPrefix_);

    // Non-blocking at both ends: the handler can't hang on a full pipe, and the draining loop ends
    // once the pipe is empty. If the pipe can't be made, no handler is installed and both signals
    // keep their previous effect.
    if (pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        impl_->signalNotifier = std::make_unique<QSocketNotifier>(gSignalPipe[0], QSocketNotifier::Read);
        QObject::connect(impl_->signalNotifier.get(), &QSocketNotifier::activated, [this] {
            char buffer[16];
            // Empties the pipe, since a byte left in it would wake the notifier again. Several
            // signals that arrived together are handled as one.
            while (::read(gSignalPipe[0], buffer, sizeof buffer) > 0) {}
            // A box or dialog open now (also one of the start-up) must not hold the end.
            closeModalWindows();
            onTerminateSignal();
        });
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        // System calls that can be restarted resume after the signal instead of failing with
        // EINTR.
        action.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &action, &impl_->oldTerm);
        sigaction(SIGINT, &action, &impl_->oldInt);
    }

    // Stays the exit code when initInstance() refuses; exitInstance() is not called then.
    int code = 1;
    if (initInstance()) {
        // A signal that came during the start-up, or a main window closed then, ends the program
        // here: a quit asked for before the loop runs would be lost.
        if (mainWnd_ && mainWnd_->isVisible() && !terminationRequested()) QApplication::exec();
        code = exitInstance();
    }
    mainWnd_.reset();

    if (impl_->signalNotifier) {
        // The old handlers come back before the pipe is closed, otherwise a late signal would
        // write to a closed or reused descriptor.
        sigaction(SIGTERM, &impl_->oldTerm, nullptr);
        sigaction(SIGINT, &impl_->oldInt, nullptr);
        impl_->signalNotifier.reset();
        ::close(gSignalPipe[0]);
        ::close(gSignalPipe[1]);
        gSignalPipe[0] = gSignalPipe[1] = -1;
    }
    return code;
}

bool WinApp::commandScriptDone() const { return impl_->scriptDone; }

// Reads the whole script at once and posts the first step. Only the first call has an effect; an
// unreadable script counts as done, while without a script commandScriptDone() stays false.
void WinApp::startCommandScript() {
    Impl& d = *impl_;
    const auto& path = Seams::commandScript();
    if (!path || d.scriptStarted) return;
    d.scriptStarted = true;
    std::ifstream in(*path);
    if (!in) {
        Seams::note("script", "cannot read <" + *path + ">");
        d.scriptDone = true;
        return;
    }
    for (std::string line; std::getline(in, line);) d.script.push_back(line);

    // One line per turn of the event loop, so that what a command posts runs before the next.
    d.step = [this] {
        Impl& s = *impl_;
        // Each step posts its successor only after its own command has returned, so two lines
        // never run at once.
        auto next = [this](int ms) { postToLoop(QCoreApplication::instance(), ms, [this] { impl_->step(); }); };
        if (!s.waitNote.empty()) Seams::note("script", std::exchange(s.waitNote, {}));
        while (s.scriptLine < s.script.size()) {
            const std::string line = s.script[s.scriptLine++];
            const ScriptLine parsed = parseScriptLine(line);
            switch (parsed.kind) {
                case ScriptLine::Kind::Empty:
                case ScriptLine::Kind::Comment: continue;
                case ScriptLine::Kind::Invalid: Seams::note("script", "not understood: " + line); continue;
                case ScriptLine::Kind::Dialog:
                    // Stays in the same turn: "dialog 1010=/x", "dialog 1000=1" and "57601" are
                    // taken in one step, so both entries are there before the command opens its
                    // dialog.
                    Seams::addDialogFill(parsed.id, parsed.text);
                    Seams::note("script", line);
                    continue;
                case ScriptLine::Kind::Wait:
                    onScriptWait();
                    s.waitNote = line;
                    next(static_cast<int>(parsed.waitMs));
                    return;
                case ScriptLine::Kind::Command:
                    // The path holds for this command alone. Clearing it afterwards keeps an
                    // unused path from answering a later command's file dialog.
                    Seams::setFileAnswer(parsed.text.empty() ? std::nullopt : std::optional<std::string>(parsed.text));
                    if (mainWnd_) runFrameCommand(*mainWnd_, parsed.id);
                    Seams::setFileAnswer(std::nullopt);
                    Seams::note("script", line);
                    next(0);
                    return;
            }
        }
        s.scriptDone = true;
    };
    postToLoop(QCoreApplication::instance(), 0, [this] { impl_->step(); });
}

// ---- painting while the GUI thread is busy -------------------------------------------------------

namespace {

int gPaintDepth = 0;
// Work that came up while only paints were let through, in the order it came.
std::vector<std::pair<QPointer<QObject>, std::function<void()>>> gHeldWork;
std::chrono::steady_clock::time_point gLastPaint;

// A close request (the window manager's close button) waits too: it would end what is running.
class HoldCloseRequests : public QObject {
public:
    std::vector<QPointer<QWidget>> held;

protected:
    // Installed on the application, so it sees events for every widget, but holds back only closes
    // of top-level windows.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Close || !watched->isWidgetType()) return false;
        auto* window = static_cast<QWidget*>(watched);
        if (!window->isWindow()) return false;
        event->ignore();
        held.emplace_back(window);
        return true;
    }
};

}  // namespace

// Work is dropped if context is destroyed before its time, whether it still waits on the timer or
// is already held.
void postToLoop(QObject* context, int milliseconds, std::function<void()> work) {
    QTimer::singleShot(milliseconds, context, [context, work = std::move(work)]() mutable {
        if (gPaintDepth > 0) {
            gHeldWork.emplace_back(context, std::move(work));
            return;
        }
        work();
    });
}

bool paintingOnly() { return gPaintDepth > 0; }

void paintWindows() {
    QCoreApplication* app = QCoreApplication::instance();
    // Painting is possible only on the GUI thread, and a call made from inside a paint returns at
    // once.
    if (!app || QThread::currentThread() != app->thread() || gPaintDepth > 0) return;
    gLastPaint = std::chrono::steady_clock::now();
    HoldCloseRequests hold;
    app->installEventFilter(&hold);
    ++gPaintDepth;
    // User input and socket notifiers stay pending, the signal pipe's among them. Posted events
    // are still delivered, which is why closes and posted work need holding separately.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers |
                                    QEventLoop::X11ExcludeTimers);
    --gPaintDepth;
    app->removeEventFilter(&hold);
    // The list is emptied before reposting, and the work is queued again in its old order rather
    // than run inside the caller's command.
    for (auto& [context, work] : std::exchange(gHeldWork, {}))
        if (context) postToLoop(context, 0, std::move(work));
    for (const QPointer<QWidget>& window : hold.held)
        postToLoop(window, 0, [window] {
            if (window) window->close();
        });
}

// Cheap enough for a tight loop: with a paint begun at 0 ms, a call at 30 ms does nothing and one
// at 50 ms paints.
void keepWindowsPainted() {
    if (std::chrono::steady_clock::now() - gLastPaint >= std::chrono::milliseconds(50)) paintWindows();
}

// Repeats so that events posted by handlers get their turn too; the fixed ten rounds let it return
// even if handlers keep posting more.
void pumpEvents() {
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

}  // namespace mfc
