// The bus layer's half of the interface-kind table (kolv/interface_kinds.h): the factory of each
// kind's object. The factories are declared here from the table's rows and each is defined with its
// adapter, so a new kind is its row and its adapter's files.
#pragma once

#include <memory>

#include "kolvane/bus/interface.h"

namespace kolv {

// Makes a kind's object; mainWindow is the native main window for device notifications.
using AdapterFactory = std::unique_ptr<Interface> (*)(void* mainWindow);

#define KOLV_ADAPTER_FACTORY_DECLARATION(constant, number, name, factory, ...) \
    std::unique_ptr<Interface> factory(void* mainWindow);
KOLV_INTERFACE_KINDS(KOLV_ADAPTER_FACTORY_DECLARATION)
#undef KOLV_ADAPTER_FACTORY_DECLARATION

// The factory of a kind of the table; null for any other number.
AdapterFactory adapterFactory(InterfaceKind kind);

}  // namespace kolv
