// dov's module catalogue: loading the folders, reading module documents, availability, the lookups
// and the dumps. Its menus are built in the ui, its entries' create operation beside the graph.
#include "dov/model/module_catalogue.h"
#include "platform/ground/no_case.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

#include "dov/base/debug_log.h"
#include "dov/base/utilities.h"
#include "dov/model/device_port.h"
#include "dov/model/graph_links.h"
#include "wini/wini.h"

namespace dov {

namespace fs = std::filesystem;

namespace {

// Builds a catalogue of module documents from a list of folders and answers lookups on it. Loading
// walks each folder tree, scans the documents into entries and inserts them ordered by module id;
// a second list of plain pointers, ordered by name, is rebuilt once the scan is over. The entries
// own the data, so pointers handed out by the lookups are borrowed from them. Availability marks
// are laid over the loaded entries afterwards from what the device reports. The dumps print the
// same entries grouped by module type.
constexpr const char* kRule = "###############################################################\n";

// The name has to be longer than the extension, so a file called just ".kolv" does not count.
bool hasExtension(const std::string& name, const char* extension) {
    const size_t n = std::strlen(extension);
    if (name.size() <= n) return false;
    return ground::endsWithNoCase(name, extension);
}

// A folder of a setting: "\" separates, no trailing separator.
std::string folderPath(std::string text) {
    // "C:\kolv\" becomes "C:/kolv", which lets callers append "/" and a name. A lone "/" is kept,
    // since stripping it would leave an empty path.
    std::replace(text.begin(), text.end(), '\\', '/');
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// Resolves links and dots so that two spellings of one folder compare equal as text. A path that
// cannot be resolved is returned unchanged, without an exception.
std::string canonicalOrSame(const std::string& path) {
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(path, ec);
    return ec ? path : p.string();
}

}  // namespace

// The first parameter with the value wins. The pointer belongs to the entry's list; null means
// that the value is not offered.
const CParameterNode* CModuleInfo::FindParameter(uint32_t value) const {
    for (const auto& p : m_parameterList)
        if (p->m_value == value) return p.get();
    return nullptr;
}

// ---- loading -----------------------------------------------------------------------------------

void CModuleInfoList::Load(const std::string& folders) {
    std::stringstream list(folders);
    std::string part;
    while (std::getline(list, part, ';')) {
        if (part.empty()) continue;
        const std::string folder = folderPath(part);
        // ScanFolder adds to this count by reference through its whole recursion, so documents
        // found in subfolders alone are enough to avoid the message below.
        int count = 0;
        ScanFolder(folder, count, "");
        if (count == 0)
            DebugLog(2, "No Kolv file found in <%s>\nPath can be changed in Menu File->Configuration ...",
                     folder.c_str());
        else
            DebugLog(1, "Kolv file found in <%s>: %d\n", folder.c_str(), count);
    }
    const int errors = wini::gWiniMessageCounts[2], warnings = wini::gWiniMessageCounts[1];
    if (errors > 0 || warnings > 0) {
        // The "File Load Messages" dialog belongs to the small dialogs; its lines go to the log.
        DebugLog(2, "Wini Parser: Initialization of wini parser hase %d errors and %d warnings!\n%s", errors, warnings,
                 wini::gWiniMessageText.c_str());
    }
    // The pointers stay valid while entries_ grows, because inserting moves the owning pointers
    // and not the entries. The stable sort leaves names that differ just in case in module id
    // order.
    byName_.clear();
    for (const auto& e : entries_) byName_.push_back(e.get());
    std::stable_sort(byName_.begin(), byName_.end(), [](const CModuleInfo* a, const CModuleInfo* b) {
        return ground::lessNoCase(a->m_moduleName, b->m_moduleName);
    });
}

void CModuleInfoList::ScanFolder(const std::string& folder, int& count, const std::string& helpFile) {
    std::error_code ec;
    // The listing is gathered completely before use. If it breaks off with an error, the names
    // read so far are dropped and the folder is skipped, while the rest of the load goes on.
    std::vector<std::string> names;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    if (ec) {
        DebugLog(1, "Cannot read folder <%s>: %s\n", folder.c_str(), ec.message().c_str());
        return;
    }
    // The order of a directory listing is not defined here; the catalogue reads by name.
    std::sort(names.begin(), names.end());

    // The first help file by name serves this folder and replaces the one inherited from above.
    // Subfolders receive it in turn, until one has its own.
    std::string help = helpFile;
    for (const std::string& name : names) {
        if (!hasExtension(name, ".chm")) continue;
        help = folder + "/" + name;
        helpFiles_.push_back(help);
        break;
    }

    const std::string temp = gGraph.tempFolder.empty() ? "" : canonicalOrSame(gGraph.tempFolder);
    for (const std::string& name : names) {
        if (name.empty() || name[0] == '.') continue;
        const std::string path = folder + "/" + name;
        struct stat info {};
        // A link to a folder is not followed: a link back up the tree would never end.
        if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
        // The temporary folder takes instance documents, which must not enter the catalogue as
        // modules. Both sides are resolved first, so the comparison also holds when the setting
        // reaches the folder through a link.
        if (!temp.empty() && canonicalOrSame(path) == temp) continue;
        // Subfolders are read before this folder's own documents. As Insert keeps the load order
        // among equal ids, a module in a subfolder comes ahead of one with the same id here, and
        // that order decides lookups that take the first match.
        ScanFolder(path, count, help);
    }

    // The folder is registered for symbols once, after its first document was read successfully. A
    // folder that holds just subfolders, or no readable document, is not registered.
    bool first = true;
    for (const std::string& name : names) {
        if (!hasExtension(name, ".kolv")) continue;
        const std::string path = folder + "/" + name;
        struct stat info {};
        // stat follows links, so a linked document is accepted, whereas a linked folder is passed
        // over above.
        if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        CModuleInfo* entry = ReadModuleFile(path);
        if (!entry) continue;
        entry->m_helpFile = help;
        ++count;
        if (!first) continue;
        first = false;
        wini::winiAddSymbolDir(folder.c_str());
        const std::string pattern = folder + "/*.kolv";
        if (gGraph.kolvane) {
            gGraph.kolvane->AddSymbolFileItem(folder + "/");
            gGraph.kolvane->AddSymbolFileItem(pattern);
        }
        if (!symbolFolders_.empty()) symbolFolders_ += ";";
        symbolFolders_ += pattern;
    }
}

CModuleInfo* CModuleInfoList::ReadModuleFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        DebugLog(3, "cannot open file <%s>", path.c_str());
        return nullptr;
    }
    std::string text;
    char block[65536];
    // The last, shorter block makes read fail but still leaves its bytes, which gcount reports;
    // without that second test the end of the file would be lost.
    while (in.read(block, sizeof block) || in.gcount() > 0) {
        text.append(block, static_cast<size_t>(in.gcount()));
        // Stopping here bounds the memory used. The text passed on can exceed the limit by up to
        // one block of 65536 bytes.
        if (text.size() > kMaxModuleFileSize) break;
    }
    // Reaching the end sets other stream bits; bad() singles out a real read error, for which no
    // entry is made.
    if (in.bad()) {
        DebugLog(3, "cannot read file <%s>", path.c_str());
        return nullptr;
    }
    auto entry = std::make_unique<CModuleInfo>();
    // A fatal scan error is logged but does not discard the entry: what was filled in up to that
    // point joins the catalogue and the caller counts it.
    const ModuleScanResult result = moduleFileScan(text, *entry);
    for (const std::string& warning : result.warnings)
        DebugLog(2, "Module document <%s>: %s\n", path.c_str(), warning.c_str());
    if (!result.fatalError.empty())
        DebugLog(3, "Module document <%s> not read to its end: %s\n", path.c_str(), result.fatalError.c_str());

