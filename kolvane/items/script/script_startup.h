// Scripting's part of the application's start-up and teardown: Tcl, its commands and the DDE
// service.
#pragma once

#include <cstdint>

namespace kolv {

struct SubsystemHooks;

// Binds Tcl and registers the commands, then starts the DDE service (which answers with an error
// while Tcl is missing). The code of initTcl.
std::uint16_t bindScripting();
// Stops the DDE service and lets Tcl go.
void unbindScripting();
void installScriptHooks(SubsystemHooks& hooks);

}  // namespace kolv
