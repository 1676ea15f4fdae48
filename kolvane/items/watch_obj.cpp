// The watch item: construction with the program's defaults, binding to a data-library type, the
// value listing line, the display state and teardown.
#include "kolvane/items/watch_obj.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "kolvane/bus/data_type_list.h"
#include "kolvane/bus/interface.h"
#include "kolvane/framework/app/kolv_app.h"
#include "kolvane/framework/document/document.h"
#include "kolvane/framework/document/document_file.h"
#include "kolvane/items/displays/items_state.h"
#include "kolvane/items/displays/std_display.h"
#include "kolvane/items/model/display_value.h"
#include "kolvane/items/model/value_text.h"
#include "kolvane/items/plot/plot_host.h"
#include "kolvane/items/script/script_context.h"
#include "kolvane/items/script/tcl_script_obj.h"
#include "kolvane/items/watch_properties_dialog.h"

namespace kolv {

// saved_ and lastInfoFormat_ are filled in the initializer list, before the body resets anything.
// The body puts the listed fields back to the values of a newly built ItemsState; a field not
// listed here keeps its current value inside the scope.
ScopedItemsState::ScopedItemsState() : saved_(itemsState()), lastInfoFormat_(gLastInfoFormat) {
    ItemsState& state = itemsState();
    const ItemsState fresh;
    state.defaults = fresh.defaults;
    state.displayManager = fresh.displayManager;
    state.popupItem = fresh.popupItem;
    state.listFontSize = fresh.listFontSize;
    state.placeNewItems = fresh.placeNewItems;
    gLastInfoFormat = VF_NEW_ITEM;
}

ScopedItemsState::~ScopedItemsState() {
    // The whole state goes back, not just the fields the constructor reset, so any change made to
    // itemsState() within the scope is lost here.
    itemsState() = saved_;
    gLastInfoFormat = lastInfoFormat_;
}

// The result is null or a malloc'd string that its holder must release with std::free, not delete.
char* copyText(const char* text) { return text != nullptr ? ::strdup(text) : nullptr; }

void setText(char*& field, const char* text) {
    // The copy is taken before the old text is freed, so text may point into field itself. A null
    // text leaves field null.
    char* copy = copyText(text);
    std::free(field);
    field = copy;
}

namespace {

// Whether the library is still one of the chain (a remembered pointer may outlive an unload).
bool inChain(const DataTypeList* library) {
    // Only addresses are compared, and loaded() is called on the chain's own node, so a stale
    // library pointer is never dereferenced. Null matches no node and gives false.
    for (const DataTypeList* l = gDataTypeLists.get(); l != nullptr; l = l->next()) {
        if (l == library) return l->loaded();
    }
    return false;
}

// Bytes of the value buffer the item's format describes; 0 when the format does not tell.
std::size_t valueSize(const ItemRecord& item) {
    // An integer format of 2 bytes with 10 elements gives 20, and three doubles give 24. Kinds
    // without a case, such as strings, give 0, which clone() takes as nothing to copy by size.
    const std::uint32_t count = elementCount(item);
    switch (valueKind(item.valueFormat)) {
        case VALUE_KIND_INTEGER: return static_cast<std::size_t>(valueBytes(item.valueFormat)) * count;
        case VALUE_KIND_DOUBLE: return std::size_t{8} * count;
        case VALUE_KIND_ENUMERATION: return 4;
        default: return 0;
    }
}

// Frees a calloc'd label array with its texts.
void freeLabels(ItemLabel* labels, std::int32_t count) {
    // count must be the number of entries the array was allocated with, as each entry's two texts
    // are freed before the array itself. A null label or value is fine for std::free.
    if (labels == nullptr) return;
    for (std::int32_t i = 0; i < count; ++i) {
        std::free(labels[i].label);
        std::free(labels[i].value);
    }
    std::free(labels);
}

std::uint32_t& fieldNumber(ItemRecord& item, int field) {
    // The default branch answers for every index that is not one of the three named, so callers
    // must keep field within 0 to kFieldCount - 1.
    switch (field) {
        case kFieldFrom: return item.fromField;
        case kFieldTo: return item.toField;
        case kFieldExtra1: return item.extra1Field;
        default: return item.extra2Field;
    }
}

// The reference is to the pointer in the record, which lets putGivenField() free the old buffer
// and store the new one in place.
char*& fieldText(ItemRecord& item, int field) {
    switch (field) {
        case kFieldFrom: return item.fromFieldText;
        case kFieldTo: return item.toFieldText;
        case kFieldExtra1: return item.extra1FieldText;
        default: return item.extra2FieldText;
    }
}

// A copy of a field text in a buffer a library may write into (at least the record's field-text
// size); null for none.
char* fieldTextBuffer(const std::optional<std::string>& text, bool* failed) {
    *failed = false;
    // Null has two meanings, told apart by failed: no text was given (failed stays false) or the
    // allocation failed (failed is true).
    if (!text) return nullptr;
    // A short text still gets ITEM_FIELD_TEXT_MIN bytes, and a longer one gets its length plus
    // one. calloc zeroes the buffer, so the memcpy below needs no terminator of its own.
    const std::size_t size = std::max(text->size() + 1, static_cast<std::size_t>(ITEM_FIELD_TEXT_MIN));
    auto* copy = static_cast<char*>(std::calloc(1, size));
    if (copy == nullptr) {
        *failed = true;
        return nullptr;
    }
    std::memcpy(copy, text->data(), text->size());
    return copy;
}

// Version text handles live only for one Use.
class VersionTextScope {
public:
    // A null text adds nothing and leaves NULL_HANDLE, which the destructor then does not release.
    explicit VersionTextScope(const char* text) : handle_(text != nullptr ? versionTexts().add(text) : NULL_HANDLE) {}
    ~VersionTextScope() {
        if (handle_ != NULL_HANDLE) versionTexts().release(handle_);
    }
    // A copy would release the same handle a second time.
    VersionTextScope(const VersionTextScope&) = delete;
    VersionTextScope& operator=(const VersionTextScope&) = delete;
    Handle handle() const { return handle_; }

private:
    Handle handle_;
};

}  // namespace

// Builds an unbound item: defaults are copied in and the record is wired to the item's members,
// but no library is called until bindType().
WatchObj::WatchObj(DocumentFileSpec* file) : documentFile(file) {
    tag = kTagWatch;
    BaseObj::setName("Untitled");
    flags |= 0x124;
    xmlMask &= ~std::uint32_t{0x56};
    lrectSetEmpty(&destRect);
    lrectSetEmpty(&frame);
    interfaceName = copyText("Default");

    // The default type is taken only while its library is still in the chain and loaded. The index
    // is copied along with the library because it has a meaning only within that library.
    if (inChain(itemsState().defaults.library)) {
        dataLibrary = itemsState().defaults.library;
        typeIndex = itemsState().defaults.typeIndex;
    }
    displayKind = itemsState().defaults.displayKind;
    interfaceKind = itemsState().defaults.interfaceKind;
    usedInterfaceKind = itemsState().defaults.interfaceKind;
    record.display.numberFormat = itemsState().defaults.numberFormat;

    ItemRecord& item = record.item;
    // The fields last accepted, with the texts they were accepted as: an item saved and read back
    // hands its library what it handed it before.
    const WatchDefaults& defaults = itemsState().defaults;
    // The order must follow the kField indexes, since the loop below uses the same f for the
    // number, the text and the record field.
    const std::uint32_t numbers[kFieldCount] = {defaults.fromField, defaults.toField, defaults.extra1Field,
                                                defaults.extra2Field};
    for (int f = 0; f < kFieldCount; ++f) {
        given_[f].number = numbers[f];
        // An empty default text is left as no text, so the record's text pointer becomes null
        // rather than pointing at an empty string.
        if (!defaults.fieldTexts[f].empty()) given_[f].text = defaults.fieldTexts[f];
        putGivenField(f);
    }
    item.sideField = defaults.sideField;
    item.valueFormat = VF_NEW_ITEM;
    // These references hold addresses of this object's own members, so they are valid only for
    // this item at this address. clone() therefore leaves them out and keeps the ones the copy's
    // constructor set.
    item.moduleNameRef = &moduleName;
    item.initSetsRef = &initEntries;
    item.labelCountRef = &record.display.labelCount;
    item.labelsRef = &record.display.labels;
    item.descriptionRef = &description;
    item.minimumRef = &record.display.minimum;
    item.maximumRef = &record.display.maximum;
    item.documentFileRef = &documentFile;
    item.reserved2 = 0;

    record.display.listFontSize = itemsState().listFontSize;
    font.family = "helvetica";
    font.size = record.display.listFontSize;
    font.style = kit::fontstyle::plain;
}

// Teardown order matters: outside holders of this pointer let go first, then the library releases
// its binding while the record's texts still exist, then plot, script and display go, and the
// owned memory is freed last.
WatchObj::~WatchObj() {
    props::itemGoing(this);
    forgetScriptContext(this);
    // The kit window must not outlive the item it points at, nor a pop-up its target.
    dropOwnWindow();
    if (itemsState().popupItem == this) itemsState().popupItem = nullptr;
    releaseType();
    // From here on the record reads as invalid with an empty text, and that is the state
    // closeItemPlotPlugin() is given.
    record.item.valueFormat |= VF_INVALID;
    record.item.text[0] = '\0';
    closeItemPlotPlugin(&record);
    // The call block is freed only after the plot plugin has been closed.
    std::free(record.display.plotCallBlock);
    record.display.plotCallBlock = nullptr;
    if (script != nullptr) {
        // The script's editor closes as it goes; the item it would redraw is half gone.
        script->owner = nullptr;
        delete script;
    }
    script = nullptr;
    // With no display manager there is nobody to call for the release, so the display state is
    // freed directly.
    if (itemsState().displayManager != nullptr) {
        itemsState().displayManager->releaseDisplay(displayKind, &record, 1);
    } else {
        StdDisplay::freeState(&record);
    }
    freeOwnedData();
    // name is not owned: bindType() points it at the item's own name storage, so it is cleared and
    // not freed.
    record.item.name = nullptr;
    // The children go in WindowObj's destructor.
}

// The one list of malloc'd texts the item owns. freeOwnedData() frees through it and clone() pairs
// two such lists by position. A new owned text must be added here, with the array size raised
// here, in the declaration and in clone().
std::array<char**, 13> WatchObj::ownedTexts() {
    ItemRecord& item = record.item;
    return {&dalVersion,
            &item.fromFieldText,
            &item.toFieldText,
            &item.extra1FieldText,
            &item.extra2FieldText,
            &moduleName,
            &description,
            &record.display.minimumText,
            &record.display.maximumText,
            &unknownWatchType,
            &interfaceName,
            &scriptName,
            &helpTopicID};
}

void WatchObj::freeOwnedData() {
    // Each pointer is set to null once freed, so running this again finds nothing left to free.
    for (char** text : ownedTexts()) {
        std::free(*text);
        *text = nullptr;
    }
    // The next pointer is read before the entry is freed. Entries come from calloc and go through
    // std::free, while the user menus below are made with new and need delete.
    while (initEntries != nullptr) {
        InitEntry* next = initEntries->next;
        std::free(initEntries->valueText);
        std::free(initEntries);
        initEntries = next;
    }
    while (userMenus != nullptr) {
        UserMenu* next = userMenus->next;
        std::free(userMenus->title);
        std::free(userMenus->specification);
        delete userMenus;
        userMenus = next;
    }
    // The count must still be the real one at this point, as freeLabels() uses it to find the
    // texts. It is zeroed only afterwards.
    freeLabels(record.display.labels, record.display.labelCount);
    record.display.labels = nullptr;
    record.display.labelCount = 0;
}

// ---- slots ----

void WatchObj::getName(std::string& out) const {
    // A script name takes precedence over the item's own first name whenever the pointer is set,
    // even if the text is empty.
    if (scriptName != nullptr) {
        out = scriptName;
        return;
    }
    out = firstName();
}

void WatchObj::moved() {
    // freeRect follows destRect only outside the list layout, so positions assigned by the list do
    // not overwrite the last free position.
    if (record.display.inListLayout == 0) freeRect = destRect;
}

void WatchObj::resized() { moved(); }

// Builds a fresh item for the same document file, copies settings and record field by field, gives
// the copy its own texts and lists, and finally binds it and takes over the value. Returns null
// only if the item itself cannot be allocated; a failed allocation for a list entry or the labels
// just leaves the copy with less.
WatchObj* WatchObj::clone() {
    auto* copy = new (std::nothrow) WatchObj(documentFile);
    if (copy == nullptr) return nullptr;
    // Base and window parts.
    copy->flags = flags;
    copy->id = id;
    copy->xmlMask = xmlMask;
    copy->destRect = destRect;
    copy->frame = frame;
    copy->lineCount = lineCount;
    copy->lineHeight = lineHeight;
    copy->depth = depth;
    // The name block is a run of strings closed by an empty one. For "A", "B" and the empty end,
    // setName() gets A and the loop adds B.
    if (const char* names = nameBlock()) {
        copy->BaseObj::setName(names);
        for (const char* n = names + std::strlen(names) + 1; *n != '\0'; n += std::strlen(n) + 1) copy->addName(n);
    } else {
        // An unnamed source must clear the "Untitled" that the copy's constructor set.
        copy->BaseObj::setName(nullptr);
    }
    copy->keepHidden = keepHidden;
    copy->bufferFlags = bufferFlags;
    copy->scale = scale;
    copy->reverseDrawing = reverseDrawing;
    copy->backgroundColor = backgroundColor;
    copy->savedWindowRect = savedWindowRect;

    static_cast<WatchSettings&>(*copy) = *this;

    // The record: the data part without what belongs to one binding (the library's buffer, the
    // stamp, the callback) or points into the item itself (the name, the references); the
    // display part without the state, the plot and the owned texts and labels.
    ItemRecord& to = copy->record.item;
    const ItemRecord& from = record.item;
    std::memcpy(to.text, from.text, sizeof to.text);
    to.fromField = from.fromField;
    to.toField = from.toField;
    to.extra1Field = from.extra1Field;
    to.extra2Field = from.extra2Field;
    to.sideField = from.sideField;
    to.reserved1 = from.reserved1;
    to.valueFormat = from.valueFormat;
    to.accessFlags = from.accessFlags;
    to.reserved2 = from.reserved2;
    DisplayPart& d = copy->record.display;
    // This assignment also copies the pointers. The owned ones are nulled right below, before
    // setText() could free them and before both items would hold the same memory.
    d = record.display;
    d.labels = nullptr;
    d.labelCount = 0;
    d.minimumText = nullptr;
    d.maximumText = nullptr;
    d.displayState = nullptr;
    std::memcpy(d.displayStateTag, "None", 4);
    d.plotCallBlock = nullptr;
    d.plotPlugin = nullptr;

    // The copy needs both sets: its bindType() compares the record with afterUse_ to decide
    // whether given_ has to be put back.
    copy->given_ = given_;
    copy->afterUse_ = afterUse_;

    // Texts and lists of its own.
    const std::array<char**, 13> texts = ownedTexts();
    const std::array<char**, 13> copyTexts = copy->ownedTexts();
    // Matching positions name the same text in both items. setText() also frees what the copy's
    // constructor had allocated, such as "Default" in interfaceName.
    for (std::size_t i = 0; i < texts.size(); ++i) setText(*copyTexts[i], *texts[i]);
    // tail points at the link to fill next, so entries are appended in the source's order without
    // a special case for the first one.
    InitEntry** tail = &copy->initEntries;
    for (const InitEntry* e = initEntries; e != nullptr; e = e->next) {
        auto* entry = static_cast<InitEntry*>(std::calloc(1, sizeof(InitEntry)));
        // Stopping here leaves a shorter but properly ended list, because the last link is still
        // null.
        if (entry == nullptr) break;
        entry->flags = e->flags;
        entry->priority = e->priority;
        entry->valueText = copyText(e->valueText);
        entry->initSet = e->initSet;
        *tail = entry;
        tail = &entry->next;
    }
    UserMenu** menuTail = &copy->userMenus;
    for (const UserMenu* m = userMenus; m != nullptr; m = m->next) {
        auto* menu = new (std::nothrow) UserMenu;
        if (menu == nullptr) break;
        menu->title = copyText(m->title);
        menu->specification = copyText(m->specification);
        *menuTail = menu;
        menuTail = &menu->next;
    }
    if (record.display.labels != nullptr && record.display.labelCount > 0) {
        auto* labels = static_cast<ItemLabel*>(
            std::calloc(static_cast<std::size_t>(record.display.labelCount), sizeof(ItemLabel)));
        if (labels != nullptr) {
            for (std::int32_t i = 0; i < record.display.labelCount; ++i) {
                labels[i].label = copyText(record.display.labels[i].label);
                labels[i].value = copyText(record.display.labels[i].value);
            }
            d.labels = labels;
            // The count is set only together with the array, so a failed allocation leaves null
            // and 0 rather than a count without labels.
            d.labelCount = record.display.labelCount;
        }
    }

    // A value buffer of its own: bind the same type, then take this item's value.
    if (bound_ && inChain(dataLibrary) && copy->bindType(typeIndex) == ERR_NONE) {
        // The size is worked out from the source's format and checked against the copy's below.
        // The bytes are copied only if both agree, so the copy's buffer is not overrun when its
        // binding ended with another format.
        const std::size_t size = valueSize(from);
        if (from.value != nullptr && to.value != nullptr) {
            if (valueKind(from.valueFormat) == VALUE_KIND_STRING) {
                std::snprintf(static_cast<char*>(to.value), kStringValueSize, "%s",
                              static_cast<const char*>(from.value));
            } else if (size > 0 && valueSize(to) == size) {
                std::memcpy(to.value, from.value, size);
            }
        }
        // The copy takes the source's whole format word, flags such as VF_INVALID included,
        // whatever binding left there.
        to.valueFormat = from.valueFormat;
    }
    return copy;
}

// ---- binding ----

std::string WatchObj::documentFolder() const {
    // dir is a fixed array, so strnlen bounds the read to FILE_SPEC_DIR_SIZE if no terminator is
    // found. Without a file record the nearest document ancestor supplies the folder, and without
    // that the result is empty.
    if (documentFile != nullptr) return std::string(documentFile->dir, strnlen(documentFile->dir, FILE_SPEC_DIR_SIZE));
    if (const auto* document = dynamic_cast<const Document*>(findAncestor(kTagDocument))) return document->fileSpec.dir;
    return {};
}

bool WatchObj::libraryUsable() const { return dataLibrary != nullptr && inChain(dataLibrary); }

ErrorCode WatchObj::typeLabels(InfoLabels* labels) {
    // labels is written through below, so null is refused here along with an unloaded library.
    if (labels == nullptr || !libraryUsable()) return ERR_INVALID_PARAMETER;
    *labels = InfoLabels{};
    // Both permissions are preset, so a library that leaves these members untouched counts as
    // allowing reading and writing.
    labels->allowRead = 1;
    labels->allowWrite = 1;
    // Libraries may refuse a null format word (bitreg.dal and tevo.dal answer 100): the type's
    // format goes to a scratch word.
    std::uint32_t format = 0;
    return dataLibrary->info(typeIndex, labels, nullptr, &format);
}

void WatchObj::fillFileRecord() {
    const Document* document = documentOf(this);
    // An item outside a document keeps the documentFile it already has.
    if (document == nullptr) return;
    // The parts are cut to the fixed array sizes and stay terminated.
    std::snprintf(fileRecord_.dir, sizeof fileRecord_.dir, "%s", document->fileSpec.dir.c_str());
    std::snprintf(fileRecord_.type, sizeof fileRecord_.type, "%s", document->fileSpec.type.c_str());
    std::snprintf(fileRecord_.name, sizeof fileRecord_.name, "%s", document->fileSpec.name.c_str());
    // The record's documentFileRef holds the address of this pointer, so a library following it
    // sees the refreshed file record at once.
    documentFile = &fileRecord_;
}

// Hands the record to the library's use() after refreshing the file record, name and parameter
// fields. The current directory scope lasts until the function returns, so use() runs inside it.
ErrorCode WatchObj::bindType(std::int16_t type) {
    if (dataLibrary == nullptr || !inChain(dataLibrary)) return ERR_INVALID_PARAMETER;
    ItemRecord& item = record.item;
    fillFileRecord();
    const bool named = isNamed() && *firstName() != '\0';
    const CurrentDirectoryScope folder(named ? documentFolder() : std::string());
    if (named) {
        // name refers to the item's own storage and is set afresh at each bind, while text is a
        // copy cut to ITEM_TEXT_SIZE.
        item.name = const_cast<char*>(firstName());
        std::snprintf(item.text, ITEM_TEXT_SIZE, "%s", firstName());
    } else {
        item.name = nullptr;
        item.text[0] = '\0';
    }
    // During an update the library is not called. The type is noted, kPendingBind marks the work
    // as outstanding, and ERR_NONE here does not mean the item is bound.
    if ((flags & kObjInUpdate) != 0) {
        typeIndex = type;
        pendingWork |= kPendingBind;
        return ERR_NONE;
    }
    for (int f = 0; f < kFieldCount; ++f) {
        // Given values go back only where the last use() rewrote them and nothing has touched the
        // record since. Given 5 and rewritten to 8: if the record still says 8, the library gets 5
        // again; if it now says 9, the 9 stays.
        if (afterUse_[f] && *afterUse_[f] == recordField(f) && *afterUse_[f] != given_[f]) {
            if (const ErrorCode rc = putGivenField(f)) return rc;
        }
    }
    ErrorCode result;
    {
        // The inner block keeps the version handle alive for the use() call and releases it
        // straight after.
        const VersionTextScope version(dalVersion);
        item.stamp = version.handle();
        result = dataLibrary->use(type, &item);
    }
    // The state is noted whatever use() returned, so the next bind can tell the library's changes
    // from later ones.
    for (int f = 0; f < kFieldCount; ++f) afterUse_[f] = recordField(f);
    // This is set even if use() failed, so releaseType() will still call the library's release().
    bound_ = true;
    typeIndex = type;
    if (result == ERR_NONE) {
        const char* text = versionTexts().lookup(item.stamp);
        // dalVersion changes only when the stamp leads to a non-empty text; otherwise the previous
        // version text stays.
        if (text != nullptr && *text != '\0') {
            // At least 65 bytes, whatever the library's text holds.
            char* copy = static_cast<char*>(std::calloc(1, ITEM_FIELD_TEXT_MIN));
            if (copy != nullptr) {
                std::snprintf(copy, ITEM_FIELD_TEXT_MIN, "%s", text);
                std::free(dalVersion);
                dalVersion = copy;
            }
        }
    }
    return result;
}

ErrorCode WatchObj::releaseType() {
    if (!bound_) return ERR_NONE;
    // The flag is cleared before the call, so release() is made at most once per bind, even when
    // it reports an error. With the library gone from the chain there is nothing to call and the
    // result is ERR_NONE.
    bound_ = false;
    if (!inChain(dataLibrary)) return ERR_NONE;
    return dataLibrary->release(typeIndex, &record.item);
}

// Switches the item to the named type: find the library, release the display and the old binding,
// store the new type, then bind and build the display, or leave that pending during an update.
ErrorCode WatchObj::setWatchType(const char* name) {
    if (name == nullptr) return ERR_INVALID_PARAMETER;
    if (gDataTypeLists == nullptr) return ERR_NONE;
    std::uint16_t index = 0;
    DataTypeList* library = DataTypeList::findTypeByName(name, &index);
    if (library == nullptr) {
        // An unknown name is not reported as an error. It is kept for getWatchTypeText(), the
        // record's text tells the user, and the value is marked invalid while any earlier binding
        // stays.
        setText(unknownWatchType, name);
        std::snprintf(record.item.text, ITEM_TEXT_SIZE, "%s %s", name, "data library not found");
        record.item.valueFormat |= VF_INVALID;
        return ERR_NONE;
    }
    releaseOwnDisplay();
    if (bound_) {
        const bool sameLibrary = library == dataLibrary;
        // The flag is raised only around the release() call, so the library can see in the record
        // that the same library will be bound again.
        if (sameLibrary) record.item.accessFlags |= ACC_REBIND_SAME_LIBRARY;
        const ErrorCode released = releaseType();
        record.item.accessFlags &= ~ACC_REBIND_SAME_LIBRARY;
        // On a failed release the item keeps its old dataLibrary and typeIndex, as the new ones
        // are stored only below.
        if (released != ERR_NONE) return released;
    }
    dataLibrary = library;
    typeIndex = static_cast<std::int16_t>(index);
    // The type chosen last becomes the default that the WatchObj constructor gives to the next new
    // item.
    itemsState().defaults.library = library;
    itemsState().defaults.typeIndex = typeIndex;
    std::free(unknownWatchType);
    unknownWatchType = nullptr;
    if ((flags & kObjInUpdate) != 0) {
        pendingWork |= kPendingBind | kPendingDisplay;
        setDocumentModified(1);
        return ERR_NONE;
    }
    ErrorCode result = bindType(typeIndex);
    if (result == ERR_NONE) {
        result = setKindFromPosition(displayKind);
        // Display state is made only for an item that has a window; without one the kind is
        // settled and nothing is drawn.
        if (result == ERR_NONE && getWindow(0) != nullptr) {
            createDisplayState();
            clearFrame();
            updateLayout(1, 0);
        }
    }
    if (gDataTypeLists != nullptr) {
        const ErrorCode info = updateNameFlag(typeIndex);
        // The first error wins: a failure in binding or display is not replaced by the result of
        // the name check.
        if (result == ERR_NONE) result = info;
    }
    setDocumentModified(1);
    return result;
}

ErrorCode WatchObj::setKindFromPosition(std::int16_t position) {
    if (itemsState().displayManager == nullptr) return ERR_INVALID_PARAMETER;
    // Without a library there are no display codes to translate the position with, so it is stored
    // as the kind unchanged.
    if (dataLibrary == nullptr) {
        displayKind = position;
        return ERR_NONE;
    }
    std::uint32_t codes[4] = {DISPLAY_CODE_NONE, DISPLAY_CODE_NONE, DISPLAY_CODE_NONE, DISPLAY_CODE_NONE};
    const ErrorCode result = dataLibrary->info(typeIndex, nullptr, codes, nullptr);
    if (result != ERR_NONE) return result;
    std::int16_t kind = position;
    // When the position has no match among the type's codes, the present kind stays and the call
    // still succeeds.
    if (StdDisplay::kindFromListPosition(codes, &kind) == ERR_NONE) displayKind = kind;
    return ERR_NONE;
}

bool WatchObj::takeAllowedDisplayKind() {
    if (!libraryUsable()) return false;
    std::uint32_t codes[4] = {DISPLAY_CODE_NONE, DISPLAY_CODE_NONE, DISPLAY_CODE_NONE, DISPLAY_CODE_NONE};
    if (dataLibrary->info(typeIndex, nullptr, codes, nullptr) != ERR_NONE) return false;
    const KindListing listing = StdDisplay::listKinds(codes, displayKind);
    // False means nothing changed: the type offers no kind, none was chosen, or the present kind
    // is allowed as it is.
    if (listing.count == 0 || listing.chosenKind < 0 || listing.chosenKind == displayKind) return false;
    if (itemsState().displayManager == nullptr ||
        itemsState().displayManager->releaseDisplay(displayKind, &record, 0) == ERR_NONE)
        releaseOwnDisplay();
    displayKind = listing.chosenKind;
    // Remembering the replacement lets writtenDisplayKind() tell a kind put in here from one
    // chosen later.
    standInKind_ = displayKind;
    return true;
}

std::int16_t WatchObj::writtenDisplayKind() const {
    // A negative namedDisplayKind_ means there is no named kind to preserve.
    if (namedDisplayKind_ < 0 || displayKind != standInKind_ || !libraryUsable()) return displayKind;
    // A kind chosen since, or a type that now offers the named kind, is what the element says.
    std::uint32_t codes[4] = {DISPLAY_CODE_NONE, DISPLAY_CODE_NONE, DISPLAY_CODE_NONE, DISPLAY_CODE_NONE};
    if (dataLibrary->info(typeIndex, nullptr, codes, nullptr) != ERR_NONE) return displayKind;
    const KindListing listing = StdDisplay::listKinds(codes, namedDisplayKind_);
    return listing.chosenKind == namedDisplayKind_ ? displayKind : namedDisplayKind_;
}

void WatchObj::getWatchTypeText(std::string& out) const {
    out.clear();
    if (dataLibrary != nullptr && inChain(dataLibrary)) out = dataLibrary->getTypeName(typeIndex);
    // The remembered name fills in when the library is gone or gives an empty type name.
    if (out.empty() && unknownWatchType != nullptr) out = unknownWatchType;
}

ErrorCode WatchObj::updateNameFlag(std::int16_t type) {
    if (dataLibrary == nullptr) return ERR_INVALID_PARAMETER;
    InfoLabels labels{};
    labels.allowRead = 1;
    labels.allowWrite = 1;
    // The type's format lands in the global gLastInfoFormat, which parseFieldText() later uses to
    // read field texts.
    const ErrorCode result = dataLibrary->info(type, &labels, nullptr, &gLastInfoFormat);
    const bool validType = type >= 0 && type < dataLibrary->typeCount();
    // If info() fails, the labels still count as long as the index is in range. With both a bad
    // index and an error the flag keeps its old state.
    if (validType || result == ERR_NONE) {
        if (labels.nameLabel != nullptr) {
            flags |= kWatchNameIsText;
        } else {
            flags &= ~std::uint32_t{kWatchNameIsText};
        }
    }
    return result;
}

void WatchObj::readNamedPicture() {
    if (valueKind(record.item.valueFormat) != VALUE_KIND_PICTURE || readMode != 0 || dataLibrary == nullptr) return;
    // The name is passed as the text only if the type has a name label; otherwise the text is
    // emptied so no older one reaches readDirect().
    if ((flags & kWatchNameIsText) != 0) {
        std::snprintf(record.item.text, ITEM_TEXT_SIZE, "%s", firstName());
    } else {
        record.item.text[0] = '\0';
    }
    readDirect();
}

// ---- parameter fields ----

WatchObj::FieldState WatchObj::recordField(int field) const {
    // The cast only lets a const method use the shared accessors; nothing is written through it.
    // The text is copied into the state, which thus stays valid after the record's buffer is
    // freed.
    ItemRecord& item = const_cast<ItemRecord&>(record.item);
    FieldState state;
    state.number = fieldNumber(item, field);
    if (const char* text = fieldText(item, field)) state.text = text;
    return state;
}

ErrorCode WatchObj::putGivenField(int field) {
    bool failed = false;
    // The new buffer is made before the old one is freed, so running out of memory leaves the
    // record's text and number as they were.
    char* copy = fieldTextBuffer(given_[field].text, &failed);
    if (failed) return ERR_OUT_OF_MEMORY;
    char*& text = fieldText(record.item, field);
    std::free(text);
    text = copy;
    fieldNumber(record.item, field) = given_[field].number;
    return ERR_NONE;
}

ErrorCode WatchObj::setFieldText(int field, const char* text) {
    if (field < 0 || field >= kFieldCount) return ERR_INVALID_PARAMETER;
    std::uint32_t number = 0;
    // A text that is no number at all (the empty one too) gives the boolean rule's -1.
    if (parseFieldText(text != nullptr ? text : "", &number) == 0) number = 0xFFFFFFFFu;
    FieldState given;
    given.number = number;
    // An empty text is stored as no text, with only the number remaining.
    if (text != nullptr && *text != '\0') given.text = text;
    const FieldState old = given_[field];
    given_[field] = given;
    if (const ErrorCode rc = putGivenField(field)) {
        // given_ is rolled back so that it keeps agreeing with the record, which putGivenField()
        // left unchanged.
        given_[field] = old;
        return rc;
    }
    // Without a noted state, the next bindType() passes this newly set field to the library as it
    // stands.
    afterUse_[field].reset();
    return ERR_NONE;
}

void WatchObj::setFieldNumber(int field, std::uint32_t number) {
    if (field < 0 || field >= kFieldCount) return;
    // Setting a bare number drops any earlier text, so the record's text pointer becomes null.
    given_[field] = FieldState{number, std::nullopt};
    putGivenField(field);
    afterUse_[field].reset();
}

const char* WatchObj::givenFieldText(int field) const {
    // The pointer belongs to the stored string and holds only until the field is set again. Null
    // covers both a bad index and a field without text.
    return field >= 0 && field < kFieldCount && given_[field].text ? given_[field].text->c_str() : nullptr;
}

std::uint32_t WatchObj::givenFieldNumber(int field) const {
    return field >= 0 && field < kFieldCount ? given_[field].number : 0;
}

// ---- values ----

int WatchObj::parseFieldText(const char* text, std::uint32_t* result) const {
    return parseFieldNumber(text, gLastInfoFormat, record.item.valueFormat, result);
}

void WatchObj::appendInfoText(std::string& inOut) {
    // assign() discards whatever inOut held, so the line starts with one tab per level of depth. A
    // negative depth gives no tabs.
    inOut.assign(static_cast<std::size_t>(depth > 0 ? depth : 0), '\t');
    std::string name;
    getName(name);
    inOut += name;
    const ItemRecord& item = record.item;
    const std::uint32_t format = item.valueFormat;
    const std::uint32_t kind = valueKind(format);
    // The array flag alone is not enough: with toField 0 or equal to fromField the item is listed
    // as a single value.
    const bool isArray = (format & VF_ARRAY) != 0 && item.toField != 0 && item.fromField != item.toField;
    if (isArray) {
        inOut += '\n';
        // Arrays of other kinds are listed by name only.
        if (kind != VALUE_KIND_INTEGER) return;
        const std::uint32_t count = elementCount(item);
        for (std::uint32_t e = 0; e < count; ++e) {
            const std::int64_t v = DisplayValue::getInt64(&record, static_cast<std::int32_t>(e));
            std::string decimal, hex, fixpoint, single;
            valueToTexts(format, v, &decimal, &hex, &fixpoint, &single);
            inOut += '\t';
            switch (record.display.numberFormat) {
                case kFormatDecimal: inOut += decimal; break;
                case kFormatFixpoint: inOut += fixpoint; break;
                case kFormatFloat: inOut += single; break;
                default: inOut += hex; break;
            }
            // Four values go on a line, and the last one always ends its line. With 6 elements,
            // breaks follow e = 3 and e = 5.
            if (e % 4 == 3 || e + 1 == count) inOut += '\n';
        }
        return;
    }
    if (kind == VALUE_KIND_INTEGER || kind == VALUE_KIND_ENUMERATION) {
        std::string decimal, hex, fixpoint;
        valueToTexts(format, DisplayValue::getInt64(&record, 0), &decimal, &hex, &fixpoint, nullptr);
        // An invalid value shows its hexadecimal form alone, without the decimal and fixpoint
        // columns.
        if ((format & VF_INVALID) != 0) {
            inOut += "\t" + hex;
        } else {
            inOut += "\t" + decimal + "\t" + hex + "\t" + fixpoint;
        }
    } else if (kind == VALUE_KIND_DOUBLE) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "\t%lf", DisplayValue::getDouble(&record, 0));
        inOut += buffer;
    } else if ((kind == VALUE_KIND_STRING || kind == VALUE_KIND_ACTION) && item.value != nullptr) {
        inOut += '\t';
        inOut += static_cast<const char*>(item.value);
    }
    inOut += '\n';
}

