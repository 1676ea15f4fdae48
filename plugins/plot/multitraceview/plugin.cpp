// multitraceview, the "ML Plot" plug-in: three traces in one plot, each drawn segment by segment
// as the values arrive.
#include "plugins/plot/multitraceview/plugin.h"

#include <cstddef>
#include <map>
#include <optional>

#include "plugins/plot/frame/frame.h"

namespace multitraceview {

namespace {

using kolv::APPCallBlock;
using plotframe::Locked;

kolv::APPPluginInfo gInfo = {kolv::APP_INFO_WORD, "TEVO bring-up tools", "ML Plot", "ML Plot", kolv::APP_INFO_WORD};

// The previous point of each line, per instance, so that each plot's segments join only its own
// points. Cleared at plot set-up, dropped when the instance goes away.
using LineHistory = std::array<std::optional<kolv::PlotPoint>, LINE_COUNT>;
// Kept outside the record and keyed by the instance handle, so neither loading nor saving the
// settings touches it.
std::map<kolv::Handle, LineHistory> gHistory;

constexpr plotframe::ControlSpec kPage[] = {
    {ID_GROUP, kolv::APP_CONTROL_GROUP_BOX, 11, 10, 470, 80, "ML Plot"},
    {ID_X_MIN_LABEL, kolv::APP_CONTROL_STATIC_TEXT, 25, 30, 100, 18, "x Min:"},
    {ID_X_MIN, kolv::APP_CONTROL_EDIT, 115, 29, 100, 24, ""},
    {ID_X_MAX_LABEL, kolv::APP_CONTROL_STATIC_TEXT, 250, 30, 100, 18, "x Max:"},
    {ID_X_MAX, kolv::APP_CONTROL_EDIT, 320, 29, 100, 24, ""},
    {ID_POINTS_LABEL, kolv::APP_CONTROL_STATIC_TEXT, 25, 60, 100, 18, "Plot Points:"},
    {ID_POINTS, kolv::APP_CONTROL_EDIT, 115, 59, 100, 24, ""},
    {ID_LINE_GROUPS[0], kolv::APP_CONTROL_GROUP_BOX, 11, 93, 470, 47, "Line 1"},
    {ID_STYLE_LABELS[0], kolv::APP_CONTROL_STATIC_TEXT, 25, 110, 80, 18, "Style:"},
    {ID_STYLES[0], kolv::APP_CONTROL_POPUP_LIST, 82, 109, 90, 200, ""},
    {ID_COLOUR_LABELS[0], kolv::APP_CONTROL_STATIC_TEXT, 180, 110, 50, 18, "Color:"},
    {ID_COLOURS[0], kolv::APP_CONTROL_POPUP_LIST, 225, 109, 90, 200, ""},
    {ID_SYMBOL_LABELS[0], kolv::APP_CONTROL_STATIC_TEXT, 325, 110, 80, 18, "Symbol:"},
    {ID_SYMBOLS[0], kolv::APP_CONTROL_POPUP_LIST, 385, 109, 80, 200, ""},
    {ID_LINE_GROUPS[1], kolv::APP_CONTROL_GROUP_BOX, 11, 145, 470, 85, "Line 2"},
    {ID_SOURCE_LABELS[0], kolv::APP_CONTROL_STATIC_TEXT, 25, 168, 80, 18, "Source:"},
    {ID_SOURCES[0], kolv::APP_CONTROL_EDIT, 82, 167, 335, 24, ""},
    {ID_BROWSES[0], kolv::APP_CONTROL_PUSH_BUTTON, 433, 168, 25, 24, "..."},
    {ID_SYMBOL_LABELS[1], kolv::APP_CONTROL_STATIC_TEXT, 325, 203, 80, 18, "Symbol:"},
    {ID_SYMBOLS[1], kolv::APP_CONTROL_POPUP_LIST, 385, 200, 80, 200, ""},
    {ID_STYLE_LABELS[1], kolv::APP_CONTROL_STATIC_TEXT, 25, 203, 80, 18, "Style:"},
    {ID_STYLES[1], kolv::APP_CONTROL_POPUP_LIST, 82, 200, 90, 200, ""},
    {ID_COLOUR_LABELS[1], kolv::APP_CONTROL_STATIC_TEXT, 180, 203, 50, 18, "Color:"},
    {ID_COLOURS[1], kolv::APP_CONTROL_POPUP_LIST, 225, 200, 90, 200, ""},
    {ID_LINE_GROUPS[2], kolv::APP_CONTROL_GROUP_BOX, 11, 243, 470, 85, "Line 3"},
    {ID_SOURCE_LABELS[1], kolv::APP_CONTROL_STATIC_TEXT, 25, 263, 80, 18, "Source:"},
    {ID_SOURCES[1], kolv::APP_CONTROL_EDIT, 82, 262, 335, 24, ""},
    {ID_BROWSES[1], kolv::APP_CONTROL_PUSH_BUTTON, 433, 263, 25, 24, "..."},
    {ID_SYMBOL_LABELS[2], kolv::APP_CONTROL_STATIC_TEXT, 325, 293, 80, 18, "Symbol:"},
    {ID_SYMBOLS[2], kolv::APP_CONTROL_POPUP_LIST, 385, 292, 80, 200, ""},
    {ID_STYLE_LABELS[2], kolv::APP_CONTROL_STATIC_TEXT, 25, 292, 80, 18, "Style:"},
    {ID_STYLES[2], kolv::APP_CONTROL_POPUP_LIST, 82, 292, 90, 200, ""},
    {ID_COLOUR_LABELS[2], kolv::APP_CONTROL_STATIC_TEXT, 180, 293, 50, 18, "Color:"},
    {ID_COLOURS[2], kolv::APP_CONTROL_POPUP_LIST, 225, 292, 90, 200, ""},
};

// Built from TRACE_COLOURS at compile time, so that a stored colour index means the same entry in
// the list of names and in the table of rgb values.
constexpr std::array<const char*, TRACE_COLOURS.size()> kColourNames = [] {
    std::array<const char*, TRACE_COLOURS.size()> names{};
    for (std::size_t k = 0; k < names.size(); ++k) names[k] = TRACE_COLOURS[k].name;
    return names;
}();

// The keys count lines from 1 and the arrays from 0: "symbol1" belongs to index 0.
constexpr const char* kSymbolKeys[LINE_COUNT] = {"symbol1", "symbol2", "symbol3"};
constexpr const char* kStyleKeys[LINE_COUNT] = {"lineStyle1", "lineStyle2", "lineStyle3"};
constexpr const char* kColourKeys[LINE_COUNT] = {"lineColor1", "lineColor2", "lineColor3"};

// The settings in the order of the document's keys: the sources, the count, each line's symbol,
// style and colour, the x range.
constexpr std::array<plotframe::Setting, 3 + 3 * LINE_COUNT + 2> kSettings = [] {
    using namespace plotframe;
    // With three lines this is 3 + 9 + 2 = 14 entries. A setting added without raising the size
    // writes past the end, which the compiler rejects because the table is computed at compile
    // time; a size set too high would leave an empty entry at the end.
    std::array<Setting, 3 + 3 * LINE_COUNT + 2> settings{};
    std::size_t at = 0;
    settings[at++] = textSetting("simValue2Name", PLOT_FIELD(MultiTracePrefs, simValue2Name), ID_SOURCES[0]);
    settings[at++] = textSetting("simValue3Name", PLOT_FIELD(MultiTracePrefs, simValue3Name), ID_SOURCES[1]);
    settings[at++] =
        countSetting("numberOfPlotPoints", PLOT_FIELD(MultiTracePrefs, numberOfPlotPoints), 512, ID_POINTS);
    for (std::size_t line = 0; line < LINE_COUNT; ++line) {
        // at(line) narrows the array field to this line's element, so one pass of the loop makes
        // the three settings of one line.
        settings[at++] = symbolSetting(kSymbolKeys[line], PLOT_FIELD(MultiTracePrefs, symbols).at(line),
                                       kolv::PLOT_SYMBOL_NONE, ID_SYMBOLS[line], SYMBOL_LABELS);
        settings[at++] =
            lineStyleSetting(kStyleKeys[line], PLOT_FIELD(MultiTracePrefs, lineStyles).at(line), ID_STYLES[line]);
        // 1: "black"
        settings[at++] = choiceSetting(kColourKeys[line], PLOT_FIELD(MultiTracePrefs, lineColors).at(line), 1,
                                       ID_COLOURS[line], kColourNames, kColourNames);
    }
    settings[at++] = numberSetting("xMin", PLOT_FIELD(MultiTracePrefs, xMin), 0.0, ID_X_MIN);
    settings[at++] = numberSetting("xMax", PLOT_FIELD(MultiTracePrefs, xMax), 511.0, ID_X_MAX);
    return settings;
}();

// Turns a stored colour index into its rgb value. An index outside the table, such as -1, gives
// entry 1, black, which is also the default of the colour settings.
std::uint32_t colour(std::int16_t index) {
    if (index < 0 || static_cast<std::size_t>(index) >= TRACE_COLOURS.size()) return TRACE_COLOURS[1].rgb;
    return TRACE_COLOURS[static_cast<std::size_t>(index)].rgb;
}

// Clears the record, which also leaves the two item handles zeroed, then marks it and applies the
// defaults: 512 points, x 0 to 511, no symbols and black lines.
void fillDefaults(MultiTracePrefs& prefs) {
    prefs = MultiTracePrefs{};
    prefs.marker = plotframe::RECORD_MARKER;
    plotframe::fillSettingDefaults(&prefs, kSettings);
}

std::int16_t buildSettings(APPCallBlock* block) {
    // The page comes first because the lists are filled into controls that must already exist.
    plotframe::buildPage(block, kPage);
    plotframe::fillSettingLists(block, kSettings);
    return kolv::APP_OK;
}

std::int16_t fillSettings(APPCallBlock* block) {
    return plotframe::showRecordSettings<MultiTracePrefs>(block, kSettings);
}

std::int16_t settingsControl(APPCallBlock* block) {
    const auto id = plotframe::eventControl(block);
    // id may be empty, and an empty optional equals no value, so an event without a control falls
    // through to APP_OK.
    if (id == ID_BROWSES[0]) return plotframe::browseInto(block, ID_SOURCES[0]);
    if (id == ID_BROWSES[1]) return plotframe::browseInto(block, ID_SOURCES[1]);
    return kolv::APP_OK;
}

// Takes the source names from the page but not the item handles, which are not in kSettings. A
// changed name therefore takes effect at the next plot set-up.
std::int16_t settingsOk(APPCallBlock* block) {
    return plotframe::takeRecordSettings<MultiTracePrefs>(block, kSettings);
}

// findItem into the field; a failure leaves it 0. Answers findItem's result.
std::int16_t resolve(APPCallBlock* block, const char* reference, kolv::Handle* item) {
    const std::int16_t result = plotframe::findItem(block, reference, item);
    // The null handle is the mark by which redraw knows that the name still has to be looked up.
    if (result != 0) *item = kolv::NULL_HANDLE;
    return result;
}

std::int16_t plotSetup(APPCallBlock* block) {
    Locked<MultiTracePrefs> prefs(block);
    if (prefs.missing()) return kolv::APP_OK;
    if (!prefs.ok()) return prefs.result();
    // Without this, the first point of a new plot could be joined to the last point of the one
    // before.
    gHistory[block->instance] = LineHistory{};
    // The handles go into the locked record, where pointAdded finds them for later points. A name
    // that is not found does not stop the set-up; the two results are kept to choose the line
    // styles below.
    const std::int16_t found2 = resolve(block, prefs->simValue2Name, &prefs->line2Item);
    const std::int16_t found3 = resolve(block, prefs->simValue3Name, &prefs->line3Item);
    double yMin = 0.0, yMax = 0.0;
    std::uint16_t autoScale = 0;
    // Only the x range comes from the record. The y range and the autoscale flag are read so that
    // they can be handed back unchanged in the same call.
    std::int16_t result = plotframe::getPlotRange(block, nullptr, &yMin, nullptr, &yMax, &autoScale);
    if (result == 0)
        result =
            plotframe::setPlotRange(block, prefs->xMin, yMin, prefs->xMax, yMax, static_cast<std::int16_t>(autoScale));
    if (result == 0) result = plotframe::setPointCount(block, prefs->numberOfPlotPoints);
    if (result == 0) result = plotframe::setPlotStyle(block, prefs->symbols[0], prefs->lineStyles[0]);
    // The host keeps only the last style; lines 2 and 3 set theirs whatever came before.
    result = found2 == 0 ? plotframe::setPlotStyle(block, prefs->symbols[1], prefs->lineStyles[1])
                         : plotframe::setPlotStyle(block, kolv::PLOT_SYMBOL_NONE, kolv::PLOT_LINE_NONE);
    result = found3 == 0 ? plotframe::setPlotStyle(block, prefs->symbols[2], prefs->lineStyles[2])
                         : plotframe::setPlotStyle(block, prefs->symbols[2], kolv::PLOT_LINE_NONE);
    if (result == 0) result = plotframe::setPlotFlags(block, kolv::PLOT_X_LABELS);
    return result;
}

// Draws the segment from the line's previous point when it lies to the left (a new pass that
// starts again at the left restarts the line), then makes the point the previous one.
void joinLine(APPCallBlock* block, const MultiTracePrefs& prefs, LineHistory& history, int line,
              kolv::PlotPoint point) {
    std::optional<kolv::PlotPoint>& previous = history[static_cast<std::size_t>(line)];
    // The comparison is strict, so two points at the same x are not joined. Going from x 5 to 6
    // draws a segment; going from 511 back to 0 draws none, and 0 becomes the start of the new
    // pass.
    if (previous && previous->x < point.x) {
        // The host holds one style at a time and the three traces share it, so this line's style
        // has to be set right before its segment is drawn.
        plotframe::setPlotStyle(block, prefs.symbols[line], prefs.lineStyles[line]);
        plotframe::drawSegment(block, &*previous, &point, prefs.lineStyles[line]);
    }
    // Stored whether or not a segment was drawn, and after the drawing, which still needs the old
    // point.
    previous = point;
}

std::int16_t pointAdded(APPCallBlock* block) {
    Locked<MultiTracePrefs> prefs(block);
    if (!prefs.ok()) return prefs.result();
    // Makes an empty history if the instance has none yet; the first point of a line is then
    // stored without a segment.
    LineHistory& history = gHistory[block->instance];
    kolv::PlotPoint point{};
    std::int16_t result = plotframe::getCurrentPoint(block, &point);
    if (result != 0) return result;
    const double x = point.x;
    point.symbol = prefs->symbols[0];
    point.color = colour(prefs->lineColors[0]);
    result = plotframe::addPlotPoint(block, &point);
    joinLine(block, *prefs, history, 0, point);

    const kolv::Handle items[] = {prefs->line2Item, prefs->line3Item};
    for (int line = 1; line < LINE_COUNT; ++line) {
        double value = 0.0;
        result = plotframe::getItemValue(block, items[line - 1], &value, 0);
        // A line without a value gets no point, and its history stays as it was. If the value at x
        // 2 is missing, the next segment runs from x 1 straight to x 3.
        if (result != 0) continue;
        kolv::PlotPoint next{x, value, prefs->symbols[line], 0, colour(prefs->lineColors[line])};
        result = plotframe::addPlotPoint(block, &next);
        if (line == 2) plotframe::drawLastPlotPoint(block);
        joinLine(block, *prefs, history, line, next);
    }
    return result;
}

// Looks up again the names that had no item at plot set-up and leaves handles already found alone.
// It draws nothing itself and answers APP_NOT_HANDLED with or without a record. A line found this
// late still gets its proper style, because joinLine sets it from the record.
std::int16_t redraw(APPCallBlock* block) {
    Locked<MultiTracePrefs> prefs(block);
    if (prefs.ok()) {
        if (prefs->line2Item == kolv::NULL_HANDLE) resolve(block, prefs->simValue2Name, &prefs->line2Item);
        if (prefs->line3Item == kolv::NULL_HANDLE) resolve(block, prefs->simValue3Name, &prefs->line3Item);
    }
    return kolv::APP_NOT_HANDLED;
}

std::int16_t destroyInstance(APPCallBlock* block) {
    // Without this, the entry would stay in the map and an instance given the same handle later
    // would begin with foreign points. Erasing a handle that has no entry does nothing.
    gHistory.erase(block->instance);
    return kolv::APP_UNKNOWN;
}

std::int16_t loadSettings(APPCallBlock* block) {
    return plotframe::loadRecordSettings<MultiTracePrefs>(block, kSettings, fillDefaults);
}

// Writes the keys in the order of kSettings. The item handles are not among them, so they are
// looked up again from the names after a load.
std::int16_t saveSettings(APPCallBlock* block) {
    return plotframe::saveRecordSettings<MultiTracePrefs>(block, kSettings);
}

std::int16_t createInstance(APPCallBlock* block) {
    return plotframe::createRecord<MultiTracePrefs>(block, fillDefaults);
}

// The position is the message code, counted from 1, so a handler must stay in its row and unused
// codes need an answer of their own.
constexpr plotframe::MessageTable kMessages = {
    plotframe::answerDone,        // 1 loaded
    plotframe::answerNotHandled,  // 2 unloading
    buildSettings,                // 3
    fillSettings,                 // 4
    settingsControl,              // 5
    settingsOk,                   // 6
    plotSetup,                    // 7
    plotframe::answerUnknown,     // 8 settings closed
    plotframe::answerNotHandled,  // 9 never sent
    pointAdded,                   // 10
    plotframe::answerNotHandled,  // 11
    redraw,                       // 12
    plotframe::answerUnknown,     // 13 script
    loadSettings,                 // 14
    saveSettings,                 // 15
    createInstance,               // 16
    destroyInstance,              // 17
};

}  // namespace

std::int16_t appMain(kolv::APPCallBlock* block) { return plotframe::dispatch(block, kMessages); }

// The host receives the address of gInfo through info, which is why that record has static
// storage.
std::int16_t pluginInfo(kolv::APPPluginInfo** info, std::int32_t* size) {
    return plotframe::pluginInfo(&gInfo, info, size);
}

}  // namespace multitraceview
