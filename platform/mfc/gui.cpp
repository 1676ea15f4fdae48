// The MFC-shaped classes over Qt 6 Widgets.
#include "platform/mfc/gui.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSocketNotifier>
#include <QStatusBar>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QWheelEvent>
#include <algorithm>
#include <cerrno>
#include <fstream>
#include <map>

#include "platform/kit/qt/qt_application.h"
#include "platform/mfc/seams.h"
#include "platform/win/text.h"

namespace mfc {

namespace {

// Puts MFC-shaped classes on Qt 6 Widgets, from message boxes and dialogs to drawing, a scrolling
// view, the main frame and the application run. WinApp::run sets up Qt and a signal pipe, calls
// initInstance and enters the event loop. Commands from menus, toolbar, accelerators, posts and
// scripts meet in FrameWnd::Impl::command, while the canvas turns Qt events into view calls.
// Before a message box, file dialog or template dialog is shown, the termination flag and the
// Seams state are consulted, so an ending or scripted program gets its answer without a user. Text
// crosses into Qt as UTF-8.
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
std::string str(const QString& text) { return text.toUtf8().toStdString(); }
QColor qcolor(COLORREF c) {
    return QColor(static_cast<int>(GetRValue(c)), static_cast<int>(GetGValue(c)), static_cast<int>(GetBValue(c)));
}

// The "&" of a system text marks the access key, as in Qt; a "\t" separates the accelerator text.
QString menuText(const std::string& text) {
    // "&Open\tCtrl+O" yields "&Open"; a text without a tab is used whole.
    const auto tab = text.find('\t');
    return qs(tab == std::string::npos ? text : text.substr(0, tab));
}

// Runs f on the GUI thread and waits for it.
template <typename F>
void onGuiThread(F&& f) {
    // A blocking queued call to one's own thread would wait for itself, so on the GUI thread, or
    // with no application object, f runs directly. From another thread the call returns only after
    // f has finished, which lets callers capture locals by reference.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        f();
        return;
    }
    QMetaObject::invokeMethod(app, std::forward<F>(f), Qt::BlockingQueuedConnection);
}

// The bits of the style under 0xF0 choose the icon, while boxButtons and boxDefaultButton supply
// the buttons. Qt reports the clicked button as a pointer, so a map leads from there back to the
// button's id.
int showBox(const std::string& text, const std::string& caption, unsigned style) {
    QMessageBox box;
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
    // If Qt reports no button, or one that is not in the map, the box counts as left by Escape.
    const auto found = answers.find(box.clickedButton());
    if (found != answers.end()) return found->second;
    return boxEscapeButton(style);
}

// When set, messageBox calls it in place of showBox and on the same thread.
BoxPresenter gBoxPresenter;

// Set by the signal handler: only a flag of this type may be written there.
volatile sig_atomic_t gTerminating = 0;

// The modal windows and popup menus that are open end as cancelled, so that the loops running
// them return to their callers.
void closeModalWindows() {
    // Without a QApplication there are no widgets to close, and the static calls below need one.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        // The guarded pointer turns null if reject() leads to the dialog's deletion, so the check
        // after it does not touch a dead object.
        QPointer<QDialog> dialog = qobject_cast<QDialog*>(window);
        // Hidden and modeless dialogs stay as they are; no exec() loop is waiting on them.
        if (!dialog || !dialog->isVisible() || !dialog->isModal()) continue;
        dialog->reject();
        // A dialog whose own Cancel keeps it open ends all the same.
        if (dialog && dialog->isVisible()) dialog->QDialog::done(QDialog::Rejected);
    }
}

}  // namespace

bool terminationRequested() { return gTerminating != 0; }

// Sets or clears the flag from ordinary code. Setting it also cancels the modal windows already
// open, and from then on messageBox and both doModal methods return without showing a window.
// Clearing it lets them show again.
void requestTermination(bool on) {
    gTerminating = on ? 1 : 0;
    if (on) closeModalWindows();
}

void setBoxPresenter(BoxPresenter presenter) { gBoxPresenter = std::move(presenter); }

// Answers are tried in a fixed order: the Escape button when the program is ending, then a
// scripted answer, then the default button under a seam, and last a real box. The text is noted
// before any of these, so an unattended run still leaves a record.
int messageBox(std::string_view text, std::string_view caption, unsigned style) {
    std::string cap(caption);
    // An empty caption is replaced by the application's name, or by the Seams program name when
    // there is no WinApp.
    if (cap.empty()) cap = WinApp::current() ? WinApp::current()->appName() : Seams::program();
    Seams::note("box", cap + ": " + std::string(text));
    // Nobody is left to answer: the box ends as its Escape key would end it.
    if (terminationRequested()) return boxEscapeButton(style);
    if (auto answer = Seams::takeBoxAnswer(style)) return *answer;
    if (Seams::active()) return boxDefaultButton(style);
    int result = IDCANCEL;
    // The call on the GUI thread refers to these local strings; they stay alive because
    // onGuiThread does not return before the box is answered.
    const std::string body(text);
    onGuiThread([&] { result = gBoxPresenter ? gBoxPresenter(body, cap, style) : showBox(body, cap, style); });
    return result;
}

// ---- file dialogs ---------------------------------------------------------------------------

std::vector<std::string> qtNameFilters(std::string_view mfcFilter) {
    // "A|*.a|B|*.b||" splits into A, *.a, B, *.b and one empty part; the last bar leaves nothing
    // behind it, which ends the loop. Without a final bar the remainder becomes the last part.
    std::vector<std::string> parts;
    while (!mfcFilter.empty()) {
        const auto bar = mfcFilter.find('|');
        parts.emplace_back(mfcFilter.substr(0, bar));
        if (bar == std::string_view::npos) break;
        mfcFilter.remove_prefix(bar + 1);
    }
    std::vector<std::string> filters;
    // Parts are used in pairs of description and patterns. An odd one at the end, such as the
    // empty part left by "||", has no partner and is skipped.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::string description(win::trimBlanks(parts[i]));
        // An empty description ends the list, and pairs after it are not read.
        if (description.empty()) break;
        std::string patterns(win::trimBlanks(parts[i + 1]));
        // MFC separates patterns by ";" and Qt by blanks, so "*.a;*.b" becomes "*.a *.b".
        for (char& c : patterns) {
            if (c == ';') c = ' ';
        }
        // Qt reads the patterns from the last parentheses: the description's own go.
        if (const auto open = description.rfind('('); open != std::string::npos && description.back() == ')')
            description = std::string(win::trimBlanks(description.substr(0, open)));
        // "Text (*.txt)" with the patterns "*.txt;*.log" ends up as "Text (*.txt *.log)"; a
        // description without parentheses simply gains them.
        filters.push_back(description + " (" + patterns + ")");
    }
    return filters;
}

FileDialog::FileDialog(bool open, std::string defaultExtension, std::string fileName, unsigned flags,
                       std::string filter)
    : open_(open),
      defaultExtension_(std::move(defaultExtension)),
      fileName_(std::move(fileName)),
      flags_(flags),
      filter_(std::move(filter)) {}

