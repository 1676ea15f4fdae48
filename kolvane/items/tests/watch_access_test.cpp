// A watch item's reads and writes through the fixture library and the simulated interface
// library: the access flags of each path, the document's access lamp, scripts that take the
// access over, the codes and error window lines of failures, and the write-all collection.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "kolvane/bus/bus_state.h"
#include "kolvane/bus/i2c_dll.h"
#include "kolvane/bus/interface.h"
#include "kolvane/framework/app/kolv_app.h"
#include "kolvane/framework/document/document_seams.h"
#include "kolvane/framework/document/kolv_document.h"
#include "kolvane/framework/document/program_state.h"
#include "kolvane/framework/services/settings.h"
#include "kolvane/items/model/display_value.h"
#include "kolvane/items/model/item_vocabulary.h"
#include "kolvane/items/script/tcl_script_obj.h"
#include "kolvane/items/tests/watch_fixture.h"
#include "testing/tevo_sim/tevo_processor.h"

namespace {

using itemstest::LibraryTest;

// A script that handles the events of its trigger mask and notes the lamp while it runs.
class HandlingScript : public kolv::KOLVScript {
public:
    using KOLVScript::KOLVScript;
    int runEvent(std::int32_t event) override {
        ++runs;
        const auto* item = static_cast<kolv::WatchObj*>(owner);
        if (const kolv::KOLVDocument* d = item->owningDocument()) lampWhileRunning = d->accessLamp;
        return (triggerMask & static_cast<std::uint32_t>(event)) != 0 ? 1 : 0;
    }
    int runs = 0;
    int lampWhileRunning = -1;
};

// The lamp as the fixture's calls see it: counted through the record's access.
class ItemAccess : public LibraryTest {
protected:
    void SetUp() override {
        load();
        kolv::busState().interfaces[kolv::kLptKind] = std::make_unique<kolv::I2CDummy>();
        kolv::busState().dummyInterface = std::make_unique<kolv::I2CDummy>();
        document = std::make_unique<kolv::KOLVDocument>();
        item = addItem(document.get(), "level", "Watch Integer");
    }

    kolv::WatchObj* addItem(kolv::BaseObj* parent, const char* name, const char* type) {
        auto* i = new kolv::WatchObj;
        i->setName(name);
        EXPECT_EQ(parent->insertChild(i, kolv::kInsertLast, nullptr), 0);
        EXPECT_EQ(i->setWatchType(type), 0);
        i->usedInterfaceKind = i->interfaceKind = kolv::kLptKind;
        return i;
    }

    std::string errors() const { return kolv::gErrorWindow != nullptr ? kolv::gErrorWindow->text() : ""; }

