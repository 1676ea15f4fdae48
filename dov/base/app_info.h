// dov's process-wide record: its folders, the canvas state the view keeps, and the flags the
// loading and compiling steps share with the debug log and the Kolvane link. Where the parts find
// one another is kept above: the graph's links (graph.h) and the windows' (ui_links.h).
#pragma once

#include <cstdint>
#include <string>

namespace dov {

struct AppInfo {
    std::string startFolder;    // dov's working directory when the view was set up
    std::string programFolder;  // the folder of dov's program file, no trailing "/"
    double zoom = 1.0;
    int32_t scrollX = 0;  // the view's scroll position
    int32_t scrollY = 0;
    int32_t canvasWidth = 0;  // 5000 by 3000 once the view is set up
    int32_t canvasHeight = 0;
    bool gFileLoading = false;  // a settings file is loading: warnings open no box
    bool gCompiling = false;    // the compiler is reading a file
};

extern AppInfo gAppInfo;

}  // namespace dov
