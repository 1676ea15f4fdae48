// The dialog "I2C COM Preferences...": port, baud rate and I2C speed of the serial adapter.
#include <cstdlib>
#include <string>

#include "kolv/interface_library.h"
#include "kolvane/bus/i2c_com.h"
#include "kolvane/bus/serial_link.h"
#include "kolvane/framework/services/report_error.h"
#include "kolvane/framework/services/settings.h"
#include "platform/kit/app.h"

namespace kolv {
namespace {

constexpr long kMaxDialogPort = 255;

kit::WindowDef comDialogDef() {
    using kit::ControlType;
    using kit::Rect;
    auto at = [](int left, int top, int width, int height) {
        return Rect::sized(kit::Left{left}, kit::Top{top}, kit::Width{width}, kit::Height{height});
    };
    kit::WindowDef def;
    def.kind = kit::WindowKind::modal;
    def.rect = at(120, 100, 300, 190);
    def.title = "I2C COM Preferences...";
    def.flags = kit::winflag::closeBox;
    def.controls = {
        {ControlType::staticText, 3, at(10, 12, 90, 18), "COM Port:", 0, {}},
        {ControlType::edit, kComDialogPort, at(110, 10, 60, 22), "", 0, {}},
        {ControlType::staticText, 5, at(10, 44, 90, 18), "Baud Rate:", 0, {}},
        {ControlType::listButton, kComDialogBaud, at(110, 42, 100, 22), "", 0, {}},
        {ControlType::staticText, 9, at(10, 76, 90, 18), "I2C Speed:", 0, {}},
        {ControlType::radioButton, kComDialog100k, at(110, 76, 90, 18), "100 kBit/s", 0, {}},
        {ControlType::radioButton, kComDialog200k, at(200, 76, 90, 18), "200 kBit/s", 0, {}},
        {ControlType::pushButton, kComDialogStatus, at(10, 110, 80, 24), "Status:", 0, {}},
        {ControlType::pushButton, kComDialogOk, at(110, 150, 80, 24), "OK", kit::ctlflag::defaultButton, {}},
        {ControlType::pushButton, kComDialogCancel, at(200, 150, 80, 24), "Cancel", 0, {}},
    };
    return def;
}

void checkSpeed(kit::Window& dialog, bool fast) {
    if (kit::Control* slow = dialog.control(kComDialog100k)) slow->setChecked(!fast);
    if (kit::Control* quick = dialog.control(kComDialog200k)) quick->setChecked(fast);
}

}  // namespace

ErrorCode I2CCom::configure() {
    dialogResult_ = 0;
    if (kit::App* app = kit::App::current()) {
        app->runModal(comDialogDef(),
                      [this](kit::Window& dialog, kit::Event& event) { return handleDialogEvent(dialog, event); });
    }
    return dialogResult_;
}

void I2CCom::fillDialog(kit::Window& dialog) {
    if (kit::Control* port = dialog.control(kComDialogPort)) {
        port->setText(std::to_string(portNumber_));
    }
    if (kit::Control* baud = dialog.control(kComDialogBaud)) {
        baud->clearEntries();
        for (std::uint32_t rate : kBaudRates) {
            baud->addEntry(std::to_string(rate));
        }
        baud->setSelected(baudIndex_);
    }
    checkSpeed(dialog, speed_ != 0);
}

void I2CCom::acceptDialog(kit::Window& dialog) {
    const kit::Control* portField = dialog.control(kComDialogPort);
    const long asked = portField ? std::strtol(portField->text().c_str(), nullptr, 10) : portNumber_;
    if (asked > kMaxDialogPort) {
        beep();
        return;
    }
    // Numbers below 1 go on to be refused by the opening, with its text.
    const std::uint16_t port = static_cast<std::uint16_t>(asked < 0 ? 0 : asked);
    const kit::Control* baud = dialog.control(kComDialogBaud);
    std::uint16_t index = baudIndex_;
    if (baud != nullptr && baud->selected() >= 0 && static_cast<std::size_t>(baud->selected()) < kBaudRates.size()) {
        index = static_cast<std::uint16_t>(baud->selected());
    }
    const kit::Control* fast = dialog.control(kComDialog200k);
    const std::uint16_t speed = fast != nullptr && fast->isChecked() ? 1 : 0;
    if (!isOpen() && port == portNumber_ && index == baudIndex_ && speed == speed_) {
        dialogResult_ = 1;
        return;
    }
    if (const ErrorCode error = setup(port, index); error != ERR_NONE) {
        reportError(ERR_CANT_CONNECT_COMM_PORT, error);
        return;
    }
    portNumber_ = port;
    baudIndex_ = index;
    speed_ = speed;
    writeSetting(I2C_SETTINGS_SECTION, "I2CCOMPORT", std::to_string(port).c_str());
    writeSetting(I2C_SETTINGS_SECTION, "I2CCOMBAUDRATE", std::to_string(kBaudRates[index]).c_str());
    writeSetting(I2C_SETTINGS_SECTION, "I2CCOMI2CSPEED", speed != 0 ? "200kbps" : "100kbps");
    dialog.endModal(kComDialogOk);
}

long I2CCom::handleDialogEvent(kit::Window& dialog, kit::Event& event) {
    switch (event.type) {
        case kit::EventType::create: fillDialog(dialog); break;
        case kit::EventType::close: dialog.endModal(kComDialogCancel); break;
        case kit::EventType::control:
            switch (event.controlEvent.id) {
                case kComDialogOk: acceptDialog(dialog); break;
                case kComDialogCancel: dialog.endModal(kComDialogCancel); break;
                case kComDialogStatus:
                    if (!isOpen()) {
                        setup(portNumber_, baudIndex_);
                    }
                    break;
                case kComDialog100k: checkSpeed(dialog, false); break;
                case kComDialog200k: checkSpeed(dialog, true); break;
                default: break;
            }
            break;
        default: break;
    }
    return 0;
}

}  // namespace kolv
