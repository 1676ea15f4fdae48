// The wokt32lnk run: banner, command line, one image block per input, the table and the
// exit code.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace wokt32lnk {

// Runs the linker on argv (program name first); out gets the console output, err the
// warnings and errors. Returns 0, -1 (usage or an error with a message) or -2.
int runLinker(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err);

}  // namespace wokt32lnk
