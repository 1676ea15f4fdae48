// Windows and off-screen images: state, invalid region, timers, menus, controls and destruction.
#include "platform/kit/window.h"

#include "platform/kit/app.h"
#include "platform/kit/backend.h"

namespace kit {

// Keeps the state of a window on the kit's side and passes changes on to a peer, which may be
// absent; the state is recorded either way. Invalid areas gather in one rectangle, which update()
// takes and sends out through App::dispatch, the path that size and destroy events also use. Live
// controls sit in an owning list and an index by id; destroyed ones wait in a second list until
// releaseControls(). destroy() takes all this down in a fixed order, after which alive_ turns
// drawing and most other calls into no-ops.
Window::Window(App& app, int id, const WindowDef& def, Window* parent, EventHandler handler, void* data)
    : Drawable(app),
      id_(id),
      kind_(def.kind),
      parent_(parent),
      handler_(std::move(handler)),
      appData_(data),
      title_(def.title),
      rect_(def.rect),
      visible_((def.flags & winflag::invisible) == 0),
      flags_(def.flags),
      menuBar_(def.menuBar) {
    DrawTools t;
    t.backColor = app.defaultBackground();
    setTools(t);
}

Window::~Window() = default;

void Window::attachPeer(std::unique_ptr<WindowPeer> peer) { peer_ = std::move(peer); }

// Moves the rectangle to the origin: top 50, left 20, bottom 150, right 220 gives 0, 0, 100, 200.
Rect Window::clientRect() const { return Rect::make(Top{0}, Left{0}, Bottom{rect_.height()}, Right{rect_.width()}); }

void Window::render(const DrawOp& op) {
    if (alive_ && peer_) peer_->render(op);
}

void Window::setTitle(const std::string& title) {
    if (!alive_) return;
    title_ = title;
    if (peer_) peer_->setTitle(title);
}

void Window::setVisible(bool visible) {
    if (!alive_ || visible == visible_) return;
    visible_ = visible;
    if (peer_) peer_->setVisible(visible);
    // Hiding leaves the invalid region alone; update() holds it back until the window is visible.
    if (visible) invalidate();
}

void Window::setRect(const Rect& r) {
    if (!alive_ || r.isEmpty()) return;
    if (peer_) peer_->setRect(r);
    // Shares the path of a user's resize. If the peer reports the same rectangle again later,
    // userResized() finds it equal to rect_ and sends no second size event.
    userResized(r);
}

void Window::userResized(const Rect& r) {
    if (!alive_ || r == rect_) return;
    const bool sized = r.width() != rect_.width() || r.height() != rect_.height();
    rect_ = r;
    if (!sized) return;
    Event e;
    e.type = EventType::size;
    e.width = r.width();
    e.height = r.height();
    app().dispatch(*this, e);
    // Runs after the handler, so it covers the size the handler left; if the handler destroyed the
    // window, it does nothing.
    invalidate();
}

void Window::raise(bool activate) {
    if (alive_ && peer_) peer_->raise(activate);
}

void Window::setFocus() {
    if (alive_ && peer_) peer_->setFocus();
}

bool Window::hasFocus() const { return alive_ && peer_ && peer_->hasFocus(); }

void Window::setIconic(bool iconic) {
    if (alive_ && peer_) peer_->setIconic(iconic);
}

bool Window::isIconic() const { return alive_ && peer_ && peer_->isIconic(); }

void Window::invalidate() { invalidate(clientRect()); }

void Window::invalidate(const Rect& r) {
    if (!alive_) return;
    const Rect area = r.intersected(clientRect());
    if (area.isEmpty()) return;
    // The union is a bounding box: areas 0,0,10,10 and 90,90,100,100 become 0,0,100,100, so the
    // space between them is redrawn too.
    invalid_ = invalid_.united(area);
    app().scheduleUpdate(*this);
}

Rect Window::takeInvalid() {
    const Rect r = invalid_;
    invalid_ = {};
    return r;
}

void Window::update() {
    if (!alive_ || invalid_.isEmpty() || !visible_) return;
    Event e;
    e.type = EventType::update;
    // Taken before the handler runs, so that whatever the handler invalidates starts a new region
    // and is not wiped when this update ends.
    e.rect = takeInvalid();
    updating_ = true;
    updateArea_ = e.rect;
    app().dispatch(*this, e);
    updating_ = false;
    updateArea_ = {};
}

bool Window::isUpdateNeeded(const Rect& r) const {
    if (!alive_) return false;
    return updating_ ? r.intersects(updateArea_) : r.intersects(invalid_);
}

void Window::scrollRect(const Rect& r, int dh, int dv) {
    if (!alive_) return;
    const Rect area = r.intersected(clientRect());
    if (area.isEmpty() || (dh == 0 && dv == 0)) return;
    DrawOp op;
    op.kind = DrawKind::scroll;
    op.rect = area;
    op.dh = dh;
    op.dv = dv;
    issue(std::move(op));
    // The band the moved pixels left behind.
    if (dv > 0) invalidate(Rect::make(Top{area.top}, Left{area.left}, Bottom{area.top + dv}, Right{area.right}));
    // With top 0, bottom 100 and dv -10 the band is 90 to 100. A shift larger than the area gives
    // an oversized band, which invalidate() clips to the client area.
    if (dv < 0) invalidate(Rect::make(Top{area.bottom + dv}, Left{area.left}, Bottom{area.bottom}, Right{area.right}));
    if (dh > 0) invalidate(Rect::make(Top{area.top}, Left{area.left}, Bottom{area.bottom}, Right{area.left + dh}));
    if (dh < 0) invalidate(Rect::make(Top{area.top}, Left{area.right + dh}, Bottom{area.bottom}, Right{area.right}));
}

int Window::createTimer(int milliseconds) { return alive_ ? app().startTimer(*this, milliseconds) : -1; }

void Window::killTimer(int timerId) { app().stopTimer(timerId); }

void Window::menuChanged() {
    if (alive_ && peer_) peer_->menuChanged();
}

void Window::setMenuBar(const MenuTree& menu) {
    if (!alive_ || menu == menuBar_) return;
    menuBar_ = menu;
    menuChanged();
}

void Window::menuEntryChanged(const MenuEntry& entry) {
    if (alive_ && peer_) peer_->menuEntryChanged(entry);
}

// The result tells whether the entry was found, not whether it changed; the peer hears only of
// real changes.
bool Window::setMenuEnabled(int tag, bool enabled) {
    MenuEntry* e = findMenuEntry(menuBar_, tag);
    if (!alive_ || !e) return false;
    const auto flags = enabled ? (e->flags | menuflag::enabled) : (e->flags & ~menuflag::enabled);
    if (flags != e->flags) {
        e->flags = flags;
        menuEntryChanged(*e);
    }
    return true;
}

bool Window::setMenuChecked(int tag, bool checked) {
    MenuEntry* e = findMenuEntry(menuBar_, tag);
    if (!alive_ || !e) return false;
    // Checking also makes the entry checkable; unchecking clears the mark alone, so it stays
    // checkable.
    const auto flags = checked ? (e->flags | menuflag::checked | menuflag::checkable) : (e->flags & ~menuflag::checked);
    if (flags != e->flags) {
        e->flags = flags;
        menuEntryChanged(*e);
    }
    return true;
}

bool Window::setMenuText(int tag, const std::string& text) {
    MenuEntry* e = findMenuEntry(menuBar_, tag);
    if (!alive_ || !e) return false;
    if (e->text != text) {
        e->text = text;
        menuEntryChanged(*e);
    }
    return true;
}

bool Window::setSubmenu(int tag, const MenuTree& children) {
    MenuEntry* e = findMenuEntry(menuBar_, tag);
    if (!alive_ || !e) return false;
    e->children = children;
    menuChanged();
    return true;
}

int Window::popupMenu(const MenuTree& menu, Point p) {
    if (!alive_) return 0;
    const int tag = app().popupMenu(*this, menu, p);
    // 0 stands for no choice, so an entry whose tag is 0 can never be reported.
    if (tag == 0) return 0;
    Event e;
    e.type = EventType::command;
    e.tag = tag;
    app().postEvent(*this, e);
    return tag;
}

Control* Window::createControl(const ControlDef& def) { return createControl(def, nullptr, 0); }

Control* Window::createControl(const ControlDef& def, Control* notebook, int pageKey) {
    if (!alive_) return nullptr;
    auto c = std::make_unique<Control>(*this, def);
    Control* raw = c.get();
    raw->notebook_ = notebook;
    raw->pageKey_ = pageKey;
    // The control keeps its iterators into both lists, so it can be removed without a search. This
    // relies on std::list, whose iterators survive changes to other elements.
    raw->slot_ = controls_.insert(controls_.end(), std::move(c));
    std::list<Control*>& sameId = controlsById_[raw->id()];
    raw->idSlot_ = sameId.insert(sameId.end(), raw);
    if (notebook) notebook->pageChildren_.push_back(raw);
    // Comes last, so the backend gets a control already linked to its window, notebook and page.
    if (peer_) raw->attachPeer(app().backend().createControl(*raw));
    return raw;
}

void Window::controlDestroyed(Control& c) {
    const auto sameId = controlsById_.find(c.id());
    if (sameId != controlsById_.end()) {
        sameId->second.erase(c.idSlot_);
        // control() calls front() on any list it finds, so an empty one must not stay in the map.
        if (sameId->second.empty()) controlsById_.erase(sameId);
    }
    // Splicing moves the node without freeing it, so the control outlives its own destroy() call.
    // The id slot is already erased, so this must run only once per control.
    deadControls_.splice(deadControls_.end(), controls_, c.slot_);
    app().controlDestroyed(*this);
}

Control* Window::control(int id) const {
    const auto found = controlsById_.find(id);
    return found == controlsById_.end() ? nullptr : found->second.front();
}

// Returns a copy, so a caller may destroy controls while looping over it.
std::vector<Control*> Window::controls() const {
    std::vector<Control*> out;
    out.reserve(controls_.size());
    for (const auto& c : controls_) out.push_back(c.get());
    return out;
}

void Window::releaseControls() { deadControls_.clear(); }

void Window::trapPointer() {
    if (!alive_) return;
    trapped_ = true;
    if (peer_) peer_->setPointerTrapped(true);
}

void Window::releasePointer() {
    if (!trapped_) return;
    trapped_ = false;
    if (alive_ && peer_) peer_->setPointerTrapped(false);
}

void Window::setPointer(PointerShape shape) {
    if (!alive_ || shape == pointer_) return;
    pointer_ = shape;
    if (peer_) peer_->setPointer(shape);
}

// The first code wins. Flag and code are set before wake(), so a loop that wakes up sees both.
void Window::endModal(int code) {
    if (modalEnded_) return;
    modalEnded_ = true;
    modalCode_ = code;
    app().backend().wake();
}

std::uintptr_t Window::nativeId() const { return alive_ && peer_ ? peer_->nativeId() : 0; }

// dying_ stops a second call from inside the destroy handler, while alive_ stays true so that the
// handler can still use the window and its controls.
void Window::destroy() {
    if (!alive_ || dying_) return;
    dying_ = true;
    // Child windows go first, as they would with their native parent.
    for (Window* w : app().windows())
        if (w->parent() == this) w->destroy();
    app().windowDestroyed(*this);  // timers
    Event e;
    e.type = EventType::destroy;
    app().dispatch(*this, e);
    // Each control leaves the list as it goes (a notebook with its page controls).
    while (!controls_.empty()) controls_.front()->destroy();
    // Must come before alive_ is cleared, or the peer would not be told to release the pointer.
    releasePointer();
    alive_ = false;
    if (peer_) peer_->destroy();
    // A window destroyed without an answer ends its modal run with -1; a code set earlier is kept.
    if (!modalEnded_) endModal(-1);
}

Pixmap::Pixmap(App& app, int id, int width, int height) : Drawable(app), id_(id), width_(width), height_(height) {}

Pixmap::~Pixmap() = default;

void Pixmap::attachPeer(std::unique_ptr<PixmapPeer> peer) { peer_ = std::move(peer); }

// Without a peer, drawing is dropped, not stored for later.
void Pixmap::render(const DrawOp& op) {
    if (peer_) peer_->render(op);
}

}  // namespace kit
