// The dialog "Interface DLL Properties": choosing the interface library (none, a file, or one of
// the recently used), its speed and acknowledge options, and its reset.
#include <filesystem>

#include "kolv/command_ids.h"
#include "kolvane/bus/i2c_dll.h"
#include "kolvane/framework/services/settings.h"
#include "platform/kit/app.h"
#include "platform/kit/control_rows.h"
#include "platform/win/paths.h"

namespace kolv {
namespace {

// Lets the user bind an interface library and set its speed and acknowledge while a modal dialog
// runs. configure starts the dialog, and handleDialogEvent turns its events into calls of the
// bound entries or of the helpers below. A choice in the library list ends in fillDialog, which
// sets the controls again from the object's members, so they follow what is bound even after a
// failed load. config_ and init_ are null without a library or without that entry, so each call is
// guarded. Speeds are the list positions 0 to 2.
constexpr int kSpeedCount = 3;

using kit::ControlType;
using kit::sized;

// clang-format off
constexpr kit::ControlRow kDllControls[] = {
    {ControlType::staticText, 2, sized(10, 12, 110, 18), "Interface DLL:"},
    {ControlType::listButton, kDllDialogLibraries, sized(120, 10, 290, 22), ""},
    {ControlType::staticText, 4, sized(10, 44, 110, 18), "Speed:"},
    {ControlType::listButton, kDllDialogSpeed, sized(120, 42, 290, 22), ""},
    {ControlType::staticText, 6, sized(10, 76, 110, 18), "Acknowledge:"},
    {ControlType::radioButton, kDllDialogAckOn, sized(120, 76, 60, 18), "On"},
    {ControlType::radioButton, kDllDialogAckOff, sized(190, 76, 60, 18), "Off"},
    {ControlType::pushButton, kDllDialogReset, sized(10, 150, 80, 24), "Reset"},
    {ControlType::pushButton, kDllDialogDone, sized(330, 150, 80, 24), "Done", kit::ctlflag::defaultButton},
};
// clang-format on
static_assert(IdCheck<firstIdClash(kDllControls)>::value);

// The controls are laid out for this size: they reach 120 + 290 = 410 of the width 420 and 150 +
// 24 = 174 of the height 190, so a row below the buttons needs a taller window.
kit::WindowDef dllDialogDef() {
    return kit::modalDialog(sized(120, 100, 420, 190), "Interface DLL Properties", kDllControls);
}

}  // namespace

// Without a current App no dialog appears and the answer is still 1, so a caller cannot tell from
// it whether anything changed. The handler captures this, so the object must outlive the modal
// run.
ErrorCode I2CDLL::configure() {
    if (kit::App* app = kit::App::current()) {
        app->runModal(dllDialogDef(),
                      [this](kit::Window& dialog, kit::Event& event) { return handleDialogEvent(dialog, event); });
    }
    return 1;
}

// Choices take effect as they are made, so closing the window and "Done" end the dialog the same
// way and there is nothing to confirm or roll back.
long I2CDLL::handleDialogEvent(kit::Window& dialog, kit::Event& event) {
    switch (event.type) {
        case kit::EventType::create: fillDialog(dialog); break;
        case kit::EventType::close: dialog.endModal(kDllDialogDone); break;
        case kit::EventType::control: {
            const kit::ControlEvent& control = event.controlEvent;
            switch (control.id) {
                case kDllDialogLibraries:
                    if (control.action == kit::ControlAction::selectionChanged) {
                        chooseLibrary(dialog, control.position);
                    }
                    break;
                case kDllDialogSpeed:
                    // The list position goes to the library as the speed itself, so the order of
                    // the entries matters. A position such as -1 or 3 is dropped here.
                    if (control.action == kit::ControlAction::selectionChanged && config_ != nullptr &&
                        control.position >= 0 && control.position < kSpeedCount) {
                        config_(I2C_CONFIG_SPEED, control.position);
                        speed_ = static_cast<std::uint16_t>(control.position);
                    }
                    break;
                case kDllDialogAckOn: setAcknowledge(dialog, 1); break;
                case kDllDialogAckOff: setAcknowledge(dialog, 0); break;
                case kDllDialogReset:
                    if (init_ != nullptr) {
                        init_();
                    }
                    break;
                case kDllDialogDone: dialog.endModal(kDllDialogDone); break;
                default: break;
            }
            break;
        }
        default: break;
    }
    return 0;
}

// Speed, acknowledge and library list as the bound library has them; speed and acknowledge only
// with a library that has I2cConfig, "Reset" only with a library.
void I2CDLL::fillDialog(kit::Window& dialog) {
    if (kit::Control* speed = dialog.control(kDllDialogSpeed)) {
        speed->clearEntries();
        for (const char* text : I2C_SPEED_TEXTS) {
            speed->addEntry(text);
        }
        if (config_ != nullptr) {
            // A newly bound library may run at another speed, so it is asked on each fill. The
            // range test comes before the cast, which would turn an answer of -1 into 65535.
            const int asked = config_(I2C_CONFIG_SPEED, I2C_CONFIG_QUERY);
            speed_ = static_cast<std::uint16_t>(asked >= 0 && asked < kSpeedCount ? asked : I2C_SPEED_DEFAULT);
        }
        speed->setSelected(speed_);
        speed->setEnabled(config_ != nullptr);
    }
    for (int id : {kDllDialogAckOn, kDllDialogAckOff}) {
        if (kit::Control* radio = dialog.control(id)) {
            // Comparing the two conditions serves both buttons: with acknowledge_ at 0, "On" gives
            // true == false and is cleared, while "Off" gives false == false and is checked.
            radio->setChecked((id == kDllDialogAckOn) == (acknowledge_ != 0));
            radio->setEnabled(config_ != nullptr);
        }
    }
    if (kit::Control* reset = dialog.control(kDllDialogReset)) {
        reset->setEnabled(isLoaded());
    }
    fillLibraryList(dialog);
}

void I2CDLL::fillLibraryList(kit::Window& dialog) {
    kit::Control* list = dialog.control(kDllDialogLibraries);
    if (list == nullptr) {
        return;
    }
    list->clearEntries();
    // The two fixed entries must come first and in this order, because chooseLibrary tells them
    // apart by position and counts the recent libraries from 2.
    list->addEntry("None");
    list->addEntry("Select Interface DLL");
    for (const RecentLibrary& library : recent_) {
        list->addEntry(library.title);
    }
    // A successful load moves its library to the top of recent_, so the bound one is always the
    // first entry after the fixed two.
    list->setSelected(isLoaded() ? kDllListFirstRecent : kDllListNone);
}

// Positions from 2 on select from recent_, so index 3 means recent_[1]. An index outside the list
// binds nothing and only refills the dialog.
void I2CDLL::chooseLibrary(kit::Window& dialog, int index) {
    if (index == kDllListNone) {
        // The setting stays: the library comes back at the next start.
        unloadDll();
    } else if (index == kDllListSelect) {
        kit::App& app = dialog.app();
        std::error_code error;
        // The overload with an error code does not throw: if the current directory cannot be read,
        // the start directory is empty.
        const kit::FileSpec start{std::filesystem::current_path(error).string(), "so", ""};
        if (const auto chosen = app.openFileDialog("Select a 32-bit Interface DLL:", start, "Interface libraries")) {
            const std::string path = win::joinPath(chosen->dir, chosen->name);
            // The setting is written only after the load succeeded, so a file that fails to bind
            // does not replace the path stored for the next start.
            if (loadDll(path) == ERR_NONE) {
                writeSetting(I2C_SETTINGS_SECTION, I2C_SETTINGS_KEY_LIBRARY, path.c_str());
            }
        }
    } else if (index >= kDllListFirstRecent && static_cast<std::size_t>(index - kDllListFirstRecent) < recent_.size()) {
        // This must be a copy: a successful load reorders recent_, which would change or
        // invalidate a reference into it while the path is still in use.
        const std::string path = recent_[static_cast<std::size_t>(index - kDllListFirstRecent)].path;
        loadDll(path);
    }
    // This also runs after a cancelled file dialog, where it moves the selection from "Select
    // Interface DLL" back to the bound library or "None".
    fillDialog(dialog);
}

void I2CDLL::setAcknowledge(kit::Window& dialog, std::uint16_t on) {
    // The library is called only when the value changes, and acknowledge_ follows only when the
    // library accepts it.
    if (config_ != nullptr && acknowledge_ != on && config_(I2C_CONFIG_ACKNOWLEDGE, on) == I2C_CONFIG_ACCEPTED) {
        acknowledge_ = on;
    }
    // Both buttons are set again even after a refusal, so they show the value in force rather than
    // the one clicked.
    for (int id : {kDllDialogAckOn, kDllDialogAckOff}) {
        if (kit::Control* radio = dialog.control(id)) {
            radio->setChecked((id == kDllDialogAckOn) == (acknowledge_ != 0));
        }
    }
}

}  // namespace kolv
