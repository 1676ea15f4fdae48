// The Qt 6 Widgets backend of the kit. This header names no Qt type: programs pick the backend
// without including Qt.
#pragma once

#include <memory>
#include <optional>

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
Rect qtControlGeometry(const Control& c);
std::optional<PointerShape> qtPointer(const Window& w);
std::optional<PointerShape> qtAppPointer();

}  // namespace kit