int FileDialog::doModal() {
    // A scripted path is used even while the program is ending, and is handed back as given,
    // without a look at the disk.
    if (auto answer = Seams::takeFileAnswer()) {
        path_ = *answer;
        return IDOK;
    }
    const char* caption = open_ ? "Open" : "Save As";
    if (terminationRequested()) {
        Seams::note("dialog", std::string(caption) + ": not shown, the program is ending: answered Cancel");
        return IDCANCEL;
    }
    if (Seams::active()) {
        Seams::note("dialog", std::string(caption) + ": no file given, answered Cancel");
        return IDCANCEL;
    }
    QFileDialog dialog(nullptr, caption);
    dialog.setAcceptMode(open_ ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(open_ ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    QStringList filters;
    for (const auto& f : qtNameFilters(filter_)) filters << qs(f);
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
    if (!defaultExtension_.empty()) dialog.setDefaultSuffix(qs(defaultExtension_));
    // A proposed name with "*" in it is a pattern, which cannot be selected as a file.
    if (!fileName_.empty() && fileName_.find('*') == std::string::npos) dialog.selectFile(qs(fileName_));
    // Confirmation is Qt's default, whereas the MFC flag asks for it, so the absence of the flag
    // is what needs an action here.
    if (!(flags_ & OFN_OVERWRITEPROMPT)) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // A cancelled dialog leaves path_ untouched, so pathName() tells of this call only after IDOK.
    // A termination request closes the open dialog and ends up here as well.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return IDCANCEL;
    path_ = str(dialog.selectedFiles().front());
    return IDOK;
}

// ---- dialogs --------------------------------------------------------------------------------

namespace {
Dialog::Driver gDriver;

// Whole-number scaling by 1.5 across and 1.75 down, with the fraction dropped: 5 units give 15 / 2
// = 7 pixels across and 35 / 4 = 8 down.
int px(int dialogUnits) { return dialogUnits * 3 / 2; }
int py(int dialogUnits) { return dialogUnits * 7 / 4; }

// Sends Qt's reject, which Escape and the window's close button lead to, on to the dialog's
// onCancel. QDialog::reject itself is not called, so a cancel handler can keep the window open;
// closing is done through done() instead.
class QtDialog final : public QDialog {
public:
    std::function<void()> onReject;
    void reject() override {
        if (onReject) onReject();
    }
};
}  // namespace

struct Dialog::Impl {
    // A reference and not a copy: the template has to live at least as long as the dialog.
    const DialogTemplate& tmpl;
    // Becomes null by itself if the window is deleted elsewhere, so the deletes in doModal and the
    // destructor cannot hit it twice.
    QPointer<QtDialog> window;
    // The widgets belong to the window, and these pointers are valid only as long as it is.
    std::map<uint32_t, QWidget*> controls;
    // True from just before onInitDialog until endDialog or the end of exec(). If it is still true
    // after a handler has run, the handler declined to close.
    bool open = false;
    // True only while exec() runs, the one time when endDialog also has a Qt loop to stop.
    bool executing = false;
    int result = IDCANCEL;
    std::string caption;

    explicit Impl(const DialogTemplate& t) : tmpl(t), caption(t.caption ? t.caption : "") {}
    ~Impl() { delete window.data(); }
};

Dialog::Dialog(const DialogTemplate& tmpl) : impl_(std::make_unique<Impl>(tmpl)) {}

Dialog::~Dialog() = default;

void Dialog::setDriver(Driver driver) { gDriver = std::move(driver); }

bool Dialog::isOpen() const { return impl_->open; }

// Builds the window, runs onInitDialog and takes the answer from the first source that applies:
// test driver, script entries, default button under a seam, or the user. The window is kept
// afterwards, so text() and checked() can still read the controls once the call has returned.
int Dialog::doModal() {
    Impl& d = *impl_;
    if (terminationRequested()) {
        Seams::note("dialog", d.caption + ": not shown, the program is ending: answered Cancel");
        return IDCANCEL;
    }
    // A dialog object can be run again. The old window goes first, and the map with it, since its
    // pointers lead to that window's children.
    delete d.window.data();
    d.controls.clear();
    d.window = new QtDialog;
    d.window->setWindowTitle(qs(d.caption));
    d.window->setFixedSize(px(d.tmpl.width), py(d.tmpl.height));
    d.window->onReject = [this] { onCancel(); };
    // Stays 0 when the template has no default button; the unattended path then presses OK.
    uint32_t defaultButton = 0;
    for (const DialogControl& c : d.tmpl.controls) {
        QWidget* w = nullptr;
        const QString text = qs(c.text ? c.text : "");
        switch (c.kind) {
            case ControlKind::Label: w = new QLabel(text, d.window); break;
            case ControlKind::Edit: w = new QLineEdit(text, d.window); break;
            case ControlKind::MultiLineEdit: {
                auto* e = new QPlainTextEdit(text, d.window);
                e->setReadOnly(true);
                w = e;
                break;
            }
            case ControlKind::GroupBox: w = new QGroupBox(text, d.window); break;
            case ControlKind::CheckBox: w = new QCheckBox(text, d.window); break;
            case ControlKind::Button:
            case ControlKind::DefaultButton: {
                auto* b = new QPushButton(text, d.window);
                // An auto-default button would answer Enter whenever it had the focus. With this
                // off, Enter goes to the button marked as default.
                b->setAutoDefault(false);
                if (c.kind == ControlKind::DefaultButton) {
                    b->setDefault(true);
                    defaultButton = c.id;
                }
                const uint32_t id = c.id;
                // The window is the receiver, so the connection ends with it. The click goes
                // through click(), the entry that the unattended path uses too.
                QObject::connect(b, &QPushButton::clicked, d.window, [this, id] { click(id); });
                w = b;
                break;
            }
        }
        w->setGeometry(px(c.x), py(c.y), px(c.width), py(c.height));
        // A group box created after the controls it surrounds would lie above them and take their
        // mouse clicks, so it goes to the bottom of the stack.
        if (c.kind == ControlKind::GroupBox) w->lower();
        // Ids 0 and 0xFFFF mark controls nobody looks up. With a repeated id the last control made
        // is the one found.
        if (c.id != 0 && c.id != 0xFFFF) d.controls[c.id] = w;
    }
    // The controls and both fields are ready before onInitDialog, which may fill in texts or end
    // the dialog at once.
    d.open = true;
    d.result = IDCANCEL;
    onInitDialog();
    if (!d.open) return d.result;  // the dialog ended itself while setting up

    // The driver comes ahead of script and seam. If it returns without ending the dialog, the
    // answer is Cancel.
    if (gDriver) {
        gDriver(*this);
        if (d.open) endDialog(IDCANCEL);
        return d.result;
    }
    auto fills = Seams::takeDialogFills();
    if (!fills.empty()) {
        for (const auto& [id, text] : fills) {
            // For a check box "1" means on and any other text off, with blanks around it ignored:
            // " 1 " ticks the box, "yes" clears it. An id this dialog does not have ends in
            // setText, which finds nothing and returns.
            if (dynamic_cast<QCheckBox*>(d.controls.count(id) ? d.controls[id] : nullptr))
                setChecked(id, win::trimBlanks(text) == "1");
            else
                setText(id, text);
        }
        // The checks in an onOK override still apply to scripted entries and may leave the dialog
        // open.
        onOK();
        if (d.open) {
            endDialog(IDCANCEL);
            Seams::note("dialog", d.caption + ": the script's entries were refused, answered Cancel");
        }
        return d.result;
    }
    if (Seams::active()) {
        // Nobody to ask: the default button answers, as the Enter key would.
        click(defaultButton ? defaultButton : static_cast<uint32_t>(IDOK));
        // Read before endDialog below clears the flag, because the note still has to say that the
        // button was refused.
        const bool refused = d.open;
        if (refused) endDialog(IDCANCEL);
        Seams::note("dialog", d.caption + ": not prepared, " + (refused ? "its default button was refused, " : "") +
                                  "answered " + resultName(d.result));
        return d.result;
    }
    // The answer is d.result and not what exec() returns. If closeModalWindows ends the window by
    // QDialog::done, endDialog is not involved and the IDCANCEL set earlier stands.
    d.executing = true;
    d.window->exec();
    d.executing = false;
    d.open = false;
    return d.result;
}

// The fields are written before done(), since that makes exec() return. Without a running exec()
// the fields alone end the dialog.
void Dialog::endDialog(int result) {
    Impl& d = *impl_;
    d.result = result;
    d.open = false;
    if (d.executing && d.window) d.window->done(result);
}

// OK and Cancel have handlers of their own and other ids go to onCommand. Nothing here closes the
// dialog; that is left to the handler.
void Dialog::click(uint32_t control) {
    if (control == IDOK) onOK();
    else if (control == IDCANCEL)
        onCancel();
    else
        onCommand(control);
}

// Buttons and check boxes give their caption and group boxes their title. An unknown id gives an
// empty string, which looks the same as an empty field.
std::string Dialog::text(uint32_t control) const {
    const auto found = impl_->controls.find(control);
    if (found == impl_->controls.end()) return {};
    QWidget* w = found->second;
    if (auto* e = dynamic_cast<QLineEdit*>(w)) return str(e->text());
    if (auto* e = dynamic_cast<QPlainTextEdit*>(w)) return str(e->toPlainText());
    if (auto* l = dynamic_cast<QLabel*>(w)) return str(l->text());
    if (auto* b = dynamic_cast<QAbstractButton*>(w)) return str(b->text());
    if (auto* g = dynamic_cast<QGroupBox*>(w)) return str(g->title());
    return {};
}

void Dialog::setText(uint32_t control, std::string_view text) {
    const auto found = impl_->controls.find(control);
    if (found == impl_->controls.end()) return;
    QWidget* w = found->second;
    // Pairs are replaced before single "\r", or "\r\n" would end up as two breaks. "a\r\nb\rc"
    // becomes "a\nb\nc".
    auto lines = [&] {
        QString t = qs(text);
        t.replace("\r\n", "\n").replace("\n\r", "\n").replace('\r', '\n');
        return t;
    };
    // Only the multi-line edit and the label get their line breaks unified; the other kinds take
    // the text as it comes.
    if (auto* e = dynamic_cast<QLineEdit*>(w)) e->setText(qs(text));
    else if (auto* p = dynamic_cast<QPlainTextEdit*>(w))
        p->setPlainText(lines());
    else if (auto* l = dynamic_cast<QLabel*>(w))
        l->setText(lines());
    else if (auto* b = dynamic_cast<QAbstractButton*>(w))
        b->setText(qs(text));
    else if (auto* g = dynamic_cast<QGroupBox*>(w))
        g->setTitle(qs(text));
}

bool Dialog::checked(uint32_t control) const {
    const auto found = impl_->controls.find(control);
    auto* box = found == impl_->controls.end() ? nullptr : dynamic_cast<QCheckBox*>(found->second);
    return box && box->isChecked();
}

// Has no effect for an unknown id or for a control that is not a check box.
void Dialog::setChecked(uint32_t control, bool checked) {
    const auto found = impl_->controls.find(control);
    if (auto* box = found == impl_->controls.end() ? nullptr : dynamic_cast<QCheckBox*>(found->second))
        box->setChecked(checked);
}

std::string Dialog::caption() const { return impl_->caption; }

// The caption is stored even without a window, and doModal uses the stored one when it builds the
// next window.
void Dialog::setCaption(std::string_view caption) {
    impl_->caption = std::string(caption);
    if (impl_->window) impl_->window->setWindowTitle(qs(caption));
}

// ---- drawing and the view -------------------------------------------------------------------

namespace {

// Every context draws with a painter; the canvas's paints the widget, the memory context its image.
class PainterDC : public DC {
public:
    // The clip is only remembered here, not set on the painter; setClip(nullptr) goes back to it.
    // The painter is held by reference and has to outlive the context.
    PainterDC(QPainter& painter, const QRect& clip) : painter_(painter), clip_(clip) {}
    void fillSolidRect(const Rect& r, COLORREF color) override {
        painter_.fillRect(QRect(r.left, r.top, r.width(), r.height()), qcolor(color));
    }
    // The rectangle anchors the text by its top left corner, where drawing at a point would place
    // the baseline. The font is the one the painter has at that moment, so one set by the overload
    // with a Font carries over.
    void textOut(int x, int y, std::string_view text, COLORREF color) override {
        painter_.setPen(qcolor(color));
        painter_.drawText(QRect(x, y, 4000, 200), Qt::AlignLeft | Qt::AlignTop, qs(text));
    }
    // QRect's right() and bottom() name the last pixel inside, Rect's the first outside, hence the
    // + 1: a clip at x = 10 that is 100 wide has right() 109 and gives 110.
    Rect clipBox() const override { return {clip_.left(), clip_.top(), clip_.right() + 1, clip_.bottom() + 1}; }
    void fillGradient(const Rect& r, COLORREF top, COLORREF bottom) override {
        QLinearGradient gradient(0, r.top, 0, r.bottom);
        gradient.setColorAt(0, qcolor(top));
        gradient.setColorAt(1, qcolor(bottom));
        painter_.fillRect(QRect(r.left, r.top, r.width(), r.height()), gradient);
    }
    void drawEdge(const Rect& r, bool sunken) override {
        const QColor light(255, 255, 255), shadow(128, 128, 128), dark(64, 64, 64), face(212, 208, 200);
        // Draws one ring a pixel wide. For a rect from 0 to 10, inset 0 runs over pixels 0 to 9
        // and inset 1 over 1 to 8. The bottom and right lines come second and so decide the two
        // corners they share with the first pair.
        auto frame = [&](int inset, const QColor& topLeft, const QColor& bottomRight) {
            const int l = r.left + inset, t = r.top + inset, ri = r.right - 1 - inset, b = r.bottom - 1 - inset;
            painter_.setPen(topLeft);
            painter_.drawLine(l, t, ri, t);
            painter_.drawLine(l, t, l, b);
            painter_.setPen(bottomRight);
            painter_.drawLine(l, b, ri, b);
            painter_.drawLine(ri, t, ri, b);
        };
        // The light seems to come from the upper left: a sunken edge is dark there, a raised one
        // bright.
        if (sunken) {
            frame(0, shadow, light);
            frame(1, dark, face);
        } else {
            frame(0, face, dark);
            frame(1, light, shadow);
        }
    }
    void polyline(const Points& points, COLORREF color, int width, bool dashed) override {
        // A single point makes no line, so nothing is drawn.
        if (points.size() < 2) return;
        QPolygon polygon;
        for (const auto& p : points) polygon << QPoint(p[0], p[1]);
        painter_.setPen(QPen(qcolor(color), std::max(1, width), dashed ? Qt::DashLine : Qt::SolidLine));
        painter_.drawPolyline(polygon);
    }
    void polygon(const Points& points, COLORREF fill, COLORREF outline) override {
        QPolygon polygon;
        for (const auto& p : points) polygon << QPoint(p[0], p[1]);
        painter_.setPen(qcolor(outline));
        painter_.setBrush(qcolor(fill));
        painter_.drawPolygon(polygon);
        // The painter is shared with later calls, and a brush left set would fill shapes meant to
        // be outlines.
        painter_.setBrush(Qt::NoBrush);
    }
    void ellipse(const Rect& r, COLORREF fill, COLORREF outline, int outlineWidth) override {
        painter_.setPen(QPen(qcolor(outline), std::max(1, outlineWidth)));
        painter_.setBrush(qcolor(fill));
        // Qt draws a one-pixel outline one pixel beyond the size given, so 1 is taken off: a width
        // of 10 is passed as 9 and covers ten pixels.
        painter_.drawEllipse(QRect(r.left, r.top, r.width() - 1, r.height() - 1));
        painter_.setBrush(Qt::NoBrush);
    }
    void frameRect(const Rect& r, COLORREF color, int width, bool dashed) override {
        painter_.setPen(QPen(qcolor(color), std::max(1, width), dashed ? Qt::DashLine : Qt::SolidLine));
        painter_.setBrush(Qt::NoBrush);
        painter_.drawRect(QRect(r.left, r.top, r.width() - 1, r.height() - 1));
    }
    void textOut(int x, int y, std::string_view text, COLORREF color, const Font& font) override {
        painter_.setFont(qfont(font));
        painter_.setPen(qcolor(color));
        painter_.drawText(QRect(x, y, 4000, 400), Qt::AlignLeft | Qt::AlignTop, qs(text));
    }
    // Works from font metrics alone, so the painter's current font is neither used nor changed.
    int textWidth(std::string_view text, const Font& font) const override {
        return QFontMetrics(qfont(font)).horizontalAdvance(qs(text));
    }
    // setClipRect replaces the former clip and does not narrow it, so successive rectangles do not
    // add up. Null returns to the area the context was made for.
    void setClip(const Rect* r) override {
        if (r) painter_.setClipRect(QRect(r->left, r->top, r->width(), r->height()));
        else
            painter_.setClipRect(clip_);
    }

protected:
    static QFont qfont(const Font& font) {
        QFont f(qs(font.family));
        // Qt accepts only pixel sizes above zero, so a height of 0 or less becomes 1.
        f.setPixelSize(std::max(1, font.height));
        return f;
    }
    QPainter& painter_;
    QRect clip_;
};

// A type of its own, so that QtMemoryDC::copyTo can recognise the canvas's context and reach its
// painter.
class QtDC final : public PainterDC {
public:
    QtDC(QPainter& painter, const QRect& clip) : PainterDC(painter, clip) {}
    QPainter& painter() { return painter_; }
};

// Draws into an image off screen by forwarding to an inner PainterDC. The order of the members
// matters: the painter needs the image and the inner context needs the painter, so they are made
// in that order and destroyed in reverse.
class QtMemoryDC final : public MemoryDC {
public:
    // An empty area still gets an image of 1 by 1, because a painter cannot work on a null image.
    explicit QtMemoryDC(const Rect& area)
        : area_(area),
          image_(std::max(1, area.width()), std::max(1, area.height()), QImage::Format_RGB32),
          painter_(&image_),
          dc_(painter_, QRect(area.left, area.top, std::max(1, area.width()), std::max(1, area.height()))) {
        // The pixels of a new QImage are undefined until filled.
        image_.fill(Qt::white);
        // Drawing stays in canvas coordinates: the surface's origin is the area's corner.
        painter_.translate(-area.left, -area.top);
    }
    ~QtMemoryDC() override { painter_.end(); }
    void fillSolidRect(const Rect& r, COLORREF c) override { dc_.fillSolidRect(r, c); }
    void textOut(int x, int y, std::string_view text, COLORREF c) override { dc_.textOut(x, y, text, c); }
    Rect clipBox() const override { return area_; }
    void fillGradient(const Rect& r, COLORREF top, COLORREF bottom) override { dc_.fillGradient(r, top, bottom); }
    void drawEdge(const Rect& r, bool sunken) override { dc_.drawEdge(r, sunken); }
    void polyline(const Points& p, COLORREF c, int w, bool dashed) override { dc_.polyline(p, c, w, dashed); }
    void polygon(const Points& p, COLORREF fill, COLORREF outline) override { dc_.polygon(p, fill, outline); }
    void ellipse(const Rect& r, COLORREF fill, COLORREF outline, int w) override { dc_.ellipse(r, fill, outline, w); }
    void frameRect(const Rect& r, COLORREF c, int w, bool dashed) override { dc_.frameRect(r, c, w, dashed); }
    void textOut(int x, int y, std::string_view text, COLORREF c, const Font& f) override {
        dc_.textOut(x, y, text, c, f);
    }
    int textWidth(std::string_view text, const Font& f) const override { return dc_.textWidth(text, f); }
    void setClip(const Rect* r) override { dc_.setClip(r); }
    // Takes canvas coordinates and shifts them into the image. A point outside gives 0, the same
    // value as a black pixel.
    COLORREF pixel(int x, int y) const override {
        const int ix = x - area_.left, iy = y - area_.top;
        if (ix < 0 || iy < 0 || ix >= image_.width() || iy >= image_.height()) return 0;
        const QRgb rgb = image_.pixel(ix, iy);
        return RGB(static_cast<unsigned>(qRed(rgb)), static_cast<unsigned>(qGreen(rgb)),
                   static_cast<unsigned>(qBlue(rgb)));
    }
    // Puts the image back at the canvas position it was drawn for. A memory target has its own
    // shift in its painter, so canvas coordinates suit it too. A target of another kind is left
    // unchanged.
    void copyTo(DC& target) override {
        if (auto* qt = dynamic_cast<QtDC*>(&target)) {
            qt->painter().drawImage(QPoint(area_.left, area_.top), image_);
            return;
        }
        if (auto* memory = dynamic_cast<QtMemoryDC*>(&target)) {
            memory->painter_.drawImage(QPoint(area_.left, area_.top), image_);
            return;
        }
    }
    bool save(const std::string& path) const override { return image_.save(qs(path), "PNG"); }

private:
    Rect area_;
    QImage image_;
    QPainter painter_;
    PainterDC dc_;
};

// Draws just as PainterDC does; isPrinting lets a view choose a different layout for paper.
class PrinterDC final : public PainterDC {
public:
    using PainterDC::PainterDC;
    bool isPrinting() const override { return true; }
};

// Qt's set holds the buttons still down after the event, so on a release the button just let go is
// not among the flags.
unsigned mouseFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    unsigned flags = 0;
    if (buttons & Qt::LeftButton) flags |= MK_LBUTTON;
    if (buttons & Qt::RightButton) flags |= MK_RBUTTON;
    if (modifiers & Qt::ShiftModifier) flags |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier) flags |= MK_CONTROL;
    return flags;
}

Qt::KeyboardModifiers qtModifiers(unsigned flags) {
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    if (flags & MK_SHIFT) modifiers |= Qt::ShiftModifier;
    if (flags & MK_CONTROL) modifiers |= Qt::ControlModifier;
    return modifiers;
}

struct KeyPair {
    unsigned vk;
    int qt;
};
// The keys a view is told of; "+" also arrives as the unshifted "=" of the same key.
constexpr KeyPair kKeys[] = {{VK_PRIOR, Qt::Key_PageUp},  {VK_NEXT, Qt::Key_PageDown},  {VK_END, Qt::Key_End},
                             {VK_HOME, Qt::Key_Home},     {VK_LEFT, Qt::Key_Left},      {VK_UP, Qt::Key_Up},
                             {VK_RIGHT, Qt::Key_Right},   {VK_DOWN, Qt::Key_Down},      {VK_DELETE, Qt::Key_Delete},
                             {VK_OEM_PLUS, Qt::Key_Plus}, {VK_OEM_PLUS, Qt::Key_Equal}, {VK_OEM_MINUS, Qt::Key_Minus}};

// Keys missing from the table give 0, and so do plus and minus on the number pad. keyPressEvent
// then ignores the event, so it can be handled elsewhere.
unsigned virtualKey(const QKeyEvent& event) {
    const bool keypad = event.modifiers() & Qt::KeypadModifier;
    for (const KeyPair& k : kKeys) {
        if (k.qt != event.key()) continue;
        if (keypad && (k.vk == VK_OEM_PLUS || k.vk == VK_OEM_MINUS)) return 0;
        return k.vk;
    }
    return 0;
}

Qt::CursorShape qtCursor(ViewCursor cursor) {
    switch (cursor) {
        case ViewCursor::Hand: return Qt::PointingHandCursor;
        case ViewCursor::Cross: return Qt::CrossCursor;
        case ViewCursor::SizeWE: return Qt::SizeHorCursor;
        case ViewCursor::SizeNS: return Qt::SizeVerCursor;
        case ViewCursor::SizeNWSE: return Qt::SizeFDiagCursor;
        case ViewCursor::Arrow: break;
    }
    return Qt::ArrowCursor;
}

// When set, it chooses the entry in trackPopupMenu, before any seam is looked at.
PopupPresenter gPopupPresenter;

// The widget the view draws on, as large as the whole content and moved about inside the scroll
// area. Drawing uses its own coordinates, while mouse positions are handed to the view relative to
// the visible part.
class Canvas final : public QWidget {
public:
    explicit Canvas(ScrollView& view) : view_(view) {
        // Qt then leaves the background unerased, so onDraw has to cover the whole exposed area or
        // old pixels remain.
        setAttribute(Qt::WA_OpaquePaintEvent);
        // Moves are then reported with no button held as well, not only during a drag.
        setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
    }
    // The mouse's last place (client coordinates) and the flags then.
    int lastX = 0, lastY = 0;
    unsigned lastFlags = 0;

protected:
    // The exposed rectangle limits the painter and is also the clip box, so a view can skip
    // whatever lies outside it.
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.setClipRect(event->rect());
        QtDC dc(painter, event->rect());
        view_.onDraw(dc);
    }
    void mouseMoveEvent(QMouseEvent* event) override { deliver(ViewMouse::Move, *event); }
    void mousePressEvent(QMouseEvent* event) override {
        setFocus(Qt::MouseFocusReason);
        if (event->button() == Qt::LeftButton) deliver(ViewMouse::LeftDown, *event);
        else if (event->button() == Qt::RightButton)
            deliver(ViewMouse::RightDown, *event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) deliver(ViewMouse::LeftUp, *event);
        else if (event->button() == Qt::RightButton)
            deliver(ViewMouse::RightUp, *event);
    }
    // There is no double-click kind for the right button. Its second press goes out as a plain
    // RightDown, or a quick second click would be lost.
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) deliver(ViewMouse::LeftDoubleClick, *event);
        else if (event->button() == Qt::RightButton)
            deliver(ViewMouse::RightDown, *event);
    }
    void wheelEvent(QWheelEvent* event) override {
        const QPoint p = client(event->position());
        // A turn the view declines is ignored, and Qt then offers it to the parent, where the
        // scroll area scrolls.
        if (!view_.onMouseWheel(event->angleDelta().y(), mouseFlags(event->buttons(), event->modifiers()), p.x(),
                                p.y()))
            event->ignore();
    }
    void keyPressEvent(QKeyEvent* event) override {
        // A key event carries no mouse buttons, so the flags can hold only Shift and Control.
        unsigned flags = 0;
        if (event->modifiers() & Qt::ShiftModifier) flags |= MK_SHIFT;
        if (event->modifiers() & Qt::ControlModifier) flags |= MK_CONTROL;
        const unsigned key = virtualKey(*event);
        if (!key || !view_.onKeyDown(key, flags)) event->ignore();
    }

