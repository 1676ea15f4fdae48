// The I2C log window: the text of transfers, the ring of lines, the window with its menus,
// drawing and scrolling, saving and copying.
#include "kolvane/bus/log_window.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string_view>

#include "kolv/command_ids.h"
#include "kolvane/bus/bus_state.h"
#include "kolvane/bus/data_type_list.h"
#include "kolvane/bus/log_settings.h"
#include "kolvane/framework/services/report_error.h"
#include "kolvane/framework/services/settings.h"
#include "kolvane/framework/services/subsystem_hooks.h"
#include "platform/kit/app.h"
#include "platform/kit/control_rows.h"

namespace kolv {

// The one log, or null when there is none. raiseLogWindow and keepLogWindow create it, and
// deleteLogWindow clears the pointer and frees the object.
LogWindow* gLogWindow = nullptr;

namespace {

// The bits addLine stores with a line; other bits passed in are dropped.
constexpr std::uint16_t kLineFlagsKept = kLogLineError | kLogLineOffline;
constexpr int kBytesPerLine = 8;

// " 0x%2.2x" (without the blank when not asked for), without a formatted print per byte: a log
// that is open takes every transfer of a read-all.
void appendByte(std::string& line, std::uint8_t byte, bool blank) {
    static constexpr char kHex[] = "0123456789abcdef";
    // The high digit comes first: 0xA5 becomes " 0xa5". The array has no terminator, so the append
    // below has to pass the length, 5 with the blank or 4 from the second character.
    const char text[5] = {' ', '0', 'x', kHex[byte >> 4], kHex[byte & 0xF]};
    line.append(blank ? text : text + 1, blank ? 5 : 4);
}

// The data bytes of a transfer onto line: a break after every 8th byte that is not the last, the
// new line starting with a tab and its first byte without a blank; ">" after the last.
void appendData(std::vector<std::string>& lines, std::string& line, bool firstWithoutBlank, std::int16_t dataLength,
                const std::uint8_t* data) {
    bool blank = !firstWithoutBlank;
    for (int i = 0; i < dataLength; ++i) {
        appendByte(line, data[i], blank);
        blank = true;
        // The last byte is tested before the line break, so 8 bytes close on one line and leave no
        // empty one behind; 10 bytes give a line of 8 and a tabbed line of 2. With a length of 0
        // the loop never pushes line, which is why transferLines deals with that case itself.
        if (i == dataLength - 1) {
            line += '>';
            lines.push_back(std::move(line));
        } else if ((i + 1) % kBytesPerLine == 0) {
            lines.push_back(std::move(line));
            // Gives the moved-from string a known content again before more bytes are appended.
            line = "\t";
            blank = false;
        }
    }
}

kit::MenuTree logMenuBar() {
    using kit::menuflag::checkable;
    using kit::menuflag::enabled;
    // The ids come back as command events in handleEvent. The check marks of the two options are
    // not set here but when the window is created and on each toggle.
    static const kit::MenuRow kRows[] = {
        {0, 0, "&File", 0, enabled},
        {1, kLogMenuSaveAs, "Save as...", 0, enabled},
        {1, kLogMenuClear, "Clear Log", 0, enabled},
        {0, 0, "&Edit", 0, enabled},
        {1, kLogMenuCopy, "Copy", 0, enabled},
        {0, 0, "&Options", 0, enabled},
        {1, kLogMenuComments, "Show Comments", 0, enabled | checkable},
        {1, kLogMenuWini, "wini Format", 0, enabled | checkable},
    };
    return kit::buildMenu(kRows);
}

kit::Rect scrollBarRect(int width, int height) {
    // Ends one bar width above the bottom, as the horizontal bar ends one bar width before the
    // right edge, so the two do not overlap in the corner.
    return kit::Rect::make(kit::Top{0}, kit::Left{width - kLogScrollBarWidth}, kit::Bottom{height - kLogScrollBarWidth},
                           kit::Right{width});
}

kit::Rect horizontalBarRect(int width, int height) {
    return kit::Rect::make(kit::Top{height - kLogScrollBarWidth}, kit::Left{0}, kit::Bottom{height},
                           kit::Right{width - kLogScrollBarWidth});
}

// The bars, placed by the window's size.
constexpr kit::ControlRow kLogControls[] = {
    {kit::ControlType::vScrollBar, kLogScrollBar, {}, ""},
    {kit::ControlType::hScrollBar, kLogHorizontalBar, {}, ""},
};
// Ids must differ, because scrollBar, horizontalBar and handleEvent find and tell apart the bars
// by id alone.
static_assert(IdCheck<firstIdClash(kLogControls)>::value);

// The x after text drawn from x in a fixed-pitch font, a tab advancing to the next tab stop.
int advance(int x, std::string_view text, int charWidth) {
    // An x already on a tab stop still moves on to the next one. The rule must stay the same as in
    // drawTabbed, or the measured width and the horizontal scroll range would not fit the drawn
    // text.
    for (char c : text) x = c == '\t' ? (x / kLogTabStop + 1) * kLogTabStop : x + charWidth;
    return x;
}

// Draws text at (x, y), a tab advancing to the next multiple of the tab stop; the x after it. The
// line is drawn shifted left by the given number of pixels.
int drawTabbed(kit::Drawable& d, int x, int y, std::string_view text, int shift = 0) {
    while (!text.empty()) {
        const std::size_t tab = text.find('\t');
        // Without a tab, find gives npos and substr takes all the remaining text.
        const std::string_view part = text.substr(0, tab);
        if (!part.empty()) {
            // The shift is applied only when drawing. x itself stays unscrolled, so tab stops do
            // not wander while the view scrolls, and the returned x can be passed on as the start
            // of the comment.
            d.drawText(x - shift, y, part);
            x += d.textWidth(part);
        }
        if (tab == std::string_view::npos) break;
        x = (x / kLogTabStop + 1) * kLogTabStop;
        text.remove_prefix(tab + 1);
    }
    return x;
}

// Where a failed save stopped: making the file or writing it.
struct SaveResult {
    // An errno value, 0 when the save succeeded.
    int error = 0;
    // True when the temporary file could not be made or could not be renamed over the target;
    // saveAs picks its message by it.
    bool opening = false;
};

// Writes text to a temporary file beside path, checks every write, the flush and the close, and
// renames it over path; on failure the temporary file goes and path is left as it was.
SaveResult writeLogFile(const std::string& path, const std::string& text) {
    const std::filesystem::path target(path);
    // The temporary file must be in the target's own folder, since rename cannot move a file
    // across file systems. A bare file name has no parent path and uses the current folder.
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    std::string temp = (folder / ".i2clog-XXXXXX").string();
    // mkstemp replaces the X characters in place, so from here on temp holds the real name that
    // the later unlink and rename need.
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return {errno, true};
    // mkstemp creates a file only its owner can read and write. An existing target passes its
    // permission bits on to the replacement; a new one gets 0644.
    struct stat existing {};
    ::fchmod(fd, ::stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : 0644);
    // The error comes in by value, so the caller's errno is read before close and unlink can
    // overwrite it.
    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temp.c_str());
        return SaveResult{error, false};
    };
    std::size_t done = 0;
    while (done < text.size()) {
        // write may take only part of the text, so the loop goes on from the number of bytes
        // already written.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            // A signal interrupted the call before anything was written; the same piece is tried
            // again.
            if (errno == EINTR) continue;
            return fail(errno);
        }
        // Without this a write that makes no progress would loop forever; it is reported as a full
        // disk.
        if (n == 0) return fail(ENOSPC);
        done += static_cast<std::size_t>(n);
    }
    // The data must have reached the disk before the rename, otherwise a crash could leave the
    // target's name on an incomplete file.
    if (::fsync(fd) != 0) return fail(errno);
    // A failed close does not go through fail, which would close the same descriptor a second
    // time.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        return {error, false};
    }
    // The target is replaced in one step: a reader sees the old file or the complete new one.
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        return {error, true};
    }
    return {};
}

}  // namespace

