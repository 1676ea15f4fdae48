// The bus layer's process-wide state (the interface objects, the switches and the access in
// progress), the choice of an interface by kind, and ScopedBusState, which takes the state aside
// for a scope.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "kolvane/bus/interface.h"
#include "kolvane/framework/services/subsystem_hooks.h"

namespace kolv {

class I2CDLL;
class I2CLogSink;
class ProgressDialog;

// The bus layer's process-wide state, one object reached through busState().
struct BusState {
    BusState();
    ~BusState();
    BusState(BusState&&) noexcept;
    BusState& operator=(BusState&&) noexcept;

    // The interface objects by kind, made at start-up and deleted at exit by walking the kinds'
    // table; a kind whose object could not be made (or is not built on this system) stays null, and
    // so do the numbers no kind has.
    std::array<std::unique_ptr<Interface>, kInterfaceKindLimit> interfaces;
    // The offline stand-in, no kind of its own.
    std::unique_ptr<Interface> dummyInterface;

    // 1 while Kolvane is offline: every item access then goes to dummyInterface.
    std::uint16_t offline = 0;

    // The log window while it exists (it installs itself), else null: nothing is logged then.
    I2CLogSink* logSink = nullptr;

    // The access in progress: set only while a file library's Read or Write runs. currentInterface
    // being set is the guard against nested calls; currentLogComment (the item's name) is taken by
    // the log for the first transfer it writes.
    Interface* currentInterface = nullptr;
    std::uint32_t currentAccessFlags = 0;
    const char* currentLogComment = nullptr;

    // The progress window object while one exists.
    std::unique_ptr<ProgressDialog> progressDialog;
    // While set (the start value 1), the data-library host closes the progress window after every
    // call; the script layer clears it while a script holds the window open across several calls.
    std::uint16_t progressAutoClose = 1;
};

BusState& busState();

// The object of a kind in busState(), 65535 standing for defaultKind (the application's default kind);
// null for a number no kind has and for a kind whose object does not exist. Offline is the caller's
// business.
Interface* interfaceForKind(InterfaceKind kind, InterfaceKind defaultKind);
// The interface-library kind's object; null while there is none.
I2CDLL* interfaceLibrary();

// The name of the first loaded data-library type with this four-character code; empty when none
// has it.
std::string watchTypeNameByCode(std::uint32_t code);

// The bus layer's own entries alone (data libraries, interfaces, the log window, type names),
// without what the program adds to them.
BusHooks& busLayerHooks();

// On entry the bus state is taken aside (the scope starts from a fresh one) and the layer's own
// entries (busLayerHooks) become the installed bus implementation; on exit the log window is
// deleted, every data library is unloaded, every bus interface is deleted, and the state and the
// bus implementation are put back as they were.
class ScopedBusState {
public:
    ScopedBusState();
    ~ScopedBusState();
    ScopedBusState(const ScopedBusState&) = delete;
    ScopedBusState& operator=(const ScopedBusState&) = delete;

private:
    BusHooks* hooks_;
    BusState saved_;
};

}  // namespace kolv
