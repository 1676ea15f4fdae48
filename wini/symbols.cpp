// The four symbol tables: watch items of symbol files, their labels and init values, modules and
// their instance symbols, #define'd names, and the lookups of names in wini text.
#include "wini/internal.h"

#include "platform/ground/no_case.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string_view>
#include <unordered_map>

namespace wini {

int gWiniDeviceFamily = 1;

namespace {

// A hash of a name without regard to case (of the ASCII letters, as the buckets are), eight bytes
// at a time: every byte from 'a' to 'z' loses its 0x20 bit, as upperAscii folds it.
std::uint64_t caselessHash(std::string_view name) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
    const auto fold = [](std::uint64_t x) {
        const std::uint64_t low = x & (0x7F * kOnes);
        const std::uint64_t aboveZ = low + (0x7F - 'z') * kOnes;  // top bit set above 'z'
        const std::uint64_t fromA = low + (0x80 - 'a') * kOnes;   // top bit set from 'a'
        const std::uint64_t lower = fromA & ~aboveZ & ~x & (0x80 * kOnes);
        return x ^ (lower >> 2);
    };
    std::uint64_t h = name.size() * kMultiplier;
    const auto mix = [&h](std::uint64_t word) {
        h = (h ^ word) * kMultiplier;
        h ^= h >> 29;
    };
    std::size_t at = 0;
    for (; at + 8 <= name.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, name.data() + at, 8);
        mix(fold(word));
    }
    if (at < name.size()) {
        std::uint64_t word = 0;
        for (std::size_t k = at; k < name.size(); ++k)
            word |= static_cast<std::uint64_t>(static_cast<unsigned char>(name[k])) << (8 * (k - at));
        mix(fold(word));
    }
    return h;
}

// The entries that can match a name: those equal to it without regard to case (and, rarely,
// others of the same hash), in the order of insertion; most names have one.
struct Candidates {
    WiniSymbol* first = nullptr;
    std::vector<WiniSymbol*> later;
};

// Candidates by the caseless hash of their name, in a table of open addressing: a lookup costs a
// probe or two and no division.
class CandidateIndex {
public:
    const Candidates* find(std::uint64_t hash) const {
        if (slots_.empty()) return nullptr;
        for (std::size_t at = hash & mask();; at = (at + 1) & mask()) {
            const Slot& slot = slots_[at];
            if (slot.entry == 0) return nullptr;
            if (slot.hash == hash) return &entries_[slot.entry - 1];
        }
    }
    // The candidates of the hash, made empty when there are none yet.
    Candidates& operator[](std::uint64_t hash) {
        if (2 * (entries_.size() + 1) > slots_.size()) grow();
        std::size_t at = hash & mask();
        for (; slots_[at].entry != 0; at = (at + 1) & mask())
            if (slots_[at].hash == hash) return entries_[slots_[at].entry - 1];
        entries_.emplace_back();
        slots_[at] = Slot{hash, static_cast<std::uint32_t>(entries_.size())};
        return entries_.back();
    }

private:
    struct Slot {
        std::uint64_t hash = 0;
        std::uint32_t entry = 0;  // 1-based index into entries_; 0 for a free slot
    };
    std::size_t mask() const { return slots_.size() - 1; }
    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.empty() ? 64 : 2 * old.size(), Slot{});
        for (const Slot& slot : old) {
            if (slot.entry == 0) continue;
            std::size_t at = slot.hash & mask();
            while (slots_[at].entry != 0) at = (at + 1) & mask();
            slots_[at] = slot;
        }
    }
    std::vector<Slot> slots_;
    std::vector<Candidates> entries_;
};

struct Table {
    std::vector<WiniSymbol*> buckets;  // kWiniBuckets chains, made on first insert
    std::deque<WiniSymbol> storage;    // every entry of the table (stable addresses)
    std::vector<WiniSymbol*> modules;  // module entries, in definition order
    // The entries that can match a name all lie in the name's bucket: kept together by the name's
    // caseless hash, so that a lookup walks them newest first, as the bucket's chain would,
    // without walking the rest of a long chain.
    CandidateIndex byName;
    // The modules whose instance symbols are entered, and whether RemoveAllInstances is: entering
    // them again would find them and change nothing.
    std::size_t instanceSymbolsEntered = 0;
    bool removeAllEntered = false;
};

