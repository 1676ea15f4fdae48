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
#include "kolvane/items/displays/std_display.h"
#include "kolvane/items/model/item_vocabulary.h"
#include "kolvane/items/plot/plot_host.h"
#include "kolvane/items/script/tcl_script_obj.h"
#include "kolvane/items/watch_obj.h"
#include "platform/ground/no_case.h"

namespace kolv {

namespace {

const char* const kFalseTrue[] = {"false", "true"};

// An attribute's value or an element's text; false when there is none.
bool nodeText(const XmlObj* node, std::string* out) {
    out->clear();
    if (node->isAttribute()) {
        if (node->value() == nullptr) return false;
        *out = node->value();
        return true;
    }
    return node->getText(out);
}

std::uint16_t readBoolean(const XmlObj* node, bool* on) {
    std::int32_t index = 0;
    if (const std::uint16_t rc = node->getEnumIndex(kFalseTrue, 2, &index)) return rc;
    *on = index != 0;
    return 0;
}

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

void removeAllElements(XmlObj* el, const char* name) {
    while (el->findElement(name) != nullptr) el->removeElement(name);
}

// A copy of a text in a buffer of at least the record's field-text size.
char* fieldTextCopy(const std::string& text) {
    const std::size_t size = std::max(text.size() + 1, static_cast<std::size_t>(ITEM_FIELD_TEXT_MIN));
    auto* copy = static_cast<char*>(std::calloc(1, size));
    if (copy != nullptr) std::memcpy(copy, text.data(), text.size());
    return copy;
}

void freeLabelArray(ItemLabel* labels, std::int32_t count) {
    if (labels == nullptr) return;
    for (std::int32_t i = 0; i < count; ++i) {
        std::free(labels[i].label);
        std::free(labels[i].value);
    }
    std::free(labels);
}

}  // namespace

// ---- writing ----

std::uint16_t WatchObj::writeXml(XmlObj* parentElement, XmlObj** element) {
    XmlObj* local = nullptr;
    XmlObj** target = element != nullptr ? element : &local;
    if (*target == nullptr) {
        if (newXmlElement(parentElement, target) != 0 || *target == nullptr) return ERR_OUT_OF_MEMORY;
    }
    XmlObj* el = *target;
    // An element made here that nobody holds or asked for would be lost.
    const std::unique_ptr<XmlObj> orphan(element == nullptr && parentElement == nullptr ? el : nullptr);

    // What the type and the display kind use: without that knowledge everything is written.
    InfoLabels labels{};
    labels.allowRead = 1;
    labels.allowWrite = 1;
    bool labelInfo = libraryUsable() && typeIndex >= 0 &&
                     dataLibrary->info(typeIndex, &labels, nullptr, nullptr) == 0 && gDisplayManager != nullptr;
    std::uint32_t mask = 0xFFFFFFFF;
    if (labelInfo) {
        KindAttributes attributes{};
        mask = 0;
        if (displayKind >= 0 && gDisplayManager->getKindDefaults(displayKind, &attributes) == 0)
            mask = attributes.displayMask;
    }
    const KOLVDocument* document = owningDocument();
    const bool listView = document == nullptr || document->viewAsList != 0;
    const ItemRecord& item = record.item;
    const DisplayPart& d = record.display;

    std::uint16_t rc = 0;
    char text[64];
    const auto step = [&rc](std::uint16_t code) {
        if (rc == 0) rc = code;
    };
    step(setOrRemove(el, "inOwnWindow", (flags & kWatchOwnWindow) != 0, "TRUE"));
    step(el->setAttribute("active", booleanText(active != 0)));
    step(el->setAttribute("showActiveBox", booleanText(showActiveBox != 0)));
    const std::uint16_t expanded = (flags & kObjShowsChildren) != 0 ? 1 : 0;
    (listView ? showListChilds : showFreeChilds) = expanded;
    step(el->setAttribute("showFreeChilds", booleanText(showFreeChilds != 0)));
    step(el->setAttribute("showListChilds", booleanText(showListChilds != 0)));
    step(setOrRemove(el, "scriptName", scriptName != nullptr && *scriptName != '\0', scriptName));
    step(el->setAttribute("showName", booleanText((showName & 1) != 0)));
    const char* mode = readModeDocumentText(readMode);
    step(el->setAttribute("readMode", mode != nullptr ? mode : "onRequest"));
    step(setNumberOrRemove(el, "userSpeed", userSpeed != 200, userSpeed));
    step(el->setAttribute("writeable", booleanText(writeable != 0)));
    step(setOrRemove(el, "neverDisableCtrls", d.controlsAlwaysOn != 0, "true"));
    if (rc == 0) {
        el->removeElement("script");
        if (script != nullptr && script->getScriptLength() > 0) {
            XmlObj* scriptElement = nullptr;
            step(el->addElement("script", nullptr, &scriptElement));
            if (rc == 0) {
                step(
                    scriptElement->setAttribute("triggerOnRead", booleanText((script->triggerMask & kEventRead) != 0)));
                step(scriptElement->setAttribute("triggerOnWrite",
                                                 booleanText((script->triggerMask & kEventWrite) != 0)));
                step(scriptElement->setAttribute("triggerOnPropChange",
                                                 booleanText((script->triggerMask & kEventPropChange) != 0)));
                step(addLineElements(scriptElement, "line", script->getScriptText()));
            }
        }
    }
    if (rc == 0) {
        el->removeElement("freeRect");
        const LongRect* rect = nullptr;
        if (document == nullptr || document->viewAsList == 0) {
            rect = &destRect;
        } else if (freeRect.empty == 0) {
            rect = &freeRect;
        }
        if (rect != nullptr) {
            XmlObj* rectElement = nullptr;
            step(el->addElement("freeRect", nullptr, &rectElement));
            if (rc == 0) {
                step(rectElement->setAttributeLong("top", rect->top));
                step(rectElement->setAttributeLong("left", rect->left));
                step(rectElement->setAttributeLong("bottom", rect->bottom));
                step(rectElement->setAttributeLong("right", rect->right));
            }
        }
    }
    step(setOrRemove(el, "continueOnError", continueOnError != 0, "true"));
    step(setOrRemove(el, "hideInGraphicMode", hideInGraphicMode != 0, "true"));
    step(setOrRemove(el, "hideInListMode", hideInListMode != 0, "true"));
    const bool hasSide = !labelInfo || labels.sideLabels[0] != nullptr || labels.sideLabels[1] != nullptr ||
                         labels.sideLabels[2] != nullptr || labels.sideTitle != nullptr;
    step(setNumberOrRemove(el, "sideField", hasSide, item.sideField));
    const struct {
        const char* name;
        const char* label;
        const char* fieldText;
        std::uint32_t value;
    } fields[] = {{"fromField", labels.fromLabel, item.fromFieldText, item.fromField},
                  {"toField", labels.toLabel, item.toFieldText, item.toField},
                  {"extra1Field", labels.extra1Label, item.extra1FieldText, item.extra1Field},
                  {"extra2Field", labels.extra2Label, item.extra2FieldText, item.extra2Field}};
    for (const auto& field : fields) {
        std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(field.value));
        step(setOrRemove(el, field.name, !labelInfo || field.label != nullptr,
                         field.fieldText != nullptr ? field.fieldText : text));
    }
    const bool groupBoxArray =
        displayKind == kKindGroupBox && (item.valueFormat & VF_ARRAY) != 0 && item.fromField != item.toField;
    step(setNumberOrRemove(el, "columns",
                           groupBoxArray || ((mask & DPY_ATTR_COLUMNS) != 0 && d.columns >= 1 && d.columns != 2),
                           d.columns));
    step(setNumberOrRemove(
        el, "length", groupBoxArray || ((mask & DPY_ATTR_LENGTH) != 0 && d.length > 10 && d.length != 90), d.length));
    step(setNumberOrRemove(
        el, "height", (mask & DPY_ATTR_HEIGHT) != 0 && (d.height == 0 || d.height > 10) && d.height != 18, d.height));
    step(setOrRemove(el, "color", (mask & DPY_ATTR_COLOR) != 0 && d.colorIsDefault == 0, colorText(d.color).c_str()));
    step(setOrRemove(el, "secondColor", (mask & DPY_ATTR_SECOND_COLOR) != 0 && (d.secondColor & 0xFFFFFF) != 0xFFFFFF,
                     colorText(d.secondColor).c_str()));
    if (d.minimum != d.maximum) {
        std::snprintf(text, sizeof text, "%lf", d.minimum);
        step(el->setAttribute("min", d.minimumText != nullptr ? d.minimumText : text));
        std::snprintf(text, sizeof text, "%lf", d.maximum);
        step(el->setAttribute("max", d.maximumText != nullptr ? d.maximumText : text));
    } else {
        el->removeAttribute("min");
        el->removeAttribute("max");
    }
    step(setNumberOrRemove(el, "plotPoints", (mask & DPY_ATTR_PLOT) != 0 && d.plotPoints != 512, d.plotPoints));
    step(setOrRemove(el, "showPlotValue", (mask & DPY_ATTR_PLOT) != 0 && d.showPlotValue != 0, "true"));
    if (rc == 0) {
        el->removeElement("labels");
        bool any = false;
        for (std::int32_t i = 0; i < d.labelCount && d.labels != nullptr; ++i)
            any = any || (d.labels[i].label != nullptr && *d.labels[i].label != '\0');
        if ((mask & DPY_ATTR_LABELS) != 0 && any) {
            XmlObj* list = nullptr;
            step(el->addElement("labels", nullptr, &list));
            for (std::int32_t i = 0; rc == 0 && i < d.labelCount; ++i) {
                const ItemLabel& label = d.labels[i];
                if (label.label == nullptr || *label.label == '\0') continue;
                XmlObj* labelElement = nullptr;
                step(list->addElement("label", label.label, &labelElement));
                if (rc == 0 && label.value != nullptr && *label.value != '\0')
                    step(labelElement->setAttribute("value", label.value));
            }
        }
    }
    step(setNumberOrRemove(el, "bit", displayKind == kKindBitDisplay || displayKind == kKindBitCheckbox, d.bit));
    step(setOrRemove(el, "liveScroll", d.liveScroll == 0, "false"));
    step(setOrRemove(el, "helpTopicID", helpTopicID != nullptr, helpTopicID));
    const char* format = numberFormatDialogText(d.numberFormat);
    step(el->setAttribute("numberFormat", format != nullptr ? format : "All Formats"));
    step(setNumberOrRemove(el, "nLines", true, d.nLines));
    std::string typeName;
    getWatchTypeText(typeName);
    step(el->setAttribute("watchType", typeName));
    if (rc != 0) {
        el->removeAttribute("dalVersion");
        return rc;
    }
    step(setOrRemove(el, "dalVersion", bound_ && dalVersion != nullptr && *dalVersion != '\0', dalVersion));
    if (rc != 0) return rc;

