// A user's actions for tests, passed to the backend's peers.
#include "platform/kit/simulate.h"

#include "platform/kit/backend.h"

namespace kit::simulate {

// Does nothing for a destroyed control or one without a peer; the other actions on controls hold
// to the same rule.
void click(Control& c) {
    if (c.isAlive() && c.peer()) c.peer()->simulateClick();
}

void scroll(Control& c, ScrollAction action, int position) {
    if (c.isAlive() && c.peer()) c.peer()->simulateScroll(action, position);
}

void select(Control& c, int index) {
    if (c.isAlive() && c.peer()) c.peer()->simulateSelect(index);
}

void type(Control& c, const std::string& text) {
    if (c.isAlive() && c.peer()) c.peer()->simulateTyping(text);
}

namespace {
// The common end of the window actions below: a window that is destroyed or has no peer takes no
// input, and nothing is reported to the caller.
void input(Window& w, const Event& e) {
    if (w.isAlive() && w.peer()) w.peer()->simulateInput(e);
}
}  // namespace

void mouse(Window& w, EventType type, Point where, bool shift, bool control, int button) {
    Event e;
    e.type = type;
    e.where = where;
    e.shift = shift;
    e.control = control;
    e.button = button;
    input(w, e);
}

void key(Window& w, int k, bool shift, bool control) {
    Event e;
    e.type = EventType::character;
    e.key = k;
    e.shift = shift;
    e.control = control;
    input(w, e);
}

// Under Qt the peer has no widget event for a command and dispatches it to the window directly,
// without going through a menu action.
void command(Window& w, int tag) {
    Event e;
    e.type = EventType::command;
    e.tag = tag;
    input(w, e);
}

void close(Window& w) {
    Event e;
    e.type = EventType::close;
    input(w, e);
}

}  // namespace kit::simulate
