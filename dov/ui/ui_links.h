// Where dov's windows and links find one another: the view, the settings and the device link,
// set and cleared by the view.
#pragma once

namespace dov {

class CTevoI2c;
class CdovView;
class CSettingsDialog;

struct UiLinks {
    CdovView* view = nullptr;
    CSettingsDialog* settings = nullptr;
    CTevoI2c* deviceLink = nullptr;  // created and deleted by the view
};

extern UiLinks gUi;

}  // namespace dov
