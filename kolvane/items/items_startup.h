// The watch items' part of the application's start-up and teardown: the built-in display library.
#pragma once

namespace kolv {

struct SubsystemHooks;

// Creates gDisplayManager, takes the items' graphic background from the kit's default and
// chooses the list font size.
void createDisplayLibrary();
// Deletes gDisplayManager.
void deleteDisplayLibrary();
// Sets both in the application's subsystem hooks, and the load-error report of a document's items.
void installItemHooks(SubsystemHooks& hooks);

}  // namespace kolv
