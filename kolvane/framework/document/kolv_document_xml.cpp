// The ".kolv" file of a KOLVDocument: the document element (Kolvane, or Ko1vane for a locked
// file) with the document's attributes, its script as one element per line, the window, the name
// and the watch items, and the reading of each registered name that belongs to the document.
#include "kolvane/framework/document/kolv_document.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "kolv/error_codes.h"
#include "kolvane/framework/services/subsystem_hooks.h"
#include "kolvane/framework/xml/xml_registry.h"

namespace kolv {

namespace {

const char* const kFalseTrue[] = {"false", "true"};

constexpr const char* kDocumentElement = "Kolvane";
constexpr const char* kLockedDocumentElement = "Ko1vane";

const char* boolText(bool on) { return kFalseTrue[on ? 1 : 0]; }

// 1 for an attribute whose value is "true", "yes" or "on" in any case; 0 for anything else.
std::uint16_t trueAttribute(const XmlObj* node) {
    return node->isAttribute() && node->value() && isTrueWord(node->value()) ? 1 : 0;
}

const XmlObj* firstContent(const XmlObj* element) {
    const XmlObj* node = element->firstChild();
    while (node && node->isAttribute()) node = node->next();
    return node;
}

}  // namespace

std::unique_ptr<XmlObj> copyXmlTree(const XmlObj* node) {
    if (!node) return nullptr;
    std::unique_ptr<XmlObj> copy(XmlObj::create(node->kind(), node->name()));
    if (!copy) return nullptr;
    if (node->isAttribute()) {
        if (node->value() && copy->setValue(node->value()) != 0) return nullptr;
        return copy;
    }
    for (const XmlObj* child = node->firstChild(); child; child = child->next()) {
        std::unique_ptr<XmlObj> childCopy = copyXmlTree(child);
        if (!childCopy || copy->appendChild(childCopy.get()) != 0) return nullptr;
        childCopy.release();
    }
    // Written as the program writes an element it made without content: as an empty-element tag.
    copy->setEmptyTag(node->emptyTag() || firstContent(node) == nullptr);
    return copy;
}

// ---- Writing ----

std::uint16_t KOLVDocument::writeXml(XmlObj* parentElement, XmlObj** element) {
    XmlObj* local = nullptr;
    XmlObj** target = element ? element : &local;
    const bool made = *target == nullptr;
    if (made) {
        if (const std::uint16_t rc = newXmlElement(parentElement, target)) return rc;
    }
    XmlObj* el = *target;
    // An element made here that nobody holds or asked for would be lost.
    const std::unique_ptr<XmlObj> orphan(!element && !parentElement ? el : nullptr);
    // Always this name: a locked file is never written back.
    if (made && el->setName(kDocumentElement) != 0) return ERR_OUT_OF_MEMORY;

    std::uint16_t rc = writeDocumentAttributes(el);
    if (!rc) rc = writeScriptElement(el);
    if (rc) return rc;
    // The window's rectangle stands before the name and the items; the window's writer fills in
    // the element it finds.
    if (kitWindow() && (xmlMask & kXmlWriteWinRect) && !el->getOrAddElement("winRect")) return ERR_OUT_OF_MEMORY;
    return WindowObj::writeXml(parentElement, &el);
}

std::uint16_t KOLVDocument::writeDocumentAttributes(XmlObj* el) {
    char text[32];
    std::uint16_t rc = el->setAttribute("viewAsList", boolText(viewAsList != 0));
    if (!rc) rc = el->setAttribute("editMode", boolText(editMode != 0));
    if (!rc) rc = el->setAttributeLong("horizontalScroll", horizontalScroll);
    if (!rc) rc = el->setAttributeLong("verticalScroll", verticalScroll);
    if (!rc) {
        std::snprintf(text, sizeof text, "0x%6.6lx", static_cast<unsigned long>(kit::rgbOf(freeBackColor)));
        rc = el->setAttribute("freeBackColor", text);
    }
    if (!rc) {
        std::snprintf(text, sizeof text, "%d", static_cast<int>(contextHelp));
        rc = el->setAttribute("contextHelp", text);
    }
    if (rc) return rc;
    if (description) {
        if ((rc = el->setAttribute("documentDescription", *description))) return rc;
    } else {
        el->removeAttribute("documentDescription");
    }
    return el->setAttribute("hideWindow", boolText(hideWindow != 0));
}

std::uint16_t KOLVDocument::writeScriptElement(XmlObj* el) {
    el->removeElement("script");
    if (!script || script->text.empty()) return 0;
    XmlObj* scriptElement = nullptr;
    std::uint16_t rc = el->addElement("script", nullptr, &scriptElement);
    if (rc) return rc;
    const struct {
        const char* name;
        std::uint32_t bit;
    } triggers[] = {{"triggerOnOpen", kScriptOnOpen},
                    {"triggerOnSave", kScriptOnSave},
                    {"triggerOnClose", kScriptOnClose},
                    {"triggerOnAutoReadChange", kScriptOnAutoReadChange}};
    for (const auto& trigger : triggers)
        if ((rc = scriptElement->setAttribute(trigger.name, boolText((script->triggers & trigger.bit) != 0))))
            return rc;
    return addLineElements(scriptElement, "line", script->text);
}

// ---- Reading ----

std::uint16_t KOLVDocument::readXml(XmlObj* element, XmlReadCounters* counters) {
    if (!element) return ERR_INVALID_PARAMETER;
    if (element->name() == kDocumentElement) {
        locked = 0;
    } else if (element->name() == kLockedDocumentElement) {
        locked = 1;
        editMode = 0;
    } else if (counters) {
        ++counters->unknownElements;
    }
    fileSpec.type = "kolv";
    deleteContent();
    // The sets come back as the items' init values name them.
    deleteInitSets();
    // Reading is a busy section like any other long operation: leaving it makes the document
    // idle, which is what its first automatic read pass waits for.
    const bool busy = enterBusy();
    loading = 1;
    const std::uint16_t rc = Document::readXml(element, counters);
    loading = 0;
    // A locked document cannot be edited, whatever its file says.
    if (locked) editMode = 0;
    // The items are laid out for the view the file names, so that a graphic document shows (and
    // saves again) the places its items were given.
    setViewMode(viewAsList != 0, true);
    itemHooks().documentLoaded(*this);
    if (hideWindow) keepHidden = openedHidden = 1;
    if (keepHidden) hide();
    else
        show();
    updateMenus();
    rebuildInitMenus();
    placeScrollBars();
    if (busy) leaveBusy();
    return rc;
}

std::uint16_t KOLVDocument::readXmlProperty(PropCode code, XmlObj* node, XmlReadCounters* counters) {
    if (!node) return ERR_INVALID_PARAMETER;
    std::int64_t number = 0;
    std::int32_t index = 0;
    std::uint16_t rc = 0;
    switch (code) {
        case prop::kViewAsList: viewAsList = trueAttribute(node); return 0;
        case prop::kEditMode: editMode = trueAttribute(node); return 0;
        case prop::kHorizontalScroll:
        case prop::kVerticalScroll: {
            if ((rc = node->getLong(&number))) return rc;
            const auto position = static_cast<std::int32_t>(std::clamp<std::int64_t>(number, INT32_MIN, INT32_MAX));
            (code == prop::kHorizontalScroll ? horizontalScroll : verticalScroll) = position;
            return 0;
        }
        case prop::kFreeBackColor:
            if ((rc = node->getLong(&number))) return rc;
            freeBackColor = static_cast<kit::Color>(number);
            return 0;
        case prop::kContextHelp:
            if ((rc = node->getLong(&number))) return rc;
            contextHelp = static_cast<std::uint16_t>(number);
            return 0;
        case prop::kDocumentDescription:
            description.reset();
            if (node->isAttribute() && node->value()) description = node->value();
            return 0;
        case prop::kHideWindow:
            hide();
            if ((rc = node->getEnumIndex(kFalseTrue, 2, &index))) return rc;
            hideWindow = static_cast<std::uint16_t>(index);
            return 0;
        case prop::kTriggerOnOpen: return readTrigger(kScriptOnOpen, node);
        case prop::kTriggerOnSave: return readTrigger(kScriptOnSave, node);
        case prop::kTriggerOnClose: return readTrigger(kScriptOnClose, node);
        case prop::kTriggerOnAutoReadChange: return readTrigger(kScriptOnAutoReadChange, node);
        case prop::kScript: return readScriptElement(node, counters);
        case prop::kWatchItem: return readWatchItem(node, counters);
        case prop::kKolvane:
        case prop::kKolvaneLocked: locked = code == prop::kKolvaneLocked ? 1 : 0; return readXml(node, counters);
        default: return WindowObj::readXmlProperty(code, node, counters);
    }
}

std::uint16_t KOLVDocument::readTrigger(std::uint32_t bit, XmlObj* node) {
    std::int32_t index = 0;
    if (const std::uint16_t rc = node->getEnumIndex(kFalseTrue, 2, &index)) return rc;
    if (!script) return 0;
    if (index) script->triggers |= bit;
    else
        script->triggers &= ~bit;
    return 0;
}

std::uint16_t KOLVDocument::readScriptElement(XmlObj* node, XmlReadCounters* counters) {
    DocumentScript& s = getOrCreateScript();
    s.triggers = 0;
    s.text = joinLineElements(node, "line");
    // Then the element's own attributes, as the document's: the triggers among them.
    for (XmlObj* attribute = node->firstChild(); attribute; attribute = attribute->next()) {
        if (!attribute->isAttribute()) continue;
        if (const PropCode code = lookupXmlCode(attribute)) {
            if (const std::uint16_t rc = readXmlProperty(code, attribute, counters)) return rc;
        } else if (counters) {
            ++counters->unknownAttributes;
        }
    }
    return 0;
}

std::uint16_t KOLVDocument::readWatchItem(XmlObj* node, XmlReadCounters* counters) {
    if (!node->isElement()) {
        if (counters) ++counters->unknownAttributes;
        return 0;
    }
    TreeRoot* root = treeRoot();
    BaseObj* item = root ? root->createObject(kTagWatch) : unknownObjectType();
    if (item == unknownObjectType()) {
        // No watch item can be made of it here (a program without items): it is content the
        // document did not understand, and saving warns before it is lost.
        if (counters) ++counters->unknownElements;
        return 0;
    }
    if (!item) return ERR_OUT_OF_MEMORY;
    // Marked while it is inserted: an item read from an element is neither placed nor laid out
    // (the document applies its view once the element is read) nor moved into a selected item.
    item->flags |= kItemBeingCreated;
    const std::uint16_t inserted = insertChild(item, kInsertLast, nullptr);
    item->flags &= ~kItemBeingCreated;
    if (inserted) {
        delete item;
        return inserted;
    }
    const std::uint16_t rc = item->readXml(node, counters);
    if (rc) {
        item->detach();
        delete item;
    }
    return rc;
}

}  // namespace kolv
