// The bus layer's state, its hook entries and its state taken aside for a scope.
#include "kolvane/bus/bus_state.h"

#include <utility>

#include "kolvane/bus/bus_startup.h"
#include "kolvane/bus/data_type_list.h"
#include "kolvane/bus/i2c_dll.h"
#include "kolvane/bus/log_sink.h"
#include "kolvane/bus/log_window.h"
#include "kolvane/bus/progress_dialog.h"

namespace kolv {

BusState::BusState() = default;
BusState::~BusState() = default;
BusState::BusState(BusState&&) noexcept = default;
BusState& BusState::operator=(BusState&&) noexcept = default;

BusState& busState() {
    static BusState state;
    return state;
}

Interface* interfaceForKind(InterfaceKind kind, InterfaceKind defaultKind) {
    if (kind == kDefaultKind) {
        kind = defaultKind;
    }
    switch (kind) {
        case kInterfaceLibraryKind: return busState().dllInterface.get();
        case kLptKind: return busState().lptInterface.get();
        case kComKind: return busState().comInterface.get();
        case kUsbKind: return busState().usbInterface.get();
        case kTeskKind: return busState().teskInterface.get();
        case kEcpKind: return busState().ecpInterface.get();
        default: return nullptr;
    }
}

void installBusHooks(SubsystemHooks& hooks) {
    hooks.loadDataLibraries = [](const std::string& folder, bool fromCommandLine, const AboutLineSink& about) {
        loadDataLibraries(folder, fromCommandLine, about);
    };
    hooks.createInterfaces = [](void* mainWindow) { createBusInterfaces(mainWindow); };
    hooks.unloadDataLibraries = [] { unloadDataLibraries(); };
    hooks.deleteInterfaces = [] { deleteBusInterfaces(); };
    hooks.logWindowExists = [] { return gLogWindow != nullptr; };
    hooks.raiseLogWindow = [] { raiseLogWindow(); };
    hooks.deleteLogWindow = [] { deleteLogWindow(); };
    hooks.watchTypeNameByCode = [](std::uint32_t code) {
        std::uint16_t index = 0;
        const DataTypeList* library = DataTypeList::findTypeByCode(code, &index);
        return library ? library->getTypeName(index) : std::string();
    };
}

ScopedBusState::ScopedBusState() : hooks_(subsystemHooks()), saved_(std::exchange(busState(), BusState{})) {
    installBusHooks(subsystemHooks());
}

ScopedBusState::~ScopedBusState() {
    deleteLogWindow();
    unloadDataLibraries();
    deleteBusInterfaces();
    busState() = std::move(saved_);
    SubsystemHooks& hooks = subsystemHooks();
    hooks.loadDataLibraries = std::move(hooks_.loadDataLibraries);
    hooks.createInterfaces = std::move(hooks_.createInterfaces);
    hooks.unloadDataLibraries = std::move(hooks_.unloadDataLibraries);
    hooks.deleteInterfaces = std::move(hooks_.deleteInterfaces);
    hooks.logWindowExists = std::move(hooks_.logWindowExists);
    hooks.raiseLogWindow = std::move(hooks_.raiseLogWindow);
    hooks.deleteLogWindow = std::move(hooks_.deleteLogWindow);
    hooks.watchTypeNameByCode = std::move(hooks_.watchTypeNameByCode);
}

}  // namespace kolv
