// The scrolling view over a QScrollArea and its canvas widget.
#include "platform/mfc/scroll_view.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <map>
#include <string>

#include "platform/mfc/gui_internal.h"
#include "platform/mfc/painter_dc.h"
#include "platform/mfc/seams.h"

namespace mfc {

namespace {

// Connects a scroll area and the canvas widget inside it with the virtual handlers of a view. Qt
// events reach the canvas, which turns buttons, modifiers, keys and points into MK_ bits, VK_
// codes and client coordinates before it calls the view. The send methods go the other way: they
// build Qt events and send them to the canvas, so that a test takes the same path as a user.
// Canvas and client points differ by the scroll position, subtracted on the way in and added on
// the way out. Timers and posted tasks are tied to the canvas and end with it.
unsigned mouseFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    unsigned flags = 0;
    if (buttons & Qt::LeftButton) flags |= MK_LBUTTON;
    if (buttons & Qt::RightButton) flags |= MK_RBUTTON;
    if (modifiers & Qt::ShiftModifier) flags |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier) flags |= MK_CONTROL;
    return flags;
}

// Carries over only the modifier bits; sendMouse handles the button bits itself.
Qt::KeyboardModifiers qtModifiers(unsigned flags) {
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    if (flags & MK_SHIFT) modifiers |= Qt::ShiftModifier;
    if (flags & MK_CONTROL) modifiers |= Qt::ControlModifier;
    return modifiers;
}

// Read in both directions: virtualKey searches by the Qt key, sendKey by the virtual key. Both
// take the first match, so the order matters: VK_OEM_PLUS is sent as Key_Plus because that row
// stands before Key_Equal.
struct KeyPair {
    unsigned vk;
    int qt;
};
// The keys a view is told of; "+" also arrives as the unshifted "=" of the same key.
constexpr KeyPair kKeys[] = {{VK_PRIOR, Qt::Key_PageUp},  {VK_NEXT, Qt::Key_PageDown},  {VK_END, Qt::Key_End},
                             {VK_HOME, Qt::Key_Home},     {VK_LEFT, Qt::Key_Left},      {VK_UP, Qt::Key_Up},
                             {VK_RIGHT, Qt::Key_Right},   {VK_DOWN, Qt::Key_Down},      {VK_DELETE, Qt::Key_Delete},
                             {VK_OEM_PLUS, Qt::Key_Plus}, {VK_OEM_PLUS, Qt::Key_Equal}, {VK_OEM_MINUS, Qt::Key_Minus}};

unsigned virtualKey(const QKeyEvent& event) {
    const bool keypad = event.modifiers() & Qt::KeypadModifier;
    for (const KeyPair& k : kKeys) {
        if (k.qt != event.key()) continue;
        // The two OEM codes mean the main keyboard's keys, so the keypad's plus and minus count as
        // unknown. The keypad's arrows and paging keys still pass.
        if (keypad && (k.vk == VK_OEM_PLUS || k.vk == VK_OEM_MINUS)) return 0;
        return k.vk;
    }
    return 0;
}

Qt::CursorShape qtCursor(ViewCursor cursor) {
    switch (cursor) {
        case ViewCursor::Hand: return Qt::PointingHandCursor;
        case ViewCursor::Cross: return Qt::CrossCursor;
        case ViewCursor::SizeWE: return Qt::SizeHorCursor;
        case ViewCursor::SizeNS: return Qt::SizeVerCursor;
        case ViewCursor::SizeNWSE: return Qt::SizeFDiagCursor;
        case ViewCursor::Arrow: break;
    }
    return Qt::ArrowCursor;
}

PopupPresenter gPopupPresenter;

