// SIGTERM and SIGINT end the program as its quit does, without asking anybody: the kit stops
// showing dialogs (those waiting end as dismissed), and once no event or dialog is in progress every
// document drops its changes and closes (its close script runs), then the application goes with
// the libraries, the interfaces and the DDE service. A second signal while that is under way ends
// the process at once by the default action.
#pragma once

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

}  // namespace kolv
