// The plug-in frame linked into the test, run against the fake plot host: the wrappers' null
// checks and block words, dispatch, instance data, settings and page helpers.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "plugins/plot/frame/frame.h"
#include "testing/fake_plot_host/fake_plot_host.h"

namespace {

using kolv::APPCallBlock;

// A sample of instance data, much larger than the 8 cleared bytes the fake host starts an instance
// with, so creating it has to grow the memory. The tests set marker to 1 by hand, as a cleared
// record counts as missing. The 256 bytes of text leave room for 255 characters and the
// terminator.
struct Record {
    std::int16_t marker;
    std::int16_t count;
    double value;
    char text[256];
};

// Gives each test its own fake host with one instance and one display. GoogleTest builds a new
// fixture object per test, so settings, controls and recorded calls do not leak from one test to
// the next.
class PlotFrameTest : public ::testing::Test {
protected:
    // The handles have to exist before they are copied into the block, because the wrappers take
    // the instance, display and context from there.
    void SetUp() override {
        instance_ = host_.addInstance();
        display_ = host_.addDisplay();
        block()->instance = instance_;
        block()->display = display_;
        block()->context = host_.context();
    }
    // This runs after the test body has returned and its local Locked objects are gone, so a count
    // above 0 means that a lock was taken and not given back.
    void TearDown() override { EXPECT_EQ(host_.openLocks(), 0); }
    // This is the host's own block and not a copy, so a test can change request, instance or a
    // service entry and the next call sees it.
    APPCallBlock* block() { return host_.block(); }