// ---- display ----

ErrorCode WatchObj::createDisplayState() {
    kit::Window* window = getWindow(0);
    // Having no manager or window means there is nothing to build yet, which is not an error.
    if (itemsState().displayManager == nullptr || window == nullptr) return ERR_NONE;
    const DisplayWindow where{window, this};
    // Cleared first, so a failed createDisplay() leaves 0 rather than the id of an earlier window.
    displayWindowId_ = 0;
    const ErrorCode result = itemsState().displayManager->createDisplay(displayKind, &record, &where);
    if (result != ERR_NONE) return result;
    displayWindowId_ = window->id();
    displayKindMade_ = displayKind;
    std::int16_t& lines = record.display.nLines;
    // A negative line count asks for the name to be counted on top: -3 with nameShown 1 becomes
    // nLines 3 and lineCount 4. A positive 3 gives lineCount 3.
    if (lines < 0) {
        lines = static_cast<std::int16_t>(-lines);
        lineCount = lines + record.display.nameShown;
    } else {
        lineCount = lines;
    }
    lineHeight = record.display.lineHeight;
    // The display's controls are made hidden: they show where the item is laid out.
    placeDisplayControls();
    return ERR_NONE;
}

void WatchObj::releaseOwnDisplay() {
    // If the manager refuses the release, the child displays are kept too. With no manager they
    // are released directly.
    if (itemsState().displayManager != nullptr &&
        itemsState().displayManager->releaseDisplay(displayKind, &record, 0) != ERR_NONE)
        return;
    releaseChildDisplays();
}

}  // namespace kolv
