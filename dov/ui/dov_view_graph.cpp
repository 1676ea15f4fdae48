// The view's part of the module catalogue and the graph: the top-level instance list at the first
// update, the catalogue, its menus and the device's instances in the initial set-up, and their end.
#include "dov/base/app_info.h"
#include "dov/base/command_line.h"
#include "dov/base/debug_log.h"
#include "dov/device/tevo_i2c.h"
#include "dov/kolvane/kolvane_link.h"
#include "dov/model/graph.h"
#include "dov/model/module_catalogue.h"
#include "dov/ui/dov_app.h"
#include "dov/ui/dov_view.h"
#include "dov/ui/module_menus.h"
#include "dov/ui/settings.h"
#include "dov/ui/ui_links.h"

namespace dov {

namespace {

// The graph asks for the visible corner and the online state through this object, which
// gGraph.view points at. It holds a plain reference to the view, so DeleteGraph unhooks and
// destroys it while the view still stands.
class ViewGraphSide final : public GraphViewSide {
public:
    explicit ViewGraphSide(const CdovView& view) : view_(view) {}
    GraphPoint VisibleCorner() const override {
        // A zoom of zero or below counts as 1, which keeps the division defined. Scroll offset 300
        // at zoom 1.5 gives graph coordinate 200; fractions are cut off.
        const double zoom = gAppInfo.zoom > 0 ? gAppInfo.zoom : 1.0;
        return GraphPoint{static_cast<int32_t>(gAppInfo.scrollX / zoom), static_cast<int32_t>(gAppInfo.scrollY / zoom)};
    }
    bool DeviceOnline() const override { return view_.deviceLinkOnline(); }
    // After the device's instances were read, the graph is placed in columns.
    void AutoPlace(CInstanceList& list) override { list.AutoPlace(); }

private:
    const CdovView& view_;
};

}  // namespace

void CdovView::CreateInstanceList() {
    instanceList_ = std::make_unique<CInstanceList>("global_Instance_List");
    // gGraph borrows what the view's members own, so a pointer set here must be dropped before its
    // owner is reset.
    gGraph.instances = instanceList_.get();
    if (kolvaneLink_) graphKolvane_ = std::make_unique<GraphKolvaneSideOf<CKolvaneLink>>(*kolvaneLink_);
    gGraph.kolvane = graphKolvane_.get();
    gGraph.device = deviceLink_.get();
    graphView_ = std::make_unique<ViewGraphSide>(*this);
    gGraph.view = graphView_.get();
    gGraph.routeStraight = gUi.settings && gUi.settings->record().autorouter_straight != 0;
    gGraph.tempFolder = gUi.settings ? gUi.settings->record().path_tempFiles : std::string();
}

void CdovView::ReadCatalogueAtSetup() {
    // Needs CreateInstanceList to have run; without the list or the settings nothing is read and
    // no menus are built.
    if (!instanceList_ || !gUi.settings) return;
    gGraph.tempFolder = gUi.settings->record().path_tempFiles;
    catalogue_ = std::make_unique<CModuleInfoList>();
    gGraph.catalogue = catalogue_.get();
    if (deviceLink_) deviceLink_->setModuleLookup(catalogue_.get());
    catalogue_->Load(gUi.settings->record().path_kolv);
    // Without a device link the references below bind to these empty lists, so marking and placing
    // run the same path with nothing to add.
    static const std::vector<FlashModuleEntry> kNoFlash;
    static const std::vector<InstanceRequest> kNoInstances;
    const auto& flash = deviceLink_ ? deviceLink_->flashModules() : kNoFlash;
    const auto& instances = deviceLink_ ? deviceLink_->instances() : kNoInstances;
    catalogue_->MarkAvailable(flash, instances, !deviceLinkOnline());
    BuildMenus(*catalogue_, frame_.menu());
    frame_.drawMenuBar();
    // These instances come from the device; the flag is up so that they are not treated as new
    // edits to be sent back.
    gGraph.loading = true;
    instanceList_->ApplyDeviceInstances(instances);
    gGraph.loading = false;
    if (gCmdInfo.verbose) {
        catalogue_->Dump(0);
        catalogue_->Dump(1);
        instanceList_->Dump();
    }
    invalidate();
}

bool CdovView::OnModuleCommand(uint32_t id) {
    if (!catalogue_ || !catalogue_->IsModuleCommand(id)) return false;
    const CParameterNode* parameter = nullptr;
    // Clearing the low two bits maps four neighbouring ids to one entry: 1004 to 1007 all look up
    // 1004. The full id then goes to CommandInstance.
    CModuleInfo* entry = catalogue_->FindByCommand(id & ~3u, &parameter);
    if (!entry) return false;
    // An expanded instance under edit takes the new one as its child when its module allows.
    CInstance* parent = editMode() == 1 ? editInstance() : nullptr;
    if (parent && !(parent->m_expanded && parent->m_moduleInfo && parent->m_moduleInfo->m_parentMode == 2))
        parent = nullptr;
    entry->CreateInstance(CModuleInfoList::CommandInstance(*entry, id), parent, parameter, originX(), originY(), true,
                          false);
    invalidate();
    return true;
}

void CdovView::DeleteGraph() {
    // Nothing of the graph's end goes to the device or to Kolvane.
    const bool loading = gGraph.loading;
    gGraph.loading = true;
    if (deviceLink_) deviceLink_->setModuleLookup(nullptr);
    if (gGraph.instances == instanceList_.get()) gGraph.instances = nullptr;
    // Instances point at catalogue entries through m_moduleInfo, so the list must go before the
    // catalogue.
    instanceList_.reset();
    if (gGraph.catalogue == catalogue_.get()) gGraph.catalogue = nullptr;
    catalogue_.reset();
    // Without a Kolvane link both sides are null and the reset happens too. It also overwrites
    // loading, which the last line restores.
    if (gGraph.kolvane == graphKolvane_.get()) gGraph = GraphLinks{};
    graphKolvane_.reset();
    if (gGraph.view == graphView_.get()) gGraph.view = nullptr;
    graphView_.reset();
    gGraph.loading = loading;
}

}  // namespace dov
