// wbinEdit: lists, removes, replaces and appends the modules of a wbin file.
#include "tools/wbinEdit/wbin_edit.h"

#include <cstdio>

int main(int argc, char** argv) {
    const int code = wbinedit::runWbinEdit(std::vector<std::string>(argv + 1, argv + argc));
    std::fflush(stdout);
    return code;
}
