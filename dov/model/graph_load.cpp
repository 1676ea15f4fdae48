// The compiler's instructions applied to the graph, and the older saved format read into it.
#include "dov/model/graph_load.h"

#include <fstream>
#include <iterator>

#include "dov/base/debug_log.h"
#include "dov/model/device_port.h"
#include "dov/model/graph.h"
#include "dov/model/module_catalogue.h"
#include "dov/model/module_entry.h"
#include "dov/model/old_file.h"
#include "wini/wini.h"

namespace dov {

namespace {

// Applies stored graphs to the live one from two sources: compiled instructions that arrive one at
// a time, and an older file that is parsed as a whole first. Both create instances through the
// catalogue here, then look them up in the top-level list by module and instance number to place
// or wire them, so creation has to come before the steps that refer to it. gGraph supplies the
// shared links and collects what the load has seen. Without a catalogue or a matching entry the
// result is null and nothing is created.
CInstance* createFromCatalogue(int32_t moduleId, int32_t instance, uint32_t parameter) {
    if (!gGraph.catalogue) return nullptr;
    CModuleInfo* entry = gGraph.catalogue->FindEntry(moduleId, instance, parameter);
    if (!entry) return nullptr;
    // New instances go to the top-left corner of what the canvas shows.
    const GraphPoint at = gGraph.viewSide().VisibleCorner();
    return entry->CreateInstanceWithValue(instance, nullptr, parameter, at.x, at.y, false, false);
}

}  // namespace

// The meaning of mask and data depends on code: a bit mask and value for writes, a creation
// parameter in data, a canvas point for a position, or the parent for a parent change. Lookups
// that find no instance leave the instruction without effect.
void OnWiniInstruction(int32_t moduleId, int32_t instance, int32_t address, uint32_t code, int32_t mask, int32_t data) {
    CInstanceList* top = gGraph.instances;
    switch (code) {
        case wini::WINI_WRITE_MASKED:
        case wini::WINI_WRITE: {
            DebugLog(1, "WINIPARSER: ModuleID 0x%04x/%d, Adr: 0x%04x, Mask: 0x%04x, Data: 0x%04x\n", moduleId, instance,
                     address, mask, data);
            // The list receives writes as aligned 32-bit words, with the value moved up to the
            // mask's lowest set bit. Address 0x1002, mask 0x00F0 and data 0x5 become address
            // 0x1000, mask 0x00F00000 and data 0x00500000.
            auto m = static_cast<uint32_t>(mask);
            auto d = static_cast<uint32_t>(data);
            // The upper half of a 32-bit word.
            if ((address & 3) == 2) m <<= 16;
            // The count is taken after the mask has moved, so it already includes the 16 bits of
            // the upper half. __builtin_ctz is undefined for zero, hence the test.
            if (m) d <<= __builtin_ctz(m);
            if (top) top->ApplyRegisterWrite(moduleId, instance, static_cast<uint32_t>(address) & ~3u, m, d);
            break;
        }
        case wini::WINI_CREATE_INSTANCE:
            DebugLog(1, "WINIPARSER:Create Instance ModuleID 0x%04x/%d, Parameter: 0x%08x\n", moduleId, instance, data);
            createFromCatalogue(moduleId, instance, static_cast<uint32_t>(data));
            break;
        case wini::WINI_REMOVE_INSTANCE:
            DebugLog(1, "WINIPARSER:Remove Instance: ModuleID 0x%04x/%d\n", moduleId, instance);
            // Module 0xFFFF with instance 0 stands for all instances. The device and the list are
            // cleared independently, and the flag is set even when neither is linked.
            if (moduleId == 0xFFFF && instance == 0) {
                if (gGraph.device) gGraph.device->RemoveAllInstances();
                if (top) top->RemoveInstances(true, false);
                gGraph.removeAllSeen = true;
            } else if (top) {
                top->RemoveInstance(moduleId, instance);
            }
            break;
        case wini::WINI_SET_POSITION:
            // For this code mask holds x and data holds y. positionsSeen is raised just when an
            // instance was found and placed.
            if (CInstance* inst = top ? top->Find(moduleId, instance, true) : nullptr) {
                inst->PlaceAt({mask, data});
                inst->m_present = true;
                gGraph.positionsSeen = true;
            }
            break;
        case wini::WINI_SET_PARENT:
            // SetParent refuses a parent that lies below the instance.
            if (CInstance* inst = top ? top->Find(moduleId, instance, true) : nullptr) inst->SetParent(mask, data);
            break;
        default: DebugLog(1, "WINIPARSER:Unrecognized instruction\n"); break;
    }
}

void ReadDovCompatibilityFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const DovOldFile file = ParseDovOldFile(bytes);
    CInstanceList* top = gGraph.instances;

