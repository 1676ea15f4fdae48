// dov's module catalogue: the module documents of the folders that path_kolv names, read into
// entries ordered by module id and by name, registered as symbol folders of the wini compiler and
// of Kolvane, marked with what the device can create or runs, turned into the "Add ..." menus and
// the help items, and looked up by id, command and name. Menus are the platform layer's menu data.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dov/device_records.h"
#include "dov/module_entry.h"

namespace mfc {
class Menu;
}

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
    // The "Add ..." popups below "Instance" and the help items below "&Help".
    void BuildMenus(mfc::Menu& mainMenu);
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

private:
    void AddModuleItems(mfc::Menu& menu, CModuleInfo& entry, int32_t type, int32_t instance);
    void BuildParameterMenu(mfc::Menu& menu, CModuleInfo& entry, size_t field, uint32_t accumulated,
                            const std::string& levelText);
    void Insert(std::unique_ptr<CModuleInfo> entry);

    std::vector<std::unique_ptr<CModuleInfo>> entries_;  // by module id, reading order within an id
    std::vector<CModuleInfo*> byName_;
    std::vector<std::string> helpFiles_;
    std::string symbolFolders_;
    uint32_t nextCommand_ = kFirstModuleCommand;
    uint32_t nextHelpCommand_ = kFirstHelpCommand;
};
