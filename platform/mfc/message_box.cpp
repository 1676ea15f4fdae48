// Message boxes over QMessageBox.
#include "platform/mfc/message_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <atomic>
#include <map>

#include "platform/kit/qt/qt_application.h"
#include "platform/mfc/gui_internal.h"
#include "platform/mfc/seams.h"
#include "platform/mfc/termination.h"
#include "platform/mfc/win_app.h"

namespace mfc {

namespace {

// The window a box belongs above: an open modal window, else a tool window showing (the
// "Busy..." window of a long command), else the active one.
QWidget* boxOwner() {
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    if (QWidget* tool = lastShownToolWindow()) return tool;
    return QApplication::activeWindow();
}

int showBox(const std::string& text, const std::string& caption, unsigned style) {
    QMessageBox box;
    // Tied to its owner as the window system's transient, not as a Qt child: an owner that goes
    // while the box is open must not take the box with it.
    if (QWidget* owner = boxOwner(); owner && owner->windowHandle()) {
        box.winId();
        box.windowHandle()->setTransientParent(owner->windowHandle());
    }
    // Above every window of the program and with the keyboard, so that Return answers it.
    QTimer::singleShot(0, &box, [&box] {
        box.raise();
        box.activateWindow();
    });
    box.setWindowTitle(qs(caption));
    box.setText(qs(text));
    switch (style & 0xF0) {
        case MB_ICONSTOP: box.setIcon(QMessageBox::Critical); break;
        case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
        case MB_ICONEXCLAMATION: box.setIcon(QMessageBox::Warning); break;
        case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
        default: break;
    }
    std::map<QAbstractButton*, int> answers;
    const int defaultButton = boxDefaultButton(style);
    for (int button : boxButtons(style)) {
        QPushButton* b =
            box.addButton(buttonName(button),
                          button == IDCANCEL || button == IDNO ? QMessageBox::RejectRole : QMessageBox::AcceptRole);
        answers[b] = button;
        if (button == defaultButton) box.setDefaultButton(b);
    }
    box.exec();
    const auto found = answers.find(box.clickedButton());
    if (found != answers.end()) return found->second;
    return boxEscapeButton(style);
}

BoxPresenter gBoxPresenter;
std::atomic<bool> gShowUnseen{false};

// Drawn off-screen, a box has nobody to see it, let alone answer it.
bool unseen() { return !gShowUnseen && kit::qtOffscreen(); }

}  // namespace

void setBoxPresenter(BoxPresenter presenter) { gBoxPresenter = std::move(presenter); }

void showUnseenBoxes(bool show) { gShowUnseen = show; }

int messageBox(std::string_view text, std::string_view caption, unsigned style) {
    std::string cap(caption);
    if (cap.empty()) cap = WinApp::current() ? WinApp::current()->appName() : Seams::program();
    const std::string noted = cap + ": " + std::string(text);
    // Nobody is left to answer: the box ends as its Escape key would end it.
    if (terminationRequested()) {
        Seams::note("box", noted);
        return boxEscapeButton(style);
    }
    if (auto answer = Seams::takeBoxAnswer(style)) {
        Seams::note("box", noted);
        return *answer;
    }
    if (Seams::active() || (!gBoxPresenter && unseen())) {
        // Answered as the Enter key would; without a seam standard error also says how.
        const int answer = boxDefaultButton(style);
        Seams::note("box", Seams::active() ? noted : noted + ": answered " + resultName(answer));
        return answer;
    }
    Seams::note("box", noted);
    int result = IDCANCEL;
    const std::string body(text);
    onGuiThread([&] {
        if (gBoxPresenter) {
            result = gBoxPresenter(body, cap, style);
            return;
        }
        result = showBox(body, cap, style);
        // What the box covered is painted again at once, also where a long command goes on.
        paintWindows();
    });
    return result;
}

}  // namespace mfc
