// A plot plug-in's settings from outside: the setting list a document gave the host, the texts
// typed into the settings page and the arguments of a script request, run through a whole
// instance life (create, load, page, accept, plot set-up, one pass, redraw, save, reload).
//
// Input: lines. "%name" picks the plug-in (spectrumview unless named), "key=value" is a setting, "@id=text" the text of
// a page control, "#id=n" a page control's value (for a "..." button: a click, whose browse picks the first script
// argument or is cancelled without one), "!text" the next script argument. What the plug-in keeps must stay inside what
// its record holds, every drawn coordinate finite, every lock released, and the saved settings
// must load back to the same record.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/plot/logview/plugin.h"
#include "plugins/plot/multitraceview/plugin.h"
#include "plugins/plot/scatterview/plugin.h"
#include "plugins/plot/spectrumview/plugin.h"
#include "plugins/plot/spectrumview/spectrum_prefs.h"
#include "testing/fake_plot_host/fake_plot_host.h"

namespace {

// Vectors rather than maps keep the order and the duplicates of the input lines. Two texts for one
// control are both applied, so the last stands, and two "#" lines for one button click it twice.
// The default name lets an input without a "%" line still reach a plug-in.
struct Input {
    std::string plugin = "spectrumview";
    std::vector<std::pair<std::string, std::string>> settings;
    std::vector<std::pair<std::uint32_t, std::string>> texts;
    std::vector<std::pair<std::uint32_t, std::int32_t>> values;
    std::vector<std::string> scriptArguments;
};

Input parse(std::string_view text) {
    Input input;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string line(text.substr(0, end));
        // The last line may lack its newline: find then gives npos, and end + 1 would wrap to 0
        // and hand back the same text forever, so the rest is emptied instead.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty()) continue;
        if (line[0] == '%') {
            input.plugin = line.substr(1);
            continue;
        }
        if (line[0] == '!') {
            input.scriptArguments.push_back(line.substr(1));
            continue;
        }
        // The first '=' splits the line, so "a=b=c" gives key "a" and value "b=c". A line without
        // one is dropped.
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
        // A lone "@" or "#" has no id after it and stays an ordinary setting key. With more
        // characters the number is read leniently: "@12x=hi" goes to control 12, and "@x=hi" to
        // control 0, since strtoul gives 0 when it finds no digits.
        if (key.size() > 1 && (key[0] == '@' || key[0] == '#')) {
            const auto id = static_cast<std::uint32_t>(std::strtoul(key.c_str() + 1, nullptr, 10));
            if (key[0] == '@') input.texts.emplace_back(id, value);
            else
                input.values.emplace_back(id, static_cast<std::int32_t>(std::strtol(value.c_str(), nullptr, 10)));
        } else {
            input.settings.emplace_back(key, value);
        }
    }
    return input;
}

// Calls abort itself instead of using assert, so the checks also hold in builds with NDEBUG, and
// the fuzzer records the failing input as a crash.
void check(bool condition) {
    if (!condition) std::abort();
}

void checkDrawings(const fakeplot::FakePlotHost& host) {
    for (const fakeplot::Drawing& drawing : host.drawings())
        for (const kolv::PlotPoint& point : drawing.points) check(std::isfinite(point.x) && std::isfinite(point.y));
}

// The search is bounded by the array's size, so a name that fills its array without a zero is
// reported and not read past. The strcmp calls in the same... functions depend on this having
// passed first.
bool terminated(const char* text, std::size_t size) { return std::memchr(text, '\0', size) != nullptr; }

// Accepts 0 to size - 1: with four entries, 3 passes, while 4 and -1 fail. With an empty list no
// index passes.
bool inList(std::int16_t index, std::size_t size) { return index >= 0 && static_cast<std::size_t>(index) < size; }

void checkSpectrum(const fakeplot::FakePlotHost& host, kolv::Handle instance) {
    const auto prefs = host.record<spectrumview::SpectrumPrefs>(instance);
    check(prefs.marker == 1);
    check(prefs.numberOfPlotPoints >= 0 && prefs.numberOfPlotPoints <= spectrumview::MAX_POINTS);
    // Infinity is greater than 0.0, so the sign test alone would let it through.
    check(std::isfinite(prefs.samplingFreq) && prefs.samplingFreq > 0.0);
    check(inList(prefs.symbol, kolv::PLOT_SYMBOL_COUNT));
    check(prefs.showNormalPlot == 0 || prefs.showNormalPlot == 1);
    check(prefs.sampleCount >= 0 && prefs.sampleCount <= spectrumview::MAX_POINTS);
}

// samplingFreq and sampleCount take no part in the comparison, so a reloaded record may differ
// there without failing.
bool sameSpectrum(const fakeplot::FakePlotHost& host, kolv::Handle a, kolv::Handle b) {
    const auto x = host.record<spectrumview::SpectrumPrefs>(a), y = host.record<spectrumview::SpectrumPrefs>(b);
    return x.numberOfPlotPoints == y.numberOfPlotPoints && x.symbol == y.symbol && x.showNormalPlot == y.showNormalPlot;
}

