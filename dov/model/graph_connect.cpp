// Connections of dov's graph (source specs set, linked, dragged, deleted and re-applied), the
// register writes of a loaded file, bypass, and the RSMX instances with their path flags.
#include <algorithm>

#include "dov/base/debug_log.h"
#include "dov/model/device_port.h"
#include "dov/model/graph.h"
#include "dov/model/module_catalogue.h"

namespace dov {

namespace {

// The device decides when there is one. Without it the ids 0x25 to 0x27 count as RSMX, the same
// three that rsmxModuleFor gives out, so the two functions must change together.
bool isRsmx(int32_t moduleId) {
    if (gGraph.device) return gGraph.device->IsRsmxModule(moduleId) != 0;
    return moduleId >= 0x25 && moduleId <= 0x27;
}

// Without a device, DSP index 1 gives 0x26 and an index outside 0 to 2 gives 0. CreateRsmxInstance
// takes 0 as no module and skips the catalogue search.
int32_t rsmxModuleFor(int32_t dspIndex) {
    if (gGraph.device) return gGraph.device->RsmxModuleId(dspIndex);
    return dspIndex >= 0 && dspIndex <= 2 ? 0x25 + dspIndex : 0;
}

void waitKolvane() {
    if (gGraph.kolvane) gGraph.kolvane->WaitIdle();
}

// Sends an input's current spec to the device and its line to Kolvane's log.
void sendSource(CChannel& input) {
    if (gGraph.loading) return;
    CInstance& owner = *input.m_owner;
    if (gGraph.device) {
        // Kolvane writes the source select items only in an open document. One read from the
        // device is opened at its first such write: opening and reading every document at the
        // read would make the read of a processor running many instances many times slower.
        if (owner.m_present) owner.OpenDocument();
        gGraph.device->SelectSource(owner.m_moduleId, owner.m_instanceId, input.m_channel, input.m_sourceSpec,
                                    &owner.m_kolvFileName);
    }
    input.EmitConnectLine();
}

}  // namespace

CChannel::CChannel(CInstance* owner, int32_t direction, int32_t number, std::string name)
    : m_name(std::move(name)), m_channel(number), m_direction(direction), m_owner(owner) {
    m_port.kind = 4;
}

std::string CChannel::Symbol() const {
    return (m_owner ? m_owner->Symbol() : std::string()) + "." + std::to_string(m_channel);
}

// Both ends are cut together, because the output holds a raw pointer back to this input. The spec
// stays, so a later SetSource() without a value can link the input again.
void CChannel::Unlink() {
    if (m_sourceChannel) std::erase(m_sourceChannel->m_connectedInputs, this);
    m_sourceChannel = nullptr;
    m_sourceInstance = nullptr;
}

// A value sets a new source, while an empty optional applies the stored spec again. A value equal
// to the stored spec returns at once, so relinking or resending an unchanged spec needs the empty
// form.
void CChannel::SetSource(std::optional<uint32_t> spec) {
    if (m_direction != kInput || !m_owner) return;
    if (spec) {
        if (*spec == m_sourceSpec) return;
        m_connectionChanged = true;
        m_sourceSpec = *spec;
    }
    // The old link goes first, also when the same source is applied again; otherwise the output
    // would list this input twice.
    Unlink();
    if (SpecValid(m_sourceSpec)) {
        // The search starts at the root list because the source may live in another list than the
        // input's owner.
        CInstanceList* root = m_owner->m_list ? m_owner->m_list->Root() : gGraph.instances;
        CInstance* source = root ? root->Find(SpecModule(m_sourceSpec), SpecInstance(m_sourceSpec), true) : nullptr;
        const int32_t channel = SpecChannel(m_sourceSpec);
        // Channels count from 1, so channel 3 is m_outputs[2]. The number is checked against both
        // the declared count and the outputs that really exist before it is used as an index.
        if (source && channel <= source->m_knDataOut && static_cast<size_t>(channel) <= source->m_outputs.size()) {
            CChannel* output = source->m_outputs[static_cast<size_t>(channel - 1)].get();
            output->m_connectedInputs.push_back(this);
            m_sourceInstance = source;
            m_sourceChannel = output;
            source->m_present = true;
        }
        // A source that does not exist keeps its spec, unlinked; the input's instance is shown.
        m_owner->m_present = true;
    } else {
        m_sourceSpec = 0;
        m_wire.points.clear();
    }
    sendSource(*this);
}

// The two ends may come in either order; the direction tells which is the input, and the spec is
// stored there.
void CChannel::ConnectTo(CChannel* other) {
    if (!other || other == this) return;
    if (other->m_direction == m_direction) {
        DebugLog(2, m_direction == kOutput ? "Cannot connect output to output\n" : "Cannot connect input to input\n");
        return;
    }
    CChannel* input = m_direction == kInput ? this : other;
    CChannel* output = m_direction == kInput ? other : this;
    if (!output->m_owner) return;
    input->SetSource(MakeSourceSpec(output->m_owner->m_moduleId, output->m_owner->m_instanceId, output->m_channel));
    // The new wire becomes the one selected wire.
    if (input->m_owner && input->m_owner->m_list)
        input->m_owner->m_list->Root()->ForEach([](CInstance& inst) {
            for (auto& in : inst.m_inputs)
                if (in->m_wireState == 2) in->m_wireState = 0;
        });
    input->m_wireState = 2;
    // An instance's path flag depends on what feeds its first input, so a new wire can change
    // flags further down the graph.
    if (input->m_owner && input->m_owner->m_list) input->m_owner->m_list->Root()->UpdateRsmxState();
}

// An input has a single source, so spec 0 is enough. An output may feed several inputs, and each
// non-zero one goes through its own SetSource, which informs the device and the log.
void CChannel::DisconnectAll() {
    if (m_direction == kInput) {
        SetSource(0u);
        return;
    }
    while (!m_connectedInputs.empty()) {
        CChannel* input = m_connectedInputs.front();
        // SetSource(0) takes the input out of this list, which is why the loop rereads the front
        // instead of iterating. An input whose spec is already 0 would return early and stay in
        // front for ever; the Unlink below guarantees progress.
        if (input->m_sourceSpec != 0) input->SetSource(0u);
        // Whatever the source spec said, it no longer hangs here.
        if (!m_connectedInputs.empty() && m_connectedInputs.front() == input) input->Unlink();
    }
}

void CInstance::DisconnectAll() {
    for (auto& input : m_inputs) input->DisconnectAll();
    for (auto& output : m_outputs) output->DisconnectAll();
}

void CInstance::UpdateConnections(bool deleteSelected) {
    for (auto& input : m_inputs) {
        if (!deleteSelected) {
            input->SetSource();
            continue;
        }
        if (input->m_wireState != 2 || input->m_sourceSpec == 0) continue;
        // This reaches the same state as SetSource(0) and also resets the wire state, so the
        // deleted wire no longer counts as selected.
        input->m_sourceSpec = 0;
        input->m_connectionChanged = true;
        input->Unlink();
        input->m_wire.points.clear();
        input->m_wireState = 0;
        sendSource(*input);
    }
}

// The RSMX flags come last because they read the source links that the walk has just rebuilt or
// removed.
void CInstanceList::UpdateConnections(bool deleteSelected) {
    waitKolvane();
    ForEach([deleteSelected](CInstance& inst) {
        if (inst.m_hasChannels) inst.UpdateConnections(deleteSelected);
    });
    waitKolvane();
    UpdateRsmxState();
}

// Changes the model alone: nothing is sent to the device or the log from here, and a changed
// source stays unlinked for now.
void CInstanceList::ApplyRegisterWrite(int32_t moduleId, int32_t instance, uint32_t address, uint32_t mask,
                                       uint32_t data) {
    CInstance* inst = Find(moduleId, instance, true);
    if (!inst || !gGraph.device) return;
    int index = -1;
    if (gGraph.device->SourceIndexFromAddress(address, inst->m_knDataIn, index) == 0 && index >= 0 &&
        static_cast<size_t>(index) < inst->m_inputs.size()) {
        CChannel& input = *inst->m_inputs[static_cast<size_t>(index)];
        // Bits under the mask come from the write and the others are kept. With mask 0xFFFF, data
        // 0x0203 and old spec 0x00250101 the result is 0x00250203.
        const uint32_t spec = (mask & data) | (~mask & input.m_sourceSpec);
        if (spec != input.m_sourceSpec) {
            // Linked again when the load re-applies every spec.
            input.Unlink();
            input.m_sourceSpec = spec;
        }
        if (SpecInstance(spec) && SpecModule(spec)) inst->m_present = true;
    }
    int flag = 0;
    if (gGraph.device->BypassFromWrite(address, mask, data, flag) == 0) inst->m_bypass = flag != 0;
    uint32_t mode = 0;
    if (gGraph.device->DecodeRsmxWrite(moduleId, address, mask, data, mode)) {
        // The mode bits are replaced as a group. They are copied to the parent when its module has
        // an RSMX input, so both instances show the same mode.
        inst->m_stateFlags = (inst->m_stateFlags & ~kRsmxModeMask) | (mode & kRsmxModeMask);
        CInstance* owner = inst->Parent();
        if (owner && owner->m_moduleInfo && owner->m_moduleInfo->RsmxInput())
            owner->m_stateFlags = (owner->m_stateFlags & ~kRsmxModeMask) | (mode & kRsmxModeMask);
    }
}

void CInstance::ToggleBypass() {
    m_bypass = !m_bypass;
    // The document by the name Kolvane knows it: its item then holds what a save writes.
    if (gGraph.device)
        gGraph.device->SetBypass(m_moduleId, m_instanceId, m_bypass ? 1 : 0, m_kolvFileName,
                                 m_moduleInfo ? m_moduleInfo->m_moduleName : std::string());
}

// ---- RSMX ----------------------------------------------------------------------------------------

CInstance* CInstance::RsmxChild() const {
    if (!m_childList) return nullptr;
    for (auto& child : m_childList->m_instances)
        if (isRsmx(child->m_moduleId)) return child.get();
    return nullptr;
}

void CInstance::CreateRsmxInstance() {
    // The flag is set again only after a successful create, so a failure on the way leaves it
    // clear.
    m_stateFlags &= ~kRsmxInstanceExists;
    if (RsmxChild() || !m_moduleInfo) return;
    const int32_t dsp = m_moduleInfo->m_dspIndex;
    const int32_t rsmxId = rsmxModuleFor(dsp);
    CModuleInfo* entry = gGraph.catalogue && rsmxId ? gGraph.catalogue->FindEntry(rsmxId, 0, 0) : nullptr;
    if (!entry) {
        DebugLog(2, "No RSMX module in the catalogue for DSP index %d\n", dsp);
        return;
    }
    if (m_moduleInfo->RsmxSamplingRate() == 0) {
        DebugLog(2, "RSMX not possible for module 0x%4.4x, instance %d", static_cast<unsigned>(m_moduleId),
                 m_instanceId);
        return;
    }
    const uint32_t served =
        ((static_cast<uint32_t>(m_moduleId) & 0xFFFF) << 8 | (static_cast<uint32_t>(m_instanceId) & 0xFF));
    // The low 30 bits name the served instance and the top two hold the configuration. Module
    // 0x1234, instance 5 gives 0x123405; with configuration 2 the parameter becomes 0x80123405.
    const uint32_t parameter = (served & 0x3FFFFFFF) | m_moduleInfo->m_rsmxConfig << 30;
    CInstance* created = entry->CreateInstanceWithValue(0, this, parameter, 0, 0, true, false);
    if (!created) {
        DebugLog(1, "create RSMX Instance 0x%4.4x failed\n", static_cast<unsigned>(rsmxId));
        return;
    }
    DebugLog(1, "create RSMX Instance 0x%4.4x, %d\n", static_cast<unsigned>(rsmxId), created->m_instanceId);
    m_stateFlags |= kRsmxInstanceExists;
    if (m_moduleInfo->RsmxInput()) created->WriteDocument(kRsmxInputDocument);
}

void CInstance::RemoveRsmxInstance() {
    m_stateFlags &= ~(kRsmxInstanceExists | kOnRsmxPath);
    CInstance* rsmx = RsmxChild();
    if (!rsmx) return;
    DebugLog(1, "remove RSMX Instance 0x%4.4x, %d\n", static_cast<unsigned>(rsmx->m_moduleId), rsmx->m_instanceId);
    // The device and the log are told while the instance still exists, since its ids and symbol
    // are needed. After the detach below, its memory is released and the pointer must not be used.
    if (!gGraph.loading) {
        if (gGraph.device) gGraph.device->RemoveInstance(rsmx->m_moduleId, rsmx->m_instanceId);
        rsmx->SendCreateLine(false);
    }
    // Detach clears the expanded flag of an emptied list and every find cache.
    std::unique_ptr<CInstance> owned = m_childList->Detach(rsmx);
    owned.reset();
}

// Returns whether the path flag changed, which tells UpdateRsmxState to make another pass. A
// module with an RSMX input starts a path when it has an RSMX child; another needs its own child
// and a first input fed from the path.
bool CInstance::UpdateRsmxFlags() {
    const uint32_t before = m_stateFlags & kOnRsmxPath;
    const bool has = RsmxChild() != nullptr;
    auto set = [this](uint32_t bit, bool on) { m_stateFlags = on ? (m_stateFlags | bit) : (m_stateFlags & ~bit); };
    if (m_moduleInfo && m_moduleInfo->RsmxInput()) {
        set(kRsmxInstanceExists, has);
        set(kOnRsmxPath, has);
    } else if (!m_inputs.empty()) {
        set(kRsmxInstanceExists, has);
        const CInstance* feeder = m_inputs.front()->m_sourceInstance;
        set(kOnRsmxPath, has && feeder && (feeder->m_stateFlags & kOnRsmxPath));
    }
    return (m_stateFlags & kOnRsmxPath) != before;
}

void CInstanceList::UpdateRsmxState() {
    waitKolvane();
    std::vector<CInstance*> all;
    ForEach([&all](CInstance& inst) {
        if (inst.m_hasChannels) all.push_back(&inst);
    });
    // A pass that changes nothing ends it; a cycle of wires cannot keep it going for ever.
    for (size_t pass = 0; pass <= all.size() + 1; ++pass) {
        // Flags may travel one wire per pass. For a chain A, B, C visited as C, B, A, three passes
        // set them and a fourth finds no change.
        bool changed = false;
        // The call stands before the "or", so that an earlier change does not skip the remaining
        // instances.
        for (CInstance* inst : all) changed = inst->UpdateRsmxFlags() || changed;
        if (!changed) break;
    }
    waitKolvane();
}

}  // namespace dov
