// dov's graph model: building instances, the instance lists with their type lists and find cache,
// parents and children, removal, the device read, copy and paste, and the dumps.
#include "dov/model/graph.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dov/base/debug_log.h"
#include "dov/model/device_port.h"
#include "dov/model/module_catalogue.h"

namespace dov {

// Keeps the graph as a tree of lists: a list owns its instances, and an instance can own a list of
// children. Creation runs from the catalogue entry through AddInstance and Build to Insert; a move
// is a Detach followed by an Insert, so ownership is never shared. Type lists, find caches and
// copy buffers hold bare pointers into this tree, and Detach has to drop them before an instance
// moves or dies. Device, Kolvane, catalogue and view are reached through this shared object, whose
// loading flag keeps the graph from sending create and remove commands for what is only being
// loaded.
GraphLinks gGraph;

GraphViewSide& GraphLinks::viewSide() const {
    static GraphViewSide none;
    return view ? *view : none;
}

namespace {

constexpr int32_t kBoxWidth = 84;
constexpr int32_t kBoxHeight = 36;
// Box width 84 and height 36 are multiples of this, and Build adds 12 for each channel row, so box
// edges stay on the grid when the position is on it.
constexpr int32_t kGrid = 12;
constexpr int32_t kCanvasWidth = 5000;
constexpr int32_t kCanvasHeight = 3000;

// A type outside the table is filed under 0. Insert and Detach both go through here, so an
// instance is taken out of the same type list it was put into.
int32_t typeIndex(int32_t type) { return type >= 0 && type < kModuleTypeCount ? type : 0; }

// The nearest multiple of the grid, halves away from zero.
int32_t snap(int32_t value) {
    // Divides as floating point because integer division would cut towards zero: 17 gives 12, 18
    // gives 24 and -18 gives -24.
    const double q = std::round(static_cast<double>(value) / kGrid);
    return static_cast<int32_t>(q) * kGrid;
}

// A square reaching 4 units each way from the port's centre: (83, 36) gives 79, 32 to 87, 40.
CGraphicItem portItem(int32_t x, int32_t y) { return CGraphicItem{x - 4, y - 4, x + 4, y + 4, 4}; }

bool isRsmxModule(int32_t moduleId) {
    // The device's own answer takes precedence; the fixed id range serves only when no device is
    // attached.
    if (gGraph.device) return gGraph.device->IsRsmxModule(moduleId) != 0;
    return moduleId >= 0x25 && moduleId <= 0x27;
}

// Moves the instance and, by the same delta, its children.
void moveTree(CInstance& instance, int32_t dx, int32_t dy) {
    // Works by delta, so the whole subtree keeps its layout. Nothing is snapped or bounded, and
    // m_positionSet is left alone, which makes this fit for automatic placement.
    instance.m_position.x += dx;
    instance.m_position.y += dy;
    instance.m_dragPosition = instance.m_position;
    if (!instance.m_childList) return;
    for (auto& child : instance.m_childList->m_instances) moveTree(*child, dx, dy);
}

// Moves to an absolute position: snapped, not below the bound (a child inside its parent), else
// kept on the canvas; marks position set and graphic information changed.
void moveTo(CInstance& instance, GraphPoint target, const GraphPoint* lowerBound) {
    GraphPoint p = BoundedPosition(instance, target, lowerBound);
    p.x = snap(p.x);
    p.y = snap(p.y);
    // Taken before the position is overwritten; the children have to move by the same distance.
    const int32_t dx = p.x - instance.m_position.x, dy = p.y - instance.m_position.y;
    // Remembered before the flag is set: children are marked as placed only when their parent gets
    // its first set position, and later moves just carry them along.
    const bool wasSet = instance.m_positionSet;
    instance.m_position = p;
    instance.m_dragPosition = p;
    instance.m_positionSet = true;
    instance.m_graphicChanged = true;
    if (!instance.m_childList) return;
    for (auto& child : instance.m_childList->m_instances) {
        moveTree(*child, dx, dy);
        if (!wasSet) {
            child->m_positionSet = true;
            child->m_graphicChanged = true;
        }
    }
}

// A new box (at the scroll origin, or below the last new one) lies wholly on the canvas; one with
// inputs one grid step in from its left edge, for its input ports and the wires that leave them.
void keepNewBoxOnCanvas(CInstance& instance) {
    const GraphPoint p = instance.m_position;
    const int32_t left = instance.m_inputs.empty() ? 0 : kGrid;
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires. The largest x is 5000 - 84 = 4916.
    const int32_t x = std::clamp(p.x, left, std::max(left, kCanvasWidth - kBoxWidth));
    // A box of 255 channel rows is 36 + 3060 = 3096 high, taller than the canvas; its upper bound
    // becomes 0 and it is put at the top.
    const int32_t y = std::clamp(p.y, 0, std::max(0, kCanvasHeight - instance.m_boxHeight));
    moveTree(instance, x - p.x, y - p.y);
}

}  // namespace

const char* ModuleTypeText(int32_t type) { return ModuleTypeName(type); }

GraphPoint BoundedPosition(const CInstance& instance, GraphPoint p, const GraphPoint* lowerBound) {
    // A child is held only by its parent's corner, to the right and below; the canvas limits are
    // not applied to it.
    if (lowerBound) {
        p.x = std::max(p.x, lowerBound->x);
        p.y = std::max(p.y, lowerBound->y);
        return p;
    }
    // An expanded box counts with its extra size, so it has to stay further from the right and
    // lower edges than when collapsed.
    const int32_t width = kBoxWidth + (instance.m_expanded ? instance.m_extraWidth : 0);
    const int32_t height = instance.m_boxHeight + (instance.m_expanded ? instance.m_extraHeight : 0);
    p.x = std::clamp(p.x, 0, std::max(0, kCanvasWidth - width));
    p.y = std::clamp(p.y, 0, std::max(0, kCanvasHeight - height));
    return p;
}

// ---- CInstance -----------------------------------------------------------------------------------

CInstance::~CInstance() {
    // Nothing may keep pointing here: inputs fed by this one forget their source (their specs stay),
    // and this one's inputs leave their sources' lists.
    for (auto& output : m_outputs) {
        // These inputs belong to other instances, or to this one when it feeds itself, and would
        // otherwise keep pointers to freed memory.
        for (CChannel* input : output->m_connectedInputs) {
            input->m_sourceInstance = nullptr;
            input->m_sourceChannel = nullptr;
        }
        output->m_connectedInputs.clear();
    }
    for (auto& input : m_inputs) input->Unlink();
    // The children go first, while this instance is still whole.
    m_childList.reset();
}

// Checks the request against the catalogue, fills in the instance and its channels, and then
// writes its document. The checks come before anything is sent, so a null result leaves no trace
// outside. The new instance is in no list yet; the caller has to pass it to Insert.
std::unique_ptr<CInstance> CInstance::Build(const InstanceRequest& request, GraphPoint position) {
    CModuleInfoList* catalogue = gGraph.catalogue;
    if (!catalogue || request.moduleId < 0) return nullptr;
    CModuleInfo* entry = catalogue->FindEntry(request.moduleId, request.instance, request.createParameter);
    if (!entry || entry->m_moduleType > 5) return nullptr;
    // Instances are 8-bit fields of a source spec and of the device's commands.
    if (request.instance < 1 || request.instance > 255) {
        DebugLog(1, "Module <%s>: instance %d is not a valid instance number\n", entry->m_moduleName.c_str(),
                 request.instance);
        return nullptr;
    }
    auto inst = std::make_unique<CInstance>();
    inst->m_moduleId = request.moduleId;
    inst->m_instanceId = request.instance;
    inst->m_createParameter = request.createParameter;
    inst->m_moduleInfo = entry;
    inst->m_bypass = request.bypass != 0;
    // A copy, so the caller's request need not outlive this call; SetParent uses it later to find
    // a place in the new list.
    inst->m_instanceInfo = std::make_unique<InstanceRequest>(request);
    inst->m_name = entry->m_moduleShortName + "." + std::to_string(request.instance);
    inst->m_moduleType = entry->m_moduleType;
    // Types 1 to 3 are marked as having channels, 4 and 5 as control; type 0 gets neither mark.
    inst->m_hasChannels = entry->m_moduleType >= 1 && entry->m_moduleType <= 3;
    inst->m_isControl = entry->m_moduleType == 4 || entry->m_moduleType == 5;
    inst->m_position = inst->m_dragPosition = position;
    inst->m_box.kind = 1;
    inst->m_label.kind = 2;

    // The smaller count wins and negative ones become 0: an entry with 8 inputs and a request for
    // 2 gives 2.
    const int32_t inputs = std::max(0, std::min(entry->m_knInputs, request.inputCount));
    for (int32_t i = 0; i < inputs; ++i) {
        // An input beyond the entry's names has no name.
        const auto k = static_cast<size_t>(i);
        auto channel = std::make_unique<CChannel>(inst.get(), CChannel::kInput, i + 1,
                                                  k < entry->m_inputNames.size() ? entry->m_inputNames[k] : "");
        // Rows are 12 apart from y 36, so the third input sits at y 60. Inputs use x 1 and outputs
        // x 83, the two edges of the 84 wide box.
        channel->m_port = portItem(1, 36 + 12 * i);
        channel->m_sourceSpec = k < request.inputSources.size() ? request.inputSources[k] : 0;
        inst->m_inputs.push_back(std::move(channel));
    }
    // An output without a name is not made, because the name is indexed directly below. The limit
    // of 255 matches the 8-bit channel field of a source spec.
    const int32_t names = static_cast<int32_t>(std::min<size_t>(entry->m_outputNames.size(), 255));
    int32_t outputs = 0;
    // With this flag the catalogue's count holds and the request's is ignored; otherwise the
    // request can only lower it.
    if (entry->m_knOutputs & kFixedOutputs) outputs = std::min(entry->OutputCount(), names);
    else
        outputs = std::min(request.outputCount, std::min(entry->OutputCount(), names));
    outputs = std::max(0, outputs);
    for (int32_t i = 0; i < outputs; ++i) {
        auto channel = std::make_unique<CChannel>(inst.get(), CChannel::kOutput, i + 1,
                                                  entry->m_outputNames[static_cast<size_t>(i)]);
        channel->m_port = portItem(83, 36 + 12 * i);
        inst->m_outputs.push_back(std::move(channel));
    }
    inst->m_knDataIn = inputs;
    inst->m_knDataOut = outputs;
    if (const CParameterNode* p = entry->FindParameter(request.createParameter))
        inst->m_createParameterText = p->m_name;

    const bool validSource = std::any_of(inst->m_inputs.begin(), inst->m_inputs.end(),
                                         [](const auto& c) { return SpecValid(c->m_sourceSpec); });
    // A module that is not available in flash starts hidden unless one of its inputs already has a
    // valid source.
    inst->m_present = inst->m_moduleType > 0 && (entry->m_availableFlash || validSource);
    // 8 inputs and 8 outputs share their rows, giving 36 + 96 = 132.
    inst->m_boxHeight = kBoxHeight + 12 * std::max(inputs, outputs);
    inst->m_box = CGraphicItem{0, 0, kBoxWidth, inst->m_boxHeight, 1};

    inst->WriteDocument(0);
    // While loading, nothing is created or opened and m_created is not set here. RemoveInstances
    // later reads that flag to decide between destroying and parking the instance.
    if (!gGraph.loading) {
        inst->SendCreateLine(true);
        inst->m_created = true;
        // Online too: the source selects and the bypass of the new instance are written to its
        // document's items, which Kolvane finds only in an open document.
        inst->OpenDocument();
    }
    return inst;
}

// Null both for an instance of the top list and for one that is between lists.
CInstance* CInstance::Parent() const { return m_list ? m_list->m_owner : nullptr; }

bool CInstance::IsAncestorOf(const CInstance* other) const {
    // Starts at the parent of the other, so an instance does not count as its own ancestor; a null
    // argument gives false.
    for (const CInstance* p = other ? other->Parent() : nullptr; p; p = p->Parent())
        if (p == this) return true;
    return false;
}

// The child list is made on first use, with this instance as owner; that link is what Root and
// Parent climb.
CInstanceList& CInstance::EnsureChildList() {
    if (!m_childList) {
        m_childList = std::make_unique<CInstanceList>(
            "Child Instance List of Instance <" + m_name + "." + std::to_string(m_instanceId) + ">", this);
    }
    return *m_childList;
}

void CInstance::SetParent(int32_t moduleId, int32_t instance) {
    // Zero stands for no parent. It has to be refused here because Find would take instance 0 as
    // any instance of the module.
    if (moduleId == 0 || instance == 0 || !m_list) return;
    CInstance* parent = m_list->Root()->Find(moduleId, instance, true);
    if (!parent) return;
    if (parent == this || IsAncestorOf(parent)) {
        // Its own subtree would hold it: it and its children would be lost.
        DebugLog(2, "Instance <%s> cannot become a child of <%s>: it would hold itself\n", m_name.c_str(),
                 parent->m_name.c_str());
        return;
    }
    if (m_list->m_owner == parent) return;
    CInstanceList& children = parent->EnsureChildList();
    // Worked out before the move, while this instance is not yet among the children whose
    // positions are compared.
    GraphPoint p = m_instanceInfo ? children.DefaultPosition(parent->m_position, *m_instanceInfo) : parent->m_position;
    // From here until Insert only this pointer owns the instance, and m_list is null.
    std::unique_ptr<CInstance> self = m_list->Detach(this);
    CInstance* inst = children.Insert(std::move(self));
    inst->m_parentModuleId = parent->m_moduleId;
    inst->m_parentInstanceId = parent->m_instanceId;
    const GraphPoint bound = parent->m_position;
    // The bound is applied after snapping, since rounding may go below it: with the parent at x
    // 14, a child at 14 snaps to 12 and is put back to 14.
    p.x = std::max(snap(p.x), bound.x);
    p.y = std::max(snap(p.y), bound.y);
    // Moved by delta, so the instance's own children come along.
    moveTree(*inst, p.x - inst->m_position.x, p.y - inst->m_position.y);
    children.ClearFindCaches();
}

void CInstance::PlaceAt(GraphPoint position) {
    const CInstance* owner = Parent();
    if (!owner) {
        moveTo(*this, position, nullptr);
        return;
    }
    // For a child the given position is an offset from its parent: parent (120, 60) and position
    // (24, 36) give (144, 96). Without a parent the position is absolute.
    const GraphPoint bound = owner->m_position;
    moveTo(*this, GraphPoint{bound.x + position.x, bound.y + position.y}, &bound);
}

std::string CInstance::InfoText(std::string* caption) const {
    char text[512];
    char id[16];
    std::snprintf(id, sizeof id, "0x%4.4x", static_cast<unsigned>(m_moduleId));
    std::snprintf(text, sizeof text, "Module ID:   %s\nInstance ID: %d\nModule Type: %s\n", id, m_instanceId,
                  ModuleTypeName(m_moduleType));
    if (caption) *caption = Symbol();
    return text;
}

std::string CInstance::Symbol() const {
    // Uses the full module name, while m_name is built from the short one. Without a catalogue
    // entry only the dot and the number remain.
    return (m_moduleInfo ? m_moduleInfo->m_moduleName : std::string()) + "." + std::to_string(m_instanceId);
}

void CInstance::Dump() const {
    DebugPrintf("\n**************************************************************\n");
    DebugPrintf("%-40s: %s\n", "m_name", m_name.c_str());
    DebugPrintf("%-40s: 0x%4.4x\n", "m_moduleId", static_cast<unsigned>(m_moduleId));
    DebugPrintf("%-40s: 0x%4.4x\n", "m_instanceId", static_cast<unsigned>(m_instanceId));
    DebugPrintf("%-40s: 0x%4.4x\n", "m_moduleType", static_cast<unsigned>(m_moduleType));
    // Pointers are printed by their low 32 bits, which identifies objects within a dump but is no
    // full address.
    DebugPrintf("%-40s: 0x%8.8x\n", "m_moduleInfo", static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_moduleInfo)));
    DebugPrintf("%-40s: 0x%8.8x\n", "m_instanceInfo",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_instanceInfo.get())));
    DebugPrintf("%-40s: 0x%4.4x\n", "m_connectionPathLength", static_cast<unsigned>(m_connectionPathLength));
    DebugPrintf("%-40s: 0x%4.4x\n", "m_knDataIn", static_cast<unsigned>(m_knDataIn));
    DebugPrintf("%-40s: 0x%4.4x\n", "m_knDataOut", static_cast<unsigned>(m_knDataOut));
    DebugPrintf("%-40s: %s\n", "m_kolvFileName", m_kolvFileName.c_str());
    DebugPrintf("%-40s: %s\n", "m_kolvFilePath", m_kolvFilePath.c_str());
    std::string line;
    for (const auto& input : m_inputs) {
        line += input->m_name + ",";
        if (input->m_sourceInstance && input->m_sourceChannel)
            line += " Connected to " + input->m_sourceInstance->m_name + " " + input->m_sourceChannel->m_name + ",";
    }
    DebugPrintf("%-40s: %s\n", "m_inputNames", line.c_str());
    line.clear();
    for (const auto& output : m_outputs) line += output->m_name + ",";
    DebugPrintf("%-40s: %s\n", "m_outputNames", line.c_str());
    // The recursion that makes a dump of the top list cover the whole tree: a type list holds only
    // the members of its own list.
    if (m_childList) m_childList->Dump();
}

