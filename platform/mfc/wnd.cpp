// Tool windows over Qt 6 Widgets: a dialog-shaped top-level window with an optional menu bar, a
// canvas that fills the client area and holds the controls, and an off-screen buffer the owner
// draws into on every paint.
#include "platform/mfc/wnd.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>
#include <chrono>
#include <map>
#include <thread>

#include "platform/kit/qt/qt_application.h"
#include "platform/mfc/gui_internal.h"
#include "platform/mfc/seams.h"
#include "platform/mfc/termination.h"
#include "platform/mfc/win_app.h"
#include "platform/win/text.h"

namespace mfc {

namespace {

// Set through setDriver; while it holds a callable, doModal calls it with the dialog in place of
// the modal loop, ahead of any scripted answers.
Wnd::Driver gWndDriver;

class QtPaintDC final : public PaintDC {
public:
    explicit QtPaintDC(QPainter& painter) : p_(painter) {}
    void fillRect(const Rect& r, COLORREF color) override {
        p_.fillRect(QRect(r.left, r.top, r.width(), r.height()), qcolor(color));
    }
    void frameRect(const Rect& r, COLORREF color) override {
        // A one-pixel pen draws a QRect outline one pixel beyond its width and height, hence the
        // minus one. A Rect from 10 to 20 has width 10, becomes a QRect of width 9, and its
        // outline fills columns 10 to 19, the same columns fillRect paints.
        p_.setPen(QPen(qcolor(color), 1));
        p_.setBrush(Qt::NoBrush);
        p_.drawRect(QRect(r.left, r.top, r.width() - 1, r.height() - 1));
    }
    void line(int x1, int y1, int x2, int y2, COLORREF color, int width) override {
        p_.setPen(QPen(qcolor(color), width));
        p_.drawLine(x1, y1, x2, y2);
    }
    void polyline(const std::vector<std::array<int, 2>>& points, COLORREF color, int width) override {
        // A line needs two points; with fewer, nothing is drawn.
        if (points.size() < 2) return;
        QPolygon polygon;
        for (const auto& point : points) polygon << QPoint(point[0], point[1]);
        p_.setPen(QPen(qcolor(color), width));
        p_.drawPolyline(polygon);
    }
    void ellipse(const Rect& r, COLORREF fill, COLORREF outline) override {
        p_.setRenderHint(QPainter::Antialiasing, true);
        p_.setPen(QPen(qcolor(outline), 1));
        p_.setBrush(qcolor(fill));
        p_.drawEllipse(QRect(r.left, r.top, r.width() - 1, r.height() - 1));
        p_.setBrush(Qt::NoBrush);
        // Smoothing is on for the ellipse only. Left on, it would blur the one-pixel lines and
        // frames drawn afterwards with the same painter.
        p_.setRenderHint(QPainter::Antialiasing, false);
    }
    void textOut(int x, int y, std::string_view text, COLORREF color) override {
        p_.setPen(qcolor(color));
        // drawText takes the baseline, while callers give the top of the text, so the ascent is
        // added: with y 20 and an ascent of 11 the baseline is at 31.
        p_.drawText(x, y + p_.fontMetrics().ascent(), qs(text));
    }
    int textWidth(std::string_view text) const override { return p_.fontMetrics().horizontalAdvance(qs(text)); }

private:
    QPainter& p_;
};

// The client area: draws through the owner into a buffer, hands on mouse events.
class Canvas final : public QWidget {
public:
    explicit Canvas(Wnd::Impl& owner, QWidget* parent) : QWidget(parent), owner_(owner) {
        // Without tracking, Qt reports moves only while a button is held, and the owner would get
        // no plain hover moves.
        setMouseTracking(true);
        // Tells Qt not to clear the background before a paint. This holds only because paintEvent
        // covers the whole canvas with its buffer each time.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    Wnd::Impl& owner_;
};

// The dialog never closes itself: Escape arrives in reject and the close box in closeEvent, and
// both merely call back to the Wnd. The window goes when the Wnd calls endDialog, hide or destroy.
// Both callbacks may be empty, as they are after destroy.
class TopWindow final : public QDialog {
public:
    std::function<void()> onReject;
    std::function<void()> onCloseBox;
    void reject() override {
        if (onReject) onReject();
    }

protected:
    void closeEvent(QCloseEvent* e) override {
        e->ignore();  // the owner decides whether the window goes
        if (onCloseBox) onCloseBox();
    }
};

}  // namespace

struct Wnd::Impl {
    Wnd& self;
    // A QPointer, so it turns null if Qt deletes the window by another route. The raw widget
    // pointers below belong to this window and are valid only as long as it is.
    QPointer<TopWindow> window;
    Canvas* canvas = nullptr;
    QMenuBar* menuBar = nullptr;
    std::vector<QPointer<QMenu>> menus;    // the menu bar's popups as last drawn
    std::map<uint32_t, QAction*> actions;  // their items by command id
    std::map<uint32_t, QWidget*> controls;
    std::string caption;
    // True from the start of doModal until endDialog. doModal reads it after each handler it calls
    // to learn whether the dialog was answered or the answer refused.
    bool open = false;
    // True only while QDialog::exec runs, so endDialog knows whether there is a modal loop to
    // leave.
    bool executing = false;
    int result = IDCANCEL;

