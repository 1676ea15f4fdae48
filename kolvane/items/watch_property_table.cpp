// The rows of a watch item's properties, in the order the writer puts them into the element.
#include "kolvane/items/watch_property_table.h"

#include <array>
#include <cstring>
#include <iterator>
#include <string_view>

#include "kolvane/items/displays/std_display.h"
#include "kolvane/items/script/traced_vars.h"
#include "kolvane/items/watch_obj.h"
#include "kolvane/items/watch_properties_ids.h"

namespace kolv {

namespace {

using S = WatchScript;
// Holds one constant table whose rows join a property's document attribute, its accessors, its
// rule for being written, its dialog control and its script name. Small builders make the rows,
// and scripted() returns a copy with the script part added. During the build the table is checked
// for clashes and turned into a list of XML names; at program start that list and the script names
// are registered. Afterwards callers walk the table or look up a row by code or script name. Row
// order matters, because it is also the order of writing.
constexpr std::uint8_t kRedrawn = kEffectRedrawValue | kEffectModified;
// For settings the display reads while it is being made: 32 + 8 + 16 = 56. The bit values do not
// give the order of the work, since the rebuild has the highest bit yet comes before the layout.
constexpr std::uint8_t kLaidOut = kEffectRebuildDisplay | kEffectRelayout | kEffectModified;
// For the side and the parameter fields, 1 + 4 + 16 = 21. The type is bound again before the
// redraw, so that what is drawn belongs to the new fields.
constexpr std::uint8_t kBoundAgain = kEffectRebind | kEffectRedrawValue | kEffectModified;

using PropertyGet = long (*)(const WatchObj&);
using PropertySet = void (*)(WatchObj&, long);
using PropertyWrittenIf = bool (*)(const WatchObj&, const WatchXmlWriter&);

// Compares instead of casting, so that every nonzero value counts as set. A plain cast to 16 bits
// would turn 65536 into 0.
std::uint16_t asFlag(long value) { return value != 0 ? 1 : 0; }
// Keeps the low 16 bits without a range check, so 40000 becomes -25536. A setter that needs a
// range has to apply it before calling this, as the one for plotPoints does.
std::int16_t asShort(long value) { return static_cast<std::int16_t>(value); }

// Builds a row whose value passes through get and set; read and write stay null. An attribute of 0
// means the row is not tied to what the display kind uses, and of the flags only showPlotValue
// gives one. Only inOwnWindow replaces the text "true".
constexpr WatchProperty flagRow(PropCode code, const char* name, PropertyGet get, PropertySet set, long defaultValue,
                                Written written, int control, DialogScope scope, std::uint32_t attribute = 0,
                                const char* setText = "true") {
    // Designated initializers have to follow the order in which WatchProperty declares its
    // members, so moving a member there means moving it in these builders too. Members left out
    // take the defaults from the struct.
    return {.code = code,
            .xmlName = name,
            .kind = WatchPropertyKind::flag,
            .get = get,
            .set = set,
            .defaultValue = defaultValue,
            .written = written,
            .displayAttribute = attribute,
            .setText = setText,
            .control = control,
            .scope = scope};
}

// Builds a row for a number. A row with Written::custom passes its rule in writtenIf; the others
// pass null. The range limits only what the dialog accepts, so it has no meaning while control is
// 0, and its default is that of a 16-bit number. A read function can be given where the plain
// reading does not fit, as for userSpeed.
constexpr WatchProperty numberRow(PropCode code, const char* name, PropertyGet get, PropertySet set, long defaultValue,
                                  Written written, std::uint32_t attribute, PropertyWrittenIf writtenIf,
                                  int control = 0, DialogScope scope = DialogScope::none,
                                  std::int32_t minimum = INT16_MIN, std::int32_t maximum = INT16_MAX,
                                  bool refusedGivesDefault = false, ReadSpecial read = nullptr) {
    return {.code = code,
            .xmlName = name,
            .kind = WatchPropertyKind::number,
            .get = get,
            .set = set,
            .defaultValue = defaultValue,
            .written = written,
            .displayAttribute = attribute,
            .writtenIf = writtenIf,
            .read = read,
            .control = control,
            .scope = scope,
            .dialogMinimum = minimum,
            .dialogMaximum = maximum,
            .refusedGivesDefault = refusedGivesDefault};
}

// A property only scripts reach.
constexpr WatchProperty scriptRow(const char* name, ScriptSet set, ScriptGet get, std::uint8_t effects = 0) {
    // Code and XML name stay empty, which keeps the row out of the XML name list and out of
    // findWatchProperty. Written::never has to be given, because the struct's own default is
    // custom.
    return WatchProperty{.kind = WatchPropertyKind::special, .written = Written::never}.scripted(name, set, get,
                                                                                                 effects);
}

// Leaves get and set null, so a caller has to look at the kind before using them. Written::custom
// comes here without a writtenIf: the write function decides for itself. That function can be null
// too, as in the row for max, whose value is put out by the row for min, so it needs a test before
// the call.
constexpr WatchProperty specialRow(PropCode code, const char* name, ReadSpecial read, WriteSpecial write,
                                   Written written = Written::custom) {
    return {.code = code,
            .xmlName = name,
            .kind = WatchPropertyKind::special,
            .written = written,
            .read = read,
            .write = write};
}

// A group box of an array spanning fields keeps its size, whatever the kind uses.
bool groupBoxArray(const WatchObj& o) {
    // True only when all three conditions hold. A group box with VF_ARRAY from field 0 to field 3
    // passes; the same box from field 2 to field 2 does not, as it spans a single field.
    const ItemRecord& item = o.record.item;
    return o.displayKind == kKindGroupBox && (item.valueFormat & VF_ARRAY) != 0 && item.fromField != item.toField;
}

bool columnsWritten(const WatchObj& o, const WatchXmlWriter& w) {
    // For other items the count is kept only if the kind uses columns and the number tells
    // something: 3 is written, while the default 2 and anything below 1 are not. An array that
    // passes groupBoxArray is written even with 2.
    const DisplayPart& d = o.record.display;
    return groupBoxArray(o) || ((w.mask & DPY_ATTR_COLUMNS) != 0 && d.columns >= 1 && d.columns != 2);
}

bool lengthWritten(const WatchObj& o, const WatchXmlWriter& w) {
    // Works like columnsWritten with other limits: 11 is written, while 10 or less and the default
    // 90 are left out, again except for a group box array.
    const DisplayPart& d = o.record.display;
    return groupBoxArray(o) || ((w.mask & DPY_ATTR_LENGTH) != 0 && d.length > 10 && d.length != 90);
}

bool heightWritten(const WatchObj& o, const WatchXmlWriter& w) {
    // Zero counts as a setting of its own here and is written, while 1 to 10, negative heights and
    // the default 18 are not. Unlike columns and length, the height has no exception for group box
    // arrays.
    const DisplayPart& d = o.record.display;
    return (w.mask & DPY_ATTR_HEIGHT) != 0 && (d.height == 0 || d.height > 10) && d.height != 18;
}

// The side for a type that labels a side (or when the labels are not known), and a side other than
// the first whatever the type shows: the item read back binds with it.
bool sideWritten(const WatchObj& o, const WatchXmlWriter& w) {
    // The labels mean something only when labelInfo is set, so that test comes first and an
    // unknown type gets its side written. The one case that gives false is a type with known
    // labels, all of them null, and sideField 0.
    const InfoLabels& l = w.labels;
    return !w.labelInfo || o.record.item.sideField != 0 || l.sideLabels[0] != nullptr || l.sideLabels[1] != nullptr ||
           l.sideLabels[2] != nullptr || l.sideTitle != nullptr;
}

// Only the display kind decides, not the value: a kind that shows a bit has bit 0 written as well,
// although 0 is the default. The writer parameter is there to fit the type of writtenIf.
bool bitWritten(const WatchObj& o, const WatchXmlWriter&) { return displayKindHas(o.displayKind, kKindShowsBit); }

// The lambdas capture nothing and so convert to plain function pointers, which lets the whole
// array be a compile-time constant. The checks and the name list below depend on that. A new row's
// place decides where its attribute stands in the element.
constexpr WatchProperty kWatchProperties[] = {
    flagRow(
        prop::kInOwnWindow, "inOwnWindow", [](const WatchObj& o) -> long { return (o.flags & kWatchOwnWindow) != 0; },
        [](WatchObj& o, long v) {
            // The setting is a single bit of flags, so both branches change that bit and keep the
            // others.
            if (v != 0) {
                o.flags |= kWatchOwnWindow;
            } else {
                // The constant is made a 32-bit unsigned number before the complement, so the mask
                // covers exactly the width of flags.
                o.flags &= ~std::uint32_t{kWatchOwnWindow};
            }
        },
        0, Written::notDefault, 0, DialogScope::none, 0, "TRUE"),
    flagRow(
        prop::kActive, "active", [](const WatchObj& o) -> long { return o.active; },
        [](WatchObj& o, long v) { o.active = asFlag(v); }, 0, Written::always, props::kActive, DialogScope::always),
    flagRow(
        prop::kShowActiveBox, "showActiveBox", [](const WatchObj& o) -> long { return o.showActiveBox; },
        [](WatchObj& o, long v) {
            // The state is held twice, in the item and in its display record. The getter reads
            // only the item's copy, so code that changes one without the other would leave the
            // display with a different answer.
            o.showActiveBox = asFlag(v);
            o.record.display.activeBoxShown = o.showActiveBox;
        },
        1, Written::always, props::kShowActiveBox, DialogScope::editMode)
        .scripted("showActiveBox", S::setBoolean, S::getFlag, kRedrawn),
    flagRow(
        prop::kShowFreeChilds, "showFreeChilds", [](const WatchObj& o) -> long { return o.showFreeChilds; },
        [](WatchObj& o, long v) { o.showFreeChilds = asFlag(v); }, 1, Written::always, 0, DialogScope::none),
    flagRow(
        prop::kShowListChilds, "showListChilds", [](const WatchObj& o) -> long { return o.showListChilds; },
        [](WatchObj& o, long v) { o.showListChilds = asFlag(v); }, 1, Written::always, 0, DialogScope::none),
    specialRow(prop::kScriptName, "scriptName", WatchXml::readText, WatchXml::writeText),
    flagRow(
        prop::kShowName, "showName", [](const WatchObj& o) -> long { return o.showName & 1; },
        [](WatchObj& o, long v) {
            // Stores the whole value as 0 or 1 and so clears any higher bits showName held, while
            // the getter looks at bit 0 alone. The display record gets the same value, as for the
            // active box.
            o.showName = asFlag(v);
            o.record.display.nameShown = o.showName;
        },
        1, Written::always, props::kShowName, DialogScope::editMode)
        .scripted("showName", S::setBoolean, S::getFlag, kRedrawn),
    specialRow(prop::kReadMode, "readMode", WatchXml::readReadMode, WatchXml::writeReadMode)
        .scripted("readMode", S::setReadMode, S::getReadMode),
    numberRow(
        prop::kUserSpeed, "userSpeed", [](const WatchObj& o) -> long { return o.userSpeed; },
        [](WatchObj& o, long v) { o.userSpeed = static_cast<std::int32_t>(v); }, 200, Written::notDefault, 0, nullptr,
        0, DialogScope::none, INT16_MIN, INT16_MAX, false, WatchXml::readUserSpeed)
        .scripted("userSpeed", S::setUserSpeed, S::getNumber, kEffectModified),
    flagRow(
        prop::kWriteable, "writeable", [](const WatchObj& o) -> long { return o.writeable; },
        [](WatchObj& o, long v) {
            // The item's own flag is set first, because the access bit in the record is derived
            // from it. Only ACC_WRITEABLE changes there; the other access flags stay as they were.
            o.writeable = asFlag(v);
            ItemRecord& item = o.record.item;
            item.accessFlags =
                o.writeable != 0 ? (item.accessFlags | ACC_WRITEABLE) : (item.accessFlags & ~ACC_WRITEABLE);
        },
        1, Written::always, props::kWriteable, DialogScope::always)
        .scripted("writeable", S::setWriteable, S::getFlag, kEffectRedraw | kEffectModified),
    flagRow(
        prop::kNeverDisableCtrls, "neverDisableCtrls",
        [](const WatchObj& o) -> long { return o.record.display.controlsAlwaysOn; },
        [](WatchObj& o, long v) { o.record.display.controlsAlwaysOn = asFlag(v); }, 0, Written::notDefault,
        props::kControlsAlwaysOn, DialogScope::always)
        .scripted("controlsAlwaysOn", S::setControlsAlwaysOn, S::getFlag, kEffectRedraw | kEffectModified),
    specialRow(prop::kScript, "script", WatchXml::readScript, WatchXml::writeScript),
    specialRow(prop::kFreeRect, "freeRect", WatchXml::readFreeRect, WatchXml::writeFreeRect)
        .scripted("freeRect", S::setFreeRect, S::getFreeRect),
    flagRow(
        prop::kContinueOnError, "continueOnError", [](const WatchObj& o) -> long { return o.continueOnError; },
        [](WatchObj& o, long v) { o.continueOnError = asFlag(v); }, 0, Written::notDefault, props::kContinueOnError,
        DialogScope::always),
    flagRow(
        prop::kHideInGraphicMode, "hideInGraphicMode", [](const WatchObj& o) -> long { return o.hideInGraphicMode; },
        [](WatchObj& o, long v) { o.hideInGraphicMode = asFlag(v); }, 0, Written::notDefault, props::kHideInGraphic,
        DialogScope::always)
        .scripted("hideInGraphicMode", S::setTrueOrYes, S::getFlag, kEffectRedraw | kEffectRelayout | kEffectModified),
    flagRow(
        prop::kHideInListMode, "hideInListMode", [](const WatchObj& o) -> long { return o.hideInListMode; },
        [](WatchObj& o, long v) { o.hideInListMode = asFlag(v); }, 0, Written::notDefault, props::kHideInList,
        DialogScope::always),
    numberRow(
        prop::kSideField, "sideField", [](const WatchObj& o) -> long { return o.record.item.sideField; },
        [](WatchObj& o, long v) { o.record.item.sideField = asShort(v); }, 0, Written::custom, 0, sideWritten)
        .scripted("sideBtn", S::setShort, S::getNumber, kBoundAgain),
    specialRow(prop::kFromField, "fromField", WatchXml::readFieldText, WatchXml::writeFieldText)
        .scripted("fromField", S::setField<0>, S::getField<0>, kBoundAgain),
    specialRow(prop::kToField, "toField", WatchXml::readFieldText, WatchXml::writeFieldText)
        .scripted("toField", S::setField<1>, S::getField<1>, kBoundAgain),
    specialRow(prop::kExtra1Field, "extra1Field", WatchXml::readFieldText, WatchXml::writeFieldText)
        .scripted("extra1Field", S::setField<2>, S::getField<2>, kBoundAgain),
    specialRow(prop::kExtra2Field, "extra2Field", WatchXml::readFieldText, WatchXml::writeFieldText)
        .scripted("extra2Field", S::setField<3>, S::getField<3>, kBoundAgain),
    numberRow(
        prop::kColumns, "columns", [](const WatchObj& o) -> long { return o.record.display.columns; },
        [](WatchObj& o, long v) { o.record.display.columns = asShort(v); }, 2, Written::custom, DPY_ATTR_COLUMNS,
        columnsWritten, props::kColumns, DialogScope::withLibrary)
        .scripted("dpyColumns", S::setShort, S::getNumber, kLaidOut),
    numberRow(
        prop::kLength, "length", [](const WatchObj& o) -> long { return o.record.display.length; },
        [](WatchObj& o, long v) { o.record.display.length = asShort(v); }, 90, Written::custom, DPY_ATTR_LENGTH,
        lengthWritten, props::kLength, DialogScope::withLibrary)
        .scripted("dpyLength", S::setShort, S::getNumber, kLaidOut),
    numberRow(
        prop::kHeight, "height", [](const WatchObj& o) -> long { return o.record.display.height; },
        [](WatchObj& o, long v) { o.record.display.height = asShort(v); }, 18, Written::custom, DPY_ATTR_HEIGHT,
        heightWritten, props::kHeight, DialogScope::withLibrary)
        .scripted("dpyHeight", S::setShort, S::getNumber, kLaidOut),
    specialRow(prop::kColor, "color", WatchXml::readColor, WatchXml::writeColor)
        .scripted("dpyColor", S::setColor, S::getColor, kLaidOut),
    specialRow(prop::kSecondColor, "secondColor", WatchXml::readColor, WatchXml::writeColor)
        .scripted("dpy2ndColor", S::setSecondColor, S::getSecondColor, kLaidOut),
    // Both ends of the range are written together, or neither.
    specialRow(prop::kMin, "min", WatchXml::readRangeEnd, WatchXml::writeRange)
        .scripted("dpyMinimum", S::setMinimum, S::getMinimum),
    specialRow(prop::kMax, "max", WatchXml::readRangeEnd, nullptr).scripted("dpyMaximum", S::setMaximum, S::getMaximum),
    // A document's count outside 2..4096 is brought into it; the dialog refuses it.
    numberRow(
        prop::kPlotPoints, "plotPoints", [](const WatchObj& o) -> long { return o.record.display.plotPoints; },
        [](WatchObj& o, long v) {
            // The limits are applied to the long before it is narrowed. For 65636 this gives 4096;
            // narrowing first would give 100, which looks valid and would pass the limits
            // unnoticed.
            o.record.display.plotPoints = asShort(v < 2 ? 2 : v > 4096 ? 4096 : v);
        },
        512, Written::notDefault, DPY_ATTR_PLOT, nullptr, props::kPlotPoints, DialogScope::withLibrary, 2, 4096, true)
        .scripted("dpyPlotPoints", S::setPlotPoints, S::getNumber, kLaidOut),
    flagRow(
        prop::kShowPlotValue, "showPlotValue", [](const WatchObj& o) -> long { return o.record.display.showPlotValue; },
        [](WatchObj& o, long v) { o.record.display.showPlotValue = asFlag(v); }, 0, Written::notDefault,
        props::kShowPlotValue, DialogScope::withLibrary, DPY_ATTR_PLOT)
        .scripted("dpyPlotShowValue", S::setPlotShowValue, S::getFlag, kLaidOut),
    specialRow(prop::kLabels, "labels", WatchXml::readLabels, WatchXml::writeLabels)
        .scripted("dpyLabel", S::setLabel, S::getLabel, kLaidOut),
    // The dialog takes bits 0 to 63: a shift by 64 is undefined.
    numberRow(
        prop::kBit, "bit", [](const WatchObj& o) -> long { return o.record.display.bit; },
        [](WatchObj& o, long v) { o.record.display.bit = static_cast<std::uint8_t>(v & 0xFF); }, 0, Written::custom, 0,
        bitWritten, props::kBit, DialogScope::withLibrary, 0, 63)
        .scripted("dpyBit", S::setShort, S::getNumber, kLaidOut),
    flagRow(
        prop::kLiveScroll, "liveScroll", [](const WatchObj& o) -> long { return o.record.display.liveScroll; },
        [](WatchObj& o, long v) { o.record.display.liveScroll = static_cast<std::uint8_t>(v != 0 ? 1 : 0); }, 1,
        Written::notDefault, props::kLiveScroll, DialogScope::withLibrary),
    specialRow(prop::kHelpTopicId, "helpTopicID", WatchXml::readHelpTopic, WatchXml::writeHelpTopic)
        .scripted("helpTopicID", S::setHelpTopic, S::getHelpTopic),
    specialRow(prop::kNumberFormat, "numberFormat", WatchXml::readNumberFormat, WatchXml::writeNumberFormat)
        .scripted("format", S::setFormat, S::getFormat),
    numberRow(
        prop::kNLines, "nLines", [](const WatchObj& o) -> long { return o.record.display.nLines; },
        [](WatchObj& o, long v) {
            o.record.display.nLines = asShort(v);
            // Every set of the line count puts the line height back to 19, whatever the count.
            // Setting the same count again is therefore not without effect if the height has been
            // changed meanwhile.
            o.lineHeight = 19;
        },
        1, Written::always, 0, nullptr),
    specialRow(prop::kWatchType, "watchType", WatchXml::readWatchType, WatchXml::writeWatchType),
    specialRow(prop::kDalVersion, "dalVersion", WatchXml::readDalVersion, WatchXml::writeDalVersion),
    specialRow(prop::kDisplayType, "displayType", WatchXml::readDisplayType, WatchXml::writeDisplayType)
        .scripted("display", S::setDisplay, S::getDisplay),
    specialRow(prop::kI2CInterface, "I2CInterface", WatchXml::readInterface, WatchXml::writeInterface)
        .scripted("interface", S::setInterface, S::getInterface),
    specialRow(prop::kInitValue, "initValue", WatchXml::readInitValue, WatchXml::writeInitValues)
        .scripted("initValue", S::setInitValue, S::getInitValue, kEffectModified),
    // The plot plug-in's instance writes its own element.
    specialRow(prop::kPlotPlugin, "plotPlugin", WatchXml::readPlotPlugin, WatchXml::writePlotPlugin),
    specialRow(prop::kModuleName, "moduleName", WatchXml::readText, WatchXml::writeText),
    specialRow(prop::kDescription, "description", WatchXml::readText, WatchXml::writeText),

    // Read only: an older name, the script element's own attributes, sub-items, and settings of
    // other objects an item element may carry.
    flagRow(
        prop::kShowsChilds, "showsChilds", [](const WatchObj& o) -> long { return o.showListChilds; },
        [](WatchObj& o, long v) { o.showListChilds = asFlag(v); }, 1, Written::never, 0, DialogScope::none),
    specialRow(prop::kTriggerOnRead, "triggerOnRead", WatchXml::readTrigger, nullptr, Written::never),
    specialRow(prop::kTriggerOnWrite, "triggerOnWrite", WatchXml::readTrigger, nullptr, Written::never),
    specialRow(prop::kTriggerOnPropChange, "triggerOnPropChange", WatchXml::readTrigger, nullptr, Written::never),
    specialRow(prop::kWatchItem, "watchItem", WatchXml::readChildItem, nullptr, Written::never),
    specialRow(prop::kViewAsList, "viewAsList", WatchXml::ignore, nullptr, Written::never),
    specialRow(prop::kSpectrumview, "spectrumview", WatchXml::ignore, nullptr, Written::never),

    // Only for scripts: the value, the init sets' priorities, the labels' values, and the item's
    // name, expansion and display lock and failure text.
    scriptRow("value", S::setValue, S::getValue),
    scriptRow("arrayValue", S::setValue, S::getValue),
    scriptRow("initPriority", S::setInitPriority, S::getInitPriority, kEffectModified),
    scriptRow("dpyLabelValue", S::setLabelValue, S::getLabelValue, kLaidOut),
    scriptRow("dpyLock", S::setDisplayLock, S::getDisplayLock),
    scriptRow("showChilds", S::setShowChilds, S::getShowChilds),
    scriptRow("errorMsg", S::setErrorMsg, S::getErrorMsg),
    scriptRow("name", S::setName, S::getName),
};

// A document attribute or a script name given by two rows would reach only the first of them.
consteval bool rowsAreUnique() {
    // A null name equals nothing, not even another null, so rows without an XML name or a script
    // name do not clash with each other. The comparison is by text, since equal names need not be
    // the same pointer.
    const auto same = [](const char* a, const char* b) {
        return a != nullptr && b != nullptr && std::string_view(a) == std::string_view(b);
    };
    // Compares each pair once by starting the inner loop at i + 1. The cost falls on the build,
    // not on the running program.
    for (std::size_t i = 0; i < std::size(kWatchProperties); ++i) {
        const WatchProperty& a = kWatchProperties[i];
        // A throw cannot be part of a constant evaluation, so reaching one stops the build. Code 0
        // is the struct's default, so this catches a row whose code was left out.
        if (a.xmlName != nullptr && a.code == 0) throw "a row with an XML name needs its property code";
        // With neither name, no lookup below could return the row.
        if (a.xmlName == nullptr && a.scriptName == nullptr) throw "a row needs an XML name or a script name";
        for (std::size_t j = i + 1; j < std::size(kWatchProperties); ++j) {
            const WatchProperty& b = kWatchProperties[j];
            if (same(a.xmlName, b.xmlName)) throw "two rows of kWatchProperties share an XML name";
            // Codes are compared only between rows with XML names. The rows made by scriptRow all
            // have code 0, so without this condition "value" and "arrayValue" would already count
            // as a clash.
            if (a.xmlName != nullptr && b.xmlName != nullptr && a.code == b.code)
                throw "two rows of kWatchProperties share a property code";
            // Script names are compared only with script names. The two vocabularies are separate,
            // and one row can differ between them: sideField in a document is sideBtn in a script.
            if (same(a.scriptName, b.scriptName)) throw "two rows of kWatchProperties share a script name";
        }
    }
    return true;
}
// A consteval function is evaluated only where it is called, so this line is what makes the check
// run in every build.
static_assert(rowsAreUnique());

// Attributes of an item's init sets, read inside its initValue element.
constexpr XmlNameCode kInitSetXmlNames[] = {
    {"set", prop::kSet},
    {"dontUpdate", prop::kDontUpdate},
    {"sendOnInit", prop::kSendOnInit},
    {"priority", prop::kPriority},
};

// The size of the array below has to be a constant, so the rows are counted first. The condition
// must stay the same as in the loop that fills the array: counting too few would put an index out
// of bounds and stop the build, counting too many would leave empty pairs at the end.
constexpr std::size_t kXmlNamedRows = [] {
    std::size_t n = 0;
    for (const WatchProperty& p : kWatchProperties)
        if (p.xmlName != nullptr) ++n;
    return n;
}();

// The rows' names and codes in the framework's form, then the init sets'.
constexpr auto kItemXmlNames = [] {
    std::array<XmlNameCode, kXmlNamedRows + std::size(kInitSetXmlNames)> names{};
    // Runs on through both loops, so the init sets' names follow directly after the rows' and the
    // last index used is the array's size less one.
    std::size_t n = 0;
    for (const WatchProperty& p : kWatchProperties)
        if (p.xmlName != nullptr) names[n++] = {p.xmlName, p.code};
    // These four names have codes but no rows, so findWatchProperty returns null for them. The
    // uniqueness check covers only rows; compare a new name or code here with the table.
    for (const XmlNameCode& pair : kInitSetXmlNames) names[n++] = pair;
    return names;
}();

// The rows are the only list of the items' document attributes and traced variables: the
// framework's name registry and the script layer's traces take them from here before main, so
// whatever program reads or scripts an item knows every row.
[[maybe_unused]] const bool kItemVocabularyAdded = [] {
    // The constant exists for the sake of its initializer, which runs during static
    // initialization. The functions called here therefore cannot count on objects of other source
    // files being constructed already. The table and the name list are compile-time constants and
    // are ready in any case.
    addProgramXmlNames(kItemXmlNames);
    for (const WatchProperty& p : kWatchProperties)
        if (p.scriptName != nullptr) addItemVariable(p.scriptName);
    // The value carries no information; the lambda has to return something to initialize the
    // constant.
    return true;
}();

}  // namespace

// The span refers to the constant array itself, so it and pointers to its rows stay valid for the
// whole run and nobody has to free them.
std::span<const WatchProperty> watchProperties() { return kWatchProperties; }

// Searches from the first row on and returns a pointer into the table. The test for an XML name
// matters for code 0: without it the lookup would return the first script-only row, "value",
// instead of null.
const WatchProperty* findWatchProperty(PropCode code) {
    for (const WatchProperty& p : kWatchProperties)
        if (p.xmlName != nullptr && p.code == code) return &p;
    return nullptr;
}

// Matches the script name exactly, including case, and never the XML name: "dpyColumns" finds the
// row for columns, while "columns" gives null.
const WatchProperty* findScriptProperty(const char* name) {
    // Has to come before the loop, since strcmp must not be given a null pointer. The rows' own
    // null names are skipped in the loop for the same reason.
    if (name == nullptr) return nullptr;
    for (const WatchProperty& p : kWatchProperties)
        if (p.scriptName != nullptr && std::strcmp(p.scriptName, name) == 0) return &p;
    return nullptr;
}

}  // namespace kolv
