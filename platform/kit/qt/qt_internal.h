// What the parts of the Qt backend share: conversions between the kit's values and Qt's, the
// drawing of one call into an image, and the backend's classes (the backend, window, control and
// off-screen image peers). Only the backend's own sources include it.
#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/kit/backend.h"

class QEventLoop;
class QMdiArea;
class QMdiSubWindow;
class QSocketNotifier;
class QTimer;

class QAction;

namespace kit::qtimpl {

// ---- Texts (qt_text.cpp) ----
// A program text as Qt's: valid UTF-8 as UTF-8, any other bytes as Windows-1252.
QString qs(const std::string& s);
// Qt's text as the program's: Windows-1252 bytes where the text has them (and they do not read as
// UTF-8), else UTF-8; qs gives the same text back.
std::string ss(const QString& s);
// File names are the file system's bytes.
QString qfileName(const std::string& path);
std::string fileNameBytes(const QString& path);

// ---- Conversions (qt_drawing.cpp) ----
inline QColor qc(Color c) { return QColor::fromRgb(rgbOf(c)); }
inline QRect qr(const Rect& r) { return QRect(r.left, r.top, std::max(0, r.width()), std::max(0, r.height())); }
QFont qfont(const Font& f);
// The device font metrics are taken for: a 96 dpi image, the resolution windows are drawn at.
const QImage& metricsDevice();
// Draws one call into an image; an image or off-screen image it copies is converted first.
void renderWithSource(QImage& target, const DrawOp& op);

// ---- Keys and pointers (qt_windows.cpp) ----
// The Qt key of a kit key code, for shortcuts and simulated typing.
int qtKey(int kitKey);
Qt::CursorShape qtCursor(PointerShape shape);

class Canvas;
class Frame;
class MoveWatch;

class QtPixmapPeer : public PixmapPeer {
public:
    QtPixmapPeer(int w, int h) : image(w, h, QImage::Format_RGB32) { image.fill(Qt::white); }
    void render(const DrawOp& op) override { renderWithSource(image, op); }
    QImage image;
};

// ---- The backend: loop, timers, descriptors, clipboard (qt_backend.cpp); dialogs and menus
// (qt_dialogs.cpp) ----
class QtBackend : public Backend {
public:
    QtBackend(int argc, char** argv);
    ~QtBackend() override;

    std::string name() const override { return "qt"; }
    bool hasVirtualClock() const override { return false; }
    void attach(App& app) override { app_ = &app; }
    App& app() { return *app_; }

    std::unique_ptr<WindowPeer> createWindow(Window& w, const WindowDef& def) override;
    std::unique_ptr<ControlPeer> createControl(Control& c) override;
    std::unique_ptr<PixmapPeer> createPixmap(Pixmap& p) override;

    FontMetrics fontMetrics(const Font& f) override;
    int textWidth(const Font& f, std::string_view text) override;

    void run() override;
    void wake() override;
    void processPendingEvents() override;
    void runFor(int milliseconds) override;
    std::int64_t now() const override;
    bool startTimer(int timerId, int milliseconds) override;
    void stopTimer(int timerId) override;
    int watchFd(int fd, short events, App::FdCallback fn) override;
    void unwatchFd(int watchId) override;

    void beep() override;
    bool dialogsUnseen() const override;
    int messageBox(DialogKind kind, const std::string& title, const std::string& message,
                   const std::vector<std::string>& buttons, int defaultButton, int unseenAnswer) override;
    std::optional<std::string> prompt(const std::string& title, const std::string& message, const std::string& initial,
                                      int maxLength) override;
    std::optional<FileSpec> fileDialog(bool save, const std::string& title, const FileSpec& start,
                                       const std::vector<std::string>& filters) override;
    void runModal(Window& w) override;
    int popupMenu(Window& w, const MenuTree& menu, Point p) override;
    void dismissDialogs() override;

    bool setClipboard(const std::vector<std::pair<std::string, std::string>>& formats) override;
    std::optional<std::string> clipboard(const std::string& format) const override;
    Rect screenRect() const override;
    void openExternal(const std::string& path) override;
    void setAppPointer(std::optional<PointerShape> shape) override;

    // Fills a Qt menu bar or menu from a kit menu tree; chosen entries call pick(tag). The actions
    // of entries with a tag are noted in byTag when given, so that they can be changed in place.
    void fillMenu(QWidget* menu, const MenuTree& tree, const std::function<void(int)>& pick,
                  std::map<int, QPointer<QAction>>* byTag = nullptr);
    // The task window's area of documents in multi-document mode; null otherwise.
    QMdiArea* mdiArea() const;
    // The window a dialog opens over: the innermost shown dialog of the kit, else the focused
    // window; null when none is shown.
    QWidget* dialogParent() const;

