// The equaliser's reference files: the input read as a ".wpeq" file for a one- and a two-channel
// designer (through the designer's file path too); what is kept must be ascending, of equal lengths
// and at least two points, interpolate inside its range only, and survive a write and read back.
#include <cmath>
#include <cstdint>
#include <string>

#include "dov/peq/eq_designer.h"
#include "dov/peq/eq_link.h"
#include "dov/peq/eq_reference.h"
#include "fuzz/support/memory_file.h"

namespace {

class SilentLink final : public EqLink {
public:
    void WriteWatchItem(int32_t, const std::string&, const std::string&) override {}
    std::optional<int32_t> ReadWatchItem(const std::string&, const std::string&) override { return std::nullopt; }
    bool DocumentExists(const std::string&) override { return true; }
    void OpenDocument(const std::string&, bool) override {}
};

void check(const std::string& text, int channels) {
    std::string error;
    const auto reference = peq::ParseReference(text, channels, error);
    if (!reference) {
        if (error.empty()) __builtin_trap();
        return;
    }
    const auto& f = reference->frequencies;
    if (f.size() < 2 || reference->levels.size() != static_cast<size_t>(channels)) __builtin_trap();
    for (const auto& levels : reference->levels)
        if (levels.size() != f.size()) __builtin_trap();
    for (size_t i = 1; i < f.size(); ++i)
        if (!(f[i - 1] <= f[i])) __builtin_trap();
    for (int c = 0; c < channels; ++c) {
        for (float probe : {f.front(), f.back(), (f.front() + f.back()) / 2, f.front() - 1, f.back() + 1}) {
            const auto level = peq::Interpolate(*reference, c, probe);
            const bool inside = probe >= f.front() && probe <= f.back();
            if (level.has_value() != inside) __builtin_trap();
        }
    }
    const auto again = peq::ParseReference(peq::FormatReference(f, reference->levels), channels, error);
    if (!again || again->frequencies.size() != f.size()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    check(text, 1);
    check(text, 2);

    CEqDesigner::SetLogSink(nullptr);
    SilentLink link;
    CEqDesigner designer(link, 1, "PEQ_I1.kolv", "/nonexistent/PEQ_I1.kolv", size & 0x1FF);
    designer.Layout(400, 300, 60);
    fuzzsupport::MemoryFile file(data, size);
    if (designer.LoadReference(file.name()) != designer.HasReference()) __builtin_trap();
    designer.SetInvertReference(size & 1);
    for (const auto& point : designer.ReferencePoints())
        if (point[1] < designer.PlotTop() || point[1] > designer.PlotTop() + designer.PlotHeight()) __builtin_trap();
    return 0;
}
