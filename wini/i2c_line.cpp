// The decoder of I2C command lines: processor command lines (device 0x80, sub-address 0x12) turned
// back into register writes and instance creation and removal for the owner.
#include "wini/internal.h"

namespace wini {

// Kept between calls because one command can span several lines, and a selected module applies to
// the writes after it.
WiniLineState gWiniLineState;

namespace {

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::uint32_t hexValue(char c) {
    if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint32_t>(c - 'a' + 10);
    return static_cast<std::uint32_t>(c - 'A' + 10);
}

// Reads up to six blank-separated hexadecimal numbers after "<", each modulo 256.
int readBytes(const char* line, std::int32_t bytes[6]) {
    const char* p = line + 1;
    int count = 0;
    while (count < 6) {
        while (*p == ' ' || *p == '\t') ++p;
        // The prefix is skipped only when a digit follows. In a bare "0x" the 0 is read as a
        // number and the x ends the reading.
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && isHexDigit(p[2])) p += 2;
        if (!isHexDigit(*p)) break;
        std::uint32_t value = 0;
        while (isHexDigit(*p)) value = (value << 4) | hexValue(*p++);
        // Bits shifted out of a long number do not matter, as only the low byte is kept: 0x180 is
        // read as 0x80.
        bytes[count++] = static_cast<std::int32_t>(value & 0xFF);
    }
    return count;
}

void unknownCommand(const char* line) { winiMessage(WINI_ERROR, "Unknown I2C Command %s", line); }

}  // namespace

// Takes one line and advances the state machine. kind tells the caller what was completed: 0
// nothing yet, 1 a register write, 2 a creation, 3 a removal.
void winiDecodeI2CLine(const char* line) {
    WiniLineState& st = gWiniLineState;
    st.kind = 0;
    if (!line || line[0] != '<') return;
    std::int32_t b[6] = {};
    // Short lines and lines for other devices leave the state untouched, so they may stand between
    // the lines of one command.
    if (readBytes(line, b) < 6 || b[0] != 0x80 || b[1] != 0x12) return;
    switch (st.state) {
        case 0:
            st.address = 0;
            st.mask = 0;
            st.data = 0;
            if (b[2] < 0x80) {
                st.mask = -1;
                // The mask drops the command bits 0x60 from the high byte: 0x21 0x04 gives address
                // 0x0104.
                st.address = ((b[2] << 8) & 0x1FFF) | b[3];
                st.data = (b[4] << 8) | b[5];
                // A write needs a module and instance from an earlier select line; without them it
                // is reported and the state stays 0.
                if (st.moduleId == 0) {
                    winiMessage(WINI_ERROR, "Module ID not defined");
                } else if (st.instance == 0) {
                    winiMessage(WINI_ERROR, "Instance not defined");
                } else if ((b[2] & 0x60) == 0x00) {
                    st.mask = 0xFFFF;
                    st.kind = 1;
                } else if ((b[2] & 0x60) == 0x20) {
                    // data now holds the high half, and the mask stays -1 to mark a full 32-bit
                    // write. The low half comes with the next line.
                    st.state = 5;
                } else if ((b[2] & 0x70) == 0x60) {
                    st.address &= 0x0FFF;
                    st.state = 4;
                } else {
                    unknownCommand(line);
                }
            } else if (b[2] == 0xFE) {
                st.moduleId = (b[3] << 8) | b[4];
                st.instance = b[5];
            } else if (b[2] == 0xFF && b[3] == 0xEB) {
                st.state = 3;
            } else if (b[2] == 0xFF && b[3] == 0xEC) {
                st.state = 1;
            } else if (b[2] == 0xFF && b[3] == 0xF6) {
                // This command is followed by two lines that are skipped, one in state 6 and one
                // in state 7, without reporting anything to the caller.
                st.state = 6;
            } else {
                unknownCommand(line);
            }
            break;
        case 1:
            st.moduleId = (b[3] << 8) | b[4];
            st.instance = b[5];
            st.state = 2;
            break;
        case 2:
            // Assembled unsigned, since shifting a byte of 0x80 or more into the sign bit is not
            // portable on a signed int.
            st.createParameter = static_cast<std::int32_t>(
                (static_cast<std::uint32_t>(b[2]) << 24) | (static_cast<std::uint32_t>(b[3]) << 16) |
                (static_cast<std::uint32_t>(b[4]) << 8) | static_cast<std::uint32_t>(b[5]));
            st.kind = 2;
            st.state = 0;
            break;
        case 3:
            st.moduleId = (b[3] << 8) | b[4];
            st.instance = b[5];
            st.kind = 3;
            st.state = 0;
            break;
        case 4:
            st.mask = (b[2] << 8) | b[3];
            st.data = (b[4] << 8) | b[5];
            st.kind = 1;
            st.state = 0;
            break;
        case 5:
            // Joins the halves: 0x1234 from the first line and 0x5678 here give 0x12345678.
            st.data = static_cast<std::int32_t>((static_cast<std::uint32_t>(st.data) << 16) |
                                                static_cast<std::uint32_t>((b[4] << 8) | b[5]));
            st.kind = 1;
            st.state = 0;
            break;
        case 6: st.state = 7; break;
        default: st.state = 0; break;
    }
}

// Decodes one line and passes a completed command to the owner's sink, if one is set. A line that
// completes nothing has no effect here.
void winiRunI2CLine(const char* line) {
    winiDecodeI2CLine(line);
    WiniLineState& st = gWiniLineState;
    switch (st.kind) {
        case 1:
            // The code is the same for all three write forms; the mask tells them apart: 0xFFFF
            // for 16 bits, -1 for 32 bits, otherwise the mask that was sent.
            if (gWiniOwnerSink) gWiniOwnerSink(st.moduleId, st.instance, st.address, WINI_WRITE, st.mask, st.data);
            break;
        case 2:
        case 3: {
            // Address, mask and data were cleared by the first line of the sequence, so the sink
            // gets 0 for them; a creation passes its parameter in place of the data.
            const bool create = st.kind == 2;
            if (gWiniOwnerSink)
                gWiniOwnerSink(st.moduleId, st.instance, st.address,
                               create ? WINI_CREATE_INSTANCE : WINI_REMOVE_INSTANCE, st.mask,
                               create ? st.createParameter : st.data);
            // Creation and removal overwrote the selected module, so it is cleared even without a
            // sink, and the next write must be preceded by a new select line.
            st.moduleId = 0;
            st.instance = 0;
            break;
        }
        default: break;
    }
}

}  // namespace wini
