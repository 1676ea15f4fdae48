// wokt32lnk: links I2C command scripts and object images into wbin, wlnk, wdnl and listing files.
#include "tools/wokt32lnk/run.h"

#include <iostream>

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> args(argv, argv + argc);
    const int code = wokt32lnk::runLinker(args, std::cout, std::cerr);
    std::cout.flush();
    return code;
}
