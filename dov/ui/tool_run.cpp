// Running custom tools, and the view's forwarding of the Tools menu's tool commands.
#include "dov/ui/tool_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "dov/base/app_info.h"
#include "dov/base/debug_log.h"
#include "dov/base/temp_folder.h"
#include "dov/kolvane/kolvane_link.h"
#include "dov/model/graph.h"
#include "dov/model/module_catalogue.h"
#include "dov/ui/dov_view.h"
#include "dov/ui/settings.h"
#include "dov/ui/small_dialogs.h"
#include "dov/ui/tools_dialog.h"
#include "dov/ui/ui_links.h"
#include "platform/ground/no_case.h"
#include "platform/mfc/termination.h"
#include "platform/mfc/types.h"
#include "platform/win/clock.h"
#include "platform/win/paths.h"

namespace dov {

namespace {

void commandLineError() { DebugLog(3, "Error in commadn line\n"); }

// A tool.log that could not be removed before the run: shown only when the tool writes it anew.
struct StaleLog {
    bool present = false;
    struct stat before {};
};

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Removes the log of an earlier run, but only inside a temporary folder dov made and marked; a link
// named tool.log is removed, never its target. Elsewhere the old log is only noted.
StaleLog removeOldLog(const std::string& folder) {
    StaleLog stale;
    if (folder.empty()) return stale;
    const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (dirFd >= 0) {
        const bool marked = fstatat(dirFd, kTempFolderMarker, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
        if (marked && unlinkat(dirFd, kToolLogName, 0) == 0) {
            close(dirFd);
            return stale;
        }
        close(dirFd);
    }
    const std::string path = folder + "/" + kToolLogName;
    if (stat(path.c_str(), &st) == 0) {
        stale.present = true;
        stale.before = st;
        DebugLog(1, "<%s> of an earlier run stays (not dov's own folder): shown only when the tool writes it anew\n",
                 path.c_str());
    }
    return stale;
}

// Reads at most kToolLogMax bytes of the run's log; false when there is none.
bool readLog(const std::string& folder, const StaleLog& stale, std::string& text) {
    if (folder.empty()) return false;
    const std::string path = folder + "/" + kToolLogName;
    // Non-blocking: a pipe of that name must not hold the GUI thread.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (stale.present && sameFile(st, stale.before))) {
        close(fd);
        return false;
    }
    text.assign(kToolLogMax, '\0');
    size_t got = 0;
    while (got < kToolLogMax) {
        const ssize_t n = read(fd, text.data() + got, kToolLogMax - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    text.resize(got);
    return true;
}

// A Windows template's ".bat" program runs as its Linux form: the program of the same path without
// ".bat". Empty when the path names no ".bat" or its Linux form is not there.
std::string LinuxFormOf(const std::string& program) {
    if (program.find('/') == std::string::npos || program.size() <= 4) return {};
    if (!ground::equalsNoCase(program.substr(program.size() - 4), ".bat")) return {};
    std::string form = program.substr(0, program.size() - 4);
    if (!win::isRegularFile(form) || access(form.c_str(), X_OK) != 0) return {};
    return form;
}

// Whether the tool's program (given with a folder) can be run; says why not. A bare name is
// looked for along PATH when it starts.
bool ProgramReady(const ToolEntry& tool, const std::vector<std::string>& arguments) {
    if (arguments.empty() || arguments.front().find('/') == std::string::npos) return true;
    const std::string& program = arguments.front();
    const int error = access(program.c_str(), X_OK) == 0 ? 0 : errno;
    const bool folder = win::isDirectory(program);
    if (error == 0 && !folder) return true;
    const std::string extension = program.size() >= 4 ? program.substr(program.size() - 4) : std::string();
    if (ground::equalsNoCase(extension, ".bat"))
        DebugLog(3, "%s: <%s> is a Windows batch file; this build has no Linux form of it\n", tool.name.c_str(),
                 program.c_str());
    else
        DebugLog(3, "%s: the program <%s> cannot be run: %s\n", tool.name.c_str(), program.c_str(),
                 folder ? "it is a folder" : std::strerror(error));
    return false;
}

// Waits for the tool in steps of 250 ms; a signal that ends dov ends the wait (the tool runs on).
win::WaitResult waitForTool(win::Process& process, uint32_t waitMs) {
    const uint32_t start = win::tickCount();
    for (;;) {
        const uint32_t waited = win::tickCount() - start;
        const uint32_t step = std::min<uint32_t>(250, waitMs - std::min(waitMs, waited));
        if (process.wait(step) == win::WaitResult::Exited) return win::WaitResult::Exited;
        if (win::tickCount() - start >= waitMs || mfc::terminationRequested()) return win::WaitResult::TimedOut;
    }
}

void showInMessageWindow(const std::string& caption, const std::string& text) {
    CEditBoxDialog box;
    box.m_caption = caption;
    box.m_description = "";
    box.m_text = text;
    box.doModal();
}

}  // namespace

CToolRunner::CToolRunner() : showLog(showInMessageWindow), dialog_(std::make_unique<CToolsDialog>()) {}

CToolRunner::~CToolRunner() = default;

void CToolRunner::ReapEnded() {
    std::erase_if(running_, [](win::Process& process) { return !process.isRunning(); });
}

ToolRunResult CToolRunner::RunCommand(const std::vector<ToolEntry>& tools, uint32_t id, const ToolContext& context) {
    // Before the menu is built the entries hold 0 and 1, which are no command ids.
    if (id < static_cast<uint32_t>(kFirstToolCommand)) return ToolRunResult::NoSuchTool;
    for (const ToolEntry& tool : tools)
        if (tool.id == static_cast<int>(id)) return Run(tool, context);
    return ToolRunResult::NoSuchTool;
}

ToolRunResult CToolRunner::Run(const ToolEntry& tool, const ToolContext& context) {
    ReapEnded();
    const std::string command = ReplaceToolPlaceholders(tool.command, context.places);
    if (IsKolvaneDocumentTool(tool.command)) return RunDocument(tool, command, context);
    return RunProgram(tool, command, context);
}

ToolRunResult CToolRunner::RunDocument(const ToolEntry& tool, const std::string& command, const ToolContext& context) {
    const std::string path = KolvaneDocumentPath(command);
    if (path.empty()) {
        commandLineError();
        return ToolRunResult::CommandError;
    }
    // Kolvane would fail on it without a word to the user.
    if (!win::isRegularFile(path)) {
        DebugLog(3, "%s: the document <%s> is not installed\n", tool.name.c_str(), path.c_str());
        return ToolRunResult::NotInstalled;
    }
    DebugLog(1, "Opening Kolv: %s\n", path.c_str());
    // Kolvane's windows belong to another program: Kolvane itself shows the document it opens.
    if (context.openDocument) context.openDocument(path);
    return ToolRunResult::DocumentOpened;
}

ToolRunResult CToolRunner::RunProgram(const ToolEntry& tool, const std::string& command, const ToolContext& context) {
    const std::string program =
        context.kolvaneProgram.empty() ? command : ReplaceKolvaneProgram(command, context.kolvaneProgram);
    ToolTemplate parsed;
    if (ParseToolTemplate(program, parsed) != ToolParse::Ok) {
        commandLineError();
        return ToolRunResult::CommandError;
    }
    // Said before any prompt is asked for: the tool could not run with any answer.
    const std::vector<std::string> unprompted = ToolArguments(parsed, {});
    if ((unprompted.empty() || LinuxFormOf(unprompted.front()).empty()) && !ProgramReady(tool, unprompted))
        return ToolRunResult::NotInstalled;
    std::vector<std::string> values;
    if (!parsed.prompts.empty()) {
        dialog_->SetTemplate(parsed);
        dialog_->m_caption = tool.name;
        if (dialog_->doModal() != mfc::IDOK) return ToolRunResult::Cancelled;
        values.assign(dialog_->m_values.begin(), dialog_->m_values.begin() + static_cast<long>(parsed.prompts.size()));
    }
    std::vector<std::string> arguments = ToolArguments(parsed, values);
    if (arguments.empty()) {
        commandLineError();
        return ToolRunResult::CommandError;
    }
    DebugLog(1, "Executing: %s\n", ToolCommandLine(parsed, values).c_str());
    if (std::string form = LinuxFormOf(arguments.front()); !form.empty()) {
        DebugLog(1, "<%s> runs as <%s>\n", arguments.front().c_str(), form.c_str());
        arguments.front() = std::move(form);
    }

    const std::string& folder = context.places.tmpdir;
    const StaleLog stale = removeOldLog(folder);
    win::Process process;
    win::SpawnOptions options;
    options.closeOtherFiles = true;
    if (const int error = win::Process::start(arguments, process, options)) {
        DebugLog(3, "Cannot start the tool <%s>: %s\n", arguments.front().c_str(), std::strerror(error));
        return ToolRunResult::StartFailed;
    }
    ToolRunResult result = ToolRunResult::Finished;
    if (waitForTool(process, waitMs) == win::WaitResult::Exited) {
        DebugLog(1, "Tool <%s> ended with exit code %d\n", tool.name.c_str(), process.exitCode());
    } else {
        DebugLog(1, "Tool <%s> still runs after %u ms: dov goes on without it\n", tool.name.c_str(), waitMs);
        running_.push_back(std::move(process));
        result = ToolRunResult::StillRunning;
    }
    std::string text;
    if (readLog(folder, stale, text) && showLog) showLog(tool.name + " Log", text);
    return result;
}

// ---- the view's side ------------------------------------------------------------------------

bool CdovView::OnToolCommand(uint32_t id) {
    if (id < static_cast<uint32_t>(kFirstToolCommand) || !gUi.settings) return false;
    const std::vector<ToolEntry>& tools = gUi.settings->tools();
    if (std::none_of(tools.begin(), tools.end(),
                     [id](const ToolEntry& tool) { return tool.id == static_cast<int>(id); }))
        return false;
    if (!toolRunner_) toolRunner_ = std::make_shared<CToolRunner>();
    ToolContext context;
    context.places.tmpdir = gUi.settings->record().path_tempFiles;
    context.places.appdir = gAppInfo.programFolder;
    context.places.projdir = gAppInfo.startFolder;
    if (gGraph.catalogue) context.places.symboldir = gGraph.catalogue->symbolFolders();
    if (CKolvaneLink* link = CKolvaneLink::Current()) {
        context.kolvaneProgram = link->ProgramPath();
        const auto tool = std::find_if(tools.begin(), tools.end(),
                                       [id](const ToolEntry& each) { return each.id == static_cast<int>(id); });
        context.openDocument = [this, link, name = tool->name](const std::string& path) {
            if (!KolvaneRefused(name)) link->OpenDocument(path, false);
        };
    }
    toolRunner_->RunCommand(tools, id, context);
    return true;
}

}  // namespace dov
