// The Qt backend's dialogs and menus: message boxes, the text prompt, file dialogs, modal dialogs
// of the kit, pop-up menus and menu bars. Off-screen nobody can answer: dialogs then give the
// answer of a dismissed dialog at once, as the headless backend does.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cctype>

#include "platform/ground/no_case.h"
#include "platform/kit/qt/qt_application.h"
#include "platform/kit/qt/qt_backend.h"
#include "platform/kit/qt/qt_internal.h"

namespace kit::qtimpl {

namespace {

// Shows Qt message boxes, prompts, file dialogs and menus, and blocks in a nested event loop until
// the user answers. The message box, prompt and file dialog open over the widget that dialogParent
// picks. When qtOffscreen() holds they return a fixed answer instead, after showToObserver has
// described the dialog to the installed observer. The exception is a message box with a box user
// installed, which runs for real. Both hooks live in function-local statics that the two setters
// at the end replace. Menus are built recursively by fillMenu, which reports a choice through a
// callback carrying the entry's tag.
std::function<void(const QtDialogSeen&)>& observer() {
    static std::function<void(const QtDialogSeen&)> fn;
    return fn;
}

std::function<void(std::uintptr_t)>& boxUser() {
    static std::function<void(std::uintptr_t)> fn;
    return fn;
}

Rect kitRect(const QRect& r) { return Rect::sized(Left{r.x()}, Top{r.y()}, Width{r.width()}, Height{r.height()}); }

// Off-screen: shows the dialog to the observer as it would have come up, then hides it again.
void showToObserver(QDialog& dialog, QtDialogSeen seen, const std::function<void(QtDialogSeen&)>& more = {}) {
    // With no observer installed the dialog is never shown, and the caller goes straight on to its
    // fixed answer.
    if (!observer()) return;
    dialog.show();
    // Lets Qt handle the events that showing posted, so that the geometry read next is that of the
    // dialog as it came up.
    QCoreApplication::processEvents();
    seen.frame = kitRect(dialog.frameGeometry());
    if (QWidget* parent = dialog.parentWidget()) {
        seen.parentTitle = ss(parent->window()->windowTitle());
        seen.parentFrame = kitRect(parent->window()->frameGeometry());
    }
    // The caller's extra step runs while the dialog is still visible, because a file dialog has to
    // be up and processing events to list its folder. The observer itself is called only after the
    // dialog is hidden again.
    if (more) more(seen);
    dialog.hide();
    observer()(seen);
}

// Notes when a file dialog has read its folder.
class FolderWatch {
public:
    // Must be created before events are processed for the dialog, or the signal that its folder
    // has been read could pass unnoticed. The lambda holds this object's address, so the watch has
    // to stay where it was built.
    explicit FolderWatch(QFileDialog& dialog) : dialog_(dialog) {
        if (auto* model = dialog.findChild<QFileSystemModel*>())
            QObject::connect(model, &QFileSystemModel::directoryLoaded, &dialog, [this](const QString& folder) {
                // The model can report other folders too, so only the one the dialog currently
                // shows counts.
                if (QDir(folder) == dialog_.directory()) loaded_ = true;
            });
    }
    // The files the dialog lists in its folder once the folder is read (at most 5 seconds).
    std::vector<std::string> listed() {
        QElapsedTimer clock;
        clock.start();
        while (!loaded_ && clock.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        auto* model = dialog_.findChild<QFileSystemModel*>();
        if (!model) return {};
        const QModelIndex root = model->index(dialog_.directory().absolutePath());
        std::vector<std::string> names;
        for (int row = 0; row < model->rowCount(root); ++row) {
            const QModelIndex index = model->index(row, 0, root);
            // Skips folders and the entries the model has disabled, such as files that the name
            // filter rejects.
            if (model->isDir(index) || !(model->flags(index) & Qt::ItemIsEnabled)) continue;
            names.push_back(fileNameBytes(model->fileName(index)));
        }
        // Sorted by bytes, so the result does not depend on the order of the model's rows.
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    QFileDialog& dialog_;
    bool loaded_ = false;
};

}  // namespace

// Tries three sources in turn: the kit's own visible modal or dialog windows, Qt's active window,
// then the kit's focus window. The kit's windows are walked from the back of the list, so of two
// nested dialogs the one listed later becomes the parent. A null result leaves the new dialog
// without a parent.
QWidget* QtBackend::dialogParent() const {
    if (!app_) return nullptr;
    const std::vector<Window*> windows = app_->windows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        Window* w = *it;
        if (!w->isAlive() || !w->isVisible() || (w->kind() != WindowKind::modal && w->kind() != WindowKind::dialog))
            continue;
        auto* peer = dynamic_cast<QtWindowPeer*>(w->peer());
        // top() may be a sub-window inside a frame; window() climbs to the top-level widget that
        // holds it.
        if (peer && peer->top() && peer->top()->isVisible()) return peer->top()->window();
    }
    if (QWidget* active = QApplication::activeWindow()) return active;
    if (Window* focus = app_->focusWindow()) {
        auto* peer = dynamic_cast<QtWindowPeer*>(focus->peer());
        if (peer && peer->top() && peer->top()->isVisible()) return peer->top()->window();
    }
    return nullptr;
}

bool QtBackend::dialogsUnseen() const { return qtOffscreen(); }

// Returns the index of the chosen button in the given list. There are three ways through:
// off-screen with a box user the box really runs, off-screen without one it returns unseenAnswer
// limited to the valid indexes, and on screen it waits for the user.
int QtBackend::messageBox(DialogKind kind, const std::string& title, const std::string& message,
                          const std::vector<std::string>& buttons, int defaultButton, int unseenAnswer) {
    // Over the window that asks, not wherever the window manager puts a window of its own.
    QMessageBox box(dialogParent());
    box.setWindowTitle(qs(title));
    box.setText(qs(message));
    box.setIcon(kind == DialogKind::error     ? QMessageBox::Critical
                : kind == DialogKind::warning ? QMessageBox::Warning
                : kind == DialogKind::ask     ? QMessageBox::Question
                                              : QMessageBox::Information);
    std::vector<QPushButton*> made;
    for (const auto& b : buttons) {
        made.push_back(box.addButton(qs(b), QMessageBox::AcceptRole));
        // Escape answers as the button that cancels.
        if (ground::equalsNoCase(b, "Cancel")) box.setEscapeButton(made.back());
    }
    // Brings the default into the list's range: with three buttons, -1 becomes 0 and 5 becomes 2.
    // The empty list is handled first, since size() - 1 would wrap around there.
    const std::size_t chosen =
        made.empty() ? 0 : std::min(static_cast<std::size_t>(std::max(defaultButton, 0)), made.size() - 1);
    if (!made.empty()) box.setDefaultButton(made[chosen]);
    if (qtOffscreen() && boxUser()) {
        // A test's user answers the box on the screen nobody sees, with keys or clicks.
        QTimer::singleShot(0, &box, [&box] {
            if (box.isVisible()) boxUser()(reinterpret_cast<std::uintptr_t>(&box));
        });
        box.exec();
        // Buttons are compared by pointer, not by text, so two buttons with the same label still
        // give different indexes.
        for (std::size_t i = 0; i < made.size(); ++i)
            if (box.clickedButton() == made[i]) return static_cast<int>(i);
        return static_cast<int>(made.size()) - 1;
    }
    if (qtOffscreen()) {
        QtDialogSeen seen;
        seen.kind = kind;
        seen.title = title;
        seen.text = message;
        if (const QAbstractButton* escape = box.escapeButton()) seen.escape = ss(escape->text());
        showToObserver(box, seen);
        // With two buttons an unseenAnswer of 7 gives 1 and -1 gives 0.
        return made.empty() ? 0 : std::clamp(unseenAnswer, 0, static_cast<int>(made.size()) - 1);
    }
    box.exec();
    for (std::size_t i = 0; i < made.size(); ++i)
        if (box.clickedButton() == made[i]) return static_cast<int>(i);
    return static_cast<int>(made.size()) - 1;  // closed: the last button, usually Cancel
}

// Gives the text only when the dialog is accepted, so an accepted empty text stays distinct from a
// cancelled prompt, which gives nullopt.
std::optional<std::string> QtBackend::prompt(const std::string& title, const std::string& message,
                                             const std::string& initial, int maxLength) {
    QInputDialog d(dialogParent());
    d.setWindowTitle(qs(title));
    d.setLabelText(qs(message));
    d.setTextValue(qs(initial));
    // Comes after setTextValue, which puts the dialog in text mode with its line edit. An initial
    // text longer than the limit is cut to it; a maxLength of zero or less leaves Qt's own limit
    // in place.
    if (auto* e = d.findChild<QLineEdit*>(); e && maxLength > 0) e->setMaxLength(maxLength);
    if (qtOffscreen()) {
        QtDialogSeen seen;
        seen.kind = DialogKind::prompt;
        seen.title = title;
        seen.text = message;
        showToObserver(d, seen);
        return std::nullopt;
    }
    if (d.exec() != QDialog::Accepted) return std::nullopt;
    return ss(d.textValue());
}

std::optional<FileSpec> QtBackend::fileDialog(bool save, const std::string& title, const FileSpec& start,
                                              const std::vector<std::string>& filters) {
    // An empty start folder means the current directory.
    QFileDialog d(dialogParent(), qs(title), qfileName(start.dir.empty() ? std::string(".") : start.dir));
    d.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving may name a file that does not exist yet; opening accepts only an existing one.
    d.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    QStringList names;
    for (const std::string& f : filters) names << qs(f);
    if (names.isEmpty()) names << QStringLiteral("All files (*)");
    d.setNameFilters(names);
    d.selectNameFilter(names.front());
    if (save && !start.name.empty()) d.selectFile(qfileName(start.name));
    if (qtOffscreen()) {
        // Declared after the dialog, so it is destroyed first and its reference stays valid for
        // its whole life.
        FolderWatch folder(d);
        QtDialogSeen seen;
        seen.kind = save ? DialogKind::saveFile : DialogKind::openFile;
        seen.title = title;
        showToObserver(d, seen, [&d, &folder](QtDialogSeen& s) {
            s.folder = fileNameBytes(d.directory().absolutePath());
            for (const QString& f : d.nameFilters()) s.nameFilters.push_back(ss(f));
            s.selectedFilter = ss(d.selectedNameFilter());
            s.listed = folder.listed();
        });
        return std::nullopt;
    }
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return std::nullopt;
    const QString path = d.selectedFiles().front();
    if (path.isEmpty()) return std::nullopt;
    return FileSpec::fromPath(fileNameBytes(path));
}

// Returns once the window's modal state has ended or the application is asked to quit. In the
// second case modalEnded() may still be false on return.
void QtBackend::runModal(Window& w) {
    if (qtOffscreen()) {
        // The dialog ends as cancelled unless its own handlers ended it.
        processPendingEvents();
        if (!w.modalEnded()) w.endModal(-1);
        return;
    }
    // Made modal, and shown, when it was created.
    if (auto* peer = dynamic_cast<QtWindowPeer*>(w.peer()); peer && peer->top()) {
        peer->top()->show();
        peer->top()->raise();
        peer->top()->activateWindow();
    }
    while (!w.modalEnded() && !app_->quitRequested()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Blocks until the menu closes and returns the chosen tag. 0 stands for no choice, so an entry
// with tag 0 cannot be told apart from a dismissed menu.
int QtBackend::popupMenu(Window& w, const MenuTree& menu, Point p) {
    auto* peer = dynamic_cast<QtWindowPeer*>(w.peer());
    if (!peer || !peer->canvasWidget() || qtOffscreen()) return 0;
    QMenu m;
    int chosen = 0;
    fillMenu(&m, menu, [&chosen](int tag) { chosen = tag; });
    // The point is relative to the window's canvas, while exec() wants screen coordinates.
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
        // A popup that refuses to close would stay the active one and keep this loop going for
        // ever.
        if (!popup->close()) break;
    }
}

// Works on a menu bar and on a menu alike, and calls itself for entries with children. Those
// entries only open their submenu: they get no pick call and no place in byTag.
void QtBackend::fillMenu(QWidget* menu, const MenuTree& tree, const std::function<void(int)>& pick,
                         std::map<int, QPointer<QAction>>* byTag) {
    for (const MenuEntry& e : tree) {
        if (e.isSeparator()) {
            // A separator in a menu bar is dropped.
            if (auto* m = qobject_cast<QMenu*>(menu)) m->addSeparator();
            continue;
        }
        QString text = qs(e.text);
        if (!e.children.empty()) {
            auto* sub = new QMenu(text, menu);
            sub->setEnabled(e.isEnabled());
            fillMenu(sub, e.children, pick, byTag);
            if (auto* bar = qobject_cast<QMenuBar*>(menu)) bar->addMenu(sub);
            else if (auto* m = qobject_cast<QMenu*>(menu))
                m->addMenu(sub);
            continue;
        }
        auto* a = new QAction(text, menu);
        a->setEnabled(e.isEnabled());
        // An entry flagged only as checked is made checkable too, so that its mark can show.
        a->setCheckable((e.flags & (menuflag::checkable | menuflag::checked)) != 0);
        a->setChecked(e.isChecked());
        // The range check comes first because isalnum is defined only for unsigned char values and
        // EOF. The letter is lowered before the lookup, so 'S' and 's' both give Ctrl+S.
        if (e.key > 0 && e.key < 128 && std::isalnum(e.key))
            a->setShortcut(QKeySequence(Qt::CTRL | qtKey(ground::lowerAscii(static_cast<char>(e.key)))));
        const int tag = e.tag;
        // The lambda keeps its own copy of pick, since the caller's function may be a temporary
        // that is gone when a menu bar entry is chosen later.
        QObject::connect(a, &QAction::triggered, menu, [pick, tag] { pick(tag); });
        menu->addAction(a);
        // emplace keeps the first action when a tag occurs twice. Tag 0 is not recorded.
        if (byTag && tag != 0) byTag->emplace(tag, a);
    }
}

}  // namespace kit::qtimpl

namespace kit {

// Replaces the previous observer; an empty function turns observing off.
void setQtDialogObserver(std::function<void(const QtDialogSeen&)> fn) { qtimpl::observer() = std::move(fn); }

// While a user is set, off-screen message boxes run their event loop and wait for an answer
// instead of returning unseenAnswer. The handle it receives is the address of the QMessageBox,
// valid only while the box is open.
void setQtBoxUser(std::function<void(std::uintptr_t box)> user) { qtimpl::boxUser() = std::move(user); }

}  // namespace kit