// Builds the text of one transfer, with addresses in their 8-bit form. A write of 0x01 to device
// 0x50, sub-address 0x10, gives "<0xa0 0x10 0x01>"; reading two bytes from there gives "<0xa0 0x10
// <0xa1 0x01 0x02>".
std::vector<std::string> transferLines(std::uint8_t address, std::int16_t subLength, const std::uint8_t* sub,
                                       std::int16_t dataLength, const std::uint8_t* data, bool isRead) {
    std::vector<std::string> lines;
    // Negative lengths, or a length without its buffer, give no lines, and logTransfer then logs
    // nothing.
    if (subLength < 0 || dataLength < 0 || (subLength > 0 && sub == nullptr) || (dataLength > 0 && data == nullptr)) {
        return lines;
    }
    // The 7-bit address moves up one bit and leaves bit 0 clear for a write; a read adds 1. Device
    // 0x50 is shown as 0xa0 and 0xa1.
    const std::uint8_t writeAddress = static_cast<std::uint8_t>((address & 0x7F) * 2);
    std::string line;
    auto startWithAddress = [&](std::uint8_t device) {
        line += '<';
        appendByte(line, device, false);
    };
    if (!isRead) {
        // A write of no bytes at all leaves no trace in the log.
        if (subLength + dataLength < 1) return lines;
        startWithAddress(writeAddress);
        for (int i = 0; i < subLength; ++i) appendByte(line, sub[i], true);
        // An address-only write is closed here, since appendData adds the ">" only after a data
        // byte.
        if (dataLength == 0) {
            line += '>';
            lines.push_back(std::move(line));
            return lines;
        }
        bool firstWithoutBlank = false;
        // Sub-address and data are counted together: 1 + 7 bytes stay on one line, while 1 + 8 put
        // the address part on a line of its own and start the data on a tabbed line.
        if (subLength + dataLength > kBytesPerLine) {
            lines.push_back(std::move(line));
            line = "\t";
            firstWithoutBlank = true;
        }
        appendData(lines, line, firstWithoutBlank, dataLength, data);
        return lines;
    }
    // A read with a sub-address shows the write that sets it first, left without ">" because the
    // read part follows on the same line.
    if (subLength > 0) {
        startWithAddress(writeAddress);
        for (int i = 0; i < subLength; ++i) appendByte(line, sub[i], true);
        line += ' ';
    }
    if (dataLength == 0) {
        if (subLength > 0) line += '>';
        lines.push_back(std::move(line));
        return lines;
    }
    startWithAddress(static_cast<std::uint8_t>(writeAddress + 1));
    // Only data bytes count towards the break, so the first line holds the address part and up to
    // 8 data bytes.
    appendData(lines, line, false, dataLength, data);
    return lines;
}

