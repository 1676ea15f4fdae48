// The I2C error window: its lines, its window and text view, and its edit commands.
#include "kolvane/bus/error_window.h"

#include <algorithm>
#include <ctime>
#include <new>

#include "kolvane/framework/services/report_error.h"
#include "platform/kit/app.h"
#include "platform/kit/control.h"
#include "platform/kit/events.h"
#include "platform/kit/menu.h"
#include "platform/kit/window.h"

namespace kolv {

// Collects error lines in the text view of one window, held by this global object.
// createErrorWindow has to run first, as report drops its message while the pointer is null; the
// window itself is made by the first report or by open. Creation comes back through handleEvent,
// which sets window_ at the create event and clears it at destroy, so a null window_ means there
// is no window. Closing only hides the window, which shown records, and a later report can bring
// it back with its lines.
ErrorWindow* gErrorWindow = nullptr;

namespace {

constexpr const char* kFontFamily = "courier";

kit::MenuTree errorMenuBar() {
    using kit::menuflag::enabled;
    // The tags come back as event.tag in handleEvent. Apart from Clear, they go on to editCommand,
    // where a new tag without a branch of its own would act like Delete.
    static const kit::MenuRow kRows[] = {
        {0, 0, "&Errors", 0, enabled},
        {1, kErrorMenuClear, "Clear Errors", 0, enabled},
        {0, 0, "&Edit", 0, enabled},
        {1, kErrorMenuUndo, "&Undo\tCtrl+Z", 0, enabled},
        {1, kErrorMenuCut, "Cu&t\tCtrl+X", 0, enabled},
        {1, kErrorMenuCopy, "&Copy\tCtrl+C", 0, enabled},
        {1, kErrorMenuPaste, "&Paste\tCtrl+V", 0, enabled},
        {1, kErrorMenuDelete, "&Delete", 0, enabled},
    };
    return kit::buildMenu(kRows);
}

// The text view's place: the client area less 8 pixels on the left and 5 on the other sides.
kit::Rect viewRect(int width, int height) {
    // The lower bounds keep a tiny window from turning the rectangle inside out: at a height of 6
    // the bottom is 5, not 1, and the view is merely empty.
    return kit::Rect::make(kit::Top{5}, kit::Left{8}, kit::Bottom{std::max(5, height - 5)},
                           kit::Right{std::max(8, width - 5)});
}

std::string timeText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char buffer[64];
    if (localtime_r(&now, &local) == nullptr || asctime_r(&local, buffer) == nullptr) return "";
    std::string text(buffer);
    // asctime_r ends its text with a newline, which would split the report over two lines.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

}  // namespace

ErrorWindow::~ErrorWindow() {
    if (window_ != nullptr) {
        kit::Window* window = window_;
        // Cleared before destroy, so that any event handled during that call already finds no
        // window here.
        window_ = nullptr;
        window->destroy();
    }
}

kit::Control* ErrorWindow::textView() const { return window_ != nullptr ? window_->control(kErrorTextView) : nullptr; }

std::string ErrorWindow::text() const {
    const kit::Control* view = textView();
    return view != nullptr ? view->text() : std::string();
}

ErrorCode ErrorWindow::open(bool hidden) {
    // An existing window is brought to the front whatever hidden says; the argument counts only
    // when the window is created.
    if (window_ != nullptr) {
        window_->show();
        window_->setFocus();
        window_->raise();
        shown = 1;
        return ERR_NONE;
    }
    kit::App* app = kit::App::current();
    if (app == nullptr) return ERR_OUT_OF_MEMORY;
    kit::WindowDef def;
    def.kind = kit::WindowKind::document;
    def.rect = kErrorWindowRect;
    def.title = "I2C Errors...";
    def.flags = kit::winflag::closeBox | kit::winflag::resizable | (hidden ? kit::winflag::invisible : 0);
    def.menuBar = errorMenuBar();
    // Size 12 is provisional, as the create event replaces it with the size that fontSize picks.
    def.controls = {{kit::ControlType::textView, kErrorTextView, viewRect(def.rect.width(), def.rect.height()), "", 0,
                     kit::Font{kFontFamily, 12, kit::fontstyle::plain}}};
    // The create event records the window in the object.
    app->createWindow(def, nullptr,
                      [this](kit::Window& window, kit::Event& event) { return handleEvent(window, event); });
    if (window_ == nullptr) return ERR_OUT_OF_MEMORY;
    shown = hidden ? 0 : 1;
    return ERR_NONE;
}

std::int16_t ErrorWindow::fontSize(kit::Window* window) {
    if (window == nullptr) return 4;
    // Takes the largest size whose lines are under 16 pixels high. If 14 gives 17, 13 gives 16 and
    // 12 gives 15, the answer is 12. When even 5 is too high, 4 is returned unmeasured.
    for (std::int16_t size = 14; size >= 5; --size) {
        if (window->fontMetrics(kit::Font{kFontFamily, size, kit::fontstyle::plain}).lineHeight() < 16) return size;
    }
    return 4;
}

// With the message NAK and the context read, the line is the time, a colon, "NAK" in quotes, then
// error read. A null message leaves out the quoted part and the word error; the cut at
// kErrorLineLimit counts bytes and includes the time.
std::string ErrorWindow::formatLine(const std::string& time, const char* message, const char* context) {
    std::string line = time + ": ";
    if (message != nullptr) {
        line += '"';
        line += message;
        line += "\" error ";
    }
    if (context != nullptr) line += context;
    if (line.size() > kErrorLineLimit) line.resize(kErrorLineLimit);
    return line;
}

void ErrorWindow::report(const char* message, const char* context, bool show) {
    ErrorWindow* self = gErrorWindow;
    if (self == nullptr) return;
    if (self->window_ == nullptr) {
        // With show false the window is still created, only invisible, so the line is kept for
        // later.
        if (self->open(!show) != ERR_NONE) {
            showErrorBox("Can't create error window!");
            return;
        }
    } else if (show && self->shown == 0) {
        // Shown without taking the focus or being raised, unlike in open.
        self->window_->show();
        self->shown = 1;
    }
    if (self->textView() == nullptr) return;
    try {
        self->append(formatLine(timeText(), message, context));
    } catch (const std::bad_alloc&) {
        // The line is dropped; the window keeps what it had.
    }
}

// Relies on the caller for an existing text view; report checks that before calling.
void ErrorWindow::append(const std::string& line) {
    kit::Control* view = textView();
    std::string text = view->text();
    if (!text.empty()) text += '\n';
    text += line;
    // The view's limit would swallow new lines silently: the oldest lines make room instead.
    while (text.size() > kErrorTextLimit) {
        const std::size_t end = text.find('\n');
        if (end == std::string::npos) {
            // A single line longer than the whole limit keeps its end and loses its beginning.
            text.erase(0, text.size() - kErrorTextLimit);
            break;
        }
        text.erase(0, end + 1);
    }
    view->setText(text);
    const int size = static_cast<int>(text.size());
    // An empty selection at the very end puts the caret behind the newest line.
    view->setSelection(size, size);
}

void ErrorWindow::clear() {
    // The removed lines are not saved in undoText_, so Undo does not bring them back.
    if (kit::Control* view = textView()) view->setText("");
}

void ErrorWindow::layout() {
    if (window_ == nullptr) return;
    const kit::Rect client = window_->clientRect();
    if (kit::Control* view = textView()) view->setRect(viewRect(client.width(), client.height()));
}

void ErrorWindow::editCommand(int tag) {
    kit::Control* view = textView();
    kit::App* app = kit::App::current();
    if (view == nullptr) return;
    std::string text = view->text();
    const auto size = static_cast<int>(text.size());
    // The selection ends may come in either order and are held within the text, so substr and
    // replace below cannot be given a bad position.
    const int start = std::clamp(std::min(view->selectionStart(), view->selectionEnd()), 0, size);
    const int end = std::clamp(std::max(view->selectionStart(), view->selectionEnd()), 0, size);
    const std::string selected = text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
    // An empty selection leaves the clipboard as it was.
    if ((tag == kErrorMenuCopy || tag == kErrorMenuCut) && app != nullptr && !selected.empty())
        app->setClipboard({{kit::kClipboardText, selected}});
    if (tag == kErrorMenuCopy) return;
    if (tag == kErrorMenuUndo) {
        // Swapping keeps the replaced text as the next one to restore, so a second Undo reverses
        // the first. There is one level only.
        std::swap(text, undoText_);
        view->setText(text);
        return;
    }
    std::string inserted;
    if (tag == kErrorMenuPaste && app != nullptr) inserted = app->clipboard(kit::kClipboardText).value_or("");
    // Leaves before undoText_ is set, so a command that changes nothing does not cost the user the
    // saved text.
    if (selected.empty() && inserted.empty()) return;
    undoText_ = text;
    // One replacement covers all the remaining commands: Cut and Delete insert nothing, Paste puts
    // its text in place of the selection. Pasting XYZ over positions 2 to 4 of abcdef gives
    // abXYZef with the caret at 5.
    text.replace(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start), inserted);
    view->setText(text);
    const int caret = start + static_cast<int>(inserted.size());
    view->setSelection(caret, caret);
}

