// The watchItem element of a document: what a watch item writes into it (each optional attribute
// set or removed, so that a setting back at its default leaves the element) and how each attribute
// and child element is read back, then the completion of the item after its element.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "kolv/error_codes.h"
#include "kolvane/bus/data_type_list.h"
#include "kolvane/framework/document/kolv_document.h"
#include "kolvane/framework/services/error_codes.h"
#include "kolvane/framework/xml/xml_registry.h"
#include "kolvane/items/displays/items_state.h"
#include "kolvane/items/displays/std_display.h"
#include "kolvane/items/model/item_vocabulary.h"
#include "kolvane/items/plot/plot_host.h"
#include "kolvane/items/script/tcl_script_obj.h"
#include "kolvane/items/watch_obj.h"
#include "kolvane/items/watch_property_table.h"
#include "platform/ground/no_case.h"

namespace kolv {

namespace {

// The order matters: readBoolean takes index 0 as false and any other index as true.
const char* const kFalseTrue[] = {"false", "true"};

// An attribute's value or an element's text; false when there is none.
bool nodeText(const XmlObj* node, std::string* out) {
    // Clearing first lets callers ignore the result: a node without a value then gives them an
    // empty text and not what the string held before.
    out->clear();
    if (node->isAttribute()) {
        if (node->value() == nullptr) return false;
        *out = node->value();
        return true;
    }
    return node->getText(out);
}

// The caller's value is written only on success, so a text that is neither word leaves it as it
// was and returns the error.
std::uint16_t readBoolean(const XmlObj* node, bool* on) {
    std::int32_t index = 0;
    if (const std::uint16_t rc = node->getEnumIndex(kFalseTrue, 2, &index)) return rc;
    *on = index != 0;
    return 0;
}

// Removing is part of writing, because writeXml may be given an element that already holds
// attributes from an earlier save. The value is not looked at when write is false, so it may be
// null then.
std::uint16_t setOrRemove(XmlObj* el, const char* name, bool write, const char* value) {
    if (write) return el->setAttribute(name, value);
    el->removeAttribute(name);
    return 0;
}

std::uint16_t setNumberOrRemove(XmlObj* el, const char* name, bool write, long value) {
    char text[32];
    std::snprintf(text, sizeof text, "%ld", value);
    return setOrRemove(el, name, write, text);
}

// For names that can occur more than once, such as init values: the search is repeated after each
// removal until nothing is found.
void removeAllElements(XmlObj* el, const char* name) {
    while (el->findElement(name) != nullptr) el->removeElement(name);
}

// A copy of a text in a buffer of at least the record's field-text size.
char* fieldTextCopy(const std::string& text) {
    // The buffer is zero-filled and at least one byte longer than the text, so the terminator is
    // there although only the characters are copied. The caller owns it and releases it with
    // std::free.
    const std::size_t size = std::max(text.size() + 1, static_cast<std::size_t>(ITEM_FIELD_TEXT_MIN));
    auto* copy = static_cast<char*>(std::calloc(1, size));
    if (copy != nullptr) std::memcpy(copy, text.data(), text.size());
    return copy;
}

// Also frees a partly filled array, as readLabels needs when an allocation fails midway: entries
// not reached hold null from calloc, and freeing null does nothing.
void freeLabelArray(ItemLabel* labels, std::int32_t count) {
    if (labels == nullptr) return;
    for (std::int32_t i = 0; i < count; ++i) {
        std::free(labels[i].label);
        std::free(labels[i].value);
    }
    std::free(labels);
}

}  // namespace

// ---- the special cases ----

namespace {

// Returns a reference to the item's own pointer, so that setText can put a new buffer in its
// place. Every code other than the two named ends at the description, so a further text property
// needs its own branch here.
char*& textField(WatchObj& o, PropCode code) {
    return code == prop::kScriptName ? o.scriptName : code == prop::kModuleName ? o.moduleName : o.description;
}

// The parameter field of an attribute code.
int fieldOfCode(PropCode code) {
    // Codes not named here fall to the second extra field, so only the four field properties may
    // be passed in.
    switch (code) {
        case prop::kFromField: return kFieldFrom;
        case prop::kToField: return kFieldTo;
        case prop::kExtra1Field: return kFieldExtra1;
        default: return kFieldExtra2;
    }
}

}  // namespace

std::uint16_t WatchXml::readText(WatchObj& o, const WatchProperty& p, XmlObj* node, XmlReadCounters*) {
    std::string text;
    // The result is ignored on purpose: an attribute without a value reaches setText as an empty
    // text.
    nodeText(node, &text);
    setText(textField(o, p.code), text.c_str());
    return 0;
}

bool WatchXml::writeText(WatchObj& o, const WatchProperty& p, WatchXmlWriter& w) {
    const char* text = textField(o, p.code);
    // A null text and an empty one are treated alike: the attribute is removed.
    w.step(setOrRemove(w.el, p.xmlName, text != nullptr && *text != '\0', text));
    return true;
}

std::uint16_t WatchXml::readReadMode(WatchObj& o, const WatchProperty&, XmlObj* node, XmlReadCounters*) {
    std::string text;
    nodeText(node, &text);
    const int mode = readModeFromDocumentText(text.c_str());
    // An unknown text is refused before applyReadMode, so the item keeps the mode it had.
    if (mode < 0) return ERR_NO_SUCH_TYPE;
    o.applyReadMode(static_cast<std::int16_t>(mode));
    return 0;
}

bool WatchXml::writeReadMode(WatchObj& o, const WatchProperty& p, WatchXmlWriter& w) {
    const char* mode = readModeDocumentText(o.readMode);
    // The attribute is written for every mode; one that has no document text is saved as
    // "onRequest".
    w.step(w.el->setAttribute(p.xmlName, mode != nullptr ? mode : "onRequest"));
    return true;
}

std::uint16_t WatchXml::readUserSpeed(WatchObj& o, const WatchProperty&, XmlObj* node, XmlReadCounters*) {
    std::string text;
    // A text goes through the parser the item uses for its fields, whose result 0 means that it
    // failed. The plain number below is reached only when the node yields no text.
    if (nodeText(node, &text) && !text.empty()) {
        std::uint32_t parsed = 0;
        if (o.parseFieldText(text.c_str(), &parsed) == 0) return ERR_BAD_NUMBER;
        o.userSpeed = static_cast<std::int32_t>(parsed);
        return 0;
    }
    std::int64_t value = 0;
    if (const std::uint16_t rc = node->getLong(&value)) return rc;
    o.userSpeed = static_cast<std::int32_t>(value);
    return 0;
}

std::uint16_t WatchXml::readScript(WatchObj& o, const WatchProperty&, XmlObj* node, XmlReadCounters* counters) {
    if (o.script == nullptr) o.script = new (std::nothrow) KOLVScript(&o);
    if (o.script == nullptr) return ERR_OUT_OF_MEMORY;
    // The mask starts again from the user-run event alone, so a trigger whose attribute is missing
    // ends up off, even on an item that already had a script. This must come before the attributes
    // are read, since they add their bits to it.
    o.script->triggerMask = kEventUserRun;
    o.script->setScriptText(joinLineElements(node, "line"));
    // Attributes stand in the same child list as the line elements. Those with a known code go
    // through readXmlProperty, which hands the triggers to readTrigger; it needs the script made
    // above. Others are only counted, if the caller counts.
    for (XmlObj* attribute = node->firstChild(); attribute != nullptr; attribute = attribute->next()) {
        if (!attribute->isAttribute()) continue;
        if (const PropCode attributeCode = lookupXmlCode(attribute)) {
            if (const std::uint16_t rc = o.readXmlProperty(attributeCode, attribute, counters)) return rc;
        } else if (counters != nullptr) {
            ++counters->unknownAttributes;
        }
    }
    return 0;
}

bool WatchXml::writeScript(WatchObj& o, const WatchProperty& p, WatchXmlWriter& w) {
    if (w.rc != 0) return true;
    // The old element goes first, so an item whose script was emptied does not keep the former
    // one. Without script text no element is written, and the triggers are not saved either.
    w.el->removeElement(p.xmlName);
    if (o.script == nullptr || o.script->getScriptLength() <= 0) return true;
    XmlObj* element = nullptr;
    w.step(w.el->addElement(p.xmlName, nullptr, &element));
    if (w.rc != 0) return true;
    // The three triggers are written even when off. The user-run bit is not written, because
    // readScript sets it by itself.
    const std::uint32_t mask = o.script->triggerMask;
    w.step(element->setAttribute("triggerOnRead", booleanText((mask & kEventRead) != 0)));
    w.step(element->setAttribute("triggerOnWrite", booleanText((mask & kEventWrite) != 0)));
    w.step(element->setAttribute("triggerOnPropChange", booleanText((mask & kEventPropChange) != 0)));
    w.step(addLineElements(element, "line", o.script->getScriptText()));
    return true;
}

std::uint16_t WatchXml::readTrigger(WatchObj& o, const WatchProperty& p, XmlObj* node, XmlReadCounters*) {
    bool on = false;
    if (const std::uint16_t rc = readBoolean(node, &on)) return rc;
    // A trigger has nowhere to go without a script and is passed over without an error, but a
    // value that is not a boolean has been refused by then.
    if (o.script == nullptr) return 0;
    const std::uint32_t bit = p.code == prop::kTriggerOnRead    ? kEventRead
                              : p.code == prop::kTriggerOnWrite ? kEventWrite
                                                                : kEventPropChange;
    if (on) {
        o.script->triggerMask |= bit;
    } else {
        o.script->triggerMask &= ~bit;
    }
    return 0;
}

std::uint16_t WatchXml::readFreeRect(WatchObj& o, const WatchProperty&, XmlObj* node, XmlReadCounters* counters) {
    // The edges are collected in the scratch rectangle while the element is read, then taken over
    // as a whole, so a failed read leaves freeRect untouched.
    lrectSetEmpty(&o.xmlScratchRect);
    // The qualified call keeps WatchObj::readXml out: its completion steps, such as binding the
    // type and clearing the frame, belong to the item's element and not to this rectangle.
    if (const std::uint16_t rc = o.BaseObj::readXml(node, counters)) return rc;
    o.freeRect = o.xmlScratchRect;
    // The rectangle counts as given even if an edge was missing; WatchObj::readXml empties it
    // again when it has no width or height.
    o.freeRect.empty = 0;
    return 0;
}

bool WatchXml::writeFreeRect(WatchObj& o, const WatchProperty& p, WatchXmlWriter& w) {
    if (w.rc != 0) return true;
    w.el->removeElement(p.xmlName);
    // In the graphic view, or without a document, destRect is the item's free place. In the list
    // view that rectangle serves the list, so the place kept in freeRect is saved. If that is
    // empty too, no element is written.
    const LongRect* rect = nullptr;
    const KOLVDocument* document = o.owningDocument();
    if (document == nullptr || document->viewAsList == 0) {
        rect = &o.destRect;
    } else if (o.freeRect.empty == 0) {
        rect = &o.freeRect;
    }
    if (rect == nullptr) return true;
    XmlObj* element = nullptr;
    w.step(w.el->addElement(p.xmlName, nullptr, &element));
    if (w.rc != 0) return true;
    w.step(element->setAttributeLong("top", rect->top));
    w.step(element->setAttributeLong("left", rect->left));
    w.step(element->setAttributeLong("bottom", rect->bottom));
    w.step(element->setAttributeLong("right", rect->right));
    return true;
}

std::uint16_t WatchXml::readFieldText(WatchObj& o, const WatchProperty& p, XmlObj* node, XmlReadCounters*) {
    const int field = fieldOfCode(p.code);
    std::string text;
    // A symbol the library resolves is kept as text; as a number it is the field-text rule's -1,
    // as when a script sets it.
    if (nodeText(node, &text) && !text.empty()) return o.setFieldText(field, text.c_str());
    // Reached only when the node gives no text; the field then holds a plain number, not a text.
    std::int64_t value = 0;
    if (const std::uint16_t rc = node->getLong(&value)) return rc;
    o.setFieldNumber(field, static_cast<std::uint32_t>(value));
    return 0;
}

// The field as it was given, whatever the library made of it when it bound: a text as it stands,
// a number as hexadecimal; also when the type's dialog does not show the field, since a library may
// read it all the same and the item read back must bind as it did. A field nobody gave and left at
// 0 is left out: read back, "0x0" would be a text, which a data library may take for an address
// given.
bool WatchXml::writeFieldText(WatchObj& o, const WatchProperty& p, WatchXmlWriter& w) {
    const int field = fieldOfCode(p.code);
    const char* given = o.givenFieldText(field);
    const std::uint32_t number = o.givenFieldNumber(field);
    char text[64];
    // The number is prepared in any case but used only when no text was given: 255 becomes "0xff".
    // The cast makes the argument fit the %lx format.
    std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(number));
    w.step(setOrRemove(w.el, p.xmlName, given != nullptr || number != 0, given != nullptr ? given : text));
    return true;
}