class Canvas final : public QWidget {
public:
    explicit Canvas(ScrollView& view) : view_(view) {
        // Qt does not erase the background of such a widget, so onDraw has to cover the whole clip
        // box or stale pixels stay visible.
        setAttribute(Qt::WA_OpaquePaintEvent);
        // Without tracking, Qt reports moves only while a button is held.
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
    }
    // The mouse's last place (client coordinates) and the flags then.
    int lastX = 0, lastY = 0;
    unsigned lastFlags = 0;

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.setClipRect(event->rect());
        // The clip is in canvas coordinates and the painter is not shifted, so onDraw works with
        // canvas points, while the mouse handlers get client points.
        QtDC dc(painter, event->rect());
        view_.onDraw(dc);
    }
    void mouseMoveEvent(QMouseEvent* event) override { deliver(ViewMouse::Move, *event); }
    void mousePressEvent(QMouseEvent* event) override {
        setFocus(Qt::MouseFocusReason);
        if (event->button() == Qt::LeftButton) deliver(ViewMouse::LeftDown, *event);
        else if (event->button() == Qt::RightButton)
            deliver(ViewMouse::RightDown, *event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) deliver(ViewMouse::LeftUp, *event);
        else if (event->button() == Qt::RightButton)
            deliver(ViewMouse::RightUp, *event);
    }
    // Qt sends this event in place of the second press. A right double click is therefore passed
    // on as a further RightDown, or a quick second right click would be lost.
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) deliver(ViewMouse::LeftDoubleClick, *event);
        else if (event->button() == Qt::RightButton)
            deliver(ViewMouse::RightDown, *event);
    }
    void wheelEvent(QWheelEvent* event) override {
        const QPoint p = client(event->position());
        if (!view_.onMouseWheel(event->angleDelta().y(), mouseFlags(event->buttons(), event->modifiers()), p.x(),
                                p.y()))
            event->ignore();
    }
    void keyPressEvent(QKeyEvent* event) override {
        unsigned flags = 0;
        if (event->modifiers() & Qt::ShiftModifier) flags |= MK_SHIFT;
        if (event->modifiers() & Qt::ControlModifier) flags |= MK_CONTROL;
        const unsigned key = virtualKey(*event);
        // A key outside the table is not offered to the view at all. An ignored event goes on to
        // the parent widgets, which lets the scroll area use it.
        if (!key || !view_.onKeyDown(key, flags)) event->ignore();
    }

private:
    QPoint client(const QPointF& canvasPoint) const {
        // Scrolled 200 to the right, the canvas point (250, 40) is the client point (50, 40).
        return canvasPoint.toPoint() - QPoint(view_.scrollX(), view_.scrollY());
    }
    void deliver(ViewMouse kind, const QMouseEvent& event) {
        const QPoint p = client(event.position());
        const unsigned flags = mouseFlags(event.buttons(), event.modifiers());
        // Stored before the handler runs, so that a postMouseMove called from onMouse already
        // works with this event's place and flags.
        lastX = p.x();
        lastY = p.y();
        lastFlags = flags;
        view_.onMouse(kind, flags, p.x(), p.y());
    }

    ScrollView& view_;
};

}  // namespace

struct ScrollView::Impl {
    // Becomes null by itself when the area is destroyed elsewhere, for instance by a parent
    // widget. The canvas belongs to the area once setWidget has been called.
    QPointer<QScrollArea> area;
    Canvas* canvas = nullptr;
    int lineX = 1, lineY = 1;
    std::map<uint32_t, QTimer*> timers;  // children of the canvas
    bool captured = false;
    ViewCursor cursor = ViewCursor::Arrow;
    // Buttons pressed through sendMouse and not yet released; real mouse events leave these alone.
    bool leftHeld = false, rightHeld = false;  // by the test seam
};

ScrollView::ScrollView() : impl_(std::make_unique<Impl>()) {
    impl_->area = new QScrollArea;
    impl_->canvas = new Canvas(*this);
    impl_->area->setWidget(impl_->canvas);
    // The canvas keeps the size given by setScrollSizes; a resizable widget would be fitted to the
    // viewport instead.
    impl_->area->setWidgetResizable(false);
}

// Takes the canvas and its timers along. If the area is already gone the pointer is null and the
// delete does nothing.
ScrollView::~ScrollView() { delete impl_->area.data(); }

QWidget* viewWidget(ScrollView& view) { return view.impl().area; }

void ScrollView::post(std::function<void()> task) {
    // The canvas is the context object: the task is queued to its thread, and Qt discards the call
    // if the canvas is destroyed first.
    QMetaObject::invokeMethod(impl_->canvas, std::move(task), Qt::QueuedConnection);
}