private:
    // Event positions count from the corner of the whole canvas. At canvas x 500, scrolled by 300,
    // the view is told 200.
    QPoint client(const QPointF& canvasPoint) const {
        return canvasPoint.toPoint() - QPoint(view_.scrollX(), view_.scrollY());
    }
    // The common route for moves and buttons. Position and flags are stored before the view is
    // called, so a postMouseMove from inside the handler repeats the current event and not the one
    // before.
    void deliver(ViewMouse kind, const QMouseEvent& event) {
        const QPoint p = client(event.position());
        const unsigned flags = mouseFlags(event.buttons(), event.modifiers());
        lastX = p.x();
        lastY = p.y();
        lastFlags = flags;
        view_.onMouse(kind, flags, p.x(), p.y());
    }

    ScrollView& view_;
};

}  // namespace

std::unique_ptr<MemoryDC> MemoryDC::create(const Rect& area) {
    // Asks for the Qt application first, because QFont needs one to exist.
    kit::qtApplication();
    return std::make_unique<QtMemoryDC>(area);
}

bool printPages(const std::string& title, const std::function<void(DC&)>& draw) {
    // No print dialog under a seam: the title is noted and the caller sees the same result as
    // after a cancel.
    if (Seams::active()) {
        Seams::note("print", title);
        return false;
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(qs(title));
    QPrintDialog dialog(&printer);
    if (dialog.exec() != QDialog::Accepted) return false;
    QPainter painter;
    // If printing cannot start, draw is not called at all.
    if (!painter.begin(&printer)) return false;
    // The page in the printer's own pixels; it serves as the clip box, so drawing code can scale
    // itself to it.
    const QRect page = painter.viewport();
    PrinterDC dc(painter, page);
    draw(dc);
    painter.end();
    return true;
}

struct ScrollView::Impl {
    // Guarded because the frame's window owns the area while it is the central widget and would
    // delete it along with itself.
    QPointer<QScrollArea> area;
    // A child of the area once setWidget has run, so it is not deleted separately.
    Canvas* canvas = nullptr;
    int lineX = 1, lineY = 1;
    std::map<uint32_t, QTimer*> timers;  // children of the canvas
    bool captured = false;
    ViewCursor cursor = ViewCursor::Arrow;
    bool leftHeld = false, rightHeld = false;  // by the test seam
};

ScrollView::ScrollView() : impl_(std::make_unique<Impl>()) {
    impl_->area = new QScrollArea;
    impl_->canvas = new Canvas(*this);
    impl_->area->setWidget(impl_->canvas);
    // The canvas keeps the size given to setScrollSizes and is not stretched to the viewport.
    impl_->area->setWidgetResizable(false);
}

// Takes the canvas and its timers along. If a window has already deleted the area, the pointer is
// null and nothing happens.
ScrollView::~ScrollView() { delete impl_->area.data(); }

void ScrollView::setScrollSizes(int width, int height, int pageX, int pageY, int lineX, int lineY) {
    const QSize old = impl_->canvas->size();
    impl_->canvas->resize(width, height);
    // A hidden canvas gets its resize only when shown; the scroll range follows it at once.
    if (!impl_->canvas->isVisible()) {
        // Stands in for the event Qt holds back: the scroll area watches its widget for resizes
        // and computes the scroll range from them. Without it, a scrollTo before the first show
        // would be cut to the old range.
        QResizeEvent resized(impl_->canvas->size(), old);
        QCoreApplication::sendEvent(impl_->canvas, &resized);
    }
    // The steps come after the resize because the scroll area sets page steps of its own when it
    // recomputes the range.
    impl_->area->horizontalScrollBar()->setPageStep(pageX);
    impl_->area->verticalScrollBar()->setPageStep(pageY);
    impl_->area->horizontalScrollBar()->setSingleStep(lineX);
    impl_->area->verticalScrollBar()->setSingleStep(lineY);
}

void ScrollView::invalidate() { impl_->canvas->update(); }

void ScrollView::invalidateRect(const Rect& r) { impl_->canvas->update(QRect(r.left, r.top, r.width(), r.height())); }

// repaint() draws before it returns, while the update() behind invalidate() only asks for a paint
// event later.
void ScrollView::updateWindow() { impl_->canvas->repaint(); }

int ScrollView::scrollX() const { return impl_->area->horizontalScrollBar()->value(); }
int ScrollView::scrollY() const { return impl_->area->verticalScrollBar()->value(); }

void setPopupPresenter(PopupPresenter presenter) { gPopupPresenter = std::move(presenter); }

void ScrollView::setTimer(uint32_t id, int milliseconds) {
    // A reference into the map, so that assigning below stores the new timer. An id seen before
    // keeps its timer and connection; starting it again just replaces the interval, without a
    // second onTimer per tick.
    QTimer*& timer = impl_->timers[id];
    if (!timer) {
        timer = new QTimer(impl_->canvas);
        QObject::connect(timer, &QTimer::timeout, impl_->canvas, [this, id] { onTimer(id); });
    }
    // An interval of 0 or less is raised to one millisecond.
    timer->start(std::max(1, milliseconds));
}

void ScrollView::killTimer(uint32_t id) {
    const auto it = impl_->timers.find(id);
    // Stopped but kept in the map, ready for the next setTimer with this id.
    if (it != impl_->timers.end()) it->second->stop();
}

bool ScrollView::timerActive(uint32_t id) const {
    const auto it = impl_->timers.find(id);
    return it != impl_->timers.end() && it->second->isActive();
}

void ScrollView::fireTimer(uint32_t id) {
    // Calls the handler at once for a timer that is running and does nothing for a stopped one.
    // The timer's own schedule is not changed.
    if (timerActive(id)) onTimer(id);
}

// The widget holds the mouse by itself between a press and its release; the flag tells the
// view's code whether it asked for it.
void ScrollView::setCapture() { impl_->captured = true; }

void ScrollView::releaseCapture() {
    impl_->captured = false;
    // Only a grab held by this canvas is given up; another widget's is left alone.
    if (QWidget::mouseGrabber() == impl_->canvas) impl_->canvas->releaseMouse();
}

bool ScrollView::hasCapture() const { return impl_->captured; }

void ScrollView::setCursor(ViewCursor cursor) {
    impl_->cursor = cursor;
    impl_->canvas->setCursor(qtCursor(cursor));
}

ViewCursor ScrollView::cursor() const { return impl_->cursor; }

// The scroll bars hold the values within their range, so a negative position ends up at 0.
void ScrollView::scrollTo(int x, int y) {
    impl_->area->horizontalScrollBar()->setValue(x);
    impl_->area->verticalScrollBar()->setValue(y);
}

// The visible part in the client coordinates that mouse events use, so its corner is (0, 0)
// however far the view is scrolled.
Rect ScrollView::clientRect() const {
    const QSize size = impl_->area->viewport()->size();
    return {0, 0, size.width(), size.height()};
}

// Delivered from the event loop and not from within this call. Position and flags are read when it
// fires, so a real move in between is respected. With the canvas as context, the call is dropped
// if the canvas is gone by then.
void ScrollView::postMouseMove() {
    Canvas* canvas = impl_->canvas;
    QTimer::singleShot(0, canvas,
                       [this, canvas] { onMouse(ViewMouse::Move, canvas->lastFlags, canvas->lastX, canvas->lastY); });
}

// Returns the id of the chosen entry, or 0 when none was chosen. A presenter answers first, a seam
// answers 0, and only then is a real menu opened, which blocks until it closes.
uint32_t ScrollView::trackPopupMenu(const Menu& menu, int x, int y) {
    if (gPopupPresenter) return gPopupPresenter(menu);
    if (Seams::active()) {
        Seams::note("popup menu", std::to_string(menu.count()) + " items, none chosen");
        return 0;
    }
    QMenu qmenu(impl_->canvas);
    std::map<QAction*, uint32_t> ids;
    for (const MenuItem& item : menu.items()) {
        if (item.separator) {
            qmenu.addSeparator();
            continue;
        }
        // Nested popups are left out; only plain entries and separators are shown.
        if (item.popup) continue;
        QAction* action = qmenu.addAction(menuText(item.text));
        action->setEnabled(item.enabled);
        action->setCheckable(item.checked);
        action->setChecked(item.checked);
        ids[action] = item.id;
    }
    // x and y are client coordinates. Adding the scroll offset gives the canvas position that
    // mapToGlobal expects.
    const QPoint at = impl_->canvas->mapToGlobal(QPoint(x + scrollX(), y + scrollY()));
    QAction* chosen = qmenu.exec(at);
    // exec() returns null for a dismissed menu; null is not in the map, so the result is 0.
    const auto it = ids.find(chosen);
    return it == ids.end() ? 0 : it->second;
}

// Builds a genuine Qt mouse event and sends it to the canvas, so the same handlers run as for a
// user. Client x 40 with a scroll of 300 is sent as 340, and the canvas turns it back into 40.
void ScrollView::sendMouse(ViewMouse event, unsigned flags, int x, int y) {
    Impl& d = *impl_;
    const QPointF local(x + scrollX(), y + scrollY());
    const QPointF global = d.canvas->mapToGlobal(local);
    QEvent::Type type = QEvent::MouseMove;
    Qt::MouseButton button = Qt::NoButton;
    switch (event) {
        case ViewMouse::Move: break;
        case ViewMouse::LeftDown:
            type = QEvent::MouseButtonPress;
            button = Qt::LeftButton;
            d.leftHeld = true;
            break;
        case ViewMouse::LeftUp:
            type = QEvent::MouseButtonRelease;
            button = Qt::LeftButton;
            d.leftHeld = false;
            break;
        case ViewMouse::LeftDoubleClick:
            type = QEvent::MouseButtonDblClick;
            button = Qt::LeftButton;
            // A double click takes the place of the second press, so the button counts as held
            // until LeftUp.
            d.leftHeld = true;
            break;
        case ViewMouse::RightDown:
            type = QEvent::MouseButtonPress;
            button = Qt::RightButton;
            d.rightHeld = true;
            break;
        case ViewMouse::RightUp:
            type = QEvent::MouseButtonRelease;
            button = Qt::RightButton;
            d.rightHeld = false;
            break;
    }
    Qt::MouseButtons buttons = Qt::NoButton;
    // The held state lasts from call to call, so a Move between LeftDown and LeftUp carries the
    // left button even when flags does not name it.
    if (d.leftHeld || (flags & MK_LBUTTON)) buttons |= Qt::LeftButton;
    if (d.rightHeld || (flags & MK_RBUTTON)) buttons |= Qt::RightButton;
    QMouseEvent e(type, local, global, button, buttons, qtModifiers(flags));
    // sendEvent runs the handlers before it returns, so the caller can check the effect straight
    // away.
    QCoreApplication::sendEvent(d.canvas, &e);
}

void ScrollView::sendWheel(int delta, unsigned flags, int x, int y) {
    const QPointF local(x + scrollX(), y + scrollY());
    // The delta goes in as the vertical angle, which is the value wheelEvent reads back.
    QWheelEvent e(local, impl_->canvas->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton,
                  qtModifiers(flags), Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(impl_->canvas, &e);
}

void ScrollView::sendKey(unsigned key, unsigned flags) {
    int qtKey = 0;
    // The first entry wins, so VK_OEM_PLUS is sent as Key_Plus and not as Key_Equal. A key missing
    // from the table is sent as 0, which virtualKey does not know, and the view is not called.
    for (const KeyPair& k : kKeys)
        if (k.vk == key) {
            qtKey = k.qt;
            break;
        }
    QKeyEvent e(QEvent::KeyPress, qtKey, qtModifiers(flags));
    QCoreApplication::sendEvent(impl_->canvas, &e);
}

// ---- the main frame -------------------------------------------------------------------------

namespace {

// Reports the closing of the window through a callback, which create() uses to quit the event
// loop. Accepting the event hides the window; the object stays until FrameWnd::Impl deletes it.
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
    // Ids are compared as plain numbers. For the rest a null icon is returned, and create() then
    // makes a text button from the tip.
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
    // Refers back to the owning frame, for its callbacks and its menu model.
    FrameWnd& frame;
    QPointer<MainWindow> window;
    // Labels owned by the status bar; index 0 is the message pane, and paneWidths runs in step
    // with it.
    std::vector<QLabel*> panes;
    std::vector<int> paneWidths;  // as made; 0 for the message pane
    bool initialUpdateDone = false;

    explicit Impl(FrameWnd& f) : frame(f) {}
    ~Impl() { delete window.data(); }

    // The single entry for commands, whether from a menu, a button, a key, a post or a script. The
    // frame's handler is asked first; exit and the status bar toggle are handled here only when it
    // returns false.
    void command(uint32_t id) {
        if (frame.onCommand && frame.onCommand(id)) return;
        if (id == ID_APP_EXIT) frame.close();
        else if (id == ID_VIEW_STATUS_BAR && window) {
            // The new state comes from the bar itself, and the model's tick is then set to match.
            // The menu shows it when it is next filled.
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
                // A plain pointer into the model, kept by the connection below. It has to remain
                // valid while this Qt menu exists, so replacing popups in the model calls for
                // drawMenuBar.
                Menu* subModel = item.popup.get();
                QObject::connect(sub, &QMenu::aboutToShow, sub, [this, sub, subModel] { show(sub, *subModel); });
                // Filled once in advance, without onUpdateMenu; opening the submenu fills it anew
                // through show().
                fill(sub, *subModel);
            } else {
                QAction* action = qmenu->addAction(menuText(item.text));
                const auto tab = item.text.find('\t');
                if (tab != std::string::npos) action->setShortcut(QKeySequence(qs(item.text.substr(tab + 1))));
                // The part after the tab is set as a shortcut so that Qt displays it. Restricted
                // to the menu widget, it does not clash with the window-wide QShortcut that
                // create() makes for the same key.
                action->setShortcutContext(Qt::WidgetShortcut);
                action->setEnabled(item.enabled);
                // Entries are checkable only while checked, so an unchecked one shows no empty
                // box. Any toggle by Qt is overwritten when the menu is filled again.
                action->setCheckable(item.checked);
                action->setChecked(item.checked);
                const uint32_t id = item.id;
                QObject::connect(action, &QAction::triggered, qmenu, [this, id] { command(id); });
            }
        }
    }

    void show(QMenu* qmenu, Menu& model) {
        // The update comes before the filling, so changes made by the handler to texts, ticks or
        // enabling appear in the menu now opening.
        if (frame.onUpdateMenu) frame.onUpdateMenu(model);
        fill(qmenu, model);
    }
};

FrameWnd::FrameWnd() : impl_(std::make_unique<Impl>(*this)) {}

// The view is destroyed while the window still exists, so its widget can be taken out in an
// orderly way before Impl deletes the window.
FrameWnd::~FrameWnd() { destroyView(); }

void FrameWnd::create(std::string_view title, std::vector<ToolbarButton> toolbar, std::vector<Accelerator> accelerators,
                      std::vector<int> paneWidths) {
    Impl& d = *impl_;
    d.window = new MainWindow;
    d.window->setWindowTitle(qs(title));
    d.window->resize(900, 600);
    // Closing the main window thus ends WinApp::run's event loop.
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
        // Without an icon the tip itself becomes the button's label.
        QAction* action = icon.isNull() ? bar->addAction(qs(b.tip)) : bar->addAction(icon, qs(b.tip));
        action->setToolTip(qs(b.tip));
        const uint32_t id = b.id;
        QObject::connect(action, &QAction::triggered, d.window, [this, id] { impl_->command(id); });
    }
    d.window->setDockNestingEnabled(true);

    for (const Accelerator& a : accelerators) {
        // Built as text for QKeySequence: ACC_CTRL and ACC_SHIFT with the key "O" give
        // "Ctrl+Shift+O".
        QString key;
        if (a.modifiers & ACC_CTRL) key += "Ctrl+";
        if (a.modifiers & ACC_SHIFT) key += "Shift+";
        if (a.modifiers & ACC_ALT) key += "Alt+";
        key += a.key;
        auto* shortcut = new QShortcut(QKeySequence(key), d.window);
        const uint32_t id = a.id;
        QObject::connect(shortcut, &QShortcut::activated, d.window, [this, id] { impl_->command(id); });
    }

    // The tick goes into the model before drawMenuBar reads it, to match the status bar created
    // just after.
    menu_.checkCommand(ID_VIEW_STATUS_BAR, true);
    drawMenuBar();
    QStatusBar* status = d.window->statusBar();
    auto* message = new QLabel(status);
    status->addWidget(message, 1);
    d.panes.push_back(message);
    // 0 tells setPaneText not to fix the width of the message pane, which takes up the free space.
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
    // The old view goes first, so its widget has left the window before the new one takes the
    // place.
    destroyView();
    view_ = std::move(view);
    if (impl_->window && view_) impl_->window->setCentralWidget(view_->impl().area);
}