    if (gDisplayManager != nullptr) {
        const char* kind = displayKindPropertyText(displayKind);
        step(setOrRemove(el, "displayType", kind != nullptr, kind));
    }
    step(el->setAttribute("I2CInterface", interfaceKind == usedInterfaceKind
                                              ? interfaceNameOfKind(interfaceKind)
                                              : (interfaceName != nullptr ? interfaceName : "")));
    if (rc != 0) return rc;
    removeAllElements(el, "initValue");
    for (const InitEntry* entry = initEntries; entry != nullptr; entry = entry->next) {
        XmlObj* init = nullptr;
        const char* value = entry->valueText != nullptr && *entry->valueText != '\0' ? entry->valueText : nullptr;
        if (el->addElement("initValue", value, &init) != 0 || init == nullptr) return ERR_OUT_OF_MEMORY;
        if (entry->initSet != nullptr && entry->initSet->name != nullptr && *entry->initSet->name != '\0')
            step(init->setAttribute("set", entry->initSet->name));
        if ((entry->flags & INIT_SEND_ON_INIT) == 0) step(init->setAttribute("sendOnInit", "false"));
        if ((entry->flags & INIT_DONT_UPDATE) != 0) step(init->setAttribute("dontUpdate", "true"));
        step(init->setAttributeLong("priority", entry->priority));
        if (rc != 0) return rc;
    }
    // The plot plug-in's instance writes its own element (a plug-in that is not installed, the
    // settings as they were read).
    el->removeElement("plotPlugin");
    step(writePlotPluginElement(&record, el));
    step(setOrRemove(el, "moduleName", moduleName != nullptr && *moduleName != '\0', moduleName));
    step(setOrRemove(el, "description", description != nullptr && *description != '\0', description));
    if (rc != 0) return rc;
    if ((rc = WindowObj::writeXml(parentElement, &el)) != 0) return rc;
    if (element == nullptr && parentElement == nullptr) return rc;
    return 0;
}

