// The dialog "I2C COM Preferences...": port, baud rate and I2C speed of the serial adapter.
#include <cstdlib>
#include <string>

#include "kolv/command_ids.h"
#include "kolv/interface_library.h"
#include "kolvane/bus/i2c_com.h"
#include "kolvane/bus/serial_dialog.h"
#include "kolvane/bus/serial_link.h"
#include "kolvane/framework/services/report_error.h"
#include "kolvane/framework/services/settings.h"
#include "platform/kit/app.h"

namespace kolv {
namespace {

// Compared as a long before the number is narrowed to 16 bits; otherwise 65537 would turn into
// port 1.
constexpr long kMaxDialogPort = 255;

constexpr SerialDialogIds kComIds{kComDialogPort, kComDialogBaud, kComDialogOk, kComDialogCancel};

using kit::ControlType;
using kit::sized;

// Used for both the id check and the dialog itself, so that both work on the same shared rows.
constexpr int kComButtonsTop = 150;
// clang-format off
constexpr kit::ControlRow kComRows[] = {
    {ControlType::staticText, 9, sized(10, 76, 90, 18), "I2C Speed:"},
    {ControlType::radioButton, kComDialog100k, sized(110, 76, 90, 18), "100 kBit/s"},
    {ControlType::radioButton, kComDialog200k, sized(200, 76, 90, 18), "200 kBit/s"},
    {ControlType::pushButton, kComDialogStatus, sized(10, 110, 80, 24), "Status:"},
};
// clang-format on
static_assert(IdCheck<firstIdClash(serialSharedRows(kComIds, kComButtonsTop), kComRows)>::value);

kit::WindowDef comDialogDef() {
    return serialDialogDef("I2C COM Preferences...", 190, kComIds, kComRows, kComButtonsTop);
}

void checkSpeed(kit::Window& dialog, bool fast) {
    if (kit::Control* slow = dialog.control(kComDialog100k)) slow->setChecked(!fast);
    if (kit::Control* quick = dialog.control(kComDialog200k)) quick->setChecked(fast);
}

}  // namespace

// The result is cleared first so that an answer from an earlier run of the dialog is not returned
// again.
ErrorCode I2CCom::configure() {
    dialogResult_ = 0;
    if (kit::App* app = kit::App::current()) {
        app->runModal(comDialogDef(),
                      [this](kit::Window& dialog, kit::Event& event) { return handleDialogEvent(dialog, event); });
    }
    return dialogResult_;
}

void I2CCom::fillDialog(kit::Window& dialog) {
    fillSerialRows(dialog, kComIds, portNumber_, kBaudRates, baudIndex_);
    checkSpeed(dialog, speed_ != 0);
}

void I2CCom::acceptDialog(kit::Window& dialog) {
    const long asked = askedSerialPort(dialog, kComIds, portNumber_);
    // The dialog stays open with the entry in place, and neither the port nor a setting has been
    // touched.
    if (asked > kMaxDialogPort) {
        beep();
        return;
    }
    // Numbers below 1 go on to be refused by the opening, with its text.
    const std::uint16_t port = static_cast<std::uint16_t>(asked < 0 ? 0 : asked);
    // The current index is handed over as well, beside the table's size.
    const std::uint16_t index = chosenBaudIndex(dialog, kComIds, kBaudRates.size(), baudIndex_);
    const kit::Control* fast = dialog.control(kComDialog200k);
    const std::uint16_t speed = fast != nullptr && fast->isChecked() ? 1 : 0;
    if (!isOpen() && port == portNumber_ && index == baudIndex_ && speed == speed_) {
        dialogResult_ = 1;
        return;
    }
    // The choice is tried on the real port before it is stored. After a failure the error is
    // reported, the dialog stays open and the settings keep their old values. An open port comes
    // through here even when nothing was changed, and so gets its rate and a break again.
    if (const ErrorCode error = setup(port, index); error != ERR_NONE) {
        reportError(ERR_CANT_CONNECT_COMM_PORT, error);
        return;
    }
    // After a successful setup the port and the index already have these values; only speed_ is
    // new.
    portNumber_ = port;
    baudIndex_ = index;
    speed_ = speed;
    writeSetting(I2C_SETTINGS_SECTION, "I2CCOMPORT", std::to_string(port).c_str());
    // The rate is stored, not the index: index 6 becomes "115200", which the constructor turns
    // back into an index. The lookup stays inside the table because setup has refused larger
    // indices.
    writeSetting(I2C_SETTINGS_SECTION, "I2CCOMBAUDRATE", std::to_string(kBaudRates[index]).c_str());
    // The constructor compares with exactly "200kbps", so both spellings have to change together.
    writeSetting(I2C_SETTINGS_SECTION, "I2CCOMI2CSPEED", speed != 0 ? "200kbps" : "100kbps");
    dialog.endModal(kComDialogOk);
}

// The speed buttons only change the display; acceptDialog reads them on OK, and Cancel drops them.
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
                        // Opens with the port and rate the object holds, not with those just
                        // chosen in the dialog. A port opened this way stays open after Cancel.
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
