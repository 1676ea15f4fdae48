// The graph as wini: the immediate lines to Kolvane's log, the sections of a setting file (module
// documents, instances, graphic information, connections, settings) and each instance's own
// Kolvane document.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "dov/base/debug_log.h"
#include "dov/base/utilities.h"
#include "dov/model/device_port.h"
#include "dov/model/graph.h"
#include "dov/model/module_catalogue.h"

namespace dov {

namespace {

constexpr const char* kBannerTop = "/**************************************************************\n";
constexpr const char* kBannerBottom = "**************************************************************/\n";

// The title is itself the format string, so it must be a fixed text with at most one %s, which
// receives the "modified only" note. Titles without it ignore the extra argument.
void banner(std::FILE* file, const char* title, bool modifiedOnly) {
    StreamPrintf(file, "%s", kBannerTop);
    StreamPrintf(file, title, modifiedOnly ? "(modified only)" : "");
    StreamPrintf(file, "%s", kBannerBottom);
}

const char* descriptionOf(const CInstance& inst) {
    return inst.m_moduleInfo ? inst.m_moduleInfo->m_moduleDescription.c_str() : "";
}

// The module name and description of a source spec's module: from the instance when it exists,
// else from the catalogue.
const CModuleInfo* sourceEntry(const CChannel& input) {
    if (input.m_sourceInstance && input.m_sourceInstance->m_moduleInfo) return input.m_sourceInstance->m_moduleInfo;
    if (!gGraph.catalogue) return nullptr;
    return gGraph.catalogue->FindEntry(SpecModule(input.m_sourceSpec), SpecInstance(input.m_sourceSpec), 0);
}

// Instance 2 and channel 5 give the module name followed by ".2.5". Without an entry the name is
// empty and the symbol starts with the dot.
std::string sourceSymbol(const CChannel& input, int32_t channel) {
    const CModuleInfo* e = sourceEntry(input);
    char text[64];
    std::snprintf(text, sizeof text, ".%d.%d", SpecInstance(input.m_sourceSpec), channel);
    return (e ? e->m_moduleName : std::string()) + text;
}

// The create lines of a list by priority and type (its child lists follow each instance).
void emitCreateLines(CInstanceList& list, std::FILE* file, bool modifiedOnly, bool selectedOnly, bool clear) {
    // Ten passes put lower priorities first, and within one priority the order of the type lists
    // holds. An instance without module information or with a priority outside 0 to 9 gets no line
    // here, and its children are not reached.
    for (int32_t priority = 0; priority <= 9; ++priority)
        for (auto& typed : list.m_typeLists)
            for (CInstance* inst : std::vector<CInstance*>(typed))
                if (inst->m_moduleInfo && inst->m_moduleInfo->m_priority == priority)
                    inst->EmitCreateLine(file, modifiedOnly, selectedOnly, clear);
}

void emitGraphicLines(CInstanceList& list, std::FILE* file, bool modifiedOnly, bool selectedOnly, bool clear) {
    for (int32_t priority = 0; priority <= 9; ++priority)
        for (auto& typed : list.m_typeLists)
            for (CInstance* inst : typed)
                if (inst->m_moduleInfo && inst->m_moduleInfo->m_priority == priority)
                    inst->EmitGraphicInfo(file, modifiedOnly, selectedOnly, clear);
}

// The remove lines of every list's removed instances, children's lists included.
void emitRemovedLines(CInstanceList& list, std::FILE* file, bool clear) {
    // A removed instance writes the lines of its own removed children itself. The recursion below
    // is for instances that still exist but have lost children.
    for (auto& removed : list.m_removed) removed->EmitRemoveLine(file);
    // Cleared once written, so the next modified-only export does not repeat these removals.
    if (clear) list.m_removed.clear();
    for (auto& inst : list.m_instances)
        if (inst->m_childList) emitRemovedLines(*inst->m_childList, file, clear);
}

// The search resumes behind the inserted text, so a replacement that contains the searched text
// cannot loop: "x" to "xx" turns "x" into "xx" and stops. An empty search text would match
// everywhere and is refused.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) return;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

// ---- immediate lines -----------------------------------------------------------------------------

void CInstance::SendCreateLine(bool create) {
    if (gGraph.loading || !gGraph.kolvane) return;
    char line[1024];
    char comment[1024];
    // Symbols are padded, never cut: a cut symbol would name another module to the compiler.
    if (create) {
        std::snprintf(line, sizeof line, "<WR  %-50s 0x%8.8x>", (Symbol() + ".CreateInstance").c_str(),
                      m_createParameter);
        if (m_createParameterText.empty())
            std::snprintf(comment, sizeof comment, "// Create Instance %d of %s\n", m_instanceId, descriptionOf(*this));
        else
            std::snprintf(comment, sizeof comment, "// Create Instance %d of %s, Create Parameter: %s\n", m_instanceId,
                          descriptionOf(*this), m_createParameterText.c_str());
    } else {
        std::snprintf(line, sizeof line, "<WR  %-50s>", (Symbol() + ".RemoveInstance").c_str());
        std::snprintf(comment, sizeof comment, "// Remove Instance %d of %s\n", m_instanceId, descriptionOf(*this));
    }
    gGraph.kolvane->LogMessage(line, comment, true);
}

void CChannel::EmitConnectLine() {
    if (gGraph.loading || !gGraph.kolvane || m_direction != kInput || !m_owner) return;
    char line[1024];
    char comment[1024];
    // The spec decides, not the link: a source that does not exist still gives a connect line,
    // named from the catalogue if it is known there.
    if (SpecValid(m_sourceSpec)) {
        const CModuleInfo* e = sourceEntry(*this);
        // The last number is the count of channels joined by the line. It is 1 here because each
        // input reports for itself; EmitConnections writes longer runs.
        std::snprintf(line, sizeof line, "<Connect %-30s %-30s %d>  ", Symbol().c_str(),
                      sourceSymbol(*this, SpecChannel(m_sourceSpec)).c_str(), 1);
        std::snprintf(comment, sizeof comment, "// connect %s Instance %d channel %d to %s Instance %d channel %d\n",
                      descriptionOf(*m_owner), m_owner->m_instanceId, m_channel,
                      e ? e->m_moduleDescription.c_str() : "", SpecInstance(m_sourceSpec), SpecChannel(m_sourceSpec));
    } else {
        std::snprintf(line, sizeof line, "<Disconnect %-30s %-27s %d>  ", Symbol().c_str(), "", 1);
        std::snprintf(comment, sizeof comment, "// disconnect %s Instance %d channel %d\n", descriptionOf(*m_owner),
                      m_owner->m_instanceId, m_channel);
    }
    gGraph.kolvane->LogMessage(line, comment, true);
}

// ---- the setting file --------------------------------------------------------------------------

void CInstanceList::EmitKolvFiles(std::FILE* file, bool modifiedOnly, bool selectedOnly, bool trailingBlank) {
    // Each module document is named once per file.
    if (!m_owner && gGraph.catalogue) gGraph.catalogue->ClearEmitted();
    // The mark sits on the catalogue entry, so nested lists share it. Just the list without an
    // owner clears the marks, or a child list would name its modules again.
    auto name = [file](CModuleInfo* e) {
        if (!e || e->m_emitted) return;
        StreamPrintf(file, "#kolvfile \"%s.%s\" \n", e->m_kolvBaseName.c_str(), e->m_kolvExtension.c_str());
        e->m_emitted = true;
    };
    for (auto& typed : m_typeLists) {
        for (CInstance* inst : typed) {
            if (inst->m_selected || !selectedOnly) {
                name(inst->m_moduleInfo);
                // The connect lines of a selected instance refer to source modules that may not be
                // selected themselves, so their documents have to be named too.
                if (selectedOnly)
                    for (auto& input : inst->m_inputs)
                        if (input->m_sourceInstance) name(input->m_sourceInstance->m_moduleInfo);
            }
            // Below a selected instance the selection filter is dropped, so its whole subtree is
            // written. Below an unselected one the filter stays and selected children are still
            // found. The other sections follow the same rule.
            if (inst->m_childList)
                inst->m_childList->EmitKolvFiles(file, modifiedOnly, selectedOnly && !inst->m_selected, false);
        }
    }
    if (trailingBlank) StreamPrintf(file, "\n");
}

// A full file starts by removing all instances, while a modified-only file names just the removed
// ones. An export of the selection does neither and leaves the list of removed instances untouched
// for a later export.
void CInstanceList::EmitInstances(std::FILE* file, bool modifiedOnly, bool selectedOnly, bool clear, bool header) {
    if (!selectedOnly) {
        if (!m_owner && !modifiedOnly) {
            if (header) banner(file, "* Remove All Instances\n", false);
            StreamPrintf(file, "<WR  %-49s > // Remove all Instances\n", "RemoveAllInstances");
            StreamPrintf(file, "\n");
        }
        // Removals stand before the creations, so an instance removed and made again under the
        // same number exists once the file has been applied.
        if (modifiedOnly) emitRemovedLines(*this, file, clear);
        else if (clear)
            m_removed.clear();
    }
    if (header) banner(file, "* Create Instances %s\n", modifiedOnly);
    emitCreateLines(*this, file, modifiedOnly, selectedOnly, clear);
    if (header) StreamPrintf(file, "\n");
}

void CInstance::EmitCreateLine(std::FILE* file, bool modifiedOnly, bool selectedOnly, bool clear) {
    // These conditions cover this instance's own line. When they fail, the children are still
    // visited below.
    if (m_moduleInfo && m_moduleInfo->m_availableFlash && (m_selected || !selectedOnly) &&
        (m_created || !modifiedOnly)) {
        const std::string symbol = Symbol() + ".CreateInstance";
        if (m_createParameterText.empty())
            StreamPrintf(file, "<WR  %-39s 0x%8.8x> // Create %s Instance %d \n", symbol.c_str(), m_createParameter,
                         descriptionOf(*this), m_instanceId);
        else
            StreamPrintf(file, "<WR  %-39s 0x%8.8x> // Create %s Instance %d , Create Parameter: %s\n", symbol.c_str(),
                         m_createParameter, descriptionOf(*this), m_instanceId, m_createParameterText.c_str());
    }
    // The parent's line comes before those of its children, so a parent is created first when the
    // file is read from the top.
    if (m_childList) emitCreateLines(*m_childList, file, modifiedOnly, selectedOnly && !m_selected, clear);
    // EmitGraphicInfo tests the same flag in a modified-only export, so clearing it here changes
    // what a graphic section written afterwards contains.
    if (clear) m_created = false;
}

// Removed children come before their parent, the deepest first. Children that were still in the
// list when the parent was removed get no line of their own.
void CInstance::EmitRemoveLine(std::FILE* file) {
    if (m_childList)
        for (auto& removed : m_childList->m_removed) removed->EmitRemoveLine(file);
    StreamPrintf(file, "<WR  %-50s> // Remove %s Instance %d \n", (Symbol() + ".RemoveInstance").c_str(),
                 descriptionOf(*this), m_instanceId);
}

void CInstanceList::EmitGraphicInfo(std::FILE* file, bool modifiedOnly, bool selectedOnly, bool clear, bool header) {
    if (header) banner(file, "* DOV graphical information %s\n", modifiedOnly);
    emitGraphicLines(*this, file, modifiedOnly, selectedOnly, clear);
    if (header) StreamPrintf(file, "\n");
}

void CInstance::EmitGraphicInfo(std::FILE* file, bool modifiedOnly, bool selectedOnly, bool clear) {
    if ((m_selected || !selectedOnly) && (m_created || !modifiedOnly)) {
        std::string text = "#dov " + Symbol() + " ";
        const CInstance* parent = Parent();
        if (parent) text += " dovParent " + parent->Symbol();
        bool positioned = false;
        if (m_present && (!modifiedOnly || m_graphicChanged)) {
            // Positions are written relative to the parent: a parent at 100,50 and a child at
            // 130,70 give 30,20. A reader has to add the parent's position again.
            const GraphPoint base = parent ? parent->m_position : GraphPoint{};
            text +=
                " dovPosition " + std::to_string(m_position.x - base.x) + "," + std::to_string(m_position.y - base.y);
            positioned = true;
        }
        // Without a parent or a position the line would hold nothing but the symbol, so it is left
        // out.
        if (parent || positioned) StreamPrintf(file, "%-80s // DOV graphical information\n", text.c_str());
    }
    if (m_childList) emitGraphicLines(*m_childList, file, modifiedOnly, selectedOnly && !m_selected, clear);
    if (clear) m_graphicChanged = false;
}

void CInstanceList::EmitConnections(std::FILE* file, bool modifiedOnly, bool selectedOnly, bool clear, bool header) {
    if (header) banner(file, "* Connections %s\n", modifiedOnly);
    // Output interfaces come before postprocessing, and no other type list is visited at this
    // level. Their child lists are reached through each instance.
    for (size_t type : {size_t{kTypeOutputInterface}, size_t{kTypePostprocessing}})
        for (CInstance* inst : m_typeLists[type]) inst->EmitConnections(file, modifiedOnly, selectedOnly, clear);
    if (header) StreamPrintf(file, "\n");
}

// Joins neighbouring inputs into one line when they take consecutive channels of one source.
// Inputs 1 to 4 fed by channels 1, 2, 3 and then 1 of the same instance give a line of length 3
// and a line of length 1.
void CInstance::EmitConnections(std::FILE* file, bool modifiedOnly, bool selectedOnly, bool clear) {
    if (m_present && m_hasChannels && !m_inputs.empty() && (m_selected || !selectedOnly)) {
        const size_t n = m_inputs.size();
        auto considered = [&](size_t k) { return !modifiedOnly || m_inputs[k]->m_connectionChanged; };
        auto connected = [&](size_t k) { return SpecValid(m_inputs[k]->m_sourceSpec); };
        // The next input takes the next output channel of the same source.
        auto follows = [&](size_t k) {
            // Reads input k + 1, so the caller has to test the bound first; the order of the
            // conditions in the loop below does that.
            const uint32_t a = m_inputs[k]->m_sourceSpec, b = m_inputs[k + 1]->m_sourceSpec;
            return SpecModule(a) == SpecModule(b) && SpecInstance(a) == SpecInstance(b) &&
                   SpecChannel(b) == SpecChannel(a) + 1;
        };
        for (size_t k = 0; k < n; ++k) {
            // In a modified-only export an unchanged input is skipped and also ends a run, so a
            // line never covers a channel that did not change.
            if (!considered(k)) continue;
            const size_t start = k;
            const CChannel& first = *m_inputs[start];
            // The inner loops move k to the last input of the run, and the outer increment then
            // starts the next one. No input is written twice.
            if (connected(k)) {
                while (k + 1 < n && considered(k + 1) && connected(k + 1) && follows(k)) ++k;
                const int32_t length = static_cast<int32_t>(k - start + 1);
                const int32_t sourceFirst = SpecChannel(first.m_sourceSpec);
                const CModuleInfo* e = sourceEntry(first);
                const char* sourceDescription = e ? e->m_moduleDescription.c_str() : "";
                if (length == 1)
                    StreamPrintf(file,
                                 "<Connect %-22s %-21s %d> // connect %s Instance %d channel %d to %s Instance %d "
                                 "channel %d\n",
                                 first.Symbol().c_str(), sourceSymbol(first, sourceFirst).c_str(), 1,
                                 descriptionOf(*this), m_instanceId, first.m_channel, sourceDescription,
                                 SpecInstance(first.m_sourceSpec), sourceFirst);
                else
                    StreamPrintf(file,
                                 "<Connect %-22s %-21s %d> // connect %s Instance %d channel %d..%d to %s Instance "
                                 "%d channel %d..%d\n",
                                 first.Symbol().c_str(), sourceSymbol(first, sourceFirst).c_str(), length,
                                 descriptionOf(*this), m_instanceId, first.m_channel, m_inputs[k]->m_channel,
                                 sourceDescription, SpecInstance(first.m_sourceSpec), sourceFirst,
                                 sourceFirst + length - 1);
            } else {
                while (k + 1 < n && considered(k + 1) && !connected(k + 1)) ++k;
                // Unconnected inputs have no source to compare, so being neighbours is enough:
                // inputs 3 to 5 give one line of length 3.
                const int32_t length = static_cast<int32_t>(k - start + 1);
                if (length == 1)
                    StreamPrintf(file, "<Disconnect %-41s %d> // disconnectconnect channel %d of %s Instance %d \n",
                                 first.Symbol().c_str(), 1, first.m_channel, descriptionOf(*this), m_instanceId);
                else
                    StreamPrintf(file, "<Disconnect %-41s %d> // disconnect channel %d..%d of %s Instance %d\n",
                                 first.Symbol().c_str(), length, first.m_channel, m_inputs[k]->m_channel,
                                 descriptionOf(*this), m_instanceId);
            }
        }
        // Cleared inside the outer condition: an instance left out by the selection keeps its
        // change marks for the next modified-only export.
        if (clear)
            for (auto& input : m_inputs) input->m_connectionChanged = false;
    }
    // Children are written without a header, so the banner appears once per section.
    if (m_childList) m_childList->EmitConnections(file, modifiedOnly, selectedOnly && !m_selected, clear, false);
}

// ---- settings ------------------------------------------------------------------------------------

bool CInstanceList::ExportSettings(const std::string* path, bool modifiedOnly, bool selectedOnly, bool reset,
                                   bool header, std::string* failure) {
    // Nothing is exported during a load, and that counts as success, so callers see no failure.
    if (gGraph.loading) return true;
    if (path) {
        std::FILE* file = nullptr;
        // Up to eleven tries with 100 ms before each but the first, so a file that cannot be
        // opened costs about one second before the export gives up.
        for (int attempt = 0; attempt <= 10 && !file; ++attempt) {
            if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            file = std::fopen(path->c_str(), "a");
        }
        if (!file) {
            // With a failure string the reason goes to the caller, otherwise to the debug log.
            if (!failure) {
                DebugLog(3, "cannot open file <%s>\n", path->c_str());
                return false;
            }
            *failure = "the file could not be opened to append the settings";
            return false;
        }
        if (header) banner(file, "* Settings %s\n", modifiedOnly);
        // Kolvane appends the settings to the same path itself. Closing the file first puts the
        // buffered banner on disk ahead of them and leaves no second writer open.
        std::fclose(file);
    }
    bool exported = true;
    for (auto& typed : m_typeLists) {
        // A copy is walked, so a change to the type list during an export or in the progress step
        // does not upset the loop.
        for (CInstance* inst : std::vector<CInstance*>(typed)) {
            // The call stands before the "and", so one failure does not keep later instances from
            // being exported; the result remains false all the same.
            exported = inst->ExportSettings(path, modifiedOnly, selectedOnly, reset, false, failure) && exported;
            if (m_progressStep) m_progressStep();
            // A caller collecting the reason writes nothing after a failure: the rest is not asked for.
            if (!exported && failure) return false;
        }
    }
    return exported;
}

// With a path the settings are appended to that file. With a null path no file is written and the
// call serves for its options, as WriteDocument uses it to reset the modified state.
bool CInstance::ExportSettings(const std::string* path, bool modifiedOnly, bool selectedOnly, bool reset, bool remove,
                               std::string* failure) {
    if (gGraph.loading) return true;
    bool exported = true;
    if (m_present && (m_selected || !selectedOnly)) {
        const std::string options1 = "all_internal -SourceSelect";
        // The scope is this instance's document by its full path, which WriteDocument sets; the
        // settings of other instances stay out of the export.
        std::string options2 = "scope_selected {" + m_kolvFilePath + "} no_header";
        options2 += path ? " file_append" : " file_no";
        if (modifiedOnly) options2 += " modified";
        if (reset) options2 += " reset";
        if (remove) options2 += " remove";
        std::string reason;
        // Without Kolvane the call fails just when a file was asked for. With a null path there is
        // nothing to lose and it succeeds.
        if (!gGraph.kolvane) {
            // Only Kolvane holds the settings: a file without them would load as a graph that lost them.
            exported = !path;
            reason = "there is no link to Kolvane, which holds the settings";
        } else {
            if (path && !modifiedOnly) {
                // Asked even when dov had it opened: its user may have closed it since it was shown.
                gGraph.kolvane->OpenDocument(m_kolvFilePath, true);
                // Open now: a removal closes it, so that an instance made again under the same
                // number does not find the old one's items still open.
                m_documentOpen = true;
            }
            exported = gGraph.kolvane->SaveSettings(path, options1, &options2, failure ? &reason : nullptr);
        }
        // A caller that wants the reason gets the first one, and the children are not tried.
        // Without a failure string the children are still exported and the false result is carried
        // on.
        if (!exported && failure) {
            *failure = "the settings of " + Symbol() + " were not exported: " + reason;
            return false;
        }
    }
    if (m_childList && !m_childList->empty())
        exported =
            m_childList->ExportSettings(path, modifiedOnly, selectedOnly && !m_selected, reset, false, failure) &&
            exported;
    return exported;
}

// ---- the instance's document ---------------------------------------------------------------------

void CInstance::OpenDocument() {
    // The flag makes repeated calls cheap, as sendSource makes one for each source it sends. An
    // empty path means that no document has been named yet.
    if (m_documentOpen || !gGraph.kolvane || m_kolvFilePath.empty()) return;
    gGraph.kolvane->OpenDocument(m_kolvFilePath, true);
    m_documentOpen = true;
}

// Copies the catalogue's document line by line, drops the items that the create parameter rules
// out, and puts in this instance's number and file name. The names are set before any file is
// opened, so they are valid even when the function returns false.
bool CInstance::WriteDocument(uint32_t dynamicCreate) {
    if (!m_moduleInfo) return false;
    const CModuleInfo& e = *m_moduleInfo;
    const std::string number = "_I" + std::to_string(m_instanceId);
    // Base name "Abc", extension "xml" and instance 3 give Abc_I3.xml, so instances of one module
    // do not share a document.
    m_documentName = e.m_kolvBaseName + number;
    m_kolvFileName = m_documentName + "." + e.m_kolvExtension;
    // Kolvane gets this path (to open, and in the scope of an export): never relative.
    m_kolvFilePath = AbsolutePath(gGraph.tempFolder + "/" + m_kolvFileName);

    std::ifstream in(e.m_kolvFileAll, std::ios::binary);
    if (!in) {
        DebugLog(3, "Cannot open file <%s>", e.m_kolvFileAll.c_str());
        return false;
    }
    // Written beside and renamed into place, so a reader never sees half a document.
    const std::string partial = m_kolvFilePath + ".part" + std::to_string(::getpid());
    // An empty temporary folder is refused here, because the path would otherwise point into the
    // root directory. The process id in the partial name keeps two running processes from writing
    // to the same file.
    std::FILE* out = gGraph.tempFolder.empty() ? nullptr : std::fopen(partial.c_str(), "wb");
    if (!out) {
        // A temporary folder that could not be made was reported once, at start: not per instance.
        std::error_code error;
        const bool noFolder = !gGraph.tempFolder.empty() && !std::filesystem::is_directory(gGraph.tempFolder, error);
        DebugLog(noFolder ? 1 : 3, "Cannot open file <%s>", m_kolvFileName.c_str());
        return false;
    }
    static const std::string kMarker = "<!--#dov dynamic_create";
    const std::string catalogueName = e.m_kolvBaseName + "." + e.m_kolvExtension;
    std::string line;
    bool dropping = false;
    while (std::getline(in, line)) {
        // Carriage returns are taken off, so the copy has plain line feeds whatever the
        // catalogue's document uses.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (dropping) {
            // The line with the closing tag is dropped as well, so the whole item disappears and
            // the copy stays well formed.
            if (line.find("</watchItem>") != std::string::npos) dropping = false;
            continue;
        }
        const size_t marker = line.find(kMarker);
        // The marker has 23 characters; 24 also skips the separator behind it. The length test
        // makes sure there is something left to scan.
        if (marker != std::string::npos && line.size() > marker + 24) {
            unsigned mask = 0;
            int limit = 0;
            // Both numbers must be readable. A zero mask is refused because counting the trailing
            // zeros of 0 is undefined.
            if (std::sscanf(line.c_str() + marker + 24, "%x %d", &mask, &limit) == 2 && mask != 0) {
                // The field under the mask is shifted down to its own value. Parameter 0x300 with
                // mask 0xF00 gives 3: a limit of 4 drops the item, a limit of 3 keeps it. Value 0
                // keeps it too.
                const uint32_t value = ((m_createParameter | dynamicCreate) & mask) >> __builtin_ctz(mask);
                if (value >= 1 && static_cast<int64_t>(value) < limit) {
                    dropping = true;
                    continue;
                }
            }
        }
        // Only lines that are kept get here. Without a device the instance number is put in as
        // text, so for instance 5 a field starting with 0x01 starts with 0x05 instead.
        if (gGraph.device) {
            gGraph.device->SetCreateParameter(line, 0, static_cast<uint32_t>(m_instanceId));
        } else {
            char field[32];
            std::snprintf(field, sizeof field, "fromField=\"0x%2.2x", static_cast<unsigned>(m_instanceId));
            replaceAll(line, "fromField=\"0x01", field);
        }
        // References of the document to its own file have to follow the new name, or they would
        // still point to the catalogue's document.
        replaceAll(line, catalogueName, m_kolvFileName);
        std::fputs(line.c_str(), out);
        std::fputc('\n', out);
    }
    // Single writes are not checked, since the stream remembers an error. Flushing first brings
    // out a late one, such as a full disk, before the rename can replace a good document.
    const bool written = std::fflush(out) == 0 && !std::ferror(out);
    std::fclose(out);
    // The partial file is in the same folder, so the rename replaces the old document in one step.
    // If anything fails, the partial file is removed and the old document stays.
    if (!written || std::rename(partial.c_str(), m_kolvFilePath.c_str()) != 0) {
        std::remove(partial.c_str());
        DebugLog(3, "Cannot open file <%s>", m_kolvFileName.c_str());
        return false;
    }
    // Resets the modified state without writing a file. Its result is not used: the return value
    // tells just whether the document was written.
    ExportSettings(nullptr, false, false, true, false);
    return true;
}

}  // namespace dov