    std::unique_ptr<kolv::KOLVDocument> document;
    kolv::WatchObj* item = nullptr;
};

TEST_F(ItemAccess, ReadAndWriteReachTheLibraryWithTheFlagsOfTheAccess) {
    kolv::programState().milliseconds = 500;
    log->count = 0;
    item->flags |= kolv::kWatchReadAll;
    ASSERT_EQ(item->read(), 0);
    ASSERT_EQ(count('r'), 1);
    EXPECT_NE(last().accessFlags & kolv::ACC_READ_ALL, 0u);
    EXPECT_NE(last().accessFlags & kolv::ACC_FIRST_READ, 0u) << "never through an automatic pass yet";
    EXPECT_EQ(last().accessFlags & kolv::ACC_OFFLINE, 0u);
    EXPECT_EQ(last().stamp, 500u);
    EXPECT_EQ(kolv::DisplayValue::getInt64(&item->record, 0), 1) << "the fixture's first read";
    EXPECT_EQ(item->lastAccessTime, 500u);
    EXPECT_EQ(item->record.item.accessFlags & (kolv::ACC_READ_ALL | kolv::ACC_FIRST_READ), 0u)
        << "only during the call";
    EXPECT_EQ(document->accessLamp, 0);

    item->readBefore = 1;
    item->flags &= ~kolv::kWatchReadAll;
    item->flags |= kolv::kWatchWriteAll;
    kolv::DisplayValue::setInt64(&item->record, 0, 0x1234);
    ASSERT_EQ(item->write(), 0);
    EXPECT_EQ(last().op, 'w');
    EXPECT_EQ(last().value, 0x1234);
    EXPECT_STREQ(last().name, "level");
    EXPECT_NE(last().accessFlags & kolv::ACC_WRITE_ALL, 0u);
    EXPECT_EQ(item->record.item.accessFlags & kolv::ACC_WRITE_ALL, 0u);

    // Offline: the dummy interface, the offline flag, and no report of a failure.
    kolv::busState().offline = 1;
    kolv::createErrorWindow();
    fail('r', 2010, "no device");
    EXPECT_EQ(item->read(), 2010);
    EXPECT_NE(last().accessFlags & kolv::ACC_OFFLINE, 0u);
    EXPECT_EQ(kolv::gErrorWindow->window(), nullptr) << "offline failures are not reported";
    EXPECT_EQ(item->record.item.accessFlags & kolv::ACC_OFFLINE, 0u);
    EXPECT_EQ(document->accessLamp, 0);
}

TEST_F(ItemAccess, FailuresLandInTheErrorWindowWithTheirContext) {
    kolv::createErrorWindow();
    fail('r', 2010, "bus stuck");
    EXPECT_EQ(item->read(), 2010);
    EXPECT_NE(errors().find(": \"bus stuck\" error while reading \"level\"."), std::string::npos) << errors();
    EXPECT_NE(item->record.item.valueFormat & kolv::VF_INVALID, 0u);
    EXPECT_FALSE(kolv::gErrorWindow->window()->isVisible()) << "a list row does not bring the window up";

    // In the graphic view the window comes to the front.
    item->record.display.inListLayout = 0;
    fail('w', 1234, "nak");
    EXPECT_EQ(item->write(), 1234);
    // The interface's reason follows the item's name.
    EXPECT_NE(errors().find("\"nak\" error while writing \"level\" ("), std::string::npos) << errors();
    EXPECT_TRUE(kolv::gErrorWindow->window()->isVisible());
    EXPECT_EQ(document->accessLamp, 0);

    // Writes through the USB adapter are not reported.
    const std::string before = errors();
    kolv::busState().interfaces[kolv::kUsbKind] = std::make_unique<kolv::I2CDummy>();
    item->usedInterfaceKind = kolv::kUsbKind;
    EXPECT_EQ(item->write(), 1234);
    EXPECT_EQ(errors(), before);
}

TEST_F(ItemAccess, InvalidInterfaceKindsFailWithoutCallingTheLibrary) {
    kolv::createErrorWindow();
    const struct {
        std::uint16_t kind;
        std::uint16_t defaultKind;
    } cases[] = {{4, 1}, {7, 1}, {65534, 1}, {65535, 4}, {kolv::kComKind, 1}};
    for (const auto& c : cases) {
        log->count = 0;
        item->usedInterfaceKind = c.kind;
        kolv::programState().defaultInterfaceKind = c.defaultKind;
        item->record.item.valueFormat &= ~kolv::VF_INVALID;
        EXPECT_EQ(item->read(), kolv::ERR_INVALID_INTERFACE) << c.kind;
        EXPECT_STREQ(item->record.item.text, "Invalid I2C Interface!");
        EXPECT_NE(item->record.item.valueFormat & kolv::VF_INVALID, 0u);
        EXPECT_EQ(item->write(), kolv::ERR_INVALID_INTERFACE) << c.kind;
        EXPECT_EQ(log->count, 0) << c.kind;
    }
    EXPECT_NE(errors().find("\"Invalid I2C Interface!\" error while reading \"level\"."), std::string::npos);
    EXPECT_NE(errors().find("\"Invalid I2C Interface!\" error while writing \"level\"."), std::string::npos);

    // The default kind without a setting is the parallel port, which this system does not build.
    kolv::busState().interfaces[kolv::kLptKind].reset();
    item->usedInterfaceKind = kolv::kDefaultInterface;
    kolv::programState().defaultInterfaceKind = 1;
    EXPECT_EQ(item->read(), kolv::ERR_INVALID_INTERFACE);
}

TEST_F(ItemAccess, ScriptsTakeOverTheEventsTheyTrigger) {
    auto* script = new HandlingScript(item);
    script->triggerMask = 0;  // a new script triggers on read, write and property change
    item->script = script;
    log->count = 0;
    // Not triggered: the library does the work.
    EXPECT_EQ(item->read(), 0);
    EXPECT_EQ(count('r'), 1);
    EXPECT_EQ(script->lampWhileRunning, 1);
    script->triggerMask = kolv::kEventRead | kolv::kEventWrite;
    kolv::programState().milliseconds = 70;
    item->record.item.valueFormat |= kolv::VF_INVALID;
    EXPECT_EQ(item->read(), 0);
    EXPECT_EQ(count('r'), 1) << "handled by the script";
    EXPECT_EQ(item->lastAccessTime, 70u);
    EXPECT_EQ(item->record.item.valueFormat & kolv::VF_INVALID, 0u);

    // A write script runs even for an item that is not writeable and may handle the write.
    item->writeable = 0;
    EXPECT_EQ(item->write(), 0);
    EXPECT_EQ(count('w'), 0);
    EXPECT_EQ(item->flags & kolv::kWatchWriteScriptRunning, 0u);
    script->triggerMask = 0;
    EXPECT_EQ(item->write(), kolv::ERR_NOT_WRITEABLE);
    EXPECT_EQ(count('w'), 0);
    EXPECT_EQ(script->runs, 4);
    EXPECT_EQ(document->accessLamp, 0);
}

TEST_F(ItemAccess, AWriteWhoseReadFailsSendsNothing) {
    item->flags |= kolv::kWatchReadBeforeWrite;
    log->count = 0;
    ASSERT_EQ(item->write(), 0);
    ASSERT_EQ(log->count, 2);
    EXPECT_EQ(log->calls[0].op, 'r');
    EXPECT_NE(log->calls[0].accessFlags & kolv::ACC_READ_FOR_WRITE, 0u);
    EXPECT_EQ(log->calls[1].op, 'w');
    EXPECT_EQ(log->calls[1].accessFlags & kolv::ACC_READ_FOR_WRITE, 0u);

    fail('r', 2010, "stuck");
    EXPECT_EQ(item->write(), 2010);
    EXPECT_EQ(count('w'), 1) << "the stale value is not written";
    EXPECT_EQ(document->accessLamp, 0);
}

TEST_F(ItemAccess, NoLibraryAndTheChangedDeviceMark) {
    kolv::WatchObj lonely;
    lonely.dataLibrary = nullptr;
    EXPECT_EQ(lonely.read(), kolv::ERR_NO_DATA_SOURCE);
    EXPECT_EQ(lonely.readDirect(), kolv::ERR_NO_DATA_SOURCE);
    EXPECT_EQ(lonely.write(), kolv::ERR_INVALID_PARAMETER);
    EXPECT_EQ(lonely.writeDirect(), kolv::ERR_NO_DATA_SOURCE);

    item->record.item.extra2Field = 0x5A;
    ASSERT_EQ(item->write(), 0);
    EXPECT_NE(document->flags & kolv::kObjDocHardwareWrite, 0u);
    EXPECT_EQ(item->record.item.accessFlags & kolv::ACC_RELOAD_DOCUMENT, 0u);
}

TEST_F(ItemAccess, WriteAllCollectsThenFlushesParentsBeforeChildren) {
    kolv::WatchObj* child = addItem(item, "child", "Watch Integer");
    kolv::WatchObj* other = addItem(document.get(), "other", "Watch Integer");
    log->count = 0;
    document->writeAllState = kolv::kWriteAllCollecting;
    child->writeOrDefer(true);
    item->writeOrDefer(false);
    other->writeOrDefer(false);
    EXPECT_EQ(log->count, 0);
    EXPECT_NE(child->flags & kolv::kWatchReadBeforeWrite, 0u);

    document->writeAllState = kolv::kWriteAllFlushing;
    item->writeOrDefer(false);
    other->writeOrDefer(false);
    std::string order;
    for (int i = 0; i < log->count; ++i) order += std::string(1, log->calls[i].op) + ":" + log->calls[i].name + " ";
    EXPECT_EQ(order, "w:level r:child w:child w:other ");
    for (kolv::WatchObj* i : {item, child, other})
        EXPECT_EQ(i->flags & (kolv::kWatchWriteDeferred | kolv::kWatchReadBeforeWrite), 0u);

    // Outside a write-all: at once.
    document->writeAllState = kolv::kWriteAllNone;
    log->count = 0;
    other->writeOrDefer(true);
    EXPECT_EQ(log->count, 2);
}

TEST_F(ItemAccess, AnActionWritesItsActionChildren) {
    ASSERT_EQ(item->setWatchType("Watch String"), 0);
    item->record.item.valueFormat = 0x05000000;  // an action
    kolv::WatchObj* button = addItem(item, "press", "Watch Integer");
    button->record.item.valueFormat = 0x05000000;
    addItem(item, "plain", "Watch Integer");
    log->count = 0;
    item->record.item.valueFormat = 0x05000000;
    ASSERT_EQ(item->writeDirect(), 0);
    EXPECT_EQ(count('w'), 2);
    EXPECT_STREQ(last().name, "press");
}

// The whole road: the built-in register type through the interface library to the simulated bus.
TEST_F(ItemAccess, TheBuiltInRegisterReachesTheSimulatedDevice) {
    kolv::writeSetting("I2CBusDriver32", "I2C", (itemstest::env("KOLV_BIN_DIR") + "/i2c_sim.so").c_str());
    kolv::busState().interfaces[kolv::kInterfaceLibraryKind] = std::make_unique<kolv::I2CDLL>();
    ASSERT_TRUE(kolv::interfaceLibrary()->isLoaded());
    kolv::WatchObj* reg = addItem(document.get(), "reg", "8-Bit I2C Register");
    reg->usedInterfaceKind = kolv::kInterfaceLibraryKind;
    reg->record.item.fromField = 0x40;  // device 0x20
    kolv::DisplayValue::setInt64(&reg->record, 0, 0xA5);
    ASSERT_EQ(reg->write(), 0);
    kolv::DisplayValue::setInt64(&reg->record, 0, 0);
    ASSERT_EQ(reg->read(), 0);
    EXPECT_EQ(kolv::DisplayValue::getInt64(&reg->record, 0), 0xA5);

    // A device that does not answer: the interface's failure with its text in the error window.
    kolv::createErrorWindow();
    reg->record.item.fromField = 0x66;
    EXPECT_NE(reg->read(), 0);
    EXPECT_NE(errors().find("while reading \"reg\"."), std::string::npos) << errors();

    // No library named: the line says so, not only the data library's text.
    kolv::writeSetting("I2CBusDriver32", "I2C", "none");
    kolv::busState().interfaces[kolv::kInterfaceLibraryKind] = std::make_unique<kolv::I2CDLL>();
    ASSERT_FALSE(kolv::interfaceLibrary()->isLoaded());
    EXPECT_EQ(reg->read(), kolv::ERR_NO_INTERFACE_LIBRARY);
    EXPECT_NE(errors().find(" error while reading \"reg\" (No Interface DLL loaded!)."), std::string::npos) << errors();
}

// The simulated processor as a bus of its own: each transfer goes to the device model.
class TevoBus final : public kolv::Interface {
public:
    explicit TevoBus(tevosim::TevoProcessor& processor) : processor_(processor) {}
    kolv::ErrorCode init() override { return 0; }
    kolv::ErrorCode configure() override { return 0; }
    kolv::ErrorCode read(std::uint8_t address, std::int16_t subLength, std::uint8_t* sub, std::int16_t dataLength,
                         std::uint8_t* data) override {
        const std::span<const std::uint8_t> subAddress(sub, sub != nullptr ? static_cast<std::size_t>(subLength) : 0);
        const std::span<std::uint8_t> out(data, data != nullptr ? static_cast<std::size_t>(dataLength) : 0);
        return processor_.read(address, subAddress, out) ? 0 : kolv::ERR_LPT_INTERFACE;
    }
    kolv::ErrorCode write(std::uint8_t address, std::int16_t subLength, std::uint8_t* sub, std::int16_t dataLength,
                          std::uint8_t* data) override {
        std::vector<std::uint8_t> bytes(sub, sub + std::max<std::int16_t>(subLength, 0));
        if (data != nullptr) bytes.insert(bytes.end(), data, data + std::max<std::int16_t>(dataLength, 0));
        return processor_.write(address, bytes) ? 0 : kolv::ERR_LPT_INTERFACE;
    }
    void getErrorText(char* buffer, std::int16_t size) override { copyErrorText("no acknowledge", buffer, size); }

private:
    tevosim::TevoProcessor& processor_;
};

TEST_F(ItemAccess, ATevoRegisterItemWritesAndReadsTheSimulatedProcessor) {
    const std::string tevo = itemstest::env("KOLV_BIN_DIR") + "/tevo.dal";
    ASSERT_TRUE(std::filesystem::exists(tevo)) << tevo;
    std::filesystem::copy_file(tevo, program + "/tevo.dal");
    // The items go before the libraries they are bound to.
    document = std::make_unique<kolv::KOLVDocument>();
    kolv::unloadDataLibraries();
    load();
    tevosim::TevoProcessor processor;
    kolv::busState().interfaces[kolv::kLptKind] = std::make_unique<TevoBus>(processor);
    auto* reg = new kolv::WatchObj;
    reg->setName("masterVolume");
    ASSERT_EQ(document->insertChild(reg, kolv::kInsertLast, nullptr), 0);
    ASSERT_EQ(reg->setProperty("fromField", "0x01021088"), 0);
    ASSERT_EQ(reg->setProperty("toField", "0x8012"), 0);
    ASSERT_EQ(reg->setProperty("extra1Field", "0xffffffff"), 0);
    ASSERT_EQ(reg->setProperty("extra2Field", "0x0"), 0);
    ASSERT_EQ(reg->setWatchType("TEVO_32bit_Register"), 0) << reg->record.item.text;
    reg->usedInterfaceKind = reg->interfaceKind = kolv::kLptKind;
    ASSERT_EQ(reg->setProperty("value", "0x11223344"), 0);
    ASSERT_EQ(reg->write(), 0) << reg->record.item.text;
    EXPECT_EQ(processor.ihbRegister(0x01021088), 0x11223344u);
    processor.setIhbRegister(0x01021088, 0x0BADF00D);
    ASSERT_EQ(reg->read(), 0) << reg->record.item.text;
    std::string value;
    reg->getProperty("value", value);
    EXPECT_EQ(value, std::to_string(0x0BADF00D));
}

// An item retyped while open binds its fields as given, as it would when read back from its file:
// the mask "0x0" that tevo.dal made 0xffff for a 16-bit type is every bit of the 32-bit type.
TEST_F(ItemAccess, ARetypedItemBindsTheFieldsAsGivenNotAsTheLastTypeLeftThem) {
    std::filesystem::copy_file(itemstest::env("KOLV_BIN_DIR") + "/tevo.dal", program + "/tevo.dal");
    document = std::make_unique<kolv::KOLVDocument>();
    kolv::unloadDataLibraries();
    load();
    auto* item = new kolv::WatchObj;
    item->setName("gain");
    ASSERT_EQ(document->insertChild(item, kolv::kInsertLast, nullptr), 0);
    ASSERT_EQ(item->setProperty("toField", "0x80120212"), 0);
    ASSERT_EQ(item->setProperty("fromField", "0x010044"), 0);
    ASSERT_EQ(item->setProperty("extra1Field", "0x0"), 0);
    ASSERT_EQ(item->setWatchType("TEVO_16bit_Module"), 0) << item->record.item.text;
    EXPECT_EQ(item->record.item.extra1Field, 0xFFFFu);
    EXPECT_STREQ(item->record.item.extra1FieldText, "0xffff");
    ASSERT_EQ(item->setWatchType("TEVO_32bit_Module"), 0) << item->record.item.text;
    EXPECT_EQ(item->record.item.extra1Field, 0xFFFFFFFFu);
    EXPECT_STREQ(item->record.item.extra1FieldText, "0xffffffff");
    std::string given;
    item->getProperty("extra1Field", given);
    EXPECT_EQ(given, "0x0");
}

}  // namespace

