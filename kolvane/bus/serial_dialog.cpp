// The serial interfaces' shared dialog rows.
#include "kolvane/bus/serial_dialog.h"

#include <cstdlib>

#include "platform/kit/control.h"

namespace kolv {

// Builds the definition of a port and baud rate dialog, fills its controls and reads the choices
// back. The functions keep no state: the caller's ids tie them together, so the same set must
// serve all three steps. The rate travels as an index, so filling and reading need the same rate
// list in the same order.
kit::WindowDef serialDialogDef(const char* title, int height, const SerialDialogIds& ids,
                               std::span<const kit::ControlRow> rows, int buttonsTop) {
    const auto shared = serialSharedRows(ids, buttonsTop);
    kit::WindowDef def =
        kit::modalDialog(kit::sized(120, 100, 300, height), title, std::span(shared).first(kSerialRowsAbove));
    for (const kit::ControlRow& row : rows) def.controls.push_back(kit::controlOf(row));
    for (const kit::ControlRow& row : std::span(shared).subspan(kSerialRowsAbove))
        def.controls.push_back(kit::controlOf(row));
    return def;
}

void fillSerialRows(kit::Window& dialog, const SerialDialogIds& ids, std::uint16_t port,
                    std::span<const std::uint32_t> rates, std::uint16_t baudIndex) {
    if (kit::Control* field = dialog.control(ids.port)) {
        field->setText(std::to_string(port));
    }
    if (kit::Control* baud = dialog.control(ids.baud)) {
        // Without this a second fill would append the rates again, and indices would no longer
        // match the caller's list.
        baud->clearEntries();
        for (std::uint32_t rate : rates) {
            baud->addEntry(std::to_string(rate));
        }
        baud->setSelected(baudIndex);
    }
}

long askedSerialPort(const kit::Window& dialog, const SerialDialogIds& ids, std::uint16_t current) {
    const kit::Control* field = dialog.control(ids.port);
    // Text without a leading number gives 0, not current; the long keeps an entry such as 70000
    // whole, beyond 16 bits.
    return field ? std::strtol(field->text().c_str(), nullptr, 10) : current;
}

std::uint16_t chosenBaudIndex(const kit::Window& dialog, const SerialDialogIds& ids, std::size_t rateCount,
                              std::uint16_t current) {
    const kit::Control* baud = dialog.control(ids.baud);
    // With 5 rates, 0 to 4 pass; a negative selection or 5 leaves current in force.
    if (baud != nullptr && baud->selected() >= 0 && static_cast<std::size_t>(baud->selected()) < rateCount) {
        return static_cast<std::uint16_t>(baud->selected());
    }
    return current;
}

}  // namespace kolv
