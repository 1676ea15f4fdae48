// ErrorWindow: the I2C error window, one time-stamped line per failed item access, so that the
// failures of periodic reads do not stop the user with message boxes. The object lives from
// start-up to exit; its window is made on the first report (or when opened) and only hidden when
// the user closes it.
#pragma once

#include <cstdint>
#include <string>

#include "kolv/error_codes.h"
#include "platform/kit/types.h"

namespace kit {
class Window;
class Control;
struct Event;
}  // namespace kit

namespace kolv {

// Menu bar 1410, its commands and the text view's control id.
inline constexpr int kErrorMenuBar = 1410;
inline constexpr int kErrorMenuClear = 1412;
inline constexpr int kErrorMenuUndo = 1413;
inline constexpr int kErrorMenuCut = 1414;
inline constexpr int kErrorMenuCopy = 1415;
inline constexpr int kErrorMenuPaste = 1416;
inline constexpr int kErrorMenuDelete = 1417;
inline constexpr int kErrorTextView = 1411;
// The text view holds at most this many characters: the oldest lines go to make room.
inline constexpr std::size_t kErrorTextLimit = 32000;
// One line is cut at this many characters.
inline constexpr std::size_t kErrorLineLimit = 511;
inline constexpr kit::Rect kErrorWindowRect =
    kit::Rect::make(kit::Top{60}, kit::Left{20}, kit::Bottom{200}, kit::Right{620});

class ErrorWindow {
public:
    ErrorWindow() = default;
    ~ErrorWindow();
    ErrorWindow(const ErrorWindow&) = delete;
    ErrorWindow& operator=(const ErrorWindow&) = delete;

    // With a window: shows, focuses and raises it (0). Otherwise creates it, invisible when hidden
    // is set; 101 when the kit cannot make it.
    ErrorCode open(bool hidden);
    // Adds one line to the error window (gErrorWindow): the time, and when given the message in
    // double quotes followed by " error ", then the context. With show set a hidden window comes
    // up. Nothing without gErrorWindow.
    static void report(const char* message, const char* context, bool show);
    // The largest "courier" size from 14 down to 5 whose line height in the window is below 16
    // pixels; 4 when even 5 is too tall.
    static std::int16_t fontSize(kit::Window* window);
    // The line report adds, without the time stamp's source: time text given.
    static std::string formatLine(const std::string& time, const char* message, const char* context);

    // The text the view holds ("" without a window).
    std::string text() const;
    void clear();
    kit::Window* window() const { return window_; }
    kit::Control* textView() const;

    // --- fields ---
    std::uint16_t lineHeight = 19;
    std::uint16_t shown = 0;  // 1 while the window is visible

private:
    void append(const std::string& line);
    void layout();
    long handleEvent(kit::Window& window, kit::Event& event);
    void editCommand(int tag);

    kit::Window* window_ = nullptr;
    std::string undoText_;  // the text before the last edit of the user's
};

// The error window's object, made at start-up; null before and after.
extern ErrorWindow* gErrorWindow;

// Makes gErrorWindow (without a window) unless it exists; deletes it.
void createErrorWindow();
void deleteErrorWindow();

}  // namespace kolv
