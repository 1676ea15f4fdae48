// The headless backend: no display; drawing is recorded, fonts have fixed metrics, timers run on
// a virtual clock, dialogs take their scripted (or default) answers, the clipboard is in memory.
#include "platform/kit/headless.h"
#include "platform/kit/headless_input.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>

namespace kit {

// Runs a kit program without a display: rendering does nothing, while focus, stacking, pointer
// changes, timers and the clipboard are kept in memory. One Headless object holds that shared
// state, and window and control peers reach it by reference. processPendingEvents() runs posted
// events, due timers and ready descriptors; run() calls it in a loop tied to real time, while
// runFor() steps the virtual clock itself. attach() must come before either, since both use app_
// unchecked. Without replacement metrics a font of size 12 gets ascent 12 and descent 3, and a
// size below 1 counts as 1.
FontMetrics HeadlessBackend::defaultMetrics(const Font& f) {
    const int size = f.size > 0 ? f.size : 1;
    return FontMetrics{0, size, size / 4};
}

// Every byte of the text counts as one character of the same width: at size 12 that is 12 * 6 / 10
// = 7, so five bytes measure 35. At size 1 the division gives 0, which the lower limit raises to
// 1.
int HeadlessBackend::defaultTextWidth(const Font& f, std::string_view text) {
    const int size = f.size > 0 ? f.size : 1;
    return static_cast<int>(text.size()) * std::max(1, size * 6 / 10);
}

namespace {

class Headless;

// Focus and stacking order live in the backend, since they concern all windows together; only the
// iconic flag belongs to the single peer. The backend and the window are held by reference and
// must outlive it.
class HeadlessWindow : public WindowPeer {
public:
    HeadlessWindow(Headless& b, Window& w) : b_(b), w_(w) {}
    void render(const DrawOp&) override {}
    void setTitle(const std::string&) override {}
    void setVisible(bool) override {}
    void setRect(const Rect&) override {}
    void raise(bool activate) override;
    void setFocus() override;
    bool hasFocus() const override;
    void setIconic(bool iconic) override { iconic_ = iconic; }
    bool isIconic() const override { return iconic_; }
    void menuChanged() override {}
    void setPointerTrapped(bool) override {}
    void setPointer(PointerShape shape) override;
    std::uintptr_t nativeId() const override { return static_cast<std::uintptr_t>(w_.id()); }
    void simulateInput(const Event& e) override;
    void destroy() override;

private:
    Headless& b_;
    Window& w_;
    bool iconic_ = false;
};

// Plays the user for one control. Selecting and typing change the control first and report
// afterwards, so a handler already sees the new state; a control that is not usable() gets neither
// the change nor the event.
class HeadlessControl : public ControlPeer {
public:
    HeadlessControl(Headless& b, Control& c) : b_(b), c_(c) {}
    void sync(ControlProp what) override;
    bool hasFocus() const override;
    void destroy() override;
    void simulateClick() override;
    void simulateScroll(ScrollAction action, int position) override;
    void simulateSelect(int index) override;
    void simulateTyping(const std::string& text) override;

private:
    void send(ControlEvent ce) { BackendAccess::report(c_, ce); }
    bool usable() const { return c_.isShown() && c_.isEnabled() && c_.window().app().acceptsInput(c_.window()); }
    Headless& b_;
    Control& c_;
};

class HeadlessPixmap : public PixmapPeer {
public:
    void render(const DrawOp&) override {}
};

class Headless : public HeadlessBackend {
public:
    Headless() : wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~Headless() override {
        if (wakeFd_ >= 0) close(wakeFd_);
    }

    std::string name() const override { return "headless"; }
    bool hasVirtualClock() const override { return true; }
    void attach(App& app) override { app_ = &app; }

    void setFontMetrics(MetricsFn metrics, WidthFn width) override {
        metrics_ = std::move(metrics);
        width_ = std::move(width);
    }
    void setFailWindows(bool fail) override { failWindows_ = fail; }

    std::unique_ptr<WindowPeer> createWindow(Window& w, const WindowDef& def) override {
        if (failWindows_) return nullptr;
        if (def.kind != WindowKind::child) toFront(w.id());
        return std::make_unique<HeadlessWindow>(*this, w);
    }
    std::unique_ptr<ControlPeer> createControl(Control& c) override {
        return std::make_unique<HeadlessControl>(*this, c);
    }
    std::unique_ptr<PixmapPeer> createPixmap(Pixmap&) override { return std::make_unique<HeadlessPixmap>(); }

