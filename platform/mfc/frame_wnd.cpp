// The main frame over a QMainWindow, and top-level windows by title.
#include "platform/mfc/frame_wnd.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <algorithm>

#include "platform/mfc/gui_internal.h"

namespace mfc {

namespace {

// Shows one scrolling view inside a Qt main window and funnels menu, toolbar and accelerator input
// into a single command path. The menu model belongs to the frame; Qt menus are drawn from it and
// filled again whenever they open, after onUpdateMenu has had its say. A command goes to the
// frame's onCommand first and falls back to the built-in exit and status bar actions. create() has
// to come before the view can be placed in the window, and the view is taken out again before the
// window is deleted. Closing the window quits the event loop.
class MainWindow final : public QMainWindow {
public:
    std::function<void()> onClose;

protected:
    void closeEvent(QCloseEvent* event) override {
        event->accept();
        if (onClose) onClose();
    }
};

// A toolbar icon for the framework's commands; others show their tip as text.
QIcon toolbarIcon(uint32_t id) {
    // The ids are matched as plain numbers. An unlisted one gives a null icon, which create()
    // takes as the sign to show the tip's text.
    QStyle* style = QApplication::style();
    switch (id) {
        case 57601: return style->standardIcon(QStyle::SP_DialogOpenButton);
        case 57603: return style->standardIcon(QStyle::SP_DialogSaveButton);
        case 57607: return style->standardIcon(QStyle::SP_FileDialogDetailedView);
        case 57664: return style->standardIcon(QStyle::SP_MessageBoxInformation);
        case 57669: return style->standardIcon(QStyle::SP_TitleBarContextHelpButton);
        case 32786: return style->standardIcon(QStyle::SP_ArrowUp);
        case 32787: return style->standardIcon(QStyle::SP_ArrowDown);
        default: return {};
    }
}

}  // namespace

struct FrameWnd::Impl {
    FrameWnd& frame;
    QPointer<MainWindow> window;
    std::vector<QLabel*> panes;
    std::vector<int> paneWidths;  // as made; 0 for the message pane
    bool initialUpdateDone = false;

    explicit Impl(FrameWnd& f) : frame(f) {}
    ~Impl() { delete window.data(); }

    void command(uint32_t id) {
        // The program's handler may claim the built-in ids too; what follows runs only when it
        // returns false.
        if (frame.onCommand && frame.onCommand(id)) return;
        if (id == ID_APP_EXIT) frame.close();
        else if (id == ID_VIEW_STATUS_BAR && window) {
            const bool visible = !window->statusBar()->isVisible();
            window->statusBar()->setVisible(visible);
            frame.menu().checkCommand(ID_VIEW_STATUS_BAR, visible);
        }
    }

    // Fills a Qt menu from the model, asking for updates when a submenu opens.
    void fill(QMenu* qmenu, Menu& model) {
        qmenu->clear();
        for (MenuItem& item : model.items()) {
            if (item.separator) {
                qmenu->addSeparator();
            } else if (item.popup) {
                QMenu* sub = qmenu->addMenu(menuText(item.text));
                sub->setEnabled(item.enabled);
                Menu* subModel = item.popup.get();
                // The model is captured as a plain pointer, so it has to stay in place while this
                // menu exists. After popups are replaced in the model, drawMenuBar has to run
                // again.
                QObject::connect(sub, &QMenu::aboutToShow, sub, [this, sub, subModel] { show(sub, *subModel); });
                fill(sub, *subModel);
            } else {
                QAction* action = qmenu->addAction(menuText(item.text));
                const auto tab = item.text.find('\t');
                if (tab != std::string::npos) action->setShortcut(QKeySequence(qs(item.text.substr(tab + 1))));
                // The key is there to be displayed beside the entry. Limited to the menu widget,
                // it does not compete with the QShortcut that create() makes for the same key.
                action->setShortcutContext(Qt::WidgetShortcut);
                action->setEnabled(item.enabled);
                // Checkable only while checked, so an unchecked entry shows no empty box.
                action->setCheckable(item.checked);
                action->setChecked(item.checked);
                const uint32_t id = item.id;
                QObject::connect(action, &QAction::triggered, qmenu, [this, id] { command(id); });
            }
        }
    }

