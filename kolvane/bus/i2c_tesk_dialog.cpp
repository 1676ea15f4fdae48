// The dialog "I2C Tesk Preferences...": port and baud rate of the serial interface board.
#include <cstdlib>
#include <string>

#include "kolv/command_ids.h"
#include "kolv/interface_library.h"
#include "kolvane/bus/i2c_tesk.h"
#include "kolvane/bus/serial_dialog.h"
#include "kolvane/bus/serial_link.h"
#include "kolvane/framework/services/report_error.h"
#include "kolvane/framework/services/settings.h"
#include "platform/kit/app.h"

namespace kolv {
namespace {

// The highest port acceptDialog lets through to setup: 3 is tried, 4 only beeps.
constexpr long kMaxDialogPort = 3;

// Filling, reading and laying out the shared serial rows all go through this one set of ids.
constexpr SerialDialogIds kTeskIds{kTeskDialogPort, kTeskDialogBaud, kTeskDialogOk, kTeskDialogCancel};

using kit::ControlType;
using kit::sized;

constexpr int kTeskButtonsTop = 120;
constexpr std::uint32_t kOff = kit::ctlflag::disabled;
// clang-format off
constexpr kit::ControlRow kTeskRows[] = {
    {ControlType::staticText, kTeskDialogStatus, sized(10, 78, 90, 18), "Status:", kOff},
    {ControlType::staticText, kTeskDialogStatusField, sized(110, 78, 180, 18), "", kOff},
};
// clang-format on
static_assert(IdCheck<firstIdClash(serialSharedRows(kTeskIds, kTeskButtonsTop), kTeskRows)>::value);

kit::WindowDef teskDialogDef() {
    return serialDialogDef("I2C Tesk Preferences...", 160, kTeskIds, kTeskRows, kTeskButtonsTop);
}

}  // namespace

ErrorCode I2CTesk::configure() {
    // Cleared on each run, so a cancelled dialog, or a run without an application, answers 0 and
    // not the result of an earlier run.
    dialogResult_ = 0;
    if (kit::App* app = kit::App::current()) {
        app->runModal(teskDialogDef(),
                      [this](kit::Window& dialog, kit::Event& event) { return handleDialogEvent(dialog, event); });
    }
    return dialogResult_;
}

void I2CTesk::fillDialog(kit::Window& dialog) { fillSerialRows(dialog, kTeskIds, portNumber_, kBaudRates, baudIndex_); }

void I2CTesk::acceptDialog(kit::Window& dialog) {
    // The current port is handed over along with the dialog. The answer stays a long until it is
    // range-checked, because narrowing first could turn a large number into a small valid one:
    // 65537 would become 1.
    const long asked = askedSerialPort(dialog, kTeskIds, portNumber_);
    if (asked > kMaxDialogPort) {
        beep();
        // Returning without endModal leaves the dialog open, so the user can correct the number.
        return;
    }
    // Numbers below 1 go on to be refused by the opening, with its text.
    const std::uint16_t port = static_cast<std::uint16_t>(asked < 0 ? 0 : asked);
    const std::uint16_t index = chosenBaudIndex(dialog, kTeskIds, kBaudRates.size(), baudIndex_);
    if (!isOpen() && port == portNumber_ && index == baudIndex_) {
        dialogResult_ = 1;
        return;
    }
    // The new pair is tried before anything is remembered. After a failure the members and the
    // stored settings still hold the old port and rate, and the dialog stays open.
    if (const ErrorCode error = setup(port, index); error != ERR_NONE) {
        reportError(ERR_CANT_CONNECT_COMM_PORT, error);
        return;
    }
    portNumber_ = port;
    baudIndex_ = index;
    writeSetting(I2C_SETTINGS_SECTION, "I2CTESKPORT", std::to_string(port).c_str());
    // The rate itself is stored, not its index, so the setting does not depend on the order of
    // kBaudRates.
    writeSetting(I2C_SETTINGS_SECTION, "I2CTESKBAUDRATE", std::to_string(kBaudRates[index]).c_str());
    dialog.endModal(kTeskDialogOk);
}

long I2CTesk::handleDialogEvent(kit::Window& dialog, kit::Event& event) {
    switch (event.type) {
        case kit::EventType::create: fillDialog(dialog); break;
        // Closing the window counts as Cancel; neither path touches the port, the rate or the
        // settings.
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