    explicit Impl(Wnd& w) : self(w) {}
    ~Impl() { delete window.data(); }

    // Null both for an unknown id and for a control of another type. The accessors rely on this:
    // they try one widget type after another and do nothing when none fits.
    template <typename T>
    T* control(uint32_t id) const {
        const auto it = controls.find(id);
        return it == controls.end() ? nullptr : qobject_cast<T*>(it->second);
    }
    void paint(QPainter& painter) {
        QtPaintDC dc(painter);
        self.onPaint(dc);
    }
    void size(int w, int h) { self.onSize(w, h); }
    void mouse(MouseEvent event, int x, int y, bool leftDown) { self.onMouse(event, x, y, leftDown); }
    void wheel(int delta, int x, int y) { self.onMouseWheel(delta, x, y); }
};

namespace {

void Canvas::paintEvent(QPaintEvent*) {
    // Everything is drawn into a buffer first, so the window never shows a half-drawn plot.
    QPixmap buffer(size() * devicePixelRatioF());
    // The buffer is sized in device pixels but drawn in logical ones. A 300 by 200 canvas at ratio
    // 2 gets 600 by 400 pixels, and the owner still draws in 300 by 200 coordinates.
    buffer.setDevicePixelRatio(devicePixelRatioF());
    // A new QPixmap has undefined content, so areas the owner leaves alone need the window colour.
    buffer.fill(palette().color(QPalette::Window));
    {
        // The inner scope ends this painter before the buffer is drawn to the screen; a pixmap
        // should not be used as a source while it is still being painted on.
        QPainter painter(&buffer);
        owner_.paint(painter);
    }
    QPainter(this).drawPixmap(0, 0, buffer);
}
void Canvas::resizeEvent(QResizeEvent*) { owner_.size(width(), height()); }
void Canvas::mouseMoveEvent(QMouseEvent* e) {
    // A move event has no button of its own, so the left button's state comes from the set of
    // buttons held. Press and release look at the button that changed, and other buttons are
    // dropped.
    owner_.mouse(MouseEvent::Move, e->position().toPoint().x(), e->position().toPoint().y(),
                 e->buttons() & Qt::LeftButton);
}
void Canvas::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton)
        owner_.mouse(MouseEvent::LeftDown, e->position().toPoint().x(), e->position().toPoint().y(), true);
}
void Canvas::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton)
        owner_.mouse(MouseEvent::LeftUp, e->position().toPoint().x(), e->position().toPoint().y(), false);
}
void Canvas::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton)
        owner_.mouse(MouseEvent::LeftDoubleClick, e->position().toPoint().x(), e->position().toPoint().y(), true);
}
void Canvas::wheelEvent(QWheelEvent* e) {
    owner_.wheel(e->angleDelta().y(), e->position().toPoint().x(), e->position().toPoint().y());
}

}  // namespace

Wnd::Wnd(WndTemplate tmpl) : tmpl_(std::move(tmpl)), impl_(std::make_unique<Impl>(*this)) {
    impl_->caption = tmpl_.caption ? tmpl_.caption : "";
}

