// The interface a backend of the kit implements: native peers of windows, controls and off-screen
// images, the event loop, timers, watched descriptors, dialogs, clipboard, pointers and fonts, and
// the calls a backend makes into the kit (BackendAccess). Programs use App, Window and Control;
// only backends and their tests include this header.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/kit/app.h"

namespace kit {

class WindowPeer {
public:
    virtual ~WindowPeer() = default;
    virtual void render(const DrawOp& op) = 0;
    virtual void setTitle(const std::string& title) = 0;
    virtual void setVisible(bool visible) = 0;
    virtual void setRect(const Rect& r) = 0;
    // Puts the window in front of the others; with activate it also takes the focus.
    virtual void raise(bool activate) = 0;
    virtual void setFocus() = 0;
    virtual bool hasFocus() const = 0;
    virtual void setIconic(bool iconic) = 0;
    virtual bool isIconic() const = 0;
    virtual void menuChanged() = 0;
    // One entry's text, enabled or checked state changed; the peer may update it in place.
    virtual void menuEntryChanged(const MenuEntry& entry) {
        (void)entry;
        menuChanged();
    }
    virtual void setPointerTrapped(bool trapped) = 0;
    virtual void setPointer(PointerShape shape) = 0;
    virtual std::uintptr_t nativeId() const = 0;
    // Mouse, key and close input as the native window would deliver it, for tests.
    virtual void simulateInput(const Event& e) = 0;
    // The native window goes; the peer is deleted later, outside the native event that caused it.
    virtual void destroy() = 0;
};

class ControlPeer {
public:
    virtual ~ControlPeer() = default;
    virtual void sync(ControlProp what) = 0;
    virtual bool hasFocus() const = 0;
    virtual void destroy() = 0;
    // A user's action on the control, for tests: a click, a scroll action to a position, the choice
    // of a list entry, typing a text.
    virtual void simulateClick() = 0;
    virtual void simulateScroll(ScrollAction action, int position) = 0;
    virtual void simulateSelect(int index) = 0;
    virtual void simulateTyping(const std::string& text) = 0;
};

class PixmapPeer {
public:
    virtual ~PixmapPeer() = default;
    virtual void render(const DrawOp& op) = 0;
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual std::string name() const = 0;
    virtual bool hasVirtualClock() const = 0;
    // Called once the App owns the backend.
    virtual void attach(App& app) = 0;

    virtual std::unique_ptr<WindowPeer> createWindow(Window& w, const WindowDef& def) = 0;
    virtual std::unique_ptr<ControlPeer> createControl(Control& c) = 0;
    virtual std::unique_ptr<PixmapPeer> createPixmap(Pixmap& p) = 0;

    virtual FontMetrics fontMetrics(const Font& f) = 0;
    virtual int textWidth(const Font& f, std::string_view text) = 0;

    // The loop. run() returns once App::quitRequested() is set (wake() makes it look).
    virtual void run() = 0;
    virtual void wake() = 0;  // any thread
    virtual void processPendingEvents() = 0;
    virtual void runFor(int milliseconds) = 0;
    virtual std::int64_t now() const = 0;
    virtual bool startTimer(int timerId, int milliseconds) = 0;
    virtual void stopTimer(int timerId) = 0;
    virtual int watchFd(int fd, short events, App::FdCallback fn) = 0;
    virtual void unwatchFd(int watchId) = 0;

    virtual void beep() = 0;
    // Dialogs shown to the user (the app answers scripted ones itself). RETURN presses the default
    // button of a box; a box nobody can see answers unseenAnswer. A prompt or a file dialog nobody
    // can see is cancelled.
    virtual int messageBox(DialogKind kind, const std::string& title, const std::string& message,
                           const std::vector<std::string>& buttons, int defaultButton, int unseenAnswer) = 0;
    // True when no user sees the dialogs (headless, off-screen).
    virtual bool dialogsUnseen() const = 0;
    virtual std::optional<std::string> prompt(const std::string& title, const std::string& message,
                                              const std::string& initial, int maxLength) = 0;
    // filters: the name filters to offer, as fileDialogFilters gives them, the first one chosen.
    virtual std::optional<FileSpec> fileDialog(bool save, const std::string& title, const FileSpec& start,
                                               const std::vector<std::string>& filters) = 0;
    // Runs a nested loop until the window's endModal() (or its destruction).
    virtual void runModal(Window& w) = 0;
    // The tag chosen from a pop-up menu, 0 for none.
    virtual int popupMenu(Window& w, const MenuTree& menu, Point p) = 0;
    // Ends the message boxes, prompts, file dialogs and pop-up menus shown now as if dismissed
    // (the program ends without a user). Nothing to do where none waits.
    virtual void dismissDialogs() {}

    virtual bool setClipboard(const std::vector<std::pair<std::string, std::string>>& formats) = 0;
    virtual std::optional<std::string> clipboard(const std::string& format) const = 0;

    virtual Rect screenRect() const = 0;
    virtual void openExternal(const std::string& path) = 0;
    // A pointer over every window, or none for each window's own.
    virtual void setAppPointer(std::optional<PointerShape> shape) = 0;
};

// What a backend tells the kit: native events, due timers, posted work, and the state a user
// changed directly in a native window or control. Programs never call these.
class BackendAccess {
public:
    static long dispatch(Window& w, Event& e) { return w.app().dispatchFromBackend(w, e); }
    static void timerFired(App& app, int timerId) { app.timerFired(timerId); }
    // Runs the tasks posted so far; false when there were none.
    static bool runPosted(App& app) { return app.runPosted(); }
    // The user moved or sized the window.
    static void userResized(Window& w, const Rect& r) { w.userResized(r); }
    // A user's action on a control, reported to its window's handler.
    static void report(Control& c, ControlEvent ce) { c.report(ce); }
    static void userSetText(Control& c, const std::string& text) { c.userSetText(text); }
    static void userSetSelection(Control& c, int start, int end) { c.userSetSelection(start, end); }
    static void userSetPage(Control& c, int page) { c.userSetPage(page); }
};

}  // namespace kit
