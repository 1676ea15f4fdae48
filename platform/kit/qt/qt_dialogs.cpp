// The Qt backend's dialogs and menus: message boxes, the text prompt, file dialogs, modal dialogs
// of the kit, pop-up menus and menu bars. Off-screen nobody can answer: dialogs then give the
// answer of a dismissed dialog at once, as the headless backend does.
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <cctype>

#include "platform/kit/qt/qt_application.h"
#include "platform/kit/qt/qt_internal.h"
#include "platform/win/text.h"

namespace kit::qtimpl {

int QtBackend::messageBox(DialogKind kind, const std::string& title, const std::string& message,
                          const std::vector<std::string>& buttons) {
    if (qtOffscreen()) return 0;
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

std::optional<std::string> QtBackend::prompt(const std::string& title, const std::string& message,
                                             const std::string& initial, int maxLength) {
    if (qtOffscreen()) return std::nullopt;
    QInputDialog d;
    d.setWindowTitle(qs(title));
    d.setLabelText(qs(message));
    d.setTextValue(qs(initial));
    if (auto* e = d.findChild<QLineEdit*>(); e && maxLength > 0) e->setMaxLength(maxLength);
    if (d.exec() != QDialog::Accepted) return std::nullopt;
    return ss(d.textValue());
}

std::optional<FileSpec> QtBackend::fileDialog(bool save, const std::string& title, const FileSpec& start) {
    if (qtOffscreen()) return std::nullopt;
    const QString filter = start.type.empty() || start.type == "*" ? QString("*") : QString("*.%1").arg(qs(start.type));
    const QString path = save ? QFileDialog::getSaveFileName(nullptr, qs(title), qs(start.path()), filter)
                              : QFileDialog::getOpenFileName(nullptr, qs(title), qs(start.dir), filter);
    if (path.isEmpty()) return std::nullopt;
    return FileSpec::fromPath(ss(path));
}

void QtBackend::runModal(Window& w) {
    if (qtOffscreen()) {
        // The dialog ends as cancelled unless its own handlers ended it.
        processPendingEvents();
        if (!w.modalEnded()) w.endModal(-1);
        return;
    }
    if (auto* peer = dynamic_cast<QtWindowPeer*>(w.peer()); peer && peer->top()) {
        peer->top()->setWindowModality(Qt::ApplicationModal);
        peer->top()->show();
    }
    while (!w.modalEnded() && !app_->quitRequested()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

int QtBackend::popupMenu(Window& w, const MenuTree& menu, Point p) {
    auto* peer = dynamic_cast<QtWindowPeer*>(w.peer());
    if (!peer || !peer->canvasWidget() || qtOffscreen()) return 0;
    QMenu m;
    int chosen = 0;
    fillMenu(&m, menu, [&chosen](int tag) { chosen = tag; });
    m.exec(peer->canvasWidget()->mapToGlobal(QPoint(p.h, p.v)));
    return chosen;
}

void QtBackend::dismissDialogs() {
    // A rejected dialog returns from its exec() as if cancelled; a pop-up menu closed chooses
    // nothing.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible()) dialog->reject();
    }
    while (QWidget* popup = QApplication::activePopupWidget()) {
        if (!popup->close()) break;
    }
}

void QtBackend::fillMenu(QWidget* menu, const MenuTree& tree, const std::function<void(int)>& pick) {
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
            a->setShortcut(QKeySequence(Qt::CTRL | qtKey(win::lowerAscii(static_cast<char>(e.key)))));
        const int tag = e.tag;
        QObject::connect(a, &QAction::triggered, menu, [pick, tag] { pick(tag); });
        menu->addAction(a);
    }
}

}  // namespace kit::qtimpl
