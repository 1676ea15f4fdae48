// The MFC-shaped classes dov is written against, over Qt 6 Widgets: the application with its
// command routing, registry key and exit by signal; the main frame with menu bar, toolbar,
// accelerators and status panes; the scrolling view and its drawing context; modal dialogs built
// from templates given as C++ tables; message boxes; file dialogs taking MFC filter strings; and
// finding the program's own top-level windows by title. No Qt type appears here.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mfc/menu.h"
#include "platform/mfc/types.h"

namespace mfc {

// ---- message boxes --------------------------------------------------------------------------

// Shows a modal box and gives back the button pressed. An empty caption is the application's
// title. Callable from any thread: the box always runs on the GUI thread. With the box seam set,
// the answer comes from it and no box is shown; every box is noted on standard error. While the
// program is ending (terminationRequested) no box is shown: it answers Cancel where it has one,
// else its default button.
int messageBox(std::string_view text, std::string_view caption = {}, unsigned style = MB_OK);

// ---- ending by signal -----------------------------------------------------------------------

// Set once SIGTERM or SIGINT has arrived (or a test asks for it): the program is ending. Boxes,
// dialogs and file dialogs then answer Cancel without waiting for anyone, and loops that wait
// for a user or a device give up.
bool terminationRequested();
// What the signal does, for tests: set (or clear) the flag; setting it also closes the modal
// windows and popup menus that are open, as cancelled.
void requestTermination(bool on = true);

// Tests put a presenter in place of the box shown to a user: it runs where the box would, on the
// GUI thread, and gives back the button. None restores the real box.
using BoxPresenter = std::function<int(const std::string& text, const std::string& caption, unsigned style)>;
void setBoxPresenter(BoxPresenter presenter);

// ---- file dialogs ---------------------------------------------------------------------------

// "A (*.a)|*.a|B (*.b)|*.b||" as Qt's name filters: each description with the patterns of its
// pattern part (separated by ";") in parentheses when the description lacks them.
std::vector<std::string> qtNameFilters(std::string_view mfcFilter);

enum : unsigned { OFN_OVERWRITEPROMPT = 0x2, OFN_HIDEREADONLY = 0x4, OFN_ENABLESIZING = 0x800000 };

class FileDialog {
public:
    FileDialog(bool open, std::string defaultExtension, std::string fileName, unsigned flags, std::string filter);
    // IDOK with a chosen path, else IDCANCEL. The script's path for this command answers it.
    int doModal();
    const std::string& pathName() const { return path_; }

private:
    bool open_;
    std::string defaultExtension_;
    std::string fileName_;
    unsigned flags_;
    std::string filter_;
    std::string path_;
};

// ---- dialogs --------------------------------------------------------------------------------

enum class ControlKind { Label, Edit, MultiLineEdit, Button, DefaultButton, CheckBox, GroupBox };

// One control of a dialog template; positions in dialog units (about 1.5 by 1.75 pixels).
struct DialogControl {
    uint32_t id;
    ControlKind kind;
    const char* text;
    int x, y, width, height;
};

struct DialogTemplate {
    uint32_t id;
    const char* caption;
    int width, height;  // dialog units
    std::vector<DialogControl> controls;
};

class Dialog {
public:
    explicit Dialog(const DialogTemplate& tmpl);
    virtual ~Dialog();
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    // Shows the dialog and runs it until endDialog; gives back the result. With a script's
    // "dialog" lines pending they fill the controls and the dialog is OK-ed unseen; while a seam
    // is set, an unprepared dialog is closed with its default button. Either way standard error
    // says what it answered ("<program> dialog: <caption>: not prepared, answered OK").
    int doModal();
    void endDialog(int result);
    bool isOpen() const;

    std::string text(uint32_t control) const;
    // A label or read-only text shows "\r\n" and "\n\r" as one line break.
    void setText(uint32_t control, std::string_view text);
    bool checked(uint32_t control) const;
    void setChecked(uint32_t control, bool checked);
    std::string caption() const;
    void setCaption(std::string_view caption);

