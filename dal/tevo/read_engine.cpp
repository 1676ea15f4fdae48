// The read engine: one bound item of a register, memory, module, port, select or flash-read type
// read from the processor into its register entry's shadow value and its value buffer.
#include "dal/tevo/compiler_glue.h"
#include "dal/tevo/engine_support.h"
#include "dal/tevo/engines.h"
#include "dal/tevo/spi_engine.h"
#include "dal/tevo/transfers.h"
#include "kolv/host_interface.h"

namespace tevo {

namespace {

// The value a read gave, or the code of the transfer that failed it.
struct Sample {
    std::int16_t code = 0;
    std::uint32_t value = 0;
};

std::uint32_t join(const ReadPair& high, const ReadPair& low) {
    return static_cast<std::uint32_t>(high.value()) << 16 | low.value();
}

// The transfers of the types read in one go. Every transfer a batch announces is made; a failure
// anywhere (the module select included) fails the read.
Sample sample(std::int16_t type, const RegisterTarget& t, DeviceLink& link, ItemRecord* item) {
    ReadPair first, second;
    const std::uint8_t pt = t.dataPortPaired();
    const std::uint8_t po = t.dataPortOdd();
    Sample s;
    switch (type) {
        case TYPE_32BIT_MEMORY:
            link.announce(3);
            link.word(t.port, WORD_MEMORY_ADDRESS | t.a1 << 8 | t.a0);
            link.read(pt, t.a3, t.a2, first);
            link.read(pt, t.a3, t.a2, second);
            s.value = join(first, second);
            break;
        case TYPE_32BIT_REGISTER:
            // No batch: the first failure ends the read.
            if (link.word(t.port, WORD_IHB_REGISTER | t.a1 << 8 | t.a0,
                          formatComment("        /* read IHB Register Adr: 0x%8.8X */", t.address)) != 0 ||
                link.read(pt, t.a3, t.a2, first) != 0 || link.read(pt, 0, 0, second) != 0)
                break;
            s.value = join(first, second);
            break;
        case TYPE_SELECT_MODULE:
            link.announce(2);
            logItemCommand("RD", item, type);
            link.read(po, READ_SELECTED_MODULE, 0x00, first,
                      moduleComment("  /* ", item->fromField >> 8, item->fromField));
            link.read(po, 0, 0, second);
            s.value = static_cast<std::uint32_t>(first.bytes[0]) << 16 |
                      static_cast<std::uint32_t>(first.bytes[1]) << 8 | second.bytes[1];
            break;
        case TYPE_16BIT_MEMORY_SHORT:
        case TYPE_32BIT_MEMORY_SHORT:
        case TYPE_16BIT_MSK_MEM_SHORT:
        case TYPE_16BIT_MODULE:
        case TYPE_32BIT_MODULE:
        case TYPE_16BIT_MSK_MODULE: {
            const RegisterWidth width = registerWidth(type);
            const bool module = isModuleType(type);
            const int batch = (width == RegisterWidth::Plain16 ? 1 : 2) + (module ? 1 : 0);
            if (batch > 1) link.announce(batch);
            if (module) link.word(t.port, selectWord(t), moduleComment("        /* ", t.deviceWord, t.a2));
            const std::uint8_t port = type == TYPE_16BIT_MEMORY_SHORT ? pt : po;
            if (width == RegisterWidth::Plain16) {
                link.read(port, t.registerHigh(0), t.a0, first);
                s.value = first.value();
            } else if (width == RegisterWidth::Halves32) {
                link.read(port, t.registerHigh(REG_FLAG_32BIT), t.a0, first);
                link.read(port, 0, 0, second);
                s.value = join(first, second);
            } else {
                link.read(port, t.registerHigh(REG_FLAG_MASKED), t.a0, first);
                link.read(port, static_cast<std::uint8_t>(t.mask >> 8), static_cast<std::uint8_t>(t.mask), second);
                s.value = second.value();
            }
            break;
        }
        default: break;
    }
    s.code = link.failure();
    return s;
}

// A read's lasting effects: the shadow value, the read count, and the value of every item bound to
// the entry.
void keep(int entry, ItemRecord* item, std::uint32_t value) {
    RegisterEntry& e = registerAt(entry);
    e.value = value;
    ++e.accessCount;
    const auto type = static_cast<std::int16_t>(e.type);
    placeValue(item, type, value);
    shareWithBoundItems(entry, value, item);
}

// The other half of a port or program memory word learns the word the read gave it.
void keepOtherHalf(int entry, std::uint32_t word) {
    const int other = otherHalfEntry(entry, false);
    if (other < 0) return;
    registerAt(other).value = word;
    shareWithBoundItems(other, word, nullptr);
}

// The four data reads of a port or an SPI data word: two 32-bit words, high halves at the
// selectors (0, s2).
struct WordPair {
    ReadPair high1 = ReadPair::zeroed(), low1 = ReadPair::zeroed();
    ReadPair high2 = ReadPair::zeroed(), low2 = ReadPair::zeroed();

