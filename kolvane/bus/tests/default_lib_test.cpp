// The built-in library: its types and labels, the value formats it gives, the 8-bit register, the
// picture loader and the file launcher.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "kolvane/bus/default_lib.h"
#include "kolvane/bus/tests/bus_test_support.h"

namespace {

using bustest::RecordingInterface;
using bustest::TestItem;
using kolv::DefaultLib;

// Checks DefaultLib against fixed expectations: labels and packed formats by type number, then
// what use, read, write and release do to an item record. use prepares the record, read or write
// work on it, and release sets its value pointer back to null. A RecordingInterface takes the
// place of the bus, so that addresses and bytes can be compared afterwards. The tests that need
// picture files or a program to start run in the DefaultLibFiles fixture, which adds a folder and
// settings of their own.
TEST(DefaultLibrary, NamesItselfAndItsFourTypes) {
    DefaultLib lib;
    EXPECT_EQ(lib.getNTypes(), 4);
    EXPECT_EQ(lib.getLibType(), kolv::fourcc("I2CL"));
    char text[kolv::DAL_TEXT_BUFFER_SIZE];
    lib.getDALName(text);
    EXPECT_STREQ(text, "Default Lib");
    lib.getDALVersion(text);
    EXPECT_STREQ(text, "Version 1.1.1");

    // getTypes is passed no size, so the array must have room for as many entries as getNTypes
    // reports.
    kolv::DataTypeEntry types[4];
    ASSERT_EQ(lib.getTypes(types), 0);
    struct Row {
        std::uint32_t code;
        const char* name;
        std::uint32_t display;
    } rows[] = {
        {kolv::fourcc("I2CC"), "Comment", kolv::DISPLAY_CODE_ALL},
        {kolv::fourcc("I2CT"), "8-Bit I2C Register", kolv::DISPLAY_CODE_ALL},
        {kolv::fourcc("PICF"), "Picture from File", kolv::DISPLAY_CODE_DUMP},
        {kolv::fourcc("LNCH"), "Launch a File", kolv::DISPLAY_CODE_BUTTON},
    };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(types[i].typeCode, rows[i].code);
        EXPECT_STREQ(types[i].typeName, rows[i].name);
        EXPECT_EQ(types[i].displayCodes[0], rows[i].display);
        EXPECT_EQ(types[i].displayCodes[3], kolv::DISPLAY_CODE_NONE);
    }
}

// All label pointers start null, which marks their slots as free. The two permissions start at 1,
// so that a 0 found later was put there by info.
kolv::InfoLabels freshLabels() {
    kolv::InfoLabels labels{};
    labels.allowRead = labels.allowWrite = 1;
    return labels;
}

TEST(DefaultLibrary, InfoFillsTheLabelsOfEachTypeAndKeepsASlotAlreadySet) {
    DefaultLib lib;
    struct Row {
        std::int16_t type;
        std::uint16_t read, write;
        std::uint32_t format;
    } rows[] = {{0, 1, 1, 0x011F2084}, {1, 1, 1, 0x01070801}, {2, 0, 0, 0x06000000}, {3, 0, 1, 0x01070801}};
    for (const Row& row : rows) {
        kolv::InfoLabels labels = freshLabels();
        // No row expects 0, so a format that info leaves unwritten fails the comparison.
        std::uint32_t format = 0;
        EXPECT_EQ(lib.info(row.type, &labels, &format), 0);
        EXPECT_EQ(labels.allowRead, row.read);
        EXPECT_EQ(labels.allowWrite, row.write);
        EXPECT_EQ(format, row.format);
    }
    kolv::InfoLabels labels = freshLabels();
    lib.info(1, &labels, nullptr);
    // The literal is in pieces because a hex escape takes every hex digit that follows: written as
    // one, the C would become part of the escape.
    EXPECT_STREQ(labels.fromLabel,
                 "I\xB2"
                 "C:");
    EXPECT_STREQ(labels.fieldsTitle, "I2C General (8-Bit)");
    EXPECT_EQ(labels.nameLabel, nullptr);
    labels = freshLabels();
    lib.info(2, &labels, nullptr);
    EXPECT_STREQ(labels.nameLabel, "Pic File:");

    labels = freshLabels();
    labels.fromLabel = "mine";
    // A slot that is already taken changes only the answer; info does not stop there, and the
    // caller's label stays.
    EXPECT_EQ(lib.info(0, &labels, nullptr), kolv::ERR_LABEL_SLOT_SET);
    EXPECT_STREQ(labels.fromLabel, "mine");
    EXPECT_STREQ(labels.toLabel, "Sign:");  // the other slots are still filled
    EXPECT_STREQ(labels.sideLabels[2], "integer");
    EXPECT_STREQ(labels.sideTitle, "Data Type");

    labels = freshLabels();
    // Type 4 is one past the last type. It gets the same code as a taken slot, so the cleared
    // permissions are what tells the two apart here.
    EXPECT_EQ(lib.info(4, &labels, nullptr), kolv::ERR_LABEL_SLOT_SET);
    EXPECT_EQ(labels.allowRead, 0);
    EXPECT_EQ(labels.allowWrite, 0);
    EXPECT_EQ(lib.info(0, nullptr, nullptr), 0);
}

