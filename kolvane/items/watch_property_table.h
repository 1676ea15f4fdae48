// A watch item's properties declared once: the code and attribute name of the watchItem element,
// the kind, how to get and set the value, the default, when the writer keeps the attribute, the
// properties dialog's control, and the name scripts use with what a script's set does. The
// document reader and writer, the dialog and the script properties iterate or look up the table;
// what does not fit a row of flags and numbers (texts, elements, lists) is a named special case
// the row points to.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "kolv/data_library.h"
#include "kolv/error_codes.h"
#include "kolvane/framework/xml/xml_registry.h"

namespace kolv {

class WatchObj;
class XmlObj;
struct XmlReadCounters;
struct WatchProperty;

enum class WatchPropertyKind : std::uint8_t {
    flag,     // "true"/"false", 0 or 1
    number,   // a short number
    special,  // read and written by its own functions
};

// When the writer keeps the attribute in the element; otherwise it removes it.
enum class Written : std::uint8_t {
    always,
    notDefault,  // the value differs from the default (and the kind uses the row's attribute)
    custom,      // the row's own rule
    never,       // read only: another name of a property, or written inside another element
};

// Where the properties dialog edits a property.
enum class DialogScope : std::uint8_t {
    none,
    always,
    withLibrary,  // only for an item of a data library
    editMode,     // only in edit mode; outside it the box shows checked and disabled
};

// What the writer of one watchItem element knows and has done so far.
struct WatchXmlWriter {
    XmlObj* el = nullptr;
    bool listView = true;
    bool labelInfo = false;  // the type's labels are known
    InfoLabels labels{};
    std::uint32_t mask = 0xFFFFFFFF;  // the display attributes the kind uses
    std::uint16_t rc = 0;             // the first failure; writing goes on past it where it did

    void step(std::uint16_t code) {
        if (rc == 0) rc = code;
    }
};

// What follows a script's set that changed the setting, in this order.
enum Effect : std::uint8_t {
    kEffectRebind = 1,       // the type bound again: the fields tell the library what to bind
    kEffectRedraw = 2,       // the item's frame redrawn
    kEffectRedrawValue = 4,  // the frame inside its border redrawn
    kEffectRelayout = 8,     // the item laid out again
    kEffectModified = 16,    // the document marked modified
    // The display made again before the layout: its kind reads the setting (labels, columns,
    // colours...) when it is made, and sets the item's line count from it then.
    kEffectRebuildDisplay = 32,
};

// A script's set and get by text; index is the array element of an array variable (or null). A
// set that changed the setting says so: the row's effects follow. Sets with effects of their own
// (conditions, other objects) do them themselves and leave the row's effects empty.
using ScriptSet = ErrorCode (*)(WatchObj& item, const WatchProperty& p, const char* text, const char* index,
                                bool& changed);
using ScriptGet = ErrorCode (*)(WatchObj& item, const WatchProperty& p, std::string& out, const char* index);

using ReadSpecial = std::uint16_t (*)(WatchObj& item, const WatchProperty& p, XmlObj* node, XmlReadCounters* counters);
// False ends the element with the writer's code.
using WriteSpecial = bool (*)(WatchObj& item, const WatchProperty& p, WatchXmlWriter& w);

struct WatchProperty {
    PropCode code = 0;
    const char* xmlName = nullptr;
    WatchPropertyKind kind = WatchPropertyKind::special;
    long (*get)(const WatchObj& item) = nullptr;        // flags and numbers
    void (*set)(WatchObj& item, long value) = nullptr;  // flags and numbers, with what follows from the value
    long defaultValue = 0;
    Written written = Written::custom;
    std::uint32_t displayAttribute = 0;  // DPY_ATTR_* the kind must use for Written::notDefault; 0 any
    bool (*writtenIf)(const WatchObj& item, const WatchXmlWriter& w) = nullptr;  // Written::custom
    const char* setText = nullptr;  // a flag's text when set, written only when not at its default
    ReadSpecial read = nullptr;     // special cases
    WriteSpecial write = nullptr;
    int control = 0;  // the dialog's control, 0 none
    DialogScope scope = DialogScope::none;
    // A number the dialog takes: accepted within [dialogMinimum, dialogMaximum]; text out of range
    // or no number leaves the value, or gives the default when refusedGivesDefault.
    std::int32_t dialogMinimum = 0;
    std::int32_t dialogMaximum = 0;
    bool refusedGivesDefault = false;
    // The name scripts get and set the property by (a traced variable of that name), null none.
    const char* scriptName = nullptr;
    ScriptSet scriptSet = nullptr;
    ScriptGet scriptGet = nullptr;
    std::uint8_t effects = 0;  // Effect bits