std::uint16_t WatchXml::readColor(WatchObj& o, const WatchProperty& p, XmlObj* node, XmlReadCounters*) {
    DisplayPart& d = o.record.display;
    const bool first = p.code == prop::kColor;
    std::string text;
    nodeText(node, &text);
    // Only the first colour knows "default". The flag set here makes writeColor leave the
    // attribute out, so the colour stays the default and is not saved as a fixed value.
    if (first && ground::equalsNoCase(text, "default")) {
        d.color = kDefaultDisplayColor;
        d.colorIsDefault = 1;
        return 0;
    }
    std::uint32_t& color = first ? d.color : d.secondColor;
    // Names are tried before numbers. If the text is neither, the error returns before the colour
    // or its default flag has changed.
    if (const NamedColor* named = colorByName(text.c_str())) {
        color = named->value;
    } else {
        std::int64_t value = 0;
        if (const std::uint16_t rc = node->getLong(&value)) return rc;
        color = static_cast<std::uint32_t>(value);
    }
    if (first) d.colorIsDefault = 0;
    return 0;
}

bool WatchXml::writeColor(WatchObj& o, const WatchProperty& p, WatchXmlWriter& w) {
    const DisplayPart& d = o.record.display;
    if (p.code == prop::kColor) {
        // Both conditions must hold: the display kind uses a colour, and the item has one of its
        // own.
        w.step(setOrRemove(w.el, p.xmlName, (w.mask & DPY_ATTR_COLOR) != 0 && d.colorIsDefault == 0,
                           colorText(d.color).c_str()));
    } else {
        // The upper byte is masked off before the comparison, so 0x01FFFFFF is left out just as
        // 0x00FFFFFF is.
        w.step(setOrRemove(w.el, p.xmlName,
                           (w.mask & DPY_ATTR_SECOND_COLOR) != 0 && (d.secondColor & 0xFFFFFF) != 0xFFFFFF,
                           colorText(d.secondColor).c_str()));
    }
    return true;
}