// ---- CInstanceList -------------------------------------------------------------------------------

CInstanceList::CInstanceList(std::string name, CInstance* owner) : m_name(std::move(name)), m_owner(owner) {}

CInstanceList::~CInstanceList() {
    // The bare pointers go first, so that none is left pointing at an instance destroyed below.
    m_copyBuffer.clear();
    for (auto& list : m_typeLists) list.clear();
    // Latest first, so that an instance goes before the ones it was added after.
    while (!m_instances.empty()) m_instances.pop_back();
    while (!m_removed.empty()) m_removed.pop_back();
}

CInstanceList* CInstanceList::Root() {
    // Climbs from owner to owner. It stops at a list without an owner, or at one whose owner is
    // itself in no list, as happens to a subtree while it is detached.
    CInstanceList* list = this;
    while (list->m_owner && list->m_owner->m_list) list = list->m_owner->m_list;
    return list;
}

void CInstanceList::clearCachesBelow() {
    m_cacheModule = m_cacheInstance = 0;
    m_cacheResult = nullptr;
    for (auto& inst : m_instances)
        if (inst->m_childList) inst->m_childList->clearCachesBelow();
}

// Clears from the root down, because a recursive Find leaves its hit in the list it was called on
// as well as in the lists below, so stale pointers can sit at several levels.
void CInstanceList::ClearFindCaches() { Root()->clearCachesBelow(); }

