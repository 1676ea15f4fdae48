// Ending by signal.
#include "platform/mfc/termination.h"

#include <signal.h>

#include <QApplication>
#include <QDialog>
#include <QPointer>

#include "platform/mfc/gui_internal.h"

namespace mfc {

namespace {

// Set by the signal handler: only a flag of this type may be written there.
volatile sig_atomic_t gTerminating = 0;

}  // namespace

void noteTerminationSignal() { gTerminating = 1; }

void closeModalWindows() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        QPointer<QDialog> dialog = qobject_cast<QDialog*>(window);
        if (!dialog || !dialog->isVisible() || !dialog->isModal()) continue;
        dialog->reject();
        // A dialog whose own Cancel keeps it open ends all the same.
        if (dialog && dialog->isVisible()) dialog->QDialog::done(QDialog::Rejected);
    }
}

bool terminationRequested() { return gTerminating != 0; }

void requestTermination(bool on) {
    gTerminating = on ? 1 : 0;
    if (on) closeModalWindows();
}

}  // namespace mfc