std::array<Table, kWiniSymbolTables> gTables;
// The name of the last module definition of each id.
std::unordered_map<std::int32_t, std::string> gModuleNames;

std::uint32_t bucketOf(std::string_view name) {
    if (!name.empty() && name.front() == ':') name.remove_prefix(1);
    std::uint32_t h = 0;
    for (char c : name) h = h * 31u + static_cast<unsigned char>(ground::upperAscii(c));
    return h % kWiniBuckets;
}

bool validTable(int table) { return table >= 0 && table < kWiniSymbolTables; }

bool matches(const WiniSymbol& s, std::string_view name) {
    return s.name == name || (s.defined && ground::equalsNoCase(s.name, name));
}

// The entry a name matches among its candidates, the newest first.
WiniSymbol* match(const Candidates& candidates, std::string_view name) {
    for (auto it = candidates.later.rbegin(); it != candidates.later.rend(); ++it)
        if (matches(**it, name)) return *it;
    return candidates.first != nullptr && matches(*candidates.first, name) ? candidates.first : nullptr;
}

WiniSymbol* find(int table, std::string_view name) {
    if (!validTable(table)) return nullptr;
    const Table& t = gTables[static_cast<std::size_t>(table)];
    const Candidates* candidates = t.byName.find(caselessHash(name));
    return candidates == nullptr ? nullptr : match(*candidates, name);
}

int familyTable() { return validTable(gWiniDeviceFamily) ? gWiniDeviceFamily : 1; }

// The parts of a name at its first two dots; count is 1, 2 or 3, and 4 for more than three parts.
struct DotParts {
    std::string_view part[3];
    int count = 0;
};

DotParts splitThree(std::string_view name) {
    DotParts parts;
    for (;;) {
        const std::size_t dot = name.find('.');
        if (parts.count == 3) {
            parts.count = 4;
            return parts;
        }
        parts.part[parts.count++] = name.substr(0, dot);
        if (dot == std::string_view::npos) return parts;
        name.remove_prefix(dot + 1);
    }
}

// The key of a lookup, kept between lookups so that building one allocates nothing.
std::string gKey;

std::string_view joined(std::string_view a, std::string_view b, std::string_view c) {
    gKey.assign(a).append(b).append(c);
    return gKey;
}

std::vector<std::string> splitDots(const std::string& name) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = name.find('.', start);
        parts.push_back(name.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) return parts;
        start = dot + 1;
    }
}

void fillWatchItem(WiniSymbol& s, int table, std::uint16_t type, const std::shared_ptr<WiniItem>& item) {
    const WiniItemFields fields = winiItemFields(*item, type);
    s.defined = true;
    s.kind = WINI_KIND_WATCHITEM;
    s.item = item;
    s.type = type;
    s.table = table;
    s.moduleId = fields.moduleId;
    s.instance = fields.instance;
    s.address = fields.address;
    s.mask = fields.mask;
}

bool sameParameters(const WiniSymbol& s, std::uint16_t type, const WiniItem& item) {
    if (s.kind != WINI_KIND_WATCHITEM || !s.item || s.type != type) return false;
    const WiniItem& old = *s.item;
    return (old.fromField & 0xFFFF) == (item.fromField & 0xFFFF) && old.toField == item.toField &&
           old.sideField == item.sideField && old.extra1Field == item.extra1Field &&
           old.extra2Field == item.extra2Field;
}

WiniSymbol* defineModuleIn(int table, const std::string& name, std::int32_t moduleId, const std::string& fileName,
                           int line) {
    if (name.empty() || !validTable(table)) return nullptr;
    bool existed = false;
    WiniSymbol* module = insertSymbol(table, name, &existed);
    if (existed && module->kind == WINI_KIND_MODULE) {
        if (module->number != moduleId && module->number != 0) {
            winiMessage(WINI_ERROR, "Module <%s> already defined in %s(%d) with different ID", name.c_str(),
                        module->fileName.c_str(), module->lineNumber);
            return module;
        }
        module->number = moduleId;
    } else {
        module->defined = true;
        module->kind = WINI_KIND_MODULE;
        module->table = table;
        module->number = moduleId;
        module->moduleId = moduleId;
        module->fileName = fileName;
        module->lineNumber = line;
        gTables[static_cast<std::size_t>(table)].modules.push_back(module);
    }
    if (std::string& named = gModuleNames[moduleId]; named != name) named = name;
    return module;
}