    FontMetrics fontMetrics(const Font& f) override { return metrics_ ? metrics_(f) : defaultMetrics(f); }
    int textWidth(const Font& f, std::string_view text) override {
        return width_ ? width_(f, text) : defaultTextWidth(f, text);
    }

    // Real time drives the virtual clock while run() waits; tests use runFor() instead.
    // Scripted input (KOLV_KIT_INPUT) is carried out as its time comes.
    void run() override {
        const auto start = std::chrono::steady_clock::now();
        const std::int64_t base = now_;
        ScriptedInput input;
        input.loadFromEnvironment();
        // processPendingEvents() reaches this local script through the pointer, which is cleared
        // after the loop so that it does not dangle.
        scripted_ = &input;
        scriptStart_ = start;
        scriptBase_ = base;
        while (!app_->quitRequested()) {
            processPendingEvents();
            input.runDue(*app_, now_ - base);
            // A scripted action may have asked to quit; without this check the poll below could
            // wait forever.
            if (app_->quitRequested()) break;
            // -1 lets poll() wait without limit when neither a timer nor the script has a time.
            // With a timer due in 40 ms and an action in 25 ms the wait is 25; a time already past
            // gives 0, since a negative one would mean forever.
            int timeout = -1;
            if (auto next = nextDue()) timeout = static_cast<int>(std::max<std::int64_t>(0, *next - now_));
            if (auto scripted = input.nextDue()) {
                const int wait = static_cast<int>(std::max<std::int64_t>(0, *scripted - (now_ - base)));
                timeout = timeout < 0 ? wait : std::min(timeout, wait);
            }
            pollOnce(timeout);
            const auto real =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
            // A handler that calls runFor() can push the virtual clock ahead of real time; it must
            // not be set back here.
            now_ = std::max<std::int64_t>(now_, base + real);
        }
        scripted_ = nullptr;
    }

    void wake() override {
        if (wakeFd_ >= 0) {
            const std::uint64_t one = 1;
            [[maybe_unused]] auto n = write(wakeFd_, &one, sizeof one);
        }
    }

    void processPendingEvents() override {
        // Goes round until a pass finds nothing to do, as a handler may post more events or start
        // timers. The limit lets the call return even when handlers keep posting.
        for (int round = 0; round < 1000; ++round) {
            bool did = BackendAccess::runPosted(*app_);
            // The call stands left of || so that it runs even when did is already true; the other
            // way round, timers and descriptors would be passed over while posted events keep
            // coming.
            did = fireDue() || did;
            did = pollOnce(0) || did;
            if (!did) break;
        }
        // Inside a long call (a progress window letting events in) an await may press its button,
        // on the real clock, which the virtual one only catches up with between calls.
        if (scripted_) {
            const auto real =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - scriptStart_)
                    .count();
            scripted_->runDue(*app_, std::max<std::int64_t>(now_ - scriptBase_, real), true);
        }
    }

    void runFor(int milliseconds) override {
        const std::int64_t target = now_ + std::max(0, milliseconds);
        processPendingEvents();
        for (;;) {
            auto next = nextDue();
            if (!next || *next > target) break;
            // Jumps from one due time to the next rather than straight to the target, so a handler
            // sees now() at its timer's time. With timers of 30 and 50 ms, runFor(60) from 0 stops
            // at 30, 50 and 60.
            now_ = std::max(now_, *next);
            processPendingEvents();
        }
        now_ = target;
        processPendingEvents();
    }

    std::int64_t now() const override { return now_; }

    bool startTimer(int timerId, int milliseconds) override {
        // An interval of 0 would leave the timer due forever, as fireDue() adds the interval to
        // move it on. Starting an id again replaces its old timer.
        const int interval = std::max(1, milliseconds);
        timers_[timerId] = Timer{interval, now_ + interval};
        return true;
    }
    void stopTimer(int timerId) override { timers_.erase(timerId); }

    int watchFd(int fd, short events, App::FdCallback fn) override {
        // Ids count up and are not reused, so pollOnce() does not mistake a new watch on the same
        // descriptor for one removed during a callback.
        const int id = nextWatch_++;
        watches_.push_back(Watch{id, fd, events, std::move(fn)});
        return id;
    }
    void unwatchFd(int watchId) override {
        std::erase_if(watches_, [watchId](const Watch& w) { return w.id == watchId; });
    }

