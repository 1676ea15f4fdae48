// The progress window: its table, events, texts and bar.
#include "kolvane/bus/progress_dialog.h"

#include <algorithm>
#include <string>

#include "kolv/command_ids.h"
#include "platform/kit/app.h"
#include "platform/kit/control_rows.h"

namespace kolv {

namespace {

constexpr kit::Color kFrameFill = kit::makeColor(0x80, 0x80, 0xFF);

// The lines' font, named so that a text can be measured as it is drawn.
constexpr kit::FontRow kLineFontRow{"helvetica"};
const kit::Font kLineFont = kit::fontOf(kLineFontRow);
// Between the kept start and end of a text too wide for its line.
constexpr const char* kEllipsis = "\u2026";

// clang-format off
constexpr kit::ControlRow kProgressControls[] = {
    {kit::ControlType::staticText, kProgressLine1, kit::sized(10, 8, 362, 20), "Idle", 0, kLineFontRow},
    {kit::ControlType::staticText, kProgressLine2, kit::sized(10, 32, 107, 16), "Items to go:", 0, kLineFontRow},
    {kit::ControlType::staticText, kProgressLine3, kit::sized(127, 33, 250, 14), "0", 0, kLineFontRow},
    {kit::ControlType::pushButton, kProgressStopButton, kit::sized(297, 59, 63, 21), "Stop"},
};
// clang-format on
static_assert(IdCheck<firstIdClash(kProgressControls)>::value);

kit::WindowDef progressWindowDef() {
    kit::WindowDef def;
    def.kind = kit::WindowKind::dialog;
    def.rect = kit::sized(264, 116, 370, 91);
    def.title = "Progress...";
    def.flags = kit::winflag::closeBox;
    def.controls = kit::controlsOf(kProgressControls);
    return def;
}

// The byte where the code point after the first n ends; UTF-8 is never cut inside a character.
std::size_t afterCodePoints(const std::string& text, std::size_t n) {
    std::size_t at = 0;
    for (; at < text.size() && n > 0; --n) {
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
    return at;
}

std::size_t codePoints(const std::string& text) {
    std::size_t n = 0;
    for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

// The text, or, when it is wider than its line, its start and end with an ellipsis between, as much
// of both as fits: the first line often names a file by a long path, whose end is the file's name.
std::string fitted(const kit::Window& window, const std::string& text, int width) {
    if (window.textWidth(kLineFont, text) <= width) return text;
    const std::size_t total = codePoints(text);
    auto shortened = [&](std::size_t kept) {
        const std::size_t tail = kept / 2;
        return text.substr(0, afterCodePoints(text, kept - tail)) + kEllipsis +
               text.substr(afterCodePoints(text, total - tail));
    };
    // The most characters kept that still fit: the width grows with their number.
    std::size_t low = 0;
    std::size_t high = total;
    while (low < high) {
        const std::size_t mid = (low + high + 1) / 2;
        if (window.textWidth(kLineFont, shortened(mid)) <= width) low = mid;
        else
            high = mid - 1;
    }
    return shortened(low);
}

}  // namespace

ProgressDialog::~ProgressDialog() { closeWindow(); }

bool ProgressDialog::open() {
    if (window_ != nullptr) {
        return true;
    }
    kit::App* app = kit::App::current();
    if (app == nullptr) {
        return false;
    }
    // The create event records the window in the object.
    app->createWindow(progressWindowDef(), nullptr,
                      [this](kit::Window& window, kit::Event& event) { return handleEvent(window, event); });
    return window_ != nullptr;
}

void ProgressDialog::setLine1(const char* text) { setLine(kProgressLine1, text); }
void ProgressDialog::setLine2(const char* text) { setLine(kProgressLine2, text); }
void ProgressDialog::setLine3(const char* text) { setLine(kProgressLine3, text); }

void ProgressDialog::setLine(int control, const char* text) {
    if (text != nullptr && window_ != nullptr) {
        if (kit::Control* line = window_->control(control)) {
            line->setTitle(fitted(*window_, text, line->rect().width()));
        }
    }
    if (kit::App* app = kit::App::current()) {
        app->processPendingEvents();
    }
}

void ProgressDialog::setPercent(int percent) {
    if (stopped_ != 0 || window_ == nullptr) {
        return;
    }
    percent_ = static_cast<std::uint16_t>(std::clamp(percent, 0, 100));
    drawBar();
}

void ProgressDialog::closeWindow() {
    if (window_ != nullptr) {
        kit::Window* window = window_;
        window_ = nullptr;
        window->destroy();
    }
}

long ProgressDialog::handleEvent(kit::Window& window, kit::Event& event) {
    switch (event.type) {
        case kit::EventType::create:
            window_ = &window;
            stopped_ = 0;
            break;
        case kit::EventType::destroy:
            if (window_ == &window) {
                window_ = nullptr;
            }
            break;
        case kit::EventType::update:
            window.clear(window.app().defaultBackground());
            drawFrame();
            drawBar();
            break;
        case kit::EventType::close: stopped_ = 1; break;
        case kit::EventType::control:
            if (event.controlEvent.id == kProgressStopButton) {
                stopped_ = 1;
            }
            break;
        default: break;
    }
    return 0;
}

void ProgressDialog::drawFrame() {
    window_->setPen(kit::Pen::standard());
    window_->setBrush(kit::Brush{kit::BrushPattern::solid, kFrameFill});
    window_->drawRect(kProgressBarFrame);
}

void ProgressDialog::drawBar() {
    const int right = kProgressBarFrame.left + percent_ * 26 / 10;
    if (right <= kProgressBarFrame.left) {
        return;
    }
    window_->setPen(kit::Pen{1, kit::PenPattern::solid, kit::colors::darkGray});
    window_->setBrush(kit::Brush{kit::BrushPattern::solid, kit::colors::darkGray});
    window_->drawRect(kit::Rect::make(kit::Top{kProgressBarFrame.top}, kit::Left{kProgressBarFrame.left},
                                      kit::Bottom{kProgressBarFrame.bottom}, kit::Right{right}));
}

}  // namespace kolv
