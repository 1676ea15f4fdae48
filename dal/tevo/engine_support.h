// What the read and write engines derive from a register entry and its item: the device, command
// and data ports, address bytes, mask and shift; the placements of a value into value buffers;
// the other half of a port or program memory word; and the comments of their log lines.
#pragma once

#include <cstdint>
#include <string>

#include "dal/tevo/library.h"
#include "dal/tevo/registers.h"
#include "dal/tevo/type_table.h"

namespace tevo {

constexpr bool isModuleType(std::int16_t type) {
    return type == TYPE_16BIT_MODULE || type == TYPE_32BIT_MODULE || type == TYPE_16BIT_MSK_MODULE;
}

// Where a bound register lives on the bus.
struct RegisterTarget {
    std::uint8_t device;          // 7-bit address
    std::uint8_t port;            // command port P
    std::uint32_t deviceWord;     // the entry's device word (the module id of the module types)
    std::uint32_t address;        // the entry's address A
    std::uint8_t a3, a2, a1, a0;  // A's bytes, most significant first (module types: a2 the instance)
    std::uint32_t mask;           // the item's mask M
    int shift;                    // zero bits below M's lowest set bit

    // The data port of types 0, 1, 6 and 15: P + 1 for the four paired command ports, else P.
    std::uint8_t dataPortPaired() const {
        return (port == 0x10 || port == 0x12 || port == 0x14 || port == 0x16) ? port + 1 : port;
    }
    // The data port of every other type: P with bit 0 set.
    std::uint8_t dataPortOdd() const { return static_cast<std::uint8_t>((port & 0xFE) + 1); }
    // The first selector byte of a register access: address bits 8-12 with the access flags.
    std::uint8_t registerHigh(std::uint8_t flags) const { return static_cast<std::uint8_t>((a1 & 0x1F) | flags); }
};
RegisterTarget targetOf(const RegisterEntry& entry, const ItemRecord* item, std::int16_t type);

// The select word of a module type's register: its module id and instance.
std::uint32_t selectWord(const RegisterTarget& t);

// How the register and short memory types (6 to 11) reach their register: 16 bits, 32 bits in two
// halves, or a field under a mask.
enum class RegisterWidth { Plain16, Halves32, MaskedField };
RegisterWidth registerWidth(std::int16_t type);

// M shifted down to bit 0, the vacated high bits copies of M's bit 31.
std::uint32_t fieldMask(std::uint32_t mask);

// Placements of a value into an item's value buffer (least significant byte first): the masked
// field shifted down, in 4 bytes or in the low 2 (the upper 2 keep what they held).
void placeMasked32(ItemRecord* item, std::uint32_t value);
void placeMasked16(ItemRecord* item, std::uint32_t value);

// Places a register's value into the item's value buffer by the placement of the type.
void placeValue(ItemRecord* item, std::int16_t type, std::uint32_t value);
// Places a register's value into every other item bound to the entry (the items share the entry's
// type; each has its own mask). A masked field (types 8 and 11) goes only to the items of the
// source's mask; without a source it goes to none of them.
void shareWithBoundItems(int entry, std::uint32_t value, const ItemRecord* source);

// The entry of the other 32-bit half of a port or program memory word: the same key but for the
// port bit. With anyAccess the access mode does not count either. -1 when none.
int otherHalfEntry(int entry, bool anyAccess);

// "<lead>module:0x%4.4X inst:0x%2.2X %s */" with the module's name (a blank when it has none), cut
// to 63 characters.
std::string moduleComment(const char* lead, std::uint32_t moduleId, std::uint32_t instance);

// Sets ACC_NO_LOG in the item's access flags when its option bit 4 asks for no logging, clears it
// otherwise.
void applyNoLogOption(ItemRecord* item);

}  // namespace tevo