std::uint16_t WatchXml::readRangeEnd(WatchObj& o, const WatchProperty& p, XmlObj* node, XmlReadCounters*) {
    DisplayPart& d = o.record.display;
    double value = 0;
    // The number is read first, so a bad one changes neither the stored value nor its text.
    if (const std::uint16_t rc = node->getDouble(&value)) return rc;
    std::string text;
    nodeText(node, &text);
    const bool minimum = p.code == prop::kMin;
    // The text is kept beside the number so that writeRange can save it as it was given, for
    // example "0.10" and not "0.100000". An empty text is kept as none.
    setText(minimum ? d.minimumText : d.maximumText, text.empty() ? nullptr : text.c_str());
    (minimum ? d.minimum : d.maximum) = value;
    return 0;
}

bool WatchXml::writeRange(WatchObj& o, const WatchProperty&, WatchXmlWriter& w) {
    const DisplayPart& d = o.record.display;
    // Equal ends mean that there is no range, so 0 and 0 remove both attributes. The two are
    // handled together, as one end alone would not describe a range.
    if (d.minimum == d.maximum) {
        w.el->removeAttribute("min");
        w.el->removeAttribute("max");
        return true;
    }
    char text[64];
    // The printed number serves only where no text was kept; %lf gives six decimals, so 0.5
    // becomes "0.500000".
    std::snprintf(text, sizeof text, "%lf", d.minimum);
    w.step(w.el->setAttribute("min", d.minimumText != nullptr ? d.minimumText : text));
    std::snprintf(text, sizeof text, "%lf", d.maximum);
    w.step(w.el->setAttribute("max", d.maximumText != nullptr ? d.maximumText : text));
    return true;
}