Wnd::~Wnd() = default;

bool Wnd::created() const { return impl_->window != nullptr; }

// Builds the window hidden, from the template as it now stands, including changes made by
// moveControl and showControl. A window left from an earlier call is deleted first with its child
// widgets, so the control map must be emptied before it is filled again. show or doModal makes the
// result visible.
bool Wnd::create() {
    kit::qtApplication();
    Impl& d = *impl_;
    delete d.window.data();
    d.controls.clear();
    d.window = new TopWindow;
    d.window->setWindowTitle(qs(d.caption));
    d.window->onReject = [this] { onCancel(); };
    d.window->onCloseBox = [this] { onClose(); };
    auto* layout = new QVBoxLayout(d.window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    d.menuBar = new QMenuBar(d.window);
    layout->setMenuBar(d.menuBar);
    d.canvas = new Canvas(d, d.window);
    d.canvas->setMinimumSize(160, 120);
    layout->addWidget(d.canvas);
    // Each signal below is connected with the canvas as context, so the connection ends when the
    // canvas is deleted. The id is captured by value because the lambda outlives the loop pass.
    for (const WndControl& c : tmpl_.controls) {
        QWidget* w = nullptr;
        const QString text = qs(c.text ? c.text : "");
        const uint32_t id = c.id;
        switch (c.kind) {
            case WndControlKind::Label: w = new QLabel(text, d.canvas); break;
            case WndControlKind::GroupBox: w = new QGroupBox(text, d.canvas); break;
            case WndControlKind::Edit: {
                auto* e = new QLineEdit(text, d.canvas);
                QObject::connect(e, &QLineEdit::editingFinished, d.canvas, [this, id] { onNotify(id, 0); });
                w = e;
                break;
            }
            case WndControlKind::CheckBox: {
                auto* b = new QCheckBox(text, d.canvas);
                QObject::connect(b, &QCheckBox::clicked, d.canvas, [this, id](bool on) { onNotify(id, on ? 1 : 0); });
                w = b;
                break;
            }
            case WndControlKind::ComboBox: {
                auto* b = new QComboBox(d.canvas);
                // activated comes from the user's choice only, so setCurSel does not reach
                // onNotify.
                QObject::connect(b, &QComboBox::activated, d.canvas, [this, id](int index) { onNotify(id, index); });
                w = b;
                break;
            }
            case WndControlKind::ScrollBar: {
                auto* s = new QScrollBar(Qt::Horizontal, d.canvas);
                s->setTracking(true);
                // valueChanged also fires for changes made in code; setScrollRange and
                // setScrollPos therefore block signals.
                QObject::connect(s, &QScrollBar::valueChanged, d.canvas,
                                 [this, id](int value) { onNotify(id, value); });
                w = s;
                break;
            }
            case WndControlKind::UpDown: {
                auto* box = new QWidget(d.canvas);
                auto* up = new QToolButton(box);
                auto* down = new QToolButton(box);
                up->setArrowType(Qt::UpArrow);
                down->setArrowType(Qt::DownArrow);
                up->setAutoRepeat(true);
                down->setAutoRepeat(true);
                // The lower arrow takes the odd pixel: a height of 21 gives 10 above and 11 below.
                // onNotify receives the direction, -1 for up and 1 for down, not a position.
                up->setGeometry(0, 0, c.width, c.height / 2);
                down->setGeometry(0, c.height / 2, c.width, c.height - c.height / 2);
                QObject::connect(up, &QToolButton::clicked, d.canvas, [this, id] { onNotify(id, -1); });
                QObject::connect(down, &QToolButton::clicked, d.canvas, [this, id] { onNotify(id, 1); });
                w = box;
                break;
            }
            case WndControlKind::ProgressBar: w = new QProgressBar(d.canvas); break;
            case WndControlKind::MultiLineText: {
                auto* e = new QPlainTextEdit(text, d.canvas);
                e->setReadOnly(true);
                // Lines as they are, with a scroll bar for the long ones: logs are read in columns.
                e->setLineWrapMode(QPlainTextEdit::NoWrap);
                w = e;
                break;
            }
            case WndControlKind::Button:
            case WndControlKind::DefaultButton: {
                auto* b = new QPushButton(text, d.canvas);
                // Push buttons in a QDialog are auto-default unless told otherwise, and one with
                // the focus would then take the Enter key from the template's default button.
                b->setAutoDefault(false);
                if (c.kind == WndControlKind::DefaultButton) b->setDefault(true);
                // OK and Cancel go to their own handlers, the same ones that Escape and
                // pressDefaultButton use; other ids arrive as commands, as menu items do.
                QObject::connect(b, &QPushButton::clicked, d.canvas, [this, id] {
                    if (id == IDOK) onOK();
                    else if (id == IDCANCEL)
                        onCancel();
                    else
                        onCommand(id);
                });
                w = b;
                break;
            }
        }
        w->setGeometry(c.x, c.y, c.width, c.height);
        w->setVisible(c.visible);
        w->setEnabled(c.enabled);
        // A later sibling is stacked above earlier ones, so a group box listed after its contents
        // would cover them and take their clicks.
        if (c.kind == WndControlKind::GroupBox) w->lower();
        // Controls with id 0 or 0xFFFF are shown but cannot be reached by id. If an id occurs
        // twice, the map keeps the later widget.
        if (c.id != 0 && c.id != 0xFFFF) d.controls[c.id] = w;
    }
    drawMenuBar();
    // The template's height is that of the client area, so the menu bar's height is added to it.
    d.window->resize(tmpl_.width, tmpl_.height + d.menuBar->sizeHint().height());
    return d.window != nullptr;
}

// May be called before create: the model is kept in menu_, drawMenuBar returns early without a
// menu bar, and create draws it later.
void Wnd::setMenu(const MenuRow* rows, size_t count) {
    menu_.clear();
    loadMenu(menu_, rows, count);
    drawMenuBar();
}

namespace {
// Turns the menu model into Qt items, calling itself for nested popups. Items of all depths land
// in the one actions map, which lets sendMenuCommand find a nested item by id alone. Submenus are
// children of their parent menu and are deleted with it.
void fillMenu(QMenu* target, Menu& model, const std::function<void(uint32_t)>& command,
              std::map<uint32_t, QAction*>& actions) {
    for (MenuItem& item : model.items()) {
        if (item.separator) {
            target->addSeparator();
        } else if (item.popup) {
            fillMenu(target->addMenu(menuText(item.text)), *item.popup, command, actions);
        } else {
            QAction* action = target->addAction(menuText(item.text));
            action->setEnabled(item.enabled);
            action->setCheckable(item.checked);
            action->setChecked(item.checked);
            action->setData(static_cast<uint>(item.id));
            const uint32_t id = item.id;
            actions[id] = action;
            QObject::connect(action, &QAction::triggered, target, [command, id] { command(id); });
        }
    }
}
}  // namespace

// Rebuilds the whole bar from menu_ instead of patching it, so a change in the model shows only
// after this call. The action map is cleared along with the popups, since its pointers lead to
// items that are about to be deleted.
void Wnd::drawMenuBar() {
    Impl& d = *impl_;
    if (!d.menuBar) return;
    d.menuBar->clear();
    // The old popups go from the event loop: one of their items may be running this.
    for (auto& old : d.menus)
        if (old) old->deleteLater();
    d.menus.clear();
    d.actions.clear();
    auto command = [this](uint32_t id) { onCommand(id); };
    for (MenuItem& item : menu_.items()) {
        // Only popups appear on the bar itself; a plain top-level item is passed over.
        if (!item.popup) continue;
        QMenu* popup = d.menuBar->addMenu(menuText(item.text));
        d.menus.emplace_back(popup);
        fillMenu(popup, *item.popup, command, d.actions);
    }
    d.menuBar->setVisible(menu_.count() > 0);
}

namespace {
QPointer<QWidget> gLastShown;
}  // namespace

// The QPointer becomes null when the window is deleted, so the answer is a live, visible window or
// null, even after the last shown one was destroyed.
QWidget* lastShownToolWindow() { return gLastShown && gLastShown->isVisible() ? gLastShown.data() : nullptr; }

void Wnd::show() {
    if (!impl_->window) return;
    impl_->window->show();
    impl_->window->raise();
    gLastShown = impl_->window.data();
}
void Wnd::hide() {
    if (impl_->window) impl_->window->hide();
}
bool Wnd::isVisible() const { return impl_->window && impl_->window->isVisible(); }

// Drops all widget pointers at once, while the window itself lives on until the event loop deletes
// it. The callbacks are cleared first, so a late close or Escape no longer reaches this Wnd.
// Afterwards created() is false and create may be called again.
void Wnd::destroy() {
    Impl& d = *impl_;
    d.controls.clear();
    d.canvas = nullptr;
    d.menuBar = nullptr;
    d.menus.clear();
    d.actions.clear();
    if (d.window) {
        d.window->onReject = nullptr;
        d.window->onCloseBox = nullptr;
        d.window->hide();
        // Deleted from the event loop: the close may come from inside one of the window's handlers.
        d.window->deleteLater();
    }
    d.window = nullptr;
}

// The object deletes itself, so it must have been made with new and have no other owner. Nothing
// may use it once the event loop has run.
void Wnd::deleteLater() {
    // Tied to the application: the timer is dropped if the application goes first.
    postToLoop(QCoreApplication::instance(), 0, [this] { delete this; });
}

void Wnd::setCaption(std::string_view caption) {
    impl_->caption = std::string(caption);
    if (impl_->window) impl_->window->setWindowTitle(qs(caption));
}
std::string Wnd::caption() const { return impl_->caption; }

Rect Wnd::clientRect() const {
    // Before create and after destroy the template's size stands in for the canvas.
    if (!impl_->canvas) return {0, 0, tmpl_.width, tmpl_.height};
    return {0, 0, impl_->canvas->width(), impl_->canvas->height()};
}

// Reads the template, not the widget, so it also works without a window; moveControl keeps the two
// in step.
Rect Wnd::controlRect(uint32_t id) const {
    for (const WndControl& c : tmpl_.controls)
        if (c.id == id) return {c.x, c.y, c.x + c.width, c.y + c.height};
    return {};
}

std::string Wnd::text(uint32_t id) const {
    const Impl& d = *impl_;
    if (auto* e = d.control<QLineEdit>(id)) return str(e->text());
    if (auto* m = d.control<QPlainTextEdit>(id)) return str(m->toPlainText());
    if (auto* l = d.control<QLabel>(id)) return str(l->text());
    if (auto* c = d.control<QComboBox>(id)) return str(c->currentText());
    // Reached after the text types; it serves both push buttons and check boxes, which share this
    // base class.
    if (auto* b = d.control<QAbstractButton>(id)) return str(b->text());
    if (auto* g = d.control<QGroupBox>(id)) return str(g->title());
    return {};
}

void Wnd::setText(uint32_t id, std::string_view text) {
    Impl& d = *impl_;
    if (auto* e = d.control<QLineEdit>(id)) e->setText(qs(text));
    else if (auto* m = d.control<QPlainTextEdit>(id))
        m->setPlainText(qs(text));
    else if (auto* l = d.control<QLabel>(id))
        l->setText(qs(text));
    else if (auto* b = d.control<QAbstractButton>(id))
        b->setText(qs(text));
    else if (auto* g = d.control<QGroupBox>(id))
        g->setTitle(qs(text));
}

void Wnd::enable(uint32_t id, bool enabled) {
    if (auto it = impl_->controls.find(id); it != impl_->controls.end()) it->second->setEnabled(enabled);
}
bool Wnd::isEnabled(uint32_t id) const {
    const auto it = impl_->controls.find(id);
    return it != impl_->controls.end() && it->second->isEnabled();
}
bool Wnd::checked(uint32_t id) const {
    auto* b = impl_->control<QCheckBox>(id);
    return b && b->isChecked();
}
void Wnd::setChecked(uint32_t id, bool on) {
    if (auto* b = impl_->control<QCheckBox>(id)) b->setChecked(on);
}
void Wnd::addString(uint32_t id, std::string_view text) {
    if (auto* c = impl_->control<QComboBox>(id)) c->addItem(qs(text));
}
int Wnd::curSel(uint32_t id) const {
    auto* c = impl_->control<QComboBox>(id);
    return c ? c->currentIndex() : -1;
}
void Wnd::setCurSel(uint32_t id, int index) {
    if (auto* c = impl_->control<QComboBox>(id)) c->setCurrentIndex(index);
}
void Wnd::setScrollRange(uint32_t id, int minimum, int maximum, int line, int page) {
    if (auto* p = impl_->control<QProgressBar>(id)) p->setRange(minimum, maximum);
    if (auto* s = impl_->control<QScrollBar>(id)) {
        // A narrower range can force the value to change: at 80, a new range of 0 to 50 moves it
        // to 50. Blocking the signal keeps that from coming back through onNotify as if the user
        // had scrolled.
        const QSignalBlocker block(s);
        s->setRange(minimum, maximum);
        s->setSingleStep(line);
        s->setPageStep(page);
    }
}
void Wnd::setScrollPos(uint32_t id, int position) {
    if (auto* p = impl_->control<QProgressBar>(id)) p->setValue(position);
    if (auto* s = impl_->control<QScrollBar>(id)) {
        const QSignalBlocker block(s);
        s->setValue(position);
    }
}
int Wnd::scrollPos(uint32_t id) const {
    if (auto* p = impl_->control<QProgressBar>(id)) return p->value();
    auto* s = impl_->control<QScrollBar>(id);
    return s ? s->value() : 0;
}

void Wnd::moveControl(uint32_t id, const Rect& r) {
    // The template is changed as well, so that controlRect and a later create use the new place.
    for (WndControl& c : tmpl_.controls)
        if (c.id == id) {
            c.x = r.left;
            c.y = r.top;
            c.width = r.width();
            c.height = r.height();
        }
    if (auto it = impl_->controls.find(id); it != impl_->controls.end())
        it->second->setGeometry(r.left, r.top, r.width(), r.height());
}

void Wnd::showControl(uint32_t id, bool visible) {
    for (WndControl& c : tmpl_.controls)
        if (c.id == id) c.visible = visible;
    if (auto it = impl_->controls.find(id); it != impl_->controls.end()) it->second->setVisible(visible);
}

// Answers from the template: the control's own setting, whether or not the window is on screen.
// controlInClient asks the widget instead.
bool Wnd::isControlVisible(uint32_t id) const {
    for (const WndControl& c : tmpl_.controls)
        if (c.id == id) return c.visible;
    return false;
}

void Wnd::setControlFont(uint32_t id, std::string_view family, int pixelHeight, bool fixedPitch) {
    auto it = impl_->controls.find(id);
    if (it == impl_->controls.end()) return;
    QFont font(qs(family));
    font.setPixelSize(pixelHeight);
    font.setFixedPitch(fixedPitch);
    // If the family is not installed, the hint steers Qt to another monospaced font, so columns
    // still line up.
    if (fixedPitch) font.setStyleHint(QFont::Monospace);
    it->second->setFont(font);
}

// Gives the width of the widest line but the height of a single line, however many there are; a
// caller with several lines must multiply. Without the control, the application's font is
// measured.
std::array<int, 2> Wnd::textExtent(uint32_t id, std::string_view text) const {
    const auto it = impl_->controls.find(id);
    const QFontMetrics metrics(it != impl_->controls.end() ? it->second->font() : QApplication::font());
    int width = 0;
    for (const QString& line : qs(text).split('\n')) width = std::max(width, metrics.horizontalAdvance(line));
    return {width, metrics.height()};
}

void Wnd::resizeClient(int width, int height) {
    if (impl_->window && impl_->canvas)
        impl_->window->resize(width, height + (impl_->menuBar ? impl_->menuBar->sizeHint().height() : 0));
}

void Wnd::invalidate() {
    if (impl_->canvas) impl_->canvas->update();
}

// Paints before returning, unlike invalidate, which only asks for a paint from the event loop. The
// wait for the window to be exposed ends after 500 ms at the latest, so a window that is never
// uncovered cannot hold the caller for good.
void Wnd::paintNow() {
    QWidget* window = impl_->window;
    if (!window || !window->isVisible()) return;
    // The window system shows a new window a little later; until then nothing can be painted.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (window->windowHandle() && !window->windowHandle()->isExposed() && std::chrono::steady_clock::now() < until) {
        paintWindows();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    window->repaint();
    paintWindows();
}

void Wnd::setCursor(CursorShape shape) {
    if (impl_->canvas) impl_->canvas->setCursor(shape == CursorShape::Hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// Builds the dialog, lets onInitDialog fill it, then gets an answer from the first source that
// applies: the driver, the script's entries, the default button when seams are active, or the
// user. Each of them ends in endDialog, which stores the result. The window is built anew per call
// and destroyed before returning, so handlers must copy out control values while it is open.
int Wnd::doModal() {
    Impl& d = *impl_;
    if (terminationRequested()) {
        Seams::note("dialog", d.caption + ": not shown, the program is ending: answered Cancel");
        return IDCANCEL;
    }
    if (!create()) return IDCANCEL;
    d.open = true;
    d.result = IDCANCEL;
    // onInitDialog may refuse by returning false or answer by calling endDialog. After
    // endDialog(IDOK) the dialog is never shown and IDOK is returned; a plain false leaves the
    // IDCANCEL set above.
    if (!onInitDialog() || !d.open) {
        destroy();
        return d.result;
    }
    if (gWndDriver) {
        show();
        // Several rounds, because handling the show and resize events can post further ones; the
        // driver should meet a window that is laid out.
        for (int i = 0; i < 10; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        gWndDriver(*this);
        if (d.open) endDialog(IDCANCEL);
    } else if (auto fills = Seams::takeDialogFills(); !fills.empty()) {
        for (const auto& [id, text] : fills) {
            if (auto* combo = d.control<QComboBox>(id)) {
                const int index = combo->findText(qs(text));
                // An entry that matches no item leaves the selection as it was, where -1 would
                // clear it.
                combo->setCurrentIndex(index >= 0 ? index : combo->currentIndex());
            } else if (d.control<QCheckBox>(id)) {
                // "1", with or without blanks around it, ticks the box; any other text clears it.
                setChecked(id, win::trimBlanks(text) == "1");
            } else {
                setText(id, text);
            }
        }
        // The entries pass through the same handler as a click on OK, so its checks apply. A
        // dialog still open afterwards has refused them.
        onOK();
        if (d.open) {
            endDialog(IDCANCEL);
            Seams::note("dialog", d.caption + ": the script's entries were refused, answered Cancel");
        }
    } else if (Seams::active()) {
        // Nobody to ask: the default button answers, as the Enter key would.
        pressDefaultButton();
        // Kept in a variable because endDialog clears open, and the note below still has to tell a
        // refusal from an answer.
        const bool refused = d.open;
        if (refused) endDialog(IDCANCEL);
        Seams::note("dialog", d.caption + ": not prepared, " + (refused ? "its default button was refused, " : "") +
                                  "answered " + resultName(d.result));
    } else {
        d.executing = true;
        d.window->exec();
        d.executing = false;
    }
    d.open = false;
    const int result = d.result;
    destroy();
    return result;
}

void Wnd::setDriver(Driver driver) { gWndDriver = std::move(driver); }

// Picks the first default button with a nonzero id, else OK if the template has one, else Cancel.
// The handler is called directly, so no widget is needed and a disabled button answers too.
void Wnd::pressDefaultButton() {
    uint32_t button = 0;
    bool hasOk = false;
    for (const WndControl& c : tmpl_.controls) {
        if (c.kind == WndControlKind::DefaultButton && !button) button = c.id;
        hasOk = hasOk || c.id == IDOK;
    }
    if (!button) button = hasOk ? static_cast<uint32_t>(IDOK) : static_cast<uint32_t>(IDCANCEL);
    if (button == IDOK) onOK();
    else if (button == IDCANCEL)
        onCancel();
    else
        onCommand(button);
}

// Only records the answer unless exec is running; then done also ends the modal loop. doModal
// returns the stored result, not the value exec gives back.
void Wnd::endDialog(int result) {
    Impl& d = *impl_;
    d.result = result;
    d.open = false;
    if (d.executing && d.window) d.window->done(result);
}

// Sends a real Qt event to the canvas, so simulated input takes the same path through its handlers
// as the user's.
void Wnd::sendMouse(MouseEvent event, int x, int y) {
    Canvas* canvas = impl_->canvas;
    if (!canvas) return;
    const QPointF local(x, y);
    const QPointF global = canvas->mapToGlobal(local);
    QEvent::Type type = QEvent::MouseMove;
    Qt::MouseButton button = Qt::NoButton;
    Qt::MouseButtons buttons = Qt::NoButton;
    switch (event) {
        case MouseEvent::Move: break;
        case MouseEvent::LeftDown:
            type = QEvent::MouseButtonPress;
            button = Qt::LeftButton;
            buttons = Qt::LeftButton;
            break;
        case MouseEvent::LeftUp:
            type = QEvent::MouseButtonRelease;
            button = Qt::LeftButton;
            // For a release, Qt's set of held buttons is the state afterwards, so it stays empty
            // here.
            break;
        case MouseEvent::LeftDoubleClick:
            type = QEvent::MouseButtonDblClick;
            button = Qt::LeftButton;
            buttons = Qt::LeftButton;
            break;
    }
    // Keeps the held button across calls: after LeftDown a Move reports the left button down,
    // after LeftUp the next Move reports none.
    if (event == MouseEvent::Move && dragging_) buttons = Qt::LeftButton;
    if (event == MouseEvent::LeftDown) dragging_ = true;
    if (event == MouseEvent::LeftUp) dragging_ = false;
    QMouseEvent e(type, local, global, button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(canvas, &e);
}

void Wnd::sendWheel(int delta, int x, int y) {
    Canvas* canvas = impl_->canvas;
    if (!canvas) return;
    const QPointF local(x, y);
    // The delta goes in as the angle, the value wheelEvent reads; the pixel delta stays empty.
    QWheelEvent e(local, canvas->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(canvas, &e);
}

bool Wnd::sendMenuCommand(uint32_t id) {
    const auto it = impl_->actions.find(id);
    // trigger would do nothing on a disabled item; checking first lets the caller learn that the
    // command did not run.
    if (it == impl_->actions.end() || !it->second->isEnabled()) return false;
    it->second->trigger();
    return true;
}

// Acts as the user would, so onNotify runs, whereas setText and setChecked change the control
// silently. Line edits and combo boxes emit their signal by hand, because setting the value in
// code does not raise it.
void Wnd::sendControl(uint32_t id, std::string_view text) {
    Impl& d = *impl_;
    if (auto* e = d.control<QLineEdit>(id)) {
        e->setText(qs(text));
        emit e->editingFinished();
    } else if (auto* c = d.control<QComboBox>(id)) {
        const int index = c->findText(qs(text));
        if (index < 0) return;
        c->setCurrentIndex(index);
        emit c->activated(index);
    } else if (auto* s = d.control<QScrollBar>(id)) {
        // The text must start with a number, or std::stoi throws. Signals are not blocked here, so
        // a changed value reaches onNotify; a value outside the range is first brought to its
        // nearest end.
        s->setValue(std::stoi(std::string(text)));
    } else if (auto* b = d.control<QCheckBox>(id)) {
        // Toggles the box whatever the text says.
        b->click();
    } else if (d.controls.count(id)) {
        // An up-down: "up" or "down" presses that arrow.
        auto buttons = d.controls[id]->findChildren<QToolButton*>();
        for (QToolButton* button : buttons)
            if ((text == "up") == (button->arrowType() == Qt::UpArrow)) {
                button->click();
                return;
            }
    }
}

void Wnd::sendClose() {
    if (impl_->window) impl_->window->close();
}

bool Wnd::controlInClient(uint32_t id) const {
    const Impl& d = *impl_;
    const auto it = d.controls.find(id);
    if (it == d.controls.end() || !d.canvas || !it->second->isVisible()) return false;
    // The geometry is relative to the canvas, its parent, so it compares directly with the
    // canvas's own rectangle. A control that is only partly inside gives false.
    return d.canvas->rect().contains(it->second->geometry());
}

bool Wnd::saveImage(const std::string& path) {
    if (!impl_->window) return false;
    // grab renders the widgets into a pixmap itself, so the window need not be on screen, and
    // whatever covers it does not appear.
    return impl_->window->grab().save(qs(path), "PNG");
}

}  // namespace mfc