void CInstanceList::forgetInCopyBuffers(const CInstance* instance) {
    // Also goes down into the child lists, since each list has its own copy buffer.
    std::erase(m_copyBuffer, instance);
    for (auto& inst : m_instances)
        if (inst->m_childList) inst->m_childList->forgetInCopyBuffers(instance);
}

std::unique_ptr<CInstance> CInstanceList::Detach(CInstance* instance) {
    const auto at =
        std::find_if(m_instances.begin(), m_instances.end(), [&](const auto& p) { return p.get() == instance; });
    // An instance that is not a direct member changes nothing and gives null.
    if (at == m_instances.end()) return nullptr;
    // Ownership is moved out before the erase; erasing a slot that still owned the instance would
    // destroy it.
    std::unique_ptr<CInstance> owned = std::move(*at);
    m_instances.erase(at);
    // Looks in the list for the current type, so m_moduleType must not change while the instance
    // is in a list.
    std::erase(m_typeLists[static_cast<size_t>(typeIndex(instance->m_moduleType))], instance);
    CInstanceList* root = Root();
    root->forgetInCopyBuffers(instance);
    root->clearCachesBelow();
    // A parent that has lost its last child is collapsed, so it is no longer measured with its
    // extra size.
    if (m_instances.empty() && m_owner) m_owner->m_expanded = false;
    owned->m_list = nullptr;
    return owned;
}

