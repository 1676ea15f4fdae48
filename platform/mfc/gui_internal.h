// What the layer's classes share among themselves and dov never sees: text and colour conversions,
// running on the GUI thread, the signal's part of ending,
// and the parts of the view and the frame that another class reaches.
#pragma once

#include <QColor>
#include <QCoreApplication>
#include <QFont>
#include <QPainter>
#include <QRect>
#include <QString>
#include <QThread>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/mfc/types.h"

class QWidget;

namespace mfc {

class FrameWnd;
class ScrollView;

inline QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
inline std::string str(const QString& text) { return text.toUtf8().toStdString(); }
inline QColor qcolor(COLORREF c) {
    return QColor(static_cast<int>(GetRValue(c)), static_cast<int>(GetGValue(c)), static_cast<int>(GetBValue(c)));
}

// The "&" of a system text marks the access key, as in Qt; a "\t" separates the accelerator text.
inline QString menuText(const std::string& text) {
    const auto tab = text.find('\t');
    return qs(tab == std::string::npos ? text : text.substr(0, tab));
}

// Runs f on the GUI thread and waits for it.
template <typename F>
void onGuiThread(F&& f) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        f();
        return;
    }
    QMetaObject::invokeMethod(app, std::forward<F>(f), Qt::BlockingQueuedConnection);
}

// The signal handler's part of ending: sets the flag and nothing else.
void noteTerminationSignal();
// The modal windows and popup menus that are open end as cancelled, so that the loops running
// them return to their callers.
void closeModalWindows();

// The tool window shown last (such as a "Busy..." window) while it is still visible, or none: a
// box opened while it shows belongs above it.
QWidget* lastShownToolWindow();

// Runs work from the event loop after the time given; work that comes due while paintWindows
// runs waits for its end.
void postToLoop(QObject* context, int milliseconds, std::function<void()> work);
// Whether paintWindows is running: a timer's work then waits for the next tick.
bool paintingOnly();

// The widget that shows the view, which the frame takes as its central widget.
QWidget* viewWidget(ScrollView& view);
// Runs a command as the frame's menu would.
void runFrameCommand(FrameWnd& frame, uint32_t id);

}  // namespace mfc
