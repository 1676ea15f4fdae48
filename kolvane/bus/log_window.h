// LogWindow: the I2C log, a window with a ring of text lines that receives the transfers of the
// data libraries (as I2C command lines), their comment and wini lines and the messages of an
// interface library; it can be saved as an I2C command file, copied, cleared and switched between
// the transfer mode and the wini mode. The text of one transfer (transferLines) stands apart so
// that it can be used without a window.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kolvane/bus/log_sink.h"
#include "platform/kit/types.h"

namespace kit {
class Window;
class Pixmap;
class Control;
struct Event;
}  // namespace kit

namespace kolv {

// Menu bar 1400 of the window, and the scroll bar's control id.
inline constexpr int kLogMenuBar = 1400;
inline constexpr int kLogMenuSaveAs = 1403;
inline constexpr int kLogMenuClear = 1404;
inline constexpr int kLogMenuCopy = 1408;
inline constexpr int kLogMenuComments = 1405;
inline constexpr int kLogMenuWini = 8405;
inline constexpr int kLogScrollBar = 1401;
// The horizontal scroll bar below the lines, for lines (with their comments) wider than the window.
inline constexpr int kLogHorizontalBar = 1402;
inline constexpr int kLogScrollBarWidth = 16;

// Drawing: the fixed-pitch font (the error window's size), the comment colour, the tab stops and
// the line height until the font is known.
inline constexpr const char* kLogFontFamily = "courier";
inline constexpr std::int16_t kLogFontSize = 12;
inline constexpr kit::Color kLogCommentColor = kit::makeColor(0x23, 0xBE, 0x3B);
inline constexpr int kLogTabStop = 20;
inline constexpr std::uint16_t kLogDefaultLineHeight = 19;
// The window's rectangle without a usable POSITION.
inline constexpr kit::Rect kLogDefaultRect =
    kit::Rect::make(kit::Top{60}, kit::Left{20}, kit::Bottom{460}, kit::Right{370});

// The I2C command lines of one transfer, without comments: a write as
// "<0x40 0x10 0x01 0x02>", a read as "<0x40 0x10 <0x41 0x12 0x34>", breaking after every 8th data
// byte onto lines that start with a tab. Nothing for negative lengths or a missing buffer of a
// non-zero length.
std::vector<std::string> transferLines(std::uint8_t address, std::int16_t subLength, const std::uint8_t* sub,
                                       std::int16_t dataLength, const std::uint8_t* data, bool isRead);

// One line of the log; empty texts are kept as none.
struct LogLine {
    std::optional<std::string> text;
    std::optional<std::string> comment;
    std::uint16_t flags = 0;  // kLogLineError, kLogLineOffline
};

class LogWindow : public I2CLogSink {
public:
    // Reads the settings, makes the ring and installs itself as the log sink; makes no window.
    LogWindow();
    ~LogWindow() override;
    LogWindow(const LogWindow&) = delete;
    LogWindow& operator=(const LogWindow&) = delete;

    // --- I2CLogSink ---
    void logTransfer(std::uint8_t address, std::int16_t subLength, const std::uint8_t* sub, std::int16_t dataLength,
                     const std::uint8_t* data, bool isRead, std::uint16_t flags) override;
    // Appends one line (flags masked with 12); the oldest line goes once the ring is full.
    void addLine(const char* text, const char* comment, std::uint16_t flags) override;
    // Appends text to the comment of the newest line.
    void appendComment(const char* text) override;
    bool showsComments() const override { return comments != 0; }
    bool winiMode() const override { return wini != 0; }
    void beginUpdate() override { ++updateDepth; }
    // Lowers the update depth; at 0 the window is made sure to exist and refreshed at the end.
    void endUpdate() override;

    // Creates the window (and its pixmap), hidden unless visible; false when the kit could not make it.
    bool create(bool visible = true);
    // Frees the ring, stores the position, destroys pixmap and window and stops being the sink.
    void destroy();
    // Frees every line and redraws.
    void clear();
    void toggleComments();
    void toggleWini();
    // The save dialog, then the file; errors in a box.
    void saveAs();
    void copyToClipboard();
    // Writes every line (text, comment, newline) to path through a temporary file beside it, so
    // that a failed save leaves an existing file as it was. 0; 100 for an empty path; the errno of
    // the failed step; 101 without memory. An empty log writes nothing (0). Without a log: 0.
    static int saveToFile(const std::string& path);

    // The text of every line, as saved and copied.
    std::string contents() const;
    // The line at index (0 the oldest held); none beyond count.
    const LogLine* line(std::int32_t index) const;
    kit::Window* window() const { return window_; }
    kit::Pixmap* pixmap() const { return pixmap_.get(); }
    kit::Control* scrollBar() const;
    kit::Control* horizontalBar() const;
    std::int32_t visibleLines() const;
    // The folder the next save dialog starts in (the last one chosen), empty for the default.
    const std::string& saveFolder() const { return saveFolder_; }

    // --- fields ---
    kit::Rect area;  // the part of the client area the pixmap is made for
    std::uint16_t lineHeight = kLogDefaultLineHeight;
    std::uint16_t comments = 0;
    std::uint16_t wini = 0;
    std::uint16_t updateDepth = 0;
    std::int32_t topLine = 0;
    std::int32_t leftPixel = 0;  // how far the lines are scrolled to the left
    std::int32_t widest = 0;     // the width of the widest line held, its comment included
    std::int32_t ringStart = 0;
    std::int32_t capacity = 0;
    std::int32_t count = 0;

private:
    // After a change: unless an update is running, make sure the window exists and show the end.
    void refresh();
    void refreshNow();
    void layout();
    void updateScrollBar();
    void drawView();
    void scrollTo(std::int32_t line);
    void onScroll(int action, int position);
    void updateHorizontalBar();
    void scrollLeftTo(std::int32_t pixel);
    void onHorizontalScroll(int action, int position);
    // The width a line takes when drawn (the font is fixed-pitch); 0 before the font is known.
    std::int32_t widthOf(const LogLine& line) const;
    long handleEvent(kit::Window& window, kit::Event& event);
    void storePosition();
    std::int32_t slotOf(std::int32_t index) const { return (ringStart + index) % capacity; }

    std::int32_t charWidth_ = 0;  // of the fixed-pitch font
    std::vector<LogLine> ring_;   // grows up to capacity slots, then each new line reuses the oldest
    bool ringOk_ = false;
    kit::Window* window_ = nullptr;
    std::unique_ptr<kit::Pixmap> pixmap_;
    std::string saveFolder_;
};

// The log while its window is open, else null.
extern LogWindow* gLogWindow;

// Brings the log window to the front (showing it when hidden, restoring it when iconic), creating
// the log and its window when there is none.
void raiseLogWindow();
// Makes sure a log exists, so that what goes over the bus from now on is kept: a log that exists
// stays as it is, a new one gets a hidden window that raiseLogWindow shows later.
void keepLogWindow();
// Whether the log's window shows: a log kept from keepLogWindow has one that is hidden.
bool logWindowShown();
// Destroys and deletes the log; nothing without one.
void deleteLogWindow();
// Ends an update of the log when there is one.
void endLogWindowUpdate();

}  // namespace kolv