// ---------------------------------------------------------------------------------------------
// The log

LogWindow::LogWindow() : capacity(readLogCapacity()) {
    comments = readLogOption(kLogCommentsKey) ? 1 : 0;
    wini = readLogOption(kLogWiniKey) ? 1 : 0;
    try {
        // Reserves the full capacity at once, so that adding lines later never moves the ring to
        // new memory.
        ring_.reserve(static_cast<std::size_t>(capacity));
        ringOk_ = true;
    } catch (const std::bad_alloc&) {
        // The object stays usable without its ring: addLine drops every line, so count stays 0.
        ringOk_ = false;
    }
    // From here on transfers and library messages reach this log, until destroy takes the pointer
    // back.
    busState().logSink = this;
}

LogWindow::~LogWindow() { destroy(); }

void LogWindow::logTransfer(std::uint8_t address, std::int16_t subLength, const std::uint8_t* sub,
                            std::int16_t dataLength, const std::uint8_t* data, bool isRead, std::uint16_t flags) {
    // In wini mode transfers are skipped; lines handed directly to addLine are still taken.
    if (wini != 0) return;
    try {
        const std::vector<std::string> lines = transferLines(address, subLength, sub, dataLength, data, isRead);
        if (lines.empty()) return;
        // Only the first transfer of a call carries the item's name, on every one of its lines. A
        // library blanks the name for transfers that are not the item's own (a module select): an
        // empty name stays pending for the next transfer.
        std::string comment;
        if (comments != 0 && busState().currentLogComment != nullptr && *busState().currentLogComment != '\0') {
            comment = std::string("\t/* ") + busState().currentLogComment + " */";
            // Cleared once used, so the next transfer does not repeat the name.
            busState().currentLogComment = nullptr;
        }
        // Each addLine refreshes the view by itself, unless the caller has wrapped the transfer in
        // beginUpdate and endUpdate.
        for (const std::string& line : lines) addLine(line.c_str(), comment.empty() ? nullptr : comment.c_str(), flags);
    } catch (const std::bad_alloc&) {
        // Running out of memory costs log lines but must not throw into the transfer that is being
        // logged.
        beep();
    }
}

void LogWindow::addLine(const char* text, const char* comment, std::uint16_t flags) {
    if ((text == nullptr && comment == nullptr) || !ringOk_) return;
    try {
        LogLine line;
        // An empty text stays unset, so a comment-only line is measured and drawn from the left
        // margin.
        if (text != nullptr && *text != '\0') line.text = text;
        if (comment != nullptr && *comment != '\0') line.comment = comment;
        line.flags = flags & kLineFlagsKept;
        // widest only grows here. Overwriting the widest line does not shrink it; clear resets it
        // and the create event measures anew.
        widest = std::max(widest, widthOf(line));
        if (count < capacity) {
            ring_.push_back(std::move(line));
            ++count;
        } else {
            ring_[static_cast<std::size_t>(ringStart)] = std::move(line);
            ringStart = (ringStart + 1) % capacity;
        }
    } catch (const std::bad_alloc&) {
        // The line is lost, but the ring and count still agree, because count rises only after the
        // line is stored.
        return;
    }
    refresh();
}