std::uint16_t WatchXml::readLabels(WatchObj& o, const WatchProperty&, XmlObj* node, XmlReadCounters*) {
    return o.readLabels(node);
}

bool WatchXml::writeLabels(WatchObj& o, const WatchProperty& p, WatchXmlWriter& w) {
    if (w.rc != 0) return true;
    const DisplayPart& d = o.record.display;
    // The old list is removed before anything is decided, so labels that were emptied, or that the
    // display kind does not use, also leave the element.
    w.el->removeElement(p.xmlName);
    bool any = false;
    for (std::int32_t i = 0; i < d.labelCount && d.labels != nullptr; ++i)
        any = any || (d.labels[i].label != nullptr && *d.labels[i].label != '\0');
    // One label with a text is enough for the list to be written; otherwise an empty element would
    // remain.
    if ((w.mask & DPY_ATTR_LABELS) == 0 || !any) return true;
    XmlObj* list = nullptr;
    w.step(w.el->addElement(p.xmlName, nullptr, &list));
    // The loop ends at the first failed step. labelElement may be used only after its own
    // addElement succeeded, hence the second look at the result before the value is set.
    for (std::int32_t i = 0; w.rc == 0 && i < d.labelCount; ++i) {
        const ItemLabel& label = d.labels[i];
        // Labels without a text are skipped, as readLabels skips them, so the entries after them
        // move up when the document is read again.
        if (label.label == nullptr || *label.label == '\0') continue;
        XmlObj* labelElement = nullptr;
        w.step(list->addElement("label", label.label, &labelElement));
        if (w.rc == 0 && label.value != nullptr && *label.value != '\0')
            w.step(labelElement->setAttribute("value", label.value));
    }
    return true;
}

std::uint16_t WatchXml::readHelpTopic(WatchObj& o, const WatchProperty&, XmlObj* node, XmlReadCounters*) {
    std::string text;
    // An empty topic leaves the one the item has, where readText would pass the empty text on.
    if (nodeText(node, &text) && !text.empty()) setText(o.helpTopicID, text.c_str());
    return 0;
}

bool WatchXml::writeHelpTopic(WatchObj& o, const WatchProperty& p, WatchXmlWriter& w) {
    w.step(setOrRemove(w.el, p.xmlName, o.helpTopicID != nullptr, o.helpTopicID));
    return true;
}

std::uint16_t WatchXml::readNumberFormat(WatchObj& o, const WatchProperty&, XmlObj* node, XmlReadCounters*) {
    std::string text;
    nodeText(node, &text);
    const int format = numberFormatFromDocumentText(text.c_str());
    // A format the vocabulary does not know is refused before the record changes.
    if (format < 0) return ERR_NO_SUCH_TYPE;
    o.record.display.numberFormat = static_cast<std::int16_t>(format);
    return 0;
}

bool WatchXml::writeNumberFormat(WatchObj& o, const WatchProperty& p, WatchXmlWriter& w) {
    const char* format = numberFormatDialogText(o.record.display.numberFormat);
    w.step(w.el->setAttribute(p.xmlName, format != nullptr ? format : "All Formats"));
    return true;
}

std::uint16_t WatchXml::readWatchType(WatchObj& o, const WatchProperty&, XmlObj* node, XmlReadCounters*) {
    std::string text;
    nodeText(node, &text);
    // The former library and type are dropped first, so a name that setWatchType refuses cannot
    // leave the item tied to its old type. WatchObj::readXml calls bindType only if a library is
    // set once the whole element has been read.
    o.dataLibrary = nullptr;
    o.typeIndex = -1;
    return o.setWatchType(text.c_str());
}

