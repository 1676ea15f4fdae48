// The write engine: one bound item of a register, memory, module, port, jump or select type written
// to the processor, masked fields merged into its register entry's shadow value.
#include "dal/tevo/compiler_glue.h"
#include "dal/tevo/engine_support.h"
#include "dal/tevo/engines.h"
#include "dal/tevo/spi_engine.h"
#include "dal/tevo/transfers.h"
#include "kolv/host_interface.h"

namespace tevo {

namespace {

// A write's lasting effects on the entry: the written flag when the word changes the shadow value,
// the shadow value, the access count. Returns the code.
std::int16_t finish(int entry, std::uint32_t word, std::int16_t code) {
    RegisterEntry& e = registerAt(entry);
    if (e.value != word) e.written = 1;
    e.value = word;
    ++e.accessCount;
    return code;
}

// The first of two codes that is not 0.
std::int16_t firstFailure(std::int16_t earlier, std::int16_t later) { return earlier != 0 ? earlier : later; }

// The read before a write, when the entry asks for it and can be read: it refreshes the shadow
// value. Returns its code (0 when there was none).
std::int16_t readBeforeWrite(int entry, I2CTransferFn read, I2CTransferFn write, ItemRecord* item) {
    const RegisterEntry& e = registerAt(entry);
    if (e.access == ACCESS_WRITE_ONLY || !(e.options & OPT_READ_BEFORE_WRITE)) return 0;
    return readRegister(entry, read, write, item);
}

// The masked merge: the field of V under the mask, over the shadow value's other bits (refreshed
// first when the entry asks for it; the item's value buffer then gets V back).
std::uint32_t merge(int entry, I2CTransferFn read, I2CTransferFn write, ItemRecord* item, const RegisterTarget& t,
                    std::uint32_t value, std::int16_t& readCode) {
    readCode = readBeforeWrite(entry, read, write, item);
    storeValue32(item, value);
    const std::uint32_t field = (value << t.shift) & t.mask;
    return field | (registerAt(entry).value & ~t.mask);
}

void selectModule(DeviceLink& link, const RegisterTarget& t) {
    link.word(t.port, selectWord(t), moduleComment("  /* ", t.deviceWord, t.a2));
}

// A register access word: the address with its flags, then 16 data bits.
std::uint32_t registerWord(const RegisterTarget& t, std::uint8_t flags, std::uint32_t data) {
    return static_cast<std::uint32_t>(t.registerHigh(flags)) << 24 | static_cast<std::uint32_t>(t.a0) << 16 |
           (data & 0xFFFF);
}

// Types 0, 1, 6, 7, 9 and 10. The re-read of the merge comes before the write's own batch, so that
// each batch holds exactly the transfers it announces.
std::int16_t writeMasked(int entry, I2CTransferFn read, I2CTransferFn write, ItemRecord* item, std::int16_t type,
                         const RegisterTarget& t, DeviceLink& link) {
    if (isModuleType(type)) logItemCommand("WR", item, type);
    std::int16_t readCode = 0;
    const std::uint32_t word = merge(entry, read, write, item, t, loadValue32(item), readCode);
    switch (type) {
        case TYPE_32BIT_MEMORY:
            link.announce(3);
            link.word(t.port, WORD_MEMORY_ADDRESS | t.a1 << 8 | t.a0);
            link.word(t.port,
                      static_cast<std::uint32_t>(t.a3) << 24 | static_cast<std::uint32_t>(t.a2) << 16 | word >> 16);
            link.word(t.port, word & 0xFFFF);
            break;
        case TYPE_32BIT_REGISTER: {
            link.word(t.port, WORD_IHB_REGISTER, formatComment("  /* write IHB Register Adr: 0x%8.8X */", t.address));
            const std::uint8_t address[5] = {t.port, t.a3, t.a2, t.a1, t.a0};
            const std::uint8_t none[1] = {0};
            link.write(address, 5, none, 0);
            link.word(t.port, word);
            break;
        }
        default: {
            // Types 6, 7, 9 and 10: 16 bits, or 32 in two halves, after the select of a module type.
            const bool halves = registerWidth(type) == RegisterWidth::Halves32;
            const bool module = isModuleType(type);
            const int batch = (halves ? 2 : 1) + (module ? 1 : 0);
            if (batch > 1) link.announce(batch);
            if (module) selectModule(link, t);
            link.word(t.port, registerWord(t, halves ? REG_FLAG_32BIT : 0, halves ? word >> 16 : word));
            if (halves) link.word(t.port, word & 0xFFFF);
            break;
        }
    }
    return finish(entry, word, firstFailure(readCode, link.failure()));
}

// Types 8 and 11: the processor merges the field itself; the value is the field, not shifted. The
// re-read refreshes the shadow value only.
std::int16_t writeField(int entry, I2CTransferFn read, I2CTransferFn write, ItemRecord* item, std::int16_t type,
                        const RegisterTarget& t, DeviceLink& link) {
    const bool module = type == TYPE_16BIT_MSK_MODULE;
    std::uint32_t field = loadValue32(item);
    if (module) {
        if (!(item->extra2Field & OPT_NO_LOG)) logItemCommand("WR", item, type);
        if (t.mask != 0) field &= fieldMask(t.mask);
    } else {
        field &= 0xFFFF;
    }
    std::int16_t readCode = 0;
    if (registerAt(entry).access != ACCESS_WRITE_ONLY) {
        readCode = readBeforeWrite(entry, read, write, item);
        storeValue16(item, static_cast<std::uint16_t>(field));
    }
    link.announce(module ? 3 : 2);
    if (module) selectModule(link, t);
    link.word(t.port, registerWord(t, REG_FLAG_MASKED, field >> 16));
    link.word(t.port, (t.mask & 0xFFFF) << 16 | (field & 0xFFFF));
    return finish(entry, field, firstFailure(readCode, link.failure()));
}

// Whether a write of this port bit sends both words of a port or program memory word, by the
// item's write trigger; otherwise it only keeps its word.
bool triggersSend(const ItemRecord* item, bool bit1) {
    switch ((item->extra2Field & OPT_WRITE_TRIGGER) >> 1) {
        case 0: return !bit1;
        case 1: return bit1;
        case 3: return true;
        default: return false;
    }
}

// The shadow value of the other half's entry (of whatever access mode), 0 when it has none.
std::uint32_t otherHalfWord(int entry) {
    const int other = otherHalfEntry(entry, true);
    return other < 0 ? 0 : registerAt(other).value;
}

// Type 2: both words of the port, with this item's field merged into its own.
std::int16_t writePort(int entry, I2CTransferFn write, ItemRecord* item, const RegisterTarget& t) {
    const std::uint32_t field = (loadValue32(item) << t.shift) & t.mask;
    const std::uint32_t word = field | (registerAt(entry).value & ~t.mask);
    const bool bit1 = registerAt(entry).portBit != 0;
    if (!triggersSend(item, bit1)) return finish(entry, word, 0);
    const std::uint32_t other = otherHalfWord(entry);
    const std::int16_t code = sendPortWords(write, static_cast<std::uint8_t>(item->fromField), bit1 ? word : other,
                                            bit1 ? other : word, t.port, t.device);
    return finish(entry, word, code);
}

// Type 12: both halves of the 64-bit program memory word, then the read that ends the access.
std::int16_t writeProgramMemory(int entry, ItemRecord* item, const RegisterTarget& t, DeviceLink& link) {
    const std::uint32_t value = loadValue32(item);
    const bool low = registerAt(entry).portBit != 0;
    if (!triggersSend(item, low)) return finish(entry, value, 0);
    const std::uint32_t other = otherHalfWord(entry);
    link.word(t.port, WORD_PMEMORY_START);
    link.word(t.port, 0);
    link.word(t.port, t.address);
    link.word(t.port, low ? other : value);
    link.word(t.port, low ? value : other);
    ReadPair ended = ReadPair::zeroed();
    link.read(t.dataPortOdd(), READ_EXTENDED, CMD_PMEMORY_START, ended);
    return finish(entry, value, link.failure());
}

}  // namespace

std::int16_t writeRegister(int entry, I2CTransferFn read, I2CTransferFn write, ItemRecord* item, std::int16_t type) {
    markItemWritten(item);
    applyNoLogOption(item);
    const RegisterTarget t = targetOf(registerAt(entry), item, type);
    DeviceLink link(read, write, item, t.device);
    switch (type) {
        case TYPE_16BIT_FLASH_RD:
        case TYPE_32BIT_FLASH_RD: setItemText(item, "Error: Command is Read Only"); return kolv::ERR_DAL;
        case TYPE_SELECT_MODULE: {
            // A select changes which module later accesses reach; it keeps no shadow value.
            logItemCommand("WR", item, type);
            const std::uint32_t value = loadValue32(item);
            return link.word(t.port, static_cast<std::uint32_t>(CMD_SELECT) << 24 | (value & 0xFFFFFF),
                             moduleComment("  /* ", value >> 8, value));
        }
        case TYPE_JUMP:
            for (std::uint32_t word : {WORD_JUMP, t.address, WORD_JUMP_GUARD, t.address}) link.word(t.port, word);
            return finish(entry, loadValue32(item), link.failure());
        case TYPE_PORT: return writePort(entry, write, item, t);
        case TYPE_64BIT_PMEMORY: return writeProgramMemory(entry, item, t, link);
        case TYPE_16BIT_MSK_MEM_SHORT:
        case TYPE_16BIT_MSK_MODULE: return writeField(entry, read, write, item, type, t, link);
        default: return writeMasked(entry, read, write, item, type, t, link);
    }
}

}  // namespace tevo
