// XmlRegistry: the XML names of the document vocabulary and their four-character property codes,
// with the two tables the application registers at start-up.
#pragma once

#include <cstdint>
#include <memory>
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

// The names every object reads (13) and the program's own vocabulary (67), in registration order.
extern const XmlNameCode kGenericXmlNames[];
extern const std::int32_t kGenericXmlNameCount;
extern const XmlNameCode kProgramXmlNames[];
extern const std::int32_t kProgramXmlNameCount;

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
// item scripts and plug-ins
inline constexpr PropCode kTriggerOnRead = makePropCode("pstr");
inline constexpr PropCode kTriggerOnWrite = makePropCode("pstw");
inline constexpr PropCode kTriggerOnPropChange = makePropCode("pstp");
inline constexpr PropCode kPlotPlugin = makePropCode("pwpl");
// init sets
inline constexpr PropCode kInitValue = makePropCode("pivl");
inline constexpr PropCode kSet = makePropCode("pist");
inline constexpr PropCode kDontUpdate = makePropCode("pivu");
inline constexpr PropCode kSendOnInit = makePropCode("pivs");
inline constexpr PropCode kPriority = makePropCode("pivp");
// watch item
inline constexpr PropCode kScriptName = makePropCode("pwsp");
inline constexpr PropCode kShowName = makePropCode("pwsn");
inline constexpr PropCode kShowListChilds = makePropCode("pwlc");
inline constexpr PropCode kShowFreeChilds = makePropCode("pwfc");
inline constexpr PropCode kShowActiveBox = makePropCode("pwsa");
inline constexpr PropCode kContinueOnError = makePropCode("pwce");
inline constexpr PropCode kHideInGraphicMode = makePropCode("pwhi");
inline constexpr PropCode kHideInListMode = makePropCode("pwhl");
inline constexpr PropCode kActive = makePropCode("pwia");
inline constexpr PropCode kReadMode = makePropCode("pwrm");
inline constexpr PropCode kUserSpeed = makePropCode("pwus");
inline constexpr PropCode kWriteable = makePropCode("pwwr");
inline constexpr PropCode kNeverDisableCtrls = makePropCode("pwnd");
inline constexpr PropCode kFromField = makePropCode("pwff");
inline constexpr PropCode kToField = makePropCode("pwtf");
inline constexpr PropCode kSideField = makePropCode("pwsf");
inline constexpr PropCode kExtra1Field = makePropCode("pwe1");
inline constexpr PropCode kExtra2Field = makePropCode("pwe2");
inline constexpr PropCode kColumns = makePropCode("pwcn");
inline constexpr PropCode kLength = makePropCode("pwlg");
inline constexpr PropCode kHeight = makePropCode("pwhg");
inline constexpr PropCode kColor = makePropCode("pwco");
inline constexpr PropCode kSecondColor = makePropCode("pwc2");
inline constexpr PropCode kMin = makePropCode("pwmi");
inline constexpr PropCode kMax = makePropCode("pwma");
inline constexpr PropCode kBit = makePropCode("pwbt");
inline constexpr PropCode kLiveScroll = makePropCode("pwls");
inline constexpr PropCode kPlotPoints = makePropCode("pwpp");
inline constexpr PropCode kShowPlotValue = makePropCode("pwsv");
inline constexpr PropCode kSpectrumview = makePropCode("pwft");
inline constexpr PropCode kLabels = makePropCode("pwlb");
inline constexpr PropCode kInOwnWindow = makePropCode("pwow");
inline constexpr PropCode kNLines = makePropCode("pwnl");
inline constexpr PropCode kHelpTopicId = makePropCode("pwht");
inline constexpr PropCode kFreeRect = makePropCode("pwfr");
inline constexpr PropCode kNumberFormat = makePropCode("pwdf");
inline constexpr PropCode kDisplayType = makePropCode("pwdp");
inline constexpr PropCode kI2CInterface = makePropCode("pwii");
inline constexpr PropCode kWatchType = makePropCode("pwDL");
inline constexpr PropCode kDalVersion = makePropCode("pwDV");
inline constexpr PropCode kModuleName = makePropCode("pwmn");
inline constexpr PropCode kDescription = makePropCode("pwds");
}  // namespace prop

}  // namespace kolv
