// What the serial interfaces' preference dialogs share: the window with its port and baud rate rows
// and its OK and Cancel buttons, filling those rows and reading them back.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/kit/window.h"

namespace kolv {

// The ids of the shared rows.
struct SerialDialogIds {
    int port;
    int baud;
    int ok;
    int cancel;
};

// A modal dialog of height at (120, 100), 300 wide: the port and baud rate rows, then rows, then OK
// and Cancel at buttonsTop.
kit::WindowDef serialDialogDef(std::string title, int height, const SerialDialogIds& ids,
                               std::vector<kit::ControlDef> rows, int buttonsTop);

// Shows the port number and the rates, the rate at baudIndex chosen.
void fillSerialRows(kit::Window& dialog, const SerialDialogIds& ids, std::uint16_t port,
                    std::span<const std::uint32_t> rates, std::uint16_t baudIndex);

// The number typed in the port field (current without the field).
long askedSerialPort(const kit::Window& dialog, const SerialDialogIds& ids, std::uint16_t current);

// The index of the chosen rate (current when none of the rateCount rates is chosen).
std::uint16_t chosenBaudIndex(const kit::Window& dialog, const SerialDialogIds& ids, std::size_t rateCount,
                              std::uint16_t current);

}  // namespace kolv
