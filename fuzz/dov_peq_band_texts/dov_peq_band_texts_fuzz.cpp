// The equaliser designer's typed texts: the input split at NUL bytes into the band dialog's
// frequency, quality and gain and the two Y-range edits. Accepted band values must quantise into
// the device's ranges, and the Y range must keep its maximum above its minimum.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "dov/peq/eq_designer.h"
#include "dov/peq/eq_link.h"

namespace {

class SilentLink final : public EqLink {
public:
    void WriteWatchItem(int32_t, const std::string&, const std::string&) override {}
    std::optional<int32_t> ReadWatchItem(const std::string&, const std::string&) override { return 0; }
    bool DocumentExists(const std::string&) override { return true; }
    void OpenDocument(const std::string&, bool) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> texts(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) texts.emplace_back();
        else
            texts.back() += static_cast<char>(data[i]);
    }
    texts.resize(5);

    CEqDesigner::SetLogSink(nullptr);
    SilentLink link;
    CEqDesigner designer(link, 2, "PEQ_I2.kolv", "/nonexistent/PEQ_I2.kolv", 0x104);
    designer.Layout(500, 400, 60);
    if (const auto values = peq::ParseBandTexts(texts[0], texts[1], texts[2])) {
        if (!std::isfinite(values->frequency) || !std::isfinite(values->quality) || !std::isfinite(values->gain))
            __builtin_trap();
        designer.ApplyBandEdit(0, values->frequency, values->quality, values->gain, size & 3);
        const CEqBand& band = designer.Band(0, 0);
        if (band.frequencyCode < 10 || band.frequencyCode > 24000 || band.qualityCode < 1) __builtin_trap();
        if (band.frequency != band.frequencyCode || band.gain * 4 != band.gainCode) __builtin_trap();
    }
    designer.SetYMaxText(texts[3]);
    designer.SetYMinText(texts[4]);
    if (!(designer.YMax() > designer.YMin())) __builtin_trap();
    for (float level : designer.Curve(0)) {
        const int y = designer.CurveY(level);
        if (y < designer.PlotTop() || y > designer.PlotTop() + designer.PlotHeight()) __builtin_trap();
    }
    return 0;
}
