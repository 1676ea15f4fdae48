// wokt32_add_mod_header: wraps a wbin image into a downloadable module record.
#include "tools/wokt32_add_mod_header/run.h"

int main(int argc, char** argv) {
    return addmodheader::runAddModHeader(std::vector<std::string>(argv + 1, argv + argc));
}
