// The application: loop, task window, quit protocol, windows, timers, dialogs, clipboard, help.
#include "platform/kit/app.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "platform/kit/backend.h"

namespace kit {

namespace {
// Runs one program's event loop on top of a backend: events come in from the backend or from
// posted tasks and end in dispatch(), which hands them to the window's handler. Destroyed windows
// and controls stay in memory until reap() runs outside every handler, so a handler may destroy
// the window it is working for. The counters depth_ and busy_ tell what is in progress; they hold
// back reaping and the tasks of postWhenIdle(). Each dialog passes scripted() first and reaches
// the backend only when that gives no answer. post() may be called from other threads, so its
// queue has a lock.
App* gCurrent = nullptr;

// The button RETURN presses in a modal dialog: a focused push button, else the dialog's default
// button. A multi-line text with the focus keeps RETURN as a line end, and a default button the
// user cannot press is not pressed by a key either.
Control* buttonForReturn(const Window& w) {
    // The search goes on after a default button is found, because a focused control later in the
    // list still overrides it. With several default buttons the first one counts.
    Control* byDefault = nullptr;
    for (Control* c : w.controls()) {
        if (c->hasFocus() && c->type() == ControlType::textView) return nullptr;
        // A focused push button that is hidden or disabled yields null, not the default button:
        // RETURN then goes to the window's handler as an ordinary key.
        if (c->hasFocus() && c->type() == ControlType::pushButton) return c->isShown() && c->isEnabled() ? c : nullptr;
        if (!byDefault && c->isDefault()) byDefault = c;
    }
    return byDefault && byDefault->isShown() && byDefault->isEnabled() ? byDefault : nullptr;
}
}  // namespace

// Defined here, where backend.h makes the type complete; deleting through an incomplete type would
// not run the backend's destructor.
void BackendDeleter::operator()(Backend* b) const { delete b; }

// gCurrent is set before attach(), so code the backend runs from there already finds the app
// through current().
App::App(BackendPtr backend) : backend_(std::move(backend)) {
    gCurrent = this;
    backend_->attach(*this);
}

App::~App() {
    destroyAll();
    // Setting depth_ to 0 and reapPending_ to true gets reap() past both of its early returns,
    // whatever state the app was left in.
    depth_ = 0;
    reapPending_ = true;
    reap();
    {
        std::lock_guard<std::mutex> lock(postMutex_);
        // Queued tasks may capture this app, as those that call reap() do, so they are dropped,
        // not run.
        posted_.clear();
    }
    // The windows hold peers that the backend made, so they go before the backend does.
    windows_.clear();
    backend_.reset();
    // When a second app was made after this one, gCurrent points to that one and must stay.
    if (gCurrent == this) gCurrent = nullptr;
}

// Counts one piece of work in busy_ for as long as the object lives. Scopes nest: a dialog opened
// from a posted task makes the count 2, and the app is idle only when both have ended. The
// destructor lowers the count before it calls wakeWhenIdle(), since idle() would otherwise still
// see this scope.
class App::BusyScope {
public:
    explicit BusyScope(App& app) : app_(app) { ++app_.busy_; }
    ~BusyScope() {
        --app_.busy_;
        app_.wakeWhenIdle();
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    App& app_;
};

App* App::current() { return gCurrent; }

App& app() { return *App::current(); }

std::string App::backendName() const { return backend_->name(); }
bool App::hasVirtualClock() const { return backend_->hasVirtualClock(); }

// Only the exact value headless selects that backend; an unset variable or any other text, such as
// Headless with a capital, gives qt.
std::string backendFromEnvironment() {
    const char* v = std::getenv("KOLV_KIT_BACKEND");
    return v && std::string(v) == "headless" ? "headless" : "qt";
}

// ---- Loop ----

int App::run(const AppConfig& config, EventHandler taskHandler, void* data) {
    config_ = config;
    quitRequested_ = false;
    running_ = true;
    WindowDef def;
    def.kind = WindowKind::task;
    def.rect = config.taskRect;
    def.title = config.title;
    def.menuBar = config.menuBar;
    def.flags = winflag::closeBox | winflag::resizable | (config.showTaskWindow ? 0 : winflag::invisible);
    // createWindow() has already sent the create event. A handler that calls quit() there, or
    // destroys the window, keeps the loop from starting at all; the clean-up below runs either
    // way.
    if (createWindow(def, nullptr, std::move(taskHandler), data) && !quitRequested_) backend_->run();
    destroyAll();
    // Cleared only after destroyAll(), which needs the id to keep the task window for last.
    taskId_ = 0;
    running_ = false;
    return 0;
}

void App::quit() {
    quitRequested_ = true;
    backend_->wake();
}

void App::requestClose() {
    if (Window* t = taskWindow()) {
        Event e;
        e.type = EventType::close;
        dispatch(*t, e);
    }
}

bool App::requestSessionEnd() {
    Window* t = taskWindow();
    // Without a task window nobody can object, so the session may end.
    if (!t) return true;
    // Reset for each question, so that a yes given to an earlier one does not count. The handler
    // has to call allowQuit() again while it handles the query.
    quitAllowed_ = false;
    Event ask;
    ask.type = EventType::quit;
    ask.query = true;
    dispatch(*t, ask);
    if (!quitAllowed_) return false;
    // Looked up again because the handler may have destroyed the task window while answering the
    // query.
    if ((t = taskWindow())) {
        Event fin;
        fin.type = EventType::quit;
        dispatch(*t, fin);
    }
    return true;
}

Window* App::taskWindow() const { return taskId_ ? findWindow(taskId_) : nullptr; }

void App::processPendingEvents() { backend_->processPendingEvents(); }
void App::runFor(int milliseconds) { backend_->runFor(milliseconds); }
std::int64_t App::now() const { return backend_->now(); }

void App::post(std::function<void()> fn) {
    {
        std::lock_guard<std::mutex> lock(postMutex_);
        posted_.push_back(std::move(fn));
    }
    // Called after the lock is released, so that a wake that reaches runPosted() does not meet a
    // mutex this thread already holds.
    backend_->wake();
}

// whenIdle_ has no lock, unlike the queue of post(). If the app is idle already the loop is woken
// at once; otherwise the end of the last handler or BusyScope does it.
void App::postWhenIdle(std::function<void()> fn) {
    whenIdle_.push_back(std::move(fn));
    wakeWhenIdle();
}

void App::wakeWhenIdle() {
    if (!whenIdle_.empty() && idle()) backend_->wake();
}

bool App::runPosted() {
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard<std::mutex> lock(postMutex_);
        // The queue is emptied in one swap and the tasks run without the lock, so a task may call
        // post() itself. What it posts waits for the next call of runPosted() and cannot keep this
        // one going forever.
        batch.swap(posted_);
    }
    if (!batch.empty()) {
        const BusyScope busy(*this);
        for (auto& fn : batch) fn();
    }
    // This call may itself be nested in a handler or dialog that runs the loop; the idle tasks
    // then stay queued until that outer work has ended.
    if (whenIdle_.empty() || !idle()) return !batch.empty();
    std::vector<std::function<void()>> due;
    // Swapped out before running, so that a task may add further idle tasks. When the scope below
    // ends, its wake covers those.
    due.swap(whenIdle_);
    const BusyScope busy(*this);
    for (auto& fn : due) fn();
    return true;
}

void App::postEvent(Window& w, const Event& e) {
    // The task keeps the window's id, not its address, because the window may be freed before the
    // task runs. The event is copied since dispatch() takes one it may change.
    post([this, id = w.id(), e] {
        if (Window* target = findWindow(id)) {
            Event copy = e;
            dispatch(*target, copy);
        }
    });
}

long App::dispatch(Window& w, Event& e) {
    if (!w.isAlive()) return 0;
    // Dialog keys are translated before the hook runs: the hook sees a close event in place of a
    // plain ESCAPE, and does not see a RETURN key that presses a button. With SHIFT or CONTROL
    // held, both keys pass through as they are.
    if (w.kind() == WindowKind::modal && e.type == EventType::character && !e.shift && !e.control) {
        if (e.key == key::escape) {
            // Escape answers a dialog as its close box does, which dialogs take as Cancel.
            Event close;
            close.type = EventType::close;
            return dispatch(w, close);
        }
        if (e.key == key::enter) {
            if (Control* button = buttonForReturn(w)) {
                BackendAccess::report(*button, ControlEvent{});
                return 0;
            }
        }
    }
    if (preDispatch_) {
        // A copy: the hook may replace itself.
        const PreDispatchHook hook = preDispatch_;
        if (hook(w, e)) return 0;
        // The hook may have destroyed the window without taking the event.
        if (!w.isAlive()) return 0;
    }
    // A copy, so that a handler may replace the window's handler while it runs.
    EventHandler handler = w.handler();
    if (!handler) return 0;
    // The app's count blocks reap() altogether while a handler runs; the window's own count marks
    // which windows have a handler on the stack.
    ++depth_;
    ++w.depth_;
    const long result = handler(w, e);
    --w.depth_;
    --depth_;
    // scheduleReap() posts nothing while a handler runs, so the outermost dispatch has to. The
    // reap is posted and not called, because callers such as createWindow() still look at the
    // window after dispatch() returns.
    if (depth_ == 0 && reapPending_) post([this] { reap(); });
    wakeWhenIdle();
    return result;
}

// Only the input kinds listed here are held back by a modal dialog; others, such as timer events,
// still reach blocked windows. Dropped input is not counted either. Pressing and releasing the
// mouse button adds 1 to userInputs_, since only the press counts. Events sent with sendEvent() or
// postEvent() go straight to dispatch() and skip both the check and the count.
long App::dispatchFromBackend(Window& w, Event& e) {
    switch (e.type) {
        case EventType::close:
        case EventType::mouseDown:
        case EventType::mouseUp:
        case EventType::mouseMove:
        case EventType::mouseDouble:
        case EventType::character:
        case EventType::command:
        case EventType::control:
            if (!acceptsInput(w)) return 0;
            if (e.type == EventType::mouseDown || e.type == EventType::mouseDouble || e.type == EventType::character)
                ++userInputs_;
            break;
        default: break;
    }
    return dispatch(w, e);
}

int App::watchFd(int fd, short events, FdCallback fn) {
    // The wrapper makes a running callback count as work in progress, so that idle tasks wait
    // until it has returned.
    return backend_->watchFd(fd, events, [this, fn = std::move(fn)](int ready, short revents) {
        const BusyScope busy(*this);
        fn(ready, revents);
    });
}
void App::unwatchFd(int watchId) { backend_->unwatchFd(watchId); }

// ---- Windows ----

Window* App::createWindow(const WindowDef& def, Window* parent, EventHandler handler, void* data) {
    if (!parent && def.kind != WindowKind::task) parent = taskWindow();
    auto owned = std::make_unique<Window>(*this, nextWindowId_++, def, parent, std::move(handler), data);
    Window* w = owned.get();
    auto peer = backend_->createWindow(*w, def);
    // On failure the window object is freed on return, as it has not joined windows_ yet. Its id
    // is used up and not given out again.
    if (!peer) {
        reportError(Severity::error, "cannot create the window \"" + def.title + "\"");
        return nullptr;
    }
    w->attachPeer(std::move(peer));
    // The window joins the list, and the task window's id is set, before the create event, so that
    // the handler can already find it with findWindow() or taskWindow().
    windows_.push_back(std::move(owned));
    if (def.kind == WindowKind::task) taskId_ = w->id();
    for (const ControlDef& c : def.controls) w->createControl(c);
    Event e;
    e.type = EventType::create;
    dispatch(*w, e);
    // A create handler may refuse by destroying its window; callers then get null, just as when
    // the backend fails. The object can still be read here because reaping is only posted.
    if (!w->isAlive()) return nullptr;
    if (w->isVisible()) w->invalidate();
    return w;
}

std::unique_ptr<Pixmap> App::createPixmap(int width, int height) {
    // An empty size gives null without asking the backend. The caller owns the pixmap that is
    // returned.
    if (width <= 0 || height <= 0) return nullptr;
    auto p = std::make_unique<Pixmap>(*this, nextPixmapId_++, width, height);
    auto peer = backend_->createPixmap(*p);
    if (!peer) return nullptr;
    p->attachPeer(std::move(peer));
    return p;
}

Window* App::findWindow(int id) const {
    for (const auto& w : windows_)
        if (w->id() == id && w->isAlive()) return w.get();
    return nullptr;
}

std::vector<Window*> App::windows() const {
    std::vector<Window*> out;
    for (const auto& w : windows_)
        if (w->isAlive()) out.push_back(w.get());
    return out;
}

Window* App::focusWindow() const {
    for (const auto& w : windows_)
        if (w->isAlive() && w->hasFocus()) return w.get();
    return nullptr;
}

void App::windowDestroyed(Window& w) {
    for (std::size_t i = 0; i < timers_.size();) {
        if (timers_[i].second == w.id()) {
            backend_->stopTimer(timers_[i].first);
            // The index stays put after an erase, because the next timer has moved into this
            // place.
            timers_.erase(timers_.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    scheduleReap();
}

// The window's timers stay: only the control goes.
void App::controlDestroyed(Window&) { scheduleReap(); }

void App::scheduleReap() {
    // Many windows destroyed together need one reap. Inside a handler only the flag is set, and
    // dispatch() or runModal() posts the task when depth_ is back at 0.
    if (reapPending_) return;
    reapPending_ = true;
    if (depth_ == 0) post([this] { reap(); });
}

void App::reap() {
    // A posted reap can run in a loop nested inside a handler. It then leaves the flag set, so the
    // outermost handler posts another one. If several were posted, the first does the work and the
    // rest return here.
    if (depth_ > 0 || !reapPending_) return;
    reapPending_ = false;
    for (auto& w : windows_)
        if (w->isAlive()) w->releaseControls();
    std::erase_if(windows_, [](const std::unique_ptr<Window>& w) { return !w->isAlive() && w->dispatchDepth() == 0; });
}

void App::destroyAll() {
    // Top-level windows first (their children go with them), newest first; the task window last.
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
        Window* w = it->get();
        // Windows whose parent is some other window are passed over, since they go with that
        // parent. The second loop takes any that are still alive.
        if (w->isAlive() && w->id() != taskId_ && (w->parent() == nullptr || w->parent()->id() == taskId_))
            w->destroy();
    }
    for (Window* w : windows())
        if (w->id() != taskId_) w->destroy();
    if (Window* t = taskWindow()) t->destroy();
}

void App::scheduleUpdate(Window&) {
    // However often windows are invalidated before the task runs, one task serves them all.
    if (updatesScheduled_) return;
    updatesScheduled_ = true;
    post([this] {
        // Cleared before the updates are delivered, so that a window invalidated by an update
        // handler gets a new task.
        updatesScheduled_ = false;
        deliverUpdates();
    });
}

void App::deliverUpdates() {
    // Ids are collected first because an update handler may create or destroy windows, which
    // changes windows_; a window gone by its turn is skipped.
    std::vector<int> ids;
    for (const auto& w : windows_)
        if (w->isAlive() && w->isVisible() && !w->invalidRect().isEmpty()) ids.push_back(w->id());
    for (int id : ids)
        if (Window* w = findWindow(id)) w->update();
}

// ---- Timers ----

int App::startTimer(Window& w, int milliseconds) {
    // Returns the timer's id, or -1 when the backend refuses. A negative time is taken as 0. Only
    // a started timer is entered in timers_, which ties it to its window.
    const int id = nextTimerId_++;
    if (!backend_->startTimer(id, milliseconds < 0 ? 0 : milliseconds)) return -1;
    timers_.emplace_back(id, w.id());
    return id;
}

void App::stopTimer(int timerId) {
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->first == timerId) {
            timers_.erase(it);
            backend_->stopTimer(timerId);
            return;
        }
    }
}

void App::timerFired(int timerId) {
    int windowId = 0;
    for (const auto& t : timers_)
        if (t.first == timerId) windowId = t.second;
    // Window ids start at 1, so 0 means the timer is not listed. A timer without a live window is
    // stopped so that it does not fire again.
    Window* w = windowId ? findWindow(windowId) : nullptr;
    if (!w) {
        stopTimer(timerId);
        return;
    }
    Event e;
    e.type = EventType::timer;
    e.timerId = timerId;
    dispatch(*w, e);
}

// ---- Dialogs ----

void App::setUnattended(bool on) {
    unattended_ = on;
    if (!on) return;
    for (Window* w : windows())
        if (w->kind() == WindowKind::modal && !w->modalEnded()) w->endModal(-1);
    backend_->dismissDialogs();
}

// Logs the request and decides whether the user is to be asked: an empty result tells the caller
// to show the dialog. A scripted answer comes first, then the cancel answer of unattended mode.
// The oldest entry leaves before the new one enters, so the log does not exceed its limit.
std::optional<DialogAnswer> App::scripted(DialogRequest request) {
    if (dialogLog_.size() >= kDialogLogLimit) dialogLog_.pop_front();
    const DialogKind kind = request.kind;
    dialogLog_.push_back(std::move(request));
    auto answer = script_.take();
    if (!answer && unattended_) {
        answer = DialogAnswer::cancel();
        // ask() cuts this down to its last index: with three buttons the answer becomes 2.
        if (kind == DialogKind::ask) answer->button = std::numeric_limits<int>::max();  // the last button
    }
    dialogLog_.back().scripted = answer.has_value();
    if (!answer) ++unscripted_;
    return answer;
}

void App::noteUnseen(const std::string& text, const std::string& answer) const {
    if (!backend_->dialogsUnseen()) return;
    // One line a box, so that a run without a user still says what it was asked.
    std::string line = config_.title + " box: " + config_.title + ": " + text + ": answered " + answer;
    std::replace(line.begin(), line.end(), '\n', ' ');
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

int App::message(DialogKind kind, const std::string& text) {
    if (auto a = scripted({kind, config_.title, text, {"OK"}, {}, nullptr})) return 0;
    const BusyScope busy(*this);
    const int pressed = backend_->messageBox(kind, config_.title, text, {"OK"}, 0, 0);
    noteUnseen(text, "OK");
    return pressed;
}

void App::note(const std::string& m) { message(DialogKind::note, m); }
void App::warning(const std::string& m) { message(DialogKind::warning, m); }
void App::error(const std::string& m) { message(DialogKind::error, m); }

int App::ask(const std::string& m, const std::vector<std::string>& buttons, int defaultButton, int unseenAnswer) {
    // With no buttons the last index is 0, which keeps the ranges below valid, and the result is
    // 0.
    const int last = buttons.empty() ? 0 : static_cast<int>(buttons.size()) - 1;
    defaultButton = std::clamp(defaultButton, 0, last);
    // With three buttons and default 1, an unseenAnswer of -1 becomes 1 and one of 5 becomes 2.
    unseenAnswer = unseenAnswer < 0 ? defaultButton : std::min(unseenAnswer, last);
    int pressed;
    DialogRequest request{DialogKind::ask, config_.title, m, buttons, {}, nullptr};
    request.defaultButton = defaultButton;
    if (auto a = scripted(std::move(request))) {
        // Answers from a script and from the backend are both cut to the valid range, so callers
        // may index their buttons with the result when the list is not empty.
        pressed = std::clamp(a->button, 0, last);
    } else {
        const BusyScope busy(*this);
        pressed = std::clamp(
            backend_->messageBox(DialogKind::ask, config_.title, m, buttons, defaultButton, unseenAnswer), 0, last);
        noteUnseen(m, buttons.empty() ? std::string() : buttons[static_cast<std::size_t>(pressed)]);
    }
    return pressed;
}

std::optional<std::string> App::prompt(const std::string& m, const std::string& initial, int maxLength) {
    std::optional<std::string> text;
    if (auto a = scripted({DialogKind::prompt, config_.title, m, {initial}, {}, nullptr})) {
        text = a->text;
    } else {
        const BusyScope busy(*this);
        text = backend_->prompt(config_.title, m, initial, maxLength);
        if (!text) noteUnseen(m, "Cancel");
    }
    // The limit holds for scripted text too. With maxLength 5 the text abcdefg becomes abcde; 0 or
    // less means no limit.
    if (text && maxLength > 0 && static_cast<int>(text->size()) > maxLength) text->resize(maxLength);
    return text;
}

std::optional<FileSpec> App::fileDialog(bool save, const std::string& title, const FileSpec& start,
                                        const std::string& filterLabel) {
    DialogRequest request{save ? DialogKind::saveFile : DialogKind::openFile, title, {}, {}, start, nullptr};
    request.filters = fileDialogFilters(start.type, filterLabel);
    // Copied because the request is moved into the log below, while the backend still needs the
    // filters.
    const std::vector<std::string> filters = request.filters;
    if (auto a = scripted(std::move(request))) return a->file;
    const BusyScope busy(*this);
    std::optional<FileSpec> chosen = backend_->fileDialog(save, title, start, filters);
    if (!chosen) noteUnseen(title, "Cancel");
    return chosen;
}

std::optional<FileSpec> App::openFileDialog(const std::string& title, const FileSpec& start,
                                            const std::string& filterLabel) {
    return fileDialog(false, title, start, filterLabel);
}

std::optional<FileSpec> App::saveFileDialog(const std::string& title, const FileSpec& start,
                                            const std::string& filterLabel) {
    return fileDialog(true, title, start, filterLabel);
}

int App::runModal(const WindowDef& def, EventHandler handler, void* data) {
    WindowDef d = def;
    d.kind = WindowKind::modal;
    // The dialog counts as an event in progress: nothing is freed under the caller's feet.
    ++depth_;
    // Null here means the backend failed or the create handler destroyed the window; the result is
    // then -1 and no request is logged.
    Window* w = createWindow(d, nullptr, std::move(handler), data);
    int code = -1;
    if (w) {
        modalIds_.push_back(w->id());
        if (auto a = scripted({DialogKind::modal, def.title, {}, {}, {}, nullptr})) {
            if (a->modal) a->modal(*w);
            // A script that leaves the dialog open ends it as a dismissed one. A code set by the
            // script or by a handler it triggered is kept.
            if (!w->modalEnded()) w->endModal(-1);
        } else {
            backend_->runModal(*w);
        }
        // The code is read and the id taken off the list before the window is destroyed, so that
        // its destroy handler no longer finds this dialog as the modal one.
        code = w->modalCode();
        std::erase(modalIds_, w->id());
        w->destroy();
    }
    --depth_;
    if (depth_ == 0 && reapPending_) post([this] { reap(); });
    wakeWhenIdle();
    return code;
}

Window* App::modalWindow() const {
    // Searches from the innermost outwards and skips dialogs whose window is already destroyed but
    // whose runModal() has not returned yet.
    for (auto it = modalIds_.rbegin(); it != modalIds_.rend(); ++it)
        if (Window* w = findWindow(*it)) return w;
    return nullptr;
}

bool App::acceptsInput(const Window& w) const {
    const Window* modal = modalWindow();
    if (!modal) return true;
    for (const Window* p = &w; p; p = p->parent())
        if (p == modal) return true;
    // A dialog opened while the modal one runs (a progress window of its work) takes input.
    return w.kind() == WindowKind::dialog && w.id() > modal->id();
}

int App::popupMenu(Window& w, const MenuTree& menu, Point p) {
    if (auto a = scripted({DialogKind::popupMenu, w.title(), {}, {}, {}, &menu})) {
        // The menu belongs to the caller and the log outlives this call, so the entry drops its
        // pointer. This comes before inspectMenu(), which could open another dialog and so put a
        // different entry last.
        dialogLog_.back().menu = nullptr;
        if (a->inspectMenu) a->inspectMenu(menu);
        return a->button;
    }
    dialogLog_.back().menu = nullptr;
    const BusyScope busy(*this);
    return backend_->popupMenu(w, menu, p);
}

void App::setPointer(std::optional<PointerShape> shape) {
    if (shape == pointer_) return;
    pointer_ = shape;
    backend_->setAppPointer(shape);
}

// The earlier pointer is saved before the busy one is set. Nested objects therefore unwind
// correctly: the inner one restores busy, the outer one what the program had before.
BusyPointer::BusyPointer(App& app) : app_(app), previous_(app.pointer()) { app_.setPointer(PointerShape::busy); }
BusyPointer::~BusyPointer() { app_.setPointer(previous_); }

void App::beep() {
    ++beeps_;
    backend_->beep();
}

// ---- Clipboard, environment, help ----

bool App::setClipboard(const std::vector<std::pair<std::string, std::string>>& formats) {
    return backend_->setClipboard(formats);
}
std::optional<std::string> App::clipboard(const std::string& format) const { return backend_->clipboard(format); }

Rect App::screenRect() const { return backend_->screenRect(); }

void App::reportError(Severity severity, const std::string& message) {
    // A handler that returns true stops everything here, including the quit() of a fatal message.
    // Otherwise info and warning print nothing, error prints, and fatal prints and ends the loop.
    // This relies on the order of the Severity values.
    if (errorHandler_ && errorHandler_(severity, message)) return;
    if (severity >= Severity::error) std::fprintf(stderr, "kit: %s\n", message.c_str());
    if (severity == Severity::fatal) quit();
}

int App::openHelpFile(const std::string& path) {
    std::error_code ec;
    // The overload with an error code reports a path that cannot be examined as false and does not
    // throw. Opening the same file twice gives two handles, which are closed separately.
    if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return 0;
    const int id = nextHelpId_++;
    helpFiles_.emplace_back(id, path);
    return id;
}

void App::showHelpTopic(int handle, long topic) {
    // An unknown or closed handle, or the 0 of a failed open, matches no entry, and nothing is
    // shown.
    for (const auto& h : helpFiles_) {
        if (h.first == handle) {
            helpShown_.emplace_back(h.second, topic);
            backend_->openExternal(h.second);
            return;
        }
    }
}

void App::closeHelpFile(int handle) {
    std::erase_if(helpFiles_, [handle](const auto& h) { return h.first == handle; });
}

}  // namespace kit
