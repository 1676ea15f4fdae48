// A user's actions, for tests: they go through the backend's own path (a real widget under Qt),
// so handlers see the same events as from a person.
#pragma once

#include <string>

#include "platform/kit/app.h"

namespace kit::simulate {

void click(Control& c);
void scroll(Control& c, ScrollAction action, int position);
void select(Control& c, int index);
void type(Control& c, const std::string& text);

// Mouse and keys delivered to a window as the backend would deliver them.
void mouse(Window& w, EventType type, Point where, bool shift = false, bool control = false, int button = 0);
void key(Window& w, int key, bool shift = false, bool control = false);
void command(Window& w, int tag);
// The user closes the window with its close box.
void close(Window& w);

}  // namespace kit::simulate
