// The process's Qt application as every Qt program of the system sets it up: made once and owned
// here, the kit's font families mapped to installed fonts, off-screen mode, and the check that a
// display is there before Qt needs one. Names no Qt header, so that programs can call the check.
#pragma once

// Layers that must stay free of any GUI (the lexer kit, the XML layer) are built with KOLV_NO_GUI.
#ifdef KOLV_NO_GUI
#error "a layer built without the GUI kit includes a header of the kit"
#endif

#include <functional>
#include <optional>
#include <string>

class QApplication;

namespace kit {

// Looks up an environment variable; the process environment when empty.
using EnvLookup = std::function<const char*(const char*)>;

// Why a Qt program could not open windows in this environment, as one message for its user that
// also says how to run it instead; none when it can. It can when QT_QPA_PLATFORM names a platform
// that needs no display (offscreen, minimal, vnc...), or when DISPLAY or WAYLAND_DISPLAY names a
// display whose local socket answers (a display on another host is taken as it is). program names
// the program in the message; headlessBackend adds the kit's headless backend to the ways out.
std::optional<std::string> qtDisplayProblem(const std::string& program, bool headlessBackend,
                                            const EnvLookup& env = {});

// The process's Qt application, made on the first call with the command line (Qt may read its own
// options from it) and owned here until endQtApplication. Without a display it says why on
// standard error (headlessBackend as for qtDisplayProblem) and ends the process with exit code 1,
// where Qt itself would abort.
QApplication& qtApplication(int argc = 0, char** argv = nullptr, bool headlessBackend = false);
// Destroys the Qt application, after every window and backend on it is gone. Qt needs this before
// main returns; an application still there at exit is left to the end of the process.
void endQtApplication();

// Ends the Qt application when it goes out of scope: made first thing in a program's main.
class QtApplicationScope {
public:
    QtApplicationScope() = default;
    ~QtApplicationScope() { endQtApplication(); }
    QtApplicationScope(const QtApplicationScope&) = delete;
    QtApplicationScope& operator=(const QtApplicationScope&) = delete;
};

// Whether Qt draws off-screen (QT_QPA_PLATFORM=offscreen): nobody sees the windows or answers
// their dialogs.
bool qtOffscreen();

// The installed family for a kit family name ("courier", "helvetica", "times", "Arial"...); any
// other name is kept.
std::string qtFontFamily(const std::string& family);

}  // namespace kit
