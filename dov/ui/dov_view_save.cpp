// The view's saving of settings files. The sections go into a new file beside the target, Kolvane
// appends the instances' settings to that file, and only then does it take the target's place: a
// save that fails on the way leaves the old file as it was.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>

#include "dov/base/app_info.h"
#include "dov/base/command_line.h"
#include "dov/base/debug_log.h"
#include "dov/kolvane/kolvane_link.h"
#include "dov/model/graph.h"
#include "dov/model/module_catalogue.h"
#include "dov/ui/dov_app.h"
#include "dov/ui/dov_view.h"
#include "dov/ui/settings.h"
#include "dov/ui/small_dialogs.h"
#include "dov/ui/ui_links.h"
#include "platform/mfc/file_dialog.h"

namespace dov {

namespace fs = std::filesystem;

namespace {

// Option bits of the save dialog.
constexpr int32_t kExportConnections = 1 << 0;
constexpr int32_t kExportSettings = 1 << 1;
constexpr int32_t kModifiedOnly = 1 << 2;
constexpr int32_t kAppend = 1 << 3;
constexpr int32_t kClearModify = 1 << 5;
// The save dialog's options before its first use.
constexpr int32_t kDefaultOptions = kExportConnections | kExportSettings;

// The file a save writes: beside the target, removed again unless it is renamed into place.
class PendingFile {
public:
    PendingFile() = default;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    ~PendingFile() {
        if (file_) std::fclose(file_);
        if (!path_.empty() && !committed_) ::unlink(path_.c_str());
    }

    // Creates the file in the target's folder with the target's permissions (a new target gets
    // those of a new file); with append it starts as a copy of the target. False on failure.
    bool Create(const std::string& target, bool append) {
        const fs::path folder = fs::path(target).parent_path();
        const std::string base = fs::path(target).filename().string();
        std::random_device random;
        int fd = -1;
        for (int attempt = 0; attempt < 20 && fd < 0; ++attempt) {
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
            const fs::path candidate = (folder.empty() ? fs::path(".") : folder) / ("." + base + ".save-" + suffix);
            fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) path_ = candidate.string();
            else if (errno != EEXIST)
                return false;
        }
        if (fd < 0) return false;
        struct stat old {};
        const bool exists = ::stat(target.c_str(), &old) == 0;
        if (exists) ::fchmod(fd, old.st_mode & 07777);
        file_ = ::fdopen(fd, "w");
        if (!file_) {
            ::close(fd);
            return false;
        }
        if (append && exists) {
            std::FILE* in = std::fopen(target.c_str(), "rb");
            if (!in) return false;
            char buffer[65536];
            size_t n = 0;
            bool ok = true;
            while (ok && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0) ok = std::fwrite(buffer, 1, n, file_) == n;
            ok = ok && !std::ferror(in);
            std::fclose(in);
            if (!ok) return false;
        }
        return true;
    }
    std::FILE* file() const { return file_; }
    const std::string& path() const { return path_; }
    // Closes the file; false when anything written to it was lost.
    bool Close() {
        if (!file_) return false;
        const bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        return ok && closed;
    }
    // Puts the file in the target's place once what others appended to it is on disk.
    bool Commit(const std::string& target) {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool synced = ::fsync(fd) == 0;
        ::close(fd);
        if (!synced || ::rename(path_.c_str(), target.c_str()) != 0) return false;
        committed_ = true;
        return true;
    }

private:
    std::string path_;
    std::FILE* file_ = nullptr;
    bool committed_ = false;
};

// The file a path names: a link is followed, so that the save replaces the file and keeps the link.
std::string resolveTarget(const std::string& path) {
    std::error_code error;
    if (fs::is_symlink(path, error)) {
        const fs::path target = fs::weakly_canonical(path, error);
        if (!error) return target.string();
    }
    return path;
}

// An existing file that may not be written is not replaced by a save either. A file without any
// write bit was made read-only on purpose: that holds for the superuser too, whom access() lets
// write anything.
bool writable(const std::string& target) {
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) return true;  // nothing to keep: the creation decides
    return (st.st_mode & 0222) != 0 && ::access(target.c_str(), W_OK) == 0;
}

}  // namespace

void CdovView::SaveSettings(int kind) {
    if (!instanceList_) return;
    if (kind == 1 && !knownFile_.empty()) {
        SaveSettingsTo(knownFile_, saveOptions_ == -1 ? kDefaultOptions : saveOptions_, false);
        return;
    }
    const bool selectedOnly = kind == 2;
    const bool warn = gUi.settings && gUi.settings->record().general_warn_file_exists != 0;
    CFileDialogSettings dialog(warn ? unsigned{mfc::OFN_OVERWRITEPROMPT} : 0u);
    dialog.SetOptions(saveOptions_, selectedOnly);
    if (dialog.doModalWithFile() != mfc::IDOK) return;
    SaveSettingsTo(dialog.pathName(), dialog.Options(), selectedOnly);
}

