// The ini-set registry: per Kolvane document, the compiler symbols of the items bound to it in
// registration order, and the self-contained copy a released item leaves in its symbol, so that the
// ini-set export can still write the item and an item bound again to the symbol takes over its value.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "dal/tevo/library.h"
#include "wini/wini.h"

namespace tevo {

// Bytes of a value buffer a copy keeps.
inline constexpr std::size_t kCopyValueSize = 128;

// A released item as it was: the record, whose texts and references point into the copy itself.
struct ItemCopy {
    ItemCopy() = default;
    ItemCopy(const ItemCopy&) = delete;
    ItemCopy& operator=(const ItemCopy&) = delete;

    ItemRecord record{};                               // the record at the release; hostCallback cleared
    std::array<std::uint8_t, kCopyValueSize> value{};  // the start of the value buffer
    std::size_t valueBytes = 0;                        // how many of them the buffer held
    // Every text of the copy, each zero-terminated, in one block: the four field texts (each at
    // least a field buffer long; an absent one empty), the name, the module name, the set name of
    // each init value, label and value text of each label, the description.
    std::vector<char> texts;
    char* moduleNamePointer = nullptr;
    // One set and entry per init value (priority and set, flags 0). The entries and sets point at
    // each other: the vectors are sized once and never grow after.
    std::vector<kolv::InitSetName> sets;
    std::vector<kolv::InitEntry> initEntries;
    kolv::InitEntry* initHead = nullptr;
    std::int32_t labelCount = 0;
    std::vector<kolv::ItemLabel> labels;
    kolv::ItemLabel* labelArray = nullptr;
    char* descriptionPointer = nullptr;
    double minimum = 0;
    double maximum = 0;
    kolv::DocumentFileSpec file{};
    kolv::DocumentFileSpec* filePointer = nullptr;
    std::string documentPath;  // the document the item belonged to
};

// One bound item's symbol in a document's list.
struct RegistryNode {
    wini::WiniSymbol* symbol;
    bool bound;  // an item is bound to it (else it holds a saved copy, or nothing)
};

// A document's registered symbols. Never deleted: forgetting a document only empties its list.
struct DocumentRecord {
    std::string key;  // "__" and the document path
    std::vector<RegistryNode> nodes;
    int registered = 0;  // nodes ever appended; forgetting does not lower it
    // The place of each symbol's node in nodes: binding and releasing find it in constant time.
    std::unordered_map<const wini::WiniSymbol*, std::size_t> nodeIndex;
};

// The document path of an item: its document's folder and file name; empty without document paths
// (host below "4.1.4") or without a document.
std::string itemDocumentPath(const ItemRecord* item);

// After Use made the item a symbol (report 3: the symbol existed): the symbol joins the item's
// document list, or, when the document lists it already unbound, is bound again and the item
// takes over the saved copy's written flag and first value bytes. Nothing without a document path.
void addToRegistry(wini::WiniSymbol* symbol, ItemRecord* item, std::int16_t type, int report);
// At Release: the item's symbol keeps a copy of the item in place of the item (an older copy is
// freed first). Nothing when the item has no document path, no symbol or no document record.
void keepItemCopy(ItemRecord* item, std::int16_t type);
// A self-contained copy of the item; null when memory runs out.
std::unique_ptr<ItemCopy> makeItemCopy(const ItemRecord& item, std::int16_t type);
// Frees the copy the symbol holds, if any, and makes the symbol stop pointing at it.
void freeItemCopy(wini::WiniSymbol* symbol);
// Empties the document's list (the export's "remove") and frees the copies its nodes held.
void forgetDocument(const std::string& documentPath);

// The document records in registration order.
const std::deque<DocumentRecord>& registryDocuments();
// The record of a key ("__" and a path); null when none.
DocumentRecord* findDocument(const std::string& key);
// The record the symbol stands for now: the bound item, the saved copy, or null.
ItemRecord* symbolItem(const wini::WiniSymbol* symbol);
// The copy the symbol holds; null when none.
ItemCopy* savedCopy(const wini::WiniSymbol* symbol);

// Forgets every document and frees every copy, leaving the symbols alone: it goes with forgetting
// every compiler symbol.
void resetRegistry();

}  // namespace tevo
