// logview, the "LogPlot" plug-in: the host's own plot with a fixed x range and logarithmic axes.
#include "plugins/plot/logview/plugin.h"

#include "plugins/plot/frame/frame.h"

namespace logview {

namespace {

using kolv::APPCallBlock;
using plotframe::Locked;

kolv::APPPluginInfo gInfo = {kolv::APP_INFO_WORD, "TEVO bring-up tools", "LogPlot", "LogPlot", kolv::APP_INFO_WORD};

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

void fillDefaults(LogPlotPrefs& prefs) {
    prefs = LogPlotPrefs{};
    prefs.marker = plotframe::RECORD_MARKER;
    prefs.xMin = 0.0;
    prefs.xMax = 511.0;
    prefs.numberOfPlotPoints = 512;
    prefs.symbol = kolv::PLOT_SYMBOL_DOT;
    prefs.lineStyle = kolv::PLOT_LINE_SOLID;
    prefs.xGrid = 0;
    prefs.yGrid = 0;
    prefs.xLn = 0;
    prefs.yLn = 1;
    prefs.logBase = 1;
}

std::int16_t buildSettings(APPCallBlock* block) {
    plotframe::buildPage(block, kPage);
    plotframe::fillList(block, ID_SYMBOL, plotframe::SYMBOL_NAMES);
    plotframe::fillList(block, ID_LINE, plotframe::LINE_STYLE_LABELS);
    plotframe::fillList(block, ID_BASE, LOG_BASE_NAMES);
    // No grid is drawn: the boxes only show what the document holds.
    plotframe::enableControl(block, ID_X_GRID, 0);
    plotframe::enableControl(block, ID_Y_GRID, 0);
    return kolv::APP_OK;
}

std::int16_t fillSettings(APPCallBlock* block) {
    Locked<LogPlotPrefs> prefs(block);
    if (!prefs.ok()) return prefs.result();
    plotframe::setControlValue(block, ID_POINTS, prefs->numberOfPlotPoints);
    plotframe::setControlValue(block, ID_SYMBOL, prefs->symbol);
    plotframe::setControlValue(block, ID_LINE, prefs->lineStyle);
    plotframe::setControlValue(block, ID_X_GRID, prefs->xGrid);
    plotframe::setControlValue(block, ID_Y_GRID, prefs->yGrid);
    plotframe::setControlValue(block, ID_X_LOG, prefs->xLn);
    plotframe::setControlValue(block, ID_Y_LOG, prefs->yLn);
    plotframe::setControlValue(block, ID_BASE, prefs->logBase);
    plotframe::showDouble(block, ID_X_MIN, prefs->xMin);
    plotframe::showDouble(block, ID_X_MAX, prefs->xMax);
    return kolv::APP_OK;
}

std::int16_t settingsControl(APPCallBlock* block) {
    const auto id = plotframe::eventControl(block);
    if (id && *id >= ID_X_GRID && *id <= ID_Y_LOG) plotframe::toggleCheckBox(block, *id);
    return kolv::APP_OK;
}

std::int16_t settingsOk(APPCallBlock* block) {
    Locked<LogPlotPrefs> prefs(block);
    if (!prefs.ok()) return kolv::APP_OK;
    plotframe::readPopup(block, ID_SYMBOL, kolv::PLOT_SYMBOL_COUNT, &prefs->symbol);
    plotframe::readPopup(block, ID_LINE, kolv::PLOT_LINE_COUNT, &prefs->lineStyle);
    plotframe::readShort(block, ID_POINTS, &prefs->numberOfPlotPoints, 1);
    plotframe::readDouble(block, ID_X_MIN, &prefs->xMin);
    plotframe::readDouble(block, ID_X_MAX, &prefs->xMax);
    plotframe::readCheckBox(block, ID_X_GRID, &prefs->xGrid);
    plotframe::readCheckBox(block, ID_Y_GRID, &prefs->yGrid);
    plotframe::readCheckBox(block, ID_X_LOG, &prefs->xLn);
    plotframe::readCheckBox(block, ID_Y_LOG, &prefs->yLn);
    plotframe::readPopup(block, ID_BASE, static_cast<std::int16_t>(LOG_BASE_NAMES.size()), &prefs->logBase);
    return kolv::APP_OK;
}

std::int16_t plotSetup(APPCallBlock* block) {
    Locked<LogPlotPrefs> prefs(block);
    if (prefs.missing()) return kolv::APP_OK;
    if (!prefs.ok()) return prefs.result();
    double yMin = 0.0, yMax = 0.0;
    std::uint16_t autoScale = 0;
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
    std::uint32_t set = kolv::PLOT_X_LABELS | LOG_BASE_FLAGS[base];
    std::uint32_t clear = 0;
    (prefs->xLn == 1 ? set : clear) |= kolv::PLOT_X_LOG;
    (prefs->yLn == 1 ? set : clear) |= kolv::PLOT_Y_LOG;
    if (clear != 0) plotframe::clearPlotFlags(block, clear);
    return plotframe::setPlotFlags(block, set);
}

std::int16_t redraw(APPCallBlock* block) {
    std::int16_t result = plotframe::drawPlotFrame(block);
    if (result != 0) return result;
    Locked<LogPlotPrefs> prefs(block);
    if (!prefs.ok()) return prefs.result();
    return plotframe::drawPlotPoints(block);
}

std::int16_t loadSettings(APPCallBlock* block) {
    Locked<LogPlotPrefs> prefs(block, plotframe::SizeForRecord{});
    if (prefs.missing()) return kolv::APP_OK;
    if (!prefs.ok()) return prefs.result();
    fillDefaults(*prefs);
    plotframe::SettingsReader reader(block);
    plotframe::takeDocumentCount(reader.readLong("numberOfPlotPoints"), &prefs->numberOfPlotPoints);
    reader.readName("symbol", plotframe::SYMBOL_NAMES, &prefs->symbol);
    reader.readName("lineStyle", plotframe::LINE_STYLE_NAMES, &prefs->lineStyle);
    if (const auto value = reader.readDouble("xMin")) prefs->xMin = *value;
    if (const auto value = reader.readDouble("xMax")) prefs->xMax = *value;
    reader.readBool("xGrid", &prefs->xGrid);
    reader.readBool("yGrid", &prefs->yGrid);
    reader.readBool("xLn", &prefs->xLn);
    reader.readBool("yLn", &prefs->yLn);
    reader.readName("logBase", LOG_BASE_NAMES, &prefs->logBase);
    return reader.result();
}

std::int16_t saveSettings(APPCallBlock* block) {
    Locked<LogPlotPrefs> prefs(block);
    if (!prefs.ok()) return kolv::APP_OK;
    plotframe::SettingsWriter writer(block);
    writer.writeLong("numberOfPlotPoints", prefs->numberOfPlotPoints);
    writer.writeName("symbol", plotframe::SYMBOL_NAMES, prefs->symbol);
    writer.writeName("lineStyle", plotframe::LINE_STYLE_NAMES, prefs->lineStyle);
    writer.writeDouble("xMin", prefs->xMin);
    writer.writeDouble("xMax", prefs->xMax);
    writer.writeBool("xGrid", prefs->xGrid);
    writer.writeBool("yGrid", prefs->yGrid);
    writer.writeBool("xLn", prefs->xLn);
    writer.writeBool("yLn", prefs->yLn);
    writer.writeName("logBase", LOG_BASE_NAMES, prefs->logBase);
    return kolv::APP_OK;
}

std::int16_t createInstance(APPCallBlock* block) { return plotframe::createRecord<LogPlotPrefs>(block, fillDefaults); }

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
