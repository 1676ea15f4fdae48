// The factories of the interface kinds, in the table's order.
#include "kolvane/bus/adapter_table.h"

#include <iterator>

namespace kolv {

namespace {

#define KOLV_ADAPTER_FACTORY_ROW(constant, number, name, factory, ...) &factory,
constexpr AdapterFactory kFactories[] = {KOLV_INTERFACE_KINDS(KOLV_ADAPTER_FACTORY_ROW)};
#undef KOLV_ADAPTER_FACTORY_ROW
static_assert(std::size(kFactories) == std::size(kInterfaceKinds));

}  // namespace

AdapterFactory adapterFactory(InterfaceKind kind) {
    for (std::size_t i = 0; i < std::size(kInterfaceKinds); ++i)
        if (kInterfaceKinds[i].kind == kind) return kFactories[i];
    return nullptr;
}

}  // namespace kolv
