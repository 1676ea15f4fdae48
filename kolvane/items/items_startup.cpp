// Creation and deletion of the built-in display library for the application.
#include "kolvane/items/items_startup.h"

#include <new>

#include "kolvane/bus/i2c_ecp.h"
#include "kolvane/framework/app/subsystem_hooks.h"
#include "kolvane/items/displays/std_display.h"
#include "kolvane/items/watch_obj.h"
#include "platform/kit/app.h"

namespace kolv {

void createDisplayLibrary() {
    if (gDisplayManager == nullptr) gDisplayManager = new (std::nothrow) StdDisplay;
    if (kit::App* app = kit::App::current()) gItemBackground = app->defaultBackground();
}

void deleteDisplayLibrary() {
    delete gDisplayManager;
    gDisplayManager = nullptr;
}

void installItemHooks(SubsystemHooks& hooks) {
    hooks.createDisplayLibrary = [] { createDisplayLibrary(); };
    hooks.deleteDisplayLibrary = [] { deleteDisplayLibrary(); };
    // Items on the ECP interface read through its fast path while the driver offers it.
    gEcpFastMode = [] {
        const auto* ecp = dynamic_cast<const I2CECP*>(gEcpInterface.get());
        return ecp != nullptr && ecp->fastMode();
    };
}

}  // namespace kolv
