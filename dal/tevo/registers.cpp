// The register table, the bound items and the module-id table.
#include "dal/tevo/registers.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <list>
#include <unordered_map>

#include "dal/tevo/type_table.h"

namespace tevo {

namespace {

// Holds the shadow registers in a vector and the bound items in a list, with hash maps beside them
// so that finding one needs no scan. An item's fields become a RegisterKey, addRegister finds or
// appends the entry for that key, and bindItem takes the resulting index to tie the item to the
// entry. The three binding containers hold iterators into one another, so they have to change
// together. An entry's index stays good until clearRegisters, which sets every binding back to -1.
// The module-name table is constant and independent of this state.
struct KeyHash {
    std::size_t operator()(const RegisterKey& k) const {
        // Mixes in the same six fields that the key's equality compares, so equal keys hash alike.
        // The 64-bit product simply wraps.
        std::uint64_t h = k.deviceWord;
        h = h * 1000003u ^ k.address;
        h = h * 1000003u ^ k.access;
        h = h * 1000003u ^ k.type;
        h = h * 1000003u ^ k.portBit;
        h = h * 1000003u ^ k.portNumber;
        // Folds the upper half in, so that it still counts where size_t has 32 bits.
        return static_cast<std::size_t>(h ^ (h >> 32));
    }
};

// Entries are never removed or reordered, so the index of a key is that of its first entry and the
// lookup answers what a scan in entry order would.
std::vector<RegisterEntry> gRegisters;
std::unordered_map<RegisterKey, int, KeyHash> gRegisterIndex;

// The bound items in binding order, found by item and by register entry in constant time, so that
// binding and releasing stay cheap with tens of thousands of items.
struct Binding {
    UsedItem used;
    std::list<ItemRecord*>::iterator onEntry;  // its place among the entry's items (entry >= 0)
};
// A list, because the iterators kept in gBindingOf must survive the adding and erasing of other
// bindings.
std::list<Binding> gBindings;
std::unordered_map<const ItemRecord*, std::list<Binding>::iterator> gBindingOf;
// An entry without bound items has no list here: unbindItem drops a list as it becomes empty.
std::unordered_map<int, std::list<ItemRecord*>> gItemsOnEntry;  // in binding order

bool hasPortKey(std::uint16_t type) { return type == TYPE_PORT || type == TYPE_64BIT_PMEMORY; }

// Address 0 still takes one byte; 0xFF gives 1, 0x100 gives 2 and 0x1000000 gives 4.
std::uint16_t addressWidth(std::uint32_t address) {
    if (address < 0x100) return 1;
    if (address < 0x10000) return 2;
    if (address < 0x1000000) return 3;
    return 4;
}

struct ModuleIdEntry {
    std::uint32_t id;
    const char* name;
};

// First column of the table, then the second, then the third, then the four spare entries.
constexpr std::array<ModuleIdEntry, 85> kModuleIds = {{
    {0x0001, "ASROUTING_WOKT1"},
    {0x0002, "ASROUTING_WOKT2"},
    {0x0003, "ASROUTING_WOKT3"},
    {0x0004, "ASROUTING_WOKT4"},
    {0x0011, "CONTROL_INTERFACE_WOKT1"},
    {0x0012, "CONTROL_INTERFACE_WOKT2"},
    {0x0013, "CONTROL_INTERFACE_WOKT3"},
    {0x0014, "CONTROL_INTERFACE_WOKT4"},
    {0x0021, "LOADER_WOKT1"},
    {0x0022, "LOADER_WOKT2"},
    {0x0023, "LOADER_WOKT3"},
    {0x0040, "GENUI"},
    {0x0041, "UNISON_RTOS"},
    {0x0100, "AD_DECIMATION"},
    {0x0101, "DA_OVERSAMPLING"},
    {0x0102, "I2S_DEBUG"},
    {0x0103, "I2S_IN"},
    {0x0104, "I2S_OUT"},
    {0x0105, "SPDIF_IN"},
    {0x0106, "SPDIF_OUT"},
    {0x0107, "AUDIO_DEMOD"},
    {0x0110, "FILE_PLAYBACK_USB"},
    {0x0111, "FILE_PLAYBACK_VTUNER"},
    {0x0112, "FILE_PLAYBACK_DLNA"},
    {0x011F, "FILE_PLAYBACK_LAST"},
    {0x0120, "SOUNDGENERATOR"},
    {0x0200, "MASTER_VOLUME"},
    {0x0201, "VOLUME"},
    {0x0203, "DRC_CONTROL"},
    {0x0204, "DRC"},
    {0x0205, "BASS_MANAGEMENT"},
    {0x0206, "MELOD_BASS"},
    {0x0207, "LIMITER"},
    {0x0210, "TONECTRL"},
    {0x0211, "GEQ"},
    {0x0212, "PEQ"},
    {0x0213, "ACOUSTIC CALIBRATOR"},
    {0x0220, "MIXER"},
    {0x0221, "MIXER_RES1"},
    {0x0222, "MIXER_RES2"},
    {0x0223, "MIXER_RES3"},
    {0x0224, "DELAYLINE"},
    {0x0230, "ANALYZER"},
    {0x0300, "DPL2"},
    {0x0C00, "SURROUND_POSTPROC"},
    {0x0C01, "4D_PANORAMA"},
    {0x0C02, "SURROUND_DOWNMIX"},
    {0x0C03, "DOLBY_VIRTUAL_SPEAKER"},
    {0x0C04, "DOLBY_HEADPHONE"},
    {0x0C05, "SOUNDFIELD"},
    {0x1000, "ORVALINK"},
    {0x1001, "CODEC_TEMPLATE"},
    {0x1100, "CODEC_UNKNOWN"},
    {0x1101, "CODEC_AAC"},
    {0x1102, "CODEC_PCM"},
    {0x1104, "CODEC_DD"},
    {0x1204, "CODEC_DD_CONF"},
    {0x1106, "CODEC_MP3"},
    {0x1206, "CODEC_MP3_CONF"},
    {0x1107, "CODEC_DTS"},
    {0x1207, "CODEC_DTS_CONF"},
    {0x110B, "CODEC_DTS_HDMA"},
    {0x1108, "CODEC_WMA"},
    {0x110A, "CODEC_MLP"},
    {0x120A, "CODEC_MLP_CONF"},
    {0x110F, "DOLBYVOLUME"},
    {0x4000, "PRESET0"},
    {0xFFFF, "ALL_MODULES"},
    {0xFFFE, "TEST1"},
    {0xFFFD, "GEN1"},
    {0xFFFC, "SHOW1"},
    {0xFFFB, "BLOCK_DUMMY"},
    {0xFFFA, "DUMMY"},
    {0xFFF0, "HWDEBUG"},
    {0xFFE3, "MEMORY_CHECK_WOKT3"},
    {0xFFE2, "MEMORY_CHECK_WOKT2"},
    {0xFFE1, "MEMORY_CHECK_WOKT1"},
    {0xFFDD, "MODULE_VERIFICATION_WOKT4"},
    {0xFFDC, "MODULE_VERIFICATION_WOKT3"},
    {0xFFDB, "MODULE_VERIFICATION_WOKT2"},
    {0xFFDA, "MODULE_VERIFICATION_WOKT1"},
    {0, " "},
    {0, " "},
    {0, " "},
    {0, " "},
}};

}  // namespace

// Fields a type does not use stay 0, so they cannot split bindings that belong together. For a
// port or program memory word, fromField 0x45 gives port number 5, because only the low six bits
// count.
RegisterKey registerKeyOf(std::uint16_t access, std::int16_t type, const ItemRecord* item) {
    const auto t = static_cast<std::uint16_t>(type);
    RegisterKey key{};
    key.deviceWord = item->toField & 0xFFFF;
    key.access = access;
    key.type = t;
    if (t == TYPE_PORT) {
        key.address = 0;
    } else {
        key.address = item->fromField;
    }
    if (hasPortKey(t)) {
        key.portBit = static_cast<std::uint16_t>(item->extra2Field & OPT_PORT_BIT);
        key.portNumber = static_cast<std::uint16_t>(item->fromField & 0x3F);
    }
    return key;
}

// Must yield the key the entry was added under. A port entry stores a real address, so it is
// zeroed here just as in the overload for items.
RegisterKey registerKeyOf(const RegisterEntry& entry) {
    RegisterKey key{};
    key.deviceWord = entry.deviceWord;
    key.access = entry.access;
    key.type = entry.type;
    key.address = entry.type == TYPE_PORT ? 0 : entry.address;
    if (hasPortKey(entry.type)) {
        key.portBit = entry.portBit;
        key.portNumber = entry.portNumber;
    }
    return key;
}

int findRegister(const RegisterKey& key) {
    const auto found = gRegisterIndex.find(key);
    return found == gRegisterIndex.end() ? -1 : found->second;
}

int findRegister(std::uint16_t access, std::int16_t type, const ItemRecord* item) {
    return findRegister(registerKeyOf(access, type, item));
}

// A known key is found even when the table is full; only a new key can fail, and then nothing has
// changed.
int addRegister(std::uint16_t access, std::int16_t type, const ItemRecord* item) {
    const RegisterKey key = registerKeyOf(access, type, item);
    int index = findRegister(key);
    if (index < 0) {
        if (gRegisters.size() >= kMaxRegisters) return -1;
        index = static_cast<int>(gRegisters.size());
        // The empty braces zero the entry, which is where a new value and access count get their
        // 0. The index was taken before the push, so it is the new entry's position.
        gRegisters.push_back(RegisterEntry{});
        gRegisterIndex.emplace(key, index);
    }
    // Taken only after the push, since growing the vector may move the entries.
    RegisterEntry& entry = gRegisters[static_cast<std::size_t>(index)];
    const auto t = static_cast<std::uint16_t>(type);
    entry.deviceWord = item->toField & 0xFFFF;
    // For a port this is the low byte of deviceWord, which is already in the key.
    entry.address = t == TYPE_PORT ? item->toField & 0xFF : item->fromField;
    entry.type = t;
    entry.addressWidth = addressWidth(entry.address);
    entry.access = access;
    entry.options = item->extra2Field;
    if (hasPortKey(t)) {
        entry.portBit = key.portBit;
        entry.portNumber = key.portNumber;
    }
    const char* name = item->name ? item->name : "";
    std::strncpy(entry.name, name, kRegisterNameSize - 1);
    // strncpy writes no terminator when the name has 128 characters or more.
    entry.name[kRegisterNameSize - 1] = '\0';
    // Cleared for an entry that was found as well, while its value and access count carry over.
    entry.written = 0;
    return index;
}

void clearRegisters() {
    gRegisters.clear();
    gRegisterIndex.clear();
    // Old indexes would otherwise point at unrelated entries once the table fills again. The -1
    // also keeps unbindItem away from onEntry iterators whose lists are cleared next.
    for (Binding& binding : gBindings) binding.used.entry = -1;
    gItemsOnEntry.clear();
}

std::size_t registerCount() { return gRegisters.size(); }

// A negative index turns into a huge one, and at() throws. Don't hold the reference across
// addRegister, which may move the entries.
RegisterEntry& registerAt(int index) { return gRegisters.at(static_cast<std::size_t>(index)); }

bool bindItem(ItemRecord* item, int entry, std::int16_t type) {
    if (gBindings.size() >= kMaxUsedItems) return false;
    // Use unbinds first: an item holds one binding at most.
    if (gBindingOf.contains(item)) return false;
    Binding& binding = gBindings.emplace_back(Binding{UsedItem{item, entry, type}, {}});
    if (entry >= 0) {
        std::list<ItemRecord*>& items = gItemsOnEntry[entry];
        // insert is used because it returns the position, which lets unbindItem erase the item
        // without searching the list.
        binding.onEntry = items.insert(items.end(), item);
    }
    gBindingOf.emplace(item, std::prev(gBindings.end()));
    return true;
}

// The pointer leads into the list node, so it lasts until the item is unbound or the list is
// cleared.
const UsedItem* findBinding(const ItemRecord* item) {
    const auto found = gBindingOf.find(item);
    return found == gBindingOf.end() ? nullptr : &found->second->used;
}

bool isBoundAs(const ItemRecord* item, std::int16_t type) {
    const UsedItem* used = findBinding(item);
    return used != nullptr && used->type == type;
}

// The value buffer is released even if the item has no binding, so it must be null or come from
// the malloc family.
void unbindItem(ItemRecord* item) {
    if (const auto found = gBindingOf.find(item); found != gBindingOf.end()) {
        const Binding& binding = *found->second;
        if (binding.used.entry >= 0) {
            const auto items = gItemsOnEntry.find(binding.used.entry);
            if (items != gItemsOnEntry.end()) {
                items->second.erase(binding.onEntry);
                if (items->second.empty()) gItemsOnEntry.erase(items);
            }
        }
        // The list node goes first, because its iterator is stored in the map element erased next.
        // The binding reference is dead from here on.
        gBindings.erase(found->second);
        gBindingOf.erase(found);
    }
    std::free(item->value);
    item->value = nullptr;
    item->valueFormat |= kolv::VF_INVALID;
    item->text[0] = '\0';
}

// Register entries and their shadow values stay.
void clearUsedItems() {
    gBindings.clear();
    gBindingOf.clear();
    gItemsOnEntry.clear();
}

// Returns copies, so a caller may unbind items while walking the result.
std::vector<UsedItem> usedItems() {
    std::vector<UsedItem> out;
    out.reserve(gBindings.size());
    for (const Binding& binding : gBindings) out.push_back(binding.used);
    return out;
}

// fn must not unbind items of this entry: erasing the current one would destroy the node the loop
// stands on.
void forEachItemOnEntry(int entry, const std::function<void(ItemRecord*)>& fn) {
    const auto found = gItemsOnEntry.find(entry);
    if (found == gItemsOnEntry.end()) return;
    for (ItemRecord* item : found->second) fn(item);
}

const char* findModuleName(std::uint16_t moduleId) {
    // The ids are not sorted (0x1204 comes before 0x1106), so the table is scanned from the front.
    for (const ModuleIdEntry& entry : kModuleIds)
        if (entry.id == moduleId) return entry.name;
    return nullptr;
}

}  // namespace tevo
