// The bus adapter (interface) kinds in one table. A row names the kind's number (stored in documents
// and in an item's record), its name (the word of documents, settings and the dialogs), the bus's
// factory of its object, its preferences command in the document's I2C menu, the lists that offer it
// and, when the kind has a failure code of its own, the slot of that code and the text shown while
// its object is missing. Every list of kinds in Kolvane is read from here: a new kind is one row
// (and its factory in the bus layer, which only the bus expands).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "kolv/error_codes.h"

namespace kolv {

// A watch item's interface kind. 65535 stands for the program's default kind.
using InterfaceKind = std::uint16_t;
inline constexpr InterfaceKind kDefaultKind = 65535;

// The lists a kind is offered in (a row's flags). Each list keeps its kinds in the table's order.
inline constexpr std::uint32_t kOfferedAsItemInterface = 0x01;  // the item's properties and documents
inline constexpr std::uint32_t kReadFromSettings = 0x02;        // I2CDEFAULTINTERFACE at start-up
inline constexpr std::uint32_t kOfferedAsDefault = 0x04;        // the "Default Interface..." dialog
inline constexpr std::uint32_t kOfferedInSwitch = 0x08;         // the "Switch Interfaces..." dialog
// The kind's failures carry a code of its own (kFirstInterfaceFailureCode + the row's slot) whose
// text is asked of the kind's object.
inline constexpr std::uint32_t kOwnFailureText = 0x10;
// An item writing through the kind leaves its failures to the adapter: no error-window line.
inline constexpr std::uint32_t kQuietWriteFailures = 0x20;
// The kind's failures carry the common codes; its object's error text tells why the last transfer
// failed, and the error window gives it beside the item's line.
inline constexpr std::uint32_t kFailureReasonText = 0x40;

inline constexpr ErrorCode kFirstInterfaceFailureCode = 1232;

// Every list offers every kind: a kind the dialogs offer is one that settings and documents read
// back. The ECP kind's missing-object text names the interface library, as users have it.
// clang-format off
// X(kind constant, number, name, bus factory, preferences command, its menu text, flags,
//   failure slot (-1 none), text while the object is missing)
#define KOLV_INTERFACE_KINDS(X)                                                                              \
    X(kInterfaceLibraryKind, 0, "Interface DLL", makeInterfaceLibraryAdapter,                                \
      1035, "Interface DLL Preferences...",                                                                  \
      kOfferedAsItemInterface | kReadFromSettings | kOfferedAsDefault | kOfferedInSwitch | kOwnFailureText,  \
      2, "I2C DLL interface not instanciated")                                                               \
    X(kLptKind, 1, "I2C LPT", makeLptAdapter,                                                                \
      1034, "LPT Preferences...",                                                                            \
      kOfferedAsItemInterface | kReadFromSettings | kOfferedAsDefault | kOfferedInSwitch | kOwnFailureText,  \
      0, "I2C LPT interface not instanciated")                                                               \
    X(kComKind, 2, "I2C COM", makeComAdapter,                                                                \
      1031, "I2C COM Preferences...",                                                                        \
      kOfferedAsItemInterface | kReadFromSettings | kOfferedAsDefault | kOfferedInSwitch | kFailureReasonText, \
      -1, nullptr)                                                                                           \
    X(kUsbKind, 3, "I2C USB", makeUsbAdapter,                                                                \
      1036, "I2C USB Preferences...",                                                                        \
      kOfferedAsItemInterface | kReadFromSettings | kOfferedAsDefault | kOfferedInSwitch | kOwnFailureText | \
          kQuietWriteFailures,                                                                               \
      1, "I2C BKTB interface not instanciated")                                                              \
    X(kTeskKind, 5, "I2C Board", makeTeskAdapter,                                                            \
      1032, "I2C Board Preferences...",                                                                      \
      kOfferedAsItemInterface | kReadFromSettings | kOfferedAsDefault | kOfferedInSwitch,                    \
      -1, nullptr)                                                                                           \
    X(kEcpKind, 8, "I2C ECP", makeEcpAdapter,                                                                \
      1054, "I2C ECP Preferences...",                                                                        \
      kOfferedAsItemInterface | kReadFromSettings | kOfferedAsDefault | kOfferedInSwitch | kOwnFailureText |  \
          kQuietWriteFailures,                                                                               \
      3, "I2C DLL interface not instanciated")
// clang-format on

#define KOLV_INTERFACE_KIND_CONSTANT(constant, number, ...) inline constexpr InterfaceKind constant = number;
KOLV_INTERFACE_KINDS(KOLV_INTERFACE_KIND_CONSTANT)
#undef KOLV_INTERFACE_KIND_CONSTANT

struct InterfaceKindRow {
    InterfaceKind kind;
    const char* name;
    std::int32_t preferencesCommand;
    const char* preferencesText;
    std::uint32_t flags;
    std::int16_t failureSlot;
    const char* missingText;

