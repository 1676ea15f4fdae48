// logview, the "LogPlot" plug-in: the host's own plot with a fixed x range and logarithmic axes.
#include "plugins/plot/logview/plugin.h"

#include <cstddef>

#include "plugins/plot/frame/frame.h"

namespace logview {

namespace {

using kolv::APPCallBlock;
using plotframe::Locked;

// Answers the plot host's messages for a plot whose x range, point count and axis scales come from
// a record held per instance. appMain looks the message up in kMessages, and the handlers lean on
// kSettings, which ties a document key to a record field, a default and a page control. Loading,
// saving, showing and taking back the page share that one table. Plot set-up turns the record into
// range, style and flag calls, and single points are left to the host.
kolv::APPPluginInfo gInfo = {kolv::APP_INFO_WORD, "TEVO bring-up tools", "LogPlot", "LogPlot", kolv::APP_INFO_WORD};

// The controls appear on the page in the order of these rows, which is not the order of their ids;
// the page test compares them row by row.
constexpr plotframe::ControlSpec kPage[] = {
    {ID_GROUP, kolv::APP_CONTROL_GROUP_BOX, 11, 10, 465, 210, "LN Plot"},
    {ID_X_MIN_LABEL, kolv::APP_CONTROL_STATIC_TEXT, 25, 40, 100, 18, "x Min:"},
    {ID_X_MIN, kolv::APP_CONTROL_EDIT, 115, 38, 100, 24, ""},
    {ID_X_MAX_LABEL, kolv::APP_CONTROL_STATIC_TEXT, 250, 40, 100, 18, "x Max:"},
    {ID_X_MAX, kolv::APP_CONTROL_EDIT, 320, 38, 100, 24, ""},
    {ID_POINTS_LABEL, kolv::APP_CONTROL_STATIC_TEXT, 25, 70, 100, 18, "Plot Points:"},
    {ID_POINTS, kolv::APP_CONTROL_EDIT, 115, 68, 100, 24, ""},
    {ID_SYMBOL_LABEL, kolv::APP_CONTROL_STATIC_TEXT, 250, 70, 120, 18, "Symbol:"},
    {ID_SYMBOL, kolv::APP_CONTROL_POPUP_LIST, 320, 68, 100, 200, ""},
    {ID_LINE_LABEL, kolv::APP_CONTROL_STATIC_TEXT, 25, 100, 100, 18, "Line Style:"},
    {ID_LINE, kolv::APP_CONTROL_POPUP_LIST, 116, 96, 100, 200, ""},
    {ID_X_GRID, kolv::APP_CONTROL_CHECK_BOX, 115, 130, 70, 20, "X Grid"},
    {ID_Y_GRID, kolv::APP_CONTROL_CHECK_BOX, 320, 130, 70, 20, "Y Grid"},
    {ID_X_LOG, kolv::APP_CONTROL_CHECK_BOX, 115, 155, 70, 20, "X Log"},
    {ID_Y_LOG, kolv::APP_CONTROL_CHECK_BOX, 320, 155, 70, 20, "Y Log"},
    {ID_BASE_LABEL, kolv::APP_CONTROL_STATIC_TEXT, 25, 180, 100, 18, "LogBase:"},
    {ID_BASE, kolv::APP_CONTROL_POPUP_LIST, 115, 180, 100, 200, ""},
};

// The settings in the order of the document's keys.
constexpr plotframe::Setting kSettings[] = {
    plotframe::countSetting("numberOfPlotPoints", PLOT_FIELD(LogPlotPrefs, numberOfPlotPoints), 512, ID_POINTS),
    plotframe::symbolSetting("symbol", PLOT_FIELD(LogPlotPrefs, symbol), kolv::PLOT_SYMBOL_DOT, ID_SYMBOL),
    plotframe::lineStyleSetting("lineStyle", PLOT_FIELD(LogPlotPrefs, lineStyle), ID_LINE),
    plotframe::numberSetting("xMin", PLOT_FIELD(LogPlotPrefs, xMin), 0.0, ID_X_MIN),
    plotframe::numberSetting("xMax", PLOT_FIELD(LogPlotPrefs, xMax), 511.0, ID_X_MAX),
    plotframe::flagSetting("xGrid", PLOT_FIELD(LogPlotPrefs, xGrid), 0, ID_X_GRID),
    plotframe::flagSetting("yGrid", PLOT_FIELD(LogPlotPrefs, yGrid), 0, ID_Y_GRID),
    plotframe::flagSetting("xLn", PLOT_FIELD(LogPlotPrefs, xLn), 0, ID_X_LOG),
    plotframe::flagSetting("yLn", PLOT_FIELD(LogPlotPrefs, yLn), 1, ID_Y_LOG),
    plotframe::choiceSetting("logBase", PLOT_FIELD(LogPlotPrefs, logBase), 1, ID_BASE, LOG_BASE_NAMES, LOG_BASE_NAMES),
};

// Clears the whole record first so that no field keeps an old value, then marks it and takes the
// defaults from kSettings: 512 points over x 0 to 511, x linear, y logarithmic, base index 1
// ("e").
void fillDefaults(LogPlotPrefs& prefs) {
    prefs = LogPlotPrefs{};
    prefs.marker = plotframe::RECORD_MARKER;
    plotframe::fillSettingDefaults(&prefs, kSettings);
}

std::int16_t buildSettings(APPCallBlock* block) {
    // The pop-up lists are filled through their control ids, so the controls have to exist first.
    plotframe::buildPage(block, kPage);
    plotframe::fillSettingLists(block, kSettings);
    // No grid is drawn: the boxes only show what the document holds.
    plotframe::enableControl(block, ID_X_GRID, 0);
    plotframe::enableControl(block, ID_Y_GRID, 0);
    return kolv::APP_OK;
}

std::int16_t fillSettings(APPCallBlock* block) { return plotframe::showRecordSettings<LogPlotPrefs>(block, kSettings); }

std::int16_t settingsControl(APPCallBlock* block) {
    const auto id = plotframe::eventControl(block);
    // The range test relies on the four check boxes having consecutive ids, 175 to 178. Events
    // from other controls are just acknowledged.
    if (id && *id >= ID_X_GRID && *id <= ID_Y_LOG) plotframe::toggleCheckBox(block, *id);
    return kolv::APP_OK;
}

std::int16_t settingsOk(APPCallBlock* block) { return plotframe::takeRecordSettings<LogPlotPrefs>(block, kSettings); }

std::int16_t plotSetup(APPCallBlock* block) {
    Locked<LogPlotPrefs> prefs(block);
    // An instance without a record leaves the host's plot as it is and still answers APP_OK,
    // whereas redraw reports the error.
    if (prefs.missing()) return kolv::APP_OK;
    if (!prefs.ok()) return prefs.result();
    double yMin = 0.0, yMax = 0.0;
    std::uint16_t autoScale = 0;
    // setPlotRange takes both axes at once, so the y range and the autoscale flag are read here
    // and put back unchanged while x comes from the record.
    std::int16_t result = plotframe::getPlotRange(block, nullptr, &yMin, nullptr, &yMax, &autoScale);
    if (result != 0) return result;
    result = plotframe::setPlotRange(block, prefs->xMin, yMin, prefs->xMax, yMax, static_cast<std::int16_t>(autoScale));
    if (result != 0) return result;
    result = plotframe::setPointCount(block, prefs->numberOfPlotPoints);
    if (result != 0) return result;
    result = plotframe::setPlotStyle(block, prefs->symbol, prefs->lineStyle);
    if (result != 0) return result;
    // The base as the host's plot reads the bits; the host's new plot state has every flag clear.
    const std::size_t base = prefs->logBase >= 0 && static_cast<std::size_t>(prefs->logBase) < LOG_BASE_FLAGS.size()
                                 ? static_cast<std::size_t>(prefs->logBase)
                                 : 1;
    // An axis bit goes into exactly one of the two masks, and a stored value other than 1 counts
    // as linear. With base "e", x linear and y logarithmic, set is 41 (labels 1, y axis 8, base
    // 32) and clear is 4.
    std::uint32_t set = kolv::PLOT_X_LABELS | LOG_BASE_FLAGS[base];
    std::uint32_t clear = 0;
    (prefs->xLn == 1 ? set : clear) |= kolv::PLOT_X_LOG;
    (prefs->yLn == 1 ? set : clear) |= kolv::PLOT_Y_LOG;
    // With both axes logarithmic nothing is left to clear and the call is skipped.
    if (clear != 0) plotframe::clearPlotFlags(block, clear);
    return plotframe::setPlotFlags(block, set);
}

std::int16_t redraw(APPCallBlock* block) {
    std::int16_t result = plotframe::drawPlotFrame(block);
    if (result != 0) return result;
    // The frame is drawn before the record is looked at, so an instance without a record gets its
    // frame but no points.
    Locked<LogPlotPrefs> prefs(block);
    if (!prefs.ok()) return prefs.result();
    return plotframe::drawPlotPoints(block);
}

std::int16_t loadSettings(APPCallBlock* block) {
    return plotframe::loadRecordSettings<LogPlotPrefs>(block, kSettings, fillDefaults);
}

std::int16_t saveSettings(APPCallBlock* block) { return plotframe::saveRecordSettings<LogPlotPrefs>(block, kSettings); }

std::int16_t createInstance(APPCallBlock* block) { return plotframe::createRecord<LogPlotPrefs>(block, fillDefaults); }

// The position in the table is the message code, counted from 1, so an unused code still needs its
// row or the later handlers would shift.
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
    plotframe::answerNotHandled,  // 10: the host draws the point
    plotframe::answerNotHandled,  // 11
    redraw,                       // 12
    plotframe::answerUnknown,     // 13 script
    loadSettings,                 // 14
    saveSettings,                 // 15
    createInstance,               // 16
    plotframe::answerUnknown,     // 17 destroy instance
};

}  // namespace

std::int16_t appMain(kolv::APPCallBlock* block) { return plotframe::dispatch(block, kMessages); }

std::int16_t pluginInfo(kolv::APPPluginInfo** info, std::int32_t* size) {
    return plotframe::pluginInfo(&gInfo, info, size);
}

}  // namespace logview