void FrameWnd::destroyView() {
    // A QMainWindow deletes its central widget. Taking the area out returns it to the view, whose
    // destructor then deletes it.
    if (impl_->window && view_) impl_->window->takeCentralWidget();
    view_.reset();
}

void FrameWnd::drawMenuBar() {
    Impl& d = *impl_;
    // The model can be filled before create(); the first drawing happens there.
    if (!d.window) return;
    QMenuBar* bar = d.window->menuBar();
    bar->clear();
    for (MenuItem& item : menu_.items()) {
        if (item.popup) {
            QMenu* sub = bar->addMenu(menuText(item.text));
            Menu* model = item.popup.get();
            // The same arrangement as for submenus: opening the menu runs onUpdateMenu and fills
            // it from the model again.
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
    // The width never falls below the one the pane was made with, yet it shrinks back after a long
    // text: made 80, it goes to 95 for a text needing 95 and returns to 80 for one needing 40.
    if (d.paneWidths[pane] > 0) label->setFixedWidth(std::max(d.paneWidths[pane], paneTextWidth(pane)));
}

int FrameWnd::paneWidth(size_t pane) const { return pane < impl_->panes.size() ? impl_->panes[pane]->width() : 0; }

// A text 50 pixels wide in a frame of 1 with no margin needs 50 + 2 + 0 + 6 = 58. An unknown pane
// gives 0.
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
    // Done once, after the window is up. If there is no view yet the flag stays clear and a later
    // show makes the call.
    if (!d.initialUpdateDone && view_) {
        d.initialUpdateDone = true;
        view_->onInitialUpdate();
    }
}

bool FrameWnd::isVisible() const { return impl_->window && impl_->window->isVisible(); }

void FrameWnd::close() {
    // Goes through closeEvent like a click on the close button, so it quits the event loop as
    // well.
    if (impl_->window) impl_->window->close();
}

// ---- top-level windows by title -------------------------------------------------------------

void* findTopLevelWindow(std::string_view title) {
    const QString wanted = qs(title);
    // The title has to match exactly, and hidden windows do not count. With several matches the
    // first in Qt's list is returned.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->windowTitle() == wanted) return w;
    }
    return nullptr;
}