    // The path is split at the last slash and the file name at its last dot:
    // "/m/filters/eq.v2.kolv" gives folder "/m/filters", base name "eq.v2" and extension "kolv".
    entry->m_kolvFileAll = path;
    const size_t slash = path.find_last_of('/');
    entry->m_kolvFolder = slash == std::string::npos ? "" : path.substr(0, slash);
    const std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = file.find_last_of('.');
    entry->m_kolvBaseName = dot == std::string::npos ? file : file.substr(0, dot);
    entry->m_kolvExtension = dot == std::string::npos ? "" : file.substr(dot + 1);
    // The plain pointer is taken before the move, which leaves entry empty.
    CModuleInfo* kept = entry.get();
    Insert(std::move(entry));
    return kept;
}

// Keeps entries_ sorted by module id, which the binary search itself relies on, so the id must be
// set beforehand. A new entry goes behind those with the same id: inserting 5 into 3, 5, 5, 9 puts
// it just before the 9.
void CModuleInfoList::Insert(std::unique_ptr<CModuleInfo> entry) {
    const auto at = std::upper_bound(entries_.begin(), entries_.end(), entry->m_moduleId,
                                     [](int32_t id, const auto& e) { return id < e->m_moduleId; });
    entries_.insert(at, std::move(entry));
}