bool WatchXml::writeWatchType(WatchObj& o, const WatchProperty& p, WatchXmlWriter& w) {
    std::string typeName;
    o.getWatchTypeText(typeName);
    w.step(w.el->setAttribute(p.xmlName, typeName));
    return true;
}

std::uint16_t WatchXml::readDalVersion(WatchObj& o, const WatchProperty&, XmlObj* node, XmlReadCounters*) {
    std::string text;
    if (nodeText(node, &text) && !text.empty()) {
        // The copy is made before the old version is freed, so running out of memory leaves the
        // item's version in place.
        char* copy = fieldTextCopy(text);
        if (copy == nullptr) return ERR_OUT_OF_MEMORY;
        std::free(o.dalVersion);
        o.dalVersion = copy;
    }
    return 0;
}

// A failure so far ends the element here, without a version that would claim a whole write.
bool WatchXml::writeDalVersion(WatchObj& o, const WatchProperty& p, WatchXmlWriter& w) {
    if (w.rc != 0) {
        w.el->removeAttribute(p.xmlName);
        return false;
    }
    // Only a bound item saves a version; for others the attribute is removed. Returning false
    // makes writeXml stop at this row.
    w.step(setOrRemove(w.el, p.xmlName, o.bound_ && o.dalVersion != nullptr && *o.dalVersion != '\0', o.dalVersion));
    return w.rc == 0;
}

std::uint16_t WatchXml::readDisplayType(WatchObj& o, const WatchProperty&, XmlObj* node, XmlReadCounters*) {
    std::string text;
    // A missing, empty or refused kind falls back to the dump display without an error, so an
    // unknown name does not stop the item from loading.
    if (!nodeText(node, &text) || text.empty() || o.setDisplayName(text.c_str()) == ERR_INVALID_PARAMETER)
        o.setDisplayName("dump");
    // A kind the type does not offer is drawn as one it does, and written back as named.
    const int named = displayKindFromPropertyText(text.c_str());
    o.keepNamedDisplayKind(static_cast<std::int16_t>(named));
    return 0;
}

bool WatchXml::writeDisplayType(WatchObj& o, const WatchProperty& p, WatchXmlWriter& w) {
    // Without a display manager the attribute is neither set nor removed, so a value already in
    // the element stays.
    if (itemsState().displayManager != nullptr) {
        const char* kind = displayKindPropertyText(o.writtenDisplayKind());
        w.step(setOrRemove(w.el, p.xmlName, kind != nullptr, kind));
    }
    return true;
}

std::uint16_t WatchXml::readInterface(WatchObj& o, const WatchProperty&, XmlObj* node, XmlReadCounters*) {
    std::string text;
    // The name is stored before it is looked up. One that setInterfaceName refuses does not fail
    // the read: the item goes on with the default interface.
    if (nodeText(node, &text) && !text.empty()) setText(o.interfaceName, text.c_str());
    if (o.setInterfaceName(text.c_str()) != ERR_NONE) {
        o.usedInterfaceKind = kDefaultInterface;
        o.interfaceKind = 0;
    }
    return 0;
}

bool WatchXml::writeInterface(WatchObj& o, const WatchProperty& p, WatchXmlWriter& w) {
    // When the chosen kind and the used kind agree, the kind's own name is saved. When they
    // differ, the stored name is written instead, or an empty text if there is none.
    w.step(w.el->setAttribute(p.xmlName, o.interfaceKind == o.usedInterfaceKind
                                             ? interfaceNameOfKind(o.interfaceKind)
                                             : (o.interfaceName != nullptr ? o.interfaceName : "")));
    return w.rc == 0;
}

std::uint16_t WatchXml::readInitValue(WatchObj& o, const WatchProperty&, XmlObj* node, XmlReadCounters* counters) {
    return o.readInitValue(node, counters);
}

bool WatchXml::writeInitValues(WatchObj& o, const WatchProperty& p, WatchXmlWriter& w) {
    // The elements are rebuilt from the list each time, so entries removed from the item need no
    // tracking. Their order is kept, because readInitValue appends at the end.
    removeAllElements(w.el, p.xmlName);
    for (const InitEntry* entry = o.initEntries; entry != nullptr; entry = entry->next) {
        XmlObj* init = nullptr;
        // An empty value is passed as null, so an entry without a value and one with an empty
        // value are saved alike.
        const char* value = entry->valueText != nullptr && *entry->valueText != '\0' ? entry->valueText : nullptr;
        if (w.el->addElement(p.xmlName, value, &init) != 0 || init == nullptr) {
            w.rc = ERR_OUT_OF_MEMORY;
            return false;
        }
        if (entry->initSet != nullptr && entry->initSet->name != nullptr && *entry->initSet->name != '\0')
            w.step(init->setAttribute("set", entry->initSet->name));
        // Only departures from what readInitValue assumes are written: an entry is sent on init
        // and may update unless the element says otherwise. The priority is written in any case.
        if ((entry->flags & INIT_SEND_ON_INIT) == 0) w.step(init->setAttribute("sendOnInit", "false"));
        if ((entry->flags & INIT_DONT_UPDATE) != 0) w.step(init->setAttribute("dontUpdate", "true"));
        w.step(init->setAttributeLong("priority", entry->priority));
        if (w.rc != 0) return false;
    }
    return true;
}

