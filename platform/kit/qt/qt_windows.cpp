// The Qt backend's windows: the frame with its menu bar, the canvas that shows the retained image
// and turns Qt's input into the kit's events, pointers, and the peer that ties them to the kit's
// window.
#include <QAction>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QShowEvent>
#include <QWidget>

#include "platform/kit/qt/qt_backend.h"
#include "platform/kit/qt/qt_internal.h"

namespace kit::qtimpl {

namespace {

// Translates a Qt key press into the kit's key code; keyPressEvent passes a press on to Qt's base
// class when this gives 0. The tests run from special to general: named keys, F1 to F12, Ctrl with
// a letter, then the text the key typed. The order matters because Return, Tab and Backspace also
// carry text, which is a control character and would end as 0 in the last step.
int kitKey(const QKeyEvent& e) {
    switch (e.key()) {
        case Qt::Key_Up: return key::up;
        case Qt::Key_Down: return key::down;
        case Qt::Key_Left: return key::left;
        case Qt::Key_Right: return key::right;
        case Qt::Key_PageUp: return key::pageUp;
        case Qt::Key_PageDown: return key::pageDown;
        case Qt::Key_Home: return key::home;
        case Qt::Key_End: return key::end;
        case Qt::Key_Insert: return key::insert;
        case Qt::Key_Return:
        case Qt::Key_Enter: return key::enter;
        case Qt::Key_Escape: return key::escape;
        case Qt::Key_Backspace: return key::backspace;
        case Qt::Key_Tab: return key::tab;
        case Qt::Key_Delete: return key::del;
        default: break;
    }
    if (e.key() >= Qt::Key_F1 && e.key() <= Qt::Key_F12) return key::f1 + (e.key() - Qt::Key_F1);
    // Ctrl with a letter becomes the code 1 to 26, so Ctrl+C is Key_C - Key_A + 1 = 3. It has to
    // come before the text, which for such a press is usually a control character below 32 and
    // would be dropped.
    if ((e.modifiers() & Qt::ControlModifier) && e.key() >= Qt::Key_A && e.key() <= Qt::Key_Z)
        return e.key() - Qt::Key_A + 1;
    const QString t = e.text();
    if (t.isEmpty()) return 0;
    // Taken as UCS-4 so that a character outside the basic plane, two QChars in the string, comes
    // out as one code. Only the first character counts.
    const char32_t c = t.toUcs4().value(0);
    return c >= 32 ? static_cast<int>(c) : 0;
}

}  // namespace

// The way back from kitKey, used by simulateInput to build key events. Return and Enter share one
// kit code, so that code comes back as Key_Return. A code that no rule matches is returned as it
// is: for digits, capitals and ASCII signs Qt's key value equals the character, as '5' is Key_5.
int qtKey(int k) {
    switch (k) {
        case key::up: return Qt::Key_Up;
        case key::down: return Qt::Key_Down;
        case key::left: return Qt::Key_Left;
        case key::right: return Qt::Key_Right;
        case key::pageUp: return Qt::Key_PageUp;
        case key::pageDown: return Qt::Key_PageDown;
        case key::home: return Qt::Key_Home;
        case key::end: return Qt::Key_End;
        case key::insert: return Qt::Key_Insert;
        case key::enter: return Qt::Key_Return;
        case key::escape: return Qt::Key_Escape;
        case key::backspace: return Qt::Key_Backspace;
        case key::tab: return Qt::Key_Tab;
        case key::del: return Qt::Key_Delete;
        default: break;
    }
    if (k >= key::f1 && k < key::f1 + 12) return Qt::Key_F1 + (k - key::f1);
    // 3 gives Key_C. The Control modifier is not part of the key value; simulateInput adds it for
    // the same range.
    if (k >= 1 && k <= 26) return Qt::Key_A + k - 1;
    // Qt names a letter key by its capital, so 'c' and 'C' are both Key_C; the case travels in the
    // event's text, from which kitKey reads it.
    if (k >= 'a' && k <= 'z') return Qt::Key_A + (k - 'a');
    return k;
}

// qtPointer and qtAppPointer use this mapping backwards by trying each shape in turn, so each
// PointerShape needs a Qt cursor of its own. Two shapes sharing one would both be read back as the
// first.
Qt::CursorShape qtCursor(PointerShape shape) {
    switch (shape) {
        case PointerShape::arrow: return Qt::ArrowCursor;
        case PointerShape::busy: return Qt::WaitCursor;
        case PointerShape::cross: return Qt::CrossCursor;
        case PointerShape::size: return Qt::SizeAllCursor;
    }
    return Qt::ArrowCursor;
}

// The client area: shows the retained image and turns Qt's input into the kit's events.
class Canvas : public QWidget {
public:
    Canvas(Window& w, QWidget* parent) : QWidget(parent), window_(&w) {
        // Without tracking Qt sends move events only while a button is held, and the kit's
        // handlers would miss plain pointer movement.
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
        // paintEvent copies from the opaque retained image, so Qt need not erase the background
        // first, which would flicker.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    // The widget outlives its tie to the kit's window: destroy() calls this, while the widget
    // itself goes with the peer. Every handler here tests window_ first, so Qt events that arrive
    // in between reach nobody.
    void detach() { window_ = nullptr; }
    // The picture of the client area that render() draws into and paintEvent() shows. It follows
    // the window's client size lazily, on the next access: a new image is filled with the default
    // background and the old one is copied to its top left corner. Growing from 100x50 to 120x50
    // keeps the drawing and adds 20 columns of background; shrinking cuts off the right and
    // bottom.
    QImage& image() {
        const Rect c = window_ ? window_->clientRect() : Rect{};
        // At least 1x1, because a QImage with a zero side is null and cannot be painted on.
        const QSize want(std::max(1, c.width()), std::max(1, c.height()));
        if (image_.size() != want) {
            QImage next(want, QImage::Format_RGB32);
            next.fill(qc(window_ ? window_->app().defaultBackground() : colors::white));
            if (!image_.isNull()) {
                QPainter p(&next);
                p.drawImage(0, 0, image_);
            }
            image_ = std::move(next);
        }
        return image_;
    }
    // The size setRect relies on for a document in the MDI area, where the sub-window is resized
    // to its own hint, which is worked out from its contents.
    QSize sizeHint() const override {
        const Rect c = window_ ? window_->clientRect() : Rect{};
        return QSize(c.width(), c.height());
    }
    // Set by setRect while it sizes the widgets, so that resizeEvent does not report the kit's own
    // change back to it as one made by the user.
    bool syncing = false;

protected:
    void paintEvent(QPaintEvent* e) override {
        if (!window_) return;
        QPainter p(this);
        // The same rectangle is source and target, so only the exposed part is copied, without
        // scaling.
        p.drawImage(e->rect(), image(), e->rect());
    }
    // Reports a size that came from outside the kit. The new rectangle keeps the window's corner
    // and takes the canvas size, which is the client size without menu bar or frame.
    void resizeEvent(QResizeEvent* e) override {
        if (!window_ || syncing) return;
        const Rect c = window_->clientRect();
        // The kit already has this size, so there is no change to report.
        if (e->size().width() == c.width() && e->size().height() == c.height()) return;
        const Rect r = window_->rect();
        BackendAccess::userResized(
            *window_, Rect::sized(Left{r.left}, Top{r.top}, Width{e->size().width()}, Height{e->size().height()}));
    }
    void mousePressEvent(QMouseEvent* e) override { mouse(EventType::mouseDown, e); }
    void mouseReleaseEvent(QMouseEvent* e) override { mouse(EventType::mouseUp, e); }
    void mouseMoveEvent(QMouseEvent* e) override { mouse(EventType::mouseMove, e); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { mouse(EventType::mouseDouble, e); }
    void keyPressEvent(QKeyEvent* e) override {
        const int k = kitKey(*e);
        // A press with no kit code, such as Shift alone, goes to Qt's default handling, which
        // leaves the event ignored so that a parent widget may take it.
        if (!window_ || k == 0) return QWidget::keyPressEvent(e);
        Event ev;
        ev.type = EventType::character;
        ev.key = k;
        ev.shift = (e->modifiers() & Qt::ShiftModifier) != 0;
        ev.control = (e->modifiers() & Qt::ControlModifier) != 0;
        BackendAccess::dispatch(*window_, ev);
    }
    bool focusNextPrevChild(bool) override { return false; }  // TAB reaches the handler

private:
    // Shared by the four mouse handlers. A Point takes the vertical coordinate first, hence y
    // before x, and clamp16 bounds both.
    void mouse(EventType type, QMouseEvent* e) {
        if (!window_) return;
        Event ev;
        ev.type = type;
        const QPoint pos = e->position().toPoint();
        ev.where = Point{Rect::clamp16(pos.y()), Rect::clamp16(pos.x())};
        ev.shift = (e->modifiers() & Qt::ShiftModifier) != 0;
        ev.control = (e->modifiers() & Qt::ControlModifier) != 0;
        // Qt names no button for a move, and the kit's event then carries 0, the same number as
        // the left button. A handler tells them apart by the event type.
        const auto b = type == EventType::mouseMove ? Qt::NoButton : e->button();
        // 0 is left, 1 right, 2 middle; simulateInput maps the numbers back the same way. Any
        // further button also counts as 0.
        ev.button = b == Qt::RightButton ? 1 : b == Qt::MiddleButton ? 2 : 0;
        BackendAccess::dispatch(*window_, ev);
    }
    Window* window_;
    QImage image_;
};

// Tells the kit where the window manager (or the user dragging the title bar) put a top-level
// window: the kit's rectangle is where the program saves the window and places its dialogs. The
// place is the frame's outer corner, where setRect moves it.
class MoveWatch : public QObject {
public:
    // Being a child of the widget it watches, the object is deleted together with it; eventFilter
    // also recognizes the widget as its parent().
    MoveWatch(Window& w, QWidget* top) : QObject(top), window_(&w) { top->installEventFilter(this); }
    void detach() { window_ = nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != QEvent::Move || !window_ || watched != parent()) return false;
        const QPoint at = static_cast<QWidget*>(watched)->pos();
        const Rect r = window_->rect();
        // A move that setRect made finds the kit's rectangle already there and is not reported.
        // For others only the corner changes: the size is taken over from the kit, since pos()
        // says nothing about it.
        if (at.x() != r.left || at.y() != r.top)
            BackendAccess::userResized(*window_,
                                       Rect::sized(Left{at.x()}, Top{at.y()}, Width{r.width()}, Height{r.height()}));
        // False lets the widget handle the move itself as well; the filter only listens.
        return false;
    }

private:
    Window* window_;
};

// Menu commands being dispatched: a menu bar rebuilt meanwhile leaves its old actions to the loop.
static int gMenuCommandDepth = 0;

// The frame of a window with a title and a menu bar: turns closing and activation into events.
class Frame : public QMainWindow {
public:
    Frame(Window& w, QWidget* parent, Qt::WindowFlags flags) : QMainWindow(parent, flags), window_(&w) {}
    // onShow goes too, because it captures the peer and must not run once the window is being
    // taken down.
    void detach() {
        window_ = nullptr;
        onShow = nullptr;
    }
    std::function<void()> onShow;

protected:
    void showEvent(QShowEvent* e) override {
        // Runs before the frame appears, so a menu bar that went stale while it was hidden is
        // rebuilt before the user sees it.
        if (onShow) onShow();
        QMainWindow::showEvent(e);
    }
    void closeEvent(QCloseEvent* e) override {
        e->ignore();  // the program decides
        if (!window_) return;
        Event ev;
        ev.type = EventType::close;
        BackendAccess::dispatch(*window_, ev);
    }
    // Sent both when the window becomes active and when it stops being so; ev.active tells which.
    // The base class comes first, so Qt has done its own part before a handler runs.
    void changeEvent(QEvent* e) override {
        QMainWindow::changeEvent(e);
        if (!window_ || e->type() != QEvent::ActivationChange) return;
        Event ev;
        ev.type = EventType::focus;
        ev.active = isActiveWindow();
        BackendAccess::dispatch(*window_, ev);
    }

private:
    Window* window_;
};

QtWindowPeer::~QtWindowPeer() {
    delete top();  // deletes the canvas and the controls' widgets with it
}

// Draws into the retained image at once and only schedules the screen: update() queues the area,
// and paintEvent copies it later. Several operations can thus end in one repaint.
void QtWindowPeer::render(const DrawOp& op) {
    if (!canvas_) return;
    renderWithSource(canvas_->image(), op);
    // A scroll changes its own rectangle; what the other operations touch is bounded by their
    // clip.
    canvas_->update(qr(op.kind == DrawKind::scroll ? op.rect : op.clip));
}

void QtWindowPeer::setTitle(const std::string& title) {
    if (frame_) frame_->setWindowTitle(qs(title));
}

void QtWindowPeer::setVisible(bool visible) {
    QWidget* t = top();
    if (!t) return;
    b_.settleWidgetEvents();
    t->setVisible(visible);
}

void QtWindowPeer::raise(bool activate) {
    if (QWidget* t = top()) {
        t->raise();
        if (activate) t->activateWindow();
    }
}

void QtWindowPeer::setFocus() {
    if (!canvas_) return;
    // A widget receives keys only while its window is the active one, so the top-level widget is
    // activated along with giving the canvas the focus.
    if (QWidget* t = top()) t->activateWindow();
    canvas_->setFocus();
}

bool QtWindowPeer::hasFocus() const {
    if (!canvas_) return false;
    // A framed window counts as focused while it is active, even when one of its controls holds
    // the keyboard. A child window has no frame and answers for its canvas alone.
    return frame_ ? frame_->isActiveWindow() : canvas_->hasFocus();
}

void QtWindowPeer::setIconic(bool iconic) {
    if (QWidget* t = top()) iconic ? t->showMinimized() : t->showNormal();
}

bool QtWindowPeer::isIconic() const {
    const QWidget* t = top();
    return t && t->isMinimized();
}

void QtWindowPeer::setPointerTrapped(bool trapped) {
    if (!canvas_) return;
    trapped ? canvas_->grabMouse() : canvas_->releaseMouse();
}

void QtWindowPeer::setPointer(PointerShape shape) {
    if (canvas_) canvas_->setCursor(qtCursor(shape));
}

std::uintptr_t QtWindowPeer::nativeId() const { return reinterpret_cast<std::uintptr_t>(top()); }

// Takes the window off the screen without deleting widgets; that is left to the destructor, so
// this can run from inside one of their own event handlers. The links are cut before hide(),
// because hiding may cause activation changes that would otherwise be dispatched to a window on
// its way out.
void QtWindowPeer::destroy() {
    if (canvas_) {
        canvas_->detach();
        canvas_->releaseMouse();
    }
    if (frame_) frame_->detach();
    if (moveWatch_) moveWatch_->detach();
    if (QWidget* t = top()) t->hide();
}

Canvas* QtWindowPeer::canvas() const { return canvas_; }
QWidget* QtWindowPeer::canvasWidget() const { return canvas_; }
QMdiArea* QtWindowPeer::mdi() const { return mdi_; }

// The outermost widget, on which showing, raising, moving and deleting work: the MDI sub-window
// around a document, else the frame, else the bare canvas of a child window.
QWidget* QtWindowPeer::top() const {
    if (sub_) return sub_;
    if (frame_) return frame_;
    return canvas_;
}

// Builds the widgets for one of three shapes: a child window is a bare canvas, a document of the
// task window sits in the MDI area, and the rest are top-level frames. The order of the steps
// matters: the menu comes before setRect, which allows for its height, and visibility is decided
// last, when size and place are set.
QtWindowPeer::QtWindowPeer(QtBackend& b, Window& w, const WindowDef& def) : b_(b), w_(w) {
    // Null when there is no parent, or when its peer is not of this type; the window is then made
    // without a Qt parent.
    auto* parentPeer = w.parent() ? dynamic_cast<QtWindowPeer*>(w.parent()->peer()) : nullptr;
    if (def.kind == WindowKind::child) {
        canvas_ = new Canvas(w, parentPeer ? parentPeer->canvas() : nullptr);
        canvas_->setGeometry(qr(def.rect));
        canvas_->setVisible((def.flags & winflag::invisible) == 0);
        return;
    }
    Qt::WindowFlags flags = Qt::Window;
    if (def.kind == WindowKind::dialog || def.kind == WindowKind::modal) flags = Qt::Dialog;
    if (def.flags & winflag::noFrame) flags |= Qt::FramelessWindowHint;
    // Only a document directly under the task window goes into the MDI area. When the backend has
    // none, area is null and the document becomes a top-level window of its own.
    QMdiArea* area =
        def.kind == WindowKind::document && w.parent() && w.parent() == w.app().taskWindow() ? b.mdiArea() : nullptr;
    QWidget* qparent = nullptr;
    // A Qt parent keeps a dialog above the window it belongs to. Documents outside the MDI area
    // get none and stack freely.
    if (!area && parentPeer && def.kind != WindowKind::document && parentPeer->top())
        qparent = parentPeer->top()->window();
    frame_ = new Frame(w, qparent, flags);
    frame_->onShow = [this] {
        if (menuStale_) buildMenuBar();
    };
    frame_->setWindowTitle(qs(def.title));
    // Qt takes the modality only from a window not yet shown. A dialog opened while a modal one
    // runs (a progress window of its work) must take input too, so it is modal as well.
    if (def.kind == WindowKind::modal || (def.kind == WindowKind::dialog && w.app().modalWindow()))
        frame_->setWindowModality(Qt::ApplicationModal);
    // With several documents the task's client area belongs to the MDI area. The canvas still
    // exists, because drawing and simulated input go through it, but it stays hidden.
    if (def.kind == WindowKind::task && w.app().config().multiDocument) {
        mdi_ = new QMdiArea(frame_);
        frame_->setCentralWidget(mdi_);
    }
    canvas_ = new Canvas(w, frame_);
    if (!mdi_) frame_->setCentralWidget(canvas_);
    else
        canvas_->hide();
    if (!def.menuBar.empty()) menuChanged();
    if (area) {
        // addSubWindow wraps the frame in a sub-window of its own, which top() returns from here
        // on.
        sub_ = area->addSubWindow(frame_);
    }
    setRect(def.rect);
    // Made after setRect, so the first placement is not watched, and after sub_ is known, so that
    // the outermost widget is the one watched.
    moveWatch_ = new MoveWatch(w, top());
    if (def.flags & winflag::iconized) top()->showMinimized();
    else
        top()->setVisible((def.flags & winflag::invisible) == 0);
}

// Gives the window the kit's rectangle: the size is that of the client area, the corner that of
// the outer frame. An empty rectangle is ignored. syncing is held during the change so the canvas
// does not report it as the user's.
void QtWindowPeer::setRect(const Rect& r) {
    if (r.isEmpty()) return;
    if (!frame_) {
        if (canvas_) {
            canvas_->syncing = true;
            canvas_->setGeometry(qr(r));
            canvas_->syncing = false;
        }
        return;
    }
    if (canvas_) canvas_->syncing = true;
    int extra = 0;
    // A client of 200x100 under a bar 22 high needs a frame of 200x122. isHidden() is asked rather
    // than isVisible(), because the bar of a frame not yet shown is not visible but will still
    // take its height.
    if (frame_->menuWidget() && !frame_->menuWidget()->isHidden()) extra = frame_->menuWidget()->sizeHint().height();
    if (mdi_) extra = 0;
    frame_->resize(r.width(), r.height() + extra);
    // The frame lays its client out again only when it is not doing so already: a program that
    // answers a user's resize with a size of its own (a smallest size) resizes while that runs.
    if (canvas_ && !mdi_) canvas_->resize(r.width(), r.height());
    if (sub_) {
        // The sub-window's frame around the document's; the canvas asks for the client size.
        sub_->move(r.left, r.top);
        sub_->resize(sub_->sizeHint());
    } else {
        frame_->move(r.left, r.top);
    }
    if (canvas_) canvas_->syncing = false;
}

void QtWindowPeer::menuChanged() {
    if (!frame_) return;
    // The first bar is built at once: the frame's size allows for it.
    QWidget* t = top();
    // While the window is hidden a change only marks the bar stale, so a program that alters its
    // menu many times before showing it pays for one rebuild, made by onShow.
    if (t && t->isHidden() && !builtMenu_.empty()) {
        menuStale_ = true;
        return;
    }
    buildMenuBar();
}

// Replaces the contents of the bar by the window's present menu, and keeps a copy in builtMenu_
// and the actions by tag in menuActions_, with which menuEntryChanged can later alter one entry in
// place.
void QtWindowPeer::buildMenuBar() {
    menuStale_ = false;
    if (w_.menuBar() == builtMenu_ && !builtMenu_.empty()) return;
    QMenuBar* bar = frame_->menuBar();
    // clear() only takes the actions away: the menus and actions made for the old bar go too, at
    // once unless one of them is running the command that changed the menu.
    bar->clear();
    // A copy of the list, since deleting or reparenting a child changes the bar's own.
    const QObjectList children = bar->children();
    for (QObject* child : children) {
        // The bar may also own helper widgets of Qt, which must stay.
        if (!qobject_cast<QMenu*>(child) && !qobject_cast<QAction*>(child)) continue;
        if (gMenuCommandDepth > 0) {
            // Detached now, so a second rebuild does not meet it again; deleted by the loop, when
            // the action whose signal is running has returned.
            child->setParent(nullptr);
            child->deleteLater();
        } else {
            delete child;
        }
    }
    menuActions_.clear();
    builtMenu_ = w_.menuBar();
    const int id = w_.id();
    App* app = &w_.app();
    // The action captures the app and the window's id instead of pointers to the window or the
    // peer. If the window is gone when the command arrives, findWindow gives null and the command
    // is dropped.
    b_.fillMenu(
        bar, builtMenu_,
        [app, id](int tag) {
            Window* target = app->findWindow(id);
            if (!target) return;
            Event e;
            e.type = EventType::command;
            e.tag = tag;
            const auto mods = QGuiApplication::keyboardModifiers();
            e.shift = (mods & Qt::ShiftModifier) != 0;
            e.control = (mods & Qt::ControlModifier) != 0;
            // A count and not a flag: a command may run a loop of its own, in which another
            // command is dispatched, and the end of the inner one must not release the actions of
            // the outer.
            ++gMenuCommandDepth;
            BackendAccess::dispatch(*target, e);
            --gMenuCommandDepth;
        },
        &menuActions_);
    bar->setVisible(!builtMenu_.empty());
}

// Alters the one action in place when it can. An entry with a submenu, one the built bar does not
// hold, or a bar already stale goes the long way through menuChanged.
void QtWindowPeer::menuEntryChanged(const MenuEntry& entry) {
    MenuEntry* built = findMenuEntry(builtMenu_, entry.tag);
    const auto found = menuActions_.find(entry.tag);
    if (menuStale_ || !frame_ || !built || found == menuActions_.end() || !found->second || !entry.children.empty()) {
        menuChanged();
        return;
    }
    QAction* a = found->second;
    a->setText(qs(entry.text));
    a->setEnabled(entry.isEnabled());
    // A checked entry is made checkable even without that flag, and before setChecked, which has
    // no effect on an action that is not checkable.
    a->setCheckable((entry.flags & (menuflag::checkable | menuflag::checked)) != 0);
    a->setChecked(entry.isChecked());
    // The copy must follow the action. If the text went from "A" to "B" here and the copy kept
    // "A", a later menu with "A" again would look unchanged to buildMenuBar, and the bar would go
    // on showing "B".
    built->text = entry.text;
    built->flags = entry.flags;
}

// Builds the Qt event a person's action would cause and sends it to the widget at once, so it
// takes the same path through the canvas or frame as real input and has been handled when this
// returns.
void QtWindowPeer::simulateInput(const Event& e) {
    if (!canvas_) return;
    const QPointF pos(e.where.h, e.where.v);
    Qt::KeyboardModifiers mods;
    if (e.shift) mods |= Qt::ShiftModifier;
    if (e.control) mods |= Qt::ControlModifier;
    const Qt::MouseButton button = e.button == 1 ? Qt::RightButton : e.button == 2 ? Qt::MiddleButton : Qt::LeftButton;
    switch (e.type) {
        case EventType::mouseDown:
        case EventType::mouseUp:
        case EventType::mouseDouble:
        case EventType::mouseMove: {
            const QEvent::Type t = e.type == EventType::mouseDown   ? QEvent::MouseButtonPress
                                   : e.type == EventType::mouseUp   ? QEvent::MouseButtonRelease
                                   : e.type == EventType::mouseMove ? QEvent::MouseMove
                                                                    : QEvent::MouseButtonDblClick;
            const Qt::MouseButton which = t == QEvent::MouseMove ? Qt::NoButton : button;
            // Qt lists the buttons held after the event, so a release no longer includes its own
            // button. A simulated move is one with nothing held.
            const Qt::MouseButtons held =
                t == QEvent::MouseButtonRelease || t == QEvent::MouseMove ? Qt::NoButton : Qt::MouseButtons(button);
            QMouseEvent me(t, pos, canvas_->mapToGlobal(pos), which, held, mods);
            QCoreApplication::sendEvent(canvas_, &me);
            break;
        }
        case EventType::character: {
            const int qk = qtKey(e.key);
            QString text;
            // Codes from key::up on get no text. For a printable character kitKey reads the text,
            // not the key value, so 'a' and 'A' arrive as typed.
            if (e.key >= 32 && e.key < key::up) text = QString(QChar(e.key));
            // 3 is sent as Key_C with Control held, which kitKey turns back into 3.
            if (e.key >= 1 && e.key <= 26) mods |= Qt::ControlModifier;
            QKeyEvent ke(QEvent::KeyPress, qk, mods, text);
            QCoreApplication::sendEvent(canvas_, &ke);
            break;
        }
        case EventType::close: {
            QCloseEvent ce;
            QCoreApplication::sendEvent(frame_ ? static_cast<QWidget*>(frame_) : canvas_, &ce);
            break;
        }
        // Commands and the like have no widget event here and go straight to the window. The copy
        // is needed because e is const and handlers receive an event they may change.
        default: {
            Event copy = e;
            BackendAccess::dispatch(w_, copy);
            break;
        }
    }
}

}  // namespace kit::qtimpl

namespace kit {

// The color as 0xRRGGBB, without the alpha byte that a pixel of an RGB32 image reads with: white
// is 0xFFFFFF. It reads the retained image, not the screen, so it need not wait for a repaint. A
// point outside gives 0, as does black.
Color qtPixel(const Window& w, int x, int y) {
    auto* peer = dynamic_cast<qtimpl::QtWindowPeer*>(w.peer());
    if (!peer || !peer->canvas()) return 0;
    const QImage& img = peer->canvas()->image();
    return img.valid(x, y) ? (img.pixel(x, y) & 0xFFFFFFu) : 0;
}

// The size the canvas widget really has, for comparison with what the kit believes.
Rect qtClientGeometry(const Window& w) {
    auto* peer = dynamic_cast<qtimpl::QtWindowPeer*>(w.peer());
    if (!peer || !peer->canvasWidget()) return {};
    const QSize size = peer->canvasWidget()->size();
    return Rect::sized(Left{0}, Top{0}, Width{size.width()}, Height{size.height()});
}

void qtResizeAsUser(const Window& w, int width, int height) {
    auto* peer = dynamic_cast<qtimpl::QtWindowPeer*>(w.peer());
    QWidget* top = peer ? peer->top() : nullptr;
    if (!top || !peer->canvasWidget()) return;
    const QSize client = peer->canvasWidget()->size();
    // Adds the wanted change of the client area to the outer size, so menu bar and frame keep
    // their share: an outer 200x122 around a client of 200x100, asked for 300x150, becomes
    // 300x172. syncing is not set here, so the canvas reports the change as the user's.
    top->resize(top->width() + width - client.width(), top->height() + height - client.height());
}

std::optional<PointerShape> qtPointer(const Window& w) {
    auto* peer = dynamic_cast<qtimpl::QtWindowPeer*>(w.peer());
    if (!peer || !peer->canvas()) return std::nullopt;
    const Qt::CursorShape shape = peer->canvas()->cursor().shape();
    for (PointerShape s : {PointerShape::arrow, PointerShape::busy, PointerShape::cross, PointerShape::size})
        if (qtimpl::qtCursor(s) == shape) return s;
    return std::nullopt;
}

// Qt's override cursor lies over those of the widgets and leaves them as they are, which is why it
// is read apart from qtPointer. Nothing is returned when none is set.
std::optional<PointerShape> qtAppPointer() {
    const QCursor* c = QGuiApplication::overrideCursor();
    if (!c) return std::nullopt;
    for (PointerShape s : {PointerShape::arrow, PointerShape::busy, PointerShape::cross, PointerShape::size})
        if (qtimpl::qtCursor(s) == c->shape()) return s;
    return std::nullopt;
}

}  // namespace kit
