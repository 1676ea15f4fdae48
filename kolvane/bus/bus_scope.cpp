// The bus state's parts that reach the concrete pieces: its members' lifetime, the choice of an
// interface by kind, the layer's own subsystem entries and the state taken aside for a scope.
#include <utility>

#include "kolvane/bus/bus_startup.h"
#include "kolvane/bus/bus_state.h"
#include "kolvane/bus/data_type_list.h"
#include "kolvane/bus/i2c_dll.h"
#include "kolvane/bus/log_window.h"
#include "kolvane/bus/progress_dialog.h"

namespace kolv {

// These members are defaulted here and not in the header, where ProgressDialog is only
// forward-declared. Destroying or replacing its unique_ptr needs the complete type.
BusState::BusState() = default;
BusState::~BusState() = default;
BusState::BusState(BusState&&) noexcept = default;
BusState& BusState::operator=(BusState&&) noexcept = default;

Interface* interfaceForKind(InterfaceKind kind, InterfaceKind defaultKind) {
    if (kind == kDefaultKind) {
        kind = defaultKind;
    }
    // The row lookup comes before the array access, so a number that no kind has gives null and is
    // never used as an index.
    return interfaceKindRow(kind) != nullptr ? busState().interfaces[kind].get() : nullptr;
}

// A null object stays null through the cast, and so does an object of some other class.
I2CDLL* interfaceLibrary() { return dynamic_cast<I2CDLL*>(busState().interfaces[kInterfaceLibraryKind].get()); }

std::string watchTypeNameByCode(std::uint32_t code) {
    // Filled in by findTypeByCode, and used only when a library was found.
    std::uint16_t index = 0;
    const DataTypeList* library = DataTypeList::findTypeByCode(code, &index);
    return library ? library->getTypeName(index) : std::string();
}

namespace {

// Forwards each entry to the free function. Where the names are the same, the kolv:: prefix is
// essential: without it the call would find the member itself and recurse or fail to compile.
class BusLayerHooks final : public BusHooks {
public:
    void loadDataLibraries(const std::string& folder, bool fromCommandLine, const AboutLineSink& about) override {
        kolv::loadDataLibraries(folder, fromCommandLine, about);
    }
    void unloadDataLibraries() override { kolv::unloadDataLibraries(); }
    void createInterfaces(void* mainWindow) override { createBusInterfaces(mainWindow); }
    void deleteInterfaces() override { deleteBusInterfaces(); }
    bool logWindowExists() override { return gLogWindow != nullptr; }
    bool logWindowShown() override { return kolv::logWindowShown(); }
    void raiseLogWindow() override { kolv::raiseLogWindow(); }
    void deleteLogWindow() override { kolv::deleteLogWindow(); }
    std::string watchTypeNameByCode(std::uint32_t code) override { return kolv::watchTypeNameByCode(code); }
};

}  // namespace

BusHooks& busLayerHooks() {
    static auto& hooks = *new BusLayerHooks;  // never destroyed: static objects call it at exit
    return hooks;
}

// hooks_ is declared before saved_, so the bus entries are switched first and the state is swapped
// second. The scope starts with no interface objects; they exist only after createInterfaces.
ScopedBusState::ScopedBusState()
    : hooks_(std::exchange(subsystemHooks().bus, &busLayerHooks())), saved_(std::exchange(busState(), BusState{})) {}

// The teardown must come before the saved state is moved back, because the interfaces are deleted
// through busState(). In the other order it would delete the outer state's objects.
ScopedBusState::~ScopedBusState() {
    deleteLogWindow();
    unloadDataLibraries();
    deleteBusInterfaces();
    busState() = std::move(saved_);
    subsystemHooks().bus = hooks_;
}

}  // namespace kolv
