// Any bytes as a module document into dov's module-file scanner: it ends, keeps counts and
// instances to 8 bits, and builds a create-parameter tree no deeper than its state stack.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "dov/model/module_entry.h"

using namespace dov;

namespace {

int depthOf(const CParameterNode& node) {
    int deepest = 0;
    for (const auto& kid : node.m_kids) {
        if (kid->m_parent != &node) std::abort();
        const int d = depthOf(*kid);
        if (d > deepest) deepest = d;
    }
    return deepest + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CModuleInfo entry;
    const ModuleScanResult result = moduleFileScan(text, entry);
    if (entry.m_knInputs < 0 || entry.m_knInputs > kMaxChannelCount) std::abort();
    if ((entry.m_knOutputs & ~kFixedOutputs) > kMaxChannelCount) std::abort();
    if (entry.m_knInstances < 0 || entry.m_knInstances > kMaxChannelCount) std::abort();
    if (entry.m_moduleType != 0 && (entry.m_moduleId < 0 || entry.m_moduleId > 0xFFFF)) std::abort();
    if (entry.m_parameterTree && depthOf(*entry.m_parameterTree) > kScanStateStackSize) std::abort();
    if (!result.descriptionFound && !result.rootFound && entry.m_moduleId != 0) std::abort();
    return 0;
}
