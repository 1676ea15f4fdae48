// The I2C log window on the headless kit: the text of transfers, the ring and its capacity, comments
// and wini mode through the data-library host, the window's settings, menus, drawing and
// scrolling, saving (also when it fails), copying and the update depth.
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>

#include "kolvane/bus/bus_state.h"
#include "kolvane/bus/log_settings.h"
#include "kolvane/bus/log_window.h"
#include "kolvane/bus/tests/bus_test_support.h"
#include "kolvane/framework/services/settings.h"
#include "platform/kit/headless.h"
#include "platform/kit/testing.h"

namespace {

using kolv::gLogWindow;
using kolv::LogWindow;

// Gives n consecutive values, so bytes(10) is 0x01 to 0x0a. Because no value repeats in these
// lengths, a byte that is lost, doubled or put on the wrong line shows up in the expected text.
std::vector<std::uint8_t> bytes(int n, int first = 1) {
    std::vector<std::uint8_t> v;
    for (int i = 0; i < n; ++i) v.push_back(static_cast<std::uint8_t>(first + i));
    return v;
}

// Reads in binary mode so that the comparison sees the exact bytes, line ends included. A file
// that cannot be opened gives an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(TransferText, TransfersBecomeCommandLines) {
    // One transfer and the lines expected from it. The lengths passed on are the sizes of sub and
    // data, so an empty vector stands for an absent part.
    struct Case {
        const char* what;
        bool isRead;
        std::vector<std::uint8_t> sub;
        std::vector<std::uint8_t> data;
        std::vector<std::string> lines;
    };
    // The cases sit on both sides of the eight-byte limit, where reads and writes part ways. A
    // write of 9 bytes moves its data off the first line and gives three lines: the head, eight
    // bytes, one byte. A read of 9 bytes keeps the first eight behind 0x41 and gives two. The
    // closing bracket stands on the last line, and an empty write gives no line, not an empty one.
    const Case cases[] = {
        {"write with sub-address", false, {0x10}, {0x01, 0x02}, {"<0x40 0x10 0x01 0x02>"}},
        {"read at sub-address", true, {0x10}, {0x12, 0x34}, {"<0x40 0x10 <0x41 0x12 0x34>"}},
        {"read without sub-address", true, {}, {0x05}, {"<0x41 0x05>"}},
        {"two-byte sub-address, 10 bytes",
         false,
         {0x00, 0x10},
         bytes(10),
         {"<0x40 0x00 0x10", "\t0x01 0x02 0x03 0x04 0x05 0x06 0x07 0x08", "\t0x09 0x0a>"}},
        {"read without data", true, {0x10}, {}, {"<0x40 0x10 >"}},
        {"write of a sub-address only", false, {0x10, 0x20}, {}, {"<0x40 0x10 0x20>"}},
        {"write of exactly 8 bytes", false, {}, bytes(8), {"<0x40 0x01 0x02 0x03 0x04 0x05 0x06 0x07 0x08>"}},
        {"write of 9 bytes", false, {}, bytes(9), {"<0x40", "\t0x01 0x02 0x03 0x04 0x05 0x06 0x07 0x08", "\t0x09>"}},
        {"read of exactly 8 bytes",
         true,
         {0x10},
         bytes(8),
         {"<0x40 0x10 <0x41 0x01 0x02 0x03 0x04 0x05 0x06 0x07 0x08>"}},
        {"read of 9 bytes",
         true,
         {0x10},
         bytes(9),
         {"<0x40 0x10 <0x41 0x01 0x02 0x03 0x04 0x05 0x06 0x07 0x08", "\t0x09>"}},
        {"write of 16 bytes",
         false,
         {0x10},
         bytes(16),
         {"<0x40 0x10", "\t0x01 0x02 0x03 0x04 0x05 0x06 0x07 0x08", "\t0x09 0x0a 0x0b 0x0c 0x0d 0x0e 0x0f 0x10>"}},
        {"write of 17 bytes",
         false,
         {0x10},
         bytes(17),
         {"<0x40 0x10", "\t0x01 0x02 0x03 0x04 0x05 0x06 0x07 0x08", "\t0x09 0x0a 0x0b 0x0c 0x0d 0x0e 0x0f 0x10",
          "\t0x11>"}},
        {"read of 16 bytes",
         true,
         {},
         bytes(16),
         {"<0x41 0x01 0x02 0x03 0x04 0x05 0x06 0x07 0x08", "\t0x09 0x0a 0x0b 0x0c 0x0d 0x0e 0x0f 0x10>"}},
        {"empty write", false, {}, {}, {}},
    };
    for (const Case& c : cases) {
        // The address goes in as seven bits and is printed shifted left by one, with the low bit
        // set for a read: 0x20 becomes 0x40 for the write part and 0x41 for the read part.
        EXPECT_EQ(kolv::transferLines(0x20, static_cast<std::int16_t>(c.sub.size()), c.sub.data(),
                                      static_cast<std::int16_t>(c.data.size()), c.data.data(), c.isRead),
                  c.lines)
            << c.what;
    }
    // The address's eighth bit is dropped.
    const std::uint8_t byte = 0xFF;
    // 0xA0 without its top bit is 0x20, which shifted left gives 0x40, the same text as for
    // address 0x20.
    EXPECT_EQ(kolv::transferLines(0xA0, 0, nullptr, 1, &byte, false), std::vector<std::string>{"<0x40 0xff>"});
}

