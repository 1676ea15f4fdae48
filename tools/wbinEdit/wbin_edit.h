// wbinEdit's command line and its three actions on a wbin file of module records: list,
// remove a module, replace (or append) a module.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wbinedit {

inline constexpr int kExitFailed = 1;        // an action could not be done
inline constexpr int kExitCommandLine = -1;  // an option without its value

struct EditOptions {
    std::string input;                      // the wbin file; a later name replaces an earlier one
    std::string output;                     // -o
    std::optional<std::uint16_t> removeId;  // -r
    std::string replacement;                // -x or -xnn
    bool compareNames = true;               // false with -xnn
    bool appendIfAbsent = false;            // -a
    bool list = false;                      // -i
    bool verbose = false;                   // -verbose
};

// Runs wbinEdit on the arguments after the program name; everything is printed to standard
// output. Returns 0, kExitFailed when an action failed, kExitCommandLine for a bad option.
int runWbinEdit(const std::vector<std::string>& args);

// Prints the modules of options.input; false when the file is missing or not whole records.
bool listModules(const EditOptions& options);
// Writes options.output as the input without the module options.removeId.
bool removeModule(const EditOptions& options);
// Writes options.output as the input with the module of options.replacement's first record
// replaced by (or, with appendIfAbsent, appended as) the whole replacement file.
bool replaceModule(const EditOptions& options);

}  // namespace wbinedit