TEST(DefaultLibrary, UseGivesEachTypeItsValueFormat) {
    // For type 0, sideField picks the kind of value, and with side 2 fromField gives the width.
    // The format follows the width: 8 ends in 070801, 12 in 0B0C02 and 32 in 1F2004. A toField of
    // 1 adds 0x80, as in 0x010B0C82. Widths 0, 40 and 0xFFFF all come out as 32.
    struct Case {
        std::int16_t type;
        std::int16_t side;
        std::uint32_t from, to;
        kolv::ErrorCode result;
        std::uint32_t format;
    } cases[] = {
        {0, 0, 0, 0, 0, 0x03000000},
        {0, 1, 0, 0, 0, 0x02000000},
        {0, 2, 12, 0, 0, 0x010B0C02},
        {0, 2, 12, 1, 0, 0x010B0C82},
        {0, 2, 0, 0, 0, 0x011F2004},
        {0, 2, 40, 0, 0, 0x011F2004},
        {0, 2, 0xFFFF, 1, 0, 0x011F2084},   // -1 bits: 32
        {0, 2, 0x30008, 0, 0, 0x01070801},  // only the low 16 bits count
        {0, 3, 0, 0, kolv::ERR_INVALID_PARAMETER, 0},
        {1, 0, 0, 0, 0, 0x01070801},
        {3, 0, 0, 0, 0, 0x01070801},
        {4, 0, 0, 0, kolv::ERR_INVALID_PARAMETER, 0},
    };
    DefaultLib lib;
    for (const Case& c : cases) {
        // The item is not bound to a library, so its destructor releases nothing and the loop has
        // to call release itself, after a refused use too.
        TestItem item;
        item.record.sideField = c.side;
        item.record.fromField = c.from;
        item.record.toField = c.to;
        EXPECT_EQ(lib.use(c.type, &item.record), c.result) << c.type << "/" << c.side << "/" << c.from;
        if (c.result == 0) {
            EXPECT_EQ(item.record.valueFormat, c.format) << c.type << "/" << c.side << "/" << c.from;
            // This one must stop the test, since the text check below reads through the pointer.
            ASSERT_NE(item.record.value, nullptr);
            if (c.format == 0x03000000) {
                const auto* text = static_cast<const char*>(item.record.value);
                EXPECT_EQ(std::count(text, text + 256, '\0'), 256);  // a zeroed 256-byte text
            }
        }
        lib.release(c.type, &item.record);
        EXPECT_EQ(item.record.value, nullptr);
    }
    EXPECT_EQ(lib.use(0, nullptr), kolv::ERR_INVALID_PARAMETER);
}

TEST(DefaultLibrary, RegisterMovesOneByteAtHalfTheAddressWithoutSubAddress) {
    DefaultLib lib;
    RecordingInterface interface;
    TestItem item;
    item.record.fromField = 0x40;
    ASSERT_EQ(lib.use(DefaultLib::kRegister8, &item.record), 0);
    interface.readBytes = {0x9C};
    EXPECT_EQ(lib.read(DefaultLib::kRegister8, &interface, &item.record), 0);
    EXPECT_EQ(*static_cast<std::uint8_t*>(item.record.value), 0x9C);
    *static_cast<std::uint8_t*>(item.record.value) = 0x11;
    EXPECT_EQ(lib.write(DefaultLib::kRegister8, &interface, &item.record), 0);
    // One read and one write make two transfers, so neither call may split its work or repeat it.
    ASSERT_EQ(interface.transfers.size(), 2u);
    for (const auto& t : interface.transfers) {
        EXPECT_EQ(t.address, 0x20);
        EXPECT_TRUE(t.sub.empty());
    }
    // Only the write's bytes can be compared: RecordingInterface records a read without data.
    EXPECT_EQ(interface.transfers[1].data, std::vector<std::uint8_t>{0x11});

    // A failed read leaves the value and answers the interface's code.
    interface.answer = 146;
    // RecordingInterface fills the buffer even when it answers an error. The value staying 0x11
    // instead of 0x55 therefore shows that the read does not go straight into the record.
    interface.readBytes = {0x55};
    EXPECT_EQ(lib.read(DefaultLib::kRegister8, &interface, &item.record), 146);
    EXPECT_EQ(*static_cast<std::uint8_t*>(item.record.value), 0x11);

    EXPECT_EQ(lib.read(DefaultLib::kRegister8, nullptr, &item.record), kolv::ERR_INVALID_PARAMETER);
    // The interface would still answer 146, so the 0 for a comment comes from the library itself.
    EXPECT_EQ(lib.read(DefaultLib::kComment, &interface, &item.record), 0);
    EXPECT_EQ(lib.read(DefaultLib::kLaunch, &interface, &item.record), kolv::ERR_INVALID_PARAMETER);
    lib.release(DefaultLib::kRegister8, &item.record);
    // After release the record has no value left to send, and write refuses it.
    EXPECT_EQ(lib.write(DefaultLib::kRegister8, &interface, &item.record), kolv::ERR_INVALID_PARAMETER);
}

