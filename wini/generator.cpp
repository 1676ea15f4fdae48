// The command generator: a write command on a watch item becomes its I2C command lines and one
// instruction; connections become masked writes of the source-select registers.
#include "wini/internal.h"

#include <bit>

namespace wini {

namespace {

constexpr std::uint8_t kInstanceSubAddress = 0x12;

// The group of lines one command stands for.
class LineGroup {
public:
    // The group keeps a reference to the symbol and the bare text pointer, so both must outlive
    // it. A null text is replaced by an empty one, so that the hook gets a valid string.
    LineGroup(const WiniSymbol& symbol, std::int32_t value, const char* lineText, bool instanceCommand)
        : symbol_(symbol), value_(value), lineText_(lineText ? lineText : ""), instanceCommand_(instanceCommand) {}

    // The last four arguments are cut to their low byte, so callers may pass a wider value such as
    // a whole module number shifted by 8. The comment pointer is stored as is and must stay valid
    // until emit().
    void add(std::uint8_t b0, std::uint8_t b1, std::int32_t b2, std::int32_t b3, std::int32_t b4, std::int32_t b5,
             const char* comment) {
        Line& line = lines_[count_++];
        line.bytes = {b0,
                      b1,
                      static_cast<std::uint8_t>(b2),
                      static_cast<std::uint8_t>(b3),
                      static_cast<std::uint8_t>(b4),
                      static_cast<std::uint8_t>(b5)};
        line.comment = comment;
    }

