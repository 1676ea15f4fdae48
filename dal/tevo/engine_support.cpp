// Addressing, placements, other halves and comments of the access engines.
#include "dal/tevo/engine_support.h"

#include "kolv/host_interface.h"

namespace tevo {

// The address bytes, mask and shift are worked out alike for all types; only the source of device
// and port depends on the type. Mask and shift come from the item, so two items on one entry can
// get different targets.
RegisterTarget targetOf(const RegisterEntry& entry, const ItemRecord* item, std::int16_t type) {
    RegisterTarget t{};
    t.deviceWord = entry.deviceWord;
    t.address = entry.address;
    if (isModuleType(type)) {
        // A module type's device word holds the module id, so the bus address has to come from the
        // item.
        t.device = static_cast<std::uint8_t>((item->toField >> 25) & 0x7F);
        t.port = static_cast<std::uint8_t>((item->toField >> 16) & 0xFF);
    } else {
        // Bit 8 belongs to neither part: 0x7612 gives device 0x3B and port 0x12.
        t.device = static_cast<std::uint8_t>((entry.deviceWord >> 9) & 0x7F);
        t.port = static_cast<std::uint8_t>(entry.deviceWord & 0xFF);
    }
    t.a3 = static_cast<std::uint8_t>(t.address >> 24);
    t.a2 = static_cast<std::uint8_t>(t.address >> 16);
    t.a1 = static_cast<std::uint8_t>(t.address >> 8);
    t.a0 = static_cast<std::uint8_t>(t.address);
    t.mask = item->extra1Field;
    t.shift = lowestSetBit(t.mask);
    return t;
}

std::uint32_t selectWord(const RegisterTarget& t) {
    // Module id 0x0012 with instance 1 gives 0x001201 below the command byte. Without the 16-bit
    // cut a wider device word would run into the command.
    return static_cast<std::uint32_t>(CMD_SELECT) << 24 | (t.deviceWord & 0xFFFF) << 8 | t.a2;
}

RegisterWidth registerWidth(std::int16_t type) {
    switch (type) {
        case TYPE_32BIT_MEMORY_SHORT:
        case TYPE_32BIT_MODULE: return RegisterWidth::Halves32;
        case TYPE_16BIT_MSK_MEM_SHORT:
        case TYPE_16BIT_MSK_MODULE: return RegisterWidth::MaskedField;
        // Types outside the short and module families also end here, so this answer says nothing
        // about their real width.
        default: return RegisterWidth::Plain16;
    }
}

std::uint32_t fieldMask(std::uint32_t mask) {
    // The signed cast makes the shift copy bit 31: 0x0FF0 gives 0xFF, but 0xFF000000 gives
    // 0xFFFFFFFF.
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(mask) >> lowestSetBit(mask));
}

void placeMasked32(ItemRecord* item, std::uint32_t value) {
    storeValue32(item, (value & item->extra1Field) >> lowestSetBit(item->extra1Field));
}

void placeMasked16(ItemRecord* item, std::uint32_t value) {
    // The shift comes before the cut to 16 bits, so a mask of 0xFFFF0000 still yields the upper
    // half: 0x12345678 is stored as 0x1234.
    storeValue16(item, static_cast<std::uint16_t>((value & item->extra1Field) >> lowestSetBit(item->extra1Field)));
}

void placeValue(ItemRecord* item, std::int16_t type, std::uint32_t value) {
    switch (type) {
        case TYPE_32BIT_MEMORY:
        case TYPE_32BIT_REGISTER:
        case TYPE_PORT:
        case TYPE_32BIT_MEMORY_SHORT:
        case TYPE_32BIT_MODULE: placeMasked32(item, value); return;
        case TYPE_16BIT_MEMORY_SHORT:
        case TYPE_16BIT_MODULE: placeMasked16(item, value); return;
        case TYPE_16BIT_MSK_MEM_SHORT:
        case TYPE_16BIT_FLASH_RD: storeValue16(item, static_cast<std::uint16_t>(value)); return;
        case TYPE_16BIT_MSK_MODULE:
            // The value is taken as already shifted down, so the mask is moved to it: with mask
            // 0x0FF0, 0x3A5 is stored as 0xA5.
            storeValue16(item, static_cast<std::uint16_t>(value & fieldMask(item->extra1Field)));
            return;
        case TYPE_SELECT_MODULE: {
            auto* bytes = static_cast<std::uint8_t*>(item->value);
            // Three bytes are written, lowest first; the buffer's fourth byte keeps its content.
            for (int k = 0; k < 3; ++k) bytes[k] = static_cast<std::uint8_t>(value >> (8 * k));
            return;
        }
        case TYPE_64BIT_PMEMORY:
        case TYPE_32BIT_FLASH_RD: storeValue32(item, value); return;
        default: return;
    }
}

void shareWithBoundItems(int entry, std::uint32_t value, const ItemRecord* source) {
    const auto type = static_cast<std::int16_t>(registerAt(entry).type);
    // The processor answers a masked-field read with the field of the mask asked for, so that
    // value is no news to an item on the same register with another mask.
    const bool fieldOfMask = registerWidth(type) == RegisterWidth::MaskedField;
    forEachItemOnEntry(entry, [&](ItemRecord* item) {
        if (item == source || !item->value) return;
        // The null test must stay first, as the mask comparison reads the source.
        if (fieldOfMask && (source == nullptr || item->extra1Field != source->extra1Field)) return;
        placeValue(item, type, value);
    });
}

int otherHalfEntry(int entry, bool anyAccess) {
    RegisterKey key = registerKeyOf(registerAt(entry));
    key.portBit ^= 1;
    if (!anyAccess) return findRegister(key);
    const std::size_t count = registerCount();
    for (std::size_t index = 0; index < count; ++index) {
        RegisterKey other = registerKeyOf(registerAt(static_cast<int>(index)));
        // Overwriting the copy's access mode takes it out of the comparison; the lowest matching
        // index wins.
        other.access = key.access;
        if (other == key) return static_cast<int>(index);
    }
    return -1;
}

std::string moduleComment(const char* lead, std::uint32_t moduleId, std::uint32_t instance) {
    const char* name = findModuleName(static_cast<std::uint16_t>(moduleId));
    // The text closes a comment that the lead must have opened.
    return formatComment("%smodule:0x%4.4X inst:0x%2.2X %s */", lead, moduleId & 0xFFFF, instance & 0xFF,
                         name ? name : " ");
}

void applyNoLogOption(ItemRecord* item) {
    if (item->extra2Field & OPT_NO_LOG) item->accessFlags |= kolv::ACC_NO_LOG;
    else
        item->accessFlags &= ~kolv::ACC_NO_LOG;
}

}  // namespace tevo