void LogWindow::appendComment(const char* text) {
    if (text == nullptr || *text == '\0' || count == 0) return;
    // Index 0 is the oldest line and count - 1 the newest, wherever the ring currently starts.
    LogLine& newest = ring_[static_cast<std::size_t>(slotOf(count - 1))];
    try {
        if (newest.comment) *newest.comment += text;
        else
            newest.comment = std::string(text);
    } catch (const std::bad_alloc&) {
        return;
    }
    // The longer comment may now be the widest thing in the log, so the horizontal range has to
    // follow.
    widest = std::max(widest, widthOf(newest));
    refresh();
}

void LogWindow::endUpdate() {
    // Never falls below 0, so an unpaired call cannot unbalance later pairs. refresh does nothing
    // while the depth is above 0, which leaves the redraw to the outermost call.
    if (updateDepth > 0) --updateDepth;
    refresh();
}

// Counts from the oldest line; null outside 0 to count - 1. The pointer refers to the ring's own
// slot, so a later addLine or clear can change or remove what it points to.
const LogLine* LogWindow::line(std::int32_t index) const {
    if (index < 0 || index >= count) return nullptr;
    return &ring_[static_cast<std::size_t>(slotOf(index))];
}

std::string LogWindow::contents() const {
    std::string text;
    for (std::int32_t i = 0; i < count; ++i) {
        const LogLine& l = ring_[static_cast<std::size_t>(slotOf(i))];
        // Text and comment are joined without a separator; the comments logTransfer builds bring
        // their own leading tab.
        if (l.text) text += *l.text;
        if (l.comment) text += *l.comment;
        text += '\n';
    }
    return text;
}

void LogWindow::clear() {
    // Removes the lines but keeps the reserved memory, so refilling the ring needs no new
    // allocation.
    ring_.clear();
    count = 0;
    // addLine fills an empty ring from slot 0 by push_back, so the start has to go back there too.
    ringStart = 0;
    topLine = 0;
    leftPixel = 0;
    widest = 0;
    // refreshNow and not refresh, because refresh would open a window just to show an empty log.
    if (window_ != nullptr) refreshNow();
}

std::int32_t LogWindow::widthOf(const LogLine& line) const {
    // Before the first window exists no character width is known. Such lines count as 0 wide until
    // the create event measures them.
    if (charWidth_ <= 0) return 0;
    // Uses the same margin of 8 and gap of 8 before the comment as drawView. With 7 pixel
    // characters, 10 of text and 5 of comment, without tabs, give 8 + 70 + 8 + 35 = 121.
    int x = line.text ? advance(8, *line.text, charWidth_) : 8;
    if (line.comment) x = advance(x + 8, *line.comment, charWidth_);
    return x;
}

void LogWindow::toggleComments() {
    // Decides only whether later transfers get a comment; comments already stored are still drawn,
    // saved and copied.
    comments = comments != 0 ? 0 : 1;
    writeLogOption(kLogCommentsKey, comments != 0);
    if (window_ != nullptr) window_->setMenuChecked(kLogMenuComments, comments != 0);
}

void LogWindow::toggleWini() {
    // Affects later transfers, and the name and type saveAs proposes. Lines already in the log
    // stay.
    wini = wini != 0 ? 0 : 1;
    writeLogOption(kLogWiniKey, wini != 0);
    if (window_ != nullptr) window_->setMenuChecked(kLogMenuWini, wini != 0);
}

int LogWindow::saveToFile(const std::string& path) {
    if (path.empty()) return ERR_INVALID_PARAMETER;
    const LogWindow* log = gLogWindow;
    // With no log, or an empty one, this counts as success and no file is created or changed.
    if (log == nullptr || log->count == 0) return 0;
    std::string text;
    try {
        text = log->contents();
    } catch (const std::bad_alloc&) {
        return ERR_OUT_OF_MEMORY;
    }
    // The result can therefore be an errno value as well as one of the ERR_ codes above; 0 means
    // success for both.
    return writeLogFile(path, text).error;
}