    void beep() override {}
    int messageBox(DialogKind, const std::string&, const std::string&, const std::vector<std::string>&, int,
                   int unseenAnswer) override {
        return unseenAnswer;
    }
    bool dialogsUnseen() const override { return true; }
    std::optional<std::string> prompt(const std::string&, const std::string&, const std::string&, int) override {
        return std::nullopt;
    }
    std::optional<FileSpec> fileDialog(bool, const std::string&, const FileSpec&,
                                       const std::vector<std::string>&) override {
        return std::nullopt;
    }
    void runModal(Window& w) override {
        // Nobody can answer: the dialog ends as cancelled unless its own handlers ended it.
        processPendingEvents();
        if (!w.modalEnded()) w.endModal(-1);
    }
    int popupMenu(Window&, const MenuTree&, Point) override { return 0; }

    bool setClipboard(const std::vector<std::pair<std::string, std::string>>& formats) override {
        clipboard_.clear();
        for (const auto& [format, data] : formats) clipboard_[format] = data;
        return true;
    }
    std::optional<std::string> clipboard(const std::string& format) const override {
        auto it = clipboard_.find(format);
        if (it == clipboard_.end()) return std::nullopt;
        return it->second;
    }

    Rect screenRect() const override { return Rect::make(Top{0}, Left{0}, Bottom{768}, Right{1024}); }
    void openExternal(const std::string&) override {}
    void setAppPointer(std::optional<PointerShape> shape) override { logPointer(0, shape); }

    const std::deque<PointerChange>& pointerChanges() const override { return pointers_; }
    std::vector<int> stackingOrder() const override { return stacking_; }
    // A new window, a raised one and one that takes the focus go in front, as a window manager
    // stacks them.
    void toFront(int windowId) {
        // Removed first, so a window already listed moves to the end, which is the front, instead
        // of appearing twice.
        std::erase(stacking_, windowId);
        stacking_.push_back(windowId);
    }
    void forget(int windowId) { std::erase(stacking_, windowId); }
    void logPointer(int windowId, std::optional<PointerShape> shape) {
        if (pointers_.size() >= kPointerLogLimit) pointers_.pop_front();
        pointers_.push_back(PointerChange{windowId, shape});
    }

    App& app() { return *app_; }
    int focusWindow = 0;
    const Control* focusControl = nullptr;
    std::vector<int> stacking_;  // top-level windows, back to front

private:
    ScriptedInput* scripted_ = nullptr;  // while run() carries out a script
    std::chrono::steady_clock::time_point scriptStart_;
    std::int64_t scriptBase_ = 0;
    struct Timer {
        int interval;
        std::int64_t due;
    };
    struct Watch {
        int id;
        int fd;
        short events;
        App::FdCallback fn;
    };

    std::optional<std::int64_t> nextDue() const {
        std::optional<std::int64_t> next;
        for (const auto& [id, t] : timers_)
            if (!next || t.due < *next) next = t.due;
        return next;
    }

    // Fires every timer due now once, earliest first; true when one fired.
    bool fireDue() {
        // Collected first because handlers may start or stop timers, which would upset a walk over
        // timers_. Equal times fire in order of id.
        std::vector<std::pair<std::int64_t, int>> due;
        for (const auto& [id, t] : timers_)
            if (t.due <= now_) due.emplace_back(t.due, id);
        std::sort(due.begin(), due.end());
        for (const auto& [when, id] : due) {
            auto it = timers_.find(id);
            if (it == timers_.end() || it->second.due != when) continue;  // killed or re-armed meanwhile
            // Moved on before the call, so a handler that stops or restarts its timer has the last
            // word. Adding to the due time and not to now_ keeps the rhythm: with interval 10, due
            // 10 and now_ 35, successive passes fire for 10, 20 and 30 and leave 40.
            it->second.due += it->second.interval;
            BackendAccess::timerFired(*app_, id);
        }
        return !due.empty();
    }

    // Waits up to timeout ms for the watched descriptors and the wake-up; true when one was ready.
    bool pollOnce(int timeout) {
        std::vector<pollfd> fds;
        // Slot 0 is the wake-up, so ids[i - 1] belongs to fds[i]. poll() ignores a negative
        // descriptor, should eventfd() have failed.
        fds.push_back(pollfd{wakeFd_, POLLIN, 0});
        std::vector<int> ids;
        for (const auto& w : watches_) {
            fds.push_back(pollfd{w.fd, w.events, 0});
            ids.push_back(w.id);
        }
        const int n = poll(fds.data(), fds.size(), timeout);
        if (n <= 0) return false;
        bool did = false;
        if (fds[0].revents) {
            std::uint64_t count;
            // Reading resets the counter; otherwise every later poll would return at once.
            [[maybe_unused]] auto r = read(wakeFd_, &count, sizeof count);
        }
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            // The callback may unwatch itself or others: look the watch up again.
            for (const auto& w : watches_) {
                if (w.id == ids[i - 1]) {
                    // A copy, because a callback that unwatches itself destroys the stored
                    // function while it runs. The break below then leaves the loop before the
                    // changed vector is walked any further.
                    auto fn = w.fn;
                    fn(fds[i].fd, fds[i].revents);
                    did = true;
                    break;
                }
            }
        }
        return did;
    }

