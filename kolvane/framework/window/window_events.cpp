// Deferred deletion of objects and the end of the outermost window event.
#include "kolvane/framework/window/window_events.h"

#include <new>

#include "kolv/error_codes.h"
#include "kolvane/framework/objtree/tree_root.h"
#include "platform/kit/app.h"

namespace kolv {

WindowObj* gPopupCommandTarget = nullptr;

PendingDestroy* gPendingDestroyList = nullptr;
std::uint16_t gClosingDocuments = 0;
std::uint16_t gDestroyingObjects = 0;
std::int32_t gEventDepth = 0;

std::uint16_t scheduleDestroy(BaseObj* object) {
    if (!object) return ERR_INVALID_PARAMETER;
    if (isScheduledForDestroy(object)) return 0;
    auto* node = new (std::nothrow) PendingDestroy{object, 0, nullptr};
    if (!node) return ERR_OUT_OF_MEMORY;
    object->detach();
    PendingDestroy** tail = &gPendingDestroyList;
    while (*tail) tail = &(*tail)->next;
    *tail = node;
    return 0;
}

namespace {
ObjectInUseCheck gObjectInUse = nullptr;
// While destroyScheduledObjects runs: the objects it found in use, kept for a later call.
PendingDestroy* gKeptInUse = nullptr;
}  // namespace

bool isScheduledForDestroy(const BaseObj* object) {
    for (const PendingDestroy* list : {gPendingDestroyList, gKeptInUse})
        for (const PendingDestroy* n = list; n; n = n->next)
            if (n->object == object) return true;
    return false;
}

void setObjectInUseCheck(ObjectInUseCheck check) { gObjectInUse = check; }

void destroyScheduledObjects(bool evenInUse) {
    if (gClosingDocuments || gDestroyingObjects) return;
    gDestroyingObjects = 1;
    // Objects still in use wait, in their order, for a later call.
    PendingDestroy** keptTail = &gKeptInUse;
    while (PendingDestroy* node = gPendingDestroyList) {
        gPendingDestroyList = node->next;
        BaseObj* object = node->object;
        if (!evenInUse && gObjectInUse && gObjectInUse(*object)) {
            node->next = nullptr;
            *keptTail = node;
            keptTail = &node->next;
            continue;
        }
        delete node;
        AppDocument* doc = object->tag == kTagDocument ? dynamic_cast<AppDocument*>(object) : nullptr;
        kit::Window* window = doc ? doc->kitWindow() : nullptr;
        if (window && window->isAlive() && kit::App::current()) {
            // Its own close handling ends it (and schedules it again).
            kit::Event close;
            close.type = kit::EventType::close;
            kit::app().sendEvent(*window, close);
            if (isScheduledForDestroy(object)) continue;
            // It refused to close: it stays, in the application it was taken from.
            if (TreeRoot* root = treeRoot(); root && doc->kitWindow()) {
                root->insertChild(object, kInsertLast, nullptr);
                continue;
            }
        }
        delete object;
    }
    gPendingDestroyList = gKeptInUse;
    gKeptInUse = nullptr;
    gDestroyingObjects = 0;
}

bool endOfWindowEvent() {
    if (gEventDepth > 1) return false;
    if (!gDestroyingObjects) destroyScheduledObjects();
    TreeRoot* root = treeRoot();
    return root && root->finishRequestedQuit();
}

}  // namespace kolv