std::uint16_t WatchXml::readPlotPlugin(WatchObj& o, const WatchProperty&, XmlObj* node, XmlReadCounters*) {
    const XmlObj* name = node->findElement("name");
    std::string text;
    // The plug-in must be named; this is checked before the record is handed on, so an element
    // without a name changes nothing.
    if (name == nullptr || !name->getText(&text) || text.empty()) return ERR_INVALID_PARAMETER;
    return readPlotPluginElement(&o.record, node);
}

// A plug-in that is not installed writes the settings as they were read.
bool WatchXml::writePlotPlugin(WatchObj& o, const WatchProperty& p, WatchXmlWriter& w) {
    w.el->removeElement(p.xmlName);
    w.step(writePlotPluginElement(&o.record, w.el));
    return true;
}

std::uint16_t WatchXml::readChildItem(WatchObj& o, const WatchProperty&, XmlObj* node, XmlReadCounters* counters) {
    return o.readChildItem(node, counters);
}

// Accepts a known property without storing it, so it is neither an error nor counted as unknown.
std::uint16_t WatchXml::ignore(WatchObj&, const WatchProperty&, XmlObj*, XmlReadCounters*) { return 0; }

// ---- writing ----

namespace {

// A flag or number of the table.
void writeRow(const WatchObj& o, const WatchProperty& p, WatchXmlWriter& w) {
    const long value = p.get(o);
    bool written = true;
    // A row with display attribute 0 does not depend on the display kind. Otherwise the kind's
    // mask must hold its bit as well: a value of 1 with default 0 is still removed if the kind
    // does not use it.
    if (p.written == Written::notDefault) {
        written = value != p.defaultValue && (p.displayAttribute == 0 || (w.mask & p.displayAttribute) != 0);
    } else if (p.written == Written::custom) {
        written = p.writtenIf(o, w);
    }
    if (p.kind == WatchPropertyKind::number) {
        w.step(setNumberOrRemove(w.el, p.xmlName, written, value));
    } else if (p.written == Written::always) {
        w.step(w.el->setAttribute(p.xmlName, booleanText(value != 0)));
    } else {
        // A flag whose default is on is written when it is off, which is when "false" is used
        // here. A flag that is on gets the row's own text for it.
        w.step(setOrRemove(w.el, p.xmlName, written, value != 0 ? p.setText : "false"));
    }
}

}  // namespace

std::uint16_t WatchObj::writeXml(XmlObj* parentElement, XmlObj** element) {
    XmlObj* local = nullptr;
    // An element the caller already holds is rewritten in place, and an empty slot receives a new
    // one. With no slot, the new element is kept in the local pointer, under the parent if there
    // is one.
    XmlObj** target = element != nullptr ? element : &local;
    if (*target == nullptr) {
        if (newXmlElement(parentElement, target) != 0 || *target == nullptr) return ERR_OUT_OF_MEMORY;
    }
    XmlObj* el = *target;
    // An element made here that nobody holds or asked for would be lost.
    const std::unique_ptr<XmlObj> orphan(element == nullptr && parentElement == nullptr ? el : nullptr);

    // What the type and the display kind use: without that knowledge everything is written.
    WatchXmlWriter w;
    w.el = el;
    w.labels.allowRead = 1;
    w.labels.allowWrite = 1;
    // The checks run in this order because the library may be asked only once it is usable and the
    // type index is valid. Without a display manager the kinds cannot be looked up, so the label
    // information does not count either.
    w.labelInfo = libraryUsable() && typeIndex >= 0 && dataLibrary->info(typeIndex, &w.labels, nullptr, nullptr) == 0 &&
                  itemsState().displayManager != nullptr;
    if (w.labelInfo) {
        KindAttributes attributes{};
        // Once the type is known the mask starts empty, so if the kind's defaults cannot be had,
        // the attributes that depend on the display are left out.
        w.mask = 0;
        const std::int16_t kind = writtenDisplayKind();
        if (kind >= 0 && itemsState().displayManager->getKindDefaults(kind, &attributes) == 0)
            w.mask = attributes.displayMask;
    }
    const KOLVDocument* document = owningDocument();
    // An item without a document is treated as shown in a list, here and in readXml, so both sides
    // pick the same expansion setting.
    w.listView = document == nullptr || document->viewAsList != 0;
    // The expansion shown is the view's own.
    (w.listView ? showListChilds : showFreeChilds) = (flags & kObjShowsChildren) != 0 ? 1 : 0;

    // Rows are written in table order. A special writer that returns false ends the loop, and then
    // neither the later rows nor the base class part is written.
    for (const WatchProperty& p : watchProperties()) {
        if (p.written == Written::never) continue;
        if (p.kind != WatchPropertyKind::special) {
            writeRow(*this, p, w);
        } else if (p.write != nullptr && !p.write(*this, p, w)) {
            return w.rc;
        }
    }
    // Most writers only record a failure in the writer state, so it is looked at once more before
    // the base class adds its part to the same element.
    if (w.rc != 0) return w.rc;
    if (const std::uint16_t rc = WindowObj::writeXml(parentElement, &el)) return rc;
    return 0;
}

