// dov's command line and project file: the switches verbose, internal, device, projectName,
// projectDir and presetDir (each after "-"), the project file named by a plain argument, and the
// keys that file sets (project name, dov version, device, the three folders and the tools).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dov {

class CNewCommandLineInfo {
public:
    enum Pending { kNone = 0, kDevice = 1, kProjectName = 2, kProjectDir = 3, kPresetDir = 4 };

    bool verbose = false;       // dumps go to the debug log, which writes "dovdbg.txt"
    bool internal = false;      // the About box shows the build date; internal dumps
    int pendingSwitch = kNone;  // the switch whose value comes next
    std::string projectFileName;
    std::string device = "tevo";
    std::string projectName;
    std::string projectDirectory;
    std::string tempDirectory;
    std::string presetDirectory;
    std::string dovVersion;  // stored, not used
    std::string toolNames;   // several values joined by ","
    std::string toolCommands;

    // param is the argument without its "-" when isSwitch.
    void ParseParam(const char* param, bool isSwitch, bool isLast);
    // Every argument after the program name in turn: only "-" starts a switch ("/" begins a path).
    void ParseCommandLine(const std::vector<std::string>& arguments);
    // Reads the project file named on the command line; logs when it cannot be opened.
    void ReadProjectFile();
    // The keys of one line of the project file.
    void ReadProjectLine(std::string_view line);

    // Device and project names become key and folder names: an empty name, or one holding "/",
    // "\" or "..", is refused with an error and the default used.
    void CheckNames();

private:
    bool deviceGiven_ = false;  // the command line named the device: the project file's keeps off
};

// A device or project name that may become a key and folder name.
bool isUsableName(std::string_view name);

// The one command-line object of the process.
extern CNewCommandLineInfo gCmdInfo;

}  // namespace dov
