// bitreg.dal's files: register, bit-slice and Verilog init files loaded and saved, info files
// saved and read back, the update file, includes, the init-file item's actions and bad input.
// The fixture first: it asks the contract header for the export declarations.
#include "dal/bitreg/tests/bitreg_test.h"

#include "dal/bitreg/files.h"
#include "testing/banked_register_device/banked_register_device.h"

namespace bitreg_test {
namespace {

constexpr char kFormat[] =
    "// Format: ::bitslice ::devname ::devaddr ::subaddr ::memaddr ::mask ::watchtype ::dir ::reset ::function "
    "::block ::alias\n";

// Each helper makes a fresh file item, hands it to the session's Write and keeps it in last_, from
// where message() reads the text the library left. Saving is also a Write call: the item's side
// picks the direction, and its from and to texts pick the format or action.
class Files : public BitregTest {
protected:
    // Side 0 loads. With both texts null the file is read as a register init file; "bitslice" or
    // "verilog" in to selects the other formats, "all" in both goes by the extension, and "reset"
    // or "refresh" in from needs no file at all.
    std::int16_t load(const std::string& file, const char* from = nullptr, const char* to = nullptr) {
        last_ = &fileItem(16, file, 0, from, to);
        return session_.write(16, *last_);
    }
    // Side 1 replaces the file and side 2 appends to it. The from text "increment" limits the
    // output to registers changed since the marks were last cleared.
    std::int16_t save(const std::string& file, std::int16_t side, const char* from = nullptr,
                      const char* to = nullptr) {
        last_ = &fileItem(16, file, side, from, to);
        return session_.write(16, *last_);
    }
    // Type 19 is the info file: side 0 loads it, 1 saves it and 2 appends to it.
    std::int16_t info(const std::string& file, std::int16_t side) {
        last_ = &fileItem(19, file, side);
        return session_.write(19, *last_);
    }
    // Valid only after a helper or the test itself has set last_, which starts as null. It gives
    // the text of the latest item, so it must be read before the next load or save.
    std::string message() const { return last_->text(); }

    // The lines of a file other than its date line.
    std::vector<std::string> linesWithoutDate(const std::string& name) {
        std::vector<std::string> lines;
        for (const std::string& line : linesOf(readFile(name))) {
            // These two lines change with the time of the run, the first in a new file and the
            // second in an appended one. Without them the rest can be compared word for word.
            if (line.find("Creation date") == std::string::npos && line.find("Append date") == std::string::npos)
                lines.push_back(line);
        }
        return lines;
    }

    // Gain is bits 3:0 with reset 3 and Mute is bit 4 with reset 1, both in register 0x10, so the
    // register's reset value is 0x13. Name is a text parameter at 0x20. A failed assertion here
    // returns from this helper, not from the test that called it.
    void loadGainInfo() {
        writeFile("dev.txt",
                  std::string(kFormat) +
                      "Gain dev 7'h4c 8'h10 0'h0 8'h0f BREG_8Bit_Register RW 3 Ctrl Ctrl unknown\n"
                      "Mute dev 7'h4c 8'h10 0'h0 8'h10 BREG_8Bit_Register RW 1 Ctrl Ctrl unknown\n"
                      "Name dev 7'h4c 8'h20 0'h0 32'hffffffff BREG_String_Parameter RW 0 Misc Misc unknown\n");
        ASSERT_EQ(info(path("dev.txt"), 0), 0) << message();
    }