void ScrollView::setScrollSizes(int width, int height, int pageX, int pageY, int lineX, int lineY) {
    const QSize old = impl_->canvas->size();
    impl_->canvas->resize(width, height);
    // A hidden canvas gets its resize only when shown; the scroll range follows it at once.
    if (!impl_->canvas->isVisible()) {
        // The scroll area watches its widget's events and works out the scroll range on a resize.
        // Without this, a scrollTo before the first showing would be held to the old range.
        QResizeEvent resized(impl_->canvas->size(), old);
        QCoreApplication::sendEvent(impl_->canvas, &resized);
    }
    impl_->area->horizontalScrollBar()->setPageStep(pageX);
    impl_->area->verticalScrollBar()->setPageStep(pageY);
    impl_->area->horizontalScrollBar()->setSingleStep(lineX);
    impl_->area->verticalScrollBar()->setSingleStep(lineY);
}

void ScrollView::invalidate() { impl_->canvas->update(); }

void ScrollView::invalidateRect(const Rect& r) { impl_->canvas->update(QRect(r.left, r.top, r.width(), r.height())); }

// repaint paints before it returns and covers the canvas, not just the part marked invalid, so
// onDraw runs inside this call. A hidden canvas is not painted.
void ScrollView::updateWindow() { impl_->canvas->repaint(); }

int ScrollView::scrollX() const { return impl_->area->horizontalScrollBar()->value(); }
int ScrollView::scrollY() const { return impl_->area->verticalScrollBar()->value(); }

void setPopupPresenter(PopupPresenter presenter) { gPopupPresenter = std::move(presenter); }

void ScrollView::setTimer(uint32_t id, int milliseconds) {
    // A reference to the map's slot, so the new timer is stored by the assignment below. The timer
    // is created and connected once per id; later calls only start it again with the new period.
    QTimer*& timer = impl_->timers[id];
    if (!timer) {
        timer = new QTimer(impl_->canvas);
        QObject::connect(timer, &QTimer::timeout, impl_->canvas, [this, id] {
            // A tick that comes while paintingOnly() holds is dropped, not made up for later.
            // fireTimer does not ask this.
            if (!paintingOnly()) onTimer(id);
        });
    }
    // A period of 0 would fire on every pass of the event loop, so 1 ms is the least.
    timer->start(std::max(1, milliseconds));
}

void ScrollView::killTimer(uint32_t id) {
    const auto it = impl_->timers.find(id);
    // The stopped timer stays in the map, and the next setTimer with this id uses it again.
    if (it != impl_->timers.end()) it->second->stop();
}

bool ScrollView::timerActive(uint32_t id) const {
    const auto it = impl_->timers.find(id);
    return it != impl_->timers.end() && it->second->isActive();
}

void ScrollView::fireTimer(uint32_t id) {
    if (timerActive(id)) onTimer(id);
}

// The widget holds the mouse by itself between a press and its release; the flag tells the
// view's code whether it asked for it.
void ScrollView::setCapture() { impl_->captured = true; }

void ScrollView::releaseCapture() {
    impl_->captured = false;
    // Ends only a grab held by this canvas; another widget's grab is left alone.
    if (QWidget::mouseGrabber() == impl_->canvas) impl_->canvas->releaseMouse();
}

bool ScrollView::hasCapture() const { return impl_->captured; }

void ScrollView::setCursor(ViewCursor cursor) {
    impl_->cursor = cursor;
    impl_->canvas->setCursor(qtCursor(cursor));
}

ViewCursor ScrollView::cursor() const { return impl_->cursor; }

void ScrollView::scrollTo(int x, int y) {
    impl_->area->horizontalScrollBar()->setValue(x);
    impl_->area->verticalScrollBar()->setValue(y);
}

Rect ScrollView::clientRect() const {
    // The viewport is the area without its scroll bars.
    const QSize size = impl_->area->viewport()->size();
    return {0, 0, size.width(), size.height()};
}

void ScrollView::postMouseMove() {
    Canvas* canvas = impl_->canvas;
    // The place and flags are read when the task runs, not when it is posted, so a mouse event in
    // between is taken into account. The call goes straight to onMouse.
    postToLoop(canvas, 0,
               [this, canvas] { onMouse(ViewMouse::Move, canvas->lastFlags, canvas->lastX, canvas->lastY); });
}

