// WatchObj's drawing and layout: the list font, the row or frame with its name, active box,
// script line and value, selection handles, the frame handed to the display library, client
// geometry and the cascade that places new children.
#include <algorithm>
#include <string>

#include "kolvane/framework/document/kolv_document.h"
#include "kolvane/framework/objtree/list_layout.h"
#include "kolvane/items/displays/items_state.h"
#include "kolvane/items/displays/std_display.h"
#include "kolvane/items/watch_obj.h"
#include "kolvane/items/watch_view_support.h"

namespace kolv {

// Paints an item as a row of the list view or a frame of the graphic view, and keeps the geometry
// behind both. draw settles the view, the visibility and the clip, paints the item's own part,
// passes on to the children and adds the selection marks last. The value is left to the display
// manager, which works on the item's record. Painting also leaves results in that record, such as
// where the name ends, and hit tests read them later. attached measures the font ascent and line
// height the rows are built from. The tracking state here is shared with the mouse code, so a
// pressed or dragged item is drawn differently.
ItemTracking gItemTracking;

namespace {

constexpr kit::Color kSlowColor = 0x0000A000;
constexpr kit::Color kQuickColor = 0x030000FF;
constexpr kit::Color kFastColor = 0x00A00000;
constexpr kit::Color kUserColor = 0x00DBDB70;

kit::Rect rectOf(const LongRect& r) {
    kit::Rect out;
    lrectToRct(&r, &out);
    return out;
}

bool intersects(const LongRect& a, const kit::Rect& b) {
    const LongRect lb = lrectFromKit(b);
    return lrectIntersect(nullptr, &a, &lb);
}

}  // namespace

// Black stands for kReadNone as well as for a mode outside the listed ones, so a stray number from
// a document still gives a usable pen.
kit::Color readModeColor(std::int16_t readMode) {
    switch (readMode) {
        case kReadSlow: return kSlowColor;
        case kReadQuick: return kQuickColor;
        case kReadFast: return kFastColor;
        case kReadUser: return kUserColor;
        default: return kit::colors::black;
    }
}

// =============================================================================================
// Drawing

std::int16_t WatchObj::chooseListFontSize(kit::Drawable& drawable) {
    // The largest size is tried first and the first one whose full line stays under 16 pixels
    // wins. With leading 2, ascent 12 and descent 3, size 14 gives 17 and is passed over; size 12
    // with 1, 10 and 3 gives 14 and is taken.
    for (const std::int16_t size : {std::int16_t{14}, std::int16_t{12}, std::int16_t{10}}) {
        const kit::FontMetrics m = drawable.fontMetrics(kit::Font{"courier", size, kit::fontstyle::plain});
        if (m.leading + m.ascent + m.descent < 16) {
            itemsState().listFontSize = size;
            return size;
        }
    }
    // Size 10 is the floor: it is used even when it measured 16 pixels or more. The choice is
    // stored in the shared state as well as returned, as in the loop above.
    itemsState().listFontSize = 10;
    return 10;
}

// Null when the item has no document above it; callers then fall back to the item's own record or
// to shared defaults.
KOLVDocument* WatchObj::viewDocument() const { return dynamic_cast<KOLVDocument*>(findAncestor(kTagDocument)); }

// The document's setting wins over the item's own inListLayout, which counts just when there is no
// document.
bool WatchObj::inGraphicView() const {
    if (const KOLVDocument* document = viewDocument()) return document->viewAsList == 0;
    return record.display.inListLayout == 0;
}

bool WatchObj::inEditMode() const {
    const KOLVDocument* document = viewDocument();
    return document != nullptr && document->editMode != 0;
}

// The line count is handed out even for an item hidden in the list, whose height is 0. Otherwise 3
// lines of 19 pixels give 57.
std::int32_t WatchObj::getListHeight(std::int32_t* lineCountOut) {
    if (lineCountOut) *lineCountOut = lineCount;
    if (hideInListMode != 0) return 0;
    return lineCount * lineHeight;
}

// An 11 by 11 box near the top right corner: with right 200 and top 40 it spans 183 to 194 across
// and 42 to 53 down. drawItemRow uses the same offsets for its row, so both must change together.
// An empty frame gives an empty box.
LongRect WatchObj::activeBoxRect() const {
    LongRect box;
    if (frame.empty) return box;
    lrectSet(&box, frame.right - 17, frame.top + 2, frame.right - 6, frame.top + 13);
    return box;
}

namespace {

// One row (list view) or frame (graphic view) of the item.
void drawItemRow(WatchObj& item, kit::Drawable& d, const LongRect& rowRect, bool graphic, kit::Color documentBack) {
    DisplayPart& part = item.record.display;
    const kit::Rect row = rectOf(rowRect);
    // Selected or highlighted rows are inverted in the list view alone; in the graphic view draw
    // marks a selection with an outline and handles.
    const bool inverted = !graphic && (item.flags & (kObjSelected | kObjHighlighted)) != 0;
    kit::Color back = graphic ? documentBack : kListBackground;
    kit::Color text = kit::colors::black;
    if (inverted) {
        back = kit::colors::black;
        text = kit::colors::white;
        // The bit travels in the record to the display's draw event at the end of this function.
        // It is set or cleared on each pass, so a row that loses its selection does not keep the
        // inverted state.
        item.record.item.valueFormat |= VF_HOST_DRAWING;
    } else {
        item.record.item.valueFormat &= ~VF_HOST_DRAWING;
    }
    // The caller's tools are kept because the pen, brush, font and colours all change below.
    const kit::DrawTools saved = d.tools();
    d.setPen(kit::Pen{1, kit::PenPattern::hollow, back});
    d.setBrush(kit::Brush{kit::BrushPattern::solid, back});
    // The background goes first, since it would cover the expander, name and box if it were
    // painted after them.
    d.drawRect(row);

    // In the list view each level of depth adds 10 pixels to a base of 15, so an item at depth 2
    // starts its name at 35.
    const std::int32_t indent = graphic ? 5 : 10 * item.depth + 15;
    part.labelIndent = static_cast<std::int16_t>(indent);
    if (!graphic && item.hasChildren())
        item.drawExpander(&d, 0, &rowRect,
                          (item.flags & kObjShowsChildren) != 0 ? kExpanderExpanded : kExpanderCollapsed);

    // The name.
    std::int32_t valueOffset = 5;
    // The list view shows the name in every case, the graphic view on request. Without a name the
    // value offset stays at 5 pixels.
    if (!graphic || item.showName != 0) {
        kit::Font font = item.font;
        const bool ownWindow = (item.flags & kWatchOwnWindow) != 0;
        // Italic marks an item that has both children and a window of its own; one with the window
        // flag but no children falls through to plain.
        if (ownWindow && item.hasChildren()) {
            font.style = kit::fontstyle::bold | kit::fontstyle::italic;
        } else if (item.hasChildren()) {
            font.style = kit::fontstyle::bold;
        } else {
            font.style = kit::fontstyle::plain;
        }
        std::string name;
        item.getName(name);
        d.setFont(font);
        d.setForeColor(text);
        d.setBackColor(back);
        // The text is placed by its baseline, so the ascent measured in attached is added to the
        // row's top, plus one pixel of space.
        d.drawText(row.left + indent, row.top + part.fontAscent + 1, name);
        // The value begins where the name ends, counted from the row's left edge: an indent of 25
        // and a name 60 pixels wide give 85. inValueArea and the double click use this number to
        // tell name from value.
        valueOffset = indent + d.textWidth(font, name);
    }
    // The field holds 16 bits; a very long name would otherwise wrap to a negative offset and make
    // the whole row count as value.
    part.valueOffset = static_cast<std::int16_t>(std::clamp<std::int32_t>(valueOffset, 0, 32767));

    // The active box.
    const bool boxAsked = graphic ? item.showActiveBox != 0 : item.ownTopline == 0;
    if (boxAsked) {
        LongRect boxRect;
        lrectSet(&boxRect, rowRect.right - 17, rowRect.top + 2, rowRect.right - 6, rowRect.top + 13);
        kit::Rect box = rectOf(boxRect);
        kit::Pen pen{1, kit::PenPattern::solid, readModeColor(item.readMode)};
        // The pressed look needs the button held on this item's box with the pointer still inside
        // it. isItemTracked also clears a tracking whose window is gone, so drawing may reset the
        // shared state.
        const bool pressed =
            isItemTracked(&item, kTrackActiveBox) && gItemTracking.inside && item.readMode != kReadNone;
        if (pressed) {
            // A thicker pen and a top left corner moved in by one pixel make the box look pushed;
            // its bottom right corner stays put.
            pen.width = 2;
            box.top = static_cast<std::int16_t>(box.top + 1);
            box.left = static_cast<std::int16_t>(box.left + 1);
        }
        d.setPen(pen);
        d.setBrush(kit::Brush{kit::BrushPattern::solid, kit::colors::white});
        // An item that cannot be read gets a circle with a slash, whatever its active flag says.
        if (item.readMode == kReadNone || displayKindHas(item.displayKind, kKindNeverRead)) {
            d.drawOval(box);
            // kit::Point takes the vertical coordinate first, unlike drawText and lrectSet, which
            // begin with the horizontal one.
            d.drawLine(kit::Point{static_cast<std::int16_t>(box.bottom - 1), box.left},
                       kit::Point{box.top, static_cast<std::int16_t>(box.right - 1)});
        } else {
            // The corners tell the access: square for a writeable item, rounded for one that can
            // just be read. The cross inside tells that it is active.
            if (item.writeable != 0) {
                d.drawRect(box);
            } else {
                d.drawRoundRect(box, 2, 2);
            }
            if (item.active != 0) {
                d.drawLine(kit::Point{box.top, box.left}, kit::Point{static_cast<std::int16_t>(box.bottom - 1),
                                                                     static_cast<std::int16_t>(box.right - 1)});
                d.drawLine(kit::Point{static_cast<std::int16_t>(box.bottom - 1), box.left},
                           kit::Point{box.top, static_cast<std::int16_t>(box.right - 1)});
            }
        }
        // The script's state beside the box.
        ScriptLineState state;
        if (item.script != nullptr && itemUpwardCalls().itemScriptState(item.script, &state) && state.hasText) {
            kit::Color colour = kit::colors::red;
            // The order of the tests matters, because state 3 also has bit 2 set. State 3 or an
            // edited script gives yellow, state 2 green, and states 0 and 1 stay red.
            if (state.edited || (state.state & 3) == 3) {
                colour = kit::colors::yellow;
            } else if ((state.state & 2) != 0) {
                colour = kit::colors::green;
            }
            d.setPen(kit::Pen{1, kit::PenPattern::solid, colour});
            // The line stands 3 pixels from the row's right edge, in the gap beside the box, which
            // ends 6 pixels from it.
            const auto x = static_cast<std::int16_t>(row.right - 3);
            d.drawLine(kit::Point{static_cast<std::int16_t>(row.top + 2), x},
                       kit::Point{static_cast<std::int16_t>(row.top + 13), x});
        }
    }
    // Put back before the value is drawn, so that the display starts from the caller's pen and
    // brush instead of those of the box.
    d.setTools(saved);

    // The value.
    if (itemsState().displayManager != nullptr && item.displayKind >= 0 && item.displayKind < kDisplayKindCount) {
        // A picture that is not marked invalid gets no draw event here in the graphic view. An
        // invalid one, or any picture in the list view, goes through the display like other
        // values.
        const bool validPicture = valueKind(item.record.item.valueFormat) == VALUE_KIND_PICTURE &&
                                  (item.record.item.valueFormat & VF_INVALID) == 0;
        if (!graphic || !validPicture) {
            // A copy, because the handler receives it through a pointer that lets it change the
            // rectangle.
            kit::Rect valueRect = row;
            d.setFont(item.font);
            d.setForeColor(text);
            itemsState().displayManager->handleEvent(item.displayKind, &item.record, DPY_EV_DRAW, &d, &valueRect,
                                                     nullptr);
            d.setTools(saved);
        }
    }
}

}  // namespace

void WatchObj::draw(kit::Drawable* drawable, const kit::Rect* clip, std::int16_t isActive, std::int16_t mode) {
    if (drawable == nullptr) return;
    // The item's own window and its buffers draw as a window.
    if (kitWindow() != nullptr &&
        (drawable == kitWindow() || drawable == backBuffer() || drawable == cachedPicture())) {
        // The window class paints the item's content here; the row or frame below is the item's
        // look inside its parent's window.
        WindowObj::draw(drawable, clip, isActive, mode);
        return;
    }
    const bool graphic = inGraphicView();
    const bool edit = inEditMode();
    const bool picture = valueKind(record.item.valueFormat) == VALUE_KIND_PICTURE;
    // Both bits are needed: an item may be visible without having been given a frame yet. A
    // picture in the graphic view is the one case that goes on without them, with a rectangle
    // worked out below.
    const bool laidOut = (flags & (kObjVisible | kObjHasFrame)) == (kObjVisible | kObjHasFrame);
    if (!laidOut && !(picture && graphic)) return;
    const KOLVDocument* document = viewDocument();
    const kit::Color documentBack = document != nullptr ? document->freeBackColor : itemsState().itemBackground;
    itemsState().displayBackground = graphic ? documentBack : kListBackground;
    // Edit mode shows hidden items so that they can still be selected and changed. Outside it the
    // return also skips the children.
    if (!edit && (graphic ? hideInGraphicMode != 0 : hideInListMode != 0)) return;

    LongRect ownRect = frame;
    if (picture && graphic && !laidOut) {
        // A picture shows at its own size at the top left of its place.
        LongRect origin;
        std::int32_t dx = 0;
        std::int32_t dy = 0;
        getLayoutOrigin(&origin, &dx, &dy);
        const auto format = record.item.valueFormat;
        // Width and height are packed into the format word: the width is masked from the low bits,
        // while the height has to be shifted down as well.
        const std::int32_t width = static_cast<std::int32_t>(format & VF_PICTURE_WIDTH_MASK);
        const std::int32_t height =
            static_cast<std::int32_t>((format & VF_PICTURE_HEIGHT_MASK) >> VF_PICTURE_HEIGHT_SHIFT);
        lrectSet(&ownRect, destRect.left + dx, destRect.top + dy, destRect.left + dx + width,
                 destRect.top + dy + height);
    }
    if (ownRect.empty) return;

    // Without a clip from the caller the whole client area counts as the area to paint.
    const kit::Rect area = clip ? *clip : drawable->clientRect();
    bool needed = intersects(ownRect, area);
    // A window can also ask for the item through its own pending update, even when the rectangle
    // misses the clip passed in.
    if (auto* window = dynamic_cast<kit::Window*>(drawable)) needed = needed || window->isUpdateNeeded(rectOf(ownRect));
    if (needed && (graphic || (flags & kObjOwnRowsVisible) != 0)) {
        LongRect rowRect = ownRect;
        // In the list view the frame may reach below the item's own lines. The row is cut to them,
        // so that 2 lines of 19 pixels fill 38 and the background does not run over what lies
        // beneath.
        if (!graphic) rowRect.bottom = std::min(ownRect.bottom, ownRect.top + lineCount * lineHeight);
        // The optional keeps the case of no clip apart from an empty one, so the drawable gets
        // back exactly what it had.
        const std::optional<kit::Rect> savedClip = drawable->clip();
        drawable->setClip(area.intersected(drawable->effectiveClip()));
        drawItemRow(*this, *drawable, rowRect, graphic, documentBack);
        drawable->setClip(savedClip);
    }
    // Children are drawn here when they are shown in place; those of an item with its own window
    // belong to that window. They follow the item's own part, as the background fill would erase
    // them otherwise. Child lists count from 1.
    if ((flags & kObjShowsChildren) != 0 && kitWindow() == nullptr) {
        const ObjectList* list = getChildList();
        for (std::int32_t i = 1; list && i <= list->count(); ++i) {
            BaseObj* child = list->at(i);
            if (child->isVisible() && child->isEnabled()) child->draw(drawable, clip, isActive, mode);
        }
    }
    if (!graphic) {
        // A list pass that gets this far has used the new layout, so the pending mark is dropped.
        // The list view has no outline or handles to add.
        flags &= ~std::uint32_t{kObjLayoutPending};
        return;
    }
    // While the item is dragged or resized its outline and handles are left out; mouseMoveSelf
    // draws the dotted outline then.
    const bool tracked = gItemTracking.kind != kTrackNone && isItemTracked(this, gItemTracking.kind);
    if ((flags & kObjSelected) != 0 && !tracked) {
        const kit::DrawTools saved = drawable->tools();
        drawable->setPen(kit::Pen{1, kit::PenPattern::solid, kit::colors::black});
        drawable->setBrush(kit::Brush{kit::BrushPattern::hollow, kit::colors::white});
        drawable->drawRect(rectOf(ownRect));
        if (edit) {
            const ObjectList* selection = getSelectionList();
            // The first object of the selection gets blue handles, the others black ones. It is
            // also the one that onChar lets act on arrow keys.
            const bool first = selection != nullptr && selection->count() > 0 && selection->at(1) == this;
            const kit::Color handle = first ? kit::colors::blue : kit::colors::black;
            drawable->setPen(kit::Pen{1, kit::PenPattern::solid, handle});
            drawable->setBrush(kit::Brush{kit::BrushPattern::solid, handle});
            // The corners run clockwise from the top left, as they do in handleAt, which must find
            // the same squares.
            for (const auto& [v, h] :
                 {std::pair{ownRect.top, ownRect.left}, std::pair{ownRect.top, ownRect.right - kHandleSize},
                  std::pair{ownRect.bottom - kHandleSize, ownRect.right - kHandleSize},
                  std::pair{ownRect.bottom - kHandleSize, ownRect.left}}) {
                LongRect r;
                lrectSet(&r, h, v, h + kHandleSize, v + kHandleSize);
                drawable->drawRect(rectOf(r));
            }
        }
        drawable->setTools(saved);
    }
}

// =============================================================================================
// Frame, client geometry and placement

void WatchObj::setFrame(const LongRect* rect) {
    // Copied before the base class stores the new rectangle, since the comparison below needs the
    // old one.
    const LongRect before = frame;
    BaseObj::setFrame(rect);
    if (itemsState().displayManager == nullptr) return;
    const bool changed = before.empty != frame.empty || before.top != frame.top || before.left != frame.left ||
                         before.bottom != frame.bottom || before.right != frame.right;
    // In the list layout an equal frame needs no work. In the graphic layout the controls are
    // placed again regardless, because the visible area they are clipped to comes from the
    // surroundings and not from this frame.
    if (!changed && record.display.inListLayout != 0) return;
    placeDisplayControls();
}

// Goes up from the item through its parent items, so a hidden parent hides what is shown inside
// it. The first object that is not an item ends the walk. In edit mode nothing counts as hidden,
// matching draw.
bool WatchObj::hiddenInView() const {
    if (inEditMode()) return false;
    const bool list = record.display.inListLayout != 0;
    for (const BaseObj* o = this; o != nullptr; o = o->parent()) {
        const auto* item = dynamic_cast<const WatchObj*>(o);
        if (item == nullptr) break;
        if (list ? item->hideInListMode != 0 : item->hideInGraphicMode != 0) return true;
        // An item window shows its children whatever the item itself is.
        if (item != this && item->kitWindow() != nullptr) break;
    }
    return false;
}

void WatchObj::placeDisplayControls() {
    if (itemsState().displayManager == nullptr) return;
    record.display.lineHeight = static_cast<std::int16_t>(std::clamp<std::int32_t>(lineHeight, 0, 32767));
    record.display.writeableShown = writeable;
    // An item that is not drawn shows no control either.
    kit::Rect place = !frame.empty && !hiddenInView() ? rectOf(frame) : kit::Rect{};
    // A control that would reach over the tool bar or a scroll bar of the window (the item partly
    // scrolled out) is hidden: the area the window shows its items in is the clip.
    kit::Rect clip;
    LongRect area;
    if (record.display.inListLayout == 0) {
        std::int32_t dx = 0;
        std::int32_t dy = 0;
        // The base version is called by name: the override would answer with the client area of
        // the item's own window, while the control sits in the surrounding one.
        BaseObj::getLayoutOrigin(&area, &dx, &dy);
    } else {
        // In the list layout the clip is the client area of the nearest window above. If none is
        // found the area stays empty and the display gets a null clip.
        for (BaseObj* o = parent(); o != nullptr; o = o->parent()) {
            if (auto* owner = dynamic_cast<WindowObj*>(o); owner != nullptr && owner->kitWindow() != nullptr) {
                owner->getClientRect(&area);
                break;
            }
        }
    }
    if (!area.empty) clip = rectOf(area);
    // The background is shared by all displays, so the list colour is lent for this one event and
    // the old value put back afterwards.
    const kit::Color savedBack = itemsState().displayBackground;
    if (record.display.inListLayout != 0) itemsState().displayBackground = kListBackground;
    itemsState().displayManager->handleEvent(displayKind, &record, DPY_EV_PLACE_CONTROLS, getWindow(0), &place,
                                             clip.isEmpty() ? nullptr : &clip);
    itemsState().displayBackground = savedBack;
}

// An item with its own window is the origin for its children, hence offsets of 0. Without one the
// base class decides. Each output may be null.
void WatchObj::getLayoutOrigin(LongRect* clipOut, std::int32_t* dxOut, std::int32_t* dyOut) {
    if (kitWindow() != nullptr) {
        if (clipOut) getClientRect(clipOut);
        if (dxOut) *dxOut = 0;
        if (dyOut) *dyOut = 0;
        return;
    }
    BaseObj::getLayoutOrigin(clipOut, dxOut, dyOut);
}

// Unlike getClientRect, this keeps the 16 pixels at the bottom in the height.
std::int32_t WatchObj::getClientHeight() {
    if (kitWindow() != nullptr) return kitWindow()->clientRect().height();
    return frame.bottom - frame.top;
}

void WatchObj::getClientRect(LongRect* out) {
    if (out == nullptr) return;
    if (kitWindow() != nullptr) {
        const kit::Rect client = kitWindow()->clientRect();
        // The bottom 16 pixels are left out. The maximum stops the rectangle from turning over: a
        // client area 10 pixels high ends at its own top instead of 6 pixels above it.
        lrectSet(out, client.left, client.top, client.right, std::max<std::int32_t>(client.top, client.bottom - 16));
        return;
    }
    if (frame.empty) {
        lrectSetEmpty(out);
        return;
    }
    // Shown in place, the item also gives up one pixel at each side, within its frame.
    lrectSet(out, frame.left + 1, frame.top, frame.right - 1, std::max(frame.top, frame.bottom - 16));
}

void WatchObj::getClientOrigin(std::int32_t* leftOut, std::int32_t* topOut) {
    const bool own = kitWindow() != nullptr;
    if (leftOut) *leftOut = own ? 0 : frame.left;
    if (topOut) *topOut = own ? 0 : frame.top;
}

// Gives the child the next place of the cascade while keeping its size. childLeft and childTop
// belong to the parent and carry on from call to call.
void WatchObj::placeNewChild(WatchObj* child) {
    if (child == nullptr) return;
    // Widened before subtracting, so that extreme coordinates from a document cannot overflow.
    const std::int64_t height = std::int64_t{destRect.bottom} - destRect.top;
    const std::int64_t width = std::int64_t{destRect.right} - destRect.left;
    // Once the cascade has run below the bottom it starts a new column one step to the right; past
    // the right edge it begins again at the first place. With a height of 300, a childTop of 310
    // starts a new column.
    if (childTop > height) {
        childLeft += kChildStep;
        childTop = kChildStart;
        if (childLeft > width) childLeft = kChildStart;
    }
    const bool graphic = inGraphicView();
    const LongRect& size = graphic ? child->destRect : child->freeRect;
    // Documents may name rectangles of any size or sign: sizes are taken in 64 bits and kept to
    // what a window can show.
    std::int64_t childHeight = std::int64_t{size.bottom} - size.top;
    std::int64_t childWidth = std::int64_t{size.right} - size.left;
    // An empty, zero or turned over rectangle has no usable size, so both measures are replaced
    // together.
    if (size.empty || childHeight <= 0 || childWidth <= 0) {
        childHeight = kDefaultChildHeight;
        childWidth = kDefaultChildWidth;
    }
    childHeight = std::min<std::int64_t>(childHeight, kMaxChildSize);
    childWidth = std::min<std::int64_t>(childWidth, kMaxChildSize);
    // The position is limited before the size is added to it, which keeps the 32-bit sums below
    // from overflowing.
    childTop = std::clamp(childTop, -kMaxChildSize, kMaxChildSize);
    childLeft = std::clamp(childLeft, -kMaxChildSize, kMaxChildSize);
    lrectSet(&child->freeRect, childLeft, childTop, childLeft + static_cast<std::int32_t>(childWidth),
             childTop + static_cast<std::int32_t>(childHeight));
    // The graphic view draws from destRect, so it has to follow. In the list view the old destRect
    // is kept.
    if (graphic) child->destRect = child->freeRect;
    childTop += kChildStep;
}

std::uint16_t WatchObj::insertChild(BaseObj* child, std::int16_t mode, BaseObj* reference) {
    auto* item = dynamic_cast<WatchObj*>(child);
    if (item != nullptr && inGraphicView()) {
        const bool creating = (item->flags & kWatchBeingCreated) != 0;
        // An item that is moved here gets a new place in every case; one still being created gets
        // it when placeNewItems is set, and otherwise keeps the rectangle it came with.
        if (!creating || itemsState().placeNewItems) placeNewChild(item);
        if ((item->flags & kWatchKeepLayout) == 0) item->layoutChildren(inGraphicView() ? 2 : 1, false);
    }
    const std::uint16_t result = WindowObj::insertChild(child, mode, reference);
    // The rest is for an item that was really inserted into a parent with its own window.
    if (result != 0 || item == nullptr || kitWindow() == nullptr) return result;
    // The child is now shown inside this window, so the windows below it are closed and its own is
    // dropped before the layout is made anew.
    item->closeSubWindows();
    if (item->kitWindow() != nullptr) item->dropOwnWindow();
    updateLayout(1, 0);
    invalidate(0, kDrawEverything);
    return result;
}

void WatchObj::attached() {
    kit::Window* window = getWindow(0);
    DisplayPart& part = record.display;
    // The size must be set before the metrics are taken, or they would describe another font.
    font.size = part.listFontSize;
    if (window != nullptr) {
        const kit::FontMetrics m = window->fontMetrics(font);
        part.fontAscent = m.ascent;
        // A row is at least 19 pixels high. Ascent 12, descent 3 and leading 1 make 17 with the
        // extra pixel, so 19 is used; 16, 5 and 1 make 23, which is kept.
        part.lineHeight = static_cast<std::int16_t>(std::max(19, m.descent + 1 + m.ascent + m.leading));
    } else {
        // Without a window there is nothing to measure with, so fixed values keep the row height
        // from being zero.
        part.fontAscent = 10;
        part.lineHeight = 19;
    }
    lineHeight = part.lineHeight;
    // Inside an update section (a document being read) the display waits for its end, when the
    // item's type is bound: its controls are made once.
    if (window != nullptr) {
        if ((flags & kObjInUpdate) != 0) {
            // The flag remembers the work that is put off until the section ends.
            pendingWork |= kPendingAttach;
        } else {
            createDisplayState();
        }
    }
    const ObjectList* list = getChildList();
    for (std::int32_t i = 1; list && i <= list->count(); ++i) {
        // Each child measures its own font and sets up its own display, so the call reaches every
        // item level below.
        if (auto* child = dynamic_cast<WatchObj*>(list->at(i))) child->attached();
    }
}

}  // namespace kolv
