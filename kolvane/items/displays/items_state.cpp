// The watch items' process-wide state.
#include "kolvane/items/displays/items_state.h"

namespace kolv {

ItemsState& itemsState() {
    static ItemsState state;
    return state;
}

}  // namespace kolv
