// Running a custom tool: a Kolvane document tool has Kolvane open its document; a program tool asks
// for its prompts' values in the tools dialog, is started from an argument vector (never through a
// shell), is waited for up to two minutes, and the "tool.log" it leaves in dov's temporary folder
// is shown. A tool still running after the wait is kept and reaped once it ends.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dov/base/tool_template.h"
#include "dov/ui/tools.h"
#include "platform/win/process.h"

namespace dov {

class CToolsDialog;

// How long dov waits for a program tool before it goes on without it.
inline constexpr uint32_t kToolWaitMs = 2 * 60 * 1000;
// The log a tool leaves in dov's temporary folder, and how much of it is shown.
inline constexpr const char* kToolLogName = "tool.log";
inline constexpr size_t kToolLogMax = 100000;

// What a run needs of the running dov.
struct ToolContext {
    ToolPlaces places;           // the four placeholders' values
    std::string kolvaneProgram;  // replaces "Kolvane.exe"
    // Has Kolvane open the document visibly; none: document tools do nothing.
    std::function<void(const std::string& path)> openDocument;
};

enum class ToolRunResult {
    NoSuchTool,      // no entry has the command id
    DocumentOpened,  // a Kolvane document tool ran
    NotInstalled,    // its document or program is not there (or is a Windows batch file): said so
    CommandError,    // the template is malformed: nothing ran
    Cancelled,       // the user cancelled the tools dialog
    StartFailed,     // the program could not be started
    Finished,        // the program ended within the wait
    StillRunning,    // the program outlived the wait; it is reaped when it ends
};

class CToolRunner {
public:
    CToolRunner();
    // Tools still running are left to run; each is reaped in the background when it ends.
    ~CToolRunner();
    CToolRunner(const CToolRunner&) = delete;
    CToolRunner& operator=(const CToolRunner&) = delete;

    // Runs the entry whose menu item has that command id.
    ToolRunResult RunCommand(const std::vector<ToolEntry>& tools, uint32_t id, const ToolContext& context);
    ToolRunResult Run(const ToolEntry& tool, const ToolContext& context);

    // The dialog with the values entered last; it lives as long as the runner.
    CToolsDialog& Dialog() { return *dialog_; }

    // How long a program tool is waited for.
    uint32_t waitMs = kToolWaitMs;
    // Shows a tool's log; by default in the message window (143) with an empty description.
    std::function<void(const std::string& caption, const std::string& text)> showLog;

    // Tools that outlived their wait and have not been seen to end; ReapEnded drops those that have.
    const std::vector<win::Process>& StillRunningTools() const { return running_; }
    std::vector<win::Process>& StillRunningTools() { return running_; }
    void ReapEnded();

private:
    ToolRunResult RunDocument(const ToolEntry& tool, const std::string& command, const ToolContext& context);
    ToolRunResult RunProgram(const ToolEntry& tool, const std::string& command, const ToolContext& context);

    std::unique_ptr<CToolsDialog> dialog_;
    std::vector<win::Process> running_;
};

}  // namespace dov
