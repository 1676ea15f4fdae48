// The Qt backend's controls: a Qt widget per kit control, on the window's canvas or on a page of a
// notebook, whose state follows the kit's model and whose user actions become control events.
#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextDocument>
#include <QVariant>
#include <algorithm>

#include "platform/kit/qt/qt_backend.h"
#include "platform/kit/qt/qt_internal.h"

namespace kit::qtimpl {

namespace {

// Passes RETURN, ESC and TAB typed into a one-line edit on to the window, where the program
// decides (TAB moves within what the window edits, not to the next widget).
class EditKeys : public QObject {
public:
    EditKeys(QtBackend& b, Control& c, QWidget* parent) : QObject(parent), b_(b), c_(c), edit_(parent) {}
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::KeyPress) return false;
        auto* k = static_cast<QKeyEvent*>(e);
        int code = 0;
        switch (k->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter: code = key::enter; break;
            case Qt::Key_Escape: code = key::escape; break;
            case Qt::Key_Tab:
                if (k->modifiers() == Qt::NoModifier) code = key::tab;
                break;
            default: break;
        }
        if (code == 0) return false;
        Window& w = c_.window();
        if (!w.isAlive()) return true;
        Event ev;
        ev.type = EventType::character;
        ev.key = code;
        const QtBackend::Reporting reporting(b_, edit_);
        BackendAccess::dispatch(w, ev);
        return true;
    }

private:
    QtBackend& b_;
    Control& c_;
    QWidget* edit_;
};

// A drop-down list's view starts zero-delay timers of its own (layout, fetching rows) when its
// font changes and rows come. Qt keeps the loop's timers in one list that each start and stop of a
// timer walks, so that many lists made in one go (a document read at once) would take the square
// of their number: their work is done now, as the loop would do it next.
void runListTimers(QComboBox* combo) {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    QAbstractItemView* view = combo->view();
    if (dispatcher == nullptr || view == nullptr) return;
    for (const QAbstractEventDispatcher::TimerInfo& timer : dispatcher->registeredTimers(view)) {
        if (timer.interval != 0) continue;
        QTimerEvent event(timer.timerId);
        QCoreApplication::sendEvent(view, &event);
    }
}

// Whether a hidden control of the type can wait for its widget until it is shown: the kit holds
// all of its state. Edits keep a selection and a limit of the widget's own, and notebooks hold
// the pages that their controls live on.
bool madeWhenShown(const Control& c) {
    if (c.notebook() != nullptr) return false;
    switch (c.type()) {
        case ControlType::pushButton:
        case ControlType::checkBox:
        case ControlType::radioButton:
        case ControlType::staticText:
        case ControlType::groupBox:
        case ControlType::hScrollBar:
        case ControlType::vScrollBar:
        case ControlType::listButton:
        case ControlType::listBox: return true;
        case ControlType::edit:
        case ControlType::textView:
        case ControlType::listEdit:
        case ControlType::notebook: return false;
    }
    return false;
}

// The order in which a control was made, kept on its widget for placeInStack.
constexpr const char* kOrderProperty = "kitControlOrder";

}  // namespace

QtControlPeer::QtControlPeer(QtBackend& b, Control& c, QWidget* parent)
    : b_(b), c_(c), parent_(parent), order_(b.nextControlOrder()) {
    // A hidden control gets its widget when it is first shown: a document makes controls for
    // every item, and most of them are never scrolled into view.
    if (c.isVisible() || !madeWhenShown(c)) make(false);
}

