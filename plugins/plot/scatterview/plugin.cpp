// scatterview, the "XY Plot" plug-in: each new value's point moved to the X source's value.
#include "plugins/plot/scatterview/plugin.h"

#include <cstddef>

#include "plugins/plot/frame/frame.h"

namespace scatterview {

namespace {

using kolv::APPCallBlock;
using plotframe::Locked;

// A message number picks a handler from kMessages, and most handlers hand the instance's record
// and kSettings to the shared frame. That one table drives defaults, page, load and save, so a
// preference is described once. Two handlers do the plotting: set-up resolves the X source into
// the record's xItem, and each new point then takes its x from that item. Set-up therefore has to
// run before points arrive, and again after the source changes.
kolv::APPPluginInfo gInfo = {kolv::APP_INFO_WORD, "TEVO bring-up tools", "XY Plot", "XY Plot", kolv::APP_INFO_WORD};

// Edit fields and lists start out empty here; their contents come later through kSettings, which
// refers to the same ids.
constexpr plotframe::ControlSpec kPage[] = {
    {ID_GROUP, kolv::APP_CONTROL_GROUP_BOX, 11, 10, 465, 150, "XY Plot"},
    {ID_SOURCE_LABEL, kolv::APP_CONTROL_STATIC_TEXT, 25, 30, 100, 18, "X Source:"},
    {ID_SOURCE, kolv::APP_CONTROL_EDIT, 115, 28, 310, 24, ""},
    {ID_BROWSE, kolv::APP_CONTROL_PUSH_BUTTON, 433, 28, 25, 24, "..."},
    {ID_X_MIN_LABEL, kolv::APP_CONTROL_STATIC_TEXT, 25, 60, 100, 18, "x Min:"},
    {ID_X_MIN, kolv::APP_CONTROL_EDIT, 115, 58, 100, 24, ""},
    {ID_X_MAX_LABEL, kolv::APP_CONTROL_STATIC_TEXT, 250, 60, 100, 18, "x Max:"},
    {ID_X_MAX, kolv::APP_CONTROL_EDIT, 320, 58, 100, 24, ""},
    {ID_POINTS_LABEL, kolv::APP_CONTROL_STATIC_TEXT, 25, 90, 100, 18, "Plot Points:"},
    {ID_POINTS, kolv::APP_CONTROL_EDIT, 115, 88, 100, 24, ""},
    {ID_SYMBOL_LABEL, kolv::APP_CONTROL_STATIC_TEXT, 250, 90, 120, 18, "Symbol:"},
    {ID_SYMBOL, kolv::APP_CONTROL_POPUP_LIST, 320, 88, 100, 200, ""},
    {ID_LINE_LABEL, kolv::APP_CONTROL_STATIC_TEXT, 25, 120, 100, 18, "Line Style:"},
    {ID_LINE, kolv::APP_CONTROL_POPUP_LIST, 118, 116, 100, 200, ""},
};

// The settings in the order of the document's keys.
constexpr plotframe::Setting kSettings[] = {
    plotframe::textSetting("simValueName", PLOT_FIELD(ScatterPrefs, simValueName), ID_SOURCE),
    plotframe::countSetting("numberOfPlotPoints", PLOT_FIELD(ScatterPrefs, numberOfPlotPoints), 512, ID_POINTS),
    plotframe::symbolSetting("symbol", PLOT_FIELD(ScatterPrefs, symbol), kolv::PLOT_SYMBOL_NONE, ID_SYMBOL),
    plotframe::lineStyleSetting("lineStyle", PLOT_FIELD(ScatterPrefs, lineStyle), ID_LINE),
    plotframe::numberSetting("xMin", PLOT_FIELD(ScatterPrefs, xMin), 0.0, ID_X_MIN),
    plotframe::numberSetting("xMax", PLOT_FIELD(ScatterPrefs, xMax), 511.0, ID_X_MAX),
};

// The record is cleared first, which also empties xItem and the source text. Clearing later would
// wipe the marker and the defaults again.
void fillDefaults(ScatterPrefs& prefs) {
    prefs = ScatterPrefs{};
    prefs.marker = plotframe::RECORD_MARKER;
    plotframe::fillSettingDefaults(&prefs, kSettings);
}

// The controls have to exist before their lists can be filled. The answer is APP_OK whatever the
// two helpers report.
std::int16_t buildSettings(APPCallBlock* block) {
    plotframe::buildPage(block, kPage);
    plotframe::fillSettingLists(block, kSettings);
    return kolv::APP_OK;
}

std::int16_t fillSettings(APPCallBlock* block) { return plotframe::showRecordSettings<ScatterPrefs>(block, kSettings); }

// The browse button is the one control that acts at once; events from the others are accepted and
// their values read on OK.
std::int16_t settingsControl(APPCallBlock* block) {
    if (plotframe::eventControl(block) == ID_BROWSE) return plotframe::browseInto(block, ID_SOURCE);
    return kolv::APP_OK;
}

std::int16_t settingsOk(APPCallBlock* block) { return plotframe::takeRecordSettings<ScatterPrefs>(block, kSettings); }

std::int16_t plotSetup(APPCallBlock* block) {
    Locked<ScatterPrefs> prefs(block);
    // A missing record is not an error at set-up, so it is sorted out before ok() turns other
    // failures into an answer.
    if (prefs.missing()) return kolv::APP_OK;
    if (!prefs.ok()) return prefs.result();
    kolv::Handle item = kolv::NULL_HANDLE;
    std::int16_t result = plotframe::findItem(block, prefs->simValueName, &item);
    // The handle is stored before the early return, so a failed lookup clears the item of an
    // earlier set-up instead of leaving it in use.
    prefs->xItem = result == 0 ? item : kolv::NULL_HANDLE;
    if (result != 0) return result;
    double yMin = 0.0, yMax = 0.0;
    std::uint16_t autoScale = 0;
    // Only the y range and the autoscale flag are fetched, because the x range comes from the
    // record. With y from -5 to 5 and default settings, the call below sets x 0 to 511 and hands y
    // back unchanged.
    result = plotframe::getPlotRange(block, nullptr, &yMin, nullptr, &yMax, &autoScale);
    if (result != 0) return result;
    result = plotframe::setPlotRange(block, prefs->xMin, yMin, prefs->xMax, yMax, static_cast<std::int16_t>(autoScale));
    if (result != 0) return result;
    // From here on the first failing step ends set-up and its code is the answer, so later steps
    // can rely on the earlier ones.
    result = plotframe::setPointCount(block, prefs->numberOfPlotPoints);
    if (result != 0) return result;
    result = plotframe::setPlotStyle(block, prefs->symbol, prefs->lineStyle);
    if (result != 0) return result;
    return plotframe::setPlotFlags(block, kolv::PLOT_X_LABELS);
}

// A missing record is an error here, unlike in plotSetup, and nothing is drawn then.
std::int16_t pointAdded(APPCallBlock* block) {
    Locked<ScatterPrefs> prefs(block);
    if (!prefs.ok()) return prefs.result();
    double x = 0.0;
    // The X source is read before the point is touched: if that fails, no altered point is added.
    std::int16_t result = plotframe::getItemValue(block, prefs->xItem, &x, 0);
    if (result == 0) {
        kolv::PlotPoint point{};
        result = plotframe::getCurrentPoint(block, &point);
        if (result == 0) {
            // Only x and the symbol are replaced; y and the other fields stay as the host supplied
            // them.
            point.x = x;
            point.symbol = prefs->symbol;
            result = plotframe::addPlotPoint(block, &point);
        }
    }
    // This runs after a failure too, and its own result is dropped so that the answer still tells
    // how the steps above went.
    plotframe::drawLastPlotPoint(block);
    return result;
}

std::int16_t loadSettings(APPCallBlock* block) {
    return plotframe::loadRecordSettings<ScatterPrefs>(block, kSettings, fillDefaults);
}

std::int16_t saveSettings(APPCallBlock* block) { return plotframe::saveRecordSettings<ScatterPrefs>(block, kSettings); }

std::int16_t createInstance(APPCallBlock* block) { return plotframe::createRecord<ScatterPrefs>(block, fillDefaults); }

// The position in the table is the message number, starting at 1, so entries cannot be reordered
// or left out; an unused number needs a placeholder.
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
    plotframe::answerNotHandled,  // 11: the host keeps the points
    plotframe::answerNotHandled,  // 12: the host draws them
    plotframe::answerUnknown,     // 13 script
    loadSettings,                 // 14
    saveSettings,                 // 15
    createInstance,               // 16
    plotframe::answerUnknown,     // 17 destroy instance
};

}  // namespace

std::int16_t appMain(kolv::APPCallBlock* block) { return plotframe::dispatch(block, kMessages); }

// The caller gets at the static gInfo, which outlives the call, so there is nothing to free.
std::int16_t pluginInfo(kolv::APPPluginInfo** info, std::int32_t* size) {
    return plotframe::pluginInfo(&gInfo, info, size);
}

}  // namespace scatterview