    // Qt walks every event posted in the thread when it deletes an object that still has one
    // posted to it, and when it posts a layout or update to a widget that has one. Each new widget
    // has one (its polish request) until the loop runs, showing a window posts to each of its
    // widgets and deleting a drop-down list posts one, so that making, showing and deleting many
    // widgets in one go would take the square of their number. settleWidgetEvents delivers what
    // is posted, as the loop would, and so keeps the list short: each widget made or deleted, and
    // each window shown, settles the events posted since the last time. The program's own tasks
    // wait for the loop.
    void settleWidgetEvents();

    // Marks a widget whose own Qt event is being handed to the program for as long as it lives,
    // so that a control the program destroys meanwhile (RETURN in an edit ends the edit) keeps
    // its widget until that event is over.
    class Reporting {
    public:
        Reporting(QtBackend& b, const QWidget* w) : b_(b) { b_.reporting_.push_back(w); }
        ~Reporting() { b_.reporting_.pop_back(); }
        Reporting(const Reporting&) = delete;
        Reporting& operator=(const Reporting&) = delete;

    private:
        QtBackend& b_;
    };
    bool isReporting(const QWidget* w) const;

    // Numbers the controls in the order they are made.
    std::uint64_t nextControlOrder() { return nextControlOrder_++; }

private:
    std::uint64_t nextControlOrder_ = 1;
    App* app_ = nullptr;
    bool settling_ = false;
    std::vector<const QWidget*> reporting_;  // innermost last
    QObject context_;
    QEventLoop* loop_ = nullptr;
    QElapsedTimer clock_;
    std::map<int, std::unique_ptr<QTimer>> timers_;
    std::map<int, std::vector<std::unique_ptr<QSocketNotifier>>> notifiers_;
    int nextWatch_ = 1;
    bool overridesPointer_ = false;
};

// ---- Windows (qt_windows.cpp) ----
class QtWindowPeer : public WindowPeer {
public:
    QtWindowPeer(QtBackend& b, Window& w, const WindowDef& def);
    ~QtWindowPeer() override;

    void render(const DrawOp& op) override;
    void setTitle(const std::string& title) override;
    void setVisible(bool visible) override;
    void setRect(const Rect& r) override;
    void raise(bool activate) override;
    void setFocus() override;
    bool hasFocus() const override;
    void setIconic(bool iconic) override;
    bool isIconic() const override;
    void menuChanged() override;
    void menuEntryChanged(const MenuEntry& entry) override;
    void setPointerTrapped(bool trapped) override;
    void setPointer(PointerShape shape) override;
    std::uintptr_t nativeId() const override;
    void simulateInput(const Event& e) override;
    void destroy() override;

    Canvas* canvas() const;
    QWidget* canvasWidget() const;
    QMdiArea* mdi() const;
    // The outermost widget: the sub-window, the frame or the canvas of a child window.
    QWidget* top() const;

private:
    QtBackend& b_;
    Window& w_;
    QPointer<Frame> frame_;
    QPointer<Canvas> canvas_;
    QPointer<QMdiArea> mdi_;
    QPointer<QMdiSubWindow> sub_;
    QPointer<MoveWatch> moveWatch_;  // top-level windows only
    // The menu bar as last built, and its entries' actions by tag. A hidden window's bar is built
    // when it is shown: programs change the menus of many hidden documents.
    MenuTree builtMenu_;
    std::map<int, QPointer<QAction>> menuActions_;
    bool menuStale_ = false;
    void buildMenuBar();
};

// ---- Controls (qt_controls.cpp) ----
class QtControlPeer : public ControlPeer {
public:
    QtControlPeer(QtBackend& b, Control& c, QWidget* parent);
    ~QtControlPeer() override;
    void sync(ControlProp what) override;
    bool hasFocus() const override;
    void destroy() override;
    void simulateClick() override;
    void simulateScroll(ScrollAction action, int position) override;
    void simulateSelect(int index) override;
    void simulateTyping(const std::string& text) override;

    // The widget, null until a hidden control is first shown and once it is gone.
    QWidget* widget() const { return widget_; }
    // The widget, made now when the control has not been shown yet.
    QWidget* madeWidget() {
        make(true);
        return widget_;
    }
    // A notebook's widget for the page with the key; null when none.
    QWidget* pageWidget(int key) const;

private:
    // Makes the widget from the control's state; late when the control was made before.
    void make(bool late);
    void placeInStack();
    bool usable() const;
    void send(ControlEvent ce);
    void userText(const QString& t);
    void applyColors();
    void syncPages();

    QtBackend& b_;
    Control& c_;
    QPointer<QWidget> parent_;
    std::uint64_t order_;
    bool made_ = false;
    QPointer<QWidget> widget_;
    std::map<int, QPointer<QWidget>> pages_;  // notebook: page key to page widget
    QPointer<QObject> keys_;                  // an edit's filter of RETURN and ESC
    bool syncing_ = false;
    bool quietTrack_ = false;
};

}  // namespace kit::qtimpl
