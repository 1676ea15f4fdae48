// The bus layer's state, reached through one accessor. What of it needs the concrete interfaces, the
// start-up and the log window (its members' lifetime, the choice of an interface by kind, the
// layer's own subsystem entries and the state taken aside for a scope) is in bus_scope.cpp, above
// the parts it reaches, so that they may all include this.
#include "kolvane/bus/bus_state.h"

namespace kolv {

BusState& busState() {
    static BusState state;
    return state;
}

}  // namespace kolv
