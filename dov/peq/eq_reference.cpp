// Reference files: reading, writing and interpolation.
#include "dov/peq/eq_reference.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>

namespace peq {

// Turns a reference file's text into sorted frequency and level lists, looks levels up between
// those points, and formats lists back into text. ParseReference cuts the text into lines and lets
// ScanNumbers take the numbers off each one; Interpolate relies on the ascending order that
// ParseReference leaves behind. FormatReference writes a header that yields no numbers when
// scanned, so its output can be read again. The functions share no state.
std::vector<float> ScanNumbers(std::string_view line, size_t most) {
    std::vector<float> numbers;
    size_t pos = 0;
    while (numbers.size() < most) {
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t' || line[pos] == '\r' || line[pos] == '\n' ||
                                     line[pos] == '\v' || line[pos] == '\f'))
            ++pos;
        // from_chars accepts a minus sign but no plus, so a leading plus is stepped over here.
        if (pos < line.size() && line[pos] == '+') ++pos;
        if (pos >= line.size()) break;
        float value = 0;
        const char* first = line.data() + pos;
        const auto [end, ec] = std::from_chars(first, line.data() + line.size(), value, std::chars_format::general);
        if (ec == std::errc::result_out_of_range) {
            // An infinity keeps the number's place in the line; ParseReference then drops the
            // whole line through its isfinite test.
            value = (*first == '-' ? -1.0f : 1.0f) * HUGE_VALF;
        } else if (ec != std::errc()) {
            break;
        }
        numbers.push_back(value);
        pos = static_cast<size_t>(end - line.data());
    }
    return numbers;
}

std::optional<EqReference> ParseReference(std::string_view text, int channels, std::string& error) {
    channels = std::clamp(channels, 1, 2);
    struct Point {
        float frequency;
        float levels[2];
    };
    std::vector<Point> points;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(start, end - start));
        start = end + 1;
        // ScanNumbers knows the point alone as decimal mark, so "1,5" has to become "1.5" first.
        std::replace(line.begin(), line.end(), ',', '.');
        const std::vector<float> numbers = ScanNumbers(line);
        if (numbers.size() < 2) continue;
        // A NaN would also break the ordering that the sort below depends on.
        if (!std::all_of(numbers.begin(), numbers.end(), [](float v) { return std::isfinite(v); })) continue;
        // Tested before the push, so exactly kMaxReferencePoints usable lines pass and the next
        // one fails.
        if (points.size() >= kMaxReferencePoints) {
            error = "more than " + std::to_string(kMaxReferencePoints) + " lines";
            return std::nullopt;
        }
        Point point{numbers[0], {}};
        // With two channels, "1000 3" has its last number at index 1, so both channels get 3.
        for (int c = 0; c < channels; ++c)
            point.levels[c] = numbers[std::min<size_t>(static_cast<size_t>(c) + 1, numbers.size() - 1)];
        points.push_back(point);
    }
    if (points.size() < 2) {
        error = "fewer than two lines with a frequency and a level";
        return std::nullopt;
    }
    // Interpolation walks the points in order; a file written by hand need not be.
    std::stable_sort(points.begin(), points.end(),
                     [](const Point& a, const Point& b) { return a.frequency < b.frequency; });
    EqReference reference;
    reference.levels.resize(static_cast<size_t>(channels));
    for (const Point& point : points) {
        reference.frequencies.push_back(point.frequency);
        for (int c = 0; c < channels; ++c) reference.levels[static_cast<size_t>(c)].push_back(point.levels[c]);
    }
    return reference;
}

std::string FormatFixed(double value, int width, int precision) {
    // The longest double takes a sign, 309 digits and a point, which leaves room for 89 decimals;
    // beyond that to_chars fails and the text becomes "nan".
    char buffer[400];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
    std::string text = ec == std::errc() ? std::string(buffer, end) : std::string("nan");
    if (static_cast<int>(text.size()) < width) text.insert(0, static_cast<size_t>(width) - text.size(), ' ');
    return text;
}

std::string FormatReference(const std::vector<float>& frequencies, const std::vector<std::vector<float>>& levels) {
    std::string text = "/" + std::string(85, '*') + "\n";
    std::string title = "* PEQ reference file";
    title.resize(85, ' ');
    text += title + "*\n";
    text += std::string(85, '*') + "/\n\n";
    text += "// Frequ(Hz)  Ch1(dB)  Ch2(dB)\n";
    for (size_t h = 0; h < frequencies.size(); ++h) {
        text += " " + FormatFixed(frequencies[h], 8, 2) + " ";
        for (const auto& channel : levels) text += FormatFixed(h < channel.size() ? channel[h] : -200.0f, 8, 2) + " ";
        text += "\n";
    }
    return text;
}

std::optional<float> Interpolate(const EqReference& reference, int channel, float frequency) {
    const auto& f = reference.frequencies;
    if (f.size() < 2 || channel < 0 || static_cast<size_t>(channel) >= reference.levels.size()) return std::nullopt;
    // Written as a negated condition so that a NaN frequency is refused too.
    if (!(frequency >= f.front() && frequency <= f.back())) return std::nullopt;
    const auto& levels = reference.levels[static_cast<size_t>(channel)];
    // The range check keeps upper inside the list. Between 100 Hz at 1.5 dB and 1000 Hz at -2.25
    // dB, 550 Hz lies halfway and gives -0.375 dB.
    size_t upper = static_cast<size_t>(std::lower_bound(f.begin(), f.end(), frequency) - f.begin());
    if (upper == 0) return levels[0];
    const size_t lower = upper - 1;
    const float span = f[upper] - f[lower];
    if (!(span > 0.0f)) return levels[upper];
    return levels[lower] + (levels[upper] - levels[lower]) * (frequency - f[lower]) / span;
}

}  // namespace peq