    constexpr WatchProperty scripted(const char* name, ScriptSet set, ScriptGet get, std::uint8_t what = 0) const {
        WatchProperty row = *this;
        row.scriptName = name;
        row.scriptSet = set;
        row.scriptGet = get;
        row.effects = what;
        return row;
    }
};

// The codes of a watch item's attributes that code outside the table names; a row may as well give
// its code as makePropCode("....") itself.
namespace prop {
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

// Every property, in the order the writer puts them into the element.
std::span<const WatchProperty> watchProperties();
// The row of a code; null for codes the item leaves to its window object.
const WatchProperty* findWatchProperty(PropCode code);
// The row of a script name; null for names the item does not know.
const WatchProperty* findScriptProperty(const char* name);

// The named special cases of the watchItem element (watch_xml.cpp).
struct WatchXml {
    static std::uint16_t readText(WatchObj&, const WatchProperty&, XmlObj*, XmlReadCounters*);
    static bool writeText(WatchObj&, const WatchProperty&, WatchXmlWriter&);
    static std::uint16_t readReadMode(WatchObj&, const WatchProperty&, XmlObj*, XmlReadCounters*);
    static bool writeReadMode(WatchObj&, const WatchProperty&, WatchXmlWriter&);
    static std::uint16_t readUserSpeed(WatchObj&, const WatchProperty&, XmlObj*, XmlReadCounters*);
    static std::uint16_t readScript(WatchObj&, const WatchProperty&, XmlObj*, XmlReadCounters*);
    static bool writeScript(WatchObj&, const WatchProperty&, WatchXmlWriter&);
    static std::uint16_t readTrigger(WatchObj&, const WatchProperty&, XmlObj*, XmlReadCounters*);
    static std::uint16_t readFreeRect(WatchObj&, const WatchProperty&, XmlObj*, XmlReadCounters*);
    static bool writeFreeRect(WatchObj&, const WatchProperty&, WatchXmlWriter&);
    static std::uint16_t readFieldText(WatchObj&, const WatchProperty&, XmlObj*, XmlReadCounters*);
    static bool writeFieldText(WatchObj&, const WatchProperty&, WatchXmlWriter&);
    static std::uint16_t readColor(WatchObj&, const WatchProperty&, XmlObj*, XmlReadCounters*);
    static bool writeColor(WatchObj&, const WatchProperty&, WatchXmlWriter&);
    static std::uint16_t readRangeEnd(WatchObj&, const WatchProperty&, XmlObj*, XmlReadCounters*);
    static bool writeRange(WatchObj&, const WatchProperty&, WatchXmlWriter&);
    static std::uint16_t readLabels(WatchObj&, const WatchProperty&, XmlObj*, XmlReadCounters*);
    static bool writeLabels(WatchObj&, const WatchProperty&, WatchXmlWriter&);
    static std::uint16_t readHelpTopic(WatchObj&, const WatchProperty&, XmlObj*, XmlReadCounters*);
    static bool writeHelpTopic(WatchObj&, const WatchProperty&, WatchXmlWriter&);
    static std::uint16_t readNumberFormat(WatchObj&, const WatchProperty&, XmlObj*, XmlReadCounters*);
    static bool writeNumberFormat(WatchObj&, const WatchProperty&, WatchXmlWriter&);
    static std::uint16_t readWatchType(WatchObj&, const WatchProperty&, XmlObj*, XmlReadCounters*);
    static bool writeWatchType(WatchObj&, const WatchProperty&, WatchXmlWriter&);
    static std::uint16_t readDalVersion(WatchObj&, const WatchProperty&, XmlObj*, XmlReadCounters*);
    static bool writeDalVersion(WatchObj&, const WatchProperty&, WatchXmlWriter&);
    static std::uint16_t readDisplayType(WatchObj&, const WatchProperty&, XmlObj*, XmlReadCounters*);
    static bool writeDisplayType(WatchObj&, const WatchProperty&, WatchXmlWriter&);
    static std::uint16_t readInterface(WatchObj&, const WatchProperty&, XmlObj*, XmlReadCounters*);
    static bool writeInterface(WatchObj&, const WatchProperty&, WatchXmlWriter&);
    static std::uint16_t readInitValue(WatchObj&, const WatchProperty&, XmlObj*, XmlReadCounters*);
    static bool writeInitValues(WatchObj&, const WatchProperty&, WatchXmlWriter&);
    static std::uint16_t readPlotPlugin(WatchObj&, const WatchProperty&, XmlObj*, XmlReadCounters*);
    static bool writePlotPlugin(WatchObj&, const WatchProperty&, WatchXmlWriter&);
    static std::uint16_t readChildItem(WatchObj&, const WatchProperty&, XmlObj*, XmlReadCounters*);
    static std::uint16_t ignore(WatchObj&, const WatchProperty&, XmlObj*, XmlReadCounters*);
};

// The script's sets and gets of the rows (watch_properties.cpp).
struct WatchScript {
    // Flags and numbers through the row's get and set.
    static ErrorCode getFlag(WatchObj&, const WatchProperty&, std::string&, const char*);
    static ErrorCode getNumber(WatchObj&, const WatchProperty&, std::string&, const char*);
    static ErrorCode setShort(WatchObj&, const WatchProperty&, const char*, const char*, bool&);      // "%hi"
    static ErrorCode setBoolean(WatchObj&, const WatchProperty&, const char*, const char*, bool&);    // on, true...
    static ErrorCode setTrueOrYes(WatchObj&, const WatchProperty&, const char*, const char*, bool&);  // else off
    static ErrorCode setWriteable(WatchObj&, const WatchProperty&, const char*, const char*, bool&);
    static ErrorCode setControlsAlwaysOn(WatchObj&, const WatchProperty&, const char*, const char*, bool&);
    static ErrorCode setReadMode(WatchObj&, const WatchProperty&, const char*, const char*, bool&);
    static ErrorCode getReadMode(WatchObj&, const WatchProperty&, std::string&, const char*);
    static ErrorCode setUserSpeed(WatchObj&, const WatchProperty&, const char*, const char*, bool&);
    static ErrorCode setInterface(WatchObj&, const WatchProperty&, const char*, const char*, bool&);
    static ErrorCode getInterface(WatchObj&, const WatchProperty&, std::string&, const char*);
    static ErrorCode setFormat(WatchObj&, const WatchProperty&, const char*, const char*, bool&);
    static ErrorCode getFormat(WatchObj&, const WatchProperty&, std::string&, const char*);
    static ErrorCode setDisplay(WatchObj&, const WatchProperty&, const char*, const char*, bool&);
    static ErrorCode getDisplay(WatchObj&, const WatchProperty&, std::string&, const char*);
    static ErrorCode setValue(WatchObj&, const WatchProperty&, const char*, const char*, bool&);
    static ErrorCode getValue(WatchObj&, const WatchProperty&, std::string&, const char*);
    static ErrorCode setInitValue(WatchObj&, const WatchProperty&, const char*, const char*, bool&);
    static ErrorCode getInitValue(WatchObj&, const WatchProperty&, std::string&, const char*);
    static ErrorCode setInitPriority(WatchObj&, const WatchProperty&, const char*, const char*, bool&);
    static ErrorCode getInitPriority(WatchObj&, const WatchProperty&, std::string&, const char*);
    // The four parameter fields: 0 fromField, 1 toField, 2 extra1Field, 3 extra2Field.
    template <int Which>
    static ErrorCode setField(WatchObj&, const WatchProperty&, const char*, const char*, bool&);
    template <int Which>
    static ErrorCode getField(WatchObj&, const WatchProperty&, std::string&, const char*);
    static ErrorCode setMinimum(WatchObj&, const WatchProperty&, const char*, const char*, bool&);
    static ErrorCode getMinimum(WatchObj&, const WatchProperty&, std::string&, const char*);
    static ErrorCode setMaximum(WatchObj&, const WatchProperty&, const char*, const char*, bool&);
    static ErrorCode getMaximum(WatchObj&, const WatchProperty&, std::string&, const char*);
    static ErrorCode setPlotPoints(WatchObj&, const WatchProperty&, const char*, const char*, bool&);
    static ErrorCode setPlotShowValue(WatchObj&, const WatchProperty&, const char*, const char*, bool&);
    static ErrorCode setColor(WatchObj&, const WatchProperty&, const char*, const char*, bool&);
    static ErrorCode getColor(WatchObj&, const WatchProperty&, std::string&, const char*);
    static ErrorCode setSecondColor(WatchObj&, const WatchProperty&, const char*, const char*, bool&);
    static ErrorCode getSecondColor(WatchObj&, const WatchProperty&, std::string&, const char*);
    static ErrorCode setLabel(WatchObj&, const WatchProperty&, const char*, const char*, bool&);
    static ErrorCode getLabel(WatchObj&, const WatchProperty&, std::string&, const char*);
    static ErrorCode setLabelValue(WatchObj&, const WatchProperty&, const char*, const char*, bool&);
    static ErrorCode getLabelValue(WatchObj&, const WatchProperty&, std::string&, const char*);
    static ErrorCode setDisplayLock(WatchObj&, const WatchProperty&, const char*, const char*, bool&);
    static ErrorCode getDisplayLock(WatchObj&, const WatchProperty&, std::string&, const char*);
    static ErrorCode setShowChilds(WatchObj&, const WatchProperty&, const char*, const char*, bool&);
    static ErrorCode getShowChilds(WatchObj&, const WatchProperty&, std::string&, const char*);
    static ErrorCode setHelpTopic(WatchObj&, const WatchProperty&, const char*, const char*, bool&);
    static ErrorCode getHelpTopic(WatchObj&, const WatchProperty&, std::string&, const char*);
    static ErrorCode setFreeRect(WatchObj&, const WatchProperty&, const char*, const char*, bool&);
    static ErrorCode getFreeRect(WatchObj&, const WatchProperty&, std::string&, const char*);
    static ErrorCode setErrorMsg(WatchObj&, const WatchProperty&, const char*, const char*, bool&);
    static ErrorCode getErrorMsg(WatchObj&, const WatchProperty&, std::string&, const char*);
    static ErrorCode setName(WatchObj&, const WatchProperty&, const char*, const char*, bool&);
    static ErrorCode getName(WatchObj&, const WatchProperty&, std::string&, const char*);
};

}  // namespace kolv
