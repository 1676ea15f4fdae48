// The equaliser's reference files (".wpeq"): a header of five lines, then one line per plot column
// with its frequency and the level of every channel. Reading takes every line with at least two
// numbers (a decimal comma read as a point), puts the points in ascending frequency order and
// interpolates them onto the plot's columns. Numbers go through no locale.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace peq {

struct EqReference {
    std::vector<float> frequencies;          // ascending
    std::vector<std::vector<float>> levels;  // one list per channel, as long as frequencies
};

// A file with more numeric lines than this is refused rather than held in memory.
inline constexpr size_t kMaxReferencePoints = 100000;

// Up to five numbers read from the line the way "%f %f %f %f %f" reads them: each after optional
// blanks, a sign and a decimal number; reading stops at the first thing that is none.
std::vector<float> ScanNumbers(std::string_view line, size_t most = 5);

// The reference held in the text for a designer of that many channels. A line with fewer levels
// than channels repeats its last one; levels past the channels are ignored; a line whose numbers
// are not finite is skipped. Fails (with the reason in error) with fewer than two numeric lines or
// more than kMaxReferencePoints.
std::optional<EqReference> ParseReference(std::string_view text, int channels, std::string& error);

// The file's text: header, then " %8.2f " and "%8.2f " per channel for each column.
std::string FormatReference(const std::vector<float>& frequencies, const std::vector<std::vector<float>>& levels);

// printf's "%<width>.<precision>f" without the locale.
std::string FormatFixed(double value, int width, int precision);

// The level at the frequency, interpolated linearly between the points that enclose it; nothing
// outside the reference's first and last frequency.
std::optional<float> Interpolate(const EqReference& reference, int channel, float frequency);

}  // namespace peq