CInstance* CInstanceList::Insert(std::unique_ptr<CInstance> instance) {
    CInstance* inst = instance.get();
    inst->m_list = this;
    auto& typed = m_typeLists[static_cast<size_t>(typeIndex(inst->m_moduleType))];
    // Keeps the type list sorted by module id, with equal ids in order of arrival: adding a second
    // 0x0101 to 0x0101, 0x0103 puts it between them. The owning list simply grows at its end.
    const auto at = std::upper_bound(typed.begin(), typed.end(), inst->m_moduleId,
                                     [](int32_t id, const CInstance* other) { return id < other->m_moduleId; });
    typed.insert(at, inst);
    m_instances.push_back(std::move(instance));
    return inst;
}

void CInstanceList::ForEach(const std::function<void(CInstance&)>& visit) {
    // A snapshot, so that the visit may move instances between lists.
    std::vector<CInstance*> snapshot;
    for (auto& inst : m_instances) snapshot.push_back(inst.get());
    // The snapshot holds bare pointers, so the visit may move instances but must not destroy them.
    // A parent is visited before its children, and its child list is read only afterwards.
    for (CInstance* inst : snapshot) {
        visit(*inst);
        if (inst->m_childList) inst->m_childList->ForEach(visit);
    }
}

CInstance* CInstanceList::Find(int32_t moduleId, int32_t instance, bool recursive) {
    // The cached pointer is used unchecked, so whoever removes or moves an instance has to clear
    // the caches, as Detach does.
    if (m_cacheResult && moduleId == m_cacheModule && instance == m_cacheInstance) return m_cacheResult;
    for (auto& inst : m_instances) {
        CInstance* hit = nullptr;
        // Children are searched before the instance itself, so for instance 0, which matches any
        // number, a match deeper in the tree wins over its ancestor.
        if (recursive && inst->m_childList) hit = inst->m_childList->Find(moduleId, instance, true);
        if (!hit && inst->m_moduleId == moduleId && (inst->m_instanceId == instance || instance == 0)) hit = inst.get();
        if (!hit) continue;
        m_cacheModule = moduleId;
        m_cacheInstance = instance;
        m_cacheResult = hit;
        return hit;
    }
    // A miss is not cached, so an instance inserted later is found without clearing anything.
    return nullptr;
}

