// The settings of the I2C log window (section LOGWINDOW): the number of lines kept, the window's
// position and the two display options, with the parsing that turns stored texts into values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/kit/types.h"

namespace kolv {

inline constexpr const char* kLogSection = "LOGWINDOW";
inline constexpr const char* kLogLinesKey = "LOGLINES";
inline constexpr const char* kLogPositionKey = "POSITION";
inline constexpr const char* kLogCommentsKey = "COMMENTS";
inline constexpr const char* kLogWiniKey = "WINI";

// Lines kept when LOGLINES is missing or no number; the least ever kept; the most ever kept (a
// typo must not ask for gigabytes).
inline constexpr std::int32_t kLogLinesDefault = 16384;
inline constexpr std::int32_t kLogLinesMinimum = 4096;
inline constexpr std::int32_t kLogLinesMaximum = 1048576;

// The capacity a stored LOGLINES text asks for: a text that starts with no number gives the
// default; the number is kept within the minimum and the maximum.
std::int32_t logCapacityFromText(std::string_view text);
// LOGLINES as stored ("none" when missing).
std::int32_t readLogCapacity();

// A stored POSITION ("top, left, bottom, right") as a rectangle, when it is four numbers with
// top < bottom and left < right; numbers beyond 16 bits are clamped.
std::optional<kit::Rect> logPositionFromText(std::string_view text);
// The text stored for a rectangle.
std::string logPositionText(const kit::Rect& r);
// Where the window goes: the stored rectangle when it meets the screen, else moved so that its
// top-left corner is at (20, 20); the default rectangle without a usable position.
kit::Rect placeLogWindow(const std::optional<kit::Rect>& stored, const kit::Rect& screen, const kit::Rect& fallback);

// COMMENTS and WINI: on only for "ON" in any case.
bool readLogOption(const char* key);
void writeLogOption(const char* key, bool on);

}  // namespace kolv
