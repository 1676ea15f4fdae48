// WindowObj: the window's life, event dispatch with deferred deletion, updates and painting with
// optional off-screen buffers, the window side of selection and mouse dispatch, the window
// properties of the document file and the window rectangle texts.
#include "kolvane/framework/window/window_obj.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "kolv/error_codes.h"
#include "kolvane/framework/objtree/list_layout.h"
#include "kolvane/framework/objtree/tree_root.h"
#include "kolvane/framework/window/window_events.h"
#include "kolvane/framework/xml/xml_obj.h"
#include "kolvane/framework/xml/xml_registry.h"
#include "platform/kit/app.h"

namespace kolv {

namespace {

kit::Color kitDefaultBackground() {
    const kit::App* app = kit::App::current();
    return app ? app->defaultBackground() : kit::colors::white;
}

// Climbs the parent links, so those from object up to top must still be in place. A null object
// gives false, which lets forgetObject pass its pointers unchecked.
bool isBelowOrSame(const BaseObj* object, const BaseObj* top) {
    for (const BaseObj* o = object; o; o = o->parent()) {
        if (o == top) return true;
    }
    return false;
}

}  // namespace

WindowObj::WindowObj() : backgroundColor(kitDefaultBackground()) { tag = kTagWindow; }

// The order matters: closeWindow takes the flags off the selected objects and so needs the
// children alive; deleteChildren comes last. The pop-up target is dropped as well, or a later menu
// command would go to the deleted object.
WindowObj::~WindowObj() {
    if (gPopupCommandTarget == this) gPopupCommandTarget = nullptr;
    discardTextEdit();
    closeWindow();
    deleteChildren();
}

// ---------------------------------------------------------------------------------------------
// Window life

std::uint16_t WindowObj::createWindow(const kit::Rect& rect) {
    if (window_) return ERR_WINDOW_EXISTS;
    kit::App* app = kit::App::current();
    if (!app) return ERR_OUT_OF_MEMORY;
    kit::WindowDef def;
    def.kind = kit::WindowKind::document;
    def.rect = rect;
    def.title = firstName();
    def.flags = kit::winflag::closeBox | kit::winflag::resizable;
    // An object that is not shown gets its window hidden, until it is shown.
    if (!(flags & kObjVisible)) def.flags |= kit::winflag::invisible;
    // Passing this as the window's data lets dispatchEvent find the object. The create event can
    // arrive before the call returns, so window_ may already be set afterwards.
    kit::Window* created = app->createWindow(def, nullptr, &WindowObj::dispatchEvent, this);
    if (!created) return ERR_OUT_OF_MEMORY;
    // Without an application the create event was not dispatched here.
    if (!window_) onCreate(*created);
    updateMenus();
    // A rectangle that had to be pulled onto the screen wins over the saved one. If it already
    // fitted, a rectangle saved at the last close or read from a document replaces it.
    kit::Rect fitted = rect;
    fitRectToScreen(&fitted);
    if (fitted != rect) setWindowRect(fitted);
    else if (!savedWindowRect.isEmpty())
        setWindowRect(savedWindowRect);
    return 0;
}

void WindowObj::onCreate(kit::Window& window) {
    if (window_) return;
    window_ = &window;
    takeClientSize();
}

// The object's place and frame become the client area at origin 0, 0, since the contents are laid
// out in the window's own coordinates. The frame flag is needed too: askForClick answers 0 without
// it.
void WindowObj::takeClientSize() {
    if (!window_) return;
    const kit::Rect client = window_->clientRect();
    lrectSet(&destRect, 0, 0, client.width(), client.height());
    setFrame(&destRect);
    flags |= kObjHasFrame;
}

void WindowObj::closeWindow() {
    if (!window_) return;
    if (window_->isVisible()) savedWindowRect = getWindowRect();
    discardTextEdit();
    // Has to run while window_ is still set, because without a window clearSelection goes to the
    // base class and not to this list. The quiet argument spares redraws in a window about to go.
    clearSelection(0, 1);
    selection_.reset();
    anchor_ = nullptr;
    deleteBuffers();
    if (tracking_) window_->releasePointer();
    tracking_ = nullptr;
    kit::Window* window = window_;
    // Cleared before the kit window is destroyed: highlightChildren does its work only without a
    // window, and a call that arrives during the destruction finds the object already closed.
    window_ = nullptr;
    // Children shown inline in a parent look selected together with this object.
    highlightChildren((flags & (kObjSelected | kObjHighlighted)) != 0);
    // Cutting the link first keeps events sent during destroy from reaching this object, which
    // matters when closeWindow runs from the destructor.
    window->setAppData(nullptr);
    window->destroy();
}

// Handles a kit window that goes without closeWindow, which would have cut the link. The window
// can no longer be used, so its pointers are just forgotten, selected flags are cleared without a
// redraw, and savedWindowRect keeps its earlier value.
void WindowObj::onDestroy() {
    if (selection_) {
        for (std::int32_t i = 1; i <= selection_->count(); ++i)
            selection_->at(i)->flags &= ~static_cast<std::uint32_t>(kObjSelected);
        selection_->clear();
    }
    // The kit destroys the edit's controls with the window.
    textEdit_ = nullptr;
    browseButton_ = nullptr;
    textEditOwner_ = nullptr;
    deleteBuffers();
    tracking_ = nullptr;
    window_ = nullptr;
}

// The result 0 tells handleEvent to keep the object: only its window goes, and createWindow can
// open another.
std::int16_t WindowObj::onClose() {
    endTextEdit(false);
    closeWindow();
    return 0;
}

void WindowObj::detached() { closeWindow(); }

void WindowObj::show() {
    flags |= kObjVisible;
    if (!window_) return;
    // Hiding took the frame away; a window's frame is its client area, which is still there.
    if (!frame.empty) flags |= kObjHasFrame;
    if (!window_->isVisible()) window_->show();
}

// Only the frame's flag goes, not its rectangle, so show can bring it back without a new layout.
void WindowObj::hide() {
    flags &= ~static_cast<std::uint32_t>(kObjVisible | kObjHasFrame);
    if (window_) window_->hide();
}

void WindowObj::deiconify() {
    if (!window_) return;
    // With keepHidden set the visibility test turns round: a hidden window is left alone, a shown
    // one is hidden first, and the windows inside it are not raised.
    if (!keepHidden) {
        if (!isVisible()) show();
    } else {
        if (!isVisible()) return;
        hide();
    }
    if (window_->isIconic()) {
        window_->setIconic(false);
    } else {
        window_->setFocus();
        window_->raise();
    }
    if (keepHidden) return;
    // The windows of what it holds (an item's own window) stay in front of it; the focus stays here.
    ObjectList inside;
    // The base class is called directly because the override would put this window on the list
    // too.
    BaseObj::collectWindows(&inside);
    for (std::int32_t i = 1; i <= inside.count(); ++i)
        if (auto* owner = dynamic_cast<WindowObj*>(inside.at(i)); owner && owner->window_ && owner->window_ != window_)
            owner->window_->raise(false);
}

void WindowObj::iconify() {
    if (window_ && !window_->isIconic()) window_->setIconic(true);
}

bool WindowObj::isIconic() const { return window_ && window_->isIconic(); }

void WindowObj::getTitle(std::string& out) {
    out = isNamed() ? firstName() : "Window";
    out += " - ";
    const TreeRoot* root = treeRoot();
    out += root ? root->appName : std::string("application");
}

void WindowObj::setWindowRect(const kit::Rect& rect) {
    if (window_ && !rect.isEmpty()) window_->setRect(rect);
}

kit::Rect WindowObj::getWindowRect(std::int16_t) {
    if (window_) return window_->rect();
    return savedWindowRect;
}

// Moves only a rectangle that lies wholly off the screen, and keeps its size: on a screen of 1920
// by 1080, one of 400 by 300 at left 2000 goes to 20, 20, while one at left 1900, top 100 stays.
// The result is 0 only for a null or empty rectangle; 1 does not mean that it was moved.
std::int16_t WindowObj::fitRectToScreen(kit::Rect* rect) {
    if (!rect || rect->isEmpty()) return 0;
    const kit::App* app = kit::App::current();
    if (!app) return 1;
    const kit::Rect screen = app->screenRect();
    const kit::Rect atOrigin =
        kit::Rect::sized(kit::Left{0}, kit::Top{0}, kit::Width{screen.width()}, kit::Height{screen.height()});
    if (!rect->intersects(atOrigin))
        *rect = kit::Rect::sized(kit::Left{20}, kit::Top{20}, kit::Width{rect->width()}, kit::Height{rect->height()});
    return 1;
}

void WindowObj::collectWindows(ObjectList* list) {
    if (list && window_ && isVisible() && !isIconic()) list->append(this);
    BaseObj::collectWindows(list);
}

kit::Window* WindowObj::getWindow(std::int32_t level) {
    if (window_) return window_;
    return BaseObj::getWindow(level);
}

void WindowObj::addLayoutOrigin(LongRect* clip, std::int32_t* dx, std::int32_t* dy) {
    if (!window_) {
        BaseObj::addLayoutOrigin(clip, dx, dy);
        return;
    }
    // A window ends the walk: its client area is the clip, at the origin of its own coordinates.
    if (clip) *clip = lrectFromKit(window_->clientRect());
}

void WindowObj::clearChildFrames() {
    // A window's rows and items are placed by its own layout, not by the frame it has in a parent.
    if (window_) return;
    BaseObj::clearChildFrames();
}

void WindowObj::quitApplication() {
    TreeRoot* root = treeRoot();
    // Only asks for the quit. endOfWindowEvent carries it out when the outermost event is done, so
    // objects whose handlers are still running stay alive until then.
    if (root && root->queryCloseDocuments()) root->requestQuit();
}

void WindowObj::toggleExpanded() {
    // The window goes before the base class toggles, because addLayoutOrigin, clearChildFrames and
    // highlightChildren pass to the base class only when window_ is null.
    if (window_ && !(flags & kObjShowsChildren)) closeWindow();
    BaseObj::toggleExpanded();
}

kit::Color WindowObj::getBackgroundColor() { return backgroundColor; }
void WindowObj::setBackgroundColor(kit::Color color) { backgroundColor = color; }

void WindowObj::onFocus(bool isActive) {
    active = isActive ? 1 : 0;
    if (window_ && selection_ && selection_->count() > 0) invalidate(0, kDrawDynamic);
    if (isActive) updateMenus();
}

void WindowObj::onUserEvent(std::int32_t) {}
void WindowObj::onSize(std::int32_t, std::int32_t) { endTextEdit(false); }
void WindowObj::onCommand(std::int32_t, bool, bool) {}
void WindowObj::updateMenus() {}
void WindowObj::onTimer(std::int32_t) {}
BaseObj* WindowObj::getCommandTarget() { return this; }

void WindowObj::setTopChild(BaseObj* object) {
    if (!(flags & kObjListLayout)) return;
    if (topChild && topChild != object) topChild->setTopline(0);
    topChild = object;
    if (object) object->setTopline(0);
    relayoutAndRedraw();
}

void WindowObj::relayoutAndRedraw() {
    updateLayout(1, 0);
    invalidate(0, kDrawDynamic);
}

// ---------------------------------------------------------------------------------------------
// Event dispatch

long WindowObj::dispatchEvent(kit::Window& window, kit::Event& event) {
    // Without a tree root every event is dropped, the create event included; createWindow then
    // calls onCreate itself.
    if (!treeRoot()) return 0;
    // Counts this event until the function returns. An event set off by a handler runs at depth 2
    // and so deletes nothing that the outer handler still uses.
    WindowEventScope scope;
    auto* object = static_cast<WindowObj*>(window.appData());
    const long result = object ? object->handleEvent(window, event) : 0;
    // The end of the outermost event deletes what was scheduled and carries out a quit.
    if (gEventDepth == 1 && endOfWindowEvent()) return result;
    // A deleted object or a closed window clears the window's data.
    if (!object || !window.isAlive() || window.appData() != object) return result;
    // Only past the deferred deletion and the test above is the object known to be alive, so onKey
    // is called here and not in handleEvent.
    if (event.type == kit::EventType::character) object->onKey(event.key);
    // The menus follow what the user's action changed: the selection, the clipboard, an edit.
    switch (event.type) {
        case kit::EventType::command:
        case kit::EventType::character:
        case kit::EventType::mouseUp:
        case kit::EventType::control:
            // onKey may have closed the window or ended the object, so the test is made again.
            if (window.isAlive() && window.appData() == object) object->updateMenus();
            break;
        default: break;
    }
    return result;
}

long WindowObj::handleEvent(kit::Window& window, kit::Event& event) {
    const auto button = static_cast<std::int16_t>(event.button);
    switch (event.type) {
        case kit::EventType::create: onCreate(window); break;
        case kit::EventType::destroy: onDestroy(); break;
        case kit::EventType::focus: onFocus(event.active); break;
        case kit::EventType::size: onSize(event.width, event.height); break;
        case kit::EventType::update: onUpdate(event.rect); break;
        case kit::EventType::close:
            // A scheduled object still has its entry in the pending list, and deleting it here
            // would leave that entry pointing at freed memory. After delete this no member may be
            // used; dispatchEvent goes on with the pointer's value alone.
            if (onClose() && !isScheduledForDestroy(this)) {
                detach();
                delete this;
            }
            break;
        case kit::EventType::mouseDown: mouseDown(this, event.where, event.shift, event.control, button); break;
        case kit::EventType::mouseUp: onMouseUp(event.where, event.shift, event.control, button); break;
        case kit::EventType::mouseMove:
            if (tracking_) tracking_->mouseMoveSelf(this, event.where, event.shift, event.control, button);
            else
                mouseMove(this, event.where, event.shift, event.control, button);
            break;
        case kit::EventType::mouseDouble: mouseDouble(this, event.where, event.shift, event.control, button); break;
        case kit::EventType::character: onChar(event.key, event.shift, event.control); break;
        case kit::EventType::command:
            (gPopupCommandTarget ? gPopupCommandTarget : this)->onCommand(event.tag, event.shift, event.control);
            break;
        case kit::EventType::control: onControl(event.controlEvent.id, event.controlEvent); break;
        case kit::EventType::timer: onTimer(event.timerId); break;
        case kit::EventType::user: onUserEvent(event.tag); break;
        case kit::EventType::quit: break;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Updates and painting

void WindowObj::addUpdateRect(const kit::Rect& rect) { pendingUpdate_ = pendingUpdate_.united(rect); }
bool WindowObj::hasUpdateRect() const { return !pendingUpdate_.isEmpty(); }
kit::Rect WindowObj::getUpdateRect() const { return pendingUpdate_; }
void WindowObj::clearUpdateRect() { pendingUpdate_ = {}; }

void WindowObj::onUpdate(const kit::Rect& rect) {
    if (!window_) return;
    kit::Rect area = rect.isEmpty() ? window_->clientRect() : rect;
    // Inside an update section nothing is painted; the area joins pendingUpdate_, which
    // updateEnded hands back to the kit.
    if (flags & kObjInUpdate) {
        addUpdateRect(area);
        return;
    }
    // Areas left over are painted along: with 0,0 to 10,10 pending and 50,50 to 60,60 arriving,
    // one paint covers 0,0 to 60,60.
    if (hasUpdateRect()) {
        area = area.united(pendingUpdate_);
        clearUpdateRect();
    }
    paint(area);
}

void WindowObj::invalidateRect(const LongRect* rect, std::int16_t flag, std::int16_t mode) {
    if (!window_) {
        BaseObj::invalidateRect(rect, flag, mode);
        return;
    }
    const kit::Rect area = rect ? kitRectOf(*rect) : window_->clientRect();
    if (flags & kObjInUpdate) {
        addUpdateRect(area);
        return;
    }
    // The same bit makes eraseBackground clear the area, so it marks a change beyond the dynamic
    // parts: the buffers are rebuilt and a cached picture is drawn anew.
    if ((mode & 1) && (bufferFlags & kBufferBack)) createBuffers();
    // The kit paints the area with its next update event, together with everything else that
    // became invalid meanwhile.
    window_->invalidate(area);
}

void WindowObj::updateEnded() {
    if (!window_) {
        BaseObj::updateEnded();
        return;
    }
    // The kit's open updates come first, then a layout that was put off. Only then is the
    // collected area read, so whatever the layout adds to it is included.
    window_->update();
    if (flags & kObjLayoutPending) updateLayout(1, 0);
    if (!hasUpdateRect()) return;
    // The union of what the section collected is painted once, by the kit's next update event.
    const kit::Rect pending = pendingUpdate_;
    clearUpdateRect();
    window_->invalidate(pending);
}

void WindowObj::deleteBuffers() {
    backBuffer_.reset();
    cachedPicture_.reset();
}

void WindowObj::createBuffers() {
    deleteBuffers();
    kit::App* app = kit::App::current();
    if (!window_ || !app) return;
    const kit::Rect client = window_->clientRect();
    if (bufferFlags & kBufferBack) backBuffer_ = app->createPixmap(client.width(), client.height());
    if (bufferFlags & kBufferCached) {
        cachedPicture_ = app->createPixmap(client.width(), client.height());
        if (cachedPicture_) {
            // The cached picture holds the static parts, or everything with kBufferCachedWhole, so
            // that paint can copy them and need not draw them each time.
            draw(cachedPicture_.get(), nullptr, static_cast<std::int16_t>(active),
                 (bufferFlags & kBufferCachedWhole) ? kDrawEverything : kDrawStatic);
        } else {
            // When the cached picture cannot be made, the back buffer is given up too, and paint
            // draws straight to the window.
            deleteBuffers();
        }
    }
    invalidate(0, kDrawDynamic);
}

// Picks one of four ways by the buffers at hand. With a back buffer the picture is put together
// there, from the cached picture if there is one, and copied to the window in one step, so no
// half-drawn state shows. With just a cached picture, that is copied and the dynamic parts are
// drawn over it. With neither, everything is drawn, and only this way limits itself to rect; the
// others paint the whole client area.
void WindowObj::paint(const kit::Rect& rect) {
    if (!window_) return;
    const std::optional<kit::Rect> savedClip = window_->clip();
    const kit::Rect client = window_->clientRect();
    window_->setForeColor(kit::colors::black);
    window_->setBackColor(kit::colors::white);
    window_->setClip(client);
    const auto isActive = static_cast<std::int16_t>(active);
    if (backBuffer_) {
        if (cachedPicture_) {
            backBuffer_->drawPixmap(*cachedPicture_, client, client);
            if (!(bufferFlags & kBufferCachedWhole)) draw(backBuffer_.get(), &client, isActive, kDrawDynamic);
        } else {
            draw(backBuffer_.get(), &client, isActive, kDrawEverything);
        }
        window_->drawPixmap(*backBuffer_, client, client);
    } else if (cachedPicture_) {
        window_->drawPixmap(*cachedPicture_, client, client);
        draw(window_, &client, isActive, kDrawDynamic);
    } else {
        window_->setClip(rect.intersected(client));
        draw(window_, &rect, isActive, kDrawEverything);
    }
    window_->setClip(savedClip);
}

// Composes the picture as paint does but leaves it in the buffer, from where showBuffer can copy
// it to the window. The buffer still belongs to this object, and the pointer ends with
// deleteBuffers. Null means there is no back buffer.
kit::Pixmap* WindowObj::paintToBuffer() {
    if (!backBuffer_) return nullptr;
    const kit::Rect client = backBuffer_->clientRect();
    if (cachedPicture_) {
        backBuffer_->drawPixmap(*cachedPicture_, client, client);
        if (!(bufferFlags & kBufferCachedWhole))
            draw(backBuffer_.get(), &client, static_cast<std::int16_t>(active), kDrawDynamic);
    } else {
        draw(backBuffer_.get(), &client, static_cast<std::int16_t>(active), kDrawEverything);
    }
    return backBuffer_.get();
}

void WindowObj::showBuffer() {
    if (!window_ || !backBuffer_) return;
    const kit::Rect client = window_->clientRect();
    window_->drawPixmap(*backBuffer_, client, client);
}

void WindowObj::eraseBackground(kit::Drawable* drawable, std::int16_t mode) {
    // A pass without this bit leaves the drawable as it is, which drawing the dynamic parts over a
    // copied cached picture depends on.
    if (drawable && (mode & 1)) drawable->clear(getBackgroundColor());
}

void WindowObj::draw(kit::Drawable* drawable, const kit::Rect* clip, std::int16_t isActive, std::int16_t mode) {
    if (!drawable) return;
    const std::optional<kit::Rect> savedClip = drawable->clip();
    const kit::Rect current = drawable->effectiveClip();
    // The new clip is never wider than the one already in effect, so a limit set by the caller
    // holds for the children too.
    kit::Rect area = clip ? current.intersected(*clip) : drawable->clientRect().intersected(current);
    drawable->setClip(area);
    // Erased before the clip narrows to the client rectangle, so the strip outside it gets the
    // background as well.
    eraseBackground(drawable, mode);
    if (clipsChildrenToClient()) {
        LongRect client;
        getClientRect(&client);
        area = area.intersected(kitRectOf(client));
        drawable->setClip(area);
    }
    drawable->setPen(kit::Pen::standard());
    const ObjectList* list = getChildList();
    const std::int32_t n = list ? list->count() : 0;
    for (std::int32_t k = 1; k <= n; ++k) {
        // Lists count from 1: with three children and reverseDrawing the order is 3, 2, 1. What is
        // drawn last lies on top.
        BaseObj* child = list->at(reverseDrawing ? n + 1 - k : k);
        if (child && child->isVisible() && child->isEnabled()) child->draw(drawable, &area, isActive, mode);
    }
    drawable->setClip(savedClip);
}

void WindowObj::setHotObject(BaseObj* object) {
    if (hot_ == object) return;
    if (hot_) {
        hot_->flags &= ~static_cast<std::uint32_t>(kObjHot);
        hot_->invalidate(0, kDrawDynamic);
    }
    hot_ = object;
    if (hot_) {
        hot_->flags |= kObjHot;
        hot_->invalidate(0, kDrawDynamic);
    }
}

// ---------------------------------------------------------------------------------------------
// Selection: the window keeps the list for every object shown in it.

ObjectList* WindowObj::getSelectionList() {
    if (!window_) return BaseObj::getSelectionList();
    // Null until addToSelection first makes the list, and again after closeWindow, so callers test
    // it before they count.
    return selection_.get();
}

BaseObj* WindowObj::getSelectionAnchor() {
    if (!window_) return BaseObj::getSelectionAnchor();
    return anchor_;
}

void WindowObj::setSelectionAnchor(BaseObj* object) {
    if (!window_) {
        BaseObj::setSelectionAnchor(object);
        return;
    }
    anchor_ = object;
}

void WindowObj::addToSelection(BaseObj* object) {
    if (!window_) {
        BaseObj::addToSelection(object);
        return;
    }
    endTextEdit(false);
    // Null, or the window itself, empties the list but leaves the kObjSelected flags of its
    // objects alone; clearSelection takes those off too.
    if (!object || object == this) {
        if (selection_) selection_->clear();
    } else {
        if (!selection_) selection_ = std::make_unique<ObjectList>();
        if (selection_->find(object) == 0) selection_->append(object);
    }
    updateMenus();
}

void WindowObj::clearSelection(std::int16_t flag, std::int16_t quiet) {
    if (!window_) {
        BaseObj::clearSelection(flag, quiet);
        return;
    }
    if (!selection_ || selection_->count() == 0) return;
    // The list is emptied last, since this loop still reads it. A quiet call takes off the flags
    // and highlights but asks for no redraw.
    for (std::int32_t i = 1; i <= selection_->count(); ++i) {
        BaseObj* object = selection_->at(i);
        object->flags &= ~static_cast<std::uint32_t>(kObjSelected);
        object->highlightChildren(false);
        if (!quiet) object->invalidate(0, kDrawEverything);
    }
    if (!quiet) invalidate(0, kDrawEverything);
    selection_->clear();
}

void WindowObj::clearAllSelections() {
    // Unlike clearSelection this never passes to the base class, so an object without a window
    // leaves the selection around it alone.
    if (window_) clearSelection(0, 0);
}

void WindowObj::selectAll() {
    clearSelection(0, 1);
    const ObjectList* list = getChildList();
    for (std::int32_t i = 1; list && i <= list->count(); ++i) {
        BaseObj* child = list->at(i);
        child->flags |= kObjSelected;
        child->highlightChildren(true);
        addToSelection(child);
    }
}

std::int32_t WindowObj::countSelected(ObjTag filter) {
    const ObjectList* list = getSelectionList();
    std::int32_t n = 0;
    for (std::int32_t i = 1; list && i <= list->count(); ++i) {
        if (filter == kTagAny || list->at(i)->tag == filter) ++n;
    }
    return n;
}

void WindowObj::getSelectionBounds(LongRect* out) {
    if (!out) return;
    lrectSetEmpty(out);
    const ObjectList* list = getSelectionList();
    for (std::int32_t i = 1; list && i <= list->count(); ++i) lrectUniteInto(out, list->at(i)->destRect);
}

void WindowObj::highlightChildren(bool on) {
    // Children shown in a window of their own do not light up with their parent.
    if (!window_) BaseObj::highlightChildren(on);
}

// Drops the selection entries, the anchor and the other pointers this window keeps to leaving or
// to anything below it. It has to run while the objects below still have their parent links, since
// isBelowOrSame climbs those.
void WindowObj::forgetObject(BaseObj* leaving) {
    if (!leaving) return;
    if (selection_) {
        // Runs from the back because removeAt moves later entries up: with entries 2 and 3 of
        // three leaving, a forward loop would remove 2 and then miss the old 3.
        for (std::int32_t i = selection_->count(); i >= 1; --i) {
            BaseObj* object = selection_->at(i);
            if (!isBelowOrSame(object, leaving)) continue;
            selection_->removeAt(i);
            object->flags &= ~static_cast<std::uint32_t>(kObjSelected);
            object->highlightChildren(false);
        }
    }
    if (isBelowOrSame(anchor_, leaving)) anchor_ = nullptr;
    if (isBelowOrSame(hot_, leaving)) hot_ = nullptr;
    if (gPopupCommandTarget && isBelowOrSame(gPopupCommandTarget, leaving)) gPopupCommandTarget = nullptr;
    if (isBelowOrSame(tracking_, leaving)) {
        // tracking_ is not null here, since isBelowOrSame gives false for null.
        tracking_->expanderPressed = tracking_->expanderInside = 0;
        tracking_ = nullptr;
        if (window_) window_->releasePointer();
    }
    if (isBelowOrSame(textEditOwner_, leaving)) discardTextEdit();
}

// ---------------------------------------------------------------------------------------------
// Mouse

std::uint16_t WindowObj::askForClick(MouseFn fn, kit::Point point, bool shift, bool control, std::int16_t button) {
    // Runs fn on one object after another until one gives a nonzero result, which means that the
    // click is taken. Handing fn in lets mouseDown and mouseDouble share the same order of asking.
    if (!(flags & kObjHasFrame)) return 0;
    // In a free layout the selected objects lie on top and are asked first.
    if (!(flags & kObjListLayout)) {
        for (std::int32_t i = 1; selection_ && i <= selection_->count(); ++i) {
            BaseObj* object = selection_->at(i);
            if (!object->isVisible() || !object->isEnabled()) continue;
            if (const std::uint16_t r = (object->*fn)(this, point, shift, control, button)) return r;
        }
    }
    // The list and its count are read anew on each turn, so a handler may add or remove children.
    // In a free layout a selected child that gave 0 is asked a second time here.
    for (std::int32_t i = 1; getChildList() && i <= getChildList()->count(); ++i) {
        if (const std::uint16_t r = (getChildList()->at(i)->*fn)(this, point, shift, control, button)) return r;
    }
    return 0;
}

std::uint16_t WindowObj::mouseDown(BaseObj* window, kit::Point point, bool shift, bool control, std::int16_t button) {
    // Only the window that got the click asks its contents. An object shown inline in another
    // window finds that one in window and leaves the click to the base class.
    if (window == this) {
        if (const std::uint16_t r = askForClick(&BaseObj::mouseDown, point, shift, control, button)) return r;
    }
    return BaseObj::mouseDown(window, point, shift, control, button);
}

std::uint16_t WindowObj::mouseDouble(BaseObj* window, kit::Point point, bool shift, bool control, std::int16_t button) {
    if (window == this) {
        if (const std::uint16_t r = askForClick(&BaseObj::mouseDouble, point, shift, control, button)) return r;
    }
    return BaseObj::mouseDouble(window, point, shift, control, button);
}

void WindowObj::onMouseUp(kit::Point point, bool shift, bool control, std::int16_t button) {
    std::uint16_t result = 0;
    if (tracking_) {
        result = tracking_->mouseUpSelf(this, point, shift, control, button);
    } else {
        for (std::int32_t i = 1; getChildList() && i <= getChildList()->count(); ++i) {
            BaseObj* child = getChildList()->at(i);
            if ((flags & kObjListLayout) && !child->isEnabled()) continue;
            if ((result = child->mouseUp(this, point, shift, control, button))) break;
        }
    }
    // The value 2 asks for a new layout, and 0 means that nobody took the release, which clears
    // the selection. A result of 1 does neither; 3 lays out and keeps the selection.
    if (result & 2) relayoutAndRedraw();
    if (result == 0) clearSelection(0, 0);
}

std::uint16_t WindowObj::onChar(std::int32_t character, bool shift, bool control) {
    for (std::int32_t i = 1; getChildList() && i <= getChildList()->count(); ++i) {
        // The first child with a nonzero result takes the key. handleEvent ignores the result, so
        // it does not keep dispatchEvent from calling onKey.
        if (const std::uint16_t r = getChildList()->at(i)->onChar(character, shift, control)) return r;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// XML properties of a window

std::uint16_t WindowObj::writeXml(XmlObj* parentElement, XmlObj** element) {
    // An element nobody holds and nobody asked for would be thrown away at once.
    if (!element && !parentElement) return BaseObj::writeXml(nullptr, nullptr);
    XmlObj* local = nullptr;
    XmlObj** target = element ? element : &local;
    if (const std::uint16_t rc = BaseObj::writeXml(parentElement, target)) return rc;
    XmlObj* el = *target;

    std::uint16_t rc = 0;
    char text[64];
    if (xmlMask & kXmlWriteBackground) {
        // Hexadecimal without leading zeros: 0x00FF00 is written as "0xff00".
        std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(kit::rgbOf(backgroundColor)));
        if ((rc = el->setAttribute("backgroundColor", text))) return rc;
    } else {
        el->removeAttribute("backgroundColor");
    }
    if (scale != 100 && (xmlMask & kXmlWriteScale)) {
        if ((rc = el->setAttributeLong("scale", scale))) return rc;
    } else {
        el->removeAttribute("scale");
    }
    if (window_ && (xmlMask & kXmlWriteTopline) && (flags & kObjListLayout)) {
        std::snprintf(text, sizeof text, "%li", static_cast<long>(topline));
        if ((rc = el->setAttribute("topline", text))) return rc;
    } else {
        el->removeAttribute("topline");
    }
    // Written for an open window only; the savedWindowRect of a closed one does not go into the
    // element.
    if (window_ && (xmlMask & kXmlWriteWinRect)) {
        const kit::Rect r = getWindowRect();
        XmlObj* rectElement = el->getOrAddElement("winRect");
        if (!rectElement) return ERR_OUT_OF_MEMORY;
        if ((rc = rectElement->setAttributeLong("top", r.top)) ||
            (rc = rectElement->setAttributeLong("left", r.left)) ||
            (rc = rectElement->setAttributeLong("bottom", r.bottom)) ||
            (rc = rectElement->setAttributeLong("right", r.right)))
            return rc;
    } else {
        el->removeElement("winRect");
    }
    return 0;
}

std::uint16_t WindowObj::readXmlProperty(PropCode code, XmlObj* node, XmlReadCounters* counters) {
    if (!node) return ERR_INVALID_PARAMETER;
    std::uint16_t rc = 0;
    switch (code) {
        case prop::kScale: {
            std::int16_t value = 0;
            if ((rc = node->getShort(&value))) return rc;
            scale = value;
            return 0;
        }
        case prop::kBackgroundColor: {
            std::int64_t value = 0;
            if ((rc = node->getLong(&value))) return rc;
            // Keeps the low 24 bits: 0x12ABCDEF becomes 0xABCDEF.
            backgroundColor = static_cast<kit::Color>(value) & 0x00FFFFFFu;
            return 0;
        }
        case prop::kWinRect: {
            // The edges are child nodes that are collected in xmlScratchRect, and emptying it
            // first keeps out those of an earlier read. The window is not moved here; readXml does
            // that once everything is read.
            lrectSetEmpty(&xmlScratchRect);
            if ((rc = readXmlChildren(node->firstChild(), counters))) return rc;
            savedWindowRect = kit::Rect::make(kit::Top{xmlScratchRect.top}, kit::Left{xmlScratchRect.left},
                                              kit::Bottom{xmlScratchRect.bottom}, kit::Right{xmlScratchRect.right});
            return 0;
        }
        case prop::kTopline: {
            std::int64_t value = 0;
            if ((rc = node->getLong(&value))) return rc;
            // Negative values become 0 and 5000000000 becomes 2147483647, so the cast cannot
            // overflow.
            topline = static_cast<std::int32_t>(std::clamp<std::int64_t>(value, 0, INT32_MAX));
            // The top row is found again from the topline at the next layout.
            topChild = nullptr;
            return 0;
        }
        default: return BaseObj::readXmlProperty(code, node, counters);
    }
}

std::uint16_t WindowObj::readXml(XmlObj* element, XmlReadCounters* counters) {
    // An update section opened by a caller is left for that caller to end.
    const bool ownSection = !(flags & kObjInUpdate);
    if (ownSection) beginUpdate();
    // Emptied so that a rectangle found afterwards can only come from this element; without one an
    // open window stays where it is.
    savedWindowRect = {};
    const std::uint16_t rc = BaseObj::readXml(element, counters);
    if (rc == 0 && !savedWindowRect.isEmpty()) {
        kit::Rect r = savedWindowRect;
        if (window_) {
            fitRectToScreen(&r);
            setWindowRect(r);
            updateLayout(1, 0);
        } else if (isVisible()) {
            createWindow(r);
        }
        if (window_) {
            const kit::Rect client = window_->clientRect();
            lrectSet(&destRect, 0, 0, client.width(), client.height());
            setFrame(&destRect);
            flags |= kObjHasFrame;
        }
    }
    if (ownSection) endUpdate();
    if (isVisible()) show();
    return rc;
}

// ---------------------------------------------------------------------------------------------
// Window rectangle texts

namespace {

// Reads count numbers (separated by commas or blanks) of the 16-bit range; false when the text
// does not hold them all.
bool readShorts(const char* text, std::int16_t* out, int count) {
    if (!text) return false;
    const char* p = text;
    // A comma may stand before each number but the first, and several count as one: "10,,20" gives
    // 10 and 20. out can be partly filled when the result is false.
    for (int i = 0; i < count; ++i) {
        while (*p == ' ' || *p == '\t' || (i > 0 && *p == ',')) ++p;
        char* end = nullptr;
        const long value = std::strtol(p, &end, 10);
        // end equals p when no digits were found. For a number too large for long strtol gives the
        // nearest limit, which is outside 16 bits and so refused too.
        if (end == p || value < INT16_MIN || value > INT16_MAX) return false;
        out[i] = static_cast<std::int16_t>(value);
        p = end;
    }
    while (*p == ' ' || *p == '\t') ++p;
    // Only blanks may follow the last number, so a text of five numbers is refused when four are
    // asked for.
    return *p == '\0';
}

// Prints value as a 16-bit number, the range readShorts accepts; the longest text, "-32768", fits
// the buffer.
std::string shortText(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%hd", static_cast<short>(value));
    return text;
}

enum RectText { kTextTop, kTextLeft, kTextWidth, kTextHeight };

}  // namespace

// The order is the one setWinRectText reads back: top 50, left 100, bottom 350 and right 500 give
// "50, 100, 350, 500".
void WindowObj::getWinRectText(std::string& out) {
    const kit::Rect r = getWindowRect();
    char text[64];
    std::snprintf(text, sizeof text, "%hd, %hd, %hd, %hd", r.top, r.left, r.bottom, r.right);
    out = text;
}

std::uint16_t WindowObj::setWinRectText(const char* text) {
    std::int16_t v[4];
    if (!readShorts(text, v, 4)) return ERR_INVALID_PARAMETER;
    // Opposite edges may come in either order: "300, 10, 50, 200" becomes top 50 and bottom 300.
    if (v[0] > v[2]) std::swap(v[0], v[2]);
    if (v[1] > v[3]) std::swap(v[1], v[3]);
    setWindowRect(kit::Rect::make(kit::Top{v[0]}, kit::Left{v[1]}, kit::Bottom{v[2]}, kit::Right{v[3]}));
    return 0;
}

void WindowObj::getWinTopText(std::string& out) { out = shortText(getWindowRect().top); }
void WindowObj::getWinLeftText(std::string& out) { out = shortText(getWindowRect().left); }
void WindowObj::getWinWidthText(std::string& out) { out = shortText(getWindowRect().width()); }
void WindowObj::getWinHeightText(std::string& out) { out = shortText(getWindowRect().height()); }
std::uint16_t WindowObj::setWinTopText(const char* text) { return applyRectTexts(text, kTextTop); }
std::uint16_t WindowObj::setWinLeftText(const char* text) { return applyRectTexts(text, kTextLeft); }
std::uint16_t WindowObj::setWinWidthText(const char* text) { return applyRectTexts(text, kTextWidth); }
std::uint16_t WindowObj::setWinHeightText(const char* text) { return applyRectTexts(text, kTextHeight); }

// Puts one value into the current rectangle and keeps the other three. A new top or left moves the
// window without resizing it: with top 50 and height 300, the text "80" for the top gives bottom
// 380, not a height of 270. A new width or height keeps the top left corner.
std::uint16_t WindowObj::applyRectTexts(const char* text, int which) {
    std::int16_t value = 0;
    if (!readShorts(text, &value, 1)) return ERR_INVALID_PARAMETER;
    const kit::Rect r = getWindowRect();
    int top = r.top, left = r.left, width = r.width(), height = r.height();
    if (which == kTextTop) top = value;
    else if (which == kTextLeft)
        left = value;
    else if (which == kTextWidth)
        width = value;
    else
        height = value;
    setWindowRect(kit::Rect::sized(kit::Left{left}, kit::Top{top}, kit::Width{width}, kit::Height{height}));
    return 0;
}

}  // namespace kolv