// Returns the lowest free number, or 0 when the range is used up: with 1 and 2 taken in the range
// 1 to 4 it gives 3. Hidden instances count as taken, because Find does not look at m_present.
int32_t CInstanceList::FindFreeInstanceNumber(int32_t moduleId, int32_t first, int32_t last) {
    // Instance 0 would match any instance, and numbers are 8-bit fields.
    for (int32_t n = std::max(first, 1); n <= std::min(last, 255); ++n)
        if (!Find(moduleId, n, true)) return n;
    return 0;
}

GraphPoint CInstanceList::DefaultPosition(GraphPoint base, const InstanceRequest& request) const {
    const CModuleInfo* entry =
        gGraph.catalogue ? gGraph.catalogue->FindEntry(request.moduleId, request.instance, request.createParameter)
                         : nullptr;
    // Control modules are stacked in one column at the base x, 36 below the lowest shown one with
    // the same parent module. With base y 48 and none there the result is y 84, and the next goes
    // to 120.
    if (entry && entry->m_moduleType == kTypeControl) {
        const int32_t ownerModule = m_owner ? m_owner->m_moduleId : 0;
        int32_t y = base.y;
        for (const auto& inst : m_instances)
            if (inst->m_present && inst->m_moduleType == kTypeControl && inst->m_parentModuleId == ownerModule)
                y = std::max(y, inst->m_position.y);
        return GraphPoint{base.x, y + 36};
    }
    int32_t x = 0, y = 0;
    for (const auto& inst : m_instances) {
        // Instances whose position has been set are left out, so a new box follows the run of
        // automatically placed ones.
        if (!inst->m_present || inst->m_moduleType == kTypeControl || inst->m_positionSet) continue;
        x = std::max(x, inst->m_position.x);
        y = std::max(y, inst->m_position.y);
    }
    // With nothing to follow, the box goes 24 below the base. The largest x and y are found
    // separately, so they may come from two different instances.
    if (x == 0 && y == 0) return GraphPoint{base.x, base.y + 24};
    return GraphPoint{x, y + 36};
}

