// The Qt application set-up shared by the system's Qt programs: the display check, the one
// QApplication of the process, font families and off-screen mode.
#include "platform/kit/qt/qt_application.h"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QFont>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "platform/ground/no_case.h"

namespace kit {

namespace {

// Whether a Unix stream socket answers at the path (a leading '@' names an abstract socket).
bool socketAnswers(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.data(), path.size());
    if (path[0] == '@') addr.sun_path[0] = '\0';
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
    const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&addr), len) == 0;
    close(fd);
    return ok;
}

// Whether the X display named by DISPLAY answers: a local display by its socket, abstract or in
// /tmp/.X11-unix; a display on another host is not probed.
bool xDisplayAnswers(const std::string& display) {
    const auto colon = display.rfind(':');
    if (colon == std::string::npos) return false;
    const std::string host = display.substr(0, colon);
    if (!host.empty() && host != "unix") return true;
    std::string number = display.substr(colon + 1);
    number = number.substr(0, number.find('.'));
    if (number.empty() || !std::all_of(number.begin(), number.end(), [](unsigned char c) { return std::isdigit(c); }))
        return false;
    const std::string path = "/tmp/.X11-unix/X" + number;
    return socketAnswers("@" + path) || socketAnswers(path);
}

// Whether the Wayland display answers: WAYLAND_DISPLAY (default "wayland-0") is a socket path,
// relative to XDG_RUNTIME_DIR unless absolute.
bool waylandAnswers(const char* name, const char* runtimeDir) {
    const std::string socketName = name && *name ? name : "wayland-0";
    if (socketName[0] == '/') return socketAnswers(socketName);
    if (!runtimeDir || !*runtimeDir) return false;
    return socketAnswers(std::string(runtimeDir) + "/" + socketName);
}

// Qt platforms that draw without any display server.
bool needsNoDisplay(const std::string& platform) {
    static const char* const kNoDisplay[] = {"offscreen", "minimal", "minimalegl",  "vnc",
                                             "linuxfb",   "eglfs",   "vkkhrdisplay"};
    return std::any_of(std::begin(kNoDisplay), std::end(kNoDisplay), [&](const char* p) { return platform == p; });
}

// Owns the process's QApplication. Programs end it before main returns (QtApplicationScope); one
// still here when static objects are torn down is let go without its destructor, which would run
// after Qt's own static objects are gone.
struct Holder {
    std::unique_ptr<QApplication> app;
    int threadsBefore = 1;  // the process's threads before the application was made
    ~Holder() { static_cast<void>(app.release()); }
};
Holder gQtApplication;

// The threads of this process, from /proc (1 when it cannot be read).
int threadCount() {
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return 1;
    int count = 0;
    while (const dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.') ++count;
    closedir(dir);
    return count;
}

}  // namespace

