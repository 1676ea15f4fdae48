// XmlRegistry and the name tables of the document vocabulary.
#include "kolvane/framework/xml/xml_registry.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "kolv/error_codes.h"
#include "kolvane/framework/xml/xml_obj.h"

namespace kolv {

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
const std::int32_t kGenericXmlNameCount = sizeof kGenericXmlNames / sizeof kGenericXmlNames[0];

const XmlNameCode kProgramXmlNames[] = {
    {"Kolvane", prop::kKolvane},
    {"Ko1vane", prop::kKolvaneLocked},
    {"watchItem", prop::kWatchItem},
    {"horizontalScroll", prop::kHorizontalScroll},
    {"verticalScroll", prop::kVerticalScroll},
    {"freeBackColor", prop::kFreeBackColor},
    {"contextHelp", prop::kContextHelp},
    {"editMode", prop::kEditMode},
    {"viewAsList", prop::kViewAsList},
    {"scriptName", prop::kScriptName},
    {"showName", prop::kShowName},
    {"showListChilds", prop::kShowListChilds},
    {"showFreeChilds", prop::kShowFreeChilds},
    {"showActiveBox", prop::kShowActiveBox},
    {"continueOnError", prop::kContinueOnError},
    {"hideInGraphicMode", prop::kHideInGraphicMode},
    {"hideInListMode", prop::kHideInListMode},
    {"active", prop::kActive},
    {"readMode", prop::kReadMode},
    {"userSpeed", prop::kUserSpeed},
    {"writeable", prop::kWriteable},
    {"neverDisableCtrls", prop::kNeverDisableCtrls},
    {"fromField", prop::kFromField},
    {"toField", prop::kToField},
    {"sideField", prop::kSideField},
    {"extra1Field", prop::kExtra1Field},
    {"extra2Field", prop::kExtra2Field},
    {"columns", prop::kColumns},
    {"length", prop::kLength},
    {"height", prop::kHeight},
    {"color", prop::kColor},
    {"secondColor", prop::kSecondColor},
    {"min", prop::kMin},
    {"max", prop::kMax},
    {"bit", prop::kBit},
    {"liveScroll", prop::kLiveScroll},
    {"plotPoints", prop::kPlotPoints},
    {"plotPlugin", prop::kPlotPlugin},
    {"showPlotValue", prop::kShowPlotValue},
    {"spectrumview", prop::kSpectrumview},
    {"labels", prop::kLabels},
    {"inOwnWindow", prop::kInOwnWindow},
    {"nLines", prop::kNLines},
    {"helpTopicID", prop::kHelpTopicId},
    {"freeRect", prop::kFreeRect},
    {"numberFormat", prop::kNumberFormat},
    {"displayType", prop::kDisplayType},
    {"I2CInterface", prop::kI2CInterface},
    {"watchType", prop::kWatchType},
    {"dalVersion", prop::kDalVersion},
    {"script", prop::kScript},
    {"triggerOnRead", prop::kTriggerOnRead},
    {"triggerOnWrite", prop::kTriggerOnWrite},
    {"triggerOnPropChange", prop::kTriggerOnPropChange},
    {"triggerOnOpen", prop::kTriggerOnOpen},
    {"triggerOnSave", prop::kTriggerOnSave},
    {"triggerOnClose", prop::kTriggerOnClose},
    {"triggerOnAutoReadChange", prop::kTriggerOnAutoReadChange},
    {"initValue", prop::kInitValue},
    {"set", prop::kSet},
    {"dontUpdate", prop::kDontUpdate},
    {"sendOnInit", prop::kSendOnInit},
    {"priority", prop::kPriority},
    {"moduleName", prop::kModuleName},
    {"description", prop::kDescription},
    {"documentDescription", prop::kDocumentDescription},
    {"hideWindow", prop::kHideWindow},
};
const std::int32_t kProgramXmlNameCount = sizeof kProgramXmlNames / sizeof kProgramXmlNames[0];

static_assert(sizeof kGenericXmlNames / sizeof kGenericXmlNames[0] == 13);
static_assert(sizeof kProgramXmlNames / sizeof kProgramXmlNames[0] == 67);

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
        const std::size_t newCapacity = static_cast<std::size_t>(capacity_) + kGrowStep;
        void* grown = std::realloc(pairs_, newCapacity * sizeof(XmlNameCode));
        if (!grown) {
            count_ = -1;
            return ERR_OUT_OF_MEMORY;
        }
        pairs_ = static_cast<XmlNameCode*>(grown);
        capacity_ = static_cast<std::int32_t>(newCapacity);
    }
    pairs_[count_++] = XmlNameCode{name, code};
    if (name) codes_.try_emplace(name, code);
    return 0;
}

PropCode XmlRegistry::codeFor(const char* name) const {
    if (!name || count_ <= 0) return 0;
    const auto found = codes_.find(name);
    return found == codes_.end() ? 0 : found->second;
}

PropCode lookupXmlCode(const XmlObj* node) {
    if (!node || !gXmlRegistry || !node->hasName()) return 0;
    return gXmlRegistry->codeFor(node->name().c_str());
}

std::uint16_t registerXmlNames(const XmlNameCode* table, std::int32_t n) {
    if (!gXmlRegistry || !table) return ERR_INVALID_PARAMETER;
    for (std::int32_t i = 0; i < n; ++i) {
        if (const std::uint16_t rc = gXmlRegistry->add(table[i].name, table[i].code)) return rc;
    }
    return 0;
}

ScopedXmlRegistry::ScopedXmlRegistry(Names install) : saved_(std::move(gXmlRegistry)) {
    if (install == Names::none) return;
    gXmlRegistry = std::make_unique<XmlRegistry>();
    if (install == Names::empty) return;
    registerXmlNames(kGenericXmlNames, kGenericXmlNameCount);
    if (install == Names::program) registerXmlNames(kProgramXmlNames, kProgramXmlNameCount);
}

ScopedXmlRegistry::~ScopedXmlRegistry() { gXmlRegistry = std::move(saved_); }

}  // namespace kolv
