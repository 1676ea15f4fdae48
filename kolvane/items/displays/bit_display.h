// The Bit Display (two radio buttons for the two states of one bit of an integer) and the Bit
// Checkbox (one check box for the bit). Choosing a state changes only that bit; a value wider than
// one bit is read first and written back with the bit changed.
#pragma once

#include <cstdint>

#include "kolv/error_codes.h"
#include "kolvane/items/model/display_record.h"
#include "platform/kit/control.h"
#include "platform/kit/drawable.h"

namespace kolv {

struct DisplayWindow;

struct BitDisplayState {
    std::uint32_t tag;  // kStateBitDisplay
    std::uint32_t color;
    std::int32_t columns;  // 1: one button above the other; 2: side by side
    std::int32_t width;    // of each button
    kit::Control* button0;
    kit::Control* button1;
    std::uint16_t chosen;  // the state last shown or chosen
    std::uint16_t multiBit;
    int windowId;  // the window of the controls
};

struct BitCheckboxState {
    std::uint32_t tag;  // kStateBitCheckbox
    std::uint32_t color;
    std::int32_t one;
    std::int32_t width;
    kit::Control* box;
    std::uint16_t multiBit;
    int windowId;  // the window of the controls
};

namespace BitDisplay {

// The record's bit made fit the value's width (a beep for a bit beyond it or negative); the width.
std::uint32_t correctBit(WatchRecord* record);
ErrorCode create(WatchRecord* record, const DisplayWindow* window);
void place(WatchRecord* record, const kit::Rect* rect, const kit::Rect* clip);
void showValue(WatchRecord* record);
std::int32_t controlEvent(const void* event, WatchRecord* record);
std::int32_t handleEvent(WatchRecord* record, std::int16_t event, kit::Drawable* drawable, kit::Rect* rect,
                         kit::Rect* callerRect, void* data);
void destroyControls(BitDisplayState* state);
void destroy(WatchRecord* record, void* state);

}  // namespace BitDisplay

namespace BitCheckbox {

ErrorCode create(WatchRecord* record, const DisplayWindow* window);
void place(WatchRecord* record, const kit::Rect* rect, const kit::Rect* clip);
void showValue(WatchRecord* record);
std::int32_t controlEvent(const void* event, WatchRecord* record);
std::int32_t handleEvent(WatchRecord* record, std::int16_t event, kit::Drawable* drawable, kit::Rect* rect,
                         kit::Rect* callerRect, void* data);
void destroyControls(BitCheckboxState* state);
void destroy(WatchRecord* record, void* state);

}  // namespace BitCheckbox
}  // namespace kolv