// Marks are only raised here, never lowered, so those of an earlier call remain.
void CModuleInfoList::MarkAvailable(const std::vector<FlashModuleEntry>& flash,
                                    const std::vector<InstanceRequest>& instances, bool offline) {
    for (const auto& e : entries_) {
        const bool running = std::any_of(instances.begin(), instances.end(),
                                         [&](const InstanceRequest& r) { return r.moduleId == e->m_moduleId; });
        // Offline, an entry gets one mark: instance when it is already running, flash otherwise.
        // Online it can get both.
        if (offline) {
            // With no device every module can be placed.
            if (running) e->m_availableInstance = true;
            else
                e->m_availableFlash = true;
            continue;
        }
        // The first flash record with the module's id decides the processor index; further records
        // for it are ignored.
        for (const FlashModuleEntry& f : flash) {
            if (f.moduleId != e->m_moduleId) continue;
            e->m_availableFlash = true;
            e->m_dspIndex = f.procId;
            break;
        }
        if (running) e->m_availableInstance = true;
    }
}

// ---- lookups -----------------------------------------------------------------------------------

CModuleInfo* CModuleInfoList::FindEntry(int32_t moduleId, int32_t instance, uint32_t createParameter) const {
    // Several entries may share a module id and differ in instance range or parameters. With
    // ranges 1 to 2 and 3 to 4, instance 3 passes over the first. If none fits fully, the last
    // typed entry with the id is returned, so a result does not prove that the instance or
    // parameter is valid; null means no typed entry has the id.
    CModuleInfo* lastCandidate = nullptr;
    for (const auto& e : entries_) {
        if (e->m_moduleId != moduleId || e->m_moduleType <= 0) continue;
        lastCandidate = e.get();
        // An instance of zero or less asks for no particular number and fits any range.
        const bool fits = instance <= 0 || (instance >= e->m_firstInstance && instance <= e->m_knInstances);
        if (!fits) continue;
        if (e->m_parameterList.empty()) return e.get();
        if (e->FindParameter(createParameter)) return e.get();
    }
    return lastCandidate;
}

// A start of 0 marks an entry without a command range; the range includes both ends. Parameter
// commands are 4 apart, so with a start of 100, id 108 selects parameter 2. The parameter is null
// when the index lies past the list, even though the entry is returned.
CModuleInfo* CModuleInfoList::FindByCommand(uint32_t id, const CParameterNode** parameter) const {
    if (parameter) *parameter = nullptr;
    for (const auto& e : entries_) {
        if (e->m_messagIdStart == 0 || id < e->m_messagIdStart || id > e->m_messagIdEnd) continue;
        const size_t index = (id - e->m_messagIdStart) / 4;
        if (parameter && index < e->m_parameterList.size()) *parameter = e->m_parameterList[index].get();
        return e.get();
    }
    return nullptr;
}

// Interfaces with more than one instance use consecutive ids, counted from 1: with a start of 100,
// id 102 is instance 3. Zero means that the command names no instance. The comparison with the
// start keeps the unsigned subtraction from wrapping.
int32_t CModuleInfoList::CommandInstance(const CModuleInfo& entry, uint32_t id) {
    const bool numbered = (entry.m_moduleType == kTypeInputInterface || entry.m_moduleType == kTypeOutputInterface) &&
                          entry.m_knInstances > 1;
    return numbered && id >= entry.m_messagIdStart ? static_cast<int32_t>(id - entry.m_messagIdStart) + 1 : 0;
}

// The comparison respects case, unlike the order of byName_. Among equal names the lowest module
// id wins.
CModuleInfo* CModuleInfoList::FindByName(const std::string& name) const {
    for (const auto& e : entries_)
        if (e->m_moduleName == name) return e.get();
    return nullptr;
}

// Takes the first typed entry with the id, without weighing instance ranges or parameters as
// FindEntry does.
std::optional<CatalogueModuleText> CModuleInfoList::FindModule(uint16_t moduleId) const {
    for (const auto& e : entries_) {
        if (e->m_moduleId != moduleId || e->m_moduleType <= 0) continue;
        return CatalogueModuleText{e->m_moduleName, e->m_moduleDescription, e->m_moduleType};
    }
    return std::nullopt;
}

void CModuleInfoList::ClearEmitted() {
    for (const auto& e : entries_) e->m_emitted = false;
}

// ---- dumps -------------------------------------------------------------------------------------

namespace {

// The width argument pads an empty string, which indents children 4 columns deeper than their
// parent.
void dumpTree(const CParameterNode& node, int indent) {
    DebugPrintf("%*s name : %s, value 0x%x\n", indent, "", node.m_name.c_str(), node.m_value);
    for (const auto& kid : node.m_kids) dumpTree(*kid, indent + 4);
}

}  // namespace