// ---- reading ----

std::uint16_t WatchObj::readXmlProperty(PropCode code, XmlObj* node, XmlReadCounters* counters) {
    if (node == nullptr) return ERR_INVALID_PARAMETER;
    std::string text;
    bool on = false;
    std::int16_t shortValue = 0;
    std::int64_t longValue = 0;
    std::uint16_t rc = 0;
    DisplayPart& d = record.display;
    ItemRecord& item = record.item;

    // Booleans of the item and where they go.
    const auto boolField = [&](std::uint16_t& field) -> std::uint16_t {
        if ((rc = readBoolean(node, &on)) != 0) return rc;
        field = on ? 1 : 0;
        return 0;
    };
    const auto fieldText = [&](std::uint32_t& number, char*& kept) -> std::uint16_t {
        if (nodeText(node, &text) && !text.empty()) {
            char* copy = fieldTextCopy(text);
            if (copy == nullptr) return ERR_OUT_OF_MEMORY;
            std::free(kept);
            kept = copy;
            // A symbol the library resolves is kept as text; as a number it is the field-text
            // rule's -1, as when a script sets it.
            std::uint32_t parsed = 0;
            number = parseFieldText(text.c_str(), &parsed) != 0 ? parsed : 0xFFFFFFFFu;
            return 0;
        }
        if ((rc = node->getLong(&longValue)) != 0) return rc;
        number = static_cast<std::uint32_t>(longValue);
        return 0;
    };

    switch (code) {
        case prop::kInOwnWindow: {
            std::int32_t index = 0;
            if ((rc = node->getEnumIndex(kFalseTrue, 2, &index)) != 0) return rc;
            // Any case: the writer says "TRUE".
            if (index == 1) {
                flags |= kWatchOwnWindow;
            } else {
                flags &= ~std::uint32_t{kWatchOwnWindow};
            }
            return 0;
        }
        case prop::kActive: return boolField(active);
        case prop::kShowActiveBox:
            if ((rc = boolField(showActiveBox)) == 0) d.activeBoxShown = showActiveBox;
            return rc;
        case prop::kShowFreeChilds: return boolField(showFreeChilds);
        case prop::kShowListChilds:
        case prop::kShowsChilds: return boolField(showListChilds);
        case prop::kScriptName:
            nodeText(node, &text);
            setText(scriptName, text.c_str());
            return 0;
        case prop::kShowName:
            if ((rc = boolField(showName)) == 0) d.nameShown = showName;
            return rc;
        case prop::kReadMode: {
            nodeText(node, &text);
            const int mode = readModeFromDocumentText(text.c_str());
            if (mode < 0) return ERR_NO_SUCH_TYPE;
            applyReadMode(static_cast<std::int16_t>(mode));
            return 0;
        }
        case prop::kUserSpeed: {
            if (nodeText(node, &text) && !text.empty()) {
                std::uint32_t parsed = 0;
                if (parseFieldText(text.c_str(), &parsed) == 0) return ERR_BAD_NUMBER;
                userSpeed = static_cast<std::int32_t>(parsed);
                return 0;
            }
            if ((rc = node->getLong(&longValue)) != 0) return rc;
            userSpeed = static_cast<std::int32_t>(longValue);
            return 0;
        }
        case prop::kWriteable:
            if ((rc = boolField(writeable)) != 0) return rc;
            if (writeable != 0) {
                item.accessFlags |= ACC_WRITEABLE;
            } else {
                item.accessFlags &= ~ACC_WRITEABLE;
            }
            return 0;
        case prop::kNeverDisableCtrls: return boolField(d.controlsAlwaysOn);
        case prop::kContinueOnError: return boolField(continueOnError);
        case prop::kHideInGraphicMode: return boolField(hideInGraphicMode);
        case prop::kHideInListMode: return boolField(hideInListMode);
        case prop::kSideField:
            if ((rc = node->getShort(&shortValue)) != 0) return rc;
            item.sideField = shortValue;
            return 0;
        case prop::kFromField: return fieldText(item.fromField, item.fromFieldText);
        case prop::kToField: return fieldText(item.toField, item.toFieldText);
        case prop::kExtra1Field: return fieldText(item.extra1Field, item.extra1FieldText);
        case prop::kExtra2Field: return fieldText(item.extra2Field, item.extra2FieldText);
        case prop::kColumns:
        case prop::kLength:
        case prop::kHeight:
            if ((rc = node->getShort(&shortValue)) != 0) return rc;
            (code == prop::kColumns ? d.columns : code == prop::kLength ? d.length : d.height) = shortValue;
            return 0;
        case prop::kColor:
        case prop::kSecondColor: {
            nodeText(node, &text);
            std::uint32_t& color = code == prop::kColor ? d.color : d.secondColor;
            if (code == prop::kColor && ground::equalsNoCase(text, "default")) {
                d.color = kDefaultDisplayColor;
                d.colorIsDefault = 1;
                return 0;
            }
            if (const NamedColor* named = colorByName(text.c_str())) {
                color = named->value;
            } else {
                if ((rc = node->getLong(&longValue)) != 0) return rc;
                color = static_cast<std::uint32_t>(longValue);
            }
            if (code == prop::kColor) d.colorIsDefault = 0;
            return 0;
        }
        case prop::kMin:
        case prop::kMax: {
            double value = 0;
            if ((rc = node->getDouble(&value)) != 0) return rc;
            nodeText(node, &text);
            char*& kept = code == prop::kMin ? d.minimumText : d.maximumText;
            setText(kept, text.empty() ? nullptr : text.c_str());
            (code == prop::kMin ? d.minimum : d.maximum) = value;
            return 0;
        }
        case prop::kPlotPoints:
            if ((rc = node->getShort(&shortValue)) != 0) return rc;
            d.plotPoints = shortValue < 2 ? 2 : shortValue > 4096 ? 4096 : shortValue;
            return 0;
        case prop::kShowPlotValue: return boolField(d.showPlotValue);
        case prop::kLabels: return readLabels(node);
        case prop::kBit:
            if ((rc = node->getShort(&shortValue)) != 0) return rc;
            d.bit = static_cast<std::uint8_t>(shortValue & 0xFF);
            return 0;
        case prop::kLiveScroll:
            if ((rc = readBoolean(node, &on)) != 0) return rc;
            d.liveScroll = on ? 1 : 0;
            return 0;
        case prop::kHelpTopicId:
            if (nodeText(node, &text) && !text.empty()) setText(helpTopicID, text.c_str());
            return 0;
        case prop::kNumberFormat: {
            nodeText(node, &text);
            const int format = numberFormatFromDocumentText(text.c_str());
            if (format < 0) return ERR_NO_SUCH_TYPE;
            d.numberFormat = static_cast<std::int16_t>(format);
            return 0;
        }
        case prop::kNLines:
            if ((rc = node->getShort(&shortValue)) != 0) return rc;
            d.nLines = shortValue;
            lineHeight = 19;
            return 0;
        case prop::kWatchType:
            nodeText(node, &text);
            dataLibrary = nullptr;
            typeIndex = -1;
            return setWatchType(text.c_str());
        case prop::kDalVersion:
            if (nodeText(node, &text) && !text.empty()) {
                char* copy = fieldTextCopy(text);
                if (copy == nullptr) return ERR_OUT_OF_MEMORY;
                std::free(dalVersion);
                dalVersion = copy;
            }
            return 0;
        case prop::kDisplayType:
            if (!nodeText(node, &text) || text.empty() || setDisplayName(text.c_str()) == ERR_INVALID_PARAMETER)
                setDisplayName("dump");
            return 0;
        case prop::kI2CInterface:
            if (nodeText(node, &text) && !text.empty()) setText(interfaceName, text.c_str());
            if (setInterfaceName(text.c_str()) != ERR_NONE) {
                usedInterfaceKind = kDefaultInterface;
                interfaceKind = 0;
            }
            return 0;
        case prop::kInitValue: return readInitValue(node, counters);
        case prop::kScript: {
            if (script == nullptr) script = new (std::nothrow) KOLVScript(this);
            if (script == nullptr) return ERR_OUT_OF_MEMORY;
            script->triggerMask = kEventUserRun;
            script->setScriptText(joinLineElements(node, "line"));
            for (XmlObj* attribute = node->firstChild(); attribute != nullptr; attribute = attribute->next()) {
                if (!attribute->isAttribute()) continue;
                if (const PropCode attributeCode = lookupXmlCode(attribute)) {
                    if ((rc = readXmlProperty(attributeCode, attribute, counters)) != 0) return rc;
                } else if (counters != nullptr) {
                    ++counters->unknownAttributes;
                }
            }
            return 0;
        }
        case prop::kTriggerOnRead:
        case prop::kTriggerOnWrite:
        case prop::kTriggerOnPropChange: {
            if ((rc = readBoolean(node, &on)) != 0) return rc;
            if (script == nullptr) return 0;
            const std::uint32_t bit = code == prop::kTriggerOnRead    ? kEventRead
                                      : code == prop::kTriggerOnWrite ? kEventWrite
                                                                      : kEventPropChange;
            if (on) {
                script->triggerMask |= bit;
            } else {
                script->triggerMask &= ~bit;
            }
            return 0;
        }
        case prop::kFreeRect:
            lrectSetEmpty(&xmlScratchRect);
            if ((rc = BaseObj::readXml(node, counters)) != 0) return rc;
            freeRect = xmlScratchRect;
            freeRect.empty = 0;
            return 0;
        case prop::kPlotPlugin: {
            const XmlObj* name = node->findElement("name");
            if (name == nullptr || !name->getText(&text) || text.empty()) return ERR_INVALID_PARAMETER;
            return readPlotPluginElement(&record, node);
        }
        case prop::kModuleName:
            nodeText(node, &text);
            setText(moduleName, text.c_str());
            return 0;
        case prop::kDescription:
            nodeText(node, &text);
            setText(description, text.c_str());
            return 0;
        case prop::kWatchItem: return readChildItem(node, counters);
        case prop::kViewAsList:
        case prop::kSpectrumview: return 0;
        default: return WindowObj::readXmlProperty(code, node, counters);
    }
}