void bringToFront(void* window) {
    // The handle has to come from findTopLevelWindow: the cast back is right only for a pointer
    // that was stored as a QWidget.
    auto* w = static_cast<QWidget*>(window);
    if (!w) return;
    // Raising a minimised window would not restore it, so that is done first.
    if (w->isMinimized()) w->showNormal();
    w->raise();
    w->activateWindow();
}

// ---- the application ------------------------------------------------------------------------

namespace {
// The application constructed last; messageBox takes its default caption from it.
WinApp* gCurrentApp = nullptr;
// The handler writes to the second end and the notifier in run() watches the first. -1 marks an
// end that is not open.
int gSignalPipe[2] = {-1, -1};

// Runs in signal context, where few calls are permitted. It therefore sets the flag and wakes the
// event loop with one byte; the closing of windows happens later in run()'s notifier.
void onSignal(int) {
    // write() may change errno, which the interrupted code could be about to read, so it is put
    // back at the end.
    const int saved = errno;
    gTerminating = 1;
    const char byte = 1;
    // The pipe does not block. If it is full the byte is dropped, which does no harm because
    // unread bytes already wake the loop and the flag is set.
    [[maybe_unused]] const auto written = ::write(gSignalPipe[1], &byte, 1);
    errno = saved;
}
}  // namespace