// Enters an instance symbol (type 13) of a module unless the name is there already.
WiniSymbol* enterInstanceSymbol(int table, const std::string& name, const std::string& moduleName,
                                std::int32_t moduleId, bool remove) {
    bool existed = false;
    WiniSymbol* s = insertSymbol(table, name, &existed);
    if (existed) return s;
    auto item = std::make_shared<WiniItem>();
    item->toField = static_cast<std::int32_t>(0x80000000u | (static_cast<std::uint32_t>(moduleId & 0xFFFF) << 8));
    item->sideField = remove ? 1 : 0;
    item->name = remove ? "RemoveInstance" : "CreateInstance";
    item->moduleName = moduleName;
    fillWatchItem(*s, table, WINI_TYPE_INSTANCE, item);
    s->fileName = gWiniFileName;
    s->lineNumber = gWiniLineNumber;
    return s;
}

bool sameLabelsAndIniSets(const WiniItem& a, const WiniItem& b) {
    if (a.labels.size() != b.labels.size() || a.initValues.size() != b.initValues.size()) return false;
    for (std::size_t k = 0; k < a.labels.size(); ++k)
        if (a.labels[k].text != b.labels[k].text) return false;
    for (std::size_t k = 0; k < a.initValues.size(); ++k)
        if (a.initValues[k].setName != b.initValues[k].setName || a.initValues[k].priority != b.initValues[k].priority)
            return false;
    return true;
}

