// ObjectWindow: what an object asks of the window object it is shown in: to follow the mouse while
// the object's expander box is pressed, and to end an in-place text edit. The window layer's
// WindowObj implements it; the object tree knows only this.
#pragma once

namespace kit {
class Window;
}

namespace kolv {

class BaseObj;

class ObjectWindow {
public:
    virtual ~ObjectWindow() = default;
    // The kit window while it is open, else null.
    virtual kit::Window* kitWindow() const = 0;
    // The object that gets the moves and the mouse-up while it tracks the mouse; null when none.
    virtual BaseObj* trackingObject() const = 0;
    virtual void setTrackingObject(BaseObj* object) = 0;
    // Ends an in-place text edit, keeping its text when accept is true.
    virtual void endTextEdit(bool accept) = 0;
};

// The nearest of object and its ancestors that is a window object with its kit window open; null
// when there is none.
ObjectWindow* objectWindowOf(BaseObj* object);

}  // namespace kolv