// A 24-bit BMP, bottom-up, of the given size whose pixel (x, y) is 0x00xxyy40.
void writeBmp(const std::string& path, int width, int height) {
    // BMP rows are padded to a multiple of 4 bytes: width 3 needs 9 bytes and gets (9 + 3) / 4 * 4
    // = 12.
    const int stride = (width * 3 + 3) / 4 * 4;
    const std::uint32_t dataSize = static_cast<std::uint32_t>(stride * height);
    // The pixels start after a 14-byte file header and a 40-byte info header. Header fields not
    // set below stay 0, which for the compression field means uncompressed.
    std::vector<std::uint8_t> bytes(54 + dataSize, 0);
    auto le32 = [&](std::size_t at, std::uint32_t v) {
        // Storing the lowest byte first by hand gives the order BMP asks for, whatever the host's
        // byte order.
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    le32(2, static_cast<std::uint32_t>(bytes.size()));
    le32(10, 54);
    le32(14, 40);
    le32(18, static_cast<std::uint32_t>(width));
    le32(22, static_cast<std::uint32_t>(height));
    bytes[26] = 1;
    bytes[28] = 24;
    for (int y = 0; y < height; ++y) {
        // The top row comes last in the file: with width 3 and height 2, row 0 starts at 54 + 12 *
        // 1 = 66 and row 1 at 54.
        std::uint8_t* row = bytes.data() + 54 + stride * (height - 1 - y);
        // Red holds x in one byte, so pixels from x = 256 on stay black; the wide pictures are
        // used for their size alone.
        for (int x = 0; x < width && x < 256; ++x) {
            row[x * 3 + 0] = 0x40;                          // blue
            row[x * 3 + 1] = static_cast<std::uint8_t>(y);  // green
            row[x * 3 + 2] = static_cast<std::uint8_t>(x);  // red
        }
    }
    // The temporary stream is closed at the end of this statement, so the file is complete when
    // the function returns.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class DefaultLibFiles : public bustest::BusTest {
protected:
    DefaultLib lib;
    RecordingInterface interface;
};

TEST_F(DefaultLibFiles, PictureIsReadRowByRowAndRetriedAfterAFailure) {
    const std::string path = folder("pictures") + "/pic.bmp";
    TestItem item(path.c_str());
    // The file does not exist yet. The refused use still sets the format, which lets the later
    // read load the picture into the same record.
    EXPECT_EQ(lib.use(DefaultLib::kPicture, &item.record), kolv::ERR_PICTURE_NOT_LOADED);
    EXPECT_STREQ(item.record.text, "Can't create image");
    EXPECT_EQ(item.record.valueFormat, 0x06000000u);
    EXPECT_EQ(item.record.value, nullptr);

    writeBmp(path, 3, 2);
    item.record.text[0] = '\0';
    EXPECT_EQ(lib.read(DefaultLib::kPicture, &interface, &item.record), 0);
    // Height goes above the low 12 bits and width into them: 3 by 2 gives 0x06002003.
    EXPECT_EQ(item.record.valueFormat, 0x06000000u | 2u << 12 | 3u);
    const auto* words = static_cast<const std::uint32_t*>(item.record.value);
    ASSERT_NE(words, nullptr);
    EXPECT_EQ(words[0], 1u);
    // The pixels follow the first word, top row first and without the file's row padding, so pixel
    // (0, 1) is words[4], 0x000140.
    const std::vector<std::uint32_t> pixels(words + 1, words + 7);
    EXPECT_EQ(pixels, (std::vector<std::uint32_t>{0x000040, 0x010040, 0x020040, 0x000140, 0x010140, 0x020140}));
    // A loaded picture is not read again.
    EXPECT_EQ(lib.read(DefaultLib::kPicture, &interface, &item.record), 0);
    EXPECT_EQ(item.record.value, words);

    // Releasing a picture keeps its text, which names the file when it has no name.
    std::strcpy(item.record.text, "kept");
    lib.release(DefaultLib::kPicture, &item.record);
    EXPECT_STREQ(item.record.text, "kept");
    EXPECT_EQ(item.record.value, nullptr);
}

// A picture name that leads to no regular file is refused with its reason at once: a folder, a
// device without end, a pipe no one writes to.
TEST_F(DefaultLibFiles, PictureOfWhatIsNoFileIsRefusedWithItsReason) {
    const std::string pipe = folder("pictures") + "/pipe.bmp";
    // An ordinary open of a pipe for reading blocks until a writer comes, so a loader that just
    // opened the name would hang here instead of failing.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const struct {
        std::string path;
        const char* text;
    } cases[] = {{folder("pictures"), "Can't read picture: Is a directory"},
                 {"/dev/zero", "Can't read picture: not a regular file"},
                 {pipe, "Can't read picture: not a regular file"}};
    for (const auto& c : cases) {
        TestItem item(c.path.c_str());
        EXPECT_EQ(lib.use(DefaultLib::kPicture, &item.record), kolv::ERR_PICTURE_NOT_LOADED) << c.path;
        EXPECT_STREQ(item.record.text, c.text);
        EXPECT_EQ(item.record.value, nullptr);
    }
}

