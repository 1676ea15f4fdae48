// The watch items' process-wide state.
#include "kolvane/items/displays/items_state.h"

namespace kolv {

// Keeps the shared state in one function-local static, built on first use, and answers with a
// second static of default upward calls while none are installed.
ItemsState& itemsState() {
    static ItemsState state;
    return state;
}

ItemUpwardCalls& itemUpwardCalls() {
    static ItemUpwardCalls defaults;
    ItemUpwardCalls* installed = itemsState().upwardCalls;
    return installed != nullptr ? *installed : defaults;
}

ItemUpwardCalls* setItemUpwardCalls(ItemUpwardCalls* calls) {
    ItemUpwardCalls* previous = itemsState().upwardCalls;
    itemsState().upwardCalls = calls;
    return previous;
}

}  // namespace kolv
