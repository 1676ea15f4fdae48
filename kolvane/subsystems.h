// Connects the layers above the framework to the application object's start-up and teardown.
#pragma once

namespace kolv {

// Fills the framework's subsystem hooks with the bus layer's entries.
void installSubsystems();

}  // namespace kolv
