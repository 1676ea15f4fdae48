// Connects the layers above the framework to the application object's start-up and teardown.
#pragma once

namespace kolv {

class BusHooks;
class ItemHooks;
class ScriptHooks;

// Installs the program's implementations of the framework's subsystem hooks (the bus layer, the
// watch items, scripting) and links the layers to each other.
void installSubsystems();

// The program's implementations, as installSubsystems installs them.
BusHooks& programBusHooks();
ItemHooks& programItemHooks();
ScriptHooks& programScriptHooks();

}  // namespace kolv