TEST(TransferText, BadTransfersFromALibraryGiveNothingAndLongSubAddressesStayWhole) {
    const std::uint8_t one = 1;
    // The pointers are valid here, so the negative length alone must cause the rejection. The last
    // two calls turn this round: plausible lengths, but a null pointer for a part that is said to
    // have bytes.
    EXPECT_TRUE(kolv::transferLines(0x20, -1, &one, 1, &one, false).empty());
    EXPECT_TRUE(kolv::transferLines(0x20, 1, &one, -3, &one, true).empty());
    EXPECT_TRUE(kolv::transferLines(0x20, 2, nullptr, 1, &one, false).empty());
    EXPECT_TRUE(kolv::transferLines(0x20, 1, &one, 4, nullptr, true).empty());
    // A sub-address far longer than a line of the old fixed buffer.
    const std::vector<std::uint8_t> sub(300, 0xAB);
    // The data pointer may be null here because its length is 0.
    const auto lines = kolv::transferLines(0x20, 300, sub.data(), 0, nullptr, false);
    ASSERT_EQ(lines.size(), 1u);
    // "<0x40" takes 5 characters, each of the 300 bytes takes 5 with its leading blank, and the
    // closing bracket takes 1: 1506 in one line. The eight-byte split applies to data, not to the
    // sub-address.
    EXPECT_EQ(lines[0].size(), 5u + 300u * 5u + 1u);
    EXPECT_EQ(lines[0].substr(lines[0].size() - 6), " 0xab>");
}

TEST(LogSettings, LoglinesAndPositionTextsAreParsedSafely) {
    // Numbers are clamped to the range 4096 to 1048576, and text without a number gives the
    // default 16384. So "-5" and "0" rise to 4096 while "abc" and the empty text give 16384. 4097
    // comes back unchanged, so the value is not rounded, and the 24-digit number must end at the
    // upper limit instead of overflowing.
    const std::pair<const char*, std::int32_t> capacities[] = {
        {"100", 4096}, {"abc", 16384}, {"none", 16384}, {"-5", 4096},          {"20000", 20000},
        {"0", 4096},   {"", 16384},    {"4097", 4097},  {"99999999", 1048576}, {"999999999999999999999999", 1048576},
    };
    for (const auto& [text, expected] : capacities) EXPECT_EQ(kolv::logCapacityFromText(text), expected) << text;

    const kit::Rect screen = kit::Rect::make(kit::Top{0}, kit::Left{0}, kit::Bottom{768}, kit::Right{1024});
    const kit::Rect fallback = kolv::kLogDefaultRect;
    // Runs parsing and placing together, because the result that matters is the final rectangle: a
    // text that cannot be used has to come out as the fallback.
    auto place = [&](const char* text) {
        return kolv::placeLogWindow(kolv::logPositionFromText(text), screen, fallback);
    };
    EXPECT_EQ(place("100, 50, 300, 400"),
              kit::Rect::make(kit::Top{100}, kit::Left{50}, kit::Bottom{300}, kit::Right{400}));
    EXPECT_EQ(place("100,50,300,400"),
              kit::Rect::make(kit::Top{100}, kit::Left{50}, kit::Bottom{300}, kit::Right{400}));
    // Besides texts with missing numbers or wrong separators, two have four good numbers in an
    // impossible order: in "300, 50, 100, 400" the bottom lies above the top, and in "10, 400,
    // 300, 50" the right edge lies left of the left one.
    for (const char* garbage : {"", "junk", "1, 2, 3", "300, 50, 100, 400", "10, 400, 300, 50", "1; 2; 3; 4"}) {
        EXPECT_EQ(place(garbage), fallback) << garbage;
    }
    // Off the screen: moved to (20, 20) with its size kept.
    EXPECT_EQ(place("2000, 3000, 2100, 3300"),
              kit::Rect::make(kit::Top{20}, kit::Left{20}, kit::Bottom{120}, kit::Right{320}));
    // Numbers beyond 16 bits are clamped, not wrapped (70000 would wrap to 4464, on the screen).
    EXPECT_EQ(place("10, 10, 70000, 300"),
              kit::Rect::make(kit::Top{10}, kit::Left{10}, kit::Bottom{32767}, kit::Right{300}));
    // The order written is top, left, bottom, right, the same as the parser reads, so a stored
    // position can be read back. A negative coordinate keeps its sign.
    EXPECT_EQ(kolv::logPositionText(kit::Rect::make(kit::Top{-5}, kit::Left{20}, kit::Bottom{300}, kit::Right{400})),
              "-5, 20, 300, 400");
}

