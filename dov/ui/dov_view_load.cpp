// The view's loading of settings files: ".wini" and ".i2c" through the wini compiler with the
// graph's instruction sink, ".dov" through the old-format reader; then the graph is re-linked,
// placed when the file asked for a fresh graph without positions, and Kolvane reads the documents.
#include <chrono>
#include <filesystem>
#include <thread>

#include "dov/base/app_info.h"
#include "dov/base/command_line.h"
#include "dov/base/debug_log.h"
#include "dov/device/tevo_i2c.h"
#include "dov/kolvane/kolvane_link.h"
#include "dov/model/graph.h"
#include "dov/model/graph_load.h"
#include "dov/model/module_catalogue.h"
#include "dov/model/module_entry.h"
#include "dov/ui/dov_app.h"
#include "dov/ui/dov_view.h"
#include "dov/ui/small_dialogs.h"
#include "wini/wini.h"

namespace dov {

namespace {

// Kolvane's queue drained, when the link is up.
void drain(CKolvaneLink* link) {
    if (link && link->LinkState() == CKolvaneLink::kUp) link->WaitIdle();
}

}  // namespace

void CdovView::LoadSettings(const std::string& path) {
    // A load inside a delete, a save or another load would change a graph that is being walked.
    if (Busy()) {
        DebugLog(2, "Cannot load <%s> while the graph is being changed\n", path.c_str());
        return;
    }
    busy_ = true;
    CKolvaneLink* link = kolvaneLink_.get();
    knownFile_.clear();
    frame_.setPaneText(1, "Loading File");
    CProgressDialog progress(0);
    progress.Step("Load settings", 0);

    const std::filesystem::path file(path);
    const std::string extension = file.extension().string();
    const std::string name = file.stem().string();
    CInstanceList* top = instanceList_.get();

    if (extension == ".wini" || extension == ".i2c") {
        DebugLog(1, "Load File: %s (%d)\n", name.c_str(), 0);
        gGraph.loading = false;
        gAppInfo.gFileLoading = true;
        gGraph.removeAllSeen = false;
        drain(link);
        gGraph.positionsSeen = false;
        gAppInfo.gCompiling = true;
        wini::gWiniMessageCounts = {};
        wini::gWiniMessageText.clear();
        // The graph is the owner sink only while the file compiles.
        wini::winiSetOwnerHandlers(OnWiniInstruction, LogWiniLine);
        wini::winiCompileFile(path.c_str());
        wini::winiSetOwnerHandlers(nullptr, LogWiniLine);
        gAppInfo.gCompiling = false;
        drain(link);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (gGraph.removeAllSeen) {
            title_ = FileTitle(name);
            frame_.setTitle(offline_ ? title_ + " [Offline]" : title_);
        }
        gAppInfo.gFileLoading = false;
        gGraph.loading = false;
        if (link && link->LinkState() == CKolvaneLink::kUp) {
            // The file's settings land in the items of the open documents: a document opened only
            // later (by a save) would start from its defaults, and a save would write those.
            if (top)
                top->ForEach([](CInstance& inst) {
                    if (inst.m_present) inst.OpenDocument();
                });
            link->LoadSettings(path);
        } else if (link && link->LinkState() == CKolvaneLink::kFailed) {
            DebugLog(2,
                     "Load Settings <%s>: the instances and connections are loaded, their settings are not: "
                     "they need Kolvane, which is not running.\n",
                     path.c_str());
        }
        gGraph.loading = true;
        drain(link);
        if (top)
            top->ForEach([](CInstance& inst) {
                if (inst.m_list && inst.m_list->m_owner == nullptr && inst.m_hasChannels)
                    for (auto& input : inst.m_inputs) input->SetSource();
            });
        drain(link);
        if (top) top->UpdateRsmxState();
        gGraph.loading = false;
        if (top) top->UpdateRsmxState();
        if (gGraph.removeAllSeen && !gGraph.positionsSeen && top) top->AutoPlace();
        const int errors = wini::gWiniMessageCounts[wini::WINI_ERROR];
        const int warnings = wini::gWiniMessageCounts[wini::WINI_WARNING];
        if (errors || warnings) {
            CEditBoxDialog messages;
            messages.m_text = wini::gWiniMessageText;
            char description[96];
            std::snprintf(description, sizeof description, "Loading file has %d errors and %d warnings!", errors,
                          warnings);
            messages.m_description = description;
            messages.m_caption = "File Load Messages";
            messages.doModal();
        }
    } else if (extension == ".dov") {
        gAppInfo.gFileLoading = true;
        ReadDovCompatibilityFile(path);
        gAppInfo.gFileLoading = false;
        if (top) top->UpdateConnections(false);
    } else {
        DebugLog(3, " Illegal file extension <%s>", extension.c_str());
    }

    ReadAllDocuments();
    ClearModifyFlags(false);
    progress.Step("Done", 0);
    progress.hide();
    frame_.setPaneText(1, "Ready");
    busy_ = false;
    invalidate();
}

void CdovView::ReadAllDocuments() {
    CKolvaneLink* link = kolvaneLink_.get();
    if (!instanceList_ || !link || link->LinkState() != CKolvaneLink::kUp) return;
    const bool offline = !deviceLinkOnline();
    for (auto& inst : instanceList_->m_instances) link->ReadAllWatchItems(inst->m_kolvFileName, offline);
}

void CdovView::ClearModifyFlags(bool selectedOnly) {
    if (!instanceList_) return;
    instanceList_->EmitInstances(nullptr, false, selectedOnly, true, false);
    instanceList_->EmitConnections(nullptr, false, selectedOnly, true, false);
    instanceList_->ExportSettings(nullptr, false, selectedOnly, true, false);
}

void CdovView::CreateInstanceCommand() {
    CCreateDialog dialog;
    if (dialog.doModal() != mfc::IDOK || !catalogue_) return;
    const auto moduleId = static_cast<int32_t>(dialog.m_moduleId);
    const auto instance = static_cast<int32_t>(dialog.m_instanceId);
    CModuleInfo* entry = catalogue_->FindEntry(moduleId, instance, dialog.m_createParameter);
    if (!entry || entry->m_moduleType <= 0) return;
    entry->CreateInstanceWithValue(instance, nullptr, dialog.m_createParameter, originX(), originY(), true, false);
    invalidate();
}

}  // namespace dov
