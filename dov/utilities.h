// Small routines several parts of dov share: colour arithmetic in HSV terms for the canvas
// (colours as 0xRRGGBB numbers), backslash replacement for texts sent to Kolvane, bringing one
// of dov's windows to the front by its title, and finding a menu item by its text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace mfc {
class Menu;
}

// Red, green and blue for a hue in degrees, a saturation and a value.
std::array<double, 3> HsvToRgb(double hue, double saturation, double value);
// The colour with its hue turned and its saturation and value scaled; a value pushed past 255
// lightens every component by half the excess.
uint32_t AdjustColorHsv(uint32_t color, double hueTurn, double saturationFactor, double valueFactor);
// The colour's hue turned, with the saturation and value given.
uint32_t SetColorHsv(uint32_t color, double hueTurn, double saturation, double value);

std::string ReplaceBackslashes(std::string_view text, std::string_view replacement);

// Waits up to about a second for a window of dov with exactly that title, then restores it and
// makes it the active one; logs a warning when none appears.
void BringWindowToFront(const std::string& title);

// The menu that holds an item with exactly that text (depth first, in position order), with the
// item's position; none (position 0) when the tree has no such item.
mfc::Menu* FindMenuByText(mfc::Menu* menu, std::string_view text, int& position);