// Adds a dialog check and short ways to open, feed and read the log to the bus fixture. Tests
// store their settings before calling open(), because a new log takes its capacity, place and
// options from them.
class LogWindowTest : public bustest::BusTest {
protected:
    // The base class goes first, since the dialog check is built on the app that must exist by
    // then.
    void SetUp() override {
        BusTest::SetUp();
        dialogs.emplace(*app);
    }
    // Reverse order of SetUp: the check was built on the app, so it ends before the base class
    // tears down.
    void TearDown() override {
        dialogs.reset();
        BusTest::TearDown();
    }
    // Creates the log if there is none and otherwise raises the existing one. The reference is
    // good until the log is closed or deleted; after that a test has to call open() again.
    LogWindow& open() {
        kolv::raiseLogWindow();
        EXPECT_NE(gLogWindow, nullptr);
        return *gLogWindow;
    }
    // Flattens the log to "text|comment", oldest line first. An absent half reads as empty, so
    // "|kept" is a line with a comment and no text. A test that must tell absent from empty has to
    // look at the optional itself.
    static std::vector<std::string> texts(const LogWindow& log) {
        std::vector<std::string> out;
        for (std::int32_t i = 0; i < log.count; ++i) {
            const kolv::LogLine* l = log.line(i);
            out.push_back(l->text.value_or("") + "|" + l->comment.value_or(""));
        }
        return out;
    }
    // Sends a write through the installed sink, the way bus code reaches the log, and not through
    // the window object. A log must be open, because the sink is null without one.
    void logWrite(std::uint8_t address, std::vector<std::uint8_t> sub, std::vector<std::uint8_t> data,
                  std::uint16_t flags = 0) {
        kolv::busState().logSink->logTransfer(address, static_cast<std::int16_t>(sub.size()), sub.data(),
                                              static_cast<std::int16_t>(data.size()), data.data(), false, flags);
    }
    // Optional so that it can be built after the app exists and ended before the app goes, which a
    // plain member could not do.
    std::optional<kit::testing::DialogCheck> dialogs;
};

TEST_F(LogWindowTest, OpeningInstallsTheSinkAndClosingStoresThePosition) {
    LogWindow& log = open();
    EXPECT_EQ(kolv::busState().logSink, &log);
    ASSERT_NE(log.window(), nullptr);
    EXPECT_EQ(log.window()->title(), "I2C Log...");
    EXPECT_EQ(log.window()->kind(), kit::WindowKind::document);
    EXPECT_EQ(log.window()->rect(), kolv::kLogDefaultRect);
    // With no LOGLINES stored, the capacity is the default that a text without a number also
    // gives.
    EXPECT_EQ(log.capacity, 16384);
    EXPECT_EQ(log.lineHeight, 15);  // the headless courier 12: ascent 12, descent 3
    const kit::MenuTree& menu = log.window()->menuBar();
    ASSERT_EQ(menu.size(), 3u);
    EXPECT_EQ(menu[0].text, "&File");
    EXPECT_EQ(menu[0].children[0].text, "Save as...");
    EXPECT_EQ(menu[0].children[1].tag, kolv::kLogMenuClear);
    EXPECT_EQ(menu[1].children[0].tag, kolv::kLogMenuCopy);
    EXPECT_EQ(menu[2].children[1].text, "wini Format");

    // Raising again keeps the one log.
    log.window()->setRect(kit::Rect::make(kit::Top{100}, kit::Left{50}, kit::Bottom{300}, kit::Right{400}));
    kolv::raiseLogWindow();
    EXPECT_EQ(gLogWindow, &log);

    // The user closes it: without an application the log deletes itself.
    kit::simulate::close(*log.window());
    EXPECT_EQ(gLogWindow, nullptr);
    EXPECT_EQ(kolv::busState().logSink, nullptr);
    // The stored text is the rectangle set just before the close, in the order top, left, bottom,
    // right. The default "none" would show that nothing was written.
    EXPECT_EQ(kolv::readSettingText("LOGWINDOW", "POSITION", "none"), "100, 50, 300, 400");
    // Nothing is logged while there is no log.
    kolv::logMessageProc("dropped");

    LogWindow& again = open();
    EXPECT_EQ(again.window()->rect(), kit::Rect::make(kit::Top{100}, kit::Left{50}, kit::Bottom{300}, kit::Right{400}));
    // The new log takes over the place of the closed one, but none of its lines.
    EXPECT_EQ(again.count, 0);
}

// A log kept before anyone asked to see it: its window stays hidden while lines arrive, and the
// first raise shows every one of them.
TEST_F(LogWindowTest, AKeptLogHoldsItsLinesHiddenUntilRaised) {
    kolv::keepLogWindow();
    ASSERT_NE(gLogWindow, nullptr);
    LogWindow& log = *gLogWindow;
    ASSERT_NE(log.window(), nullptr);
    EXPECT_FALSE(log.window()->isVisible());
    // Hidden or not, the log is already the sink; otherwise the transfer below would be lost.
    EXPECT_EQ(kolv::busState().logSink, &log);
    logWrite(0x20, {0x10}, {0x01, 0x02});
    kolv::logMessageProc("kept");
    EXPECT_FALSE(log.window()->isVisible()) << "a line does not show the window";
    // A second call must find the existing log and leave it alone. A new one would drop the two
    // lines gathered so far.
    kolv::keepLogWindow();
    EXPECT_EQ(gLogWindow, &log);

    kolv::raiseLogWindow();
    EXPECT_EQ(gLogWindow, &log);
    EXPECT_TRUE(log.window()->isVisible());
    // Both lines are there in order of arrival. The message fills the comment half and leaves the
    // text absent.
    EXPECT_EQ(texts(log), (std::vector<std::string>{"<0x40 0x10 0x01 0x02>|", "|kept"}));
    // A log the user sees stays shown.
    kolv::keepLogWindow();
    EXPECT_TRUE(log.window()->isVisible());
}

