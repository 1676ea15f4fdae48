// The raw-event hook: routes the focus commands and marks scripts edited. Return and Escape typed
// into an in-place edit need nothing here: the kit hands them to the edit's window, whose object
// gets them through onKey.
#include "kolvane/items/script/message_hook.h"

#include "kolvane/framework/objtree/object_tags.h"
#include "kolvane/framework/window/window_obj.h"
#include "kolvane/items/script/tcl_script_obj.h"
#include "platform/kit/app.h"

namespace kolv {

namespace {

using Handler = long (*)(kit::Window&, kit::Event&);

// The framework object of a window the framework made; null for any other window.
WindowObj* objectOf(kit::Window* window) {
    if (!window || !window->isAlive()) return nullptr;
    const Handler* handler = window->handler().target<Handler>();
    if (!handler || *handler != &WindowObj::dispatchEvent) return nullptr;
    return static_cast<WindowObj*>(window->appData());
}

void markIfScript(WindowObj* object) {
    if (auto* script = dynamic_cast<TclScriptObj*>(object)) script->markEdited();
}

}  // namespace

bool kolvaneMessageHook(kit::Window& window, kit::Event& event) {
    kit::App* app = kit::App::current();
    if (!app) return false;
    if (event.type == kit::EventType::character) {
        markIfScript(objectOf(&window));
        return false;
    }
    if (event.type == kit::EventType::control && event.controlEvent.action == kit::ControlAction::textChanged) {
        markIfScript(objectOf(&window));
        return false;
    }
    if (event.type != kit::EventType::command || app->config().multiDocument) return false;
    if (event.tag < kFocusDocumentCommandFirst || event.tag > kFocusDocumentCommandLast) return false;
    kit::Window* focus = app->focusWindow();
    WindowObj* object = objectOf(focus);
    if (!object) return false;
    if (object->tag == kTagScript) {
        markIfScript(object);
        return false;
    }
    // Sent where it is going anyway, the command takes its ordinary way.
    if (object->tag != kTagDocument || focus == &window) return false;
    kit::Event forwarded = event;
    app->sendEvent(*focus, forwarded);
    return true;
}

void installMessageHook() {
    if (kit::App* app = kit::App::current()) app->setPreDispatchHook(kolvaneMessageHook);
}

void removeMessageHook() {
    if (kit::App* app = kit::App::current()) app->setPreDispatchHook({});
}

}  // namespace kolv
