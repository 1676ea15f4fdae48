// WatchObj's input: keys by view and mode, the mouse in the active box and on the frame (moving
// and resizing with a trapped pointer), value steps, typed digits and accepted texts through the
// display library, focus, activation, list reordering and the display's native controls.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "kolvane/framework/document/kolv_document.h"
#include "kolvane/framework/objtree/list_layout.h"
#include "kolvane/items/displays/items_state.h"
#include "kolvane/items/displays/std_display.h"
#include "kolvane/items/model/display_value.h"
#include "kolvane/items/model/value_text.h"
#include "kolvane/items/script/tcl_script_obj.h"
#include "kolvane/items/view/item_resources.h"
#include "kolvane/items/watch_obj.h"
#include "kolvane/items/watch_properties_dialog.h"
#include "kolvane/items/watch_view_support.h"
#include "platform/kit/app.h"

namespace kolv {

namespace {

// The window object a press was dispatched by (its kit window traps the pointer).
int gTrackingWindowId = 0;

// The window is looked up by its number on each call instead of being kept as a pointer. One that
// was closed in the meantime gives null, not a dangling pointer. The application data of the
// window found has to be its WindowObj.
WindowObj* trackingWindowObject() {
    kit::App* app = kit::App::current();
    kit::Window* window = app != nullptr && gTrackingWindowId != 0 ? app->findWindow(gTrackingWindowId) : nullptr;
    return window != nullptr ? static_cast<WindowObj*>(window->appData()) : nullptr;
}

void beep() {
    if (kit::App* app = kit::App::current()) app->beep();
}

// The nearest window object with a kit window that shows the item (its parent's side).
WindowObj* shownIn(const BaseObj& item) {
    // The walk starts at the parent, so a window the item itself owns is passed over.
    for (BaseObj* o = item.parent(); o != nullptr; o = o->parent()) {
        if (auto* w = dynamic_cast<WindowObj*>(o); w != nullptr && w->kitWindow() != nullptr) return w;
    }
    return nullptr;
}

// The rectangle the display draws the item in: its frame, in the list view its own rows.
kit::Rect valueRow(const WatchObj& item) {
    // A copy is cut to the item's own lines, as draw does in the list view, so that clicks and
    // edit fields use the rectangle the value was painted in.
    LongRect row = item.frame;
    if (!item.inGraphicView()) row.bottom = std::min(row.bottom, row.top + item.lineCount * item.lineHeight);
    kit::Rect r;
    lrectToRct(&row, &r);
    return r;
}

// Sends a value text to the display with element 0 addressed; restores the element after.
std::int32_t sendStepText(WatchObj& item, const std::string& text) {
    if (itemsState().displayManager == nullptr) return 0;
    DisplayPart& part = item.record.display;
    // Stepping and typing act on the single value, while the element may be set for an edit in
    // progress; it is put back below whether or not the display took the text.
    const std::int32_t saved = part.displayElement;
    part.displayElement = 0;
    const std::int32_t r =
        itemsState().displayManager->handleEvent(item.displayKind, &item.record, DPY_EV_TEXT_ACCEPTED,
                                                 item.getWindow(0), nullptr, const_cast<char*>(text.c_str()));
    // A value is written just when the display took the text and also asks for writing. A refused
    // text leaves the item without a repaint.
    if ((r & DPY_RES_HANDLED) != 0) {
        if ((r & DPY_RES_WRITE) != 0) item.writeChangedValue(false);
        item.invalidate(0, kDrawEverything);
    }
    part.displayElement = saved;
    return r;
}

// The format gives six decimals, so 2.5 stepped up by one is sent as 3.500000.
std::string doubleText(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%lf", value);
    return buffer;
}

// Enumerations go out as decimal numbers. For the rest valueToTexts is asked for one of its texts
// and the null arguments leave out the others.
std::string integerText(const WatchObj& item, std::int64_t value) {
    if (valueKind(item.record.item.valueFormat) == VALUE_KIND_ENUMERATION) return std::to_string(value);
    std::string hex;
    valueToTexts(item.record.item.valueFormat, value, nullptr, &hex, nullptr, nullptr);
    return hex;
}

// Works out the new value and sends it as text, so a step takes the same way through the display
// as a typed value. Arrays showing several elements and kinds other than double, integer and
// enumeration are left alone.
void stepValue(WatchObj& item, int delta) {
    if (item.hasRange()) return;
    const std::uint32_t kind = valueKind(item.record.item.valueFormat);
    if (kind == VALUE_KIND_DOUBLE) {
        sendStepText(item, doubleText(DisplayValue::getDouble(&item.record, 0) + delta));
        return;
    }
    if (kind != VALUE_KIND_INTEGER && kind != VALUE_KIND_ENUMERATION) return;
    const std::int64_t value = DisplayValue::getInt64(&item.record, 0);
    std::int64_t next = value;
    if (displayKindHas(item.displayKind, kKindShowsBit)) {
        // A single bit has no up or down, so a step either way flips it. With bit 3 shown, 8
        // becomes 0 and 0 becomes 8. The mask keeps the shift within 64 bits.
        next = value ^ (std::int64_t{1} << (item.record.display.bit & 63));
    } else {
        double low = 0;
        double high = 0;
        DisplayValue::getStepRange(&item.record, &low, &high);
        next = value + delta;
        // A step that would leave the range is dropped, not cut to the limit: with a high of 255,
        // stepping 255 up does nothing.
        if (static_cast<double>(next) < low || static_cast<double>(next) > high) return;
    }
    sendStepText(item, integerText(item, next));
}

// The item below object that carries the document's focus mark; null when none.
WatchObj* markedBelow(const BaseObj& object) {
    // The search goes depth first, so a child is tested before its own children and those before
    // its next sibling.
    const ObjectList* list = object.getChildList();
    for (std::int32_t i = 1; list && i <= list->count(); ++i) {
        BaseObj* child = list->at(i);
        if ((child->flags & kWatchDocumentFocus) != 0) {
            if (auto* item = dynamic_cast<WatchObj*>(child)) return item;
        }
        if (WatchObj* found = markedBelow(*child)) return found;
    }
    return nullptr;
}

}  // namespace

// Answers whether this item is being tracked in the given way. It is not a pure test: a stale
// tracking is cleared on the way.
bool isItemTracked(const WatchObj* item, std::int16_t kind) {
    if (item == nullptr || gItemTracking.item != item || gItemTracking.kind != kind) return false;
    // A tracking whose window went away (closed while the button was down) is over.
    const WindowObj* window = trackingWindowObject();
    // The window must still name this item as its tracking object; a window that has moved on to
    // another object ends the tracking too.
    if (window == nullptr || window->trackingObject() != item) {
        gItemTracking = ItemTracking{};
        gTrackingWindowId = 0;
        return false;
    }
    return true;
}

// Null ends whatever tracking is running, while an item ends just its own. Calling it with nothing
// tracked does no harm.
void endItemTracking(WatchObj* item) {
    if (item != nullptr && gItemTracking.item != item) return;
    if (gItemTracking.item == nullptr) return;
    // When the window is already gone there is no pointer to release, and the shared state alone
    // is reset.
    if (WindowObj* window = trackingWindowObject()) {
        // Checked first, so that a tracking object set by someone else in the meantime is not
        // thrown away.
        if (window->trackingObject() == gItemTracking.item) window->setTrackingObject(nullptr);
        if (window->kitWindow() != nullptr) window->kitWindow()->releasePointer();
    }
    gItemTracking = ItemTracking{};
    gTrackingWindowId = 0;
}

// =============================================================================================
// Values

bool WatchObj::hasRange() const {
    // An array counts as a range from two elements up: fields 0 to 3 do, 2 to 2 is handled like a
    // single value.
    return (record.item.valueFormat & VF_ARRAY) != 0 && record.item.fromField != record.item.toField;
}

void WatchObj::incrementValue() { stepValue(*this, 1); }
void WatchObj::decrementValue() { stepValue(*this, -1); }

// A digit replaces the whole value; it is not added to the digits already there. Typing 4 and then
// 2 leaves 2.
void WatchObj::typeDigit(std::int32_t key) {
    if (key < '0' || key > '9') return;
    if (!displayKindHas(displayKind, kKindTakesDigits) || hasRange()) return;
    const int digit = key - '0';
    const std::uint32_t kind = valueKind(record.item.valueFormat);
    if (kind == VALUE_KIND_DOUBLE) {
        sendStepText(*this, doubleText(digit));
        return;
    }
    if (displayKindHas(displayKind, kKindShowsBit)) {
        const std::int64_t value = DisplayValue::getInt64(&record, 0);
        const std::int64_t mask = std::int64_t{1} << (record.display.bit & 63);
        // For a shown bit, 0 clears it and each other digit sets it, with the rest of the value
        // kept. With bit 2 shown and a value of 8, typing 5 gives 12 and typing 0 then gives 8
        // again.
        sendStepText(*this, integerText(*this, digit == 0 ? value & ~mask : value | mask));
        return;
    }
    sendStepText(*this, std::to_string(digit));
}

// Sends a text for the element addressed at the moment and returns the display's answer. With
// writeNow false the value changes in the record but is not written, which leaves the writing to
// the caller.
std::int32_t WatchObj::applyValueText(const char* text, bool writeNow) {
    if (itemsState().displayManager == nullptr || text == nullptr) return 0;
    const std::int32_t r = itemsState().displayManager->handleEvent(displayKind, &record, DPY_EV_TEXT_ACCEPTED,
                                                                    getWindow(0), nullptr, const_cast<char*>(text));
    if ((r & DPY_RES_HANDLED) != 0) {
        if ((r & DPY_RES_WRITE) != 0 && writeNow) writeChangedValue(false);
        invalidate(0, kDrawEverything);
    }
    // -1 means that no element is addressed. It is set after a refused text too, so that the next
    // text does not land in an old element.
    record.display.displayElement = -1;
    return r;
}

void WatchObj::textEditAccepted(const char* text) {
    // The item takes the focus before the checks, so a refused edit still leaves the focus here.
    setFocusItem(this);
    if (itemsState().displayManager == nullptr || text == nullptr) return;
    // Refused before the display sees the text, so the record keeps its value. The element is
    // released here as well, because the function returns early.
    if (writeable == 0) {
        showFailureText("Not writeable!");
        beep();
        record.display.displayElement = -1;
        return;
    }
    // Taken before the event, which is handed the record and might change the element in it.
    const bool element = record.display.displayElement >= 0;
    const std::int32_t r = itemsState().displayManager->handleEvent(displayKind, &record, DPY_EV_TEXT_ACCEPTED,
                                                                    getWindow(0), nullptr, const_cast<char*>(text));
    if ((r & DPY_RES_HANDLED) != 0) {
        // With kWatchEditsNotWritten set the new value is shown but stays in the record.
        if ((r & DPY_RES_WRITE) != 0 && (flags & kWatchEditsNotWritten) == 0) writeChangedValue(false);
        invalidate(0, kDrawEverything);
    } else if (element) {
        // A text that is no value for the element: nothing changes, nothing is written.
        beep();
    }
    record.display.displayElement = -1;
}

void WatchObj::textEditCancelled() { flags &= ~std::uint32_t{kWatchBeingEdited}; }

// Moves the addressed element on by one through the shown range, and takes an open edit field
// along with it.
void WatchObj::cycleFocus(kit::Window*) {
    if (!hasRange()) return;
    // Both ends belong to the range, so fields 2 to 5 make 4 elements. The 64-bit difference
    // cannot overflow, and a range that runs backwards stops at the test below.
    const std::int64_t count = static_cast<std::int64_t>(record.item.toField) - record.item.fromField + 1;
    if (count <= 0) return;
    std::int32_t& element = record.display.displayElement;
    // No element, -1, leads to the first one, 0. In a range of 4, element 3 wraps round to 0.
    element = static_cast<std::int32_t>((std::max<std::int64_t>(element, -1) + 1) % count);
    invalidate(0, kDrawEverything);
    // An edit in place moves on to the new element's field.
    WindowObj* window = shownIn(*this);
    // The edit field moves just when it belongs to this item and the item can be written;
    // otherwise the new element is merely shown.
    if (itemsState().displayManager == nullptr || window == nullptr || window->textEditOwner() != this ||
        writeable == 0)
        return;
    kit::Rect where = valueRow(*this);
    char saved[ITEM_TEXT_SIZE];
    // The display returns the field's text in the record's own buffer. The buffer is saved and
    // emptied first, so that a display that fills in nothing gives an empty field and not the old
    // text, and it is restored after the text has been copied out.
    std::memcpy(saved, record.item.text, sizeof saved);
    record.item.text[0] = '\0';
    itemsState().displayManager->handleEvent(displayKind, &record, DPY_EV_EDIT_FIELD, getWindow(0), &where, nullptr);
    const std::string text(record.item.text, strnlen(record.item.text, ITEM_TEXT_SIZE));
    std::memcpy(record.item.text, saved, sizeof saved);
    if (window->beginTextEdit(window->kitWindow(), &where, text, this, false) != 0) flags |= kWatchBeingEdited;
}

// =============================================================================================
// Focus and activation

WatchObj* WatchObj::focusItemHere() {
    // The focus is kept in one of two places: in the nearest item window above, or, directly under
    // a document, as a mark on the item itself. Whichever comes first on the way up decides, as in
    // setFocusItem.
    for (BaseObj* o = parent(); o != nullptr; o = o->parent()) {
        if (auto* owner = dynamic_cast<WatchObj*>(o); owner != nullptr && owner->kitWindow() != nullptr)
            return owner->focusItem;
        if (o->tag == kTagDocument) {
            // The document's focus item carries the mark.
            return markedBelow(*o);
        }
    }
    return nullptr;
}

void WatchObj::setFocusItem(WatchObj* item) {
    if (item == nullptr) return;
    // The keyboard focus has to move to the window too, or keys would keep going elsewhere.
    if (kit::Window* window = item->getWindow(0)) window->setFocus();
    for (BaseObj* o = item->parent(); o != nullptr; o = o->parent()) {
        if (auto* owner = dynamic_cast<WatchObj*>(o); owner != nullptr && owner->kitWindow() != nullptr) {
            owner->focusItem = item;
            return;
        }
        // Old marks are removed one at a time until the search finds none, so the document ends up
        // with a single marked item. Clearing must come before setting, or the new mark would be
        // wiped as well.
        if (o->tag == kTagDocument) {
            while (WatchObj* marked = markedBelow(*o)) marked->flags &= ~std::uint32_t{kWatchDocumentFocus};
            item->flags |= kWatchDocumentFocus;
            return;
        }
    }
}

// Changes the flag, repaints the first row, where the box is, and marks the document as modified.
// No reading starts here: the mouse methods call readAfterActivation after it.
void WatchObj::setActive(bool on) {
    active = on ? 1 : 0;
    invalidateFirstRow(kDrawEverything);
    setDocumentModified(1);
}

// =============================================================================================
// Keys

// With shift, an item leaves its parent item for the parent's level (before it going up, after
// it going down); a top-level item without sub-items goes into its neighbour item instead, as
// the previous one's last or the next one's first sub-item. Otherwise it changes places with its
// sibling. Reordering needs it to be the one selected object.
bool WatchObj::moveAmongSiblings(bool up, bool shift) {
    ObjectList* selection = parent() != nullptr ? parent()->getSelectionList() : nullptr;
    // With several objects selected it would be unclear which one moves, so nothing happens then.
    if (selection == nullptr || selection->count() != 1 || selection->at(1) != this) return false;
    BaseObj* owner = parent();
    BaseObj* neighbour = nullptr;
    if (up) owner->getPreviousChild(this, &neighbour);
    else
        neighbour = getNextSibling();
    std::uint16_t rc = 0;
    if (shift && dynamic_cast<WatchObj*>(owner) != nullptr && owner->parent() != nullptr) {
        // Going up, the item lands just before its old parent, going down just after it.
        rc = owner->parent()->insertChild(this, up ? kInsertBefore : kInsertAfter, owner);
        // From here on the new parent is the one to lay out; its layout takes in the old parent,
        // which is now a sibling.
        owner = owner->parent();
    } else if (shift && !hasChildren() && dynamic_cast<WatchObj*>(owner) == nullptr) {
        if (dynamic_cast<WatchObj*>(neighbour) == nullptr) return false;
        // An item following A becomes A's last sub-item when moved up. One standing before B
        // becomes B's first when moved down, so in both cases it stays next to where it was on the
        // screen.
        rc = neighbour->insertChild(this, up ? kInsertLast : kInsertFirst, nullptr);
    } else {
        if (neighbour == nullptr) return false;
        rc = owner->insertChild(this, up ? kInsertBefore : kInsertAfter, neighbour);
    }
    // A refused insertion returns before the selection, layout or modified mark is touched.
    if (rc != 0) return false;
    select(false, false);
    owner->updateLayout(1, 0);
    setDocumentModified(1);
    return true;
}

bool WatchObj::moveSelectionUp(bool shift) { return moveAmongSiblings(true, shift); }
bool WatchObj::moveSelectionDown(bool shift) { return moveAmongSiblings(false, shift); }

std::uint16_t WatchObj::onChar(std::int32_t key, bool shift, bool control) {
    // Keys that reach an item's own window act on its children; elsewhere on the item.
    if (kitWindow() != nullptr && kitWindow()->hasFocus()) {
        // The script hears of the key before the window acts on it.
        raiseKeyPressed(script, key);
        return WindowObj::onChar(key, shift, control);
    }
    // With control held, key 1 is Ctrl+A. It selects in the window that shows the item, not in the
    // item.
    if (control && key == 1) {
        if (WindowObj* window = shownIn(*this)) window->selectAll();
        return 1;
    }
    if (control && key == 6) return 0;  // the find window is the application's
    const bool graphic = inGraphicView();
    const bool edit = inEditMode();
    const ObjectList* selection = parent() != nullptr ? parent()->getSelectionList() : nullptr;
    const bool hasSelection = selection != nullptr && selection->count() > 0;
    const bool firstSelected = hasSelection && selection->at(1) == this;
    const bool isFocus = focusItemHere() == this;
    std::uint16_t used = 0;

    if (graphic && edit && hasSelection) {
        // moveSelectionBy shifts the whole selection, so one item has to act for all. If each
        // selected item did, three of them would move everything three times.
        if (firstSelected) {
            // Arrows move by 16 pixels, with shift by one for fine placing.
            const std::int32_t step = shift ? 1 : 16;
            switch (key) {
                case kit::key::up:
                    parent()->moveSelectionBy(0, -step);
                    used = 1;
                    break;
                case kit::key::down:
                    parent()->moveSelectionBy(0, step);
                    used = 1;
                    break;
                case kit::key::right:
                    parent()->moveSelectionBy(step, 0);
                    used = 1;
                    break;
                case kit::key::left:
                    parent()->moveSelectionBy(-step, 0);
                    used = 1;
                    break;
                case kit::key::tab: {
                    BaseObj* next = getNextSibling();
                    // After the last sibling, Tab goes down into the item's own children. The key
                    // counts as used even when there is nowhere to go.
                    if (next == nullptr) next = hasChildren() ? getNthChild(0, kTagWatch) : nullptr;
                    if (next != nullptr) next->select(false, false);
                    used = 1;
                    break;
                }
                default: break;
            }
            if (used != 0) setDocumentModified(1);
        }
    } else if (graphic) {
        // Page keys step the focus item's value. Digits are taken outside edit mode alone.
        if (isFocus) {
            if (key == kit::key::pageUp) incrementValue(), used = 1;
            else if (key == kit::key::pageDown)
                decrementValue(), used = 1;
            else if (!edit && key >= '0' && key <= '9')
                typeDigit(key), used = 1;
        }
    } else {
        if (firstSelected && (key == kit::key::up || key == kit::key::down)) {
            // Reordering needs exactly one selected item; the key is used either way.
            if (key == kit::key::up) moveSelectionUp(shift);
            else
                moveSelectionDown(shift);
            used = 1;
        } else if (isFocus && (key == kit::key::pageUp || key == kit::key::pageDown)) {
            if (key == kit::key::pageUp) incrementValue();
            else
                decrementValue();
            used = 1;
        }
    }
    if (used != 0) {
        // The whole window is repainted, since a move can uncover or shift other items.
        if (WindowObj* window = shownIn(*this)) window->invalidate(0, kDrawEverything);
        return used;
    }
    // Children shown in place are asked in turn.
    if ((flags & kObjShowsChildren) != 0 && kitWindow() == nullptr) {
        // A key the item did not use is offered to its children in list order, and the first one
        // to use it ends the search. Children in a window of their own are not asked from here.
        const ObjectList* list = getChildList();
        for (std::int32_t i = 1; list && i <= list->count(); ++i) {
            if (const std::uint16_t r = list->at(i)->onChar(key, shift, control)) return r;
        }
    }
    return 0;
}

// =============================================================================================
// Mouse

namespace {

// The area that takes clicks is larger than the box drawn in it: 20 pixels wide and one line high,
// against 11 by 11. With a right edge at 200 it starts at 180. Whether a box is shown at all is
// for the caller to check.
bool inActiveBox(const WatchObj& item, kit::Point p) {
    if (item.frame.empty) return false;
    LongRect area;
    lrectSet(&area, item.frame.right - 20, item.frame.top, item.frame.right,
             std::min(item.frame.bottom, item.frame.top + item.lineHeight));
    return lrectHasPoint(&area, p);
}

// Right of the name and, where one is shown, outside the active box.
bool inValueArea(const WatchObj& item, kit::Point p) {
    // The offset comes from the last drawing, so the border between name and value is the one on
    // the screen.
    if (item.frame.empty || p.h < item.frame.left + item.record.display.valueOffset) return false;
    const bool boxShown = item.inGraphicView() ? item.showActiveBox != 0 : item.ownTopline == 0;
    return !(boxShown && inActiveBox(item, p));
}

// The handle a point grabs: kinds 11 to 14, 0 for none.
std::int16_t handleAt(const WatchObj& item, kit::Point p) {
    const LongRect& f = item.frame;
    const std::pair<std::int32_t, std::int32_t> corners[] = {{f.top, f.left},
                                                             {f.top, f.right - kHandleSize},
                                                             {f.bottom - kHandleSize, f.right - kHandleSize},
                                                             {f.bottom - kHandleSize, f.left}};
    // Corner i gives kind kTrackResizeTopLeft + i, so the order of the corners must follow the
    // order of the kinds: i = 2 is the bottom right corner, kind 13. On a tiny frame where handles
    // overlap, the earlier corner wins.
    for (int i = 0; i < 4; ++i) {
        LongRect r;
        lrectSet(&r, corners[i].second, corners[i].first, corners[i].second + kHandleSize,
                 corners[i].first + kHandleSize);
        if (lrectHasPoint(&r, p)) return static_cast<std::int16_t>(kTrackResizeTopLeft + i);
    }
    return 0;
}

void beginTracking(WatchObj& item, BaseObj* window, std::int16_t kind, kit::Point p) {
    auto* windowObject = dynamic_cast<WindowObj*>(window);
    // Without a real window the pointer cannot be trapped, so no tracking starts and an older one
    // is left as it is.
    if (windowObject == nullptr || windowObject->kitWindow() == nullptr) return;
    // An older tracking must end before the new fields are filled in, because ending it resets the
    // whole shared state and releases the pointer.
    endItemTracking(nullptr);
    gItemTracking.item = &item;
    gItemTracking.kind = kind;
    gItemTracking.start = p;
    gItemTracking.last = p;
    gItemTracking.inside = true;
    // In the window's coordinates, as the pointer is: the selection may hold sub-items.
    lrectSetEmpty(&gItemTracking.selectionBounds);
    // The bounds are taken once, at the start, and moveShift measures the drag against them. The
    // selection therefore has to be final before tracking begins.
    if (const ObjectList* selection = windowObject->getSelectionList())
        for (std::int32_t i = 1; i <= selection->count(); ++i)
            lrectUniteInto(&gItemTracking.selectionBounds, selection->at(i)->frame);
    gTrackingWindowId = windowObject->kitWindow()->id();
    // isItemTracked compares this object with the tracked item; without it the tracking would be
    // dropped at the next test.
    windowObject->setTrackingObject(&item);
    windowObject->kitWindow()->trapPointer();
}

// Where the item may go: its parent item's rectangle, the client area of the item window it lies
// in, or a document's area below its tool bar (a place under the bar could not be clicked again).
LongRect parentArea(const WatchObj& item) {
    BaseObj* owner = item.parent();
    LongRect area;
    if (owner == nullptr) return area;
    if (const auto* w = dynamic_cast<const WindowObj*>(owner); w != nullptr && w->kitWindow() != nullptr) {
        if (owner->tag == kTagDocument) {
            owner->getClientRect(&area);
        } else {
            area = lrectFromKit(w->kitWindow()->clientRect());
        }
    } else {
        // A parent without a window is drawn in place, so its frame is the limit. An item with no
        // parent gets an empty area, which the callers take as no limit.
        area = owner->frame;
    }
    return area;
}

// The pointer kept inside the parent item's area.
kit::Point clampToParent(const WatchObj& item, kit::Point p) {
    const LongRect area = parentArea(item);
    // With no area to stay in, the pointer is used as it is.
    if (area.empty) return p;
    p.h = static_cast<std::int16_t>(std::clamp<std::int32_t>(p.h, area.left, area.right));
    p.v = static_cast<std::int16_t>(std::clamp<std::int32_t>(p.v, area.top, area.bottom));
    return p;
}

// A move from the tracking's start to the pointer, kept so that the selection stays inside the
// parent's area; a selection that reaches outside it already may come back but not go further.
std::pair<std::int32_t, std::int32_t> moveShift(const WatchObj& item, const ItemTracking& tracking, kit::Point end) {
    std::int32_t dx = end.h - tracking.start.h;
    std::int32_t dy = end.v - tracking.start.v;
    const LongRect area = parentArea(item);
    const LongRect& bounds = tracking.selectionBounds;
    if (area.empty || bounds.empty) return {dx, dy};
    auto keep = [](std::int32_t d, std::int32_t low, std::int32_t high, std::int32_t areaLow, std::int32_t areaHigh) {
        // Zero always lies between the two limits, so standing still is allowed. With a selection
        // from 50 to 90 in an area from 0 to 100, a shift of 30 is cut to 10. If it reaches from
        // 90 to 120, the upper limit is 0: it can go left but no further right.
        return std::clamp(d, std::min(0, areaLow - low), std::max(0, areaHigh - high));
    };
    dx = keep(dx, bounds.left, bounds.right, area.left, area.right);
    dy = keep(dy, bounds.top, bounds.bottom, area.top, area.bottom);
    return {dx, dy};
}

}  // namespace

// Edit mode in the graphic view selects, drags and resizes. In the other views a press goes to the
// active box, a menu or, in the list, the base class. A value reacts when the button is released,
// in mouseUpSelf.
std::uint16_t WatchObj::mouseDownSelf(BaseObj* window, kit::Point point, bool shift, bool control,
                                      std::int16_t button) {
    const bool graphic = inGraphicView();
    const bool edit = inEditMode();
    if (graphic && edit) {
        if (button != 0) {
            showItemMenu(window, point, shift || control);
            return 1;
        }
        // Handles are drawn on selected items, so they can be grabbed on those alone. They are
        // tested before the move, which would otherwise take each press on a corner.
        if ((flags & kObjSelected) != 0) {
            if (const std::int16_t corner = handleAt(*this, point)) {
                beginTracking(*this, window, corner, point);
                return 1;
            }
        }
        // A plain press on an item that is already selected leaves the selection alone, so that
        // several items can be dragged together. Selecting comes before tracking, which collects
        // the bounds of the selection.
        if ((flags & kObjSelected) == 0 || shift || control) select(shift, control);
        if (!shift && !control) beginTracking(*this, window, kTrackMove, point);
        return 1;
    }
    if (inActiveBox(*this, point) && (graphic ? showActiveBox != 0 : ownTopline == 0)) {
        if (button == 1) {
            showAccessMenu(window, point);
        } else if (readMode != kReadNone) {
            // The press just starts the tracking; the item is switched when the button is released
            // inside the box. An item that cannot be read uses up the press without any effect.
            beginTracking(*this, window, kTrackActiveBox, point);
            invalidateFirstRow(kDrawEverything);
        }
        return 1;
    }
    if (button == 1) {
        if (!graphic || edit) {
            showItemMenu(window, point, shift || control);
        } else {
            showDescription(window, point);
        }
        return 1;
    }
    if (!graphic) {
        // The base class may select the row or open and close it. Comparing the two flags before
        // and after saves a repaint of the window when nothing changed.
        const std::uint32_t before = flags & (kObjSelected | kObjShowsChildren);
        const std::uint16_t r = BaseObj::mouseDownSelf(window, point, shift, control, button);
        if ((flags & (kObjSelected | kObjShowsChildren)) != before) {
            if (auto* w = dynamic_cast<WindowObj*>(window)) w->invalidate(0, kDrawEverything);
        }
        return r;
    }
    return 1;
}

std::uint16_t WatchObj::mouseMoveSelf(BaseObj* window, kit::Point point, bool shift, bool control,
                                      std::int16_t button) {
    if (gItemTracking.item != this) return BaseObj::mouseMoveSelf(window, point, shift, control, button);
    if (gItemTracking.kind == kTrackActiveBox) {
        const bool inside = inActiveBox(*this, point);
        // Repainting just when the pointer crosses the edge of the box avoids flicker while it
        // moves inside or outside.
        if (inside != gItemTracking.inside) {
            gItemTracking.inside = inside;
            invalidateFirstRow(kDrawEverything);
        }
        return 1;
    }
    gItemTracking.last = clampToParent(*this, point);
    // The outline at the new place, over the window's picture.
    auto* w = dynamic_cast<WindowObj*>(window);
    if (w != nullptr && w->kitWindow() != nullptr) {
        w->invalidate(0, kDrawEverything);
        kit::Window& kw = *w->kitWindow();
        // mouseUpSelf limits the shift in the same way, so the outline of a move shows where the
        // item will land.
        const auto [moveX, moveY] = moveShift(*this, gItemTracking, gItemTracking.last);
        const kit::DrawTools saved = kw.tools();
        kw.setPen(kit::Pen{1, kit::PenPattern::dotted, kit::colors::black});
        kw.setBrush(kit::Brush{kit::BrushPattern::hollow, kit::colors::white});
        LongRect outline = frame;
        if (gItemTracking.kind == kTrackMove) outline = lrectMoved(frame, moveX, moveY);
        kit::Rect r;
        lrectToRct(&outline, &r);
        kw.drawRect(r);
        kw.setTools(saved);
    }
    return 1;
}

std::uint16_t WatchObj::mouseUpSelf(BaseObj* window, kit::Point point, bool shift, bool control, std::int16_t button) {
    if (gItemTracking.item != this) {
        // A click on the value outside the graphic edit mode goes to the display.
        if (expanderPressed == 0 && button == 0 && !(inGraphicView() && inEditMode()) && inValueArea(*this, point)) {
            clickValue(point);
            return 1;
        }
        return BaseObj::mouseUpSelf(window, point, shift, control, button);
    }
    // Copied because endItemTracking clears the shared state, while the start point and kind are
    // still needed below. Tracking ends first, so that the pointer is free and the item is drawn
    // normally again.
    const ItemTracking tracked = gItemTracking;
    endItemTracking(this);
    if (tracked.kind == kTrackActiveBox) {
        // Releasing outside the box gives up the press and leaves the item as it was.
        if (inActiveBox(*this, point)) {
            setActive(active == 0);
            // A read follows when the item was just switched on, but not in edit mode.
            if (active != 0 && !inEditMode()) readAfterActivation();
        }
        // Needed for a release outside as well, to take away the pressed look.
        invalidateFirstRow(kDrawEverything);
        return 1;
    }
    const kit::Point end = clampToParent(*this, point);
    const std::int32_t dx = end.h - tracked.start.h;
    const std::int32_t dy = end.v - tracked.start.v;
    if (tracked.kind == kTrackMove) {
        const auto [moveX, moveY] = moveShift(*this, tracked, end);
        // A press without movement was a click: the selection now shrinks to this item, which
        // mouseDownSelf put off in case a drag of several items followed.
        if (dx == 0 && dy == 0) {
            select(false, false);
        } else if (parent() != nullptr && (moveX != 0 || moveY != 0)) {
            parent()->moveSelectionBy(moveX, moveY);
        }
    } else {
        // The drag is applied to the two edges that meet at the grabbed corner, and the opposite
        // corner stays fixed. Dragging the top left of 10, 10 to 60, 40 by 5 across and 3 down
        // gives 15, 13 to 60, 40.
        LongRect r = destRect;
        switch (tracked.kind) {
            case kTrackResizeTopLeft: r.top += dy, r.left += dx; break;
            case kTrackResizeTopRight: r.top += dy, r.right += dx; break;
            case kTrackResizeBottomRight: r.bottom += dy, r.right += dx; break;
            default: r.bottom += dy, r.left += dx; break;
        }
        // A rectangle never collapses: at least one pixel each way.
        if (r.right - r.left < 1) {
            // The dragged edge gives way, not the fixed one: a left edge pulled 30 pixels to the
            // right across an item 20 wide stops one pixel before the right edge.
            if (tracked.kind == kTrackResizeTopLeft || tracked.kind == kTrackResizeBottomLeft) r.left = r.right - 1;
            else
                r.right = r.left + 1;
        }
        if (r.bottom - r.top < 1) {
            if (tracked.kind == kTrackResizeTopLeft || tracked.kind == kTrackResizeTopRight) r.top = r.bottom - 1;
            else
                r.bottom = r.top + 1;
        }
        // The new rectangle is applied as a move of its top left corner followed by a size, both
        // worked out from destRect before it changes.
        moveBy(r.left - destRect.left, r.top - destRect.top);
        setSize(r.right - r.left, r.bottom - r.top);
    }
    if (auto* w = dynamic_cast<WindowObj*>(window)) w->invalidate(0, kDrawEverything);
    setDocumentModified(1);
    return 1;
}

std::uint16_t WatchObj::mouseDoubleSelf(BaseObj*, kit::Point point, bool, bool, std::int16_t) {
    const bool graphic = inGraphicView();
    const bool edit = inEditMode();
    if (graphic && edit) {
        openProperties();
        // The dialog may have removed the item, and then its members must not be touched any more.
        if (!props::lastDialogLostItem()) clearSelection(0, 0);
        return 1;
    }
    const bool topRow = point.v < frame.top + lineHeight;
    // The same 20 pixels at the right of the first line as in inActiveBox; a double click there
    // switches the item instead of editing its value.
    if (topRow && point.h >= frame.right - 20 && readMode != kReadNone) {
        setActive(active == 0);
        if (active != 0) readAfterActivation();
        return 1;
    }
    // A double click on the name is used up without doing anything.
    if (point.h < frame.left + record.display.valueOffset || itemsState().displayManager == nullptr) return 1;
    // The display gets the click first. The properties open if it did not ask for an edit and no
    // locked document stands in the way.
    const std::int32_t r = clickValue(point);
    const KOLVDocument* document = viewDocument();
    // Nothing may touch the item after its dialog: the dialog's work may have removed it.
    if ((r & DPY_RES_EDIT) == 0 && (document == nullptr || document->locked == 0)) openProperties();
    return 1;
}

// Hands the click to the display and, if it asks for an edit, opens a text field over the value.
// The display's answer goes back to the caller, which mouseDoubleSelf uses to decide about the
// properties.
std::int32_t WatchObj::clickValue(kit::Point point) {
    if (itemsState().displayManager == nullptr) return 0;
    kit::Rect where = valueRow(*this);
    kit::Point click = point;
    // The record text belongs to the data library: the display's element text is taken from it
    // and the library's text put back.
    char saved[ITEM_TEXT_SIZE];
    std::memcpy(saved, record.item.text, sizeof saved);
    const std::int32_t r =
        itemsState().displayManager->handleEvent(displayKind, &record, DPY_EV_CLICK, getWindow(0), &where, &click);
    // The length is limited to the buffer, so a text that fills it without an end mark is still
    // read correctly.
    const std::string text(record.item.text, strnlen(record.item.text, ITEM_TEXT_SIZE));
    std::memcpy(record.item.text, saved, sizeof saved);
    if ((r & DPY_RES_EDIT) == 0) return r;
    WindowObj* window = shownIn(*this);
    if (window == nullptr || window->kitWindow() == nullptr) return r;
    if (writeable == 0) {
        // No field opens for an item that cannot be written, and one still open in the window is
        // closed.
        window->endTextEdit(false);
        return r;
    }
    // The flag is set just when the field really opened; textEditCancelled clears it again. The
    // rectangle is the one the display was given, with any change it made there.
    if (window->beginTextEdit(window->kitWindow(), &where, text, this, false) != 0) flags |= kWatchBeingEdited;
    return r;
}

// =============================================================================================
// Controls

void WatchObj::onControl(std::int32_t id, const kit::ControlEvent& data) {
    // A display's native control carries its item; the window's scroll bars and others are the
    // window object's.
    auto* owner = data.control != nullptr ? static_cast<BaseObj*>(data.control->appData()) : nullptr;
    // The pointer was read as a BaseObj, so a control has to store its item as exactly that type;
    // a cast from void* does not adjust it.
    auto* item = dynamic_cast<WatchObj*>(owner);
    // Numbers 1 and 2, and controls that carry no item, go to the window object.
    if (id == 1 || id == 2 || item == nullptr) {
        WindowObj::onControl(id, data);
        return;
    }
    if (item != this) {
        // The event arrives at the window's item and is passed to the one that owns the control;
        // there both are the same, so it is passed on once.
        item->onControl(id, data);
        return;
    }
    // While the graphic view is being edited, controls do not change values.
    if (inGraphicView() && inEditMode()) return;
    if (writeable == 0) {
        showFailureText("Not writeable!");
        beep();
        return;
    }
    // The same rule as in drawItemRow, repeated because the display may draw while it handles this
    // event, outside a normal drawing pass.
    if ((flags & (kObjSelected | kObjHighlighted)) != 0) {
        record.item.valueFormat |= VF_HOST_DRAWING;
    } else {
        record.item.valueFormat &= ~VF_HOST_DRAWING;
    }
    if (inGraphicView()) {
        if (const KOLVDocument* document = viewDocument()) itemsState().displayBackground = document->freeBackColor;
    }
    if (itemsState().displayManager == nullptr) return;
    // The event comes in as const, while the handler takes a pointer it may write through.
    kit::ControlEvent event = data;
    // The row, so that a display that draws beside its control (the scroll bar's value text)
    // draws where the item is.
    kit::Rect where = valueRow(*this);
    const std::int32_t r =
        itemsState().displayManager->handleEvent(displayKind, &record, DPY_EV_CONTROL, getWindow(0), &where, &event);
    // Using a control moves the focus to its item even when the display then ignores the event.
    setFocusItem(this);
    if ((r & DPY_RES_HANDLED) == 0) return;
    invalidate(0, kDrawEverything);
    // The display decides about writing and also whether the current value has to be read first;
    // that wish is passed on as the argument.
    if ((r & DPY_RES_WRITE) != 0) writeChangedValue((r & DPY_RES_READ_FIRST) != 0);
}

}  // namespace kolv