void checkScatter(const fakeplot::FakePlotHost& host, kolv::Handle instance) {
    const auto prefs = host.record<scatterview::ScatterPrefs>(instance);
    check(prefs.marker == 1 && terminated(prefs.simValueName, sizeof prefs.simValueName));
    check(prefs.numberOfPlotPoints >= 0 && std::isfinite(prefs.xMin) && std::isfinite(prefs.xMax));
    check(inList(prefs.symbol, kolv::PLOT_SYMBOL_COUNT) && inList(prefs.lineStyle, kolv::PLOT_LINE_COUNT));
}

bool sameScatter(const fakeplot::FakePlotHost& host, kolv::Handle a, kolv::Handle b) {
    const auto x = host.record<scatterview::ScatterPrefs>(a), y = host.record<scatterview::ScatterPrefs>(b);
    // strcmp stops at the terminator, so leftover bytes behind a shorter name do not count as a
    // difference. Both records must have been through checkScatter before this is called.
    return std::strcmp(x.simValueName, y.simValueName) == 0 && x.numberOfPlotPoints == y.numberOfPlotPoints &&
           x.symbol == y.symbol && x.lineStyle == y.lineStyle;
}

void checkLog(const fakeplot::FakePlotHost& host, kolv::Handle instance) {
    const auto prefs = host.record<logview::LogPlotPrefs>(instance);
    check(prefs.marker == 1 && prefs.numberOfPlotPoints >= 0 && std::isfinite(prefs.xMin) && std::isfinite(prefs.xMax));
    check(inList(prefs.symbol, kolv::PLOT_SYMBOL_COUNT) && inList(prefs.lineStyle, kolv::PLOT_LINE_COUNT));
    check(inList(prefs.logBase, logview::LOG_BASE_NAMES.size()));
    for (std::int16_t flag : {prefs.xGrid, prefs.yGrid, prefs.xLn, prefs.yLn}) check(flag == 0 || flag == 1);
}

bool sameLog(const fakeplot::FakePlotHost& host, kolv::Handle a, kolv::Handle b) {
    const auto x = host.record<logview::LogPlotPrefs>(a), y = host.record<logview::LogPlotPrefs>(b);
    return x.numberOfPlotPoints == y.numberOfPlotPoints && x.symbol == y.symbol && x.lineStyle == y.lineStyle &&
           x.xGrid == y.xGrid && x.yGrid == y.yGrid && x.xLn == y.xLn && x.yLn == y.yLn && x.logBase == y.logBase;
}

void checkMultiTrace(const fakeplot::FakePlotHost& host, kolv::Handle instance) {
    const auto prefs = host.record<multitraceview::MultiTracePrefs>(instance);
    check(prefs.marker == 1 && terminated(prefs.simValue2Name, sizeof prefs.simValue2Name) &&
          terminated(prefs.simValue3Name, sizeof prefs.simValue3Name));
    check(prefs.numberOfPlotPoints >= 0 && std::isfinite(prefs.xMin) && std::isfinite(prefs.xMax));
    for (int line = 0; line < multitraceview::LINE_COUNT; ++line)
        check(inList(prefs.symbols[line], kolv::PLOT_SYMBOL_COUNT) &&
              inList(prefs.lineStyles[line], kolv::PLOT_LINE_COUNT) &&
              inList(prefs.lineColors[line], multitraceview::TRACE_COLOURS.size()));
}

bool sameMultiTrace(const fakeplot::FakePlotHost& host, kolv::Handle a, kolv::Handle b) {
    const auto x = host.record<multitraceview::MultiTracePrefs>(a);
    const auto y = host.record<multitraceview::MultiTracePrefs>(b);
    // The names are compared up to their terminators, but the three index arrays in full, by their
    // sizeof, so a change to a single trace fails the comparison.
    return std::strcmp(x.simValue2Name, y.simValue2Name) == 0 && std::strcmp(x.simValue3Name, y.simValue3Name) == 0 &&
           x.numberOfPlotPoints == y.numberOfPlotPoints && std::memcmp(x.symbols, y.symbols, sizeof x.symbols) == 0 &&
           std::memcmp(x.lineStyles, y.lineStyles, sizeof x.lineStyles) == 0 &&
           std::memcmp(x.lineColors, y.lineColors, sizeof x.lineColors) == 0;
}

// What run needs to drive one plug-in without knowing its record type. checkRecord aborts by
// itself, while same only returns its answer and leaves the abort to the caller.
struct Plugin {
    const char* name;
    kolv::APPMainFn main;
    void (*checkRecord)(const fakeplot::FakePlotHost&, kolv::Handle);
    bool (*same)(const fakeplot::FakePlotHost&, kolv::Handle, kolv::Handle);
    int (*passLength)(const fakeplot::FakePlotHost&, kolv::Handle);
};