TEST_F(DefaultLibFiles, PictureWithoutNameOrTooLargeIsRefusedWithItsReason) {
    TestItem unnamed;
    EXPECT_EQ(lib.use(DefaultLib::kPicture, &unnamed.record), kolv::ERR_PICTURE_NOT_LOADED);
    EXPECT_STREQ(unnamed.record.text, "Empty file name passed");

    const std::string wide = folder("pictures") + "/wide.bmp";
    // The width has 12 bits in the format, so 4095 (0xFFF) is the largest that fits; 4096 (0x1000)
    // would fall on the bit that height 1 sets.
    writeBmp(wide, 4096, 1);
    TestItem large(wide.c_str());
    EXPECT_EQ(lib.use(DefaultLib::kPicture, &large.record), kolv::ERR_PICTURE_NOT_LOADED);
    EXPECT_STREQ(large.record.text, "Picture larger than 4095 pixels");
    EXPECT_EQ(large.record.value, nullptr);
    EXPECT_EQ(large.record.valueFormat, 0x06000000u);

    const std::string edge = folder("pictures") + "/edge.bmp";
    writeBmp(edge, 4095, 1);
    TestItem fits(edge.c_str());
    EXPECT_EQ(lib.use(DefaultLib::kPicture, &fits.record), 0);
    // The largest width fills its field without touching the height: 0x06001FFF.
    EXPECT_EQ(fits.record.valueFormat, 0x06000000u | 1u << 12 | 4095u);
    lib.release(DefaultLib::kPicture, &fits.record);
}

TEST_F(DefaultLibFiles, LaunchOpensTheNamedFileThroughTheDesktopsOpener) {
    const std::string dir = folder("launch");
    const std::string opener = dir + "/opener";
    const std::string seen = dir + "/seen";
    // The script ends each argument with a bar, which makes their number visible. It writes to a
    // temporary name and renames it, so that the wait below cannot find a half-written file.
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s|' \"$@\" > '" << seen << ".tmp' && mv '" << seen << ".tmp' '"
                          << seen << "'\n";
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    hermetic.set("KOLV_OPENER", opener);

    // A shell would split this name at the space and the semicolon.
    const std::string target = dir + "/manual; rm -rf x.pdf";
    TestItem item(target.c_str());
    ASSERT_EQ(lib.use(DefaultLib::kLaunch, &item.record), 0);
    std::strcpy(item.record.text, "old");
    EXPECT_EQ(lib.write(DefaultLib::kLaunch, &interface, &item.record), 0);
    EXPECT_STREQ(item.record.text, "");
    // The opener runs as a process of its own and may finish after write has returned. If it never
    // does, the loop ends after 5 seconds, the text read is empty and the comparison fails.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!std::filesystem::exists(seen) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::ifstream in(seen);
    // The parentheses around the first iterator keep the line from being parsed as a function
    // declaration.
    std::string arguments((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(arguments, target + "|");  // one argument, as given, no shell in between

    TestItem nothing;
    // A missing name is no error for use, only for write. The message ends in a full stop, unlike
    // the one for a picture.
    ASSERT_EQ(lib.use(DefaultLib::kLaunch, &nothing.record), 0);
    EXPECT_EQ(lib.write(DefaultLib::kLaunch, &interface, &nothing.record), kolv::ERR_NO_FILE_TO_LAUNCH);
    EXPECT_STREQ(nothing.record.text, "Empty file name passed.");

    // The same item fails after the setting changes, so the opener is looked up again for a later
    // write.
    hermetic.set("KOLV_OPENER", dir + "/no-such-opener");
    EXPECT_EQ(lib.write(DefaultLib::kLaunch, &interface, &item.record), kolv::ERR_SYSTEM);
    lib.release(DefaultLib::kLaunch, &item.record);
    lib.release(DefaultLib::kLaunch, &nothing.record);
}

}  // namespace
