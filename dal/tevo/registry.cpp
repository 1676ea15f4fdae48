// The ini-set registry: document records found through the compiler's symbol table 1, their symbol
// lists, and the saved copies of released items.
#include "dal/tevo/registry.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>
#include <unordered_map>

#include "dal/tevo/compiler_glue.h"
#include "dal/tevo/type_table.h"

namespace tevo {

namespace {

// Remembers for each document which symbols its items registered, and keeps a deep copy of a
// released item so that its symbol still leads to usable data. addToRegistry appends a node or
// revives an unbound one, taking values back from the saved copy; keepItemCopy does the reverse on
// release. makeItemCopy builds the copy without touching shared state. A symbol's owner pointer
// can lead to a live item or to a record inside gCopies, so a single copy is dropped through
// freeItemCopy, which clears that pointer first.
constexpr int kRegistryTable = 1;
constexpr std::size_t kTextBufferSize = 256;  // the text buffer of types 18 and 21

// A deque keeps references to records valid while others are appended. Records are not removed one
// by one, because the markers store their positions.
std::deque<DocumentRecord> gDocuments;
// The copy each released symbol holds; the symbol's item points at the copy's record meanwhile.
std::unordered_map<const wini::WiniSymbol*, std::unique_ptr<ItemCopy>> gCopies;

// findDocument expects this prefixed key, while forgetDocument takes the bare path and converts it
// here.
std::string keyOf(const std::string& documentPath) { return "__" + documentPath; }

// The bytes the item's value buffer holds, by the type its Use made it for.
std::size_t valueBufferSize(const ItemRecord& item, std::int16_t type) {
    if (!item.value) return 0;
    // The two text types have a fixed buffer, the two file types hold a string of its own length,
    // and the other known types hold four bytes. An unknown type gives 0, so nothing is copied
    // from it.
    switch (type) {
        case TYPE_ERROR_DISPLAY:
        case TYPE_SYMBOL_FILE: return kTextBufferSize;
        case TYPE_INIT_FILE:
        case TYPE_EXPORT_FILE: return std::strlen(static_cast<const char*>(item.value)) + 1;
        default: return (type >= 0 && type < static_cast<std::int16_t>(kTypeCount)) || type == TYPE_SETTINGS ? 4 : 0;
    }
}

// The types whose first four value bytes a new binding takes over from a saved copy.
bool takesOverValue(std::int16_t type) {
    // The second test relies on the order of the type numbers: a type inserted into that range
    // would take over values too.
    return type == TYPE_32BIT_MEMORY || type == TYPE_32BIT_REGISTER ||
           (type >= TYPE_16BIT_MEMORY_SHORT && type <= TYPE_16BIT_MSK_MODULE);
}

// The bytes a copy of a text takes, its terminator included (an absent text is copied empty).
std::size_t textSize(const char* text) { return (text ? std::strlen(text) : 0) + 1; }

// Null when the symbol, its item or the owner is missing. The result may be the record of a saved
// copy rather than a live item.
ItemRecord* ownerOf(const wini::WiniSymbol* symbol) {
    return symbol && symbol->item ? static_cast<ItemRecord*>(symbol->item->owner) : nullptr;
}

// The index stores positions, so single nodes must not be erased from the list.
RegistryNode* nodeOf(DocumentRecord& document, const wini::WiniSymbol* symbol) {
    const auto found = document.nodeIndex.find(symbol);
    return found == document.nodeIndex.end() ? nullptr : &document.nodes[found->second];
}

DocumentRecord& findOrAddDocument(const std::string& key) {
    if (DocumentRecord* found = findDocument(key)) return *found;
    DocumentRecord& record = gDocuments.emplace_back();
    record.key = key;
    bool existed = false;
    // The marker is filled in only if this call created the symbol. When the name was taken, the
    // record gets no marker and findDocument reaches it by its scan.
    if (wini::WiniSymbol* marker = wini::insertSymbol(kRegistryTable, key, &existed); marker && !existed) {
        marker->kind = wini::WINI_KIND_MARKER;
        // The size already includes the new record: the first document gets 1, so 0 never names
        // one.
        marker->number = static_cast<std::int32_t>(gDocuments.size());  // index + 1
    }
    return record;
}

}  // namespace

// An empty result means that the item has no document or that paths are switched off; the registry
// functions then do nothing.
std::string itemDocumentPath(const ItemRecord* item) {
    if (!gDalDocumentPaths || !item || !item->documentFileRef || !*item->documentFileRef) return std::string();
    const kolv::DocumentFileSpec& file = **item->documentFileRef;
    // A text that fills its whole array may lack a terminator, hence the bounded length.
    const std::string_view dir(file.dir, ::strnlen(file.dir, sizeof file.dir));
    const std::string_view name(file.name, ::strnlen(file.name, sizeof file.name));
    std::string path;
    path.reserve(dir.size() + 1 + name.size());
    // Folder "work" and name "a.txt" give "work/a.txt"; "work/" gets no second separator, nor does
    // a path with either part empty.
    path += dir;
    // A folder text without its closing separator still names the folder.
    if (!dir.empty() && !name.empty() && dir.back() != '/' && dir.back() != '\\') path += '/';
    path += name;
    return path;
}

DocumentRecord* findDocument(const std::string& key) {
    const wini::WiniSymbol* marker = wini::lookupSymbol(kRegistryTable, key);
    // The number is only a hint. resetRegistry empties gDocuments but leaves the markers, so the
    // range is checked here and the key compared below before the record is believed.
    if (marker && marker->kind == wini::WINI_KIND_MARKER && marker->number >= 1 &&
        static_cast<std::size_t>(marker->number) <= gDocuments.size()) {
        DocumentRecord& record = gDocuments[static_cast<std::size_t>(marker->number - 1)];
        if (record.key == key) return &record;
    }
    // A wini symbol of the same name took the key first.
    for (DocumentRecord& record : gDocuments)
        if (record.key == key) return &record;
    return nullptr;
}

const std::deque<DocumentRecord>& registryDocuments() { return gDocuments; }

ItemRecord* symbolItem(const wini::WiniSymbol* symbol) { return ownerOf(symbol); }

// gCopies keeps ownership; the pointer ends with freeItemCopy.
ItemCopy* savedCopy(const wini::WiniSymbol* symbol) {
    const auto found = gCopies.find(symbol);
    return found == gCopies.end() ? nullptr : found->second.get();
}

void addToRegistry(wini::WiniSymbol* symbol, ItemRecord* item, std::int16_t type, int report) {
    if (!symbol || !item) return;
    const std::string path = itemDocumentPath(item);
    if (path.empty()) return;
    DocumentRecord& document = findOrAddDocument(keyOf(path));
    // Only report 3 looks for an existing node. Other values append a new one, even for a symbol
    // already listed.
    if (report == 3) {
        if (RegistryNode* node = nodeOf(document, symbol)) {
            // A node that is still bound stays as it is, and its saved copy, if there is one, is
            // not touched.
            if (node->bound) return;
            node->bound = true;
            if (const ItemCopy* copy = savedCopy(symbol)) {
                item->reserved2 = copy->record.reserved2;
                if (takesOverValue(type)) {
                    // Limited to four bytes, to the new buffer and to what the copy holds: a copy
                    // with no value bytes leaves the new value alone.
                    std::size_t bytes = std::min<std::size_t>(4, valueBufferSize(*item, type));
                    bytes = std::min(bytes, copy->valueBytes);
                    if (bytes > 0) std::memcpy(item->value, copy->value.data(), bytes);
                }
            }
            // Comes after the values are taken. It clears the symbol's owner only if that still
            // points at the copy, so an item already set there stays.
            freeItemCopy(symbol);
            return;
        }
    }
    // A symbol listed twice is found at its first node, as a scan in order would.
    document.nodeIndex.emplace(symbol, document.nodes.size());
    // The position stored just before is the list's size ahead of this push, so it names this
    // node.
    document.nodes.push_back(RegistryNode{symbol, true});
    // A running total: forgetDocument empties the lists without lowering it.
    ++document.registered;
}

// Returns null if memory runs out, leaving the item as it was. The record ends up with pointers
// into its own ItemCopy, so the object must stay at one address and is handed over by pointer.
std::unique_ptr<ItemCopy> makeItemCopy(const ItemRecord& item, std::int16_t type) {
    std::unique_ptr<ItemCopy> copy(new (std::nothrow) ItemCopy);
    if (!copy) return nullptr;
    try {
        ItemCopy& c = *copy;
        ItemRecord& r = c.record;
        // A flat copy at first; the pointers to texts, value, sets, labels, limits and file are
        // redirected to the copy's own storage below.
        r = item;
        r.hostCallback = nullptr;

        const char* fields[4] = {item.fromFieldText, item.toFieldText, item.extra1FieldText, item.extra2FieldText};
        const char* moduleName = item.moduleNameRef ? *item.moduleNameRef : nullptr;
        const char* description = item.descriptionRef ? *item.descriptionRef : nullptr;
        const kolv::InitEntry* firstEntry = item.initSetsRef ? *item.initSetsRef : nullptr;
        const std::int32_t labelCount = item.labelCountRef ? std::max(*item.labelCountRef, 0) : 0;
        const kolv::ItemLabel* labels = item.labelsRef ? *item.labelsRef : nullptr;
        const auto setNameOf = [](const kolv::InitEntry* e) { return e->initSet ? e->initSet->name : nullptr; };

        // The block of texts is sized once, so that the pointers into it stay put. A field text takes
        // at least a field buffer, so that the copy's record is as usable as the item's.
        std::size_t size = 0;
        // The sizes summed here must match the room taken when placing, text by text, or the
        // cursor would run past the block.
        for (const char* field : fields)
            size += std::max(textSize(field), static_cast<std::size_t>(kolv::ITEM_FIELD_TEXT_MIN));
        size += textSize(item.name) + textSize(moduleName) + textSize(description);
        std::size_t entries = 0;
        for (const kolv::InitEntry* e = firstEntry; e; e = e->next, ++entries) size += textSize(setNameOf(e));
        for (std::int32_t k = 0; labels && k < labelCount; ++k)
            size += textSize(labels[k].label) + textSize(labels[k].value);
        // Zero filling supplies each terminator, since place copies only the characters. For "ab"
        // the cursor moves three bytes and the third stays 0.
        c.texts.assign(size, '\0');
        char* next = c.texts.data();
        const auto place = [&next](const char* text, std::size_t room) {
            char* at = next;
            if (text) std::memcpy(at, text, std::strlen(text));
            next += room;
            return at;
        };
        const auto placeText = [&place](const char* text) { return place(text, textSize(text)); };

        char** fieldSlots[4] = {&r.fromFieldText, &r.toFieldText, &r.extra1FieldText, &r.extra2FieldText};
        for (int k = 0; k < 4; ++k)
            *fieldSlots[k] =
                place(fields[k], std::max(textSize(fields[k]), static_cast<std::size_t>(kolv::ITEM_FIELD_TEXT_MIN)));

        // Uses the type the buffer was made for, not whatever the item's fields say now.
        // valueBytes later bounds what addToRegistry takes back.
        c.valueBytes = std::min(valueBufferSize(item, type), kCopyValueSize);
        if (c.valueBytes > 0) std::memcpy(c.value.data(), item.value, c.valueBytes);
        // Points into the copy and not at a heap block, so this record must never go to
        // unbindItem, which would free it.
        r.value = c.valueBytes > 0 ? c.value.data() : nullptr;

        r.name = placeText(item.name);
        c.moduleNamePointer = placeText(moduleName);
        r.moduleNameRef = &c.moduleNamePointer;

        // Reserved for the exact count, because the entries are linked by address and must not
        // move while the chain grows.
        c.sets.reserve(entries);
        c.initEntries.reserve(entries);
        // tail is the link to fill next: first the head, then each entry's next. That keeps the
        // original order without a special case for the first entry.
        kolv::InitEntry** tail = &c.initHead;
        for (const kolv::InitEntry* e = firstEntry; e; e = e->next) {
            kolv::InitSetName& set = c.sets.emplace_back(kolv::InitSetName{placeText(setNameOf(e)), nullptr});
            kolv::InitEntry& entry =
                c.initEntries.emplace_back(kolv::InitEntry{0, e->priority, nullptr, &set, nullptr});
            *tail = &entry;
            tail = &entry.next;
        }
        r.initSetsRef = &c.initHead;

        if (labels) c.labels.reserve(static_cast<std::size_t>(labelCount));
        for (std::int32_t k = 0; labels && k < labelCount; ++k) {
            // Placed in its own statement, so that the label's text comes before the value's in
            // the block.
            char* label = placeText(labels[k].label);
            c.labels.push_back(kolv::ItemLabel{label, placeText(labels[k].value)});
        }
        // Counts what was really copied: a count of 5 with no label array becomes 0.
        c.labelCount = static_cast<std::int32_t>(c.labels.size());
        c.labelArray = c.labels.empty() ? nullptr : c.labels.data();
        r.labelCountRef = &c.labelCount;
        r.labelsRef = &c.labelArray;

        c.descriptionPointer = placeText(description);
        r.descriptionRef = &c.descriptionPointer;
        // A missing limit becomes 0.0, so the record's limit pointers can be followed.
        c.minimum = item.minimumRef ? *item.minimumRef : 0.0;
        c.maximum = item.maximumRef ? *item.maximumRef : 0.0;
        r.minimumRef = &c.minimum;
        r.maximumRef = &c.maximum;

        if (item.documentFileRef && *item.documentFileRef) {
            c.file = **item.documentFileRef;
            c.filePointer = &c.file;
        }
        // Set even without a file; itemDocumentPath tests both levels of the pointer.
        r.documentFileRef = &c.filePointer;
        c.documentPath = itemDocumentPath(&item);
    } catch (const std::bad_alloc&) {
        // The unique_ptr frees the half-built copy on the way out.
        return nullptr;
    }
    return copy;
}

// Has to run before unbindItem frees the value buffer, or the copy would hold no value.
void keepItemCopy(ItemRecord* item, std::int16_t type) {
    if (!item) return;
    const std::string path = itemDocumentPath(item);
    if (path.empty()) return;
    wini::WiniSymbol* symbol = registeredSymbol(item);
    DocumentRecord* document = findDocument(keyOf(path));
    if (!symbol || !document) return;
    // The node is released even when the symbol now belongs to another item, so that a later
    // report 3 can revive it.
    if (RegistryNode* node = nodeOf(*document, symbol)) node->bound = false;
    // Another item bound to the same symbol since (from another document) keeps it.
    if (ownerOf(symbol) != item) return;
    freeItemCopy(symbol);
    std::unique_ptr<ItemCopy> copy = makeItemCopy(*item, type);
    // Without a copy the symbol is left with neither: the export skips it.
    symbol->item->owner = copy ? &copy->record : nullptr;
    // Moving the unique_ptr leaves the ItemCopy where it is, so the owner pointer set above stays
    // valid.
    if (copy) gCopies[symbol] = std::move(copy);
}

void freeItemCopy(wini::WiniSymbol* symbol) {
    const auto found = gCopies.find(symbol);
    if (found == gCopies.end()) return;
    // The test spares an owner that has since become a live item. It comes before the erase, which
    // destroys the record it compares with.
    if (ownerOf(symbol) == &found->second->record) symbol->item->owner = nullptr;
    gCopies.erase(found);
}

void forgetDocument(const std::string& documentPath) {
    DocumentRecord* document = findDocument(keyOf(documentPath));
    if (!document) return;
    for (const RegistryNode& node : document->nodes) {
        // Bound nodes have no copy to drop. The path is compared too, because a symbol listed in
        // several documents has one copy, which may stem from another of them.
        const ItemCopy* copy = node.bound ? nullptr : savedCopy(node.symbol);
        if (copy && copy->documentPath == documentPath) freeItemCopy(node.symbol);
    }
    // The record itself stays in gDocuments: removing it would shift the positions stored in the
    // other markers.
    document->nodes.clear();
    document->nodeIndex.clear();
}

// Later documents are numbered from 1 again, while the markers in the symbol table keep their old
// numbers.
void resetRegistry() {
    gCopies.clear();
    gDocuments.clear();
}

}  // namespace tevo