    // Not owned here. Tests that build an item by hand set it too, so that message() reads the
    // right one.
    fakehost::FakeItem* last_ = nullptr;
};

TEST_F(Files, RegisterInitFileWritesAndChecksTypes) {
    // Two of the six lines reach the bus. The line starting with an exclamation mark is a comment,
    // the pause only moves the clock, and the unknown type is passed over without failing the
    // load. 1S sends one sub-address byte and 2S two, so 0x1234 goes out as 12 34, and 0xBEEF goes
    // high byte first. Words after the value are ignored.
    const std::string file = writeFile("a.ini",
                                       "// a comment\n"
                                       "BREG1S_8Bit_Register 0x4C 0x10 0x3F\n"
                                       "!BREG1S_8Bit_Register 0x4C 0x11 0x01\n"
                                       "BREG_Pause 20\n"
                                       "BREG2S_16Bit_Register 0x4C 0x1234 0xBEEF   extra words\n"
                                       "Unknown_Type 0x4C 0x10 0x3F\n");
    const std::uint64_t before = clock_.nowMs();
    ASSERT_EQ(load(file), 0) << message();
    EXPECT_EQ(transfers(), (std::vector<std::string>{"W 4c [10] 3f", "W 4c [12 34] be ef"}));
    EXPECT_EQ(clock_.nowMs() - before, 20u);
    EXPECT_TRUE(last_->record()->accessFlags & kolv::ACC_RELOAD_DOCUMENT);
    EXPECT_EQ(bitreg::model().devices[0].registers[0]->code, 1);

    // The register table outlives the load: 0x10 is still held with the one-byte type from a.ini,
    // so naming it with a two-byte type is refused.
    const std::string clash = writeFile("b.ini", "BREG2S_8Bit_Register 0x4C 0x10 1\n");
    EXPECT_EQ(load(clash), kolv::ERR_DAL);
    // The item's text keeps 63 characters, and the path may run past that, so the expected message
    // is cut at the same place.
    EXPECT_EQ(message(), ("bitreg: Reg type mismatch in " + clash).substr(0, 63));
    // Also a failed load asks for the reload.
    EXPECT_TRUE(last_->record()->accessFlags & kolv::ACC_RELOAD_DOCUMENT);

    // A write-all pass leaves the init-file item alone.
    fakehost::FakeItem& quiet = fileItem(16, file, 0);
    quiet.access(kolv::ACC_WRITE_ALL);
    // Drops the transfers of the earlier loads, so the empty list below speaks for the write-all
    // pass alone.
    host_.clearRecords();
    EXPECT_EQ(session_.write(16, quiet), 0);
    EXPECT_TRUE(host_.transfers().empty());
}

// A file name typed with letters beyond ASCII reaches the file so named, whether the host keeps
// the letters as Windows-1252 bytes or as UTF-8; a file whose name is those very bytes still wins.
TEST_F(Files, ATypedFileNameReachesTheFileOfItsLetters) {
    // The literal is split before the e because a hex escape takes every hex digit that follows,
    // and the e would become part of it. The bytes C3 BC C3 9F are two letters in UTF-8; FC DF
    // below are the same two in Windows-1252.
    const std::string utf8 = writeFile(
        "gr\xC3\xBC\xC3\x9F"
        "e.ini",
        "BREG1S_8Bit_Register 0x4C 0x10 0x3F\n");
    const std::string typed = path(
        "gr\xFC\xDF"
        "e.ini");
    // No file is named by the bytes FC DF yet, so this load succeeds only if the name is also
    // tried in its UTF-8 form.
    ASSERT_EQ(load(typed), 0) << message();
    ASSERT_EQ(load(utf8), 0) << message();
    EXPECT_EQ(transfers(), (std::vector<std::string>{"W 4c [10] 3f", "W 4c [10] 3f"}));
    // Both names now exist. The values differ, 3f in one and 01 in the other, so the transfer
    // shows which file was opened.
    writeFile(
        "gr\xFC\xDF"
        "e.ini",
        "BREG1S_8Bit_Register 0x4C 0x10 0x01\n");
    host_.clearRecords();
    ASSERT_EQ(load(typed), 0) << message();
    EXPECT_EQ(transfers(), (std::vector<std::string>{"W 4c [10] 01"}));
}

TEST_F(Files, BitsliceInitFileSetsSlicesByName) {
    loadGainInfo();
    // Covers the forms a line may take: a sized binary value, a plain number with a closing
    // semicolon, a quoted text, both kinds of wait, a blank line and a comment.
    const std::string file = writeFile("a.bsi",
                                       "! comment\n"
                                       "\n"
                                       "dev.Ctrl.Gain = 4'b1010\n"
                                       "dev.Ctrl.Mute = 1;\n"
                                       "dev.Misc.Name = \"hello world\"\n"
                                       "wait 54000\n"
                                       "wait 100\n"
                                       "BREG.DAL.PAUSE = 5\n");
    i2csim::BankedRegisterDevice device({0x4C, 1});
    host_.attachDevice(&device);
    const std::uint64_t before = clock_.nowMs();
    ASSERT_EQ(load(file, "x", "bitslice"), 0) << message();
    // A wait of 54000 takes 2 ms, and a wait of 100, far below one millisecond at that rate, still
    // takes 1. The pause is given in milliseconds directly.
    EXPECT_EQ(clock_.nowMs() - before, 2u + 1u + 5u);
    const auto& reg = *bitreg::model().devices[0].registers[0];
    // Mute contributes 1 shifted to bit 4, or 0x10, and Gain 10, or 0x0A, which together make
    // 0x1A.
    EXPECT_EQ(reg.shadow, 0x1Au);
    EXPECT_EQ(reg.slots[0].value, 10);
    EXPECT_STREQ(bitreg::model().devices[0].registers[1]->slots[0].text, "hello world");

    // The value fits its own 8 bits, so it is the slice's width that refuses it: Gain has four
    // bits and holds at most 15.
    const std::string bad = writeFile("b.bsi", "dev.Ctrl.Gain = 8'hff\n");
    EXPECT_EQ(load(bad, "x", "bitslice"), kolv::ERR_DAL);
    EXPECT_EQ(message(), "dev.Ctrl.Gain=255 out of range");

    // Unknown names do not stop the load. It goes on to the end, counts three of them around the
    // good Gain line, and reports the count with the last name only.
    const std::string unknown = writeFile(
        "c.bsi", "dev.Ctrl.One = 1\ndev.Ctrl.Gain = 2\ndev.Ctrl.Two = 1\na.very.long.name.of.a.slice.Three = 1\n");
    EXPECT_EQ(load(unknown, "x", "bitslice"), kolv::ERR_DAL);
    EXPECT_EQ(message(), "LoadBitsliceInit: 3 unknown: ame.of.a.slice.Three");  // its last 20 characters
    // The host was given the address of a local object, so it has to let go before the test
    // returns and the device is destroyed.
    host_.attachDevice(nullptr);
}

TEST_F(Files, VerilogFilesLoadAndDumpWithTheirTrueSubAddressLength) {
    // After the leading 0 come the device, the number of sub-address bytes, the sub-address, the
    // number of data bytes and the data. The first line thus sends 12 34 to 0x10. The line
    // starting with 11 is a wait, and the one starting with 1 sends nothing.
    const std::string file = writeFile("a.dat",
                                       "0 4c 1 10 2 12 34\n"
                                       "11 00 00 d2 f0\n"
                                       "0 4c 2 0020 1 7f\t//named\n"
                                       "0 4c 1 30 2 12\n"  // too few bytes: ignored
                                       "1 4c 1 30 1 12\n");
    const std::uint64_t before = clock_.nowMs();
    ASSERT_EQ(load(file, nullptr, "verilog"), 0) << message();
    EXPECT_EQ(transfers(), (std::vector<std::string>{"W 4c [10] 12 34", "W 4c [00 20] 7f"}));
    // The wait's four bytes 00 00 d2 f0 form 0xD2F0, or 54000, which is 2 ms just as in a
    // bit-slice file.
    EXPECT_EQ(clock_.nowMs() - before, 2u);
    // The code records both lengths: one sub-address byte with two data bytes gives 5, while two
    // sub-address bytes with one data byte give 2, as checked after the reload.
    EXPECT_EQ(bitreg::model().devices[0].registers[0]->code, 5);

    ASSERT_EQ(save(path("dump.dat"), 1, nullptr, "verilog"), 0) << message();
    // The sub-address is printed as 0020, not 20. Its digits have to agree with the count of 2
    // before it, or a reload would address another register.
    EXPECT_EQ(readFile("dump.dat"), "0 4c 1 10 2 12 34\n0 4c 2 0020 1 7f\n");

    // The dump reloads under the same register codes.
    GetTypes(nullptr);
    // GetTypes writes one entry for each of its twenty types, so the array must have room for them
    // all.
    std::vector<kolv::DataTypeEntry> types(20);
    GetTypes(types.data());
    host_.clearRecords();
    ASSERT_EQ(load(path("dump.dat"), nullptr, "verilog"), 0) << message();
    EXPECT_EQ(bitreg::model().devices[0].registers[1]->code, 2);
    EXPECT_EQ(transfers(), (std::vector<std::string>{"W 4c [10] 12 34", "W 4c [00 20] 7f"}));
}

TEST_F(Files, SaveInitWritesTheRegistersAndTheirSlices) {
    loadGainInfo();
    // The address packs device 0x4D and the two-byte sub-address 0x1234. The item's name later
    // appears in the saved line, both as the register's name and as its slice.
    registerItem(1, "Wide", 0x4D1234);
    // 0x1B splits into Mute 1 and Gain 11, and 0x0102 is 258 in decimal, the forms in which the
    // saved comments show them.
    const std::string ini =
        writeFile("in.ini", "BREG1S_8Bit_Register 0x4C 0x10 0x1B\nBREG2S_16Bit_Register 0x4D 0x1234 0x0102\n");
    ASSERT_EQ(load(ini), 0) << message();
    ASSERT_EQ(save(path("out.ini"), 1), 0) << message();
    // The order is by device, then sub-address. Name has no register line of its own to reload, so
    // it appears as a comment, yet it counts as one of the three entries. A register without an
    // item's name gets eight blanks in its place.
    EXPECT_EQ(linesWithoutDate("out.ini"),
              (std::vector<std::string>{
                  "// Init file: " + path("out.ini") + " ",
                  "// ",
                  "// Created by SaveInit() of bitreg : Version 5.6.13: Thu Jan 29 16:47:53 2009",
                  "// ",
                  "BREG1S_8Bit_Register 0x4c 0x10 0x1b\t!        \t[4]=Mute=1,\t[3:0]=Gain=11,\t ",
                  "\t!        \t[31:0]=Name=0,\t ",
                  "BREG2S_16Bit_Register 0x4d 0x1234 0x0102\t!Wide\t[15:0]=Wide=258,\t ",
                  "",
                  "// This file contains 3 entries ",
              }));

    // Incremental: only what changed since the last clearing; appending adds to the file.
    fakehost::FakeItem& clear = fileItem(16, path("x.ini"), 1, "increment", "clear");
    // This clears the changed marks and creates no file. Without it the registers loaded above
    // would be saved again by the incremental save.
    ASSERT_EQ(session_.write(16, clear), 0);
    EXPECT_FALSE(std::filesystem::exists(path("x.ini")));
    const std::string one = writeFile("one.ini", "BREG1S_8Bit_Register 0x4C 0x10 0x1C\n");
    ASSERT_EQ(load(one), 0);
    // Side 2 keeps the three entries already in the file, so the new part is looked for from the
    // end.
    ASSERT_EQ(save(path("out.ini"), 2, "increment"), 0) << message();
    const std::vector<std::string> lines = linesWithoutDate("out.ini");
    // The file ends with the register line, a blank line and the count, which puts the register
    // third from the end. The count covers the appended part only.
    EXPECT_EQ(lines[lines.size() - 3],
              "BREG1S_8Bit_Register 0x4c 0x10 0x1c\t!        \t[4]=Mute=1,\t[3:0]=Gain=12,\t ");
    EXPECT_EQ(lines.back(), "// This file contains 1 entries ");
}

TEST_F(Files, SaveBitsliceInitAndTheUpdateFile) {
    loadGainInfo();
    // Nothing has been written to the slices yet, so the values saved are the reset values from
    // the info file: Gain 3, Mute 1 and an empty text.
    ASSERT_EQ(save(path("all.bsi"), 1, nullptr, "bitslice"), 0) << message();
    EXPECT_EQ(linesWithoutDate("all.bsi"),
              (std::vector<std::string>{
                  "// Init file: " + path("all.bsi"),
                  "// ",
                  "// Created by SaveBitsliceInit() of bitreg : Version 5.6.13: Thu Jan 29 16:47:53 2009",
                  "// ",
                  "",
                  "dev.Ctrl.Gain                            =     3;",
                  "dev.Ctrl.Mute                            =     1;",
                  "",
                  "dev.Misc.Name                            = \"\";",
                  "",
                  "// This file contains 3 entries ",
              }));

    // The update file goes beside the source, named within the file name (the folder has a dot).
    std::filesystem::create_directories(dir_ / "v1.2");
    // One line for each outcome: Gain agrees with the current value 3 and gets no remark, Mute
    // differs from its current 1 and is noted with the old 0, Gone has no slice and is commented
    // out with a warning, and the pause is copied. Only the two known slices are counted.
    writeFile("v1.2/set.old.bsi",
              "// header\ndev.Ctrl.Gain = 3\ndev.Ctrl.Mute = 0\n\ndev.Ctrl.Gone = 1\nBREG_Pause 1\n");
    // The side says load, but "file" makes the source a template: its names are looked up, and the
    // current values go to a second file. The name is cut at its first dot, so set.old.bsi gives
    // set_update.bsi.
    last_ = &fileItem(16, path("v1.2/set.old.bsi"), 0, "file", "bitslice");
    ASSERT_EQ(session_.write(16, *last_), 0) << message();
    EXPECT_EQ(linesWithoutDate("v1.2/set_update.bsi"),
              (std::vector<std::string>{
                  "// Init file: " + path("v1.2/set_update.bsi"),
                  "// ",
                  "// Created by SaveBitsliceInitFromFile() of bitreg : Version 5.6.13: Thu Jan 29 16:47:53 2009",
                  "// ",
                  "// Source file was : " + path("v1.2/set.old.bsi"),
                  "",
                  "// header",
                  "dev.Ctrl.Gain                            =     3;",
                  "dev.Ctrl.Mute                            =     1;   // was  0",
                  "",
                  "// dev.Ctrl.Gone = 1",
                  "// WARNING: dev.Ctrl.Gone does not exist, check info file",
                  "BREG_Pause 1",
                  "",
                  "// This file contains 2 entries ",
              }));
    // With no dot in the file name the ending is simply added. Cutting at the folder's dot would
    // give a_update.bsi instead.
    EXPECT_EQ(bitreg::updateFilePath("a.b/c"), "a.b/c_update.bsi");

    last_ = &fileItem(16, path("missing.bsi"), 0, "file", "bitslice");
    EXPECT_EQ(session_.write(16, *last_), kolv::ERR_DAL);
    EXPECT_EQ(message(), ("bitreg: Can't open file " + path("missing.bsi")).substr(0, 63));
}

TEST_F(Files, InfoFileSavedAndLoadedBackWithoutConflicts) {
    loadGainInfo();
    // A fourth slice that comes from an item and not from an info file, so the saved file has to
    // gather both sources.
    registerItem(0, "Plain", 0x4E1020, 0, "_SARW_ _BANK_");
    ASSERT_EQ(info(path("saved.txt"), 1), 0) << message();
    const std::string text = readFile("saved.txt");
    // Sub-address and mask are saved with four digits whatever their size, while the 8 in front
    // still gives the width: 8'h10 comes back as 8'h0010.
    EXPECT_NE(text.find("Gain                 dev 7'h4c  8'h0010  0'h0000  8'h000f           BREG_8Bit_Register"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("// This file contains 4 bitslices including 0 READ-ONLY bitslices"), std::string::npos);
    const std::size_t sorted = bitreg::model().sorted.size();
    // The three slices from dev.txt meet themselves in their own slots, which is no conflict and
    // adds no second copy. Hence the list grows by one and not by four.
    ASSERT_EQ(info(path("saved.txt"), 0), 0) << message();
    EXPECT_EQ(bitreg::model().sorted.size(), sorted + 1);  // the item's slice joins the list

    // Another slice in an occupied slot is a conflict.
    writeFile("clash.txt",
              std::string(kFormat) + "Other dev 7'h4c 8'h10 0'h0 8'h0f BREG_8Bit_Register RW 0 X X unknown\n");
    // Other claims bits 3:0 of register 0x10, which Gain holds. The same slot under the same name
    // was accepted above; a different name is what fails.
    EXPECT_EQ(info(path("clash.txt"), 0), kolv::ERR_DAL);
    EXPECT_EQ(message(), "LoadInfo: Other conflict with Gain");
}

TEST_F(Files, InfoFormatLinesAndWordCounts) {
    // Columns in another order; lines with another word count are skipped.
    writeFile("a.txt",
              "// Format: ::alias ::bitslice ::devname ::devaddr ::subaddr ::memaddr ::mask ::watchtype ::dir ::reset\n"
              "al S1 dv 7'h40 8'h01 0'h0 8'hff BREG_8Bit_Register R 9\n"
              "al S2 dv 7'h40 8'h02 0'h0 8'hff BREG_8Bit_Register R\n");
    // The Format line names ten columns. S1 has ten words, while S2 lacks its reset value and has
    // nine, so it is dropped and the load still succeeds.
    ASSERT_EQ(info(path("a.txt"), 0), 0) << message();
    ASSERT_EQ(bitreg::model().sorted.size(), 1u);
    const bitreg::SliceRecord& s = *bitreg::model().sorted[0];
    EXPECT_STREQ(s.alias, "al");
    // Function and block are not among the columns, so both take this default.
    EXPECT_STREQ(s.function, "unknown");
    EXPECT_STREQ(s.block, "unknown");
    EXPECT_TRUE(s.flags & bitreg::SLICE_READ_ONLY);
    // The reset value becomes the register's shadow at load time, without a bus transfer.
    EXPECT_EQ(bitreg::model().devices[0].registers[0]->shadow, 9u);

    // Without a Format line ten words are needed.
    writeFile("b.txt", "S3 dv 7'h40 8'h03 0'h0 8'hff BREG_8Bit_Register RW 0\n");
    // The line has nine words, one short of the ten needed, so S3 is skipped and the single slice
    // left is S1.
    ASSERT_EQ(info(path("b.txt"), 0), 0) << message();
    EXPECT_EQ(bitreg::model().sorted.size(), 1u);
}

TEST_F(Files, IncludesResolveBesideTheIncludingFileAndNeverLoop) {
    std::filesystem::create_directories(dir_ / "sub");
    writeFile("sub/inner.ini", "BREG1S_8Bit_Register 0x4C 0x10 0x01\n");
    // The backslash is taken as a folder separator, and the path starts at the folder of
    // outer.ini. The included lines run where the include stands, so 0x10 is written before 0x11.
    const std::string outer = writeFile("outer.ini", "#include sub\\inner.ini\nBREG1S_8Bit_Register 0x4C 0x11 0x02\n");
    ASSERT_EQ(load(outer), 0) << message();
    EXPECT_EQ(transfers(), (std::vector<std::string>{"W 4c [10] 01", "W 4c [11] 02"}));

    const std::string self = writeFile("self.ini", "#include self.ini\n");
    EXPECT_EQ(load(self), kolv::ERR_DAL);
    EXPECT_EQ(message(), ("bitreg: Can't include file " + path("self.ini")).substr(0, 63));

    // The loop crosses from a register file into a bit-slice file and back, so guarding each
    // format by itself would not catch it. The file named is the one about to be entered again.
    writeFile("ping.bsi", "#include pong.ini\n");
    const std::string pong = writeFile("pong.ini", "#include ping.bsi\n");
    EXPECT_EQ(load(pong), kolv::ERR_DAL);
    EXPECT_EQ(message(), ("bitreg: Can't include file " + path("pong.ini")).substr(0, 63));

    writeFile("loop.txt", "#include loop.txt\n");
    EXPECT_EQ(info(path("loop.txt"), 0), kolv::ERR_DAL);
    EXPECT_EQ(message(), ("bitreg: Can't include file " + path("loop.txt")).substr(0, 63));

    // A chain deeper than 32 files stops, even without a loop.
    for (int i = 0; i < 40; ++i)
        writeFile("d" + std::to_string(i) + ".ini", "#include d" + std::to_string(i + 1) + ".ini\n");
    // The chain has an end, so only its depth can stop it: d0 to d31 are the 32 files allowed, and
    // d32 is the one refused.
    writeFile("d40.ini", "");
    EXPECT_EQ(load(path("d0.ini")), kolv::ERR_DAL);
    EXPECT_EQ(message(), ("bitreg: Can't include file " + path("d32.ini")).substr(0, 63));

    // A missing file has its own message, distinct from a refused include, and shows the resolved
    // path.
    const std::string missing = writeFile("m.ini", "#include nothere.ini\n");
    EXPECT_EQ(load(missing), kolv::ERR_DAL);
    EXPECT_EQ(message(), ("bitreg: Can't open file " + path("nothere.ini")).substr(0, 63));
}

TEST_F(Files, InitFileItemActions) {
    loadGainInfo();
    i2csim::BankedRegisterDevice device({0x4C, 1});
    host_.attachDevice(&device);
    // "all" to "all" picks the loader by extension.
    const std::string bsi = writeFile("x.bsi", "dev.Ctrl.Gain = 5\n");
    ASSERT_EQ(load(bsi, "all", "all"), 0) << message();
    // Gain 5 alone gives 0x05. Mute's bit comes from what the device holds, 0, and not from its
    // reset value 1, which would make 0x15.
    EXPECT_EQ(device.registerBytes({0x10}), (std::vector<std::uint8_t>{0x05}));
    // This file does not exist, yet the message is about its type: the extension is judged before
    // anything is opened.
    EXPECT_EQ(load(path("x.txt"), "all", "all"), kolv::ERR_DAL);
    EXPECT_EQ(message(), "bitreg: Init file type must be .ini or .bsi or .dat");

    // Reset writes every slice's reset value; refresh reads every register and clears the marks.
    ASSERT_EQ(load("", "reset", "bitslice"), 0) << message();
    // Mute's 1 at bit 4 and Gain's 3 give 0x13.
    EXPECT_EQ(device.registerBytes({0x10}), (std::vector<std::uint8_t>{0x13}));
    // Changes the device behind the library's back, so Gain can become 14 only through a real
    // read.
    device.setRegister({0x10}, {0x0E});
    ASSERT_EQ(load("", "refresh", "bitslice"), 0) << message();
    EXPECT_EQ(bitreg::model().devices[0].registers[0]->slots[0].value, 0xE);
    EXPECT_FALSE(bitreg::model().devices[0].registers[0]->flags & bitreg::REG_CHANGED);
    // With the device silent, the refresh fails and names the register it could not read.
    device.setPresent(false);
    EXPECT_EQ(load("", "refresh", "bitslice"), kolv::ERR_DAL);
    EXPECT_EQ(message(), "I2CRead error :  DA: 0x4c  SA: 0x10");
    host_.attachDevice(nullptr);
}

TEST_F(Files, BadInputIsRefusedWithoutReadingPast) {
    // Needed first: the value rows must find Gain, and the device-name row needs 0x4C to be
    // already known as dev.
    loadGainInfo();
    struct Row {
        const char* name;
        std::string text;
        const char* message;  // empty: accepted
    };
    // The limits lie close to the rows: 33 bits is one over the widest value, a line of 4095
    // characters passes where 4096 fails, and devices 0 and 0x80 lie just outside the 7-bit range
    // 1 to 0x7F. A binary value needs as many digits as its stated width, so 4'b10 is refused. The
    // mask row pairs a 16-bit mask with an 8-bit register.
    const Row rows[] = {
        {"n33.bsi", "dev.Ctrl.Gain = 33'b1\n", "bitreg: bad value in line 1"},
        {"short.bsi", "dev.Ctrl.Gain = 4'b10\n", "bitreg: bad value in line 1"},
        {"radix.bsi", "dev.Ctrl.Gain = 4'q1\n", "bitreg: bad value in line 1"},
        {"bare.bsi", "dev.Ctrl.Gain = 4'\n", "bitreg: bad value in line 1"},
        {"long.ini", "// x\n" + std::string(4096, 'a') + "\n", "bitreg: line 2 too long"},
        {"ok.ini", std::string(4095, ' ') + "\n", ""},
        {"long.dat", std::string(256, '0') + "\n", "bitreg: line 1 too long"},
        {"dev0.ini", "BREG1S_8Bit_Register 0 0x10 1\n", "bitreg: invalid device 0x0"},
        {"dev80.ini", "BREG1S_8Bit_Register 0x80 0x10 1\n", "bitreg: invalid device 0x80"},
        {"words.txt", std::string(kFormat) + "a b c d e f g h i j k l m n o p q\n", "bitreg: too many words in line 2"},
        {"word.txt", std::string(512, 'w') + " b c d e f g h i j\n", "bitreg: word too long in line 1"},
        {"wide.txt", std::string(kFormat) + "X dev 7'h4c 8'h30 0'h0 40'h1 BREG_8Bit_Register RW 0 a b c\n",
         "bitreg: format error in info file"},
        {"mask.txt", std::string(kFormat) + "X dev 7'h4c 8'h30 0'h0 16'h1 BREG_8Bit_Register RW 0 a b c\n",
         "bitreg: data size in mask and watchtype do not match"},
        {"name.txt", std::string(kFormat) + "X other 7'h4c 8'h30 0'h0 8'h1 BREG_8Bit_Register RW 0 a b c\n",
         "bitreg: info file : device name mismatch for 4c 30"},
        {"cols.txt", "// Format: ::bitslice ::devname\n", "bitreg: Format line lacks devaddr"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string file = writeFile(row.name, row.text);
        // Info files go through their own item type; the other extensions let the init-file item
        // choose its loader.
        const bool isInfo = std::string(row.name).find(".txt") != std::string::npos;
        const std::int16_t code = isInfo ? info(file, 0) : load(file, "all", "all");
        if (row.message[0] == '\0') {
            EXPECT_EQ(code, 0) << message();
        } else {
            EXPECT_EQ(code, kolv::ERR_DAL);
            EXPECT_EQ(message(), row.message);
        }
    }
}

TEST_F(Files, SavesReplaceWholeFilesAndReportWriteErrors) {
    registerItem(0, "R", 0x4C10);
    writeFile("keep.ini", "old\n");
    ASSERT_EQ(save(path("keep.ini"), 1), 0);
    // Side 1 replaces: nothing of the earlier content survives.
    EXPECT_EQ(readFile("keep.ini").find("old"), std::string::npos);
    // No temporary file is left beside it.
    int files = 0;
    // Names starting with a dot are not counted, so keep.ini must be the only visible entry.
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
        files += entry.path().filename().string()[0] != '.';
    EXPECT_EQ(files, 1);

    // Missing folders are not created; the save fails on opening.
    EXPECT_EQ(save(path("no/such/folder.ini"), 1), kolv::ERR_DAL);
    EXPECT_EQ(message(), ("bitreg: Can't open file " + path("no/such/folder.ini")).substr(0, 63));
    // This device accepts an open but fails writes as if the disk were full, which separates a
    // write error from an open error. It is absent on some systems, hence the check.
    if (std::filesystem::exists("/dev/full")) {
        EXPECT_EQ(save("/dev/full", 2), kolv::ERR_DAL);
        EXPECT_EQ(message(), "bitreg: Can't write file /dev/full");
        EXPECT_EQ(info("/dev/full", 2), kolv::ERR_DAL);
    }
}

}  // namespace
}  // namespace bitreg_test