long ErrorWindow::handleEvent(kit::Window& window, kit::Event& event) {
    switch (event.type) {
        case kit::EventType::create: {
            // Has to come first, since layout below works through window_. The font is chosen here
            // because measuring it takes a window.
            window_ = &window;
            const std::int16_t size = fontSize(&window);
            const kit::Font font{kFontFamily, size, kit::fontstyle::plain};
            const int height = window.fontMetrics(font).lineHeight();
            if (height > 0) lineHeight = static_cast<std::uint16_t>(height);
            if (kit::Control* view = window.control(kErrorTextView)) view->setFont(font);
            layout();
            break;
        }
        case kit::EventType::destroy:
            // Another window's destroy event would not clear the pointer.
            if (window_ == &window) window_ = nullptr;
            shown = 0;
            break;
        case kit::EventType::size: layout(); break;
        case kit::EventType::update: {
            // The frame around the text view: a gray line 4 pixels inside the client edges and a
            // black one 5 pixels inside, on white.
            const kit::Rect client = window.clientRect();
            const auto inset = [&client](int by) {
                return kit::Rect::make(kit::Top{by}, kit::Left{by}, kit::Bottom{std::max(by, client.height() - by)},
                                       kit::Right{std::max(by, client.width() - by)});
            };
            window.clear(kit::colors::white);
            window.setBrush(kit::Brush{kit::BrushPattern::solid, kit::colors::white});
            window.setPen(kit::Pen{1, kit::PenPattern::solid, kit::colors::gray});
            window.drawRect(inset(4));
            window.setPen(kit::Pen::standard());
            window.drawRect(inset(5));
            break;
        }
        case kit::EventType::close:
            // Only hidden: the lines stay for the next look.
            window.hide();
            shown = 0;
            // The one event answered with 1 instead of 0; the window still exists and window_
            // stays set.
            return 1;
        case kit::EventType::command:
            if (event.tag == kErrorMenuClear) {
                clear();
            } else {
                editCommand(event.tag);
            }
            break;
        default: break;
    }
    return 0;
}

void createErrorWindow() {
    // If the allocation fails the pointer stays null and reports are dropped. A repeated call
    // keeps the existing object.
    if (gErrorWindow == nullptr) gErrorWindow = new (std::nothrow) ErrorWindow;
}

void deleteErrorWindow() {
    delete gErrorWindow;
    // With null put back, later reports return at once and createErrorWindow can start afresh.
    gErrorWindow = nullptr;
}

}  // namespace kolv