// Either takes an instance already in the tree or builds a new one, then puts it into this list.
// Both ways end in the same Insert, so parent ids, RSMX handling and selection are treated alike.
// Null means that Build refused or that the existing instance could not be detached.
CInstance* CInstanceList::AddInstance(const InstanceRequest& request, const GraphPoint* position, bool select) {
    const GraphPoint pos = DefaultPosition(position ? *position : GraphPoint{}, request);
    CInstance* inst = Root()->Find(request.moduleId, request.instance, true);
    std::unique_ptr<CInstance> owned;
    if (inst) {
        // An instance that is already shown is only reported; it still goes on to be moved into
        // this list and selected as asked.
        if (inst->m_present) {
            DebugLog(2, "Module <%s>, instance %d already created!\n",
                     inst->m_moduleInfo ? inst->m_moduleInfo->m_moduleName.c_str() : "", request.instance);
        } else {
            inst->m_present = true;
            moveTo(*inst, pos, m_owner ? &m_owner->m_position : nullptr);
            if (!m_owner) keepNewBoxOnCanvas(*inst);
            // A built-in module shown again by hand is one made by hand: its removal closed its document.
            if (!gGraph.loading) inst->OpenDocument();
        }
        if (inst->m_list == this) {
            // Taken out and inserted again even within the same list, which moves it to the end.
            owned = Detach(inst);
        } else if (inst->m_list) {
            // It cannot move into its own subtree.
            if (m_owner && (m_owner == inst || inst->IsAncestorOf(m_owner))) {
                // The instance stays where it is, with only its selection updated, and is still
                // returned as a success.
                inst->m_selected = select;
                return inst;
            }
            owned = inst->m_list->Detach(inst);
        }
        if (!owned) return nullptr;
    } else {
        owned = CInstance::Build(request, pos);
        if (!owned) return nullptr;
        if (!m_owner) keepNewBoxOnCanvas(*owned);
    }
    owned->m_parentModuleId = m_owner ? m_owner->m_moduleId : 0;
    owned->m_parentInstanceId = m_owner ? m_owner->m_instanceId : 0;
    inst = Insert(std::move(owned));

    if (isRsmxModule(request.moduleId)) {
        // An RSMX module carries its parent in the create parameter, module in bits 8-23 and
        // instance in bits 0-7: 0x00010203 names module 0x0102, instance 3.
        const auto parentModule = static_cast<int32_t>(request.createParameter >> 8 & 0xFFFF);
        const auto parentInstance = static_cast<int32_t>(request.createParameter & 0xFF);
        if (CInstance* parent = Root()->Find(parentModule, parentInstance, true)) {
            parent->m_stateFlags |= kRsmxInstanceExists;
            const bool rsmxInput = parent->m_moduleInfo && parent->m_moduleInfo->RsmxInput();
            // A request mode of 0 leaves the mode bits of the parent as they are; the other state
            // flags are kept in any case.
            if (rsmxInput && request.rsmxMode != 0)
                parent->m_stateFlags = (parent->m_stateFlags & ~kRsmxModeMask) | (request.rsmxMode & kRsmxModeMask);
            // Moves the instance to another list, but the object stays the same, so inst remains
            // valid for the lines below.
            inst->SetParent(parentModule, parentInstance);
            if (rsmxInput) inst->WriteDocument(kRsmxInputDocument);
        }
    }
    inst->m_selected = select;
    return inst;
}

void CInstanceList::ClearSelection() {
    ForEach([](CInstance& inst) { inst.m_selected = false; });
}

