// Geometry of the object tree (sizes, moves, frames, layout origins, client rectangles) and the
// list layout: the page scan that finds the first line of the last full page, the choice of the
// top row, the placing of rows and line scrolling.
#include "kolvane/framework/objtree/list_layout.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "kolvane/framework/objtree/base_obj.h"

namespace kolv {

namespace {

constexpr std::int32_t kScrollBarWidth = 16;

void setFlag(std::uint32_t& flags, std::uint32_t bit, bool on) {
    if (on) flags |= bit;
    else
        flags &= ~bit;
}

// A visible object outside an update is laid out at once; any other waits for the next layout.
void relayoutOrMark(BaseObj& object) {
    if (object.isVisible() && !(object.flags & kObjInUpdate)) {
        LongRect clip;
        std::int32_t dx = 0;
        std::int32_t dy = 0;
        object.getLayoutOrigin(&clip, &dx, &dy);
        object.layout(&clip, dx, dy);
    } else {
        object.flags |= kObjLayoutStale;
    }
}

// The rows of a list container in the order they are shown: each visible, enabled child, and
// below a child that shows its children, theirs. Hidden objects have no rows, so they neither
// take part in the page scan nor become the top row.
void collectRows(const BaseObj& parent, std::vector<BaseObj*>& rows) {
    const ObjectList* list = parent.getChildList();
    for (std::int32_t i = 1; list && i <= list->count(); ++i) {
        BaseObj* child = list->at(i);
        if (!child->isRow()) continue;
        rows.push_back(child);
        if (child->flags & kObjShowsChildren) collectRows(*child, rows);
    }
}

std::int32_t rowLines(BaseObj& row, std::int32_t* pixels) {
    std::int32_t lines = 0;
    const std::int32_t px = row.getListHeight(&lines);
    if (pixels) *pixels = std::max(0, px);
    return std::max(0, lines);
}

std::int32_t rowLineHeight(BaseObj& row) {
    std::int32_t lineHeight = 0;
    row.getLineMetrics(nullptr, &lineHeight);
    return lineHeight;
}

// The running state of one page scan.
struct PageScan {
    std::int64_t page = 0;  // pixels of the page
    std::int32_t totalLines = 0;
    std::int64_t totalPixels = 0;
    std::size_t candidate = 0;  // rows index of the top candidate
    std::int64_t pixelsFromCandidate = 0;
    std::int64_t candidateDropped = 0;  // pixels already dropped from the candidate
    std::int32_t droppedLines = 0;
    bool toplineBeforeMax = false;     // the current topline lies before the maximum
    std::int32_t linesBeforeTop = -1;  // lines of the rows before the current top child
    std::int64_t pixelsBeforeTop = 0;
};

// Drops lines from the top candidate while the rows from it on are higher than the page. The
// last line of the newest row is never dropped, so a page smaller than one line still shows it.
void dropExcess(PageScan& scan, const std::vector<BaseObj*>& rows, const std::vector<std::int32_t>& pixels,
                const std::vector<std::int32_t>& lines, std::size_t newest, const BaseObj* top) {
    while (scan.pixelsFromCandidate > scan.page && scan.candidate <= newest) {
        BaseObj* c = rows[scan.candidate];
        std::int64_t excess = scan.pixelsFromCandidate - scan.page;
        if (scan.candidate == newest) {
            const std::int32_t lineHeight = rowLineHeight(*c);
            if (c->linesLeft <= 1 || lineHeight < 1) break;
            excess = std::min<std::int64_t>(excess, std::int64_t{c->linesLeft - 1} * lineHeight);
        }
        const std::int32_t before = c->linesLeft;
        const std::int32_t answer = c->takeLines(static_cast<std::int32_t>(std::min<std::int64_t>(excess, INT32_MAX)));
        const std::int32_t taken = std::clamp(before - c->linesLeft, 0, before);
        const bool exhausted = answer == kNoLinesLeft || c->linesLeft <= 0;
        const std::int64_t rowPixels = pixels[scan.candidate];
        std::int64_t dropped = exhausted ? rowPixels - scan.candidateDropped
                                         : std::min<std::int64_t>(std::int64_t{taken} * std::max(0, rowLineHeight(*c)),
                                                                  rowPixels - scan.candidateDropped);
        dropped = std::max<std::int64_t>(0, dropped);
        scan.droppedLines += taken;
        scan.pixelsFromCandidate -= dropped;
        scan.candidateDropped += dropped;
        if (c == top && lines[scan.candidate] - c->linesLeft > c->ownTopline) scan.toplineBeforeMax = true;
        if (exhausted) {
            c->linesLeft = 0;
            ++scan.candidate;
            scan.candidateDropped = 0;
        } else if (taken == 0) {
            break;  // an object that gives nothing up would hold the scan forever
        }
    }
}

// Places one row and, below it, the rows of its shown children; y advances past them all.
// parentTop is the container-relative top of the parent row (destination rectangles are kept
// relative to the parent); (ox, oy) moves container coordinates into window coordinates.
struct RowPlacer {
    std::int32_t width;
    std::int32_t ox;
    std::int32_t oy;
    LongRect client;  // window coordinates

