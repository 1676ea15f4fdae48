// Kolvane's entry: picks the kit's backend, makes the application object and runs it.
//
// KOLV_KIT_BACKEND=headless runs without a display; without one and without that, the program says
// how to run and exits with 1 before Qt would abort. KOLV_QUIT_AFTER_STARTUP (any value), used only
// by tests, closes the program as its user would right after start-up. SIGTERM and SIGINT end it
// as its quit does, without questions, with exit status 0.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "kolv/error_codes.h"
#include "kolvane/framework/app/kolv_app.h"
#include "kolvane/framework/app/signal_end.h"
#include "kolvane/subsystems.h"
#include "platform/kit/app.h"
#include "platform/kit/qt/qt_backend.h"

int main(int argc, char** argv) {
    const bool headless = kit::backendFromEnvironment() == "headless";
    if (!headless) {
        if (auto problem = kit::qtDisplayProblem("Kolvane", true)) {
            std::fprintf(stderr, "%s\n", problem->c_str());
            return 1;
        }
    }
    const kit::QtApplicationScope qtScope;  // Qt goes after the kit's windows, before main returns
    kit::App kitApp(headless ? kit::makeHeadlessBackend() : kit::makeQtBackend());
    const kolv::SignalEnd signalEnd(kitApp);
    kolv::KitMessageSink sink;
    kolv::setMessageSink(&sink);
    kolv::installSubsystems();

    auto* app = new (std::nothrow) kolv::KOLVApp;
    if (!app) {
        kolv::reportError(10000, kolv::ERR_OUT_OF_MEMORY);  // "Can't create application!"
        kolv::setMessageSink(nullptr);
        return 0;
    }
    app->setArguments(argc, argv);
    if (std::getenv("KOLV_QUIT_AFTER_STARTUP")) {
        // Once the start-up of the task's create event is over (it pumps events itself while its
        // splash window shows, before the documents open).
        kitApp.postWhenIdle([&kitApp] { kitApp.requestClose(); });
    }
    app->run(argc, argv, 1000, 1001);
    // The quit path deletes the application; a loop ended otherwise leaves it to us.
    delete kolv::gApplication;
    kolv::setMessageSink(nullptr);
    return 0;
}
