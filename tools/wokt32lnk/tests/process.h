// Test helper: runs a program of the build as a child process and collects its output.
#pragma once

#include <string>
#include <vector>

namespace wokt32lnk::testing {

struct RunResult {
    int exitCode = -1;  // the child's exit status (0 to 255), -1 when it did not exit normally
    std::string out;    // standard output
    std::string err;    // standard error
};

struct RunOptions {
    std::string workDir;           // the child's working directory
    std::vector<std::string> env;  // NAME=value entries added to (or replacing in) the environment
    long long fileSizeLimit = -1;  // RLIMIT_FSIZE for the child, -1 for none
};

// The path of a program in the build's bin folder (KOLV_BIN_DIR).
std::string binPath(const std::string& program);

// Starts program with args (argv[0] is the program path) and waits for it.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args, const RunOptions& options);

}  // namespace wokt32lnk::testing