uint32_t ScrollView::trackPopupMenu(const Menu& menu, int x, int y) {
    // Asked before the seams, so a presenter chooses even while a seam is active. The real menu
    // would wait for a user, which is why an active seam returns without showing it.
    if (gPopupPresenter) return gPopupPresenter(menu);
    if (Seams::active()) {
        Seams::note("popup menu", std::to_string(menu.count()) + " items, none chosen");
        return 0;
    }
    QMenu qmenu(impl_->canvas);
    std::map<QAction*, uint32_t> ids;
    for (const MenuItem& item : menu.items()) {
        if (item.separator) {
            qmenu.addSeparator();
            continue;
        }
        // Submenus are left out of the menu shown.
        if (item.popup) continue;
        QAction* action = qmenu.addAction(menuText(item.text));
        action->setEnabled(item.enabled);
        // Only a checked item is made checkable; the others remain plain entries.
        action->setCheckable(item.checked);
        action->setChecked(item.checked);
        ids[action] = item.id;
    }
    const QPoint at = impl_->canvas->mapToGlobal(QPoint(x + scrollX(), y + scrollY()));
    QAction* chosen = qmenu.exec(at);
    // exec gives null when the menu is dismissed; null is not in the map, so the result is 0.
    const auto it = ids.find(chosen);
    return it == ids.end() ? 0 : it->second;
}

void ScrollView::sendMouse(ViewMouse event, unsigned flags, int x, int y) {
    Impl& d = *impl_;
    // The reverse of the canvas's own conversion, so the handler receives the x and y given here.
    const QPointF local(x + scrollX(), y + scrollY());
    const QPointF global = d.canvas->mapToGlobal(local);
    QEvent::Type type = QEvent::MouseMove;
    Qt::MouseButton button = Qt::NoButton;
    switch (event) {
        case ViewMouse::Move: break;
        case ViewMouse::LeftDown:
            type = QEvent::MouseButtonPress;
            button = Qt::LeftButton;
            d.leftHeld = true;
            break;
        case ViewMouse::LeftUp:
            type = QEvent::MouseButtonRelease;
            button = Qt::LeftButton;
            d.leftHeld = false;
            break;
        case ViewMouse::LeftDoubleClick:
            type = QEvent::MouseButtonDblClick;
            button = Qt::LeftButton;
            d.leftHeld = true;
            break;
        case ViewMouse::RightDown:
            type = QEvent::MouseButtonPress;
            button = Qt::RightButton;
            d.rightHeld = true;
            break;
        case ViewMouse::RightUp:
            type = QEvent::MouseButtonRelease;
            button = Qt::RightButton;
            d.rightHeld = false;
            break;
    }
    Qt::MouseButtons buttons = Qt::NoButton;
    // A button counts as held if an earlier sendMouse pressed it or the flags name it. After
    // LeftDown, a Move with flags 0 still arrives with MK_LBUTTON; LeftUp clears the state first,
    // so its event lacks the button unless the flags add it.
    if (d.leftHeld || (flags & MK_LBUTTON)) buttons |= Qt::LeftButton;
    if (d.rightHeld || (flags & MK_RBUTTON)) buttons |= Qt::RightButton;
    QMouseEvent e(type, local, global, button, buttons, qtModifiers(flags));
    QCoreApplication::sendEvent(d.canvas, &e);
}

void ScrollView::sendWheel(int delta, unsigned flags, int x, int y) {
    const QPointF local(x + scrollX(), y + scrollY());
    // The pixel delta stays empty because the canvas reads only the vertical angle delta.
    QWheelEvent e(local, impl_->canvas->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton,
                  qtModifiers(flags), Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(impl_->canvas, &e);
}

void ScrollView::sendKey(unsigned key, unsigned flags) {
    // A code missing from the table is sent as key 0, which virtualKey does not find either, so
    // the view's handler is not called.
    int qtKey = 0;
    for (const KeyPair& k : kKeys)
        if (k.vk == key) {
            qtKey = k.qt;
            break;
        }
    QKeyEvent e(QEvent::KeyPress, qtKey, qtModifiers(flags));
    QCoreApplication::sendEvent(impl_->canvas, &e);
}

}  // namespace mfc