void CInstanceList::RemoveInstances(bool all, bool force) {
    // Removing an entry shifts the vector under the index, so the walk starts over after each
    // removal. It ends because a restart follows only when one instance has left the list; a
    // built-in module that is merely hidden does not cause one.
    bool restart = true;
    while (restart) {
        restart = false;
        for (size_t k = 0; k < m_instances.size(); ++k) {
            CInstance* inst = m_instances[k].get();
            const bool chosen = inst->m_selected || all;
            // A selected parent takes its children with it.
            if (inst->m_childList) inst->m_childList->RemoveInstances(chosen, force);
            if (!chosen) continue;
            ClearFindCaches();
            if (inst->m_documentOpen) {
                inst->m_documentOpen = false;
                // Kolvane knows the document by its file name: a close by any other name is refused
                // and leaves it open, still answering for an instance that is gone.
                if (gGraph.kolvane) gGraph.kolvane->CloseDocument(inst->m_kolvFileName);
                // Settings are exported while the instance is still in the tree and its children
                // list can still be reached.
                if (inst->m_present) {
                    inst->ExportSettings(nullptr, true, false, false, true);
                    if (inst->m_childList && !inst->m_childList->empty())
                        inst->m_childList->ExportSettings(nullptr, true, false, false, false);
                }
            }
            // Only modules available in flash are really removed; others are hidden unless force
            // is set.
            const bool runtime = inst->m_moduleInfo && inst->m_moduleInfo->m_availableFlash;
            if (!runtime && !force) {
                // A built-in module stays, hidden; hidden first, so that its disconnect does not
                // open again the document just closed.
                inst->m_present = false;
                inst->DisconnectAll();
                inst->RemoveRsmxInstance();
                continue;
            }
            // Held here so that the instance outlives its list entry: the messages below and
            // DisconnectAll still use it.
            std::unique_ptr<CInstance> owned = Detach(inst);
            if (!gGraph.loading) {
                inst->SendCreateLine(false);
                if (gGraph.device) gGraph.device->RemoveInstance(inst->m_moduleId, inst->m_instanceId);
            }
            // The old value is restored afterwards, not simply false, because the removal may
            // itself run while loading.
            const bool loading = gGraph.loading;
            gGraph.loading = true;
            // Instances created outside loading are destroyed now. The others are disconnected and
            // parked in m_removed, which is freed with this list.
            if (inst->m_created) {
                owned.reset();
            } else {
                inst->DisconnectAll();
                m_removed.push_back(std::move(owned));
            }
            gGraph.loading = loading;
            restart = true;
            break;
        }
    }
    UpdateRsmxState();
}

void CInstanceList::RemoveInstance(int32_t moduleId, int32_t instance) {
    CInstance* inst = Find(moduleId, instance, true);
    if (!inst) return;
    // Removal goes by selection, so the selection of the whole tree is cleared first; otherwise
    // other selected instances would go too. The earlier selection is not restored.
    Root()->ClearSelection();
    inst->m_selected = true;
    RemoveInstances(false, false);
}

void CInstanceList::ApplyDeviceInstances(const std::vector<InstanceRequest>& requests) {
    // Everything is added before parents are assigned, since a request may come ahead of the one
    // for its parent.
    for (const InstanceRequest& r : requests) AddInstance(r, nullptr, false);
    // Each move restarts the walk; a refused or pointless move does not.
    for (bool moved = true; moved;) {
        moved = false;
        std::vector<CInstance*> all;
        ForEach([&](CInstance& inst) { all.push_back(&inst); });
        for (CInstance* inst : all) {
            const CModuleInfo* e = inst->m_moduleInfo;
            // Skips instances that need no parent or already sit below the right module. An
            // accepted move makes this test true, so the restarts come to an end.
            if (!e || e->m_parentModuleId == 0 || e->m_parentModuleId == inst->m_parentModuleId) continue;
            // SetParent returns nothing; a changed list is the sign that it moved the instance.
            CInstanceList* before = inst->m_list;
            inst->SetParent(e->m_parentModuleId, e->m_parentInstanceId);
            if (inst->m_list != before) {
                moved = true;
                break;
            }
        }
    }
    gGraph.loading = true;
    if (gGraph.kolvane) gGraph.kolvane->WaitIdle();
    // Runs only after all instances exist and have their parents, because a source may belong to
    // an instance that came later in the requests.
    ForEach([](CInstance& inst) {
        for (auto& input : inst.m_inputs) input->SetSource();
    });
    // Waits again before loading is cleared, so that what the linking queued is dealt with under
    // the flag.
    if (gGraph.kolvane) gGraph.kolvane->WaitIdle();
    UpdateRsmxState();
    gGraph.loading = false;
    // Placement comes last, when parents and sources are settled.
    gGraph.viewSide().AutoPlace(*this);
}