    constexpr bool offeredIn(std::uint32_t list) const { return (flags & list) != 0; }
    constexpr ErrorCode failureCode() const {
        return offeredIn(kOwnFailureText) ? static_cast<ErrorCode>(kFirstInterfaceFailureCode + failureSlot) : 0;
    }
};

#define KOLV_INTERFACE_KIND_ROW(constant, number, name, factory, command, text, flags, slot, missing) \
    {constant, name, command, text, flags, slot, missing},
inline constexpr InterfaceKindRow kInterfaceKinds[] = {KOLV_INTERFACE_KINDS(KOLV_INTERFACE_KIND_ROW)};
#undef KOLV_INTERFACE_KIND_ROW

constexpr const InterfaceKindRow* interfaceKindRow(InterfaceKind kind) {
    for (const InterfaceKindRow& row : kInterfaceKinds)
        if (row.kind == kind) return &row;
    return nullptr;
}

constexpr const InterfaceKindRow* interfaceKindOfCommand(std::int32_t command) {
    for (const InterfaceKindRow& row : kInterfaceKinds)
        if (row.preferencesCommand == command) return &row;
    return nullptr;
}

// The kind whose own failure code this is; null for any other code.
constexpr const InterfaceKindRow* interfaceKindOfFailureCode(std::int32_t code) {
    for (const InterfaceKindRow& row : kInterfaceKinds)
        if (row.offeredIn(kOwnFailureText) && row.failureCode() == code) return &row;
    return nullptr;
}

constexpr std::size_t interfaceKindCount(std::uint32_t list) {
    std::size_t count = 0;
    for (const InterfaceKindRow& row : kInterfaceKinds)
        if (row.offeredIn(list)) ++count;
    return count;
}

// The rows of one list, in the table's order.
template <std::uint32_t List>
constexpr std::array<InterfaceKindRow, interfaceKindCount(List)> interfaceKindsIn() {
    std::array<InterfaceKindRow, interfaceKindCount(List)> rows{};
    std::size_t n = 0;
    for (const InterfaceKindRow& row : kInterfaceKinds)
        if (row.offeredIn(List)) rows[n++] = row;
    return rows;
}

// One past the highest kind: the size of an array indexed by kind.
inline constexpr std::size_t kInterfaceKindLimit = [] {
    std::size_t limit = 0;
    for (const InterfaceKindRow& row : kInterfaceKinds)
        if (row.kind >= limit) limit = row.kind + std::size_t{1};
    return limit;
}();

inline constexpr std::size_t kInterfaceFailureSlots = interfaceKindCount(kOwnFailureText);

namespace detail {

// Kinds, commands and failure slots are keys: each once, slots 0 to kInterfaceFailureSlots - 1.
constexpr bool interfaceKindKeysUnique() {
    for (std::size_t i = 0; i < std::size(kInterfaceKinds); ++i) {
        const InterfaceKindRow& a = kInterfaceKinds[i];
        if (a.kind >= 65534 || a.name == nullptr) return false;
        if (a.offeredIn(kOwnFailureText) != (a.failureSlot >= 0 && a.missingText != nullptr)) return false;
        if (a.failureSlot >= static_cast<std::int16_t>(kInterfaceFailureSlots)) return false;
        for (std::size_t j = i + 1; j < std::size(kInterfaceKinds); ++j) {
            const InterfaceKindRow& b = kInterfaceKinds[j];
            if (a.kind == b.kind || a.preferencesCommand == b.preferencesCommand) return false;
            if (a.failureSlot >= 0 && a.failureSlot == b.failureSlot) return false;
        }
    }
    return true;
}

}  // namespace detail

static_assert(detail::interfaceKindKeysUnique(), "interface kinds, commands and failure slots must be unique");

}  // namespace kolv