TEST_F(LogWindowTest, StoredSettingsChooseCapacityPlaceAndOptions) {
    kolv::writeSetting("LOGWINDOW", "LOGLINES", "20000");
    kolv::writeSetting("LOGWINDOW", "POSITION", "5000, 5000, 5200, 5300");
    // The mixed case of "on" and "Off" is deliberate: reading ignores case, while the log itself
    // writes "ON" and "OFF", as checked further down.
    kolv::writeSetting("LOGWINDOW", "COMMENTS", "on");
    kolv::writeSetting("LOGWINDOW", "WINI", "Off");
    LogWindow& log = open();
    EXPECT_EQ(log.capacity, 20000);
    // The stored rectangle is 200 high and 300 wide but lies off the screen, so it moves to (20,
    // 20) and ends at 220 and 320.
    EXPECT_EQ(log.window()->rect(), kit::Rect::make(kit::Top{20}, kit::Left{20}, kit::Bottom{220}, kit::Right{320}));
    EXPECT_TRUE(log.showsComments());
    EXPECT_FALSE(log.winiMode());
    EXPECT_TRUE(kit::findMenuEntry(log.window()->menuBar(), kolv::kLogMenuComments)->isChecked());
    EXPECT_FALSE(kit::findMenuEntry(log.window()->menuBar(), kolv::kLogMenuWini)->isChecked());

    // The options follow the menu, are stored and come back with the next log.
    kit::simulate::command(*log.window(), kolv::kLogMenuComments);
    kit::simulate::command(*log.window(), kolv::kLogMenuWini);
    EXPECT_FALSE(log.showsComments());
    EXPECT_TRUE(log.winiMode());
    EXPECT_FALSE(kit::findMenuEntry(log.window()->menuBar(), kolv::kLogMenuComments)->isChecked());
    EXPECT_TRUE(kit::findMenuEntry(log.window()->menuBar(), kolv::kLogMenuWini)->isChecked());
    EXPECT_EQ(kolv::readSettingText("LOGWINDOW", "COMMENTS", ""), "OFF");
    EXPECT_EQ(kolv::readSettingText("LOGWINDOW", "WINI", ""), "ON");
    // This ends the log behind the reference named log, so the checks after it use the new one.
    kolv::deleteLogWindow();
    LogWindow& next = open();
    EXPECT_FALSE(next.showsComments());
    EXPECT_TRUE(next.winiMode());
}

TEST_F(LogWindowTest, TheItemsNameCommentsTheFirstTransferOnEveryLineAndFlagsMarkLines) {
    kolv::writeSetting("LOGWINDOW", "COMMENTS", "ON");
    LogWindow& log = open();
    std::string name = "volume";
    // The bus state holds a bare pointer to the characters, not a copy, so the string must stay
    // alive and unchanged while the name is pending.
    kolv::busState().currentLogComment = name.c_str();
    // Two sub-address bytes and ten data bytes split into three lines, which shows that the name
    // goes on each line of the transfer. The extra bit 0x80 is there to be filtered out.
    logWrite(0x20, {0x00, 0x10}, bytes(10), kolv::kLogLineError | 0x80);
    logWrite(0x20, {0x10}, {0x01, 0x02}, kolv::kLogLineOffline);
    // Logging the first transfer took the name and reset the pointer, which is why the second
    // transfer has no comment.
    EXPECT_EQ(kolv::busState().currentLogComment, nullptr);
    EXPECT_EQ(texts(log), (std::vector<std::string>{
                              "<0x40 0x00 0x10|\t/* volume */",
                              "\t0x01 0x02 0x03 0x04 0x05 0x06 0x07 0x08|\t/* volume */",
                              "\t0x09 0x0a>|\t/* volume */",
                              "<0x40 0x10 0x01 0x02>|",
                          }));
    EXPECT_EQ(log.line(0)->flags, kolv::kLogLineError);  // other bits are dropped
    EXPECT_EQ(log.line(3)->flags, kolv::kLogLineOffline);

    // Bad transfers log nothing and leave the name pending.
    kolv::busState().currentLogComment = name.c_str();
    const std::uint8_t one = 1;
    // The first call has a negative sub-address length, the second a null sub-address with length
    // 1. Both must be turned down before the name is taken.
    log.logTransfer(0x20, -2, &one, 1, &one, false, 0);
    log.logTransfer(0x20, 1, nullptr, 1, &one, true, 0);
    EXPECT_EQ(log.count, 4);
    // Compares pointers, not texts: the pending name has to be the very one that was set.
    EXPECT_EQ(kolv::busState().currentLogComment, name.c_str());

    // An empty name is not taken: the next transfer gets the name set by then.
    std::string blanked;
    kolv::busState().currentLogComment = blanked.c_str();
    logWrite(0x20, {0x10}, {0x04});
    EXPECT_EQ(texts(log).back(), "<0x40 0x10 0x04>|");
    EXPECT_EQ(kolv::busState().currentLogComment, blanked.c_str());
    kolv::busState().currentLogComment = name.c_str();

    // Without comments the name stays pending and no line carries it.
    kit::simulate::command(*log.window(), kolv::kLogMenuComments);
    logWrite(0x20, {0x10}, {0x03});
    EXPECT_EQ(texts(log).back(), "<0x40 0x10 0x03>|");
    EXPECT_EQ(kolv::busState().currentLogComment, name.c_str());
    // The pointer still refers to a string local to this test, so it is cleared before that string
    // ends.
    kolv::busState().currentLogComment = nullptr;

    // Empty texts are kept as none; both missing adds nothing.
    log.addLine("", "only a comment", 0);
    log.addLine(nullptr, nullptr, 0);
    // Four lines from the first two transfers, one each from the writes of 0x04 and 0x03, and the
    // line with only a comment make 7. The call with two nulls added nothing.
    EXPECT_EQ(log.count, 7);
    EXPECT_FALSE(log.line(6)->text.has_value());
}

