// Ending by signal: the flag SIGTERM and SIGINT set, which the layer's modal windows and waiting
// loops look at.
#pragma once

// dov's GUI-free layers (its model, base and equaliser) are built with KOLV_NO_GUI.
#ifdef KOLV_NO_GUI
#error "a layer built without the GUI includes a header of dov's MFC-shaped layer"
#endif

namespace mfc {

// Set once SIGTERM or SIGINT has arrived (or a test asks for it): the program is ending. Boxes,
// dialogs and file dialogs then answer Cancel without waiting for anyone, and loops that wait
// for a user or a device give up.
bool terminationRequested();
// What the signal does, for tests: set (or clear) the flag; setting it also closes the modal
// windows and popup menus that are open, as cancelled.
void requestTermination(bool on = true);

}  // namespace mfc
