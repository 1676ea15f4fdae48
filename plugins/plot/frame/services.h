// The host services as a plug-in calls them: one wrapper per service, taking the call block first.
//
// Every wrapper answers 100 without calling the host when the block is null, when the host left
// the service's entry empty, or when an argument the service cannot do without is null; otherwise
// it passes the block word the service expects (the block, display, instance, or display and
// context) followed by the remaining arguments and returns the service's result.
#pragma once

#include <cstdint>

#include "kolv/plot_plugin.h"

namespace plotframe {

using kolv::APPCallBlock;
using kolv::Handle;
using kolv::PlotPoint;

// The wrappers keep no state of their own. Each call depends on the block it is given, so callers
// pick another instance or display by changing that word in the block.
std::int16_t setStatusWord(APPCallBlock* block, std::int16_t value);
// Stores the request code through code, which must not be null; read it only when the result is 0.
std::int16_t getRequest(APPCallBlock* block, std::uint32_t* code);
std::int16_t releaseMemHandle(APPCallBlock* block, Handle memory);
// Resizes the memory behind an existing handle; take the handle from getMemHandle first.
std::int16_t resizeMemHandle(APPCallBlock* block, Handle memory, std::uint32_t size);
std::int16_t lockMemHandle(APPCallBlock* block, Handle memory, void** data);
// A value of 0 stands for the null the service refuses.
std::int16_t displayNoOp(APPCallBlock* block, std::uint32_t value);
std::int16_t createControl(APPCallBlock* block, std::int16_t kind, std::uint32_t id, std::int16_t x, std::int16_t y,
                           std::int16_t width, std::int16_t height, const char* text);
std::int16_t enableControl(APPCallBlock* block, std::uint32_t id, std::int16_t enable);
// The value is 32 bits wide for each kind of control. For a popup list it is the zero-based index
// of the chosen item, and -1 when nothing is selected.
std::int16_t setControlValue(APPCallBlock* block, std::uint32_t id, std::int32_t value);
std::int16_t getControlValue(APPCallBlock* block, std::uint32_t id, std::int32_t* value);
std::int16_t setControlText(APPCallBlock* block, std::uint32_t id, const char* text);
// Pass the full size of the buffer, for example sizeof buffer for a local array. A null buffer is
// refused; the size is not looked at.
std::int16_t getControlText(APPCallBlock* block, std::uint32_t id, char* buffer, std::int16_t size);
std::int16_t addListItem(APPCallBlock* block, std::uint32_t id, std::uint32_t index, const char* text);
std::int16_t instanceNoOp1(APPCallBlock* block, std::uint32_t first, std::uint32_t second);
std::int16_t getListItemText(APPCallBlock* block, std::uint32_t id, std::uint32_t index, char* buffer,
                             std::int16_t size);
std::int16_t instanceNoOp2(APPCallBlock* block, std::uint32_t value);
std::int16_t getEventControl(APPCallBlock* block, std::uint16_t* id);
std::int16_t getControlIdBase(APPCallBlock* block, std::uint16_t* base);
// Stores the handle of the instance's memory. Check for the null handle as well as the result
// before locking it.
std::int16_t getMemHandle(APPCallBlock* block, Handle* memory);
// A result of 0 does not prove that the key exists, since a host may answer a missing key with 0
// as the value.
std::int16_t getSettingLong(APPCallBlock* block, const char* key, std::int32_t* value);
std::int16_t getSettingDouble(APPCallBlock* block, const char* key, double* value);
// The flag travels as a 16-bit word, not a C++ bool, so the destination must be a full
// std::uint16_t.
std::int16_t getSettingBool(APPCallBlock* block, const char* key, std::uint16_t* value);
std::int16_t getSettingString(APPCallBlock* block, const char* key, char** text);
std::int16_t putSettingLong(APPCallBlock* block, const char* key, std::int32_t value);
std::int16_t putSettingDouble(APPCallBlock* block, const char* key, double value);
std::int16_t putSettingBool(APPCallBlock* block, const char* key, std::uint16_t value);
std::int16_t putSettingString(APPCallBlock* block, const char* key, const char* text);
std::int16_t drawPlotFrame(APPCallBlock* block);
std::int16_t drawPlotPoints(APPCallBlock* block);
std::int16_t drawLastPlotPoint(APPCallBlock* block);
// Fills xMin, yMin, xMax, yMax and the flag in that order. The pointers are not tested, so give
// real storage for all five.
std::int16_t getPlotRange(APPCallBlock* block, double* xMin, double* yMin, double* xMax, double* yMax,
                          std::uint16_t* yAxisAutoScale);
// For the range x 0 to 2 and y 1 to 3 the call is setPlotRange(block, 0, 1, 2, 3, flag).
std::int16_t setPlotRange(APPCallBlock* block, double xMin, double yMin, double xMax, double yMax,
                          std::int16_t yAxisAutoScale);
std::int16_t getPlotFlags(APPCallBlock* block, std::uint32_t* flags);
std::int16_t setPlotFlags(APPCallBlock* block, std::uint32_t bits);
std::int16_t clearPlotFlags(APPCallBlock* block, std::uint32_t bits);
std::int16_t getPlotPointCount(APPCallBlock* block, std::uint16_t* count);
// Takes a signed 16-bit count, so convert what getPlotPointCount returned with the limit of 32767
// in mind.
std::int16_t setPlotPointCount(APPCallBlock* block, std::int16_t count);
std::int16_t getPlotStyle(APPCallBlock* block, std::uint16_t* symbol, std::uint16_t* lineStyle);
std::int16_t setPlotStyle(APPCallBlock* block, std::int16_t symbol, std::int16_t lineStyle);
std::int16_t getCurrentPoint(APPCallBlock* block, PlotPoint* point);
std::int16_t addPlotPoint(APPCallBlock* block, PlotPoint* point);
std::int16_t drawSegment(APPCallBlock* block, PlotPoint* from, PlotPoint* to, std::int16_t lineStyle);
// Here count is the number of PlotPoint elements at points, not a size in bytes.
std::int16_t drawPoints(APPCallBlock* block, std::uint32_t count, PlotPoint* points, std::int16_t lineStyle);
std::int16_t drawTextAtPoint(APPCallBlock* block, std::uint32_t color, double x, double y, const char* text);
// Turns a textual reference into the item handle that getItemValue takes.
std::int16_t findItem(APPCallBlock* block, const char* reference, Handle* item);
std::int16_t getItemValue(APPCallBlock* block, Handle item, double* value, std::uint32_t index);
std::int16_t browseItem(APPCallBlock* block, char* buffer, std::int16_t size);
std::int16_t getScriptArgument(APPCallBlock* block, std::uint32_t index, char* buffer, std::uint32_t size);
std::int16_t setScriptResult(APPCallBlock* block, const char* text);
std::int16_t drawSmallTextAtPoint(APPCallBlock* block, std::uint32_t color, double x, double y, std::int16_t value,
                                  const char* text);

}  // namespace plotframe