    // Runs the dialog's handler of a button as a click would.
    void click(uint32_t control);

    // Tests drive a dialog in place of a user: called once the dialog is set up, in place of
    // showing it; it must end the dialog.
    using Driver = std::function<void(Dialog&)>;
    static void setDriver(Driver driver);

protected:
    virtual bool onInitDialog() { return true; }
    // A button other than OK and Cancel.
    virtual void onCommand(uint32_t /*control*/) {}
    virtual void onOK() { endDialog(IDOK); }
    virtual void onCancel() { endDialog(IDCANCEL); }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// ---- drawing and the view -------------------------------------------------------------------

// A font by family and character height in pixels.
struct Font {
    std::string family = "Arial";
    int height = 12;
};

using Points = std::vector<std::array<int, 2>>;

// A drawing context handed to a view's onDraw; coordinates are the canvas's (scroll offset
// applied by the view).
class DC {
public:
    virtual ~DC() = default;
    virtual void fillSolidRect(const Rect& rect, COLORREF color) = 0;
    virtual void textOut(int x, int y, std::string_view text, COLORREF color) = 0;
    // The part of the canvas that needs drawing.
    virtual Rect clipBox() const = 0;

    // A vertical gradient from the top colour to the bottom colour.
    virtual void fillGradient(const Rect& rect, COLORREF top, COLORREF bottom) = 0;
    // A 3-D edge of two pixels: sunken or raised.
    virtual void drawEdge(const Rect& rect, bool sunken) = 0;
    virtual void polyline(const Points& points, COLORREF color, int width, bool dashed = false) = 0;
    virtual void polygon(const Points& points, COLORREF fill, COLORREF outline) = 0;
    virtual void ellipse(const Rect& rect, COLORREF fill, COLORREF outline, int outlineWidth) = 0;
    virtual void frameRect(const Rect& rect, COLORREF color, int width, bool dashed) = 0;
    // Text with its top left corner at (x, y) in the font.
    virtual void textOut(int x, int y, std::string_view text, COLORREF color, const Font& font) = 0;
    virtual int textWidth(std::string_view text, const Font& font) const = 0;
    // Drawing is clipped to the rectangle; none lifts the clip.
    virtual void setClip(const Rect* rect) = 0;
    virtual bool isPrinting() const { return false; }
};

// An off-screen surface for a part of the canvas: drawn in canvas coordinates, read back by pixel
// and copied to another context in one piece.
class MemoryDC : public DC {
public:
    static std::unique_ptr<MemoryDC> create(const Rect& area);
    // The colour at a canvas point inside the area.
    virtual COLORREF pixel(int x, int y) const = 0;
    // Copies the surface to the same place of the other context.
    virtual void copyTo(DC& target) = 0;
    virtual bool save(const std::string& path) const = 0;
};

// Prints through the system's print dialog: draw is called with a printing context. False when
// cancelled or when no printer is there.
bool printPages(const std::string& title, const std::function<void(DC&)>& draw);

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

// ---- the main frame -------------------------------------------------------------------------

struct ToolbarButton {
    uint32_t id;  // 0 for a gap
    const char* tip;
};

enum : unsigned { ACC_CTRL = 1, ACC_SHIFT = 2, ACC_ALT = 4 };
// An accelerator: a key by its Qt-independent name ("O", "Insert", "F1") with modifiers.
struct Accelerator {
    unsigned modifiers;
    const char* key;
    uint32_t id;
};

class FrameWnd {
public:
    FrameWnd();
    virtual ~FrameWnd();
    FrameWnd(const FrameWnd&) = delete;
    FrameWnd& operator=(const FrameWnd&) = delete;