bool isDecimal(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

WiniItemFields winiItemFields(const WiniItem& item, std::uint16_t type) {
    if (type == WINI_TYPE_INSTANCE) return {(item.toField >> 8) & 0xFFFF, item.toField & 0xFF, 0, item.extra1Field};
    return {item.toField & 0xFFFF, (item.fromField >> 16) & 0xFF, item.fromField & 0xFFFF, item.extra1Field};
}

WiniSymbol* lookupSymbol(int table, const std::string& name) { return find(table, name); }

WiniSymbol* insertSymbol(int table, const std::string& name, bool* existed) {
    if (existed) *existed = false;
    if (!validTable(table)) return nullptr;
    Table& t = gTables[static_cast<std::size_t>(table)];
    Candidates& candidates = t.byName[caselessHash(name)];
    if (WiniSymbol* s = match(candidates, name)) {
        if (existed) *existed = true;
        return s;
    }
    if (t.buckets.empty()) t.buckets.assign(kWiniBuckets, nullptr);
    WiniSymbol& s = t.storage.emplace_back();
    s.name = name;
    s.table = table;
    WiniSymbol*& head = t.buckets[bucketOf(name)];
    s.next = head;
    head = &s;
    if (candidates.first == nullptr) {
        candidates.first = &s;
    } else {
        candidates.later.push_back(&s);
    }
    return &s;
}

std::string winiItemSymbolName(const WiniItem& item, std::uint16_t type, int instanceSelector) {
    if (item.name.empty()) return std::string();
    std::string name;
    const WiniItemFields fields = winiItemFields(item, type);
    const std::int32_t moduleId = fields.moduleId;
    if (!item.moduleName.empty()) {
        name = item.moduleName + ".";
    } else if (moduleId > 0) {
        char text[16];
        std::snprintf(text, sizeof text, "m0x%x.", static_cast<unsigned>(moduleId));
        name = text;
    }
    const std::int32_t own = fields.instance;
    if (instanceSelector == -1) {
        name += "xx.";
    } else if (instanceSelector > 0 || own > 0) {
        name += std::to_string(instanceSelector > 0 ? instanceSelector : own) + ".";
    }
    name += item.name;
    const std::size_t blank = name.find(' ');
    if (blank != std::string::npos) name.erase(blank);
    return name;
}

WiniSymbol* winiDefineSymbol(int table, std::uint16_t type, const WiniItem& item, bool report, int* reportOut) {
    if (reportOut) *reportOut = 0;
    if (!validTable(table) || item.name.empty()) return nullptr;
    auto record = std::make_shared<WiniItem>(item);
    if (record->labels.size() > 1000) record->labels.resize(1000);
    WiniSymbol* own = nullptr;
    bool warned = false;
    WiniSymbol* module = nullptr;
    bool moduleEntered = false;
    for (const int selector : {0, -1}) {
        const std::string name = winiItemSymbolName(*record, type, selector);
        if (name.empty()) return own;
        bool existed = false;
        WiniSymbol* s = insertSymbol(table, name, &existed);
        if (selector == 0) own = s;
        // Labels and ini-set markers of the record, each entered once.
        const auto enterLabelsAndIniSets = [&](const WiniSymbol& owner) {
            for (const WiniLabel& label : record->labels) {
                bool labelExisted = false;
                WiniSymbol* l = insertSymbol(table, name + ".#LABEL_" + label.text, &labelExisted);
                if (labelExisted) continue;
                l->defined = true;
                l->kind = WINI_KIND_LABEL;
                l->text = label.text;
                l->number = label.value;
                l->fileName = owner.fileName;
                l->lineNumber = owner.lineNumber;
            }
            for (const WiniInitValue& init : record->initValues) {
                const std::string marker = name + ".#INISET_" + init.setName + "_" + std::to_string(init.priority);
                WiniSymbol* m = insertSymbol(table, marker);
                m->defined = true;
                m->kind = WINI_KIND_INISET;
                m->text = init.setName;
                m->number = init.priority;
            }
        };
        if (!existed) {
            fillWatchItem(*s, table, type, record);
            s->fileName = gWiniFileName;
            s->lineNumber = gWiniLineNumber;
            enterLabelsAndIniSets(*s);
            if (!moduleEntered) {
                module = defineModuleIn(table, record->moduleName, s->moduleId, s->fileName, s->lineNumber);
                moduleEntered = true;
            }
            if (module) module->moduleItems.push_back(s);
            detail::emitSymbolDefined(*s, false);
            continue;
        }
        if (report) {
            if (selector == 0 && reportOut) *reportOut = 3;
            // The record the symbol holds had its labels and ini sets entered with it: an item
            // bound again with the same ones finds them all.
            const bool entered = s->item && sameLabelsAndIniSets(*s->item, *record);
            fillWatchItem(*s, table, type, record);
            // A symbol file read first (a "#kolvfile", a symbol folder) knows no ini sets: the bound
            // item's own are what an export selects by, and would be lost otherwise.
            if (!entered) enterLabelsAndIniSets(*s);
            detail::emitSymbolDefined(*s, true);
            continue;
        }
        if (!warned && !sameParameters(*s, type, *record)) {
            winiMessage(WINI_WARNING, "WatchItem <%s> already defined in %s(%d) with different parameters",
                        name.c_str(), s->fileName.c_str(), s->lineNumber);
            warned = true;
        }
    }
    return own;
}

void winiDefineModule(const std::string& name, std::int32_t moduleId, const std::string& fileName, int line) {
    defineModuleIn(1, name, moduleId, fileName, line);
}

void winiCreateInstanceSymbols() {
    for (int table = 0; table < kWiniSymbolTables; ++table) {
        Table& t = gTables[static_cast<std::size_t>(table)];
        // By index: entering symbols may not add modules, but the list must not be walked by an
        // iterator that an addition would invalidate.
        for (; t.instanceSymbolsEntered < t.modules.size(); ++t.instanceSymbolsEntered) {
            const WiniSymbol* module = t.modules[t.instanceSymbolsEntered];
            const std::string name = module->name;
            const std::int32_t id = module->number;
            enterInstanceSymbol(table, name + ".xx.CreateInstance", name, id, false);
            enterInstanceSymbol(table, name + ".xx.RemoveInstance", name, id, true);
        }
        if (!t.removeAllEntered) {
            enterInstanceSymbol(table, "RemoveAllInstances", std::string(), 0xFFFF, true);
            t.removeAllEntered = true;
        }
    }
}

const char* winiModuleNameById(std::int32_t moduleId) {
    const auto found = gModuleNames.find(moduleId);
    return found == gModuleNames.end() ? nullptr : found->second.c_str();
}

WiniSymbol* findWatchItem(const std::string& name, std::int32_t* instance) {
    const int table = familyTable();
    *instance = 0;
    if (WiniSymbol* s = find(table, name)) return s;
    const DotParts parts = splitThree(name);
    if (parts.count != 3) return nullptr;
    const std::string_view module = parts.part[0];
    const std::string_view item = parts.part[2];
    if (isDecimal(parts.part[1])) {
        if (WiniSymbol* s = find(table, joined(module, ".xx.", item))) {
            *instance = static_cast<std::int32_t>(std::strtol(std::string(parts.part[1]).c_str(), nullptr, 10));
            return s;
        }
    } else if (WiniSymbol* define = findLabel(std::string(), std::string(parts.part[1]));
               define && define->kind == WINI_KIND_DEFINE) {
        std::int32_t number = 0;
        if (detail::readNumber(define->text, &number)) {
            WiniSymbol* s = find(table, joined(module, "." + std::to_string(number) + ".", item));
            if (!s) s = find(table, joined(module, ".xx.", item));
            if (s) {
                *instance = number;
                return s;
            }
        }
    }
    // A module given by its number, "m0x<id>.<instance>.CreateInstance" (or RemoveInstance).
    if (name.size() > 3 && name[1] == '0' && (name[2] == 'x' || name[2] == 'X') && isDecimal(parts.part[1])) {
        const bool create = ground::equalsNoCase(item, "CreateInstance");
        if (!create && !ground::equalsNoCase(item, "RemoveInstance")) return nullptr;
        const std::string moduleText(module);
        const std::int32_t moduleId = static_cast<std::int32_t>(std::strtoul(moduleText.c_str() + 1, nullptr, 16));
        WiniSymbol* s =
            enterInstanceSymbol(table, std::string(joined(module, ".xx.", item)), std::string(), moduleId, !create);
        *instance = static_cast<std::int32_t>(std::strtol(std::string(parts.part[1]).c_str(), nullptr, 10));
        return s;
    }
    return nullptr;
}

WiniSymbol* findLabel(const std::string& context, const std::string& name) {
    const int table = familyTable();
    if (!context.empty()) {
        const DotParts parts = splitThree(context);
        if (parts.count == 3) {
            const std::string_view m = parts.part[0], i = parts.part[1], t = parts.part[2];
            std::string& key = gKey;
            key.assign(m).append(".").append(i).append(".").append(t).append(".#LABEL_").append(name);
            if (WiniSymbol* s = find(table, key)) return s;
            key.assign(m).append(".xx.").append(t).append(".#LABEL_").append(name);
            if (WiniSymbol* s = find(table, key)) return s;
            key.assign(m).append(".#LABEL_").append(name);
            if (WiniSymbol* s = find(table, key)) return s;
        }
    }
    gKey.assign("#LABEL_").append(name);
    if (WiniSymbol* s = find(table, gKey)) return s;
    return find(table, name);
}

void defineLabel(const std::string& name, const std::string& text) {
    if (name.empty()) {
        winiMessage(WINI_WARNING, "Syntax error in #define");
        return;
    }
    const std::vector<std::string> parts = splitDots(name);
    std::string key;
    if (parts.size() == 2) key = parts[0] + ".#LABEL_" + parts[1];
    else if (parts.size() == 3)
        key = parts[0] + ".xx." + parts[1] + ".#LABEL_" + parts[2];
    else
        key = "#LABEL_" + name;
    WiniSymbol* s = insertSymbol(familyTable(), key);
    s->defined = true;
    s->kind = WINI_KIND_DEFINE;
    s->text = text;
    s->fileName = gWiniFileName;
    s->lineNumber = gWiniLineNumber;
}

namespace detail {

void resetSymbols() {
    for (Table& t : gTables) t = Table{};
    gModuleNames.clear();
    gWiniDeviceFamily = 1;
}

}  // namespace detail

}  // namespace wini
