// dov's module catalogue: the module documents of the folders that path_kolv names, read into
// entries ordered by module id and by name, registered as symbol folders of the wini compiler and
// of Kolvane, marked with what the device can create or runs, and looked up by id, command and
// name. The menus are built from it in module_menus.h; it keeps the command ids they took.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dov/model/device_records.h"
#include "dov/model/module_entry.h"

namespace dov {

inline constexpr uint32_t kFirstModuleCommand = 1424;
inline constexpr uint32_t kFirstHelpCommand = 1324;

class CModuleInfoList final : public ModuleLookup {
public:
    CModuleInfoList() = default;
    CModuleInfoList(const CModuleInfoList&) = delete;
    CModuleInfoList& operator=(const CModuleInfoList&) = delete;

    // Scans the folders of a ";"-separated list and builds the order by name.
    void Load(const std::string& folders);
    // Scans one folder, its subfolders first; adds the documents read to count.
    void ScanFolder(const std::string& folder, int& count, const std::string& helpFile);
    // Reads one module document into a new entry; none when it cannot be opened.
    CModuleInfo* ReadModuleFile(const std::string& path);
    void MarkAvailable(const std::vector<FlashModuleEntry>& flash, const std::vector<InstanceRequest>& instances,
                       bool offline);
    CModuleInfo* FindEntry(int32_t moduleId, int32_t instance, uint32_t createParameter) const;
    CModuleInfo* FindByCommand(uint32_t id, const CParameterNode** parameter) const;
    CModuleInfo* FindByName(const std::string& name) const;
    // The instance a module menu id names: for a numbered interface the id's place in its block
    // (the low two bits plus 1 for up to four instances), else 0 (a new number).
    static int32_t CommandInstance(const CModuleInfo& entry, uint32_t id);
    // Whether the id lies in the module menus' range.
    bool IsModuleCommand(uint32_t id) const { return id >= kFirstModuleCommand && id < nextCommand_ && id < 0x5000; }
    void Dump(int form) const;
    // Clears every entry's "#kolvfile" mark (before a save).
    void ClearEmitted();

    // ModuleLookup (the instance log): the first entry of that id with a type above 0.
    std::optional<CatalogueModuleText> FindModule(uint16_t moduleId) const override;

    const std::vector<std::unique_ptr<CModuleInfo>>& entries() const { return entries_; }
    const std::vector<CModuleInfo*>& byName() const { return byName_; }
    const std::vector<std::string>& helpFiles() const { return helpFiles_; }
    // The symbol folders registered with Kolvane, ";"-separated (the custom tools' %symboldir%).
    const std::string& symbolFolders() const { return symbolFolders_; }
    uint32_t nextCommandId() const { return nextCommand_; }
    uint32_t nextHelpCommandId() const { return nextHelpCommand_; }
    // The menu builder hands back the ids it has taken.
    void SetNextCommandId(uint32_t id) { nextCommand_ = id; }
    void SetNextHelpCommandId(uint32_t id) { nextHelpCommand_ = id; }

private:
    void Insert(std::unique_ptr<CModuleInfo> entry);

    std::vector<std::unique_ptr<CModuleInfo>> entries_;  // by module id, reading order within an id
    std::vector<CModuleInfo*> byName_;
    std::vector<std::string> helpFiles_;
    std::string symbolFolders_;
    uint32_t nextCommand_ = kFirstModuleCommand;
    uint32_t nextHelpCommand_ = kFirstHelpCommand;
};

}  // namespace dov