    fakeplot::FakePlotHost host_;
    kolv::Handle instance_ = 0, display_ = 0;
};

TEST_F(PlotFrameTest, WrappersRefuseANullBlockOrArgumentWithoutCallingTheHost) {
    // The lambdas below capture buffer and point by reference, so both have to outlive the case
    // list.
    char buffer[8];
    kolv::PlotPoint point{};
    // Each case calls a wrapper with a block, which is null or the host's.
    const std::vector<std::pair<const char*, std::function<std::int16_t(APPCallBlock*, bool)>>> cases = {
        {"getRequest",
         [](APPCallBlock* b, bool nullArg) {
             // It can stay uninitialised: its address is passed only together with a null block,
             // and the wrapper returns before anything reads it. The other locals in these cases
             // work the same way.
             std::uint32_t code;
             return plotframe::getRequest(b, nullArg ? nullptr : &code);
         }},
        {"lockMemHandle",
         [](APPCallBlock* b, bool nullArg) {
             void* data;
             // The handle 1 is arbitrary, since no call in this case gets as far as the host.
             return plotframe::lockMemHandle(b, 1, nullArg ? nullptr : &data);
         }},
        {"displayNoOp", [](APPCallBlock* b, bool nullArg) { return plotframe::displayNoOp(b, nullArg ? 0 : 7); }},
        {"setControlText",
         [](APPCallBlock* b, bool nullArg) { return plotframe::setControlText(b, 161, nullArg ? nullptr : "x"); }},
        {"getControlText",
         [&](APPCallBlock* b, bool nullArg) {
             // A by-reference capture keeps the array type, so sizeof gives 8 here and not the
             // size of a pointer.
             return plotframe::getControlText(b, 161, nullArg ? nullptr : buffer, sizeof buffer);
         }},
        {"addListItem",
         [](APPCallBlock* b, bool nullArg) { return plotframe::addListItem(b, 161, 0, nullArg ? nullptr : "x"); }},
        {"getEventControl",
         [](APPCallBlock* b, bool nullArg) {
             std::uint16_t id;
             return plotframe::getEventControl(b, nullArg ? nullptr : &id);
         }},
        {"getControlIdBase",
         [](APPCallBlock* b, bool nullArg) {
             std::uint16_t base;
             return plotframe::getControlIdBase(b, nullArg ? nullptr : &base);
         }},
        {"getMemHandle",
         [](APPCallBlock* b, bool nullArg) {
             kolv::Handle memory;
             return plotframe::getMemHandle(b, nullArg ? nullptr : &memory);
         }},
        {"getSettingLong",
         [](APPCallBlock* b, bool nullArg) {
             std::int32_t value;
             return plotframe::getSettingLong(b, "k", nullArg ? nullptr : &value);
         }},
        {"getSettingDouble",
         [](APPCallBlock* b, bool nullArg) {
             double value;
             return plotframe::getSettingDouble(b, "k", nullArg ? nullptr : &value);
         }},
        {"getSettingBool",
         [](APPCallBlock* b, bool nullArg) {
             std::uint16_t value;
             return plotframe::getSettingBool(b, "k", nullArg ? nullptr : &value);
         }},
        {"getSettingString",
         [](APPCallBlock* b, bool nullArg) {
             char* text;
             return plotframe::getSettingString(b, "k", nullArg ? nullptr : &text);
         }},
        // Services without a refused argument: only the null block.
        {"setPlotFlags", [](APPCallBlock* b, bool) { return plotframe::setPlotFlags(b, 1); }},
        {"drawPlotFrame", [](APPCallBlock* b, bool) { return plotframe::drawPlotFrame(b); }},
        {"addPlotPoint", [&](APPCallBlock* b, bool) { return plotframe::addPlotPoint(b, &point); }},
        {"browseItem", [&](APPCallBlock* b, bool) { return plotframe::browseItem(b, buffer, sizeof buffer); }},
    };
    for (const auto& [name, call] : cases) {
        // Clearing the records per case makes the check for no calls at the end of the loop speak
        // for this wrapper alone.
        host_.clearRecords();
        // The argument is valid here, so the refusal can come only from the null block.
        EXPECT_EQ(call(nullptr, false), kolv::APP_INVALID_PARAMETER) << name;
        // The names are turned into std::string so that text is compared and not addresses. A new
        // case without a refused argument must be listed here too, or it would be called with the
        // real block and reach the host.
        const bool refusesNull = name != std::string("setPlotFlags") && name != std::string("drawPlotFrame") &&
                                 name != std::string("addPlotPoint") && name != std::string("browseItem");
        if (refusesNull) {
            // Now the block is good and the argument is null, which isolates the argument check.
            EXPECT_EQ(call(block(), true), kolv::APP_INVALID_PARAMETER) << name;
        }
        EXPECT_TRUE(host_.calls().empty()) << name;
    }
    // A host that left an entry empty is not called either.
    block()->services.setPlotFlags = nullptr;
    // The block is valid and so is the argument, so this refusal comes from the empty entry.
    EXPECT_EQ(plotframe::setPlotFlags(block(), 1), kolv::APP_INVALID_PARAMETER);
}

// Takes one wrapper for each kind of leading word: the block for getRequest, the instance for
// getMemHandle, display and context for drawPlotFrame, and the display alone for setPlotRange.
TEST_F(PlotFrameTest, WrappersPassTheBlockWordTheServiceExpects) {
    host_.makePlotState(display_);
    std::uint32_t code = 0;
    block()->request = 12;
    EXPECT_EQ(plotframe::getRequest(block(), &code), 0);
    EXPECT_EQ(code, 12u);
    kolv::Handle memory = 0;
    EXPECT_EQ(plotframe::getMemHandle(block(), &memory), 0);
    EXPECT_EQ(memory, host_.memHandle(instance_));
    EXPECT_EQ(plotframe::drawPlotFrame(block()), 0);
    EXPECT_EQ(plotframe::setPlotRange(block(), 0, 1, 2, 3, 0), 0);
    EXPECT_EQ(plotframe::putSettingLong(block(), "n", 5), 0);
    // The host records each call as its arguments joined by commas. Comparing with a one-element
    // vector also proves that the service was called exactly once.
    EXPECT_EQ(host_.callsOf("getMemHandle"), std::vector<std::string>{std::to_string(instance_)});
    EXPECT_EQ(host_.callsOf("drawPlotFrame"),
              std::vector<std::string>{std::to_string(display_) + "," + std::to_string(host_.context())});
    // The four limits are all different, so a swapped pair such as yMin and xMax would change the
    // recorded text.
    EXPECT_EQ(host_.callsOf("setPlotRange"), std::vector<std::string>{std::to_string(display_) + ",0,1,2,3,0"});
    EXPECT_EQ(host_.setting(instance_, "n"), "5");
}

// A handler whose answer differs from 100, 1006 and 1007, so a 42 can come only from this
// function.
std::int16_t answer42(APPCallBlock*) { return 42; }

// A code selects the slot one below it, so code 3 runs table[2]. A filled slot gives its handler's
// answer, while an empty slot or a code without a slot gives 1006.
TEST_F(PlotFrameTest, DispatchRunsTheCodesHandlerAndAnswers1006OutsideTheTable) {
    plotframe::MessageTable table{};
    // Fill first and then set single slots; the other way round would overwrite answer42 and the
    // empty slot.
    table.fill(plotframe::answerNotHandled);
    table[2] = answer42;  // 3
    table[16] = nullptr;  // 17
    // Code 1 finds the default handler and gets 1007, which tells it apart from 1006. Code 17 hits
    // the slot emptied above, 18 lies past the table, and 0 and 0xFFFFFFFF probe the two ends of
    // the code range.
    const std::vector<std::pair<std::uint32_t, std::int16_t>> cases = {{0, 1006},  {1, 1007},  {3, 42},
                                                                       {17, 1006}, {18, 1006}, {0xFFFFFFFF, 1006}};
    for (const auto& [code, expected] : cases) {
        block()->request = code;
        EXPECT_EQ(plotframe::dispatch(block(), table), expected) << code;
    }
    // A null block has no request to look up, so the answer is 100 and not 1006.
    EXPECT_EQ(plotframe::dispatch(nullptr, table), kolv::APP_INVALID_PARAMETER);

    kolv::APPPluginInfo record{1, "a", "n", "n", 1};
    kolv::APPPluginInfo* info = nullptr;
    std::int32_t size = 0;
    EXPECT_EQ(plotframe::pluginInfo(&record, &info, &size), 0);
    // The pointer must be the record itself and not a copy, so a record given to pluginInfo has to
    // live as long as the host uses the pointer.
    EXPECT_EQ(info, &record);
    EXPECT_EQ(size, static_cast<std::int32_t>(sizeof(kolv::APPPluginInfo)));
    EXPECT_EQ(plotframe::pluginInfo(&record, nullptr, &size), kolv::APP_INVALID_PARAMETER);
}

// Walks one instance through its states: memory present but still cleared, record created, and no
// handle at all.
TEST_F(PlotFrameTest, InstanceDataIsMissingWithoutHandleOrBeforeCreation) {
    {
        // The inner scope ends this lock before createRecord resizes the same memory.
        plotframe::Locked<Record> fresh(block());  // the host's 8 cleared bytes
        // A handle exists at this point, so missing() has to judge by the contents and not just by
        // the handle.
        EXPECT_TRUE(fresh.missing());
        EXPECT_EQ(fresh.result(), kolv::APP_INVALID_PARAMETER);
    }
    // The memory grows to the size of Record and the callback fills in the fields. Setting marker
    // is what lets the next Locked report ok.
    EXPECT_EQ(plotframe::createRecord<Record>(block(),
                                              [](Record& r) {
                                                  r.marker = 1;
                                                  r.count = 7;
                                              }),
              0);
    EXPECT_EQ(host_.memory(host_.memHandle(instance_)).size(), sizeof(Record));
    {
        plotframe::Locked<Record> record(block());
        // ASSERT leaves the test on failure, so record-> below is not used on a record that was
        // not locked.
        ASSERT_TRUE(record.ok());
        EXPECT_EQ(record->count, 7);
    }
    host_.setMemHandle(instance_, kolv::NULL_HANDLE);
    plotframe::Locked<Record> none(block());
    EXPECT_TRUE(none.missing());
    // Without a handle there is nothing to create. The call still answers 0, and FAIL() in the
    // callback proves that it is not run.
    EXPECT_EQ(plotframe::createRecord<Record>(block(), [](Record&) { FAIL(); }), 0);
}

TEST_F(PlotFrameTest, SettingsLoadByTypeAndNameLists) {
    host_.setSetting(instance_, "n", "70000");
    host_.setSetting(instance_, "d", "nan");
    host_.setSetting(instance_, "b", "TRUE");
    host_.setSetting(instance_, "t", std::string(300, 'r'));
    host_.setSetting(instance_, "exact", "Square");
    host_.setSetting(instance_, "lower", "square");
    Record r{};
    r.marker = 1;
    // The start values show what was written: 2 and 3 must survive a name that does not match or
    // is absent, while 0 must turn into 5 and the flag's 1 into 0.
    std::int16_t exact = 0, lower = 2, missing = 3, flag = 1;
    plotframe::SettingsReader reader(block());
    EXPECT_EQ(reader.readLong("n"), 70000);
    EXPECT_EQ(reader.readLong("absent"), 0);  // the host's answer for a missing key
    // A stored "nan" counts as no value, so it cannot slip into a field as a number.
    EXPECT_EQ(reader.readDouble("d"), std::nullopt);
    reader.readBool("b", &flag);
    // The upper-case text TRUE reads as 0 here. As flag started at 1, this also proves that
    // readBool wrote to it.
    EXPECT_EQ(flag, 0);
    reader.readText("t", r.text, sizeof r.text);
    // Of the 300 characters 255 are kept, leaving the last of the 256 bytes for the terminator.
    EXPECT_EQ(std::string(r.text), std::string(255, 'r'));
    reader.readName("exact", plotframe::SYMBOL_NAMES, &exact);
    reader.readName("lower", plotframe::SYMBOL_NAMES, &lower);
    reader.readName("absent", plotframe::SYMBOL_NAMES, &missing);
    EXPECT_EQ(exact, 5);
    // Names match by exact case: "Square" is entry 5 of the list, but "square" matches nothing and
    // leaves the field alone.
    EXPECT_EQ(lower, 2);
    EXPECT_EQ(missing, 3);
    // Absent keys, unmatched names and refused numbers are not errors; the result stays 0 through
    // all of them.
    EXPECT_EQ(reader.result(), 0);

    // With the list gone the service itself fails. The same reader now returns no value and keeps
    // the error for result(), unlike the missing key above, which read as 0.
    host_.dropSettingList(instance_);
    EXPECT_EQ(reader.readLong("n"), std::nullopt);
    EXPECT_EQ(reader.result(), kolv::APP_UNKNOWN);
}

TEST(PlotFrameParse, ShortAsPercentHiReadsItWithARangeCheck) {
    // Leading blanks and trailing text are allowed, but at least one digit is needed. The prefix
    // picks the base, so "0x10" is 16 and "010" is octal 8. The pairs at 32767/32768 and
    // -32768/-32769 pin both ends of the range: a number outside it is refused, not wrapped.
    const std::vector<std::pair<const char*, std::optional<std::int16_t>>> cases = {
        {"512", 512},
        {" 12ab", 12},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"32767", 32767},
        {"32768", std::nullopt},
        {"-32768", -32768},
        {"-32769", std::nullopt},
        {"0x10", 16},
        {"010", 8},
        {"99999999999999999999", std::nullopt}};
    for (const auto& [text, expected] : cases) EXPECT_EQ(plotframe::parseShort(text), expected) << text;
    EXPECT_EQ(plotframe::parseDouble("2.5Hz"), 2.5);
    EXPECT_EQ(plotframe::parseDouble("Hz"), std::nullopt);
}