    App* app_ = nullptr;
    int wakeFd_;
    std::int64_t now_ = 0;
    std::map<int, Timer> timers_;
    std::vector<Watch> watches_;
    int nextWatch_ = 1;
    std::map<std::string, std::string> clipboard_;
    MetricsFn metrics_;
    WidthFn width_;
    bool failWindows_ = false;
    std::deque<PointerChange> pointers_;
};

void HeadlessWindow::raise(bool activate) {
    if (activate) setFocus();
    b_.toFront(w_.id());
}

void HeadlessWindow::setFocus() {
    if (w_.kind() != WindowKind::child) b_.toFront(w_.id());
    // A window that already has the focus still comes to the front above but gets no second event.
    // Otherwise the old window's loss is posted before the new one's gain.
    if (b_.focusWindow == w_.id()) return;
    App& app = b_.app();
    if (Window* old = app.findWindow(b_.focusWindow)) {
        Event lost;
        lost.type = EventType::focus;
        lost.active = false;
        app.postEvent(*old, lost);
    }
    b_.focusWindow = w_.id();
    Event got;
    got.type = EventType::focus;
    got.active = true;
    app.postEvent(w_, got);
}

bool HeadlessWindow::hasFocus() const { return b_.focusWindow == w_.id(); }

void HeadlessWindow::simulateInput(const Event& e) {
    Event copy = e;
    BackendAccess::dispatch(w_, copy);
}

void HeadlessWindow::setPointer(PointerShape shape) { b_.logPointer(w_.id(), shape); }

void HeadlessWindow::destroy() {
    if (b_.focusWindow == w_.id()) b_.focusWindow = 0;
    b_.forget(w_.id());
}

void HeadlessControl::sync(ControlProp what) {
    if (what == ControlProp::focus) b_.focusControl = &c_;
}

bool HeadlessControl::hasFocus() const { return b_.focusControl == &c_; }

void HeadlessControl::destroy() {
    // Without this, a later control at the same address would seem to have the focus.
    if (b_.focusControl == &c_) b_.focusControl = nullptr;
}

void HeadlessControl::simulateClick() {
    if (!usable()) return;
    send(ControlEvent{});
}

void HeadlessControl::simulateScroll(ScrollAction action, int position) {
    if (!usable()) return;
    ControlEvent ce;
    ce.action = ControlAction::scrolled;
    ce.scroll = action;
    // Only thumb actions carry a position of their own; for the others the event reports the
    // position the control has now, and nothing here moves it.
    ce.position = (action == ScrollAction::thumb || action == ScrollAction::thumbTrack) ? position : c_.scrollPos();
    send(ce);
}

void HeadlessControl::simulateSelect(int index) {
    if (c_.type() == ControlType::notebook) {
        // Choosing the page already in front is no change and reports nothing, whereas a list,
        // handled below, reports even its current entry again.
        if (!usable() || index < 0 || index >= c_.pageCount() || index == c_.currentPage()) return;
        BackendAccess::userSetPage(c_, index);
        ControlEvent ce;
        ce.action = ControlAction::pageChanged;
        ce.position = index;
        send(ce);
        return;
    }
    if (!usable() || index < 0 || index >= c_.entryCount()) return;
    c_.setSelected(index);
    ControlEvent ce;
    ce.action = ControlAction::selectionChanged;
    ce.position = index;
    send(ce);
}

void HeadlessControl::simulateTyping(const std::string& text) {
    if (!usable()) return;
    BackendAccess::userSetText(c_, text);
    ControlEvent ce;
    ce.action = ControlAction::textChanged;
    send(ce);
}

}  // namespace

BackendPtr makeHeadlessBackend() { return BackendPtr(new Headless); }

// Also null when there is no current app; the cast yields null for a backend of another type.
HeadlessBackend* headlessBackend() {
    App* a = App::current();
    return a ? dynamic_cast<HeadlessBackend*>(&a->backend()) : nullptr;
}

}  // namespace kit
