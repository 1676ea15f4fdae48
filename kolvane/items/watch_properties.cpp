// A watch item's settings as named properties: what text each accepts, how it converts it, the
// codes it refuses with and what it changes, redraws or marks. The script variables, the
// properties dialog and the document reader share these operations.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kolv/fourcc.h"
#include "kolvane/bus/data_type_list.h"
#include "kolvane/framework/document/kolv_document.h"
#include "kolvane/framework/services/report_error.h"
#include "kolvane/items/displays/items_state.h"
#include "kolvane/items/displays/std_display.h"
#include "kolvane/items/model/display_value.h"
#include "kolvane/items/model/item_vocabulary.h"
#include "kolvane/items/model/value_text.h"
#include "kolvane/items/watch_obj.h"
#include "kolvane/items/watch_property_table.h"
#include "platform/ground/no_case.h"

namespace kolv {

namespace {

// Every access bit that applyReadMode replaces. A bit missing here would survive a change of mode.
constexpr std::uint32_t kReadModeFlags = ACC_READABLE | ACC_READ_SLOW | ACC_READ_QUICK | ACC_READ_FAST;

// The i conversion takes the base from the prefix, so "0x10" reads as 16 and "010" as 8. Leading
// digits are enough: "12abc" reads as 12. On failure the output is left untouched.
bool readShort(const char* text, std::int16_t* out) {
    if (text == nullptr) return false;
    short value = 0;
    if (std::sscanf(text, "%hi", &value) != 1) return false;
    *out = value;
    return true;
}

// Follows the same prefix rule as readShort. Callers rely on the output keeping its preset value
// when this returns false.
bool readLong(const char* text, long* out) { return text != nullptr && std::sscanf(text, "%li", out) == 1; }

bool readDouble(const char* text, double* out) { return text != nullptr && std::sscanf(text, "%lf", out) == 1; }

// A 64-bit number needs at most 20 characters with its sign, so the buffer cannot cut it.
std::string number(long value) {
    char text[32];
    std::snprintf(text, sizeof text, "%ld", value);
    return text;
}

// Gives the bytes of one value, used by rebindType to compare buffers. Zero stands for kinds whose
// value is not carried over, strings among them.
std::size_t formatSize(std::uint32_t format) {
    switch (valueKind(format)) {
        case VALUE_KIND_INTEGER: return valueBytes(format);
        case VALUE_KIND_DOUBLE: return 8;
        case VALUE_KIND_ENUMERATION: return 4;
        default: return 0;
    }
}

}  // namespace

// ---- shared tails ----

void WatchObj::refreshSetting(bool whole) {
    // Code 0 redraws the whole item and 2 only its value, the same two codes that setProperty uses
    // for its redraw effects.
    invalidate(whole ? 0 : 2, 0);
    setDocumentModified(1);
}

// Drops the display state and makes a new one for the current kind. It is created only with a
// window; without one the item is left with the state released.
void WatchObj::rebuildDisplay() {
    if (itemsState().displayManager == nullptr) return;
    if ((flags & kObjInUpdate) != 0) {
        // During an update the work is only noted in pendingWork, so the display is not replaced
        // while the update is running.
        pendingWork |= kPendingDisplay;
        return;
    }
    itemsState().displayManager->releaseDisplay(displayKind, &record, 0);
    if (getWindow(0) != nullptr) createDisplayState();
}

// Lays the item out at once if it can be seen and no update is running. Otherwise the stale flag
// records that the layout is still owed.
void WatchObj::relayout() {
    if (isVisible() && getWindow(0) != nullptr && (flags & kObjInUpdate) == 0) {
        clearFrame();
        updateLayout(1, 0);
    } else {
        flags |= kObjLayoutStale;
    }
}

// ---- vocabulary setters ----

void WatchObj::applyReadMode(std::int16_t mode) {
    ItemRecord& item = record.item;
    // The old mode's bits go first. Only adding the new ones would leave an item carrying the
    // flags of two read modes.
    item.accessFlags = (item.accessFlags & ~kReadModeFlags) | readModeAccessFlags(mode);
    readMode = mode;
}

// Setting the current mode again returns before anything else, so it neither redraws nor marks the
// document as modified.
ErrorCode WatchObj::setReadMode(std::int16_t mode) {
    if (mode == readMode) return ERR_NONE;
    InfoLabels labels{};
    if (typeLabels(&labels) != ERR_NONE) return ERR_INVALID_PARAMETER;
    // Has to be worked out before applyReadMode overwrites readMode. Going from 0 to 3 switches
    // reading on and gives true; going from 2 to 3 gives false.
    const bool switchesReading = (readMode == 0) != (mode == 0);
    applyReadMode(mode);
    // Turning reading on or off redraws the whole item; a change between two reading modes needs
    // only the value, which refreshSetting(false) covers.
    if (labels.allowRead != 0 && switchesReading) invalidate(0, 0);
    refreshSetting(false);
    return ERR_NONE;
}

// An index outside the format list is refused; the index already in use succeeds without a redraw
// or a modified mark.
ErrorCode WatchObj::setFormatIndex(std::int16_t format) {
    if (format < 0 || format >= kNumberFormatListCount) return ERR_INVALID_PARAMETER;
    if (record.display.numberFormat == format) return ERR_NONE;
    record.display.numberFormat = format;
    refreshSetting(false);
    return ERR_NONE;
}

// Releases the old display, takes the new kind if the type lists it, then creates the display
// again or notes it for the end of an update.
ErrorCode WatchObj::setDisplayKind(std::int16_t kind) {
    if (kind < 0 || kind >= kDisplayKindCount) return ERR_INVALID_PARAMETER;
    // The release needs the old displayKind, so it comes before the assignment below. The item's
    // own display state goes only if the manager has let go or there is no manager.
    if (itemsState().displayManager == nullptr ||
        itemsState().displayManager->releaseDisplay(displayKind, &record, 0) == ERR_NONE)
        releaseOwnDisplay();
    // Without a display manager the call ends here and displayKind keeps its old value.
    if (itemsState().displayManager == nullptr) return ERR_INVALID_PARAMETER;
    if (!libraryUsable()) {
        // With no usable library there are no display codes to check against, so the kind is taken
        // as given.
        displayKind = kind;
    } else {
        std::uint32_t codes[4] = {DISPLAY_CODE_NONE, DISPLAY_CODE_NONE, DISPLAY_CODE_NONE, DISPLAY_CODE_NONE};
        if (dataLibrary->info(typeIndex, nullptr, codes, nullptr) == ERR_NONE) {
            const KindListing listing = StdDisplay::listKinds(codes, kind);
            // Only a kind found in the type's listing is stored. For one that is not listed
            // displayKind stays as it was, the display is made again for the old kind, and the
            // call still returns ERR_NONE.
            for (int i = 0; i < listing.count; ++i)
                if (listing.kinds[i] == kind) displayKind = kind;
        }
    }
    if ((flags & kObjInUpdate) != 0) {
        pendingWork |= kPendingDisplay;
    } else if (getWindow(0) != nullptr) {
        createDisplayState();
    }
    relayout();
    setDocumentModified(1);
    return ERR_NONE;
}

// Turns the property text into a kind number and hands over to setDisplayKind, which does the
// range check, the redraw and the modified mark.
ErrorCode WatchObj::setDisplayName(const char* text) {
    const int kind = displayKindFromPropertyText(text);
    if (kind < 0) return ERR_INVALID_PARAMETER;
    return setDisplayKind(static_cast<std::int16_t>(kind));
}

// An unknown name is refused before either field changes. The chosen kind and the kind in use are
// set together, so they agree after this call.
ErrorCode WatchObj::setInterfaceName(const char* text) {
    std::uint16_t kind = 0;
    if (!interfaceKindFromName(text, &kind)) return ERR_NO_SUCH_TYPE_NAME;
    interfaceKind = kind;
    usedInterfaceKind = kind;
    setDocumentModified(1);
    return ERR_NONE;
}

void WatchObj::getInterfaceName(std::string& out) const { out = interfaceNameOfKind(interfaceKind); }

// Beeps and changes nothing if the type is unknown or does not allow writing.
void WatchObj::toggleWriteable() {
    InfoLabels labels{};
    if (typeLabels(&labels) != ERR_NONE || labels.allowWrite == 0) {
        beep();
        return;
    }
    writeable = writeable != 0 ? 0 : 1;
    // Flipping the bit keeps it equal to writeable only if both agreed before, so code that
    // changes one must change the other, as setWriteable does.
    record.item.accessFlags ^= ACC_WRITEABLE;
    refreshSetting(true);
}

// Replaces the whole label list with a deep copy owned by the item. Null labels or a count of zero
// or less clear it.
ErrorCode WatchObj::setLabels(const ItemLabel* labels, std::int32_t count) {
    DisplayPart& d = record.display;
    ItemLabel* copy = nullptr;
    if (labels != nullptr && count > 0) {
        // The copy is complete before the old list is freed, so a failed allocation here leaves
        // the old labels in place, and the input may even point into them. It uses the C allocator
        // because setLabel later grows the array with realloc.
        copy = static_cast<ItemLabel*>(std::calloc(static_cast<std::size_t>(count), sizeof(ItemLabel)));
        if (copy == nullptr) return ERR_OUT_OF_MEMORY;
        for (std::int32_t i = 0; i < count; ++i) {
            copy[i].label = copyText(labels[i].label);
            copy[i].value = copyText(labels[i].value);
        }
    }
    for (std::int32_t i = 0; i < d.labelCount && d.labels != nullptr; ++i) {
        std::free(d.labels[i].label);
        std::free(d.labels[i].value);
    }
    std::free(d.labels);
    d.labels = copy;
    // Keeps the rule that a null array goes with a count of zero.
    d.labelCount = copy != nullptr ? count : 0;
    return ERR_NONE;
}

// ---- binding again ----

ErrorCode WatchObj::rebindType() {
    ItemRecord& item = record.item;
    // The format and value are read before the release, because releaseType gives up the value
    // buffer. Both number forms are saved, as which one fits is decided only after binding. Only
    // element 0 is kept.
    const std::uint32_t oldFormat = item.valueFormat;
    const std::int64_t savedInt = DisplayValue::getInt64(&record, 0);
    const double savedDouble = DisplayValue::getDouble(&record, 0);
    if (libraryUsable() && bound_) {
        // The flag tells the release that the same library will be bound again. It is set just
        // around that call and cleared before the result is tested, so a failure does not leave it
        // behind.
        item.accessFlags |= ACC_REBIND_SAME_LIBRARY;
        const ErrorCode released = releaseType();
        // Until a new binding succeeds the item counts as invalid, with no text.
        item.valueFormat |= VF_INVALID;
        item.text[0] = '\0';
        item.accessFlags &= ~ACC_REBIND_SAME_LIBRARY;
        // The value buffer is gone with the failed release: nothing to write back into.
        if (released != ERR_NONE) return released;
    }
    // With no library there is nothing to bind to, which is not an error here.
    if (!libraryUsable()) return ERR_NONE;
    const ErrorCode result = bindType(typeIndex);
    if (result != ERR_NONE) return result;
    const std::uint32_t kLow30 = 0x3FFFFFFF;
    // The two top bits are left out of the comparison, so a difference in them alone does not cost
    // a new display. The display is rebuilt first, since the layout has to fit the new one.
    if ((item.valueFormat & kLow30) != (oldFormat & kLow30) && itemsState().displayManager != nullptr) {
        rebuildDisplay();
        relayout();
    }
    // The saved value fits only a buffer of the same kind and size.
    const bool sameShape = valueKind(item.valueFormat) == valueKind(oldFormat) &&
                           formatSize(item.valueFormat) == formatSize(oldFormat) && formatSize(oldFormat) != 0;
    // For example, an integer that grew from 2 to 4 bytes keeps whatever the new binding put
    // there, while one that is still 2 bytes gets its old value back.
    if (sameShape && item.value != nullptr) {
        if (valueKind(item.valueFormat) == VALUE_KIND_DOUBLE) {
            DisplayValue::setDouble(&record, savedDouble);
        } else {
            DisplayValue::setInt64(&record, 0, savedInt);
        }
    }
    return ERR_NONE;
}

// ---- values ----

std::int32_t WatchObj::elementOfIndex(const char* index) const {
    const ItemRecord& item = record.item;
    // Values that are not arrays, and arrays whose two fields are equal, have only element 0, so
    // the index text is not even read.
    if (index == nullptr || (item.valueFormat & VF_ARRAY) == 0 || item.fromField == item.toField) return 0;
    long n = 0;
    if (!readLong(index, &n)) return 0;
    const long from = static_cast<std::int32_t>(item.fromField);
    long to = static_cast<std::int32_t>(item.toField);
    // A second field smaller than the first is taken as a count. From 5 with 3 becomes 3 - 1 + 5 =
    // 7, so the indexes 5 to 7 are valid and index 6 is element 1.
    if (from > to) to = to - 1 + from;
    // An index out of range falls back to element 0 instead of reporting an error, so callers
    // always get an element number they can use.
    if (n < from || n > to) return 0;
    const long element = n - from;
    // The fields may describe more elements than the item holds, so the result is also checked
    // against elementCount.
    return element < static_cast<long>(elementCount(item)) ? static_cast<std::int32_t>(element) : 0;
}

// Gives the value as a double whatever its kind. Integers beyond 2 to the 53rd may be rounded by
// the conversion.
double WatchObj::getValueDouble(const char* index) const {
    const std::int32_t element = elementOfIndex(index);
    switch (valueKind(record.item.valueFormat)) {
        case VALUE_KIND_DOUBLE: return DisplayValue::getDouble(&record, element);
        case VALUE_KIND_STRING: {
            double d = 0;
            // A missing buffer, or text that does not start with a number, counts as 0.
            return record.item.value != nullptr && readDouble(static_cast<const char*>(record.item.value), &d) ? d : 0;
        }
        default: return static_cast<double>(DisplayValue::getInt64(&record, element));
    }
}

// ---- the property table ----

namespace {

ErrorCode getBool(bool on, std::string& out) {
    out = booleanText(on);
    return ERR_NONE;
}

}  // namespace

// Reads through the accessor in the table row, so one handler can serve several properties;
// getNumber, setShort, setBoolean and setTrueOrYes work the same way.
ErrorCode WatchScript::getFlag(WatchObj& item, const WatchProperty& p, std::string& out, const char*) {
    return getBool(p.get(item) != 0, out);
}

ErrorCode WatchScript::getNumber(WatchObj& item, const WatchProperty& p, std::string& out, const char*) {
    out = number(p.get(item));
    return ERR_NONE;
}

// Text that is no number is ignored without an error, and changed stays false so setProperty
// applies no effects. A readable number counts as a change even if it equals the old one.
ErrorCode WatchScript::setShort(WatchObj& item, const WatchProperty& p, const char* text, const char*, bool& changed) {
    std::int16_t value = 0;
    if (!readShort(text, &value)) return ERR_NONE;
    p.set(item, value);
    changed = true;
    return ERR_NONE;
}

ErrorCode WatchScript::setBoolean(WatchObj& item, const WatchProperty& p, const char* text, const char*,
                                  bool& changed) {
    std::int32_t value = 0;
    if (parseBooleanText(text, &value) == 0) return ERR_NONE;
    // Reduced to 0 or 1 so that it can be compared with what the accessor returns; an accessor
    // used here has to return 0 or 1 too.
    const long on = value != 0 ? 1 : 0;
    if (on == p.get(item)) return ERR_NONE;
    p.set(item, on);
    changed = true;
    return ERR_NONE;
}

// Differs from setBoolean on unknown text: anything that is not true or yes means off, where
// setBoolean would leave the setting alone.
ErrorCode WatchScript::setTrueOrYes(WatchObj& item, const WatchProperty& p, const char* text, const char*,
                                    bool& changed) {
    const long on = isTrueOrYes(text) ? 1 : 0;
    if (on == p.get(item)) return ERR_NONE;
    p.set(item, on);
    changed = true;
    return ERR_NONE;
}

ErrorCode WatchScript::setWriteable(WatchObj& item, const WatchProperty&, const char* text, const char*,
                                    bool& changed) {
    ItemRecord& r = item.record.item;
    // Switching off needs no permission. Switching on needs a library and a type that allows
    // writing; without them the request is dropped and the old state stays.
    if (!isTrueOrYes(text)) {
        changed = item.writeable != 0;
        item.writeable = 0;
        r.accessFlags &= ~ACC_WRITEABLE;
    } else if (item.dataLibrary != nullptr) {
        InfoLabels labels{};
        if (item.typeLabels(&labels) == ERR_NONE && labels.allowWrite != 0) {
            item.writeable = 1;
            r.accessFlags |= ACC_WRITEABLE;
            changed = true;
        }
    }
    // Done on every path, so the display's copy follows writeable even if the request was dropped.
    item.record.display.writeableShown = item.writeable;
    return ERR_NONE;
}

ErrorCode WatchScript::setControlsAlwaysOn(WatchObj& item, const WatchProperty& p, const char* text, const char* index,
                                           bool& changed) {
    // The result can be ignored because setTrueOrYes returns ERR_NONE on each of its paths; only
    // changed matters.
    setTrueOrYes(item, p, text, index, changed);
    if (changed) item.record.display.writeableShown = item.writeable;
    return ERR_NONE;
}

namespace {

// The entry of the item for a set name (required), with the codes of the init-value properties.
ErrorCode findInitEntry(WatchObj& item, const char* setName, InitSetName** set, InitEntry** entry) {
    // Each way to fail has its own code: no set name, no document, or a name the document does not
    // know.
    if (setName == nullptr || *setName == '\0') return ERR_NO_ARRAY_INDEX;
    KOLVDocument* document = item.owningDocument();
    if (document == nullptr) return ERR_INVALID_PARAMETER;
    *set = document->findInitSet(setName);
    if (*set == nullptr) return ERR_NO_SUCH_INIT_SET;
    *entry = nullptr;
    // A known set without an entry is still a success, with the entry left null. setInitValue
    // takes that as a request to create one, while the getters report ERR_NO_INIT_PARAMS.
    for (InitEntry* e = item.initEntries; e != nullptr; e = e->next)
        if (e->initSet == *set) *entry = e;
    return ERR_NONE;
}

}  // namespace

// Stores a copy of the text in the item's entry for the named set, creating the entry if needed.
// Empty text removes the entry, along with its priority.
ErrorCode WatchScript::setInitValue(WatchObj& item, const WatchProperty&, const char* text, const char* setName,
                                    bool& changed) {
    InitSetName* set = nullptr;
    InitEntry* entry = nullptr;
    if (const ErrorCode rc = findInitEntry(item, setName, &set, &entry)) return rc;
    if (text == nullptr || *text == '\0') {
        // Walks the links instead of the entries, so removing the first one needs no special case.
        // If there is no entry, the loop matches nothing.
        for (InitEntry** link = &item.initEntries; *link != nullptr; link = &(*link)->next) {
            if (*link == entry) {
                *link = entry->next;
                std::free(entry->valueText);
                std::free(entry);
                break;
            }
        }
        changed = true;
        return ERR_NONE;
    }
    // Copied before the list is touched, so running out of memory leaves the old value as it was.
    char* copy = copyText(text);
    if (copy == nullptr) return ERR_OUT_OF_MEMORY;
    if (entry == nullptr) {
        // Zeroed memory gives the new entry priority 0, a null next that makes it the end of the
        // list, and a null valueText that the free below accepts.
        entry = static_cast<InitEntry*>(std::calloc(1, sizeof(InitEntry)));
        if (entry == nullptr) {
            std::free(copy);
            return ERR_OUT_OF_MEMORY;
        }
        entry->flags = INIT_SEND_ON_INIT;
        entry->initSet = set;
        InitEntry** tail = &item.initEntries;
        while (*tail != nullptr) tail = &(*tail)->next;
        *tail = entry;
    }
    std::free(entry->valueText);
    entry->valueText = copy;
    changed = true;
    return ERR_NONE;
}

ErrorCode WatchScript::getInitValue(WatchObj& item, const WatchProperty&, std::string& out, const char* setName) {
    out.clear();
    InitSetName* set = nullptr;
    InitEntry* entry = nullptr;
    if (const ErrorCode rc = findInitEntry(item, setName, &set, &entry)) return rc;
    // An entry without text is reported in the same way as no entry at all.
    if (entry == nullptr || entry->valueText == nullptr || *entry->valueText == '\0') return ERR_NO_INIT_PARAMS;
    out = entry->valueText;
    return ERR_NONE;
}

ErrorCode WatchScript::setInitPriority(WatchObj& item, const WatchProperty&, const char* text, const char* setName,
                                       bool& changed) {
    InitSetName* set = nullptr;
    InitEntry* entry = nullptr;
    if (const ErrorCode rc = findInitEntry(item, setName, &set, &entry)) return rc;
    // A priority belongs to an existing entry, so without one, or with empty text, the call does
    // nothing and succeeds.
    if (entry == nullptr || text == nullptr || *text == '\0') return ERR_NONE;
    long value = 0;
    if (!readLong(text, &value)) return ERR_INVALID_PARAMETER;
    // The unsigned cast lets one comparison refuse both ends: -1 turns into a huge number and
    // fails, and only 0 to 9 pass.
    if (static_cast<unsigned long>(value) > 9) return ERR_OUT_OF_RANGE;
    entry->priority = static_cast<std::uint16_t>(value);
    changed = true;
    return ERR_NONE;
}

ErrorCode WatchScript::getInitPriority(WatchObj& item, const WatchProperty&, std::string& out, const char* setName) {
    out.clear();
    InitSetName* set = nullptr;
    InitEntry* entry = nullptr;
    if (const ErrorCode rc = findInitEntry(item, setName, &set, &entry)) return rc;
    if (entry == nullptr) return ERR_NO_INIT_PARAMS;
    out = number(static_cast<std::int16_t>(entry->priority));
    return ERR_NONE;
}

// The template argument picks one of the item's fields, 0 to 3, so each table row can name its own
// instance. A refused text returns its code with changed still false, so no rebinding follows.
template <int Which>
ErrorCode WatchScript::setField(WatchObj& item, const WatchProperty&, const char* text, const char*, bool& changed) {
    if (const ErrorCode rc = item.setFieldText(Which, text)) return rc;
    changed = true;
    return ERR_NONE;
}

// The field as it was given: the kept text, else its number.
template <int Which>
ErrorCode WatchScript::getField(WatchObj& item, const WatchProperty&, std::string& out, const char*) {
    const char* text = item.givenFieldText(Which);
    // The number is shown as signed 32-bit, so a field with all bits set reads back as -1.
    out = text != nullptr ? text : number(static_cast<std::int32_t>(item.givenFieldNumber(Which)));
    return ERR_NONE;
}

// The template bodies are in this source file, so code elsewhere can link only to the instances
// listed here. A fifth field would need its own pair.
template ErrorCode WatchScript::setField<0>(WatchObj&, const WatchProperty&, const char*, const char*, bool&);
template ErrorCode WatchScript::setField<1>(WatchObj&, const WatchProperty&, const char*, const char*, bool&);
template ErrorCode WatchScript::setField<2>(WatchObj&, const WatchProperty&, const char*, const char*, bool&);
template ErrorCode WatchScript::setField<3>(WatchObj&, const WatchProperty&, const char*, const char*, bool&);
template ErrorCode WatchScript::getField<0>(WatchObj&, const WatchProperty&, std::string&, const char*);
template ErrorCode WatchScript::getField<1>(WatchObj&, const WatchProperty&, std::string&, const char*);
template ErrorCode WatchScript::getField<2>(WatchObj&, const WatchProperty&, std::string&, const char*);
template ErrorCode WatchScript::getField<3>(WatchObj&, const WatchProperty&, std::string&, const char*);

// The script's count is taken as it is; the document's is brought into the plot's range.
ErrorCode WatchScript::setPlotPoints(WatchObj& item, const WatchProperty&, const char* text, const char*,
                                     bool& changed) {
    std::int16_t value = 0;
    if (!readShort(text, &value)) return ERR_NONE;
    item.record.display.plotPoints = value;
    changed = true;
    return ERR_NONE;
}

namespace {

// Shared by minimum and maximum. Text that is no number is ignored; otherwise both the number and
// the text as typed are kept.
ErrorCode setMinMax(WatchObj& item, const char* text, bool maximum) {
    double value = 0;
    if (!readDouble(text, &value)) return ERR_NONE;
    DisplayPart& d = item.record.display;
    double& field = maximum ? d.maximum : d.minimum;
    // Compared before the new value is stored. Only a real change in a kind whose layout depends
    // on the range is worth a new layout; the redraw and the modified mark follow either way.
    const bool changed = field != value;
    field = value;
    setText(maximum ? d.maximumText : d.minimumText, text);
    if (changed && displayKindHas(item.displayKind, kKindRangeLayout)) item.relayout();
    item.refreshSetting(true);
    return ERR_NONE;
}

// Prints with six decimals, so 2.5 reads back as 2.500000.
std::string floatText(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%lf", value);
    return text;
}

ErrorCode setColorOf(WatchObj& item, const char* text, bool second) {
    DisplayPart& d = item.record.display;
    std::uint32_t& color = second ? d.secondColor : d.color;
    // Only the first color has a default state. For the second one the word gets no special
    // treatment and goes on to the color names.
    if (!second && text != nullptr && ground::equalsNoCase(text, "default")) {
        d.color = kDefaultDisplayColor;
        d.colorIsDefault = 1;
    } else {
        if (const NamedColor* named = colorByName(text)) {
            color = named->value;
        } else {
            long value = 0;
            // Only the low 24 bits are kept, so 0x12345678 is stored as 0x345678.
            if (readLong(text, &value)) color = static_cast<std::uint32_t>(value) & 0x00FFFFFFu;
        }
        if (!second) d.colorIsDefault = 0;
    }
    return ERR_NONE;
}

std::string colorOf(const WatchObj& item, bool second) {
    const DisplayPart& d = item.record.display;
    // Gives back the same word that setColorOf accepts, so a color left at its default stays at
    // its default when saved and read again.
    if (!second && d.colorIsDefault != 0) return "default";
    return colorText(second ? d.secondColor : d.color);
}

}  // namespace

// Text replaces the label at the index, or adds one if the index lies outside the list; empty text
// removes a label. An index that cannot be read counts as 0.
ErrorCode WatchScript::setLabel(WatchObj& item, const WatchProperty&, const char* text, const char* indexText,
                                bool& changed) {
    DisplayPart& d = item.record.display;
    long index = 0;
    if (!readLong(indexText, &index)) index = 0;
    const bool hasText = text != nullptr && *text != '\0';
    if (d.labels == nullptr || d.labelCount <= 0) {
        if (hasText) {
            // The cast is only needed to fill the struct, since setLabels reads the labels and
            // makes its own copies. On an empty list the index does not matter.
            const ItemLabel one{const_cast<char*>(text), nullptr};
            if (const ErrorCode rc = item.setLabels(&one, 1)) return rc;
        }
    } else {
        const long count = d.labelCount;
        // The two ends of the range mean insertion. With three labels, -5 becomes -1 and inserts
        // at the front, while 9 becomes 3 and appends.
        index = std::clamp<long>(index, -1, count);
        if (hasText) {
            if (index >= 0 && index < count) {
                setText(d.labels[index].label, text);
                // A value belongs to the label it was set for, so a replaced label starts without
                // one.
                std::free(d.labels[index].value);
                d.labels[index].value = nullptr;
            } else {
                // The result goes into its own pointer first: if realloc fails, d.labels still
                // owns the old array.
                auto* grown = static_cast<ItemLabel*>(
                    std::realloc(d.labels, static_cast<std::size_t>(count + 1) * sizeof(ItemLabel)));
                if (grown == nullptr) return ERR_OUT_OF_MEMORY;
                d.labels = grown;
                const long at = index < 0 ? 0 : count;
                // Makes room at the front by shifting all labels up one place. When appending, at
                // equals count and nothing moves. The ranges overlap, which memmove allows and
                // memcpy does not.
                std::memmove(&d.labels[at + 1], &d.labels[at],
                             static_cast<std::size_t>(count - at) * sizeof(ItemLabel));
                d.labels[at] = ItemLabel{copyText(text), nullptr};
                d.labelCount = static_cast<std::int32_t>(count + 1);
            }
        } else {
            // An index outside the list removes the last label: with three labels, both -1 and 3
            // remove number 2.
            const long at = index >= 0 && index < count ? index : count - 1;
            std::free(d.labels[at].label);
            std::free(d.labels[at].value);
            // Closes the gap over the freed strings, so no dangling pointers stay inside the
            // counted range. Removing label 0 of three moves two entries down.
            std::memmove(&d.labels[at], &d.labels[at + 1],
                         static_cast<std::size_t>(count - at - 1) * sizeof(ItemLabel));
            d.labelCount = static_cast<std::int32_t>(count - 1);
            // An empty list goes back to a null array, the state the first branch of this method
            // and setLabels expect.
            if (d.labelCount == 0) {
                std::free(d.labels);
                d.labels = nullptr;
            }
        }
    }
    changed = true;
    return ERR_NONE;
}

ErrorCode WatchScript::setLabelValue(WatchObj& item, const WatchProperty&, const char* text, const char* indexText,
                                     bool& changed) {
    DisplayPart& d = item.record.display;
    long index = 0;
    if (!readLong(indexText, &index)) index = 0;
    // Only an existing label can take a value; an index outside the list stores nothing, and the
    // list does not grow as it does in setLabel.
    if (d.labels != nullptr && index >= 0 && index < d.labelCount)
        setText(d.labels[index].value, text != nullptr && *text != '\0' ? text : nullptr);
    changed = true;
    return ERR_NONE;
}

namespace {

ErrorCode labelOf(WatchObj& item, std::string& out, const char* indexText, bool valueText) {
    const DisplayPart& d = item.record.display;
    long index = -1;
    if (!readLong(indexText, &index)) index = -1;
    out.clear();
    if (d.labels != nullptr && d.labelCount > 0) {
        // Reading clamps to the ends of the list: with three labels, index 7 gives the last one,
        // and a missing index, preset to -1, gives the first.
        const ItemLabel& label = d.labels[std::clamp<long>(index, 0, d.labelCount - 1)];
        const char* text = valueText ? label.value : label.label;
        if (text != nullptr) out = text;
    }
    return ERR_NONE;
}

}  // namespace

// Leaves changed alone, so setProperty stops right after it and applies no table effects. The
// refresh is done or noted here instead.
ErrorCode WatchScript::setValue(WatchObj& item, const WatchProperty&, const char* text, const char* index, bool&) {
    WatchRecord& r = item.record;
    const std::int32_t element = item.elementOfIndex(index);
    const std::uint32_t format = r.item.valueFormat;
    bool stored = false;
    // A named enumeration first tries the text as a label, ignoring case, and stores the label's
    // position. With the labels Off and On, the text "on" stores 1. Text that matches none goes on
    // to the general conversion.
    if (valueKind(format) == VALUE_KIND_ENUMERATION && (format & VF_NAMED) != 0 && r.display.labels != nullptr) {
        for (std::int32_t i = 0; i < r.display.labelCount; ++i) {
            const char* label = r.display.labels[i].label;
            if (label != nullptr && text != nullptr && ground::equalsNoCase(label, text)) {
                DisplayValue::setInt64(&r, element, i);
                stored = true;
                break;
            }
        }
    }
    if (!stored) {
        const std::int32_t saved = r.display.displayElement;
        // The element is passed to textToValue through displayElement, so the field is borrowed
        // for the call and then restored; otherwise the display would switch to the element just
        // written.
        r.display.displayElement = element;
        textToValue(text != nullptr ? text : "", &r, false);
        r.display.displayElement = saved;
    }
    // While the display is locked or an update runs, the value is stored but its refresh is only
    // marked as pending.
    if ((item.flags & (std::uint32_t{kWatchDisplayLocked} | kObjInUpdate)) != 0) {
        item.flags |= kWatchValueRefreshPending;
    } else {
        item.refreshValue(true);
    }
    return ERR_NONE;
}

ErrorCode WatchScript::getValue(WatchObj& item, const WatchProperty&, std::string& out, const char* index) {
    const WatchRecord& r = item.record;
    const std::int32_t element = item.elementOfIndex(index);
    const std::uint32_t format = r.item.valueFormat;
    switch (valueKind(format)) {
        case VALUE_KIND_DOUBLE: out = floatText(DisplayValue::getDouble(&r, element)); return ERR_NONE;
        case VALUE_KIND_STRING:
            // The length is limited to 255, so a buffer without a terminator is not read past that
            // point.
            out = r.item.value != nullptr ? std::string(static_cast<const char*>(r.item.value),
                                                        strnlen(static_cast<const char*>(r.item.value), 255))
                                          : "";
            return ERR_NONE;
        default: break;
    }
    const std::int64_t v = DisplayValue::getInt64(&r, element);
    const std::int64_t count = format & VF_ENUM_COUNT_MASK;
    // The label is used only if the value lies below both the enumeration's count and the number
    // of labels held. With three names a value of 5 comes back as the text "5".
    if (valueKind(format) == VALUE_KIND_ENUMERATION && (format & VF_NAMED) != 0 && v >= 0 && v < count &&
        r.display.labels != nullptr && v < r.display.labelCount && r.display.labels[v].label != nullptr) {
        out = r.display.labels[v].label;
        return ERR_NONE;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%" PRId64, v);
    out = text;
    return ERR_NONE;
}

ErrorCode WatchScript::setFreeRect(WatchObj& item, const WatchProperty&, const char* text, const char*, bool&) {
    long top = 0, left = 0, bottom = 0, right = 0;
    // The order is top, left, bottom, right, and spaces around the commas are accepted. Fewer than
    // four numbers leave the rectangle as it was.
    if (text == nullptr || std::sscanf(text, "%ld , %ld , %ld , %ld", &top, &left, &bottom, &right) != 4)
        return ERR_NONE;
    // Corners given in reverse are put in order, so "50, 5, 10, 90" means the same as "10, 5, 50,
    // 90".
    if (top > bottom) std::swap(top, bottom);
    if (left > right) std::swap(left, right);
    // The text counts from the document's client top, while the stored rectangle includes it. With
    // a client top of 20, "10, 5, 50, 90" is stored with top 30 and bottom 70, and getFreeRect
    // subtracts the 20 again.
    const std::int32_t offset = item.owningDocument() != nullptr ? item.owningDocument()->getClientTop() : 0;
    lrectSet(&item.freeRect, static_cast<std::int32_t>(left), static_cast<std::int32_t>(top + offset),
             static_cast<std::int32_t>(right), static_cast<std::int32_t>(bottom + offset));
    const KOLVDocument* document = item.owningDocument();
    // In a list the place is only remembered for the free layout. Otherwise the item moves there
    // at once.
    if (document == nullptr || document->viewAsList == 0) {
        item.destRect = item.freeRect;
        item.relayout();
    }
    item.setDocumentModified(1);
    return ERR_NONE;
}

ErrorCode WatchScript::getFreeRect(WatchObj& item, const WatchProperty&, std::string& out, const char*) {
    const LongRect& r = item.freeRect;
    // An empty rectangle is answered before the offset is subtracted, which would otherwise turn
    // its zeros into negative numbers.
    if (r.empty != 0) {
        out = "0,0,0,0";
        return ERR_NONE;
    }
    const std::int32_t offset = item.owningDocument() != nullptr ? item.owningDocument()->getClientTop() : 0;
    char text[96];
    std::snprintf(text, sizeof text, "%ld, %ld, %ld, %ld", static_cast<long>(r.top - offset), static_cast<long>(r.left),
                  static_cast<long>(r.bottom - offset), static_cast<long>(r.right));
    out = text;
    return ERR_NONE;
}

ErrorCode WatchScript::setErrorMsg(WatchObj& item, const WatchProperty&, const char* text, const char*, bool&) {
    ItemRecord& r = item.record.item;
    // The message and the invalid mark go together: text sets both, and empty text clears both and
    // makes the value count again.
    if (text != nullptr && *text != '\0') {
        r.valueFormat |= VF_INVALID;
        std::snprintf(r.text, ITEM_TEXT_SIZE, "%.63s", text);
    } else {
        r.valueFormat &= ~VF_INVALID;
        r.text[0] = '\0';
    }
    if ((item.flags & kWatchDisplayLocked) != 0) {
        item.flags |= kWatchValueRefreshPending;
    } else {
        item.refreshValue(true);
    }
    return ERR_NONE;
}

ErrorCode WatchScript::setName(WatchObj& item, const WatchProperty&, const char* text, const char*, bool&) {
    item.setName(text != nullptr ? text : "");
    ItemRecord& r = item.record.item;
    // The record holds the pointer that firstName returns, not a copy, so it has to be set again
    // after each change of name.
    r.name = item.isNamed() ? const_cast<char*>(item.firstName()) : nullptr;
    if ((item.flags & kWatchNameIsText) != 0 && r.name != nullptr) {
        std::snprintf(r.text, ITEM_TEXT_SIZE, "%.63s", r.name);
    } else {
        r.text[0] = '\0';
    }
    item.refreshSetting(true);
    // A picture's name is its file: the picture is loaded again from the new one.
    if (item.dataLibrary == nullptr || !item.isBound()) return ERR_NONE;
    // The type index is checked before it is used on the type table. Outside the table, the
    // library's own type decides whether this is a picture.
    const bool ownType = item.typeIndex >= 0 && item.typeIndex < item.dataLibrary->typeCount();
    const std::uint32_t code =
        ownType ? item.dataLibrary->types()[item.typeIndex].typeCode : item.dataLibrary->libType();
    if (code != fourcc("PICF")) return ERR_NONE;
    // Taken down from the top, display before type, and built up in reverse: the display is
    // created again only after the bind has succeeded and if there is a window. A failed bind is
    // returned with the new name already in place.
    item.releaseOwnDisplay();
    item.releaseType();
    const ErrorCode rc = item.bindType(item.typeIndex);
    if (rc == ERR_NONE && item.getWindow(0) != nullptr) {
        item.createDisplayState();
        item.clearFrame();
        item.updateLayout(1, 0);
    }
    return rc;
}

ErrorCode WatchScript::setShowChilds(WatchObj& item, const WatchProperty&, const char* text, const char*, bool&) {
    // Only the word true expands the item, in any case of letters; all other text, yes included,
    // collapses it.
    const bool expand = text != nullptr && ground::equalsNoCase(text, "true");
    if (expand == ((item.flags & kObjShowsChildren) != 0)) return ERR_NONE;
    // Flipping is enough, because the test above has shown that the flag differs from the wanted
    // state.
    item.flags ^= kObjShowsChildren;
    item.setDocumentModified(1);
    if (Document* document = documentOf(&item)) document->updateLayout(1, 0);
    return ERR_NONE;
}

ErrorCode WatchScript::setDisplayLock(WatchObj& item, const WatchProperty&, const char* text, const char*, bool&) {
    std::int32_t on = 0;
    if (parseBooleanText(text, &on) == 0) return ERR_NONE;
    const bool locked = (item.flags & kWatchDisplayLocked) != 0;
    if ((on != 0) == locked) return ERR_NONE;
    if (on != 0) {
        item.flags |= kWatchDisplayLocked;
    } else {
        item.flags &= ~std::uint32_t{kWatchDisplayLocked};
        // Changes made under the lock were stored without being shown, so unlocking brings a
        // visible item up to date at once.
        if (item.isVisible()) item.refreshValue(true);
    }
    return ERR_NONE;
}

// Like the other setters that hand over to an item method, this leaves changed false: the method
// redraws and marks the document itself, and table effects would repeat that.
ErrorCode WatchScript::setReadMode(WatchObj& item, const WatchProperty&, const char* text, const char*, bool&) {
    const int mode = readModeFromPropertyText(text);
    return mode < 0 ? ERR_INVALID_PARAMETER : item.setReadMode(static_cast<std::int16_t>(mode));
}

ErrorCode WatchScript::getReadMode(WatchObj& item, const WatchProperty&, std::string& out, const char*) {
    const char* text = readModePropertyText(item.readMode);
    // A mode without a property text reads as empty text and not as an error; the format and
    // display getters do the same.
    out = text != nullptr ? text : "";
    return ERR_NONE;
}

ErrorCode WatchScript::setUserSpeed(WatchObj& item, const WatchProperty&, const char* text, const char*,
                                    bool& changed) {
    std::uint32_t value = 0;
    // A result of 0 means the text could not be read, and the old speed is kept. The value is
    // parsed as unsigned and stored with its sign.
    if (item.parseFieldText(text != nullptr ? text : "", &value) == 0) return ERR_NONE;
    item.userSpeed = static_cast<std::int32_t>(value);
    changed = true;
    return ERR_NONE;
}

ErrorCode WatchScript::setInterface(WatchObj& item, const WatchProperty&, const char* text, const char*, bool&) {
    return item.setInterfaceName(text);
}

ErrorCode WatchScript::getInterface(WatchObj& item, const WatchProperty&, std::string& out, const char*) {
    item.getInterfaceName(out);
    return ERR_NONE;
}

ErrorCode WatchScript::setFormat(WatchObj& item, const WatchProperty&, const char* text, const char*, bool&) {
    const int format = numberFormatFromPropertyText(text);
    // The negative result for an unknown name is caught before the narrowing cast.
    return format < 0 ? ERR_INVALID_PARAMETER : item.setFormatIndex(static_cast<std::int16_t>(format));
}

ErrorCode WatchScript::getFormat(WatchObj& item, const WatchProperty&, std::string& out, const char*) {
    const char* text = numberFormatPropertyText(item.record.display.numberFormat);
    out = text != nullptr ? text : "";
    return ERR_NONE;
}

ErrorCode WatchScript::setDisplay(WatchObj& item, const WatchProperty&, const char* text, const char*, bool&) {
    return item.setDisplayName(text);
}

ErrorCode WatchScript::getDisplay(WatchObj& item, const WatchProperty&, std::string& out, const char*) {
    const char* text = displayKindPropertyText(item.displayKind);
    out = text != nullptr ? text : "";
    return ERR_NONE;
}

ErrorCode WatchScript::setMinimum(WatchObj& item, const WatchProperty&, const char* text, const char*, bool&) {
    return setMinMax(item, text, false);
}

ErrorCode WatchScript::getMinimum(WatchObj& item, const WatchProperty&, std::string& out, const char*) {
    out = floatText(item.record.display.minimum);
    return ERR_NONE;
}

ErrorCode WatchScript::setMaximum(WatchObj& item, const WatchProperty&, const char* text, const char*, bool&) {
    return text == nullptr || *text == '\0' ? ERR_NONE : setMinMax(item, text, true);
}

ErrorCode WatchScript::getMaximum(WatchObj& item, const WatchProperty&, std::string& out, const char*) {
    out = floatText(item.record.display.maximum);
    return ERR_NONE;
}

ErrorCode WatchScript::setPlotShowValue(WatchObj& item, const WatchProperty&, const char* text, const char*,
                                        bool& changed) {
    std::int32_t value = 0;
    if (parseBooleanText(text, &value) != 0) item.record.display.showPlotValue = value != 0 ? 1 : 0;
    changed = true;
    return ERR_NONE;
}

ErrorCode WatchScript::setColor(WatchObj& item, const WatchProperty&, const char* text, const char*, bool& changed) {
    changed = true;
    return setColorOf(item, text, false);
}

ErrorCode WatchScript::getColor(WatchObj& item, const WatchProperty&, std::string& out, const char*) {
    out = colorOf(item, false);
    return ERR_NONE;
}

ErrorCode WatchScript::setSecondColor(WatchObj& item, const WatchProperty&, const char* text, const char*,
                                      bool& changed) {
    changed = true;
    return setColorOf(item, text, true);
}

ErrorCode WatchScript::getSecondColor(WatchObj& item, const WatchProperty&, std::string& out, const char*) {
    out = colorOf(item, true);
    return ERR_NONE;
}

ErrorCode WatchScript::getLabel(WatchObj& item, const WatchProperty&, std::string& out, const char* index) {
    return labelOf(item, out, index, false);
}

ErrorCode WatchScript::getLabelValue(WatchObj& item, const WatchProperty&, std::string& out, const char* index) {
    return labelOf(item, out, index, true);
}

ErrorCode WatchScript::getDisplayLock(WatchObj& item, const WatchProperty&, std::string& out, const char*) {
    return getBool((item.flags & kWatchDisplayLocked) != 0, out);
}

ErrorCode WatchScript::getShowChilds(WatchObj& item, const WatchProperty&, std::string& out, const char*) {
    return getBool((item.flags & kObjShowsChildren) != 0, out);
}

ErrorCode WatchScript::setHelpTopic(WatchObj& item, const WatchProperty&, const char* text, const char*, bool&) {
    // Empty text is stored as null, so a cleared topic looks the same as one that was not set.
    setText(item.helpTopicID, text != nullptr && *text != '\0' ? text : nullptr);
    return ERR_NONE;
}

ErrorCode WatchScript::getHelpTopic(WatchObj& item, const WatchProperty&, std::string& out, const char*) {
    out = item.helpTopicID != nullptr ? item.helpTopicID : "";
    return ERR_NONE;
}

ErrorCode WatchScript::getErrorMsg(WatchObj& item, const WatchProperty&, std::string& out, const char*) {
    // The length is bounded by the buffer size, so a text that fills the buffer to its end is
    // still read correctly.
    out.assign(item.record.item.text, strnlen(item.record.item.text, ITEM_TEXT_SIZE));
    return ERR_NONE;
}

ErrorCode WatchScript::getName(WatchObj& item, const WatchProperty&, std::string& out, const char*) {
    out = item.isNamed() ? item.firstName() : "";
    return ERR_NONE;
}

// ---- by name ----

ErrorCode WatchObj::setProperty(const char* name, const char* text, const char* index) {
    // The table row supplies both the setter and the effects that follow it, so a new property
    // needs a row and a handler but no new branch here.
    const WatchProperty* p = findScriptProperty(name);
    if (p == nullptr) return ERR_INVALID_PARAMETER;
    bool changed = false;
    ErrorCode rc = p->scriptSet(*this, *p, text, index, changed);
    // A setter that reports no change has failed, found nothing to do, or has already done its own
    // redrawing and marking. In each case its code is the final answer.
    if (!changed) return rc;
    // Binding again comes first, so that the redraw and the display below see the new type and
    // format. Its result replaces the setter's, and the other effects run even if it fails.
    if ((p->effects & kEffectRebind) != 0) rc = rebindType();
    if ((p->effects & kEffectRedraw) != 0) invalidate(0, 0);
    if ((p->effects & kEffectRedrawValue) != 0) invalidate(2, 0);
    // The display is replaced before the layout, so that the layout is worked out for the new one.
    if ((p->effects & kEffectRebuildDisplay) != 0) rebuildDisplay();
    if ((p->effects & kEffectRelayout) != 0) relayout();
    if ((p->effects & kEffectModified) != 0) setDocumentModified(1);
    return rc;
}

ErrorCode WatchObj::getProperty(const char* name, std::string& out, const char* index) {
    // Cleared first, so an unknown name leaves empty text and not the caller's old content.
    out.clear();
    const WatchProperty* p = findScriptProperty(name);
    return p != nullptr ? p->scriptGet(*this, *p, out, index) : ERR_INVALID_PARAMETER;
}

}  // namespace kolv
