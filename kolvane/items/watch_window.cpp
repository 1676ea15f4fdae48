// WatchObj as a window owner: the item window made from definition 110 and its overrides, the
// reconciliation of the own-window request at the end of an update section, the layout modes a
// document's view switch applies to its item tree, the load-error report and the reveal helpers.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kolvane/framework/document/kolv_document.h"
#include "kolvane/framework/objtree/list_layout.h"
#include "kolvane/items/displays/std_display.h"
#include "kolvane/items/view/item_resources.h"
#include "kolvane/items/watch_obj.h"

#include "kolvane/bus/data_type_list.h"
#include "kolvane/items/displays/items_state.h"
#include "kolvane/items/watch_view_support.h"
#include "platform/kit/app.h"

namespace kolv {

namespace {

// Runs fn with the item's destination rectangle taken as its window's client area, as the window
// object's list layout expects; the item keeps its place in its parent.
template <class Fn>
void asWindowArea(WatchObj& item, Fn fn) {
    const LongRect saved = item.destRect;
    const kit::Rect client = item.kitWindow()->clientRect();
    lrectSet(&item.destRect, 0, 0, client.width(), client.height());
    fn();
    item.destRect = saved;
}

template <class Fn>
void forEachChildItem(const BaseObj& parent, Fn fn) {
    const ObjectList* list = parent.getChildList();
    for (std::int32_t i = 1; list && i <= list->count(); ++i) {
        if (auto* child = dynamic_cast<WatchObj*>(list->at(i))) fn(*child);
    }
}

// Where the item windows of every open document stand (their top-left corners).
void collectItemWindowCorners(const BaseObj& parent, std::vector<kit::Point>& corners) {
    forEachChildItem(parent, [&corners](WatchObj& child) {
        if (const kit::Window* w = child.kitWindow(); w != nullptr && w->isVisible())
            corners.push_back(kit::Point{w->rect().top, w->rect().left});
        collectItemWindowCorners(child, corners);
    });
}

// The place of an item window that has none of its own: the default, moved down and right in
// steps as new document windows are, past every shown item window that already starts there, so
// that the windows a file reopens do not hide each other; back to the default where the screen
// ends.
kit::Rect steppedItemWindowPlace(const WatchObj& item, const kit::Rect& rect) {
    constexpr int kStep = 30;
    constexpr int kMaxSteps = 16;
    std::vector<kit::Point> taken;
    // The item's own document too: while it reads its file it may not have joined the others.
    const BaseObj* top = &item;
    const BaseObj* root = treeRoot();
    while (top->parent() != nullptr && top->parent() != root) top = top->parent();
    collectItemWindowCorners(*top, taken);
    if (const ObjectList* children = root != nullptr ? root->getChildList() : nullptr)
        for (std::int32_t i = 1; i <= children->count(); ++i)
            if (children->at(i) != top) collectItemWindowCorners(*children->at(i), taken);
    const kit::App* app = kit::App::current();
    const kit::Rect screen = app != nullptr ? app->screenRect() : kit::Rect{};
    kit::Rect place = rect;
    for (int step = 0; step < kMaxSteps; ++step) {
        const kit::Point corner{place.top, place.left};
        if (std::none_of(taken.begin(), taken.end(), [&](const kit::Point& p) { return p == corner; })) return place;
        place = place.translated(kStep, kStep);
        if (!screen.isEmpty() && (place.bottom > screen.bottom || place.right > screen.right)) return rect;
    }
    return place;
}

}  // namespace

// =============================================================================================
// Own window

std::uint16_t WatchObj::createWindow(const kit::Rect& rect) {
    if (kitWindow() != nullptr) return ERR_WINDOW_EXISTS;
    if ((flags & kWatchOwnWindow) == 0) return 0;
    kit::App* app = kit::App::current();
    if (app == nullptr) return ERR_OUT_OF_MEMORY;
    kit::WindowDef def = itemview::itemWindowDef();
    kit::Rect place = rect;
    if (!place.isEmpty() && fitRectToScreen(&place)) {
        def.rect = place;
    } else if (!savedWindowRect.isEmpty()) {
        def.rect = savedWindowRect;
    } else {
        def.rect = steppedItemWindowPlace(*this, def.rect);
    }
    kit::Window* created = app->createWindow(def, nullptr, &WindowObj::dispatchEvent, this);
    if (created == nullptr) return ERR_OUT_OF_MEMORY;
    // The children show in the window, not in place as well.
    flags &= ~std::uint32_t{kObjShowsChildren};
    if (kitWindow() == nullptr) onCreate(*created);
    kit::MenuTree bar = created->menuBar();
    insertUserMenus(bar);
    created->setMenuBar(bar);
    std::string title;
    getTitle(title);
    created->setTitle(title);
    forEachChildItem(*this, [](WatchObj& child) { child.flags &= ~std::uint32_t{kObjSelected}; });
    recreateDisplayStates();
    updateLayout(1, 0);
    show();
    updateMenus();
    if (TreeRoot* root = treeRoot()) root->updateWindowMenus();
    return 0;
}

void WatchObj::onCreate(kit::Window& window) {
    // The row keeps its place in the parent while the window shows the children.
    const LongRect savedDest = destRect;
    const LongRect savedFrame = frame;
    const std::uint32_t savedFlags = flags & (kObjHasFrame | kObjOwnRowsVisible);
    WindowObj::onCreate(window);
    destRect = savedDest;
    frame = savedFrame;
    flags = (flags & ~std::uint32_t{kObjHasFrame | kObjOwnRowsVisible}) | savedFlags;
    topline = 0;
    topChild = nullptr;
    createBuffers();
    forEachChildItem(*this, [](WatchObj& child) { child.closeSubWindows(); });
    window.clear(kit::colors::white);
    updateMenus();
}

void WatchObj::closeWindow() {
    if (kitWindow() == nullptr) return;
    releaseChildDisplays();
    flags &= ~std::uint32_t{kWatchOwnWindow};
    setDocumentModified(1);
    WindowObj::closeWindow();
    invalidate(0, kDrawEverything);
    if (TreeRoot* root = treeRoot()) root->updateWindowMenus();
}

void WatchObj::dropOwnWindow() {
    endItemTracking(this);
    forEachChildItem(*this, [](WatchObj& child) { child.dropOwnWindow(); });
    if (kitWindow() != nullptr) WindowObj::closeWindow();
}

void WatchObj::detached() {
    // The request stays: the window comes back when the item is shown again.
    dropOwnWindow();
}

std::int16_t WatchObj::onClose() {
    endTextEdit(false);
    closeWindow();
    recreateDisplayStates();
    clearFrame();
    if (parent() != nullptr) parent()->updateLayout(1, 0);
    return 0;
}

void WatchObj::onSize(std::int32_t width, std::int32_t height) {
    static bool resizing = false;
    endTextEdit(false);
    if (kitWindow() == nullptr) return;
    if ((width < itemview::kItemWindowMinWidth || height < itemview::kItemWindowMinHeight) && !resizing) {
        // One correction only: a backend that keeps the window small must not make us loop.
        resizing = true;
        kit::Rect r = kitWindow()->rect();
        r.right = static_cast<std::int16_t>(r.left + std::max<std::int32_t>(width, itemview::kItemWindowMinWidth));
        r.bottom = static_cast<std::int16_t>(r.top + std::max<std::int32_t>(height, itemview::kItemWindowMinHeight));
        setWindowRect(r);
        resizing = false;
    }
    updateLayout(1, 0);
    invalidateRect(nullptr, 1, kDrawEverything);
    setDocumentModified(1);
}

kit::Window* WatchObj::getWindow(std::int32_t level) {
    if (level > 0 && kitWindow() != nullptr) return kitWindow();
    return parent() != nullptr ? parent()->getWindow(level + 1) : nullptr;
}

void WatchObj::invalidateRect(const LongRect* rect, std::int16_t flag, std::int16_t mode) {
    if (kitWindow() == nullptr || flag <= 0) {
        if (parent() != nullptr) parent()->invalidateRect(rect, static_cast<std::int16_t>(flag + 1), mode);
        return;
    }
    WindowObj::invalidateRect(rect, flag, mode);
}

void WatchObj::invalidateFirstRow(std::int16_t mode) {
    if (frame.empty) return;
    LongRect r = frame;
    r.bottom = std::min(r.bottom, r.top + lineHeight);
    invalidateRect(&r, 0, mode);
}

void WatchObj::iconify() {
    if (kitWindow() == nullptr) {
        if (BaseObj* document = findAncestor(kTagDocument)) document->iconify();
        return;
    }
    if (!kitWindow()->isIconic()) kitWindow()->setIconic(true);
}

void WatchObj::updateLayout(std::int16_t relayout, std::int16_t mode) {
    if (kitWindow() == nullptr) {
        BaseObj::updateLayout(relayout, mode);
        return;
    }
    if (inGraphicView()) {
        LongRect client;
        getClientRect(&client);
        forEachChildItem(*this, [&client](WatchObj& child) {
            if (child.isVisible()) child.layout(&client, 0, 0);
        });
        flags &= ~std::uint32_t{kObjLayoutPending};
    } else {
        flags |= kObjListLayout;
        asWindowArea(*this, [&] { BaseObj::updateLayout(relayout, mode); });
    }
    if (relayout != 0) invalidateRect(nullptr, 1, kDrawEverything);
}

void WatchObj::eraseBackground(kit::Drawable* drawable, std::int16_t mode) {
    if (drawable == nullptr || (mode & 1) == 0) return;
    const KOLVDocument* document = viewDocument();
    if (inGraphicView() && document != nullptr) {
        drawable->clear(document->freeBackColor);
    } else {
        drawable->clear(getBackgroundColor());
    }
}

kit::Color WatchObj::getBackgroundColor() { return kit::colors::white; }

void WatchObj::toggleExpanded() {
    const bool collapsed = (flags & kObjShowsChildren) == 0;
    if (kitWindow() != nullptr && collapsed) closeWindow();
    BaseObj::toggleExpanded();
    if ((flags & kObjShowsChildren) != 0 && !(inGraphicView() && inEditMode())) readAfterExpanding();
    if (BaseObj* document = findAncestor(kTagDocument)) document->updateLayout(1, 0);
    if (kitWindow() != nullptr) recreateDisplayStates();
}

void WatchObj::forgetObject(BaseObj* leaving) {
    for (BaseObj* o = focusItem; o != nullptr; o = o->parent()) {
        if (o == leaving) {
            focusItem = nullptr;
            break;
        }
    }
    if (itemsState().popupItem != nullptr) {
        for (BaseObj* o = itemsState().popupItem; o != nullptr; o = o->parent()) {
            if (o == leaving) {
                itemsState().popupItem = nullptr;
                break;
            }
        }
    }
    WindowObj::forgetObject(leaving);
}

void WatchObj::closeSubWindows() {
    forEachChildItem(*this, [](WatchObj& child) {
        child.closeSubWindows();
        if (child.kitWindow() != nullptr) child.closeWindow();
    });
}

void WatchObj::releaseChildDisplays() {
    forEachChildItem(*this, [](WatchObj& child) { child.releaseOwnDisplay(); });
}

void WatchObj::recreateDisplayStates() {
    if (getWindow(0) != nullptr) createDisplayState();
    forEachChildItem(*this, [](WatchObj& child) { child.recreateDisplayStates(); });
}

void WatchObj::refreshDisplayStates() {
    if (getWindow(0) != nullptr) createDisplayState();
    forEachChildItem(*this, [](WatchObj& child) { child.completeDisplayStates(); });
}

void WatchObj::completeDisplayStates() {
    if (const kit::Window* window = getWindow(0); window != nullptr && !displayStateCurrent(*window))
        createDisplayState();
    forEachChildItem(*this, [](WatchObj& child) { child.completeDisplayStates(); });
}

bool WatchObj::displayStateCurrent(const kit::Window& window) const {
    return record.display.displayState != nullptr && std::memcmp(record.display.displayStateTag, "None", 4) != 0 &&
           displayWindowId_ == window.id() && displayKindMade_ == displayKind;
}

// =============================================================================================
// End of an update section

void WatchObj::updateEnded() {
    reconcileOwnWindow();
    finishPendingWork();
    WindowObj::updateEnded();
}

void WatchObj::reconcileOwnWindow() {
    const bool requested = (flags & kWatchOwnWindow) != 0;
    // A window made while the item was read: the expansion read after it is the place's, and the
    // children show in the window only.
    if (requested && kitWindow() != nullptr) flags &= ~std::uint32_t{kObjShowsChildren};
    if (requested && kitWindow() == nullptr && hasChildren()) {
        flags &= ~std::uint32_t{kObjShowsChildren};
        clearSelection(0, 1);
        if (createWindow(kit::Rect{}) == 0) pendingWork |= kPendingDisplay;
    } else if (!requested && kitWindow() != nullptr) {
        const bool wasExpanded = (flags & kObjShowsChildren) != 0;
        WindowObj::closeWindow();
        releaseChildDisplays();
        if (wasExpanded) {
            flags |= kObjShowsChildren;
            recreateDisplayStates();
        }
    }
}

void WatchObj::finishPendingWork() {
    // A bind put off while the libraries were not usable waits for a later update section.
    if ((pendingWork & kPendingBind) != 0 && libraryUsable() && !isBound()) {
        pendingWork &= ~std::uint16_t{kPendingBind};
        // The kind read with the item stays: taken as a list position, as a fresh type's kind is,
        // it would turn into another kind.
        if (bindType(typeIndex) == ERR_NONE && gDataTypeLists != nullptr) updateNameFlag(typeIndex);
    }
    // A kind its type does not offer (none named gives Dump) becomes the type's own, so that a
    // download is a button, never a number.
    if (isBound() && takeAllowedDisplayKind()) pendingWork |= kPendingDisplay;
    if ((pendingWork & kPendingDisplay) != 0) {
        clearFrame();
        forEachChildItem(*this, [](WatchObj& child) { child.clearFrame(); });
        // Children whose update ended before this one's made their own displays already.
        if (getWindow(0) != nullptr) refreshDisplayStates();
        if (kitWindow() != nullptr) updateLayout(1, 0);
    } else if ((pendingWork & kPendingAttach) != 0 && getWindow(0) != nullptr) {
        // The display the item would have made when attached, before its element was read. Its
        // kind sets the line count, as it does for every display made: the count read from the
        // element does not outlast it, wherever the element put it.
        createDisplayState();
    }
    pendingWork &= std::uint16_t{kPendingBind};
    if ((flags & kObjVisible) != 0 && parent() != nullptr && getWindow(0) != nullptr) {
        // The window object that shows the item arranges its rows again.
        for (BaseObj* o = parent(); o != nullptr; o = o->parent()) {
            if (auto* owner = dynamic_cast<WindowObj*>(o); owner != nullptr && owner->kitWindow() != nullptr) {
                if ((owner->flags & kObjInUpdate) != 0) {
                    owner->flags |= kObjLayoutPending;
                } else {
                    owner->updateLayout(0, 0);
                }
                break;
            }
        }
    }
}

// =============================================================================================
// Reveal helpers

void WatchObj::revealInParent() {
    auto* owner = dynamic_cast<WatchObj*>(parent());
    if (owner == nullptr) return;
    if (record.display.inListLayout != 0) {
        if ((owner->flags & kObjShowsChildren) == 0) owner->toggleExpanded();
        owner->revealInParent();
        return;
    }
    if ((owner->flags & kObjShowsChildren) == 0 && owner->kitWindow() == nullptr) {
        owner->flags |= kWatchOwnWindow;
        owner->createWindow(kit::Rect{});
    }
}

bool WatchObj::canScrollIntoView() {
    const BaseObj* owner = parent();
    if (owner == nullptr || !owner->isVisible()) return false;
    if (inGraphicView() ? hideInGraphicMode != 0 : hideInListMode != 0) return false;
    if (const auto* item = dynamic_cast<const WatchObj*>(owner)) {
        if (item->kitWindow() == nullptr && (item->flags & kObjShowsChildren) == 0) return false;
    }
    return true;
}

namespace {

std::int32_t offsetToShow(std::int32_t low, std::int32_t high, std::int32_t visibleLow, std::int32_t visibleHigh) {
    if (low >= visibleLow && high <= visibleHigh) return 0;
    if (low < visibleLow || high - low > visibleHigh - visibleLow) return low - visibleLow;
    return high - visibleHigh;
}

}  // namespace

std::int32_t WatchObj::verticalScrollToShow(const LongRect& rect) {
    LongRect visible;
    if (BaseObj* owner = parent()) owner->getClientRect(&visible);
    if (visible.empty || rect.empty) return 0;
    return offsetToShow(rect.top, rect.bottom, visible.top, visible.bottom);
}

std::int32_t WatchObj::horizontalScrollToShow(const LongRect& rect) {
    LongRect visible;
    if (BaseObj* owner = parent()) owner->getClientRect(&visible);
    if (visible.empty || rect.empty) return 0;
    return offsetToShow(rect.left, rect.right, visible.left, visible.right);
}

// =============================================================================================
// Layout modes and the load-error report

void WatchObj::layoutChildren(std::int16_t mode, bool flag) {
    lrectSetEmpty(&frame);
    DisplayPart& part = record.display;
    const auto expanded = static_cast<std::uint16_t>((flags & kObjShowsChildren) != 0 ? 1 : 0);
    if (mode == 1) {
        part.nameShown = 1;
        part.activeBoxShown = 1;
        part.inListLayout = 1;
        if (flag && part.nLines > 1 && showName == 0) ++lineCount;
        flags |= kObjListLayout;
        if (flag && !freeRect.empty) showFreeChilds = expanded;
        // An item that shows its children in a window of its own stays collapsed in place.
        if (showListChilds != 65535 && showListChilds != expanded && kitWindow() == nullptr) BaseObj::toggleExpanded();
    } else if (mode == 2) {
        part.inListLayout = 0;
        part.nameShown = showName;
        part.activeBoxShown = showActiveBox;
        if (flag && part.nLines > 1 && showName == 0 && lineCount > 1) --lineCount;
        flags &= ~std::uint32_t{kObjListLayout};
        if (!freeRect.empty) {
            destRect = freeRect;
            showListChilds = expanded;
            if (showFreeChilds != 65535 && showFreeChilds != expanded && kitWindow() == nullptr) {
                BaseObj::toggleExpanded();
                if ((flags & kObjShowsChildren) != 0)
                    forEachChildItem(*this, [](WatchObj& child) { child.clearFrame(); });
            }
        } else {
            auto* owner = dynamic_cast<WatchObj*>(parent());
            if (owner != nullptr && destRect.empty) {
                owner->placeNewChild(this);
            } else if (parent() != nullptr && destRect.empty) {
                // A document cascades its items down by their place in its list.
                const std::int32_t top = kChildStart + kChildStep * std::max(0, index() - 1);
                lrectSet(&destRect, kChildStart, top, kChildStart + kDefaultChildWidth, top + kDefaultChildHeight);
            }
            freeRect = destRect;
            showFreeChilds = expanded;
        }
    }
    forEachChildItem(*this, [mode, flag](WatchObj& child) { child.layoutChildren(mode, flag); });
    if (kitWindow() != nullptr) {
        endTextEdit(false);
        clearSelection(0, 1);
        updateLayout(1, 0);
    }
}

void WatchObj::applyViewMode(std::int16_t first, std::int16_t second) {
    if (kitWindow() != nullptr) clearSelection(0, 1);
    const auto* owner = dynamic_cast<const WatchObj*>(parent());
    if (hideInGraphicMode != 0 || (owner != nullptr && owner->hideInGraphicMode != 0)) setFrame(&frame);
    forEachChildItem(*this, [first, second](WatchObj& child) { child.applyViewMode(first, second); });
}

void WatchObj::reportLoadErrors() {
    if (itemsState().reportItemLoadError == nullptr) return;
    if ((record.item.valueFormat & VF_INVALID) != 0 && record.item.text[0] != '\0') {
        std::string context = "while loading";
        if (isNamed() && *firstName() != '\0') {
            context += " \"";
            context += firstName();
            context += '"';
        }
        context += '.';
        const std::string message(record.item.text, strnlen(record.item.text, ITEM_TEXT_SIZE));
        itemsState().reportItemLoadError(message.c_str(), context.c_str(), record.display.inListLayout == 0);
    }
    forEachChildItem(*this, [](WatchObj& child) { child.reportLoadErrors(); });
}

void layoutDocumentItems(KOLVDocument& document) {
    const std::int16_t mode = document.viewAsList != 0 ? 1 : 2;
    for (std::int32_t i = 1; document.getChildList() && i <= document.getChildList()->count(); ++i) {
        auto* item = dynamic_cast<WatchObj*>(document.getChildList()->at(i));
        if (item == nullptr) continue;
        item->layoutChildren(mode, true);
        item->applyViewMode(0, 0);
    }
    if (mode == 1) {
        document.flags |= kObjListLayout;
        document.updateLayout(1, 0);
    } else {
        document.flags &= ~std::uint32_t{kObjListLayout};
        LongRect clip;
        document.getClientRect(&clip);
        for (std::int32_t i = 1; document.getChildList() && i <= document.getChildList()->count(); ++i) {
            BaseObj* child = document.getChildList()->at(i);
            if (child->isVisible()) child->layout(clip.empty ? nullptr : &clip, 0, 0);
        }
    }
    document.invalidate(0, kDrawEverything);
}

}  // namespace kolv
