// The register table (one shadow value per distinct register an item is bound to), the list of
// bound items that ties items to its entries, and the fixed table of module ids and names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "dal/tevo/library.h"

namespace tevo {

inline constexpr std::size_t kMaxRegisters = 65536;    // entries the table holds at most
inline constexpr std::size_t kMaxUsedItems = 65536;    // bound items at most (16-bit count)
inline constexpr std::size_t kRegisterNameSize = 129;  // 128 characters and the terminator

struct RegisterEntry {
    std::uint32_t deviceWord;      // toField & 0xFFFF of the binding item (module id or device/sub-address)
    std::uint32_t address;         // fromField; for a port toField & 0xFF
    std::uint16_t addressWidth;    // bytes the address needs: 1 to 4
    std::uint16_t type;            // item type
    std::uint32_t value;           // shadow value, 0 when new
    std::uint32_t accessCount;     // accesses counted by the read and write engines
    std::uint16_t access;          // RegisterAccess of the binding item
    std::uint32_t options;         // extra2Field of the last item bound to it
    std::uint8_t written;          // a write changed the shadow value since the last init-file save
    std::uint16_t portBit;         // extra2Field bit 0 (types 2 and 12)
    std::uint16_t portNumber;      // fromField & 0x3F (types 2 and 12)
    char name[kRegisterNameSize];  // the binding item's name, cut to 128 characters
};

// What makes two bindings share an entry. For a port the address does not count (port bit and
// number do); for a 64-bit program memory word address, port bit and number all count.
struct RegisterKey {
    std::uint32_t deviceWord;
    std::uint32_t address;
    std::uint16_t access;
    std::uint16_t type;
    std::uint16_t portBit;
    std::uint16_t portNumber;
    bool operator==(const RegisterKey&) const = default;
};

// The key an item binds with under the access mode.
RegisterKey registerKeyOf(std::uint16_t access, std::int16_t type, const ItemRecord* item);
// The key of an entry.
RegisterKey registerKeyOf(const RegisterEntry& entry);

// Index of the first entry with the key; -1 when none.
int findRegister(const RegisterKey& key);
int findRegister(std::uint16_t access, std::int16_t type, const ItemRecord* item);
// findRegister, else a new entry at the end; then (re)writes the entry's fields from the item. The
// value and access count are cleared only in a new entry. -1 when the table is full.
int addRegister(std::uint16_t access, std::int16_t type, const ItemRecord* item);
// Empties the table; bound items keep their binding but lose their entry.
void clearRegisters();
std::size_t registerCount();
// The entry at a valid index.
RegisterEntry& registerAt(int index);

struct UsedItem {
    ItemRecord* item;   // the bound item
    int entry;          // its register entry, -1 when its type has none
    std::int16_t type;  // the type it was bound with, which its value buffer was made for
};

// Appends a bound item; false when the list is full or the item is bound already.
bool bindItem(ItemRecord* item, int entry, std::int16_t type);
// The item's binding; null when it is not bound.
const UsedItem* findBinding(const ItemRecord* item);
// Whether the item's binding is of that type (false for an item that is not bound).
bool isBoundAs(const ItemRecord* item, std::int16_t type);
// Removes the item's record, frees its value buffer, sets VF_INVALID and empties its text.
void unbindItem(ItemRecord* item);
// Forgets every bound item (their buffers stay theirs).
void clearUsedItems();
// The bound items in binding order.
std::vector<UsedItem> usedItems();
// Calls fn for every item bound to the register entry, in binding order (the read engine shares a
// register's new value with them).
void forEachItemOnEntry(int entry, const std::function<void(ItemRecord*)>& fn);

// The name of the first module-id table entry with the id; null when none has it (the id 0 gives
// the blank name of the spare entries).
const char* findModuleName(std::uint16_t moduleId);

}  // namespace tevo
