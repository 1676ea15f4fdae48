// The dialog "I2C Tesk Preferences...": port and baud rate of the serial interface board.
#include <cstdlib>
#include <string>

#include "kolv/interface_library.h"
#include "kolvane/bus/i2c_tesk.h"
#include "kolvane/bus/serial_link.h"
#include "kolvane/framework/services/report_error.h"
#include "kolvane/framework/services/settings.h"
#include "platform/kit/app.h"

namespace kolv {
namespace {

constexpr long kMaxDialogPort = 3;

kit::WindowDef teskDialogDef() {
    using kit::ControlType;
    using kit::Rect;
    auto at = [](int left, int top, int width, int height) {
        return Rect::sized(kit::Left{left}, kit::Top{top}, kit::Width{width}, kit::Height{height});
    };
    kit::WindowDef def;
    def.kind = kit::WindowKind::modal;
    def.rect = at(120, 100, 300, 160);
    def.title = "I2C Tesk Preferences...";
    def.flags = kit::winflag::closeBox;
    def.controls = {
        {ControlType::staticText, 3, at(10, 12, 90, 18), "COM Port:", 0, {}},
        {ControlType::edit, kTeskDialogPort, at(110, 10, 60, 22), "", 0, {}},
        {ControlType::staticText, 5, at(10, 44, 90, 18), "Baud Rate:", 0, {}},
        {ControlType::listButton, kTeskDialogBaud, at(110, 42, 100, 22), "", 0, {}},
        {ControlType::staticText, kTeskDialogStatus, at(10, 78, 90, 18), "Status:", kit::ctlflag::disabled, {}},
        {ControlType::staticText, kTeskDialogStatusField, at(110, 78, 180, 18), "", kit::ctlflag::disabled, {}},
        {ControlType::pushButton, kTeskDialogOk, at(110, 120, 80, 24), "OK", kit::ctlflag::defaultButton, {}},
        {ControlType::pushButton, kTeskDialogCancel, at(200, 120, 80, 24), "Cancel", 0, {}},
    };
    return def;
}

}  // namespace

ErrorCode I2CTesk::configure() {
    dialogResult_ = 0;
    if (kit::App* app = kit::App::current()) {
        app->runModal(teskDialogDef(),
                      [this](kit::Window& dialog, kit::Event& event) { return handleDialogEvent(dialog, event); });
    }
    return dialogResult_;
}

void I2CTesk::fillDialog(kit::Window& dialog) {
    if (kit::Control* port = dialog.control(kTeskDialogPort)) {
        port->setText(std::to_string(portNumber_));
    }
    if (kit::Control* baud = dialog.control(kTeskDialogBaud)) {
        baud->clearEntries();
        for (std::uint32_t rate : kBaudRates) {
            baud->addEntry(std::to_string(rate));
        }
        baud->setSelected(baudIndex_);
    }
}

void I2CTesk::acceptDialog(kit::Window& dialog) {
    const kit::Control* portField = dialog.control(kTeskDialogPort);
    const long asked = portField ? std::strtol(portField->text().c_str(), nullptr, 10) : portNumber_;
    if (asked > kMaxDialogPort) {
        beep();
        return;
    }
    // Numbers below 1 go on to be refused by the opening, with its text.
    const std::uint16_t port = static_cast<std::uint16_t>(asked < 0 ? 0 : asked);
    const kit::Control* baud = dialog.control(kTeskDialogBaud);
    std::uint16_t index = baudIndex_;
    if (baud != nullptr && baud->selected() >= 0 && static_cast<std::size_t>(baud->selected()) < kBaudRates.size()) {
        index = static_cast<std::uint16_t>(baud->selected());
    }
    if (!isOpen() && port == portNumber_ && index == baudIndex_) {
        dialogResult_ = 1;
        return;
    }
    if (const ErrorCode error = setup(port, index); error != ERR_NONE) {
        reportError(ERR_CANT_CONNECT_COMM_PORT, error);
        return;
    }
    portNumber_ = port;
    baudIndex_ = index;
    writeSetting(I2C_SETTINGS_SECTION, "I2CTESKPORT", std::to_string(port).c_str());
    writeSetting(I2C_SETTINGS_SECTION, "I2CTESKBAUDRATE", std::to_string(kBaudRates[index]).c_str());
    dialog.endModal(kTeskDialogOk);
}

long I2CTesk::handleDialogEvent(kit::Window& dialog, kit::Event& event) {
    switch (event.type) {
        case kit::EventType::create: fillDialog(dialog); break;
        case kit::EventType::close: dialog.endModal(kTeskDialogCancel); break;
        case kit::EventType::control:
            switch (event.controlEvent.id) {
                case kTeskDialogOk: acceptDialog(dialog); break;
                case kTeskDialogCancel: dialog.endModal(kTeskDialogCancel); break;
                default: break;
            }
            break;
        default: break;
    }
    return 0;
}

}  // namespace kolv
