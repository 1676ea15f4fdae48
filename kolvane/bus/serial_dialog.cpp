// The serial interfaces' shared dialog rows.
#include "kolvane/bus/serial_dialog.h"

#include <cstdlib>

#include "kolvane/bus/dialog_rows.h"
#include "platform/kit/control.h"

namespace kolv {

kit::WindowDef serialDialogDef(std::string title, int height, const SerialDialogIds& ids,
                               std::vector<kit::ControlDef> rows, int buttonsTop) {
    using kit::ControlType;
    kit::WindowDef def;
    def.kind = kit::WindowKind::modal;
    def.rect = kit::Rect::sized(kit::Left{120}, kit::Top{100}, kit::Width{300}, kit::Height{height});
    def.title = std::move(title);
    def.flags = kit::winflag::closeBox;
    def.controls = {
        dialogRow(ControlType::staticText, 3, 10, 12, 90, 18, "COM Port:"),
        dialogRow(ControlType::edit, ids.port, 110, 10, 60, 22, ""),
        dialogRow(ControlType::staticText, 5, 10, 44, 90, 18, "Baud Rate:"),
        dialogRow(ControlType::listButton, ids.baud, 110, 42, 100, 22, ""),
    };
    for (kit::ControlDef& row : rows) def.controls.push_back(std::move(row));
    def.controls.push_back(
        dialogRow(ControlType::pushButton, ids.ok, 110, buttonsTop, 80, 24, "OK", kit::ctlflag::defaultButton));
    def.controls.push_back(dialogRow(ControlType::pushButton, ids.cancel, 200, buttonsTop, 80, 24, "Cancel"));
    return def;
}

void fillSerialRows(kit::Window& dialog, const SerialDialogIds& ids, std::uint16_t port,
                    std::span<const std::uint32_t> rates, std::uint16_t baudIndex) {
    if (kit::Control* field = dialog.control(ids.port)) {
        field->setText(std::to_string(port));
    }
    if (kit::Control* baud = dialog.control(ids.baud)) {
        baud->clearEntries();
        for (std::uint32_t rate : rates) {
            baud->addEntry(std::to_string(rate));
        }
        baud->setSelected(baudIndex);
    }
}

long askedSerialPort(const kit::Window& dialog, const SerialDialogIds& ids, std::uint16_t current) {
    const kit::Control* field = dialog.control(ids.port);
    return field ? std::strtol(field->text().c_str(), nullptr, 10) : current;
}

std::uint16_t chosenBaudIndex(const kit::Window& dialog, const SerialDialogIds& ids, std::size_t rateCount,
                              std::uint16_t current) {
    const kit::Control* baud = dialog.control(ids.baud);
    if (baud != nullptr && baud->selected() >= 0 && static_cast<std::size_t>(baud->selected()) < rateCount) {
        return static_cast<std::uint16_t>(baud->selected());
    }
    return current;
}

}  // namespace kolv