    void read(DeviceLink& link, std::uint8_t port, std::uint8_t s2) {
        link.read(port, 0x00, s2, high1);
        link.read(port, 0, 0, low1);
        link.read(port, 0x00, s2, high2);
        link.read(port, 0, 0, low2);
    }
    std::uint32_t first() const { return join(high1, low1); }
    std::uint32_t second() const { return join(high2, low2); }
    // The code of the first of the four reads that failed, 0 when none did.
    std::int16_t code() const {
        for (const ReadPair* pair : {&high1, &low1, &high2, &low2})
            if (pair->code != 0) return pair->code;
        return 0;
    }
};

// Type 2: both words of the port; the item shows the one of its port bit.
std::int16_t readPort(int entry, const RegisterTarget& t, DeviceLink& link, ItemRecord* item) {
    const std::uint8_t po = t.dataPortOdd();
    ReadPair start = ReadPair::zeroed();
    link.read(po, READ_EXTENDED, CMD_SPI, start);
    WordPair words;
    words.read(link, po, static_cast<std::uint8_t>(item->fromField));
    if (const std::int16_t code = words.code()) return code;
    const bool newerOrder = buildAtLeast(BUILD_WORD_ORDER);
    const std::uint32_t bit0Word = newerOrder ? words.first() : words.second();
    const std::uint32_t bit1Word = newerOrder ? words.second() : words.first();
    const bool bit1 = registerAt(entry).portBit != 0;
    keepOtherHalf(entry, bit1 ? bit0Word : bit1Word);
    keep(entry, item, bit1 ? bit1Word : bit0Word);
    return 0;
}

// Type 12: both halves of the 64-bit program memory word; the port bit picks the high (0) or low (1).
std::int16_t readProgramMemory(int entry, const RegisterTarget& t, DeviceLink& link, ItemRecord* item) {
    const std::uint8_t even = static_cast<std::uint8_t>(t.port & 0xFE);
    const std::uint8_t po = t.dataPortOdd();
    for (std::uint32_t word : {WORD_PMEMORY_START, 0u, 0u, 0xFFFFFFFFu, 0xFFFFFFFFu}) link.word(t.port, word);
    ReadPair ended = ReadPair::zeroed();
    link.read(po, READ_EXTENDED, CMD_PMEMORY_START, ended);
    const std::uint32_t addressWord = WORD_PMEMORY_ADDRESS | t.a1 << 8 | t.a0;
    link.word(even, addressWord);
    ReadPair primed[4] = {ReadPair::zeroed(), ReadPair::zeroed(), ReadPair::zeroed(), ReadPair::zeroed()};
    link.read(po, t.a3, t.a2, primed[0]);
    for (int k = 1; k < 4; ++k) link.read(po, 0, 0, primed[k]);
    link.word(even, addressWord);
    WordPair words;
    link.read(po, t.a3, t.a2, words.high1);
    link.read(po, 0, 0, words.low1);
    link.read(po, 0, 0, words.high2);
    link.read(po, 0, 0, words.low2);
    if (const std::int16_t code = words.code()) return code;
    const bool low = registerAt(entry).portBit != 0;
    keepOtherHalf(entry, low ? words.first() : words.second());
    keep(entry, item, low ? words.second() : words.first());
    return 0;
}

// Type 15: two flash bytes read directly, from build 1754.
std::int16_t readFlash16(int entry, const RegisterTarget& t, I2CTransferFn read, I2CTransferFn write,
                         ItemRecord* item) {
    if (gDalFirmwareBuild == 0) readFirmwareBuild(read, write);
    if (!buildAtLeast(BUILD_DIRECT_FLASH_READ)) {
        setItemText(item, "TEVO_FLASH_RD_16_TYPE is not implemented in 1st firmware");
        return kolv::ERR_DAL;
    }
    DeviceLink link(read, write, item, t.device);
    if (const std::int16_t code = link.word(t.port, WORD_FLASH_READ_ADDRESS | (t.address & 0xFFFF))) return code;
    ReadPair bytes;
    if (const std::int16_t code = link.read(t.dataPortPaired(), 0x00, t.a2, bytes)) return code;
    keep(entry, item, bytes.value());
    return 0;
}

// Type 16: a 32-bit flash word through the SPI engine.
std::int16_t readFlash32(int entry, const RegisterTarget& t, DeviceLink& link, I2CTransferFn write, ItemRecord* item) {
    writeSpiControl(write, SPI_IDLE, t.port, t.device);
    sendSpiCommand(write, 0, flashReadCommand(t.address), t.port, t.device);
    writeSpiControl(write, SPI_OUT_4, t.port, t.device);
    writeSpiControl(write, SPI_IN_8, t.port, t.device);
    writeSpiControl(write, SPI_IDLE, t.port, t.device);
    const std::uint8_t po = t.dataPortOdd();
    ReadPair start = ReadPair::zeroed();
    link.read(po, READ_EXTENDED, CMD_SPI, start);
    WordPair words;
    words.read(link, po, PORT_SPI_COMMAND);
    if (const std::int16_t code = words.code()) return code;
    keep(entry, item, buildAtLeast(BUILD_WORD_ORDER) ? words.first() : words.second());
    return 0;
}

}  // namespace

std::int16_t readRegister(int entry, I2CTransferFn read, I2CTransferFn write, ItemRecord* item) {
    if (item->accessFlags & kolv::ACC_OFFLINE) return 0;
    applyNoLogOption(item);
    const RegisterEntry& e = registerAt(entry);
    const auto type = static_cast<std::int16_t>(e.type);
    const RegisterTarget t = targetOf(e, item, type);
    const bool writeOnly = e.access == ACCESS_WRITE_ONLY;
    DeviceLink link(read, write, item, t.device);
    switch (type) {
        case TYPE_JUMP: return 0;
        case TYPE_PORT: return writeOnly ? 0 : readPort(entry, t, link, item);
        case TYPE_64BIT_PMEMORY: return writeOnly ? 0 : readProgramMemory(entry, t, link, item);
        case TYPE_16BIT_FLASH_RD: return readFlash16(entry, t, read, write, item);
        case TYPE_32BIT_FLASH_RD: return readFlash32(entry, t, link, write, item);
        default: break;
    }
    std::uint32_t value = e.value;
    // A register that can only be written shows what was last written to it.
    if (!writeOnly || type == TYPE_SELECT_MODULE) {
        const Sample s = sample(type, t, link, item);
        if (s.code != 0) return s.code;
        value = s.value;
    }
    keep(entry, item, value);
    if (isModuleType(type)) logItemCommand("RD", item, type);
    return 0;
}

}  // namespace tevo