void LogWindow::saveAs() {
    kit::App* app = kit::App::current();
    if (app == nullptr) return;
    kit::FileSpec start;
    std::error_code ignored;
    // The error_code overload does not throw when the current folder cannot be determined; the
    // dialog then starts with an empty folder.
    start.dir = saveFolder_.empty() ? std::filesystem::current_path(ignored).string() : saveFolder_;
    start.type = wini != 0 ? "wini" : "i2c";
    start.name = wini != 0 ? "i2clog.wini" : "i2clog.i2c";
    const std::optional<kit::FileSpec> chosen =
        app->saveFileDialog("Save document as:", start, wini != 0 ? "wini files" : "I2C command files");
    if (!chosen) return;
    // Remembered for the next dialog; the process's current folder stays where it was.
    saveFolder_ = chosen->dir;
    // Tested after the dialog, so the chosen folder is remembered even when there is nothing to
    // write.
    if (count == 0) return;
    // Holds the redraw while the text is written. Both ways out below call endUpdate; a missed one
    // would leave the depth above 0 and the view frozen.
    beginUpdate();
    std::string text;
    try {
        text = contents();
    } catch (const std::bad_alloc&) {
        beep();
        endUpdate();
        return;
    }
    const SaveResult result = writeLogFile(chosen->path(), text);
    if (result.error != 0) {
        char message[512];
        // The errno text is fitted into the fixed buffer, and snprintf cuts off what does not fit.
        std::snprintf(message, sizeof message,
                      result.opening ? "Can't open file to save contents of the log window: %s!"
                                     : "Can't write the contents of the log window: %s!",
                      std::strerror(result.error));
        showErrorBox(message);
    }
    endUpdate();
}

void LogWindow::copyToClipboard() {
    kit::App* app = kit::App::current();
    if (app == nullptr || count == 0) return;
    try {
        // Copies the whole log, not just the visible lines.
        app->setClipboard({{kit::kClipboardText, contents()}});
    } catch (const std::bad_alloc&) {
        beep();
    }
}

// ---------------------------------------------------------------------------------------------
// The window

bool LogWindow::create(bool visible) {
    // Can be called repeatedly: an existing window is left as it is, including its visibility.
    if (window_ != nullptr) return true;
    kit::App* app = kit::App::current();
    if (app == nullptr) return false;
    kit::WindowDef def;
    def.kind = kit::WindowKind::document;
    // A missing setting reads as an empty text, which holds no number, so the window takes the
    // default rectangle.
    def.rect = placeLogWindow(logPositionFromText(readSettingText(kLogSection, kLogPositionKey, "")), app->screenRect(),
                              kLogDefaultRect);
    def.title = "I2C Log...";
    def.flags = kit::winflag::closeBox | kit::winflag::resizable | (visible ? 0 : kit::winflag::invisible);
    def.menuBar = logMenuBar();
    def.controls = kit::controlsOf(kLogControls);
    // Index 0 is the vertical and index 1 the horizontal bar, by their order in kLogControls;
    // reordering that table would swap the rectangles.
    def.controls[0].rect = scrollBarRect(def.rect.width(), def.rect.height());
    def.controls[1].rect = horizontalBarRect(def.rect.width(), def.rect.height());
    // The create event records the window in the object.
    app->createWindow(def, nullptr,
                      [this](kit::Window& window, kit::Event& event) { return handleEvent(window, event); });
    // window_ is set only when handleEvent receives the create event, so it shows whether the
    // window really came up.
    return window_ != nullptr;
}

void LogWindow::destroy() {
    // Only this log's own registration is removed; another sink set in the meantime stays.
    if (busState().logSink == this) busState().logSink = nullptr;
    ring_.clear();
    ring_.shrink_to_fit();
    // From now on addLine refuses lines, so nothing can fill the released ring again.
    ringOk_ = false;
    count = 0;
    ringStart = 0;
    // Must come before window_ is cleared, since the rectangle is read from the window.
    storePosition();
    pixmap_.reset();
    if (window_ != nullptr) {
        kit::Window* window = window_;
        // Cleared before the window is destroyed, so that a destroy event arriving during the call
        // no longer matches window_ and handleEvent leaves this object alone.
        window_ = nullptr;
        window->destroy();
    }
}

void LogWindow::storePosition() {
    // The client rectangle as it is: the scroll bar lies inside it, so nothing is taken off.
    if (window_ != nullptr) writeSetting(kLogSection, kLogPositionKey, logPositionText(window_->rect()).c_str());
}

