// DisplayValue: an item's value element as a 64-bit integer or a double, new values from either,
// the ranges a value's type can hold and the range the keyboard steps through. Every access stays
// inside the elements the record describes; the display library adds the value line's drawing to
// this namespace (displays/value_line.h).
#pragma once

#include <cstdint>

#include "kolvane/items/model/display_record.h"

namespace kolv::DisplayValue {

// The largest (and, negated, the smallest) value of a double item.
inline constexpr double kDoubleLimit = 1.7e307;

// Element index of the item's value as a 64-bit integer. No buffer, an index outside the item's
// elements, an integer of 0 bytes or another kind: 0. Integers wider than 8 bytes per element are
// read from their low 8 bytes.
std::int64_t getInt64(const WatchRecord* record, std::int32_t index);
// The same as a double (a double item's element, a float view's single, an integer, the index).
double getDouble(const WatchRecord* record, std::int32_t index);
// Stores an integer (low bytes of the element) or an enumeration index (clamped to its values; 0
// for an enumeration of no values); nothing for other kinds, foreign indexes or elements of 0 or
// more than 8 bytes.
void setInt64(WatchRecord* record, std::int32_t index, std::int64_t value);
// Stores into the first element: truncated toward zero (saturated) for integers and enumerations,
// as a single for the float view of an integer of at least 4 bytes.
void setDouble(WatchRecord* record, double value);

double typeMinimum(const WatchRecord* record);
double typeMaximum(const WatchRecord* record);

// The value sign-extended from the record's width; unchanged for a null record or a width of 0 or
// 64 and more.
std::int64_t signExtend(const WatchRecord* record, std::int64_t value);
// A value masked to a width of 1 to 63 bits; unchanged otherwise.
std::uint64_t maskToWidth(std::uint64_t value, std::uint32_t width);
// signExtend with the width given.
std::int64_t signExtendFrom(std::int64_t value, std::uint32_t width);

// The type's range narrowed by a choice state (0 .. entries - 1) or a scroll bar's own range.
// Nothing for a null record.
void getStepRange(const WatchRecord* record, double* minimum, double* maximum);

// A double converted to a 64-bit integer, truncated toward zero and saturated (NaN gives 0).
std::int64_t saturatingInt64(double value);

}  // namespace kolv::DisplayValue
