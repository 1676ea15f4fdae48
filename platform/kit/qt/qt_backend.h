// The Qt 6 Widgets backend of the kit. This header names no Qt type: programs pick the backend
// without including Qt.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/kit/app.h"
#include "platform/kit/qt/qt_application.h"

namespace kit {

// A backend on Qt Widgets, on the process's Qt application (qtApplication, made with the given
// command line on the first call; without a display the process ends there with a message).
BackendPtr makeQtBackend(int argc = 0, char** argv = nullptr);

// What the backend really shows, for tests (Qt backend only): the colour of a pixel of a window's
// retained image or of an off-screen image (0 for anything else), whether a control's widget is
// visible on the screen, the pointer Qt shows over a window, and the pointer Qt shows over every
// window (none when each shows its own), and where a control's widget is.
Color qtPixel(const Window& w, int x, int y);
Color qtPixel(const Pixmap& p, int x, int y);
bool qtControlVisible(const Control& c);
// Whether a control has its widget yet: a hidden control gets it when first shown. The other
// helpers make it when asked.
bool qtControlHasWidget(const Control& c);
Rect qtControlGeometry(const Control& c);
// The area a control's widget lies on (the window's client, or its notebook page), from 0, 0 to
// its size; and the size the widget asks for to show its text whole.
Rect qtControlArea(const Control& c);
Rect qtControlWants(const Control& c);
// The size of the area a window's client (its image and controls) really has on the screen.
Rect qtClientGeometry(const Window& w);
// Resizes a window's frame as the window manager does when the user drags its border: the client
// area gets the size given.
void qtResizeAsUser(const Window& w, int width, int height);
std::optional<PointerShape> qtPointer(const Window& w);
std::optional<PointerShape> qtAppPointer();

// A standard dialog of the Qt backend as the user would have seen it, for tests: off-screen,
// where nobody answers, each message box, prompt and file dialog is shown to the observer (when
// one is set) and then answered as dismissed.
struct QtDialogSeen {
    DialogKind kind = DialogKind::note;
    std::string title;
    std::string text;         // message boxes and prompts
    std::string escape;       // message boxes: the button Escape presses, when one is set
    Rect frame;               // where it showed, on the screen
    std::string parentTitle;  // the window it opened over; empty for none
    Rect parentFrame;
    std::string folder;                    // file dialogs: the folder shown
    std::vector<std::string> nameFilters;  // file dialogs: the filters offered
    std::string selectedFilter;
    std::vector<std::string> listed;  // file dialogs: the files listed in the folder, sorted
};
void setQtDialogObserver(std::function<void(const QtDialogSeen&)> observer);
// Off-screen, for tests: every message box runs as on a display, and the user given answers it
// as it shows (a key press, a click on a button) through its native id (its QWidget, as
// Window::nativeId gives a window's); null goes back to boxes nobody sees.
void setQtBoxUser(std::function<void(std::uintptr_t box)> user);

}  // namespace kit