// Null without a window, so callers check before using the bar.
kit::Control* LogWindow::scrollBar() const { return window_ != nullptr ? window_->control(kLogScrollBar) : nullptr; }
kit::Control* LogWindow::horizontalBar() const {
    return window_ != nullptr ? window_->control(kLogHorizontalBar) : nullptr;
}

std::int32_t LogWindow::visibleLines() const {
    // The 10 pixels match the clip inset of 5 at the top and bottom in drawView. An area 210 high
    // with lines of 20 shows 10 lines; the lower bound of 1 prevents a division by zero.
    return std::max(0, (area.height() - 10) / std::max<int>(1, lineHeight));
}

void LogWindow::refresh() {
    if (updateDepth > 0) return;
    // Opens the window on demand, so the first logged line brings it up. If that fails, the lines
    // stay in the ring and the next refresh tries again.
    if (window_ == nullptr && !create()) {
        showErrorBox("Can't create message window!");
        return;
    }
    refreshNow();
}

void LogWindow::refreshNow() {
    // Jumps to the newest lines, so each added line takes a reader who had scrolled up back to the
    // end.
    topLine = std::max(0, count - visibleLines());
    // Both bar updates run before drawing, because they may correct topLine and leftPixel, which
    // drawView reads.
    updateScrollBar();
    updateHorizontalBar();
    drawView();
    if (window_ != nullptr) window_->invalidate();
}

void LogWindow::layout() {
    if (window_ == nullptr) return;
    const kit::Rect client = window_->clientRect();
    // The text area is the client area without the two bars, and never negative, even in a window
    // smaller than a bar.
    area = kit::Rect::make(kit::Top{0}, kit::Left{0}, kit::Bottom{std::max(0, client.height() - kLogScrollBarWidth)},
                           kit::Right{std::max(0, client.width() - kLogScrollBarWidth)});
    if (kit::Control* bar = scrollBar()) bar->setRect(scrollBarRect(client.width(), client.height()));
    if (kit::Control* bar = horizontalBar()) bar->setRect(horizontalBarRect(client.width(), client.height()));
    // The old picture has the wrong size. The new one has no log drawn on it yet, so callers must
    // follow with drawView.
    pixmap_.reset();
    // An empty area gets no pixmap; drawView and the update event test for that.
    if (!area.isEmpty()) pixmap_ = window_->app().createPixmap(area.width(), area.height());
}

void LogWindow::updateScrollBar() {
    kit::Control* bar = scrollBar();
    if (bar == nullptr) return;
    // The kit's range is the one of the thumb's position, so the log's range of 0 to count with a
    // thumb of the visible lines ends at count - visible; with every line visible it is empty and
    // the thumb fills the bar.
    const std::int32_t visible = visibleLines();
    // Everything fits, so an earlier scroll position must be dropped, or lines would stay hidden
    // above the view with no way to scroll back.
    if (count <= visible) {
        topLine = 0;
        bar->setScrollRange(0, 0);
        bar->setProportion(1);
        bar->setScrollPos(0);
        return;
    }
    // With 100 lines and 30 visible the position runs from 0 to 70; at 70 the last line is at the
    // bottom.
    bar->setScrollRange(0, count - visible);
    bar->setProportion(visible);
    bar->setScrollPos(topLine);
}

void LogWindow::updateHorizontalBar() {
    kit::Control* bar = horizontalBar();
    const int room = std::max(1, area.width() - 8);
    // How far the widest line reaches past the visible width: a widest of 500 in an area 308 wide
    // leaves room for 300 and 200 pixels to scroll.
    const std::int32_t excess = std::max(0, widest - room);
    // Done before the test for the bar, so leftPixel stays valid for drawView even without one.
    leftPixel = std::clamp(leftPixel, 0, excess);
    if (bar == nullptr) return;
    bar->setScrollRange(0, excess);
    bar->setProportion(room);
    bar->setScrollPos(leftPixel);
}

void LogWindow::scrollLeftTo(std::int32_t pixel) {
    // The same limit as in updateHorizontalBar, so that paging and dragging cannot leave the bar's
    // range.
    const std::int32_t next = std::clamp(pixel, 0, std::max(0, widest - std::max(1, area.width() - 8)));
    // At either end nothing moves, and the redraw is saved.
    if (next == leftPixel) return;
    leftPixel = next;
    if (kit::Control* bar = horizontalBar()) bar->setScrollPos(leftPixel);
    drawView();
    if (window_ != nullptr) window_->invalidate();
}

