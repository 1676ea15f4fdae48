// Creation and deletion of the built-in display library for the application, and the choice of
// the list font new items take.
#include "kolvane/items/items_startup.h"

#include <new>

#include "kolvane/bus/i2c_ecp.h"
#include "kolvane/framework/app/subsystem_hooks.h"
#include "kolvane/framework/objtree/base_obj.h"
#include "kolvane/items/displays/std_display.h"
#include "kolvane/items/watch_obj.h"
#include "platform/kit/app.h"

namespace kolv {

void createDisplayLibrary() {
    if (gDisplayManager == nullptr) gDisplayManager = new (std::nothrow) StdDisplay;
    kit::App* app = kit::App::current();
    if (app == nullptr) return;
    gItemBackground = app->defaultBackground();
    // The list font is measured once, before any item is made.
    if (const auto probe = app->createPixmap(1, 1)) WatchObj::chooseListFontSize(*probe);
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
    hooks.documentLoaded = [](BaseObj& document) {
        const ObjectList* list = document.getChildList();
        for (std::int32_t i = 1; list && i <= list->count(); ++i) {
            if (auto* item = dynamic_cast<WatchObj*>(list->at(i))) item->reportLoadErrors();
        }
    };
}

}  // namespace kolv
