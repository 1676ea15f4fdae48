// Error codes that cross between the deliverables (16-bit; 0 is success): the ones a data library,
// interface library or plot plug-in answers or is answered with, and the lexer kit's ends of input
// (the kit does not reach Kolvane's table). Kolvane's own codes are in its table of error codes
// (kolvane/framework/services/error_codes.h), which names these too.
//
// Only the numbers live here: their texts come from Kolvane's message table, or, for 1234, from
// the interface library that failed.
#pragma once

#include <cstdint>

namespace kolv {

using ErrorCode = std::uint16_t;

inline constexpr ErrorCode ERR_NONE = 0;  // "No Error"
// The lexer kit's ends of input, which Kolvane's readers and importers pass on.
inline constexpr ErrorCode ERR_END_OF_DATA = 91;         // the current input has no more bytes
inline constexpr ErrorCode ERR_INVALID_PARAMETER = 100;  // "Invalid parameter found"
inline constexpr ErrorCode ERR_OUT_OF_MEMORY = 101;      // "Out of memory"
// "End of file": a data library answers it when the user stopped it through the progress window.
inline constexpr ErrorCode ERR_DAL_CANCELLED = 103;
inline constexpr ErrorCode ERR_END_OF_FILE = 103;    // the kit's outermost input is exhausted
inline constexpr ErrorCode ERR_USER_CANCELED = 104;  // "User canceled"
// Info found a label slot already set (it still fills the others).
inline constexpr ErrorCode ERR_LABEL_SLOT_SET = 1050;
// An interface library failed; the text is asked of the library itself.
inline constexpr ErrorCode ERR_INTERFACE_LIBRARY = 1234;
inline constexpr ErrorCode ERR_DAL = 2010;  // "DAL Error", detail in the record text
// bitreg.dal's own failures (a literal that is none, a register read wider than 4 bytes); the
// detail is in the record text.
inline constexpr ErrorCode ERR_BITREG = 3243;

// The plot plug-in interface gives two numbers a meaning of its own (they are document-reading
// errors everywhere else).
inline constexpr ErrorCode APP_UNKNOWN = 1006;      // message or control not recognised
inline constexpr ErrorCode APP_NOT_HANDLED = 1007;  // not handled: the host does its default

}  // namespace kolv
