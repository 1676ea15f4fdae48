// PlotDisplay: the Plot kind of the display library. A scalar item's values sweep across a row of
// slots like an oscilloscope's trace; an integer array is drawn whole over its element numbers.
// Axes with ticks and range labels, logarithmic axes, symbols, line styles, an automatic vertical
// range, and the drawing operations a plot plug-in reaches through its host services.
#pragma once

#include <cstdint>

#include "kolv/error_codes.h"
#include "kolv/plot_plugin.h"
#include "kolvane/items/displays/items_state.h"
#include "kolvane/items/model/display_record.h"
#include "platform/kit/drawable.h"
#include "platform/kit/types.h"

namespace kolv {

struct DisplayWindow;

// Slots a plot may hold; an array plot of more elements shows the first ones.
inline constexpr std::int32_t kPlotMaxSlots = 65535;

// The Plot's state (tag "pltm"); calloc'd, freed by PlotDisplay::destroyState.
struct PlotState {
    std::uint32_t tag;
    std::uint32_t color;
    kit::Rect plotRect;
    std::uint32_t flags;
    std::int16_t symbol;
    std::int16_t lineStyle;
    std::int32_t pointCount;  // wider than the record's 16 bits: an array plot holds up to 65535
    std::int16_t sweepCount;
    std::int32_t lastIndex;
    std::uint16_t drawFlags;
    std::int16_t yAxisX, xAxisY;
    std::int16_t areaLeft, areaRight, areaBottom, areaTop;
    std::uint16_t arrayPlot;
    double scaleX, scaleY, originX, originY;
    double xMin, xMax, yMin, yMax;
    double seenMin, seenMax;
    PlotPoint current;
    kit::Point currentPos;
    PlotPoint* points;      // pointCount + 1
    kit::Point* positions;  // pointCount + 1
};

// drawFlags bits.
inline constexpr std::uint16_t kPlotClearFirst = 0x1;
inline constexpr std::uint16_t kPlotOldSweep = 0x2;

// Asks the item's plot plug-in (installed by the plug-in host): the plug-in's answer, or
// APP_NOT_HANDLED when the item has no plug-in. Null: no item has one.

namespace PlotDisplay {

// The record's plot state, or null.
PlotState* stateOf(const WatchRecord* record);
void destroyState(void* state);

ErrorCode create(WatchRecord* record, const DisplayWindow* window);
ErrorCode setPointCount(WatchRecord* record, std::int32_t count);
std::int32_t layout(kit::Drawable* drawable, const kit::Rect* rect, WatchRecord* record);
// Screen position of a value; true when it lies within the ranges.
bool toScreen(const PlotState* state, double x, double y, kit::Point* out);

void drawStandard(kit::Drawable* drawable, const kit::Rect* rect, WatchRecord* record, bool highlighted);
void drawFrame(kit::Drawable* drawable, const kit::Rect* rect, WatchRecord* record, bool highlighted);
void drawPoints(kit::Drawable* drawable, const kit::Rect* rect, WatchRecord* record, bool highlighted);
void drawLastPoint(kit::Drawable* drawable, const kit::Rect* rect, WatchRecord* record, bool highlighted);
void drawValueLine(kit::Drawable* drawable, const kit::Rect* rect, WatchRecord* record);
void newValue(kit::Drawable* drawable, const kit::Rect* rect, WatchRecord* record);
void newArray(kit::Drawable* drawable, const kit::Rect* rect, WatchRecord* record);
void valueChanged(kit::Drawable* drawable, const kit::Rect* rect, WatchRecord* record);
// A symbol at a screen point with the drawable's pen.
void drawSymbol(kit::Drawable* drawable, std::int16_t symbol, kit::Point at);

// The event dispatch of the kind: local is the value area, rect gets the edit field back.
std::int32_t handleEvent(WatchRecord* record, std::int16_t event, kit::Drawable* drawable, kit::Rect* local,
                         kit::Rect* rect, void* data);
void destroy(WatchRecord* record, void* state);

// Services for plot plug-ins.
ErrorCode getRange(const WatchRecord* record, double* xMin, double* yMin, double* xMax, double* yMax,
                   std::uint16_t* autoScale);
ErrorCode addPoint(WatchRecord* record, const PlotPoint* point);
void drawSegment(kit::Drawable* drawable, WatchRecord* record, bool highlighted, const PlotPoint* from,
                 const PlotPoint* to, std::int16_t lineStyle);
void drawPointList(kit::Drawable* drawable, WatchRecord* record, bool highlighted, std::int32_t count,
                   const PlotPoint* points, std::int16_t lineStyle);
ErrorCode drawTextAt(kit::Drawable* drawable, WatchRecord* record, bool highlighted, std::uint32_t color,
                     const char* text, double x, double y);
ErrorCode drawSmallTextAt(kit::Drawable* drawable, WatchRecord* record, bool highlighted, std::uint32_t color,
                          const char* text, double x, double y);

}  // namespace PlotDisplay
}  // namespace kolv
