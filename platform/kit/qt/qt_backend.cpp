// The Qt 6 Widgets backend: the backend object with its loop, timers, watched descriptors,
// clipboard, screen and the app's pointer. Every window keeps a retained image that all drawing
// goes into (qt_drawing.cpp); the paint event only copies it (qt_windows.cpp). The kit's own
// invalid region makes the update events. Controls are Qt widgets whose state follows the kit's
// model (qt_controls.cpp); dialogs and menus are in qt_dialogs.cpp.
#include "platform/kit/qt/qt_backend.h"

#include <poll.h>

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDesktopServices>
#include <QEventLoop>
#include <QFontMetrics>
#include <QMimeData>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>
#include <algorithm>

#include "platform/kit/qt/qt_internal.h"

namespace kit::qtimpl {

namespace {
QString mimeOf(const std::string& format) { return "application/x-kolv-" + qs(format); }
}  // namespace

QtBackend::QtBackend(int argc, char** argv) {
    qtApplication(argc, argv, true);
    clock_.start();
}

QtBackend::~QtBackend() {
    timers_.clear();
    notifiers_.clear();
    setAppPointer(std::nullopt);
}

std::unique_ptr<WindowPeer> QtBackend::createWindow(Window& w, const WindowDef& def) {
    return std::make_unique<QtWindowPeer>(*this, w, def);
}

std::unique_ptr<ControlPeer> QtBackend::createControl(Control& c) {
    QWidget* parent = nullptr;
    if (Control* notebook = c.notebook()) {
        // A control on a page lives on the page's widget, which Qt shows with its tab.
        auto* tabs = dynamic_cast<QtControlPeer*>(notebook->peer());
        const int page = c.page();
        if (tabs && page >= 0) parent = tabs->pageWidget(notebook->pages()[page].key);
    } else if (auto* peer = dynamic_cast<QtWindowPeer*>(c.window().peer())) {
        parent = peer->canvasWidget();
    }
    if (!parent) return nullptr;
    return std::make_unique<QtControlPeer>(*this, c, parent);
}

void QtBackend::settleWidgetEvents() {
    if (settling_) return;
    // All of them: only a full delivery empties Qt's list, which every walk goes through.
    settling_ = true;
    QCoreApplication::sendPostedEvents(nullptr, 0);
    settling_ = false;
}

bool QtBackend::isReporting(const QWidget* w) const {
    return std::find(reporting_.begin(), reporting_.end(), w) != reporting_.end();
}

std::unique_ptr<PixmapPeer> QtBackend::createPixmap(Pixmap& p) {
    const Rect r = p.clientRect();
    return std::make_unique<QtPixmapPeer>(r.width(), r.height());
}

FontMetrics QtBackend::fontMetrics(const Font& f) {
    const QFontMetrics fm(qfont(f), &metricsDevice());
    return FontMetrics{fm.leading(), fm.ascent(), fm.descent()};
}

int QtBackend::textWidth(const Font& f, std::string_view text) {
    const QFontMetrics fm(qfont(f), &metricsDevice());
    return fm.horizontalAdvance(qs(std::string(text)));
}

void QtBackend::run() {
    QEventLoop loop;
    loop_ = &loop;
    if (!app_->quitRequested()) loop.exec();
    loop_ = nullptr;
}

void QtBackend::wake() {
    QMetaObject::invokeMethod(
        &context_,
        [this] {
            // Never inside a settling of the widgets' events: the program's tasks run from the loop.
            if (settling_) {
                wake();
                return;
            }
            BackendAccess::runPosted(*app_);
            if (app_->quitRequested() && loop_) loop_->exit();
        },
        Qt::QueuedConnection);
}

void QtBackend::processPendingEvents() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtBackend::runFor(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(std::max(0, milliseconds), &loop, &QEventLoop::quit);
    loop.exec();
}

std::int64_t QtBackend::now() const { return clock_.elapsed(); }

bool QtBackend::startTimer(int timerId, int milliseconds) {
    auto t = std::make_unique<QTimer>(&context_);
    t->setInterval(milliseconds);
    t->setTimerType(Qt::PreciseTimer);
    QObject::connect(t.get(), &QTimer::timeout, &context_,
                     [this, timerId] { BackendAccess::timerFired(*app_, timerId); });
    t->start();
    timers_[timerId] = std::move(t);
    return true;
}

void QtBackend::stopTimer(int timerId) {
    auto it = timers_.find(timerId);
    if (it == timers_.end()) return;
    it->second->stop();
    it->second.release()->deleteLater();  // may be inside its own timeout
    timers_.erase(it);
}

int QtBackend::watchFd(int fd, short events, App::FdCallback fn) {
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

void QtBackend::unwatchFd(int watchId) {
    auto it = notifiers_.find(watchId);
    if (it == notifiers_.end()) return;
    for (auto& n : it->second) {
        n->setEnabled(false);
        n.release()->deleteLater();  // may be inside its own callback
    }
    notifiers_.erase(it);
}

void QtBackend::beep() { QApplication::beep(); }

bool QtBackend::setClipboard(const std::vector<std::pair<std::string, std::string>>& formats) {
    auto* data = new QMimeData;
    for (const auto& [format, bytes] : formats) {
        if (format.empty()) data->setText(qs(bytes));
        else
            data->setData(mimeOf(format), QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    }
    QGuiApplication::clipboard()->setMimeData(data);
    return true;
}

std::optional<std::string> QtBackend::clipboard(const std::string& format) const {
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

Rect QtBackend::screenRect() const {
    const QScreen* s = QGuiApplication::primaryScreen();
    if (!s) return Rect::make(Top{0}, Left{0}, Bottom{768}, Right{1024});
    const QRect g = s->availableGeometry();
    return Rect::make(Top{g.top()}, Left{g.left()}, Bottom{g.bottom() + 1}, Right{g.right() + 1});
}

void QtBackend::openExternal(const std::string& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(qfileName(path)));
}

// The app's pointer is Qt's override cursor, of which the backend keeps at most one on the stack.
void QtBackend::setAppPointer(std::optional<PointerShape> shape) {
    if (!shape) {
        if (overridesPointer_) QGuiApplication::restoreOverrideCursor();
        overridesPointer_ = false;
        return;
    }
    if (overridesPointer_) QGuiApplication::changeOverrideCursor(QCursor(qtCursor(*shape)));
    else
        QGuiApplication::setOverrideCursor(QCursor(qtCursor(*shape)));
    overridesPointer_ = true;
}

QMdiArea* QtBackend::mdiArea() const {
    Window* t = app_ ? app_->taskWindow() : nullptr;
    auto* peer = t ? dynamic_cast<QtWindowPeer*>(t->peer()) : nullptr;
    return peer ? peer->mdi() : nullptr;
}

}  // namespace kit::qtimpl

namespace kit {

BackendPtr makeQtBackend(int argc, char** argv) { return BackendPtr(new qtimpl::QtBackend(argc, argv)); }

}  // namespace kit