TEST_F(LogWindowTest, TheRingKeepsTheNewestLinesAndCommentsLandOnTheNewest) {
    LogWindow& log = open();
    EXPECT_EQ(log.capacity, 4096 * 4);
    kolv::deleteLogWindow();
    // The previous log is deleted first so that open() makes a new one, which reads this setting.
    // 100 is below the minimum and becomes 4096.
    kolv::writeSetting("LOGWINDOW", "LOGLINES", "100");
    LogWindow& ring = open();
    ASSERT_EQ(ring.capacity, 4096);
    // Holds the refresh, so that 4097 additions lead to one redraw at endUpdate.
    ring.beginUpdate();
    for (int i = 1; i <= 4097; ++i) ring.addLine(("line " + std::to_string(i)).c_str(), nullptr, 0);
    ring.endUpdate();
    EXPECT_EQ(ring.count, 4096);
    EXPECT_EQ(ring.ringStart, 1);
    EXPECT_EQ(*ring.line(0)->text, "line 2");
    EXPECT_EQ(*ring.line(4095)->text, "line 4097");

    // The view shows the end; scrolled to the top it starts with line 2.
    const std::int32_t visible = ring.visibleLines();
    EXPECT_EQ(visible, 24);  // (400 - 16 - 10) / 15: the horizontal bar takes 16
    // The top line is 4096 - 24 = 4072, the last position that still fills the view. The bar's
    // maximum is the same number, and its proportion is the 24 lines of a page.
    EXPECT_EQ(ring.topLine, 4096 - visible);
    kit::Control* bar = ring.scrollBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->scrollMax(), 4096 - visible);
    EXPECT_EQ(bar->proportion(), visible);
    EXPECT_EQ(bar->scrollPos(), 4096 - visible);
    std::vector<std::string> drawn = kit::testing::textsDrawn(*ring.pixmap());
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.back(), "line 4097");
    // Forgets the earlier drawing, so that the texts read next come from the scroll alone.
    ring.pixmap()->clearRecorded();
    kit::simulate::scroll(*bar, kit::ScrollAction::thumb, 0);
    drawn = kit::testing::textsDrawn(*ring.pixmap());
    // One text for each visible line, since these lines have no comments, which would be drawn as
    // texts of their own.
    ASSERT_EQ(drawn.size(), static_cast<std::size_t>(visible));
    EXPECT_EQ(drawn.front(), "line 2");

    // Line and page moves stay within the range.
    kit::simulate::scroll(*bar, kit::ScrollAction::lineUp, 0);
    EXPECT_EQ(ring.topLine, 0);
    kit::simulate::scroll(*bar, kit::ScrollAction::pageDown, 0);
    kit::simulate::scroll(*bar, kit::ScrollAction::lineDown, 0);
    // A page moves by the 24 visible lines and a step by one, so the top line is 25. The lineUp
    // before it had nowhere to go from 0.
    EXPECT_EQ(ring.topLine, visible + 1);
    kit::simulate::scroll(*bar, kit::ScrollAction::thumb, 99999);
    EXPECT_EQ(ring.topLine, 4096 - visible);

    // A comment appended after the wrap lands on line 4097.
    ring.appendComment(" /* newest */");
    // A second append extends the comment of the newest line; it neither replaces it nor starts a
    // new line.
    ring.appendComment(" twice");
    EXPECT_EQ(*ring.line(4095)->comment, " /* newest */ twice");
    EXPECT_FALSE(ring.line(4094)->comment.has_value());
    ring.addLine("line 4098", nullptr, 0);
    EXPECT_EQ(*ring.line(0)->text, "line 3");

    // Clearing empties the ring; the scroll bar shows everything.
    kit::simulate::command(*ring.window(), kolv::kLogMenuClear);
    EXPECT_EQ(ring.count, 0);
    EXPECT_EQ(ring.ringStart, 0);
    EXPECT_EQ(bar->scrollMax(), 0);
    EXPECT_EQ(bar->proportion(), 1);
    // With no line to land on, the comment is dropped; it must not create a line.
    ring.appendComment("nowhere");
    EXPECT_EQ(ring.count, 0);
}

