// Connects the layers above the framework to the application object's start-up and teardown.
#pragma once

namespace kolv {

// Fills the framework's subsystem hooks with the entries of the bus layer and the watch items.
void installSubsystems();

}  // namespace kolv