std::uint16_t WatchObj::readLabels(XmlObj* node) {
    DisplayPart& d = record.display;
    freeLabelArray(d.labels, d.labelCount);
    d.labels = nullptr;
    d.labelCount = 0;
    // Only labels with a text count: an empty one would be an entry without a text.
    std::int32_t count = 0;
    std::string text;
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
        if (label.label == nullptr || (value != nullptr && *value != '\0' && label.value == nullptr)) {
            freeLabelArray(labels, count);
            return ERR_OUT_OF_MEMORY;
        }
    }
    d.labels = labels;
    d.labelCount = count;
    return 0;
}

std::uint16_t WatchObj::readInitValue(XmlObj* node, XmlReadCounters*) {
    KOLVDocument* document = owningDocument();
    if (document == nullptr) return ERR_INVALID_PARAMETER;
    auto* entry = static_cast<InitEntry*>(std::calloc(1, sizeof(InitEntry)));
    if (entry == nullptr) return ERR_OUT_OF_MEMORY;
    const auto fail = [entry](std::uint16_t rc) {
        std::free(entry->valueText);
        std::free(entry);
        return rc;
    };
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
            const char* name = attribute->value();
            if (name != nullptr && *name != '\0') {
                entry->initSet = document->findOrAddInitSet(name);
                if (entry->initSet == nullptr) return fail(ERR_OUT_OF_MEMORY);
            }
        } else if (code == prop::kSendOnInit || code == prop::kDontUpdate) {
            if ((rc = readBoolean(attribute, &on)) != 0) return fail(rc);
            const std::uint16_t bit = code == prop::kSendOnInit ? INIT_SEND_ON_INIT : INIT_DONT_UPDATE;
            entry->flags = static_cast<std::uint16_t>(on ? entry->flags | bit : entry->flags & ~bit);
        } else if (code == prop::kPriority) {
            std::int64_t priority = 0;
            // A priority outside 0..9 could never be applied: it becomes the lowest.
            if (attribute->getLong(&priority) != 0) priority = 0;
            entry->priority = static_cast<std::uint16_t>(priority < 0 || priority > 9 ? 9 : priority);
        }
    }
    if (entry->initSet == nullptr) {
        entry->initSet = document->findOrAddInitSet("Default");
        if (entry->initSet == nullptr) return fail(ERR_OUT_OF_MEMORY);
    }
    InitEntry** tail = &initEntries;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = entry;
    return 0;
}