bool CdovView::SaveSettingsTo(const std::string& path, int32_t options, bool selectedOnly) {
    if (!instanceList_) return false;
    if (Busy()) {
        DebugLog(2, "Cannot save <%s> while the graph is being changed\n", path.c_str());
        return false;
    }
    busy_ = true;
    // The option word decides, also for the selected instances: the dialog shows "Export Modified
    // Only" forced on there, but gives back the user's own choice.
    const bool modifiedOnly = (options & kModifiedOnly) != 0;
    const bool clear = (options & kClearModify) != 0;
    const bool settings = (options & kExportSettings) != 0;
    frame_.setPaneText(1, "Saving File");
    size_t count = 0;
    for (const auto& typed : instanceList_->m_typeLists) count += typed.size();
    const int range = 10 + static_cast<int>(count);
    CProgressDialog progress(range);
    int position = 10;
    instanceList_->m_progressStep = [&progress, &position] { progress.Step("Saving settings", ++position); };
    auto finish = [&](bool saved) {
        instanceList_->m_progressStep = nullptr;
        progress.Step("Done", range);
        progress.hide();
        frame_.setPaneText(1, "Ready");
        busy_ = false;
        invalidate();
        return saved;
    };
    // One box for a save that wrote nothing, naming the file the user chose (not the one beside it).
    auto cannotWrite = [&] {
        DebugLog(3, "cannot write file <%s>\n", path.c_str());
        return finish(false);
    };

    const std::string target = resolveTarget(path);
    PendingFile pending;
    if (!writable(target) || !pending.Create(target, (options & kAppend) != 0)) {
        DebugLog(3, "cannot open file <%s>\n", path.c_str());
        return finish(false);
    }
    DebugLog(1, "Save File: %s (%d)\n", path.c_str(), 0);
    knownFile_ = path;
    saveOptions_ = options;

    // The flags are cleared once the file is in place: a save that fails leaves them for the next.
    if (catalogue_) catalogue_->ClearEmitted();
    std::FILE* file = pending.file();
    instanceList_->EmitKolvFiles(file, modifiedOnly, selectedOnly, true);
    if (options & kExportConnections) {
        progress.Step("Saving connections", 5);
        instanceList_->EmitInstances(file, modifiedOnly, selectedOnly, false, true);
        instanceList_->EmitGraphicInfo(file, modifiedOnly, selectedOnly, false, true);
        instanceList_->EmitConnections(file, modifiedOnly, selectedOnly, false, true);
    }
    if (!pending.Close()) return cannotWrite();
    if (settings) {
        progress.Step("Saving settings", 10);
        const std::string appendTo = pending.path();
        std::string failure;
        // Only Kolvane holds the instances' settings: a file without them all would load as a graph
        // that lost them.
        if (!instanceList_->ExportSettings(&appendTo, modifiedOnly, selectedOnly, false, true, &failure)) {
            DebugLog(3,
                     "Settings not saved to <%s>: %s.\nThe file was not written. Without \"Export Settings\" a save "
                     "writes the graph alone.\n",
                     path.c_str(), failure.c_str());
            return finish(false);
        }
    }
    // Kolvane has appended to the file once its queue is empty.
    if (kolvaneLink_ && kolvaneLink_->LinkState() == CKolvaneLink::kUp) kolvaneLink_->WaitIdle();
    if (!pending.Commit(target)) return cannotWrite();

    if ((options & kExportConnections) && !selectedOnly && !modifiedOnly) {
        title_ = FileTitle(fs::path(path).stem().string());
        frame_.setTitle(offline_ ? title_ + " [Offline]" : title_);
    }
    if (clear) {
        // What was written, without a file: the emitters clear their flags, Kolvane its documents'.
        if (options & kExportConnections) {
            instanceList_->EmitInstances(nullptr, modifiedOnly, selectedOnly, true, false);
            instanceList_->EmitGraphicInfo(nullptr, modifiedOnly, selectedOnly, true, false);
            instanceList_->EmitConnections(nullptr, modifiedOnly, selectedOnly, true, false);
        }
        if (settings) instanceList_->ExportSettings(nullptr, modifiedOnly, selectedOnly, true, false);
    }
    return finish(true);
}

}  // namespace dov
