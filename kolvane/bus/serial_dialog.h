// What the serial interfaces' preference dialogs share: the window with its port and baud rate rows
// and its OK and Cancel buttons, filling those rows and reading them back.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/kit/control_rows.h"
#include "platform/kit/window.h"

namespace kolv {

// The ids of the shared rows.
struct SerialDialogIds {
    int port;
    int baud;
    int ok;
    int cancel;
};

// The rows every serial dialog has: the port and baud rate rows, then OK and Cancel at buttonsTop.
constexpr std::size_t kSerialRowsAbove = 4;
constexpr std::array<kit::ControlRow, 6> serialSharedRows(const SerialDialogIds& ids, int buttonsTop) {
    using kit::ControlType, kit::sized;
    return {{
        {ControlType::staticText, 3, sized(10, 12, 90, 18), "COM Port:"},
        {ControlType::edit, ids.port, sized(110, 10, 60, 22), ""},
        {ControlType::staticText, 5, sized(10, 44, 90, 18), "Baud Rate:"},
        {ControlType::listButton, ids.baud, sized(110, 42, 100, 22), ""},
        {ControlType::pushButton, ids.ok, sized(110, buttonsTop, 80, 24), "OK", kit::ctlflag::defaultButton},
        {ControlType::pushButton, ids.cancel, sized(200, buttonsTop, 80, 24), "Cancel"},
    }};
}

// A modal dialog of height at (120, 100), 300 wide: the shared rows with a kind's own rows between
// the baud rate and the buttons. Each kind checks its rows' ids against the shared ones.
kit::WindowDef serialDialogDef(const char* title, int height, const SerialDialogIds& ids,
                               std::span<const kit::ControlRow> rows, int buttonsTop);

// Shows the port number and the rates, the rate at baudIndex chosen.
void fillSerialRows(kit::Window& dialog, const SerialDialogIds& ids, std::uint16_t port,
                    std::span<const std::uint32_t> rates, std::uint16_t baudIndex);

// The number typed in the port field (current without the field).
long askedSerialPort(const kit::Window& dialog, const SerialDialogIds& ids, std::uint16_t current);

// The index of the chosen rate (current when none of the rateCount rates is chosen).
std::uint16_t chosenBaudIndex(const kit::Window& dialog, const SerialDialogIds& ids, std::size_t rateCount,
                              std::uint16_t current);

}  // namespace kolv
