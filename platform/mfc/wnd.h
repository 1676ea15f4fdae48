// A window with a menu, child controls placed in pixels and a client area drawn by its owner, for
// dov's tool windows: shown modeless beside the frame, or run modal as a dialog. Mouse, wheel,
// menu and control notices go to virtual handlers; drawing is double buffered. Its test seams send
// real events through the window. No Qt type appears here.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mfc/menu.h"
#include "platform/mfc/types.h"

namespace mfc {

enum class WndControlKind {
    Label,
    Edit,
    CheckBox,
    GroupBox,
    ComboBox,
    ScrollBar,
    UpDown,
    Button,
    DefaultButton,
    // A bar showing a position within the range of setScrollRange.
    ProgressBar,
    // A read-only text of several lines, not wrapped, with scroll bars as needed.
    MultiLineText
};

// One control; positions in pixels of the client area.
struct WndControl {
    uint32_t id;
    WndControlKind kind;
    const char* text;
    int x, y, width, height;
    bool visible = true;
    bool enabled = true;
};

struct WndTemplate {
    uint32_t id;
    const char* caption;
    int width, height;  // the client area, in pixels
    std::vector<WndControl> controls;
};

// What the owner draws the client area with.
class PaintDC {
public:
    virtual ~PaintDC() = default;
    virtual void fillRect(const Rect& rect, COLORREF color) = 0;
    virtual void frameRect(const Rect& rect, COLORREF color) = 0;
    virtual void line(int x1, int y1, int x2, int y2, COLORREF color, int width) = 0;
    virtual void polyline(const std::vector<std::array<int, 2>>& points, COLORREF color, int width) = 0;
    virtual void ellipse(const Rect& rect, COLORREF fill, COLORREF outline) = 0;
    // Text with its top left corner at (x, y).
    virtual void textOut(int x, int y, std::string_view text, COLORREF color) = 0;
    virtual int textWidth(std::string_view text) const = 0;
};

enum class MouseEvent { Move, LeftDown, LeftUp, LeftDoubleClick };
enum class CursorShape { Arrow, Hand };

class Wnd {
public:
    explicit Wnd(WndTemplate tmpl);
    virtual ~Wnd();
    Wnd(const Wnd&) = delete;
    Wnd& operator=(const Wnd&) = delete;

    // Makes the window and its controls, hidden; false when it cannot be made.
    bool create();
    bool created() const;
    // The menu bar from its rows; drawMenuBar shows later changes of the model.
    void setMenu(const MenuRow* rows, size_t count);
    Menu& menu() { return menu_; }
    void drawMenuBar();

    void show();
    void hide();
    bool isVisible() const;
    // Takes the window down (the object stays); a later create() makes it afresh.
    void destroy();
    // Deletes this object from the event loop, after the handler that asks for it has returned.
    void deleteLater();
    void setCaption(std::string_view caption);
    std::string caption() const;

    Rect clientRect() const;
    Rect controlRect(uint32_t id) const;
    std::string text(uint32_t id) const;
    void setText(uint32_t id, std::string_view text);
    void enable(uint32_t id, bool enabled);
    bool isEnabled(uint32_t id) const;
    bool checked(uint32_t id) const;
    void setChecked(uint32_t id, bool checked);
    // Combo boxes: items, the chosen one (-1 none).
    void addString(uint32_t id, std::string_view text);
    int curSel(uint32_t id) const;
    void setCurSel(uint32_t id, int index);
    // Scroll bars: range, line and page steps, position (setting it sends no notice).
    void setScrollRange(uint32_t id, int minimum, int maximum, int line, int page);
    void setScrollPos(uint32_t id, int position);
    int scrollPos(uint32_t id) const;

    // Moves a control (controlRect gives the new place), shows or hides it.
    void moveControl(uint32_t id, const Rect& rect);
    void showControl(uint32_t id, bool visible);
    bool isControlVisible(uint32_t id) const;
    // The control's font: a family of that pixel height (fixed pitch asked for with fixedPitch).
    void setControlFont(uint32_t id, std::string_view family, int pixelHeight, bool fixedPitch);
    // Width of the text's longest line and height of one line in the control's font.
    std::array<int, 2> textExtent(uint32_t id, std::string_view text) const;
    // Resizes the client area.
    void resizeClient(int width, int height);

    void invalidate();
    // Shows what the window holds at once, also from inside a long command that keeps the event
    // loop from running: waits a moment for the window system to show a window just shown, then
    // paints it and brings the other windows up to date (paintWindows).
    void paintNow();
    void setCursor(CursorShape shape);

    // Runs the window as a modal dialog until endDialog; the command-script seam's "dialog" lines
    // fill it (combo boxes by item text) and OK it unseen, and while a seam is set an unprepared
    // one is closed with its default button, as the template dialogs are. Standard error says
    // what it answered.
    int doModal();
    void endDialog(int result);
    // Tests stand in for a user of a modal window: called with the window shown and laid out, in
    // place of running it; it must end it. None: the window runs as it would for a user.
    using Driver = std::function<void(Wnd&)>;
    static void setDriver(Driver driver);

    // Test seams: real events delivered through the window.
    void sendMouse(MouseEvent event, int x, int y);
    void sendWheel(int delta, int x, int y);
    // Triggers the menu item with that command id; false when there is none.
    bool sendMenuCommand(uint32_t id);
    // Sends the control's notice as a user's change would: text, item or position given.
    void sendControl(uint32_t id, std::string_view text);
    // The window's close box pressed.
    void sendClose();
    // The whole window as a PNG file.
    bool saveImage(const std::string& path);
    // Whether a control lies wholly inside the client area and is shown.
    bool controlInClient(uint32_t id) const;

protected:
    virtual bool onInitDialog() { return true; }
    virtual void onPaint(PaintDC& /*dc*/) {}
    virtual void onSize(int /*width*/, int /*height*/) {}
    virtual void onMouse(MouseEvent /*event*/, int /*x*/, int /*y*/, bool /*leftDown*/) {}
    virtual void onMouseWheel(int /*delta*/, int /*x*/, int /*y*/) {}
    // Menu items and buttons other than OK and Cancel.
    virtual void onCommand(uint32_t /*id*/) {}
    // A control's notice: an edit finished (0), a combo item chosen (its index), a scroll bar moved
    // (its position), an up-down pressed (-1 up, 1 down), a check box clicked (its state).
    virtual void onNotify(uint32_t /*id*/, int /*value*/) {}
    virtual void onOK() { endDialog(IDOK); }
    virtual void onCancel() { endDialog(IDCANCEL); }
    // The window's close box; by default as Cancel.
    virtual void onClose() { onCancel(); }

public:
    struct Impl;

private:
    // The template's default button, as the Enter key presses it (OK when it names none).
    void pressDefaultButton();

    WndTemplate tmpl_;
    Menu menu_;
    bool dragging_ = false;  // the left button is held by sendMouse
    std::unique_ptr<Impl> impl_;
};

}  // namespace mfc
