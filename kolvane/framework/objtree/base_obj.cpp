// BaseObj: tree structure, names, walks, update sections and the defaults of its virtual operations.
#include "kolvane/framework/objtree/base_obj.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include "kolv/error_codes.h"
#include "kolvane/framework/objtree/tree_root.h"
#include "kolvane/framework/services/error_codes.h"
#include "kolvane/framework/xml/xml_obj.h"
#include "kolvane/framework/xml/xml_registry.h"
#include "platform/ground/no_case.h"
#include "platform/kit/app.h"

namespace kolv {

namespace {}  // namespace

BaseObj::BaseObj() = default;

BaseObj::~BaseObj() {
    // An object deleted while it is still listed leaves its parent first, so no list keeps a
    // dangling pointer to it.
    detach();
    names_.reset();
    deleteChildren();
}

// ---------------------------------------------------------------------------------------------
// Child list and tree structure

ObjectList* BaseObj::getOrCreateChildList() {
    if (!children_) {
        auto* list = new (std::nothrow) ObjectList();
        if (!list || list->capacity() == 0) {
            delete list;
            return nullptr;
        }
        list->enableIndexTracking();
        children_.reset(list);
    }
    return children_.get();
}

void BaseObj::deleteChildList() {
    // The children are not deleted, but they are no longer in this tree: none may keep this
    // object as its parent.
    if (children_) {
        for (std::int32_t i = 1; i <= children_->count(); ++i) children_->at(i)->parent_ = nullptr;
    }
    children_.reset();
}

ObjectList* BaseObj::getChildList() const { return children_.get(); }

bool BaseObj::hasChildren() const { return children_ && children_->count() > 0; }

void BaseObj::deleteChildren() {
    // A child's destructor may remove further siblings, so the last entry is taken afresh each time.
    while (children_ && children_->count() > 0) {
        BaseObj* child = children_->at(children_->count());
        child->detach();
        delete child;
    }
    children_.reset();
}

bool BaseObj::isSelfOrAncestorOf(const BaseObj* other) const {
    for (const BaseObj* o = other; o; o = o->parent_) {
        if (o == this) return true;
    }
    return false;
}

std::uint16_t BaseObj::insertChild(BaseObj* child, std::int16_t mode, BaseObj* reference) {
    // A child that is this object or one of its ancestors would make the tree a cycle.
    if (!child || child->isSelfOrAncestorOf(this)) return ERR_INVALID_PARAMETER;

    const bool relative = mode == kInsertBefore || mode == kInsertAfter;
    // The reference must be one of this object's own children; an index taken from another list
    // would put the child at an arbitrary place.
    if (relative && (!reference || reference == child || reference->parent_ != this || reference->index_ < 1))
        return ERR_INVALID_PARAMETER;

    // An object lives in one list at a time: it leaves its old parent first.
    if (child->parent_) child->detach();

    ObjectList* list = getOrCreateChildList();
    if (!list) return ERR_OUT_OF_MEMORY;
    std::int32_t position = list->count() + 1;  // last, also for unknown modes
    if (mode == kInsertFirst) position = 1;
    else if (relative)
        position = reference->index_ + (mode == kInsertAfter ? 1 : 0);
    if (list->insertAt(child, position) < 0) return ERR_OUT_OF_MEMORY;

    child->parent_ = this;
    if (updateCount_ <= 0 && (flags & kObjHasFrame)) {
        LongRect clip;
        std::int32_t dx = 0;
        std::int32_t dy = 0;
        child->getLayoutOrigin(&clip, &dx, &dy);
        child->layout(&clip, dx, dy);
    }
    // The child joins every open level of this object's update section, so that its own layout
    // also waits for the end of the outermost one.
    for (std::int32_t level = 0; level < updateCount_; ++level) child->beginUpdate();
    child->attached();
    setDocumentModified(1);
    return 0;
}

void BaseObj::forgetTopChildIn(BaseObj* ancestor) {
    if (ancestor->topChild && isSelfOrAncestorOf(ancestor->topChild)) ancestor->topChild = nullptr;
}

void BaseObj::detach() {
    BaseObj* oldParent = parent_;
    if (!oldParent) return;
    // A list container must not keep pointing at a row that has left it, nor a window at an
    // object of its selection, its tracking or its edit.
    for (BaseObj* a = oldParent; a; a = a->parent_) {
        forgetTopChildIn(a);
        a->forgetObject(this);
    }
    if (oldParent->children_) {
        const std::int32_t position =
            index_ >= 1 && oldParent->children_->at(index_) == this ? index_ : oldParent->children_->find(this);
        if (position > 0) oldParent->children_->removeAt(position);
        oldParent->childRemoved(this);
    }
    parent_ = nullptr;
    index_ = -1;
    // The object leaves the update section it was in; its descendants leave the levels they had
    // joined with it, so that none of them stays marked as updating with nobody left to end it.
    const std::int32_t levels = updateCount_;
    updateCount_ = 0;
    flags &= ~static_cast<std::uint32_t>(kObjInUpdate);
    if (levels > 0 && children_) {
        for (std::int32_t i = 1; i <= children_->count(); ++i) children_->at(i)->leaveUpdateLevels(levels);
    }
    detached();
}

void BaseObj::leaveUpdateLevels(std::int32_t levels) {
    updateCount_ = std::max(0, updateCount_ - levels);
    if (updateCount_ == 0) flags &= ~static_cast<std::uint32_t>(kObjInUpdate);
    if (!children_) return;
    for (std::int32_t i = 1; i <= children_->count(); ++i) children_->at(i)->leaveUpdateLevels(levels);
}

void BaseObj::attached() {}
void BaseObj::detached() {}
void BaseObj::readNamedPicture() {}
void BaseObj::childRemoved(BaseObj*) {}

BaseObj* BaseObj::getNextSibling() const {
    if (!parent_ || !parent_->children_ || index_ < 1) return nullptr;
    return parent_->children_->at(index_ + 1);
}

std::int16_t BaseObj::getPreviousChild(const BaseObj* child, BaseObj** out) const {
    if (!child || child->parent_ != this || !children_) return 0;
    for (std::int32_t i = child->index_ - 1; i >= 1; --i) {
        if (BaseObj* previous = children_->at(i)) {
            if (out) *out = previous;
            return 1;
        }
    }
    return 0;
}

bool BaseObj::isChildOf(const BaseObj* other) const { return other && parent_ == other; }

std::int32_t BaseObj::countChildren(ObjTag filter) const {
    if (!children_) return 0;
    if (filter == kTagAny) return children_->count();
    std::int32_t n = 0;
    for (std::int32_t i = 1; i <= children_->count(); ++i) {
        if (children_->at(i)->tag == filter) ++n;
    }
    return n;
}

BaseObj* BaseObj::getNthChild(std::int32_t n, ObjTag filter) const {
    if (!children_ || n < 0) return nullptr;
    if (filter == kTagAny) return children_->at(n + 1);
    for (std::int32_t i = 1; i <= children_->count(); ++i) {
        BaseObj* child = children_->at(i);
        if (child->tag == filter && n-- == 0) return child;
    }
    return nullptr;
}

BaseObj* BaseObj::findAncestor(ObjTag filter) const {
    if (filter == kTagAny) return parent_;
    for (BaseObj* a = parent_; a; a = a->parent_) {
        if (a->tag == filter) return a;
    }
    return nullptr;
}

BaseObj* BaseObj::getNextInTree(bool skipChildren) {
    if (!skipChildren && (flags & kObjShowsChildren) && hasChildren()) return children_->at(1);
    // Climb until an object with a next sibling is found; the root ends the walk.
    for (BaseObj* o = this; o; o = o->parent_) {
        if (BaseObj* next = o->getNextSibling()) return next;
    }
    return nullptr;
}

void BaseObj::setDocumentModified(std::uint32_t flag) {
    for (BaseObj* o = this; o; o = o->parent_) {
        if (o->tag == kTagDocument) {
            o->setModified(flag);
            return;
        }
    }
}

void BaseObj::setModified(std::uint32_t) {}
void BaseObj::forgetObject(BaseObj*) {}

// ---------------------------------------------------------------------------------------------
// Update sections

void BaseObj::beginUpdate() {
    ++updateCount_;
    flags |= kObjInUpdate;
    updateBegun();
    if (!children_) return;
    for (std::int32_t i = 1; i <= children_->count(); ++i) children_->at(i)->beginUpdate();
}

void BaseObj::endUpdate() {
    if (children_) {
        for (std::int32_t i = 1; i <= children_->count(); ++i) children_->at(i)->endUpdate();
    }
    if (updateCount_ <= 0) {
        updateCount_ = 0;
        return;
    }
    if (--updateCount_ == 0) {
        flags &= ~static_cast<std::uint32_t>(kObjInUpdate);
        updateEnded();
    }
}

void BaseObj::updateBegun() {}

void BaseObj::updateEnded() {
    if (flags & kObjLayoutPending) updateLayout(1, 0);
}

// ---------------------------------------------------------------------------------------------
// Names and identity

namespace {

// Length of a name block including its final zero.
std::size_t nameBlockSize(const char* block) {
    const char* p = block;
    while (*p) p += std::strlen(p) + 1;
    return static_cast<std::size_t>(p - block) + 1;
}

}  // namespace

const char* BaseObj::firstName() const { return names_ ? names_.get() : ""; }

void BaseObj::setName(const char* text) {
    if (!text || !*text) return;
    const std::size_t len = std::strlen(text);
    char* block = static_cast<char*>(std::calloc(len + 2, 1));
    if (!block) return;
    std::memcpy(block, text, len);
    names_.reset(block);
}

void BaseObj::addName(const char* text) {
    if (!text || !*text) return;
    if (!names_) {
        setName(text);
        return;
    }
    for (const char* p = names_.get(); *p; p += std::strlen(p) + 1) {
        if (std::strcmp(p, text) == 0) return;
    }
    const std::size_t oldSize = nameBlockSize(names_.get());
    const std::size_t len = std::strlen(text);
    char* block = static_cast<char*>(std::malloc(oldSize + len + 1));
    if (!block) return;
    // The old block ends in two zeros; the new name replaces the last one.
    std::memcpy(block, names_.get(), oldSize - 1);
    std::memcpy(block + oldSize - 1, text, len + 1);
    block[oldSize + len] = '\0';
    names_.reset(block);
}

void BaseObj::getName(std::string& out) const { out = firstName(); }

ObjTag BaseObj::getType() const { return tag; }

std::uint16_t BaseObj::typeNameToTag(const char* name, ObjTag* tagOut) {
    if (!name || !tagOut) return ERR_NO_SUCH_TYPE;
    if (ground::equalsNoCase(name, "document")) {
        *tagOut = kTagDocument;
        return 0;
    }
    if (ground::equalsNoCase(name, "application")) {
        *tagOut = kTagApp;
        return 0;
    }
    // The application knows the program's own type names; it never asks itself.
    TreeRoot* root = treeRoot();
    if (!root || root == this) return ERR_NO_SUCH_TYPE;
    return root->typeNameToTag(name, tagOut);
}

std::uint16_t BaseObj::tagToTypeName(ObjTag t, std::string& out) {
    TreeRoot* root = treeRoot();
    if (!root || root == this) return ERR_NO_SUCH_TYPE;
    return root->tagToTypeName(t, out);
}

void BaseObj::appendInfoText(std::string& inOut) {
    char text[64];
    std::snprintf(text, sizeof text, "%d", id);
    inOut += "Name: ";
    inOut += firstName();
    inOut += ", Id: ";
    inOut += text;
    inOut += ", Type: ";
    inOut += fourccText(tag).data();
}

std::int16_t BaseObj::compareByKey(const BaseObj* other, PropCode key) const {
    if (!other || key != makePropCode("name")) return 0;
    const int c = std::strcmp(firstName(), other->firstName());
    return static_cast<std::int16_t>(c < 0 ? -1 : c > 0 ? 1 : 0);
}

bool isTrueWord(const char* text) {
    return text && (ground::equalsNoCase(text, "true") || ground::equalsNoCase(text, "yes") ||
                    ground::equalsNoCase(text, "on"));
}

// ---------------------------------------------------------------------------------------------
// Lines, visibility and highlight

std::int32_t BaseObj::getListHeight(std::int32_t* lineCountOut) {
    if (lineCountOut) *lineCountOut = lineCount;
    return lineCount * lineHeight;
}

std::int32_t BaseObj::getLineMetrics(std::int32_t* ownToplineOut, std::int32_t* lineHeightOut) {
    if (ownToplineOut) *ownToplineOut = ownTopline;
    if (lineHeightOut) *lineHeightOut = lineHeight;
    return lineCount;
}

void BaseObj::getTopline(std::int32_t* ownToplineOut, std::int32_t* pixelOffsetOut) {
    if (ownToplineOut) *ownToplineOut = ownTopline;
    if (pixelOffsetOut) *pixelOffsetOut = ownTopline * lineHeight;
}

void BaseObj::setTopline(std::int32_t line) { ownTopline = line; }

void BaseObj::clearHighlight() { flags &= ~static_cast<std::uint32_t>(kObjHighlighted); }
void BaseObj::setHighlight() { flags |= kObjHighlighted; }
void BaseObj::toggleExpanded() { flags ^= kObjShowsChildren; }
void BaseObj::show() { flags |= kObjVisible; }
void BaseObj::hide() { flags &= ~static_cast<std::uint32_t>(kObjVisible | kObjHasFrame); }
bool BaseObj::isVisible() const { return (flags & kObjVisible) != 0; }
bool BaseObj::isEnabled() const { return true; }

std::int32_t BaseObj::getBoundsHeight() { return destRect.bottom - destRect.top; }
std::int32_t BaseObj::getClientHeight() { return destRect.bottom - destRect.top; }
std::int32_t BaseObj::getClientTop() { return 1; }

void BaseObj::getClientOrigin(std::int32_t* leftOut, std::int32_t* topOut) {
    if (leftOut) *leftOut = destRect.left;
    if (topOut) *topOut = destRect.top;
}

// ---------------------------------------------------------------------------------------------
// Operations whose behaviour belongs to windows: BaseObj gives the neutral defaults here and
// forwards what belongs to the window above it. Geometry and list layout, selection and mouse
// dispatch, the expander box and script references have sources of their own.

void BaseObj::moved() {}
void BaseObj::resized() {}
void BaseObj::draw(kit::Drawable*, const kit::Rect*, std::int16_t, std::int16_t) {}
ObjectList* BaseObj::getSelectionList() { return parent_ ? parent_->getSelectionList() : nullptr; }
BaseObj* BaseObj::getSelectionAnchor() { return parent_ ? parent_->getSelectionAnchor() : nullptr; }
void BaseObj::clearAllSelections() {}
void BaseObj::clearSelection(std::int16_t flag, std::int16_t quiet) {
    if (parent_) parent_->clearSelection(flag, quiet);
}
void BaseObj::addToSelection(BaseObj* object) {
    if (parent_) parent_->addToSelection(object);
}
void BaseObj::setSelectionAnchor(BaseObj* object) {
    if (parent_) parent_->setSelectionAnchor(object);
}
std::uint16_t BaseObj::onChar(std::int32_t, bool, bool) { return 0; }
void BaseObj::openProperties() {
    if (kit::App* app = kit::App::current()) app->beep();
}
void BaseObj::textEditAccepted(const char*) {}
void BaseObj::textEditCancelled() {}
kit::Font BaseObj::createFont() { return kit::Font{}; }
kit::Window* BaseObj::getWindow(std::int32_t level) { return parent_ ? parent_->getWindow(level + 1) : nullptr; }
void BaseObj::collectWindows(ObjectList* list) {
    if (!children_) return;
    for (std::int32_t i = 1; i <= children_->count(); ++i) children_->at(i)->collectWindows(list);
}
void BaseObj::invalidateRect(const LongRect* rect, std::int16_t flag, std::int16_t mode) {
    if (parent_) parent_->invalidateRect(rect, flag, mode);
}
void BaseObj::deiconify() {}
void BaseObj::iconify() {}
kit::Color BaseObj::getBackgroundColor() {
    if (parent_) return parent_->getBackgroundColor();
    const kit::App* app = kit::App::current();
    return app ? app->defaultBackground() : kit::colors::white;
}
void BaseObj::setBackgroundColor(kit::Color color) {
    if (parent_) parent_->setBackgroundColor(color);
}

// ---------------------------------------------------------------------------------------------
// XML form of an object

namespace {

const char* const kFalseTrue[] = {"false", "true"};

std::int32_t clampToInt32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

std::uint16_t writeFlag(XmlObj* element, std::string_view name, bool wanted, bool on) {
    if (!wanted) {
        element->removeAttribute(name);
        return 0;
    }
    return element->setAttribute(name, kFalseTrue[on ? 1 : 0]);
}

}  // namespace

std::uint16_t BaseObj::newXmlElement(XmlObj* parentElement, XmlObj** element) {
    if (!element) return ERR_INVALID_PARAMETER;
    std::string typeName;
    if (tagToTypeName(tag, typeName) != 0 || typeName.empty()) typeName = "object";
    if (parentElement) return parentElement->addElement(typeName, nullptr, element);
    *element = XmlObj::create(kXmlElement, typeName);
    if (!*element) return ERR_OUT_OF_MEMORY;
    (*element)->setEmptyTag(true);
    return 0;
}

std::uint16_t BaseObj::writeXml(XmlObj* parentElement, XmlObj** element) {
    XmlObj* created = nullptr;
    XmlObj** target = element ? element : &created;
    if (!*target) {
        if (const std::uint16_t rc = newXmlElement(parentElement, target)) return rc;
    }
    XmlObj* el = *target;
    // An element made here without a parent to hold it would be lost when nobody asked for it.
    std::unique_ptr<XmlObj> orphan(!element && !parentElement ? el : nullptr);

    std::uint16_t rc = writeFlag(el, "showsChilds", hasChildren() && (xmlMask & kXmlWriteShowsChilds),
                                 (flags & kObjShowsChildren) != 0);
    if (!rc) rc = writeFlag(el, "isVisible", (xmlMask & kXmlWriteVisible) != 0, (flags & kObjVisible) != 0);
    if (rc) return rc;

    if (xmlMask & kXmlWriteDestRect) {
        XmlObj* r = el->getOrAddElement("destRect");
        if (!r) return ERR_OUT_OF_MEMORY;
        if ((rc = r->setAttributeLong("top", destRect.top)) || (rc = r->setAttributeLong("left", destRect.left)) ||
            (rc = r->setAttributeLong("bottom", destRect.bottom)) ||
            (rc = r->setAttributeLong("right", destRect.right)))
            return rc;
    } else {
        el->removeElement("destRect");
    }

    if ((xmlMask & kXmlWriteName) && isNamed()) {
        if ((rc = el->setChildText("name", firstName()))) return rc;
    } else {
        el->removeElement("name");
    }

    if ((xmlMask & kXmlWriteChildren) && children_) {
        for (std::int32_t i = 1; i <= children_->count(); ++i) {
            XmlObj* childElement = nullptr;
            if ((rc = children_->at(i)->writeXml(el, &childElement))) return rc;
        }
    }
    return 0;
}

std::uint16_t BaseObj::readXml(XmlObj* element, XmlReadCounters* counters) {
    if (!gXmlRegistry) return 0;
    if (!element) return ERR_INVALID_PARAMETER;
    // The name comes first, so that whatever follows already sees the object by its name.
    XmlObj* nameElement = element->findElement("name");
    if (nameElement) {
        if (const PropCode code = lookupXmlCode(nameElement)) {
            if (const std::uint16_t rc = readXmlProperty(code, nameElement, counters)) return rc;
        } else {
            nameElement = nullptr;
        }
    }
    return readXmlNodes(element->firstChild(), counters, nameElement);
}

std::uint16_t BaseObj::readXmlChildren(XmlObj* first, XmlReadCounters* counters) {
    return readXmlNodes(first, counters, nullptr);
}

std::uint16_t BaseObj::readXmlNodes(XmlObj* first, XmlReadCounters* counters, const XmlObj* skip) {
    for (XmlObj* node = first; node; node = node->next()) {
        if (node == skip || node->isText()) continue;
        if (const PropCode code = lookupXmlCode(node)) {
            if (const std::uint16_t rc = readXmlProperty(code, node, counters)) return rc;
            continue;
        }
        if (node->isAttribute()) {
            if (counters) ++counters->unknownAttributes;
            continue;
        }
        // An unknown element is looked into: what it holds is read into this same object.
        if (counters) ++counters->unknownElements;
        if (const std::uint16_t rc = readXmlNodes(node->firstChild(), counters, nullptr)) return rc;
    }
    return 0;
}

std::uint16_t BaseObj::readXmlProperty(PropCode code, XmlObj* node, XmlReadCounters* counters) {
    if (!node) return ERR_INVALID_PARAMETER;
    std::int64_t number = 0;
    std::int32_t index = 0;
    std::uint16_t rc = 0;
    switch (code) {
        case prop::kName: {
            std::string text;
            if (node->getText(&text)) setName(text.c_str());
            return 0;
        }
        case prop::kId:
            if ((rc = node->getLong(&number))) return rc;
            id = clampToInt32(number);
            return 0;
        case prop::kIsVisible:
        case prop::kShowsChilds: {
            if ((rc = node->getEnumIndex(kFalseTrue, 2, &index))) return rc;
            const std::uint32_t bit = code == prop::kIsVisible ? kObjVisible : kObjShowsChildren;
            if (index) flags |= bit;
            else
                flags &= ~bit;
            return 0;
        }
        case prop::kDestRect:
            lrectSetEmpty(&xmlScratchRect);
            // The generic read: a window's own readXml would treat the rectangle as a window.
            if ((rc = BaseObj::readXml(node, counters))) return rc;
            lrectSet(&destRect, xmlScratchRect.left, xmlScratchRect.top, xmlScratchRect.right, xmlScratchRect.bottom);
            return 0;
        case prop::kTop:
        case prop::kLeft:
        case prop::kBottom:
        case prop::kRight: {
            if ((rc = node->getLong(&number))) return rc;
            // Sides keep their full width, so that rows far down a long list read back where
            // they were written.
            const std::int32_t side = clampToInt32(number);
            if (code == prop::kTop) xmlScratchRect.top = side;
            else if (code == prop::kLeft)
                xmlScratchRect.left = side;
            else if (code == prop::kBottom)
                xmlScratchRect.bottom = side;
            else
                xmlScratchRect.right = side;
            return 0;
        }
        default: return ERR_INVALID_PARAMETER;
    }
}

}  // namespace kolv
