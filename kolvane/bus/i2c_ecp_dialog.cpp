// The dialog "I2C ECP Settings": the driver's version, the port and the mode (ECP or Sidegrip),
// applied through the driver's configuration.
#include <cstdio>

#include "kolv/command_ids.h"
#include "kolvane/bus/i2c_ecp.h"
#include "platform/kit/app.h"
#include "platform/kit/control_rows.h"

namespace kolv {
namespace {

// Runs a modal dialog over the ECP driver and turns the user's choice into one driver
// configuration call. configure sends the dialog's events to handleDialogEvent: the create event
// fills the controls from version_, port_ and driverMode_, and OK hands them to applyDialog. There
// port_ and driverMode_ change only according to the driver's answer, so a refused change leaves
// them as they were. List positions count from 0 and ports from 1, so both directions shift by
// one.
constexpr int kPortCount = 4;

using kit::ControlType;
using kit::sized;

// clang-format off
constexpr kit::ControlRow kEcpControls[] = {
    {ControlType::staticText, kEcpDialogVersion, sized(10, 10, 280, 18), ""},
    {ControlType::staticText, 3, sized(10, 42, 80, 18), "Port:"},
    {ControlType::listButton, kEcpDialogPort, sized(100, 40, 190, 22), ""},
    {ControlType::staticText, 5, sized(10, 74, 80, 18), "Mode:"},
    {ControlType::listButton, kEcpDialogMode, sized(100, 72, 190, 22), ""},
    {ControlType::pushButton, kEcpDialogOk, sized(120, 120, 80, 24), "OK", kit::ctlflag::defaultButton},
    {ControlType::pushButton, kEcpDialogCancel, sized(210, 120, 80, 24), "Cancel"},
};
// clang-format on
static_assert(IdCheck<firstIdClash(kEcpControls)>::value);

kit::WindowDef ecpDialogDef() { return kit::modalDialog(sized(140, 120, 300, 160), "I2C ECP Settings", kEcpControls); }

}  // namespace

// The lambda captures this, so the object has to outlive the modal run. Without a current App no
// dialog appears, and the answer is still 1.
ErrorCode I2CECP::configure() {
    if (kit::App* app = kit::App::current()) {
        app->runModal(ecpDialogDef(),
                      [this](kit::Window& dialog, kit::Event& event) { return handleDialogEvent(dialog, event); });
    }
    return 1;
}

long I2CECP::handleDialogEvent(kit::Window& dialog, kit::Event& event) {
    switch (event.type) {
        case kit::EventType::create: fillDialog(dialog); break;
        // Closing the window counts as Cancel: nothing is applied.
        case kit::EventType::close: dialog.endModal(kEcpDialogCancel); break;
        case kit::EventType::control:
            if (event.controlEvent.id == kEcpDialogOk) {
                // applyDialog reports problems itself and returns nothing, so OK ends the dialog
                // even when the driver refuses the change.
                applyDialog(dialog);
                dialog.endModal(kEcpDialogOk);
            } else if (event.controlEvent.id == kEcpDialogCancel) {
                dialog.endModal(kEcpDialogCancel);
            }
            break;
        default: break;
    }
    return 0;
}

void I2CECP::fillDialog(kit::Window& dialog) {
    const bool loaded = isLoaded();
    if (kit::Control* line = dialog.control(kEcpDialogVersion)) {
        if (loaded) {
            char major[24];
            char minor[24];
            // Bits 8 to 11 hold the major number and the low byte the minor one, both shown in
            // decimal: 0x010A reads "1.10".
            std::snprintf(major, sizeof major, "%ld", static_cast<long>((version_ >> 8) & 0xF));
            std::snprintf(minor, sizeof minor, "%ld", static_cast<long>(version_ & 0xFF));
            line->setTitle(std::string("LPT ECP Version ") + major + "." + minor);
        } else {
            line->setTitle("LPT ECP DLL not found!");
        }
    }
    if (kit::Control* ports = dialog.control(kEcpDialogPort)) {
        ports->clearEntries();
        for (int port = 1; port <= kPortCount; ++port) {
            ports->addEntry("LPT " + std::to_string(port));
        }
        // Port 3 selects entry 2; a port outside the list shows the first entry.
        ports->setSelected(port_ >= 1 && port_ <= kPortCount ? port_ - 1 : 0);
        ports->setEnabled(loaded);
    }
    if (kit::Control* modes = dialog.control(kEcpDialogMode)) {
        modes->clearEntries();
        modes->addEntry("I2C/ECP");
        modes->addEntry("I2C/Sidegrip");
        // applyDialog reads the mode back by position, so the order of the two entries above must
        // stay.
        modes->setSelected(driverMode_ == kEcpModeSidegrip ? 1 : 0);
        modes->setEnabled(loaded);
    }
    if (kit::Control* ok = dialog.control(kEcpDialogOk)) {
        ok->setEnabled(loaded);
    }
}

// Hands a changed port or mode to the driver; it may need a reboot to take it.
void I2CECP::applyDialog(kit::Window& dialog) {
    kit::Control* ports = dialog.control(kEcpDialogPort);
    kit::Control* modes = dialog.control(kEcpDialogMode);
    if (!isLoaded() || ports == nullptr || modes == nullptr) {
        return;
    }
    const auto port = static_cast<std::uint16_t>(ports->selected() >= 0 ? ports->selected() + 1 : 1);
    const std::uint32_t mode = modes->selected() == 1 ? kEcpModeSidegrip : kEcpModeEcp;
    // An unchanged pair never reaches the driver, so a plain OK cannot cause a reboot notice.
    if (port == port_ && mode == driverMode_) {
        return;
    }
    EcpDriverConfig config{};
    config.size = kEcpConfigSize;
    // The driver's present configuration is the base for the change, so the fields not set below
    // go back as it gave them.
    if (getDriverConfig_(&config) != 0) {
        return;
    }
    // Set again because the driver has just written to the whole structure.
    config.size = kEcpConfigSize;
    config.fieldSelection = kEcpSetPortAndMode;
    config.mode = mode;
    // Port 2 becomes "LPT2", without the space shown in the list.
    std::snprintf(config.portName, sizeof config.portName, "LPT%d", static_cast<int>(port));
    switch (setDriverConfig_(&config)) {
        case 0:
            port_ = port;
            driverMode_ = mode;
            fast_ = fastFlag();
            break;
        case 1:
            // With answer 1 only the port is taken over; driverMode_ and fast_ keep their former
            // values.
            port_ = port;
            dialog.app().note("In order to apply this change, you need to reboot this computer!");
            break;
        default: dialog.app().error("Could not change the configuration of the I2C ECP driver!"); break;
    }
}

}  // namespace kolv