    void place(BaseObj& row, std::int32_t& y, std::int32_t depth, std::int32_t parentTop) const {
        row.depth = depth;
        std::int32_t own = 0;
        rowLines(row, &own);
        const std::int32_t top = y;
        y += own;
        if (row.flags & kObjShowsChildren) {
            const ObjectList* list = row.getChildList();
            for (std::int32_t i = 1; list && i <= list->count(); ++i) {
                BaseObj* child = list->at(i);
                if (child->isRow()) {
                    place(*child, y, depth + 1, top);
                } else {
                    child->ownTopline = 0;
                    child->setFrame(nullptr);
                }
            }
        } else {
            row.clearChildFrames();
        }
        lrectSet(&row.destRect, 0, top - parentTop, width, y - parentTop);
        LongRect whole;
        lrectSet(&whole, ox, top + oy, ox + width, y + oy);
        LongRect ownRows;
        lrectSet(&ownRows, ox, top + oy, ox + width, top + own + oy);
        if (lrectIntersect(nullptr, &whole, &client)) {
            row.setFrame(&whole);
            row.flags |= kObjHasFrame;
        } else {
            row.setFrame(nullptr);
        }
        setFlag(row.flags, kObjOwnRowsVisible, lrectIntersect(nullptr, &ownRows, &client));
        row.flags &= ~static_cast<std::uint32_t>(kObjLayoutStale);
    }
};

// The container-relative top of an object's rows: its own and its ancestors' destination tops
// up to the container.
std::int32_t rowTopIn(const BaseObj* container, const BaseObj* row) {
    std::int32_t y = 0;
    for (const BaseObj* o = row; o && o != container; o = o->parent()) y += o->destRect.top;
    return y;
}

}  // namespace

LongRect lrectMoved(const LongRect& rect, std::int32_t dx, std::int32_t dy) {
    if (rect.empty) return rect;
    LongRect moved = rect;
    moved.top += dy;
    moved.bottom += dy;
    moved.left += dx;
    moved.right += dx;
    return moved;
}

LongRect lrectFromKit(const kit::Rect& rect) {
    LongRect out;
    if (!rect.isEmpty()) lrectSet(&out, rect.left, rect.top, rect.right, rect.bottom);
    return out;
}

kit::Rect kitRectOf(const LongRect& rect) {
    kit::Rect out;
    lrectToRct(&rect, &out);
    return out;
}

void lrectUniteInto(LongRect* out, const LongRect& rect) {
    if (!out || rect.empty) return;
    if (out->empty) {
        *out = rect;
        return;
    }
    lrectSet(out, std::min(out->left, rect.left), std::min(out->top, rect.top), std::max(out->right, rect.right),
             std::max(out->bottom, rect.bottom));
}

LongRect rowBandOf(const LongRect& frame, std::int32_t lineCount, std::int32_t lineHeight) {
    LongRect band;
    if (!frame.empty) lrectSet(&band, frame.left, frame.top, frame.right, frame.top + lineCount * lineHeight);
    return band;
}

// ---------------------------------------------------------------------------------------------
// Geometry

void BaseObj::setSize(std::int32_t width, std::int32_t height) {
    destRect.right = destRect.left + width;
    destRect.bottom = destRect.top + height;
    destRect.empty = 0;
    relayoutOrMark(*this);
    resized();
}

void BaseObj::moveBy(std::int32_t dx, std::int32_t dy) {
    destRect = lrectMoved(destRect, dx, dy);
    relayoutOrMark(*this);
    moved();
}

void BaseObj::moveChildrenBy(std::int32_t dx, std::int32_t dy) {
    for (std::int32_t i = 1; children_ && i <= children_->count(); ++i) children_->at(i)->moveBy(dx, dy);
}

void BaseObj::moveSelectionBy(std::int32_t dx, std::int32_t dy) {
    ObjectList* selection = getSelectionList();
    for (std::int32_t i = 1; selection && i <= selection->count(); ++i) selection->at(i)->moveBy(dx, dy);
}

void BaseObj::getLayoutOrigin(LongRect* clipOut, std::int32_t* dxOut, std::int32_t* dyOut) {
    LongRect clip;
    std::int32_t dx = 0;
    std::int32_t dy = 0;
    if (parent_) parent_->addLayoutOrigin(&clip, &dx, &dy);
    if (clipOut) *clipOut = clip;
    if (dxOut) *dxOut = dx;
    if (dyOut) *dyOut = dy;
}

void BaseObj::addLayoutOrigin(LongRect* clip, std::int32_t* dx, std::int32_t* dy) {
    if (!dx || !dy) return;
    *dx += destRect.left;
    *dy += destRect.top;
    if (parent_) parent_->addLayoutOrigin(clip, dx, dy);
    // No window above: the object's own area, in the coordinates its children's frames use.
    if (clip && clip->empty) *clip = lrectMoved(destRect, *dx - destRect.left, *dy - destRect.top);
}

void BaseObj::layout(const LongRect* clip, std::int32_t dx, std::int32_t dy) {
    flags &= ~static_cast<std::uint32_t>(kObjLayoutStale);
    const LongRect moved = lrectMoved(destRect, dx, dy);
    if (flags & kObjListLayout) {
        const LongRect band = rowBandOf(moved, lineCount, lineHeight);
        setFlag(flags, kObjOwnRowsVisible, !clip || lrectIntersect(nullptr, &band, clip));
    }
    // Without a clip nothing limits the area.
    if (moved.empty || (clip && !lrectIntersect(nullptr, &moved, clip))) {
        setFrame(nullptr);
        return;
    }
    setFrame(&moved);
    flags |= kObjHasFrame;
    if (!(flags & kObjShowsChildren)) return;
    for (std::int32_t i = 1; children_ && i <= children_->count(); ++i)
        children_->at(i)->layout(clip, dx + destRect.left, dy + destRect.top);
}

void BaseObj::setFrame(const LongRect* rect) {
    if (rect) frame = *rect;
    else
        lrectSetEmpty(&frame);
    if (!frame.empty) return;
    // Without a frame nothing of the object can be hit or drawn.
    flags &= ~static_cast<std::uint32_t>(kObjHasFrame | kObjOwnRowsVisible);
    clearChildFrames();
}

void BaseObj::clearChildFrames() {
    for (std::int32_t i = 1; children_ && i <= children_->count(); ++i) {
        BaseObj* child = children_->at(i);
        child->ownTopline = 0;
        child->setFrame(nullptr);
    }
}

void BaseObj::getClientRect(LongRect* out) {
    if (!out) return;
    if (destRect.empty) {
        lrectSetEmpty(out);
        return;
    }
    lrectSet(out, destRect.left, destRect.top + 1, destRect.right - kScrollBarWidth, destRect.bottom - 1);
}

void BaseObj::getChildrenBounds(LongRect* out) const {
    if (!out) return;
    lrectSetEmpty(out);
    for (std::int32_t i = 1; children_ && i <= children_->count(); ++i) lrectUniteInto(out, children_->at(i)->destRect);
}

void BaseObj::invalidate(std::int32_t inset, std::int16_t mode) {
    if (!(flags & kObjHasFrame) || frame.empty) return;
    LongRect r;
    lrectSet(&r, frame.left + inset, frame.top + inset, frame.right - inset, frame.bottom - inset);
    if (r.right <= r.left || r.bottom <= r.top) return;
    invalidateRect(&r, 0, mode);
}

// ---------------------------------------------------------------------------------------------
// List layout

std::int32_t BaseObj::takeLines(std::int32_t excessPixels) {
    if (lineHeight < 1 || linesLeft <= 0) {
        linesLeft = 0;
        return kNoLinesLeft;
    }
    const std::int32_t wanted = std::clamp(excessPixels / lineHeight, 1, linesLeft);
    linesLeft -= wanted;
    if (linesLeft <= 0) return kNoLinesLeft;
    return lineCount - linesLeft;
}

void BaseObj::resetToplines() {
    ownTopline = 0;
    if (!(flags & kObjShowsChildren)) return;
    for (std::int32_t i = 1; children_ && i <= children_->count(); ++i) children_->at(i)->resetToplines();
}

BaseObj* BaseObj::scrollToLine(std::int32_t line, std::int32_t* y) {
    for (std::int32_t i = 1; children_ && i <= children_->count(); ++i) {
        if (children_->at(i)->isEnabled()) children_->at(i)->resetToplines();
    }
    std::vector<BaseObj*> rows;
    collectRows(*this, rows);
    std::int32_t first = 0;
    for (BaseObj* row : rows) {
        const std::int32_t lines = rowLines(*row, nullptr);
        if (line >= first && line < first + lines) {
            row->ownTopline = line - first;
            if (y) *y = rowTopIn(this, row) + rowLineHeight(*row) * row->ownTopline;
            return row;
        }
        row->ownTopline = 0;
        first += lines;
    }
    return nullptr;
}

BaseObj* BaseObj::findTopChild() {
    std::vector<BaseObj*> rows;
    collectRows(*this, rows);
    BaseObj* found = nullptr;
    std::int32_t first = 0;
    for (BaseObj* row : rows) {
        const std::int32_t lines = rowLines(*row, nullptr);
        if (!found && topline >= first && topline < first + lines) {
            found = row;
            row->ownTopline = topline - first;
        } else {
            row->ownTopline = 0;
        }
        first += lines;
    }
    return found;
}

void BaseObj::updateLayout(std::int16_t, std::int16_t) {
    // Only a list container arranges rows; a free layout keeps its children where they are.
    if (!hasChildren() || !(flags & kObjListLayout)) {
        flags &= ~static_cast<std::uint32_t>(kObjLayoutPending);
        return;
    }
    if (flags & kObjInUpdate) {
        flags |= kObjLayoutPending;
        return;
    }

    std::vector<BaseObj*> rows;
    collectRows(*this, rows);
    // The top child must be one of the rows; one that was hidden or collapsed away is found
    // again from the topline.
    if (!topChild || std::find(rows.begin(), rows.end(), topChild) == rows.end()) topChild = findTopChild();
    BaseObj* top = topChild;
    if (top) top->ownTopline = std::clamp(top->ownTopline, 0, std::max(0, rowLines(*top, nullptr) - 1));

    PageScan scan;
    scan.page = std::max(0, getClientHeight());
    std::vector<std::int32_t> pixels(rows.size());
    std::vector<std::int32_t> lines(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        BaseObj* row = rows[i];
        lines[i] = rowLines(*row, &pixels[i]);
        row->linesLeft = lines[i];
        if (row == top) {
            scan.linesBeforeTop = scan.totalLines;
            scan.pixelsBeforeTop = scan.totalPixels;
        }
        scan.totalLines += lines[i];
        scan.totalPixels += pixels[i];
        scan.pixelsFromCandidate += pixels[i];
        dropExcess(scan, rows, pixels, lines, i, top);
    }

    std::int64_t pixelOffset = 0;
    totalLines = scan.totalLines;
    maxTopline = scan.droppedLines;
    if (scan.toplineBeforeMax && top && scan.linesBeforeTop >= 0) {
        std::int32_t ownTop = 0;
        std::int32_t ownOffset = 0;
        top->getTopline(&ownTop, &ownOffset);
        topline = scan.linesBeforeTop + ownTop;
        pixelOffset = scan.pixelsBeforeTop + ownOffset;
    } else {
        topline = maxTopline;
        pixelOffset = scan.totalPixels - scan.pixelsFromCandidate;
        if (top) top->setTopline(0);
        BaseObj* candidate = scan.candidate < rows.size() ? rows[scan.candidate] : nullptr;
        if (candidate) candidate->setTopline(lines[scan.candidate] - candidate->linesLeft);
        topChild = candidate;
    }

    // Rows are placed from the client top less the offset of the topline; placing may empty the
    // frames below a row, which resets own toplines, so the top child's is kept.
    const std::int32_t keepTop = topChild ? topChild->ownTopline : 0;
    LongRect clip;
    std::int32_t ox = 0;
    std::int32_t oy = 0;
    addLayoutOrigin(&clip, &ox, &oy);
    LongRect client;
    getClientRect(&client);
    client = lrectMoved(client, ox - destRect.left, oy - destRect.top);
    const RowPlacer placer{std::max(0, client.right - client.left), ox, oy, client};
    std::int32_t y = getClientTop() - static_cast<std::int32_t>(std::min<std::int64_t>(pixelOffset, INT32_MAX));
    for (std::int32_t i = 1; children_ && i <= children_->count(); ++i) {
        BaseObj* child = children_->at(i);
        if (child->isRow()) {
            placer.place(*child, y, 0, 0);
        } else {
            child->ownTopline = 0;
            child->setFrame(nullptr);
        }
    }
    if (topChild) topChild->ownTopline = keepTop;
    flags &= ~static_cast<std::uint32_t>(kObjLayoutPending);
}

}  // namespace kolv
