// One run of wokt32_add_mod_header: command line, inputs, stubs, record and exit code.
#pragma once

#include <string>
#include <vector>

namespace addmodheader {

// Runs the tool on the arguments after the program name; all messages go to standard output.
// Returns 0 after writing the record, 1 after an error, -1 after a segment address error.
int runAddModHeader(const std::vector<std::string>& args);

}  // namespace addmodheader
