// The dialog "I2C USB Preferences...": bus speed, bus supply, the adapter's name and the levels of
// the connector's pins, read again every half second.
#include "kolv/command_ids.h"
#include "kolv/interface_library.h"
#include "kolvane/bus/i2c_bktb.h"
#include "kolvane/framework/services/settings.h"
#include "platform/kit/app.h"
#include "platform/kit/control_rows.h"

namespace kolv {
namespace {

// Used twice: as the label's text in the row table, and by fillDialog when readAdapterName returns
// an empty string.
constexpr const char* kDefaultName = "BKT 7720 C";

// Sizes both pin tables, the id range checked below and the loops, so a pin added here needs an
// entry in each table.
constexpr int kPinCount = 9;

// The connector's pins in box order: the register and bit of each; pin 2 (ground) has none.
struct PinSource {
    std::uint16_t address;
    int bit;
};
// The index is the pin number less one: pin 7 (SDA) is entry 6, bit 1 of kUsbPinsLow. The bit -1
// marks a pin without a level, and showPins must test for it before shifting.
constexpr PinSource kPins[kPinCount] = {
    {kUsbPinsHigh, 4}, {0, -1},          {kUsbPinsHigh, 5}, {kUsbPinsHigh, 6}, {kUsbPinsLow, 0},
    {kUsbPinsHigh, 7}, {kUsbPinsLow, 1}, {kUsbPinsLow, 2},  {kUsbPinsLow, 3},
};
constexpr const char* kPinTitles[kPinCount] = {"1 VCC", "2 GND", "3 PIN", "4 PIN", "5 SCL",
                                               "6 PIN", "7 SDA", "8 PIN", "9 PIN"};

using kit::ControlType;
using kit::sized;

// clang-format off
constexpr kit::ControlRow kUsbRowsAbove[] = {
    {ControlType::staticText, kUsbDialogName, sized(10, 10, 310, 18), kDefaultName},
    {ControlType::groupBox, 20, sized(10, 34, 150, 74), "Speed"},
    {ControlType::radioButton, kUsbDialog100, sized(20, 54, 130, 20), "100"},
    {ControlType::radioButton, kUsbDialog400, sized(20, 78, 130, 20), "400 kBits/s"},
    {ControlType::groupBox, 21, sized(170, 34, 150, 74), "VCC"},
    {ControlType::radioButton, kUsbDialogPowerOn, sized(180, 54, 130, 20), "On"},
    {ControlType::radioButton, kUsbDialogPowerOff, sized(180, 78, 130, 20), "Off"},
    {ControlType::groupBox, 16, sized(10, 116, 310, 134), "Connector"},
};
constexpr kit::ControlRow kUsbButtons[] = {
    {ControlType::pushButton, kUsbDialogOk, sized(150, 262, 80, 24), "OK", kit::ctlflag::defaultButton},
    {ControlType::pushButton, kUsbDialogCancel, sized(240, 262, 80, 24), "Cancel"},
};
// clang-format on
// The pins' boxes take the ids from kUsbDialogFirstPin on, three to a row.
constexpr IdRow kUsbPinIds[] = {{kUsbDialogFirstPin, kUsbDialogFirstPin + kPinCount - 1, "kUsbDialogFirstPin"}};
// The pin range is listed by hand because usbDialogDef adds those boxes at run time and they stand
// in neither row table.
static_assert(IdCheck<firstIdClash(kUsbRowsAbove, kUsbPinIds, kUsbButtons)>::value);

// The pin boxes are appended in a grid of three columns: index 6 gives column 0 and row 2, so x =
// 20 and y = 138 + 2 * 34 = 206. That box ends at 226, inside the group "Connector", which ends at
// 250. A fourth row would start at 240 and no longer fit.
kit::WindowDef usbDialogDef() {
    kit::WindowDef def = kit::modalDialog(sized(140, 120, 330, 300), "I2C USB Preferences...", kUsbRowsAbove);
    for (int pin = 0; pin < kPinCount; ++pin) {
        const int column = pin % 3;
        const int row = pin / 3;
        def.controls.push_back(kit::controlOf({ControlType::checkBox, kUsbDialogFirstPin + pin,
                                               sized(20 + column * 100, 138 + row * 34, 90, 20), kPinTitles[pin]}));
    }
    for (const kit::ControlRow& row : kUsbButtons) def.controls.push_back(kit::controlOf(row));
    return def;
}

// Sets both buttons explicitly, so one click leaves exactly one of the pair checked. A missing
// control is skipped.
void checkOne(kit::Window& dialog, int on, int off, bool first) {
    if (kit::Control* a = dialog.control(on)) {
        a->setChecked(first);
    }
    if (kit::Control* b = dialog.control(off)) {
        b->setChecked(!first);
    }
}

}  // namespace

// The answer is 1 whichever button ended the dialog, and also when there is no App to run it.
ErrorCode I2CBKTB::configure() {
    if (kit::App* app = kit::App::current()) {
        app->runModal(usbDialogDef(),
                      [this](kit::Window& dialog, kit::Event& event) { return handleDialogEvent(dialog, event); });
    }
    return 1;
}

// The speed buttons only change the display until OK reads them, while a click on a power button
// reaches setPower at once. Cancel therefore drops a speed choice but does not switch the supply
// back.
long I2CBKTB::handleDialogEvent(kit::Window& dialog, kit::Event& event) {
    // Both buttons and the close event leave through here, so the timer is killed while its window
    // still exists. Resetting the id to -1 keeps a late tick from matching and a second call from
    // killing the timer again.
    auto end = [&](int code) {
        if (dialogTimer_ >= 0) {
            dialog.killTimer(dialogTimer_);
            dialogTimer_ = -1;
        }
        dialog.endModal(code);
    };
    switch (event.type) {
        case kit::EventType::create: fillDialog(dialog); break;
        case kit::EventType::timer:
            if (event.timerId == dialogTimer_) {
                showPins(dialog);
            }
            break;
        case kit::EventType::close: end(kUsbDialogCancel); break;
        case kit::EventType::control:
            switch (event.controlEvent.id) {
                case kUsbDialog100: checkOne(dialog, kUsbDialog100, kUsbDialog400, true); break;
                case kUsbDialog400: checkOne(dialog, kUsbDialog100, kUsbDialog400, false); break;
                case kUsbDialogPowerOn:
                case kUsbDialogPowerOff:
                    setPower(event.controlEvent.id == kUsbDialogPowerOn ? "on" : "off");
                    // The buttons follow power_ and not the click, so they show the state the
                    // object holds after setPower.
                    checkOne(dialog, kUsbDialogPowerOn, kUsbDialogPowerOff, power_ != 0);
                    break;
                case kUsbDialogOk: {
                    const kit::Control* slow = dialog.control(kUsbDialog100);
                    // speed_ is set first, because applySpeed takes no argument and the stored
                    // text is chosen from the member. If the "100" button is missing, 400 is
                    // taken.
                    speed_ = slow != nullptr && slow->isChecked() ? kUsbSpeed100 : kUsbSpeed400;
                    applySpeed();
                    writeSetting(I2C_SETTINGS_SECTION, "I2CUSBSPEED", speed_ == kUsbSpeed100 ? "100" : "400");
                    writeSetting(I2C_SETTINGS_SECTION, "I2CUSBPOWER", getPower().c_str());
                    end(kUsbDialogOk);
                    break;
                }
                case kUsbDialogCancel: end(kUsbDialogCancel); break;
                default: break;
            }
            break;
        default: break;
    }
    return 0;
}

// The timer is started last and the pins are not read here, so their boxes are first filled by the
// first tick.
void I2CBKTB::fillDialog(kit::Window& dialog) {
    checkOne(dialog, kUsbDialog100, kUsbDialog400, speed_ == kUsbSpeed100);
    showPower(dialog);
    const std::string name = readAdapterName();
    if (kit::Control* label = dialog.control(kUsbDialogName)) {
        label->setTitle(name.empty() ? kDefaultName : name);
    }
    dialogTimer_ = dialog.createTimer(kUsbPinTimerMs);
}

void I2CBKTB::showPower(kit::Window& dialog) {
    std::uint8_t value = 0;
    // Only bit 0 counts: 0x03 means on, 0x02 off. After a failed read power_ keeps its value and
    // the buttons show the last known state.
    if (readMemory(kUsbPowerRegister, &value, 1) == ERR_NONE) {
        power_ = value & 1;
    }
    checkOne(dialog, kUsbDialogPowerOn, kUsbDialogPowerOff, power_ != 0);
}

void I2CBKTB::showPins(kit::Window& dialog) {
    std::uint8_t high = 0;
    std::uint8_t low = 0;
    // Both registers are read before a box is touched, so one refresh never mixes new and old
    // levels. If either read fails, all boxes stay as they were until the next tick.
    if (readMemory(kUsbPinsHigh, &high, 1) != ERR_NONE || readMemory(kUsbPinsLow, &low, 1) != ERR_NONE) {
        return;
    }
    for (int pin = 0; pin < kPinCount; ++pin) {
        kit::Control* box = dialog.control(kUsbDialogFirstPin + pin);
        if (box == nullptr) {
            continue;
        }
        const PinSource& source = kPins[pin];
        const std::uint8_t levels = source.address == kUsbPinsHigh ? high : low;
        // With low = 0x02, SDA (bit 1) gives 0x02 >> 1 & 1 = 1 and is checked, while SCL (bit 0)
        // gives 0. The test for a negative bit comes first because shifting by -1 is undefined;
        // pin 2 thus stays unchecked.
        box->setChecked(source.bit >= 0 && (levels >> source.bit & 1) != 0);
    }
}

}  // namespace kolv