void CModuleInfo::Dump(int form) const {
    if (form == 1) {
        DebugPrintf("0x%4.4x\t%s\t%s\t%s\t%s.%s\n", m_moduleId, m_moduleName.c_str(), m_moduleShortName.c_str(),
                    m_moduleDescription.c_str(), m_kolvBaseName.c_str(), m_kolvExtension.c_str());
        return;
    }
    DebugPrintf("\n**************************************************************\n");
    DebugPrintf("%-40s: %s\n", "m_moduleName", m_moduleName.c_str());
    DebugPrintf("%-40s: %s\n", "m_moduleDescription", m_moduleDescription.c_str());
    DebugPrintf("%-40s: %s\n", "m_moduleShortName", m_moduleShortName.c_str());
    // The shared 64-bit type lets one loop print all the numbers. They are narrowed to unsigned
    // for the hex format, so -1 appears as 0xffffffff.
    const std::pair<const char*, int64_t> numbers[] = {
        {"m_moduleId", m_moduleId},
        {"m_moduleType", m_moduleType},
        {"m_knInputs", m_knInputs},
        {"m_knOutputs", m_knOutputs},
        {"m_knInstances", m_knInstances},
        {"m_firstInstance", m_firstInstance},
        {"m_priority", m_priority},
        {"m_parentMode", m_parentMode},
        {"m_parentModuleId", m_parentModuleId},
        {"m_parentInstanceId", m_parentInstanceId},
        {"RSMXSamplingRate", RsmxSamplingRate()},
        {"RSMXNative", RsmxNative() ? 1 : 0},
        {"RSMXInput", RsmxInput() ? 1 : 0},
    };
    for (const auto& [name, value] : numbers) DebugPrintf("%-40s: 0x%4.4x\n", name, static_cast<unsigned>(value));
    if (!m_htmlHelp.empty()) DebugPrintf("%-40s: %s\n", "m_htmlHelp", m_htmlHelp.c_str());
    std::string names;
    for (const std::string& n : m_inputNames) names += n + ",";
    DebugPrintf("%-40s: %s\n", "m_inputNames", names.c_str());
    names.clear();
    for (const std::string& n : m_outputNames) names += n + ",";
    DebugPrintf("%-40s: %s\n", "m_outputNames", names.c_str());
    DebugPrintf("%-40s: %s\n", "m_kolvFileAll", m_kolvFileAll.c_str());
    DebugPrintf("%-40s: %d\n", "m_availableFlash", m_availableFlash ? 1 : 0);
    DebugPrintf("%-40s: %d\n", "m_availableInstance", m_availableInstance ? 1 : 0);
    DebugPrintf("%-40s: %8.8x\n", "m_messagIdStart", m_messagIdStart);
    DebugPrintf("%-40s: %8.8x\n", "m_messagIdEnd", m_messagIdEnd);
    if (m_parameterTree) {
        DebugPrintf("Paramter Tree:\n");
        dumpTree(*m_parameterTree, 0);
    }
    if (!m_parameterList.empty()) {
        DebugPrintf("Paramter List:\n");
        for (const auto& p : m_parameterList)
            DebugPrintf("      message ID: %8.8x name: %s value: %8.8x\n", p->m_commandId, p->m_name.c_str(),
                        p->m_value);
    }
}

void CModuleInfoList::Dump(int form) const {
    // Indexed by module type, so the order has to follow the ModuleType values.
    static constexpr const char* kTypeDumpNames[kModuleTypeCount] = {
        "MODULE_TYPE_UNDEFINED",      "MODULE_TYPE_INPUT_INTERFACE",        "MODULE_TYPE_OUTPUT_INTERFACE",
        "MODULE_TYPE_POSTPROCESSING", "MODULE_TYPE_POSTPROCESSING_CONTROL", "MODULE_TYPE_CONTROL"};
    if (form == 1) {
        DebugPrintf("%s", kRule);
        DebugPrintf("# Module Name List\n");
        DebugPrintf("%s", kRule);
        // One pass per type groups the output, with module id order inside a group. Untyped
        // entries, which FindEntry skips, are listed too; a type outside the enum's range is not.
        for (int32_t type = 0; type < kModuleTypeCount; ++type)
            for (const auto& e : entries_)
                if (e->m_moduleType == type) e->Dump(1);
        return;
    }
    DebugPrintf("%s", kRule);
    DebugPrintf("# EMIT CModuleInfoList\n");
    DebugPrintf("%s", kRule);
    for (int32_t type = 0; type < kModuleTypeCount; ++type) {
        DebugPrintf("\n");
        DebugPrintf("%s", kRule);
        DebugPrintf("# Module Type: %s\n", kTypeDumpNames[type]);
        DebugPrintf("%s", kRule);
        for (const auto& e : entries_)
            if (e->m_moduleType == type) e->Dump(0);
    }
}

}  // namespace dov
