// The bus layer's process-wide state: the interface objects and the choice of one by kind; and
// ScopedBusState, which takes that state aside for a scope.
#pragma once

#include <cstdint>
#include <memory>

#include "kolvane/bus/interface.h"
#include "kolvane/framework/app/subsystem_hooks.h"

namespace kolv {

class I2CDLL;
class I2CLogSink;

// The process-wide interface objects, made at start-up and deleted at exit; a kind whose object
// could not be made (or is not built on this system) stays null.
extern std::unique_ptr<Interface> gLptInterface;
extern std::unique_ptr<Interface> gComInterface;
extern std::unique_ptr<Interface> gTeskInterface;
extern std::unique_ptr<Interface> gUsbInterface;
extern std::unique_ptr<Interface> gEcpInterface;
extern std::unique_ptr<Interface> gDummyInterface;
extern std::unique_ptr<I2CDLL> gDllInterface;

// 1 while Kolvane is offline: every item access then goes to gDummyInterface.
extern std::uint16_t gOfflineI2C;

// The object of a kind, 65535 standing for defaultKind (the application's gDefaultInterfaceKind);
// null for an invalid kind (4, 6, 7, 9 and up) and for a kind whose object does not exist.
// Offline is the caller's business.
Interface* interfaceForKind(InterfaceKind kind, InterfaceKind defaultKind);

// Sets the bus layer's entries (data libraries, interfaces, the log window) in hooks.
void installBusHooks(SubsystemHooks& hooks);

// On entry the layer's entries are installed in the subsystem hooks; on exit the log window is
// deleted, every data library is unloaded, every bus interface is deleted, and the hooks and the
// layer's switches are put back as they were.
class ScopedBusState {
public:
    ScopedBusState();
    ~ScopedBusState();
    ScopedBusState(const ScopedBusState&) = delete;
    ScopedBusState& operator=(const ScopedBusState&) = delete;

private:
    SubsystemHooks hooks_;
    I2CLogSink* logSink_;
    std::uint16_t offline_;
    std::uint16_t progressAutoClose_;
    Interface* currentInterface_;
    std::uint32_t currentAccessFlags_;
    const char* currentLogComment_;
};

}  // namespace kolv
