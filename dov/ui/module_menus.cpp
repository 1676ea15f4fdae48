// The module menus: the "Add ..." popups below "Instance", one item (or a popup of parameter
// choices) per available module, numbered in blocks of four, and the help items below "&Help".
#include "dov/ui/module_menus.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "dov/model/graph.h"
#include "dov/model/module_catalogue.h"
#include "dov/ui/gui_utilities.h"
#include "platform/mfc/menu.h"

namespace dov {

namespace {

// Fills the "Instance" and "&Help" popups from the catalogue and hands out command ids on the way.
// BuildMenus reads the next free ids, lets the helpers advance the module counter by reference and
// stores the counters back. Modules without a parent are placed first, because the others are
// attached to the item that carries their parent's text.
constexpr const char* kTypeNames[kModuleTypeCount] = {
    "", "Input Interface", "Output Interface", "Postprocessing", "Postprocessing Control", "Control"};

// A zero mask gives 0, the same as a mask with bit 0 set.
uint32_t lowestSetBitIndex(uint32_t mask) {
    for (uint32_t k = 0; k < 32; ++k)
        if (mask & (1u << k)) return k;
    return 0;
}

// Takes one field per level: choices of earlier fields become popups, those of the last field
// become items, so fields with 2 and 3 choices give 6 items. The caller must ensure there is at
// least one field. levelText holds only the choice one level up, while accumulated carries the
// bits of all earlier fields.
void BuildParameterMenu(uint32_t& nextCommand, mfc::Menu& menu, CModuleInfo& entry, size_t field, uint32_t accumulated,
                        const std::string& levelText) {
    const auto& fields = entry.m_parameterTree->m_kids;
    const CParameterNode& f = *fields[field];
    const uint32_t shift = lowestSetBitIndex(f.m_value);
    const bool last = field + 1 == fields.size();
    for (const auto& choice : f.m_kids) {
        // Moves the choice into the field's bits and cuts off what does not fit, so it cannot
        // spill into a neighbouring field. With mask 0x30 the shift is 4: choice 2 gives 0x20,
        // choice 5 gives 0x50 and is cut to 0x10.
        const auto value = static_cast<uint32_t>((static_cast<uint64_t>(choice->m_value) << shift) & f.m_value);
        if (!last) {
            mfc::Menu& sub = menu.appendPopup(choice->m_name);
            BuildParameterMenu(nextCommand, sub, entry, field + 1, accumulated | value,
                               f.m_name + ": " + choice->m_name);
            continue;
        }
        const uint32_t id = nextCommand;
        menu.appendItem(choice->m_name, id);
        nextCommand += 4;
        auto item =
            std::make_unique<CParameterNode>(levelText + " " + f.m_name + "=" + choice->m_name, accumulated | value);
        // The same id as the menu item's, which ties the chosen command to its accumulated value.
        item->m_commandId = id;
        entry.m_parameterList.push_back(std::move(item));
    }
}

void AddModuleItems(uint32_t& nextCommand, mfc::Menu& menu, CModuleInfo& entry, int32_t type, int32_t instance) {
    // Blocks start at multiples of four; the steps of four below keep the counter aligned.
    nextCommand &= ~3u;
    char text[600];
    if ((type == kTypeInputInterface || type == kTypeOutputInterface) && entry.m_knInstances > 1) {
        // Repeats one numbered instance under the id it got when all were listed, so the counter
        // stays put. With a start of 4000, instance 3 gets 4002.
        if (instance >= 1) {
            std::snprintf(text, sizeof text, "%s_%d", entry.m_moduleName.c_str(), instance);
            menu.appendItem(text, entry.m_messagIdStart + static_cast<uint32_t>(instance) - 1);
            return;
        }
        const uint32_t start = nextCommand;
        const auto count = static_cast<uint32_t>(entry.m_knInstances);
        for (uint32_t n = 1; n <= count; ++n) {
            std::snprintf(text, sizeof text, "%s_%u", entry.m_moduleName.c_str(), n);
            menu.appendItem(text, start + n - 1);
        }
        // More than four instances take as many blocks as they need, so no id is used twice; the
        // block's end covers them all.
        const uint32_t blocks = (count + 3) / 4;
        // For six instances blocks is 2: the items use start to start + 5, the recorded end is
        // start + 4 and the counter moves on by 8.
        entry.m_messagIdStart = start;
        entry.m_messagIdEnd = start + 4 * (blocks - 1);
        nextCommand += 4 * blocks;
        return;
    }
    if (entry.m_parameterTree && !entry.m_parameterTree->m_kids.empty()) {
        mfc::Menu& popup = menu.appendPopup(entry.m_moduleName);
        entry.m_parameterList.clear();
        entry.m_messagIdStart = nextCommand;
        BuildParameterMenu(nextCommand, popup, entry, 0, 0, "");
        // The end is the counter after the last item: three items from 4000 take 4000, 4004 and
        // 4008, the end is 4012 and the next module starts at 4016.
        entry.m_messagIdEnd = nextCommand;
        nextCommand += 4;
        return;
    }
    menu.appendItem(entry.m_moduleName, nextCommand);
    entry.m_messagIdStart = entry.m_messagIdEnd = nextCommand;
    nextCommand += 4;
}

}  // namespace

void BuildMenus(CModuleInfoList& catalogue, mfc::Menu& mainMenu) {
    uint32_t nextCommand = catalogue.nextCommandId();
    uint32_t nextHelpCommand = catalogue.nextHelpCommandId();
    int position = 0;
    mfc::Menu* holder = FindMenuByText(&mainMenu, "Instance", position);
    if (!holder) return;
    mfc::Menu* instanceMenu = holder->item(static_cast<size_t>(position)).popup.get();
    if (!instanceMenu) return;
    auto available = [](const CModuleInfo& e) { return e.m_availableFlash || e.m_availableInstance; };

    for (int32_t type = 1; type < kModuleTypeCount; ++type) {
        mfc::Menu* popup = nullptr;
        for (CModuleInfo* e : catalogue.byName()) {
            if (e->m_moduleType != type || !available(*e) || e->m_parentModuleId != 0) continue;
            // Created at the first matching module, so a type without one gets no empty popup.
            if (!popup) popup = &instanceMenu->appendPopup(std::string("Add ") + kTypeNames[type]);
            AddModuleItems(nextCommand, *popup, *e, type, 0);
        }
    }
    for (int32_t type = 1; type < kModuleTypeCount; ++type) {
        for (CModuleInfo* e : catalogue.byName()) {
            if (e->m_moduleType != type || !available(*e) || e->m_parentModuleId == 0) continue;
            CModuleInfo* parent = catalogue.FindEntry(e->m_parentModuleId, 0, 0);
            if (!parent) continue;
            int at = 0;
            mfc::Menu* menu = FindMenuByText(&mainMenu, parent->m_moduleName, at);
            // A parent with several instances is listed as "name_1", "name_2" and so on, so the
            // plain name finds nothing and the child's instance number picks the item.
            if (!menu) {
                const std::string numbered = parent->m_moduleName + "_" + std::to_string(e->m_parentInstanceId);
                menu = FindMenuByText(&mainMenu, numbered, at);
            }
            if (!menu) continue;
            mfc::MenuItem& item = menu->item(static_cast<size_t>(at));
            // An item that opens a popup no longer sends its own command, so the parent is offered
            // again as the popup's first entry. Later children of the same parent find the popup
            // in place and are just appended.
            if (!item.popup) {
                item.popup = std::make_unique<mfc::Menu>();
                item.id = 0;
                AddModuleItems(nextCommand, *item.popup, *parent, parent->m_moduleType, e->m_parentInstanceId);
            }
            AddModuleItems(nextCommand, *item.popup, *e, type, 0);
        }
    }

    // Stored before the help part, whose early returns would otherwise lose the ids already in
    // use.
    catalogue.SetNextCommandId(nextCommand);

    mfc::Menu* helpHolder = FindMenuByText(&mainMenu, "&Help", position);
    if (!helpHolder) return;
    mfc::Menu* help = helpHolder->item(static_cast<size_t>(position)).popup.get();
    if (!help) return;
    for (const std::string& file : catalogue.helpFiles()) {
        std::string base = file.substr(file.find_last_of('/') + 1);
        base = base.substr(0, base.find_last_of('.'));
        mfc::MenuItem item;
        item.text = base;
        item.id = nextHelpCommand++;
        auto& items = help->items();
        // Inserts behind the menu's first item, or at the front of an empty menu. Each file lands
        // above the one before, so A then B shows as B, A.
        items.insert(items.begin() + std::min<ptrdiff_t>(1, static_cast<ptrdiff_t>(items.size())), std::move(item));
    }
    catalogue.SetNextHelpCommandId(nextHelpCommand);
}

}  // namespace dov
