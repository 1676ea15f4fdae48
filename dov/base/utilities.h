// Small routines several parts of dov share: colour arithmetic in HSV terms for the canvas
// (colours as 0xRRGGBB numbers), backslash replacement for texts sent to Kolvane and absolute paths. No GUI type
// here: windows by title and menus by text are in gui_utilities.h.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace dov {

// Red, green and blue for a hue in degrees, a saturation and a value.
std::array<double, 3> HsvToRgb(double hue, double saturation, double value);
// The colour with its hue turned and its saturation and value scaled; a value pushed past 255
// lightens every component by half the excess.
uint32_t AdjustColorHsv(uint32_t color, double hueTurn, double saturationFactor, double valueFactor);
// The colour's hue turned, with the saturation and value given.
uint32_t SetColorHsv(uint32_t color, double hueTurn, double saturation, double value);

std::string ReplaceBackslashes(std::string_view text, std::string_view replacement);

// A path as dov hands it to Kolvane: a relative one joined to dov's current folder, since Kolvane
// resolves relative paths from folders of its own. An empty path stays empty.
std::string AbsolutePath(std::string_view path);

}  // namespace dov
