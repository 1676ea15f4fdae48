// XmlRegistry and the name tables of the document vocabulary.
#include "kolvane/framework/xml/xml_registry.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "kolv/error_codes.h"
#include "kolvane/framework/xml/xml_obj.h"

namespace kolv {

// Maps XML names to property codes through one global registry. Tables gathered by
// addProgramXmlNames wait in a static list until registerProgramXmlNames copies them, after the
// generic and document names, into gXmlRegistry, which must exist by then. The registry keeps its
// pairs twice: in an array in order of adding, and in a hash map that answers lookups with the
// first code of a name. ScopedXmlRegistry swaps the global out and back, so code inside a scope
// sees a different vocabulary.
std::unique_ptr<XmlRegistry> gXmlRegistry;

const XmlNameCode kGenericXmlNames[] = {
    {"name", prop::kName},
    {"top", prop::kTop},
    {"left", prop::kLeft},
    {"bottom", prop::kBottom},
    {"right", prop::kRight},
    {"destRect", prop::kDestRect},
    {"ID", prop::kId},
    {"showsChilds", prop::kShowsChilds},
    {"isVisible", prop::kIsVisible},
    {"topline", prop::kTopline},
    {"backgroundColor", prop::kBackgroundColor},
    {"scale", prop::kScale},
    {"winRect", prop::kWinRect},
};
// The header declares the table without a bound, so other files cannot take its size and need this
// count.
const std::int32_t kGenericXmlNameCount = sizeof kGenericXmlNames / sizeof kGenericXmlNames[0];

// The documents' own names; the watch items add theirs (addProgramXmlNames).
const XmlNameCode kDocumentXmlNames[] = {
    {"Kolvane", prop::kKolvane},
    {"Ko1vane", prop::kKolvaneLocked},
    {"watchItem", prop::kWatchItem},
    {"horizontalScroll", prop::kHorizontalScroll},
    {"verticalScroll", prop::kVerticalScroll},
    {"freeBackColor", prop::kFreeBackColor},
    {"contextHelp", prop::kContextHelp},
    {"editMode", prop::kEditMode},
    {"viewAsList", prop::kViewAsList},
    {"script", prop::kScript},
    {"triggerOnOpen", prop::kTriggerOnOpen},
    {"triggerOnSave", prop::kTriggerOnSave},
    {"triggerOnClose", prop::kTriggerOnClose},
    {"triggerOnAutoReadChange", prop::kTriggerOnAutoReadChange},
    {"documentDescription", prop::kDocumentDescription},
    {"hideWindow", prop::kHideWindow},
};
const std::int32_t kDocumentXmlNameCount = sizeof kDocumentXmlNames / sizeof kDocumentXmlNames[0];

namespace {

// Filled before main by the layers that add names; read only afterwards.
std::vector<std::span<const XmlNameCode>>& addedTables() {
    // Built on the first call, so a static initializer in another file can add a table whatever
    // order the files are initialized in.
    static std::vector<std::span<const XmlNameCode>> tables;
    return tables;
}

}  // namespace

void addProgramXmlNames(std::span<const XmlNameCode> table) {
    auto& tables = addedTables();
    // Tables are told apart by start address alone. Equal names in another array make a new table,
    // and registerProgramXmlNames sorts out the repeats.
    for (const auto& t : tables)
        if (t.data() == table.data()) return;
    tables.push_back(table);
}

// The result views the vector itself, so a later addProgramXmlNames that makes it grow leaves the
// view dangling.
std::span<const std::span<const XmlNameCode>> programXmlNameTables() { return addedTables(); }

std::uint16_t registerProgramXmlNames() {
    if (!gXmlRegistry) return ERR_INVALID_PARAMETER;
    const auto addNew = [](std::span<const XmlNameCode> table) -> std::uint16_t {
        for (const XmlNameCode& pair : table) {
            // A name two tables share is registered once, as a document reads it once.
            if (gXmlRegistry->codeFor(pair.name) != 0) continue;
            if (const std::uint16_t rc = gXmlRegistry->add(pair.name, pair.code)) return rc;
        }
        return 0;
    };
    if (const std::uint16_t rc = addNew({kGenericXmlNames, static_cast<std::size_t>(kGenericXmlNameCount)})) return rc;
    if (const std::uint16_t rc = addNew({kDocumentXmlNames, static_cast<std::size_t>(kDocumentXmlNameCount)}))
        return rc;
    for (const auto& table : addedTables())
        if (const std::uint16_t rc = addNew(table)) return rc;
    return 0;
}

// A failed allocation is not thrown but kept as count_ -1, with capacity_ still 0; add and codeFor
// test for it.
XmlRegistry::XmlRegistry() {
    pairs_ = static_cast<XmlNameCode*>(std::calloc(kGrowStep, sizeof(XmlNameCode)));
    if (pairs_) capacity_ = kGrowStep;
    else
        count_ = -1;
}

XmlRegistry::~XmlRegistry() { std::free(pairs_); }

std::uint16_t XmlRegistry::add(const char* name, PropCode code) {
    if (count_ < 0) return ERR_OUT_OF_MEMORY;
    if (count_ == capacity_) {
        // Room grows by a fixed step: with 16 pairs stored, the 17th add makes room for 32.
        const std::size_t newCapacity = static_cast<std::size_t>(capacity_) + kGrowStep;
        void* grown = std::realloc(pairs_, newCapacity * sizeof(XmlNameCode));
        if (!grown) {
            // The old block stays valid after a failed realloc and remains in pairs_ for the
            // destructor to free.
            count_ = -1;
            return ERR_OUT_OF_MEMORY;
        }
        pairs_ = static_cast<XmlNameCode*>(grown);
        capacity_ = static_cast<std::int32_t>(newCapacity);
    }
    pairs_[count_++] = XmlNameCode{name, code};
    // The key is a view of the caller's text, not of pairs_, so a realloc does not disturb it. A
    // repeated name still takes an array slot but keeps its first code here; a null name is
    // counted and can never be found.
    if (name) codes_.try_emplace(name, code);
    return 0;
}

PropCode XmlRegistry::codeFor(const char* name) const {
    // Testing count_ also makes a registry that ran out of memory answer 0, although its map still
    // holds entries.
    if (!name || count_ <= 0) return 0;
    const auto found = codes_.find(name);
    return found == codes_.end() ? 0 : found->second;
}

PropCode lookupXmlCode(const XmlObj* node) {
    if (!node || !gXmlRegistry || !node->hasName()) return 0;
    return gXmlRegistry->codeFor(node->name().c_str());
}

// Unlike registerProgramXmlNames this does not skip known names, so repeats raise the count. Pairs
// added before a failure stay, and n of 0 or less adds nothing.
std::uint16_t registerXmlNames(const XmlNameCode* table, std::int32_t n) {
    if (!gXmlRegistry || !table) return ERR_INVALID_PARAMETER;
    for (std::int32_t i = 0; i < n; ++i) {
        if (const std::uint16_t rc = gXmlRegistry->add(table[i].name, table[i].code)) return rc;
    }
    return 0;
}

// Moving from the global leaves it null, which is already the state that Names::none asks for.
ScopedXmlRegistry::ScopedXmlRegistry(Names install) : saved_(std::move(gXmlRegistry)) {
    if (install == Names::none) return;
    gXmlRegistry = std::make_unique<XmlRegistry>();
    if (install == Names::empty) return;
    if (install == Names::program) {
        registerProgramXmlNames();
        return;
    }
    registerXmlNames(kGenericXmlNames, kGenericXmlNameCount);
}

ScopedXmlRegistry::~ScopedXmlRegistry() { gXmlRegistry = std::move(saved_); }

}  // namespace kolv
