// Linked into every test program: without a display to draw on (no DISPLAY, no WAYLAND_DISPLAY)
// and without a platform named in QT_QPA_PLATFORM, Qt draws off-screen, so that a plain ctest run
// on a machine without a display needs nothing set. A platform named explicitly is kept.
#include <cstdlib>

namespace {

bool unset(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr || *value == '\0';
}

// Before main, so before any QApplication reads the variable (and children inherit it).
const bool gOffscreenChosen = [] {
    if (unset("QT_QPA_PLATFORM") && unset("DISPLAY") && unset("WAYLAND_DISPLAY"))
        return setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0;
    return false;
}();

}  // namespace
