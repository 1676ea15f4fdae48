// The process-wide operations of items and documents that scripting calls.
#include "kolvane/items/script/script_ops.h"

namespace kolv {

ScriptItemOps& scriptItemOps() {
    static ScriptItemOps ops;
    return ops;
}

ScriptDocumentOps& scriptDocumentOps() {
    static ScriptDocumentOps ops;
    return ops;
}

}  // namespace kolv
