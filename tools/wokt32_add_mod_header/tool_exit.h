// How the module header tool stops: an error prints its message and unwinds to main with the
// exit code, so that open files close and an unfinished output file is removed on the way.
#pragma once

namespace addmodheader {

// Thrown by fail(); main returns its code.
struct ToolExit {
    int code;  // the program's exit code
};

inline constexpr int kExitError = 1;            // errors of the command line, files and inputs
inline constexpr int kExitSegmentAddress = -1;  // a segment base outside the eight segments

// Prints the message to standard output and throws ToolExit{code}.
[[noreturn]] void fail(int code, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace addmodheader
