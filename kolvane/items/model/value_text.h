// Value texts: an item's value as decimal, hexadecimal, fixed-point and float text, a text stored
// back into the value's current element, the numbers of parameter-field texts and the boolean
// words. Texts come from documents, scripts, the clipboard and libraries: anything unreadable is
// refused without touching the value, and no store leaves the element the record describes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kolvane/items/model/display_record.h"

namespace kolv {

// The most a string value is given: its text cut to 255 characters and a terminator. A library's
// string buffer must hold this many bytes (the record does not carry its size); a buffer the host
// makes itself has this size.
inline constexpr std::size_t kStringValueSize = 256;

// The value format word of the last Info answer of any data library (set when a type is bound or
// the properties dialog asks), which the field-text rule reads.
extern std::uint32_t gLastInfoFormat;

// Fills each text that is given (null ones are skipped) from a 64-bit value and a format word.
void valueToTexts(std::uint32_t format, std::int64_t value, std::string* decimalText, std::string* hexText,
                  std::string* fixpointText, std::string* floatText);

// Stores the text into the record's current element (display.displayElement): 1 when stored, 0
// when the text is unreadable, the item is an action, or the record's format or element cannot be
// written safely. With clamp, integers and enumerations are kept inside the step range.
int textToValue(const char* text, WatchRecord* record, bool clamp);

// The boolean words ("true", "yes", "on" give 1; "false", "no", "off" 0; any case), else a decimal
// number; 0 and -1 in result for anything else. A null result gives 1 and stores nothing.
int parseBooleanText(const char* text, std::int32_t* result);

// A parameter-field number: with an integer last Info format a text with a full stop is a fixed
// point number scaled by the item's own fraction bits; otherwise a number in automatic base (0x,
// leading 0 octal, decimal), else a boolean word. 1 on success.
int parseFieldNumber(const char* text, std::uint32_t lastInfoFormat, std::uint32_t ownFormat, std::uint32_t* result);

// The number text has a "%lf", or "%I64i" reading of: true when a number was read.
bool readDoubleText(const char* text, double* out);
bool readIntegerText(const char* text, std::int64_t* out);

}  // namespace kolv
