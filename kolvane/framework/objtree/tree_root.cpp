// TreeRoot's registration as the root of the tree, and the document side of an object.
#include "kolvane/framework/objtree/tree_root.h"

#include <cstdint>

namespace kolv {

namespace {
TreeRoot* gTreeRoot = nullptr;
}  // namespace

TreeRoot::TreeRoot() {
    if (!gTreeRoot) gTreeRoot = this;
}

TreeRoot::~TreeRoot() {
    if (gTreeRoot == this) gTreeRoot = nullptr;
}

TreeRoot* treeRoot() { return gTreeRoot; }

AppDocument* asDocument(BaseObj* object) {
    if (!object || object->tag != kTagDocument) return nullptr;
    return dynamic_cast<AppDocument*>(object);
}

BaseObj* unknownObjectType() { return reinterpret_cast<BaseObj*>(~std::uintptr_t{0}); }

}  // namespace kolv
