// Template dialogs over QDialog.
#include "platform/mfc/dialog.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <map>

#include "platform/mfc/gui_internal.h"
#include "platform/mfc/seams.h"
#include "platform/mfc/termination.h"
#include "platform/win/text.h"

namespace mfc {

namespace {
// Builds modal Qt dialogs from control tables and settles what they answer, with or without a
// user. doModal creates the window afresh, lets onInitDialog prepare it, then takes the answer
// from the first source that applies: a test driver, script entries, the default button under a
// seam, or a real event loop. Handlers finish the dialog through endDialog, which records the
// result and clears the open flag; a flag still set after a handler has run means the answer was
// refused. Controls are found by id in a map that stays filled until the next run.
Dialog::Driver gDriver;

// Dialog units become pixels in whole numbers, rounded down: a width of 7 gives 21 / 2 = 10
// pixels, a height of 7 gives 49 / 4 = 12.
int px(int dialogUnits) { return dialogUnits * 3 / 2; }
int py(int dialogUnits) { return dialogUnits * 7 / 4; }

class QtDialog final : public QDialog {
public:
    std::function<void()> onReject;
    // Escape and the window's close button both arrive here in Qt. QDialog's own version is not
    // called, so the window stays up unless the cancel handler ends it.
    void reject() override {
        if (onReject) onReject();
    }
};
}  // namespace

struct Dialog::Impl {
    // Held by reference, so the template has to outlive the dialog.
    const DialogTemplate& tmpl;
    QPointer<QtDialog> window;
    std::map<uint32_t, QWidget*> controls;
    bool open = false;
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

int Dialog::doModal() {
    Impl& d = *impl_;
    if (terminationRequested()) {
        Seams::note("dialog", d.caption + ": not shown, the program is ending: answered Cancel");
        return IDCANCEL;
    }
    // A second run starts from a new window. The map is emptied with it because its pointers refer
    // to children of the window just deleted.
    delete d.window.data();
    d.controls.clear();
    d.window = new QtDialog;
    d.window->setWindowTitle(qs(d.caption));
    d.window->setFixedSize(px(d.tmpl.width), py(d.tmpl.height));
    d.window->onReject = [this] { onCancel(); };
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
                // Qt lets an auto-default button take Enter while it has the focus; switching that
                // off leaves Enter to the template's default button.
                b->setAutoDefault(false);
                if (c.kind == ControlKind::DefaultButton) {
                    b->setDefault(true);
                    defaultButton = c.id;
                }
                const uint32_t id = c.id;
                QObject::connect(b, &QPushButton::clicked, d.window, [this, id] { click(id); });
                w = b;
                break;
            }
        }
        w->setGeometry(px(c.x), py(c.y), px(c.width), py(c.height));
        if (c.kind == ControlKind::GroupBox) w->lower();
        // Controls with id 0 or 0xFFFF are shown but cannot be looked up later. If an id occurs
        // twice, the later control takes its place in the map.
        if (c.id != 0 && c.id != 0xFFFF) d.controls[c.id] = w;
    }
    // Set before onInitDialog, so that an endDialog called there clears it and is noticed on
    // return.
    d.open = true;
    d.result = IDCANCEL;
    onInitDialog();
    if (!d.open) return d.result;  // the dialog ended itself while setting up

    if (gDriver) {
        gDriver(*this);
        if (d.open) endDialog(IDCANCEL);
        return d.result;
    }
    auto fills = Seams::takeDialogFills();
    if (!fills.empty()) {
        for (const auto& [id, text] : fills) {
            if (dynamic_cast<QCheckBox*>(d.controls.count(id) ? d.controls[id] : nullptr))
                setChecked(id, win::trimBlanks(text) == "1");
            else
                setText(id, text);
        }
        onOK();
        if (d.open) {
            cancelRefused();
            Seams::note("dialog", d.caption + ": the script's entries were refused, answered Cancel");
        }
        return d.result;
    }
    if (Seams::active()) {
        // Nobody to ask: the default button answers, as the Enter key would.
        click(defaultButton ? defaultButton : static_cast<uint32_t>(IDOK));
        const bool refused = d.open;
        if (refused) cancelRefused();
        Seams::note("dialog", d.caption + ": not prepared, " + (refused ? "its default button was refused, " : "") +
                                  "answered " + resultName(d.result));
        return d.result;
    }
    d.executing = true;
    d.window->exec();
    d.executing = false;
    d.open = false;
    return d.result;
}

void Dialog::cancelRefused() {
    // As a user would after a refused OK: the dialog's own Cancel runs, so it can undo what the OK
    // took in.
    onCancel();
    // Covers an onCancel override that leaves the dialog open, so that doModal still ends with an
    // answer.
    if (impl_->open) endDialog(IDCANCEL);
}

// The result is stored first because done() makes exec() return. With a driver or a script no
// exec() is running, and only the fields change.
void Dialog::endDialog(int result) {
    Impl& d = *impl_;
    d.result = result;
    d.open = false;
    if (d.executing && d.window) d.window->done(result);
}

void Dialog::click(uint32_t control) {
    if (control == IDOK) onOK();
    else if (control == IDCANCEL)
        onCancel();
    else
        onCommand(control);
}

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
    // The order of the replacements matters: turning single "\r" first would make two breaks of
    // "\r\n". As written, "a\r\nb\n\rc\rd" becomes four lines.
    auto lines = [&] {
        QString t = qs(text);
        t.replace("\r\n", "\n").replace("\n\r", "\n").replace('\r', '\n');
        return t;
    };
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

void Dialog::setChecked(uint32_t control, bool checked) {
    const auto found = impl_->controls.find(control);
    if (auto* box = found == impl_->controls.end() ? nullptr : dynamic_cast<QCheckBox*>(found->second))
        box->setChecked(checked);
}

std::string Dialog::caption() const { return impl_->caption; }

// Kept apart from the window, so a caption set before doModal is used when the window is built.
void Dialog::setCaption(std::string_view caption) {
    impl_->caption = std::string(caption);
    if (impl_->window) impl_->window->setWindowTitle(qs(caption));
}

}  // namespace mfc