TEST_F(LogWindowTest, LinesAreDrawnWithTheirColoursStylesAndTabStops) {
    LogWindow& log = open();
    log.addLine("<0x40 0x10 0x01>", "\t/* gain */", 0);
    log.addLine("<0x40 0x11>", nullptr, kolv::kLogLineError);
    log.addLine("\t0x01 0x02>", nullptr, kolv::kLogLineOffline);
    ASSERT_NE(log.pixmap(), nullptr);
    log.pixmap()->clearRecorded();
    kit::simulate::scroll(*log.scrollBar(), kit::ScrollAction::thumb, 0);  // nothing to scroll
    // Three lines fit in the view, so the position stays at 0 and the scroll must not cause a
    // redraw.
    EXPECT_TRUE(log.pixmap()->recorded().empty());
    log.addLine("last", nullptr, 0);
    const kit::Rect whole = log.pixmap()->clientRect();
    EXPECT_EQ(whole, kit::Rect::make(kit::Top{0}, kit::Left{0}, kit::Bottom{400 - 16}, kit::Right{350 - 16}));
    // 16 characters of 7 pixels: the comment starts at 8 + 112 + 8 = 128, its tab moves it to 140.
    // The lines are clipped to the inside of the white frame.
    EXPECT_EQ(kit::testing::drawingLines(*log.pixmap()),
              (std::vector<std::string>{
                  "clear 0x0BFFFFFF",
                  "rect 4,4-380,330 pen 1 solid 0x07000000 brush solid 0x0BFFFFFF",
                  "text 19,8 \"<0x40 0x10 0x01>\" courier 12/0 0x07000000 clip 5,5-379,329",
                  "text 19,140 \"/* gain */\" courier 12/0 0x0023BE3B clip 5,5-379,329",
                  "text 34,8 \"<0x40 0x11>\" courier 12/0 0x01FF0000 clip 5,5-379,329",
                  "text 49,20 \"0x01 0x02>\" courier 12/2 0x07000000 clip 5,5-379,329",
                  "text 64,8 \"last\" courier 12/0 0x07000000 clip 5,5-379,329",
              }));
    // The window shows the pixmap when it is updated.
    log.window()->clearRecorded();
    log.window()->update();
    const auto copies = kit::testing::callsOf(*log.window(), kit::DrawKind::pixmap);
    ASSERT_EQ(copies.size(), 1u);
    // The window draws no text itself; its update is a single copy whose source is the log's
    // pixmap.
    EXPECT_EQ(copies[0]->sourceId, log.pixmap()->id());
}

// With comments on, an item's name follows a transfer of eight data bytes beyond the right edge of
// the default window: the horizontal bar brings it in.
TEST_F(LogWindowTest, ACommentBeyondTheRightEdgeIsReachedWithTheHorizontalBar) {
    LogWindow& log = open();
    kit::Control* bar = log.horizontalBar();
    ASSERT_NE(bar, nullptr);
    // The bar takes the bottom 16 pixels and stops 16 short of the right edge, the strip that the
    // pixmap also leaves free on that side.
    EXPECT_EQ(bar->rect(), kit::Rect::make(kit::Top{400 - 16}, kit::Left{0}, kit::Bottom{400}, kit::Right{350 - 16}));
    EXPECT_EQ(bar->scrollMax(), 0);  // nothing beyond the edge yet
    // Comments must be on before the transfer arrives, or the name would stay pending and the line
    // would have no comment.
    log.toggleComments();
    kolv::busState().currentLogComment = "output gain left";
    // The text has 46 characters, 322 pixels at 7 each. Starting at 8 it ends at 330, already past
    // the inner edge at 329, so the comment lies wholly outside the view.
    logWrite(0x20, {0x10}, {1, 2, 3, 4, 5, 6, 7});
    const std::string comment = "/* output gain left */";
    // Finds the comment among the recorded texts, or gives null. Text that falls outside the clip
    // is recorded too, so its position can be checked before scrolling. The name is compared
    // without its tab, which drawing turns into a distance.
    auto commentAt = [&]() -> const kit::DrawOp* {
        for (const kit::DrawOp* op : kit::testing::callsOf(*log.pixmap(), kit::DrawKind::text))
            if (op->text == comment) return op;
        return nullptr;
    };
    const kit::Rect inside = log.pixmap()->clientRect().inset(5);
    const kit::DrawOp* drawn = commentAt();
    ASSERT_NE(drawn, nullptr);
    const int width = log.pixmap()->textWidth(kit::Font{kolv::kLogFontFamily, kolv::kLogFontSize, 0}, comment);
    EXPECT_GT(drawn->points.front().h + width, inside.right) << "the comment ends beyond the edge";
    ASSERT_GT(bar->scrollMax(), 0);
    // The range is what the widest line needs beyond the room for text, so at the end of the bar
    // that line just fits.
    EXPECT_EQ(bar->scrollMax(), log.widest - (log.area.width() - 8));

    log.pixmap()->clearRecorded();
    kit::simulate::scroll(*bar, kit::ScrollAction::thumb, bar->scrollMax());
    EXPECT_EQ(log.leftPixel, bar->scrollMax());
    // Looked up again, because the record was emptied and the redraw gives the comment a new
    // position.
    drawn = commentAt();
    ASSERT_NE(drawn, nullptr);
    EXPECT_LE(drawn->points.front().h + width, inside.right) << "scrolled, the whole comment shows";
    EXPECT_GE(drawn->points.front().h, inside.left);
    // Steps stay within the range; clearing the log scrolls back.
    kit::simulate::scroll(*bar, kit::ScrollAction::lineDown, 0);
    EXPECT_EQ(log.leftPixel, bar->scrollMax());
    kit::simulate::scroll(*bar, kit::ScrollAction::pageUp, 0);
    // The whole range is shorter than one page, so a single page back ends at 0.
    EXPECT_EQ(log.leftPixel, 0);
    kit::simulate::scroll(*bar, kit::ScrollAction::lineDown, 0);
    // Sideways the position counts pixels, and one step is a tab stop rather than a character.
    EXPECT_EQ(log.leftPixel, kolv::kLogTabStop);
    kit::simulate::command(*log.window(), kolv::kLogMenuClear);
    EXPECT_EQ(log.leftPixel, 0);
    EXPECT_EQ(bar->scrollMax(), 0);
}

