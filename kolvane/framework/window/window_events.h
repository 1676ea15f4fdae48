// The frame of every window event: its nesting depth, and the deferred deletion of objects that
// handlers schedule, carried out (with a requested quit) at the end of the outermost event.
#pragma once

#include <cstdint>

namespace kolv {

class BaseObj;
class WindowObj;

// The object a pop-up menu was opened for: the command the menu gives back goes to it, whichever
// window delivers it (null when no pop-up is under way).
extern WindowObj* gPopupCommandTarget;

// Objects waiting for deletion at the end of the outermost window event, in order of scheduling.
struct PendingDestroy {
    BaseObj* object;
    std::uint32_t spare;
    PendingDestroy* next;
};
extern PendingDestroy* gPendingDestroyList;
extern std::uint16_t gClosingDocuments;   // 1 while closeAllDocuments closes the documents
extern std::uint16_t gDestroyingObjects;  // 1 while destroyScheduledObjects runs
extern std::int32_t gEventDepth;          // nesting depth of window events

// Detaches the object and deletes it at the end of the outermost window event. 0, or 101 when no
// memory (the object then stays attached). Scheduling an object twice schedules it once.
std::uint16_t scheduleDestroy(BaseObj* object);
bool isScheduledForDestroy(const BaseObj* object);
// Deletes every scheduled object (a document that still has a window is closed through it). An
// object in use (see below) stays scheduled for a later call, unless evenInUse is set (the
// application's own end).
void destroyScheduledObjects(bool evenInUse = false);

// Whether an object is still in use and must not be deleted yet: a script of it, or of an object
// inside it, is running (a document's script that closes its own document). Set by the scripting
// layer; none: nothing is in use.
using ObjectInUseCheck = bool (*)(const BaseObj& object);
void setObjectInUseCheck(ObjectInUseCheck check);

// The end of a window event: at the end of the outermost one (gEventDepth 1) runs the deferred
// deletion and, when a quit was requested, deletes the application and ends the kit's loop.
// True when the application was ended: nothing more may be done for the event.
bool endOfWindowEvent();

// Frames a window event in gEventDepth (for dispatchers of window events).
class WindowEventScope {
public:
    WindowEventScope() { ++gEventDepth; }
    ~WindowEventScope() { --gEventDepth; }
    WindowEventScope(const WindowEventScope&) = delete;
    WindowEventScope& operator=(const WindowEventScope&) = delete;
};

}  // namespace kolv
