// The command line and the project file.
#include "dov/base/command_line.h"

#include <cstdio>
#include <cstring>

#include "dov/base/debug_log.h"
#include "platform/ground/no_case.h"
#include "platform/win/settings_store.h"

namespace dov {

// Collects dov's start-up settings from two sources into one process-wide object. ParseCommandLine
// passes the arguments one by one to ParseParam, which keeps a value switch pending until the next
// argument supplies its value. ReadProjectFile then fills in from the project file what the
// command line left open, so it has to run after the parsing, which also gives it the file's name.
// CheckNames belongs last, since either source can set the names it checks.
CNewCommandLineInfo gCmdInfo;

void CNewCommandLineInfo::ParseParam(const char* param, bool isSwitch, bool /*isLast*/) {
    const std::string_view text = param ? param : "";
    // Tested before anything else, so the argument after a value switch is taken as its value even
    // when it begins with "-"; ParseParam then sees it without that "-".
    if (pendingSwitch != kNone) {
        switch (pendingSwitch) {
            case kDevice:
                device = std::string(text);
                deviceGiven_ = true;
                break;
            case kProjectName: projectName = std::string(text); break;
            case kProjectDir: projectDirectory = std::string(text); break;
            case kPresetDir: presetDirectory = std::string(text); break;
            default: break;
        }
        pendingSwitch = kNone;
        return;
    }
    if (!isSwitch) {
        projectFileName = std::string(text);
        return;
    }
    if (ground::equalsNoCase(text, "verbose")) verbose = true;
    else if (ground::equalsNoCase(text, "internal"))
        internal = true;
    else if (ground::equalsNoCase(text, "device"))
        pendingSwitch = kDevice;
    else if (ground::equalsNoCase(text, "projectName"))
        pendingSwitch = kProjectName;
    else if (ground::equalsNoCase(text, "projectDir"))
        pendingSwitch = kProjectDir;
    else if (ground::equalsNoCase(text, "presetDir"))
        pendingSwitch = kPresetDir;
    // Any other switch is the framework's; none of its own mean anything to dov.
}

void CNewCommandLineInfo::ParseCommandLine(const std::vector<std::string>& arguments) {
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        // A lone "-" is too short to be a switch and counts as a plain argument.
        const bool isSwitch = arg.size() > 1 && arg[0] == '-';
        ParseParam(arg.c_str() + (isSwitch ? 1 : 0), isSwitch, i + 1 == arguments.size());
    }
}

namespace {

// The value after the first double quote that follows the key, up to the next double quote not
// preceded by a backslash (which stays); none without that closing quote.
bool keyValue(std::string_view line, std::string_view key, std::string& value) {
    // The search is case-sensitive and takes the key's first occurrence anywhere in the line,
    // which is why "name" does not match inside "ToolName". For name = "demo" the opening quote is
    // at 7 and the closing one at 12, so the value is the 4 characters from 8.
    const auto at = line.find(key);
    if (at == std::string_view::npos) return false;
    const auto open = line.find('"', at + key.size());
    if (open == std::string_view::npos) return false;
    for (size_t i = open + 1; i < line.size(); ++i) {
        if (line[i] == '"' && line[i - 1] != '\\') {
            value = std::string(line.substr(open + 1, i - open - 1));
            return true;
        }
    }
    return false;
}

// A value from the command line or an earlier line wins; an empty one counts as not set, so a
// later line can still fill it.
void keepFirst(std::string& field, const std::string& value) {
    if (field.empty()) field = value;
}

void join(std::string& field, const std::string& value) {
    if (!field.empty()) field += ",";
    field += value;
}

}  // namespace

void CNewCommandLineInfo::ReadProjectLine(std::string_view line) {
    std::string value;
    if (keyValue(line, "name", value)) keepFirst(projectName, value);
    if (keyValue(line, "dovVersion", value)) keepFirst(dovVersion, value);
    // The device starts as "tevo" and is never empty at first, so keepFirst would ignore the file;
    // the flag tells a given device from the default.
    if (keyValue(line, "Platform", value) && !deviceGiven_) {
        device = value;
        deviceGiven_ = true;
    }
    if (keyValue(line, "ProjectDirectory", value)) keepFirst(projectDirectory, value);
    if (keyValue(line, "PresetDirectory", value)) keepFirst(presetDirectory, value);
    if (keyValue(line, "TempDirectory", value)) keepFirst(tempDirectory, value);
    if (keyValue(line, "ToolName", value)) join(toolNames, value);
    if (keyValue(line, "ToolCmd", value)) join(toolCommands, value);
}

void CNewCommandLineInfo::ReadProjectFile() {
    FILE* file = std::fopen(projectFileName.c_str(), "r");
    if (!file) {
        DebugLog(3, "cannot open ProjectFile <%s>\n", projectFileName.c_str());
        return;
    }
    // A longer line arrives in pieces of at most 9998 characters, each read as a line.
    char buffer[9999];
    while (std::fgets(buffer, sizeof buffer, file)) {
        // The newline fgets leaves at the end does no harm, because a value stops at its closing
        // quote.
        ReadProjectLine(std::string_view(buffer, std::strlen(buffer)));
    }
    std::fclose(file);
}

bool isUsableName(std::string_view name) {
    if (name.empty() || name.size() > win::kMaxKeyNameLength) return false;
    if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos) return false;
    if (name.find("..") != std::string_view::npos) return false;
    return true;
}

void CNewCommandLineInfo::CheckNames() {
    if (!isUsableName(device)) {
        DebugLog(3,
                 "Device name <%s> refused: it names a settings key and a folder, so it may not be empty or "
                 "hold \"/\", \"\\\" or \"..\"; the device \"tevo\" is used\n",
                 device.c_str());
        device = "tevo";
    }
    // An empty project name is allowed and means none, unlike an empty device.
    if (!projectName.empty() && !isUsableName(projectName)) {
        DebugLog(3,
                 "Project name <%s> refused: it names a settings key and a folder, so it may not hold \"/\", "
                 "\"\\\" or \"..\"; no project name is used\n",
                 projectName.c_str());
        projectName.clear();
    }
}

}  // namespace dov