    // Builds the window: the menu (kept and drawn from the model), the toolbar, the accelerators
    // and the status bar with the message pane and panes of the widths given.
    void create(std::string_view title, std::vector<ToolbarButton> toolbar, std::vector<Accelerator> accelerators,
                std::vector<int> paneWidths);
    // The view fills the frame's client area; the frame owns it from here on and destroys it
    // before itself.
    void setView(std::unique_ptr<ScrollView> view);
    ScrollView* view() const { return view_.get(); }
    void destroyView();

    Menu& menu() { return menu_; }
    // Draws the menu bar again from the model.
    void drawMenuBar();

    void setTitle(std::string_view title);
    std::string title() const;
    // Pane 0 is the message pane.
    // A pane shows the first line of its text and grows to show it whole (never below the width
    // it was made with).
    void setPaneText(size_t pane, std::string_view text);
    std::string paneText(size_t pane) const;
    // The pane's width in pixels, and the width its text needs.
    int paneWidth(size_t pane) const;
    int paneTextWidth(size_t pane) const;
    void show();
    bool isVisible() const;
    // Closes the window; the application ends when its main window closes.
    void close();

    // Every command the menu, toolbar and accelerators send goes here; true when handled.
    std::function<bool(uint32_t)> onCommand;
    // Called before a popup menu opens, with the popup's model: handlers update its items.
    std::function<void(Menu&)> onUpdateMenu;

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    Menu menu_;
    std::unique_ptr<ScrollView> view_;
    std::unique_ptr<Impl> impl_;
};

// ---- top-level windows by title -------------------------------------------------------------

// The program's own visible top-level window with exactly that title, as an opaque handle.
void* findTopLevelWindow(std::string_view title);
// Restores a minimised window and makes it the active one.
void bringToFront(void* window);

// ---- the application ------------------------------------------------------------------------

class WinApp {
public:
    // name is the program's name ("dov"); seamPrefix names its test-seam variables ("DOV").
    WinApp(std::string name, std::string seamPrefix);
    virtual ~WinApp();
    WinApp(const WinApp&) = delete;
    WinApp& operator=(const WinApp&) = delete;

    static WinApp* current();

    // Starts the application: the Qt application, signal handling, initInstance; runs the event
    // loop until the main window closes, then exitInstance. Gives back the exit code.
    int run(int argc, char** argv);

    const std::string& appName() const { return name_; }
    // The command line as the program sees it, Qt's own options taken out (valid once running).
    std::vector<std::string> arguments() const;
    // "Software\<key>\<app name>": the key of the framework's own settings.
    void setRegistryKey(std::string key);
    std::string appRegistryKey() const;

    FrameWnd* mainWnd() const { return mainWnd_.get(); }
    void setMainWnd(std::unique_ptr<FrameWnd> frame);

    // Sends a command as the menu would (posted: it runs from the event loop).
    void postCommand(uint32_t id);
    // Runs the script of the command-script seam, from the event loop; call once the initial
    // set-up is done. Nothing happens without the seam.
    void startCommandScript();
    // Whether the script has run to its end (tests).
    bool commandScriptDone() const;

    // Called on the GUI thread when SIGTERM or SIGINT arrives; by default the exit command.
    virtual void onTerminateSignal() { postCommand(ID_APP_EXIT); }
    // A script's "wait" line lets the program's own unfinished work end first (texts still queued
    // for another process, say), so that what follows the wait sees it done.
    virtual void onScriptWait() {}

protected:
    // False ends the program with exit code 1 before the event loop.
    virtual bool initInstance() = 0;
    // After the event loop; gives back the exit code.
    virtual int exitInstance() { return 0; }

private:
    struct Impl;
    std::string name_;
    std::string seamPrefix_;
    std::string registryKey_;
    std::unique_ptr<FrameWnd> mainWnd_;
    std::unique_ptr<Impl> impl_;
};

// Runs what is posted to the GUI thread until the queue is empty (tests and the script's waits).
void pumpEvents();

}  // namespace mfc