// Mixes text, double and 16-bit fields so that a wrong offset or width in the table would damage a
// neighbour. No table row names marker, which makes it the witness for that.
struct TableRecord {
    std::int16_t marker;
    char text[16];
    double value;
    std::int16_t count;
    std::int16_t flag;
    std::int16_t style;
};

// The rule for the "d" field: zero is refused as well as negative numbers.
bool positive(double value) { return value > 0.0; }

// Each row ties a key to a field, a default and a control id. The text row has no default of its
// own and starts empty, and the count row ends with its upper limit, 2048. The row order is the
// order in which keys are written.
constexpr plotframe::Setting kTable[] = {
    plotframe::textSetting("t", PLOT_FIELD(TableRecord, text), 161),
    plotframe::numberSetting("d", PLOT_FIELD(TableRecord, value), 2.5, 162, positive),
    plotframe::countSetting("n", PLOT_FIELD(TableRecord, count), 512, 163, 2048),
    plotframe::flagSetting("b", PLOT_FIELD(TableRecord, flag), 1, 164),
    plotframe::choiceSetting("s", PLOT_FIELD(TableRecord, style), 1, 165, plotframe::LINE_STYLE_NAMES,
                             plotframe::LINE_STYLE_LABELS),
};

// One table serves defaults, document and page: keys in table order, each kind with its own
// rules, and the fields next to them untouched.
TEST_F(PlotFrameTest, ASettingsTableWalksItsFieldsInOrder) {
    TableRecord r{};
    r.marker = 7;
    // Copies three letters and the terminator, so the empty text expected below must come from the
    // defaults and not from the zeroed record.
    std::memcpy(r.text, "old", 4);
    plotframe::fillSettingDefaults(&r, kTable);
    EXPECT_EQ(r.marker, 7);
    EXPECT_STREQ(r.text, "");
    EXPECT_EQ(r.value, 2.5);
    EXPECT_EQ(r.count, 512);
    EXPECT_EQ(r.flag, 1);
    EXPECT_EQ(r.style, 1);

    host_.setSetting(instance_, "t", std::string(20, 'x'));
    host_.setSetting(instance_, "d", "-1");     // refused: the field keeps its default
    host_.setSetting(instance_, "n", "70000");  // more than an i16: kept
    host_.setSetting(instance_, "b", "FALSE");
    host_.setSetting(instance_, "s", "Dotted");
    // Two of the five values are refused, yet the result is 0: a bad value keeps the field and is
    // not reported as a failure.
    EXPECT_EQ(plotframe::readSettings(block(), &r, kTable), 0);
    EXPECT_EQ(std::string(r.text), std::string(15, 'x'));
    EXPECT_EQ(r.value, 2.5);
    EXPECT_EQ(r.count, 512);
    EXPECT_EQ(r.flag, 0);
    EXPECT_EQ(r.style, 3);

    const TableRecord read = r;
    TableRecord back{};
    const kolv::Handle saved = host_.addInstance();  // an empty list: the keys go in as written
    // From here the wrappers act on the second instance, because they read the instance from the
    // block at each call.
    block()->instance = saved;
    plotframe::writeSettings(block(), &read, kTable);
    std::vector<std::string> keys;
    for (const auto& [key, value] : host_.settings(saved)) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"t", "d", "n", "b", "s"}));
    EXPECT_EQ(host_.setting(saved, "s"), "Dotted");
    // Reading into a zeroed record proves the round trip, as no value can be left over from r.
    EXPECT_EQ(plotframe::readSettings(block(), &back, kTable), 0);
    // Comparing all 16 bytes works because 15 characters and the terminator fill the array.
    EXPECT_EQ(std::memcmp(back.text, read.text, sizeof read.text), 0);
    EXPECT_EQ(back.style, read.style);

    // Back to the first instance, whose page is opened next; the controls belong to it.
    block()->instance = instance_;
    host_.openPage(instance_);
    // The ids 161 to 165 must match those in kTable, since the id is the one link between a row
    // and its control.
    const plotframe::ControlSpec page[] = {{161, kolv::APP_CONTROL_EDIT, 0, 0, 10, 10, ""},
                                           {162, kolv::APP_CONTROL_EDIT, 0, 0, 10, 10, ""},
                                           {163, kolv::APP_CONTROL_EDIT, 0, 0, 10, 10, ""},
                                           {164, kolv::APP_CONTROL_CHECK_BOX, 0, 0, 10, 10, "c"},
                                           {165, kolv::APP_CONTROL_POPUP_LIST, 0, 0, 10, 10, ""}};
    // The controls have to exist before the lists are filled and the values shown.
    plotframe::buildPage(block(), page);
    plotframe::fillSettingLists(block(), kTable);
    EXPECT_EQ(host_.control(instance_, 165)->items.size(), plotframe::LINE_STYLE_LABELS.size());
    plotframe::showSettings(block(), &r, kTable);
    EXPECT_EQ(host_.control(instance_, 162)->text, "2.500");
    EXPECT_EQ(host_.control(instance_, 165)->value, 3);
    // These calls play the user's edits, two of them out of bounds, before takeSettings reads the
    // page back into the record.
    plotframe::setControlText(block(), 161, "new");
    plotframe::setControlText(block(), 162, "0");     // refused
    plotframe::setControlText(block(), 163, "4096");  // above the table's 2048: kept
    plotframe::toggleCheckBox(block(), 164);
    plotframe::setControlValue(block(), 165, 2);
    plotframe::takeSettings(block(), &r, kTable);
    EXPECT_STREQ(r.text, "new");
    EXPECT_EQ(r.value, 2.5);
    EXPECT_EQ(r.count, 512);
    // The check box showed the 0 read from "FALSE", so one toggle gives 1.
    EXPECT_EQ(r.flag, 1);
    EXPECT_EQ(r.style, 2);
}