struct WinApp::Impl {
    std::unique_ptr<QSocketNotifier> signalNotifier;
    // The handlers that were in place before run(), put back when it ends.
    struct sigaction oldTerm {};
    struct sigaction oldInt {};
    std::vector<std::string> script;
    size_t scriptLine = 0;
    bool scriptStarted = false;
    bool scriptDone = false;
    std::string waitNote;  // a "wait" line, noted when its time is up
    // Runs one stretch of the script. It is kept here because each turn schedules the next call of
    // the same function.
    std::function<void()> step;
};

WinApp::WinApp(std::string name, std::string seamPrefix)
    : name_(std::move(name)), seamPrefix_(std::move(seamPrefix)), impl_(std::make_unique<Impl>()) {
    gCurrentApp = this;
}

WinApp::~WinApp() {
    // The window goes while current() still returns this object, so code run by its destruction
    // can use the application.
    mainWnd_.reset();
    // Leaves the pointer alone if another application object has been made since.
    if (gCurrentApp == this) gCurrentApp = nullptr;
}

WinApp* WinApp::current() { return gCurrentApp; }

std::vector<std::string> WinApp::arguments() const {
    std::vector<std::string> out;
    for (const QString& arg : QCoreApplication::arguments()) out.push_back(str(arg));
    return out;
}

