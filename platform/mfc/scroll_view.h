// The scrolling view a frame shows: a canvas drawn through a DC, with mouse, wheel, keys, timers,
// capture, cursors and popup menus, and test seams that deliver real events.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/mfc/dc.h"
#include "platform/mfc/menu.h"
#include "platform/mfc/types.h"

namespace mfc {

// Mouse events of a view, and the key and button state that comes with them.
enum class ViewMouse { Move, LeftDown, LeftUp, LeftDoubleClick, RightDown, RightUp };
enum : unsigned { MK_LBUTTON = 0x1, MK_RBUTTON = 0x2, MK_SHIFT = 0x4, MK_CONTROL = 0x8 };
// Keys a view is told of, by the system's virtual key codes; other keys arrive as 0.
enum : unsigned {
    VK_PRIOR = 0x21,
    VK_NEXT = 0x22,
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_DELETE = 0x2E,
    VK_OEM_PLUS = 0xBB,   // the main keyboard's "+" key ("=" unshifted)
    VK_OEM_MINUS = 0xBD,  // the main keyboard's "-" key
};
enum class ViewCursor { Arrow, Hand, Cross, SizeWE, SizeNS, SizeNWSE };

// Tests choose from a popup menu in place of a user: called with the menu where it would show;
// gives back the command id chosen, or 0. None restores the real menu.
using PopupPresenter = std::function<uint32_t(const Menu& menu)>;
void setPopupPresenter(PopupPresenter presenter);

class ScrollView {
public:
    ScrollView();
    virtual ~ScrollView();
    ScrollView(const ScrollView&) = delete;
    ScrollView& operator=(const ScrollView&) = delete;

    // Canvas size, page and line steps of the scroll bars.
    void setScrollSizes(int width, int height, int pageX, int pageY, int lineX, int lineY);
    void invalidate();
    void invalidateRect(const Rect& rect);
    // Paints what is invalid now.
    void updateWindow();
    int scrollX() const;
    int scrollY() const;

    virtual void onDraw(DC& dc) = 0;
    // Called once, when the frame that holds the view is shown.
    virtual void onInitialUpdate() {}

    // Mouse, wheel and keys: points are client coordinates (the canvas point minus the scroll
    // position), flags the MK_ bits. A wheel or key handler that gives back false leaves the
    // event to the scroll bars (the wheel scrolls, the arrows and page keys move them).
    virtual void onMouse(ViewMouse /*event*/, unsigned /*flags*/, int /*x*/, int /*y*/) {}
    virtual bool onMouseWheel(int /*delta*/, unsigned /*flags*/, int /*x*/, int /*y*/) { return false; }
    virtual bool onKeyDown(unsigned /*key*/, unsigned /*flags*/) { return false; }
    virtual void onTimer(uint32_t /*id*/) {}

    // A repeating timer of the view (a second call with the same id restarts it).
    void setTimer(uint32_t id, int milliseconds);
    void killTimer(uint32_t id);
    bool timerActive(uint32_t id) const;
    // Runs the task on the GUI thread from its event loop; callable from any thread. A task still
    // waiting when the view goes is dropped.
    void post(std::function<void()> task);
    // Mouse events keep coming to the view while captured, wherever the mouse is.
    void setCapture();
    void releaseCapture();
    bool hasCapture() const;
    void setCursor(ViewCursor cursor);
    ViewCursor cursor() const;
    // Scrolls so that the canvas point comes to the client area's top left corner (kept within
    // the scroll range).
    void scrollTo(int x, int y);
    // The client area's size.
    Rect clientRect() const;
    // Posts a mouse move at the mouse's last place in the view, with the buttons held then.
    void postMouseMove();
    // Shows the menu at the client point and gives back the command chosen, or 0; with the
    // popup seam the presenter chooses, and while another seam is set nothing is chosen.
    uint32_t trackPopupMenu(const Menu& menu, int x, int y);

    // Test seams: real events delivered through the view's window (client coordinates).
    void sendMouse(ViewMouse event, unsigned flags, int x, int y);
    void sendWheel(int delta, unsigned flags, int x, int y);
    void sendKey(unsigned key, unsigned flags = 0);
    // Runs the timer's handler now, as its period's end would.
    void fireTimer(uint32_t id);

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace mfc
