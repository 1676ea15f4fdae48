// The application: command routing, registry key, exit by signal and the command-script seam.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/mfc/frame_wnd.h"
#include "platform/mfc/types.h"

namespace mfc {

class WinApp {
public:
    // name is the program's name ("dov"); seamPrefix names its test-seam variables ("DOV").
    WinApp(std::string name, std::string seamPrefix);
    virtual ~WinApp();
    WinApp(const WinApp&) = delete;
    WinApp& operator=(const WinApp&) = delete;

    static WinApp* current();

    // Starts the application: the Qt application, signal handling, initInstance; runs the event
    // loop until the main window closes, then exitInstance. Gives back the exit code.
    int run(int argc, char** argv);

    const std::string& appName() const { return name_; }
    // The command line as the program sees it, Qt's own options taken out (valid once running).
    std::vector<std::string> arguments() const;
    // "Software\<key>\<app name>": the key of the framework's own settings.
    void setRegistryKey(std::string key);
    std::string appRegistryKey() const;

    FrameWnd* mainWnd() const { return mainWnd_.get(); }
    void setMainWnd(std::unique_ptr<FrameWnd> frame);

    // Sends a command as the menu would (posted: it runs from the event loop).
    void postCommand(uint32_t id);
    // Runs the script of the command-script seam, from the event loop; call once the initial
    // set-up is done. Nothing happens without the seam.
    void startCommandScript();
    // Whether the script has run to its end (tests).
    bool commandScriptDone() const;

    // Called on the GUI thread when SIGTERM or SIGINT arrives; by default the exit command.
    virtual void onTerminateSignal() { postCommand(ID_APP_EXIT); }
    // A script's "wait" line lets the program's own unfinished work end first (texts still queued
    // for another process, say), so that what follows the wait sees it done.
    virtual void onScriptWait() {}

protected:
    // False ends the program with exit code 1 before the event loop.
    virtual bool initInstance() = 0;
    // After the event loop; gives back the exit code.
    virtual int exitInstance() { return 0; }

private:
    struct Impl;
    std::string name_;
    std::string seamPrefix_;
    std::string registryKey_;
    std::unique_ptr<FrameWnd> mainWnd_;
    std::unique_ptr<Impl> impl_;
};

// Runs what is posted to the GUI thread until the queue is empty (tests and the script's waits).
void pumpEvents();

// Brings what the windows show up to date while the GUI thread is held by a long command (a
// load, a save): paints, and what the window system shows or uncovers, run. Input, timers, socket
// notices, close requests and the work posted through this layer (commands, script lines) wait
// for the event loop, so that nothing else runs inside the command.
void paintWindows();
// paintWindows, at most every 50 ms: for loops that wait.
void keepWindowsPainted();

}  // namespace mfc
