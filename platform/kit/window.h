// Windows of the kit: a client area to draw into, an event handler with its data, a menu bar,
// controls, timers and the kit's own invalid region, from which update events are made.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/kit/control.h"
#include "platform/kit/drawable.h"
#include "platform/kit/events.h"
#include "platform/kit/menu.h"

namespace kit {

class WindowPeer;

enum class WindowKind : std::uint8_t {
    task,      // the application's own window; parent of top-level windows
    document,  // a framed window with a title and, optionally, a menu bar
    dialog,    // a modeless dialog
    modal,     // a dialog run by App::runModal
    child,     // a frameless window inside its parent's client area
};

namespace winflag {
constexpr std::uint32_t invisible = 1;  // created hidden
constexpr std::uint32_t closeBox = 2;
constexpr std::uint32_t resizable = 4;
constexpr std::uint32_t noFrame = 8;    // no title bar or border
constexpr std::uint32_t iconized = 16;  // created minimised
}  // namespace winflag

// A window as a table: kind, client rectangle (in the parent's coordinates; for top-level windows
// on the screen), title, flags, menu bar and controls.
struct WindowDef {
    WindowKind kind = WindowKind::document;
    Rect rect;
    std::string title;
    std::uint32_t flags = winflag::closeBox | winflag::resizable;
    MenuTree menuBar;
    std::vector<ControlDef> controls;
};

class Window : public Drawable {
public:
    Window(App& app, int id, const WindowDef& def, Window* parent, EventHandler handler, void* data);
    ~Window() override;

    // A number unique in the process for the window's life; App::findWindow turns it back.
    int id() const { return id_; }
    WindowKind kind() const { return kind_; }
    Window* parent() const { return parent_; }
    // False once destroy() ran; a destroyed window ignores every call and gets no more events.
    bool isAlive() const { return alive_; }

    void* appData() const { return appData_; }
    void setAppData(void* data) { appData_ = data; }
    void setHandler(EventHandler handler) { handler_ = std::move(handler); }
    const EventHandler& handler() const { return handler_; }

    const std::string& title() const { return title_; }
    void setTitle(const std::string& title);
    bool isVisible() const { return visible_; }
    void setVisible(bool visible);
    void show() { setVisible(true); }
    void hide() { setVisible(false); }

    // The client rectangle in the parent's coordinates (top-level windows: the screen's).
    const Rect& rect() const { return rect_; }
    // Moves and sizes the client area; a size change gives a size event and invalidates the window.
    void setRect(const Rect& r);
    Rect clientRect() const override;

    // Brings the window to the front; with activate (the default) it also takes the focus.
    void raise(bool activate = true);
    void setFocus();
    bool hasFocus() const;
    void setIconic(bool iconic);
    bool isIconic() const;

    // The kit's invalid region (kept as one rectangle): update events are made from it when the
    // loop is idle or when update() is called.
    void invalidate();
    void invalidate(const Rect& r);
    const Rect& invalidRect() const { return invalid_; }
    // Delivers a pending update event now.
    void update();
    // Whether r must be drawn: inside an update event, whether it meets the area being drawn;
    // otherwise whether it meets the invalid region.
    bool isUpdateNeeded(const Rect& r) const;
    // Moves the pixels of r by (dh, dv) and invalidates the band left uncovered.
    void scrollRect(const Rect& r, int dh, int dv);

    // Timers of this window: the id of a new periodic timer, or -1 when none could be made.
    int createTimer(int milliseconds);
    void killTimer(int timerId);

    // Menu bar.
    void setMenuBar(const MenuTree& menu);
    const MenuTree& menuBar() const { return menuBar_; }
    bool setMenuEnabled(int tag, bool enabled);
    bool setMenuChecked(int tag, bool checked);
    bool setMenuText(int tag, const std::string& text);
    // Replaces the sub-menu of the entry with the tag.
    bool setSubmenu(int tag, const MenuTree& children);
    // Shows a pop-up menu at p; a chosen entry comes back as a command event. The tag chosen, 0
    // when none was.
    int popupMenu(const MenuTree& menu, Point p);

    // Controls.
    Control* createControl(const ControlDef& def);
    // The live control with the id (the first made, when several share it); null when none.
    Control* control(int id) const;
    // The live controls in the order they were made.
    std::vector<Control*> controls() const;

    // The mouse: while trapped, every mouse event goes to this window.
    void trapPointer();
    void releasePointer();
    bool isPointerTrapped() const { return trapped_; }
    // The pointer's shape over the client area (the app's pointer, when it sets one, wins).
    void setPointer(PointerShape shape);
    PointerShape pointer() const { return pointer_; }

    // Ends App::runModal for this window with the code.
    void endModal(int code);
    bool modalEnded() const { return modalEnded_; }
    int modalCode() const { return modalCode_; }

    // Sends the destroy event, removes the window's timers, controls and native window; the object
    // itself is freed when no event handler runs any more.
    void destroy();

    std::uintptr_t nativeId() const;
    WindowPeer* peer() const { return peer_.get(); }

protected:
    void render(const DrawOp& op) override;

private:
    friend class App;
    friend class Control;
    friend class BackendAccess;
    // Calls for the app and, through BackendAccess, the backend.
    void attachPeer(std::unique_ptr<WindowPeer> peer);
    void userResized(const Rect& r);  // the user moved or sized the window
    Rect takeInvalid();
    int dispatchDepth() const { return depth_; }
    // Frees the destroyed controls.
    void releaseControls();
    Control* createControl(const ControlDef& def, Control* notebook, int pageKey);
    // A control's destroy() ran: it leaves the live ones for those waiting to be freed.
    void controlDestroyed(Control& c);
    void menuChanged();
    void menuEntryChanged(const MenuEntry& entry);

    int id_;
    WindowKind kind_;
    Window* parent_;
    EventHandler handler_;
    void* appData_;
    std::string title_;
    Rect rect_;
    bool visible_ = true;
    bool alive_ = true;
    bool dying_ = false;
    bool trapped_ = false;
    bool updating_ = false;
    bool modalEnded_ = false;
    int modalCode_ = 0;
    int depth_ = 0;
    std::uint32_t flags_ = 0;
    PointerShape pointer_ = PointerShape::arrow;
    Rect invalid_;
    Rect updateArea_;
    MenuTree menuBar_;
    std::list<std::unique_ptr<Control>> controls_;               // live, in the order they were made
    std::list<std::unique_ptr<Control>> deadControls_;           // destroyed, freed when no handler runs
    std::unordered_map<int, std::list<Control*>> controlsById_;  // live, in the order they were made
    std::unique_ptr<WindowPeer> peer_;
};

// An off-screen image to draw into and copy into windows.
class Pixmap : public Drawable {
public:
    Pixmap(App& app, int id, int width, int height);
    ~Pixmap() override;
    int id() const { return id_; }
    Rect clientRect() const override { return Rect::make(Top{0}, Left{0}, Bottom{height_}, Right{width_}); }
    class PixmapPeer* peer() const {
        return peer_.get();
    }

protected:
    void render(const DrawOp& op) override;

private:
    friend class App;
    void attachPeer(std::unique_ptr<class PixmapPeer> peer);

    int id_;
    int width_;
    int height_;
    std::unique_ptr<class PixmapPeer> peer_;
};

}  // namespace kit