void WinApp::setRegistryKey(std::string key) { registryKey_ = std::move(key); }

// With the key "K" and the name "A" the result is "Software\K\A".
std::string WinApp::appRegistryKey() const { return "Software\\" + registryKey_ + "\\" + name_; }

void WinApp::setMainWnd(std::unique_ptr<FrameWnd> frame) { mainWnd_ = std::move(frame); }

// The command runs from the event loop, after the current handler has returned. The main window is
// looked up at that time, so one destroyed meanwhile is skipped.
void WinApp::postCommand(uint32_t id) {
    QTimer::singleShot(0, QCoreApplication::instance(), [this, id] {
        if (mainWnd_) mainWnd_->impl().command(id);
    });
}

// Order matters here: Qt and Seams are ready before initInstance, and the signal route is in place
// too, so a signal during the start-up is already noticed. If initInstance returns false the exit
// code is 1 and exitInstance is not called.
int WinApp::run(int argc, char** argv) {
    kit::qtApplication(argc, argv);
    Seams::configure(name_, seamPrefix_);

    // Non-blocking for both ends: the handler must not hang in write(), and the reading loop below
    // relies on read() failing once the pipe is empty. If no pipe can be made, the signals keep
    // their former handling.
    if (pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        impl_->signalNotifier = std::make_unique<QSocketNotifier>(gSignalPipe[0], QSocketNotifier::Read);
        QObject::connect(impl_->signalNotifier.get(), &QSocketNotifier::activated, [this] {
            char buffer[16];
            // Empties the pipe, so several signals in quick succession are dealt with in one go
            // and the notifier does not fire again for the same bytes.
            while (::read(gSignalPipe[0], buffer, sizeof buffer) > 0) {}
            // A box or dialog open now (also one of the start-up) must not hold the end.
            closeModalWindows();
            onTerminateSignal();
        });
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        // System calls interrupted by the signal are resumed and need no retry in the rest of the
        // program.
        action.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &action, &impl_->oldTerm);
        sigaction(SIGINT, &action, &impl_->oldInt);
    }

    int code = 1;
    if (initInstance()) {
        // A signal that came during the start-up, or a main window closed then, ends the program
        // here: a quit asked for before the loop runs would be lost.
        if (mainWnd_ && mainWnd_->isVisible() && !terminationRequested()) QApplication::exec();
        // Also called when the loop was skipped, as long as initInstance succeeded.
        code = exitInstance();
    }
    // After exitInstance, which can therefore still use the window.
    mainWnd_.reset();

    if (impl_->signalNotifier) {
        // The old handlers return before the pipe is closed; otherwise a late signal would write
        // to a closed descriptor, or to one reused for something else.
        sigaction(SIGTERM, &impl_->oldTerm, nullptr);
        sigaction(SIGINT, &impl_->oldInt, nullptr);
        impl_->signalNotifier.reset();
        ::close(gSignalPipe[0]);
        ::close(gSignalPipe[1]);
        gSignalPipe[0] = gSignalPipe[1] = -1;
    }
    return code;
}