void LogWindow::onHorizontalScroll(int action, int position) {
    const std::int32_t step = kLogTabStop;
    // A page keeps one tab stop of the old view visible, and in a very narrow window it still
    // moves by a full step.
    const std::int32_t page = std::max(step, area.width() - 8 - step);
    switch (static_cast<kit::ScrollAction>(action)) {
        case kit::ScrollAction::lineUp: scrollLeftTo(leftPixel - step); break;
        case kit::ScrollAction::lineDown: scrollLeftTo(leftPixel + step); break;
        case kit::ScrollAction::pageUp: scrollLeftTo(leftPixel - page); break;
        case kit::ScrollAction::pageDown: scrollLeftTo(leftPixel + page); break;
        case kit::ScrollAction::thumb:
        case kit::ScrollAction::thumbTrack: scrollLeftTo(position); break;
        default: break;
    }
}

void LogWindow::drawView() {
    // Draws into the off-screen picture only; the update event copies it to the window, so callers
    // invalidate afterwards.
    if (!pixmap_) return;
    kit::Pixmap& p = *pixmap_;
    p.clear(p.app().defaultBackground());
    p.setPen(kit::Pen::standard());
    p.setBrush(kit::Brush{kit::BrushPattern::solid, kit::colors::white});
    p.drawRect(p.clientRect().inset(4));
    // Lines scrolled to the left stay inside the white frame.
    p.setClip(p.clientRect().inset(5));
    const std::int32_t visible = visibleLines();
    // Stops at the last line when the log is shorter than the view.
    for (std::int32_t row = 0; row < visible && topLine + row < count; ++row) {
        const LogLine& l = ring_[static_cast<std::size_t>(slotOf(topLine + row))];
        const int y = lineHeight + 4 + row * lineHeight;
        // Font and colour are set anew for each row, since one line's flags must not carry over to
        // the next.
        p.setFont(kit::Font{kLogFontFamily, kLogFontSize,
                            (l.flags & kLogLineOffline) != 0 ? kit::fontstyle::italic : kit::fontstyle::plain});
        p.setForeColor((l.flags & kLogLineError) != 0 ? kit::colors::red : kit::colors::black);
        // Tab stops count from the line's start, wherever it is scrolled to.
        const int x = l.text ? drawTabbed(p, 8, y, *l.text, leftPixel) : 8;
        if (l.comment) {
            // Comments have their own colour, even on a line whose transfer failed.
            p.setForeColor(kLogCommentColor);
            drawTabbed(p, x + 8, y, *l.comment, leftPixel);
        }
    }
    // Removes the clip, so it does not limit whatever is drawn on the pixmap next.
    p.setClip(std::nullopt);
}

void LogWindow::scrollTo(std::int32_t line) {
    // Limits the request to the last full page, so callers may pass positions below 0 or past the
    // end, as topLine - page can be.
    const std::int32_t next = std::clamp(line, 0, std::max(0, count - visibleLines()));
    if (next == topLine) return;
    topLine = next;
    if (kit::Control* bar = scrollBar()) bar->setScrollPos(topLine);
    drawView();
    if (window_ != nullptr) window_->invalidate();
}

void LogWindow::onScroll(int action, int position) {
    // At least 1, so paging still moves in a window too low to show a full line.
    const std::int32_t page = std::max(1, visibleLines());
    switch (static_cast<kit::ScrollAction>(action)) {
        case kit::ScrollAction::lineUp: scrollTo(topLine - 1); break;
        case kit::ScrollAction::lineDown: scrollTo(topLine + 1); break;
        case kit::ScrollAction::pageUp: scrollTo(topLine - page); break;
        case kit::ScrollAction::pageDown: scrollTo(topLine + page); break;
        case kit::ScrollAction::thumb:
        case kit::ScrollAction::thumbTrack: scrollTo(position); break;
        default: break;
    }
}