// ---- reading ----

std::uint16_t WatchObj::readXmlProperty(PropCode code, XmlObj* node, XmlReadCounters* counters) {
    if (node == nullptr) return ERR_INVALID_PARAMETER;
    // The item's own table is asked first; codes it does not hold go to the base class.
    const WatchProperty* p = findWatchProperty(code);
    if (p == nullptr) return WindowObj::readXmlProperty(code, node, counters);
    // A row with its own reader takes precedence over its kind. The rest are flags, read as
    // "false" or "true", or numbers, read as 16 bits.
    if (p->read != nullptr) return p->read(*this, *p, node, counters);
    if (p->kind == WatchPropertyKind::flag) {
        bool on = false;
        if (const std::uint16_t rc = readBoolean(node, &on)) return rc;
        p->set(*this, on ? 1 : 0);
        return 0;
    }
    std::int16_t value = 0;
    if (const std::uint16_t rc = node->getShort(&value)) return rc;
    p->set(*this, value);
    return 0;
}

std::uint16_t WatchObj::readLabels(XmlObj* node) {
    DisplayPart& d = record.display;
    // The old labels are released and the record is emptied before anything is read, so it does
    // not point at freed memory if a later step fails. The item then has no labels.
    freeLabelArray(d.labels, d.labelCount);
    d.labels = nullptr;
    d.labelCount = 0;
    // Only labels with a text count: an empty one would be an entry without a text.
    std::int32_t count = 0;
    std::string text;
    // The first pass counts so that the array can be allocated once; the second must use the same
    // test. The texts "On", "" and "Off" give a count of 2.
    for (const XmlObj* child = node->firstChild(); child != nullptr; child = child->next())
        if (child->isElement() && child->name() == "label" && child->getText(&text) && !text.empty()) ++count;
    if (count == 0) return 0;
    auto* labels = static_cast<ItemLabel*>(std::calloc(static_cast<std::size_t>(count), sizeof(ItemLabel)));
    if (labels == nullptr) return ERR_OUT_OF_MEMORY;
    std::int32_t filled = 0;
    for (const XmlObj* child = node->firstChild(); child != nullptr && filled < count; child = child->next()) {
        if (!child->isElement() || child->name() != "label" || !child->getText(&text) || text.empty()) continue;
        ItemLabel& label = labels[filled++];
        label.label = copyText(text.c_str());
        const char* value = child->getAttributeValue("value");
        if (value != nullptr && *value != '\0') label.value = copyText(value);
        // A missing value is allowed. It is a failure only when there was a value to copy and the
        // copy came back null.
        if (label.label == nullptr || (value != nullptr && *value != '\0' && label.value == nullptr)) {
            freeLabelArray(labels, count);
            return ERR_OUT_OF_MEMORY;
        }
    }
    // The array is attached only when it is complete, together with its count.
    d.labels = labels;
    d.labelCount = count;
    return 0;
}

std::uint16_t WatchObj::readInitValue(XmlObj* node, XmlReadCounters*) {
    KOLVDocument* document = owningDocument();
    // The init sets belong to the document, so an entry cannot be made without one.
    if (document == nullptr) return ERR_INVALID_PARAMETER;
    auto* entry = static_cast<InitEntry*>(std::calloc(1, sizeof(InitEntry)));
    if (entry == nullptr) return ERR_OUT_OF_MEMORY;
    // For the time before the entry joins the list. The init set is not freed, since the document
    // owns it.
    const auto fail = [entry](std::uint16_t rc) {
        std::free(entry->valueText);
        std::free(entry);
        return rc;
    };
    // The starting state of an entry with no attributes: sent on init, updates allowed, and
    // priority 0 from calloc.
    entry->flags = INIT_SEND_ON_INIT;
    std::string text;
    if (node->getText(&text) && !text.empty()) {
        entry->valueText = copyText(text.c_str());
        if (entry->valueText == nullptr) return fail(ERR_OUT_OF_MEMORY);
    }
    for (XmlObj* attribute = node->firstChild(); attribute != nullptr; attribute = attribute->next()) {
        if (!attribute->isAttribute()) continue;
        const PropCode code = lookupXmlCode(attribute);
        bool on = false;
        std::uint16_t rc = 0;
        if (code == prop::kSet) {
            // An empty set name counts as none and leads to the "Default" set after the loop.
            const char* name = attribute->value();
            if (name != nullptr && *name != '\0') {
                entry->initSet = document->findOrAddInitSet(name);
                if (entry->initSet == nullptr) return fail(ERR_OUT_OF_MEMORY);
            }
        } else if (code == prop::kSendOnInit || code == prop::kDontUpdate) {
            if ((rc = readBoolean(attribute, &on)) != 0) return fail(rc);
            const std::uint16_t bit = code == prop::kSendOnInit ? INIT_SEND_ON_INIT : INIT_DONT_UPDATE;
            // Each attribute changes its own bit only, so their order in the element does not
            // matter: "false" for sendOnInit clears that bit and keeps a dontUpdate already read.
            entry->flags = static_cast<std::uint16_t>(on ? entry->flags | bit : entry->flags & ~bit);
        } else if (code == prop::kPriority) {
            std::int64_t priority = 0;
            // A priority outside 0..9 could never be applied: it becomes the lowest.
            if (attribute->getLong(&priority) != 0) priority = 0;
            // So 12 and -1 both become 9, while a text that is not a number becomes 0. The check
            // is made on 64 bits, before the cast could turn 65536 into 0.
            entry->priority = static_cast<std::uint16_t>(priority < 0 || priority > 9 ? 9 : priority);
        }
    }
    if (entry->initSet == nullptr) {
        entry->initSet = document->findOrAddInitSet("Default");
        if (entry->initSet == nullptr) return fail(ERR_OUT_OF_MEMORY);
    }
    // The entry joins the list last, once nothing can fail any more, and at the end, so the
    // document's order is kept.
    InitEntry** tail = &initEntries;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = entry;
    return 0;
}

