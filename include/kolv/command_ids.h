// The checks every layer's command and control ids pass at compile time: a window's commands are
// rows {first id, last id, name}, a dialog's controls rows {id, title}, and two rows that share
// an id stop the build with the id and both rows' names in the compiler's message, e.g.
//   In instantiation of 'struct kolv::IdCheck<kolv::IdClash{1037, kolv::RowName{"kCmdLogWindow"},
//   kolv::RowName{"I2C Board Preferences..."}, 31, 50}>' ... static assertion failed: an id check failed
// Also the command ranges that one layer reserves for the commands of a layer above it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "kolv/display_kinds.h"

namespace kolv {

// One row's ids: a single command (first == last) or a numbered range.
struct IdRow {
    std::int32_t first;
    std::int32_t last;
    const char* name;
};

// A name kept by value, so that it can stand in a template argument and so in the message.
struct RowName {
    char text[48]{};
};

consteval RowName rowName(const char* name) {
    RowName out;
    for (std::size_t i = 0; name && name[i] && i + 1 < sizeof out.text; ++i) out.text[i] = name[i];
    return out;
}

// The first id two rows share (id 0 when none does), with the two rows' names and their places
// (from 1, counted over the tables checked together; a control without a title has no name).
struct IdClash {
    std::int32_t id = 0;
    RowName first{};
    RowName second{};
    std::size_t firstRow = 0;
    std::size_t secondRow = 0;
};

// A command row (first, last, name) or a dialog's control (id, title).
template <typename Row>
constexpr IdRow idRowOf(const Row& row) {
    if constexpr (requires(const Row& r) { r.first; }) return IdRow{row.first, row.last, row.name};
    else
        return IdRow{row.id, row.id, row.title};
}

// The rows of several tables at once: C arrays or std::arrays of rows.
template <typename... Tables>
consteval IdClash firstIdClash(const Tables&... tables) {
    constexpr std::size_t total = (std::size(Tables{}) + ... + 0);
    std::array<IdRow, total> rows{};
    std::size_t n = 0;
    (
        [&] {
            for (const auto& row : tables) rows[n++] = idRowOf(row);
        }(),
        ...);
    for (std::size_t i = 0; i < total; ++i)
        for (std::size_t j = i + 1; j < total; ++j) {
            const IdRow& a = rows[i];
            const IdRow& b = rows[j];
            if (a.first <= b.last && b.first <= a.last)
                return IdClash{a.first > b.first ? a.first : b.first, rowName(a.name), rowName(b.name), i + 1, j + 1};
        }
    return {};
}

// An id that no row holds (0 when every id has one).
struct MissingRow {
    std::int32_t id = 0;
};

// An id outside the ranges reserved for its layer (0 when every id lies inside).
struct OutsideRange {
    std::int32_t id = 0;
};

// static_assert(IdCheck<firstIdClash(...)>::value), and likewise for a MissingRow or an
// OutsideRange: a failed check names what it found in the instantiation's argument.
template <auto found>
struct IdCheck {
    static_assert(found.id == 0,
                  "an id check failed, see the argument above: IdClash, two rows share one id (the id, both "
                  "rows' names and places); MissingRow, a menu entry names a command id of no row; OutsideRange, "
                  "a command id lies outside the ranges reserved for its layer");
    static constexpr bool value = found.id == 0;
};

// Commands that the document window's menu and an item window's menu both send, under one name.
inline constexpr std::int32_t kCmdAbout = 1050;

// The item pop-up menus' commands, which the document window hands to the object that opened the
// menu: the read-mode, format, item and Display menus, and the format menu's "Float".
inline constexpr std::int32_t kItemPopupCommandFirst = 1101;
inline constexpr std::int32_t kItemPopupCommandLast = kDisplayKindMenuLast;
inline constexpr std::int32_t kItemPopupFloatCommand = 8110;

template <typename Table>
consteval OutsideRange firstOutsideItemPopupRanges(const Table& rows) {
    for (const auto& row : rows) {
        const IdRow r = idRowOf(row);
        const bool inPopups = kItemPopupCommandFirst <= r.first && r.last <= kItemPopupCommandLast;
        const bool isFloat = r.first == kItemPopupFloatCommand && r.last == kItemPopupFloatCommand;
        if (!inPopups && !isFloat) return {r.first};
    }
    return {};
}

}  // namespace kolv