TEST_F(PlotFrameTest, PageHelpersTakeOnlyValuesTheFieldMayHold) {
    host_.openPage(instance_);
    const plotframe::ControlSpec page[] = {{161, kolv::APP_CONTROL_POPUP_LIST, 0, 0, 10, 10, ""},
                                           {162, kolv::APP_CONTROL_CHECK_BOX, 0, 0, 10, 10, "c"},
                                           {163, kolv::APP_CONTROL_EDIT, 0, 0, 10, 10, ""},
                                           {164, kolv::APP_CONTROL_EDIT, 0, 0, 10, 10, ""}};
    plotframe::buildPage(block(), page);
    plotframe::fillList(block(), 161, plotframe::LINE_STYLE_LABELS);
    ASSERT_EQ(host_.controls(instance_).size(), 4u);
    EXPECT_EQ(host_.control(instance_, 161)->items.size(), 4u);

    std::int16_t style = 2;
    // The argument 4 is the number of choices, so 0 to 3 are accepted and -1 leaves style at 2.
    plotframe::readPopup(block(), 161, 4, &style);  // nothing selected: -1
    EXPECT_EQ(style, 2);
    plotframe::setControlValue(block(), 161, 3);
    plotframe::readPopup(block(), 161, 4, &style);
    EXPECT_EQ(style, 3);

    plotframe::toggleCheckBox(block(), 162);
    std::int16_t checked = 0;
    plotframe::readCheckBox(block(), 162, &checked);
    EXPECT_EQ(checked, 1);

    std::int16_t count = 100;
    // The order of the cases matters, because count carries over. "40000" does not fit 16 bits,
    // while "3000" fits but exceeds 2048, and "0" is below 1. All three keep 100, then "64xyz"
    // stores 64, and "2048" shows that the upper limit is included.
    const std::vector<std::pair<const char*, std::int16_t>> counts = {{"abc", 100}, {"40000", 100}, {"3000", 100},
                                                                      {"0", 100},   {"64xyz", 64},  {"2048", 2048}};
    for (const auto& [text, expected] : counts) {
        plotframe::setControlText(block(), 163, text);
        plotframe::readShort(block(), 163, &count, 1, 2048);
        EXPECT_EQ(count, expected) << text;
    }
    double value = 1.0;
    // "inf" and "nan" are refused just like text that is no number at all, so the field keeps 1.0.
    for (const char* text : {"inf", "nan", "x"}) {
        plotframe::setControlText(block(), 164, text);
        plotframe::readDouble(block(), 164, &value);
        EXPECT_EQ(value, 1.0) << text;
    }
    plotframe::showDouble(block(), 164, 2.5);
    EXPECT_EQ(host_.control(instance_, 164)->text, "2.500");

    // The empty answer stands for a browse without a choice. It still returns 0 and leaves the
    // control at "2048", the last text set in the loop above.
    host_.queueBrowse(std::nullopt);
    host_.queueBrowse(std::string("watchItem \"gain\" of document \"d.kolv\""));
    EXPECT_EQ(plotframe::browseInto(block(), 163), 0);
    EXPECT_EQ(host_.control(instance_, 163)->text, "2048");
    EXPECT_EQ(plotframe::browseInto(block(), 163), 0);
    EXPECT_EQ(host_.control(instance_, 163)->text, "watchItem \"gain\" of document \"d.kolv\"");
    host_.queueBrowse(std::string("x"));
    // The browse delivers a text, but no control 999 exists to take it, so the host's error comes
    // back to the caller.
    EXPECT_EQ(plotframe::browseInto(block(), 999), kolv::APP_UNKNOWN);
}

}  // namespace
