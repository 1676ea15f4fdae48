// The dialog "LPT Settings": the driver's version, the port, and the driver's delay, time-out and
// retries (empty: the driver's own value), kept in the settings of section I2CBusDriver32; greyed,
// but for Cancel, while the driver is missing.
#include <charconv>
#include <cstdio>

#include "kolv/command_ids.h"
#include "kolvane/bus/i2c_lpt.h"
#include "platform/kit/app.h"
#include "platform/kit/control_rows.h"

namespace kolv {
namespace {

// Lets the user edit LptSettings in a modal dialog. configure sends the events to
// handleDialogEvent: the create event loads the controls from settings_, and OK runs applyDialog.
// That one works on a copy, so neither settings_ nor the stored section changes until numberField
// has accepted the three number fields. In the fields an empty text stands for -1, and numberText
// and numberField convert between the two in opposite directions.
constexpr int kPortCount = 4;

using kit::ControlType;
using kit::sized;

// clang-format off
constexpr kit::ControlRow kLptControls[] = {
    {ControlType::staticText, kLptDialogVersion, sized(10, 10, 280, 18), ""},
    {ControlType::staticText, 5, sized(10, 42, 110, 18), "Port:"},
    {ControlType::listButton, kLptDialogPort, sized(130, 40, 160, 22), ""},
    {ControlType::staticText, 7, sized(10, 74, 110, 18), "Delay:"},
    {ControlType::edit, kLptDialogDelay, sized(130, 72, 160, 22), ""},
    {ControlType::staticText, 9, sized(10, 106, 110, 18), "Timeout (ms):"},
    {ControlType::edit, kLptDialogTimeout, sized(130, 104, 160, 22), ""},
    {ControlType::staticText, 11, sized(10, 138, 110, 18), "Retries:"},
    {ControlType::edit, kLptDialogRetries, sized(130, 136, 160, 22), ""},
    {ControlType::pushButton, kLptDialogOk, sized(120, 180, 80, 24), "OK", kit::ctlflag::defaultButton},
    {ControlType::pushButton, kLptDialogCancel, sized(210, 180, 80, 24), "Cancel"},
};
// clang-format on
static_assert(IdCheck<firstIdClash(kLptControls)>::value);

kit::WindowDef lptDialogDef() { return kit::modalDialog(sized(140, 120, 300, 220), "LPT Settings", kLptControls); }

// Has to match numberField: -1 is shown as an empty field and read back as -1, so an untouched
// field keeps its meaning.
std::string numberText(std::int32_t value) { return value < 0 ? std::string() : std::to_string(value); }

// An empty field gives -1 (the driver's value); false for a text that is no number.
bool numberField(kit::Window& dialog, int id, std::int32_t& value) {
    const kit::Control* field = dialog.control(id);
    // A missing control is no error: the value stays as the caller set it.
    if (field == nullptr) {
        return true;
    }
    const std::string& text = field->text();
    if (text.empty()) {
        value = -1;
        return true;
    }
    std::int32_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The whole text must be digits: "+5" and "5 " are refused, and so is a number beyond 32 bits.
    // A typed "-1" is refused too; only an empty field leaves the value to the driver.
    if (error != std::errc() || end != text.data() + text.size() || number < 0) {
        return false;
    }
    // Written only on success, so a refused text leaves the caller's value alone.
    value = number;
    return true;
}

}  // namespace

// After an accepted OK the new settings are already in force when this returns, and an open
// channel has been closed. The answer is 1 after OK and Cancel alike.
ErrorCode LptInterface::configure() {
    if (kit::App* app = kit::App::current()) {
        app->runModal(lptDialogDef(),
                      [this](kit::Window& dialog, kit::Event& event) { return handleDialogEvent(dialog, event); });
    }
    return 1;
}

long LptInterface::handleDialogEvent(kit::Window& dialog, kit::Event& event) {
    switch (event.type) {
        case kit::EventType::create: fillDialog(dialog); break;
        case kit::EventType::close: dialog.endModal(kLptDialogCancel); break;
        case kit::EventType::control:
            if (event.controlEvent.id == kLptDialogOk) {
                // The test for the driver backs up the greyed button. When applyDialog answers
                // false the dialog stays open, so the user can correct the entry.
                if (isLoaded() && applyDialog(dialog)) {
                    dialog.endModal(kLptDialogOk);
                }
            } else if (event.controlEvent.id == kLptDialogCancel) {
                dialog.endModal(kLptDialogCancel);
            }
            break;
        default: break;
    }
    return 0;
}

void LptInterface::fillDialog(kit::Window& dialog) {
    const bool loaded = isLoaded();
    if (kit::Control* line = dialog.control(kLptDialogVersion)) {
        if (loaded) {
            char text[64];
            // The upper 16 bits are the major number and the lower 16 the minor one: 0x20001 reads
            // "2.1".
            std::snprintf(text, sizeof text, "LPT DRV Version %d.%d", static_cast<int>((version_ >> 16) & 0xFFFF),
                          static_cast<int>(version_ & 0xFFFF));
            line->setTitle(text);
        } else {
            line->setTitle("LPT DRV DLL not found!");
        }
    }
    if (kit::Control* ports = dialog.control(kLptDialogPort)) {
        ports->clearEntries();
        for (int port = 1; port <= kPortCount; ++port) {
            ports->addEntry("LPT " + std::to_string(port));
        }
        // LptSettings::read lets any positive port through, so a stored 7 is possible. It shows as
        // the first entry, and OK then stores port 1.
        ports->setSelected(settings_.port >= 1 && settings_.port <= kPortCount ? settings_.port - 1 : 0);
    }
    if (kit::Control* delay = dialog.control(kLptDialogDelay)) {
        delay->setText(numberText(settings_.delay));
    }
    if (kit::Control* timeout = dialog.control(kLptDialogTimeout)) {
        timeout->setText(numberText(settings_.timeout));
    }
    if (kit::Control* retries = dialog.control(kLptDialogRetries)) {
        retries->setText(numberText(settings_.retries));
    }
    // Without a driver there is nothing to set, as in the ECP dialog: only Cancel is left.
    for (int id : {kLptDialogPort, kLptDialogDelay, kLptDialogTimeout, kLptDialogRetries, kLptDialogOk}) {
        if (kit::Control* c = dialog.control(id)) {
            c->setEnabled(loaded);
        }
    }
}

// Stores the fields as settings and takes them; false (the dialog stays) for a field that is no
// number.
bool LptInterface::applyDialog(kit::Window& dialog) {
    // A copy, because a later field may be refused after an earlier one has been taken over.
    LptSettings settings = settings_;
    // With no entry selected the former port is kept.
    if (const kit::Control* ports = dialog.control(kLptDialogPort); ports != nullptr && ports->selected() >= 0) {
        settings.port = ports->selected() + 1;
    }
    // The checks stop at the first bad field, so several bad ones give a single message.
    if (!numberField(dialog, kLptDialogDelay, settings.delay) ||
        !numberField(dialog, kLptDialogTimeout, settings.timeout) ||
        !numberField(dialog, kLptDialogRetries, settings.retries)) {
        dialog.app().error("Delay, timeout and retries must be numbers of 0 or more, or empty.");
        return false;
    }
    // Reached only with all fields accepted. The values are stored for the next start and then
    // taken by this object, even if none has changed.
    settings.write();
    setSettings(settings);
    return true;
}

}  // namespace kolv
