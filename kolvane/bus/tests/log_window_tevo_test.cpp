// End to end: tevo.dal loaded by the data-library host reads a register through the simulated
// interface library (i2c_sim.so, named by the setting I2C of I2CBusDriver32), and the log window
// shows the transfer lines with the item's name as the first line's comment.
#include <cstdlib>

#include "kolvane/bus/bus_state.h"
#include "kolvane/bus/i2c_dll.h"
#include "kolvane/bus/log_window.h"
#include "kolvane/bus/tests/bus_test_support.h"
#include "kolvane/framework/services/settings.h"
#include "platform/kit/testing.h"

namespace {

TEST(LogWindowTevo, ARegisterReadOfTevoDalIsLoggedWithTheItemsName) {
    kolvtest::HermeticEnvironment hermetic;
    // The processor answers at 0x40 on the simulated bus.
    hermetic.set("KOLV_I2C_SIM_DEVICES", "0x40");
    kit::App app(kit::makeHeadlessBackend());
    app.setRecordDrawing(true);
    kolv::ScopedBusState bus;
    bustest::CountingSink sink;
    kolv::MessageSink* previous = kolv::setMessageSink(&sink);

    kolv::writeSetting("I2CBusDriver32", "I2C", (bustest::env("KOLV_BIN_DIR") + "/i2c_sim.so").c_str());
    kolv::writeSetting("LOGWINDOW", "COMMENTS", "ON");
    const std::string program = hermetic.path("prog");
    std::filesystem::create_directories(program);
    std::filesystem::copy_file(bustest::env("KOLV_BIN_DIR") + "/tevo.dal", program + "/tevo.dal");
    kolv::loadDataLibraries(program, true);
    kolv::createBusInterfaces(nullptr);
    ASSERT_NE(kolv::interfaceLibrary(), nullptr);
    std::uint16_t type = 0;
    kolv::DataTypeList* tevo = kolv::DataTypeList::findTypeByName("TEVO_32bit_Register", &type);
    ASSERT_NE(tevo, nullptr);

    kolv::raiseLogWindow();
    ASSERT_NE(kolv::gLogWindow, nullptr);
    kolv::LogWindow& log = *kolv::gLogWindow;
    // Interface-library messages arrive as comment lines.
    log.clear();

    bustest::TestItem item("masterVolume");
    char from[] = "0x01021088", to[] = "0x8012", mask[] = "0xffffffff", options[] = "0x0";
    item.record.fromField = 0x01021088;
    item.record.fromFieldText = from;
    item.record.toField = 0x8012;
    item.record.toFieldText = to;
    item.record.extra1Field = 0xFFFFFFFF;
    item.record.extra1FieldText = mask;
    item.record.extra2FieldText = options;
    item.record.accessFlags = kolv::ACC_READABLE | kolv::ACC_WRITEABLE;
    ASSERT_EQ(item.bind(tevo, static_cast<std::int16_t>(type)), 0) << item.record.text;
    log.pixmap()->clearRecorded();
    ASSERT_EQ(tevo->read(static_cast<std::int16_t>(type), kolv::interfaceLibrary(), &item.record), 0)
        << item.record.text;

    std::vector<std::string> lines;
    for (std::int32_t i = 0; i < log.count; ++i) {
        lines.push_back(log.line(i)->text.value_or("") + "|" + log.line(i)->comment.value_or(""));
    }
    // The module select goes first, without the name (the library blanks it meanwhile), and takes
    // the library's own comment; the item's name stays pending for the read, the first line of
    // the item's own transfers.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "<0x80 0x12 0xff 0xf6 0x10 0x88>|        /* read IHB Register Adr: 0x01021088 */");
    EXPECT_EQ(lines[1].rfind("<0x80 0x13 ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[1].substr(lines[1].find('|')), "|\t/* masterVolume */");
    EXPECT_EQ(lines[2].rfind("<0x80 0x13 ", 0), 0u) << lines[2];
    EXPECT_EQ(lines[2].back(), '|');
    // The call refreshed the window once.
    EXPECT_EQ(kit::testing::callsOf(*log.pixmap(), kit::DrawKind::clear).size(), 1u);
    EXPECT_TRUE(sink.errors.empty());
    kolv::setMessageSink(previous);
}

}  // namespace
