// A watch item's properties declared once: the code and attribute name of the watchItem element,
// the kind, how to get and set the value, the default, when the writer keeps the attribute, and
// the properties dialog's control. The document reader and writer and the dialog iterate the
// table; what does not fit a row of flags and numbers (texts, elements, lists) is a named special
// case the row points to.
#pragma once

#include <cstdint>
#include <span>

#include "kolv/data_library.h"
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
};

// Every property, in the order the writer puts them into the element.
std::span<const WatchProperty> watchProperties();
// The row of a code; null for codes the item leaves to its window object.
const WatchProperty* findWatchProperty(PropCode code);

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

}  // namespace kolv
