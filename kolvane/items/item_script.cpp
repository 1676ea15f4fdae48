// An item script without a Tcl binding: it keeps its text and handles no event.
#include "kolvane/items/item_script.h"

namespace kolv {

bool KOLVScript::runEvent(std::uint32_t) { return false; }

}  // namespace kolv
