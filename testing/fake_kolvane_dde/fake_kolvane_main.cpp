// fake_kolvane: a test stand-in for Kolvane, started as "Kolvane" by tests of dov's Kolvane link.
// It serves Kolvane's DDE service only. Usage: fake_kolvane [document]; it shows dov's link
// document when the document is a readable "kolv_tevo_dov.kolv". Every complete text is appended
// to the file named by FAKE_KOLVANE_LOG. Ends on SIGTERM or SIGINT.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "testing/fake_kolvane_dde/fake_kolvane_service.h"

int main(int argc, char** argv) {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    // Blocked before the service thread starts, so that only sigwait below takes them.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    bool linkDocument = false;
    if (argc > 1) {
        const std::filesystem::path document(argv[1]);
        linkDocument = document.filename() == "kolv_tevo_dov.kolv" && access(argv[1], R_OK) == 0;
    }
    fakekolv::FakeKolvaneService service(linkDocument);
    if (const char* log = std::getenv("FAKE_KOLVANE_LOG")) service.setTextLog(log);
    if (const int error = service.start()) {
        std::fprintf(stderr, "fake_kolvane: cannot serve: error %d\n", error);
        return 1;
    }
    int signal = 0;
    sigwait(&stopSignals, &signal);
    service.stop();
    return 0;
}
