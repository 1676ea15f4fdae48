// The process-wide access to items and documents that scripting calls.
#include "kolvane/items/script/script_ops.h"

#include <utility>

namespace kolv {

namespace {
ScriptItemAccess* gItemAccess = nullptr;
ScriptDocumentAccess* gDocumentAccess = nullptr;
}  // namespace

ScriptItemAccess* scriptItemAccess() { return gItemAccess; }
ScriptItemAccess* setScriptItemAccess(ScriptItemAccess* access) { return std::exchange(gItemAccess, access); }

ScriptDocumentAccess* scriptDocumentAccess() { return gDocumentAccess; }
ScriptDocumentAccess* setScriptDocumentAccess(ScriptDocumentAccess* access) {
    return std::exchange(gDocumentAccess, access);
}

}  // namespace kolv