// Sends one value more than the record's point count: 64 points get values 0 to 64, and a count of
// 0 still gets one. checkSpectrum's upper limit on the count also keeps this pass short.
int spectrumPass(const fakeplot::FakePlotHost& host, kolv::Handle instance) {
    return host.record<spectrumview::SpectrumPrefs>(instance).numberOfPlotPoints + 1;
}

// The others leave the points to the host: a short pass shows their handling of each value.
int shortPass(const fakeplot::FakePlotHost&, kolv::Handle) { return 40; }

const Plugin kPlugins[] = {
    {"spectrumview", spectrumview::appMain, checkSpectrum, sameSpectrum, spectrumPass},
    {"scatterview", scatterview::appMain, checkScatter, sameScatter, shortPass},
    {"logview", logview::appMain, checkLog, sameLog, shortPass},
    {"multitraceview", multitraceview::appMain, checkMultiTrace, sameMultiTrace, shortPass},
};

// Takes one plug-in through its life on a fresh host, so nothing carries over between inputs. The
// record is checked after each stage that feeds it outside data: load, page, script and reload.
void run(const Plugin& plugin, const Input& input) {
    const kolv::APPMainFn main = plugin.main;
    fakeplot::FakePlotHost host;
    // Items the references of an input may name.
    const kolv::Handle first = host.addItem("watchItem \"a\" of document \"d\"", {2.0});
    host.addItem("watchItem \"b\"", {-3.0, 4.0});
    const kolv::Handle display = host.addDisplay();
    const kolv::Handle instance = host.addInstance();
    host.send(main, kolv::APPMSG_CREATE_INSTANCE, display, instance);
    // The settings must be in the host's list before the load message, which is the plug-in's cue
    // to read them.
    for (const auto& [key, value] : input.settings) host.setSetting(instance, key, value);
    host.send(main, kolv::APPMSG_LOAD_SETTINGS, display, instance);
    plugin.checkRecord(host, instance);

    host.showPage(main, display, instance);
    // All texts go in before any value or click, whatever their order in the input, so a button
    // handler sees the typed texts. Ids the page does not have are skipped.
    for (const auto& [id, text] : input.texts)
        if (fakeplot::Control* control = host.control(instance, id)) control->text = text;
    for (const auto& [id, value] : input.values) {
        fakeplot::Control* control = host.control(instance, id);
        if (!control) continue;
        if (control->kind == kolv::APP_CONTROL_PUSH_BUTTON) {
            // The browse answer is queued before the click, because the plug-in may ask for it
            // while it handles the event.
            host.queueBrowse(input.scriptArguments.empty() ? std::nullopt
                                                           : std::optional<std::string>(input.scriptArguments[0]));
            host.controlEvent(main, display, instance, id);
        } else {
            control->value = value;
        }
    }
    host.send(main, kolv::APPMSG_SETTINGS_OK, display, instance);
    host.closePage(instance);
    plugin.checkRecord(host, instance);

    host.startPlot(main, display, instance, 0.0, -1.0, 10.0, 1.0);
    // Asked only now, since the page may have changed the point count that spectrumPass reads.
    const int pass = plugin.passLength(host, instance);
    for (int i = 0; i < pass; ++i) {
        host.setItemValues(first, {0.5 * i});
        // The values swing between about -1e6 and 1e6, far beyond the numbers given to startPlot:
        // step 0 sends 0, step 5 about 997495. The first item meanwhile climbs by 0.5 a step.
        host.newValue(main, display, instance, 1e6 * std::sin(0.3 * i));
    }
    host.send(main, kolv::APPMSG_REDRAW, display, instance, host.context());
    host.setScriptArguments(input.scriptArguments);
    host.send(main, kolv::APPMSG_SCRIPT, display, instance);
    plugin.checkRecord(host, instance);
    checkDrawings(host);

    // The input's own settings go before the save, so that the copy below is filled from what the
    // plug-in saves and not from leftovers of the input.
    host.dropSettingList(instance);
    host.setSetting(instance, "", "");
    host.send(main, kolv::APPMSG_SAVE_SETTINGS, display, instance);
    const kolv::Handle again = host.addInstance();
    // The second instance is sent no create message, so the checks that follow judge what loading
    // the saved settings gives by itself.
    for (const auto& [key, value] : host.settings(instance)) host.setSetting(again, key, value);
    host.send(main, kolv::APPMSG_LOAD_SETTINGS, display, again);
    // Must come before the comparison, which runs strcmp on the names in some records.
    plugin.checkRecord(host, again);
    check(plugin.same(host, instance, again));
    host.send(main, kolv::APPMSG_DESTROY_INSTANCE, display, instance);
    // Counted after the last message, so a lock left open by any earlier stage, on either
    // instance, shows up here.
    check(host.openLocks() == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Input input = parse(std::string_view(reinterpret_cast<const char*>(data), size));
    // The names in the table differ, so at most one plug-in runs. An unknown name runs none and
    // the input passes.
    for (const Plugin& plugin : kPlugins)
        if (input.plugin == plugin.name) run(plugin, input);
    return 0;
}
