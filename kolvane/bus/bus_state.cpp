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

std::unique_ptr<Interface> gLptInterface;
std::unique_ptr<Interface> gComInterface;
std::unique_ptr<Interface> gTeskInterface;
std::unique_ptr<Interface> gUsbInterface;
std::unique_ptr<Interface> gEcpInterface;
std::unique_ptr<Interface> gDummyInterface;
std::unique_ptr<I2CDLL> gDllInterface;

std::uint16_t gOfflineI2C = 0;

Interface* interfaceForKind(InterfaceKind kind, InterfaceKind defaultKind) {
    if (kind == kDefaultKind) {
        kind = defaultKind;
    }
    switch (kind) {
        case kInterfaceLibraryKind: return gDllInterface.get();
        case kLptKind: return gLptInterface.get();
        case kComKind: return gComInterface.get();
        case kUsbKind: return gUsbInterface.get();
        case kTeskKind: return gTeskInterface.get();
        case kEcpKind: return gEcpInterface.get();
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

ScopedBusState::ScopedBusState()
    : hooks_(subsystemHooks()),
      logSink_(gLogSink),
      offline_(gOfflineI2C),
      progressAutoClose_(gProgressAutoClose),
      currentInterface_(gCurrentInterface),
      currentAccessFlags_(gCurrentAccessFlags),
      currentLogComment_(gCurrentLogComment) {
    installBusHooks(subsystemHooks());
}

ScopedBusState::~ScopedBusState() {
    deleteLogWindow();
    unloadDataLibraries();
    deleteBusInterfaces();
    gCurrentLogComment = currentLogComment_;
    gCurrentAccessFlags = currentAccessFlags_;
    gCurrentInterface = currentInterface_;
    gProgressAutoClose = progressAutoClose_;
    gOfflineI2C = offline_;
    gLogSink = logSink_;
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
