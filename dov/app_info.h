// dov's process-wide record: where its parts find one another (device link, catalogue, instance
// list, Kolvane link, view, settings), the canvas state the view keeps, and the flags the loading
// and compiling steps share with the debug log and the Kolvane link.
#pragma once

#include <cstdint>
#include <string>

class CTevoI2c;
class CModuleInfoList;
class CInstanceList;
class CKolvaneLink;
class CdovView;
class CSettingsDialog;

struct AppInfo {
    std::string startFolder;         // dov's working directory when the view was set up
    std::string programFolder;       // the folder of dov's program file, no trailing "/"
    CTevoI2c* deviceLink = nullptr;  // created and deleted by the view
    CModuleInfoList* moduleCatalogue = nullptr;
    CInstanceList* instanceList = nullptr;  // the top-level instance list
    CKolvaneLink* kolvaneLink = nullptr;
    CdovView* view = nullptr;
    double zoom = 1.0;
    int32_t scrollX = 0;  // the view's scroll position
    int32_t scrollY = 0;
    int32_t canvasWidth = 0;  // 5000 by 3000 once the view is set up
    int32_t canvasHeight = 0;
    bool gLoading = false;  // a file or the device's list is being applied
    CSettingsDialog* settings = nullptr;
    bool gFileLoading = false;    // a settings file is loading: warnings open no box
    bool gRemoveAllSeen = false;  // the file removed all instances
    bool gPositionsSeen = false;  // the file carried positions
    bool gCompiling = false;      // the compiler is reading a file
};

extern AppInfo gAppInfo;