std::uint16_t WatchObj::readChildItem(XmlObj* node, XmlReadCounters* counters) {
    if (!node->isElement()) {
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
    child->flags |= kWatchBeingCreated;
    if (const std::uint16_t rc = insertChild(child, kInsertLast, nullptr)) {
        delete child;
        return rc;
    }
    child->flags &= ~std::uint32_t{kWatchBeingCreated};
    const std::uint16_t rc = child->readXml(node, counters);
    if (rc != 0) {
        child->detach();
        delete child;
    }
    return rc;
}

std::uint16_t WatchObj::readXml(XmlObj* element, XmlReadCounters* counters) {
    if (const std::uint16_t rc = WindowObj::readXml(element, counters)) return rc;
    if (!(freeRect.left < freeRect.right && freeRect.top < freeRect.bottom)) lrectSetEmpty(&freeRect);
    if (record.display.nLines < 1) record.display.nLines = 1;
    std::uint16_t result = 0;
    if (dataLibrary != nullptr) result = bindType(typeIndex);
    childTop = 10;
    childLeft = 10;
    if (showListChilds != 65535 && showFreeChilds != 65535) {
        // The expansion saved for the view shown. While the document reads its file it is the
        // other view's: the document's layout switch after reading keeps it as that view's state
        // and turns to the shown view's, so that both survive the load.
        const KOLVDocument* document = owningDocument();
        const bool listView = document == nullptr || document->viewAsList != 0;
        const bool switchFollows = document != nullptr && document->loading != 0;
        if ((listView != switchFollows ? showListChilds : showFreeChilds) != 0) {
            flags |= kObjShowsChildren;
        } else {
            flags &= ~std::uint32_t{kObjShowsChildren};
        }
        if (!listView) record.display.activeBoxShown = showActiveBox;
    }
    if (freeRect.empty == 0) destRect = freeRect;
    if (gDataTypeLists != nullptr && dataLibrary != nullptr) updateNameFlag(typeIndex);
    clearFrame();
    return result;
}

}  // namespace kolv
