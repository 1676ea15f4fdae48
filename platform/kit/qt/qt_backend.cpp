// The Qt 6 Widgets backend: every window keeps a retained image that all drawing goes into; the
// paint event only copies it. The kit's own invalid region makes the update events. Controls are
// Qt widgets on the window's client area whose state follows the kit's model.
#include "platform/kit/qt/qt_backend.h"

#include "platform/kit/backend.h"

#include <poll.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <numbers>

namespace kit {

std::string qtFontFamily(const std::string& family) {
    std::string f = family;
    std::transform(f.begin(), f.end(), f.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (f == "courier" || f == "courier new" || f == "fixed") return "Liberation Mono";
    if (f == "helvetica" || f == "arial" || f == "system" || f == "ms sans serif") return "Liberation Sans";
    if (f == "times" || f == "times new roman") return "Liberation Serif";
    return family;
}

namespace {

QString qs(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string ss(const QString& s) { return s.toUtf8().toStdString(); }
QColor qc(Color c) { return QColor::fromRgb(rgbOf(c)); }
QRect qr(const Rect& r) { return QRect(r.left, r.top, std::max(0, r.width()), std::max(0, r.height())); }

QFont qfont(const Font& f) {
    QFont q(qs(qtFontFamily(f.family)));
    q.setPointSize(f.size > 0 ? f.size : 1);
    q.setBold((f.style & fontstyle::bold) != 0);
    q.setItalic((f.style & fontstyle::italic) != 0);
    q.setUnderline((f.style & fontstyle::underline) != 0);
    q.setStyleStrategy(QFont::NoAntialias);
    return q;
}

// Metrics are taken for a 96 dpi image, the resolution windows are drawn at.
const QImage& metricsDevice() {
    static const QImage device(1, 1, QImage::Format_RGB32);
    return device;
}

QImage toQImage(const Image& img) {
    QImage q(img.width(), img.height(), QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(q.scanLine(y));
        for (int x = 0; x < img.width(); ++x) line[x] = 0xFF000000u | rgbOf(img.pixel(x, y));
    }
    return q;
}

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
    if ((e.modifiers() & Qt::ControlModifier) && e.key() >= Qt::Key_A && e.key() <= Qt::Key_Z)
        return e.key() - Qt::Key_A + 1;
    const QString t = e.text();
    if (t.isEmpty()) return 0;
    const char32_t c = t.toUcs4().value(0);
    return c >= 32 ? static_cast<int>(c) : 0;
}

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
    if (k >= 1 && k <= 26) return Qt::Key_A + k - 1;
    if (k >= 'a' && k <= 'z') return Qt::Key_A + (k - 'a');
    return k;
}

// Renders one drawing call into an image.
void renderOp(QImage& target, const DrawOp& op, const QImage* source) {
    if (op.clip.isEmpty()) return;
    QPainter p(&target);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setClipRect(qr(op.clip));
    const Pen& pen = op.tools.pen;
    QPen qpen(qc(pen.color));
    qpen.setWidth(std::max<int>(1, pen.width));
    qpen.setCapStyle(Qt::SquareCap);
    qpen.setJoinStyle(Qt::MiterJoin);
    switch (pen.pattern) {
        case PenPattern::solid: qpen.setStyle(Qt::SolidLine); break;
        case PenPattern::dotted: qpen.setStyle(Qt::DotLine); break;
        case PenPattern::dashed: qpen.setStyle(Qt::DashLine); break;
        case PenPattern::hollow: qpen.setStyle(Qt::NoPen); break;
    }
    const QBrush brush =
        op.tools.brush.pattern == BrushPattern::solid ? QBrush(qc(op.tools.brush.color)) : QBrush(Qt::NoBrush);
    // Shapes cover left..right-1 and top..bottom-1, as the rectangle's sides say.
    const QRect inner(op.rect.left, op.rect.top, std::max(0, op.rect.width() - 1), std::max(0, op.rect.height() - 1));
    auto shape = [&](auto draw) {
        p.setPen(Qt::NoPen);
        p.setBrush(brush);
        draw();
        p.setPen(qpen);
        p.setBrush(Qt::NoBrush);
        draw();
    };
    QPolygon poly;
    for (const Point& pt : op.points) poly << QPoint(pt.h, pt.v);
    switch (op.kind) {
        case DrawKind::clear: p.fillRect(qr(op.rect), qc(op.color)); break;
        case DrawKind::line:
            p.setPen(qpen);
            if (op.points.size() == 2) p.drawLine(poly[0], poly[1]);
            break;
        case DrawKind::polyline:
            p.setPen(qpen);
            p.drawPolyline(poly);
            break;
        case DrawKind::polygon: shape([&] { p.drawPolygon(poly); }); break;
        case DrawKind::rect:
            if (op.rect.isEmpty()) break;
            if (op.tools.brush.pattern == BrushPattern::solid) p.fillRect(qr(op.rect), brush);
            p.setPen(qpen);
            p.setBrush(Qt::NoBrush);
            if (pen.pattern != PenPattern::hollow) p.drawRect(inner);
            break;
        case DrawKind::roundRect: shape([&] { p.drawRoundedRect(inner, op.rx, op.ry); }); break;
        case DrawKind::oval: shape([&] { p.drawEllipse(inner); }); break;
        case DrawKind::arc: {
            if (op.points.size() != 2) break;
            const double cx = op.rect.left + op.rect.width() / 2.0, cy = op.rect.top + op.rect.height() / 2.0;
            auto angle = [&](Point q) { return std::atan2(cy - q.v, q.h - cx) * 180.0 / std::numbers::pi; };
            double a0 = angle(op.points[0]), span = angle(op.points[1]) - a0;
            if (span <= 0) span += 360;
            p.setPen(qpen);
            p.drawArc(inner, static_cast<int>(a0 * 16), static_cast<int>(span * 16));
            break;
        }
        case DrawKind::text: {
            if (op.points.empty()) break;
            const QFont f = qfont(op.tools.font);
            p.setFont(f);
            const QString t = qs(op.text);
            const QPoint at(op.points[0].h, op.points[0].v);
            if (op.tools.opaqueText) {
                const QFontMetrics fm(f, &metricsDevice());
                p.fillRect(QRect(at.x(), at.y() - fm.ascent(), fm.horizontalAdvance(t), fm.height()),
                           qc(op.tools.backColor));
            }
            p.setPen(qc(op.tools.foreColor));
            p.drawText(at, t);
            break;
        }
        case DrawKind::image:
        case DrawKind::pixmap:
            if (source) p.drawImage(qr(op.rect), *source, qr(op.src));
            break;
        case DrawKind::scroll: {
            const QImage moved = target.copy(qr(op.rect));
            p.setClipRect(qr(op.rect.intersected(op.clip)));
            p.drawImage(QPoint(op.rect.left + op.dh, op.rect.top + op.dv), moved);
            break;
        }
    }
}

class QtBackend;

class QtPixmapPeer : public PixmapPeer {
public:
    QtPixmapPeer(int w, int h) : image(w, h, QImage::Format_RGB32) { image.fill(Qt::white); }
    void render(const DrawOp& op) override;
    QImage image;
};

// Renders an op whose source (an image, or an off-screen image's pixels) is converted first; a
// copy also lets an off-screen image be drawn into itself.
void renderWithSource(QImage& target, const DrawOp& op) {
    QImage source;
    if (op.kind == DrawKind::image && op.image) {
        source = toQImage(*op.image);
    } else if (op.kind == DrawKind::pixmap && op.pixmap) {
        if (auto* pp = dynamic_cast<QtPixmapPeer*>(op.pixmap->peer())) source = pp->image.copy();
    }
    renderOp(target, op, source.isNull() ? nullptr : &source);
}

// The client area: shows the retained image and turns Qt's input into the kit's events.
class Canvas : public QWidget {
public:
    Canvas(Window& w, QWidget* parent) : QWidget(parent), window_(&w) {
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    void detach() { window_ = nullptr; }
    QImage& image() {
        const Rect c = window_ ? window_->clientRect() : Rect{};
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
    QSize sizeHint() const override {
        const Rect c = window_ ? window_->clientRect() : Rect{};
        return QSize(c.width(), c.height());
    }
    bool syncing = false;

protected:
    void paintEvent(QPaintEvent* e) override {
        if (!window_) return;
        QPainter p(this);
        p.drawImage(e->rect(), image(), e->rect());
    }
    void resizeEvent(QResizeEvent* e) override {
        if (!window_ || syncing) return;
        const Rect c = window_->clientRect();
        if (e->size().width() == c.width() && e->size().height() == c.height()) return;
        const Rect r = window_->rect();
        window_->userResized(
            Rect::sized(Left{r.left}, Top{r.top}, Width{e->size().width()}, Height{e->size().height()}));
    }
    void mousePressEvent(QMouseEvent* e) override { mouse(EventType::mouseDown, e); }
    void mouseReleaseEvent(QMouseEvent* e) override { mouse(EventType::mouseUp, e); }
    void mouseMoveEvent(QMouseEvent* e) override { mouse(EventType::mouseMove, e); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { mouse(EventType::mouseDouble, e); }
    void keyPressEvent(QKeyEvent* e) override {
        const int k = kitKey(*e);
        if (!window_ || k == 0) return QWidget::keyPressEvent(e);
        Event ev;
        ev.type = EventType::character;
        ev.key = k;
        ev.shift = (e->modifiers() & Qt::ShiftModifier) != 0;
        ev.control = (e->modifiers() & Qt::ControlModifier) != 0;
        window_->app().dispatch(*window_, ev);
    }
    bool focusNextPrevChild(bool) override { return false; }  // TAB reaches the handler

private:
    void mouse(EventType type, QMouseEvent* e) {
        if (!window_) return;
        Event ev;
        ev.type = type;
        const QPoint pos = e->position().toPoint();
        ev.where = Point{Rect::clamp16(pos.y()), Rect::clamp16(pos.x())};
        ev.shift = (e->modifiers() & Qt::ShiftModifier) != 0;
        ev.control = (e->modifiers() & Qt::ControlModifier) != 0;
        const auto b = type == EventType::mouseMove ? Qt::NoButton : e->button();
        ev.button = b == Qt::RightButton ? 1 : b == Qt::MiddleButton ? 2 : 0;
        window_->app().dispatch(*window_, ev);
    }
    Window* window_;
    QImage image_;
};

// The frame of a window with a title and a menu bar: turns closing and activation into events.
class Frame : public QMainWindow {
public:
    Frame(Window& w, QWidget* parent, Qt::WindowFlags flags) : QMainWindow(parent, flags), window_(&w) {}
    void detach() { window_ = nullptr; }

protected:
    void closeEvent(QCloseEvent* e) override {
        e->ignore();  // the program decides
        if (!window_) return;
        Event ev;
        ev.type = EventType::close;
        window_->app().dispatch(*window_, ev);
    }
    void changeEvent(QEvent* e) override {
        QMainWindow::changeEvent(e);
        if (!window_ || e->type() != QEvent::ActivationChange) return;
        Event ev;
        ev.type = EventType::focus;
        ev.active = isActiveWindow();
        window_->app().dispatch(*window_, ev);
    }

private:
    Window* window_;
};

class QtWindowPeer : public WindowPeer {
public:
    QtWindowPeer(QtBackend& b, Window& w, const WindowDef& def);
    ~QtWindowPeer() override {
        delete top();  // deletes the canvas and the controls' widgets with it
    }

    void render(const DrawOp& op) override {
        if (!canvas_) return;
        renderWithSource(canvas_->image(), op);
        canvas_->update(qr(op.kind == DrawKind::scroll ? op.rect : op.clip));
    }
    void setTitle(const std::string& title) override {
        if (frame_) frame_->setWindowTitle(qs(title));
    }
    void setVisible(bool visible) override {
        if (QWidget* t = shown()) t->setVisible(visible);
    }
    void setRect(const Rect& r) override;
    void raise() override {
        if (QWidget* t = shown()) {
            t->raise();
            t->activateWindow();
        }
    }
    void setFocus() override {
        if (!canvas_) return;
        if (QWidget* t = shown()) t->activateWindow();
        canvas_->setFocus();
    }
    bool hasFocus() const override {
        if (!canvas_) return false;
        return frame_ ? frame_->isActiveWindow() : canvas_->hasFocus();
    }
    void setIconic(bool iconic) override {
        if (QWidget* t = shown()) iconic ? t->showMinimized() : t->showNormal();
    }
    bool isIconic() const override {
        const QWidget* t = const_cast<QtWindowPeer*>(this)->shown();
        return t && t->isMinimized();
    }
    void menuChanged() override;
    void setPointerTrapped(bool trapped) override {
        if (!canvas_) return;
        trapped ? canvas_->grabMouse() : canvas_->releaseMouse();
    }
    std::uintptr_t nativeId() const override { return reinterpret_cast<std::uintptr_t>(top()); }
    void simulateInput(const Event& e) override;
    void destroy() override {
        if (canvas_) {
            canvas_->detach();
            canvas_->releaseMouse();
        }
        if (frame_) frame_->detach();
        if (QWidget* t = shown()) t->hide();
    }

    Canvas* canvas() const { return canvas_; }
    QMdiArea* mdi() const { return mdi_; }
    QWidget* top() const {
        if (sub_) return sub_;
        if (frame_) return frame_;
        return canvas_;
    }
    QWidget* shown() { return top(); }

private:
    QtBackend& b_;
    Window& w_;
    QPointer<Frame> frame_;
    QPointer<Canvas> canvas_;
    QPointer<QMdiArea> mdi_;
    QPointer<QMdiSubWindow> sub_;
};

class QtControlPeer : public ControlPeer {
public:
    QtControlPeer(Control& c, QWidget* parent);
    ~QtControlPeer() override { delete widget_; }
    void sync(ControlProp what) override;
    bool hasFocus() const override { return widget_ && widget_->hasFocus(); }
    void destroy() override {
        if (widget_) widget_->hide();
        delete widget_;
    }
    void simulateClick() override {
        if (!usable()) return;
        if (auto* b = qobject_cast<QAbstractButton*>(widget_.data())) b->click();
    }
    void simulateScroll(ScrollAction action, int position) override;
    void simulateSelect(int index) override {
        if (!usable()) return;
        if (auto* combo = qobject_cast<QComboBox*>(widget_.data())) {
            combo->setCurrentIndex(index);
            emit combo->activated(index);
        } else if (auto* list = qobject_cast<QListWidget*>(widget_.data())) {
            list->setCurrentRow(index);
        }
    }
    void simulateTyping(const std::string& text) override {
        if (!usable()) return;
        if (auto* e = qobject_cast<QLineEdit*>(widget_.data())) {
            e->setText(qs(text));
            emit e->textEdited(e->text());
        } else if (auto* t = qobject_cast<QPlainTextEdit*>(widget_.data())) {
            t->setPlainText(qs(text));
        } else if (auto* combo = qobject_cast<QComboBox*>(widget_.data()); combo && combo->lineEdit()) {
            combo->lineEdit()->setText(qs(text));
            emit combo->lineEdit()->textEdited(combo->lineEdit()->text());
        }
    }

private:
    bool usable() const { return widget_ && c_.isAlive() && c_.isEnabled() && c_.isVisible(); }
    void send(ControlEvent ce) { c_.report(ce); }
    void userText(const QString& t) {
        c_.userSetText(ss(t));
        ControlEvent ce;
        ce.action = ControlAction::textChanged;
        send(ce);
    }
    void applyColors();

    Control& c_;
    QPointer<QWidget> widget_;
    bool syncing_ = false;
    bool quietTrack_ = false;
};

// Passes RETURN and ESC typed into a one-line edit on to the window, where the program decides.
class EditKeys : public QObject {
public:
    EditKeys(Control& c, QObject* parent) : QObject(parent), c_(c) {}
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::KeyPress) return false;
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() != Qt::Key_Return && k->key() != Qt::Key_Enter && k->key() != Qt::Key_Escape) return false;
        Window& w = c_.window();
        if (!w.isAlive()) return true;
        Event ev;
        ev.type = EventType::character;
        ev.key = k->key() == Qt::Key_Escape ? key::escape : key::enter;
        w.app().dispatch(w, ev);
        return true;
    }

private:
    Control& c_;
};

class QtBackend : public Backend {
public:
    QtBackend(int argc, char** argv) {
        if (!QApplication::instance()) {
            // Qt keeps references to the count and the vector: both must outlive the application.
            static int count = 1;
            static char name[] = "kolv";
            static char* fallback[] = {name, nullptr};
            if (argc > 0 && argv) {
                count = argc;
                new QApplication(count, argv);
            } else {
                new QApplication(count, fallback);
            }
            QApplication::setQuitOnLastWindowClosed(false);
        }
        clock_.start();
    }
    ~QtBackend() override {
        timers_.clear();
        notifiers_.clear();
    }

    std::string name() const override { return "qt"; }
    bool hasVirtualClock() const override { return false; }
    void attach(App& app) override { app_ = &app; }
    App& app() { return *app_; }

    std::unique_ptr<WindowPeer> createWindow(Window& w, const WindowDef& def) override {
        return std::make_unique<QtWindowPeer>(*this, w, def);
    }
    std::unique_ptr<ControlPeer> createControl(Control& c) override {
        auto* peer = dynamic_cast<QtWindowPeer*>(c.window().peer());
        if (!peer || !peer->canvas()) return nullptr;
        return std::make_unique<QtControlPeer>(c, peer->canvas());
    }
    std::unique_ptr<PixmapPeer> createPixmap(Pixmap& p) override {
        const Rect r = p.clientRect();
        return std::make_unique<QtPixmapPeer>(r.width(), r.height());
    }

    FontMetrics fontMetrics(const Font& f) override {
        const QFontMetrics fm(qfont(f), &metricsDevice());
        return FontMetrics{fm.leading(), fm.ascent(), fm.descent()};
    }
    int textWidth(const Font& f, std::string_view text) override {
        const QFontMetrics fm(qfont(f), &metricsDevice());
        return fm.horizontalAdvance(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    }

    void run() override {
        QEventLoop loop;
        loop_ = &loop;
        if (!app_->quitRequested()) loop.exec();
        loop_ = nullptr;
    }
    void wake() override {
        QMetaObject::invokeMethod(
            &context_,
            [this] {
                app_->runPosted();
                if (app_->quitRequested() && loop_) loop_->exit();
            },
            Qt::QueuedConnection);
    }
    void processPendingEvents() override {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    void runFor(int milliseconds) override {
        QEventLoop loop;
        QTimer::singleShot(std::max(0, milliseconds), &loop, &QEventLoop::quit);
        loop.exec();
    }
    std::int64_t now() const override { return clock_.elapsed(); }

    bool startTimer(int timerId, int milliseconds) override {
        auto t = std::make_unique<QTimer>(&context_);
        t->setInterval(milliseconds);
        t->setTimerType(Qt::PreciseTimer);
        QObject::connect(t.get(), &QTimer::timeout, &context_, [this, timerId] { app_->timerFired(timerId); });
        t->start();
        timers_[timerId] = std::move(t);
        return true;
    }
    void stopTimer(int timerId) override {
        auto it = timers_.find(timerId);
        if (it == timers_.end()) return;
        it->second->stop();
        it->second.release()->deleteLater();  // may be inside its own timeout
        timers_.erase(it);
    }

    int watchFd(int fd, short events, App::FdCallback fn) override {
        const int id = nextWatch_++;
        auto& list = notifiers_[id];
        auto add = [&](QSocketNotifier::Type type, short revents) {
            auto n = std::make_unique<QSocketNotifier>(fd, type, &context_);
            QObject::connect(n.get(), &QSocketNotifier::activated, &context_, [fn, fd, revents] { fn(fd, revents); });
            list.push_back(std::move(n));
        };
        if (events & (POLLIN | POLLPRI)) add(QSocketNotifier::Read, POLLIN);
        if (events & POLLOUT) add(QSocketNotifier::Write, POLLOUT);
        return id;
    }
    void unwatchFd(int watchId) override {
        auto it = notifiers_.find(watchId);
        if (it == notifiers_.end()) return;
        for (auto& n : it->second) {
            n->setEnabled(false);
            n.release()->deleteLater();  // may be inside its own callback
        }
        notifiers_.erase(it);
    }

    void beep() override { QApplication::beep(); }

    int messageBox(DialogKind kind, const std::string& title, const std::string& message,
                   const std::vector<std::string>& buttons) override {
        QMessageBox box;
        box.setWindowTitle(qs(title));
        box.setText(qs(message));
        box.setIcon(kind == DialogKind::error     ? QMessageBox::Critical
                    : kind == DialogKind::warning ? QMessageBox::Warning
                    : kind == DialogKind::ask     ? QMessageBox::Question
                                                  : QMessageBox::Information);
        std::vector<QPushButton*> made;
        for (const auto& b : buttons) made.push_back(box.addButton(qs(b), QMessageBox::AcceptRole));
        if (!made.empty()) box.setDefaultButton(made.front());
        box.exec();
        for (std::size_t i = 0; i < made.size(); ++i)
            if (box.clickedButton() == made[i]) return static_cast<int>(i);
        return static_cast<int>(made.size()) - 1;  // closed: the last button, usually Cancel
    }
    std::optional<std::string> prompt(const std::string& title, const std::string& message, const std::string& initial,
                                      int maxLength) override {
        QInputDialog d;
        d.setWindowTitle(qs(title));
        d.setLabelText(qs(message));
        d.setTextValue(qs(initial));
        if (auto* e = d.findChild<QLineEdit*>(); e && maxLength > 0) e->setMaxLength(maxLength);
        if (d.exec() != QDialog::Accepted) return std::nullopt;
        return ss(d.textValue());
    }
    std::optional<FileSpec> fileDialog(bool save, const std::string& title, const FileSpec& start) override {
        const QString filter =
            start.type.empty() || start.type == "*" ? QString("*") : QString("*.%1").arg(qs(start.type));
        const QString path = save ? QFileDialog::getSaveFileName(nullptr, qs(title), qs(start.path()), filter)
                                  : QFileDialog::getOpenFileName(nullptr, qs(title), qs(start.dir), filter);
        if (path.isEmpty()) return std::nullopt;
        return FileSpec::fromPath(ss(path));
    }
    void runModal(Window& w) override {
        if (auto* peer = dynamic_cast<QtWindowPeer*>(w.peer()); peer && peer->top()) {
            peer->top()->setWindowModality(Qt::ApplicationModal);
            peer->top()->show();
        }
        while (!w.modalEnded() && !app_->quitRequested())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    int popupMenu(Window& w, const MenuTree& menu, Point p) override;

    bool setClipboard(const std::vector<std::pair<std::string, std::string>>& formats) override {
        auto* data = new QMimeData;
        for (const auto& [format, bytes] : formats) {
            if (format.empty()) data->setText(qs(bytes));
            else
                data->setData(mimeOf(format), QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
        }
        QGuiApplication::clipboard()->setMimeData(data);
        return true;
    }
    std::optional<std::string> clipboard(const std::string& format) const override {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        if (!data) return std::nullopt;
        if (format.empty()) {
            if (!data->hasText()) return std::nullopt;
            return ss(data->text());
        }
        if (!data->hasFormat(mimeOf(format))) return std::nullopt;
        const QByteArray b = data->data(mimeOf(format));
        return std::string(b.constData(), static_cast<std::size_t>(b.size()));
    }

    Rect screenRect() const override {
        const QScreen* s = QGuiApplication::primaryScreen();
        if (!s) return Rect::make(Top{0}, Left{0}, Bottom{768}, Right{1024});
        const QRect g = s->availableGeometry();
        return Rect::make(Top{g.top()}, Left{g.left()}, Bottom{g.bottom() + 1}, Right{g.right() + 1});
    }
    void openExternal(const std::string& path) override { QDesktopServices::openUrl(QUrl::fromLocalFile(qs(path))); }

    // Fills a Qt menu from a kit menu tree; chosen entries call pick(tag).
    void fillMenu(QWidget* menu, const MenuTree& tree, const std::function<void(int)>& pick) {
        for (const MenuEntry& e : tree) {
            if (e.isSeparator()) {
                if (auto* m = qobject_cast<QMenu*>(menu)) m->addSeparator();
                continue;
            }
            QString text = qs(e.text);
            if (!e.children.empty()) {
                auto* sub = new QMenu(text, menu);
                sub->setEnabled(e.isEnabled());
                fillMenu(sub, e.children, pick);
                if (auto* bar = qobject_cast<QMenuBar*>(menu)) bar->addMenu(sub);
                else if (auto* m = qobject_cast<QMenu*>(menu))
                    m->addMenu(sub);
                continue;
            }
            auto* a = new QAction(text, menu);
            a->setEnabled(e.isEnabled());
            a->setCheckable((e.flags & (menuflag::checkable | menuflag::checked)) != 0);
            a->setChecked(e.isChecked());
            if (e.key > 0 && e.key < 128 && std::isalnum(e.key))
                a->setShortcut(QKeySequence(Qt::CTRL | qtKey(std::tolower(e.key))));
            const int tag = e.tag;
            QObject::connect(a, &QAction::triggered, menu, [pick, tag] { pick(tag); });
            menu->addAction(a);
        }
    }

    QMdiArea* mdiArea() const {
        Window* t = app_ ? app_->taskWindow() : nullptr;
        auto* peer = t ? dynamic_cast<QtWindowPeer*>(t->peer()) : nullptr;
        return peer ? peer->mdi() : nullptr;
    }

private:
    static QString mimeOf(const std::string& format) { return "application/x-kolv-" + qs(format); }

    App* app_ = nullptr;
    QObject context_;
    QEventLoop* loop_ = nullptr;
    QElapsedTimer clock_;
    std::map<int, std::unique_ptr<QTimer>> timers_;
    std::map<int, std::vector<std::unique_ptr<QSocketNotifier>>> notifiers_;
    int nextWatch_ = 1;
};

void QtPixmapPeer::render(const DrawOp& op) { renderWithSource(image, op); }

QtWindowPeer::QtWindowPeer(QtBackend& b, Window& w, const WindowDef& def) : b_(b), w_(w) {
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
    QMdiArea* area =
        def.kind == WindowKind::document && w.parent() && w.parent() == w.app().taskWindow() ? b.mdiArea() : nullptr;
    QWidget* qparent = nullptr;
    if (!area && parentPeer && def.kind != WindowKind::document && parentPeer->top())
        qparent = parentPeer->top()->window();
    frame_ = new Frame(w, qparent, flags);
    frame_->setWindowTitle(qs(def.title));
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
        sub_ = area->addSubWindow(frame_);
    }
    setRect(def.rect);
    if (def.flags & winflag::iconized) top()->showMinimized();
    else
        top()->setVisible((def.flags & winflag::invisible) == 0);
}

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
    if (frame_->menuWidget() && !frame_->menuWidget()->isHidden()) extra = frame_->menuWidget()->sizeHint().height();
    if (mdi_) extra = 0;
    frame_->resize(r.width(), r.height() + extra);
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
    QMenuBar* bar = frame_->menuBar();
    bar->clear();
    const int id = w_.id();
    App* app = &w_.app();
    b_.fillMenu(bar, w_.menuBar(), [app, id](int tag) {
        Window* target = app->findWindow(id);
        if (!target) return;
        Event e;
        e.type = EventType::command;
        e.tag = tag;
        const auto mods = QGuiApplication::keyboardModifiers();
        e.shift = (mods & Qt::ShiftModifier) != 0;
        e.control = (mods & Qt::ControlModifier) != 0;
        app->dispatch(*target, e);
    });
    bar->setVisible(!w_.menuBar().empty());
}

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
            const Qt::MouseButtons held =
                t == QEvent::MouseButtonRelease || t == QEvent::MouseMove ? Qt::NoButton : Qt::MouseButtons(button);
            QMouseEvent me(t, pos, canvas_->mapToGlobal(pos), which, held, mods);
            QCoreApplication::sendEvent(canvas_, &me);
            break;
        }
        case EventType::character: {
            const int qk = qtKey(e.key);
            QString text;
            if (e.key >= 32 && e.key < key::up) text = QString(QChar(e.key));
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
        default: {
            Event copy = e;
            w_.app().dispatch(w_, copy);
            break;
        }
    }
}

int QtBackend::popupMenu(Window& w, const MenuTree& menu, Point p) {
    auto* peer = dynamic_cast<QtWindowPeer*>(w.peer());
    if (!peer || !peer->canvas()) return 0;
    QMenu m;
    int chosen = 0;
    fillMenu(&m, menu, [&chosen](int tag) { chosen = tag; });
    m.exec(peer->canvas()->mapToGlobal(QPoint(p.h, p.v)));
    return chosen;
}

QtControlPeer::QtControlPeer(Control& c, QWidget* parent) : c_(c) {
    QWidget* w = nullptr;
    switch (c.type()) {
        case ControlType::pushButton: {
            auto* b = new QPushButton(parent);
            QObject::connect(b, &QPushButton::clicked, b, [this] { send(ControlEvent{}); });
            w = b;
            break;
        }
        case ControlType::checkBox:
        case ControlType::radioButton: {
            QAbstractButton* b = c.type() == ControlType::checkBox
                                     ? static_cast<QAbstractButton*>(new QCheckBox(parent))
                                     : static_cast<QAbstractButton*>(new QRadioButton(parent));
            b->setAutoExclusive(false);
            QObject::connect(b, &QAbstractButton::clicked, b, [this, b] {
                // The program decides the checked state: undo Qt's own toggle.
                const QSignalBlocker block(b);
                b->setChecked(c_.isChecked());
                send(ControlEvent{});
            });
            w = b;
            break;
        }
        case ControlType::staticText: w = new QLabel(parent); break;
        case ControlType::groupBox: w = new QGroupBox(parent); break;
        case ControlType::edit: {
            auto* e = new QLineEdit(parent);
            QObject::connect(e, &QLineEdit::textEdited, e, [this](const QString& t) { userText(t); });
            QObject::connect(e, &QLineEdit::selectionChanged, e, [this, e] {
                if (syncing_) return;
                const int start = e->hasSelectedText() ? e->selectionStart() : e->cursorPosition();
                c_.userSetSelection(start, start + static_cast<int>(e->selectedText().size()));
            });
            e->installEventFilter(new EditKeys(c, e));
            w = e;
            break;
        }
        case ControlType::textView: {
            auto* t = new QPlainTextEdit(parent);
            QObject::connect(t, &QPlainTextEdit::textChanged, t, [this, t] {
                if (!syncing_) userText(t->toPlainText());
            });
            w = t;
            break;
        }
        case ControlType::hScrollBar:
        case ControlType::vScrollBar: {
            auto* bar = new QScrollBar(c.type() == ControlType::hScrollBar ? Qt::Horizontal : Qt::Vertical, parent);
            QObject::connect(bar, &QAbstractSlider::actionTriggered, bar, [this, bar](int action) {
                ControlEvent ce;
                ce.action = ControlAction::scrolled;
                switch (action) {
                    case QAbstractSlider::SliderSingleStepSub: ce.scroll = ScrollAction::lineUp; break;
                    case QAbstractSlider::SliderSingleStepAdd: ce.scroll = ScrollAction::lineDown; break;
                    case QAbstractSlider::SliderPageStepSub: ce.scroll = ScrollAction::pageUp; break;
                    case QAbstractSlider::SliderPageStepAdd: ce.scroll = ScrollAction::pageDown; break;
                    case QAbstractSlider::SliderMove:
                        if (quietTrack_) return;
                        ce.scroll = ScrollAction::thumbTrack;
                        break;
                    default: return;
                }
                if (ce.scroll == ScrollAction::thumbTrack) {
                    ce.position = bar->sliderPosition();
                } else {
                    // The program moves the thumb; Qt applies the slider position after this signal.
                    bar->setSliderPosition(c_.scrollPos());
                    ce.position = c_.scrollPos();
                }
                send(ce);
            });
            QObject::connect(bar, &QAbstractSlider::sliderReleased, bar, [this, bar] {
                ControlEvent ce;
                ce.action = ControlAction::scrolled;
                ce.scroll = ScrollAction::thumb;
                ce.position = bar->sliderPosition();
                send(ce);
            });
            w = bar;
            break;
        }
        case ControlType::listButton:
        case ControlType::listEdit: {
            auto* combo = new QComboBox(parent);
            combo->setEditable(c.type() == ControlType::listEdit);
            QObject::connect(combo, &QComboBox::activated, combo, [this](int index) {
                c_.setSelected(index);
                ControlEvent ce;
                ce.action = ControlAction::selectionChanged;
                ce.position = index;
                send(ce);
            });
            if (combo->lineEdit())
                QObject::connect(combo->lineEdit(), &QLineEdit::textEdited, combo,
                                 [this](const QString& t) { userText(t); });
            w = combo;
            break;
        }
        case ControlType::listBox: {
            auto* list = new QListWidget(parent);
            QObject::connect(list, &QListWidget::currentRowChanged, list, [this](int row) {
                if (syncing_) return;
                c_.setSelected(row);
                ControlEvent ce;
                ce.action = ControlAction::selectionChanged;
                ce.position = row;
                send(ce);
            });
            QObject::connect(list, &QListWidget::itemDoubleClicked, list, [this, list](QListWidgetItem* item) {
                ControlEvent ce;
                ce.action = ControlAction::doubleClicked;
                ce.position = list->row(item);
                send(ce);
            });
            w = list;
            break;
        }
    }
    widget_ = w;
    if (c.type() == ControlType::pushButton && w) static_cast<QPushButton*>(w)->setAutoDefault(false);
    for (ControlProp p :
         {ControlProp::title, ControlProp::rect, ControlProp::enabled, ControlProp::checked, ControlProp::scroll,
          ControlProp::entries, ControlProp::selected, ControlProp::font, ControlProp::colors})
        sync(p);
    if (widget_) widget_->setVisible(c.isVisible());
}

void QtControlPeer::sync(ControlProp what) {
    if (!widget_) return;
    syncing_ = true;
    const QSignalBlocker block(widget_);
    QWidget* w = widget_;
    switch (what) {
        case ControlProp::title:
            if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(qs(c_.title()));
            else if (auto* l = qobject_cast<QLabel*>(w))
                l->setText(qs(c_.title()));
            else if (auto* g = qobject_cast<QGroupBox*>(w))
                g->setTitle(qs(c_.title()));
            else if (auto* e = qobject_cast<QLineEdit*>(w))
                e->setText(qs(c_.title()));
            else if (auto* t = qobject_cast<QPlainTextEdit*>(w))
                t->setPlainText(qs(c_.title()));
            else if (auto* cb = qobject_cast<QComboBox*>(w); cb && cb->lineEdit())
                cb->lineEdit()->setText(qs(c_.title()));
            break;
        case ControlProp::rect: w->setGeometry(qr(c_.rect())); break;
        case ControlProp::visible: w->setVisible(c_.isVisible()); break;
        case ControlProp::enabled: w->setEnabled(c_.isEnabled()); break;
        case ControlProp::checked:
            if (auto* b = qobject_cast<QAbstractButton*>(w)) {
                b->setCheckable(true);
                b->setChecked(c_.isChecked());
            }
            break;
        case ControlProp::scroll:
            if (auto* bar = qobject_cast<QScrollBar*>(w)) {
                bar->setRange(c_.scrollMin(), c_.scrollMax());
                bar->setPageStep(c_.proportion());
                bar->setValue(c_.scrollPos());
                bar->setSliderPosition(c_.scrollPos());
            }
            break;
        case ControlProp::entries:
            if (auto* cb = qobject_cast<QComboBox*>(w)) {
                cb->clear();
                for (const auto& e : c_.entries()) cb->addItem(qs(e));
                cb->setCurrentIndex(c_.selected());
            } else if (auto* list = qobject_cast<QListWidget*>(w)) {
                list->clear();
                for (const auto& e : c_.entries()) list->addItem(qs(e));
                list->setCurrentRow(c_.selected());
            }
            break;
        case ControlProp::selected:
            if (auto* cb = qobject_cast<QComboBox*>(w)) cb->setCurrentIndex(c_.selected());
            else if (auto* list = qobject_cast<QListWidget*>(w))
                list->setCurrentRow(c_.selected());
            break;
        case ControlProp::selection:
            if (auto* e = qobject_cast<QLineEdit*>(w))
                e->setSelection(c_.selectionStart(), c_.selectionEnd() - c_.selectionStart());
            break;
        case ControlProp::limit:
            if (auto* e = qobject_cast<QLineEdit*>(w)) e->setMaxLength(c_.textLimit() > 0 ? c_.textLimit() : 32767);
            break;
        case ControlProp::focus:
            if (w->window()) w->window()->activateWindow();
            w->setFocus();
            break;
        case ControlProp::font:
            if (c_.font()) w->setFont(qfont(*c_.font()));
            break;
        case ControlProp::colors: applyColors(); break;
    }
    syncing_ = false;
}

void QtControlPeer::applyColors() {
    QPalette pal = widget_->style() ? widget_->style()->standardPalette() : QPalette();
    for (const ControlColor& cc : c_.colors()) {
        const QColor color = qc(cc.color);
        switch (cc.component) {
            case ColorComponent::background:
                pal.setColor(QPalette::Window, color);
                pal.setColor(QPalette::Button, color);
                break;
            case ColorComponent::foreground:
                pal.setColor(QPalette::WindowText, color);
                pal.setColor(QPalette::ButtonText, color);
                pal.setColor(QPalette::Text, color);
                break;
            case ColorComponent::scrollBar: pal.setColor(QPalette::Button, color); break;
            case ColorComponent::list:
                pal.setColor(QPalette::Base, color);
                pal.setColor(QPalette::Text, color);
                break;
        }
    }
    widget_->setAutoFillBackground(!c_.colors().empty());
    widget_->setPalette(pal);
}

void QtControlPeer::simulateScroll(ScrollAction action, int position) {
    auto* bar = qobject_cast<QScrollBar*>(widget_.data());
    if (!usable() || !bar) return;
    switch (action) {
        case ScrollAction::lineUp: bar->triggerAction(QAbstractSlider::SliderSingleStepSub); break;
        case ScrollAction::lineDown: bar->triggerAction(QAbstractSlider::SliderSingleStepAdd); break;
        case ScrollAction::pageUp: bar->triggerAction(QAbstractSlider::SliderPageStepSub); break;
        case ScrollAction::pageDown: bar->triggerAction(QAbstractSlider::SliderPageStepAdd); break;
        case ScrollAction::thumbTrack:
            // Dragging: Qt reports the move itself.
            bar->setSliderDown(true);
            bar->setSliderPosition(position);
            break;
        case ScrollAction::thumb:
            // A drag straight to the position and the release there.
            quietTrack_ = true;
            bar->setSliderDown(true);
            bar->setSliderPosition(position);
            quietTrack_ = false;
            bar->setSliderDown(false);
            break;
        case ScrollAction::none: break;
    }
}

}  // namespace

BackendPtr makeQtBackend(int argc, char** argv) { return BackendPtr(new QtBackend(argc, argv)); }

}  // namespace kit

namespace kit {

Color qtPixel(const Window& w, int x, int y) {
    auto* peer = dynamic_cast<QtWindowPeer*>(w.peer());
    if (!peer || !peer->canvas()) return 0;
    const QImage& img = peer->canvas()->image();
    return img.valid(x, y) ? (img.pixel(x, y) & 0xFFFFFFu) : 0;
}

Color qtPixel(const Pixmap& p, int x, int y) {
    auto* peer = dynamic_cast<QtPixmapPeer*>(p.peer());
    if (!peer) return 0;
    return peer->image.valid(x, y) ? (peer->image.pixel(x, y) & 0xFFFFFFu) : 0;
}

}  // namespace kit