void CInstanceList::CopySelection() {
    // The buffer holds pointers, not copies, so Detach has to take an instance out of it. Only
    // shown members of this list are taken; selected children in lists below are not.
    m_copyBuffer.clear();
    for (auto& inst : m_instances)
        if (inst->m_selected && inst->m_present) m_copyBuffer.push_back(inst.get());
}

void CInstanceList::Paste(GraphPoint position) {
    // Creating may change the buffer's list; the entries and parameters are taken first.
    std::vector<std::pair<CModuleInfo*, uint32_t>> copies;
    // Entries without a catalogue module cannot be created again and are left out. The creation
    // below clears the selection each time, so only the last copy ends up selected.
    for (CInstance* inst : m_copyBuffer)
        if (inst->m_moduleInfo) copies.emplace_back(inst->m_moduleInfo, inst->m_createParameter);
    // A copy keeps the create parameter it was made with, also one the module's presets lack.
    for (auto& [entry, parameter] : copies)
        entry->CreateInstanceWithValue(0, nullptr, parameter, position.x, position.y, true, false);
}

void CInstanceList::Dump() const {
    static constexpr const char* kRule = "###############################################################\n";
    DebugPrintf("%s", kRule);
    DebugPrintf("# EMIT CInstanceList <%s>\n", m_name.c_str());
    DebugPrintf("%s", kRule);
    for (int32_t type = 0; type < kModuleTypeCount; ++type) {
        DebugPrintf("\n");
        DebugPrintf("%s", kRule);
        DebugPrintf("# Instance Type: %s\n", ModuleTypeName(type));
        DebugPrintf("%s", kRule);
        // Goes by type list, so within a type the output is ordered by module id and not by
        // creation.
        for (const CInstance* inst : m_typeLists[static_cast<size_t>(type)]) inst->Dump();
    }
}

// ---- the create operation of a catalogue entry ----------------------------------------------------------------------

CInstance* CModuleInfo::CreateInstance(int32_t instance, CInstance* parent, const CParameterNode* parameter, int32_t x,
                                       int32_t y, bool select, bool expand) {
    // Without a parameter node the create parameter is 0.
    return CreateInstanceWithValue(instance, parent, parameter ? parameter->m_value : 0, x, y, select, expand);
}

// Settles the instance number, asks the device, chooses the target list and then lets AddInstance
// do the work. A null result from the early steps leaves the graph unchanged.
CInstance* CModuleInfo::CreateInstanceWithValue(int32_t instance, CInstance* parent, uint32_t createParameter,
                                                int32_t x, int32_t y, bool select, bool expand) {
    CInstanceList* top = gGraph.instances;
    if (!top) return nullptr;
    int32_t number = instance;
    if (number <= 0) {
        // Such a built-in module has the fixed number 1. If that instance is already in the tree
        // but hidden, AddInstance finds it and shows it again.
        if (!m_availableFlash && m_availableInstance) number = 1;
        else
            number = top->FindFreeInstanceNumber(m_moduleId, m_firstInstance, m_knInstances);
    }
    if (number == 0) {
        DebugLog(2, "Module <%s>: maximum number of instances (%d) exceeded, instance was not created\n",
                 m_moduleName.c_str(), m_knInstances);
        return nullptr;
    }
    // The device decides first, so a refusal leaves no instance in the graph that the hardware
    // lacks. Offline or while loading this step is skipped.
    if (gGraph.online() && !gGraph.loading && gGraph.device &&
        gGraph.device->CreateInstance(m_moduleId, number, createParameter, m_dspIndex) != 0)
        return nullptr;

    CInstance* owner = parent;
    bool defaultParentMode = false;
    if (!owner && m_parentModuleId != 0) {
        owner = top->Find(m_parentModuleId, m_parentInstanceId, true);
        // The catalogue's parent is used only when its module has a parent mode; otherwise the
        // instance goes into the top list although a parent was found.
        if (owner && owner->m_moduleInfo && owner->m_moduleInfo->m_parentMode != 0) {
            defaultParentMode = true;
            owner->m_expanded = expand;
        }
    }
    GraphPoint position{x, y};
    CInstanceList* target = top;
    if (owner && (parent || defaultParentMode)) {
        target = &owner->EnsureChildList();
        // Inside a parent the given x and y are ignored and placement starts from the parent's
        // position.
        position = owner->m_position;
    }
    top->ClearSelection();
    // Sources, bypass and RSMX mode keep their defaults, so an instance newly built from this
    // request starts unconnected and not bypassed.
    InstanceRequest request;
    request.moduleId = m_moduleId;
    request.instance = number;
    request.dspIndex = m_dspIndex;
    request.createParameter = createParameter;
    request.inputCount = m_knInputs;
    request.outputCount = OutputCount();
    return target->AddInstance(request, &position, select);
}

}  // namespace dov