    // Runs after the last add(), because each line is handed on with its index and the final size
    // of the group.
    void emit() const {
        for (int k = 0; k < count_; ++k) {
            const WiniGeneratedLine line{lines_[k].bytes, lineText_,        lines_[k].comment, k,     count_,
                                         symbol_.type,    instanceCommand_, &symbol_,          value_};
            detail::emitGeneratedLine(line);
        }
    }

private:
    struct Line {
        std::array<std::uint8_t, 6> bytes;
        const char* comment;
    };
    const WiniSymbol& symbol_;
    std::int32_t value_;
    const char* lineText_;
    bool instanceCommand_;
    // Three lines are the longest group: select, address and data for a masked or 32-bit write.
    // add() does not check the bound, so a longer command needs a larger array.
    std::array<Line, 3> lines_{};
    int count_ = 0;
};

// The shift is done unsigned, so a negative value gives its plain two's complement bytes:
// byteOf(-2, 8) is 0xFF and byteOf(-2, 0) is 0xFE.
std::uint8_t byteOf(std::int32_t value, int shift) {
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> shift);
}

// The address must fit the command's field: 13 bits for plain and 32-bit writes, 12 for masked ones.
bool addressFits(std::int32_t address, std::int32_t limit, const char* command) {
    if (address >= 0 && address <= limit) return true;
    winiMessage(WINI_ERROR, "Address <0x%x> too large for %s", static_cast<unsigned>(address), command);
    return false;
}

// Generates one command; false when its address does not fit (nothing is generated then).
bool generate(const char* command, std::int32_t value, WiniSymbol& symbol, std::int32_t instance, const char* lineText,
              int stringIndex) {
    // Only "WR", in either case, on a symbol with an item generates anything. Everything else
    // counts as success, since false is kept for an address that does not fit.
    if (!command || (command[0] != 'W' && command[0] != 'w') || (command[1] != 'R' && command[1] != 'r') ||
        command[2] != '\0' || !symbol.item)
        return true;
    WiniItem& item = *symbol.item;
    // The value is remembered before the address is checked, so it stays on the item even when no
    // line is generated.
    item.value = value;

    // For register writes toField packs the device in bits 24-31, the sub-address in bits 16-23
    // and the module in the low 16 bits. 0x80120005 gives device 0x80, sub-address 0x12, module 5.
    const std::uint8_t device = byteOf(item.toField, 24);
    const std::uint8_t subAddress = byteOf(item.toField, 16);
    const std::int32_t moduleId = item.toField & 0xFFFF;
    // An instance of 1 or more from the caller wins; otherwise the one stored in bits 16-23 of
    // fromField, above the address, is used.
    const std::int32_t own = instance >= 1 ? instance : (item.fromField >> 16) & 0xFF;
    std::int32_t address = item.fromField & 0xFFFF;
    std::int32_t mask = item.extra1Field;

    // Register writes carry no module number, so each of their groups starts with this line, which
    // names the module and instance the following lines apply to.
    auto select = [&](LineGroup& group) {
        group.add(device, subAddress, 0xFE, moduleId >> 8, moduleId & 0xFF, own, ": select module");
    };

    switch (symbol.type) {
        case WINI_TYPE_16BIT_MODULE:
            // Only a mask whose low 16 bits are all set allows the two-line form. A narrower mask
            // falls through to the masked write, which leaves the other bits of the register
            // alone.
            if ((mask & 0xFFFF) == 0xFFFF) {
                if (!addressFits(address, 0x1FFF, "16bit write")) return false;
                LineGroup group(symbol, value, lineText, false);
                select(group);
                group.add(device, subAddress, (address >> 8) & 0xFF, address & 0xFF, byteOf(value, 8), byteOf(value, 0),
                          ": write 16bit data");
                group.emit();
                detail::emitInstruction(moduleId, own, address & 0x1FFF, WINI_WRITE_MASKED, 0xFFFF, value);
                return true;
            }
            [[fallthrough]];
        case WINI_TYPE_16BIT_MSK_MODULE: {
            if (stringIndex > 0) {
                if (mask != 0xFF00 && mask != 0x00FF) winiMessage(WINI_ERROR, "for strings, bit mask must be 8bit");
                // Two characters share one 16-bit register, so the address advances by the even
                // part of the index: index 5 adds 4 and selects the second character there.
                address += stringIndex & ~1;
                // An odd index takes the other byte of the register: in the low 16 bits 0x00FF
                // turns into 0xFF00 and the reverse.
                if (stringIndex & 1) mask = ~mask;
            }
            if (!addressFits(address, 0x0FFF, "masked write")) return false;
            // The result is ignored on purpose of flow: a value that does not fit causes a
            // warning, and the write is still generated.
            winiCheckMask(value, mask, item.sideField == 1);
            LineGroup group(symbol, value, lineText, false);
            select(group);
            // 0x60 in the high address byte marks a masked write. The address is limited to 12
            // bits because the decoder also requires bit 0x10 of this byte to be clear.
            group.add(device, subAddress, ((address >> 8) & 0xFF) | 0x60, address & 0xFF, 0, 0,
                      ": write masked command");
            // The value is sent right-aligned as given, not shifted to the position of the mask.
            group.add(device, subAddress, (mask >> 8) & 0xFF, mask & 0xFF, byteOf(value, 8), byteOf(value, 0),
                      ": write masked 16bit data");
            group.emit();
            detail::emitInstruction(moduleId, own, address & 0x1FFF, WINI_WRITE_MASKED, mask, value);
            return true;
        }
        case WINI_TYPE_32BIT_MODULE: {
            if (!addressFits(address, 0x1FFF, "32bit write")) return false;
            LineGroup group(symbol, value, lineText, false);
            select(group);
            // 0x20 marks a 32-bit write. A 13-bit address reaches only 0x1F in its high byte, so
            // the marker never collides with address bits: 0x0104 is sent as 0x21 0x04.
            group.add(device, subAddress, ((address >> 8) & 0xFF) | 0x20, address & 0xFF, byteOf(value, 24),
                      byteOf(value, 16), ": write 32bit high bytes");
            group.add(device, subAddress, 0, 0, byteOf(value, 8), byteOf(value, 0), ": write 32bit low bytes");
            group.emit();
            detail::emitInstruction(moduleId, own, address & 0x1FFF, WINI_WRITE, -1, value);
            return true;
        }
        case WINI_TYPE_INSTANCE: {
            // Instance symbols pack toField differently: the module lies in bits 8-23 and the
            // instance number in the low byte. There is no sub-address in it, so the fixed one is
            // used.
            const std::int32_t instanceModule = (item.toField >> 8) & 0xFFFF;
            const std::int32_t number = instance >= 1 ? instance : item.toField & 0xFF;
            const bool remove = item.sideField != 0;
            LineGroup group(symbol, value, lineText, true);
            if (remove) group.add(device, kInstanceSubAddress, 0xFF, 0xEB, 0, 0, ": remove module");
            else
                group.add(device, kInstanceSubAddress, 0xFF, 0xEC, 0, 0, ": create module");
            group.add(device, kInstanceSubAddress, 0, instanceModule >> 8, instanceModule & 0xFF, number,
                      ": module, instance");
            // Creation needs a third line with the 32-bit parameter; a removal ends after the
            // module and instance.
            if (!remove)
                group.add(device, kInstanceSubAddress, byteOf(value, 24), byteOf(value, 16), byteOf(value, 8),
                          byteOf(value, 0), ": create parameter");
            group.emit();
            detail::emitInstruction(instanceModule, number, 0, remove ? WINI_REMOVE_INSTANCE : WINI_CREATE_INSTANCE, -1,
                                    value);
            return true;
        }
        default: return true;
    }
}

}  // namespace

