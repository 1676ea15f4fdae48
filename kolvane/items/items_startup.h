// The watch items' part of the application's start-up and teardown: the built-in display library
// and the plot plug-ins.
#pragma once

namespace kolv {

struct SubsystemHooks;

// Creates gDisplayManager and takes the items' graphic background from the kit's default.
void createDisplayLibrary();
// Deletes gDisplayManager.
void deleteDisplayLibrary();
// Sets both, and the loading and unloading of the plot plug-ins, in the application's subsystem
// hooks; links the items to their plug-in instances.
void installItemHooks(SubsystemHooks& hooks);

}  // namespace kolv