TEST_F(LogWindowTest, AWindowThatCannotBeMadeIsReportedPerRefresh) {
    // Set before the raise, so that the very first attempt to make the window fails.
    kit::headlessBackend()->setFailWindows(true);
    kolv::raiseLogWindow();
    // The log object exists without its window; it is what keeps the lines until a window can be
    // made.
    ASSERT_NE(gLogWindow, nullptr);
    EXPECT_EQ(gLogWindow->window(), nullptr);
    EXPECT_EQ(sink.errors, std::vector<std::string>{"Can't create message window!"});
    // Lines are kept; a refresh tries the window again.
    gLogWindow->addLine("kept", nullptr, 0);
    // Raising reported the first failure. Adding a line refreshes, tries again and reports the
    // second.
    EXPECT_EQ(sink.errors.size(), 2u);
    kit::headlessBackend()->setFailWindows(false);
    gLogWindow->addLine("shown", nullptr, 0);
    ASSERT_NE(gLogWindow->window(), nullptr);
    EXPECT_EQ(sink.errors.size(), 2u);
    const std::vector<std::string> drawn = kit::testing::textsDrawn(*gLogWindow->pixmap());
    ASSERT_GE(drawn.size(), 2u);
    // Looks at the end of the list, since the pixmap may have recorded other texts before. The
    // line added while there was no window is drawn along with the new one.
    EXPECT_EQ(drawn[drawn.size() - 2], "kept");
    EXPECT_EQ(drawn.back(), "shown");
}

TEST_F(LogWindowTest, AnUpdateHoldsTheRefreshUntilItsEnd) {
    LogWindow& log = open();
    kit::Pixmap* pixmap = log.pixmap();
    pixmap->clearRecorded();
    log.beginUpdate();
    // Two holds are open now, so the first endUpdate below must not refresh yet; the second one
    // does.
    log.beginUpdate();
    for (int i = 0; i < 100; ++i) log.addLine("line", nullptr, 0);
    log.endUpdate();
    // A redraw starts by clearing the pixmap, so the number of clear calls is the number of
    // refreshes.
    EXPECT_TRUE(kit::testing::callsOf(*pixmap, kit::DrawKind::clear).empty());
    log.endUpdate();
    EXPECT_EQ(kit::testing::callsOf(*pixmap, kit::DrawKind::clear).size(), 1u);
    // The late refresh also scrolls to the end: 100 lines less the visible ones.
    EXPECT_EQ(log.topLine, 100 - log.visibleLines());
    // A depth already at 0 stays there.
    log.endUpdate();
    kolv::endLogWindowUpdate();
    // If the surplus calls took the depth below 0, the next beginUpdate would no longer hold the
    // refresh.
    EXPECT_EQ(log.updateDepth, 0);
}

TEST_F(LogWindowTest, SavingWritesTheLinesAsShownAndRemembersTheFolder) {
    kolv::writeSetting("LOGWINDOW", "COMMENTS", "ON");
    LogWindow& log = open();
    // An empty log writes nothing.
    const std::string out = folder("out");
    // An empty log counts as success with result 0, although no file is made. An empty path gives
    // the code 100.
    EXPECT_EQ(LogWindow::saveToFile(out + "/empty.i2c"), 0);
    EXPECT_FALSE(std::filesystem::exists(out + "/empty.i2c"));
    EXPECT_EQ(LogWindow::saveToFile(""), 100);

    std::string name = "name";
    kolv::busState().currentLogComment = name.c_str();
    logWrite(0x20, {0x10}, {0x01, 0x02});
    kolv::logMessageProc("i2c sim: bus reset");
    // The comment brings its own tab, so text and comment are simply joined. The message has no
    // text and starts its line without one.
    const std::string expected = "<0x40 0x10 0x01 0x02>\t/* name */\ni2c sim: bus reset\n";

    // Needed twice: the first dialog must start in the current folder, and the save must not
    // change that folder.
    const std::string cwd = std::filesystem::current_path().string();
    // The answer is queued before the command, since the dialog opens and is answered while the
    // command runs.
    app->dialogScript().push(kit::DialogAnswer::chooseFile(kit::FileSpec::fromPath(out + "/i2clog.i2c")));
    kit::simulate::command(*log.window(), kolv::kLogMenuSaveAs);
    const kit::DialogRequest& request = app->dialogLog().back();
    EXPECT_EQ(request.title, "Save document as:");
    EXPECT_EQ(request.file.name, "i2clog.i2c");
    EXPECT_EQ(request.file.type, "i2c");
    EXPECT_EQ(request.file.dir, cwd);
    EXPECT_EQ(readFile(out + "/i2clog.i2c"), expected);
    EXPECT_EQ(std::filesystem::current_path().string(), cwd);
    EXPECT_EQ(log.saveFolder(), out);
    // A hold left behind by the save would keep later lines from being drawn.
    EXPECT_EQ(log.updateDepth, 0);

    // The next dialog starts in the folder chosen; in wini mode with the wini name. Cancel writes nothing.
    kit::simulate::command(*log.window(), kolv::kLogMenuWini);
    app->dialogScript().push(kit::DialogAnswer::cancel());
    kit::simulate::command(*log.window(), kolv::kLogMenuSaveAs);
    EXPECT_EQ(app->dialogLog().back().file.dir, out);
    EXPECT_EQ(app->dialogLog().back().file.name, "i2clog.wini");
    EXPECT_EQ(app->dialogLog().back().file.type, "wini");

    EXPECT_EQ(LogWindow::saveToFile(out + "/tcl.i2c"), 0);
    // Wini mode is on by now, yet the lines logged before the switch are saved unchanged.
    EXPECT_EQ(readFile(out + "/tcl.i2c"), expected);

    // Copy puts the same text on the clipboard.
    kit::simulate::command(*log.window(), kolv::kLogMenuCopy);
    EXPECT_EQ(app->clipboard(kit::kClipboardText), expected);
    EXPECT_TRUE(sink.errors.empty());
}

