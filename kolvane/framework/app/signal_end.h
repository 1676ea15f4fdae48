// SIGTERM and SIGINT end the program as its quit does, without asking anybody: the kit stops
// showing dialogs (those waiting end as dismissed), and once no event or dialog is in progress every
// document drops its changes and closes (its close script runs), then the application goes with
// the libraries, the interfaces and the DDE service. A script that keeps the loop from noticing the
// signal is interrupted first (see setSignalInterrupt), and a long command stops between transfers
// (program_end.h); the close scripts then have a bounded time. A second signal while that is under way
// ends the process at once, with status 128 + the signal's number, after removing the file that
// setSignalExitUnlink names.
#pragma once

#include <functional>
#include <string>

namespace kit {
class App;
}

namespace kolv {

class SignalEnd {
public:
    // Catches the two signals for the object's lifetime; the loop of app notices them.
    explicit SignalEnd(kit::App& app);
    ~SignalEnd();
    SignalEnd(const SignalEnd&) = delete;
    SignalEnd& operator=(const SignalEnd&) = delete;

private:
    void onSignal();

    kit::App& app_;
    int watchId_ = -1;
};

// Work that keeps the loop from running (a script that never returns) must hear of the signal some
// other way: fn runs on a thread of its own right after the first signal. Empty: nothing runs.
void setSignalInterrupt(std::function<void()> fn);
// The file a second signal removes before it ends the process (the DDE socket). Empty: none.
void setSignalExitUnlink(const std::string& path);
// Runs on the program's thread right before the end begins, so that what the interrupt stopped may
// run again for the end (the close scripts). Empty: nothing runs.
void setSignalEndBegins(std::function<void()> fn);

}  // namespace kolv
