// dov's debug log: one numbered level per line, a line in "dovdbg.txt" of the temporary folder
// while dov runs with the verbose switch, and a message box for errors (always) and warnings
// (unless a file is loading). Safe from any thread; boxes always run on the GUI thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace dov {

#define DOV_PRINTF_LIKE(f, a) __attribute__((format(printf, f, a)))

// Level 0 plain, 1 "Info: ", 2 "Warning: ", 3 "Error: ".
void DebugLog(int level, const char* format, ...) DOV_PRINTF_LIKE(2, 3);
// A level-0 line; percent signs in the formatted text are not read again.
void DebugPrintf(const char* format, ...) DOV_PRINTF_LIKE(1, 2);
// Formatted output to the file; with none it writes nothing. Gives back the characters written.
int StreamPrintf(FILE* file, const char* format, ...) DOV_PRINTF_LIKE(2, 3);

// The longest line, in characters; a longer one is cut.
inline constexpr size_t kDebugLineMax = 9999;
// The log file's name in the temporary folder.
inline constexpr const char* kDebugLogName = "dovdbg.txt";

// The boxes the log opens.
enum class DebugBox { Plain, Warning, Error };

// What the log asks of the application. Each method is asked at every line, since the verbose
// switch, the settings and the loading of a file come and go while dov runs; the defaults are the
// log without an application: no file and no box. Called from any thread.
class DebugLogHost {
public:
    virtual ~DebugLogHost() = default;
    // Lines go to the file. Default: no.
    virtual bool verbose() const { return false; }
    // Where the file goes. Default: not known yet (nothing is written).
    virtual std::optional<std::string> folder() const { return std::nullopt; }
    // A file is loading: warnings open no box. Default: no.
    virtual bool quietWarnings() const { return false; }
    // Shows a box on the GUI thread; the log holds no lock while it runs. Default: none is shown.
    virtual void box(const std::string& /*text*/, const std::string& /*caption*/, DebugBox /*kind*/) const {}
};
// Installs the host, which must outlive its use (null: the defaults); gives the one it replaces.
const DebugLogHost* SetDebugLogHost(const DebugLogHost* host);

// Closes the log file, forgets a failure streak and starts the line clock anew (tests).
void DebugLogReset();

}  // namespace dov