// Tests whether a right-aligned value fits the field the mask selects. With mask 0x0070 the shift
// is 4 and the width 3, so 5 fits, but 9 comes back as 1 and gives a warning. With a zero mask
// only 0 fits.
bool winiCheckMask(std::int32_t value, std::int32_t mask, bool isSigned) {
    const std::uint32_t k = static_cast<std::uint32_t>(mask);
    const std::uint32_t v = static_cast<std::uint32_t>(value);
    const int shift = k == 0 ? 0 : std::countr_zero(k);
    const int width = k == 0 ? 0 : 32 - std::countl_zero(k) - shift;
    const std::uint32_t field = ((v << shift) & k) >> shift;
    if (v == field) return true;
    if (isSigned && width > 0) {
        std::int32_t extended = static_cast<std::int32_t>(field);
        // A set top bit of the field means a negative number, so the bits above it are filled with
        // ones. For -1 and mask 0x0070 the field is 7, which extends back to -1. A width of 32 is
        // left out because shifting by 32 is undefined.
        if (width < 32 && (field & (1u << (width - 1))))
            extended = static_cast<std::int32_t>(field | ~((1u << width) - 1));
        // The comparison uses the low 16 bits of the value as a signed number, so 0xFFFF is
        // accepted as -1.
        if (extended == static_cast<std::int16_t>(value)) return true;
    }
    winiMessage(WINI_WARNING, "%sdata <0x%x> doesn't fit into mask <0x%x>", isSigned ? "signed " : "",
                static_cast<unsigned>(value), k >> shift);
    return false;
}

void winiGenerateCommand(const char* command, std::int32_t value, WiniSymbol& symbol, std::int32_t instance,
                         const char* lineText, int stringIndex) {
    generate(command, value, symbol, instance, lineText, stringIndex);
}

// Unlike winiGenerateCommand, this entry silently ignores symbols that are not watch items.
void winiWriteCommand(const char* command, std::int32_t value, WiniSymbol& symbol, std::int32_t instance,
                      const char* lineText, int stringIndex) {
    if (symbol.kind != WINI_KIND_WATCHITEM) return;
    generate(command, value, symbol, instance, lineText, stringIndex);
}

// Connects count consecutive channels, each by three masked writes: source module, source instance
// and source channel. A failure stops the loop, but writes generated before it remain.
void winiConnectChannels(std::int32_t destModule, std::int32_t destInstance, std::int32_t destChannel,
                         std::int32_t srcModule, std::int32_t srcInstance, std::int32_t srcChannel,
                         std::int32_t count) {
    // One temporary symbol serves all writes; only its address and mask change between them. Its
    // masked type sends even the full 0xFFFF mask through the masked form.
    WiniSymbol select;
    select.kind = WINI_KIND_WATCHITEM;
    select.type = WINI_TYPE_16BIT_MSK_MODULE;
    select.item = std::make_shared<WiniItem>();
    select.item->toField = static_cast<std::int32_t>(0x80000000u | (std::uint32_t{kInstanceSubAddress} << 16) |
                                                     static_cast<std::uint32_t>(destModule & 0xFFFF));
    select.moduleId = destModule & 0xFFFF;
    select.instance = destInstance & 0xFF;
    for (std::int32_t i = 0; i < count; ++i) {
        // The sum is widened to 64 bits so that a large channel number cannot overflow before the
        // range check below.
        const std::int64_t channel = static_cast<std::int64_t>(destChannel) + i;
        // Each channel takes two registers, 4 addresses apart from the next: channel 2 uses 28 for
        // the module and 30 for instance (low byte) and channel (high byte). A source channel of 0
        // or less writes 0 for every i instead of counting up.
        const struct {
            std::int64_t address;
            std::int32_t mask;
            std::int32_t value;
        } writes[] = {
            {20 + 4 * channel, 0xFFFF, srcModule},
            {22 + 4 * channel, 0x00FF, srcInstance},
            {22 + 4 * channel, 0xFF00, srcChannel > 0 ? srcChannel + i : 0},
        };
        for (const auto& write : writes) {
            // The address shares fromField with the instance, so anything above 16 bits would
            // spill into the instance bits. generate() then applies the tighter limit of 0x0FFF,
            // which makes 1018 the last usable channel.
            if (write.address < 0 || write.address > 0xFFFF) {
                winiMessage(WINI_ERROR, "Address <0x%llx> too large for %s",
                            static_cast<unsigned long long>(write.address), "masked write");
                return;
            }
            select.item->fromField = static_cast<std::int32_t>(write.address) | ((destInstance & 0xFF) << 16);
            select.item->extra1Field = write.mask;
            // A channel beyond the select registers ends the connection.
            if (!generate("WR", write.value, select, destInstance, gWiniSourceLine.c_str(), 0)) return;
        }
    }
}

}  // namespace wini
