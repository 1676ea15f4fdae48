// XmlRegistry: the XML names of the document vocabulary and their four-character property codes,
// with the tables the application registers at start-up.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_map>

#include "kolvane/framework/xml/prop_code.h"

namespace kolv {

class XmlObj;

struct XmlNameCode {
    const char* name;  // XML element or attribute name (static text, never copied)
    PropCode code;     // first character in the most significant byte
};

class XmlRegistry {
public:
    static constexpr std::int32_t kGrowStep = 16;

    XmlRegistry();
    ~XmlRegistry();
    XmlRegistry(const XmlRegistry&) = delete;
    XmlRegistry& operator=(const XmlRegistry&) = delete;

    // Appends a pair; 0, or 101 when memory runs out (the registry is unusable from then on).
    // The name must outlive the registry.
    std::uint16_t add(const char* name, PropCode code);

    // The code of a name (exact comparison, first registered wins), 0 when unknown.
    PropCode codeFor(const char* name) const;

    std::int32_t count() const { return count_; }  // -1 once unusable
    std::int32_t capacity() const { return capacity_; }

private:
    XmlNameCode* pairs_ = nullptr;  // malloc'd, capacity_ entries
    std::int32_t count_ = 0;        // -1: unusable after a failed allocation
    std::int32_t capacity_ = 0;
    // The first code of each name: every attribute and element read looks its name up.
    std::unordered_map<std::string_view, PropCode> codes_;
};

// The registry the application fills at start-up; null before.
extern std::unique_ptr<XmlRegistry> gXmlRegistry;

// Takes gXmlRegistry aside for the scope and puts it back afterwards, deleting whatever registry
// was installed meanwhile. The scope starts without a registry, with an empty one, or with a new one
// holding the names every object reads (and, when asked, the program's vocabulary).
class ScopedXmlRegistry {
public:
    enum class Names { none, empty, generic, program };
    explicit ScopedXmlRegistry(Names install = Names::none);
    ~ScopedXmlRegistry();
    ScopedXmlRegistry(const ScopedXmlRegistry&) = delete;
    ScopedXmlRegistry& operator=(const ScopedXmlRegistry&) = delete;

private:
    std::unique_ptr<XmlRegistry> saved_;
};

// Adds the first n pairs of a table to gXmlRegistry, stopping at the first failure; the failing
// code (100 without a registry), else 0.
std::uint16_t registerXmlNames(const XmlNameCode* table, std::int32_t n);

// The code registered for a node's name; 0 when the node has no name, the name is unknown or
// there is no registry.
PropCode lookupXmlCode(const XmlObj* node);

// The names every object reads and the documents' own, in registration order.
extern const XmlNameCode kGenericXmlNames[];
extern const std::int32_t kGenericXmlNameCount;
extern const XmlNameCode kDocumentXmlNames[];
extern const std::int32_t kDocumentXmlNameCount;

// The layers above the framework add the names their objects read (the watch items from their
// property table). The tables must outlive the program; adding one twice keeps the first.
void addProgramXmlNames(std::span<const XmlNameCode> table);
// Every table added so far, in the order added.
std::span<const std::span<const XmlNameCode>> programXmlNameTables();

// Fills gXmlRegistry with the program's vocabulary: the generic names, the documents' and every
// added table; a name registered before keeps its code. The failing code, else 0.
std::uint16_t registerProgramXmlNames();

// Property codes of the vocabulary.
namespace prop {
// generic object
inline constexpr PropCode kName = makePropCode("pnam");
inline constexpr PropCode kTop = makePropCode("ptop");
inline constexpr PropCode kLeft = makePropCode("plft");
inline constexpr PropCode kBottom = makePropCode("pbot");
inline constexpr PropCode kRight = makePropCode("prgh");
inline constexpr PropCode kDestRect = makePropCode("pdrt");
inline constexpr PropCode kId = makePropCode("poid");
inline constexpr PropCode kShowsChilds = makePropCode("psch");
inline constexpr PropCode kIsVisible = makePropCode("pvis");
// window
inline constexpr PropCode kTopline = makePropCode("pwtl");
inline constexpr PropCode kBackgroundColor = makePropCode("pwbk");
inline constexpr PropCode kScale = makePropCode("pwsc");
inline constexpr PropCode kWinRect = makePropCode("pwrt");
// document
inline constexpr PropCode kKolvane = makePropCode("pko2");
inline constexpr PropCode kKolvaneLocked = makePropCode("pkop");
inline constexpr PropCode kWatchItem = makePropCode("pwit");
inline constexpr PropCode kHorizontalScroll = makePropCode("pfxs");
inline constexpr PropCode kVerticalScroll = makePropCode("pfys");
inline constexpr PropCode kFreeBackColor = makePropCode("pfbk");
inline constexpr PropCode kContextHelp = makePropCode("pcxh");
inline constexpr PropCode kEditMode = makePropCode("petm");
inline constexpr PropCode kViewAsList = makePropCode("pval");
inline constexpr PropCode kScript = makePropCode("pscp");
inline constexpr PropCode kTriggerOnOpen = makePropCode("psto");
inline constexpr PropCode kTriggerOnSave = makePropCode("psts");
inline constexpr PropCode kTriggerOnClose = makePropCode("pstc");
inline constexpr PropCode kTriggerOnAutoReadChange = makePropCode("psta");
inline constexpr PropCode kDocumentDescription = makePropCode("pdxd");
inline constexpr PropCode kHideWindow = makePropCode("phwd");
}  // namespace prop

}  // namespace kolv
