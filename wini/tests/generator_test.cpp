// The command generator: I2C lines, instructions and messages of write commands and connections.
#include "recorder.h"

namespace wini_test {
namespace {

using wini::WINI_CREATE_INSTANCE;
using wini::WINI_REMOVE_INSTANCE;
using wini::WINI_WRITE;
using wini::WINI_WRITE_MASKED;

// Compiles write, read and connect commands through the recording hooks and compares three results
// of each: the I2C lines, the instructions and the messages. Most commands sit in a table of Case
// entries, each compiled with a fresh gRecord. Separate tests cover what the table leaves out: the
// source and position attached to a line, the value an item remembers, and the register writes a
// connection expands to.
struct Case {
    const char* source;
    std::vector<std::string> lines;
    std::vector<Instruction> instructions;
    std::vector<std::string> messages;
};

// Writes to EQ.2 begin with this line, which selects module 0x1234, instance 2. A string write
// repeats it for each character.
const std::string kSelect2 = "<0x80 0x12 0xfe 0x12 0x34 0x02> : select module";

class GeneratorTest : public WiniTest {};

TEST_F(GeneratorTest, CommandsGiveTheirLinesInstructionsAndMessages) {
    // An address shares its two bytes with the command bits: 0x60 0x12 is a masked write to 0x12,
    // and 0x20 0x20 a 32-bit write to 0x20 whose data 0x12345678 is split into 0x1234 and 0x5678.
    // Data stays unshifted, so mode ON sends mask 0xf0 with 1. The level field has eight signed
    // bits, -128 to 127, so -200 draws a message and is still sent as 0xff38. Instructions keep
    // all 32 bits where the lines carry 16, as with mask 0xFFFF00FF.
    const Case cases[] = {
        {"<WR EQ.2.gain 0x1234>",
         {kSelect2, "<0x80 0x12 0x00 0x10 0x12 0x34> : write 16bit data"},
         {{0x1234, 2, 0x10, WINI_WRITE_MASKED, 0xFFFF, 0x1234}},
         {}},
        {"<WR EQ.2.coeff 0x12345678>",
         {kSelect2, "<0x80 0x12 0x20 0x20 0x12 0x34> : write 32bit high bytes",
          "<0x80 0x12 0x00 0x00 0x56 0x78> : write 32bit low bytes"},
         {{0x1234, 2, 0x20, WINI_WRITE, -1, 0x12345678}},
         {}},
        {"<WR EQ.2.mode ON>",
         {kSelect2, "<0x80 0x12 0x60 0x12 0x00 0x00> : write masked command",
          "<0x80 0x12 0x00 0xf0 0x00 0x01> : write masked 16bit data"},
         {{0x1234, 2, 0x12, WINI_WRITE_MASKED, 0xF0, 1}},
         {}},
        // The value does not fit the mask: a Warning, and the lines carry it unshifted all the same.
        {"<WR EQ.2.mode 0x1FF>",
         {kSelect2, "<0x80 0x12 0x60 0x12 0x00 0x00> : write masked command",
          "<0x80 0x12 0x00 0xf0 0x01 0xff> : write masked 16bit data"},
         {{0x1234, 2, 0x12, WINI_WRITE_MASKED, 0xF0, 0x1FF}},
         {"data <0x1ff> doesn't fit into mask <0xf>"}},
        // A 16-bit register with a partial mask is written masked; -1 fits a signed field.
        {"<WR EQ.2.level -1>",
         {kSelect2, "<0x80 0x12 0x60 0x14 0x00 0x00> : write masked command",
          "<0x80 0x12 0xff 0x00 0xff 0xff> : write masked 16bit data"},
         {{0x1234, 2, 0x14, WINI_WRITE_MASKED, 0xFF00, -1}},
         {}},
        {"<WR EQ.2.level -200>",
         {kSelect2, "<0x80 0x12 0x60 0x14 0x00 0x00> : write masked command",
          "<0x80 0x12 0xff 0x00 0xff 0x38> : write masked 16bit data"},
         {{0x1234, 2, 0x14, WINI_WRITE_MASKED, 0xFF00, -200}},
         {"signed data <0xffffff38> doesn't fit into mask <0xff>"}},
        // Instance 3 was never described: its "xx" form addresses it.
        {"<WR EQ.3.gain 1>",
         {"<0x80 0x12 0xfe 0x12 0x34 0x03> : select module", "<0x80 0x12 0x00 0x10 0x00 0x01> : write 16bit data"},
         {{0x1234, 3, 0x10, WINI_WRITE_MASKED, 0xFFFF, 1}},
         {}},
        {"<WR EQ.3.CreateInstance 7>",
         {"<0x80 0x12 0xff 0xec 0x00 0x00> : create module", "<0x80 0x12 0x00 0x12 0x34 0x03> : module, instance",
          "<0x80 0x12 0x00 0x00 0x00 0x07> : create parameter"},
         {{0x1234, 3, 0, WINI_CREATE_INSTANCE, -1, 7}},
         {}},
        {"<WR EQ.4.RemoveInstance>",
         {"<0x80 0x12 0xff 0xeb 0x00 0x00> : remove module", "<0x80 0x12 0x00 0x12 0x34 0x04> : module, instance"},
         {{0x1234, 4, 0, WINI_REMOVE_INSTANCE, -1, 0}},
         {}},
        {"<WR RemoveAllInstances>",
         {"<0x80 0x12 0xff 0xeb 0x00 0x00> : remove module", "<0x80 0x12 0x00 0xff 0xff 0x00> : module, instance"},
         {{0xFFFF, 0, 0, WINI_REMOVE_INSTANCE, -1, 0}},
         {}},
        // An instance item of a symbol file: module in toField bits 8-23, its own instance in bits 0-7.
        {"<WR MIX.1.make 0x10203>",
         {"<0x80 0x12 0xff 0xec 0x00 0x00> : create module", "<0x80 0x12 0x00 0x02 0x00 0x01> : module, instance",
          "<0x80 0x12 0x00 0x01 0x02 0x03> : create parameter"},
         {{0x200, 1, 0, WINI_CREATE_INSTANCE, -1, 0x10203}},
         {}},
        // A module given by its number.
        {"<WR m0x1a0.5.CreateInstance 1>",
         {"<0x80 0x12 0xff 0xec 0x00 0x00> : create module", "<0x80 0x12 0x00 0x01 0xa0 0x05> : module, instance",
          "<0x80 0x12 0x00 0x00 0x00 0x01> : create parameter"},
         {{0x1A0, 5, 0, WINI_CREATE_INSTANCE, -1, 1}},
         {}},
        {"<WR m0x1a0.5.RemoveInstance>",
         {"<0x80 0x12 0xff 0xeb 0x00 0x00> : remove module", "<0x80 0x12 0x00 0x01 0xa0 0x05> : module, instance"},
         {{0x1A0, 5, 0, WINI_REMOVE_INSTANCE, -1, 0}},
         {}},
        // Two characters share a register: the odd one goes into the other byte.
        {"<WR EQ.2.title \"ABC\">",
         {kSelect2, "<0x80 0x12 0x60 0x30 0x00 0x00> : write masked command",
          "<0x80 0x12 0xff 0x00 0x00 0x41> : write masked 16bit data", kSelect2,
          "<0x80 0x12 0x60 0x30 0x00 0x00> : write masked command",
          "<0x80 0x12 0x00 0xff 0x00 0x42> : write masked 16bit data", kSelect2,
          "<0x80 0x12 0x60 0x32 0x00 0x00> : write masked command",
          "<0x80 0x12 0xff 0x00 0x00 0x43> : write masked 16bit data"},
         {{0x1234, 2, 0x30, WINI_WRITE_MASKED, 0xFF00, 0x41},
          {0x1234, 2, 0x30, WINI_WRITE_MASKED, static_cast<std::int32_t>(0xFFFF00FF), 0x42},
          {0x1234, 2, 0x32, WINI_WRITE_MASKED, 0xFF00, 0x43}},
         {}},
        // A mask of 0 takes no data; a string needs an 8-bit mask.
        {"<WR EQ.2.unmasked \"AB\">",
         {kSelect2, "<0x80 0x12 0x60 0x40 0x00 0x00> : write masked command",
          "<0x80 0x12 0x00 0x00 0x00 0x41> : write masked 16bit data", kSelect2,
          "<0x80 0x12 0x60 0x40 0x00 0x00> : write masked command",
          "<0x80 0x12 0xff 0xff 0x00 0x42> : write masked 16bit data"},
         {{0x1234, 2, 0x40, WINI_WRITE_MASKED, 0, 0x41}, {0x1234, 2, 0x40, WINI_WRITE_MASKED, -1, 0x42}},
         {"data <0x41> doesn't fit into mask <0x0>", "for strings, bit mask must be 8bit"}},
        // An address the command cannot carry generates nothing.
        {"<WR EQ.2.far 1>", {}, {}, {"Address <0x3000> too large for 16bit write"}},
        {"<RD EQ.2.gain>", {}, {}, {}},
        {"<RD EQ.2.gain 5>", {}, {}, {}},
        // An item of another library defines no symbol.
        {"<WR note 1>", {}, {}, {"WatchItem <note> not found"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        // The hooks append to the record, so without this reset a case would also be compared with
        // the output of the cases before it.
        gRecord = Record{};
        compile(std::string(c.source) + "\n");
        EXPECT_EQ(lineTexts(), c.lines);
        EXPECT_EQ(gRecord.instructions, c.instructions);
        EXPECT_EQ(messageTexts(), c.messages);
    }
}

TEST_F(GeneratorTest, LinesCarryTheirSourceAndGroup) {
    compile("<WR EQ.2.mode 1> // band on\n<WR EQ.3.CreateInstance 0>\n");
    // Stops the test here if lines are missing, since the checks below index up to entry 3.
    ASSERT_EQ(gRecord.lines.size(), 6u);
    EXPECT_EQ(gRecord.lines[0].source, "<WR EQ.2.mode 1> // band on");
    EXPECT_EQ(gRecord.lines[3].source, "<WR EQ.3.CreateInstance 0>");
    // Collects each line's position in its command and that command's line count. Both commands
    // give three lines, so the position starts again at 0 with the fourth line.
    std::vector<std::pair<int, int>> groups;
    for (const Line& l : gRecord.lines) groups.emplace_back(l.index, l.count);
    const std::vector<std::pair<int, int>> expected = {{0, 3}, {1, 3}, {2, 3}, {0, 3}, {1, 3}, {2, 3}};
    EXPECT_EQ(groups, expected);
}

TEST_F(GeneratorTest, WritesKeepTheLastValueOfTheItem) {
    // The second command uses the item itself as an operand. It reads the value last written to
    // gain in this compile, 0x55, and so writes 0x56 to coeff.
    compile("<WR EQ.2.gain 0x55>\n<WR EQ.2.coeff EQ.2.gain + 1>\n");
    ASSERT_EQ(gRecord.instructions.size(), 2u);
    EXPECT_EQ(gRecord.instructions[1].data, 0x56);
    std::int32_t instance = -1;
    wini::WiniSymbol* gain = wini::findWatchItem("EQ.2.gain", &instance);
    // Ends the test on a failed lookup, because the next line follows the pointer.
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(gain->item->value, 0x55);
}

TEST_F(GeneratorTest, ConnectionsWriteTheSourceSelectRegisters) {
    // Each channel has four bytes of select registers starting at address 20, so channel 1 begins
    // at 24 and channel 4 at 20 + 4 * 4 = 36. Three masked writes fill them: the source module
    // 0x200 in the first register, then the source instance in the low byte and the source channel
    // in the high byte of the register two further on.
    compile("<Connect EQ.2.0 MIX.1.0 2>\n<Connect EQ.2.4 MIX.1.3>\n<Disconnect EQ.2.1>\n");
    const std::vector<Instruction> expected = {
        // two channels from source channel 0: the channel writes carry 0
        {0x1234, 2, 20, WINI_WRITE_MASKED, 0xFFFF, 0x200},
        {0x1234, 2, 22, WINI_WRITE_MASKED, 0x00FF, 1},
        {0x1234, 2, 22, WINI_WRITE_MASKED, 0xFF00, 0},
        {0x1234, 2, 24, WINI_WRITE_MASKED, 0xFFFF, 0x200},
        {0x1234, 2, 26, WINI_WRITE_MASKED, 0x00FF, 1},
        {0x1234, 2, 26, WINI_WRITE_MASKED, 0xFF00, 0},
        // channel 4 from source channel 3
        {0x1234, 2, 36, WINI_WRITE_MASKED, 0xFFFF, 0x200},
        {0x1234, 2, 38, WINI_WRITE_MASKED, 0x00FF, 1},
        {0x1234, 2, 38, WINI_WRITE_MASKED, 0xFF00, 3},
        // a disconnect clears the selection
        {0x1234, 2, 24, WINI_WRITE_MASKED, 0xFFFF, 0},
        {0x1234, 2, 26, WINI_WRITE_MASKED, 0x00FF, 0},
        {0x1234, 2, 26, WINI_WRITE_MASKED, 0xFF00, 0},
    };
    EXPECT_EQ(gRecord.instructions, expected);
    // Twelve instructions with three lines each: select, masked command, and mask with data.
    ASSERT_EQ(gRecord.lines.size(), 36u);
    // Entry 1 is the command line of the first instruction, where 0x14 is register 20. Entry 8 is
    // the data line of the third, with mask 0xff00 and source channel 0.
    EXPECT_EQ(lineTexts()[1], "<0x80 0x12 0x60 0x14 0x00 0x00> : write masked command");
    EXPECT_EQ(lineTexts()[8], "<0x80 0x12 0xff 0x00 0x00 0x00> : write masked 16bit data");
    EXPECT_EQ(gRecord.lines[0].source, "<Connect EQ.2.0 MIX.1.0 2>");
    EXPECT_EQ(errors() + warnings(), 0);
}

TEST_F(GeneratorTest, AConnectionBeyondTheSelectRegistersStopsWithAnError) {
    // Channel 1017 starts at 20 + 4 * 1017 = 0xFF8 and channel 1018 at 0xFFC. Channel 1019 would
    // start at 0x1000, beyond what a masked write can address.
    compile("<Connect EQ.2.1017 MIX.1.0 100000>\n");
    // A single message, although 100000 channels were asked for: the loop over the channels ends
    // at the first address that does not fit, while the writes made before it stand.
    EXPECT_EQ(messageTexts(), std::vector<std::string>{"Address <0x1000> too large for masked write"});
    EXPECT_EQ(gRecord.instructions.size(), 6u);  // channels 1017 and 1018 still fit
}

}  // namespace
}  // namespace wini_test
