// The Qt 6 Widgets backend of the kit. This header names no Qt type: programs pick the backend
// without including Qt.
#pragma once

#include <memory>

#include "platform/kit/app.h"

namespace kit {

// A backend on Qt Widgets. The first call makes the process's Qt application (with the given
// command line, which Qt may read for its own options); it lives until the process ends.
BackendPtr makeQtBackend(int argc = 0, char** argv = nullptr);

// The family installed for a kit family name ("courier", "helvetica", "times", "Arial"...).
std::string qtFontFamily(const std::string& family);

}  // namespace kit

namespace kit {

// The colour of a pixel of a window's retained image or of an off-screen image (Qt backend only;
// 0 for anything else). For tests of what the backend really drew.
Color qtPixel(const Window& w, int x, int y);
Color qtPixel(const Pixmap& p, int x, int y);

}  // namespace kit