    void show(QMenu* qmenu, Menu& model) {
        if (frame.onUpdateMenu) frame.onUpdateMenu(model);
        fill(qmenu, model);
    }
};

// Lets code elsewhere send a command along the same path as a menu click.
void runFrameCommand(FrameWnd& frame, uint32_t id) { frame.impl().command(id); }

FrameWnd::FrameWnd() : impl_(std::make_unique<Impl>(*this)) {}

// The view goes first, while the window that holds its widget still exists.
FrameWnd::~FrameWnd() { destroyView(); }

void FrameWnd::create(std::string_view title, std::vector<ToolbarButton> toolbar, std::vector<Accelerator> accelerators,
                      std::vector<int> paneWidths) {
    Impl& d = *impl_;
    d.window = new MainWindow;
    d.window->setWindowTitle(qs(title));
    d.window->resize(900, 600);
    d.window->onClose = [] { QCoreApplication::quit(); };

    QToolBar* bar = d.window->addToolBar("Standard");
    bar->setObjectName("toolbar");
    bar->setMovable(true);
    bar->setAllowedAreas(Qt::AllToolBarAreas);
    bar->setIconSize(QSize(16, 15));
    for (const ToolbarButton& b : toolbar) {
        if (b.id == 0) {
            bar->addSeparator();
            continue;
        }
        const QIcon icon = toolbarIcon(b.id);
        QAction* action = icon.isNull() ? bar->addAction(qs(b.tip)) : bar->addAction(icon, qs(b.tip));
        action->setToolTip(qs(b.tip));
        const uint32_t id = b.id;
        QObject::connect(action, &QAction::triggered, d.window, [this, id] { impl_->command(id); });
    }
    d.window->setDockNestingEnabled(true);

    for (const Accelerator& a : accelerators) {
        QString key;
        if (a.modifiers & ACC_CTRL) key += "Ctrl+";
        if (a.modifiers & ACC_SHIFT) key += "Shift+";
        if (a.modifiers & ACC_ALT) key += "Alt+";
        key += a.key;
        auto* shortcut = new QShortcut(QKeySequence(key), d.window);
        const uint32_t id = a.id;
        QObject::connect(shortcut, &QShortcut::activated, d.window, [this, id] { impl_->command(id); });
    }

    // The model is ticked before the first drawing, so that the menu agrees with the status bar
    // about to be made.
    menu_.checkCommand(ID_VIEW_STATUS_BAR, true);
    drawMenuBar();
    QStatusBar* status = d.window->statusBar();
    auto* message = new QLabel(status);
    status->addWidget(message, 1);
    d.panes.push_back(message);
    // panes and paneWidths grow together and share their index. Width 0 marks the message pane,
    // which stretches and is never given a fixed width.
    d.paneWidths.push_back(0);
    for (int width : paneWidths) {
        auto* pane = new QLabel(status);
        pane->setFixedWidth(width);
        d.paneWidths.push_back(width);
        pane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        status->addPermanentWidget(pane);
        d.panes.push_back(pane);
    }
}

void FrameWnd::setView(std::unique_ptr<ScrollView> view) {
    destroyView();
    view_ = std::move(view);
    if (impl_->window && view_) impl_->window->setCentralWidget(viewWidget(*view_));
}

void FrameWnd::destroyView() {
    // Qt's window owns its central widget. Taking it back first leaves the deletion to the view's
    // own destructor.
    if (impl_->window && view_) impl_->window->takeCentralWidget();
    view_.reset();
}

void FrameWnd::drawMenuBar() {
    Impl& d = *impl_;
    // Before create() there is no bar to draw, but the model may already be filled.
    if (!d.window) return;
    QMenuBar* bar = d.window->menuBar();
    bar->clear();
    for (MenuItem& item : menu_.items()) {
        if (item.popup) {
            QMenu* sub = bar->addMenu(menuText(item.text));
            Menu* model = item.popup.get();
            QObject::connect(sub, &QMenu::aboutToShow, sub, [this, sub, model] { impl_->show(sub, *model); });
            d.fill(sub, *model);
        } else if (!item.separator) {
            QAction* action = bar->addAction(menuText(item.text));
            const uint32_t id = item.id;
            QObject::connect(action, &QAction::triggered, bar, [this, id] { impl_->command(id); });
        }
    }
}

void FrameWnd::setTitle(std::string_view title) {
    if (impl_->window) impl_->window->setWindowTitle(qs(title));
}

std::string FrameWnd::title() const { return impl_->window ? str(impl_->window->windowTitle()) : std::string(); }

void FrameWnd::setPaneText(size_t pane, std::string_view text) {
    Impl& d = *impl_;
    if (pane >= d.panes.size()) return;
    // A pane is one line: texts such as " Device: ...\n" end with a line feed.
    const std::string_view line = text.substr(0, text.find_first_of("\r\n"));
    QLabel* label = d.panes[pane];
    label->setText(qs(line));
    // The pane also shrinks back: made 80 wide, it becomes 95 for a text needing 95, and 80 again
    // for one needing 40.
    if (d.paneWidths[pane] > 0) label->setFixedWidth(std::max(d.paneWidths[pane], paneTextWidth(pane)));
}

int FrameWnd::paneWidth(size_t pane) const { return pane < impl_->panes.size() ? impl_->panes[pane]->width() : 0; }

int FrameWnd::paneTextWidth(size_t pane) const {
    if (pane >= impl_->panes.size()) return 0;
    const QLabel* label = impl_->panes[pane];
    // The text, the frame on both sides and the label's margins.
    return label->fontMetrics().horizontalAdvance(label->text()) + 2 * label->frameWidth() + 2 * label->margin() + 6;
}

std::string FrameWnd::paneText(size_t pane) const {
    return pane < impl_->panes.size() ? str(impl_->panes[pane]->text()) : std::string();
}

void FrameWnd::show() {
    Impl& d = *impl_;
    if (!d.window) return;
    d.window->show();
    // Runs once, at the first show that has a view. Without a view the flag stays clear, so a
    // later show can still do it.
    if (!d.initialUpdateDone && view_) {
        d.initialUpdateDone = true;
        view_->onInitialUpdate();
    }
}

bool FrameWnd::isVisible() const { return impl_->window && impl_->window->isVisible(); }

void FrameWnd::close() {
    if (impl_->window) impl_->window->close();
}

// ---- top-level windows by title -------------------------------------------------------------

void* findTopLevelWindow(std::string_view title) {
    const QString wanted = qs(title);
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->windowTitle() == wanted) return w;
    }
    return nullptr;
}

void bringToFront(void* window) {
    // Expects a handle from findTopLevelWindow, which is a QWidget pointer; a pointer to another
    // type would be misread here.
    auto* w = static_cast<QWidget*>(window);
    if (!w) return;
    if (w->isMinimized()) w->showNormal();
    w->raise();
    w->activateWindow();
}

}  // namespace mfc
