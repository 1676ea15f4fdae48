// The process-wide access to items and documents that scripting calls.
#include "kolvane/items/script/script_ops.h"

namespace kolv {

namespace {
ScriptItemAccess* gItemAccess = nullptr;
ScriptDocumentAccess* gDocumentAccess = nullptr;
}  // namespace

ScriptItemAccess* scriptItemAccess() { return gItemAccess; }

ScriptItemAccess* setScriptItemAccess(ScriptItemAccess* access) {
    ScriptItemAccess* previous = gItemAccess;
    gItemAccess = access;
    return previous;
}

ScriptDocumentAccess* scriptDocumentAccess() { return gDocumentAccess; }

ScriptDocumentAccess* setScriptDocumentAccess(ScriptDocumentAccess* access) {
    ScriptDocumentAccess* previous = gDocumentAccess;
    gDocumentAccess = access;
    return previous;
}

}  // namespace kolv