bool WinApp::commandScriptDone() const { return impl_->scriptDone; }

// Reads the whole script into memory and schedules its first step. Does nothing without a script,
// and a second call is ignored.
void WinApp::startCommandScript() {
    Impl& d = *impl_;
    const auto& path = Seams::commandScript();
    if (!path || d.scriptStarted) return;
    d.scriptStarted = true;
    std::ifstream in(*path);
    if (!in) {
        Seams::note("script", "cannot read <" + *path + ">");
        // An unreadable script counts as done, so code waiting on commandScriptDone does not wait
        // for ever.
        d.scriptDone = true;
        return;
    }
    for (std::string line; std::getline(in, line);) d.script.push_back(line);

    // One line per turn of the event loop, so that what a command posts runs before the next.
    d.step = [this] {
        Impl& s = *impl_;
        // Schedules the next step through the event loop. With 0 milliseconds it still runs only
        // after this step has returned.
        auto next = [this](int ms) { QTimer::singleShot(ms, QCoreApplication::instance(), [this] { impl_->step(); }); };
        // A wait line is noted when its time is over, at the start of the step that follows it.
        if (!s.waitNote.empty()) Seams::note("script", std::exchange(s.waitNote, {}));
        // Lines that need no turn of the loop are worked off here with "continue"; a wait or a
        // command schedules the next step and returns.
        while (s.scriptLine < s.script.size()) {
            const std::string line = s.script[s.scriptLine++];
            const ScriptLine parsed = parseScriptLine(line);
            switch (parsed.kind) {
                case ScriptLine::Kind::Empty:
                case ScriptLine::Kind::Comment: continue;
                case ScriptLine::Kind::Invalid: Seams::note("script", "not understood: " + line); continue;
                case ScriptLine::Kind::Dialog:
                    // Only stores the entry. It is used by the dialog that a later command opens,
                    // so dialog lines come before that command in the script.
                    Seams::addDialogFill(parsed.id, parsed.text);
                    Seams::note("script", line);
                    continue;
                case ScriptLine::Kind::Wait:
                    // Called before the pause begins, not after it.
                    onScriptWait();
                    s.waitNote = line;
                    next(static_cast<int>(parsed.waitMs));
                    return;
                case ScriptLine::Kind::Command:
                    // The path is offered to a file dialog opened by this command; a command
                    // without text offers none.
                    Seams::setFileAnswer(parsed.text.empty() ? std::nullopt : std::optional<std::string>(parsed.text));
                    if (mainWnd_) mainWnd_->impl().command(parsed.id);
                    // Withdrawn afterwards, so a path the command did not use cannot answer the
                    // file dialog of a later one.
                    Seams::setFileAnswer(std::nullopt);
                    // Noted after the command has run, so the notes the command itself caused come
                    // before this line.
                    Seams::note("script", line);
                    next(0);
                    return;
            }
        }
        // Reached on the step after the last command or wait, when posted work has had its turn
        // and a final wait is over.
        s.scriptDone = true;
    };
    QTimer::singleShot(0, QCoreApplication::instance(), [this] { impl_->step(); });
}

void pumpEvents() {
    // Several rounds, because handling one event may post another. The fixed count keeps the call
    // finite even when a handler posts anew each time.
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

}  // namespace mfc
