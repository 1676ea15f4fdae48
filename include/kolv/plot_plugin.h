// The plot plug-in contract: the call block Kolvane passes to APPMain with its table of 50 host
// services, the info record, the plot point, the messages and results, and the two exports.
//
// Every host object a plug-in names (display, instance, drawing context, watch item, memory
// block) is a 32-bit handle that the host looks up and checks; a plug-in never sees a host pointer.
#pragma once

#include <cstdint>

#include "kolv/error_codes.h"
#include "kolv/export.h"
#include "kolv/handle.h"

namespace kolv {

// ---------------------------------------------------------------------------------------------
// Records

// One point of a plot.
struct PlotPoint {
    double x;               // x value
    double y;               // y value
    std::int16_t symbol;    // PLOT_SYMBOL_*
    std::uint16_t padding;  // unused
    std::uint32_t color;    // 0x00RRGGBB, or PLOT_COLOR_DEFAULT / PLOT_COLOR_DEFAULT2
};

inline constexpr std::uint32_t PLOT_COLOR_DEFAULT = 0xFFFFFFFFu;   // -1: the display's colour
inline constexpr std::uint32_t PLOT_COLOR_DEFAULT2 = 0xFFFFFFFEu;  // -2: the display's colour as well

// The plug-in's info record, static in the library; the host copies it.
struct APPPluginInfo {
    std::uint32_t leadWord;   // 1; not read by the host
    const char* author;       // author text; not used by the host
    const char* pluginName;   // the plug-in's name, its key in the host's list and in documents
    const char* description;  // description text
    std::uint32_t tailWord;   // 1; not read by the host
};

inline constexpr std::uint32_t APP_INFO_WORD = 1;  // leadWord and tailWord
inline constexpr std::int32_t APP_PLUGIN_INFO_SIZE = static_cast<std::int32_t>(sizeof(APPPluginInfo));

struct APPCallBlock;

// Host services in table order. Each answers a 16-bit result: 0 success, 100 for a null or
// invalid first argument, and the codes named beside it.
using AppSetStatusWordFn = std::int16_t (*)(APPCallBlock* block, std::int16_t value);
using AppGetRequestFn = std::int16_t (*)(APPCallBlock* block, std::uint32_t* code);
using AppReleaseMemHandleFn = std::int16_t (*)(Handle memory);
using AppResizeMemHandleFn = std::int16_t (*)(Handle memory, std::uint32_t size);  // 101: no memory
using AppLockMemHandleFn = std::int16_t (*)(Handle memory, void** data);
using AppDisplayNoOpFn = std::int16_t (*)(Handle display, std::uint32_t value);
using AppCreateControlFn = std::int16_t (*)(Handle instance, std::int16_t kind, std::uint32_t id, std::int16_t x,
                                            std::int16_t y, std::int16_t width, std::int16_t height,
                                            const char* text);  // 100: no page, 101: kit failed
using AppEnableControlFn = std::int16_t (*)(Handle instance, std::uint32_t id, std::int16_t enable);    // 1006
using AppSetControlValueFn = std::int16_t (*)(Handle instance, std::uint32_t id, std::int32_t value);   // 1006
using AppGetControlValueFn = std::int16_t (*)(Handle instance, std::uint32_t id, std::int32_t* value);  // 1006
using AppSetControlTextFn = std::int16_t (*)(Handle instance, std::uint32_t id, const char* text);      // 1006
using AppGetControlTextFn = std::int16_t (*)(Handle instance, std::uint32_t id, char* buffer,
                                             std::int16_t size);  // 1006
using AppAddListItemFn = std::int16_t (*)(Handle instance, std::uint32_t id, std::uint32_t index,
                                          const char* text);  // 1006 for a control that is no list
using AppInstanceNoOp1Fn = std::int16_t (*)(Handle instance, std::uint32_t, std::uint32_t);
using AppGetListItemTextFn = std::int16_t (*)(Handle instance, std::uint32_t id, std::uint32_t index, char* buffer,
                                              std::int16_t size);  // 1006
using AppInstanceNoOp2Fn = std::int16_t (*)(Handle instance, std::uint32_t);
using AppGetEventControlFn = std::int16_t (*)(Handle instance, std::uint16_t* id);
using AppGetControlIdBaseFn = std::int16_t (*)(Handle instance, std::uint16_t* base);
using AppGetMemHandleFn = std::int16_t (*)(Handle instance, Handle* memory);
using AppGetSettingLongFn = std::int16_t (*)(Handle instance, const char* key, std::int32_t* value);   // 1006
using AppGetSettingDoubleFn = std::int16_t (*)(Handle instance, const char* key, double* value);       // 1006
using AppGetSettingBoolFn = std::int16_t (*)(Handle instance, const char* key, std::uint16_t* value);  // 1006
using AppGetSettingStringFn = std::int16_t (*)(Handle instance, const char* key, char** text);         // 1006
using AppPutSettingLongFn = std::int16_t (*)(Handle instance, const char* key, std::int32_t value);    // 1006
using AppPutSettingDoubleFn = std::int16_t (*)(Handle instance, const char* key, double value);        // 1006
using AppPutSettingBoolFn = std::int16_t (*)(Handle instance, const char* key, std::uint16_t value);   // 1006
using AppPutSettingStringFn = std::int16_t (*)(Handle instance, const char* key, const char* text);    // 1006
using AppDrawPlotFrameFn = std::int16_t (*)(Handle display, Handle context);
using AppDrawPlotPointsFn = std::int16_t (*)(Handle display, Handle context);
using AppDrawLastPlotPointFn = std::int16_t (*)(Handle display, Handle context);
using AppGetPlotRangeFn = std::int16_t (*)(Handle display, double* xMin, double* yMin, double* xMax, double* yMax,
                                           std::uint16_t* yAxisAutoScale);
using AppSetPlotRangeFn = std::int16_t (*)(Handle display, double xMin, double yMin, double xMax, double yMax,
                                           std::int16_t yAxisAutoScale);
using AppGetPlotFlagsFn = std::int16_t (*)(Handle display, std::uint32_t* flags);
using AppSetPlotFlagsFn = std::int16_t (*)(Handle display, std::uint32_t bits);
using AppClearPlotFlagsFn = std::int16_t (*)(Handle display, std::uint32_t bits);
using AppGetPlotPointCountFn = std::int16_t (*)(Handle display, std::uint16_t* count);
using AppSetPlotPointCountFn = std::int16_t (*)(Handle display, std::int16_t count);  // 101: no memory
using AppGetPlotStyleFn = std::int16_t (*)(Handle display, std::uint16_t* symbol, std::uint16_t* lineStyle);
using AppSetPlotStyleFn = std::int16_t (*)(Handle display, std::int16_t symbol, std::int16_t lineStyle);
using AppGetCurrentPointFn = std::int16_t (*)(Handle display, PlotPoint* point);
using AppAddPlotPointFn = std::int16_t (*)(Handle display, PlotPoint* point);
using AppDrawSegmentFn = std::int16_t (*)(Handle display, Handle context, PlotPoint* from, PlotPoint* to,
                                          std::int16_t lineStyle);
using AppDrawPointsFn = std::int16_t (*)(Handle display, Handle context, std::uint32_t count, PlotPoint* points,
                                         std::int16_t lineStyle);
using AppDrawTextAtPointFn = std::int16_t (*)(Handle display, Handle context, std::uint32_t color, double x, double y,
                                              const char* text);
using AppFindItemFn = std::int16_t (*)(Handle display, const char* reference, Handle* item);  // 101: no memory
using AppGetItemValueFn = std::int16_t (*)(Handle display, Handle item, double* value, std::uint32_t index);
using AppBrowseItemFn = std::int16_t (*)(Handle display, char* buffer, std::int16_t size);  // 104: cancelled
using AppGetScriptArgumentFn = std::int16_t (*)(Handle display, std::uint32_t index, char* buffer,
                                                std::uint32_t size);  // always 100
using AppSetScriptResultFn = std::int16_t (*)(Handle display, const char* text);
using AppDrawSmallTextAtPointFn = std::int16_t (*)(Handle display, Handle context, std::uint32_t color, double x,
                                                   double y, std::int16_t unused, const char* text);

// The table of host services, filled once by the host.
struct APPHostServices {
    AppSetStatusWordFn setStatusWord;                // +20: block status = value
    AppGetRequestFn getRequest;                      // +24: the message code
    AppReleaseMemHandleFn releaseMemHandle;          // +28: ends a lock; frees nothing
    AppResizeMemHandleFn resizeMemHandle;            // +32: (re)allocates the block
    AppLockMemHandleFn lockMemHandle;                // +36: the block's address
    AppDisplayNoOpFn displayNoOp;                    // +40: nothing
    AppCreateControlFn createControl;                // +44: a control on the settings page
    AppEnableControlFn enableControl;                // +48: enables or greys out a control
    AppSetControlValueFn setControlValue;            // +52: sets a control's value by its kind
    AppGetControlValueFn getControlValue;            // +56: reads a control's value
    AppSetControlTextFn setControlText;              // +60: sets a control's text
    AppGetControlTextFn getControlText;              // +64: copies a control's text
    AppAddListItemFn addListItem;                    // +68: adds an entry to a list control
    AppInstanceNoOp1Fn instanceNoOp1;                // +72: nothing
    AppGetListItemTextFn getListItemText;            // +76: copies a list entry's text
    AppInstanceNoOp2Fn instanceNoOp2;                // +80: nothing
    AppGetEventControlFn getEventControl;            // +84: id of the control of the last event
    AppGetControlIdBaseFn getControlIdBase;          // +88: always 0
    AppGetMemHandleFn getMemHandle;                  // +92: the instance's memory handle
    AppGetSettingLongFn getSettingLong;              // +96: a setting parsed as "%ld"
    AppGetSettingDoubleFn getSettingDouble;          // +100: a setting parsed as "%lf"
    AppGetSettingBoolFn getSettingBool;              // +104: 1 for exactly "true"
    AppGetSettingStringFn getSettingString;          // +108: the host's text, null when missing
    AppPutSettingLongFn putSettingLong;              // +112: stores "%ld"
    AppPutSettingDoubleFn putSettingDouble;          // +116: stores "%lf"
    AppPutSettingBoolFn putSettingBool;              // +120: stores "true" or "false"
    AppPutSettingStringFn putSettingString;          // +124: stores a copy
    AppDrawPlotFrameFn drawPlotFrame;                // +128: background, axes and scales
    AppDrawPlotPointsFn drawPlotPoints;              // +132: all stored points
    AppDrawLastPlotPointFn drawLastPlotPoint;        // +136: the newest point or segment
    AppGetPlotRangeFn getPlotRange;                  // +140: the axis ranges
    AppSetPlotRangeFn setPlotRange;                  // +144: sets the axis ranges
    AppGetPlotFlagsFn getPlotFlags;                  // +148: the plot flags
    AppSetPlotFlagsFn setPlotFlags;                  // +152: flags OR bits
    AppClearPlotFlagsFn clearPlotFlags;              // +156: flags AND NOT bits
    AppGetPlotPointCountFn getPlotPointCount;        // +160: points of one pass
    AppSetPlotPointCountFn setPlotPointCount;        // +164: reallocates the point buffers
    AppGetPlotStyleFn getPlotStyle;                  // +168: symbol and line style
    AppSetPlotStyleFn setPlotStyle;                  // +172: symbol below 6, line style below 4
    AppGetCurrentPointFn getCurrentPoint;            // +176: the host's current point
    AppAddPlotPointFn addPlotPoint;                  // +180: makes a point the current one
    AppDrawSegmentFn drawSegment;                    // +184: a line between two points
    AppDrawPointsFn drawPoints;                      // +188: a polyline through points
    AppDrawTextAtPointFn drawTextAtPoint;            // +192: text at a plot position
    AppFindItemFn findItem;                          // +196: a watch item by script reference
    AppGetItemValueFn getItemValue;                  // +200: an item's value as a double
    AppBrowseItemFn browseItem;                      // +204: lets the user pick an item
    AppGetScriptArgumentFn getScriptArgument;        // +208: always 100
    AppSetScriptResultFn setScriptResult;            // +212: result of a script request
    AppDrawSmallTextAtPointFn drawSmallTextAtPoint;  // +216: small text at a plot position
};

inline constexpr int APP_SERVICE_COUNT = 50;

// The block Kolvane passes to APPMain and to the block services; owned and filled by the host.
// Each header word has the name the host uses (wordN) and the one the plug-ins use.
struct APPCallBlock {
    union {
        Handle word0;  // drawing context of messages 10, 11 and 12, else 0
        Handle context;
    };
    union {
        Handle word1;  // the watch item's plot display
        Handle display;
    };
    union {
        Handle word2;  // the watch item's plug-in instance
        Handle instance;
    };
    union {
        std::uint32_t word3;  // message code (APPMSG_*)
        std::uint32_t request;
    };
    union {
        std::int16_t word4;  // status word, set through setStatusWord
        std::int16_t status;
    };
    std::uint16_t padding;     // unused
    APPHostServices services;  // the host services in table order
};

// ---------------------------------------------------------------------------------------------
// Messages (APPCallBlock::request) and results

inline constexpr std::uint32_t APPMSG_LOADED = 1;             // right after loading
inline constexpr std::uint32_t APPMSG_UNLOADING = 2;          // before unloading
inline constexpr std::uint32_t APPMSG_BUILD_SETTINGS = 3;     // create the settings page's controls
inline constexpr std::uint32_t APPMSG_FILL_SETTINGS = 4;      // show the settings (after 3 answered 0)
inline constexpr std::uint32_t APPMSG_SETTINGS_CONTROL = 5;   // a control of the page raised an event
inline constexpr std::uint32_t APPMSG_SETTINGS_OK = 6;        // the page was accepted
inline constexpr std::uint32_t APPMSG_PLOT_SETUP = 7;         // configure the host plot
inline constexpr std::uint32_t APPMSG_SETTINGS_CLOSED = 8;    // the page goes away
inline constexpr std::uint32_t APPMSG_POINT_ADDED = 10;       // the new value's point is set
inline constexpr std::uint32_t APPMSG_VALUE_ARRIVED = 11;     // a new pass over the points begins
inline constexpr std::uint32_t APPMSG_REDRAW = 12;            // draw the plot
inline constexpr std::uint32_t APPMSG_SCRIPT = 13;            // script request; never sent by the host
inline constexpr std::uint32_t APPMSG_LOAD_SETTINGS = 14;     // settings were read from a document
inline constexpr std::uint32_t APPMSG_SAVE_SETTINGS = 15;     // put the settings into the setting list
inline constexpr std::uint32_t APPMSG_CREATE_INSTANCE = 16;   // an instance was made
inline constexpr std::uint32_t APPMSG_DESTROY_INSTANCE = 17;  // the instance goes away
inline constexpr std::uint32_t APPMSG_FIRST = APPMSG_LOADED;
inline constexpr std::uint32_t APPMSG_LAST = APPMSG_DESTROY_INSTANCE;

// Results of APPMain and of the services; APP_UNKNOWN (1006) and APP_NOT_HANDLED (1007) are in
// kolv/error_codes.h.
inline constexpr std::int16_t APP_OK = 0;
inline constexpr std::int16_t APP_INVALID_PARAMETER = ERR_INVALID_PARAMETER;  // no block, no data, refused
inline constexpr std::int16_t APP_OUT_OF_MEMORY = ERR_OUT_OF_MEMORY;
inline constexpr std::int16_t APP_CANCELLED = ERR_USER_CANCELED;  // the user cancelled

// ---------------------------------------------------------------------------------------------
// Vocabulary of the services

// createControl kinds (an unknown kind makes a check box).
inline constexpr std::int16_t APP_CONTROL_STATIC_TEXT = 1;
inline constexpr std::int16_t APP_CONTROL_EDIT = 2;
inline constexpr std::int16_t APP_CONTROL_RADIO_BUTTON = 3;
inline constexpr std::int16_t APP_CONTROL_CHECK_BOX = 4;
inline constexpr std::int16_t APP_CONTROL_SCROLL_BAR = 5;
inline constexpr std::int16_t APP_CONTROL_POPUP_LIST = 6;
inline constexpr std::int16_t APP_CONTROL_LIST_BOX = 7;
inline constexpr std::int16_t APP_CONTROL_COMBO_LIST = 8;
inline constexpr std::int16_t APP_CONTROL_GROUP_BOX = 9;
inline constexpr std::int16_t APP_CONTROL_PUSH_BUTTON = 10;

// Plot flags (getPlotFlags, setPlotFlags, clearPlotFlags).
inline constexpr std::uint32_t PLOT_X_LABELS = 0x01;       // set by every plug-in
inline constexpr std::uint32_t PLOT_X_LOG = 0x04;          // logarithmic x axis
inline constexpr std::uint32_t PLOT_Y_LOG = 0x08;          // logarithmic y axis
inline constexpr std::uint32_t PLOT_LOG_BASE_MASK = 0x30;  // logarithm base
inline constexpr std::uint32_t PLOT_LOG_BASE_2 = 0x00;
inline constexpr std::uint32_t PLOT_LOG_BASE_10 = 0x10;
inline constexpr std::uint32_t PLOT_LOG_BASE_E = 0x20;

// Point symbols (applied below PLOT_SYMBOL_COUNT).
inline constexpr std::int16_t PLOT_SYMBOL_NONE = 0;
inline constexpr std::int16_t PLOT_SYMBOL_DOT = 1;
inline constexpr std::int16_t PLOT_SYMBOL_CIRCLE = 2;
inline constexpr std::int16_t PLOT_SYMBOL_X = 3;
inline constexpr std::int16_t PLOT_SYMBOL_CROSS = 4;
inline constexpr std::int16_t PLOT_SYMBOL_SQUARE = 5;
inline constexpr std::int16_t PLOT_SYMBOL_COUNT = 6;

// Line styles (applied below PLOT_LINE_COUNT).
inline constexpr std::int16_t PLOT_LINE_NONE = 0;
inline constexpr std::int16_t PLOT_LINE_SOLID = 1;
inline constexpr std::int16_t PLOT_LINE_DASHED = 2;
inline constexpr std::int16_t PLOT_LINE_DOTTED = 3;
inline constexpr std::int16_t PLOT_LINE_COUNT = 4;

// ---------------------------------------------------------------------------------------------
// Exports of a plot plug-in (looked up by plain name, then with a leading "_")

using APPMainFn = std::int16_t (*)(APPCallBlock* block);
// Gives the address of the static info record and its size (APP_PLUGIN_INFO_SIZE).
using APPGetPluginInfoFn = std::int16_t (*)(APPPluginInfo** info, std::int32_t* size);

inline constexpr char APP_EXPORT_MAIN[] = "APPMain";
inline constexpr char APP_EXPORT_GET_PLUGIN_INFO[] = "APPGetPluginInfo";

// The folder beside the program whose files (subfolders included) are loaded as plug-ins.
inline constexpr char PLOT_PLUGIN_FOLDER[] = "PlotPlugins";

}  // namespace kolv

// A plot plug-in defines KOLV_PLOT_PLUGIN_EXPORTS before including this header, so that its
// definitions are checked against these declarations and exported.
#if defined(KOLV_PLOT_PLUGIN_EXPORTS)
KOLV_EXPORT std::int16_t APPMain(kolv::APPCallBlock* block);
KOLV_EXPORT std::int16_t APPGetPluginInfo(kolv::APPPluginInfo** info, std::int32_t* size);
#endif
