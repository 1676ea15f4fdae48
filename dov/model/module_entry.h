// One module of dov's catalogue as its module document describes it: the catalogue entry
// (CModuleInfo) with its counts, names, RSMX flags and create-parameter tree (CParameterNode), and
// the module-file scanner that fills an entry from a document's description. No GUI type appears
// here, so that the scanner runs alone (its fuzz target links nothing else).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace dov {

class CInstance;
class CInstanceList;
struct GraphPoint;

// One node of a create-parameter tree, or one selectable create parameter of the menu.
class CParameterNode {
public:
    CParameterNode() = default;
    CParameterNode(std::string name, uint32_t value, CParameterNode* parent = nullptr)
        : m_name(std::move(name)), m_value(value), m_parent(parent) {}

    // Appends a child and gives it back.
    CParameterNode* AddChild(std::string name, uint32_t value);

    std::string m_name;                                   // field, choice or menu text
    uint32_t m_value = 0;                                 // a field's mask, a choice's value
    CParameterNode* m_parent = nullptr;                   // none for the root
    std::vector<std::unique_ptr<CParameterNode>> m_kids;  // in document order
    uint32_t m_commandId = 0;                             // a create parameter's menu command id
};

// The RSMX configuration bits of a module description.
inline constexpr uint32_t kRsmxSamplingRateMask = 0x0F;
inline constexpr uint32_t kRsmxNative = 0x10;
inline constexpr uint32_t kRsmxInput = 0x20;
// The output count's bit that fixes it.
inline constexpr int32_t kFixedOutputs = 0x100;

class CModuleInfo {
public:
    int32_t m_moduleId = 0;
    int32_t m_moduleType = 0;  // 0 to 5
    int32_t m_knInputs = 0;
    int32_t m_knOutputs = 0;      // bit 0x100: the count is fixed
    int32_t m_knInstances = 1;    // highest instance number
    int32_t m_firstInstance = 1;  // lowest instance number
    int32_t m_dspIndex = 0;       // processor of the module's flash record
    uint32_t m_rsmxConfig = 0;    // RSMXSamplingRate bits 0-3, RSMXNative bit 4, RSMXInput bit 5
    int32_t m_priority = 5;
    int32_t m_parentMode = 0;
    int32_t m_parentModuleId = 0;
    int32_t m_parentInstanceId = 1;
    bool m_availableFlash = false;     // the device can create it
    bool m_availableInstance = false;  // the device runs an instance of it
    uint32_t m_messagIdStart = 0;      // the module's command-id block
    uint32_t m_messagIdEnd = 0;
    std::string m_moduleName;
    std::string m_moduleDescription;
    std::string m_moduleShortName;
    std::vector<std::string> m_inputNames;
    std::vector<std::string> m_outputNames;
    std::unique_ptr<CParameterNode> m_parameterTree;  // root "Create Parameters", or none
    // One per selectable create parameter, in menu order (name = its text, value = its value).
    std::vector<std::unique_ptr<CParameterNode>> m_parameterList;
    std::string m_kolvFileAll;  // the document's full path
    std::string m_kolvFolder;
    std::string m_kolvBaseName;
    std::string m_kolvExtension;
    std::string m_htmlHelp;
    std::string m_helpFile;  // the help file of the module's folder
    bool m_emitted = false;  // its "#kolvfile" line is written in the current save

    uint32_t RsmxSamplingRate() const { return m_rsmxConfig & kRsmxSamplingRateMask; }
    bool RsmxNative() const { return (m_rsmxConfig & kRsmxNative) != 0; }
    bool RsmxInput() const { return (m_rsmxConfig & kRsmxInput) != 0; }
    // The output count without the fixed bit.
    int32_t OutputCount() const { return m_knOutputs & ~kFixedOutputs; }
    // The create parameter entry with exactly that value, or none.
    const CParameterNode* FindParameter(uint32_t value) const;

    // The catalogue's create operation (module_catalogue.cpp): gives back the new instance or none.
    CInstance* CreateInstance(int32_t instance, CInstance* parent, const CParameterNode* parameter, int32_t x,
                              int32_t y, bool select, bool expand);
    // The same with the create parameter as a value (the RSMX instances compute theirs).
    CInstance* CreateInstanceWithValue(int32_t instance, CInstance* parent, uint32_t createParameter, int32_t x,
                                       int32_t y, bool select, bool expand);
    // The debug-log dump, form 0 (every field) or 1 (one line).
    void Dump(int form) const;
};

// What the scanner met besides the fields: whether it found the root element and the description,
// why it stopped early (a scanner failure; empty when it did not) and the warnings on values.
struct ModuleScanResult {
    bool rootFound = false;
    bool descriptionFound = false;
    std::string fatalError;
    std::vector<std::string> warnings;
};

// The start conditions' stack holds fewer entries than this.
inline constexpr int kScanStateStackSize = 20;
// The largest document the scanner reads.
inline constexpr size_t kMaxModuleFileSize = 64u << 20;
// Counts and instances are 8-bit fields of a source spec.
inline constexpr int32_t kMaxChannelCount = 255;

// Scans a module document's text into the entry (which keeps what the text does not set). A
// failure of the scanner itself ends only this document's scan: its text comes back in fatalError.
ModuleScanResult moduleFileScan(std::string_view text, CModuleInfo& entry);
// The fatal exit of the scanner: ends the scan in progress with the message (never the process).
[[noreturn]] void scannerFatalError(const char* message);

}  // namespace dov