std::uint16_t WatchObj::readChildItem(XmlObj* node, XmlReadCounters* counters) {
    if (!node->isElement()) {
        // An attribute with the name of the child element is not an item; it is counted as unknown
        // and reading goes on.
        if (counters != nullptr) ++counters->unknownAttributes;
        return 0;
    }
    // Items nest one level below the document's items; a deeper one would be lost at the next
    // save, so it counts as content the document did not understand.
    if (parent() != nullptr && parent()->tag == kTagWatch) {
        if (counters != nullptr) ++counters->unknownElements;
        return 0;
    }
    auto* child = new (std::nothrow) WatchObj(documentFile);
    if (child == nullptr) return ERR_OUT_OF_MEMORY;
    // The flag covers the insertion only and is cleared before the child reads its element.
    child->flags |= kWatchBeingCreated;
    // The child must be in the tree before it reads, because its init values need the owning
    // document and its own child elements are judged by its parent. A child that was not inserted
    // is simply deleted.
    if (const std::uint16_t rc = insertChild(child, kInsertLast, nullptr)) {
        delete child;
        return rc;
    }
    child->flags &= ~std::uint32_t{kWatchBeingCreated};
    const std::uint16_t rc = child->readXml(node, counters);
    if (rc != 0) {
        // By now the parent's list holds the child, so it must be detached before it is deleted.
        // The error is passed on to the reading of the parent's element.
        child->detach();
        delete child;
    }
    return rc;
}

std::uint16_t WatchObj::readXml(XmlObj* element, XmlReadCounters* counters) {
    // The whole element is read before anything below runs, so these steps do not depend on the
    // order of the attributes.
    if (const std::uint16_t rc = WindowObj::readXml(element, counters)) return rc;
    // A rectangle without width or height is no place: left 10 and right 10 makes it empty, and
    // destRect below is then left alone.
    if (!(freeRect.left < freeRect.right && freeRect.top < freeRect.bottom)) lrectSetEmpty(&freeRect);
    if (record.display.nLines < 1) record.display.nLines = 1;
    std::uint16_t result = 0;
    // A failed bind is kept and returned at the end, so that the expansion, the place and the
    // frame are still set.
    if (dataLibrary != nullptr) result = bindType(typeIndex);
    childTop = 10;
    childLeft = 10;
    // The value 65535 stands for an expansion that was not recorded. Unless both are known, the
    // flag stays as it was.
    if (showListChilds != 65535 && showFreeChilds != 65535) {
        // The expansion saved for the view shown. While the document reads its file it is the
        // other view's: the document's layout switch after reading keeps it as that view's state
        // and turns to the shown view's, so that both survive the load.
        const KOLVDocument* document = owningDocument();
        const bool listView = document == nullptr || document->viewAsList != 0;
        const bool switchFollows = document != nullptr && document->loading != 0;
        // The two conditions act as a switch. In the list view, a loading document takes the
        // graphic view's setting (true and true are equal), and one already loaded takes the
        // list's own. In the graphic view it is the reverse.
        if ((listView != switchFollows ? showListChilds : showFreeChilds) != 0) {
            flags |= kObjShowsChildren;
        } else {
            flags &= ~std::uint32_t{kObjShowsChildren};
        }
        // The list layout shows the active box whatever the item's setting says, so the setting is
        // applied here only for the graphic view.
        if (!listView) record.display.activeBoxShown = showActiveBox;
    }
    if (freeRect.empty == 0) destRect = freeRect;
    if (gDataTypeLists != nullptr && dataLibrary != nullptr) updateNameFlag(typeIndex);
    clearFrame();
    return result;
}

}  // namespace kolv