namespace {

// Items of the masked types that share a register with a neighbour of another mask, in every width
// and position: each shows its own field after single reads in any order and after a read-all, and
// a write of one field leaves the neighbour's bits on the processor.
TEST_F(ItemAccess, MaskedItemsOnOneRegisterEachShowTheirOwnField) {
    std::filesystem::copy_file(itemstest::env("KOLV_BIN_DIR") + "/tevo.dal", program + "/tevo.dal");
    document = std::make_unique<kolv::KOLVDocument>();
    kolv::unloadDataLibraries();
    load();
    tevosim::TevoProcessor processor;
    processor.addModule({0x0212});
    processor.setReg(0x0212, 1, 0x1E, 0x0201);
    processor.setReg(0x0212, 1, 0x44, 0x1820);
    processor.setReg(0x0212, 1, 0x50, 0x4321);
    processor.setReg(0x0212, 1, 0x136, 0xA55A);
    processor.setReg(0x0212, 1, 0x60, 0xBEEF);
    processor.setReg(0x0212, 1, 0x62, 0xCAFE);
    kolv::busState().interfaces[kolv::kLptKind] = std::make_unique<TevoBus>(processor);
    // The memory type reaches the module selected last.
    const std::array<std::uint8_t, 5> select = {0x12, 0xFE, 0x02, 0x12, 0x01};
    ASSERT_TRUE(processor.write(0x40, select));

    struct Case {
        const char* type;
        const char* from;
        const char* to;
        const char* mask;
        std::uint32_t field;  // what the item shows
    };
    const Case cases[] = {
        {"TEVO_16bit_Msk_Module", "0x01001e", "0x80120212", "0xff", 0x01},
        {"TEVO_16bit_Msk_Module", "0x01001e", "0x80120212", "0xff00", 0x02},
        {"TEVO_16bit_Msk_Module", "0x010044", "0x80120212", "0x00ff", 0x20},
        {"TEVO_16bit_Msk_Module", "0x010044", "0x80120212", "0xff00", 0x18},
        {"TEVO_16bit_Msk_Module", "0x010050", "0x80120212", "0x000f", 0x1},
        {"TEVO_16bit_Msk_Module", "0x010050", "0x80120212", "0x00f0", 0x2},
        {"TEVO_16bit_Msk_Module", "0x010050", "0x80120212", "0x0f00", 0x3},
        {"TEVO_16bit_Msk_Module", "0x010050", "0x80120212", "0xf000", 0x4},
        {"TEVO_16bit_Msk_Mem_short", "0x0136", "0x8012", "0x00ff", 0x5A},
        {"TEVO_16bit_Msk_Mem_short", "0x0136", "0x8012", "0xff00", 0xA5},
        {"TEVO_16bit_Module", "0x010050", "0x80120212", "0x00ff", 0x21},
        {"TEVO_16bit_Module", "0x010050", "0x80120212", "0xff00", 0x43},
        {"TEVO_32bit_Module", "0x010060", "0x80120212", "0x0000ffff", 0xBEEF},
        {"TEVO_32bit_Module", "0x010060", "0x80120212", "0xffff0000", 0xCAFE},
        {"TEVO_32bit_Module", "0x010060", "0x80120212", "0x00ff0000", 0xFE},
    };
    std::vector<kolv::WatchObj*> items;
    for (const Case& c : cases) {
        auto* i = new kolv::WatchObj;
        i->setName((std::string(c.type) + " " + c.mask).c_str());
        ASSERT_EQ(document->insertChild(i, kolv::kInsertLast, nullptr), 0);
        // The new item starts bound to the type bound last: the fields go in before its own type.
        i->setProperty("toField", c.to);
        i->setProperty("fromField", c.from);
        i->setProperty("extra1Field", c.mask);
        i->setProperty("extra2Field", "0x0");
        ASSERT_EQ(i->setWatchType(c.type), 0) << i->record.item.text;
        i->usedInterfaceKind = i->interfaceKind = kolv::kLptKind;
        items.push_back(i);
    }
    const auto shown = [&](std::size_t k) {
        std::uint32_t value = 0;
        std::memcpy(&value, items[k]->record.item.value, sizeof value);
        return value;
    };
    const auto expectFields = [&](const char* how) {
        for (std::size_t k = 0; k < items.size(); ++k)
            EXPECT_EQ(shown(k), cases[k].field) << how << ": " << cases[k].type << " " << cases[k].mask;
    };
    const auto clear = [&] {
        for (kolv::WatchObj* i : items) std::memset(i->record.item.value, 0, 4);
    };
    // Single reads, first in the order of the document, then backwards.
    for (kolv::WatchObj* i : items) ASSERT_EQ(i->read(), 0) << i->record.item.text;
    expectFields("read in order");
    clear();
    for (auto i = items.rbegin(); i != items.rend(); ++i) ASSERT_EQ((*i)->read(), 0) << (*i)->record.item.text;
    expectFields("read backwards");
    clear();
    kolv::DocumentSeams* seams = kolv::setDocumentSeams(nullptr);
    kolv::installDocumentSeams();
    document->readAllWatchItems(true);
    kolv::setDocumentSeams(seams);
    expectFields("read-all");

    // A field written goes to the processor beside its neighbour's, and reads back alone.
    kolv::DisplayValue::setInt64(&items[0]->record, 0, 0x07);
    ASSERT_EQ(items[0]->write(), 0) << items[0]->record.item.text;
    EXPECT_EQ(processor.reg(0x0212, 1, 0x1E), 0x0207);
    ASSERT_EQ(items[0]->read(), 0);
    ASSERT_EQ(items[1]->read(), 0);
    EXPECT_EQ(shown(0), 0x07u);
    EXPECT_EQ(shown(1), 0x02u);
}

}  // namespace
