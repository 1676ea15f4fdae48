// The rows of dov's command table and the compile-time checks over them: no two rows share an
// id, every menu entry has a row that gives its text, and each dialog's control ids are unique.
// A failed check names the id and the rows in the compiler's message (the template arguments).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

#include "platform/mfc/menu.h"

namespace dov {

// What a row sets on its menu entry when the menus are brought up to date.
struct MenuState {
    bool enabled = true;
    bool checked = false;
    bool shown = true;  // a pop-up built for one showing leaves the entry out when false
};

// One command, or a block of ids handed out at run time (the recent files, presets, module
// menus, tools, help files). `run` returns false when the id is not live (a module id that no
// module has); `state` is null for a command whose entry the menus leave as it is.
template <class Owner>
struct CommandRow {
    uint32_t first;
    uint32_t last;
    const char* name;
    const char* menuText;  // null for a command without a menu entry of its own
    bool (*run)(Owner& owner, uint32_t id);
    MenuState (*state)(const Owner& owner) = nullptr;
    bool changesGraph = false;  // refused while the graph is being changed

    constexpr bool covers(uint32_t id) const { return id >= first && id <= last; }
};

template <class Owner, size_t N>
constexpr const CommandRow<Owner>* FindRow(const CommandRow<Owner> (&rows)[N], uint32_t id) {
    for (const CommandRow<Owner>& row : rows)
        if (row.covers(id)) return &row;
    return nullptr;
}

// Sets the entries of the rows that have a state.
template <class Owner, size_t N>
void SetMenuStates(mfc::Menu& menu, const CommandRow<Owner> (&rows)[N], const Owner& owner) {
    for (const CommandRow<Owner>& row : rows) {
        if (!row.state) continue;
        const MenuState state = row.state(owner);
        menu.enableCommand(row.first, state.enabled);
        menu.checkCommand(row.first, state.checked);
    }
}

// A row's id range and name, for checking rows of different owners together.
struct CommandSpan {
    uint32_t first = 0, last = 0;
    const char* name = nullptr;
    const char* menuText = nullptr;
};

template <class Owner, size_t N>
constexpr std::array<CommandSpan, N> Spans(const CommandRow<Owner> (&rows)[N]) {
    std::array<CommandSpan, N> spans{};
    for (size_t i = 0; i < N; ++i) spans[i] = {rows[i].first, rows[i].last, rows[i].name, rows[i].menuText};
    return spans;
}

template <size_t A, size_t B>
constexpr std::array<CommandSpan, A + B> Join(const std::array<CommandSpan, A>& a,
                                              const std::array<CommandSpan, B>& b) {
    std::array<CommandSpan, A + B> all{};
    for (size_t i = 0; i < A; ++i) all[i] = a[i];
    for (size_t i = 0; i < B; ++i) all[A + i] = b[i];
    return all;
}

// A name copied into a value the compiler prints when a check fails.
struct ShownName {
    char text[48]{};
    constexpr ShownName() = default;
    constexpr ShownName(const char* s) {  // NOLINT: converts on purpose
        for (size_t i = 0; s && s[i] && i + 1 < sizeof text; ++i) text[i] = s[i];
    }
};

// Two rows whose ids meet (id 0: none).
struct CommandClash {
    uint32_t id = 0;
    ShownName first, second;
};

template <size_t N>
constexpr CommandClash FindCommandClash(const std::array<CommandSpan, N>& spans) {
    for (size_t i = 0; i < N; ++i)
        for (size_t j = i + 1; j < N; ++j)
            if (spans[i].first <= spans[j].last && spans[j].first <= spans[i].last)
                return {spans[i].first > spans[j].first ? spans[i].first : spans[j].first, spans[i].name,
                        spans[j].name};
    return {};
}

template <CommandClash C>
struct CommandIdsUnique {
    static_assert(C.id == 0, "two command rows share an id: the id and both rows are named in CommandClash above");
    static constexpr bool value = true;
};

// A menu, toolbar or key entry whose id no row has, or whose row has no menu text (id 0: none).
struct MissingCommand {
    uint32_t id = 0;
    size_t entry = 0;
    ShownName where;
};

template <size_t N>
constexpr const CommandSpan* FindSpan(const std::array<CommandSpan, N>& spans, uint32_t id) {
    for (const CommandSpan& span : spans)
        if (id >= span.first && id <= span.last) return &span;
    return nullptr;
}

template <MissingCommand M>
struct EveryEntryHasARow {
    static_assert(M.id == 0, "an entry names a command id without a row in the command table (MissingCommand above)");
    static constexpr bool value = true;
};

// A menu's layout: popups and separators carry their own text, a command entry only its id.
struct MenuEntry {
    int depth;
    const char* popup;  // the popup's text; "" for a separator; null for a command
    uint32_t id;
};

constexpr MenuEntry Popup(int depth, const char* text) { return {depth, text, 0}; }
constexpr MenuEntry Separator(int depth) { return {depth, "", 0}; }
constexpr MenuEntry Command(int depth, uint32_t id) { return {depth, nullptr, id}; }

template <size_t N, size_t S>
constexpr MissingCommand FindMenuEntryWithoutRow(const MenuEntry (&menu)[N], const std::array<CommandSpan, S>& spans,
                                                 const char* where) {
    for (size_t i = 0; i < N; ++i) {
        if (menu[i].popup) continue;
        const CommandSpan* span = FindSpan(spans, menu[i].id);
        if (!span || !span->menuText) return {menu[i].id, i, where};
    }
    return {};
}

// Ids of a toolbar or the keys, each of which must have a row.
template <size_t N, size_t S>
constexpr MissingCommand FindIdWithoutRow(const std::array<uint32_t, N>& ids, const std::array<CommandSpan, S>& spans,
                                          const char* where) {
    for (size_t i = 0; i < N; ++i)
        if (ids[i] != 0 && !FindSpan(spans, ids[i])) return {ids[i], i, where};
    return {};
}

// The menu rows the platform loads, the texts taken from the command rows.
template <size_t N, size_t S>
constexpr std::array<mfc::MenuRow, N> BuildMenu(const MenuEntry (&menu)[N], const std::array<CommandSpan, S>& spans) {
    std::array<mfc::MenuRow, N> rows{};
    for (size_t i = 0; i < N; ++i) {
        const CommandSpan* span = menu[i].popup ? nullptr : FindSpan(spans, menu[i].id);
        rows[i] = {menu[i].depth, span ? span->menuText : menu[i].popup, menu[i].id};
    }
    return rows;
}

// A pop-up menu for one showing: each command entry takes its row's text and state, and an entry
// whose row does not apply this time is left out.
template <class Owner, size_t N, size_t M>
void BuildPopupMenu(mfc::Menu& menu, const MenuEntry (&layout)[N], const CommandRow<Owner> (&rows)[M],
                    const Owner& owner) {
    std::vector<mfc::MenuRow> entries;
    std::vector<std::pair<uint32_t, MenuState>> states;
    for (const MenuEntry& entry : layout) {
        if (entry.popup) {
            entries.push_back({entry.depth, entry.popup, 0});
            continue;
        }
        const CommandRow<Owner>* row = FindRow(rows, entry.id);
        const MenuState state = row && row->state ? row->state(owner) : MenuState{};
        if (!row || !state.shown) continue;
        entries.push_back({entry.depth, row->menuText, entry.id});
        states.emplace_back(entry.id, state);
    }
    mfc::loadMenu(menu, entries.data(), entries.size());
    for (const auto& [id, state] : states) {
        menu.enableCommand(id, state.enabled);
        menu.checkCommand(id, state.checked);
    }
}

// ---- dialogs' control ids --------------------------------------------------------------------

// The id static controls share: not a control anyone addresses.
inline constexpr uint32_t kStaticControlId = 0xFFFF;

struct ControlClash {
    uint32_t id = 0;
    size_t first = 0, second = 0;  // the controls' places in the template
    ShownName dialog;
};

template <class Control>
constexpr ControlClash FindControlClashIn(const Control* controls, size_t count, const char* dialog) {
    for (size_t i = 0; i < count; ++i) {
        if (controls[i].id == 0 || controls[i].id == kStaticControlId) continue;  // labels nobody addresses
        for (size_t j = i + 1; j < count; ++j)
            if (controls[i].id == controls[j].id) return {controls[i].id, i, j, dialog};
    }
    return {};
}

template <class Control, size_t N>
constexpr ControlClash FindControlClash(const Control (&controls)[N], const char* dialog) {
    return FindControlClashIn(controls, N, dialog);
}

// The same over a table the code computes (rows of controls made in a loop).
template <class Control, size_t N>
constexpr ControlClash FindControlClash(const std::array<Control, N>& controls, const char* dialog) {
    return FindControlClashIn(controls.data(), N, dialog);
}

// A template's controls from their checked table.
template <class Control, size_t N>
std::vector<Control> ControlList(const Control (&controls)[N]) {
    return {std::begin(controls), std::end(controls)};
}

template <class Control, size_t N>
std::vector<Control> ControlList(const std::array<Control, N>& controls) {
    return {controls.begin(), controls.end()};
}

// A window's controls as spans, to check them against its menu rows: buttons and menu entries
// reach the same onCommand. A label nobody addresses gets an empty span, which meets nothing.
template <class Control, size_t N>
constexpr std::array<CommandSpan, N> ControlSpans(const Control (&controls)[N], const char* window) {
    std::array<CommandSpan, N> spans{};
    for (size_t i = 0; i < N; ++i) {
        const uint32_t id = controls[i].id;
        const bool addressed = id != 0 && id != kStaticControlId;
        spans[i] = {addressed ? id : 1, addressed ? id : 0, window, nullptr};
    }
    return spans;
}

template <ControlClash C>
struct ControlIdsUnique {
    static_assert(C.id == 0, "two controls of one dialog share an id (ControlClash above names it)");
    static constexpr bool value = true;
};

}  // namespace dov