    DebugLog(1, "DOV compatibility file: %s\n", path.c_str());
    if (file.versionRead) {
        DebugLog(1, "type %s\n", file.type.c_str());
        DebugLog(1, "version %d\n", static_cast<int>(file.version));
    }
    // Both rejections return before a record is applied, so the graph stays as it was. An early
    // end of the file is treated differently: the records parsed up to there are applied, and the
    // log tells of it at the end.
    if (file.status == DovOldFile::kBadType) {
        DebugLog(3, "The DOV file is invalid");
        return;
    }
    if (file.status == DovOldFile::kBadVersion) {
        DebugLog(3, "The .dov file version is invalid");
        return;
    }

    // Creation runs ahead of the box loop because the boxes find their instances in the list.
    for (const DovCreateRecord& r : file.creates) {
        DebugLog(1, "DOV Parser:Create Instance ModuleID 0x%04x/%d, Parameter: 0x%08x\n", r.moduleId,
                 static_cast<int>(r.instance), r.parameter);
        CInstance* inst =
            createFromCatalogue(static_cast<int32_t>(r.moduleId), static_cast<int32_t>(r.instance), r.parameter);
        CInstance* parent = inst ? inst->Parent() : nullptr;
        // The mode bits are cleared before 1 is put in, so an earlier mode cannot mix with it; the
        // parent's other flags survive.
        if (parent && gGraph.device && gGraph.device->IsRsmxModule(inst->m_moduleId))
            parent->m_stateFlags = (parent->m_stateFlags & ~kRsmxModeMask) | 1;
    }

    for (const DovBoxRecord& box : file.boxes) {
        if (box.name.empty()) continue;
        const DovBoxName split = SplitDovBoxName(box.name);
        CInstance* inst = nullptr;
        if (box.placed) {
            if (split.moduleId == 0) {
                DebugLog(2, "cannot find module %s", box.name.c_str());
            } else if (top) {
                // A name with a channel offset describes a box further down the instance, so its y
                // is taken back by 12 units per channel: y 100 with offset 2 places the instance
                // at 76.
                inst = top->Find(static_cast<int32_t>(split.moduleId), split.instance, true);
                if (inst)
                    inst->PlaceAt(
                        {box.x, static_cast<int32_t>(box.y - 12 * static_cast<int64_t>(split.channelOffset))});
            }
            DebugLog(1, " module %s , module= %4.4x.%d, param=%d inputs=%d\n", box.name.c_str(), split.moduleId,
                     split.instance, static_cast<int>(box.parameter), static_cast<int>(box.inputCount));
        }
        for (size_t i = 0; i < box.inputs.size(); ++i) {
            const DovInputRecord& r = box.inputs[i];
            DebugLog(1, "  channel %d: %4.4x.%d.%d\n", static_cast<int>(i), r.moduleId, static_cast<int>(r.instance),
                     static_cast<int>(r.channel));
            // inst stays null for an unplaced box or an unknown module, whose inputs are then just
            // logged.
            if (!inst) continue;
            // Wider values would spill into the neighbouring fields of the source spec.
            if (r.moduleId > 0xFFFF || r.instance > 0xFF || r.channel > 0xFF) {
                DebugLog(2, "DOV Parser: source %x.%u.%u of %s does not fit a source spec, skipped\n", r.moduleId,
                         r.instance, r.channel, box.name.c_str());
                continue;
            }
            // The offset shifts the box's inputs within the instance: input 1 of a box with offset
            // 2 is m_inputs[3]. Indexes past the instance's inputs are dropped.
            const uint64_t index = split.channelOffset + i;
            if (index >= inst->m_inputs.size()) continue;
            CChannel& input = *inst->m_inputs[static_cast<size_t>(index)];
            // Linked again by the view's re-link after the file.
            input.Unlink();
            // The module takes the low 16 bits, the instance the next 8 and the channel the top 8:
            // module 0x1234, instance 2, channel 1 give 0x01021234.
            input.m_sourceSpec = r.moduleId | r.instance << 16 | r.channel << 24;
        }
    }
    if (file.status == DovOldFile::kEndOfFile)
        DebugLog(3, "DOV compatibility file %s: unexpected end of file\n", path.c_str());
}

}  // namespace dov