std::optional<std::string> qtDisplayProblem(const std::string& program, bool headlessBackend, const EnvLookup& env) {
    auto get = [&](const char* name) -> const char* { return env ? env(name) : std::getenv(name); };
    const char* display = get("DISPLAY");
    const char* wayland = get("WAYLAND_DISPLAY");
    const char* runtimeDir = get("XDG_RUNTIME_DIR");
    const bool hasX = display && *display;
    const bool hasWayland = wayland && *wayland;

    // QT_QPA_PLATFORM is a list of platforms tried in turn, each with options after a colon.
    bool wantsX = true, wantsWayland = true;
    if (const char* platforms = get("QT_QPA_PLATFORM"); platforms && *platforms) {
        wantsX = wantsWayland = false;
        std::string list = platforms;
        for (std::size_t at = 0; at <= list.size();) {
            const auto end = std::min(list.find(';', at), list.size());
            const std::string entry = ground::toLowerAscii(list.substr(at, end - at));
            const std::string name = entry.substr(0, entry.find(':'));
            if (needsNoDisplay(name)) return std::nullopt;
            if (name == "xcb") wantsX = true;
            else if (name.rfind("wayland", 0) == 0)
                wantsWayland = true;
            else if (!name.empty())
                return std::nullopt;  // a platform we do not know: Qt says what it thinks of it
            at = end + 1;
        }
    }
    if (wantsX && hasX && xDisplayAnswers(display)) return std::nullopt;
    if (wantsWayland && (hasWayland || !wantsX) && waylandAnswers(wayland, runtimeDir)) return std::nullopt;

    std::string why;
    if (wantsX && hasX) why = "the X display \"" + std::string(display) + "\" named by DISPLAY does not answer";
    else if (wantsWayland && hasWayland)
        why = "the Wayland display \"" + std::string(wayland) + "\" named by WAYLAND_DISPLAY does not answer";
    else if (wantsX && wantsWayland)
        why = "neither DISPLAY nor WAYLAND_DISPLAY is set";
    else if (wantsX)
        why = "QT_QPA_PLATFORM asks for X, but DISPLAY is not set";
    else
        why = "QT_QPA_PLATFORM asks for Wayland, but no Wayland display answers";
    std::string ways = "Run it in a desktop session (or with DISPLAY naming a running X server), or without a display";
    ways += headlessBackend ? ": KOLV_KIT_BACKEND=headless (no windows at all) or QT_QPA_PLATFORM=offscreen (windows "
                              "drawn off-screen)."
                            : " with QT_QPA_PLATFORM=offscreen (windows drawn off-screen).";
    return program + ": cannot open windows: no display (" + why + "). " + ways;
}

// Qt asks for a private runtime folder while it starts and says so on every start without
// XDG_RUNTIME_DIR. It gets a folder of its own for that time only: the program's own sockets are
// found through the variable as the user's session sets it. Returns whether the variable was set.
static bool lendQtRuntimeFolder() {
    if (const char* set = std::getenv("XDG_RUNTIME_DIR"); set && set[0] == '/') return false;
    const std::string dir = "/tmp/runtime-kolv-" + std::to_string(geteuid());
    ::mkdir(dir.c_str(), 0700);
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 0777) != 0700)
        return false;
    return ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1) == 0;
}

QApplication& qtApplication(int argc, char** argv, bool headlessBackend) {
    if (gQtApplication.app) return *gQtApplication.app;
    // Qt keeps references to the count and the vector: both must outlive the application.
    static int count = 1;
    static char fallbackName[] = "kolv";
    static char* fallback[] = {fallbackName, nullptr};
    char** args = fallback;
    if (argc > 0 && argv) {
        count = argc;
        args = argv;
    }
    const char* slash = argc > 0 && argv && argv[0] ? std::strrchr(argv[0], '/') : nullptr;
    const std::string program = slash ? slash + 1 : program_invocation_short_name;
    if (auto problem = qtDisplayProblem(program, headlessBackend)) {
        std::fprintf(stderr, "%s\n", problem->c_str());
        std::exit(1);
    }
    gQtApplication.threadsBefore = threadCount();
    const bool lent = lendQtRuntimeFolder();
    gQtApplication.app = std::make_unique<QApplication>(count, args);
    if (lent) ::unsetenv("XDG_RUNTIME_DIR");
    QApplication::setQuitOnLastWindowClosed(false);
    return *gQtApplication.app;
}

void endQtApplication() {
    if (!gQtApplication.app) return;
    gQtApplication.app.reset();
    // Qt's drawing hands work to a thread pool of the application, whose workers are told to stop
    // when it goes but end a little later: each frees its own thread record on the way out. The
    // program must not end before they have (at most a second).
    for (int i = 0; i < 1000 && threadCount() > gQtApplication.threadsBefore; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool qtOffscreen() { return QGuiApplication::platformName() == "offscreen"; }

std::string qtFontFamily(const std::string& family) {
    const std::string f = ground::toLowerAscii(family);
    if (f == "courier" || f == "courier new" || f == "fixed") return "Liberation Mono";
    if (f == "helvetica" || f == "arial" || f == "system" || f == "ms sans serif") return "Liberation Sans";
    if (f == "times" || f == "times new roman") return "Liberation Serif";
    return family;
}

}  // namespace kit
