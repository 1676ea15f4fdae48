// Scripting at start-up and teardown.
#include "kolvane/items/script/script_startup.h"

#include "kolvane/framework/app/subsystem_hooks.h"
#include "kolvane/items/script/dde_service.h"
#include "kolvane/items/script/tcl_binding.h"
#include "kolvane/items/script/tcl_commands.h"

namespace kolv {

std::uint16_t bindScripting() {
    const std::uint16_t rc = initTcl();
    if (rc == 0) {
        registerBuiltinCommands();
        registerProgramCommands();
    }
    startDdeService();
    return rc;
}

void unbindScripting() {
    stopDdeService();
    exitTcl();
}

void installScriptHooks(SubsystemHooks& hooks) {
    hooks.bindScripting = [] { return bindScripting(); };
    hooks.unbindScripting = [] { unbindScripting(); };
}

}  // namespace kolv