long LogWindow::handleEvent(kit::Window& window, kit::Event& event) {
    switch (event.type) {
        case kit::EventType::create: {
            // Has to come first: layout, refreshNow and the bars all work through window_.
            window_ = &window;
            const kit::Font font{kLogFontFamily, kLogFontSize, kit::fontstyle::plain};
            const int height = window.fontMetrics(font).lineHeight();
            // Without a usable height the preset line height stays in force.
            if (height > 0) lineHeight = static_cast<std::uint16_t>(height);
            // One digit stands for every character, which holds because the log font has a fixed
            // pitch.
            charWidth_ = window.textWidth(font, "0");
            widest = 0;
            // Lines may have been collected before the window existed and were then counted as 0
            // wide; all are measured again with the real character width.
            for (std::int32_t i = 0; i < count; ++i) widest = std::max(widest, widthOf(*line(i)));
            window.setMenuChecked(kLogMenuComments, comments != 0);
            window.setMenuChecked(kLogMenuWini, wini != 0);
            // Must precede refreshNow, which needs the area for its line count and the pixmap to
            // draw on.
            layout();
            refreshNow();
            break;
        }
        case kit::EventType::destroy:
            // Covers a window that goes away other than through destroy, which has already cleared
            // window_. The log and its lines live on, and the next refresh can open a new window.
            if (window_ == &window) {
                window_ = nullptr;
                pixmap_.reset();
            }
            break;
        case kit::EventType::size:
            if (window_ == &window) {
                layout();
                // Corrects topLine when a taller window shows more lines. It may return without
                // drawing, so the steps below always update the bars and redraw on the fresh
                // pixmap.
                scrollTo(topLine);
                updateScrollBar();
                updateHorizontalBar();
                drawView();
                window.invalidate();
            }
            break;
        case kit::EventType::update:
            // Repainting only copies the finished picture; the lines themselves are not drawn
            // again.
            if (pixmap_) window.drawPixmap(*pixmap_, pixmap_->clientRect(), area);
            break;
        case kit::EventType::close:
            // The application unchecks its menu item and deletes the log; nothing of this
            // object may be touched afterwards.
            if (const auto& closing = logWindowClosing()) closing();
            else
                deleteLogWindow();
            // Returns straight from the case, because the log may already be deleted and no member
            // may be read after this point.
            return 1;
        case kit::EventType::command:
            switch (event.tag) {
                case kLogMenuSaveAs: saveAs(); break;
                case kLogMenuClear: clear(); break;
                case kLogMenuCopy: copyToClipboard(); break;
                case kLogMenuComments: toggleComments(); break;
                case kLogMenuWini: toggleWini(); break;
                default: break;
            }
            break;
        case kit::EventType::control:
            // Other control actions carry no scroll position for the bars.
            if (event.controlEvent.action != kit::ControlAction::scrolled) break;
            if (event.controlEvent.id == kLogScrollBar) {
                onScroll(static_cast<int>(event.controlEvent.scroll), event.controlEvent.position);
            } else if (event.controlEvent.id == kLogHorizontalBar) {
                onHorizontalScroll(static_cast<int>(event.controlEvent.scroll), event.controlEvent.position);
            }
            break;
        default: break;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------

void raiseLogWindow() {
    if (gLogWindow != nullptr) {
        if (kit::Window* window = gLogWindow->window()) {
            // A window made by keepLogWindow is still hidden and is shown here.
            if (!window->isVisible()) window->show();
            if (window->isIconic()) {
                window->setIconic(false);
            } else {
                window->setFocus();
                window->raise();
            }
        } else if (!gLogWindow->create()) {
            showErrorBox("Can't create message window!");
        }
        // The log existed already, so no second one is made.
        return;
    }
    // The nothrow form gives null when memory runs out, and there is simply no log then.
    gLogWindow = new (std::nothrow) LogWindow;
    if (gLogWindow != nullptr && !gLogWindow->create()) showErrorBox("Can't create message window!");
}

void keepLogWindow() {
    // An existing log is left alone, whether its window is shown or hidden.
    if (gLogWindow != nullptr) return;
    gLogWindow = new (std::nothrow) LogWindow;
    // Created invisible: the log collects lines from now on without appearing on the screen until
    // raiseLogWindow shows it. If the window fails, the object is kept and still takes lines.
    if (gLogWindow != nullptr && !gLogWindow->create(false)) showErrorBox("Can't create message window!");
}

bool logWindowShown() {
    // False for a log that is only kept hidden; a non-null gLogWindow alone does not mean the user
    // sees it.
    return gLogWindow != nullptr && gLogWindow->window() != nullptr && gLogWindow->window()->isVisible();
}

void deleteLogWindow() {
    LogWindow* log = gLogWindow;
    // Cleared before the delete, so code reached from the destructor finds no log instead of one
    // half taken down. With no log the delete of null does nothing.
    gLogWindow = nullptr;
    delete log;
}

void endLogWindowUpdate() {
    // The log may have been closed since the matching beginUpdate, so its absence is not an error.
    if (gLogWindow != nullptr) gLogWindow->endUpdate();
}

}  // namespace kolv