void QtControlPeer::make(bool late) {
    if (made_ || !parent_) return;
    made_ = true;
    Control& c = c_;
    QWidget* parent = parent_;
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
                BackendAccess::userSetSelection(c_, start, start + static_cast<int>(e->selectedText().size()));
            });
            keys_ = new EditKeys(b_, c, e);
            e->installEventFilter(keys_);
            w = e;
            break;
        }
        case ControlType::textView: {
            auto* t = new QPlainTextEdit(parent);
            QObject::connect(t, &QPlainTextEdit::textChanged, t, [this, t] {
                if (!syncing_) userText(t->toPlainText());
            });
            QObject::connect(t, &QPlainTextEdit::selectionChanged, t, [this, t] {
                if (syncing_) return;
                const QTextCursor cursor = t->textCursor();
                BackendAccess::userSetSelection(c_, cursor.selectionStart(), cursor.selectionEnd());
            });
            // The first line shown, for windows that draw beside the text (a line margin).
            QObject::connect(t->verticalScrollBar(), &QScrollBar::valueChanged, t, [this](int value) {
                if (syncing_) return;
                ControlEvent ce;
                ce.action = ControlAction::scrolled;
                ce.scroll = ScrollAction::thumbTrack;
                ce.position = value;
                send(ce);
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
            // RETURN in the text leaves the entries as the program made them (and reaches the
            // dialog's default button): Qt would add the text as an entry the kit does not hold.
            combo->setInsertPolicy(QComboBox::NoInsert);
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
        case ControlType::notebook: {
            auto* tabs = new QTabWidget(parent);
            QObject::connect(tabs, &QTabWidget::currentChanged, tabs, [this](int index) {
                if (syncing_ || index < 0 || index == c_.currentPage()) return;
                BackendAccess::userSetPage(c_, index);
                ControlEvent ce;
                ce.action = ControlAction::pageChanged;
                ce.position = index;
                send(ce);
            });
            w = tabs;
            break;
        }
    }
    widget_ = w;
    if (c.type() == ControlType::pushButton && w) static_cast<QPushButton*>(w)->setAutoDefault(false);
    for (ControlProp p :
         {ControlProp::title, ControlProp::rect, ControlProp::enabled, ControlProp::checked, ControlProp::scroll,
          ControlProp::entries, ControlProp::selected, ControlProp::font, ControlProp::colors, ControlProp::pages})
        sync(p);
    if (widget_) {
        if (late) {
            placeInStack();
            // A drop-down list's height follows its entries and font, which come after its place.
            if (qobject_cast<QComboBox*>(w) != nullptr) sync(ControlProp::rect);
        }
        widget_->setVisible(c.isVisible());
        widget_->setProperty(kOrderProperty, QVariant::fromValue(order_));
    }
    if (auto* combo = qobject_cast<QComboBox*>(widget_.data())) runListTimers(combo);
    b_.settleWidgetEvents();
}

// A widget made late goes where it would have stood had it been made with its control: under the
// first widget of a control made after it (a group box stays under the buttons inside it).
void QtControlPeer::placeInStack() {
    QWidget* above = nullptr;
    std::uint64_t aboveOrder = 0;
    for (QObject* sibling : parent_->children()) {
        auto* other = qobject_cast<QWidget*>(sibling);
        if (other == nullptr || other == widget_) continue;
        const QVariant order = other->property(kOrderProperty);
        if (!order.isValid()) continue;
        const auto value = order.value<std::uint64_t>();
        if (value > order_ && (above == nullptr || value < aboveOrder)) {
            above = other;
            aboveOrder = value;
        }
    }
    if (above != nullptr) widget_->stackUnder(above);
}

QtControlPeer::~QtControlPeer() { delete widget_; }

bool QtControlPeer::hasFocus() const { return widget_ && widget_->hasFocus(); }

void QtControlPeer::destroy() {
    made_ = true;  // a destroyed control never gets a widget
    QWidget* w = widget_;
    if (!w) return;
    widget_ = nullptr;
    w->hide();
    if (b_.isReporting(w)) {
        // The control goes from inside one of its own events: its widget goes once that event
        // is over, and tells nobody anything meanwhile.
        w->removeEventFilter(keys_);
        QObject::disconnect(w, nullptr, nullptr, nullptr);
        w->deleteLater();
        return;
    }
    b_.settleWidgetEvents();
    delete w;
}

bool QtControlPeer::usable() const {
    return widget_ && c_.isShown() && c_.isEnabled() && c_.window().app().acceptsInput(c_.window());
}

void QtControlPeer::send(ControlEvent ce) {
    // The peer may go with its control while the program handles the event.
    const QtBackend::Reporting reporting(b_, widget_);
    BackendAccess::report(c_, ce);
}

void QtControlPeer::userText(const QString& t) {
    BackendAccess::userSetText(c_, ss(t));
    ControlEvent ce;
    ce.action = ControlAction::textChanged;
    send(ce);
}

void QtControlPeer::simulateClick() {
    if (!usable()) return;
    if (auto* b = qobject_cast<QAbstractButton*>(widget_.data())) b->click();
}

void QtControlPeer::simulateSelect(int index) {
    if (!usable()) return;
    if (auto* combo = qobject_cast<QComboBox*>(widget_.data())) {
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    } else if (auto* list = qobject_cast<QListWidget*>(widget_.data())) {
        list->setCurrentRow(index);
    } else if (auto* tabs = qobject_cast<QTabWidget*>(widget_.data())) {
        if (index >= 0 && index < tabs->count()) tabs->setCurrentIndex(index);  // as a click on the tab
    }
}

void QtControlPeer::simulateTyping(const std::string& text) {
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

QWidget* QtControlPeer::pageWidget(int key) const {
    auto it = pages_.find(key);
    return it == pages_.end() ? nullptr : it->second.data();
}

// Makes the tabs follow the kit's pages: a page keeps its widget (and the controls on it) while
// pages before it come and go.
void QtControlPeer::syncPages() {
    auto* tabs = qobject_cast<QTabWidget*>(widget_.data());
    if (!tabs) return;
    const auto& pages = c_.pages();
    for (auto it = pages_.begin(); it != pages_.end();) {
        const int key = it->first;
        if (std::any_of(pages.begin(), pages.end(), [key](const Control::Page& p) { return p.key == key; })) {
            ++it;
            continue;
        }
        if (QWidget* gone = it->second) {
            tabs->removeTab(tabs->indexOf(gone));
            delete gone;
        }
        it = pages_.erase(it);
    }
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const int index = static_cast<int>(i);
        QPointer<QWidget>& page = pages_[pages[i].key];
        if (!page) {
            page = new QWidget;
            tabs->insertTab(index, page, qs(pages[i].title));
        } else if (tabs->indexOf(page) != index) {
            tabs->removeTab(tabs->indexOf(page));
            tabs->insertTab(index, page, qs(pages[i].title));
        }
        tabs->setTabText(index, qs(pages[i].title));
    }
    tabs->setCurrentIndex(c_.currentPage());
}

void QtControlPeer::sync(ControlProp what) {
    if (!made_) {
        // Until then the kit holds the state, which the widget takes whole when it is made.
        if (what == ControlProp::focus || (what == ControlProp::visible && c_.isVisible())) make(true);
        if (what != ControlProp::focus) return;
    }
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
        case ControlProp::rect: {
            QRect g = qr(c_.rect());
            // A drop-down list's rectangle includes its opened list; closed, it is one line high.
            if (qobject_cast<QComboBox*>(w) != nullptr && g.height() > w->sizeHint().height())
                g.setHeight(w->sizeHint().height());
            w->setGeometry(g);
            break;
        }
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
                runListTimers(cb);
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
            if (auto* e = qobject_cast<QLineEdit*>(w)) {
                e->setSelection(c_.selectionStart(), c_.selectionEnd() - c_.selectionStart());
            } else if (auto* t = qobject_cast<QPlainTextEdit*>(w)) {
                // The selection is brought into view, as a program that selects the end expects.
                const int length = t->document()->characterCount() - 1;
                QTextCursor cursor = t->textCursor();
                cursor.setPosition(std::clamp(c_.selectionStart(), 0, length));
                cursor.setPosition(std::clamp(c_.selectionEnd(), 0, length), QTextCursor::KeepAnchor);
                t->setTextCursor(cursor);
                t->ensureCursorVisible();
            }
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
        case ControlProp::pages: syncPages(); break;
        case ControlProp::currentPage:
            if (auto* tabs = qobject_cast<QTabWidget*>(w)) tabs->setCurrentIndex(c_.currentPage());
            break;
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

}  // namespace kit::qtimpl

namespace kit {

bool qtControlVisible(const Control& c) {
    auto* peer = dynamic_cast<qtimpl::QtControlPeer*>(c.peer());
    return peer && peer->widget() && peer->widget()->isVisible();
}

bool qtControlHasWidget(const Control& c) {
    auto* peer = dynamic_cast<qtimpl::QtControlPeer*>(c.peer());
    return peer && peer->widget();
}

Rect qtControlArea(const Control& c) {
    auto* peer = dynamic_cast<qtimpl::QtControlPeer*>(c.peer());
    const QWidget* parent = peer && peer->madeWidget() ? peer->madeWidget()->parentWidget() : nullptr;
    if (!parent) return {};
    return Rect::sized(Left{0}, Top{0}, Width{parent->width()}, Height{parent->height()});
}

Rect qtControlWants(const Control& c) {
    auto* peer = dynamic_cast<qtimpl::QtControlPeer*>(c.peer());
    if (!peer || !peer->madeWidget()) return {};
    const QWidget* w = peer->widget();
    QSize hint = w->sizeHint();
    if (const auto* b = qobject_cast<const QPushButton*>(w)) {
        // The text and the button's margins: Qt's hint holds a smallest width of its own.
        const QStyle* style = b->style();
        hint.setWidth(
            b->fontMetrics().horizontalAdvance(b->text()) +
            2 * (style->pixelMetric(QStyle::PM_ButtonMargin) + style->pixelMetric(QStyle::PM_DefaultFrameWidth)));
    }
    return Rect::sized(Left{0}, Top{0}, Width{hint.width()}, Height{hint.height()});
}

Rect qtControlGeometry(const Control& c) {
    auto* peer = dynamic_cast<qtimpl::QtControlPeer*>(c.peer());
    if (!peer || !peer->madeWidget()) return {};
    const QRect g = peer->widget()->geometry();
    return Rect::sized(Left{g.x()}, Top{g.y()}, Width{g.width()}, Height{g.height()});
}

}  // namespace kit