TEST_F(LogWindowTest, AFailedSaveIsReportedAndLeavesTheOldFile) {
    LogWindow& log = open();
    // One line of 4096 characters exceeds the limit of 1024 set below, so the write has to fail
    // part of the way through.
    log.addLine(std::string(4096, 'x').c_str(), nullptr, 0);
    const std::string out = folder("out");
    const std::string target = out + "/i2clog.i2c";
    { std::ofstream(target) << "old contents\n"; }

    // A folder that does not exist.
    EXPECT_EQ(LogWindow::saveToFile(out + "/missing/i2clog.i2c"), ENOENT);
    // The same failure by way of the dialog: the direct call returns the error number, the menu
    // path reports it as a message.
    app->dialogScript().push(kit::DialogAnswer::chooseFile(kit::FileSpec::fromPath(out + "/missing/i2clog.i2c")));
    log.saveAs();
    EXPECT_EQ(sink.errors.back(), "Can't open file to save contents of the log window: No such file or directory!");

    // Writing stops half way (a file size limit stands in for a full disk).
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    // Lowers the soft limit and leaves the hard one, so the process may raise it again afterwards.
    small.rlim_cur = 1024;
    // By default this signal ends the process when a write exceeds the limit. Ignored, it lets the
    // write fail with EFBIG, which the code under test can return.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked after the limit is restored, because the limit holds for the
    // whole process, including test output that goes to a file.
    const int result = LogWindow::saveToFile(target);
    app->dialogScript().push(kit::DialogAnswer::chooseFile(kit::FileSpec::fromPath(target)));
    log.saveAs();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(result, EFBIG);
    EXPECT_EQ(sink.errors.back(), "Can't write the contents of the log window: File too large!");
    // Two failed saves to this path left the old contents untouched.
    EXPECT_EQ(readFile(target), "old contents\n");
    // No temporary file is left behind.
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(out)) ++files;
    EXPECT_EQ(files, 1);
    // A failed save must not cost the log its line, so the user can try another place.
    EXPECT_EQ(log.count, 1);
}

// Through the data-library host: fixture.dal's callback type sends codes 237, 238 and 239 and its
// register type makes one transfer in a call that holds the log's refresh.
TEST_F(LogWindowTest, HostCallbackLinesFollowTheDisplayMode) {
    kolv::DataTypeList* library = loadFixtureLibrary();
    ASSERT_NE(library, nullptr);
    kolv::writeSetting("LOGWINDOW", "COMMENTS", "ON");
    LogWindow& log = open();
    bustest::RecordingInterface interface;
    // The byte that the register read returns; it appears as 0x5a in the logged line.
    interface.readBytes = {0x5A};
    bustest::TestItem callback("cb");
    callback.record.extra2Field = 1;  // the log codes
    // The second argument picks the type in the library: 1 is the callback type, 0 the register
    // type. The read calls below use the same numbers.
    ASSERT_EQ(callback.bind(library, 1), 0);
    bustest::TestItem reg("volume");
    // This becomes the device address and toField the sub-address, so the read is logged as "<0x40
    // 0x10 <0x41 0x5a>".
    reg.record.fromField = 0x20;
    reg.record.toField = 0x10;
    ASSERT_EQ(reg.bind(library, 0), 0);

    log.pixmap()->clearRecorded();
    EXPECT_EQ(library->read(1, &interface, &callback.record), 0);
    EXPECT_EQ(library->read(0, &interface, &reg.record), 0);
    // The callback type's codes end up as a single line because one of them appends to the comment
    // just logged. The wini line is absent outside wini mode.
    EXPECT_EQ(texts(log), (std::vector<std::string>{"|comment one appended", "<0x40 0x10 <0x41 0x5a>|\t/* volume */"}));
    // One refresh per call.
    EXPECT_EQ(kit::testing::callsOf(*log.pixmap(), kit::DrawKind::clear).size(), 2u);

    // Wini mode: transfers, 237 and 238 dropped; 239 kept with its comment while comments show.
    kit::simulate::command(*log.window(), kolv::kLogMenuClear);
    kit::simulate::command(*log.window(), kolv::kLogMenuWini);
    EXPECT_EQ(library->read(1, &interface, &callback.record), 0);
    EXPECT_EQ(library->read(0, &interface, &reg.record), 0);
    // The log was cleared before the mode changed, so this one line is all that the two calls
    // left.
    EXPECT_EQ(texts(log), std::vector<std::string>{"wini line;|wini comment"});
    kit::simulate::command(*log.window(), kolv::kLogMenuComments);
    EXPECT_EQ(library->read(1, &interface, &callback.record), 0);
    // With comments off the wini line is still logged, but its comment half stays empty.
    EXPECT_EQ(texts(log).back(), "wini line;|");
}

}  // namespace
