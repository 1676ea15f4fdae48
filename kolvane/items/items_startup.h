// The watch items' part of the application's start-up and teardown: the built-in display library.
#pragma once

namespace kolv {

struct SubsystemHooks;

// Creates gDisplayManager and takes the items' graphic background from the kit's default.
void createDisplayLibrary();
// Deletes gDisplayManager.
void deleteDisplayLibrary();
// Sets both in the application's subsystem hooks.
void installItemHooks(SubsystemHooks& hooks);

}  // namespace kolv
