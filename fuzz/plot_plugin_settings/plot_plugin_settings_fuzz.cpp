// A plot plug-in's settings from outside: the setting list a document gave the host, the texts
// typed into the settings page and the arguments of a script request, run through a whole
// instance life (create, load, page, accept, plot set-up, one pass, redraw, save, reload).
//
// Input: lines. "key=value" is a setting, "@id=text" the text of a page control, "#id=n" a page
// control's value, "!text" the next script argument. What the plug-in keeps must stay inside what
// its record holds, every drawn coordinate finite, every lock released, and the saved settings
// must load back to the same record.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/plot/spectrumview/plugin.h"
#include "plugins/plot/spectrumview/spectrum_prefs.h"
#include "testing/fake_plot_host/fake_plot_host.h"

namespace {

struct Input {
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
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty()) continue;
        if (line[0] == '!') {
            input.scriptArguments.push_back(line.substr(1));
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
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

void check(bool condition) {
    if (!condition) std::abort();
}

void checkDrawings(const fakeplot::FakePlotHost& host) {
    for (const fakeplot::Drawing& drawing : host.drawings())
        for (const kolv::PlotPoint& point : drawing.points) check(std::isfinite(point.x) && std::isfinite(point.y));
}

void checkSpectrumRecord(const spectrumview::SpectrumPrefs& prefs) {
    check(prefs.marker == 1);
    check(prefs.numberOfPlotPoints >= 0 && prefs.numberOfPlotPoints <= spectrumview::MAX_POINTS);
    check(std::isfinite(prefs.samplingFreq) && prefs.samplingFreq > 0.0);
    check(prefs.symbol >= 0 && prefs.symbol < kolv::PLOT_SYMBOL_COUNT);
    check(prefs.showNormalPlot == 0 || prefs.showNormalPlot == 1);
    check(prefs.sampleCount >= 0 && prefs.sampleCount <= spectrumview::MAX_POINTS);
}

void runSpectrum(const Input& input) {
    using spectrumview::SpectrumPrefs;
    const kolv::APPMainFn main = spectrumview::appMain;
    fakeplot::FakePlotHost host;
    const kolv::Handle display = host.addDisplay();
    const kolv::Handle instance = host.addInstance();
    host.send(main, kolv::APPMSG_CREATE_INSTANCE, display, instance);
    for (const auto& [key, value] : input.settings) host.setSetting(instance, key, value);
    host.send(main, kolv::APPMSG_LOAD_SETTINGS, display, instance);
    checkSpectrumRecord(host.record<SpectrumPrefs>(instance));

    host.showPage(main, display, instance);
    for (const auto& [id, text] : input.texts)
        if (fakeplot::Control* control = host.control(instance, id)) control->text = text;
    for (const auto& [id, value] : input.values)
        if (fakeplot::Control* control = host.control(instance, id)) control->value = value;
    host.send(main, kolv::APPMSG_SETTINGS_OK, display, instance);
    host.closePage(instance);
    const SpectrumPrefs accepted = host.record<SpectrumPrefs>(instance);
    checkSpectrumRecord(accepted);

    host.startPlot(main, display, instance, 0.0, -1.0, 10.0, 1.0);
    const int pass = accepted.numberOfPlotPoints + 1;
    for (int i = 0; i < pass; ++i) host.newValue(main, display, instance, 1e6 * std::sin(0.3 * i));
    host.send(main, kolv::APPMSG_REDRAW, display, instance, host.context());
    host.setScriptArguments(input.scriptArguments);
    host.send(main, kolv::APPMSG_SCRIPT, display, instance);
    checkSpectrumRecord(host.record<SpectrumPrefs>(instance));
    checkDrawings(host);

    host.dropSettingList(instance);
    host.setSetting(instance, "", "");
    host.send(main, kolv::APPMSG_SAVE_SETTINGS, display, instance);
    const SpectrumPrefs saved = host.record<SpectrumPrefs>(instance);
    const kolv::Handle again = host.addInstance();
    for (const auto& [key, value] : host.settings(instance)) host.setSetting(again, key, value);
    host.send(main, kolv::APPMSG_LOAD_SETTINGS, display, again);
    const SpectrumPrefs loaded = host.record<SpectrumPrefs>(again);
    checkSpectrumRecord(loaded);
    check(loaded.numberOfPlotPoints == saved.numberOfPlotPoints && loaded.symbol == saved.symbol &&
          loaded.showNormalPlot == saved.showNormalPlot);
    check(host.openLocks() == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Input input = parse(std::string_view(reinterpret_cast<const char*>(data), size));
    runSpectrum(input);
    return 0;
}
