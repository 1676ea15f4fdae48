// Events the kit delivers to window handlers and to the task handler.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/kit/types.h"

namespace kit {

class Window;
class Control;

enum class EventType : std::uint8_t {
    create,     // the window exists; sent once, before any other event
    destroy,    // the window is going away; the last event it gets
    focus,      // gained or lost the focus (Event::active)
    size,       // the client area changed size (Event::width, Event::height)
    update,     // part of the client area must be drawn again (Event::rect)
    close,      // the user (or the program) asks to close the window; the handler decides
    mouseDown,  // Event::where, shift, control, button
    mouseUp,
    mouseMove,
    mouseDouble,
    character,  // Event::key: a character or one of the kit's key codes
    command,    // a menu command (Event::tag)
    control,    // a control of the window reports an action (Event::controlEvent)
    timer,      // a timer of the window expired (Event::timerId)
    quit,       // task only: the session ends (Event::query: asking whether it may)
    user,       // a program-defined event posted with App::postEvent (Event::tag)
};

// What happened to a control.
enum class ControlAction : std::uint8_t {
    activated,         // a button was pressed, a check box or radio button clicked
    scrolled,          // a scroll bar moved (ControlEvent::scroll, ControlEvent::position)
    selectionChanged,  // a list got a new selected entry (ControlEvent::position)
    doubleClicked,     // an entry of a list was double-clicked
    textChanged,       // the text of an edit changed
    focusChanged,      // an edit gained or lost the focus
    pageChanged,       // the user brought another page of a notebook to the front (ControlEvent::position)
};

// Scroll actions, as a scroll bar reports them: "up" is left for a horizontal bar.
enum class ScrollAction : std::uint8_t {
    none = 0,
    lineUp = 1,
    lineDown = 2,
    pageUp = 3,
    pageDown = 4,
    thumb = 5,       // the thumb was released at ControlEvent::position
    thumbTrack = 6,  // the thumb is being dragged, now at ControlEvent::position
};

struct ControlEvent {
    int id = 0;                  // the control's id
    Control* control = nullptr;  // the control itself
    ControlAction action = ControlAction::activated;
    ScrollAction scroll = ScrollAction::none;
    int position = 0;     // thumb position, list entry or notebook page
    bool active = false;  // focusChanged: gained
};

struct Event {
    EventType type = EventType::user;
    Rect rect;           // update: the area to draw
    Point where;         // mouse events
    bool shift = false;  // mouse, character, command
    bool control = false;
    int button = 0;       // mouse: 0 left, 1 right, 2 middle
    int key = 0;          // character
    int tag = 0;          // command, user
    bool active = false;  // focus
    int width = 0;        // size
    int height = 0;
    int timerId = -1;           // timer
    bool query = false;         // quit
    ControlEvent controlEvent;  // control
};

// A window's event handler. The result is the handler's own; the kit ignores it.
using EventHandler = std::function<long(Window& window, Event& event)>;

}  // namespace kit
