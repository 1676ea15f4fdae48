// spectrumview, the "FFT Plot" plug-in: the handlers of its messages and its info record.
#include "plugins/plot/spectrumview/plugin.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>

#include "kolv/plot_plugin.h"
#include "plugins/plot/frame/frame.h"
#include "plugins/plot/spectrumview/spectrum.h"
#include "plugins/plot/spectrumview/spectrum_prefs.h"

namespace spectrumview {

namespace {

using kolv::APPCallBlock;
using plotframe::Locked;

// Collects the values of a pass, turns them into a spectrum and draws it in the host's plot.
// appMain sends each message through kMessages to its handler, and the handlers share one
// SpectrumPrefs record per instance. pointAdded stores samples and counts them in sampleCount,
// valueArrived computes once the count reaches numberOfPlotPoints and then restarts it, and redraw
// draws the result while spectrumValid is 1. The record has to be filled by createInstance or
// loadSettings before the other handlers can use it.
kolv::APPPluginInfo gInfo = {kolv::APP_INFO_WORD, "TEVO bring-up tools", "FFT Plot", "FFT Plot", kolv::APP_INFO_WORD};

constexpr plotframe::ControlSpec kPage[] = {
    {ID_GROUP, kolv::APP_CONTROL_GROUP_BOX, 11, 10, 250, 150, "FFT Plot"},
    {ID_SHOW_NORMAL, kolv::APP_CONTROL_CHECK_BOX, 24, 30, 200, 18, "Show Normal Plot"},
    {ID_POINTS_LABEL, kolv::APP_CONTROL_STATIC_TEXT, 25, 60, 100, 18, "Plot Points:"},
    {ID_POINTS, kolv::APP_CONTROL_EDIT, 140, 58, 80, 24, ""},
    {ID_FREQ_LABEL, kolv::APP_CONTROL_STATIC_TEXT, 25, 90, 120, 18, "Sampling Freq.:"},
    {ID_FREQ, kolv::APP_CONTROL_EDIT, 140, 88, 80, 24, ""},
    {ID_FREQ_LABEL, kolv::APP_CONTROL_STATIC_TEXT, 225, 90, 25, 18, "Hz"},
    {ID_SYMBOL_LABEL, kolv::APP_CONTROL_STATIC_TEXT, 25, 120, 120, 18, "Symbol:"},
    {ID_SYMBOL, kolv::APP_CONTROL_POPUP_LIST, 140, 118, 100, 200, ""},
};

// A sampling frequency gives the x axis 0 to half of it, so it must be positive and finite.
bool usableFrequency(double value) { return std::isfinite(value) && value > 0.0; }

// A document's point count limited to what the record holds. The host answers 0 for a missing
// key, which loads as 0: no count of its own, and no spectrum.
std::optional<std::int16_t> documentPointCount(std::int32_t value) {
    // Has to come before the next test, which would turn a missing count into 1.
    if (value == 0) return 0;
    // A negative count such as -4 becomes 1, which is still too few for a spectrum.
    if (value < 1) return 1;
    if (value > MAX_POINTS) return MAX_POINTS;
    return static_cast<std::int16_t>(value);
}

// N as a loop bound: the record never holds more, whatever a block copied from elsewhere says.
int pointCount(const SpectrumPrefs& prefs) {
    const int n = prefs.numberOfPlotPoints;
    return n < 0 ? 0 : n > MAX_POINTS ? MAX_POINTS : n;
}

// The settings in the order of the document's keys. A count outside what the record holds keeps
// the old one on the page.
constexpr plotframe::Setting kSettings[] = {
    plotframe::flagSetting("showNormalPlot", PLOT_FIELD(SpectrumPrefs, showNormalPlot), 0, ID_SHOW_NORMAL),
    plotframe::countSetting("numberOfPlotPoints", PLOT_FIELD(SpectrumPrefs, numberOfPlotPoints), DEFAULT_POINTS,
                            ID_POINTS, MAX_POINTS, documentPointCount),
    plotframe::numberSetting("samplingFreq", PLOT_FIELD(SpectrumPrefs, samplingFreq), DEFAULT_SAMPLING_FREQ, ID_FREQ,
                             usableFrequency),
    plotframe::symbolSetting("symbol", PLOT_FIELD(SpectrumPrefs, symbol), kolv::PLOT_SYMBOL_NONE, ID_SYMBOL),
};

void fillSettingDefaults(SpectrumPrefs& prefs) {
    prefs.marker = plotframe::RECORD_MARKER;
    plotframe::fillSettingDefaults(&prefs, kSettings);
}

// Fills both buffers up to MAX_POINTS rather than to N, so that a count raised later finds no
// undefined entries.
void fillDefaults(SpectrumPrefs& prefs) {
    fillSettingDefaults(prefs);
    prefs.spectrumValid = 0;
    prefs.sampleCount = 0;
    for (int i = 0; i < MAX_POINTS; ++i) {
        // computeSpectrum later writes only x and y, so the colour set here is the one the
        // spectrum is drawn with; plotSetup replaces the symbol.
        prefs.points[i] = kolv::PlotPoint{2.0 * i, 0.0, kolv::PLOT_SYMBOL_NONE, 0, SPECTRUM_COLOR};
        prefs.samples[i] = 0.0;
    }
}

std::int16_t buildSettings(APPCallBlock* block) {
    plotframe::buildPage(block, kPage);
    plotframe::fillSettingLists(block, kSettings);
    return kolv::APP_OK;
}

std::int16_t fillSettings(APPCallBlock* block) {
    return plotframe::showRecordSettings<SpectrumPrefs>(block, kSettings);
}

std::int16_t settingsControl(APPCallBlock* block) {
    // The box changes only on the page; the record follows when settingsOk reads the page.
    if (plotframe::eventControl(block) == ID_SHOW_NORMAL) plotframe::toggleCheckBox(block, ID_SHOW_NORMAL);
    return kolv::APP_OK;
}

std::int16_t settingsOk(APPCallBlock* block) { return plotframe::takeRecordSettings<SpectrumPrefs>(block, kSettings); }

// Sets the x axis to 0 … samplingFreq / 2, keeping the y range and autoscale.
std::int16_t setFrequencyAxis(APPCallBlock* block, double samplingFreq) {
    double xMin = 0.0, yMin = 0.0, xMax = 0.0, yMax = 0.0;
    std::uint16_t autoScale = 0;
    // Read first because setPlotRange takes the y range and autoscale too. If reading fails
    // nothing is set, so the zeros above do not become the axes.
    const std::int16_t result = plotframe::getPlotRange(block, &xMin, &yMin, &xMax, &yMax, &autoScale);
    if (result != 0) return result;
    // A frequency of 1000 Hz gives an x axis from 0 to 500.
    return plotframe::setPlotRange(block, 0.0, yMin, samplingFreq / 2.0, yMax, static_cast<std::int16_t>(autoScale));
}

std::int16_t plotSetup(APPCallBlock* block) {
    Locked<SpectrumPrefs> prefs(block);
    // Asked before ok(): without a record there is nothing to set up and the answer is 0, while
    // other lock failures are passed on.
    if (prefs.missing()) return kolv::APP_OK;
    if (!prefs.ok()) return prefs.result();
    const int n = pointCount(*prefs);
    // Each spectrum point carries its own symbol, so one newly chosen on the page shows only after
    // this copy.
    for (int i = 0; i < n; ++i) prefs->points[i].symbol = prefs->symbol;
    std::int16_t result = setFrequencyAxis(block, prefs->samplingFreq);
    if (result != 0) return result;
    result = plotframe::setPointCount(block, static_cast<std::int16_t>(n));
    if (result != 0) return result;
    return plotframe::setPlotFlags(block, kolv::PLOT_X_LABELS);
}

std::int16_t pointAdded(APPCallBlock* block) {
    Locked<SpectrumPrefs> prefs(block);
    if (prefs.missing()) return kolv::APP_OK;
    if (!prefs.ok()) return prefs.result();
    std::int16_t result = kolv::APP_OK;
    if (prefs->showNormalPlot == 1) result = plotframe::drawLastPlotPoint(block);
    // sampleCount is an index into samples, so both ends are checked. With N = 512 the last value
    // goes to index 511, and further ones are dropped until valueArrived sets the count back to 0.
    if (result == 0 && prefs->sampleCount >= 0 && prefs->sampleCount < pointCount(*prefs)) {
        kolv::PlotPoint point{};
        result = plotframe::getCurrentPoint(block, &point);
        if (result == 0) prefs->samples[prefs->sampleCount++] = point.y;
    }
    return result;
}

std::int16_t valueArrived(APPCallBlock* block) {
    Locked<SpectrumPrefs> prefs(block);
    if (!prefs.ok()) return prefs.result();
    std::int16_t result = kolv::APP_OK;
    // With a count of 0 the test holds at once, and computeSpectrum answers APP_INVALID_PARAMETER
    // because it needs at least 2 values.
    if (prefs->sampleCount >= prefs->numberOfPlotPoints) {
        PlotRange range{};
        std::optional<PlotRange> scale;
        // A range that cannot be read is no error here: scale stays empty and the spectrum comes
        // out in plain units.
        if (plotframe::getPlotRange(block, &range.xMin, &range.yMin, &range.xMax, &range.yMax, nullptr) == 0)
            scale = range;
        result = computeSpectrum(*prefs, scale);
    }
    // Reset even when the count fell short, so the samples of a broken-off pass are overwritten
    // from index 0.
    prefs->sampleCount = 0;
    return result;
}

std::int16_t redraw(APPCallBlock* block) {
    std::int16_t result = plotframe::drawPlotFrame(block);
    if (result != 0) return result;
    Locked<SpectrumPrefs> prefs(block);
    if (!prefs.ok()) return prefs.result();
    if (prefs->showNormalPlot == 1) result = plotframe::drawPlotPoints(block);
    // For real input the bins above the middle mirror the lower ones, so only half are drawn: for
    // N = 512, bins 0 to 255.
    const int half = pointCount(*prefs) / 2;
    if (result == 0 && prefs->spectrumValid == 1 && half >= 1)
        result = plotframe::drawPoints(block, static_cast<std::uint32_t>(half), prefs->points, kolv::PLOT_LINE_SOLID);
    return result;
}

// Arguments 1 and 2 are the command and the setting's name; the value in argument 3 is fetched
// only for set. Anything but get or set of samplingFreq is answered as not handled.
std::int16_t script(APPCallBlock* block) {
    Locked<SpectrumPrefs> prefs(block);
    if (prefs.missing()) return kolv::APP_OK;
    if (!prefs.ok()) return prefs.result();
    constexpr std::uint32_t kSize = 128;
    char command[kSize] = {}, name[kSize] = {};
    std::int16_t result = plotframe::getScriptArgument(block, 1, command, kSize);
    if (result != 0) return result;
    result = plotframe::getScriptArgument(block, 2, name, kSize);
    if (result != 0) return result;
    command[kSize - 1] = name[kSize - 1] = '\0';
    if (std::strcmp(name, "samplingFreq") != 0) return kolv::APP_NOT_HANDLED;
    if (std::strcmp(command, "get") == 0) {
        // %lf writes a double in full: the largest has 309 digits before the point, plus six
        // decimals, so 400 characters are enough.
        char text[400];
        std::snprintf(text, sizeof text, "%lf", prefs->samplingFreq);
        return plotframe::setScriptResult(block, text);
    }
    if (std::strcmp(command, "set") != 0) return kolv::APP_NOT_HANDLED;
    char value[kSize] = {};
    result = plotframe::getScriptArgument(block, 3, value, kSize);
    if (result != 0) return result;
    value[kSize - 1] = '\0';
    const std::optional<double> frequency = plotframe::parseDouble(value);
    if (!frequency || !usableFrequency(*frequency)) return kolv::APP_INVALID_PARAMETER;
    prefs->samplingFreq = *frequency;
    // The axis follows at once, but points already computed keep their x until the next
    // computeSpectrum.
    return setFrequencyAxis(block, prefs->samplingFreq);
}

// A block that was no record yet has nothing worth keeping in its buffers either.
std::int16_t loadSettings(APPCallBlock* block) {
    return plotframe::loadRecordSettings<SpectrumPrefs>(block, kSettings, fillDefaults, fillSettingDefaults);
}

std::int16_t saveSettings(APPCallBlock* block) {
    return plotframe::saveRecordSettings<SpectrumPrefs>(block, kSettings);
}

// The full fill leaves spectrumValid at 0, so a redraw before the first finished pass draws no
// spectrum.
std::int16_t createInstance(APPCallBlock* block) { return plotframe::createRecord<SpectrumPrefs>(block, fillDefaults); }

// A handler's position is its message code, counted from 1, so a row added or removed in the
// middle would send the later messages to the wrong handlers.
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
    valueArrived,                 // 11
    redraw,                       // 12
    script,                       // 13
    loadSettings,                 // 14
    saveSettings,                 // 15
    createInstance,               // 16
    plotframe::answerDone,        // 17 destroy instance
};

}  // namespace

std::int16_t appMain(kolv::APPCallBlock* block) { return plotframe::dispatch(block, kMessages); }

std::int16_t pluginInfo(kolv::APPPluginInfo** info, std::int32_t* size) {
    return plotframe::pluginInfo(&gInfo, info, size);
}

}  // namespace spectrumview
