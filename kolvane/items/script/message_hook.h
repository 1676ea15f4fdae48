// Kolvane's hook for raw window events, seen before any window's handler: the edit commands of the
// single-document mode go to the document window that has the focus, and changes typed into a
// script's window mark the script edited.
#pragma once

namespace kit {
class Window;
struct Event;
}  // namespace kit

namespace kolv {

// The commands that, in single-document mode, belong to the focused document window.
inline constexpr int kFocusDocumentCommandFirst = 32027;
inline constexpr int kFocusDocumentCommandLast = 32029;

// True when it took the event (a command forwarded to the focused document window).
bool kolvaneMessageHook(kit::Window& window, kit::Event& event);
// Installs the hook in the kit's application (nothing without one), and takes it out.
void installMessageHook();
void removeMessageHook();

}  // namespace kolv
